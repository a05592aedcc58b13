#pragma once
// One connection to the system's MariaDB over Connector/C. Every statement is
// prepared and takes its values as bound parameters; results are read whole
// into memory. A connection may be used by any thread, but by one at a time
// (the connection pool hands it out that way); it locks nothing itself.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uDbValue.h"

// How long an error lasts: a passing one (lost connection, deadlock, lock
// wait time-out, server busy) may go away when the work is done again; a
// lasting one (constraint, data too long, syntax, missing table, rights)
// comes back every time.
enum class TDbErrorKind { None, Passing, Lasting };

struct TDbError {
    unsigned Code = 0;     // server or client error number; 0 = no error
    std::string SqlState;  // five characters, or empty
    std::string Message;   // never holds the password
    TDbErrorKind Kind = TDbErrorKind::None;
    bool ConnectionLost = false;  // the connection is gone and must be opened again

    // The kind of a server or client error number.
    static TDbErrorKind KindOf(unsigned code);
    static bool LosesConnection(unsigned code);
    // An error of this layer itself (bad use), always lasting.
    static TDbError Usage(std::string message);
};

// The outcome of one call; false means failure and tells which.
class [[nodiscard]] TDbStatus {
public:
    TDbStatus() = default;
    explicit TDbStatus(TDbError error) : m_Error(std::move(error)) {}

    bool Ok() const { return m_Error.Kind == TDbErrorKind::None; }
    explicit operator bool() const { return Ok(); }
    bool Passing() const { return m_Error.Kind == TDbErrorKind::Passing; }
    bool Lasting() const { return m_Error.Kind == TDbErrorKind::Lasting; }
    bool ConnectionLost() const { return m_Error.ConnectionLost; }
    unsigned Code() const { return m_Error.Code; }
    const std::string& Message() const { return m_Error.Message; }
    const TDbError& Error() const { return m_Error; }
    // "code (state): message" for the log.
    std::string Describe() const;

private:
    TDbError m_Error;
};

struct TDbSettings {
    std::string Host = "127.0.0.1";
    unsigned Port = 3307;
    std::string Socket;  // a Unix socket path instead of host and port, when set
    std::string User;
    std::string Password;
    std::string Database;
    unsigned ConnectTimeoutSeconds = 5;
    unsigned CommandTimeoutSeconds = 30;  // each read and write of the server's answer
};

// What an insert, update or delete did.
struct TDbExecInfo {
    uint64_t AffectedRows = 0;
    uint64_t InsertId = 0;
};

class TDbConnection {
public:
    explicit TDbConnection(TDbSettings settings);
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    const TDbSettings& Settings() const { return m_Settings; }

    // Opens the connection (closing an open one first): utf8mb4, read
    // committed, automatic commit.
    TDbStatus Open();
    void Close();
    // Open and not known to be lost. Asks nothing of the server.
    bool Connected() const;
    // Close and open again.
    TDbStatus Reconnect();
    // Asks the server; a lost connection is marked as such.
    TDbStatus Ping();

    // A statement that returns no rows. The values bind to the "?" in order.
    TDbStatus Exec(std::string_view sql, const std::vector<TDbValue>& params = {},
                   TDbExecInfo* info = nullptr);
    // A statement that returns rows; they are read whole into rows.
    TDbStatus Query(std::string_view sql, const std::vector<TDbValue>& params, TDbRows& rows);
    TDbStatus Query(std::string_view sql, TDbRows& rows) { return Query(sql, {}, rows); }

    // Transactions. While one runs, a lost connection is not opened again
    // behind the caller's back: every statement fails until Rollback.
    TDbStatus Begin();
    TDbStatus Commit();
    TDbStatus Rollback();
    bool InTransaction() const { return m_InTransaction; }

    // The last failure of any call, kept until the next call.
    const TDbError& LastError() const { return m_LastError; }

private:
    struct TStatementCache;
    TDbStatus Run(std::string_view sql, const std::vector<TDbValue>& params, TDbRows* rows,
                  TDbExecInfo* info);
    TDbStatus EnsureOpen();
    TDbStatus Fail(TDbError error);
    TDbError ErrorOfConnection() const;

    TDbSettings m_Settings;
    void* m_Handle = nullptr;  // MYSQL*
    bool m_Lost = false;
    bool m_InTransaction = false;
    bool m_TransactionBroken = false;
    std::unique_ptr<TStatementCache> m_Statements;
    TDbError m_LastError;
};

// Rolls back unless committed.
class TDbTransaction {
public:
    explicit TDbTransaction(TDbConnection& conn) : m_Conn(conn), m_Status(conn.Begin()) {}
    ~TDbTransaction() {
        if (m_Active && m_Status.Ok()) (void)m_Conn.Rollback();
    }
    TDbTransaction(const TDbTransaction&) = delete;
    TDbTransaction& operator=(const TDbTransaction&) = delete;

    // The outcome of the Begin.
    const TDbStatus& Started() const { return m_Status; }
    TDbStatus Commit() {
        m_Active = false;
        return m_Conn.Commit();
    }

private:
    TDbConnection& m_Conn;
    TDbStatus m_Status;
    bool m_Active = true;
};
