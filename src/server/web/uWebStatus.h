#pragma once
// What the server knows of the web service: the message-queue state the
// service reports, whether it answered lately (the engine's 2000 ms connect
// timer calls Tick), and how many cloud records arrived. Single 32-bit values,
// read and written from any thread; the change hook tells the view, which
// shows them on its own thread.
#include <atomic>
#include <functional>
#include <string>

class TWebStatus {
public:
    static constexpr int kConnectTimerMs = 2000;
    static constexpr int kStartTicks = 16;
    static constexpr int kConnectedBelowTicks = 15;

    // Called after a state or the shown record count changed; any thread.
    void SetOnChanged(std::function<void()> hook) { m_OnChanged = std::move(hook); }

    // One tick of the connect timer: connected while the service answered
    // within the last 14 ticks.
    void Tick();
    // When the web state falls to 0 the message-queue state does too.
    void SetWebState(int value);
    void SetMQState(int value);
    void ResetWebCount() { m_Ticks = 0; }
    void IncRemoteDocCount() { ++m_RemoteDocCount; }

    int GetMQState() const { return m_MQState.load(); }
    int GetWebState() const { return m_WebState.load(); }
    int GetTickCount() const { return m_Ticks.load(); }
    int GetRemoteDocCount() const { return m_RemoteDocCount.load(); }

private:
    void Changed();

    std::atomic<int> m_MQState{0};
    std::atomic<int> m_WebState{0};
    std::atomic<int> m_Ticks{kStartTicks};
    std::atomic<int> m_RemoteDocCount{0};
    int m_ShownRemoteDocCount = 0;  // the connect timer's thread only
    std::function<void()> m_OnChanged;
};
