// Wrong logins of one address slowed from the fifth in a row, doubling up to
// 30 s, side by side as one after the other, and ended by a right login.
#include <gtest/gtest.h>

#include <vector>

#include "uLoginThrottle.h"

namespace {

using Clock = TLoginThrottle::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using TOutcome = TLoginThrottle::TOutcome;

long long WaitSeconds(Clock::duration d) {
    return std::chrono::duration_cast<milliseconds>(d).count() / 1000;
}

TEST(LoginThrottle, WrongLoginsOneAfterTheOtherWaitTwiceAsLongUpTo30s) {
    TLoginThrottle throttle;
    Clock::time_point now = Clock::now();
    std::vector<long long> waits;
    for (int i = 0; i < 12; ++i) {
        const Clock::duration wait = throttle.Begin("10.0.0.7", now);
        waits.push_back(WaitSeconds(wait));
        now += wait + milliseconds(10);  // answered, then the next is sent
        throttle.Finish("10.0.0.7", TOutcome::Wrong, now);
    }
    EXPECT_EQ(waits, (std::vector<long long>{0, 0, 0, 0, 1, 2, 4, 8, 16, 30, 30, 30}));
    EXPECT_EQ(throttle.WrongInARow("10.0.0.7"), 12);
    // Another address is not slowed.
    EXPECT_EQ(throttle.Begin("10.0.0.8", now), Clock::duration::zero());
    throttle.Finish("10.0.0.8", TOutcome::Wrong, now);

    // A right login (it waits its turn) ends the row: the next four are free again.
    const Clock::duration wait = throttle.Begin("10.0.0.7", now);
    EXPECT_EQ(WaitSeconds(wait), 30);
    now += wait;
    throttle.Finish("10.0.0.7", TOutcome::Right, now);
    EXPECT_EQ(throttle.WrongInARow("10.0.0.7"), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(throttle.Begin("10.0.0.7", now), Clock::duration::zero()) << i;
        throttle.Finish("10.0.0.7", TOutcome::Wrong, now);
    }
    EXPECT_EQ(WaitSeconds(throttle.Begin("10.0.0.7", now)), 1);
}

TEST(LoginThrottle, AttemptsSideBySideWaitInTurnAndThoseNeverCheckedGiveTheirTurnBack) {
    TLoginThrottle throttle;
    const Clock::time_point t0 = Clock::now();
    // Twelve connections of one address ask at once: four free, then one check
    // after the other, each gap twice the one before.
    std::vector<long long> due;
    for (int i = 0; i < 12; ++i) due.push_back(WaitSeconds(throttle.Begin("10.0.0.7", t0)));
    EXPECT_EQ(due, (std::vector<long long>{0, 0, 0, 0, 1, 3, 7, 15, 31, 61, 91, 121}));
    for (int i = 0; i < 4; ++i) throttle.Finish("10.0.0.7", TOutcome::Wrong, t0);
    // The others leave unchecked: the next attempt waits one step behind the
    // first turn still booked, not behind all of theirs.
    for (int i = 0; i < 8; ++i) throttle.Finish("10.0.0.7", TOutcome::Dropped, t0 + seconds(1));
    EXPECT_EQ(throttle.WrongInARow("10.0.0.7"), 4);
    EXPECT_EQ(WaitSeconds(throttle.Begin("10.0.0.7", t0 + seconds(2))), 59);
}

TEST(LoginThrottle, AnAttemptLeftUncheckedIsDroppedOnce) {
    TLoginThrottle throttle;
    for (int i = 0; i < 4; ++i) {
        TLoginAttempt attempt(throttle, "10.0.0.9");
        EXPECT_EQ(attempt.WaitMs(), 0);
        attempt.Finish(TOutcome::Wrong);
        attempt.Finish(TOutcome::Wrong);  // once only
    }
    EXPECT_EQ(throttle.WrongInARow("10.0.0.9"), 4);
    {
        TLoginAttempt attempt(throttle, "10.0.0.9");
        EXPECT_EQ(attempt.WaitMs(), 1000);
    }  // never checked
    EXPECT_EQ(throttle.WrongInARow("10.0.0.9"), 4);
    // The next one still waits its own, longer step behind the turn that was booked.
    TLoginAttempt next(throttle, "10.0.0.9");
    EXPECT_GE(next.WaitMs(), 2500);
    EXPECT_LE(next.WaitMs(), 3000);
}

}  // namespace
