/*
 * Drives the connection state by calling Tick by hand instead of waiting for a timer. An answer
 * resets the tick count, the next tick shows the web state as connected, and the fifteenth without
 * another answer drops it together with the queue state. A callback counts how often a change is
 * announced.
 */
#include <gtest/gtest.h>

#include "uWebStatus.h"

namespace {

TEST(WebStatus, ConnectedAfterAnAnswerUntilTheFifteenthTick) {
    TWebStatus s;
    int changes = 0;
    s.SetOnChanged([&] { ++changes; });
    EXPECT_EQ(s.GetWebState(), 0);
    EXPECT_EQ(s.GetTickCount(), 16);
    s.Tick();
    EXPECT_EQ(s.GetWebState(), 0) << "not connected before a first answer";
    EXPECT_EQ(changes, 0);
    s.ResetWebCount();
    s.SetMQState(1);
    EXPECT_EQ(changes, 1);
    s.Tick();
    EXPECT_EQ(s.GetWebState(), 1);
    EXPECT_EQ(changes, 2);
    // The tick above was the first, so these bring the count to 14.
    for (int i = 2; i <= 14; ++i) s.Tick();
    EXPECT_EQ(s.GetWebState(), 1) << "14 ticks after the answer";
    EXPECT_EQ(s.GetMQState(), 1);
    s.Tick();
    EXPECT_EQ(s.GetWebState(), 0) << "15th tick";
    EXPECT_EQ(s.GetMQState(), 0) << "the queue state falls with the web state";
    // Both states fall in one tick but are announced once.
    EXPECT_EQ(changes, 3);
}

TEST(WebStatus, SameValuesChangeNothingAndRemoteCountIsShownAtTheTick) {
    TWebStatus s;
    int changes = 0;
    s.SetOnChanged([&] { ++changes; });
    s.SetMQState(0);
    s.SetWebState(0);
    EXPECT_EQ(changes, 0);
    s.IncRemoteDocCount();
    s.IncRemoteDocCount();
    EXPECT_EQ(s.GetRemoteDocCount(), 2);
    s.Tick();
    // Two increments give a single announcement, made by the tick.
    EXPECT_EQ(changes, 1);
    s.Tick();
    EXPECT_EQ(changes, 1);
    s.SetMQState(-1);
    EXPECT_EQ(s.GetMQState(), -1);
    EXPECT_EQ(changes, 2);
}

}  // namespace
