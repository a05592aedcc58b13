/*
 * Serves the data requests of clients. ReceiveClientData looks up a message by its command and
 * sub-command bytes in m_Commands, which the constructor fills, and the handler found reads its
 * arguments from the following bytes. Table requests run a select into a client dataset, blank the
 * password column, pack the result and send it behind the request's first bytes. Configuration
 * commands must first pass checks on table, login and rights. Handlers share the connection pool
 * and a locked store of field definitions, which gives a failed select an empty table with the
 * right columns. Replies need m_Server to be set.
 */
#include "uServerDataModule.h"

#include <QString>
#include <cstring>
#include <exception>

#include "CellClient.h"
#include "uClientDataSet.h"
#include "uClientSessions.h"
#include "uCommon.h"
#include "uConfigTableGate.h"
#include "uLogLimiter.h"
#include "uDataSetStream.h"
#include "uDbDataSet.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerTableIds.h"
#include "uSocketServerClient.h"

namespace {

constexpr std::uint8_t kSysConfigTableId = 26;
constexpr std::uint8_t kUsersTableId = 1;

// Data requests of the catalogue whose handlers other groups register.
bool DataModuleCatalogued(std::uint8_t command, int sub) {
    using C = TClientCommand;
    // The answer only decides whether a request without a handler leaves a debug line. Command
    // values outside the enum's listed names fall to the default.
    switch (static_cast<C>(command)) {
        case C::Document:
            return sub >= 1 && sub <= 3;
        case C::MonitorData:
            return sub == ProtocolByte(TMonitorDataSub::Get) || sub == ProtocolByte(TMonitorDataSub::Save);
        case C::DocumentInfo:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Reads little-endian UTF-16: the bytes 2D 4E form 0x4E2D, "中". An odd last byte is dropped by the
// division, and fewer than two bytes give an empty text.
std::string ClientTextToUtf8(const unsigned char* bytes, int length) {
    if (!bytes || length < 2) return {};
    std::u16string text(static_cast<size_t>(length / 2), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return QString::fromStdU16String(text).toStdString();
}

// Takes over the given database pool, or builds one from the stored settings when it is null. The
// other two pointers are not owned. Without sessions the configuration commands refuse every
// request.
TServerDataModule::TServerDataModule(TMemPool* memPool, std::unique_ptr<TDataBasePool> dbPool,
                                     TClientSessions* sessions)
    : m_MemPool(memPool),
      m_DbPool(dbPool ? std::move(dbPool)
                      : std::make_unique<TDataBasePool>(TDataBasePool::SettingsFromFolder())),
      m_Sessions(sessions) {
    RegisterOwnHandlers();
}

TServerDataModule::~TServerDataModule() = default;

void TServerDataModule::RegisterTableManagement(TClientCommand command, bool reloadsSysConfig) {
    // The configuration commands serve only their own tables, behind their
    // rights; the dictionary command serves any table but the rights tables.
    const bool gated = IsConfigTableCommand(ProtocolByte(command));
    // A refused read is dropped without a reply, whereas a refused save below is answered.
    m_Commands.Register(command, TTableSub::Get, [this, gated](CellClient* c, MemNode* m) {
        if (gated && !PassesConfigGate(c, m, TTableSub::Get)) return;
        DoClientTableGet(c, m);
    });
    // The order matters: the gate first, then the check for deleting one's own user, and only then
    // the write. DoClientTableSave also learns through gated whether the request came by a
    // configuration command.
    m_Commands.Register(command, TTableSub::Save, [this, gated, reloadsSysConfig](CellClient* c, MemNode* m) {
        if (gated && !PassesConfigGate(c, m, TTableSub::Save)) {
            RefuseSave(c, m);
            return;
        }
        if (gated && DeletesOwnUser(c, m)) {
            RefuseSave(c, m);
            return;
        }
        // Only commands registered with reloadsSysConfig act on this; byte 3 is the table id.
        const bool sysConfig = m->use_size >= 4 && m->buffer[3] == kSysConfigTableId;
        try {
            DoClientTableSave(c, m, gated);
        } catch (...) {
            // m_SysConfigSaved is called whether the save returned or threw. The rethrow then lets
            // ReceiveClientData log the error.
            if (reloadsSysConfig && sysConfig && m_SysConfigSaved) m_SysConfigSaved();
            throw;
        }
        if (reloadsSysConfig && sysConfig && m_SysConfigSaved) m_SysConfigSaved();
    });
    // Passing gated on means that ids for the rights tables are handed out only through the
    // configuration commands.
    m_Commands.Register(command, TTableSub::NewId, [this, gated](CellClient* c, MemNode* m) {
        if (gated && !PassesConfigGate(c, m, TTableSub::NewId)) return;
        DoClientGetNewID(c, m, gated);
    });
}

// Returns true only if no check objects. The checks run from table to login to right, and the
// first that fails gives the logged reason. A message too short to name a table fails without a
// log line.
bool TServerDataModule::PassesConfigGate(CellClient* client, const MemNode* m, TTableSub operation) {
    if (m->use_size < 4) return false;
    const std::uint8_t command = m->buffer[1];
    const std::uint8_t tableId = m->buffer[3];
    const char* why = nullptr;
    // HasRight is reached only after the login test, which has also ruled out missing sessions.
    if (!ConfigCommandServes(command, operation, tableId))
        why = "table not served by this command";
    else if (!m_Sessions || !m_Sessions->IsLoggedIn(client))
        why = "not logged in";
    else if (ConfigCommandNeedsUserManager(command, operation) &&
             !m_Sessions->HasRight(client, kUserManagerActionSysId))
        why = "no right to administer users";
    if (!why) return true;
    std::string user = m_Sessions ? m_Sessions->Get(client).UserName : std::string();
    for (char& ch : user)  // a name cannot forge log lines
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
    KV_LOG_WARN_LIMITED(client ? client->GetIP() : "", "configuration request refused",
                        "TServerDataModule::PassesConfigGate",
                        "request %d/%d for table %d of user \"%s\" from %s refused: %s", command,
                        ProtocolByte(operation), tableId, user.c_str(), client ? client->GetIP() : "",
                        why);
    return false;
}

// Unpacks the change set ahead of the save and looks for a deleted row that is the user logged in
// on this connection. True means the save must be refused; false leaves the decision to the save.
bool TServerDataModule::DeletesOwnUser(CellClient* client, const MemNode* m) {
    static const char* const kTag = "TServerDataModule::DeletesOwnUser";
    // Only the user manager command on the users table can delete users this way, so other saves
    // skip the unpacking.
    if (m->use_size < 4 || m->buffer[1] != ProtocolByte(TClientCommand::UserManager) ||
        m->buffer[3] != kUsersTableId || !m_Sessions)
        return false;
    const std::string self = m_Sessions->Get(client).UserName;
    TMemoryStream stream;
    if (!ReadCompressedStream(stream, m->buffer + 4, m->use_size - 4)) return false;  // the save refuses it
    std::vector<std::string> deleted;
    try {
        TClientDataSet changeSet;
        changeSet.LoadFromStream(stream);
        const TField* name = changeSet.FindField(QStringLiteral("user_name"));
        if (!name) return false;
        // The field object follows the dataset's cursor, so name yields the user name of the row
        // just reached.
        for (changeSet.First(); !changeSet.Eof(); changeSet.Next())
            if (changeSet.UpdateStatus() == usDeleted) deleted.push_back(name->AsString().toStdString());
    } catch (const std::exception&) {
        return false;  // an unreadable change set is refused by the save itself
    }
    for (const std::string& victim : deleted) {
        // The database's own comparison: the key the deletion would match.
        TDbRows rows;
        // Comparing in C++ could miss a match: under a collation that ignores case, deleting
        // "Admin" removes the row of "admin". The count is above zero only if one row matches both
        // names.
        const TDbStatus st = CreateADODataBySql("SELECT COUNT(*) FROM sys_user WHERE user_name <=> ? AND user_name = ?",
                                                {TDbValue(victim), TDbValue(self)}, rows);
        // A comparison that could not be made counts as a match, so a database failure refuses the
        // deletion.
        const bool own = !st || (rows.RowCount() && rows.Rows[0][0].AsInteger() > 0);
        if (!own) continue;
        KV_LOG_WARN_PEER("own user deletion refused", kTag,
                         "deletion of the logged-in user refused (%s)", st ? "same user" : "not checkable");
        return true;
    }
    return false;
}

// The answer is the request's first four bytes followed by a 0. Shorter messages get none.
void TServerDataModule::RefuseSave(CellClient* client, const MemNode* m) {
    if (m->use_size < 4) return;
    const unsigned char reply[5] = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3], 0};
    (void)SendReply(client, reply, 5, nullptr);  // a reply not sent is logged there
}

// Fills m_Commands and runs once, from the constructor. RegisterQueryHandlers at the end adds the
// patient, record and report queries to the same table.
void TServerDataModule::RegisterOwnHandlers() {
    auto bind = [this](void (TServerDataModule::*h)(CellClient*, MemNode*)) {
        return [this, h](CellClient* c, MemNode* m) { (this->*h)(c, m); };
    };
    using C = TClientCommand;
    m_Commands.Register(C::Session, TSessionSub::Login, bind(&TServerDataModule::DoClientLogin));
    m_Commands.Register(C::Session, TSessionSub::GetData, bind(&TServerDataModule::DoClientGetData));
    m_Commands.Register(C::Session, TSessionSub::AddLog, bind(&TServerDataModule::DoClientAddLog));
    m_Commands.Register(C::PatientInfo, TPatientInfoSub::TableGet,
                        bind(&TServerDataModule::DoClientTableGet));
    m_Commands.Register(C::Record, TRecordSub::Query, bind(&TServerDataModule::DoClientDocumentQuery));
    // A lambda instead of bind, because DoClientTableSave has a further parameter that is left at
    // its default here.
    m_Commands.Register(C::Record, TRecordSub::TableSave,
                        [this](CellClient* c, MemNode* m) { DoClientTableSave(c, m); });
    m_Commands.Register(C::Record, TRecordSub::RecordTableGet,
                        bind(&TServerDataModule::DoClientRecordTableGet));
    // These two groups differ only in the flag: a save of the system configuration table through
    // the second group also calls m_SysConfigSaved.
    for (C command : {C::UserManager, C::MaintainAction, C::MaintainDevice, C::MaintainGroup})
        RegisterTableManagement(command, false);
    for (C command : {C::Dictionary, C::FetalAlarmConfig, C::FetalEventConfig, C::FetalMonitorConfig})
        RegisterTableManagement(command, true);
    m_Commands.Register(C::ReportDesign, TReportSub::WholeTable, bind(&TServerDataModule::DoClientTableGet));
    m_Commands.Register(C::ReportRun, TReportSub::WholeTable, bind(&TServerDataModule::DoClientTableGet));
    // Registered without a sub-command, unlike the others.
    m_Commands.Register(C::ThreeAnalyse, bind(&TServerDataModule::DoClientThreeAnalyseGet));
    RegisterQueryHandlers();
}

// Entry point for every client message. Handlers may throw, since both catch blocks end the
// request here with a log line and no exception reaches the caller.
void TServerDataModule::ReceiveClientData(CellClient* client, MemNode* message) {
    static const char* const kTag = "TServerDataModule::ReceiveClientData";
    try {
        if (!message || message->use_size < 2) return;
        const std::uint8_t command = message->buffer[1];
        // A message of only two bytes has no sub-command and is looked up as kAnySub.
        const int sub = message->use_size >= 3 ? message->buffer[2] : TClientCommandTable::kAnySub;
        if (command == ProtocolByte(TClientCommand::MultiParam))
            return;  // multi-parameter requests are not served
        if (const TClientHandler* h = m_Commands.Find(command, sub)) {
            (*h)(client, message);
        } else if (DataModuleCatalogued(command, sub)) {
            KV_LOG_DEBUG(kTag, "command %d/%d not served yet", command, sub);
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
    } catch (...) {
        KV_LOG_ERROR(kTag, "unknown error");
    }
}

// The callers treat an empty name as an unknown table and stop. They put the name straight into
// SQL, so it must come from this lookup and never from client text.
std::string TServerDataModule::GetTableName(std::uint8_t tableId) {
    std::string name = ServerTableName(tableId);
    return name;
}

std::string TServerDataModule::GetTableKeyFields(std::uint8_t tableId) {
    std::string keys = ServerTableKeyFields(tableId);
    return keys;
}

// Splits the text at semicolons: "SET @a = 1; SELECT @a" executes the first part and queries the
// second. The values are bound to the last part alone. The split takes no notice of quotes, so a
// text must not hold a semicolon inside a literal.
TDbStatus TServerDataModule::CreateADODataBySql(std::string_view text, const std::vector<TDbValue>& params,
                                                TDbRows& rows, TDbConnection& conn) {
    // Every part runs once; the last non-empty part is the select.
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The test is <= because a text ending in a semicolon leaves start equal to its size. The part
    // is then empty, is skipped as blank and ends the loop.
    while (start <= text.size()) {
        const size_t semi = text.find(';', start);
        std::string_view part =
            text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        const size_t first = part.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos) parts.push_back(part);
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (parts.empty()) return TDbStatus(TDbError::Usage("empty statement text"));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        TDbStatus st = conn.Exec(parts[i]);
        // A failing part stops the run; the parts before it have already been executed.
        if (!st) return st;
    }
    return conn.Query(parts.back(), params, rows);
}

// Runs the text on a connection borrowed from the main pool. Unlike CreateCdsBySql it does not try
// again after a failure.
TDbStatus TServerDataModule::CreateADODataBySql(std::string_view text, const std::vector<TDbValue>& params,
                                                TDbRows& rows) {
    TPooledConnection conn(*m_DbPool);
    if (!conn) return conn.Why();
    TDbStatus st = CreateADODataBySql(text, params, rows, *conn.Get());
    if (!st) {
        // Reconnecting now spares the next borrower of this connection a certain failure.
        if (st.ConnectionLost()) conn.Reconnect();
        m_DbPool->LogFailure("TServerDataModule::CreateADODataBySql", st);
    }
    return st;
}

TDbStatus TServerDataModule::CreateCdsBySql(std::string_view sql, const std::vector<TDbValue>& params,
                                            TClientDataSet& ds) {
    return CreateCdsBySql(*m_DbPool, sql, params, ds);
}

// Makes at most two attempts, the second only when the failure is a passing one such as may clear
// by itself. Each attempt borrows a connection anew.
TDbStatus TServerDataModule::CreateCdsBySql(TDataBasePool& pool, std::string_view sql,
                                            const std::vector<TDbValue>& params, TClientDataSet& ds) {
    TDbStatus st;
    for (int attempt = 0; attempt < 2; ++attempt) {
        TPooledConnection conn(pool);
        if (!conn) {
            st = conn.Why();
        } else {
            st = QueryDataSet(*conn.Get(), sql, params, ds);
            if (st) {
                std::lock_guard<std::mutex> lock(m_KnownFieldsLock);
                // Remembers the columns of this statement for KnownFields. The key is the text
                // with its placeholders, so calls that differ only in values share an entry. At
                // the limit, new texts are no longer added but known ones are still refreshed.
                auto it = m_KnownFields.find(sql);
                if (it != m_KnownFields.end())
                    it->second = ds.FieldDefs();
                else if (m_KnownFields.size() < kKnownFieldsLimit)
                    m_KnownFields.emplace(std::string(sql), ds.FieldDefs());
                return st;
            }
            if (st.ConnectionLost()) conn.Reconnect();
        }
        if (!st.Passing()) break;  // a lasting failure comes back every time
    }
    m_DbPool->LogFailure("TServerDataModule::CreateCdsBySql", st);
    return st;
}

// Returns the field from the first row. A failed statement, no row and an unknown field all give
// an empty string, so callers cannot tell them apart.
std::string TServerDataModule::GetFieldValueBySql(std::string_view sql, const std::vector<TDbValue>& params,
                                                  const std::string& field) {
    try {
        TClientDataSet ds;
        if (!CreateCdsBySql(sql, params, ds) || ds.IsEmpty()) return {};
        ds.First();
        TField* f = ds.FindField(QString::fromStdString(field));
        return f ? f->AsString().toStdString() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// Returns 0 when no id can be given: unknown table, refused rights table or database failure. The
// refusal comes before TakeNewId, so it uses up no number.
std::int64_t TServerDataModule::GetTableMaxID(std::uint8_t tableId, bool mayNumberRightsTables) {
    const std::string name = GetTableName(tableId);
    if (name.empty()) return 0;
    if (IsRightsTable(tableId) && !mayNumberRightsTables) {
        KV_LOG_WARN_PEER("rights table refused", "TServerDataModule::GetTableMaxID",
                         "new id of table %d refused: not through its own command", tableId);
        return 0;
    }
    std::int64_t id = 0;
    // The counter is raised and read in one step on the database server.
    TDbStatus st = m_DbPool->TakeNewId(name, id);
    if (!st) {
        return 0;
    }
    return id;
}

// Used on failure paths, so it must not throw itself. With known fields the client gets the usual
// columns and no rows; without them, a fixed packet.
void TServerDataModule::EmptyTableStream(TMemoryStream& stream, const TFieldDefs* fields) noexcept {
    // Without known fields the packet is written out, not built: a dataset
    // without fields cannot be created.
    static constexpr char kEmptyPacket[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS/><PARAMS/></METADATA><ROWDATA/></DATAPACKET>";
    try {
        stream.Clear();
        if (!fields || fields->Count() == 0) {
            // The - 1 leaves out the literal's closing zero byte, which is not part of the XML.
            stream.Write(kEmptyPacket, static_cast<int>(sizeof kEmptyPacket - 1));
            CompressStream(&stream, 1);
            return;
        }
        TClientDataSet empty;
        empty.FieldDefs() = *fields;
        empty.CreateDataSet();
        SaveToPackedStream(empty, stream);
    } catch (...) {
        stream.Clear();  // out of memory: the reply goes out with its header alone
    }
}

// Returns a copy made under the lock. A reference could be overwritten by another thread's
// successful select while the caller is reading it.
std::optional<TFieldDefs> TServerDataModule::KnownFields(std::string_view sql) const {
    std::lock_guard<std::mutex> lock(m_KnownFieldsLock);
    auto it = m_KnownFields.find(sql);
    if (it == m_KnownFields.end()) return std::nullopt;
    return it->second;
}

// The client is answered either way; the result only says whether the real table was sent for
// packing without error.
bool TServerDataModule::ReplyTableBySql(CellClient* client, const unsigned char* header, int headerLength,
                                        std::string_view sql, const std::vector<TDbValue>& params) {
    TMemoryStream stream;
    // A failed select (logged where it failed) is answered with an empty
    // table, so the client can tell a database failure from a hung server.
    const bool ok = CreateCompressStreamBySql(sql, params, stream);
    if (!ok) {
        const std::optional<TFieldDefs> fields = KnownFields(sql);
        // A statement that has succeeded before gets its own columns; one that has not gets the
        // packet without fields.
        EmptyTableStream(stream, fields ? &*fields : nullptr);
    }
    (void)SendReply(client, header, headerLength, &stream);  // a reply not sent is logged there
    return ok;
}

bool TServerDataModule::CreateCdsCompressStreamByCds(const TClientDataSet& ds, TMemoryStream& stream) {
    static const char* const kTag = "TServerDataModule::CreateCdsCompressStreamByCds";
    try {
        if (ds.FindField("pass_word")) {
            // The password digest never leaves the server.
            TClientDataSet copy;
            // The caller's dataset is const and keeps its values, so the blanking is done on a
            // copy.
            copy.LoadFromBytes(ds.SaveToBytes(dfBinary));
            // Both calls must come before the first edit. With change logging on, the dataset
            // would keep the original rows beside the edited ones, and the old digests would go
            // out in the packet.
            copy.MergeChangeLog();
            copy.SetLogChanges(false);
            TField* pw = copy.FieldByName("pass_word");
            for (copy.First(); !copy.Eof(); copy.Next()) {
                copy.Edit();
                pw->Clear();
                copy.Post();
            }
            SaveToPackedStream(copy, stream);
        } else {
            SaveToPackedStream(ds, stream);
        }
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
        // The stream may hold part of a packet here. It is replaced by an empty table with the
        // same columns, and the caller still learns of the failure.
        EmptyTableStream(stream, &ds.FieldDefs());
        return false;
    }
}

bool TServerDataModule::CreateCompressStreamBySql(std::string_view sql, const std::vector<TDbValue>& params,
                                                  TMemoryStream& stream) {
    TClientDataSet ds;
    if (!CreateCdsBySql(sql, params, ds)) return false;
    return CreateCdsCompressStreamByCds(ds, stream);
}

// Joins header and optional body in one pool buffer. True means the packet was handed to the
// server, not that the client received it.
bool TServerDataModule::SendReply(CellClient* client, const unsigned char* header, int headerLength,
                                  const TMemoryStream* stream) {
    const int streamLength = stream ? static_cast<int>(stream->Size()) : 0;
    TMemNodeHandle node = TakeMemNode(m_MemPool, headerLength + streamLength);
    // Without a free buffer or a server the reply is dropped and logged. The header must have at
    // least one byte, as the log line reads it.
    if (!node || !m_Server) {
        KV_LOG_WARN("TServerDataModule::SendReply", "reply %d/%d of %d bytes not sent: %s", header[0],
                    headerLength > 1 ? header[1] : 0, headerLength + streamLength,
                    m_Server ? "no buffer free" : "no client server");
        return false;
    }
    std::memcpy(node->buffer, header, static_cast<size_t>(headerLength));
    if (streamLength > 0)
        std::memcpy(node->buffer + headerLength, stream->Memory(), static_cast<size_t>(streamLength));
    m_Server->SendPacketToClient(client, node.Get());
    return true;
}

// Sends a whole table, chosen by the id in byte 3. An unknown id gets no reply.
void TServerDataModule::DoClientGetData(CellClient* client, MemNode* m) {
    if (m->use_size < 4) return;
    const std::string name = GetTableName(m->buffer[3]);
    if (name.empty()) return;
    try {
        ReplyTableBySql(client, m->buffer, 4, "SELECT * FROM `" + name + "`", {});
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoClientGetData", "%s", e.what());
    }
}

void TServerDataModule::DoClientGetNewID(CellClient* client, MemNode* m, bool mayNumberRightsTables) {
    if (m->use_size < 4) return;
    const std::int64_t id = GetTableMaxID(m->buffer[3], mayNumberRightsTables);
    // A refused or failed numbering ends here, so the client receives no answer instead of an id
    // of 0.
    if (id <= 0) return;
    unsigned char reply[8];
    std::memcpy(reply, m->buffer, 4);
    // Only the low 32 bits fit the reply. They follow the four echoed bytes, lowest first: 70000
    // is 0x11170 and goes out as 70 11 01 00.
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    for (int i = 0; i < 4; ++i) reply[4 + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    (void)SendReply(client, reply, 8, nullptr);  // a reply not sent is logged there
}
