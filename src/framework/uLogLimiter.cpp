/*
 * Lets the first line for a peer and kind through, counts the repeats, and turns the count into
 * one summary line when the period ends. Allow and Sweep both run SweepLocked under m_Lock, which
 * queues summaries in m_Due; they swap that queue into a local vector, leave the lock and only
 * then log. Separately, TLogPeerScope keeps a peer name per thread.
 */
#include "uLogLimiter.h"

#include <vector>

#include "uLog.h"

namespace {
thread_local const char* g_LogPeer = nullptr;

std::string LogLimiterGrouped(long long n) {
    std::string digits = std::to_string(n);
    std::string out;
    const int len = static_cast<int>(digits.size());
    for (int i = 0; i < len; ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234 that is
        // i = 1, giving 1,234.
        if (i > 0 && (len - i) % 3 == 0) out += ',';
        out += digits[static_cast<size_t>(i)];
    }
    return out;
}
}  // namespace

TLogLimiter::TLogLimiter(std::chrono::seconds period) : m_Period(period) {}

TLogLimiter& TLogLimiter::Shared() {
    static TLogLimiter limiter;
    return limiter;
}

std::string TLogLimiter::SummaryText(const std::string& peer, const std::string& kind, long long count,
                                     long long seconds) {
    return kind + ": " + LogLimiterGrouped(count) + " more from " + (peer.empty() ? "?" : peer) +
           " in the last " + std::to_string(seconds) + " s";
}

void TLogLimiter::SweepLocked(Clock::time_point now) {
    if (now < m_NextSweep) return;
    // The whole map is walked at most once a second however many lines arrive, so a period can end
    // a little late.
    m_NextSweep = now + std::chrono::seconds(1);
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        TEntry& e = it->second;
        if (now - e.Start < m_Period) {
            ++it;
            continue;
        }
        if (e.Suppressed == 0) {
            it = m_Entries.erase(it);  // quiet for a whole period: the next line is a first again
            continue;
        }
        m_Due.push_back(
            {e.Level, SummaryText(it->first.first, it->first.second, e.Suppressed, m_Period.count())});
        // The entry stays and starts a new period, so during a lasting flood no line passes as a
        // first one again.
        e.Suppressed = 0;
        e.Start = now;
        ++it;
    }
}

TLogLimiter::Clock::time_point TLogLimiter::Now() {
    std::function<Clock::time_point()> clock;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Copied out so that the clock function runs without m_Lock.
        clock = m_Clock;
    }
    return clock ? clock() : Clock::now();
}

void TLogLimiter::SetClock(std::function<Clock::time_point()> clock) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Clock = std::move(clock);
}

void TLogLimiter::WriteDue(const std::vector<TDue>& due) {
    for (const TDue& line : due)
        TLog::GetInstance()->LevelLogF(line.Level, "TLogLimiter", "%s", line.Text.c_str());
}

bool TLogLimiter::Allow(const std::string& peer, const char* kind, Clock::time_point now, int level) {
    std::vector<TDue> due;
    bool allow = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        SweepLocked(now);
        // An existing entry is left untouched, so its summary keeps the level of the line that
        // opened it.
        auto [it, fresh] = m_Entries.try_emplace({peer, kind ? kind : ""}, TEntry{now, 0, level});
        if (fresh) {
            allow = true;
        } else {
            ++it->second.Suppressed;
        }
        due.swap(m_Due);
    }
    WriteDue(due);
    return allow;
}

bool TLogLimiter::Allow(const std::string& peer, const char* kind, int level) {
    return Allow(peer, kind, Now(), level);
}

void TLogLimiter::Sweep(Clock::time_point now) {
    std::vector<TDue> due;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        SweepLocked(now);
        due.swap(m_Due);
    }
    WriteDue(due);
}

void TLogLimiter::Sweep() {
    Sweep(Now());
}

// Keeps the pointer, not a copy: the text must outlive the scope.
TLogPeerScope::TLogPeerScope(const char* peer) : m_Previous(g_LogPeer) {
    g_LogPeer = peer;
}

TLogPeerScope::~TLogPeerScope() {
    g_LogPeer = m_Previous;
}

const char* TLogPeerScope::Current() {
    return g_LogPeer ? g_LogPeer : "";
}
