#pragma once
// Log lines for hostile or refused input, limited per peer and kind: the
// first line of a period is written, the others are counted and written as
// one line ("… 1,234 more from 127.0.0.1 in the last 60 s") at the same level
// when the period ends, so a flood from one peer cannot fill the log.
//
// Threads: any thread. m_Lock guards the counts and is never held over a log
// call; the peer that TLogPeerScope names is the calling thread's own.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "uLog.h"

class TLogLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit TLogLimiter(std::chrono::seconds period = std::chrono::seconds(60));
    // The limiter of the process, shared by the links.
    static TLogLimiter& Shared();

    // True when the caller writes its line now; false when it is counted.
    // Also writes the counts of periods that have ended.
    bool Allow(const std::string& peer, const char* kind, Clock::time_point now, int level = LOG_WARN);
    // The same at the limiter's clock.
    bool Allow(const std::string& peer, const char* kind, int level = LOG_WARN);
    // Writes the counts of periods that have ended; called now and then by a
    // periodic thread so the count of a flood that stopped is not kept back.
    void Sweep(Clock::time_point now);
    void Sweep();
    // The clock that the calls without a time read (tests move it on); null: the steady clock.
    void SetClock(std::function<Clock::time_point()> clock);

    // The summary text, e.g. "bad packet: 1,234 more from 127.0.0.1 in the last 60 s".
    static std::string SummaryText(const std::string& peer, const std::string& kind, long long count,
                                   long long seconds);

private:
    struct TEntry {
        Clock::time_point Start;
        long long Suppressed = 0;
        int Level = LOG_WARN;
    };
    struct TDue {
        int Level;
        std::string Text;
    };
    void SweepLocked(Clock::time_point now);
    Clock::time_point Now();
    static void WriteDue(const std::vector<TDue>& due);

    std::chrono::seconds m_Period;
    std::mutex m_Lock;  // never re-entered; no log call under it
    std::map<std::pair<std::string, std::string>, TEntry> m_Entries;
    Clock::time_point m_NextSweep{};
    std::vector<TDue> m_Due;  // summaries to write once the lock is left
    std::function<Clock::time_point()> m_Clock;
};

// The peer whose input the calling thread handles (a link's receive handler
// sets it around its dispatch), for call sites that do not know the address.
class TLogPeerScope {
public:
    explicit TLogPeerScope(const char* peer);
    ~TLogPeerScope();
    TLogPeerScope(const TLogPeerScope&) = delete;
    TLogPeerScope& operator=(const TLogPeerScope&) = delete;
    // The innermost scope's peer, or "".
    static const char* Current();

private:
    const char* m_Previous;
};

// A line limited per peer and kind through the shared limiter.
#define KV_LOG_LIMITED(level, peer, kind, tag, ...)                      \
    do {                                                                 \
        if (TLog::GetInstance()->GetLevel() <= (level) &&                \
            TLogLimiter::Shared().Allow((peer), (kind), (level)))        \
            TLog::GetInstance()->LevelLogF((level), (tag), __VA_ARGS__); \
    } while (0)
#define KV_LOG_WARN_LIMITED(peer, kind, tag, ...) KV_LOG_LIMITED(LOG_WARN, peer, kind, tag, __VA_ARGS__)
// The same for the peer of the current TLogPeerScope.
#define KV_LOG_WARN_PEER(kind, tag, ...) KV_LOG_WARN_LIMITED(TLogPeerScope::Current(), kind, tag, __VA_ARGS__)
#define KV_LOG_ERROR_PEER(kind, tag, ...) \
    KV_LOG_LIMITED(LOG_ERROR, TLogPeerScope::Current(), kind, tag, __VA_ARGS__)
