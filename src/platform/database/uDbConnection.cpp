/*
 * Runs SQL on one MySQL session through prepared statements and returns rows as typed values. Exec
 * and Query both go to Run, which opens the session if needed, takes the statement from a cache,
 * binds the values, executes and copies the result out. Fail records an error and marks the
 * session lost or its transaction broken. EnsureOpen reads those marks: a lost session is replaced
 * before the next statement, but inside a transaction statements are refused until Commit or
 * Rollback has ended it.
 */
#include "uDbConnection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

constexpr unsigned kDbServerLost = 2013;       // CR_SERVER_LOST
constexpr unsigned kDbClientTimeout = 4031;    // the server closed an idle connection
constexpr size_t kDbStatementCacheSize = 128;  // prepared statements kept per connection

// Starting the library from several threads at once is not allowed, so the first connection does
// it and the others wait.
void DbLibraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

MYSQL* DbHandle(void* h) {
    return static_cast<MYSQL*>(h);
}

// Copies the texts, which belong to the library's handle and go with it. Kind and ConnectionLost
// both come from the code, so an error reads the same wherever it was met.
TDbError DbErrorOf(unsigned code, const char* state, const char* message) {
    TDbError e;
    e.Code = code;
    e.SqlState = state ? state : "";
    e.Message = message ? message : "";
    e.Kind = TDbError::KindOf(code);
    e.ConnectionLost = TDbError::LosesConnection(code);
    return e;
}

TDbError DbErrorOfStatement(MYSQL_STMT* stmt) {
    return DbErrorOf(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

TDbFieldKind DbKindOfField(const MYSQL_FIELD& f) {
    // Character set 63 is MySQL's binary one. It is what tells BINARY from CHAR and BLOB from
    // TEXT, since each pair shares its type codes.
    const bool binary = f.charsetnr == 63;
    switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return TDbFieldKind::Integer;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return TDbFieldKind::Float;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return TDbFieldKind::Date;
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            return TDbFieldKind::DateTime;
        case MYSQL_TYPE_TIME:
            return TDbFieldKind::Time;
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_ENUM:
        case MYSQL_TYPE_SET:
        case MYSQL_TYPE_JSON:
            return binary ? TDbFieldKind::Blob : TDbFieldKind::Text;
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
            return binary ? TDbFieldKind::Blob : TDbFieldKind::Memo;
        default:
            // Types without a case, such as BIT and GEOMETRY, are passed on as raw bytes.
            return TDbFieldKind::Blob;
    }
}

TDbColumn DbColumnOf(const MYSQL_FIELD& f) {
    TDbColumn c;
    c.Name.assign(f.name, f.name_length);
    c.Kind = DbKindOfField(f);
    // A column the database numbers itself is not required of a new row.
    c.Required = (f.flags & NOT_NULL_FLAG) != 0 && (f.flags & AUTO_INCREMENT_FLAG) == 0;
    c.Key = (f.flags & PRI_KEY_FLAG) != 0;
    c.Unsigned = (f.flags & UNSIGNED_FLAG) != 0;
    c.Decimals = f.decimals;
    // Marks the columns whose values can exceed a signed 32-bit integer; INT UNSIGNED goes up to
    // 4294967295.
    c.Large = f.type == MYSQL_TYPE_LONGLONG || (f.type == MYSQL_TYPE_LONG && c.Unsigned);
    // The length is given in bytes. For text it is divided by the widest character of the set:
    // VARCHAR(50) in utf8mb4 reports 200 and becomes 50.
    unsigned long size = f.length;
    if (c.Kind == TDbFieldKind::Text || c.Kind == TDbFieldKind::Memo) {
        if (const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f.charsetnr);
            cs && cs->char_maxlen > 1)
            size /= cs->char_maxlen;
    }
    // unsigned long may have 64 bits, while Size has 32, so a larger length is held at the
    // maximum.
    c.Size = size > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned>(size);
    return c;
}

void DbToMysqlTime(const TDbDateTime& d, MYSQL_TIME& t) {
    // Clears the members not set below, such as the sign.
    std::memset(&t, 0, sizeof t);
    t.year = static_cast<unsigned>(d.Year);
    t.month = static_cast<unsigned>(d.Month);
    t.day = static_cast<unsigned>(d.Day);
    t.hour = static_cast<unsigned>(d.Hour);
    t.minute = static_cast<unsigned>(d.Minute);
    t.second = static_cast<unsigned>(d.Second);
    t.second_part = static_cast<unsigned long>(d.Microsecond);
    t.time_type = MYSQL_TIMESTAMP_DATETIME;
}

TDbDateTime DbFromMysqlTime(const MYSQL_TIME& t) {
    TDbDateTime d;
    d.Year = static_cast<int>(t.year);
    d.Month = static_cast<int>(t.month);
    d.Day = static_cast<int>(t.day);
    d.Hour = static_cast<int>(t.hour);
    d.Minute = static_cast<int>(t.minute);
    d.Second = static_cast<int>(t.second);
    d.Microsecond = static_cast<int>(t.second_part);
    return d;
}

// The output buffers of one result column.
struct TDbResultSlot {
    long long integer = 0;
    double number = 0;
    MYSQL_TIME time{};
    std::string bytes;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
};

}  // namespace

// Passing means that the same statement may succeed later: a broken link, too many connections, a
// deadlock, a timeout. A code not listed, such as a syntax error or a duplicate key, is lasting.
TDbErrorKind TDbError::KindOf(unsigned code) {
    if (code == 0) return TDbErrorKind::None;
    switch (code) {
        case ER_CON_COUNT_ERROR:
        case ER_SERVER_SHUTDOWN:
        case ER_NET_READ_ERROR:
        case ER_NET_READ_INTERRUPTED:
        case ER_NET_ERROR_ON_WRITE:
        case ER_NET_WRITE_INTERRUPTED:
        case ER_TOO_MANY_USER_CONNECTIONS:
        case ER_LOCK_WAIT_TIMEOUT:
        case ER_LOCK_DEADLOCK:
        case ER_QUERY_INTERRUPTED:
        case ER_CONNECTION_KILLED:
        case ER_STATEMENT_TIMEOUT:
        case kDbClientTimeout:
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_SERVER_GONE_ERROR:
        case kDbServerLost:
        case CR_SERVER_LOST_EXTENDED:
        case CR_ERR_NET_READ:
        case CR_ERR_NET_WRITE:
            return TDbErrorKind::Passing;
        default:
            return TDbErrorKind::Lasting;
    }
}

// A narrower list than the passing codes: after a deadlock, a lock timeout or an interrupted query
// the session itself still works, so those are left out. Every code here is passing in KindOf as
// well.
bool TDbError::LosesConnection(unsigned code) {
    switch (code) {
        case ER_SERVER_SHUTDOWN:
        case ER_NET_READ_ERROR:
        case ER_NET_READ_INTERRUPTED:
        case ER_NET_ERROR_ON_WRITE:
        case ER_NET_WRITE_INTERRUPTED:
        case ER_CONNECTION_KILLED:
        case kDbClientTimeout:
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_SERVER_GONE_ERROR:
        case kDbServerLost:
        case CR_SERVER_LOST_EXTENDED:
        case CR_ERR_NET_READ:
        case CR_ERR_NET_WRITE:
            return true;
        default:
            return false;
    }
}

// An error raised by the program itself, without a server code or SQLSTATE. Run adds a code of its
// own when the number of values is wrong.
TDbError TDbError::Usage(std::string message) {
    TDbError e;
    e.Message = std::move(message);
    e.Kind = TDbErrorKind::Lasting;
    return e;
}

std::string TDbStatus::Describe() const {
    if (Ok()) return "ok";
    std::string s = std::to_string(m_Error.Code);
    if (!m_Error.SqlState.empty()) s += " (" + m_Error.SqlState + ")";
    s += Passing() ? " passing: " : " lasting: ";
    return s + m_Error.Message;
}

// Owns the prepared statements of one session, keyed by the exact SQL text: two texts that differ
// by a space are prepared separately. Values belong in the parameters, because a value written
// into the text makes a new entry each time.
struct TDbConnection::TStatementCache {
    std::unordered_map<std::string, MYSQL_STMT*> statements;

    void Clear() {
        for (auto& [sql, stmt] : statements) mysql_stmt_close(stmt);
        statements.clear();
    }
    void Drop(const std::string& sql) {
        auto it = statements.find(sql);
        if (it == statements.end()) return;
        mysql_stmt_close(it->second);
        statements.erase(it);
    }
};

// Does not connect; the first statement does that through EnsureOpen.
TDbConnection::TDbConnection(TDbSettings settings)
    : m_Settings(std::move(settings)), m_Statements(std::make_unique<TStatementCache>()) {
    DbLibraryInit();
}

TDbConnection::~TDbConnection() {
    Close();
}

// Turns an error into a status and brings the object's state in line with it. A lost session is
// only marked here. Its handle stays until the next Open or Close, so Run can still free a result
// after this call.
TDbStatus TDbConnection::Fail(TDbError error) {
    if (error.ConnectionLost) m_Lost = true;
    // A lost connection or a deadlock ends the transaction on the server.
    if (m_InTransaction && (error.ConnectionLost || error.Code == ER_LOCK_DEADLOCK))
        m_TransactionBroken = true;
    m_LastError = error;
    return TDbStatus(std::move(error));
}

// Has to be called before the next library call on the handle, which may replace the error.
TDbError TDbConnection::ErrorOfConnection() const {
    MYSQL* h = DbHandle(m_Handle);
    return DbErrorOf(mysql_errno(h), mysql_sqlstate(h), mysql_error(h));
}

TDbStatus TDbConnection::Open() {
    // Statements and transaction marks of an old session must not reach the new one.
    Close();
    m_LastError = {};
    MYSQL* h = mysql_init(nullptr);
    if (!h) return Fail(TDbError::Usage("out of memory for a database connection"));
    const unsigned connectTimeout = m_Settings.ConnectTimeoutSeconds;
    const unsigned commandTimeout = m_Settings.CommandTimeoutSeconds;
    const my_bool noReconnect = 0;
    // The options take effect only when they are set before mysql_real_connect.
    mysql_options(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(h, MYSQL_OPT_READ_TIMEOUT, &commandTimeout);
    mysql_options(h, MYSQL_OPT_WRITE_TIMEOUT, &commandTimeout);
    // Reconnecting inside the library would lose session state unseen; this
    // class does it itself, between statements.
    mysql_options(h, MYSQL_OPT_RECONNECT, &noReconnect);
    // The library sends this on each connect, so a reopened session gets the same isolation level
    // as the first.
    mysql_options(h, MYSQL_INIT_COMMAND, "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    const char* db = m_Settings.Database.empty() ? nullptr : m_Settings.Database.c_str();
    const char* sock = m_Settings.Socket.empty() ? nullptr : m_Settings.Socket.c_str();
    // The library uses the socket for localhost only; another host name would go over TCP.
    if (!mysql_real_connect(h, sock ? "localhost" : m_Settings.Host.c_str(), m_Settings.User.c_str(),
                            m_Settings.Password.c_str(), db, m_Settings.Port, sock, 0)) {
        // Copied out first, because mysql_close frees the handle that holds the error.
        TDbError e = DbErrorOf(mysql_errno(h), mysql_sqlstate(h), mysql_error(h));
        mysql_close(h);
        // Not reached is not lost: there was nothing to lose.
        e.ConnectionLost = false;
        m_LastError = e;
        return TDbStatus(std::move(e));
    }
    // Stored only after a successful connect, so m_Handle is either null or a session that was
    // once open.
    m_Handle = h;
    m_Lost = false;
    return {};
}

void TDbConnection::Close() {
    // The statements go first, while their session still exists. With nothing open the cache is
    // empty and the call only resets the marks.
    m_Statements->Clear();
    if (m_Handle) mysql_close(DbHandle(m_Handle));
    m_Handle = nullptr;
    m_Lost = false;
    m_InTransaction = false;
    m_TransactionBroken = false;
}

// Tells what the last calls showed, without asking the server. A session dropped while idle counts
// as connected until a statement or Ping fails on it.
bool TDbConnection::Connected() const {
    return m_Handle && !m_Lost;
}

TDbStatus TDbConnection::Reconnect() {
    return Open();
}

TDbStatus TDbConnection::Ping() {
    m_LastError = {};
    if (!m_Handle) return Fail(DbErrorOf(CR_SERVER_GONE_ERROR, "HY000", "not connected"));
    if (mysql_ping(DbHandle(m_Handle)) != 0) {
        TDbError e = ErrorOfConnection();
        // Whatever the code says, a failed ping is taken as a lost connection, and as passing,
        // since a reconnect may cure it.
        e.ConnectionLost = true;
        if (e.Kind == TDbErrorKind::Lasting) e.Kind = TDbErrorKind::Passing;
        return Fail(std::move(e));
    }
    return {};
}

// Comes before each statement. A broken transaction refuses it, a working session lets it through,
// and a session that is closed or lost outside a transaction is opened again.
TDbStatus TDbConnection::EnsureOpen() {
    m_LastError = {};
    if (m_TransactionBroken)
        return Fail(DbErrorOf(kDbServerLost, "HY000",
                              "the transaction ended with its connection; roll back and start again"));
    if (Connected()) return {};
    // Reopening here would run the rest of the transaction's statements outside it, each committed
    // on its own. Instead the transaction is marked broken, and the second call returns the error
    // above, so the recursion ends after one step.
    if (m_InTransaction) {
        m_TransactionBroken = true;
        return EnsureOpen();
    }
    return Open();
}

TDbStatus TDbConnection::Exec(std::string_view sql, const std::vector<TDbValue>& params, TDbExecInfo* info) {
    return Run(sql, params, nullptr, info);
}

TDbStatus TDbConnection::Query(std::string_view sql, const std::vector<TDbValue>& params, TDbRows& rows) {
    // Emptied first, so that rows of an earlier query are gone even when this one fails.
    rows = {};
    return Run(sql, params, &rows, nullptr);
}

// Serves both callers: info is filled only by a statement that yields no columns, rows only by one
// that does. Statements stay prepared between calls, so a stored result has to be freed on each
// way out.
TDbStatus TDbConnection::Run(std::string_view sqlView, const std::vector<TDbValue>& params, TDbRows* rows,
                             TDbExecInfo* info) {
    if (TDbStatus st = EnsureOpen(); !st) return st;
    MYSQL* h = DbHandle(m_Handle);
    const std::string sql(sqlView);

    MYSQL_STMT* stmt = nullptr;
    if (auto it = m_Statements->statements.find(sql); it != m_Statements->statements.end()) {
        stmt = it->second;
    } else {
        stmt = mysql_stmt_init(h);
        if (!stmt) return Fail(ErrorOfConnection());
        // Makes mysql_stmt_store_result measure the longest value of each column. The output
        // buffers below take their size from that max_length.
        const my_bool updateMaxLength = 1;
        mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
        if (mysql_stmt_prepare(stmt, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
            TDbError e = DbErrorOfStatement(stmt);
            mysql_stmt_close(stmt);
            return Fail(std::move(e));
        }
        // With 128 statements held, the next new text closes them all and starts the cache afresh.
        // This is done before the new one is added, or it would be closed as well.
        if (m_Statements->statements.size() >= kDbStatementCacheSize) m_Statements->Clear();
        // From here on the cache owns the statement, so the returns below do not close it.
        m_Statements->statements.emplace(sql, stmt);
    }

    const unsigned long expected = mysql_stmt_param_count(stmt);
    // mysql_stmt_bind_param reads as many binds as the statement has markers, so a shorter vector
    // would be read past its end.
    if (expected != params.size()) {
        TDbError e = TDbError::Usage("statement takes " + std::to_string(expected) + " values, " +
                                     std::to_string(params.size()) + " given");
        e.Code = CR_INVALID_PARAMETER_NO;
        return Fail(std::move(e));
    }
    // Sized in full before the loop: the binds point into the vectors below, and growth would move
    // what they point at.
    std::vector<MYSQL_BIND> binds(params.size());
    std::vector<MYSQL_TIME> times(params.size());
    std::vector<long long> integers(params.size());
    std::vector<double> numbers(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        const TDbValue& v = params[i];
        switch (v.Kind()) {
            case TDbValueKind::Null:
                b.buffer_type = MYSQL_TYPE_NULL;
                break;
            case TDbValueKind::Integer:
                integers[i] = v.AsInteger();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &integers[i];
                break;
            case TDbValueKind::Float:
                numbers[i] = v.AsFloat();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &numbers[i];
                break;
            case TDbValueKind::Text:
            case TDbValueKind::Blob:
                b.buffer_type = v.Kind() == TDbValueKind::Text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
                // Points at the caller's bytes without copying them, so params must stay unchanged
                // until the statement has run. The cast is needed because the same structure also
                // serves for output; an input buffer is only read.
                b.buffer = const_cast<char*>(v.Bytes().data());
                b.buffer_length = static_cast<unsigned long>(v.Bytes().size());
                break;
            case TDbValueKind::DateTime:
                DbToMysqlTime(v.AsDateTime(), times[i]);
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &times[i];
                break;
        }
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0)
        return Fail(DbErrorOfStatement(stmt));

    if (mysql_stmt_execute(stmt) != 0) {
        // The error is taken before the reset, which could replace it. The reset makes the cached
        // statement usable again; on a lost connection there is no server to tell, and Close
        // discards the statement.
        TDbError e = DbErrorOfStatement(stmt);
        if (!e.ConnectionLost) mysql_stmt_reset(stmt);
        return Fail(std::move(e));
    }

    const unsigned fieldCount = mysql_stmt_field_count(stmt);
    if (fieldCount == 0) {
        if (info) {
            info->AffectedRows = mysql_stmt_affected_rows(stmt);
            info->InsertId = mysql_stmt_insert_id(stmt);
        }
        return {};
    }

    // Brings the whole result to the client. That leaves the connection free for other statements
    // and makes the row count and the longest lengths known.
    if (mysql_stmt_store_result(stmt) != 0) {
        TDbError e = DbErrorOfStatement(stmt);
        mysql_stmt_free_result(stmt);
        return Fail(std::move(e));
    }
    if (!rows) {  // rows nobody asked for
        // The cached statement can only be run again once its stored result is released.
        mysql_stmt_free_result(stmt);
        return {};
    }
    // Asked for after the store, because max_length is filled in only then.
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    if (!meta) {
        mysql_stmt_free_result(stmt);
        return Fail(DbErrorOfStatement(stmt));
    }
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    rows->Columns.reserve(fieldCount);
    for (unsigned i = 0; i < fieldCount; ++i) rows->Columns.push_back(DbColumnOf(fields[i]));

    // Both vectors are sized once, since the library keeps the addresses of the slots and writes
    // to them on each fetch.
    std::vector<TDbResultSlot> slots(fieldCount);
    std::vector<MYSQL_BIND> out(fieldCount);
    for (unsigned i = 0; i < fieldCount; ++i) {
        MYSQL_BIND& b = out[i];
        std::memset(&b, 0, sizeof b);
        TDbResultSlot& s = slots[i];
        b.is_null = &s.isNull;
        b.length = &s.length;
        b.error = &s.error;
        switch (rows->Columns[i].Kind) {
            case TDbFieldKind::Integer:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &s.integer;
                b.is_unsigned = rows->Columns[i].Unsigned;
                break;
            case TDbFieldKind::Float:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &s.number;
                break;
            case TDbFieldKind::DateTime:
            case TDbFieldKind::Date:
            case TDbFieldKind::Time:
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &s.time;
                break;
            default:
                // At least one byte, so that a column holding only NULL or empty values still has
                // a buffer to point at.
                s.bytes.resize(fields[i].max_length ? fields[i].max_length : 1);
                b.buffer_type = MYSQL_TYPE_BLOB;
                b.buffer = s.bytes.data();
                b.buffer_length = static_cast<unsigned long>(s.bytes.size());
                break;
        }
    }
    // Not earlier: fields belongs to meta, and the loop above still read max_length from it.
    mysql_free_result(meta);
    if (mysql_stmt_bind_result(stmt, out.data()) != 0) {
        TDbError e = DbErrorOfStatement(stmt);
        mysql_stmt_free_result(stmt);
        return Fail(std::move(e));
    }

    rows->Rows.reserve(mysql_stmt_num_rows(stmt));
    int rc;
    // Truncation does not end the loop: the row has arrived, and a value that was cut is fetched
    // again below.
    while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
        std::vector<TDbValue> row;
        row.reserve(fieldCount);
        for (unsigned i = 0; i < fieldCount; ++i) {
            TDbResultSlot& s = slots[i];
            // The length tells the value's full size even when the buffer was too short: 300
            // against a buffer of 100 leads here. Numbers and times keep bytes empty, so the type
            // test holds them out.
            if (!s.isNull && s.length > s.bytes.size() && out[i].buffer_type == MYSQL_TYPE_BLOB) {
                // Longer than the column's measured maximum: fetch it whole.
                s.bytes.resize(s.length);
                MYSQL_BIND whole = out[i];
                whole.buffer = s.bytes.data();
                whole.buffer_length = s.length;
                if (mysql_stmt_fetch_column(stmt, &whole, i, 0) != 0) s.bytes.resize(0);
                // The resize may have moved the bytes, so the bind takes the new address and is
                // bound again before the next row is fetched.
                out[i].buffer = s.bytes.data();
                out[i].buffer_length = static_cast<unsigned long>(s.bytes.size());
                mysql_stmt_bind_result(stmt, out.data());
            }
            // Comes before the buffers are read, because for a NULL they may still hold the
            // previous row's value.
            if (s.isNull) {
                row.emplace_back();
                continue;
            }
            switch (rows->Columns[i].Kind) {
                case TDbFieldKind::Integer:
                    row.emplace_back(s.integer);
                    break;
                case TDbFieldKind::Float:
                    row.emplace_back(s.number);
                    break;
                case TDbFieldKind::DateTime:
                case TDbFieldKind::Date:
                case TDbFieldKind::Time:
                    row.emplace_back(DbFromMysqlTime(s.time));
                    break;
                case TDbFieldKind::Blob:
                    // The buffer is as long as the column's longest value, so only length bytes
                    // count: "ab" in a buffer of 10 gives 2.
                    row.push_back(TDbValue::Blob(s.bytes.data(), std::min<size_t>(s.length, s.bytes.size())));
                    break;
                default:
                    row.emplace_back(std::string(s.bytes.data(), std::min<size_t>(s.length, s.bytes.size())));
                    break;
            }
        }
        rows->Rows.push_back(std::move(row));
    }
    TDbStatus result;
    // A 1 is an error, read before the result is freed; the normal end of the rows gives another
    // code. Rows copied before the error stay in rows.
    if (rc == 1) result = Fail(DbErrorOfStatement(stmt));
    mysql_stmt_free_result(stmt);
    return result;
}

TDbStatus TDbConnection::Begin() {
    // Tested before EnsureOpen, so a second Begin does not touch the running transaction.
    if (m_InTransaction) return Fail(TDbError::Usage("a transaction is already running"));
    if (TDbStatus st = EnsureOpen(); !st) return st;
    // The call takes a length instead of relying on a closing zero: 5 + 1 + 11 letters make 17.
    if (mysql_real_query(DbHandle(m_Handle), "START TRANSACTION", 17) != 0) return Fail(ErrorOfConnection());
    m_InTransaction = true;
    m_TransactionBroken = false;
    return {};
}

TDbStatus TDbConnection::Commit() {
    m_LastError = {};
    if (!m_InTransaction) return Fail(TDbError::Usage("no transaction to commit"));
    TDbStatus result;
    // The server has already dropped such a transaction, so the caller has to learn that its work
    // was not stored.
    if (m_TransactionBroken || !Connected())
        result = Fail(DbErrorOf(kDbServerLost, "HY000", "the transaction ended with its connection"));
    else if (mysql_commit(DbHandle(m_Handle)) != 0)
        result = Fail(ErrorOfConnection());
    // Cleared last, because Fail above may still mark the transaction as broken. After a failed
    // commit, too, it counts as over and Begin is accepted again.
    m_InTransaction = false;
    m_TransactionBroken = false;
    return result;
}

TDbStatus TDbConnection::Rollback() {
    m_LastError = {};
    const bool wasRunning = m_InTransaction;
    // Cleared before the server is asked, so the object can start a new transaction even when the
    // rollback fails. After a deadlock the session still stands and the rollback is sent, although
    // the server has undone the work already.
    m_InTransaction = false;
    m_TransactionBroken = false;
    // A lost connection took its transaction with it: nothing to undo.
    if (!wasRunning || !Connected()) return {};
    if (mysql_rollback(DbHandle(m_Handle)) != 0) return Fail(ErrorOfConnection());
    return {};
}
