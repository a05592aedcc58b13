// The change writer: one change set is one transaction. Rows refused for a
// lasting reason are left out and reported, the others commit; a passing
// error rolls the whole set back so that the client's retry is safe.
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <map>

#include "uChangeSetBuilder.h"
#include "uClientDataSet.h"
#include "uClientSessions.h"
#include "uCommon.h"
#include "uConfigTableGate.h"
#include "uCritSec.h"
#include "uDbDataSet.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"
#include "uServerTableIds.h"

namespace {

std::string WriterLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The table's own columns (lower-case name -> name as the table spells it).
using TWriterColumns = std::map<std::string, std::string>;

// Pairs a field of the change set with the table's spelling of its column. The pointer belongs to
// the data set and reads whichever row is current, so one list serves the whole loop.
struct TWriterField {
    const TField* Field;
    std::string Column;
};

// The change set's fields that are columns of the table; others (joined or
// calculated fields) are never written.
std::vector<TWriterField> WriterTableFields(TClientDataSet& cs, const TWriterColumns& columns) {
    std::vector<TWriterField> out;
    for (int i = 0; i < cs.FieldCount(); ++i) {
        const TField* f = cs.Fields(i);
        auto it = columns.find(WriterLower(f->FieldName().toStdString()));
        if (it != columns.end()) out.push_back({f, it->second});
    }
    return out;
}

// Appends the key values to params in the order of the marks it writes. It must therefore be
// called after the values of a SET list have been added. "<=>" is the equality of MySQL that also
// matches null with null; a missing key value is bound as null.
std::string WriterKeyWhere(const std::vector<std::string>& keyColumns, std::vector<TDbValue>& params,
                           const std::vector<TDbValue>& keyValues) {
    std::string where;
    for (size_t i = 0; i < keyColumns.size(); ++i) {
        if (i) where += " AND ";
        where += "`" + keyColumns[i] + "` <=> ?";
        params.push_back(i < keyValues.size() ? keyValues[i] : TDbValue());
    }
    return where;
}

// The key must single out one row.
TDbStatus WriterCheckOneRow(TDbConnection& conn, const std::string& table,
                            const std::vector<std::string>& keyColumns,
                            const std::vector<TDbValue>& keyValues) {
    // Counts before anything is changed, so that a key matching no row is reported and a key
    // matching several does not change them all. A failed query is returned as it is, which lets
    // the caller still see whether the error is passing.
    std::vector<TDbValue> params;
    const std::string sql =
        "SELECT COUNT(*) FROM `" + table + "` WHERE " + WriterKeyWhere(keyColumns, params, keyValues);
    TDbRows rows;
    TDbStatus st = conn.Query(sql, params, rows);
    if (!st) return st;
    const std::int64_t n = rows.RowCount() ? rows.Rows[0][0].AsInteger() : 0;
    if (n == 1) return {};
    return TDbStatus(TDbError::Usage(n == 0 ? "no row with that key" : "key matches several rows"));
}

std::string WriterKeyText(const std::vector<TDbValue>& keyValues) {
    std::string text;
    for (const TDbValue& v : keyValues) {
        if (!text.empty()) text += ";";
        text += v.IsNull() ? "<null>" : v.AsText();
    }
    return text;
}

}  // namespace

// First reads the table's columns and resolves the key, then opens the transaction and walks the
// rows. A successful row goes on, a refused one is noted, and a passing error ends the whole set.
// Every return before the last leaves Ok false; Passing then tells the caller whether a retry
// makes sense.
TChangeSetOutcome TServerDataModule::ApplyChangeSet(std::uint8_t tableId, TClientDataSet& cs) {
    static const char* const kTag = "TServerDataModule::SaveCdsVariant";
    TChangeSetOutcome outcome;
    const std::string table = GetTableName(tableId);
    const std::string keyList = GetTableKeyFields(tableId);
    // A table without a name or key fields gives an outcome with both Ok and Passing at their
    // defaults, and no connection is taken.
    if (table.empty() || keyList.empty()) return outcome;

    TPooledConnection conn(*m_DbPool);
    if (!conn) {
        outcome.Passing = conn.Why().Passing();
        // During an outage the pool has said so once.
        KV_LOG(m_DbPool->Unreachable() ? LOG_DEBUG : LOG_ERROR, kTag, "table %d: no database connection",
               tableId);
        return outcome;
    }
    TDbRows columnRows;
    // LIMIT 0 returns the column descriptions without any rows. They are the source for the
    // spelling of all column names written into the statements below.
    if (TDbStatus st = conn->Query("SELECT * FROM `" + table + "` LIMIT 0", columnRows); !st) {
        if (st.ConnectionLost()) conn.Reconnect();
        outcome.Passing = st.Passing();
        KV_LOG_ERROR(kTag, "table %d: columns not read: error %u", tableId, st.Code());
        return outcome;
    }
    TWriterColumns columns;
    for (const TDbColumn& c : columnRows.Columns) columns[WriterLower(c.Name)] = c.Name;
    std::vector<std::string> keyColumns;
    // A key column missing from the table stops the set before the transaction starts, since no
    // row could be identified without it.
    for (const std::string& k : SplitKeyFields(keyList)) {
        auto it = columns.find(WriterLower(k));
        if (it == columns.end()) {
            KV_LOG_ERROR(kTag, "table %d: key column %s missing", tableId, k.c_str());
            return outcome;
        }
        keyColumns.push_back(it->second);
    }
    const std::vector<TWriterField> fields = WriterTableFields(cs, columns);
    if (static_cast<int>(fields.size()) < cs.FieldCount())
        KV_LOG_WARN_PEER("change set fields ignored", kTag,
                         "table %d: %d fields of the change set are no columns and are ignored", tableId,
                         cs.FieldCount() - static_cast<int>(fields.size()));
    // Null when the table has no statements of its own; the generic statements from the change
    // set's fields are then used.
    const TBuildTable* builder = FindBuildTable(tableId);

    // Reads the key from the row that is current at the time of the call. A key column that is no
    // field of the change set gives a null value, which keeps the values in line with keyColumns.
    auto keyValuesOfRow = [&]() {
        std::vector<TDbValue> values;
        for (const std::string& k : keyColumns) {
            const TField* f = cs.FindField(QString::fromStdString(k));
            values.push_back(f ? DbValueFromField(*f) : TDbValue());
        }
        return values;
    };

    // Starts only after the checks above, so their early returns have nothing to roll back.
    if (TDbStatus st = conn->Begin(); !st) {
        if (st.ConnectionLost()) conn.Reconnect();
        outcome.Passing = st.Passing();
        return outcome;
    }
    // Declared outside the loop because a modification arrives as two rows: an unmodified one with
    // the old values, then the modified one, which needs these keys in the next round.
    std::vector<TDbValue> oldKeys;
    std::vector<std::string> oldBuilderKeys;
    int row = 0;
    // The row number counts the unmodified rows too, and "continue" still advances it. With an
    // old-value row at 0, its modified row at 1 and an insert at 2, a refused insert is reported
    // as row 2.
    for (cs.First(); !cs.Eof(); cs.Next(), ++row) {
        const TUpdateStatus status = cs.UpdateStatus();
        // Starts out as success, so a row that needs no statement counts as done.
        TDbStatus st;
        std::vector<TDbValue> rowKey;
        // An exception while a row is built becomes a status of that row and goes through the same
        // sorting as a database error.
        try {
            if (status == usUnmodified) {
                // The old values of the next modified row.
                oldKeys = keyValuesOfRow();
                // Cleared for each pair, so that keys of an earlier row cannot stay behind. They
                // are kept as text, with an empty string for a field that is absent.
                oldBuilderKeys.clear();
                if (builder)
                    for (const char* k : builder->UpdateKeys) {
                        const TField* f = cs.FindField(k);
                        oldBuilderKeys.push_back(f ? f->AsString().toStdString() : std::string());
                    }
                continue;
            }
            if (status == usModified) {
                rowKey = oldKeys;
                // A builder without an update statement falls through to the generic update. When
                // the placeholder row is skipped, the status stays success, so the row is not
                // reported as refused.
                if (builder && !builder->Update.empty()) {
                    // The placeholder patient of records without a patient is never changed here.
                    if (!(tableId == 10 && !oldBuilderKeys.empty() && oldBuilderKeys[0] == "1000"))
                        st = BuildAndRunUpdate(*conn.Get(), *builder, cs, oldBuilderKeys);
                } else {
                    std::string sets;
                    std::vector<TDbValue> params;
                    for (const TWriterField& wf : fields) {
                        // Unchanged fields are left out, so the update does not write back columns
                        // the client did not touch. When nothing changed, sets stays empty and no
                        // statement runs.
                        if (wf.Field->IsNotChanged()) continue;
                        if (!sets.empty()) sets += ", ";
                        sets += "`" + wf.Column + "` = ?";
                        params.push_back(DbValueFromField(*wf.Field));
                    }
                    if (!sets.empty()) {
                        // Uses the old key, so the row is found even when the change alters a key
                        // column.
                        st = WriterCheckOneRow(*conn.Get(), table, keyColumns, oldKeys);
                        if (st) {
                            // Must come after the loop that filled params: in "SET `a` = ? WHERE
                            // `k` <=> ?" the new value of a is bound first and the old key second.
                            const std::string where = WriterKeyWhere(keyColumns, params, oldKeys);
                            st = conn->Exec("UPDATE `" + table + "` SET " + sets + " WHERE " + where, params);
                        }
                    }
                }
            } else if (status == usInserted) {
                // Used for the log text should the row be refused; the insert itself does not need
                // it.
                rowKey = keyValuesOfRow();
                if (builder) {
                    st = BuildAndRunInsert(*conn.Get(), *builder, cs);
                } else {
                    std::string names, marks;
                    std::vector<TDbValue> params;
                    for (const TWriterField& wf : fields) {
                        // Null fields are not named in the statement, so the table's own column
                        // defaults apply to them.
                        if (wf.Field->IsNull()) continue;
                        if (!names.empty()) names += ", ", marks += ", ";
                        names += "`" + wf.Column + "`";
                        marks += "?";
                        params.push_back(DbValueFromField(*wf.Field));
                    }
                    st = conn->Exec("INSERT INTO `" + table + "` (" + names + ") VALUES (" + marks + ")",
                                    params);
                }
            } else if (status == usDeleted) {
                // A deleted row carries its own key values, so no preceding old-value row is
                // needed. Deletes use the generic statement even when the table has a builder.
                rowKey = keyValuesOfRow();
                st = WriterCheckOneRow(*conn.Get(), table, keyColumns, rowKey);
                if (st) {
                    std::vector<TDbValue> params;
                    const std::string where = WriterKeyWhere(keyColumns, params, rowKey);
                    st = conn->Exec("DELETE FROM `" + table + "` WHERE " + where, params);
                }
            }
        } catch (const std::exception& e) {
            st = TDbStatus(TDbError::Usage(e.what()));
        }
        if (st) continue;
        // Stops at the first passing error and undoes the rows already written. Going on would
        // commit a part of the set, and the client's retry would then apply that part twice.
        if (st.Passing()) {
            KV_LOG_ERROR(kTag, "table %d row %d: passing error %u, change set rolled back", tableId, row,
                         st.Code());
            KV_LOG_TRACE(kTag, "%s", st.Message().c_str());
            (void)conn->Rollback();
            // Comes after the rollback and only renews the connection; the set is not run again
            // here, the caller learns from Passing that it may be.
            if (st.ConnectionLost()) conn.Reconnect();
            outcome.Passing = true;
            return outcome;
        }
        KV_LOG_ERROR_PEER("change set row refused", kTag, "table %d row %d key %s refused: error %u (%s)",
                          tableId, row, WriterKeyText(rowKey).c_str(), st.Code(),
                          st.Error().SqlState.c_str());
        KV_LOG_TRACE(kTag, "%s", st.Message().c_str());
        // The transaction stays open and the loop goes on, so the rows before and after this one
        // are still committed.
        outcome.RefusedRows.push_back(row);
    }
    if (TDbStatus st = conn->Commit(); !st) {
        KV_LOG_ERROR(kTag, "table %d: commit failed: error %u", tableId, st.Code());
        (void)conn->Rollback();
        if (st.ConnectionLost()) conn.Reconnect();
        // A connection lost during the commit is reported as passing as well, whatever the status
        // itself says.
        outcome.Passing = st.Passing() || st.ConnectionLost();
        // After a failed commit the whole set counts as unsaved, so a list of single refused rows
        // would mislead the caller.
        outcome.RefusedRows.clear();
        return outcome;
    }
    // Also true when some or even all rows were refused; callers that care must look at
    // RefusedRows.
    outcome.Ok = true;
    return outcome;
}

// Wraps ApplyChangeSet so that no standard exception leaves it: an exception gives a default
// outcome and false. The outcome pointer is optional and is filled in on failure too.
bool TServerDataModule::SaveCdsVariant(std::uint8_t tableId, TClientDataSet& changeSet,
                                       TChangeSetOutcome* outcome) {
    TChangeSetOutcome o;
    try {
        o = ApplyChangeSet(tableId, changeSet);
    } catch (const std::exception& e) {
        KV_LOG_ERROR_PEER("change set failed", "TServerDataModule::SaveCdsVariant", "%s", e.what());
        o = TChangeSetOutcome{};
    }
    if (outcome) *outcome = o;
    return o.Ok;
}

// Saves the pending changes of a data set held by the server. Without changes it returns true and
// leaves outcome untouched. A given lock is held until the return, so posting, saving and merging
// happen as one step for others using the same lock.
bool TServerDataModule::SaveClientDataSet(std::uint8_t tableId, TClientDataSet& ds, TCritSec* documentLock,
                                          TChangeSetOutcome* outcome) {
    static const char* const kTag = "TServerDataModule::SaveClientDataSet";
    std::unique_ptr<TAutolock> guard;
    if (documentLock) guard = std::make_unique<TAutolock>(documentLock, __FILE__, __LINE__);
    bool result = true;
    try {
        // An edit still open is posted first; otherwise it would be missing from the change count
        // and the delta.
        if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Post();
        if (ds.ChangeCount() > 0) {
            // The save walks a separate data set with the changes, not ds itself. If it fails, the
            // change log is not merged, so the changes remain for a later save.
            std::unique_ptr<TClientDataSet> delta = ds.Delta();
            TChangeSetOutcome o;
            result = SaveCdsVariant(tableId, *delta, &o);
            if (outcome) *outcome = o;
            // Refused rows are logged and left out: they must not block the dataset's later saves.
            if (result) ds.MergeChangeLog();
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
        result = false;
    }
    return result;
}

bool TServerDataModule::UpdateTableData(std::uint8_t tableId, const TMemoryStream& stream,
                                        TChangeSetOutcome* outcome, bool mayWriteRightsTables) {
    // Checked before the stream is read, so a refused table costs no parsing. The flag must come
    // from a caller that has already checked the command and its right.
    if (IsGuardedTable(tableId) && !mayWriteRightsTables) {
        KV_LOG_WARN_PEER("guarded table refused", "TServerDataModule::UpdateTableData",
                         "change set of table %d refused: not through its own command", tableId);
        return false;
    }
    bool result = false;
    try {
        TClientDataSet changeSet;
        changeSet.LoadFromStream(stream);
        result = SaveCdsVariant(tableId, changeSet, outcome);
    } catch (const std::exception& e) {
        KV_LOG_WARN_PEER("change set not readable", "TServerDataModule::UpdateTableData",
                         "change set of table %d not readable: %s", tableId, e.what());
    }
    return result;
}

bool TServerDataModule::ReadCompressedStream(TMemoryStream& stream, const unsigned char* bytes, int count) {
    // Replaces the stream's content with the received bytes and rewinds it, then unpacks it in
    // place. Without the rewind the reading would start behind the bytes just written.
    stream.Clear();
    if (count > 0) stream.Write(bytes, count);
    stream.SetPosition(0);
    try {
        DecompressStream(&stream);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TServerDataModule::ReadCompressedStream", "%s", e.what());
        return false;
    }
    // Input shorter than four bytes, empty input included, is refused even when unpacking raised
    // no exception.
    return count >= 4;
}

// Takes the table number from byte 3 of the message and the packed change set from byte 4 on. The
// reply repeats the first four bytes and adds 1 for saved or 0 for failed.
bool TServerDataModule::DoClientTableSave(CellClient* client, MemNode* m, bool mayWriteRightsTables) {
    // A message too short to hold its four-byte head gets no reply at all, since there would be
    // nothing complete to repeat.
    if (m->use_size < 4) return false;
    const std::uint8_t tableId = m->buffer[3];
    TChangeSetOutcome outcome;
    bool ok = false;
    TMemoryStream stream;
    // An unreadable change set is answered with failure: the client keeps its changes.
    if (ReadCompressedStream(stream, m->buffer + 4, m->use_size - 4))
        ok = UpdateClientTableData(client, tableId, stream, &outcome, mayWriteRightsTables);
    std::vector<unsigned char> reply(m->buffer, m->buffer + 4);
    reply.push_back(ok ? 1 : 0);
    // Only a saved set with refused rows gets this tail, so other replies stay five bytes long. It
    // holds the count and then the row numbers, four bytes each with the lowest first. One refused
    // row 300 adds 1 0 0 0 and 44 1 0 0, making 13 bytes.
    if (ok && !outcome.RefusedRows.empty()) {
        auto put32 = [&reply](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) reply.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
        };
        put32(static_cast<std::uint32_t>(outcome.RefusedRows.size()));
        for (int r : outcome.RefusedRows) put32(static_cast<std::uint32_t>(r));
    }
    return SendReply(client, reply.data(), static_cast<int>(reply.size()), nullptr);
}

namespace {
constexpr std::uint8_t kDocumentTableId = 11;
}  // namespace

// Returns true when the change set flags no record as deleted, or when the session's role holds
// the right to do so. The set is read here into its own data set, and the save reads the stream
// again.
bool TServerDataModule::MayDeleteDocuments(CellClient* client, const TMemoryStream& stream) {
    static const char* const kTag = "TServerDataModule::MayDeleteDocuments";
    bool flagsDeleted = false;
    try {
        TClientDataSet changeSet;
        changeSet.LoadFromStream(stream);
        const TField* deleted = changeSet.FindField(QStringLiteral("deleted"));
        // Without this field the set cannot flag a record, so the right need not be looked up.
        if (!deleted) return true;
        for (changeSet.First(); !changeSet.Eof() && !flagsDeleted; changeSet.Next()) {
            const TUpdateStatus status = changeSet.UpdateStatus();
            // Unmodified rows only carry old values; a 1 found there is no new flag.
            if (status != usModified && status != usInserted) continue;
            // Editing other fields of a record that is already flagged does not ask for the right.
            if (status == usModified && deleted->IsNotChanged()) continue;
            flagsDeleted = !deleted->IsNull() && deleted->AsString().trimmed() == QLatin1String("1");
        }
    } catch (const std::exception&) {
        return true;  // an unreadable change set is refused by the save itself
    }
    if (!flagsDeleted) return true;
    // The right's row names its id; the role must hold it.
    TDbRows rows;
    const TDbStatus st =
        CreateADODataBySql("SELECT sys_id FROM sys_action WHERE `name` = ?", {TDbValue(std::string("actDocumentDelete"))},
                           rows);
    // Stays 0 when the query failed or found no row, and 0 is refused below. An error in looking
    // up the right thus denies the deletion.
    const int sysId = st && rows.RowCount() ? static_cast<int>(rows.Rows[0][0].AsInteger()) : 0;
    if (sysId > 0 && m_Sessions && m_Sessions->HasRight(client, sysId)) return true;
    const char* why = !st ? "right not readable" : sysId <= 0 ? "no such right" : "role lacks the right";
    KV_LOG_WARN_PEER("record delete refused", kTag, "change set flagging a record deleted refused: %s", why);
    return false;
}

bool TServerDataModule::UpdateClientTableData(CellClient* client, std::uint8_t tableId, const TMemoryStream& stream,
                                              TChangeSetOutcome* outcome, bool mayWriteRightsTables) {
    static const char* const kTag = "TServerDataModule::UpdateClientTableData";
    // Asked before the save, so a refused set changes nothing, including its rows that do not
    // touch the flag.
    if (tableId == kDocumentTableId && !MayDeleteDocuments(client, stream)) return false;
    // Tables 19 and 39 go on below, where the signer is set from the session; every other table
    // takes the ordinary way with its guard.
    if (tableId != 19 && tableId != 39) return UpdateTableData(tableId, stream, outcome, mayWriteRightsTables);
    bool result = false;
    try {
        TClientDataSet changeSet;
        changeSet.LoadFromStream(stream);
        // The signer comes from the session and not from the change set, so a client cannot sign
        // in another user's name by filling in the field.
        const std::string signer = m_Sessions ? m_Sessions->Get(client).UserSysId : std::string();
        TField* op = changeSet.FindField(QStringLiteral("operator_sysid"));
        // Also the case when there is no session list. The set is refused before any row is
        // touched.
        if (signer.empty()) {
            KV_LOG_WARN_PEER("result unsigned", kTag, "table %d: the session names no user; not saved", tableId);
            return false;
        }
        if (op) {
            const QString sysId = QString::fromStdString(signer);
            // With logging off, the edits below correct the rows of the change set without being
            // recorded as new changes, so the loop and the later save still see the client's own
            // inserts and modifications.
            changeSet.SetLogChanges(false);
            for (changeSet.First(); !changeSet.Eof(); changeSet.Next()) {
                const TUpdateStatus status = changeSet.UpdateStatus();
                // The old-value rows must keep what they hold, because the writer takes the key of
                // the following modified row from them.
                if (status != usInserted && status != usModified) continue;
                // A row that already names the signer is left alone, which keeps an unchanged
                // field from being marked as changed without need.
                if (op->AsString() == sysId) continue;
                changeSet.Edit();
                op->SetAsString(sysId);
                changeSet.Post();
            }
        }
        result = SaveCdsVariant(tableId, changeSet, outcome);
    } catch (const std::exception& e) {
        KV_LOG_WARN_PEER("change set not readable", kTag, "change set of table %d not readable: %s", tableId,
                         e.what());
    }
    return result;
}
