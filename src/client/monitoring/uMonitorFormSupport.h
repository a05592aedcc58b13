#pragma once
// What the monitoring window's commands need beside the window class: the
// mouse of its picture buttons and chart, and the intervals tests shorten.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

class QEvent;
class QMouseEvent;
class QWidget;

// Mouse events of the window's picture buttons and chart, delivered to the
// window's handlers: a release of the left button inside the widget is a
// click, as the buttons of the original did.
class TMonitorMouse : public QObject {
    Q_OBJECT
public:
    struct THandlers {
        std::function<void()> Click;
        std::function<void()> DoubleClick;
        std::function<void(QMouseEvent*)> Press;
        std::function<void(QMouseEvent*)> Move;
        std::function<void(QMouseEvent*)> Release;
        std::function<void()> Leave;
    };
    explicit TMonitorMouse(QObject* parent) : QObject(parent) {}
    void Watch(QWidget* widget, THandlers handlers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<QObject*, THandlers> m_Handlers;
    std::set<QObject*> m_AfterDoubleClick;
};

// The interval a command (re)starts one of the window's timers with; tests
// shorten them through the hook (name, designed ms) -> ms.
class TMonitorTimers {
public:
    using THook = std::function<int(const char* timer, int ms)>;
    static void SetHook(THook hook);
    static int Interval(const char* timer, int ms);
};

// Disables a button while its command runs and enables it again on every
// way out (the window may be gone by then).
class TMonitorBusy {
public:
    explicit TMonitorBusy(QWidget* widget);
    ~TMonitorBusy();
    TMonitorBusy(const TMonitorBusy&) = delete;
    TMonitorBusy& operator=(const TMonitorBusy&) = delete;

private:
    QPointer<QWidget> m_Widget;
};
