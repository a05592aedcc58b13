// The running server's update service on client_port + 1 and its thread
// watchdog's first check.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace fs = std::filesystem;

namespace {

using kvsrv::TServerProgram;

// Checks the server's FTP service from outside, through curl for a whole upload and through raw
// sockets where a test must hold sessions open or occupy the port. Each test runs its own server
// on its own scratch database and ends it with SIGTERM, expecting exit code 0. The curl helper
// discards all output and returns the status of std::system, so 0 means that curl ran and
// succeeded; its arguments pass through the shell unquoted and must hold no characters special to
// it.
int RunCurl(const std::string& args) {
    const std::string command = "curl -s -S --max-time 20 " + args + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

TEST(ServerServices, UpdateServiceOnTheNextPortAndTheStartTimeRecorded) {
    kvtest::ScratchDatabase db("srvftp");
    TServerProgram server("ftp");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    const int ftpPort = server.Settings().ClientPort + 1;
    // The server can be listening for clients without this service, so its port is waited for
    // separately.
    ASSERT_TRUE(kvsrv::WaitUntil([&] { return kvsrv::PortAccepts(ftpPort); }, 10000)) << server.LogText();

    const fs::path local = fs::path(server.Folder()) / "a.dll";
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before curl reads it.
    std::ofstream(local) << "update";
    const std::string url = "ftp://127.0.0.1:" + std::to_string(ftpPort) + "/sub/a.dll";
    // The folder sub does not exist yet; --ftp-create-dirs has curl create it before the upload.
    EXPECT_EQ(RunCurl("--ftp-create-dirs --user korvan_up:" + server.Settings().FtpUpPassword + " -T " +
                      local.string() + " " + url),
              0);
    const fs::path root = fs::path(server.Folder()) / "UpdateFile";
    EXPECT_EQ(server.ReadFile((root / "sub" / "a.dll").string()), "update");
    EXPECT_TRUE(kvsrv::WaitUntil(
        [&] { return server.LogText().find("update list rebuilt: 1 files") != std::string::npos; }, 10000))
        << server.LogText();

    // The watchdog's first check, about ten seconds after the start.
    MYSQL* conn = db.Connect();
    EXPECT_TRUE(kvsrv::WaitUntil(
        [&] {
            const auto rows = kvtest::QueryRows(
                conn, "SELECT `value` FROM startup_config WHERE definition = 'startupTime'");
            // The row count is tested first because the row may not be there yet, and rows[0]
            // would then be out of range. Only the length of the value is checked, not the time it
            // holds.
            return rows.size() == 1 && rows[0][0].size() == 19;
        },
        30000));
    mysql_close(conn);

    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
    // The update port has to be closed once the process has ended.
    EXPECT_FALSE(kvsrv::PortAccepts(ftpPort));
}

// The first reply line on a fresh control connection to the port.
std::string FtpGreeting(int port, int& fd) {
    // The caller owns the socket and must close it, also when the result is empty. It stays open
    // on return so that the session goes on counting towards the cap.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    std::string text;
    // A reply may arrive in pieces, so reading goes on until a line end. Ten seconds of silence, a
    // closed connection or an error ends it with whatever has come so far.
    while (text.find("\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        char chunk[256];
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

TEST(ServerServices, UpdateServiceTakesItsSessionCapFromTheSettings) {
    kvtest::ScratchDatabase db("srvftpcap");
    TServerProgram server("ftpcap");
    kvsrv::TServerSettings settings = TServerProgram::ForDatabase(db.Name());
    settings.FtpLines = {"MaxSessions=2"};
    server.WriteConfig(settings);
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    const int ftpPort = server.Settings().ClientPort + 1;
    ASSERT_TRUE(kvsrv::WaitUntil([&] { return kvsrv::PortAccepts(ftpPort); }, 10000)) << server.LogText();
    // Two sessions are served, a third is told so; the probe's own session may
    // still be ending at first.
    std::string greetings[3];
    ASSERT_TRUE(kvsrv::WaitUntil(
        [&] {
            // Each try holds its three connections open together and closes them all before the
            // next. If the probe's session still counts, the greetings are 220, 421, 421 and the
            // try is repeated.
            int fds[3];
            for (int i = 0; i < 3; ++i) greetings[i] = FtpGreeting(ftpPort, fds[i]);
            for (int fd : fds) ::close(fd);
            // Searching backwards from position 0 can match only at the start, so this tests the
            // reply code as a prefix.
            return greetings[0].rfind("220", 0) == 0 && greetings[1].rfind("220", 0) == 0 &&
                   greetings[2].rfind("421", 0) == 0;
        },
        10000))
        << greetings[0] << greetings[1] << greetings[2];
    EXPECT_EQ(greetings[2], "421 Too many sessions; try again later.\r\n");
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
}

TEST(ServerServices, ServerRunsWithoutTheUpdateServiceWhenItsPortIsTaken) {
    kvtest::ScratchDatabase db("srvftpbusy");
    TServerProgram server("ftpbusy");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    // The port is occupied on all local addresses before the server starts, so the server's own
    // attempt to listen there fails. The port number is already known from the written settings.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(server.Settings().ClientPort + 1));
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    ASSERT_GT(server.Start(), 0);
    // Clients must still be able to connect although the update port is taken.
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    EXPECT_TRUE(kvsrv::WaitUntil(
        [&] { return server.LogText().find("runs without the update service") != std::string::npos; }, 10000))
        << server.LogText();
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
    ::close(blocker);
}

}  // namespace
