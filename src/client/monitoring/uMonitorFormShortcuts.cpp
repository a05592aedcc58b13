// The monitoring window's shortcuts: the three-category assessment of the
// shown record, the patient-document form on a page, the analgesia/fetal
// tabs and the gestational age of a stopped record.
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

// True only for an open dataset with at least one row. Null, closed and empty ones all fail, so
// callers can go on to read fields.
bool ShortcutDataSetFilled(TClientDataSet* ds) {
    return ds && ds->Active() && !ds->IsEmpty();
}

}  // namespace

void TfrmMonitorForm::ConnectShortcuts() {
    const std::pair<QLabel*, void (TfrmMonitorForm::*)()> buttons[] = {
        {Toolbar->ImageThree, &TfrmMonitorForm::ImageThreeClick},
        {Toolbar->Image11, &TfrmMonitorForm::Image11Click},
        {Toolbar->ImageEditDoc, &TfrmMonitorForm::ImageEditDocClick},
        {Toolbar->ImageDiagnosis, &TfrmMonitorForm::ImageDiagnosisClick},
        {Toolbar->ImageEnergy, &TfrmMonitorForm::ImageEnergyClick},
    };
    for (const auto& [button, handler] : buttons) {
        TMonitorMouse::THandlers handlers;
        // The init capture gives each closure its own copy of the member pointer, and it is needed
        // because a structured binding cannot be captured by its plain name before C++20.
        handlers.Click = [this, handler = handler] { (this->*handler)(); };
        m_Mouse->Watch(button, std::move(handlers));
    }
    // The labels pass their mouse on to these panels.
    TMonitorMouse::THandlers headline;
    headline.DoubleClick = [this] { KVImagePanel1DblClick(); };
    m_Mouse->Watch(Header->KVImagePanel1, std::move(headline));
    TMonitorMouse::THandlers pressures;
    pressures.DoubleClick = [this] { panelBPLableDoubleClick(); };
    m_Mouse->Watch(panelBPLable, std::move(pressures));
    // The signal also fires when code changes the page, so RzPageControl1ScrolledTabs reaches
    // RzPageControl1Change without calling it.
    connect(RzPageControl1, &QTabWidget::currentChanged, this, &TfrmMonitorForm::RzPageControl1Change);
    // The timer's own interval goes through the hook and back, so it changes only when a hook is
    // set.
    TimerPageControl->setInterval(TMonitorTimers::Interval("TimerPageControl", TimerPageControl->interval()));
    connect(TimerPageControl, &QTimer::timeout, this, &TfrmMonitorForm::TimerPageControlTimer);
    connect(TimerSaveYz, &QTimer::timeout, this, &TfrmMonitorForm::TimerSaveYzTimer);
}

void TfrmMonitorForm::KVImagePanel1DblClick() {
    OpenDocumentPage(Toolbar->Image2, 0, false);
}

void TfrmMonitorForm::panelBPLableDoubleClick() {
    // A double click on the pressures has no toolbar button behind it, so none is passed.
    OpenDocumentPage(nullptr, 3, false);
}

void TfrmMonitorForm::Image11Click() {
    OpenDocumentPage(Toolbar->Image11, 5, true);
}

void TfrmMonitorForm::ImageEditDocClick() {
    OpenDocumentPage(Toolbar->ImageEditDoc, 10, false);
}

void TfrmMonitorForm::ImageDiagnosisClick() {
    OpenDocumentPage(Toolbar->ImageDiagnosis, 15, true);
}

void TfrmMonitorForm::ImageEnergyClick() {
    OpenDocumentPage(Toolbar->ImageEnergy, 16, true);
}

void TfrmMonitorForm::ImageThreeClick() {
    AnalyseRecord(RecordToAnalyse(), TAnalysis::Three);
}

void TfrmMonitorForm::RzPageControl1Change() {
    if (RzPageControl1->currentWidget() == TabSheetFetal) TimerPageControl->start();
    // Acts only while the chart has a click pending: it hides toolbars that are shown, or else
    // shows the set that fits the new page.
    ToggleToolbars();
}

void TfrmMonitorForm::RzPageControl1ScrolledTabs() {
    for (int i = 0; i < RzPageControl1->count(); ++i)
        if (i != RzPageControl1->currentIndex()) {
            // Selects the first page that is not the current one, which with two pages swaps them.
            // The return is essential: from page 1 the loop selects 0, and going on to i = 1 would
            // switch straight back.
            RzPageControl1->setCurrentIndex(i);
            return;
        }
}

void TfrmMonitorForm::TimerPageControlTimer() {
    // Stopping itself makes the timer fire once for each start.
    TimerPageControl->stop();
}

void TfrmMonitorForm::TimerSaveYzTimer() {
    // Works on the stopped copy alone; a live bed is left untouched.
    TBedDocument* copy = m_Record.Stopped();
    if (!copy) return;
    TClientDataSet* patient = copy->CdsPatient();
    if (!ShortcutDataSetFilled(patient)) return;
    TField* menses = patient->FindField(QStringLiteral("last_menses"));
    // The last menses are required for the age. The happen time is optional, and 0 is passed when
    // it cannot be read.
    if (!menses || menses->AsString().isEmpty()) return;
    TClientDataSet* document = copy->CdsDocument();
    TField* happen =
        ShortcutDataSetFilled(document) ? document->FindField(QStringLiteral("happen_time")) : nullptr;
    QString text;
    try {
        // A false result leaves the label as it was, as does an exception, which is logged below.
        if (!MonitorGestationalAge(menses->AsString(), happen ? happen->AsDateTime() : 0, text)) return;
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::TimerSaveYzTimer", "window %d, bed %d: gestational age not shown: %s",
                    m_MonitorNo, Document() ? Document()->BedNo() : -1, e.what());
        return;
    }
    // Skips setting and fitting the label when a tick brings the same text.
    if (Header->DBTextGP->text() == text) return;
    Header->DBTextGP->setText(text);
    Header->DBTextGP->adjustSize();
}
