// The web exchange's heavy paths.
//   cloud import: 10 cloud records of 4500 points each through SubDataStr
//                 into the database. Target 2 s.
//   report upload: a 10 MB PDF from the client's notice to the web service
//                 and the answer back to the client. Target 2 s, resident
//                 growth at most 80 MB.
//   heartbeat:    CPU of one heartbeat run (post, answer, status to 2
//                 clients) besides its wait. Target 5 ms.
//
// The web service is the HTTP fake in a child process, so its memory is not
// counted. Starts a private MariaDB with scripts/db in a temporary folder;
// with KV_BENCH_DB_DIR set, uses the server already running for that folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "uBenchDatabase.h"
#include "uClientSessions.h"
#include "uDataBasePool.h"
#include "uDataProcessorClient.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uScriptedClient.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"
#include "uTestDatabase.h"
#include "uWebClientLink.h"
#include "uWebExchange.h"
#include "uWebFake.h"
#include "uWebStatus.h"

namespace {

namespace fs = std::filesystem;
// Each record's number is written as the last digit of its time, after "08:00:0". The times stay
// valid, and the clean-up at the end of main finds the rows, only while there are at most ten
// records (0 to 9).
constexpr int kRecords = 10;
constexpr int kPoints = 4500;
constexpr std::size_t kPdfBytes = 10u * 1024 * 1024;

double BenchSeconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Gives the number after key in /proc/self/status, which Linux writes in kB. The key must start
// the line and include its colon; std::stol then skips the blanks before the number and stops at
// the unit. A key that is not found gives 0.
long BenchStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}

// The fake in a child of its own; the pipe carries its port.
pid_t StartFakeChild(int& port) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Built after the fork, so that what it allocates and its port belong to the child alone.
        kvtest::TWebFake fake;
        fake.SetBody("/heart", "{\"code\":0,\"status\":{\"HISStatus\":2}}");
        fake.SetBody("/post", "{\"code\":0}");
        const int p = fake.Port();
        (void)!::write(fds[1], &p, sizeof p);
        ::close(fds[1]);
        // The child never leaves this loop. It keeps the fake alive until main kills it, and it
        // must not return, or it would run the rest of main a second time.
        for (;;) ::pause();
    }
    ::close(fds[1]);
    // Blocks until the child has written its port. As the parent has closed its own write end, a
    // child that dies early ends the pipe: read returns 0, port becomes 0 and main reports a
    // failed start.
    if (::read(fds[0], &port, sizeof port) != sizeof port) port = 0;
    ::close(fds[0]);
    return pid;
}

// The values repeat in short cycles: FHR1 runs 130 to 149, FHR2 140 to 146 and TOCO 0 to 89. MOVE
// is 1 at every 300th point, which makes 15 per record, and TOTL is 1 once, at point 1000.
std::string BenchCloudList() {
    std::ostringstream s;
    s << "{\"code\":0,\"data\":[";
    for (int r = 0; r < kRecords; ++r) {
        // Record 3, for example, starts at "2019-01-01 08:00:03" and has the number "bench3". The
        // DELETE statements in main match these texts, so both must change together.
        s << (r ? "," : "") << "{\"CRTM\":\"2019-01-01 08:00:0" << r << "\",\"CTTM\":60,\"MOBL\":\"bench" << r
          << "\",\"DATA\":[";
        for (int i = 0; i < kPoints; ++i)
            s << (i ? "," : "") << "{\"FHR1\":" << 130 + i % 20 << ",\"FHR2\":" << 140 + i % 7
              << ",\"TOCO\":" << i % 90 << ",\"MOVE\":" << (i % 300 == 0) << ",\"TOTL\":" << (i == 1000)
              << "}";
        s << "]}";
    }
    s << "]}";
    return s.str();
}

}  // namespace

int main() {
    int fakePort = 0;
    // Forked before anything else in main: a fork copies only the calling thread, so it has to
    // come before the server starts its own.
    const pid_t fake = StartFakeChild(fakePort);
    if (fake <= 0 || fakePort <= 0) {
        std::fprintf(stderr, "bench_webservice: the HTTP fake did not start\n");
        return 1;
    }
    TLog::GetInstance()->SetLevel(LOG_WARN);
    const TBenchDatabase db("benchweb");
    if (!db.Ok()) {
        std::fprintf(stderr, "bench_webservice: could not start a private MariaDB\n");
        ::kill(fake, SIGKILL);
        return 1;
    }
    const TDbSettings settings = db.Settings();
    // The process id in the name keeps the folders of two runs at the same time apart.
    const fs::path folder = fs::temp_directory_path() / ("kv_benchweb_" + std::to_string(::getpid()));
    fs::create_directories(folder / "UpdateFile" / "FTP");
    int rc = 0;
    {
        // The objects below hold plain pointers to one another and are destroyed in reverse order,
        // so the exchange and the link go before the server, module and pool they point to. Keep
        // that order when adding one.
        TMemPool pool;
        TClientSessions sessions;
        TWebStatus status;
        TServerDataModule module(&pool, std::make_unique<TDataBasePool>(settings), &sessions);
        TDataProcessorClientOptions po;
        po.Pool = &pool;
        po.DataModule = &module;
        po.Sessions = &sessions;
        TDataProcessorClient processor(po);
        TSocketServerClient server(&pool, &processor);
        // The server needs the processor in its constructor, so the module and the processor get
        // their pointer to the server afterwards, before StartServer.
        module.SetSocketServerClient(&server);
        processor.SetSocketServerClient(&server);
        TWebClientLink link(&server, &sessions);
        TWebExchangeSettings ws;
        ws.Web.WebPort = std::to_string(fakePort);
        ws.Web.ReadTimeout = 10000;
        ws.Web.WebPostHeartHost = "http://@:$/heart";
        ws.Web.WebPostHost = "http://@:$/post";
        TWebExchangeOptions o;
        o.Pool = &pool;
        o.DataModule = &module;
        o.Status = &status;
        // The settings are captured by copy and stay as set above. ClientCount captures the server
        // by reference and so gives the number of clients at the moment of the call.
        o.Settings = [ws] { return ws; };
        o.ClientCount = [&server] { return static_cast<int>(server.GetClientMap().size()); };
        o.ProgramFolder = folder.string();
        TWebExchange exchange(o);
        exchange.Register(processor.Commands());
        // Port 0 lets the system pick a free port; the clients below ask for it with GetPort.
        if (!server.InitSocket() || !server.Bind("127.0.0.1", 0) || !server.Listen(16)) return 1;
        server.StartServer(1);
        exchange.SetClientLink(&link);

        // Cloud import.
        const std::string list = BenchCloudList();
        // The list is built before the clock starts, so only SubDataStr is timed.
        const auto c0 = std::chrono::steady_clock::now();
        exchange.SubDataStr(list);
        const double import = BenchSeconds(std::chrono::steady_clock::now() - c0);
        // In all the ratios printed here the measured value is divided by its target: 1.5 s
        // against 2 s gives 0.75, and above 1 the target is missed. A missed target does not
        // change the exit code.
        std::printf("cloud import: %d records x %d points (%zu bytes) in %.3f s; target 2 s; ratio %.2f\n",
                    kRecords, kPoints, list.size(), import, import / 2.0);

        // Report upload end to end.
        kvtest::TScriptedClient client, other;
        // The second client only connects and does not log in; it is there so that two clients are
        // connected during the heartbeat runs.
        if (!client.Connect(server.GetPort()) || !client.Login("admin", "admin") ||
            !other.Connect(server.GetPort())) {
            std::fprintf(stderr, "bench_webservice: no client\n");
            rc = 1;
        } else {
            {
                std::string pdf = "%PDF-1.4\n";
                pdf.resize(kPdfBytes, 'x');
                // Starts at 9, just behind the nine characters of the header, which stay intact.
                // Every 97th byte then gets the low byte of its index, such as 44 at index 300.
                for (std::size_t i = 9; i < pdf.size(); i += 97) pdf[i] = static_cast<char>(i & 0xFF);
                // The temporary stream is closed at the end of this statement, so the file is
                // written out before the notice is sent.
                std::ofstream(folder / "UpdateFile" / "FTP" / "9000001.pdf", std::ios::binary) << pdf;
            }
            // The number 9000001 in the text is the name of the file above without its extension;
            // the two must agree.
            kvtest::TBytes notice = {2, 20, 1, 2};
            const kvtest::TBytes text = kvtest::TScriptedClient::Utf16("c&9000001&&name&phone&&&&1&");
            notice.insert(notice.end(), text.begin(), text.end());
            // VmHWM is the peak since the process started and does not fall when memory is freed.
            // The growth is therefore what the upload adds above the highest point so far, cloud
            // import included, and is 0 if it stays below that.
            const long before = BenchStatusKb("VmHWM:");
            const auto u0 = std::chrono::steady_clock::now();
            client.Send(notice);
            const bool answered = client.WaitForPrefix({2, 20, 3}, 20000).has_value();
            const double upload = BenchSeconds(std::chrono::steady_clock::now() - u0);
            // Whole megabytes, rounded down: 2047 kB more gives 1.
            const long growth = (BenchStatusKb("VmHWM:") - before) / 1024;
            std::printf(
                "report upload: 10 MB PDF %s in %.3f s; target 2 s; ratio %.2f; resident growth %ld MB; "
                "target 80 MB; ratio %.2f\n",
                answered ? "answered" : "NOT answered", upload, upload / 2.0, growth, growth / 80.0);
            if (!answered) rc = 1;

            // Heartbeat CPU, the thread's own time.
            constexpr int kRuns = 200;
            timespec t0{}, t1{};
            // This clock runs only while this thread uses the CPU, so the time blocked on the web
            // service's answer adds nothing.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            for (int i = 0; i < kRuns; ++i) exchange.OnWebHeartTimer();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            // The nanosecond part may be negative, and the seconds make up for it: from 1.9 s to
            // 2.1 s is 1000 - 800 = 200 ms, over 200 runs 1 ms each.
            const double ms = ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / kRuns;
            std::printf("heartbeat run: %.3f ms CPU (mean of %d, 2 clients); target 5 ms; ratio %.3f\n", ms,
                        kRuns, ms / 5.0);
        }
        exchange.SetClientLink(nullptr);
        server.Close();
        // A server reused through KV_BENCH_DB_DIR keeps its rows after the run, so the imported
        // ones are deleted here. The rows of document_data go first, because they are found
        // through the document rows that a later statement deletes.
        TDbConnection conn(settings);
        if (conn.Open()) {
            (void)conn.Exec(
                "DELETE FROM document_data WHERE doc_id IN (SELECT doc_id FROM document WHERE "
                "happen_time LIKE '2019-01-01 08:00:0%')");
            (void)conn.Exec("DELETE FROM document_event WHERE happen_time LIKE '2019-01-01%'");
            (void)conn.Exec("DELETE FROM document WHERE happen_time LIKE '2019-01-01 08:00:0%'");
            (void)conn.Exec("DELETE FROM remote_document_not_patient WHERE phone LIKE 'bench%'");
        }
    }
    std::error_code ec;
    // With an error code a failed removal does not throw, so the child is still killed and rc
    // returned.
    fs::remove_all(folder, ec);
    ::kill(fake, SIGKILL);
    ::waitpid(fake, nullptr, 0);
    return rc;
}
