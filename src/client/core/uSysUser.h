#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "uPendingRequests.h"

class IClientPrompts;
class TClientDataSet;
class TMemPool;
class TSocketClient;
struct MemNode;

// The logged-in user: sends the login, which the server checks (the MD5
// digest of the password goes with the name), keeps the identity and the
// rights of the user's role. Name and digest stay in memory only, for the
// login the link sends again on every new connection.
//
// Thread contract: made, used and ended on the main thread, except
// ReloginRequest and LoggedIn (any thread).
class TSysUser : public QObject {
    Q_OBJECT
public:
    static constexpr int kLoginRounds = 1500;  // of 10 ms

    explicit TSysUser(QObject* owner = nullptr);
    ~TSysUser() override;

    void SetSocketClient(TSocketClient* socket) { m_SocketClient = socket; }
    void SetMemPool(TMemPool* pool) { m_MemPool = pool; }
    // The boxes; without them the texts are logged.
    void SetPrompts(IClientPrompts* prompts) { m_Prompts = prompts; }
    // Rounds of 10 ms the login waits for the reply.
    void SetLoginRounds(int rounds) { m_LoginRounds = rounds; }

    // Called once with the logged-in flag after the attempt; a failure has
    // shown its box. Without a link it is called before Login returns, else
    // once the reply came or the wait ran out.
    using TLoginDone = std::function<void(bool loggedIn)>;
    void Login(const QString& userName, const QString& password, TLoginDone done);
    // A [2,1,1,...] reply (dispatcher).
    void ReceiveServerData(const MemNode* message);

    // Each raises std::runtime_error "Not Found Logined User." while logged out.
    QString GetEmpName() const;
    QString GetUserName() const;
    QString GetUserSysId() const;
    QString GetRoleId() const;

    bool LoggedIn() const { return m_LoggedIn.load(); }
    // The rights of the role: rows of (role_sysid, action_sysid).
    TClientDataSet* Rights() const { return m_Rights.get(); }
    TClientDataSet* UserData() const { return m_UserData.get(); }

    // The login request (UTF-16LE name, UTF-16 NUL, the digest as 32
    // upper-case hex digits in UTF-16LE).
    static std::vector<unsigned char> LoginRequest(const QString& userName, const QString& password);
    // The login of the logged-in user again; empty before a successful login.
    // Any thread.
    std::vector<unsigned char> ReloginRequest() const;

private:
    void ShowBox(const QString& key, const QString& defaultText);
    void TakeUserRow();
    // The end of the wait for the login's reply: the logged-in flag.
    bool TakeLoginReply(const std::vector<unsigned char>& request);
    QString Text(const QString& key, const QString& defaultText) const;

    TSocketClient* m_SocketClient = nullptr;
    TMemPool* m_MemPool = nullptr;
    IClientPrompts* m_Prompts = nullptr;
    int m_LoginRounds = kLoginRounds;
    std::atomic<bool> m_LoggedIn{false};
    bool m_LoginPending = false;
    TPendingRequests m_Pending;
    TPendingRequests::TId m_LoginWait = 0;
    TLoginDone m_LoginDone;
    bool m_ReloginRefusedShown = false;
    QString m_EmpName, m_UserName, m_EmpCode, m_UserSysId, m_RoleId;
    std::unique_ptr<TClientDataSet> m_UserData;
    std::unique_ptr<TClientDataSet> m_Rights;
    mutable std::mutex m_ReloginLock;
    std::vector<unsigned char> m_Relogin;
};
