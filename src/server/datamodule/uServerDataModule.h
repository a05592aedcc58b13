#pragma once
// The server's gateway to the database: answers the clients' table and query
// requests, routes the data requests that the dispatcher hands to it, turns
// query results into packed dataset streams and writes change sets back.
// Every value from a client reaches the database as a bound parameter.
//
// Threads: any thread, several at once (request workers, saver, web
// pollers, start-up); each statement takes its own pooled connection. Its
// caches are guarded by m_ColumnsLock (table columns) and m_KnownFieldsLock
// (fields of past selects), neither held over a query. The hooks, pools and
// the socket server are set during assembly, before the listeners open.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uClientCommandTable.h"
#include "uClientDataReceiver.h"
#include "uClientDataSet.h"
#include "uDataBasePool.h"
#include "uDbConnection.h"
#include "uLoginThrottle.h"

class CellClient;
class TClientSessions;
class TCritSec;
class TMemPool;
class TMemoryStream;
class TSocketServerClient;
class TWebStatus;
struct MemNode;

// What became of one change set.
struct TChangeSetOutcome {
    bool Ok = false;       // committed (perhaps without the refused rows)
    bool Passing = false;  // failed for a passing reason (lost connection, deadlock): nothing written
    // Rows of the change set (0-based, in its order) refused for a lasting
    // reason (constraint, data too long) and left out; the others committed.
    std::vector<int> RefusedRows;
};

// The UTF-16LE text of a client message as UTF-8.
std::string ClientTextToUtf8(const unsigned char* bytes, int length);

class TServerDataModule : public IClientDataReceiver {
public:
    // dbPool null: a pool with the settings of ServerConfig.ini in the program's folder.
    TServerDataModule(TMemPool* memPool, std::unique_ptr<TDataBasePool> dbPool, TClientSessions* sessions);
    ~TServerDataModule() override;
    TServerDataModule(const TServerDataModule&) = delete;
    TServerDataModule& operator=(const TServerDataModule&) = delete;

    void SetSocketServerClient(TSocketServerClient* server) { m_Server = server; }
    // Called after every save of sys_config (table id 26) through commands
    // 6, 12, 13 and 14, whatever the save's result: the configuration reloads it.
    void SetSysConfigSaved(std::function<void()> hook) { m_SysConfigSaved = std::move(hook); }
    TDataBasePool& DataBasePool() { return *m_DbPool; }
    // The read-only account that runs the statement texts of clients
    // (user-defined reports, the SQL page); without it they are refused.
    void SetReadOnlyPool(std::unique_ptr<TDataBasePool> pool) { m_ReadPool = std::move(pool); }
    TDataBasePool* ReadOnlyPool() { return m_ReadPool.get(); }
    // The web-service and message-queue states that patient queries report.
    void SetWebStatus(const TWebStatus* status) { m_WebStatus = status; }
    TMemPool* MemPool() const { return m_MemPool; }
    TClientSessions* Sessions() const { return m_Sessions; }
    // Wrong logins on the client port, by address.
    TLoginThrottle& LoginThrottle() { return m_LoginThrottle; }
    // The data requests by command and sub-command. The handler groups of
    // documents, dictionaries, reports and bedside information register
    // here from their own files during assembly.
    TClientCommandTable& Commands() { return m_Commands; }

    // Router of data requests (cell thread); swallows every exception.
    void ReceiveClientData(CellClient* client, MemNode* message) override;

    std::string GetTableName(std::uint8_t tableId);
    std::string GetTableKeyFields(std::uint8_t tableId);

    // Runs a statement text; a text of several statements, each ended by
    // ";", runs every part once and the last one as the select whose rows
    // are returned. params bind to the last part.
    TDbStatus CreateADODataBySql(std::string_view text, const std::vector<TDbValue>& params, TDbRows& rows);
    TDbStatus CreateADODataBySql(std::string_view text, const std::vector<TDbValue>& params, TDbRows& rows,
                                 TDbConnection& connection);
    // Fills the dataset with the select's result, trying once more after a
    // passing failure; a failed select leaves the dataset as it was.
    TDbStatus CreateCdsBySql(std::string_view sql, const std::vector<TDbValue>& params, TClientDataSet& ds);
    TDbStatus CreateCdsBySql(TDataBasePool& pool, std::string_view sql, const std::vector<TDbValue>& params,
                             TClientDataSet& ds);
    // The field of the select's first row as text; empty when there is none.
    std::string GetFieldValueBySql(std::string_view sql, const std::vector<TDbValue>& params,
                                   const std::string& field);
    // The next id of a table from the id counter; 0 when none can be taken.
    // The rights tables (IsRightsTable) are numbered only when their owning
    // configuration command asks, which passes mayNumberRightsTables.
    std::int64_t GetTableMaxID(std::uint8_t tableId, bool mayNumberRightsTables = false);
    // The packed dataset stream of a select; false when the select failed.
    [[nodiscard]] bool CreateCompressStreamBySql(std::string_view sql, const std::vector<TDbValue>& params,
                                                 TMemoryStream& stream);
    // The packed stream of a dataset; pass_word is blanked in what leaves the
    // server. False (and an empty-table stream) when it cannot be packed.
    [[nodiscard]] bool CreateCdsCompressStreamByCds(const TClientDataSet& ds, TMemoryStream& stream);
    // The packed stream of an empty table with the given fields, or of a
    // valid table without fields when none are known. Never throws.
    static void EmptyTableStream(TMemoryStream& stream, const TFieldDefs* fields = nullptr) noexcept;
    // The fields of the last successful select of that text, if any: what a
    // failed select's empty table is built with.
    std::optional<TFieldDefs> KnownFields(std::string_view sql) const;
    // Answers with the header and the select's packed rows, or an empty table
    // when the select failed; false then.
    bool ReplyTableBySql(CellClient* client, const unsigned char* header, int headerLength,
                         std::string_view sql, const std::vector<TDbValue>& params);

    // The reply pattern: header bytes, then the stream, in one message buffer
    // from the pool, to the requesting client only.
    [[nodiscard]] bool SendReply(CellClient* client, const unsigned char* header, int headerLength,
                                 const TMemoryStream* stream);

    // Handlers (client link message of class 2).
    void DoClientGetData(CellClient* client, MemNode* message);
    void DoClientGetNewID(CellClient* client, MemNode* message, bool mayNumberRightsTables = false);
    void DoClientLogin(CellClient* client, MemNode* message);
    void DoClientAddLog(CellClient* client, MemNode* message);
    void DoClientDocumentQuery(CellClient* client, MemNode* message);
    void DoClientRecordTableGet(CellClient* client, MemNode* message);
    void DoClientThreeAnalyseGet(CellClient* client, MemNode* message);
    void DoClientTableGet(CellClient* client, MemNode* message);
    // Dictionaries, patient searches and queries, the month count.
    void DoDocInfoGetData(CellClient* client, MemNode* message);
    void DoPatientSearch(CellClient* client, MemNode* message);
    void DoPatientTimesDecrease(MemNode* message);
    void DoPatientQuery(CellClient* client, MemNode* message);
    void DoDocumentMonthCount(CellClient* client, MemNode* message);
    // User-defined reports: their tables, saves and statement texts.
    void DoReportTableGet(CellClient* client, MemNode* message);
    void DoReportTableSave(CellClient* client, MemNode* message);
    void DoReportQueryRun(CellClient* client, MemNode* message);

    // Change writer. One change set is one transaction.
    [[nodiscard]] bool SaveCdsVariant(std::uint8_t tableId, TClientDataSet& changeSet,
                                      TChangeSetOutcome* outcome = nullptr);
    // Saves the dataset's pending changes and merges its change log when
    // they were written. The datasets of a bed document are saved with the
    // document's lock given as documentLock; it is held for the whole call.
    [[nodiscard]] bool SaveClientDataSet(std::uint8_t tableId, TClientDataSet& ds,
                                         TCritSec* documentLock = nullptr,
                                         TChangeSetOutcome* outcome = nullptr);
    // The stream holds an unpacked change set (a data packet of either form).
    // A change set of a rights or report table (IsGuardedTable) is refused
    // unless its owning gated command passes mayWriteRightsTables.
    [[nodiscard]] bool UpdateTableData(std::uint8_t tableId, const TMemoryStream& stream,
                                       TChangeSetOutcome* outcome = nullptr,
                                       bool mayWriteRightsTables = false);
    // A client's change set: the rows it writes to the assessment results
    // (tables 19 and 39) are signed by the session's user, whatever it sent.
    [[nodiscard]] bool UpdateClientTableData(CellClient* client, std::uint8_t tableId,
                                             const TMemoryStream& stream,
                                             TChangeSetOutcome* outcome = nullptr,
                                             bool mayWriteRightsTables = false);
    // Writes the bytes into the stream and unpacks it in place; false when it cannot be unpacked.
    [[nodiscard]] bool ReadCompressedStream(TMemoryStream& stream, const unsigned char* bytes, int count);
    // Reply [request bytes 0-3, result]; with refused rows followed by their
    // count and their row numbers (u32 little-endian each).
    bool DoClientTableSave(CellClient* client, MemNode* message, bool mayWriteRightsTables = false);
    // False (and a WARN) for a change set of the document table that flags a
    // record deleted, unless the session's role holds "actDocumentDelete".
    bool MayDeleteDocuments(CellClient* client, const TMemoryStream& stream);

private:
    void RegisterOwnHandlers();
    void RegisterQueryHandlers();
    // The column names of a table, read from the database on first use.
    std::vector<std::string> TableColumns(const std::string& table);
    // Runs the select on the pool and answers header + packed stream; a
    // failed select is answered with an empty table.
    void ReplySelect(CellClient* client, const unsigned char* header, int headerLength, TDataBasePool& pool,
                     std::string_view sql, const std::vector<TDbValue>& params);
    void RegisterTableManagement(TClientCommand command, bool reloadsSysConfig);
    // Whether the configuration request passes its command's table list and
    // rights; a refusal is logged with user, command and table.
    bool PassesConfigGate(CellClient* client, const MemNode* message, TTableSub operation);
    // Answer 0 to a save that was not run.
    void RefuseSave(CellClient* client, const MemNode* message);
    // Whether a users change set (command 5, table 1) deletes the session's
    // own user, the names compared as the database compares them.
    bool DeletesOwnUser(CellClient* client, const MemNode* message);
    TChangeSetOutcome ApplyChangeSet(std::uint8_t tableId, TClientDataSet& changeSet);
    // Checks a login once its wait is over and answers it.
    void AnswerClientLogin(CellClient* client, const struct TClientLoginRequest& request,
                           TLoginAttempt& attempt);

    TMemPool* m_MemPool;
    std::unique_ptr<TDataBasePool> m_DbPool;
    TClientSessions* m_Sessions;
    TSocketServerClient* m_Server = nullptr;
    TLoginThrottle m_LoginThrottle;  // wrong logins by address
    std::function<void()> m_SysConfigSaved;
    TClientCommandTable m_Commands;
    std::unique_ptr<TDataBasePool> m_ReadPool;
    const TWebStatus* m_WebStatus = nullptr;
    std::mutex m_ColumnsLock;
    std::map<std::string, std::vector<std::string>> m_Columns;  // guarded by m_ColumnsLock
    static constexpr size_t kKnownFieldsLimit = 512;  // statement texts of clients are not kept beyond it
    mutable std::mutex m_KnownFieldsLock;             // never re-entered
    std::map<std::string, TFieldDefs, std::less<>> m_KnownFields;
};
