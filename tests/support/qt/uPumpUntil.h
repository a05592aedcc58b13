#pragma once
// Waits on the main thread for a state with a generous bound; the thread's
// events (timers, sockets, posted messages) are handled meanwhile.
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kvtest {

template <typename F>
bool PumpEventsUntil(F done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace kvtest
