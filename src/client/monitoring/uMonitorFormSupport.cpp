/*
 * Routes mouse events from watched widgets to stored handlers, lets a hook replace timer
 * intervals, and keeps a widget disabled for the lifetime of a guard object. A widget must be
 * registered through Watch before its events are handled, and its entries go when it is destroyed.
 * The interval hook is shared by the whole process.
 */
#include "uMonitorFormSupport.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

void TMonitorMouse::Watch(QWidget* widget, THandlers handlers) {
    if (!widget) return;
    // Watching a widget again replaces all its earlier handlers.
    m_Handlers[widget] = std::move(handlers);
    widget->installEventFilter(this);
    // Without tracking, Qt sends move events only while a button is held.
    if (m_Handlers[widget].Move) widget->setMouseTracking(true);
    // The maps are keyed by address, so a stale entry could otherwise be applied to a later object
    // at the same place.
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
        m_Handlers.erase(gone);
        m_AfterDoubleClick.erase(gone);
    });
}

bool TMonitorMouse::eventFilter(QObject* watched, QEvent* event) {
    const auto it = m_Handlers.find(watched);
    if (it == m_Handlers.end()) return QObject::eventFilter(watched, event);
    // A copy: a handler may close the window and with it this filter's map.
    const THandlers handlers = it->second;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (handlers.Press) handlers.Press(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            if (handlers.Move) handlers.Move(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The release that ends a double click is no click of its own.
            const bool afterDouble = m_AfterDoubleClick.erase(watched) > 0;
            if (handlers.Release) handlers.Release(mouse);
            // A double click arrives as press, release, double click, release. The first release
            // has already run Click, so a widget with both handlers gets Click and then
            // DoubleClick.
            if (handlers.Click && !afterDouble && mouse->button() == Qt::LeftButton && widget->isEnabled() &&
                widget->rect().contains(mouse->position().toPoint()))
                handlers.Click();
            break;
        }
        case QEvent::MouseButtonDblClick:
            m_AfterDoubleClick.insert(watched);
            if (handlers.DoubleClick) handlers.DoubleClick();
            break;
        case QEvent::Leave:
            if (handlers.Leave) handlers.Leave();
            break;
        default:
            break;
    }
    // The event is passed on, so the widget still handles it itself.
    return QObject::eventFilter(watched, event);
}

namespace {

TMonitorTimers::THook& MonitorTimerHook() {
    // Created on first use, so the hook does not depend on the initialisation order of other
    // static objects.
    static TMonitorTimers::THook hook;
    return hook;
}

}  // namespace

void TMonitorTimers::SetHook(THook hook) {
    MonitorTimerHook() = std::move(hook);
}

int TMonitorTimers::Interval(const char* timer, int ms) {
    const THook& hook = MonitorTimerHook();
    return hook ? hook(timer, ms) : ms;
}

TMonitorBusy::TMonitorBusy(QWidget* widget) : m_Widget(widget) {
    if (widget) widget->setEnabled(false);
}

TMonitorBusy::~TMonitorBusy() {
    // The QPointer has become null if the widget was destroyed while the command ran.
    if (m_Widget) m_Widget->setEnabled(true);
}
