// The monitoring window's toolbars: shown by a click on the chart, hidden by
// the next one or after 20 s, the press animation, the precondition of every
// command, the unit-control and analysis toolbars and the bed-button panel.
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
        if (m_Events.SelectBed) m_Events.SelectBed();
        if (m_Events.ClearHighlight) m_Events.ClearHighlight();
        if (!m_SecondScreen) ToggleToolbars();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::ImageCTGClick", "%s", e.what());
    }
}

void TfrmMonitorForm::ToggleToolbars() {
    if (!m_Drag.ClickPending()) return;
    if (!PanelToolbar->isHidden() || !PanelToolbarAnalgesia->isHidden()) {
        HideToolbars();
        return;
    }
    const bool fetalTab = RzPageControl1->currentWidget() == TabSheetFetal;
    const bool analgesiaPanel = !PanelAnalgesia->isHidden();
    const bool main = !analgesiaPanel || fetalTab;
    PanelToolbar->setVisible(main);
    PanelToolbarAnalgesia->setVisible(!main);
    (main ? PanelToolbar : PanelToolbarAnalgesia)->raise();
    TimerDisplayToolBar->start(TMonitorTimers::Interval("TimerDisplayToolBar", 20000));
    if (m_Events.ToolbarsShown) m_Events.ToolbarsShown();
    if (TimerReduce->isActive()) TimerReduce->start();
}

void TfrmMonitorForm::ShowMainToolbar() {
    PanelToolbar->show();
    PanelToolbar->raise();
    // Opened from the bed's tile it hides after the same time as from the chart.
    TimerDisplayToolBar->start(TMonitorTimers::Interval("TimerDisplayToolBar", 20000));
}

void TfrmMonitorForm::LoadToolbarPictures() {
    // The start, settings, unit-control and analysis buttons follow their
    // state (RefreshStatePictures); the analysis results replace theirs.
    const std::pair<QLabel*, const char*> pictures[] = {
        {Image3, "PrintReport.png"},   {Image2, "EditDocument.png"},      {Image5, "EventOperate.png"},
        {Image7, "AlarmRecord.png"},   {Image10, "Partogram.png"},        {Image11, "DoctorSet.png"},
        {imgChangeBed, "ChangeBed.png"}, {Image15, "TocoZero.png"},       {Image18, "AlarmMute.png"},
        {Image19, "AlarmReset.png"},   {Image20, "ToolbarExit.png"},      {Image12, "BasicAnalysis.png"},
        {Image16, "AdvancedAnalysis.png"}, {ImageThree, "ThreeCategory.png"}, {ImageEditDoc, "EditDocument.png"},
        {ImageDiagnosis, "Prescription.png"}, {ImageEnergy, "EnergySet.png"},
    };
    QStringList missing;
    for (const auto& [button, file] : pictures)
        if (!LoadPicture(button, QString::fromLatin1(file))) missing << QString::fromLatin1(file);
    if (!missing.isEmpty())
        KV_LOG_WARN("TfrmMonitorForm::LoadToolbarPictures", "pictures missing in %s: %s",
                    qPrintable(PicturePath(QString())), qPrintable(missing.join(QLatin1Char(' '))));
}

void TfrmMonitorForm::HideToolbars() {
    for (TKVImagePanel* toolbar : {PanelToolbar, PanelToolbar2, PanelToolbar3, PanelToolbarAnalgesia})
        toolbar->hide();
    TimerDisplayToolBar->stop();
}

void TfrmMonitorForm::TimerDisplayToolBarTimer() {
    HideToolbars();
}

void TfrmMonitorForm::PressButton(QWidget* sender) {
    QWidget* panel = sender ? sender->parentWidget() : nullptr;
    if (!panel) return;
    // The panel moves back on a timer: the command goes on at once.
    const QPoint home = panel->pos();
    panel->move(home.x() - 5, home.y() - 8);
    QPointer<QWidget> guard(panel);
    QTimer::singleShot(30, panel, [guard, home] {
        if (guard) guard->move(home);
    });
}

bool TfrmMonitorForm::CheckBedStarted() {
    TimerDisplayToolBar->start(TMonitorTimers::Interval("TimerDisplayToolBar", 20000));
    if (m_BedDocument) {
        if (m_BedDocument->DocWritePos() > 0) return true;
        ShowInfo(Text("PleaseStartDocument", "请先开始监护."));
        return false;
    }
    ShowInfo(Text("PleaseBindDocument", "请先绑定床位."));
    return false;
}

void TfrmMonitorForm::ToggleBedButtonPanel() {
    if (PanelDisplayBedButton->isHidden()) {
        PanelDisplayBedButton->move(width() / 2 - 32, height() / 2 - 32);
        PanelDisplayBedButton->show();
        PanelDisplayBedButton->raise();
        TimerDisplayBedButton->start(TMonitorTimers::Interval("TimerDisplayBedButton", 5000));
    } else {
        PanelDisplayBedButton->hide();
        TimerDisplayBedButton->stop();
    }
}

void TfrmMonitorForm::TimerDisplayBedButtonTimer() {
    PanelDisplayBedButton->hide();
    TimerDisplayBedButton->stop();
}

// The unit-control or analysis toolbar above the main one, under its button.
void TfrmMonitorForm::ShowSubToolbar(TKVImagePanel* shown, TKVImagePanel* hidden, QWidget* under) {
    shown->move(under ? under->x() : shown->x(), PanelToolbar->y() - shown->height());
    shown->raise();
    shown->show();
    hidden->hide();
}

void TfrmMonitorForm::DisableButtonsWithoutRight() {
    // Only the rights have switched actions off this early; later a bed's
    // state does, and its buttons stay for the next state.
    const std::pair<QLabel*, QAction*> commands[] = {
        {Image4, actMonitorStart},   {Image3, actMonitorPrint}, {Image6, actMonitorMachineControl},
        {Image8, actMonitorAnalyse}, {Image1, actMonitorSet},   {Image10, actMonitorPartogram},
    };
    for (const auto& [button, action] : commands)
        if (!action->isEnabled()) button->setEnabled(false);
}

void TfrmMonitorForm::Image6Click() {
    if (actMonitorMachineControl->isEnabled()) actMonitorMachineControlExecute();
}

void TfrmMonitorForm::actMonitorMachineControlExecute() {
    ShowSubToolbar(PanelToolbar2, PanelToolbar3, Image6->parentWidget());
    CheckBedStarted();
}

void TfrmMonitorForm::Image8Click() {
    if (actMonitorAnalyse->isEnabled()) actMonitorAnalyseExecute();
}

void TfrmMonitorForm::actMonitorAnalyseExecute() {
    ShowSubToolbar(PanelToolbar3, PanelToolbar2, Image8->parentWidget());
    if (m_BedDocument) CheckBedStarted();
}

void TfrmMonitorForm::Image20Click() {
    PanelToolbar2->hide();
}
