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

constexpr int kMinAnalysisSamples = 750;  // 10 minutes

QString MonitorFormsField(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

bool MonitorFormsPrinted(TClientDataSet* document) {
    if (!document || !document->Active() || document->IsEmpty()) return false;
    TField* f = document->FindField(QStringLiteral("print_status"));
    return f && !f->IsNull() && f->AsInteger() != 0;
}

struct TRecordFormDeleter {
    void operator()(QWidget* form) const { delete form; }
};
using TRecordFormHolder = std::unique_ptr<QWidget, TRecordFormDeleter>;

}  // namespace

IBedDocumentForm* TfrmMonitorForm::MakeRecordForm(const QString& className, QWidget*& widget) {
    widget = TClientFormRegistry::Create(className, this, nullptr);
    auto* form = dynamic_cast<IBedDocumentForm*>(widget);
    if (form) return form;
    delete widget;
    widget = nullptr;
    KV_LOG_WARN("TfrmMonitorForm", "no form is registered for %s", className.toUtf8().constData());
    QString text = Text("FormNotAvailable", "此功能尚未提供：%s");
    text.replace(QStringLiteral("%s"), className);
    ShowInfo(text);
    return nullptr;
}

void TfrmMonitorForm::OpenDocumentForm(TBedDocument* doc, int page) {
    doc->SetTag(page);
    // The main window holds the patient-document form and opens it on the page.
    if (m_Events.OpenDocument)
        m_Events.OpenDocument(doc);
    else
        KV_LOG_DEBUG("TfrmMonitorForm::OpenDocumentForm", "window %d: no main window opens the form",
                     m_MonitorNo);
}

void TfrmMonitorForm::OpenDocumentPage(QLabel* button, int page, bool press) {
    if (press) PressButton(button);
    TBedDocument* doc = nullptr;
    if (m_BedDocument) {
        if (!CheckBedStarted()) return;
        doc = m_BedDocument;
    } else {
        doc = m_StoppedDocument.get();
    }
    if (!doc) return;
    TMonitorBusy busy(button);
    OpenDocumentForm(doc, page);
}

void TfrmMonitorForm::Image2Click() {
    QPointer<TfrmMonitorForm> self(this);
    OpenDocumentPage(Image2, 0, true);
    if (self) LayoutHeader();
}

void TfrmMonitorForm::Image5Click() {
    OpenDocumentPage(Image5, 1, true);
}

void TfrmMonitorForm::Image7Click() {
    OpenDocumentPage(Image7, 2, true);
}

void TfrmMonitorForm::N1Click() {
    TBedDocument* doc = m_BedDocument;
    if (!doc || !m_DrawDocument) return;
    doc->SetNewEventPos(m_DrawDocument->XToPos(m_Drag.RightClickX()));
    Image5Click();
    // The document outlives the window; the position is the events page's to read once.
    doc->SetNewEventPos(0);
}

void TfrmMonitorForm::Image1Click() {
    PressButton(Image1);
    if (actMonitorSet->isEnabled()) actMonitorSetExecute();
}

void TfrmMonitorForm::actMonitorSetExecute() {
    TBedDocument* doc = m_BedDocument;
    if (!doc || !CheckBedStarted()) return;
    SendMessageNode(AutoStopTime(GetGlobalMemPool(), *doc), "auto-stop time");
    TryReloadDocumentDatasets([this, doc](bool reloaded) {
        if (!reloaded || m_BedDocument != doc) return;
        TMonitorBusy busy(Image1);
        OpenDocumentForm(doc, 4);
    });
}

void TfrmMonitorForm::CheckAnalysisRecord(TBedDocument* doc, std::function<void()> then) {
    WithDocumentDatasets(doc, [this, doc, then = std::move(then)] {
        const QString pid = MonitorFormsField(doc->CdsPatient(), "p_id");
        if (pid.isEmpty() || pid == QStringLiteral("1000")) {
            ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
            return;
        }
        if (doc->DocWritePos() < kMinAnalysisSamples) {
            ShowInfo(Text("LackOfTime", "档案时间不足10分钟，不能分析."));
            return;
        }
        then();
    });
}

void TfrmMonitorForm::AfterLiveRecordForm(TBedDocument* doc, QLabel* button, const char* picture) {
    if (m_BedDocument != doc || !MonitorFormsPrinted(doc->CdsDocument())) return;
    SaveBedDataset(kTableDocument, doc->CdsDocument());
    LoadPicture(button, QString::fromLatin1(picture));
}

void TfrmMonitorForm::Image12Click() {
    PressButton(Image12);
    if (m_StoppedDocument) {
        AnalyseStoppedBasic();
        return;
    }
    if (!CheckBedStarted()) return;
    TBedDocument* doc = m_BedDocument;
    CheckAnalysisRecord(doc, [this, doc] {
        if (TClientDataSet* ds = doc->CdsDocumentAnalyseEvent()) ds->Close();
        RequestBedDataset(kTableAnalyseEvent, 0);
        AwaitLiveDataset(doc, &TBedDocument::CdsDocumentAnalyseEvent, kDatasetWaitMs, kDatasetCheckMs,
                         [this, doc](bool opened) {
                             if (!opened) {
                                 ShowInfo(Text("time_out", "获取数据超时!"));
                                 return;
                             }
                             OpenBaseAnalysis(doc);
                         });
    });
}

void TfrmMonitorForm::OpenBaseAnalysis(TBedDocument* doc) {
    QPointer<TfrmMonitorForm> self(this);
    TMonitorBusy busy(Image12);
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QStringLiteral("TFrmBaseAnalyse"), widget);
    if (!form) return;
    TRecordFormHolder holder(widget);
    m_BaseAnalyse = widget;
    form->SetBedDocument(doc);
    form->SetSaveMode(0);
    form->SetReloadEvent([self] {
        if (self) self->ReloadBaseAnalysis();
    });
    form->SetSaveEvent([self] { return self && self->SaveBaseAnalysis(); });
    form->ShowModal();
    if (!self) return;
    m_BaseAnalyse = nullptr;
    AfterLiveRecordForm(doc, Image12, "basesuccess.png");
}

void TfrmMonitorForm::Image16Click() {
    PressButton(Image16);
    if (m_StoppedDocument) {
        AnalyseStoppedAdvanced();
        return;
    }
    if (!CheckBedStarted()) return;
    TBedDocument* doc = m_BedDocument;
    CheckAnalysisRecord(doc, [this, doc] {
        QPointer<TfrmMonitorForm> self(this);
        TMonitorBusy busy(Image16);
        QWidget* widget = nullptr;
        IBedDocumentForm* form = MakeRecordForm(QStringLiteral("TFrmAdvancedAnalyse"), widget);
        if (!form) return;
        TRecordFormHolder holder(widget);
        m_AdvancedAnalyse = widget;
        form->SetBedDocument(doc);
        form->ShowModal();
        if (!self) return;
        m_AdvancedAnalyse = nullptr;
        AfterLiveRecordForm(doc, Image16, "highsuccess.png");
    });
}

void TfrmMonitorForm::EnsureStoppedPatient(std::function<void()> then) {
    TBedDocument* copy = m_StoppedDocument.get();
    if (!copy) return;
    if (copy->CdsPatient() && copy->CdsPatient()->Active()) {
        then();
        return;
    }
    RequestStoppedDataset(kTablePatient, copy->GetPId().toInt());
    AwaitStoppedDataset(&TBedDocument::CdsPatient, kDatasetWaitMs, kDatasetCheckMs,
                        [this, copy, then = std::move(then)](bool opened) {
                            if (opened && m_StoppedDocument.get() == copy)
                                then();
                            else if (!opened)
                                ShowInfo(Text("NoDocument", "无法获取档案，请从档案管理界面进行操作"));
                        });
}

void TfrmMonitorForm::AfterStoppedRecordForm(TBedDocument* copy, QLabel* button, const char* picture) {
    if (m_StoppedDocument.get() != copy || !m_ClientConfig || !m_ClientConfig->UseTimeClose) return;
    if (!MonitorFormsPrinted(copy->CdsDocument())) return;
    SaveStoppedDataset(kTableDocument, copy->CdsDocument());
    if (!m_SecondScreen) TimerClose->start();
    LoadPicture(button, QString::fromLatin1(picture));
}

void TfrmMonitorForm::AnalyseStopped(bool basic) {
    TBedDocument* copy = m_StoppedDocument.get();
    if (!copy) return;
    EnsureStoppedPatient([this, copy, basic] { AnalyseStoppedCopy(copy, basic); });
}

void TfrmMonitorForm::AnalyseStoppedCopy(TBedDocument* copy, bool basic) {
    if (copy->DocWritePos() < kMinAnalysisSamples) {
        ShowInfo(Text("LackOfTime", "档案时间不足10分钟，不能分析."));
        return;
    }
    if (!copy->CdsDocument() || !copy->CdsDocument()->Active()) return;
    QPointer<TfrmMonitorForm> self(this);
    QLabel* button = basic ? Image12 : Image16;
    TMonitorBusy busy(button);
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(
        basic ? QStringLiteral("TFrmBaseAnalyse") : QStringLiteral("TFrmAdvancedAnalyse"), widget);
    if (!form) return;
    TRecordFormHolder holder(widget);
    (basic ? m_BaseAnalyse : m_AdvancedAnalyse) = widget;
    form->SetBedDocument(copy);
    if (basic) form->SetSaveMode(1);
    form->ShowModal();
    if (!self) return;
    (basic ? m_BaseAnalyse : m_AdvancedAnalyse) = nullptr;
    AfterStoppedRecordForm(copy, button, basic ? "basesuccess.png" : "highsuccess.png");
}

void TfrmMonitorForm::AnalyseStoppedBasic() {
    AnalyseStopped(true);
}

void TfrmMonitorForm::AnalyseStoppedAdvanced() {
    AnalyseStopped(false);
}

void TfrmMonitorForm::RunReportForm(TBedDocument* doc) {
    if (m_ClientConfig) m_ClientConfig->ReportModel = 1;  // the built-in report form
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QStringLiteral("TFrmPrintReportForm"), widget);
    if (!form) return;
    TRecordFormHolder holder(widget);
    QPointer<TfrmMonitorForm> self(this);
    m_PrintForm = widget;
    form->SetBedDocument(doc);
    form->ShowModal();
    if (self) m_PrintForm = nullptr;
}

void TfrmMonitorForm::PrintStoppedRecord() {
    TBedDocument* copy = m_StoppedDocument.get();
    if (!copy) return;
    EnsureStoppedPatient([this, copy] {
        const QString pid = MonitorFormsField(copy->CdsDocument(), "p_id");
        if (pid == QStringLiteral("1000")) {
            Image2Click();
            return;
        }
        copy->CdsPatient()->Close();
        RequestStoppedDataset(kTablePatient, pid.toInt());
        // The report opens after the wait (2.02 s) whether the patient came or not.
        AwaitStoppedDataset(&TBedDocument::CdsPatient, kStoppedPrintPatientWaitMs, kDatasetCheckMs,
                            [this, copy](bool) {
                                if (m_StoppedDocument.get() != copy) return;
                                QPointer<TfrmMonitorForm> self(this);
                                RunReportForm(copy);
                                if (!self || copy->GetPId() == QStringLiteral("1000")) return;
                                AfterStoppedRecordForm(copy, Image3, "printsuccess.png");
                            });
    });
}

void TfrmMonitorForm::Image3Click() {
    PressButton(Image3);
    if (!actMonitorPrint->isEnabled()) return;
    try {
        if (m_BedDocument)
            actMonitorPrintExecute();
        else if (m_StoppedDocument)
            PrintStoppedRecord();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::Image3Click", "%s", e.what());
    }
}

void TfrmMonitorForm::actMonitorPrintExecute() {
    TBedDocument* doc = m_BedDocument;
    if (!doc || !CheckBedStarted()) return;
    if (doc->CdsPatient()->Active()) {
        PrintLiveRecord(doc);
        return;
    }
    TryReloadDocumentDatasets([this, doc](bool reloaded) {
        if (!reloaded)
            ShowInfo(Text("OutOfTime", "系统超时，请重新操作"));
        else if (m_BedDocument == doc)
            PrintLiveRecord(doc);
    });
}

void TfrmMonitorForm::PrintLiveRecord(TBedDocument* doc) {
    if (doc->CdsPatient()->IsEmpty()) {
        ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
        return;
    }
    if (MonitorFormsField(doc->CdsDocument(), "p_id") == QStringLiteral("1000")) {
        Image2Click();
        return;
    }
    if (TClientDataSet* ds = doc->CdsDocumentBPList()) ds->Close();
    if (TClientDataSet* ds = doc->CdsDocumentAnalyseEvent()) ds->Close();
    RequestBedDataset(kTableBpList, 0);
    RequestBedDataset(kTableAnalyseEvent, 0);
    // No events in time (5.005 s): no report, without a word.
    AwaitLiveDataset(doc, &TBedDocument::CdsDocumentAnalyseEvent, kPrintEventsWaitMs, kDatasetCheckMs,
                     [this, doc](bool opened) {
                         if (!opened) return;
                         QPointer<TfrmMonitorForm> self(this);
                         RunReportForm(doc);
                         if (self) AfterLiveRecordForm(doc, Image3, "printsuccess.png");
                     });
}

void TfrmMonitorForm::Image10Click() {
    PressButton(Image10);
    if (actMonitorPartogram->isEnabled()) actMonitorPartogramExecute();
}

void TfrmMonitorForm::actMonitorPartogramExecute() {
    TBedDocument* doc = m_BedDocument;
    if (!CheckBedStarted() || !doc) return;
    WithDocumentDatasets(doc, [this, doc] { OpenPartogram(doc); });
}

void TfrmMonitorForm::OpenPartogram(TBedDocument* doc) {
    if (!doc->CdsPatient()->Active() || doc->CdsPatient()->IsEmpty()) {
        ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
        return;
    }
    for (TClientDataSet* ds :
         {doc->CdsGraphPartogram(), doc->CdsGraphPartogramTime(), doc->CdsGraphPartogramPoint()})
        if (ds) ds->Close();
    for (std::uint8_t table : {kTablePartogram, kTablePartogramTime, kTablePartogramPoint})
        RequestBedDataset(table, 0);
    // The button stays disabled while the window waits (3.02 s) and the form is open.
    auto busy = std::make_shared<TMonitorBusy>(Image10);
    AwaitLiveDataset(doc, &TBedDocument::CdsGraphPartogramPoint, kDatasetWaitMs, kDatasetCheckMs,
                     [this, doc, busy](bool opened) {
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
    form->SetDatasetSaveEvent([self](int table, TClientDataSet* dataset) {
        return self ? self->SaveBedDataset(table, dataset) : true;
    });
    form->SetBedDocument(doc);
    form->ShowModal();
}
