#pragma once
// The pool of open database connections. A caller holds a connection for one
// scope through TPooledConnection, uses it alone, and the handle gives it back
// on every way out. The pool keeps the connections open between uses and hands
// them out in turn: five at first use, one more whenever all are busy; it
// never shrinks while the program runs.
//
// Threads: any thread. m_Lock guards the list, the position and the in-use
// flags. The first connections, and one more when all are busy, are opened
// under it, so a caller may wait for another's connect; a dropped connection
// is opened again outside it. A handed-out connection is its holder's alone.
// SetSettings only while no connection is handed out.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "uDbConnection.h"

class TIniFile;

class TDataBasePool {
public:
    static constexpr int kInitialConnections = 5;

    // No connection is opened here.
    explicit TDataBasePool(const TDbSettings& settings);
    ~TDataBasePool();
    TDataBasePool(const TDataBasePool&) = delete;
    TDataBasePool& operator=(const TDataBasePool&) = delete;

    // The server's account (or the read-only account) from the [Database]
    // section of the server's settings file. A missing key takes the
    // delivered value and is logged; the password has no built-in value and
    // is never logged.
    static TDbSettings SettingsFromIni(const TIniFile& ini, bool readOnlyAccount = false);
    // The same from ServerConfig.ini in folder (the program's folder when empty).
    static TDbSettings SettingsFromFolder(const std::string& folder = {}, bool readOnlyAccount = false);

    // Takes effect for connections opened afterwards. Not to be called while
    // connections are handed out.
    void SetSettings(const TDbSettings& settings);
    const TDbSettings& Settings() const { return m_Settings; }

    // Runs one statement that returns no rows on a pooled connection. A lost
    // connection is opened again for the next caller; the statement is not
    // run again.
    TDbStatus ExecSQL(std::string_view sql, const std::vector<TDbValue>& params = {},
                      TDbExecInfo* info = nullptr);
    // The next id of a table from its id counter.
    TDbStatus TakeNewId(std::string_view tableName, int64_t& id);

    // The last connect failed: the outage has had its one line, and the
    // failures of single statements meanwhile need none above DEBUG.
    bool Unreachable() const { return m_Unreachable.load(); }
    // Logs a failed statement: ERROR, or DEBUG while the database is unreachable.
    void LogFailure(const char* tag, const TDbStatus& st) const;

    // Pooled connections, and how many of them are held now.
    int Count() const;
    int InUseCount() const;

private:
    friend class TPooledConnection;
    struct TItem {
        explicit TItem(const TDbSettings& settings) : Connection(settings) {}
        bool InUse = false;  // guarded by m_Lock
        TDbConnection Connection;
    };

    // A connection reserved for the caller, opened again when it was lost;
    // null when none can be had (why tells).
    TDbConnection* GetConnection(TDbStatus* why);
    // Gives a connection back. One the pool never handed out changes nothing.
    void FreeConnection(TDbConnection* connection);
    std::unique_ptr<TItem> OpenItem(TDbStatus& why);
    // Keeps whether the database answers connects, from the result of one:
    // one line when that changes. True when it was and still is unreachable.
    bool NoteReachable(const TDbStatus& opened);
    std::atomic<bool> m_Unreachable{false};

    TDbSettings m_Settings;
    int m_Limit = -1;           // -1: no limit
    mutable std::mutex m_Lock;  // guards the list, the position and every in-use flag
    std::list<std::unique_ptr<TItem>> m_Items;
    std::list<std::unique_ptr<TItem>>::iterator m_Position{};  // last handed out or passed over
};

// The one way to hold a pooled connection: for one scope, given back on every
// way out of it.
class TPooledConnection {
public:
    explicit TPooledConnection(TDataBasePool& pool)
        : m_Pool(pool), m_Connection(pool.GetConnection(&m_Why)) {}
    ~TPooledConnection() {
        if (m_Connection) m_Pool.FreeConnection(m_Connection);
    }
    TPooledConnection(const TPooledConnection&) = delete;
    TPooledConnection& operator=(const TPooledConnection&) = delete;

    explicit operator bool() const { return m_Connection != nullptr; }
    TDbConnection* operator->() const { return m_Connection; }
    TDbConnection* Get() const { return m_Connection; }
    // Why there is no connection.
    const TDbStatus& Why() const { return m_Why; }
    // Closes the connection and opens it again (after it was lost); a
    // failure is only logged, the next statement tries again.
    void Reconnect();

private:
    TDataBasePool& m_Pool;
    TDbStatus m_Why;
    TDbConnection* m_Connection;
};
