#pragma once
// The bed status thread: a message thread of its own that relays the
// recording starts and stops the monitor link posts to it (WM_BED_RECORD),
// so that a stop, which writes to the database, never holds up the link or
// the engine's own thread.
#include <QThread>
#include <functional>
#include <memory>

#include "uWindowMessage.h"

class TBedStatusThread {
public:
    using TRelay = std::function<void(std::uint8_t bed, std::uint8_t state)>;

    // Starts the thread at once.
    explicit TBedStatusThread(TRelay relay);
    // Quits and joins the thread; messages still queued are dropped.
    ~TBedStatusThread();
    TBedStatusThread(const TBedStatusThread&) = delete;
    TBedStatusThread& operator=(const TBedStatusThread&) = delete;

    // Where the monitor link posts; 0 once stopped.
    TWindowHandle Handle() const { return m_Handle; }
    // Quits and joins; safe to call twice.
    void Stop();

private:
    void OnMessage(TMessage& message);

    TRelay m_Relay;
    std::unique_ptr<QThread> m_Thread;
    std::unique_ptr<TMessageTarget> m_Target;
    TWindowHandle m_Handle = 0;
};
