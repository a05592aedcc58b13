/*
 * Books a waiting time for each login attempt of a peer and adjusts the peer's record when the
 * attempt ends. Begin counts the attempt as pending and returns its wait; Finish takes it off
 * again and records the outcome. TLoginAttempt pairs the two calls, so an attempt that is
 * destroyed early still gives its place back. The records are shared by all threads under m_Lock.
 */
#include "uLoginThrottle.h"

#include <algorithm>
#include <utility>

TLoginThrottle::TLoginThrottle() : TLoginThrottle(TOptions{}) {}

TLoginThrottle::TLoginThrottle(const TOptions& options) : m_Options(options) {}

void TLoginThrottle::ForgetQuietLocked(Clock::time_point now) {
    if (now < m_NextForget) return;
    m_NextForget = now + std::chrono::minutes(1);
    for (auto it = m_Peers.begin(); it != m_Peers.end();) {
        // A peer with open attempts is kept however old it is, so their Finish still finds the
        // record.
        if (it->second.Pending == 0 && now - it->second.LastSeen > m_Options.Forget)
            it = m_Peers.erase(it);
        else
            ++it;
    }
}

TLoginThrottle::Clock::duration TLoginThrottle::Begin(const std::string& peer, Clock::time_point now) {
    std::lock_guard lock(m_Lock);
    ForgetQuietLocked(now);
    TPeer& p = m_Peers[peer];
    p.LastSeen = now;
    Clock::time_point check = std::max(now, p.NextCheck);
    // Attempts still open count as wrong: side by side they would all be free.
    if (p.Wrong + p.Pending >= m_Options.FreeAttempts) {
        // With the default options, seven attempts begun at the same moment wait 0, 0, 0, 0, 1, 3
        // and 7 s: the delays 1, 2 and 4 s are added to the check booked before.
        p.LastDelay = p.LastDelay == Clock::duration::zero() ? m_Options.FirstDelay
                                                             : std::min(2 * p.LastDelay, m_Options.MaxDelay);
        check += p.LastDelay;
        p.NextCheck = check;
    }
    ++p.Pending;
    return check - now;
}

void TLoginThrottle::Finish(const std::string& peer, TOutcome outcome, Clock::time_point now) {
    std::lock_guard lock(m_Lock);
    auto it = m_Peers.find(peer);
    if (it == m_Peers.end()) return;
    TPeer& p = it->second;
    p.Pending = std::max(0, p.Pending - 1);
    p.LastSeen = now;
    switch (outcome) {
        case TOutcome::Right:
            p.Wrong = 0;
            p.LastDelay = Clock::duration::zero();
            p.NextCheck = now;
            break;
        case TOutcome::Wrong:
            ++p.Wrong;
            break;
        // If attempts that booked 1, 3 and 7 s all drop at once, LastDelay is 4 s and the next
        // check moves from 7 s to 4 s ahead.
        case TOutcome::Dropped:
            // Waits booked by attempts that were never checked are given back,
            // but the next check still waits its turn.
            if (p.Pending == 0) p.NextCheck = std::min(p.NextCheck, now + p.LastDelay);
            break;
    }
}

int TLoginThrottle::WrongInARow(const std::string& peer) const {
    std::lock_guard lock(m_Lock);
    auto it = m_Peers.find(peer);
    return it == m_Peers.end() ? 0 : it->second.Wrong;
}

void TLoginThrottle::SetOptions(const TOptions& options) {
    std::lock_guard lock(m_Lock);
    m_Options = options;
}

// m_Peer is declared before m_Wait, so it is already filled when Begin reads it. The throttle must
// outlive the attempt.
TLoginAttempt::TLoginAttempt(TLoginThrottle& throttle, std::string peer)
    : m_Throttle(throttle), m_Peer(std::move(peer)), m_Wait(throttle.Begin(m_Peer)) {}

TLoginAttempt::~TLoginAttempt() {
    if (!m_Finished) m_Throttle.Finish(m_Peer, TLoginThrottle::TOutcome::Dropped);
}

int TLoginAttempt::WaitMs() const {
    // Rounded up, so a timer in whole milliseconds does not fire before the wait is over.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(m_Wait).count());
}

void TLoginAttempt::Finish(TLoginThrottle::TOutcome outcome) {
    if (m_Finished) return;
    m_Finished = true;
    m_Throttle.Finish(m_Peer, outcome);
}
