/*
 * Drives TPendingRequests through the ways a request can end: a matching message is offered, one
 * of its timers looks at the state, or it is cancelled or loses its context. A request pairs
 * header bytes and a time-out with a predicate for the awaited state and an end callback, whose
 * bool TEnds records: true for answered, false for timed out. Timers fire only while events are
 * processed, so tests that need them spin PumpFor, while the others rely on Offer ending a request
 * directly. The application object in main has to exist before those timers can run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <memory>
#include <vector>

#include "uMemPool.h"
#include "uPendingRequests.h"

namespace {

// The condition is tested before any event is processed and once more after the limit, so one that
// turns true in the last pass still counts.
bool PumpFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

// The vector is taken by value because the node points straight into it; those bytes last only
// until Offer returns.
void OfferBytes(TPendingRequests& pending, std::vector<unsigned char> bytes) {
    MemNode node{bytes.data(), static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size()), 1,
                 nullptr};
    pending.Offer(&node);
}

struct TEnds {
    std::vector<bool> Calls;
    // The callback captures this, so the TEnds must stay in place while a request can still end.
    TPendingRequests::TEnd Record() {
        return [this](bool answered) { Calls.push_back(answered); };
    }
};

}  // namespace

TEST(PendingRequests, AMatchingReplyThatAnswersEndsTheRequestOnce) {
    TPendingRequests pending;
    TEnds ends;
    bool state = false;
    pending.Add(
        {2, 1, 2}, 60000, [&] { return state; }, ends.Record());
    OfferBytes(pending, {2, 1, 2, 22});
    EXPECT_TRUE(ends.Calls.empty()) << "the reply came but the state it waits for did not";
    state = true;
    OfferBytes(pending, {2, 3, 2});
    EXPECT_TRUE(ends.Calls.empty()) << "another header is not its reply";
    // The request's three bytes match the start of this four-byte message and the predicate now
    // holds. Both are needed, and the end runs inside Offer, as no event is processed before the
    // next check.
    OfferBytes(pending, {2, 1, 2, 22});
    EXPECT_EQ(ends.Calls, std::vector<bool>{true});
    OfferBytes(pending, {2, 1, 2, 22});
    EXPECT_EQ(ends.Calls, std::vector<bool>{true}) << "ended once";
    EXPECT_EQ(pending.Count(), 0u);
}

TEST(PendingRequests, TheTimeOutEndsUnansweredWhileTheEventLoopRuns) {
    TPendingRequests pending;
    TEnds ends;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    pending.Add(
        {2, 12}, 300, [] { return false; }, ends.Record());
    ASSERT_TRUE(PumpFor([&] { return !ends.Calls.empty(); }, 10000));
    EXPECT_EQ(ends.Calls, std::vector<bool>{false});
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_GE(ticks, 3) << "the other timers went on while the request waited";
}

TEST(PendingRequests, TheTimeOutTakesALastLookAtTheState) {
    TPendingRequests pending;
    TEnds ends;
    QElapsedTimer clock;
    clock.start();
    // A state that comes late and with no message of the request's header.
    pending.Add(
        {2, 12}, 300, [&] { return clock.elapsed() >= 150; }, ends.Record());
    // This header does not match and no check period is given, so the state that turns true at 150
    // ms goes unseen until the time-out at 300 ms, which then reports true.
    OfferBytes(pending, {1, 1});
    ASSERT_TRUE(PumpFor([&] { return !ends.Calls.empty(); }, 10000));
    EXPECT_EQ(ends.Calls, std::vector<bool>{true});
    EXPECT_GE(clock.elapsed(), 290) << "ended by the time-out's look, not before";
}

TEST(PendingRequests, AnsweredAtOnceEndsFromTheEventLoopNotInsideAdd) {
    TPendingRequests pending;
    TEnds ends;
    pending.Add(
        {}, 60000, [] { return true; }, ends.Record());
    // The predicate already holds, yet Add returns before the end runs, so a caller has the
    // request's handle first. The 10 s pump limit lies far below the 60 s time-out, which
    // therefore cannot be what ends it.
    EXPECT_TRUE(ends.Calls.empty());
    ASSERT_TRUE(PumpFor([&] { return !ends.Calls.empty(); }, 10000));
    EXPECT_EQ(ends.Calls, std::vector<bool>{true});
}

TEST(PendingRequests, ACancelledRequestOrOneWhoseContextWentEndsWithoutACall) {
    TPendingRequests pending;
    TEnds ends;
    const auto cancelled = pending.Add(
        {2, 1}, 100, [] { return false; }, ends.Record());
    auto context = std::make_unique<QObject>();
    pending.Add(
        {2, 1}, 100, [] { return true; }, ends.Record(), context.get());
    pending.Cancel(cancelled);
    // This request's state is already true, so it would end at the next turn of the event loop;
    // its context has to go before any event is processed.
    context.reset();
    OfferBytes(pending, {2, 1});
    QElapsedTimer clock;
    clock.start();
    // Waiting 400 ms outlasts both 100 ms time-outs, so a late call would show up in Calls.
    PumpFor([&] { return clock.elapsed() > 400; }, 10000);
    EXPECT_TRUE(ends.Calls.empty());
    EXPECT_EQ(pending.Count(), 0u);
}

TEST(PendingRequests, AnEndMayAddTheNextRequest) {
    TPendingRequests pending;
    TEnds ends;
    pending.Add(
        {2, 1}, 60000, [] { return true; },
        [&](bool answered) {
            ends.Calls.push_back(answered);
            // This Add runs while Offer is still ending the first request, so the set of requests
            // must accept a new entry at that moment.
            pending.Add(
                {2, 2}, 60000, [] { return true; }, ends.Record());
        });
    OfferBytes(pending, {2, 1});
    OfferBytes(pending, {2, 2});
    EXPECT_EQ(ends.Calls, (std::vector<bool>{true, true}));
}

TEST(PendingRequests, AStateThatComesWithoutAMessageIsSeenByItsCheckPeriod) {
    TPendingRequests pending;
    TEnds ends;
    bool state = false;
    QTimer::singleShot(100, [&] { state = true; });
    QElapsedTimer clock;
    clock.start();
    // The last argument is the check period: the state turns true at about 100 ms and is seen some
    // 20 ms later, without an Offer.
    pending.Add(
        {2, 12}, 60000, [&] { return state; }, ends.Record(), nullptr, 20);
    ASSERT_TRUE(PumpFor([&] { return !ends.Calls.empty(); }, 10000));
    EXPECT_EQ(ends.Calls, std::vector<bool>{true});
    EXPECT_LT(clock.elapsed(), 5000);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
