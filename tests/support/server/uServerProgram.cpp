/*
 * Runs the real server binary as a child process in a folder of its own and watches it from
 * outside. A test constructs the program, calls WriteConfig to choose ports and write the ini
 * file, then Start and WaitListening; afterwards it uses Signal, WaitExit and the log readers.
 * m_Started lists the children launched, and m_Exited holds the result of those already reaped,
 * which Running fills in and the other methods consult. The port helpers find loopback ports that
 * are free at the moment of asking.
 */
#include "uServerProgram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "uTestDatabase.h"

namespace fs = std::filesystem;

namespace kvsrv {

namespace {

// Tries the port by binding and closing at once. The answer holds for that moment: nothing keeps
// the port reserved until the server binds it.
bool BindsOnLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

// Ports come from below the kernel's ephemeral range (32768 and up): a port
// the kernel hands out for bind(0) may be given to another test's outgoing
// connection before the server under test binds it ("client_port … cannot be
// opened" under a loaded parallel run).
int FreePort() {
    // One generator per process. The process id is mixed into the seed so that test programs
    // running in parallel draw different ports.
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> below(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = below(random);
        if (BindsOnLoopback(port)) return port;
    }
    // After 200 taken ports the kernel chooses, even though its choice lies in the range avoided
    // above. The result is 0 if that fails too.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Looks for a port whose successor is free as well and returns the lower one. FreePort has already
// tried the port itself, so the bind here tests port + 1: for 25000 it tries 25001.
int FreePortPair() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int port = FreePort();
        a.sin_port = htons(static_cast<uint16_t>(port + 1));
        const bool nextFree =
            port > 0 && port < 65535 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (nextFree) return port;
    }
    return FreePort();
}

// A non-blocking connect keeps the wait within timeoutMs. It may succeed at once; otherwise
// EINPROGRESS means the outcome comes later. The socket also becomes writable when the connection
// is refused, so SO_ERROR has to be read to tell success from failure.
bool PortAccepts(int port, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
             err == 0;
    }
    ::close(fd);
    return ok;
}

TServerProgram::TServerProgram(const std::string& tag) {
    std::string pattern = std::string(KV_BUILD_DIR) + "/tests/support/server/run-" + tag + "-XXXXXX";
    fs::create_directories(fs::path(pattern).parent_path());
    if (::mkdtemp(pattern.data())) m_Folder = pattern;
    const fs::path binary = fs::path(KV_BUILD_DIR) / "src/server/engine/CMX730T_Server";
    const fs::path target = fs::path(m_Folder) / "CMX730T_Server";
    // The server finds its folder through /proc/self/exe: a symbolic link would
    // lead it back to the build folder, a hard link does not.
    std::error_code ec;
    // A hard link cannot cross file systems, among other limits, so a plain copy takes its place
    // when linking fails.
    fs::create_hard_link(binary, target, ec);
    if (ec) fs::copy_file(binary, target, fs::copy_options::overwrite_existing, ec);
}

// Works in a folder the caller supplies, which must already hold the server binary since none is
// linked in here. With m_OwnFolder false the destructor leaves the folder in place.
TServerProgram::TServerProgram(TInFolder installed)
    : m_Folder(std::move(installed.Folder)), m_OwnFolder(false) {}

TServerProgram::~TServerProgram() {
    // Children already reaped are skipped, because the kernel may have given their process id to
    // another process. The rest are killed and then waited for, which leaves no zombies and
    // ensures they have ended before their folder is removed.
    for (pid_t pid : m_Started) {
        if (m_Exited.count(pid)) continue;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    std::error_code ec;
    // Setting KV_KEEP_SERVER_FOLDER to any value keeps the folder, for reading the logs after a
    // run.
    if (m_OwnFolder && !m_Folder.empty() && !::getenv("KV_KEEP_SERVER_FOLDER")) fs::remove_all(m_Folder, ec);
}

TServerSettings TServerProgram::ForPrivateDatabase(unsigned port) {
    TServerSettings s;
    s.DbPort = port;
    s.DbName = "kvdb";
    s.DbUser = "kvserver";
    s.DbPassword = "kvdbpw";
    s.DbReadUser = "kvreader";
    s.DbReadPassword = "kvread";
    s.LogLevel = 3;
    return s;
}

// Takes host, port and both accounts from the shared test database server; what is not set here
// keeps its default from TServerSettings.
TServerSettings TServerProgram::ForDatabase(const std::string& database) {
    const kvtest::DbServer& s = kvtest::DbServer::Get();
    TServerSettings settings;
    settings.DbHost = s.host;
    settings.DbPort = s.port;
    settings.DbName = database;
    settings.DbUser = s.user;
    settings.DbPassword = s.password;
    settings.DbReadUser = s.readUser;
    settings.DbReadPassword = s.readPassword;
    return settings;
}

// A port of 0 means choose one. The settings are stored with the chosen ports, and WaitListening
// probes those, so this must run before it.
void TServerProgram::WriteConfig(TServerSettings s) {
    if (!s.ClientPort) s.ClientPort = FreePortPair();
    if (!s.MachinePort) {
        // Keeps the machine port off the client port and the one after it: with client port 25000,
        // neither 25000 nor 25001 is accepted.
        do s.MachinePort = FreePort();
        while (s.MachinePort == s.ClientPort || s.MachinePort == s.ClientPort + 1);
    }
    m_Settings = s;
    std::ofstream out(m_Folder + "/ServerConfig.ini");
    out << "[Connection]\nmachine_port=" << s.MachinePort << "\nclient_port=" << s.ClientPort << "\n\n";
    out << "[System]\nLogActive=1\nLogLevel=" << s.LogLevel << "\nreInterval=10\nReadTimeout=3000\n";
    // Extra lines must be written before the next section header, or the server would read them as
    // part of that section.
    for (const std::string& line : s.SystemLines) out << line << "\n";
    out << "\n[EnergyConfig]\nEnergyRaise=1\nEnergyTime=1\nEnergyLimit=20\n\n";
    out << "[Database]\nDbHost=" << s.DbHost << "\nDbPort=" << s.DbPort << "\nDbName=" << s.DbName
        << "\nDbUser=" << s.DbUser << "\nDbPassword=" << s.DbPassword << "\nDbReadUser=" << s.DbReadUser
        << "\nDbReadPassword=" << s.DbReadPassword << "\nDbStartTries=" << s.DbStartTries
        << "\nDbStartPause=" << s.DbStartPauseMs << "\n";
    out << "\n[FTP]\nUpPassword=" << s.FtpUpPassword << "\nDownPassword=" << s.FtpDownPassword << "\n";
    for (const std::string& line : s.FtpLines) out << line << "\n";
}

pid_t TServerProgram::Start() {
    const std::string exe = m_Folder + "/CMX730T_Server";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Output of the server goes to a file of its folder, not into the test's.
        const int fd = ::open((m_Folder + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // execv needs an array of writable pointers ended by null. They point into exe and
        // m_Arguments, which exist in the child as its own copy. If execv returns, the child
        // leaves with 127 through _exit, so the test's exit handlers and buffered output do not
        // run twice.
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (std::string& a : m_Arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid > 0) {
        // Recorded for the destructor, which has to end and reap it.
        m_Started.push_back(pid);
        // The default instance: the first one started that still runs.
        if (m_Pid < 0 || !Running(m_Pid)) m_Pid = pid;
    }
    return pid;
}

// A pid of 0 stands for the default instance. An exit status can be collected from the kernel
// once, so the call that first sees the end stores it in m_Exited for later callers.
bool TServerProgram::Running(pid_t pid) {
    pid = pid ? pid : m_Pid;
    if (pid <= 0 || m_Exited.count(pid)) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    // A normal exit keeps its code, and a death by signal becomes 128 plus the signal number:
    // SIGKILL (9) gives 137. If waitpid itself fails, -2 is stored, so the process counts as
    // ended.
    m_Exited[pid] = r < 0 ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

bool TServerProgram::WaitListening(int timeoutMs) {
    return WaitUntil(
               [&] {
                   // A server that has died ends the wait early instead of using up the timeout;
                   // the Running check after the wait then turns the result into false.
                   if (!Running()) return true;
                   return PortAccepts(m_Settings.ClientPort) && PortAccepts(m_Settings.MachinePort);
               },
               timeoutMs) &&
           Running();
}

bool TServerProgram::Signal(int signal, pid_t pid) {
    pid = pid ? pid : m_Pid;
    // A reaped process is refused, since its id may by now belong to another process.
    return pid > 0 && !m_Exited.count(pid) && ::kill(pid, signal) == 0;
}

// Returns the code stored by Running, or -1 if there is no process or it still runs when the time
// is up. A timeout leaves the process running.
int TServerProgram::WaitExit(int timeoutMs, pid_t pid) {
    pid = pid ? pid : m_Pid;
    if (pid <= 0) return -1;
    WaitUntil([&] { return !Running(pid); }, timeoutMs);
    auto it = m_Exited.find(pid);
    return it == m_Exited.end() ? -1 : it->second;
}

std::vector<std::string> TServerProgram::LogFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path log = fs::path(m_Folder) / "Log";
    if (!fs::exists(log, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(log, ec))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // Sorts by file name without the folder, so files from different subfolders are ordered among
    // each other by name. LogText relies on this order when it joins them.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return fs::path(a).filename() < fs::path(b).filename();
    });
    return files;
}

std::string TServerProgram::ReadFile(const std::string& path) const {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TServerProgram::LogText() const {
    std::string text;
    // Joins the files without a separator, so a text search covers the whole log but cannot tell
    // which file a line came from.
    for (const std::string& f : LogFiles()) text += ReadFile(f);
    return text;
}

}  // namespace kvsrv
