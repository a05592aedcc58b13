/*
 * Runs a real TFtpService on a loopback port and checks it from outside, mostly through curl and,
 * where single replies or unfinished logins matter, over a raw control socket. Each test gets its
 * own temporary folder; the service serves UpdateFile inside it, so files placed directly in the
 * folder lie outside the served tree and act as upload sources. Outcomes are read from exit codes,
 * reply lines and the files on disk. The update list is rebuilt only after an upload session has
 * ended on the server's side, so a test polls or closes the service before reading it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "uClientDataSet.h"
#include "uCommandRunner.h"
#include "uFtpService.h"
#include "uLogLineCapture.h"
#include "uLogLimiter.h"
#include "uUpdateList.h"
#include "uWaitUntil.h"

namespace fs = std::filesystem;

namespace {

const char* const kUpPass = "kvupld+731";
const char* const kDownPass = "kvdown+452";

// A file that cannot be opened gives an empty string, the same as an empty file, so tests check
// existence separately where that matters.
std::string ReadFtpFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Missing parent folders are made and an old file is replaced. The temporary stream closes at the
// end of the statement, so the text can be read as soon as this returns.
void WriteFtpFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// out holds what curl wrote to its standard output, err its messages together with the server's
// reply lines, which the verbose switch adds.
struct TCurl {
    int exit = -1;
    std::string out, err;
};

class FtpServiceTest : public ::testing::Test {
protected:
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders.
    fs::path folder =
        fs::temp_directory_path() / ("kvtest_ftp_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<TFtpService> service;

    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Restart({});
    }
    // The old service is gone before a new one opens on the same folder. The assertion leaves only
    // this function: from SetUp it keeps the test body from running, but a test that calls Restart
    // itself would go on.
    void Restart(const TFtpServerOptions& options) {
        service.reset();
        TFtpAccounts accounts;
        accounts.UpPassword = kUpPass;
        accounts.DownPassword = kDownPass;
        service = std::make_unique<TFtpService>(folder.string(), accounts, options);
        std::string why;
        // Port 0 lets the system choose a free port; Url asks the service which one it got.
        ASSERT_TRUE(service->Open(0, &why)) << why;
    }
    void TearDown() override {
        // The service stops before its folder is deleted, so no session or list rebuild is still
        // working in it.
        service.reset();
        fs::remove_all(folder);
    }
    fs::path Root() const { return folder / "UpdateFile"; }
    std::string Url(const std::string& path = "/") const {
        return "ftp://127.0.0.1:" + std::to_string(service->Port()) + path;
    }
    TCurl Curl(const std::string& user, const std::string& password, std::vector<std::string> args) {
        TCommand c;
        c.Program = "curl";
        // --path-as-is keeps curl from folding "../" away before the server sees it, and -v brings
        // the reply lines into the error output. curl's limit of 20 seconds lies below the
        // runner's 30, so a hanging transfer ends with curl's own exit code.
        c.Arguments = {"-s", "-S", "-v", "--path-as-is", "--max-time", "20", "--user", user + ":" + password};
        c.Arguments.insert(c.Arguments.end(), args.begin(), args.end());
        c.OutputFile = (folder / "curl.out").string();
        c.TimeLimit = std::chrono::seconds(30);
        TProcessRunner runner;
        const TCommandResult r = runner.Run(c);
        return {r.ExitCode, ReadFtpFile(c.OutputFile), r.ErrorOutput};
    }
    TCurl Up(std::vector<std::string> args) { return Curl("korvan_up", kUpPass, std::move(args)); }
    TCurl Down(std::vector<std::string> args) { return Curl("korvan_down", kDownPass, std::move(args)); }
    // Reads the update list into pairs of the file's path, written with backslashes, and its MD5
    // digest in upper-case hex. A list without records gives an empty vector.
    std::vector<std::pair<std::string, std::string>> ListRows() {
        TClientDataSet list;
        list.LoadFromFile(QString::fromStdString((Root() / kUpdateListName).string()));
        std::vector<std::pair<std::string, std::string>> rows;
        for (list.First(); !list.Eof(); list.Next())
            rows.emplace_back(list.Fields(0)->AsString().toStdString(),
                              list.Fields(1)->AsString().toStdString());
        return rows;
    }
};

TEST_F(FtpServiceTest, FreshFolderGetsTheSeedListAndTheReportFolder) {
    EXPECT_TRUE(fs::is_directory(Root() / "FTP"));
    EXPECT_EQ(ReadFtpFile(Root() / kUpdateListName),
              ReadFtpFile(fs::path(KV_SOURCE_DIR) / "resources" / "updatefile" / kUpdateListName));
}

TEST_F(FtpServiceTest, LoginsAreExact) {
    // Besides plain wrong passwords, the cases cover a user name in the wrong letter case and one
    // account's password used with the other account.
    struct {
        const char* user;
        const char* password;
        bool in;
    } cases[] = {
        {"korvan_down", kDownPass, true}, {"korvan_up", kUpPass, true},    {"KORVAN_DOWN", kDownPass, false},
        {"anonymous", "guest@", false},   {"korvan_down", "wrong", false}, {"korvan_down", "", false},
        {"korvan_up", kDownPass, false},
    };
    for (const auto& c : cases) {
        const TCurl r = Curl(c.user, c.password, {Url("/")});
        EXPECT_EQ(r.exit == 0, c.in) << c.user << " exit " << r.exit << " " << r.err;
    }
}

// DownPassword is left unset, and that closes the account: neither the matching empty password nor
// the usual one gets in.
TEST_F(FtpServiceTest, ClosedAccountWithEmptyPasswordLetsNobodyIn) {
    service.reset();
    TFtpAccounts accounts;
    accounts.UpPassword = kUpPass;
    service = std::make_unique<TFtpService>(folder.string(), accounts);
    ASSERT_TRUE(service->Open(0));
    EXPECT_NE(Curl("korvan_down", "", {Url("/")}).exit, 0);
    EXPECT_NE(Curl("korvan_down", kDownPass, {Url("/")}).exit, 0);
}

TEST_F(FtpServiceTest, TransfersListsAndChanges) {
    WriteFtpFile(Root() / "sub" / "b.txt", "hello");
    WriteFtpFile(folder / "local.bin", "0123456789");
    // RETR and SIZE
    TCurl r = Down({Url("/sub/b.txt")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "hello");
    // With -I curl fetches no data and prints the server's SIZE answer as a Content-Length line.
    r = Down({"-I", Url("/sub/b.txt")});
    EXPECT_NE(r.out.find("Content-Length: 5"), std::string::npos) << r.out;
    // STOR, APPE
    EXPECT_EQ(Up({"-T", (folder / "local.bin").string(), Url("/new/c.bin"), "--ftp-create-dirs"}).exit, 0);
    EXPECT_EQ(ReadFtpFile(Root() / "new" / "c.bin"), "0123456789");
    // The same ten bytes go to the end of the existing file, which makes twenty; a plain store
    // would have left ten.
    EXPECT_EQ(Up({"-T", (folder / "local.bin").string(), "--append", Url("/new/c.bin")}).exit, 0);
    EXPECT_EQ(ReadFtpFile(Root() / "new" / "c.bin"), "01234567890123456789");
    // LIST in the DOS form
    r = Down({Url("/sub/")});
    EXPECT_NE(r.out.find("<DIR>          .."), std::string::npos) << r.out;
    // The searched text begins at the M that closes AM or PM, so the date and time in front of it
    // stay out of the comparison.
    EXPECT_NE(r.out.find("M                    5 b.txt"), std::string::npos) << r.out;
    // DELE, RNFR/RNTO, MKD, RMD
    EXPECT_EQ(Up({Url("/"), "-Q", "RNFR new/c.bin", "-Q", "RNTO new/d.bin"}).exit, 0);
    EXPECT_TRUE(fs::exists(Root() / "new" / "d.bin"));
    EXPECT_EQ(Up({Url("/"), "-Q", "DELE /new/d.bin"}).exit, 0);
    EXPECT_FALSE(fs::exists(Root() / "new" / "d.bin"));
    // One MKD makes both levels, although deep did not exist before.
    EXPECT_EQ(Up({Url("/"), "-Q", "MKD deep/er"}).exit, 0);
    EXPECT_TRUE(fs::is_directory(Root() / "deep" / "er"));
    // The folder still holds er, so RMD removes a folder together with its content.
    EXPECT_EQ(Up({Url("/"), "-Q", "RMD deep"}).exit, 0);
    EXPECT_FALSE(fs::exists(Root() / "deep"));
    r = Up({Url("/"), "-Q", "RNFR nothing.txt", "-Q", "RNTO other.txt"});
    // A missing source is reported with this text in a 550 reply, looked up in curl's verbose
    // output.
    EXPECT_NE(r.err.find("550 Err197@IdFTPServer1RenameFile."), std::string::npos) << r.err;
}

TEST_F(FtpServiceTest, UploadSessionRebuildsTheListDownloadSessionDoesNot) {
    WriteFtpFile(folder / "a.dll", "dll bytes");
    // A folder without files must add no row to the list.
    fs::create_directories(Root() / "empty");
    ASSERT_EQ(Up({"-T", (folder / "a.dll").string(), Url("/sub/a.dll"), "--ftp-create-dirs"}).exit, 0);
    const std::string digest =
        QCryptographicHash::hash("dll bytes", QCryptographicHash::Md5).toHex().toUpper().toStdString();
    // The rebuild runs when the session has ended on the server's side.
    auto rows = ListRows();
    // curl can return before the server has ended the session, so the list is read again every 50
    // ms, for about 10 seconds at most.
    for (int i = 0; i < 200 && rows.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rows = ListRows();
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"sub\\a.dll", digest}}));
    const std::string before = ReadFtpFile(Root() / kUpdateListName);
    // The download account may store in the report folder, so this session does change the disk,
    // yet the list must stay as it was.
    ASSERT_EQ(Down({"-T", (folder / "a.dll").string(), Url("/FTP/report.pdf")}).exit, 0);
    // Close waits for the sessions, so a rebuild started by mistake would already show in the
    // comparison below.
    service->Close();  // every session has ended
    EXPECT_EQ(ReadFtpFile(Root() / kUpdateListName), before);
}

TEST_F(FtpServiceTest, UploadSessionsEndingTogetherRebuildOneAfterTheOther) {
    std::vector<std::thread> sessions;
    for (int i = 0; i < 4; ++i) {
        WriteFtpFile(folder / ("f" + std::to_string(i)), std::string(100000, static_cast<char>('a' + i)));
        sessions.emplace_back([this, i] {
            const std::string name = "f" + std::to_string(i);
            EXPECT_EQ(Up({"-T", (folder / name).string(), Url("/par/" + name), "--ftp-create-dirs"}).exit, 0);
        });
    }
    // curl has to finish before the service closes, or running uploads would be cut off.
    for (std::thread& t : sessions) t.join();
    service->Close();  // every session and its rebuild has ended
    const auto rows = ListRows();
    // Whichever session ends last, the final list must name the files of all four; a rebuild
    // overwritten by an older view of the tree would lose some.
    ASSERT_EQ(rows.size(), 4u);
    // rfind from position 0 finds the text only at the very start, so this is a prefix test.
    for (const auto& row : rows) EXPECT_EQ(row.first.rfind("par\\f", 0), 0u) << row.first;
}

TEST_F(FtpServiceTest, UpdateListIsNeitherDeletedNorRenamed) {
    const std::string before = ReadFtpFile(Root() / kUpdateListName);
    // The delete is answered as a success, but the file stays byte for byte the same. The rename
    // below is refused openly, with a text of its own.
    EXPECT_EQ(Up({Url("/"), "-Q", "DELE korvan_update.md5str"}).exit, 0);
    EXPECT_EQ(ReadFtpFile(Root() / kUpdateListName), before);
    const TCurl r = Up({Url("/"), "-Q", "RNFR korvan_update.md5str", "-Q", "RNTO x.bin"});
    EXPECT_NE(r.exit, 0);
    EXPECT_NE(r.err.find("550 Err197@IdFTPServer1RenameFile: system file can't be rename."),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(Root() / kUpdateListName));
}

TEST_F(FtpServiceTest, NothingOutsideTheRootIsReached) {
    WriteFtpFile(folder / "x", "secret");
    // The link lies inside the root but leads out of it, so checking the path's text alone would
    // not stop the last case.
    fs::create_directory_symlink("/etc", Root() / "etc");
    for (const char* path : {"../x", "/../../etc/passwd", "FTP/../../x", "etc/passwd"}) {
        // With nocwd curl sends the whole path in one command instead of one CWD for each folder,
        // so the server has to judge the complete path.
        const TCurl r = Up({"--ftp-method", "nocwd", Url("/") + path});
        EXPECT_NE(r.exit, 0) << path;
        // A password file that got through would contain this word.
        EXPECT_EQ(r.out.find("root"), std::string::npos) << path;
        EXPECT_EQ(Up({Url("/"), "-Q", std::string("DELE ") + path}).exit == 0, false) << path;
    }
    EXPECT_NE(Up({Url("/"), "-Q", "RNFR /../x", "-Q", "RNTO y"}).exit, 0);
    // The session starts at the root, so there is no folder above it to change to, and the root
    // itself cannot be removed either.
    EXPECT_NE(Up({Url("/"), "-Q", "CWD .."}).exit, 0);
    EXPECT_NE(Up({Url("/"), "-Q", "RMD /"}).exit, 0);
    EXPECT_TRUE(fs::exists(folder / "x"));
    EXPECT_TRUE(fs::exists(Root()));
}

// A raw control connection: what curl cannot send.
class TRawFtpControl {
public:
    // Connects to the loopback port and reads the greeting. After a failed connection the greeting
    // stays empty and Connected() is false.
    explicit TRawFtpControl(int port) : m_Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        m_Connected = ::connect(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // The greeting is taken out here so that the next reply read belongs to the first command
        // sent.
        if (m_Connected) m_Greeting = Reply();
    }
    ~TRawFtpControl() { ::close(m_Fd); }
    bool Connected() const { return m_Connected; }
    const std::string& Greeting() const { return m_Greeting; }
    // Sends one line and returns one reply line. The string's own length is used, so zero bytes go
    // out too, and a failed or partial send gives an empty result. MSG_NOSIGNAL turns a closed
    // peer into an error instead of a signal that would end the test process.
    std::string Send(const std::string& line) {
        const std::string out = line + "\r\n";
        if (::send(m_Fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return {};
        return Reply();
    }
    // Sends a line without waiting for its reply.
    bool Post(const std::string& line) {
        const std::string out = line + "\r\n";
        return ::send(m_Fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    }
    // Only the answer to PASS is returned; the one to USER is read and dropped.
    std::string Login(const std::string& user, const std::string& password) {
        Send("USER " + user);
        return Send("PASS " + password);
    }
    // PASV and a data connection to the port it names; -1 when refused.
    int Passive() {
        const std::string r = Send("PASV");
        unsigned a[6];
        const auto open = r.find('(');
        // The reply must start with 227 and hold six numbers in brackets, four for the address and
        // two for the port.
        if (r.rfind("227", 0) != 0 || open == std::string::npos ||
            std::sscanf(r.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]) !=
                6)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The last two numbers are the high and low byte of the port: 195 and 80 give 195 * 256 +
        // 80 = 50000. The address in the reply is not used; the connection goes to loopback.
        to.sin_port = htons(static_cast<uint16_t>(a[4] * 256 + a[5]));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        // The caller owns the descriptor from here and must close it.
        return fd;
    }
    // The next reply line, waiting up to timeoutMs.
    std::string Reply(int timeoutMs = 10000) {
        // Reads until a full line is there. The time-out applies to each wait, so a line arriving
        // in pieces may take longer in total. A time-out or a closed connection ends the loop, and
        // what has come in so far, perhaps nothing, is returned.
        while (m_Pending.find("\r\n") == std::string::npos) {
            pollfd p{m_Fd, POLLIN, 0};
            char chunk[512];
            if (::poll(&p, 1, timeoutMs) <= 0) break;
            const ssize_t n = ::recv(m_Fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            m_Pending.append(chunk, static_cast<size_t>(n));
        }
        const auto end = m_Pending.find("\r\n");
        // The line end is part of the returned line. Text after it stays in m_Pending for the next
        // call, since one receive can bring several replies.
        const size_t take = end == std::string::npos ? m_Pending.size() : end + 2;
        std::string line = m_Pending.substr(0, take);
        m_Pending.erase(0, take);
        return line;
    }
    // True once the server has closed the connection.
    bool Closed(int timeoutMs) {
        // Text not yet handed out counts as not closed, so replies have to be read first.
        if (!m_Pending.empty()) return false;
        pollfd p{m_Fd, POLLIN, 0};
        char byte;
        // A readable socket that yields zero bytes has been closed by the peer. Peeking leaves any
        // real data in place for Reply.
        return ::poll(&p, 1, timeoutMs) > 0 && ::recv(m_Fd, &byte, 1, MSG_PEEK) == 0;
    }

private:
    int m_Fd;
    bool m_Connected = false;
    std::string m_Greeting;
    std::string m_Pending;  // received beyond the last reply line
};

TEST_F(FtpServiceTest, ACommandWithANulIsRefused) {
    TRawFtpControl control(service->Port());
    ASSERT_TRUE(control.Connected());
    EXPECT_EQ(control.Send("USER korvan_down").substr(0, 3), "331");
    EXPECT_EQ(control.Send(std::string("PASS ") + kDownPass).substr(0, 3), "230");
    // The length 11 takes in the nine visible characters and the literal's two zero bytes. Without
    // it the string would end before the first zero and go out as a valid RMD of the report
    // folder.
    EXPECT_EQ(control.Send(std::string("RMD /FTP/\0", 11)).substr(0, 3), "501");
    EXPECT_TRUE(fs::is_directory(Root() / "FTP"));
    // The refusal costs only the one command; the session goes on.
    EXPECT_EQ(control.Send("NOOP").substr(0, 3), "200");
}

TEST_F(FtpServiceTest, DownloadAccountWritesOnlyInTheReportFolder) {
    WriteFtpFile(folder / "r.pdf", "%PDF");
    WriteFtpFile(Root() / "app.so", "library");
    EXPECT_NE(Down({"-T", (folder / "r.pdf").string(), Url("/app.so")}).exit, 0);
    EXPECT_EQ(ReadFtpFile(Root() / "app.so"), "library");
    EXPECT_NE(Down({Url("/"), "-Q", "DELE app.so"}).exit, 0);
    EXPECT_NE(Down({Url("/"), "-Q", "MKD other"}).exit, 0);
    EXPECT_NE(Down({Url("/"), "-Q", "RMD FTP"}).exit, 0);
    // The target lies in the report folder but the source does not, and both ends of a rename have
    // to.
    EXPECT_NE(Down({Url("/"), "-Q", "RNFR app.so", "-Q", "RNTO FTP/app.so"}).exit, 0);
    EXPECT_EQ(Down({"-T", (folder / "r.pdf").string(), Url("/FTP/r.pdf")}).exit, 0);
    EXPECT_EQ(ReadFtpFile(Root() / "FTP" / "r.pdf"), "%PDF");
    EXPECT_EQ(Down({Url("/"), "-Q", "RNFR FTP/r.pdf", "-Q", "RNTO FTP/s.pdf"}).exit, 0);
    EXPECT_TRUE(fs::exists(Root() / "FTP" / "s.pdf"));
}

TEST_F(FtpServiceTest, PortInUseIsReported) {
    TFtpAccounts accounts;
    TFtpService second(folder.string(), accounts);
    std::string why;
    // The first service still holds this port, so the second cannot bind it and names that step in
    // the reason.
    EXPECT_FALSE(second.Open(service->Port(), &why));
    EXPECT_NE(why.find("bind"), std::string::npos) << why;
}

// Sends the bytes on a data connection and closes it.
void SendAndClose(int fd, const std::string& bytes) {
    // Closing the data connection is what marks the end of an upload. For a download the text is
    // empty and only the close matters.
    [[maybe_unused]] const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
}

TEST_F(FtpServiceTest, RestartPointsWithinTheFileOnly) {
    WriteFtpFile(Root() / "FTP" / "r.pdf", "0123456789");
    // The rows build on each other. From 10 bytes, AB at 10 gives 12 bytes; AB at 4 then replaces
    // the 4 and the 5 and leaves the length alone. For the downloads 13 is therefore beyond the
    // end, while 12 is exactly the end and is allowed.
    struct {
        const char* Verb;
        const char* Path;
        long long Rest;
        const char* Code;   // of the transfer command
        const char* After;  // the file afterwards; null: not there
    } const cases[] = {
        {"STOR", "FTP/x.pdf", 8589934592LL, "550", nullptr},     // 8 GiB of nothing
        {"STOR", "FTP/x.pdf", 1099511627776LL, "550", nullptr},  // 1 TiB
        {"STOR", "FTP/r.pdf", 11, "550", "0123456789"},
        {"STOR", "FTP/r.pdf", 10, "150", "0123456789AB"},  // continued at its end
        {"STOR", "FTP/r.pdf", 4, "150", "0123AB6789AB"},
        {"RETR", "FTP/r.pdf", 13, "550", "0123AB6789AB"},
        {"RETR", "FTP/r.pdf", 12, "150", "0123AB6789AB"},
    };
    TRawFtpControl control(service->Port());
    ASSERT_EQ(control.Login("korvan_down", kDownPass).substr(0, 3), "230");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Verb) + " " + c.Path + " from " + std::to_string(c.Rest));
        // The data connection is opened first, so that REST directly precedes the transfer command
        // it applies to.
        const int data = control.Passive();
        ASSERT_GE(data, 0);
        EXPECT_EQ(control.Send("REST " + std::to_string(c.Rest)).substr(0, 3), "350");
        const std::string reply = control.Send(std::string(c.Verb) + " " + c.Path);
        EXPECT_EQ(reply.substr(0, 3), c.Code) << reply;
        // An accepted transfer answers twice, 150 at its start and 226 after the data connection
        // has closed. A refused one answers once, so waiting for a second reply would only run
        // into the time-out.
        if (reply.rfind("150", 0) == 0) {
            SendAndClose(data, std::string(c.Verb) == "STOR" ? "AB" : "");
            EXPECT_EQ(control.Reply().substr(0, 3), "226");
        } else {
            EXPECT_NE(reply.find("Restart point beyond the end of the file."), std::string::npos) << reply;
            ::close(data);
        }
        const fs::path file = Root() / c.Path;
        if (c.After)
            EXPECT_EQ(ReadFtpFile(file), c.After);
        else
            EXPECT_FALSE(fs::exists(file));
    }
    // After all the refusals and transfers the next reply still matches its command, so none was
    // left unread.
    EXPECT_EQ(control.Send("NOOP").substr(0, 3), "200");
}

TEST_F(FtpServiceTest, SessionsAreCappedAndWhoDoesNotLogInIsClosed) {
    TFtpServerOptions options;
    options.MaxSessions = 3;
    options.LoginTimeoutMs = 800;
    Restart(options);
    // The class closes its socket in the destructor, and a copy would close it a second time;
    // pointers leave each socket one owner.
    std::vector<std::unique_ptr<TRawFtpControl>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<TRawFtpControl>(service->Port()));
        EXPECT_EQ(open.back()->Greeting().substr(0, 3), "220") << i;
    }
    EXPECT_EQ(open[0]->Login("korvan_down", kDownPass).substr(0, 3), "230");
    {
        TRawFtpControl refused(service->Port());
        // The fourth connection is accepted only to be told why it is turned away; this line takes
        // the place of the greeting.
        EXPECT_EQ(refused.Greeting(), "421 Too many sessions; try again later.\r\n");
        EXPECT_TRUE(refused.Closed(5000));
    }
    // The two that did not log in are closed after the time-out, the one that did stays.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(open[i]->Reply(5000), "421 Login time-out; closing the connection.\r\n") << i;
        EXPECT_TRUE(open[i]->Closed(5000)) << i;
    }
    EXPECT_EQ(open[0]->Send("NOOP").substr(0, 3), "200");
    // Who has logged in may log in anew after the time-out.
    EXPECT_EQ(open[0]->Login("korvan_up", kUpPass).substr(0, 3), "230");
    // Their places are free again.
    std::vector<std::unique_ptr<TRawFtpControl>> more;
    // A place may come free slightly after the client sees its connection close, so refused
    // attempts are dropped and repeated. Accepted ones are kept in more and go on holding their
    // places, which proves that two are free at once.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            auto c = std::make_unique<TRawFtpControl>(service->Port());
            if (c->Greeting().rfind("220", 0) != 0) return false;
            more.push_back(std::move(c));
            return more.size() == 2;
        },
        10000));
    EXPECT_EQ(more[0]->Login("korvan_up", kUpPass).substr(0, 3), "230");
}

TEST_F(FtpServiceTest, TheUpdateListLeavesOutReportsLinksAndSparseFiles) {
    WriteFtpFile(folder / "app.so", "library");
    WriteFtpFile(folder / "outside.txt", "not served");
    WriteFtpFile(Root() / "FTP" / "4711.pdf", "%PDF report");
    {
        std::ofstream sparse(Root() / "FTP" / "huge.bin", std::ios::binary);
        // Writing a single byte at the last position gives a file of 8 GiB that takes up almost no
        // disk space where the file system supports holes.
        sparse.seekp((8LL << 30) - 1);
        sparse.put('\0');
    }
    // One link points to a real file outside the served tree, the other to nothing; neither may
    // appear in the list or stop the rebuild.
    fs::create_symlink(folder / "outside.txt", Root() / "out.txt");
    fs::create_symlink(Root() / "gone", Root() / "dangling");
    // This upload is here for the rebuild that follows its session, which must pass over
    // everything placed above.
    ASSERT_EQ(Up({"-T", (folder / "app.so").string(), Url("/bin/app.so"), "--ftp-create-dirs"}).exit, 0);
    service->Close();  // the session's rebuild has ended
    const std::string digest =
        QCryptographicHash::hash("library", QCryptographicHash::Md5).toHex().toUpper().toStdString();
    EXPECT_EQ(ListRows(), (std::vector<std::pair<std::string, std::string>>{{"bin\\app.so", digest}}));
}

TEST_F(FtpServiceTest, WrongPasswordsOfOneAddressAreSlowedARightOneEndsIt) {
    using std::chrono::milliseconds;
    TFtpServerOptions options;
    options.Logins.FirstDelay = milliseconds(600);
    options.Logins.MaxDelay = milliseconds(2400);
    Restart(options);
    // The limiter's minute is moved on by the test, not waited for.
    fwtest::TLimiterClock minute;
    fwtest::TLogCapture log;

    TRawFtpControl guesser(service->Port());
    // This session logs in before the failures begin, so its own login is not slowed by them.
    TRawFtpControl other(service->Port());  // the same address, logged in before
    ASSERT_EQ(other.Login("korvan_up", kUpPass).substr(0, 3), "230");
    // One login: how long its answer took, while the other session is served meanwhile.
    auto attempt = [&](const std::string& password, std::string* code = nullptr) {
        EXPECT_EQ(guesser.Send("USER korvan_down").substr(0, 3), "331");
        const auto t0 = std::chrono::steady_clock::now();
        // PASS goes out without waiting for its answer. While the server holds that answer back,
        // the NOOP on the other session must still be answered within 500 ms.
        EXPECT_TRUE(guesser.Post("PASS " + password));
        EXPECT_EQ(other.Send("NOOP").substr(0, 3), "200");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(500)) << "the other session waited";
        const std::string reply = guesser.Reply();
        if (code) *code = reply.substr(0, 3);
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<long long> took;
    for (int i = 0; i < 8; ++i) {
        std::string code;
        took.push_back(attempt("guess" + std::to_string(i), &code));
        EXPECT_EQ(code, "530") << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_LT(took[i], 500) << i;
    // From the fifth: 600, 1200, 2400, then no more than 2400 ms.
    EXPECT_GE(took[4], 590);
    // Each lower bound is the expected delay less 10 ms of slack.
    EXPECT_GE(took[5], 1190);
    EXPECT_GE(took[6], 2390);
    EXPECT_GE(took[7], 2390);
    // Without the cap the eighth delay would double to 4800 ms, which is above this bound of 4390.
    EXPECT_LT(took[7], 2390 + 2000);
    // The right password waits its turn, then ends the row.
    std::string code;
    // Even the right password is answered only after the delay that the eight failures have built
    // up.
    EXPECT_GE(attempt(kDownPass, &code), 2390);
    EXPECT_EQ(code, "230");
    // Four quick refusals again show that the successful login set the count back to zero.
    for (int i = 0; i < 4; ++i) EXPECT_LT(attempt("again"), 500) << i;

    // One line for the twelve refusals, and a minute later one line with the count.
    EXPECT_EQ(log.Count("login refused for user korvan_down from 127.0.0.1"), 1) << log.Text();
    minute.Pass(std::chrono::seconds(61));
    // Eight wrong guesses and four more after the success make twelve refusals: one was logged at
    // once, and the other eleven are counted here.
    EXPECT_EQ(log.Count("ftp login refused: 11 more from 127.0.0.1 in the last 60 s"), 1) << log.Text();
}

}  // namespace
