#pragma once
// SIGTERM and SIGINT as a request to stop. The handler only notes the signal
// and writes one byte into a pipe; the main thread's event loop sees the
// pipe and calls the stop callback there, where all the work happens.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (one instance per process).
    explicit TStopSignals(std::function<void(int signal)> onStop, QObject* parent = nullptr);
    ~TStopSignals() override;

    // Set by the handler; loops that run before the event loop look at it.
    static bool StopRequested() { return s_Requested.load(); }
    static const std::atomic<bool>& RequestFlag() { return s_Requested; }
    static int LastSignal() { return s_Signal.load(); }

private:
    static void Handler(int signal);
    void OnReadable();

    static std::atomic<bool> s_Requested;
    static std::atomic<int> s_Signal;
    static int s_Pipe[2];
    std::function<void(int)> m_OnStop;
    std::unique_ptr<QSocketNotifier> m_Notifier;
};
