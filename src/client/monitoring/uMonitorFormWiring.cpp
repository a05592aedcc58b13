// The monitoring window's commands on its buttons, chart, timers and menus.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

#include "KVImagePanel.h"
#include "uChartWidgets.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"

// Call this once, after the child widgets, actions and timers exist, since their pointers are used
// directly. A second call would add another menu entry and connect the signals again, so that one
// click would run its slot twice.
void TfrmMonitorForm::ConnectCommands() {
    m_Mouse = new TMonitorMouse(this);
    // The toolbar pictures are labels, which have no clicked signal, so their clicks come through
    // m_Mouse. A new picture button needs only a row here.
    const std::pair<QLabel*, void (TfrmMonitorForm::*)()> buttons[] = {
        {Toolbar->Image1, &TfrmMonitorForm::Image1Click},
        {Toolbar->Image2, &TfrmMonitorForm::Image2Click},
        {Toolbar->Image3, &TfrmMonitorForm::Image3Click},
        {Toolbar->Image4, &TfrmMonitorForm::Image4Click},
        {Toolbar->Image5, &TfrmMonitorForm::Image5Click},
        {Toolbar->Image6, &TfrmMonitorForm::Image6Click},
        {Toolbar->Image7, &TfrmMonitorForm::Image7Click},
        {Toolbar->Image8, &TfrmMonitorForm::Image8Click},
        {Toolbar->Image10, &TfrmMonitorForm::Image10Click},
        {Toolbar->Image12, &TfrmMonitorForm::Image12Click},
        {Toolbar->Image15, &TfrmMonitorForm::Image15Click},
        {Toolbar->Image16, &TfrmMonitorForm::Image16Click},
        {Toolbar->Image18, &TfrmMonitorForm::Image18Click},
        {Toolbar->Image19, &TfrmMonitorForm::Image19Click},
        {Toolbar->Image20, &TfrmMonitorForm::Image20Click},
        {Toolbar->ImageStop, &TfrmMonitorForm::ImageStopClick},
    };
    for (const auto& [button, handler] : buttons) {
        TMonitorMouse::THandlers handlers;
        // The init-capture copies the member pointer out of the structured binding, which C++17
        // does not let a lambda capture by name. The copy also outlives the local table.
        handlers.Click = [this, handler = handler] { (this->*handler)(); };
        m_Mouse->Watch(button, std::move(handlers));
    }

    // The chart takes the raw press, move and release as well as click and double click, so one
    // gesture can reach several of these handlers.
    TMonitorMouse::THandlers chart;
    chart.Press = [this](QMouseEvent* e) { ImageCTGMouseDown(e); };
    chart.Move = [this](QMouseEvent* e) { ImageCTGMouseMove(e); };
    chart.Release = [this](QMouseEvent* e) { ImageCTGMouseUp(e); };
    chart.Click = [this] { ImageCTGClick(); };
    chart.DoubleClick = [this] { ImageCTGDblClick(); };
    m_Mouse->Watch(Chart->ImageCTG, std::move(chart));

    TMonitorMouse::THandlers stopInfo;
    stopInfo.DoubleClick = [this] { LabelStopInfoDblClick(); };
    m_Mouse->Watch(Chart->LabelStopInfo, std::move(stopInfo));

    TMonitorMouse::THandlers closeBox;
    closeBox.Click = [this] { imgCloseClick(); };
    closeBox.Move = [this](QMouseEvent*) { imgCloseMouseMove(); };
    closeBox.Leave = [this] { imgCloseMouseLeave(); };
    m_Mouse->Watch(Header->imgClose, std::move(closeBox));

    TMonitorMouse::THandlers bedButton;
    // The callback is tested at the time of the click, not here, so it may be set or removed after
    // the wiring is done.
    bedButton.Click = [this] {
        if (m_Events.BedButtonClick) m_Events.BedButtonClick();
    };
    m_Mouse->Watch(Toolbar->PanelDisplayBedButton, std::move(bedButton));

    // This entry is created here, unlike the speed actions below, so it must be added before its
    // signal is connected.
    Chart->N1 = Chart->ImagePopupMenu->addAction(QStringLiteral("增加事件"));
    Chart->N1->setObjectName(QStringLiteral("N1"));
    connect(Chart->N1, &QAction::triggered, this, &TfrmMonitorForm::N1Click);
    // Qt emits this signal only when the chart's context menu policy is CustomContextMenu. The
    // position comes in chart coordinates, while popup needs screen coordinates.
    connect(Chart->ImageCTG, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Chart->ImagePopupMenu->popup(Chart->ImageCTG->mapToGlobal(at)); });
    connect(N25mms1, &QAction::triggered, this, &TfrmMonitorForm::N25mms1Click);
    connect(N50mms1, &QAction::triggered, this, &TfrmMonitorForm::N50mms1Click);
    connect(N100mms1, &QAction::triggered, this, &TfrmMonitorForm::N100mms1Click);

    connect(Toolbar->actMonitorStart, &QAction::triggered, this, &TfrmMonitorForm::actMonitorStartExecute);
    connect(Toolbar->actMonitorMachineControl, &QAction::triggered, this,
            &TfrmMonitorForm::actMonitorMachineControlExecute);
    connect(Toolbar->actMonitorAnalyse, &QAction::triggered, this,
            &TfrmMonitorForm::actMonitorAnalyseExecute);
    connect(Toolbar->actMonitorSet, &QAction::triggered, this, &TfrmMonitorForm::actMonitorSetExecute);
    connect(Toolbar->actMonitorPrint, &QAction::triggered, this, &TfrmMonitorForm::actMonitorPrintExecute);
    connect(Toolbar->actMonitorPartogram, &QAction::triggered, this,
            &TfrmMonitorForm::actMonitorPartogramExecute);

    connect(Chart->scrlbrFHR, &QScrollBar::valueChanged, this, &TfrmMonitorForm::ScrollBar1Change);
    // Fires for moves by the user and for setValue alike, but not when the value stays the same.
    // That is why TrackBarFhrVolumeChange tells the two apart by m_VolumeFromUnit, and
    // ApplyUnitItem calls it directly for an equal value.
    connect(TrackBarFhrVolume, &QSlider::valueChanged, this, &TfrmMonitorForm::TrackBarFhrVolumeChange);

    const std::pair<QTimer*, void (TfrmMonitorForm::*)()> timers[] = {
        {TimerFhrVolume, &TfrmMonitorForm::TimerFhrVolumeTimer},
        {TimerClose, &TfrmMonitorForm::TimerCloseTimer},
        {Chart->TimerReduce, &TfrmMonitorForm::TimerReduceTimer},
        {TimerSendData, &TfrmMonitorForm::TimerSendDataTimer},
    };
    for (const auto& [timer, handler] : timers) {
        connect(timer, &QTimer::timeout, this, handler);
        // The interval is looked up by object name, with the timer's present interval handed in as
        // well. The timers must therefore have their names before this loop runs. Setting an
        // interval does not start a stopped timer.
        timer->setInterval(
            TMonitorTimers::Interval(timer->objectName().toLatin1().constData(), timer->interval()));
    }
    ConnectMeasureTools();
    ConnectAnalgesia();
    ConnectShortcuts();
}
