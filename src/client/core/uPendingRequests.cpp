#include "uPendingRequests.h"

#include <algorithm>

#include "uLog.h"
#include "uMemPool.h"

TPendingRequests::TPendingRequests(QObject* parent) : QObject(parent) {
    m_Clock.start();
    m_Timer.setSingleShot(true);
    // A coarse timer may end a wait up to 5 % before its bound.
    m_Timer.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer, &QTimer::timeout, this, &TPendingRequests::ExpireDue);
    // From the timers the ends are posted: Qt fires no timer again inside
    // its own handler, and an end may open a form whose loop needs them.
    connect(&m_CheckTimer, &QTimer::timeout, this,
            [this] { LookAt([](const TEntry&) { return true; }, false, true); });
}

TPendingRequests::~TPendingRequests() = default;

TPendingRequests::TId TPendingRequests::Add(THeader header, int timeoutMs, TAnswered answered, TEnd end,
                                            QObject* context, int checkEveryMs) {
    TEntry entry;
    entry.Id = m_NextId++;
    entry.Header = std::move(header);
    // One more than the whole milliseconds counted: the wait never ends
    // before its bound, whatever fraction of a millisecond has gone.
    entry.Deadline = m_Clock.elapsed() + std::max(0, timeoutMs) + 1;
    entry.Answered = std::move(answered);
    entry.End = std::move(end);
    entry.Context = context;
    entry.HasContext = context != nullptr;
    entry.CheckEveryMs = std::max(0, checkEveryMs);
    const TId id = entry.Id;
    m_Entries.push_back(std::move(entry));
    // Answered before any message came: ended from the event loop, not here.
    QMetaObject::invokeMethod(this, &TPendingRequests::CheckAll, Qt::QueuedConnection);
    ArmTimer();
    return id;
}

void TPendingRequests::Cancel(TId id) {
    auto it = Find(id);
    if (it != m_Entries.end()) m_Entries.erase(it);
    ArmTimer();
}

bool TPendingRequests::Matches(const TEntry& entry, const MemNode* message) {
    if (!message || message->use_size < static_cast<int32_t>(entry.Header.size())) return false;
    return std::equal(entry.Header.begin(), entry.Header.end(), message->buffer);
}

void TPendingRequests::Offer(const MemNode* message) {
    std::vector<TId> answered;
    for (const TEntry& entry : m_Entries)
        if (!Gone(entry) && Matches(entry, message)) answered.push_back(entry.Id);
    for (TId id : answered) {
        auto it = Find(id);
        if (it == m_Entries.end()) continue;  // an earlier end cancelled it
        bool done = false;
        try {
            done = !it->Answered || it->Answered();
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TPendingRequests::Offer", "request %llu: %s", static_cast<unsigned long long>(id),
                         e.what());
        }
        if (done) End(id, true);
    }
}

std::vector<TPendingRequests::TEntry>::iterator TPendingRequests::Find(TId id) {
    return std::find_if(m_Entries.begin(), m_Entries.end(), [id](const TEntry& e) { return e.Id == id; });
}

void TPendingRequests::LookAt(const std::function<bool(const TEntry&)>& which, bool atDeadline, bool post) {
    std::vector<TId> ids;
    for (const TEntry& entry : m_Entries)
        if (which(entry)) ids.push_back(entry.Id);
    for (TId id : ids) {
        auto it = Find(id);
        if (it == m_Entries.end()) continue;  // an earlier end cancelled it
        if (Gone(*it)) {
            m_Entries.erase(it);
            continue;
        }
        const bool answered = it->Answered && it->Answered();
        // At the deadline the last look decides, as a bounded wait takes it:
        // the state may have come with a message of another header.
        if (answered || atDeadline) End(id, answered, post);
    }
    ArmTimer();
}

void TPendingRequests::CheckAll() {
    LookAt([](const TEntry&) { return true; }, false);
}

void TPendingRequests::ExpireDue() {
    const qint64 now = m_Clock.elapsed();
    LookAt([now](const TEntry& entry) { return entry.Deadline <= now; }, true, true);
}

void TPendingRequests::End(TId id, bool answered, bool post) {
    auto it = Find(id);
    if (it == m_Entries.end()) return;
    TEntry entry = std::move(*it);
    m_Entries.erase(it);
    ArmTimer();
    if (Gone(entry) || !entry.End) return;
    auto call = [id, answered, end = std::move(entry.End), context = entry.Context, hasContext = entry.HasContext] {
        if (hasContext && !context) return;
        try {
            end(answered);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TPendingRequests::End", "request %llu: %s", static_cast<unsigned long long>(id),
                         e.what());
        }
    };
    if (post)
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    else
        call();
}

void TPendingRequests::ArmTimer() {
    if (m_Entries.empty()) {
        m_Timer.stop();
        m_CheckTimer.stop();
        return;
    }
    int every = 0;
    for (const TEntry& entry : m_Entries)
        if (entry.CheckEveryMs > 0 && (every == 0 || entry.CheckEveryMs < every)) every = entry.CheckEveryMs;
    if (every == 0)
        m_CheckTimer.stop();
    else if (!m_CheckTimer.isActive() || m_CheckTimer.interval() != every)
        m_CheckTimer.start(every);
    qint64 nearest = m_Entries.front().Deadline;
    for (const TEntry& entry : m_Entries) nearest = std::min(nearest, entry.Deadline);
    const qint64 wait = std::max<qint64>(0, nearest - m_Clock.elapsed());
    m_Timer.start(static_cast<int>(std::min<qint64>(wait, 24LL * 3600 * 1000)));
}
