/*
 * Builds the window's toolbars, their buttons, the actions and two hide timers, then shows and
 * hides the panels on request. Everything is created hidden in the constructor, and callers reach
 * the widgets through the public members. Showing the main or analgesia toolbar restarts one
 * shared timer, whose timeout hides all four toolbars; the bed button panel has a timer of its
 * own. Buttons and actions are separate objects, linked here only where DisableButtonsWithoutRight
 * carries an action's disabled state over to its button.
 */
#include "uMonitorToolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "KVImagePanel.h"
#include "uActionList.h"
#include "uMonitorBuilders.h"
#include "uMonitorFormSupport.h"

// The panels must exist before the timers are connected, since both timeout handlers use them.
TMonitorToolbar::TMonitorToolbar(QWidget* background, QObject* parent) : QObject(parent) {
    BuildToolbars(background);
    BuildActions();
    TimerDisplayToolBar = MonitorTimer(this, "TimerDisplayToolBar", 20000, false);
    TimerDisplayBedButton = MonitorTimer(this, "TimerDisplayBedButton", 5000, false);
    connect(TimerDisplayToolBar, &QTimer::timeout, this, &TMonitorToolbar::HideToolbars);
    connect(TimerDisplayBedButton, &QTimer::timeout, this, [this] {
        PanelDisplayBedButton->hide();
        // A QTimer repeats unless it is single-shot, so the handler stops it itself.
        TimerDisplayBedButton->stop();
    });
    // Each timer is looked up by its object name with its built-in interval as the second
    // argument. The names must therefore match those used in RestartHideTimer and
    // ToggleBedButtonPanel.
    for (QTimer* timer : {TimerDisplayToolBar, TimerDisplayBedButton})
        timer->setInterval(
            TMonitorTimers::Interval(timer->objectName().toLatin1().constData(), timer->interval()));
}

// Puts a plate on the bar, with the picture and the caption as its children, and returns the
// picture. PressButton relies on this nesting: the picture's parent is the plate that moves. Slots
// are 64 pixels wide, so index 3 starts at 4 + 3 * 64 = 196.
QLabel* TMonitorToolbar::ToolButton(TKVImagePanel* bar, const QString& image, const QString& caption,
                                    int index, const QString& captionName) {
    auto* plate = MonitorPanel(bar, QStringLiteral("Panel%1").arg(image).toLatin1().constData(),
                               4 + index * 64, 2, 60, 60, QColor(0xEC, 0xEF, 0xF1), 99);
    auto* picture = MonitorBox(plate, image.toLatin1().constData(), 14, 2, 32, 32, 100);
    // Without a captionName the caption of Image3 is named LabelImage3. The two captions kept as
    // members pass their own name, so that BuildToolbars can find them.
    const QString name = captionName.isEmpty() ? QStringLiteral("Label%1").arg(image) : captionName;
    auto* label = MonitorBox(plate, name.toLatin1().constData(), 0, 38, 60, 18);
    label->setText(caption);
    label->setScaledContents(false);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("ToolCaption", true);
    picture->setToolTip(caption);
    return picture;
}

void TMonitorToolbar::BuildToolbars(QWidget* background) {
    const QColor bar(0xCF, 0xD8, 0xDC);
    PanelToolbar = MonitorPanel(background, "PanelToolbar", 0, 430, 796, 64, bar);
    Image3 = ToolButton(PanelToolbar, QStringLiteral("Image3"), QStringLiteral("打印报告"), 0);
    Image4 = ToolButton(PanelToolbar, QStringLiteral("Image4"), QStringLiteral("开始监护"), 1,
                        QStringLiteral("Label4"));
    // ToolButton returns only the picture, so the caption is fetched by name. It is a grandchild
    // of the toolbar, which findChild reaches because it searches recursively by default.
    Label4 = PanelToolbar->findChild<QLabel*>(QStringLiteral("Label4"));
    Image2 = ToolButton(PanelToolbar, QStringLiteral("Image2"), QStringLiteral("编辑档案"), 2);
    Image5 = ToolButton(PanelToolbar, QStringLiteral("Image5"), QStringLiteral("事件操作"), 3);
    Image7 = ToolButton(PanelToolbar, QStringLiteral("Image7"), QStringLiteral("报警记录"), 4);
    Image8 = ToolButton(PanelToolbar, QStringLiteral("Image8"), QStringLiteral("曲线分析"), 5);
    Image1 = ToolButton(PanelToolbar, QStringLiteral("Image1"), QStringLiteral("监护设置"), 6);
    Image10 = ToolButton(PanelToolbar, QStringLiteral("Image10"), QStringLiteral("产程图"), 7);
    Image6 = ToolButton(PanelToolbar, QStringLiteral("Image6"), QStringLiteral("子机控制"), 8);
    Image11 = ToolButton(PanelToolbar, QStringLiteral("Image11"), QStringLiteral("医生设置"), 9);
    imgChangeBed = ToolButton(PanelToolbar, QStringLiteral("imgChangeBed"), QStringLiteral("转床监护"), 10);
    cbMoveSecScreen = new QCheckBox(QStringLiteral("副屏"), PanelToolbar);
    cbMoveSecScreen->setObjectName(QStringLiteral("cbMoveSecScreen"));
    // Takes slot 11, right after the last button: x is 4 + 11 * 64 = 708, and it ends at 768
    // inside the 796 wide bar.
    cbMoveSecScreen->setGeometry(4 + 11 * 64, 20, 60, 24);
    PanelToolbar2 = MonitorPanel(background, "PanelToolbar2", 0, 366, 264, 64, bar);
    Image15 = ToolButton(PanelToolbar2, QStringLiteral("Image15"), QStringLiteral("宫缩调零"), 0);
    Image18 = ToolButton(PanelToolbar2, QStringLiteral("Image18"), QStringLiteral("报警静音"), 1);
    Image19 = ToolButton(PanelToolbar2, QStringLiteral("Image19"), QStringLiteral("报警复位"), 2);
    Image20 = ToolButton(PanelToolbar2, QStringLiteral("Image20"), QStringLiteral("退    出"), 3);
    PanelToolbar3 = MonitorPanel(background, "PanelToolbar3", 0, 366, 200, 64, bar);
    Image12 = ToolButton(PanelToolbar3, QStringLiteral("Image12"), QStringLiteral("基本分析"), 0);
    Image16 = ToolButton(PanelToolbar3, QStringLiteral("Image16"), QStringLiteral("高级分析"), 1);
    ImageThree = ToolButton(PanelToolbar3, QStringLiteral("ImageThree"), QStringLiteral("三类评分"), 2);
    PanelToolbarAnalgesia = MonitorPanel(background, "PanelToolbarAnalgesia", 0, 402, 330, 64, bar);
    ImageStart = ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageStart"), QStringLiteral("开始镇痛"),
                            0, QStringLiteral("LabelStart"));
    LabelStart = PanelToolbarAnalgesia->findChild<QLabel*>(QStringLiteral("LabelStart"));
    ImageEditDoc =
        ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageEditDoc"), QStringLiteral("编辑档案"), 1);
    ImageStop = ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageStop"), QStringLiteral("停止镇痛"), 2);
    ImageDiagnosis =
        ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageDiagnosis"), QStringLiteral("处方选择"), 3);
    ImageEnergy =
        ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageEnergy"), QStringLiteral("能量设置"), 4);
    PanelDisplayBedButton = MonitorPanel(background, "PanelDisplayBedButton", 366, 216, 64, 64, bar);
    // Shown and ToggleBedButtonPanel read the hidden flag, so the panels must be hidden explicitly
    // from the start.
    for (TKVImagePanel* toolbar :
         {PanelToolbar, PanelToolbar2, PanelToolbar3, PanelToolbarAnalgesia, PanelDisplayBedButton})
        toolbar->hide();
}

void TMonitorToolbar::BuildActions() {
    ActionList1 = new TActionList(QStringLiteral("ActionList1"), 0, this);
    actMonitorStart = ActionList1->AddAction(QStringLiteral("actMonitorStart"), QStringLiteral("开始监护"));
    actMonitorPrint = ActionList1->AddAction(QStringLiteral("actMonitorPrint"), QStringLiteral("打印报告"));
    actMonitorMachineControl =
        ActionList1->AddAction(QStringLiteral("actMonitorMachineControl"), QStringLiteral("子机控制"));
    actMonitorAnalyse =
        ActionList1->AddAction(QStringLiteral("actMonitorAnalyse"), QStringLiteral("曲线分析"));
    actMonitorSet = ActionList1->AddAction(QStringLiteral("actMonitorSet"), QStringLiteral("监护设置"));
    actMonitorPartogram =
        ActionList1->AddAction(QStringLiteral("actMonitorPartogram"), QStringLiteral("产程图"));
}

// Main and analgesia toolbar exclude each other here. The two sub toolbars are left as they are.
void TMonitorToolbar::ShowToolbar(bool main) {
    PanelToolbar->setVisible(main);
    PanelToolbarAnalgesia->setVisible(!main);
    (main ? PanelToolbar : PanelToolbarAnalgesia)->raise();
    RestartHideTimer();
}

bool TMonitorToolbar::Shown() const {
    // isHidden reports the panel's own flag, so a toolbar counts as shown even while the window
    // around it is not visible.
    return !PanelToolbar->isHidden() || !PanelToolbarAnalgesia->isHidden();
}

// Unlike ShowToolbar(true), this leaves the analgesia toolbar as it is.
void TMonitorToolbar::ShowMainToolbar() {
    PanelToolbar->show();
    PanelToolbar->raise();
    // Opened from the bed's tile it hides after the same time as from the chart.
    RestartHideTimer();
}

void TMonitorToolbar::HideToolbars() {
    // The bed button panel is left out on purpose of its own timer: it disappears through
    // TimerDisplayBedButton or a second toggle.
    for (TKVImagePanel* toolbar : {PanelToolbar, PanelToolbar2, PanelToolbar3, PanelToolbarAnalgesia})
        toolbar->hide();
    TimerDisplayToolBar->stop();
}

void TMonitorToolbar::RestartHideTimer() {
    // Starting a running QTimer begins its interval again, so each call grants the full time.
    TimerDisplayToolBar->start(TMonitorTimers::Interval("TimerDisplayToolBar", 20000));
}

// Sits directly on top of the main toolbar: with that at y 430 and a height of 64 the result is
// 366. The x of under is used unconverted, relative to its own parent; a plate in slot 8 gives 4 +
// 8 * 64 = 516. With a null under the panel keeps its x. The hide timer is not restarted here.
void TMonitorToolbar::ShowSubToolbar(TKVImagePanel* shown, TKVImagePanel* hidden, QWidget* under) {
    shown->move(under ? under->x() : shown->x(), PanelToolbar->y() - shown->height());
    shown->raise();
    shown->show();
    hidden->hide();
}

void TMonitorToolbar::ToggleBedButtonPanel(int windowWidth, int windowHeight) {
    if (PanelDisplayBedButton->isHidden()) {
        // Half of the panel's 64 pixels is taken off the window's centre: 800 by 600 gives 368,
        // 268.
        PanelDisplayBedButton->move(windowWidth / 2 - 32, windowHeight / 2 - 32);
        PanelDisplayBedButton->show();
        PanelDisplayBedButton->raise();
        TimerDisplayBedButton->start(TMonitorTimers::Interval("TimerDisplayBedButton", 5000));
    } else {
        PanelDisplayBedButton->hide();
        TimerDisplayBedButton->stop();
    }
}

// The sender must be the child of the plate that is to move, as ToolButton nests it. A null sender
// or one without a parent is ignored.
void TMonitorToolbar::PressButton(QWidget* sender) {
    QWidget* panel = sender ? sender->parentWidget() : nullptr;
    if (!panel) return;
    // The panel moves back on a timer: the command goes on at once.
    const QPoint home = panel->pos();
    panel->move(home.x() - 5, home.y() - 8);
    QPointer<QWidget> guard(panel);
    // The plate may be destroyed within the 30 ms. Passing it as the context object drops the call
    // in that case, and the guarded pointer covers the same case inside the lambda.
    QTimer::singleShot(30, panel, [guard, home] {
        if (guard) guard->move(home);
    });
}

// Works in one direction only: it disables buttons and does not enable one again. It must run
// after the rights have been applied to the actions.
void TMonitorToolbar::DisableButtonsWithoutRight() {
    // Only the rights have switched actions off this early; later a bed's
    // state does, and its buttons stay for the next state.
    const std::pair<QLabel*, QAction*> commands[] = {
        {Image4, actMonitorStart},   {Image3, actMonitorPrint}, {Image6, actMonitorMachineControl},
        {Image8, actMonitorAnalyse}, {Image1, actMonitorSet},   {Image10, actMonitorPartogram},
    };
    for (const auto& [button, action] : commands)
        if (!action->isEnabled()) button->setEnabled(false);
}
