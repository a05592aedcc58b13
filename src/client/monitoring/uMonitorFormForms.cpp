// The forms the monitoring window opens for its record: the patient-document
// form on a page, the scoring and expert analyses, the report and the
// partogram, for the live record and for the stopped copy. The forms belong
// to later subsystems and are made by class name; the checks, requests and
// waits before them run here.
#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uCommon.h"
#include "uBedDocumentForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"
#include "uMonitorMessages.h"

using namespace MonitorMessages;

namespace {

// At 750 samples for 10 minutes, one sample stands for 0.8 s. The check is inclusive: 750 passes,
// 749 is refused.
constexpr int kMinAnalysisSamples = 750;  // 10 minutes

// Gives an empty string for a null, closed or empty dataset and for a field it lacks, so a caller
// can't tell a missing row from an empty value. CheckAnalysisRecord uses this to treat both as no
// patient.
QString MonitorFormsField(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// A missing field and a null status both count as not printed; only a non-zero number counts as
// printed.
bool MonitorFormsPrinted(TClientDataSet* document) {
    if (!document || !document->Active() || document->IsEmpty()) return false;
    TField* f = document->FindField(QStringLiteral("print_status"));
    return f && !f->IsNull() && f->AsInteger() != 0;
}

// Deletes the form when the opening scope ends, early returns included, and not on a later turn of
// the event loop as deleteLater would.
struct TRecordFormDeleter {
    void operator()(QWidget* form) const { delete form; }
};
using TRecordFormHolder = std::unique_ptr<QWidget, TRecordFormDeleter>;

}  // namespace

// The returned interface drives the form, while widget is what the caller owns. A null return
// means there is no form to show, so the callers test it before they take ownership.
IBedDocumentForm* TfrmMonitorForm::MakeRecordForm(const QString& className, QWidget*& widget) {
    return MakeBedDocumentForm(*this, className, widget, "TfrmMonitorForm");
}

void TfrmMonitorForm::OpenDocumentForm(TBedDocument* doc, int page) {
    // The event carries only the document, so the page travels in the view state and has to be set
    // before the event is raised.
    ViewState(doc).SetTag(page);
    // The main window holds the patient-document form and opens it on the page.
    if (m_Events.OpenDocument)
        m_Events.OpenDocument(doc);
    else
        KV_LOG_DEBUG("TfrmMonitorForm::OpenDocumentForm", "window %d: no main window opens the form",
                     m_MonitorNo);
}

void TfrmMonitorForm::OpenDocumentPage(QLabel* button, int page, bool press) {
    if (press) TMonitorToolbar::PressButton(button);
    TBedDocument* doc = nullptr;
    // A live record goes first. If its bed is not started the method stops there and does not fall
    // back to the stopped copy.
    if (m_Record.Live()) {
        if (!CheckBedStarted()) return;
        doc = m_Record.Live();
    } else {
        doc = m_Record.Stopped();
    }
    if (!doc) return;
    TMonitorBusy busy(button);
    OpenDocumentForm(doc, page);
}

void TfrmMonitorForm::Image2Click() {
    // The window can be destroyed while the form is open, so the header is laid out only if this
    // pointer still holds it.
    QPointer<TfrmMonitorForm> self(this);
    OpenDocumentPage(Toolbar->Image2, 0, true);
    if (self) LayoutHeader();
}

void TfrmMonitorForm::Image5Click() {
    OpenDocumentPage(Toolbar->Image5, 1, true);
}

void TfrmMonitorForm::Image7Click() {
    OpenDocumentPage(Toolbar->Image7, 2, true);
}

void TfrmMonitorForm::N1Click() {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !m_DrawDocument) return;
    // The right-click's x becomes a position in the record, stored before Image5Click because the
    // events page opens inside that call.
    ViewState(doc).SetNewEventPos(m_DrawDocument->XToPos(Chart->m_Drag.RightClickX()));
    QPointer<TfrmMonitorForm> self(this);
    Image5Click();
    // The document outlives the window; the position is the events page's to read once.
    ViewState(doc).SetNewEventPos(0);
}

void TfrmMonitorForm::Image1Click() {
    TMonitorToolbar::PressButton(Toolbar->Image1);
    if (Toolbar->actMonitorSet->isEnabled()) actMonitorSetExecute();
}

void TfrmMonitorForm::actMonitorSetExecute() {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !CheckBedStarted()) return;
    // The auto-stop time is sent before the datasets are reloaded, so the message goes out even if
    // the reload fails and no page opens.
    SendMessageNode(AutoStopTime(GetGlobalMemPool(), *doc), "auto-stop time");
    TryReloadDocumentDatasets([this, doc](bool reloaded) {
        // By the time the reload answers, another record may be live. Comparing the pointer keeps
        // the page from opening for a record the window has left.
        if (!reloaded || m_Record.Live() != doc) return;
        TMonitorBusy busy(Toolbar->Image1);
        OpenDocumentForm(doc, 4);
    });
}

// Runs then once the patient dataset is open. The live record goes through WithDocumentDatasets; a
// stopped copy uses its open dataset at once, or requests the table and waits. A null document or
// a failed wait drops then, the latter with a message. An open dataset may still be empty, so
// callers check the row themselves.
void TfrmMonitorForm::EnsurePatient(TBedDocument* doc, std::function<void()> then) {
    if (!doc) return;
    if (!m_Record.IsStopped(doc)) {
        WithDocumentDatasets(doc, std::move(then));
        return;
    }
    if (doc->CdsPatient() && doc->CdsPatient()->Active()) {
        then();
        return;
    }
    RequestDataset(doc, kTablePatient, doc->GetPId().toInt());
    AwaitDataset(doc, &TBedDocument::CdsPatient, kDatasetWaitMs, [this, then = std::move(then)](bool opened) {
        if (opened)
            then();
        else
            ShowInfo(Text("NoDocument", "无法获取档案，请从档案管理界面进行操作"));
    });
}

// Here the stopped copy goes first, the reverse of OpenDocumentPage, and it needs no started bed.
// The null returned for a bed that is not started ends quietly in AnalyseRecord.
TBedDocument* TfrmMonitorForm::RecordToAnalyse() {
    if (TBedDocument* copy = m_Record.Stopped()) return copy;
    return CheckBedStarted() ? m_Record.Live() : nullptr;
}

void TfrmMonitorForm::CheckAnalysisRecord(TBedDocument* doc, std::function<void()> then) {
    EnsurePatient(doc, [this, doc, then = std::move(then)] {
        const bool stopped = m_Record.IsStopped(doc);
        // Only the live record has to have a patient: an empty p_id or the placeholder "1000"
        // sends the user to create one. A stopped copy skips this test but still has to pass the
        // length test below.
        if (!stopped) {
            const QString pid = MonitorFormsField(doc->CdsPatient(), "p_id");
            if (pid.isEmpty() || pid == QStringLiteral("1000")) {
                ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
                return;
            }
        }
        if (doc->DocWritePos() < kMinAnalysisSamples) {
            ShowInfo(Text("LackOfTime", "档案时间不足10分钟，不能分析."));
            return;
        }
        // A stopped copy whose document dataset is not open ends here without a message.
        if (!stopped || (doc->CdsDocument() && doc->CdsDocument()->Active())) then();
    });
}

// Runs after a modal form has closed, when the record may have changed, hence the Holds test
// first. For a record whose filed result closes it, UseTimeClose must be on: with it off nothing
// is saved and the picture stays, even if the document was printed. Otherwise a printed document
// is saved and the button gets its success picture.
void TfrmMonitorForm::AfterRecordForm(TBedDocument* doc, QLabel* button, const char* picture) {
    if (!m_Record.Holds(doc)) return;
    const bool closes = m_Record.Rules(doc).FiledResultCloses;
    if (closes && (!m_ClientConfig || !m_ClientConfig->UseTimeClose)) return;
    if (!MonitorFormsPrinted(doc->CdsDocument())) return;
    SaveDataset(doc, kTableDocument, doc->CdsDocument());
    // The timer belongs to the closing rule alone, and a second-screen window does not start it,
    // though it still saves and changes its picture.
    if (closes && !m_SecondScreen) TimerClose->start();
    LoadPicture(button, QString::fromLatin1(picture));
}

void TfrmMonitorForm::AnalyseRecord(TBedDocument* doc, TAnalysis analysis) {
    if (!doc) return;
    CheckAnalysisRecord(doc, [this, doc, analysis] {
        // The scoring of the live record reads its analysed events afresh.
        if (m_Record.IsStopped(doc) || analysis != TAnalysis::Basic) {
            OpenAnalysisForm(doc, analysis);
            return;
        }
        // The old rows are closed before the request, so that the wait below ends on the new
        // answer and not on a dataset still open from before.
        if (TClientDataSet* ds = doc->CdsDocumentAnalyseEvent()) ds->Close();
        RequestDataset(doc, kTableAnalyseEvent, 0);
        AwaitDataset(doc, &TBedDocument::CdsDocumentAnalyseEvent, kDatasetWaitMs,
                     [this, doc, analysis](bool opened) {
                         if (!opened) {
                             ShowInfo(Text("time_out", "获取数据超时!"));
                             return;
                         }
                         OpenAnalysisForm(doc, analysis);
                     });
    });
}

void TfrmMonitorForm::OpenAnalysisForm(TBedDocument* doc, TAnalysis analysis) {
    struct TAnalysisForm {
        const char* ClassName;
        QLabel* Button;
        QPointer<QWidget>* Open;
        const char* Picture;
        bool SavesResult;  // the form gets the save mode of the record's kind
    };
    // The rows are picked by the numeric value of TAnalysis, so their order must follow the enum.
    // A new analysis needs its row at the matching place.
    const TAnalysisForm forms[] = {
        {"TFrmBaseAnalyse", Toolbar->Image12, &m_BaseAnalyse, "basesuccess.png", true},
        {"TFrmAdvancedAnalyse", Toolbar->Image16, &m_AdvancedAnalyse, "highsuccess.png", false},
        {"TFrmThreeAnalyse", Toolbar->ImageThree, &m_ThreeAnalyse, "Threesuccess.png", true},
    };
    const TAnalysisForm& made = forms[static_cast<int>(analysis)];
    QPointer<TfrmMonitorForm> self(this);
    const bool scoresLive = !m_Record.IsStopped(doc) && analysis == TAnalysis::Basic;
    // Declared before the form's holder and therefore destroyed after it: the form is deleted
    // first, and only then is the button released.
    TMonitorBusy busy(made.Button);
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QString::fromLatin1(made.ClassName), widget);
    if (!form) return;
    TRecordFormHolder holder(widget);
    *made.Open = widget;
    form->SetBedDocument(doc);
    if (made.SavesResult) form->SetSaveMode(m_Record.Rules(doc).SaveMode);
    if (scoresLive) {
        // The callbacks hold the guarded pointer, not this, because the form can call them after
        // the window is gone. A save then answers false.
        form->SetReloadEvent([self] {
            if (self) self->ReloadBaseAnalysis();
        });
        form->SetSaveEvent([self] { return self && self->SaveBaseAnalysis(); });
    }
    form->ShowModal();
    // made.Open points at a member of the window, so nothing reached through it may be touched
    // once the window is destroyed.
    if (!self) return;
    *made.Open = nullptr;
    AfterRecordForm(doc, made.Button, made.Picture);
}

void TfrmMonitorForm::Image12Click() {
    TMonitorToolbar::PressButton(Toolbar->Image12);
    AnalyseRecord(RecordToAnalyse(), TAnalysis::Basic);
}

void TfrmMonitorForm::Image16Click() {
    TMonitorToolbar::PressButton(Toolbar->Image16);
    AnalyseRecord(RecordToAnalyse(), TAnalysis::Advanced);
}

void TfrmMonitorForm::RunReportForm(TBedDocument* doc) {
    if (m_ClientConfig) m_ClientConfig->ReportModel = 1;  // the built-in report form
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QStringLiteral("TFrmPrintReportForm"), widget);
    if (!form) return;
    TRecordFormHolder holder(widget);
    QPointer<TfrmMonitorForm> self(this);
    // Points at the form while it is open. It is cleared before the holder deletes the widget at
    // the end of this method, so it is not left on a deleted form.
    m_PrintForm = widget;
    form->SetBedDocument(doc);
    form->ShowModal();
    if (self) m_PrintForm = nullptr;
}

// For a stopped copy this is EnsurePatient. For the live record the dataset must also have a row,
// and if it is closed the datasets are reloaded first. The row test sits in one callback, so both
// ways into it, at once or after the reload, apply the same rule.
void TfrmMonitorForm::EnsurePrintPatient(TBedDocument* doc, std::function<void()> then) {
    if (m_Record.IsStopped(doc)) {
        EnsurePatient(doc, std::move(then));
        return;
    }
    auto patientOpen = [this, doc, then = std::move(then)] {
        if (!m_Record.Holds(doc)) return;
        if (doc->CdsPatient()->IsEmpty()) {
            ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
            return;
        }
        then();
    };
    if (doc->CdsPatient()->Active()) {
        patientOpen();
        return;
    }
    TryReloadDocumentDatasets([this, patientOpen = std::move(patientOpen)](bool reloaded) {
        if (!reloaded)
            ShowInfo(Text("OutOfTime", "系统超时，请重新操作"));
        else
            patientOpen();
    });
}

// The two kinds of record treat a timeout differently: a stopped copy goes on to the report
// without its patient as long as the window still holds it, while the live record goes on only if
// its analysed events opened.
void TfrmMonitorForm::LoadPrintTables(TBedDocument* doc, const QString& pid, std::function<void()> then) {
    if (m_Record.IsStopped(doc)) {
        // The copy's patient read again for the report, which opens after the
        // wait (2.02 s) whether the patient came or not.
        doc->CdsPatient()->Close();
        RequestDataset(doc, kTablePatient, pid.toInt());
        AwaitDataset(doc, &TBedDocument::CdsPatient, kStoppedPrintPatientWaitMs,
                     [this, doc, then = std::move(then)](bool) {
                         if (m_Record.Holds(doc)) then();
                     });
        return;
    }
    if (TClientDataSet* ds = doc->CdsDocumentBPList()) ds->Close();
    if (TClientDataSet* ds = doc->CdsDocumentAnalyseEvent()) ds->Close();
    // Two tables are requested but only the analysed events are waited for, so their arrival alone
    // decides whether the report opens.
    RequestDataset(doc, kTableBpList, 0);
    RequestDataset(doc, kTableAnalyseEvent, 0);
    // No events in time (5.005 s): no report, without a word.
    AwaitDataset(doc, &TBedDocument::CdsDocumentAnalyseEvent, kPrintEventsWaitMs,
                 [then = std::move(then)](bool opened) {
                     if (opened) then();
                 });
}

void TfrmMonitorForm::PrintRecord(TBedDocument* doc) {
    EnsurePrintPatient(doc, [this, doc] {
        if (!m_Record.Holds(doc)) return;
        const QString pid = MonitorFormsField(doc->CdsDocument(), "p_id");
        // A placeholder patient gets no report; the patient-document form opens on page 0 instead.
        if (pid == QStringLiteral("1000")) {
            Image2Click();
            return;
        }
        LoadPrintTables(doc, pid, [this, doc] {
            QPointer<TfrmMonitorForm> self(this);
            RunReportForm(doc);
            // A copy whose patient is the placeholder still is no filed result.
            if (!self || (m_Record.IsStopped(doc) && doc->GetPId() == QStringLiteral("1000"))) return;
            AfterRecordForm(doc, Toolbar->Image3, "printsuccess.png");
        });
    });
}

void TfrmMonitorForm::Image3Click() {
    TMonitorToolbar::PressButton(Toolbar->Image3);
    if (!Toolbar->actMonitorPrint->isEnabled()) return;
    // Catches what is thrown before this handler returns. Callbacks that a wait or reload runs
    // later, from the event loop, are outside this try.
    try {
        if (m_Record.Live())
            actMonitorPrintExecute();
        else if (TBedDocument* copy = m_Record.Stopped())
            PrintRecord(copy);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::Image3Click", "%s", e.what());
    }
}

void TfrmMonitorForm::actMonitorPrintExecute() {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !CheckBedStarted()) return;
    PrintRecord(doc);
}

void TfrmMonitorForm::Image10Click() {
    TMonitorToolbar::PressButton(Toolbar->Image10);
    if (Toolbar->actMonitorPartogram->isEnabled()) actMonitorPartogramExecute();
}

void TfrmMonitorForm::actMonitorPartogramExecute() {
    TBedDocument* doc = m_Record.Live();
    if (!CheckBedStarted() || !doc) return;
    // The datasets may open after a delay, so the live record is compared again before the
    // partogram starts.
    WithDocumentDatasets(doc, [this, doc] {
        if (m_Record.Live() == doc) OpenPartogram(doc);
    });
}

void TfrmMonitorForm::OpenPartogram(TBedDocument* doc) {
    if (!doc->CdsPatient()->Active() || doc->CdsPatient()->IsEmpty()) {
        ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
        return;
    }
    // All three are closed first so that no old rows pass for the new answer. Only the last one
    // requested, the points, is waited for below.
    for (TClientDataSet* ds :
         {doc->CdsGraphPartogram(), doc->CdsGraphPartogramTime(), doc->CdsGraphPartogramPoint()})
        if (ds) ds->Close();
    for (std::uint8_t table : {kTablePartogram, kTablePartogramTime, kTablePartogramPoint})
        RequestDataset(doc, table, 0);
    // The button stays disabled while the window waits (3.02 s) and the form is open.
    auto busy = std::make_shared<TMonitorBusy>(Toolbar->Image10);
    AwaitDataset(doc, &TBedDocument::CdsGraphPartogramPoint, kDatasetWaitMs, [this, doc, busy](bool opened) {
        if (!opened) {
            ShowInfo(Text("TimeOut", "获取数据超时！"));
            return;
        }
        RunPartogramForm(doc);
    });
}

void TfrmMonitorForm::RunPartogramForm(TBedDocument* doc) {
    QPointer<TfrmMonitorForm> self(this);
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QStringLiteral("TFrmPartogram"), widget);
    if (!form) return;
    TRecordFormHolder holder(widget);
    // The save goes to the record that is live at the moment of saving. With the window gone the
    // callback answers true without saving.
    form->SetDatasetSaveEvent([self](int table, TClientDataSet* dataset) {
        return self ? self->SaveDataset(self->m_Record.Live(), table, dataset) : true;
    });
    form->SetBedDocument(doc);
    form->ShowModal();
}
