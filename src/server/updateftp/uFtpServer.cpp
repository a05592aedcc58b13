/*
 * Accepts FTP connections on one thread and runs each session on a thread of its own. Open
 * prepares the listening socket and a wake pipe and then starts the acceptor, which polls both and
 * clears away finished sessions on each pass. A session thread sets its Done flag as its last act,
 * so the acceptor can join it with hardly any wait. Close wakes and joins the acceptor first, then
 * aborts and joins the sessions that are left.
 */
#include "uFtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "uFtpSession.h"
#include "uLog.h"
#include "uLogLimiter.h"

TFtpServer::TFtpServer(std::string root, IFtpPolicy& policy, const TFtpServerOptions& options)
    : m_Root(std::move(root)), m_Policy(policy), m_Options(options), m_Logins(options.Logins) {}

TFtpServer::~TFtpServer() {
    Close();
}

bool TFtpServer::Open(int port, std::string* why) {
    auto fail = [&](const char* step) {
        // The error text is taken first, because the close below may change errno.
        if (why) *why = std::string(step) + ": " + std::strerror(errno);
        if (m_ListenFd >= 0) ::close(m_ListenFd);
        m_ListenFd = -1;
        return false;
    };
    m_ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_ListenFd < 0) return fail("socket");
    // Lets a restarted server bind the port while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_ListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(m_ListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
    if (::listen(m_ListenFd, SOMAXCONN) != 0) return fail("listen");
    socklen_t len = sizeof a;
    // With port 0 the system picks the number, and this reads it back for Port().
    if (::getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail("getsockname");
    if (::pipe2(m_WakeFd, O_CLOEXEC) != 0) return fail("pipe");
    m_Port = ntohs(a.sin_port);
    // Cleared before the thread starts, as AcceptLoop returns on its first pass when it is set.
    m_Closing = false;
    m_Acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void TFtpServer::Close() {
    // The exchange lets only the first call do the work, so the destructor may follow an explicit
    // Close.
    if (m_Closing.exchange(true)) return;
    if (m_WakeFd[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_WakeFd[1], &byte, 1);
    }
    // Once the acceptor is joined no session can be added, so the reaping below gets the last of
    // them. The descriptors are closed only later because the acceptor polls them.
    if (m_Acceptor.joinable()) m_Acceptor.join();
    ReapSessions(true);
    for (int& fd : m_WakeFd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (m_ListenFd >= 0) ::close(m_ListenFd);
    m_ListenFd = -1;
}

void TFtpServer::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{m_ListenFd, POLLIN, 0}, {m_WakeFd[0], POLLIN, 0}};
        // The one-second limit lets finished sessions be reaped even when nobody connects.
        const int r = ::poll(p, 2, 1000);
        if (m_Closing) return;
        ReapSessions(false);
        if (r <= 0 || !(p[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const int fd = ::accept4(m_ListenFd, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
        if (fd < 0) continue;
        char peer[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
        StartSession(fd, peer);
    }
}

void TFtpServer::StartSession(int fd, const std::string& peer) {
    std::lock_guard lock(m_SessionsLock);
    int open = 0;
    // Finished sessions that still wait to be joined take no place under the cap.
    for (const TSessionSlot& slot : m_Sessions) open += !*slot.Done;
    if (open >= m_Options.MaxSessions) {
        static const char kFull[] = "421 Too many sessions; try again later.\r\n";
        // The acceptor must not block on a slow peer, nor the process get SIGPIPE from one that
        // has gone.
        [[maybe_unused]] const ssize_t n = ::send(fd, kFull, sizeof kFull - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(fd);
        KV_LOG_WARN_LIMITED(peer, "ftp sessions full", "TFtpService",
                            "connection from %s refused: %d sessions are open", peer.c_str(),
                            m_Options.MaxSessions);
        return;
    }
    // All sessions share m_Logins, so wrong passwords still count after a reconnect.
    TFtpSessionContext context{m_Root, m_Policy, m_Logins, peer, m_Options.LoginTimeoutMs};
    auto session = std::make_shared<TFtpSession>(fd, context);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own references to the session and the flag, so both live until it ends.
    m_Sessions.push_back({session, std::thread([session, done] {
                              session->Run();
                              *done = true;
                          }),
                          done});
}

void TFtpServer::ReapSessions(bool all) {
    std::list<TSessionSlot> ending;
    {
        std::lock_guard lock(m_SessionsLock);
        for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
            if (all || *it->Done) {
                // A session may be waiting on its client, and the join would wait with it unless
                // it is aborted first.
                if (all) it->Session->Abort();
                // The iterator steps on before its node moves to the other list. The joins then
                // run without the lock.
                ending.splice(ending.end(), m_Sessions, it++);
            } else {
                ++it;
            }
        }
    }
    for (TSessionSlot& slot : ending) slot.Thread.join();
}
