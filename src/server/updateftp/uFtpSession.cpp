/*
 * Runs one client's FTP conversation: Run reads a line and splits it into verb and argument, and
 * Handle answers it or calls a transfer method. Paths pass through Resolve, or ResolveForWrite for
 * commands that change something, giving a served path and then a real one. A transfer needs PASV
 * or EPSV first; AcceptData then yields one data connection, which is closed before the final
 * reply. The policy decides on accounts and write rights. Abort meets the session's own thread in
 * two atomics, m_Aborted and m_DataFd.
 */
#include "uFtpSession.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "uFtpListing.h"
#include "uFtpPaths.h"
#include "uFtpServer.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uLoginThrottle.h"

namespace {

const char* const kFtpTag = "TFtpService";
constexpr int kFtpIdleMs = 300'000;        // a silent control connection ends
constexpr int kFtpDataWaitMs = 30'000;     // for the client's data connection
constexpr std::size_t kFtpLineMax = 4096;  // a longer command line ends the session
constexpr std::size_t kFtpChunk = 256 * 1024;
const char* const kFtpRestBeyondEnd = "Restart point beyond the end of the file.";

// True also covers a hang-up or an error on the descriptor, which the caller's next call on it
// then reports. A timeout and a failed poll both give false. A signal starts the wait again with
// the full timeout.
bool FtpPollFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

std::string FtpUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The session owns controlFd from here on. Policy and Logins are kept as references and must
// outlive it. The login deadline starts running now, before Run is called.
TFtpSession::TFtpSession(int controlFd, const TFtpSessionContext& context)
    : m_Control(controlFd),
      m_Root(context.Root),
      m_Policy(context.Policy),
      m_Logins(context.Logins),
      m_Peer(context.Peer),
      m_LoginDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(context.LoginTimeoutMs)) {}

// Run must have returned and no Abort may be under way, because the descriptors Abort shuts down
// are closed here.
TFtpSession::~TFtpSession() {
    CloseData();
    if (m_PassiveFd >= 0) ::close(m_PassiveFd);
    ::close(m_Control);
}

// Shuts the sockets down instead of closing them: this wakes the session's thread from a blocked
// call, while the descriptor numbers stay reserved until that thread closes them. The passive
// socket is left alone, since AcceptData looks at m_Aborted between its short polls.
void TFtpSession::Abort() {
    // Set before m_DataFd is read. AcceptData stores the descriptor first and tests the flag
    // second, so a connection accepted at this very moment is shut down by one side or the other.
    m_Aborted = true;
    ::shutdown(m_Control, SHUT_RDWR);
    const int data = m_DataFd.load();
    if (data >= 0) ::shutdown(data, SHUT_RDWR);
}

// Ends on QUIT, Abort, a closed or timed-out connection or an overlong line. SessionEnded then
// runs once on this thread, with -1 when nobody is logged in.
void TFtpSession::Run() {
    Reply(220, "Update service ready.");
    std::string line;
    while (!m_Quit && !m_Aborted && ReadLine(line)) {
        // A NUL would cut a path short after it was checked.
        if (line.find('\0') != std::string::npos) {
            Reply(501, "Syntax error.");
            continue;
        }
        // Only the first space splits: "STOR my file.txt" gives STOR and "my file.txt". Without a
        // space the whole line is the verb.
        const auto space = line.find(' ');
        const std::string verb = FtpUpper(line.substr(0, space));
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
        try {
            Handle(verb, arg);
        } catch (const std::exception& e) {
            // An exception costs the client this one command; the loop goes on with the next line.
            KV_LOG_ERROR(kFtpTag, "%s: %s", verb.c_str(), e.what());
            Reply(451, "Local error in processing.");
        }
    }
    m_Policy.SessionEnded(m_LoggedIn ? m_Account : -1);
}

// Takes one line from m_Buffer, without its LF or CRLF, and reads the socket only when no whole
// line is there. Bytes after the line stay for the next call, so commands sent together are
// answered one by one.
bool TFtpSession::ReadLine(std::string& line) {
    for (;;) {
        const auto end = m_Buffer.find('\n');
        if (end != std::string::npos) {
            line = m_Buffer.substr(0, end);
            m_Buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // Reached only while no line end is buffered: 4096 bytes still allow one more read, 4097
        // end the session. The buffer thus holds at most 4096 bytes plus one 1024-byte chunk.
        if (m_Buffer.size() > kFtpLineMax) return false;
        int timeoutMs = kFtpIdleMs;
        // USER clears m_LoggedIn, so the second flag is needed: a client that changes user after a
        // good login would otherwise meet a deadline long past.
        if (!m_LoggedIn && !m_WasLoggedIn) {
            // Who has not logged in gets a short while, then the connection goes to others.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_LoginDeadline -
                                                                           std::chrono::steady_clock::now());
            // The deadline is fixed, so commands before the login use it up: with 10 s allowed, a
            // line at 4 s leaves 6000 ms. A negative rest must become 0, since poll takes a
            // negative timeout as endless.
            timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, kFtpIdleMs));
        }
        if (!FtpPollFor(m_Control, POLLIN, timeoutMs)) {
            if (!m_LoggedIn && !m_WasLoggedIn && !m_Aborted)
                Reply(421, "Login time-out; closing the connection.");
            return false;
        }
        char chunk[1024];
        const ssize_t n = ::recv(m_Control, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        m_Buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

bool TFtpSession::SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL, writing to a
        // closed connection would raise SIGPIPE, which by default ends the whole process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void TFtpSession::Reply(int code, const std::string& text) {
    const std::string line = std::to_string(code) + " " + text + "\r\n";
    // A control connection that takes no reply is gone: the next read ends the session.
    (void)SendAll(m_Control, line.data(), line.size());
}

// Fills served, the path as the client sees it, and then real, its place under m_Root. On false
// the 550 has already been sent, so callers just return; a second reply would put the client out
// of step.
bool TFtpSession::Resolve(const std::string& arg, std::string& served, std::string& real) {
    if (!FtpResolvePath(m_Current, arg, served) || !FtpRealPath(m_Root, served, real)) {
        KV_LOG_WARN_LIMITED(m_Peer, "ftp path refused", kFtpTag,
                            "user %s from %s: path outside the served folder refused", m_User.c_str(),
                            m_Peer.c_str());
        Reply(550, "Permission denied.");
        return false;
    }
    return true;
}

// The policy is asked about the resolved path, not the raw argument, so it judges the path the
// command will act on.
bool TFtpSession::ResolveForWrite(const std::string& arg, std::string& served, std::string& real) {
    if (!Resolve(arg, served, real)) return false;
    if (!m_Policy.MayWrite(m_Account, served)) {
        Reply(550, "Permission denied.");
        return false;
    }
    return true;
}

// The m_LoggedIn test in the middle divides the verbs: those above it work without a login, those
// below need one. A new verb that touches files belongs below it.
void TFtpSession::Handle(const std::string& verb, const std::string& arg) {
    if (verb == "USER") {
        m_User = arg;
        m_LoggedIn = false;
        m_Account = -1;
        Reply(331, "Password required.");
        return;
    }
    if (verb == "PASS") {
        if (m_User.empty()) return Reply(503, "Login with USER first.");
        return Login(arg);
    }
    if (verb == "QUIT") {
        m_Quit = true;
        return Reply(221, "Goodbye.");
    }
    if (verb == "NOOP") return Reply(200, "NOOP ok.");
    // Fits the DOS-style lines List sends; clients commonly choose their listing parser by this
    // answer.
    if (verb == "SYST") return Reply(215, "Windows_NT");
    if (verb == "FEAT") {
        const std::string text =
            "211-Features:\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n EPSV\r\n PASV\r\n UTF8\r\n211 End\r\n";
        (void)SendAll(m_Control, text.data(), text.size());  // as in Reply
        return;
    }
    if (verb == "OPTS") {
        if (FtpUpper(arg) == "UTF8 ON") return Reply(200, "UTF8 on.");
        return Reply(501, "Option not understood.");
    }
    if (!m_LoggedIn) return Reply(530, "Please login with USER and PASS.");

    std::string served, real;
    if (verb == "TYPE") {
        const std::string t = FtpUpper(arg);
        // The type is acknowledged but not stored: Retrieve and Store move the bytes unchanged
        // whichever was set.
        if (t == "A" || t == "I" || t == "A N" || t == "L 8") return Reply(200, "Type set to " + t + ".");
        return Reply(504, "Type not supported.");
    }
    if (verb == "PWD" || verb == "XPWD") return Reply(257, "\"" + m_Current + "\" is the current folder.");
    if (verb == "CWD" || verb == "CDUP" || verb == "XCUP") {
        if (!Resolve(verb == "CWD" ? arg : "..", served, real)) return;
        if (!std::filesystem::is_directory(real)) return Reply(550, "No such folder.");
        m_Current = served;
        return Reply(250, "Folder changed to " + served + ".");
    }
    if (verb == "PASV" || verb == "EPSV") return OpenPassive(verb == "EPSV");
    if (verb == "LIST" || verb == "NLST") return List(arg, verb == "NLST");
    if (verb == "REST") {
        char* end = nullptr;
        const long long at = std::strtoll(arg.c_str(), &end, 10);
        // "12x" stops strtoll at the x and is refused. A number too large for long long becomes
        // its maximum, which the size checks in Retrieve and Store then turn down.
        if (arg.empty() || *end != '\0' || at < 0) return Reply(501, "Bad restart point.");
        // Kept until the next RETR, STOR or APPE, which resets it to 0 even when that command
        // fails.
        m_Rest = static_cast<off_t>(at);
        return Reply(350, "Restarting at " + std::to_string(at) + ".");
    }
    if (verb == "RETR") return Retrieve(arg);
    if (verb == "STOR" || verb == "APPE") return Store(arg, verb == "APPE");
    if (verb == "SIZE" || verb == "MDTM") {
        if (!Resolve(arg, served, real)) return;
        struct stat st {};
        const bool file = ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // A missing file and a folder both give 0 here, while MDTM refuses them with 550.
        if (verb == "SIZE") return Reply(213, std::to_string(file ? st.st_size : 0));
        if (!file) return Reply(550, "No such file.");
        return Reply(213, FtpModifiedText(st.st_mtime));
    }
    if (verb == "DELE") {
        if (!ResolveForWrite(arg, served, real)) return;
        // The update list stays whatever a client asks.
        if (m_Policy.IsSystemFile(served)) return Reply(250, "File deleted.");
        struct stat st {};
        if (::lstat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || ::unlink(real.c_str()) != 0)
            return Reply(550, "File cannot be deleted.");
        return Reply(250, "File deleted.");
    }
    if (verb == "RNFR") {
        // Cleared first, so that a refused RNFR cannot leave an earlier one waiting for the next
        // RNTO.
        m_RenameFrom.clear();
        if (!ResolveForWrite(arg, served, real)) return;
        if (m_Policy.IsSystemFile(served))
            return Reply(550, "Err197@IdFTPServer1RenameFile: system file can't be rename.");
        struct stat st {};
        if (::lstat(real.c_str(), &st) != 0) return Reply(550, "Err197@IdFTPServer1RenameFile.");
        m_RenameFrom = served;
        return Reply(350, "Ready for RNTO.");
    }
    if (verb == "RNTO") {
        if (m_RenameFrom.empty()) return Reply(503, "RNFR first.");
        const std::string from = m_RenameFrom;
        // Used up before anything can fail: after a refused RNTO the client must send RNFR again.
        m_RenameFrom.clear();
        std::string fromReal;
        // Resolved again from the served path, because the folders may have changed since RNFR.
        if (!FtpRealPath(m_Root, from, fromReal)) return Reply(550, "Err197@IdFTPServer1RenameFile.");
        if (!ResolveForWrite(arg, served, real)) return;
        if (served == "/" || ::rename(fromReal.c_str(), real.c_str()) != 0)
            return Reply(550, "Err197@IdFTPServer1RenameFile.");
        return Reply(250, "File renamed.");
    }
    if (verb == "MKD" || verb == "XMKD") {
        if (!ResolveForWrite(arg, served, real)) return;
        std::error_code ec;
        // Makes missing parents too and reports no error for a folder that exists, so a repeated
        // MKD also gets 257.
        std::filesystem::create_directories(real, ec);
        if (ec || !std::filesystem::is_directory(real)) return Reply(550, "Folder cannot be made.");
        return Reply(257, "\"" + served + "\" made.");
    }
    if (verb == "RMD" || verb == "XRMD") {
        if (!ResolveForWrite(arg, served, real)) return;
        if (served == "/") return Reply(550, "The served folder stays.");
        struct stat st {};
        // Under lstat a link to a folder is no folder, so it is refused here.
        if (::lstat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Reply(550, "No such folder.");
        std::error_code ec;
        std::filesystem::remove_all(real, ec);  // links inside are removed, not followed
        if (ec) return Reply(550, "Folder cannot be removed.");
        return Reply(250, "Folder removed.");
    }
    Reply(502, "Command not implemented.");
}

// Polls the control socket in slices of at most 200 ms, so m_Aborted is tested at least that
// often. Commands arriving meanwhile do not cut the wait short, because no input event is asked
// for. After a signal the time left is simply worked out anew.
bool TFtpSession::Pause(std::chrono::steady_clock::duration wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!m_Aborted) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // Only a hang-up or an error is reported: the peer is gone or Abort shut the connection.
        pollfd p{m_Control, 0, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200))) > 0) return false;
    }
    return false;
}

// The wait for this peer is served before the password is checked. If the client goes during it,
// the method returns with no check, no Finish and no reply. A wrong password leaves the session
// open for another try.
void TFtpSession::Login(const std::string& password) {
    TLoginAttempt attempt(m_Logins, m_Peer);
    if (!Pause(attempt.Wait())) return;
    m_Account = m_Policy.Login(m_User, password);
    m_LoggedIn = m_Account >= 0;
    m_WasLoggedIn = m_WasLoggedIn || m_LoggedIn;
    attempt.Finish(m_LoggedIn ? TLoginThrottle::TOutcome::Right : TLoginThrottle::TOutcome::Wrong);
    if (m_LoggedIn) {
        KV_LOG_INFO(kFtpTag, "user %s logged in", m_User.c_str());
        return Reply(230, "User logged in.");
    }
    std::string shown = m_User;  // a name cannot forge log lines
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    KV_LOG_WARN_LIMITED(m_Peer, "ftp login refused", kFtpTag, "login refused for user %s from %s",
                        shown.c_str(), m_Peer.c_str());
    Reply(530, "Login incorrect.");
}

// Keeps at most one listening socket: a repeated PASV closes the earlier one, and m_PassiveFd
// stays -1 when a step fails.
void TFtpSession::OpenPassive(bool extended) {
    if (m_PassiveFd >= 0) ::close(m_PassiveFd);
    m_PassiveFd = -1;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(m_Control, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return Reply(425, "Cannot open a data connection.");
    // The listener takes the address the client reached on the control connection. Port 0 lets the
    // system choose a free port, which the second getsockname reads back.
    local.sin_port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return Reply(425, "Cannot open a data connection.");
    }
    m_PassiveFd = fd;
    const unsigned port = ntohs(local.sin_port);
    if (extended) return Reply(229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    const unsigned a = ntohl(local.sin_addr.s_addr);
    // The port goes out as two bytes: 50000 becomes 195,80, since 195 * 256 + 80 = 50000.
    Reply(227, "Entering Passive Mode (" + std::to_string(a >> 24) + "," + std::to_string((a >> 16) & 255) +
                   "," + std::to_string((a >> 8) & 255) + "," + std::to_string(a & 255) + "," +
                   std::to_string(port >> 8) + "," + std::to_string(port & 255) + ")");
}

// The client's data connection to the passive port; only from the control
// connection's own address, so nobody else can take the transfer.
int TFtpSession::AcceptData() {
    // On -1 the 425 has been sent. On success m_DataFd holds the descriptor, so callers end it
    // with CloseData and never close it directly.
    if (m_PassiveFd < 0) {
        Reply(425, "Use PASV or EPSV first.");
        return -1;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ::getpeername(m_Control, reinterpret_cast<sockaddr*>(&peer), &len);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFtpDataWaitMs);
    int fd = -1;
    while (fd < 0 && !m_Aborted && std::chrono::steady_clock::now() < until) {
        // Short polls let an abort be noticed within half a second; a refused connection does not
        // extend the 30 s.
        if (!FtpPollFor(m_PassiveFd, POLLIN, 500)) continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const int c = ::accept4(m_PassiveFd, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
        if (c < 0) continue;
        if (from.sin_addr.s_addr != peer.sin_addr.s_addr) {
            KV_LOG_WARN_LIMITED(m_Peer, "ftp data connection refused", kFtpTag,
                                "data connection from another address than %s refused", m_Peer.c_str());
            ::close(c);
            continue;
        }
        fd = c;
    }
    ::close(m_PassiveFd);
    // A passive port serves one attempt, whether a connection came or not; the next transfer needs
    // a new PASV or EPSV.
    m_PassiveFd = -1;
    if (fd < 0) {
        Reply(425, "No data connection.");
        return -1;
    }
    m_DataFd = fd;
    if (m_Aborted) ::shutdown(fd, SHUT_RDWR);
    return fd;
}

void TFtpSession::CloseData() {
    // m_DataFd becomes -1 before the close, so an Abort that reads it afterwards finds nothing to
    // shut. A second call does nothing.
    const int fd = m_DataFd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// Builds the whole listing before it takes the data connection, so a path error is answered with
// 550 and leaves the passive port open.
void TFtpSession::List(const std::string& arg, bool namesOnly) {
    // Options such as "-a" or "-l" are what ls takes; the listing is the same.
    std::string path = arg;
    while (!path.empty() && path[0] == '-') {
        const auto space = path.find(' ');
        path = space == std::string::npos ? std::string() : path.substr(space + 1);
    }
    std::string served, real;
    if (!Resolve(path, served, real)) return;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return Reply(550, "No such file or folder.");
    std::string text;
    auto add = [&](const std::string& name, const struct stat& s) {
        if (namesOnly) {
            if (name != "." && name != "..") text += name + "\r\n";
        } else {
            text += FtpDosListLine(name, S_ISDIR(s.st_mode), s.st_size, s.st_mtime);
        }
    };
    if (S_ISDIR(st.st_mode)) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(real.c_str()), &::closedir);
        if (!dir) return Reply(550, "Folder cannot be read.");
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            // Hidden entries stay out; "." and ".." are listed.
            if (name.empty() || (name[0] == '.' && name != "." && name != "..")) continue;
            struct stat es {};
            // Flag 0 follows links: a link is listed with its target's size and time, and one that
            // leads nowhere is left out.
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &es, 0) != 0) continue;
            if (!S_ISDIR(es.st_mode) && !S_ISREG(es.st_mode)) continue;
            add(name, es);
        }
    } else {
        add(FtpBaseName(served), st);
    }
    const int fd = AcceptData();
    if (fd < 0) return;
    Reply(150, "Opening data connection for the listing.");
    const bool sent = SendAll(fd, text.data(), text.size());
    // The client sees the end of the data by the connection closing, so this precedes the final
    // reply.
    CloseData();
    Reply(sent ? 226 : 426, sent ? "Transfer complete." : "Connection closed; transfer aborted.");
}

void TFtpSession::Retrieve(const std::string& arg) {
    const off_t rest = std::exchange(m_Rest, 0);
    std::string served, real;
    if (!Resolve(arg, served, real)) return;
    const int file = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // fstat asks the open descriptor, so size and kind belong to the file being sent even if its
    // name is replaced meanwhile.
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file >= 0) ::close(file);
        return Reply(550, "File cannot be opened.");
    }
    // A restart exactly at the end is allowed: nothing is sent and the reply is 226.
    if (rest > st.st_size) {
        ::close(file);
        return Reply(550, kFtpRestBeyondEnd);
    }
    const int fd = AcceptData();
    if (fd < 0) {
        ::close(file);
        return;
    }
    Reply(150, "Opening data connection for " + FtpBaseName(served) + ".");
    off_t at = std::min(rest, st.st_size);
    bool ok = true;
    while (ok && at < st.st_size) {
        // sendfile moves the offset itself: 1000 bytes with REST 400 start at 400 and finish at
        // 1000. A return of 0 means the file has become shorter than st_size, and the client gets
        // 426.
        const ssize_t n = ::sendfile(fd, file, &at, std::min<off_t>(st.st_size - at, 1 << 30));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
    }
    ::close(file);
    CloseData();
    Reply(ok ? 226 : 426, ok ? "Transfer complete." : "Connection closed; transfer aborted.");
}

// Plain STOR creates or empties the file, APPE creates it or writes at its end and ignores a
// restart point, and STOR after REST needs an existing file. REST 0 counts as plain STOR.
void TFtpSession::Store(const std::string& arg, bool append) {
    const off_t rest = std::exchange(m_Rest, 0);
    std::string served, real;
    if (!ResolveForWrite(arg, served, real)) return;
    // A restart continues a file that exists, from a point within it: never a hole.
    const bool restart = !append && rest > 0;
    // O_NOFOLLOW makes the open fail when the last part of the path is a link.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    if (!restart) flags |= O_CREAT;
    if (append)
        flags |= O_APPEND;
    else if (!restart)
        flags |= O_TRUNC;
    const int file = ::open(real.c_str(), flags, 0644);
    struct stat st {};
    // On a 1000-byte file REST 400 passes and writing starts at byte 400, while REST 1001 is
    // refused.
    if (restart && (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || rest > st.st_size)) {
        if (file >= 0) ::close(file);
        return Reply(550, kFtpRestBeyondEnd);
    }
    if (file < 0 || (restart && ::lseek(file, rest, SEEK_SET) != rest)) {
        if (file >= 0) ::close(file);
        return Reply(550, "File cannot be written.");
    }
    const int fd = AcceptData();
    if (fd < 0) {
        ::close(file);
        return;
    }
    Reply(150, "Opening data connection for " + FtpBaseName(served) + ".");
    std::vector<char> buffer(kFtpChunk);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || m_Aborted) {
            ok = false;
            break;
        }
        const char* p = buffer.data();
        ssize_t left = n;
        // write may take less than asked; the rest must go out before the next recv overwrites the
        // buffer.
        while (ok && left > 0) {
            const ssize_t w = ::write(file, p, static_cast<size_t>(left));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            p += w;
            left -= w;
        }
        if (!ok) break;
    }
    // Some filesystems report a failed write only at close, so its result counts before success is
    // told.
    if (::close(file) != 0) ok = false;
    CloseData();
    if (!ok) KV_LOG_ERROR(kFtpTag, "upload of %s by %s failed", served.c_str(), m_User.c_str());
    Reply(ok ? 226 : 451, ok ? "Transfer complete." : "Transfer aborted; the file may be incomplete.");
}
