// The archive window's actions on its loaded record: the assessments and
// printouts made by class name after fresh tables, the patient-document
// editor on a page, the save path the editor uses from here and the save
// results, and the delete of a record.
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <exception>
#include <memory>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uBedDocumentForm.h"
#include "uChartDrag.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientSession.h"
#include "uClientViews.h"
#include "uCommonFun.h"
#include "uDataProcessorUser.h"
#include "uDataSetTableModel.h"
#include "uDocManager.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uMessageBoxService.h"

namespace {

// PassesRecordGate refuses records under this patient number and MoveToPlaceholderPatient assigns
// it. The SQL text there spells the number out again, so the two must change together.
constexpr const char* kPlaceholderPId = "1000";
// The table numbers travel as the fourth byte of [2,4,2,table] and [2,4,3,table], so each has to
// fit in one byte.
constexpr int kTablePatient = 10;
constexpr int kTableDocument = 11;
constexpr int kTableEvents = 17;
constexpr int kTableAnalyseEvents = 18;
constexpr int kTableBaseAnalyse = 19;
constexpr int kTableThreeAnalyse = 39;

// A null, closed or empty dataset and a missing field all give an empty string, which toLongLong()
// turns into 0. Callers that must tell these cases apart have to test the dataset themselves.
QString ActionField(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// A closed dataset or a missing column counts as null too, so true means "no value to be had" and
// not only a stored null.
bool ActionFieldNull(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return true;
    TField* f = ds->FindField(QString::fromLatin1(field));
    return !f || f->IsNull();
}

// The form lives as long as the holder in OpenRecordForm, so it is destroyed on leaving that
// function, after ShowModal has returned.
struct TRecordFormDeleter {
    void operator()(QWidget* form) const { delete form; }
};
using TRecordFormHolder = std::unique_ptr<QWidget, TRecordFormDeleter>;

// Disables a control for the length of an action; enabled again however it
// ends. The running flag belongs to owner and is left alone once it is gone.
class TActionBusy {
public:
    // running must point into owner: the destructor writes through it only while owner's QPointer
    // is still set.
    TActionBusy(QObject* owner, QWidget* control, bool* running)
        : m_Owner(owner), m_Control(control), m_Running(running) {
        if (m_Control) m_Control->setEnabled(false);
        *m_Running = true;
    }
    ~TActionBusy() {
        if (m_Control) m_Control->setEnabled(true);
        if (m_Owner) *m_Running = false;
    }
    TActionBusy(const TActionBusy&) = delete;
    TActionBusy& operator=(const TActionBusy&) = delete;

private:
    QPointer<QObject> m_Owner;
    QPointer<QWidget> m_Control;
    bool* m_Running;
};

}  // namespace

// ------------------------------------------------------------------ gates

bool TFrmDocManager::RecordMonitored() {
    if (!m_IsRecordMonitored) return false;  // no main window
    bool ok = false;
    // The id comes from the loaded document, not from the selected list row. With the document
    // dataset closed the text is empty, ok stays false and the record counts as not monitored.
    const qint64 docId = ActionField(m_Document->CdsDocument(), "doc_id").toLongLong(&ok);
    return ok && m_IsRecordMonitored(docId);
}

// Each refusal apart from the first tells the user why. The order matters: the printout of
// analgesia leaves before the patient is looked at, and the report skips only the length test.
bool TFrmDocManager::PassesRecordGate(TRecordAction action) {
    if (!m_Document || !HasRecords()) return false;
    TClientDataSet* patient = m_Document->CdsPatient();
    const bool assessment = action == TRecordAction::Classic || action == TRecordAction::Expert ||
                            action == TRecordAction::ThreeCategory;
    // The analgesia printout has the first gate only: a bed document and a record list.
    if (action == TRecordAction::Analgesia) return true;
    if (!patient->Active() || patient->IsEmpty() ||
        ActionField(patient, "p_id") == QLatin1String(kPlaceholderPId)) {
        ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
        return false;
    }
    // The length is counted in stored points: 749 is refused, 750 passes. 750 points for 10
    // minutes are 1.25 points a second.
    if (assessment && m_Document->DocWritePos() < kMinAnalysisPoints) {
        ShowInfo(Text("LackOfTimeCantAnalyse", "档案时间不足10分钟，不能分析."));
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ assessments and printouts

void TFrmDocManager::BitBtn3Click() {
    RunRecordAction(TRecordAction::Classic, BitBtn3);
}

void TFrmDocManager::Image1Click() {
    RunRecordAction(TRecordAction::Expert, Image1);
}

void TFrmDocManager::Image6Click() {
    RunRecordAction(TRecordAction::ThreeCategory, Image6);
}

void TFrmDocManager::Image2Click() {
    RunRecordAction(TRecordAction::Report, Image2);
}

void TFrmDocManager::ImageAnalgesiaDblClick() {
    RunRecordAction(TRecordAction::Analgesia, nullptr);
}

// Asks the server for fresh tables, waits for one of them without blocking here, and opens the
// form from the callback. A second action is refused until the first has ended, as m_ActionRunning
// is shared by all of them and by the delete.
void TFrmDocManager::RunRecordAction(TRecordAction action, QWidget* button) {
    if (m_ActionRunning || !PassesRecordGate(action)) return;
    // The callback below holds a copy, so the button stays off and the flag set through the wait
    // and the open form. Both are released when the last copy goes.
    auto busy = std::make_shared<TActionBusy>(this, button, &m_ActionRunning);
    const auto docKey = static_cast<std::int32_t>(m_Document->GetDocId().toLongLong());
    const auto pKey = static_cast<std::int32_t>(RecordText("p_id").toLongLong());
    (void)RequestTable(kTableDocument, docKey);  // each logged when not sent
    // Only one reply is waited for: table 18 for the classic assessment, table 10 for the others.
    int awaited = kTablePatient;
    if (action == TRecordAction::Classic) {
        (void)RequestTable(kTablePatient, pKey);
        // Closed before the request, so that Active() in the wait's test means the new rows have
        // come and not that the old ones are still there.
        m_Document->CdsDocumentAnalyseEvent()->Close();
        (void)RequestTable(kTableAnalyseEvents, docKey);
        awaited = kTableAnalyseEvents;
    } else {
        // Same reason as above, for the table the other actions wait for. The classic branch
        // leaves the patient dataset open, since it does not wait for it.
        m_Document->CdsPatient()->Close();
        (void)RequestTable(kTablePatient, pKey);
    }
    // No answer within the wait: the form opens with what the datasets hold.
    QPointer<TFrmDocManager> self(this);
    // The limit is 101 turns of 20 ms, 2020 ms in all. The callback ignores its bool, so a timeout
    // and an answer take the same path.
    AwaitServer(
        {2, 4, 3, static_cast<std::uint8_t>(awaited)}, kTableWaitTurns * kTableWaitTurnMs, kTableWaitTurnMs,
        [this, awaited] {
            return awaited == kTableAnalyseEvents ? m_Document->CdsDocumentAnalyseEvent()->Active()
                                                  : m_Document->CdsPatient()->Active();
        },
        [this, self, action, busy](bool) {
            // The window can be destroyed during the wait; nothing of it may be touched before
            // this test.
            if (!self) return;
            OpenRecordForm(action);
        });
}

IBedDocumentForm* TFrmDocManager::MakeRecordForm(const QString& className, QWidget*& widget) {
    return MakeBedDocumentForm(*this, className, widget, "TFrmDocManager");
}

void TFrmDocManager::OpenRecordForm(TRecordAction action) {
    // Indexed by the value of TRecordAction, so the order must match the enum: ThreeCategory is 2
    // and gives "TFrmThreeAnalyse". A new action needs its class at the same place.
    static const char* const kClasses[] = {"TFrmBaseAnalyse", "TFrmAdvancedAnalyse", "TFrmThreeAnalyse",
                                           "TFrmPrintReportForm", "TFrmPrintAnalgesiaForm"};
    if (action == TRecordAction::Report && m_ClientConfig) m_ClientConfig->ReportModel = 1;  // built-in form
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QString::fromLatin1(kClasses[static_cast<int>(action)]), widget);
    if (!form) return;
    TRecordFormHolder holder(widget);
    if (action == TRecordAction::ThreeCategory) form->SetOpenMode(1);  // opened from the archive
    form->SetBedDocument(m_Document.get());
    // The save mode is settled once, before the form opens. SaveDataSet asks RecordMonitored again
    // at each save, so a record that becomes monitored meanwhile is still refused.
    if (action == TRecordAction::Classic || action == TRecordAction::ThreeCategory)
        form->SetSaveMode(RecordMonitored() ? 2 : 0);
    if (action == TRecordAction::Classic) {
        QPointer<TFrmDocManager> self(this);
        // Closes the old rows and sends the request, then returns without waiting for the answer.
        // The form may outlast the window, hence the QPointer.
        form->SetReloadEvent([self] {
            if (!self) return;
            self->m_Document->CdsDocumentBaseAnalyse()->Close();
            (void)self->RequestTable(kTableBaseAnalyse,
                                     static_cast<std::int32_t>(self->m_Document->GetDocId().toLongLong()));
        });
        // True means that the changes were sent or that there were none. Whether the server stored
        // them comes later, in ReceiveSaveResult.
        form->SetSaveEvent([self] {
            return self && self->SaveDataSet(kTableBaseAnalyse, self->m_Document->CdsDocumentBaseAnalyse());
        });
    }
    form->ShowModal();
}

// ------------------------------------------------------------------ the patient-document editor

void TFrmDocManager::img1Click() {
    OpenDocumentPage(1);
}

void TFrmDocManager::img2Click() {
    OpenDocumentPage(2);
}

void TFrmDocManager::Image4Click() {
    OpenDocumentPage(0);
}

void TFrmDocManager::AddEventClick() {
    if (!m_Document) return;
    // The pixel of the last right click becomes a position in the record. It must be set before
    // img1Click, which hands the document to the editor.
    ViewState(*m_Document).SetNewEventPos(m_DrawDocument->XToPos(m_Drag->RightClickX()));
    img1Click();
}

// Locks the list, gives a record without patient data the placeholder, stores the page in the view
// state and calls OnOpenDocument. The page and the ids have to be in place before that call,
// because the document is all that the callback receives.
void TFrmDocManager::OpenDocumentPage(int page) {
    if (!m_Document || !HasRecords()) return;
    QPointer<TFrmDocManager> self(this);
    // While Image4 is off a row change of the list loads nothing.
    Image4->setEnabled(false);
    DBGrid3->setEnabled(false);
    MoveToPlaceholderPatient();
    ViewState(*m_Document).SetTag(page);
    // Read after MoveToPlaceholderPatient, so a record just moved passes on "1000" and not its
    // former p_id.
    if (page == 0) {
        m_Document->SetPId(RecordText("p_id"));
        m_Document->SetDocId(RecordText("doc_id"));
    }
    if (OnOpenDocument) OnOpenDocument(m_Document.get());
    // The callback can end with this window destroyed, and its controls with it.
    if (!self) return;
    Image4->setEnabled(true);
    DBGrid3->setEnabled(true);
    if (page == 0) DBGrid3->viewport()->update();
}

// Changes one column of the selected row and leaves the row in edit state; the caller posts. Equal
// text does not start an edit, so callers can read dsEdit afterwards as "something changed".
void TFrmDocManager::SetListRowText(const char* field, const QString& text) {
    TField* f = m_CdsSearchDocument->FindField(QString::fromLatin1(field));
    if (!f || f->AsString() == text) return;
    if (m_CdsSearchDocument->State() != dsEdit) m_CdsSearchDocument->Edit();
    f->SetAsString(text);
}

void TFrmDocManager::MoveToPlaceholderPatient() {
    // One filled field of the four is enough to leave the record with its patient.
    for (const char* field : {"name", "birthday", "inpatient_id", "outpatient_id"})
        if (!ActionFieldNull(m_CdsSearchDocument.get(), field)) return;
    const QString docId = RecordText("doc_id");
    bool whole = false;
    // Text such as "12a" or an empty id leaves whole false and ends the move. The statement is
    // built from the parsed number, never from the field's text.
    const qint64 number = docId.toLongLong(&whole);
    if (!whole) {
        KV_LOG_WARN("TFrmDocManager", "record \"%s\" has no whole-number id: not moved to the placeholder",
                    docId.left(40).toUtf8().constData());
        return;
    }
    // The server runs its own statement with the record's id bound; no reply.
    (void)SendDocumentRequest(TDocSearchMode::Operation,
                              QStringLiteral("update document set p_id = '1000' where doc_id = ") +
                                  QString::number(number));
    // No reply will come to correct the local data, so the document and the list row are changed
    // here to match the statement.
    m_Document->SetPId(QString::fromLatin1(kPlaceholderPId));
    // There is no Post in this function; SaveDataSet and RefreshListRow post the row when they
    // find it in edit state.
    m_CdsSearchDocument->Edit();
    m_CdsSearchDocument->FindField(QStringLiteral("p_id"))->SetAsString(QString::fromLatin1(kPlaceholderPId));
    // With a name in the row, the test at the top fails on the next call and the statement is not
    // sent again.
    if (TField* name = m_CdsSearchDocument->FindField(QStringLiteral("name")))
        name->SetAsString(QStringLiteral("."));
    // The flag is down for the Reload alone and must go up straight after. SaveDataSet and
    // RefreshListRow bracket their Reload in the same way.
    m_DocumentScrollAttached = false;
    m_DocumentModel->Reload();
    m_DocumentScrollAttached = true;
}

// ------------------------------------------------------------------ saving

bool TFrmDocManager::SaveDataSet(int tableId, TClientDataSet* dataSet) {
    if (!dataSet) return false;
    // Only the document table explains the refusal with a message; for other tables the caller
    // just gets false.
    if (RecordMonitored()) {
        if (tableId == kTableDocument) ShowInfo(Text("CantSaveDocument", "档案监护中!"));
        return false;
    }
    QByteArray bytes;
    // The message is these four bytes followed by the packed changes; a save of the document table
    // starts with 2, 4, 2, 11.
    bytes.append(char(2)).append(char(4)).append(char(2)).append(static_cast<char>(tableId));
    try {
        // An edit still open is posted first, so that ChangeCount below includes it.
        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) dataSet->Post();
        // Nothing is sent in this case, so no save result will arrive for it.
        if (dataSet->ChangeCount() == 0) return true;  // nothing to save
        // The list row takes over the new p_id or name at once, without waiting for the server's
        // result.
        if (HasRecords() && tableId == kTableDocument) {
            const QString pId = ActionField(m_Document->CdsDocument(), "p_id");
            if (pId != RecordText("p_id")) SetListRowText("p_id", pId);
        } else if (HasRecords() && tableId == kTablePatient) {
            const QString name = ActionField(m_Document->CdsPatient(), "name");
            if (name != RecordText("name")) SetListRowText("name", name);
        }
        if (m_CdsSearchDocument->State() == dsEdit) {
            m_CdsSearchDocument->Post();
            m_DocumentScrollAttached = false;
            m_DocumentModel->Reload();
            m_DocumentScrollAttached = true;
        }
        // The change log stays until the reload after the result replaces the rows.
        (void)AppendPackedChangeSet(bytes, *dataSet);
    } catch (const std::exception& e) {
        // The send comes after the try block, so an exception while posting or packing means that
        // nothing went out.
        KV_LOG_WARN("TFrmDocManager::SaveDataSet", "table %d: %s", tableId, e.what());
        return false;
    }
    return SendMessage(bytes);
}

// Handles the server's answer to SaveDataSet. Any result but 1 shows the error and stops, with no
// table requested again. On success the saved table is fetched anew where a case below asks for
// it, and the list row is refreshed for every table.
void TFrmDocManager::ReceiveSaveResult(int tableId, int result) {
    if (result != 1) {
        ShowError(Text("SaveFailure", "保存失败"));
        return;
    }
    switch (tableId) {
        case kTableDocument:
            (void)RequestTable(kTableDocument, static_cast<std::int32_t>(RecordText("doc_id").toLongLong()));
            break;
        case kTablePatient: {
            // Read once, so the request and the document's patient id are sure to name the same
            // patient.
            const QString pId = RecordText("p_id");
            (void)RequestTable(kTablePatient, static_cast<std::int32_t>(pId.toLongLong()));
            m_Document->SetPId(pId);
            break;
        }
        case kTableBaseAnalyse:
            (void)RequestTable(kTableBaseAnalyse, static_cast<std::int32_t>(RecordText("doc_id").toLongLong()));
            ShowInfo(Text("SaveOk", "保存成功"));
            break;
        case kTableEvents:
            DrawChart(ScrollBar1->value());  // the events are drawn on the chart
            break;
        default:
            break;
    }
    (void)m_Document->CountSaveAnswer();  // never below 0
    if (tableId == kTableThreeAnalyse) {
        const std::int64_t now = ClockNow(m_Clock);
        // Every answer moves the tick, shown or not, so a run of saves stays quiet until a gap of
        // more than 1000 ms. Answers at 5000, 5400 and 6200 after a long pause show one box, at
        // 5000.
        if (now - m_LastSaveNoticeTick > kSaveNoticeQuietMs) {
            // Set before the box, so that an answer handled while it is open already finds the new
            // tick.
            m_LastSaveNoticeTick = now;
            ShowInfo(Text("SaveOk", "保存成功"));
        }
        m_LastSaveNoticeTick = now;
    }
    // The requests above have only been sent, so this copies what the datasets hold now, the
    // user's saved edits included.
    RefreshListRow();
}

void TFrmDocManager::RefreshListRow() {
    if (!HasRecords()) return;
    TClientDataSet* patient = m_Document->CdsPatient();
    TClientDataSet* document = m_Document->CdsDocument();
    // Each list column with the dataset that supplies it; the field has the same name on both
    // sides.
    const std::pair<const char*, TClientDataSet*> fields[] = {
        {"name", patient},         {"birthday", patient}, {"gp", document},
        {"last_menses", patient},  {"inpatient_id", patient}, {"outpatient_id", patient},
        {"comment", document},     {"phone", patient},    {"times", document}};
    try {
        for (const auto& [field, source] : fields) {
            // A source that is closed or empty is passed over, because ActionField would return an
            // empty text and wipe the column.
            if (!source->Active() || source->IsEmpty() || !source->FindField(QString::fromLatin1(field))) continue;
            SetListRowText(field, ActionField(source, field));
        }
        // Still not in edit state means that no column differed, and the Reload is spared.
        if (m_CdsSearchDocument->State() != dsEdit) return;
        m_CdsSearchDocument->Post();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmDocManager", "record list row not refreshed: %s", e.what());
        return;
    }
    m_DocumentScrollAttached = false;
    m_DocumentModel->Reload();
    m_DocumentScrollAttached = true;
}

// ------------------------------------------------------------------ delete

void TFrmDocManager::Image3Click() {
    // The delete shares the running flag with the assessments and printouts, so neither can start
    // during the other.
    if (!HasRecords() || m_ActionRunning) return;
    auto busy = std::make_shared<TActionBusy>(this, Image3, &m_ActionRunning);
    QPointer<TFrmDocManager> self(this);
    // Nothing is requested here; the wait is for the document dataset to be open, 3001 turns of 1
    // ms at most. The callback runs after a timeout too, so DeleteAfterDocumentOpen tests Active()
    // again.
    AwaitServer(
        {2, 4, 3, kTableDocument}, kDeleteWaitTurns, 1, [this] { return m_Document->CdsDocument()->Active(); },
        [this, self, busy](bool) {
            if (!self) return;
            try {
                DeleteAfterDocumentOpen();
            } catch (const std::exception& e) {
                KV_LOG_DEBUG("TFrmDocManager", "delete ended: %s", e.what());
            }
        });
}

// Compares the id as text with that of each monitor window that is also an IChangeBedWindow; other
// windows are skipped.
bool TFrmDocManager::AssignedToBed(const QString& docId) {
    TClientSession* session = Session();
    TDataProcessorUser* dispatcher = session ? session->Dispatcher() : nullptr;
    // An empty id is turned away first, as it would match a window whose own id text is empty.
    if (!dispatcher || docId.isEmpty()) return false;
    for (IMonitorWindow* window : dispatcher->MonitorWindows()) {
        auto* bedWindow = dynamic_cast<IChangeBedWindow*>(window);
        if (bedWindow && bedWindow->DocIdText() == docId) return true;
    }
    return false;
}

// The record is only marked: its deleted field is set to 1 and goes out as an ordinary document
// save. After that the last record search is sent again to renew the list.
void TFrmDocManager::DeleteAfterDocumentOpen() {
    TClientDataSet* document = m_Document->CdsDocument();
    // The list may have changed during the wait, so the records are checked once more.
    if (!HasRecords() || !document->Active() || document->IsEmpty()) return;
    if (RecordMonitored()) {
        ShowInfo(Text("MonitoringCantDelete", "档案正在监护，不能删除！"));
        return;
    }
    const QString docId = ActionField(document, "doc_id");
    if (AssignedToBed(docId)) {
        ShowInfo(Text("MonitoringCantDelete2", "档案处于预装床状态，不能删除！"));
        return;
    }
    const auto answer = ShowMessageBox(nullptr, Text("Info", "提示"), Text("SureToDelete", "是否确定删除？"),
                                       QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                                       QMessageBox::Cancel);
    // Any answer but OK leaves the record as it is.
    if (answer != QMessageBox::Ok) return;
    TField* deleted = document->FindField(QStringLiteral("deleted"));
    if (!deleted) return;
    document->Edit();
    deleted->SetAsString(QStringLiteral("1"));
    // SaveDataSet checks the monitoring again, which covers a record put under monitoring while
    // the question was open. Without a send there is neither a log line nor a new search.
    if (!SaveDataSet(kTableDocument, document)) return;
    // The name stays out of the INFO line (personal data only at TRACE).
    const QString start = ActionField(document, "happen_time");
    const QString times = ActionField(document, "times");
    // Written once the request has been sent; the server's result is not known yet.
    KV_LOG_INFO("TFrmDocManager", "【档案删除】档案号:%s,开始监护时间:%s,次数:%s", docId.toUtf8().constData(),
                start.toUtf8().constData(), times.toUtf8().constData());
    KV_LOG_TRACE("TFrmDocManager", "【档案删除】姓名:%s,档案号:%s",
                 ActionField(m_Document->CdsPatient(), "name").toUtf8().constData(), docId.toUtf8().constData());
    (void)SendDocumentRequest(m_LastDocumentMode, m_LastDocumentText);
}
