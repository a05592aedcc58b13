#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

// Window messages between threads and windows: a message number with two
// parameters, queued to a target QObject and handled on the thread that the
// target lives on. Posting never waits; sending waits for the handler's result.

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Names a message target for as long as it lives; 0 is no target. Handles are
// never reused, so a post to a target that has gone fails instead of reaching
// another object. Threads that outlive their window keep the handle, not the
// pointer.
using TWindowHandle = std::uint64_t;

struct TMessage {
    std::uint32_t Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;  // set by the handler; the answer of SendMessage
};

struct TSendState;

class TWindowMessage : public QEvent {
public:
    TWindowMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam);
    // A message delivered or dropped (its target deleted) releases a waiting sender.
    ~TWindowMessage() override;
    TWindowMessage(const TWindowMessage&) = delete;
    TWindowMessage& operator=(const TWindowMessage&) = delete;

    static QEvent::Type EventType();

    TMessage& Message() { return m_Message; }

private:
    friend LRESULT SendMessage(QObject*, std::uint32_t, WPARAM, LPARAM);
    friend LRESULT SendMessage(TWindowHandle, std::uint32_t, WPARAM, LPARAM);

    TMessage m_Message;
    std::shared_ptr<TSendState> m_Sender;  // only for a message sent from another thread
};

// The message carried by `event`, or null when it is some other event. For
// use in a target's event() override.
TMessage* WindowMessageOf(QEvent* event);

// The handle of `target`, made on first use; 0 for null.
TWindowHandle GetWindowHandle(QObject* target);

// Queues the message to the target and returns at once; any thread. False
// when there is no such target (null, or the handle's object has gone).
// The pointer form needs a target that is known to be alive (posting to itself,
// or to an object that outlives the caller); threads use the handle form.
[[nodiscard]] bool PostMessage(TWindowHandle target, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
[[nodiscard]] bool PostMessage(QObject* target, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers the message and returns the handler's Result. On the target's own
// thread the handler runs at once; from another thread the caller waits until
// the target's thread has handled it (so that thread must run its event loop
// and must not wait for the caller). 0 when there is no target or the target
// was deleted before it handled the message.
LRESULT SendMessage(TWindowHandle target, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessage(QObject* target, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

// A plain message target for threads and objects that are no window: calls
// its handler for every window message, on the thread it lives on (a message
// thread moves it to itself with moveToThread).
class TMessageTarget : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(TMessage&)>;

    explicit TMessageTarget(THandler handler, QObject* parent = nullptr);

    TWindowHandle Handle() { return GetWindowHandle(this); }

protected:
    bool event(QEvent* event) override;

private:
    THandler m_Handler;
};
