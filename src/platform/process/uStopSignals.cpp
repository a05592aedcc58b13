/*
 * Turns SIGTERM and SIGINT into a callback on the event loop by way of a pipe. Handler stores the
 * signal and writes a byte; the notifier on the read end then runs OnReadable, which empties the
 * pipe and passes on the last signal stored. What the handler touches is static, since a signal
 * handler gets no object.
 */
#include "uStopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

std::atomic<bool> TStopSignals::s_Requested{false};
std::atomic<int> TStopSignals::s_Signal{0};
int TStopSignals::s_Pipe[2] = {-1, -1};

TStopSignals::TStopSignals(std::function<void(int)> onStop, QObject* parent)
    : QObject(parent), m_OnStop(std::move(onStop)) {
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the emptying loop stops
    // once nothing is left. Without a pipe the static flags still report the request.
    if (::pipe2(s_Pipe, O_CLOEXEC | O_NONBLOCK) != 0) s_Pipe[0] = s_Pipe[1] = -1;
    if (s_Pipe[0] >= 0) {
        m_Notifier = std::make_unique<QSocketNotifier>(s_Pipe[0], QSocketNotifier::Read);
        connect(m_Notifier.get(), &QSocketNotifier::activated, this, &TStopSignals::OnReadable);
    }
    struct sigaction action {};
    action.sa_handler = &TStopSignals::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

TStopSignals::~TStopSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The notifier goes before its descriptor is closed, and both go after the handlers, so no new
    // signal writes to a closed pipe.
    m_Notifier.reset();
    for (int& fd : s_Pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TStopSignals::Handler(int signal) {
    // Async-signal-safe only: an atomic store and write(2).
    s_Signal.store(signal);
    s_Requested.store(true);
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    if (s_Pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(s_Pipe[1], &byte, 1);
    }
    errno = saved;
}

void TStopSignals::OnReadable() {
    char buffer[64];
    // Several signals that arrive before the loop gets here end in one callback.
    while (::read(s_Pipe[0], buffer, sizeof buffer) > 0) {
    }
    if (m_OnStop) m_OnStop(s_Signal.load());
}
