// The monitoring window's toolbar commands: the toolbars shown by a click on
// the chart and hidden by the next one, the precondition of every command,
// the unit-control and analysis toolbars and the bed-button panel.
#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uLog.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"

void TfrmMonitorForm::ImageCTGClick() {
    try {
        // The bed is selected before the highlight is cleared, and the toolbars come last.
        // Callbacks that are not set are skipped, and on the second screen a click brings up no
        // toolbars. An exception from a callback is logged here and skips the steps after it.
        if (m_Events.SelectBed) m_Events.SelectBed();
        if (m_Events.ClearHighlight) m_Events.ClearHighlight();
        if (!m_SecondScreen) ToggleToolbars();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::ImageCTGClick", "%s", e.what());
    }
}

void TfrmMonitorForm::ToggleToolbars() {
    // Both a click on the chart and a change of tab page come through here. Without a pending
    // click the toolbars stay as they are.
    if (!Chart->m_Drag.ClickPending()) return;
    if (Toolbar->Shown()) {
        HideToolbars();
        return;
    }
    const bool fetalTab = RzPageControl1->currentWidget() == TabSheetFetal;
    const bool analgesiaPanel = !PanelAnalgesia->isHidden();
    // The argument is false only when the analgesia panel is shown and a page other than the fetal
    // one is in front.
    Toolbar->ShowToolbar(!analgesiaPanel || fetalTab);
    if (m_Events.ToolbarsShown) m_Events.ToolbarsShown();
    // Starting an active timer begins its interval again, so using the toolbars puts off the
    // return to the tile. When the timer is not running, it is not started.
    if (Chart->TimerReduce->isActive()) Chart->TimerReduce->start();
}

void TfrmMonitorForm::ShowMainToolbar() {
    Toolbar->ShowMainToolbar();
}

void TfrmMonitorForm::LoadToolbarPictures() {
    // The start, settings, unit-control and analysis buttons follow their
    // state (RefreshStatePictures); the analysis results replace theirs.
    const std::pair<QLabel*, const char*> pictures[] = {
        {Toolbar->Image3, "PrintReport.png"},        {Toolbar->Image2, "EditDocument.png"},
        {Toolbar->Image5, "EventOperate.png"},       {Toolbar->Image7, "AlarmRecord.png"},
        {Toolbar->Image10, "Partogram.png"},         {Toolbar->Image11, "DoctorSet.png"},
        {Toolbar->imgChangeBed, "ChangeBed.png"},    {Toolbar->Image15, "TocoZero.png"},
        {Toolbar->Image18, "AlarmMute.png"},         {Toolbar->Image19, "AlarmReset.png"},
        {Toolbar->Image20, "ToolbarExit.png"},       {Toolbar->Image12, "BasicAnalysis.png"},
        {Toolbar->Image16, "AdvancedAnalysis.png"},  {Toolbar->ImageThree, "ThreeCategory.png"},
        {Toolbar->ImageEditDoc, "EditDocument.png"}, {Toolbar->ImageDiagnosis, "Prescription.png"},
        {Toolbar->ImageEnergy, "EnergySet.png"},
    };
    // A picture that does not load does not stop the others. The names are collected and logged in
    // a single line.
    QStringList missing;
    for (const auto& [button, file] : pictures)
        if (!LoadPicture(button, QString::fromLatin1(file))) missing << QString::fromLatin1(file);
    if (!missing.isEmpty())
        KV_LOG_WARN("TfrmMonitorForm::LoadToolbarPictures", "pictures missing in %s: %s",
                    qPrintable(PicturePath(QString())), qPrintable(missing.join(QLatin1Char(' '))));
}

void TfrmMonitorForm::HideToolbars() {
    Toolbar->HideToolbars();
}

bool TfrmMonitorForm::CheckBedStarted() {
    // The hide timer starts again whatever the outcome, so the toolbar does not vanish while the
    // user reads the message.
    Toolbar->RestartHideTimer();
    if (m_Record.Live()) {
        // True needs a live bed whose record has been written to. A bed with a write position of 0
        // is asked to start monitoring, and a window without a bed is asked to bind one.
        if (m_Record.Live()->DocWritePos() > 0) return true;
        ShowInfo(Text("PleaseStartDocument", "请先开始监护."));
        return false;
    }
    ShowInfo(Text("PleaseBindDocument", "请先绑定床位."));
    return false;
}

void TfrmMonitorForm::ToggleBedButtonPanel() {
    Toolbar->ToggleBedButtonPanel(width(), height());
}

void TfrmMonitorForm::Image6Click() {
    // The picture is a plain label, so the enabled state of its action has to be checked here.
    if (Toolbar->actMonitorMachineControl->isEnabled()) actMonitorMachineControlExecute();
}

void TfrmMonitorForm::actMonitorMachineControlExecute() {
    // The toolbar opens before the check, so it shows even when the check fails; the check then
    // only adds its message and restarts the hide timer.
    Toolbar->ShowSubToolbar(Toolbar->PanelToolbar2, Toolbar->PanelToolbar3, Toolbar->Image6->parentWidget());
    CheckBedStarted();
}

void TfrmMonitorForm::Image8Click() {
    if (Toolbar->actMonitorAnalyse->isEnabled()) actMonitorAnalyseExecute();
}

void TfrmMonitorForm::actMonitorAnalyseExecute() {
    Toolbar->ShowSubToolbar(Toolbar->PanelToolbar3, Toolbar->PanelToolbar2, Toolbar->Image8->parentWidget());
    // Unlike unit control, the analysis toolbar opens without a message when no live bed is bound.
    // With one, the user is still told if monitoring has not started.
    if (m_Record.Live()) CheckBedStarted();
}

void TfrmMonitorForm::Image20Click() {
    // Closes only the toolbar that Image6 opens; the main and analysis toolbars are not touched.
    Toolbar->PanelToolbar2->hide();
}
