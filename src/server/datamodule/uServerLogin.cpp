// Login and the client log record.
#include <QString>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <set>

#include "CellClient.h"
#include "uClientDataSet.h"
#include "uClientRequestPool.h"
#include "uClientSessions.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"

namespace {

constexpr const char* kLoginUserSql =
    "SELECT * FROM sys_user WHERE user_name = ? AND IFNULL(deleted, 0) <> 1";

constexpr int kLoginNameOffset = 6;
constexpr int kDigestChars = 32;

// Name up to the UTF-16 NUL, then the 32 hexadecimal digits of the digest.
void LoginSplitRequest(const MemNode* m, std::string& name, std::string& digest) {
    const int n = m->use_size;
    int end = kLoginNameOffset;
    while (end + 1 < n && !(m->buffer[end] == 0 && m->buffer[end + 1] == 0)) end += 2;
    name = ClientTextToUtf8(m->buffer + kLoginNameOffset, end - kLoginNameOffset);
    digest.clear();
    const int from = end + 2;
    if (from + 2 * kDigestChars > n) return;
    for (int i = 0; i < kDigestChars; ++i) {
        const unsigned char lo = m->buffer[from + 2 * i];
        const unsigned char hi = m->buffer[from + 2 * i + 1];
        if (hi != 0 || !std::isxdigit(lo)) {
            digest.clear();
            return;
        }
        digest += static_cast<char>(std::toupper(lo));
    }
}

bool LoginDigestMatches(const std::string& sent, const QString& stored) {
    return !sent.empty() && stored.trimmed().toUpper().toStdString() == sent;
}

}  // namespace

struct TClientLoginRequest {
    unsigned char Head[3];
    std::string Name;
    std::string Digest;
};

void TServerDataModule::DoClientLogin(CellClient* client, MemNode* m) {
    static const char* const kTag = "TServerDataModule::DoClientLogin";
    // The digest is a secret: the dump stops at the name.
    if (TLog::GetInstance()->GetLevel() <= LOG_TRACE) {
        std::string hex;
        char two[3];
        for (int i = 0; i < m->use_size && i < kLoginNameOffset; ++i) {
            std::snprintf(two, sizeof two, "%02X", m->buffer[i]);
            hex += two;
        }
        KV_LOG_TRACE(kTag, "userLogin数据包：%s (%d bytes)", hex.c_str(), m->use_size);
    }
    if (m->use_size < 7) return;
    TClientLoginRequest request{{m->buffer[0], m->buffer[1], m->buffer[2]}, {}, {}};
    LoginSplitRequest(m, request.Name, request.Digest);
    auto attempt = std::make_shared<TLoginAttempt>(m_LoginThrottle, client ? client->GetIP() : "");
    // A slowed attempt is checked when its wait is over; meanwhile no thread
    // waits and the connection's later requests wait behind it.
    if (attempt->Wait() > TLoginThrottle::Clock::duration::zero() &&
        TClientRequestPool::DeferCurrent(attempt->WaitMs(), [this, client, request, attempt] {
            AnswerClientLogin(client, request, *attempt);
        }))
        return;
    AnswerClientLogin(client, request, *attempt);
}

void TServerDataModule::AnswerClientLogin(CellClient* client, const TClientLoginRequest& request,
                                          TLoginAttempt& attempt) {
    static const char* const kTag = "TServerDataModule::DoClientLogin";
    const std::string& name = request.Name;
    const unsigned char* head = request.Head;
    bool replied = false;
    bool ok = false;
    bool checked = false;  // the name and digest were compared
    try {
        // Counted for every request; a name that no user has changes no row.
        if (TDbStatus st = m_DbPool->ExecSQL("UPDATE sys_user SET login_times = IFNULL(login_times, 0) + 1, "
                                             "last_time = NOW() WHERE user_name = ?",
                                             {name});
            !st)
            KV_LOG(m_DbPool->Unreachable() ? LOG_DEBUG : LOG_ERROR, kTag, "login count not written: error %u",
                   st.Code());

        TClientDataSet user;
        TDbStatus st = CreateCdsBySql(kLoginUserSql, {name}, user);
        checked = static_cast<bool>(st);
        if (st && !user.IsEmpty()) {
            user.First();
            TField* pw = user.FindField("pass_word");
            ok = pw && LoginDigestMatches(request.Digest, pw->AsString());
            if (!ok) {
                // A wrong password is answered like an unknown name.
                user.SetLogChanges(false);
                user.EmptyDataSet();
            }
        }
        if (ok) {
            TField* roleField = user.FindField("role_id");
            const std::string role = roleField ? roleField->AsString().toStdString() : std::string();
            TClientDataSet rights;
            if (TDbStatus rs =
                    CreateCdsBySql("SELECT * FROM sys_role_action WHERE role_sysid = ?", {role}, rights);
                !rs) {
                // Without its rights the login cannot be finished.
                ok = false;
                checked = false;
                user.SetLogChanges(false);
                user.EmptyDataSet();
            } else {
                std::set<int> actions;
                TField* action = rights.FindField("action_sysid");
                for (rights.First(); action && !rights.Eof(); rights.Next())
                    actions.insert(action->AsInteger());
                if (m_Sessions) {
                    m_Sessions->SetLoggedIn(client, name, role, std::move(actions));
                    TField* sysId = user.FindField("sys_id");
                    m_Sessions->SetUserSysId(client, sysId ? sysId->AsString().toStdString() : std::string());
                }
                TMemoryStream stream;
                // A set that cannot be packed is logged there and goes out empty.
                (void)CreateCdsCompressStreamByCds(rights, stream);
                const unsigned char header[4] = {head[0], head[1], head[2], 3};
                (void)SendReply(client, header, 4, &stream);  // a reply not sent is logged there
            }
        }
        if (!ok && m_Sessions) m_Sessions->SetLoggedOut(client);
        if (!ok && st) {
            std::string shown = name;  // a name cannot forge log lines
            for (char& ch : shown)
                if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
            KV_LOG_WARN_LIMITED(client ? client->GetIP() : "", "login refused", kTag,
                                "login refused: user \"%s\" from %s", shown.c_str(),
                                client ? client->GetIP() : "the server");
        }

        TMemoryStream stream;
        if (!st) {
            const std::optional<TFieldDefs> fields = KnownFields(kLoginUserSql);
            EmptyTableStream(stream, fields ? &*fields : nullptr);
        } else {
            // A set that cannot be packed is logged there and goes out empty.
            (void)CreateCdsCompressStreamByCds(user, stream);
        }
        const unsigned char header[7] = {head[0], head[1], head[2], 1, 15, 1, 1};
        // The outcome counts before the answer leaves: a client that asks again at
        // once after a right login must not find the row of wrong ones still open.
        attempt.Finish(ok ? TLoginThrottle::TOutcome::Right
                          : checked ? TLoginThrottle::TOutcome::Wrong : TLoginThrottle::TOutcome::Dropped);
        replied = true;
        (void)SendReply(client, header, 7, &stream);  // a reply not sent is logged there
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
        ok = false;
        if (m_Sessions) m_Sessions->SetLoggedOut(client);
        if (!replied) {
            TMemoryStream stream;
            const std::optional<TFieldDefs> fields = KnownFields(kLoginUserSql);
            EmptyTableStream(stream, fields ? &*fields : nullptr);
            const unsigned char header[7] = {head[0], head[1], head[2], 1, 15, 1, 1};
            (void)SendReply(client, header, 7, &stream);  // a reply not sent is logged there
        }
    }
    // A login the database could not check is no wrong guess.
    using TOutcome = TLoginThrottle::TOutcome;
    attempt.Finish(ok ? TOutcome::Right : checked ? TOutcome::Wrong : TOutcome::Dropped);
}

void TServerDataModule::DoClientAddLog(CellClient* client, MemNode* m) {
    if (m->use_size < 4) return;
    const std::string text = ClientTextToUtf8(m->buffer + 3, m->use_size - 3);
    // Cut at the first three commas: the log text, last, may hold commas.
    std::string parts[4];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', pos);
        if (comma == std::string::npos) {
            parts[i] = text.substr(pos);
            pos = text.size();
            break;
        }
        parts[i] = text.substr(pos, comma - pos);
        pos = comma + 1;
    }
    if (pos < text.size()) parts[3] = text.substr(pos);
    TDbStatus st = m_DbPool->ExecSQL(
        "INSERT INTO sys_log (create_time, host_name, host_ip, log_type, log_str, log_app) "
        "VALUES (NOW(), ?, ?, ?, ?, 'c')",
        {parts[0], parts[1], parts[2], parts[3]});
    if (!st) KV_LOG_WARN("TServerDataModule::DoClientAddLog", "log row not written: error %u", st.Code());
}
