#pragma once
// One FTP control connection and its passive data connections.
//
// Threads: everything runs on the session's own thread except Stop, which
// another thread calls to end its connections.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>

class IFtpPolicy;
class TLoginThrottle;

// What a session shares with its server.
struct TFtpSessionContext {
    const std::string& Root;
    IFtpPolicy& Policy;
    TLoginThrottle& Logins;
    std::string Peer;  // the client's address
    int LoginTimeoutMs;
};

class TFtpSession {
public:
    TFtpSession(int controlFd, const TFtpSessionContext& context);
    ~TFtpSession();
    TFtpSession(const TFtpSession&) = delete;
    TFtpSession& operator=(const TFtpSession&) = delete;

    // The command loop; returns when the client quits, goes or the session is aborted.
    void Run();
    // From another thread: ends the control and data connections.
    void Abort();

private:
    bool ReadLine(std::string& line);
    void Login(const std::string& password);
    // Waits on the session's own thread; false when the session was aborted meanwhile.
    bool Pause(std::chrono::steady_clock::duration wait);
    void Reply(int code, const std::string& text);
    void Handle(const std::string& verb, const std::string& arg);
    bool Resolve(const std::string& arg, std::string& served, std::string& real);
    bool ResolveForWrite(const std::string& arg, std::string& served, std::string& real);
    void OpenPassive(bool extended);
    int AcceptData();
    void CloseData();
    void List(const std::string& arg, bool namesOnly);
    void Retrieve(const std::string& arg);
    void Store(const std::string& arg, bool append);
    [[nodiscard]] bool SendAll(int fd, const char* data, size_t size);

    int m_Control;
    std::string m_Root;
    IFtpPolicy& m_Policy;
    TLoginThrottle& m_Logins;
    std::string m_Peer;
    std::chrono::steady_clock::time_point m_LoginDeadline;
    std::string m_Buffer;
    std::string m_User;
    int m_Account = -1;
    bool m_LoggedIn = false;
    bool m_WasLoggedIn = false;  // the login time-out is over for good
    std::string m_Current = "/";
    std::string m_RenameFrom;  // served path of a pending RNFR
    off_t m_Rest = 0;
    int m_PassiveFd = -1;
    std::atomic<int> m_DataFd{-1};
    std::atomic<bool> m_Aborted{false};
    bool m_Quit = false;
};
