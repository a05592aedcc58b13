/*
 * Keeps the tables of a settings form in step with the server: loads them, adds and deletes rows,
 * sends the changes and takes the answers. Requests go out without waiting; ReceiveServerData
 * later sorts each reply by its action byte and table id. A new row carries sys_id -1 until the
 * server's id arrives, and SaveTable refuses to send while such a row is there. A successful save
 * is followed by a fresh load, which replaces the local rows and their change log. The traits
 * decide how the forms differ in texts, ids and refused rows.
 */
#include "uConfigTableForm.h"

#include <QMessageBox>
#include <cstring>
#include <exception>

#include "uClientDataSet.h"
#include "uCommonFun.h"
#include "uDataSetStream.h"
#include "uDataSetTableModel.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMessageBoxService.h"
#include "uSocketClient.h"

namespace {

// The third byte of a request and of its reply. A request starts with 2, the form's command, this
// action and the table id; a save adds the packed changes behind them.
constexpr std::uint8_t kLoad = 1;
constexpr std::uint8_t kSave = 2;
constexpr std::uint8_t kNewId = 3;

// Lowest byte first, put together by shifts so that neither alignment nor the machine's byte order
// matters: 01 02 00 00 gives 513.
std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PostPending(TClientDataSet& ds) {
    if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Post();
}

}  // namespace

TConfigTableTraits ReloadQuietlyTraits(std::uint8_t command) {
    TConfigTableTraits t;
    t.Command = command;
    return t;
}

// TakesNewIds and PostsNewId belong together: the first lets NewIdReply accept an id at all, the
// second makes it post the row that got it.
TConfigTableTraits ConfirmSavedTraits(std::uint8_t command) {
    TConfigTableTraits t;
    t.Command = command;
    t.PlaceholderKey = "SaveFailureErrorID";
    t.PlaceholderText = "保存失败,错误ID";
    t.SavedKey = "SaveOK";
    t.SavedText = "保存成功，重启系统生效";
    t.ShowsSaved = true;
    t.TakesNewIds = true;
    t.PostsNewId = true;
    return t;
}

TConfigTableForm::TConfigTableForm(QWidget* owner, QWidget* parent, TConfigTableTraits traits)
    : TSettingsTabForm(owner, parent), m_Traits(traits) {}

TConfigTableForm::~TConfigTableForm() = default;

// The id travels as one byte and is compared with one, so it must lie in 0 to 255; of two entries
// with the same id the first is found. The data set and the model are kept as bare pointers and
// must live as long as the form uses them, and the model may be null.
void TConfigTableForm::AddTable(int tableId, TClientDataSet* dataSet, TDataSetTableModel* model) {
    m_Tables.push_back({tableId, dataSet, model});
}

const TConfigTableForm::TTable* TConfigTableForm::TableOf(int tableId) const {
    for (const TTable& t : m_Tables)
        if (t.Id == tableId) return &t;
    return nullptr;
}

TClientDataSet* TConfigTableForm::DataSetOf(int tableId) const {
    const TTable* t = TableOf(tableId);
    return t ? t->DataSet : nullptr;
}

TDataSetTableModel* TConfigTableForm::ModelOf(int tableId) const {
    const TTable* t = TableOf(tableId);
    return t ? t->Model : nullptr;
}

void TConfigTableForm::RegisterTexts() {
    // The texts returned are dropped here; RegisterOrder says which are asked for and in what
    // order, and "PSF" would take all three. Other letters are passed over. The pointer must not
    // be null.
    for (const char* step = m_Traits.RegisterOrder; *step; ++step) {
        switch (*step) {
            case 'P':
                GetText(QString::fromLatin1(m_Traits.PlaceholderKey), QString::fromUtf8(m_Traits.PlaceholderText));
                break;
            case 'S':
                GetText(QString::fromLatin1(m_Traits.SavedKey), QString::fromUtf8(m_Traits.SavedText));
                break;
            case 'F':
                SaveFailureText();
                break;
        }
    }
}

QString TConfigTableForm::SaveFailureText() {
    return GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败"));
}

void TConfigTableForm::RequestTables() {
    for (const TTable& t : m_Tables) RequestTable(t.Id);
}

// False covers every way of not sending: no buffer, no client, a refusal by Send or an exception.
// The log line reads bytes 1 and 2, so a message needs at least three bytes.
bool TConfigTableForm::SendMessage(const unsigned char* bytes, int length) {
    // A buffer of the message's exact length, given back on every way out.
    TMemNodeHandle node = TakeMemNode(m_MemPool, length);
    if (!node) return false;  // the allocator has told the user
    std::memcpy(node->buffer, bytes, static_cast<size_t>(length));
    try {
        return m_SocketClient && m_SocketClient->Send(node.Get());
    } catch (const std::exception& e) {
        KV_LOG_WARN("TConfigTableForm::SendMessage", "request %d/%d not sent: %s", bytes[1], bytes[2], e.what());
        return false;
    }
}

// The rows come later through LoadReply; a request that could not be sent leaves the table as it
// is.
void TConfigTableForm::RequestTable(int tableId) {
    const unsigned char request[4] = {2, m_Traits.Command, kLoad, static_cast<unsigned char>(tableId)};
    SendMessage(request, 4);
}

void TConfigTableForm::RequestNewId(int tableId) {
    const unsigned char request[4] = {2, m_Traits.Command, kNewId, static_cast<unsigned char>(tableId)};
    SendMessage(request, 4);
}

// True means that the changes were sent or that there was nothing to send. Whether the database
// took them is known only when SaveReply runs.
bool TConfigTableForm::SaveTable(int tableId, TClientDataSet* dataSet) {
    static const char* const kTag = "TConfigTableForm::SaveTable";
    if (!dataSet || !dataSet->Active()) return true;
    QByteArray message;
    try {
        // A row still being edited is posted first, so that it is counted and packed with the
        // others.
        PostPending(*dataSet);
        if (dataSet->ChangeCount() <= 0) return true;
        if (dataSet->FindField(QStringLiteral("sys_id"))) {
            const int keep = dataSet->RecNo();
            // -1 is the mark AddRow gives a row whose id has not come yet; sent now, it would be
            // stored under the mark. Locate moves the cursor, hence the record number kept around
            // it.
            const bool waiting = dataSet->Locate(QStringLiteral("sys_id"), -1);
            if (keep > 0) dataSet->SetRecNo(keep);
            if (waiting) {
                ShowError(GetText(QString::fromLatin1(m_Traits.PlaceholderKey),
                                  QString::fromUtf8(m_Traits.PlaceholderText)));
                return false;
            }
        }
        message.append(char(2)).append(static_cast<char>(m_Traits.Command)).append(char(kSave));
        message.append(static_cast<char>(tableId));
        // False means there was nothing to pack, which counts as success like an empty change log.
        if (!AppendPackedChangeSet(message, *dataSet)) return true;
    } catch (const std::exception& e) {
        KV_LOG_WARN(kTag, "change set of table %d not packed: %s", tableId, e.what());
        ShowInfo(SaveFailureText());
        return false;
    }
    // A save that never left is no save: the user hears of it, the changes stay.
    if (!SendMessage(reinterpret_cast<const unsigned char*>(message.constData()),
                     static_cast<int>(message.size()))) {
        KV_LOG_WARN(kTag, "change set of table %d (%lld bytes) not sent", tableId,
                    static_cast<long long>(message.size()));
        ShowInfo(SaveFailureText());
        return false;
    }
    return true;
}

void TConfigTableForm::ReceiveServerData(const MemNode* message) {
    // Four bytes are needed to read the action and the table id. Shorter messages and tables this
    // form did not add are ignored.
    if (!message || message->use_size < 4) return;
    const TTable* table = TableOf(message->buffer[3]);
    if (!table || !table->DataSet) return;
    switch (message->buffer[2]) {
        case kLoad:
            LoadReply(*table, message);
            break;
        case kSave:
            SaveReply(*table, message);
            break;
        case kNewId:
            NewIdReply(*table, message);
            break;
        default:
            break;
    }
}

void TConfigTableForm::LoadReply(const TTable& table, const MemNode* message) {
    // The old rows and any unsaved change go; a reply that cannot be read
    // leaves the grid empty until a good one arrives.
    table.DataSet->Close();
    try {
        TMemoryStream stream;
        if (message->use_size > 4) stream.Write(message->buffer + 4, message->use_size - 4);
        // Writing leaves the position at the end; without the step back the loader would start
        // behind the data.
        stream.SetPosition(0);
        LoadFromPackedStream(*table.DataSet, stream);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TConfigTableForm::ReceiveServerData", "table %d of command %d not loaded: %s", table.Id,
                    m_Traits.Command, e.what());
    }
    // Done after a failed load too, so that the model lets go of the old rows. TableLoaded must
    // therefore be ready for a data set that is closed.
    if (table.Model) table.Model->Load(table.DataSet);
    TableLoaded(table.Id);
}

void TConfigTableForm::SaveReply(const TTable& table, const MemNode* message) {
    // Byte 4 is 1 for a save, and bytes 5 to 8 hold the number of refused rows, lowest byte first:
    // 01 03 00 00 00 from byte 4 on means saved with 3 rows refused. A reply too short for the
    // number counts as none refused.
    const bool saved = message->use_size >= 5 && message->buffer[4] == 1;
    if (!saved) {
        ShowInfo(SaveFailureText());
        TableSaved(table.Id, false);
        return;
    }
    // Rows the database refused come behind the answer: the others are
    // saved and reloaded, and the user learns that not all of it was.
    const bool refusedRows = message->use_size >= 9 && ReadU32(message->buffer + 5) > 0;
    // With this trait one refused row makes the whole save a failure: no load is requested, since
    // it would wipe the changes the user may still correct and send again.
    if (refusedRows && m_Traits.RefusedRowsFail) {
        KV_LOG_WARN("TConfigTableForm::ReceiveServerData", "table %d: %u rows refused by the database; changes kept",
                    table.Id, ReadU32(message->buffer + 5));
        ShowInfo(SaveFailureText());
        TableSaved(table.Id, false);
        return;
    }
    if (m_Traits.ShowsSaved && !refusedRows)
        ShowInfo(GetText(QString::fromLatin1(m_Traits.SavedKey), QString::fromUtf8(m_Traits.SavedText)));
    // The load replaces the data set and with it the change log, so the saved changes are not sent
    // a second time.
    RequestTable(table.Id);
    if (refusedRows) {
        KV_LOG_WARN("TConfigTableForm::ReceiveServerData", "table %d: %u rows refused by the database", table.Id,
                    ReadU32(message->buffer + 5));
        ShowInfo(SaveFailureText());
    }
    // Without RefusedRowsFail the save counts as done even when some rows were refused.
    TableSaved(table.Id, true);
}

void TConfigTableForm::NewIdReply(const TTable& table, const MemNode* message) {
    // Four bytes of head and four of id make 8; a shorter reply is dropped, as is any id when the
    // traits take none.
    if (!m_Traits.TakesNewIds || message->use_size < 8) return;
    TClientDataSet& ds = *table.DataSet;
    if (!ds.Active() || !ds.FindField(QStringLiteral("sys_id"))) return;
    const auto id = static_cast<std::int32_t>(ReadU32(message->buffer + 4));
    try {
        // A row still being typed (an add whose dialog is open) takes the id
        // in place and is posted by its dialog: posting it now would refuse
        // its empty fields and lose the id.
        TField* sysId = ds.FieldByName(QStringLiteral("sys_id"));
        const bool typing = (ds.State() == dsInsert || ds.State() == dsEdit) && !sysId->IsNull() &&
                            sysId->AsInteger() == -1;
        if (!typing) {
            // Outside a dialog the id goes to a row still marked -1. When none is left, for
            // instance because it was deleted meanwhile, the id is dropped.
            if (!ds.Locate(QStringLiteral("sys_id"), -1)) return;
            ds.Edit();
        }
        sysId->SetAsInteger(id);
        if (m_Traits.NewIdSetsOutId)
            if (TField* out = ds.FindField(QStringLiteral("out_id"))) out->SetAsInteger(id);
        // Without PostsNewId the row stays in edit state, and the PostPending of the next save or
        // add posts it.
        if (m_Traits.PostsNewId && !typing) ds.Post();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TConfigTableForm::ReceiveServerData", "id %d for table %d not taken: %s", id, table.Id,
                    e.what());
        return;
    }
    if (table.Model) table.Model->Reload();
    NewIdTaken(table.Id);
}

// Leaves the new row in insert state for the caller to fill in. The row exists before the id is
// requested, so the reply finds the -1 it looks for; defaults runs after the mark is set and can
// fill other fields.
void TConfigTableForm::AddRow(int tableId, const std::function<void(TClientDataSet&)>& defaults) {
    const TTable* table = TableOf(tableId);
    if (!table || !table->DataSet || !table->DataSet->Active()) return;
    TClientDataSet& ds = *table->DataSet;
    try {
        PostPending(ds);
        ds.Last();
        ds.Append();
        ds.FieldByName(QStringLiteral("sys_id"))->SetAsInteger(-1);
        if (defaults) defaults(ds);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TConfigTableForm::AddRow", "no row added to table %d: %s", tableId, e.what());
        // A row whose defaults failed is taken back, and no id is requested for it.
        if (ds.State() == dsInsert) ds.Cancel();
        return;
    }
    if (table->Model) table->Model->Reload();
    RequestNewId(tableId);
}

// True means that the row is gone from the data set, not that the server has deleted it: the
// result of SaveTable is not passed on.
bool TConfigTableForm::DeleteCurrentRow(int tableId, const char* confirmKey, const char* confirmText,
                                        const std::function<void(TClientDataSet&)>& beforeDelete) {
    const TTable* table = TableOf(tableId);
    if (!table || !table->DataSet || !table->DataSet->Active()) return false;
    TClientDataSet& ds = *table->DataSet;
    // An insert into an empty table still counts as a row, so it can be taken back here.
    if (ds.IsEmpty() && ds.State() != dsInsert) return false;
    const QMessageBox::StandardButton answer =
        ShowMessageBox(nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                       GetText(QString::fromLatin1(confirmKey), QString::fromUtf8(confirmText)),
                       QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) return false;
    try {
        // Runs after the user's consent while the row is still there to read; an exception from it
        // stops the deletion.
        if (beforeDelete) beforeDelete(ds);
        if (ds.State() == dsInsert)
            ds.Cancel();  // a row not posted yet goes without a trace
        else
            ds.Delete();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TConfigTableForm::DeleteCurrentRow", "row of table %d not deleted: %s", tableId, e.what());
        ShowInfo(GetText(QStringLiteral("error"), QString::fromUtf8(e.what())));
        return false;
    }
    if (table->Model) table->Model->Reload();
    // The deletion is sent at once, together with any other changes waiting in the table. If
    // another row still has sys_id -1, SaveTable sends nothing and the deletion waits in the
    // change log.
    SaveTable(tableId, &ds);
    return true;
}
