#pragma once
// The requests of the client that wait for the server: each waits for
// messages whose leading bytes are its reply's header, asks after each of
// them whether it is answered, and ends once, either answered or at its
// time-out. Nothing here waits: the window thread goes on with the alarm
// tick and the live charts while a reply is outstanding.
//
// Thread contract: main thread only. Callbacks run on the main thread, never
// inside Add; a callback may add or cancel requests.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

struct MemNode;

class TPendingRequests : public QObject {
    Q_OBJECT
public:
    using THeader = std::vector<std::uint8_t>;
    using TId = std::uint64_t;
    // True once the reply (or the state it brings) is there.
    using TAnswered = std::function<bool()>;
    // Called once: true when answered, false at the time-out.
    using TEnd = std::function<void(bool answered)>;

    explicit TPendingRequests(QObject* parent = nullptr);
    ~TPendingRequests() override;

    // A request waiting at most timeoutMs for a message starting with header
    // (an empty header takes every message). Answered already now: it ends
    // answered at the next turn of the event loop. A request whose context
    // goes ends without a call. checkEveryMs > 0 also looks at the state that
    // often, for a state that comes without a message of its own.
    TId Add(THeader header, int timeoutMs, TAnswered answered, TEnd end, QObject* context = nullptr,
            int checkEveryMs = 0);
    // Ends the request without a call; nothing when it has ended already.
    void Cancel(TId id);
    // The dispatcher's call once it has handled a message.
    void Offer(const MemNode* message);
    std::size_t Count() const { return m_Entries.size(); }

private:
    struct TEntry {
        TId Id = 0;
        THeader Header;
        qint64 Deadline = 0;
        int CheckEveryMs = 0;
        TAnswered Answered;
        TEnd End;
        QPointer<QObject> Context;
        bool HasContext = false;
    };
    static bool Matches(const TEntry& entry, const MemNode* message);
    std::vector<TEntry>::iterator Find(TId id);
    // Ends the entries that which() picks and that are answered; atDeadline
    // ends them all, unanswered or not. post: their ends come from the event
    // loop (called from a timer of the table).
    void LookAt(const std::function<bool(const TEntry&)>& which, bool atDeadline, bool post = false);
    bool Gone(const TEntry& entry) const { return entry.HasContext && !entry.Context; }
    // Takes the entry out before its end is called (the end may change the table).
    void End(TId id, bool answered, bool post = false);
    void CheckAll();
    void ExpireDue();
    void ArmTimer();

    std::vector<TEntry> m_Entries;
    QElapsedTimer m_Clock;
    QTimer m_Timer;
    QTimer m_CheckTimer;
    TId m_NextId = 1;
};
