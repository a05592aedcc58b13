/*
 * Carries one login from request to identity. Login clears the old state, sends the request and
 * leaves a wait in m_Pending; ReceiveServerData loads the reply into m_UserData, whose opening is
 * what the wait tests, and TakeLoginReply then decides the outcome. After a success the same
 * request bytes are kept for ReloginRequest, and a later login reply refreshes the identity
 * without a wait. m_LoggedIn chooses between these two paths and guards the getters.
 */
#include "uSysUser.h"

#include <stdexcept>
#include <utility>

#include "uClientPrompts.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uDataSetStream.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMD5.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uSocketClient.h"

namespace {

// Low byte first whatever the machine's byte order: U+63D0 goes out as D0 63.
void UserAppendUtf16(std::vector<unsigned char>& out, const QString& text) {
    for (const QChar c : text) {
        out.push_back(static_cast<unsigned char>(c.unicode() & 0xFF));
        out.push_back(static_cast<unsigned char>(c.unicode() >> 8));
    }
}

// A packed dataset stream from byte `from` of the message; false (logged) when
// it cannot be read, the dataset then as it was.
bool LoadUserStream(const MemNode* message, int from, TClientDataSet& target) {
    // A shorter message would give the stream a negative length.
    if (message->use_size < from) return false;
    TMemoryStream stream;
    stream.Write(message->buffer + from, message->use_size - from);
    stream.SetPosition(0);
    try {
        LoadFromPackedStream(target, stream);
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TSysUser::ReceiveServerData", "reply %d refused: %s", message->buffer[3], e.what());
        return false;
    }
}

const char* const kUserNotLoggedIn = "Not Found Logined User.";

}  // namespace

TSysUser::TSysUser(QObject* owner)
    : QObject(owner),
      m_UserData(std::make_unique<TClientDataSet>()),
      m_Rights(std::make_unique<TClientDataSet>()) {
    setObjectName(QStringLiteral("SysUser"));
    // Every text once, so the language table holds its row.
    Text(QStringLiteral("Prompt"), QStringLiteral("提示"));
    Text(QStringLiteral("NotFoundServer"), QStringLiteral("没有找到可用的服务器"));
    Text(QStringLiteral("ConnectTimeOut"), QStringLiteral("连接超时"));
    Text(QStringLiteral("UserNotExists"), QStringLiteral("用户名不存在"));
    Text(QStringLiteral("PasswordError"), QStringLiteral("密码错误"));
    Text(QStringLiteral("LoginFailed"), QStringLiteral("用户名或密码错误"));
    Text(QStringLiteral("VersionError"), QStringLiteral("客户端版本与服务端版本不一致"));
}

// Defined here because the header only forward-declares TClientDataSet, and unique_ptr needs the
// complete type to delete it.
TSysUser::~TSysUser() = default;

QString TSysUser::Text(const QString& key, const QString& defaultText) const {
    try {
        return TLanguageTable::GetInstance()->GetLanguageText(QStringLiteral("TSysUser"), key, defaultText);
    } catch (const std::exception&) {
        return defaultText;
    }
}

void TSysUser::ShowBox(const QString& key, const QString& defaultText) {
    const QString text = Text(key, defaultText);
    if (!m_Prompts) {
        KV_LOG_WARN("TSysUser::ShowBox", "no window for the box: %s", text.toUtf8().constData());
        return;
    }
    m_Prompts->ShowWarning(Text(QStringLiteral("Prompt"), QStringLiteral("提示")), text);
}

// Six header bytes, the name, two zero bytes that end it, then the digest up to the end of the
// message. The name "ab" gives 6 + 4 + 2 + 64 = 76 bytes.
std::vector<unsigned char> TSysUser::LoginRequest(const QString& userName, const QString& password) {
    std::vector<unsigned char> request{ProtocolByte(TClientClass::Request),       ProtocolByte(TClientCommand::Session),
                                       ProtocolByte(TSessionSub::Login),         kClientVersionTag[0],
                                       kClientVersionTag[1], kClientVersionTag[2]};
    UserAppendUtf16(request, userName);
    request.push_back(0);
    request.push_back(0);
    UserAppendUtf16(request, QString::fromStdString(TMD5::GetMD5Code(password.toStdU16String())));
    return request;
}

std::vector<unsigned char> TSysUser::ReloginRequest() const {
    // The connection thread may ask while the main thread replaces the bytes, so the copy is made
    // under the lock.
    std::lock_guard<std::mutex> guard(m_ReloginLock);
    return m_Relogin;
}

void TSysUser::Login(const QString& userName, const QString& password, TLoginDone done) {
    // A login asked for anew ends the one still waiting, not logged in.
    if (m_LoginPending) {
        m_Pending.Cancel(m_LoginWait);
        m_LoginPending = false;
        // The exchange empties m_LoginDone before the call, so the same callback cannot run twice.
        if (m_LoginDone) std::exchange(m_LoginDone, nullptr)(false);
    }
    // Refers to done itself, so it serves only the exits before done is moved into m_LoginDone.
    auto finish = [&done](bool loggedIn) {
        if (done) done(loggedIn);
    };
    m_LoggedIn.store(false);
    // The wait ends when this dataset is active; left open, the row of an earlier login would pass
    // for the new reply.
    m_UserData->Close();
    m_UserName = userName;
    {
        std::lock_guard<std::mutex> guard(m_ReloginLock);
        // A connection made during this attempt must not send the previous user's login.
        m_Relogin.clear();
    }
    const std::vector<unsigned char> request = LoginRequest(userName, password);
    if (m_MemPool && m_SocketClient) {
        TMemNodeHandle guard = TakeMemNode(m_MemPool, static_cast<int32_t>(request.size()));
        MemNode* node = guard.Get();
        if (!node) return finish(false);  // the pool has shown its notice
        std::copy(request.begin(), request.end(), node->buffer);
        (void)m_SocketClient->Send(node);  // not sent: logged by the link
    }
    // Checked after the send, because Send closes the link when the socket fails.
    if (!m_SocketClient || !m_SocketClient->IsConnected()) {
        ShowBox(QStringLiteral("NotFoundServer"), QStringLiteral("没有找到可用的服务器"));
        return finish(false);
    }
    m_LoginPending = true;
    m_LoginDone = std::move(done);
    // The reply, m_LoginRounds x 10 ms at most; the window goes on meanwhile.
    m_LoginWait = m_Pending.Add(
        {}, m_LoginRounds * 10, [this] { return m_UserData->Active(); },
        [this, request](bool) {
            // Cleared before the callback runs, so a Login started from there does not cancel a
            // wait that is already over.
            m_LoginPending = false;
            const bool loggedIn = TakeLoginReply(request);
            if (m_LoginDone) std::exchange(m_LoginDone, nullptr)(loggedIn);
        },
        nullptr, 10);
}

// A closed dataset means that no reply was loaded in time, an open one without rows a refusal, and
// one with a row a login.
bool TSysUser::TakeLoginReply(const std::vector<unsigned char>& request) {
    if (!m_UserData->Active()) {
        ShowBox(QStringLiteral("ConnectTimeOut"), QStringLiteral("连接超时"));
        return false;
    }
    // The server answers an unknown user and a wrong password alike: no row.
    if (m_UserData->IsEmpty()) {
        KV_LOG_INFO("TSysUser::Login", "login refused by the server");
        ShowBox(QStringLiteral("LoginFailed"), QStringLiteral("用户名或密码错误"));
        return false;
    }
    TakeUserRow();
    {
        std::lock_guard<std::mutex> guard(m_ReloginLock);
        m_Relogin = request;
    }
    m_ReloginRefusedShown = false;
    // Raised last, when the identity and the relogin bytes are already in place.
    m_LoggedIn.store(true);
    KV_LOG_INFO("TSysUser::Login", "user %s logged in, role %s", m_UserSysId.toUtf8().constData(),
                m_RoleId.toUtf8().constData());
    return true;
}

// Needs an open dataset with a row, which both callers establish first. m_UserName is not taken
// from the row; it stays as typed.
void TSysUser::TakeUserRow() {
    m_UserData->First();
    m_EmpCode = m_UserData->FieldByName(QStringLiteral("emp_code"))->AsString();
    m_EmpName = m_UserData->FieldByName(QStringLiteral("emp_name"))->AsString();
    m_UserSysId = m_UserData->FieldByName(QStringLiteral("sys_id"))->AsString();
    m_RoleId = m_UserData->FieldByName(QStringLiteral("role_id"))->AsString();
}

void TSysUser::ReceiveServerData(const MemNode* message) {
    // Four bytes at least, because byte 3 tells the replies apart: 3 brings the rights from byte
    // 4, 1 the login reply with its dataset from byte 7 after the version tag.
    if (!message || message->use_size < 4 || message->buffer[2] != ProtocolByte(TSessionSub::Login)) return;
    const unsigned char* m = message->buffer;
    if (m[3] == 3) {
        LoadUserStream(message, 4, *m_Rights);
        return;
    }
    if (m[3] != 1) return;
    if (message->use_size < 7 || m[4] != kClientVersionTag[0] ||
        m[5] != kClientVersionTag[1] || m[6] != kClientVersionTag[2]) {
        KV_LOG_ERROR("TSysUser::ReceiveServerData", "the server speaks another version");
        ShowBox(QStringLiteral("VersionError"), QStringLiteral("客户端版本与服务端版本不一致"));
        return;
    }
    if (m_LoginPending || !m_LoggedIn.load()) {
        LoadUserStream(message, 7, *m_UserData);
        // Offered only after the load, so that the wait's test finds the dataset open.
        m_Pending.Offer(message);
        return;
    }
    // The answer to the login sent again on a new connection.
    TClientDataSet reply;
    if (!LoadUserStream(message, 7, reply)) return;
    if (reply.IsEmpty()) {
        KV_LOG_ERROR("TSysUser::ReceiveServerData",
                     "the server refused the login sent again on reconnection");
        // The box comes once until the next successful login resets the flag; the log gets every
        // refusal.
        if (!m_ReloginRefusedShown) {
            m_ReloginRefusedShown = true;
            ShowBox(QStringLiteral("LoginFailed"), QStringLiteral("用户名或密码错误"));
        }
        return;
    }
    LoadUserStream(message, 7, *m_UserData);
    TakeUserRow();
}

QString TSysUser::GetEmpName() const {
    // The fields keep their old values while a new login is under way, so the flag decides, not an
    // empty string.
    if (!LoggedIn()) throw std::runtime_error(kUserNotLoggedIn);
    return m_EmpName;
}

QString TSysUser::GetUserName() const {
    if (!LoggedIn()) throw std::runtime_error(kUserNotLoggedIn);
    return m_UserName;
}

QString TSysUser::GetUserSysId() const {
    if (!LoggedIn()) throw std::runtime_error(kUserNotLoggedIn);
    return m_UserSysId;
}

QString TSysUser::GetRoleId() const {
    if (!LoggedIn()) throw std::runtime_error(kUserNotLoggedIn);
    return m_RoleId;
}
