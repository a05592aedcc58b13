#pragma once
// A small FTP server (the RFC 959 commands clients and updaters use, passive
// mode only) over one served folder; a thread a session, a bounded number of
// sessions. What an account may do is the policy's decision.
//
// Threads: Open and Close on the owner's thread; the acceptor thread takes
// connections and starts a session thread for each. m_SessionsLock guards
// the session list, which the acceptor fills and reaps and Close empties.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "uLoginThrottle.h"

class IFtpPolicy {
public:
    virtual ~IFtpPolicy() = default;
    // The account of a user name and password, or -1: refused.
    virtual int Login(const std::string& user, const std::string& password) = 0;
    // May the account create, change or remove this served path?
    virtual bool MayWrite(int account, const std::string& served) = 0;
    // A file that is neither deleted nor renamed away.
    virtual bool IsSystemFile(const std::string& served) = 0;
    // A session ends (on the session's thread); account -1: nobody logged in.
    virtual void SessionEnded(int account) = 0;
};

class TFtpSession;

struct TFtpServerOptions {
    // Sessions at once; one more is told so and closed.
    int MaxSessions = 32;
    // A connection that has not logged in by then is closed.
    int LoginTimeoutMs = 30'000;
    TLoginThrottle::TOptions Logins;
};

class TFtpServer {
public:
    TFtpServer(std::string root, IFtpPolicy& policy, const TFtpServerOptions& options = {});
    ~TFtpServer();  // Close()
    TFtpServer(const TFtpServer&) = delete;
    TFtpServer& operator=(const TFtpServer&) = delete;

    // Listens on every IPv4 address at `port` (0: any free one). False with the reason.
    [[nodiscard]] bool Open(int port, std::string* why = nullptr);
    // Stops listening, ends every session and waits for their threads.
    void Close();
    int Port() const { return m_Port; }
    const std::string& Root() const { return m_Root; }

private:
    struct TSessionSlot {
        std::shared_ptr<TFtpSession> Session;
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    void AcceptLoop();
    void ReapSessions(bool all);
    // Under the session cap: a thread for the connection; otherwise it is closed.
    void StartSession(int fd, const std::string& peer);

    std::string m_Root;
    IFtpPolicy& m_Policy;
    TFtpServerOptions m_Options;
    TLoginThrottle m_Logins;  // wrong passwords by address
    int m_ListenFd = -1;
    int m_WakeFd[2] = {-1, -1};
    int m_Port = 0;
    std::thread m_Acceptor;
    std::mutex m_SessionsLock;
    std::list<TSessionSlot> m_Sessions;
    std::atomic<bool> m_Closing{false};
};
