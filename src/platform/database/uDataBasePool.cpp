/*
 * Lends database connections to one caller at a time from a list that grows when all are busy.
 * GetConnection reserves an item under the lock, TPooledConnection holds it and FreeConnection
 * clears the reservation. ExecSQL and TakeNewId work through such a handle and reopen a lost
 * connection before it goes back. Connect results pass through NoteReachable, whose flag keeps an
 * outage to one ERROR line and sets the level for the failures that follow.
 */
#include "uDataBasePool.h"

#include "uDbIdCounter.h"
#include "uIniFile.h"
#include "uLog.h"

TDataBasePool::TDataBasePool(const TDbSettings& settings) {
    SetSettings(settings);
}

// Destroying the items closes their connections, held or not, so no handle may outlive the pool.
TDataBasePool::~TDataBasePool() {
    std::lock_guard g(m_Lock);
    m_Items.clear();
}

void TDataBasePool::SetSettings(const TDbSettings& settings) {
    // An item copies the settings when it is created, so one already in the list keeps its old
    // ones even when it is opened again.
    m_Settings = settings;
}

TDbSettings TDataBasePool::SettingsFromIni(const TIniFile& ini, bool readOnlyAccount) {
    static const char* const kTag = "TADOConnectionPool::SettingsFromIni";
    static const char* const kSection = "Database";
    auto text = [&](const char* key, const char* fallback) {
        if (!ini.ValueExists(kSection, key)) {
            KV_LOG(LOG_WARN, kTag, "[%s] %s missing in %s, using \"%s\"", kSection, key,
                   ini.FileName().c_str(), fallback);
            return std::string(fallback);
        }
        return ini.ReadString(kSection, key, fallback);
    };
    TDbSettings s;
    s.Host = text("DbHost", "127.0.0.1");
    s.Database = text("DbName", "kvdb");
    const std::string port = text("DbPort", "3307");
    int p = 0;
    // Text that does not parse and numbers out of range end the same way: "70000" gives 3307.
    if (!TIniFile::ParseInteger(port, p) || p < 0 || p > 65535) {
        KV_LOG(LOG_WARN, kTag, "[%s] DbPort \"%s\" is no port, using 3307", kSection, port.c_str());
        p = 3307;
    }
    s.Port = static_cast<unsigned>(p);
    s.User = text(readOnlyAccount ? "DbReadUser" : "DbUser", readOnlyAccount ? "kvreader" : "kvserver");
    const char* passwordKey = readOnlyAccount ? "DbReadPassword" : "DbPassword";
    if (!ini.ValueExists(kSection, passwordKey))
        KV_LOG(LOG_WARN, kTag, "[%s] %s missing in %s", kSection, passwordKey, ini.FileName().c_str());
    s.Password = ini.ReadString(kSection, passwordKey, "");
    return s;
}

TDbSettings TDataBasePool::SettingsFromFolder(const std::string& folderIn, bool readOnlyAccount) {
    std::string folder = folderIn.empty() ? ProgramFolder() : folderIn;
    // The file name is appended directly, so "/srv/kv" needs its slash to become
    // "/srv/kv/ServerConfig.ini".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    TIniFile ini(folder + "ServerConfig.ini");
    if (!ini.FileExists())
        KV_LOG(LOG_WARN, "TDataBasePool::SetDefaultConnectionString", "%s missing, default settings used",
               ini.FileName().c_str());
    return SettingsFromIni(ini, readOnlyAccount);
}

// Without the server's message, which may quote values; the message itself only at TRACE.
void TDataBasePool::LogFailure(const char* tag, const TDbStatus& st) const {
    // A passing error during a known outage is a result of it and goes to DEBUG. A lasting one
    // stays ERROR even then, because the outage does not explain it.
    const int level = Unreachable() && st.Passing() ? LOG_DEBUG : LOG_ERROR;
    KV_LOG(level, tag, "error %u (%s) %s", st.Code(), st.Error().SqlState.c_str(),
           st.Passing() ? "passing" : "lasting");
    KV_LOG(LOG_TRACE, tag, "%s", st.Message().c_str());
}

bool TDataBasePool::NoteReachable(const TDbStatus& opened) {
    // Only the server's answer to a connect tells; a refused limit says nothing about it.
    if (!opened && !opened.Passing()) return m_Unreachable.load();
    const bool down = !opened;
    // The exchange sets the new state and returns the old one in a single step, so when several
    // callers meet an outage together only one of them sees the change and logs it.
    const bool was = m_Unreachable.exchange(down);
    if (down && !was)
        KV_LOG(LOG_ERROR, "TDataBasePool", "database unreachable: %s", opened.Describe().c_str());
    if (!down && was) KV_LOG(LOG_INFO, "TDataBasePool", "database reachable again");
    return was && down;
}

// Only an item whose connect succeeded is returned. It is not reserved yet; GetConnection sets
// InUse while it still holds the lock.
std::unique_ptr<TDataBasePool::TItem> TDataBasePool::OpenItem(TDbStatus& why) {
    auto item = std::make_unique<TItem>(m_Settings);
    why = item->Connection.Open();
    NoteReachable(why);
    if (!why) return nullptr;
    return item;
}

TDbConnection* TDataBasePool::GetConnection(TDbStatus* why) {
    static const char* const kTag = "TADOConnectionCollect::GetConnection";
    TDbStatus status;
    TItem* taken = nullptr;
    {
        std::lock_guard g(m_Lock);
        if (m_Items.empty()) {
            // Stops at the first failed connect, so an unreachable server costs one connect
            // timeout here and not five. While the list stays empty, each later call tries again.
            for (int i = 0; i < kInitialConnections && status; ++i) {
                if (auto item = OpenItem(status)) m_Items.push_back(std::move(item));
            }
            if (!m_Items.empty()) m_Position = m_Items.begin();
        }
        if (status) {
            // Advance before the test: calls in a row go round the list.
            for (size_t n = 0; n < m_Items.size(); ++n) {
                if (++m_Position == m_Items.end()) m_Position = m_Items.begin();
                if (!(*m_Position)->InUse) {
                    taken = m_Position->get();
                    break;
                }
            }
            if (!taken) {
                if (m_Limit != -1 && static_cast<int>(m_Items.size()) >= m_Limit) {
                    status = TDbStatus(TDbError::Usage("err70:连接受限，请稍后."));
                } else if (auto item = OpenItem(status)) {
                    // Inserting into a list leaves its iterators valid, so m_Position keeps its
                    // place and the round goes on from there.
                    m_Items.push_front(std::move(item));
                    taken = m_Items.front().get();
                }
            }
            if (taken) taken->InUse = true;
        }
    }
    // A connection the database dropped is opened again outside the lock; the
    // item is already reserved for this caller.
    if (taken && !taken->Connection.Connected()) {
        status = taken->Connection.Open();
        NoteReachable(status);
        if (!status) {
            // Only the reservation is undone. The item stays in the list, and a later caller who
            // reaches it tries to open it again.
            std::lock_guard g(m_Lock);
            taken->InUse = false;
            taken = nullptr;
        }
    }
    // A failed connect has already been noted above, so for a passing failure this second call
    // finds the flag set and the line goes to DEBUG. A refused limit leaves the flag alone and is
    // an ERROR unless an outage is on.
    if (!taken) {
        // One ERROR line an outage (NoteReachable); the callers' failures follow at DEBUG.
        if (!NoteReachable(status))
            KV_LOG(LOG_ERROR, kTag, "no database connection: %s", status.Describe().c_str());
        else
            KV_LOG(LOG_DEBUG, kTag, "no database connection: %s", status.Describe().c_str());
        if (why) *why = status;
        return nullptr;
    }
    if (why) *why = TDbStatus();
    return &taken->Connection;
}

void TDataBasePool::FreeConnection(TDbConnection* connection) {
    static const char* const kTag = "TADOConnectionCollect::FreeConnection";
    // Two lines for every statement of the server: kept below the default
    // level so that the log stays readable.
    KV_LOG(LOG_DEBUG, kTag, "FreeConnection Init addr:%p", static_cast<void*>(connection));
    std::lock_guard g(m_Lock);
    for (auto& item : m_Items) {
        if (&item->Connection != connection) continue;
        KV_LOG(LOG_DEBUG, kTag, "free tmpConnectionItem addr:%p", static_cast<void*>(item.get()));
        // The connection stays open; whether it still works is looked at when it is next handed
        // out.
        item->InUse = false;
    }
}

int TDataBasePool::Count() const {
    std::lock_guard g(m_Lock);
    return static_cast<int>(m_Items.size());
}

int TDataBasePool::InUseCount() const {
    std::lock_guard g(m_Lock);
    int n = 0;
    for (const auto& item : m_Items) n += item->InUse ? 1 : 0;
    return n;
}

TDbStatus TDataBasePool::ExecSQL(std::string_view sql, const std::vector<TDbValue>& params,
                                 TDbExecInfo* info) {
    TPooledConnection conn(*this);
    if (!conn) return conn.Why();
    TDbStatus st = conn->Exec(sql, params, info);
    if (!st) {
        // The reconnect comes first because it updates the flag that LogFailure reads: with the
        // server gone, this statement's failure drops to DEBUG. The caller still gets the
        // statement's own error, not the result of the reconnect.
        if (st.ConnectionLost()) conn.Reconnect();
        LogFailure("TDataBasePool::ExecSQL", st);
    }
    return st;
}

TDbStatus TDataBasePool::TakeNewId(std::string_view tableName, int64_t& id) {
    TPooledConnection conn(*this);
    if (!conn) return conn.Why();
    // The leading :: names the free function; without it the call would find this member.
    TDbStatus st = ::TakeNewId(*conn.Get(), tableName, id);
    if (!st) {
        if (st.ConnectionLost()) conn.Reconnect();
        LogFailure("TDataBasePool::TakeNewId", st);
    }
    return st;
}

void TPooledConnection::Reconnect() {
    if (!m_Connection) return;
    const TDbStatus st = m_Connection->Reconnect();
    // NoteReachable stands first so that it runs after a success too and clears the flag. The
    // warning is left out while an outage is already known.
    if (!m_Pool.NoteReachable(st) && !st)
        KV_LOG(LOG_WARN, "TDataBasePool::ReconnectConnection", "reconnect failed: %s", st.Describe().c_str());
}
