/*
 * Carries numbered messages to QObjects as Qt events and, for a send, brings the handler's answer
 * back to the caller. The handle forms look the target up in one process-wide table and queue
 * while holding its lock; the pointer forms go straight to the object. A send to another thread
 * shares a TSendState with its event, and the event's destructor fills that state in, so the wait
 * ends whether the event was handled or dropped. TMessageTarget unpacks the event and lets its
 * handler write Result in place.
 */
#include "uWindowMessage.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

// Owned jointly by the waiting sender and the event. The sender may wake and return while the
// event's destructor is still unlocking Mutex, so whichever side lets go last frees the state.
struct TSendState {
    std::mutex Mutex;
    std::condition_variable Done;
    // The wait condition, changed under Mutex. It covers spurious wake-ups and an event that is
    // finished before the sender starts to wait.
    bool Finished = false;
    LRESULT Result = 0;
};

namespace {

// Handle <-> object table. A post looks the handle up and queues the event
// under the table lock; the object leaves the table (destroyed signal) under
// the same lock before QObject drops its queued events, so a post never
// reaches a deleted object.
struct TWindowTable {
    std::mutex Lock;
    std::unordered_map<TWindowHandle, QObject*> Objects;
    // The reverse direction, so that a second GetWindowHandle for an object finds its first
    // handle. Both maps change together under Lock.
    std::unordered_map<QObject*, TWindowHandle> Handles;
    TWindowHandle Next = 1;
};

TWindowTable& WindowTable() {
    static TWindowTable* table = new TWindowTable;  // never freed: objects may die during exit
    return *table;
}

// postEvent takes ownership: Qt deletes the event after delivery, or undelivered when the target
// dies.
void QueueWindowMessage(QObject* target, TWindowMessage* message) {
    QCoreApplication::postEvent(target, message, Qt::NormalEventPriority);
}

// Delivers at once on the target's thread, else queues and waits.
LRESULT DeliverWindowMessage(QObject* target, TWindowMessage* message, std::shared_ptr<TSendState> state,
                             std::unique_lock<std::mutex>* tableLock) {
    // Waiting here for a queued event would block the very thread that has to handle it.
    if (target->thread() == QThread::currentThread()) {
        if (tableLock) tableLock->unlock();
        QCoreApplication::sendEvent(target, message);
        // sendEvent leaves ownership with the caller, so the result is copied out before the
        // delete.
        LRESULT result = message->Message().Result;
        delete message;
        return result;
    }
    // From here on the target's thread may already have deleted the message; what follows touches
    // the shared state alone.
    QueueWindowMessage(target, message);
    // Held until the event is queued, so the target cannot vanish in between, but not during the
    // wait: the target's thread may need the table for its own posts or to destroy an object.
    if (tableLock) tableLock->unlock();
    std::unique_lock<std::mutex> wait(state->Mutex);
    state->Done.wait(wait, [&] { return state->Finished; });
    return state->Result;
}

}  // namespace

TWindowMessage::TWindowMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam) : QEvent(EventType()) {
    m_Message.Msg = msg;
    m_Message.WParam = wParam;
    m_Message.LParam = lParam;
}

// Runs after the handler has returned, which makes Result final. For an event dropped unhandled,
// Result still has its initial 0.
TWindowMessage::~TWindowMessage() {
    if (m_Sender) {
        std::lock_guard<std::mutex> guard(m_Sender->Mutex);
        m_Sender->Result = m_Message.Result;
        m_Sender->Finished = true;
        m_Sender->Done.notify_all();
    }
}

QEvent::Type TWindowMessage::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TMessage* WindowMessageOf(QEvent* event) {
    if (event == nullptr || event->type() != TWindowMessage::EventType()) return nullptr;
    return &static_cast<TWindowMessage*>(event)->Message();
}

TWindowHandle GetWindowHandle(QObject* target) {
    if (target == nullptr) return 0;
    TWindowTable& table = WindowTable();
    std::lock_guard<std::mutex> guard(table.Lock);
    auto found = table.Handles.find(target);
    if (found != table.Handles.end()) return found->second;
    TWindowHandle handle = table.Next++;
    table.Objects.emplace(handle, target);
    table.Handles.emplace(target, handle);
    // The direct connection runs the removal inside the target's destructor, on the thread that
    // destroys it. The captured pointer serves as a map key and is not dereferenced.
    QObject::connect(
        target, &QObject::destroyed, target,
        [handle, target] {
            TWindowTable& t = WindowTable();
            std::lock_guard<std::mutex> g(t.Lock);
            t.Objects.erase(handle);
            t.Handles.erase(target);
        },
        Qt::DirectConnection);
    return handle;
}

// True means queued, not handled: the target may still be deleted before its event loop gets to
// the message.
bool PostMessage(TWindowHandle target, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (target == 0) return false;
    TWindowTable& table = WindowTable();
    std::lock_guard<std::mutex> guard(table.Lock);
    auto found = table.Objects.find(target);
    if (found == table.Objects.end()) return false;
    QueueWindowMessage(found->second, new TWindowMessage(msg, wParam, lParam));
    return true;
}

bool PostMessage(QObject* target, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (target == nullptr) return false;
    QueueWindowMessage(target, new TWindowMessage(msg, wParam, lParam));
    return true;
}

LRESULT SendMessage(TWindowHandle target, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (target == 0) return 0;
    TWindowTable& table = WindowTable();
    std::unique_lock<std::mutex> tableLock(table.Lock);
    auto found = table.Objects.find(target);
    if (found == table.Objects.end()) return 0;
    auto* message = new TWindowMessage(msg, wParam, lParam);
    auto state = std::make_shared<TSendState>();
    // Set before the event is queued, because the other thread may finish with it at once. On the
    // same thread it stays empty and the destructor has nobody to wake.
    if (found->second->thread() != QThread::currentThread()) message->m_Sender = state;
    // Same thread: the table lock is let go before the handler runs, which
    // may post or send further messages.
    return DeliverWindowMessage(found->second, message, state, &tableLock);
}

LRESULT SendMessage(QObject* target, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (target == nullptr) return 0;
    auto* message = new TWindowMessage(msg, wParam, lParam);
    auto state = std::make_shared<TSendState>();
    if (target->thread() != QThread::currentThread()) message->m_Sender = state;
    return DeliverWindowMessage(target, message, state, nullptr);
}

TMessageTarget::TMessageTarget(THandler handler, QObject* parent)
    : QObject(parent), m_Handler(std::move(handler)) {}

bool TMessageTarget::event(QEvent* event) {
    if (TMessage* message = WindowMessageOf(event)) {
        // Without a handler the message still counts as handled, and a sender gets 0.
        if (m_Handler) m_Handler(*message);
        return true;
    }
    return QObject::event(event);
}
