#pragma once
// Waits on the main thread for a state with a generous bound; the thread's
// events (timers, sockets, posted messages) are handled meanwhile.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kvtest {

template <typename F>
bool PumpEventsUntil(F done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait for events at least every 5 ms: the state may change on
    // another thread without an event of this one.
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace kvtest
