#pragma once
// The server's pool of open database connections. A caller takes a
// connection, uses it alone, and gives it back (also after a failure); the
// pool keeps the connections open between uses and hands them out in turn:
// five at first use, one more whenever all are busy.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uADOConnectionPool.h"
#include "uDbConnection.h"

class TDataBasePool {
public:
    // Connection settings from the [Database] section of ServerConfig.ini in
    // the program's folder. No connection is opened here.
    TDataBasePool();
    explicit TDataBasePool(const TDbSettings& settings);
    ~TDataBasePool();
    TDataBasePool(const TDataBasePool&) = delete;
    TDataBasePool& operator=(const TDataBasePool&) = delete;

    // Settings from ServerConfig.ini in folder (the program's folder when
    // empty); creates an empty "DbConn.udl" there when it is missing.
    void SetDefaultConnectionString(const std::string& folder = {});

    TDbConnection* GetConnection(TDbStatus* why = nullptr) { return m_Pool->GetConnection(why); }
    void FreeConnection(TDbConnection* connection) { m_Pool->FreeConnection(connection); }

    // Runs one statement that returns no rows on a pooled connection. A lost
    // connection is opened again for the next caller; the statement is not
    // run again.
    TDbStatus ExecSQL(std::string_view sql, const std::vector<TDbValue>& params = {},
                      TDbExecInfo* info = nullptr);
    // The next id of a table from its id counter.
    TDbStatus TakeNewId(std::string_view tableName, int64_t& id);
    // Closes the connection and opens it again; failures are only logged.
    void ReconnectConnection(TDbConnection* connection);

    TADOConnectionPool& Pool() { return *m_Pool; }

private:
    std::unique_ptr<TADOConnectionPool> m_Pool;
};

// Holds a pooled connection for one scope.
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

private:
    TDataBasePool& m_Pool;
    TDbStatus m_Why;
    TDbConnection* m_Connection;
};
