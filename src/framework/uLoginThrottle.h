#pragma once
// Wrong logins from one address are slowed: the first four of a row are
// checked at once; from the fifth on each attempt waits twice as long as the
// one before (1 s, 2 s, 4 s … up to 30 s) before it is checked and answered.
// The waits of one address follow each other, so attempts sent side by side
// gain nothing. A right login ends the row. The caller arranges the wait
// without holding a thread that serves others.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct TOptions {
        int FreeAttempts = 4;
        Clock::duration FirstDelay = std::chrono::seconds(1);
        Clock::duration MaxDelay = std::chrono::seconds(30);
        // An address without attempts for this long is forgotten (bounds the memory).
        Clock::duration Forget = std::chrono::hours(1);
    };
    enum class TOutcome { Wrong, Right, Dropped };

    TLoginThrottle();
    explicit TLoginThrottle(const TOptions& options);

    // An attempt from `peer` begins: how long it waits before it is checked.
    // Each Begin is followed by one Finish for the same peer.
    Clock::duration Begin(const std::string& peer, Clock::time_point now = Clock::now());
    // Wrong or Right once checked; Dropped when it never was (the peer left).
    void Finish(const std::string& peer, TOutcome outcome, Clock::time_point now = Clock::now());
    // Wrong logins in a row of the peer.
    int WrongInARow(const std::string& peer) const;
    // Other waits (tests); what is known of the peers stays.
    void SetOptions(const TOptions& options);

private:
    struct TPeer {
        int Wrong = 0;
        int Pending = 0;  // begun, not finished
        Clock::duration LastDelay{};
        Clock::time_point NextCheck{};
        Clock::time_point LastSeen{};
    };
    void ForgetQuietLocked(Clock::time_point now);

    TOptions m_Options;
    mutable std::mutex m_Lock;  // never re-entered; nothing else is called under it
    std::map<std::string, TPeer> m_Peers;
    Clock::time_point m_NextForget{};
};

// One attempt of a peer: finished as Dropped when it is destroyed unchecked,
// e.g. with the deferred work of a connection that left.
class TLoginAttempt {
public:
    TLoginAttempt(TLoginThrottle& throttle, std::string peer);
    ~TLoginAttempt();
    TLoginAttempt(const TLoginAttempt&) = delete;
    TLoginAttempt& operator=(const TLoginAttempt&) = delete;

    // How long the attempt waits before it is checked.
    TLoginThrottle::Clock::duration Wait() const { return m_Wait; }
    int WaitMs() const;
    void Finish(TLoginThrottle::TOutcome outcome);

private:
    TLoginThrottle& m_Throttle;
    std::string m_Peer;
    TLoginThrottle::Clock::duration m_Wait;
    bool m_Finished = false;
};
