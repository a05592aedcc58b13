// The monitoring window's shortcuts: the three-category assessment of the
// live record or its stopped copy, the patient-document form on a page, the
// analgesia/fetal tabs and the gestational age of a stopped record.
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedDocumentForm.h"
#include "uClientDataSet.h"
#include "uLog.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"
#include "uMonitorMessages.h"
#include "uMonitorValues.h"

using namespace MonitorMessages;

namespace {

constexpr int kThreeAnalyseMinPoints = 750;  // 10 minutes

bool ShortcutDataSetFilled(TClientDataSet* ds) {
    return ds && ds->Active() && !ds->IsEmpty();
}

}  // namespace

void TfrmMonitorForm::ConnectShortcuts() {
    const std::pair<QLabel*, void (TfrmMonitorForm::*)()> buttons[] = {
        {ImageThree, &TfrmMonitorForm::ImageThreeClick},
        {Image11, &TfrmMonitorForm::Image11Click},
        {ImageEditDoc, &TfrmMonitorForm::ImageEditDocClick},
        {ImageDiagnosis, &TfrmMonitorForm::ImageDiagnosisClick},
        {ImageEnergy, &TfrmMonitorForm::ImageEnergyClick},
    };
    for (const auto& [button, handler] : buttons) {
        TMonitorMouse::THandlers handlers;
        handlers.Click = [this, handler = handler] { (this->*handler)(); };
        m_Mouse->Watch(button, std::move(handlers));
    }
    // The labels pass their mouse on to these panels.
    TMonitorMouse::THandlers headline;
    headline.DoubleClick = [this] { KVImagePanel1DblClick(); };
    m_Mouse->Watch(KVImagePanel1, std::move(headline));
    TMonitorMouse::THandlers pressures;
    pressures.DoubleClick = [this] { panelBPLableDoubleClick(); };
    m_Mouse->Watch(panelBPLable, std::move(pressures));
    connect(RzPageControl1, &QTabWidget::currentChanged, this, &TfrmMonitorForm::RzPageControl1Change);
    TimerPageControl->setInterval(TMonitorTimers::Interval("TimerPageControl", TimerPageControl->interval()));
    connect(TimerPageControl, &QTimer::timeout, this, &TfrmMonitorForm::TimerPageControlTimer);
    connect(TimerSaveYz, &QTimer::timeout, this, &TfrmMonitorForm::TimerSaveYzTimer);
}

void TfrmMonitorForm::KVImagePanel1DblClick() {
    OpenDocumentPage(Image2, 0, false);
}

void TfrmMonitorForm::panelBPLableDoubleClick() {
    OpenDocumentPage(nullptr, 3, false);
}

void TfrmMonitorForm::Image11Click() {
    OpenDocumentPage(Image11, 5, true);
}

void TfrmMonitorForm::ImageEditDocClick() {
    OpenDocumentPage(ImageEditDoc, 10, false);
}

void TfrmMonitorForm::ImageDiagnosisClick() {
    OpenDocumentPage(ImageDiagnosis, 15, true);
}

void TfrmMonitorForm::ImageEnergyClick() {
    OpenDocumentPage(ImageEnergy, 16, true);
}

void TfrmMonitorForm::ImageThreeClick() {
    if (m_StoppedDocument) {
        OpenThreeAnalyseStopped();
        return;
    }
    if (!CheckBedStarted() || !m_BedDocument) return;
    TBedDocument* doc = m_BedDocument;
    WithDocumentDatasets(doc, [this, doc] { OpenThreeAnalyse(doc); });
}

void TfrmMonitorForm::OpenThreeAnalyse(TBedDocument* doc) {
    QPointer<TfrmMonitorForm> self(this);
    TClientDataSet* patient = doc->CdsPatient();
    TField* pid = ShortcutDataSetFilled(patient) ? patient->FindField(QStringLiteral("p_id")) : nullptr;
    if (!pid || pid->AsString() == QStringLiteral("1000")) {
        ShowInfo(Text("PleaseCreateDocument", "请先建立档案."));
        return;
    }
    if (doc->DocWritePos() < kThreeAnalyseMinPoints) {
        ShowInfo(Text("LackOfTime", "档案时间不足10分钟，不能分析."));
        return;
    }
    TMonitorBusy busy(ImageThree);
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QStringLiteral("TFrmThreeAnalyse"), widget);
    if (!form) return;
    std::unique_ptr<QWidget> holder(widget);
    m_ThreeAnalyse = widget;
    form->SetBedDocument(doc);
    form->SetSaveMode(0);
    form->ShowModal();
    if (!self) return;
    m_ThreeAnalyse = nullptr;
    AfterLiveRecordForm(doc, ImageThree, "Threesuccess.png");
}

void TfrmMonitorForm::OpenThreeAnalyseStopped() {
    TBedDocument* copy = m_StoppedDocument.get();
    if (!copy) return;
    EnsureStoppedPatient([this, copy] { OpenThreeAnalyseCopy(copy); });
}

void TfrmMonitorForm::OpenThreeAnalyseCopy(TBedDocument* copy) {
    if (copy->DocWritePos() < kThreeAnalyseMinPoints) {
        ShowInfo(Text("LackOfTime", "档案时间不足10分钟，不能分析."));
        return;
    }
    if (!copy->CdsDocument() || !copy->CdsDocument()->Active()) return;
    QPointer<TfrmMonitorForm> self(this);
    TMonitorBusy busy(ImageThree);
    QWidget* widget = nullptr;
    IBedDocumentForm* form = MakeRecordForm(QStringLiteral("TFrmThreeAnalyse"), widget);
    if (!form) return;
    std::unique_ptr<QWidget> holder(widget);
    m_ThreeAnalyse = widget;
    form->SetBedDocument(copy);
    form->SetSaveMode(1);
    form->ShowModal();
    if (!self) return;
    m_ThreeAnalyse = nullptr;
    AfterStoppedRecordForm(copy, ImageThree, "Threesuccess.png");
}

void TfrmMonitorForm::RzPageControl1Change() {
    if (RzPageControl1->currentWidget() == TabSheetFetal) TimerPageControl->start();
    ToggleToolbars();
}

void TfrmMonitorForm::RzPageControl1ScrolledTabs() {
    for (int i = 0; i < RzPageControl1->count(); ++i)
        if (i != RzPageControl1->currentIndex()) {
            RzPageControl1->setCurrentIndex(i);
            return;
        }
}

void TfrmMonitorForm::TimerPageControlTimer() {
    TimerPageControl->stop();
}

void TfrmMonitorForm::TimerSaveYzTimer() {
    TBedDocument* copy = m_StoppedDocument.get();
    if (!copy) return;
    TClientDataSet* patient = copy->CdsPatient();
    if (!ShortcutDataSetFilled(patient)) return;
    TField* menses = patient->FindField(QStringLiteral("last_menses"));
    if (!menses || menses->AsString().isEmpty()) return;
    TClientDataSet* document = copy->CdsDocument();
    TField* happen =
        ShortcutDataSetFilled(document) ? document->FindField(QStringLiteral("happen_time")) : nullptr;
    QString text;
    try {
        if (!MonitorGestationalAge(menses->AsString(), happen ? happen->AsDateTime() : 0, text)) return;
    } catch (const std::exception& e) {
        KV_LOG_DEBUG("TfrmMonitorForm::TimerSaveYzTimer", "%s", e.what());
        return;
    }
    if (DBTextGP->text() == text) return;
    DBTextGP->setText(text);
    DBTextGP->adjustSize();
}
