/*
 * Gives the server its pooled database connections and one-call statements on top of them. Both
 * constructors hand settings to the pool, so it has them before a connection is asked for. ExecSQL
 * and TakeNewId take the same path: without a connection they return the reason at once; otherwise
 * they run, log a failure, reopen a lost connection and give it back.
 */
#include "uDataBasePool.h"

#include <fcntl.h>
#include <unistd.h>

#include "uDbIdCounter.h"
#include "uIniFile.h"
#include "uLog.h"

namespace {

// A failure at ERROR without the server's message, which may quote values;
// the message itself only at TRACE.
void PoolLogFailure(const char* tag, const TDbStatus& st) {
    KV_LOG(LOG_ERROR, tag, "error %u (%s) %s", st.Code(), st.Error().SqlState.c_str(),
           st.Passing() ? "passing" : "lasting");
    KV_LOG(LOG_TRACE, tag, "%s", st.Message().c_str());
}

}  // namespace

TDataBasePool::TDataBasePool() : m_Pool(std::make_unique<TADOConnectionPool>(this)) {
    SetDefaultConnectionString();
}

TDataBasePool::TDataBasePool(const TDbSettings& settings)
    : m_Pool(std::make_unique<TADOConnectionPool>(this)) {
    m_Pool->SetSettings(settings);
}

TDataBasePool::~TDataBasePool() = default;

void TDataBasePool::SetDefaultConnectionString(const std::string& folderIn) {
    std::string folder = folderIn.empty() ? ProgramFolder() : folderIn;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // Kept for the installation tools that look for it; never read.
    const std::string udl = folder + "DbConn.udl";
    if (::access(udl.c_str(), F_OK) != 0) {
        // O_EXCL makes the create fail if another process made the file after the access test, so
        // existing content is left alone. A failed create is ignored.
        const int fd = ::open(udl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        if (fd >= 0) ::close(fd);
    }
    TIniFile ini(folder + "ServerConfig.ini");
    if (!ini.FileExists())
        KV_LOG(LOG_WARN, "TDataBasePool::SetDefaultConnectionString", "%s missing, default settings used",
               ini.FileName().c_str());
    m_Pool->SetSettings(TADOConnectionPool::SettingsFromIni(ini));
}

TDbStatus TDataBasePool::ExecSQL(std::string_view sql, const std::vector<TDbValue>& params,
                                 TDbExecInfo* info) {
    static const char* const kTag = "TDataBasePool::ExecSQL";
    TDbStatus st;
    TDbConnection* conn = GetConnection(&st);
    if (!conn) return st;
    st = conn->Exec(sql, params, info);
    if (!st) {
        // Reopening comes before FreeConnection, while this caller still has the connection to
        // itself. st keeps the statement's own error, so the caller sees the failure even when the
        // reconnect worked.
        if (st.ConnectionLost()) ReconnectConnection(conn);
        PoolLogFailure(kTag, st);
    }
    FreeConnection(conn);
    return st;
}

TDbStatus TDataBasePool::TakeNewId(std::string_view tableName, int64_t& id) {
    static const char* const kTag = "TDataBasePool::TakeNewId";
    TDbStatus st;
    TDbConnection* conn = GetConnection(&st);
    if (!conn) return st;
    // The :: picks the free function; without it the name would find this method.
    st = ::TakeNewId(*conn, tableName, id);
    if (!st) {
        if (st.ConnectionLost()) ReconnectConnection(conn);
        PoolLogFailure(kTag, st);
    }
    FreeConnection(conn);
    return st;
}

void TDataBasePool::ReconnectConnection(TDbConnection* connection) {
    if (!connection) return;
    if (TDbStatus st = connection->Reconnect(); !st)
        KV_LOG(LOG_WARN, "TDataBasePool::ReconnectConnection", "reconnect failed: %s", st.Describe().c_str());
}
