// The record's life: start, stop, restart, a failing step, a move.
#include <gtest/gtest.h>

#include <stdexcept>

#include "uRecordLife.h"

namespace {

// Takes a TRecordLife through its steps and checks three flags, the start and stop times and the
// mark of a changed document id. A step takes a time where it needs one and may take a
// confirmation callback; it answers Done, Refused when the state does not allow it, or Failed when
// the callback says no, and the last two leave the state as it was. In the expected states here
// Stopped is the opposite of Recording, while Begun varies on its own and tells a started record
// from a resumed or continued one.
struct LifeFlags {
    bool recording, begun, stopped;
};

void ExpectFlags(const TRecordLife& life, LifeFlags f) {
    EXPECT_EQ(life.Recording(), f.recording);
    EXPECT_EQ(life.Begun(), f.begun);
    EXPECT_EQ(life.Stopped(), f.stopped);
}

using Step = TRecordLife::TStep;

}  // namespace

TEST(RecordLife, StartStopRestart) {
    TRecordLife life;
    ExpectFlags(life, {false, false, true});
    EXPECT_EQ(life.Start(100.0), Step::Done);
    ExpectFlags(life, {true, true, false});
    EXPECT_DOUBLE_EQ(life.StartTime(), 100.0);
    EXPECT_EQ(life.Start(200.0), Step::Refused) << "a running record is not started again";
    EXPECT_DOUBLE_EQ(life.StartTime(), 100.0);
    EXPECT_EQ(life.Stop(150.0), Step::Done);
    ExpectFlags(life, {false, false, true});
    EXPECT_DOUBLE_EQ(life.StopTime(), 150.0);
    EXPECT_EQ(life.Start(300.0), Step::Done);
    ExpectFlags(life, {true, true, false});
    EXPECT_DOUBLE_EQ(life.StartTime(), 300.0);
}

TEST(RecordLife, FailingStopLeavesTheFlagsAsTheyWere) {
    TRecordLife life;
    ASSERT_EQ(life.Start(10.0), Step::Done);
    int calls = 0;
    // The lambda counts its call and then answers false, so the next check can tell a refused
    // confirmation from one that was never asked.
    EXPECT_EQ(life.Stop(20.0, [&] { return ++calls, false; }), Step::Failed);
    EXPECT_EQ(calls, 1);
    ExpectFlags(life, {true, true, false});
    EXPECT_DOUBLE_EQ(life.StopTime(), 0.0) << "the stop time moves only with a stop that stands";
    EXPECT_EQ(life.Stop(30.0, [] { return true; }), Step::Done);
    ExpectFlags(life, {false, false, true});
}

TEST(RecordLife, FailingOrThrowingStartIsUndone) {
    TRecordLife life;
    // A start that stands clears this mark, so setting it first shows whether the undo brings it
    // back.
    life.MarkDocIdChanged();
    // The confirmation sees the step standing, then fails.
    EXPECT_EQ(life.Start(5.0,
                         [&] {
                             // The flags are set before the confirmation runs, so code called from
                             // it already sees a recording life.
                             EXPECT_TRUE(life.Recording());
                             return false;
                         }),
              Step::Failed);
    ExpectFlags(life, {false, false, true});
    EXPECT_TRUE(life.DocIdChanged());
    EXPECT_DOUBLE_EQ(life.StartTime(), 0.0);
    // An exception from the confirmation undoes the start just as false does, and still reaches
    // the caller.
    EXPECT_THROW((void)life.Start(6.0, []() -> bool { throw std::runtime_error("no row"); }), std::runtime_error);
    ExpectFlags(life, {false, false, true});
}

TEST(RecordLife, BegunRecordResumesAndAFailedResumeIsUndone) {
    TRecordLife life;
    EXPECT_EQ(life.Resume(), Step::Refused) << "nothing begun";
    // Marks the record begun without recording it, the state that Resume needs.
    life.MarkBegun();
    ExpectFlags(life, {false, true, true});
    // Begun survives the failure, so the same record can be resumed again on the next try.
    EXPECT_EQ(life.Resume([] { return false; }), Step::Failed);
    ExpectFlags(life, {false, true, true});
    EXPECT_EQ(life.Resume(), Step::Done);
    // Resuming uses up the begun mark, unlike Start, which sets it.
    ExpectFlags(life, {true, false, false});
    EXPECT_EQ(life.Resume(), Step::Refused) << "already running";
}

TEST(RecordLife, MoveRunsFromTheRecordsOwnStart) {
    TRecordLife life;
    EXPECT_EQ(life.MarkMoved(42.5, [] { return false; }), Step::Failed);
    ExpectFlags(life, {false, false, true});
    // A move that stands ends with the same flags as Start, but its start time is the one handed
    // over, 42.5.
    EXPECT_EQ(life.MarkMoved(42.5, [] { return true; }), Step::Done);
    ExpectFlags(life, {true, true, false});
    EXPECT_DOUBLE_EQ(life.StartTime(), 42.5);
    EXPECT_EQ(life.MarkMoved(50.0), Step::Refused);
}

TEST(RecordLife, StoredRecordContinuesFromItsOwnStart) {
    TRecordLife life;
    ASSERT_EQ(life.Start(10.0), Step::Done);
    ASSERT_EQ(life.Stop(11.0), Step::Done);
    life.MarkDocIdChanged();
    // Continue differs from Start in two ways: Begun stays false and the changed id mark is kept.
    // The start time may go back, here from 10.0 to 9.5.
    EXPECT_EQ(life.Continue(9.5), Step::Done);
    ExpectFlags(life, {true, false, false});
    EXPECT_DOUBLE_EQ(life.StartTime(), 9.5);
    EXPECT_TRUE(life.DocIdChanged()) << "the id is still to be written";
    EXPECT_EQ(life.Continue(12.0), Step::Refused) << "already recording";
    EXPECT_DOUBLE_EQ(life.StartTime(), 9.5);
    // A begun record continued is no longer begun; a stop ends it as usual.
    ASSERT_EQ(life.Stop(13.0), Step::Done);
    life.MarkBegun();
    EXPECT_EQ(life.Continue(14.0), Step::Done);
    ExpectFlags(life, {true, false, false});
    EXPECT_EQ(life.Stop(15.0), Step::Done);
    ExpectFlags(life, {false, false, true});
}

TEST(RecordLife, DocIdChangeIsTakenOnce) {
    TRecordLife life;
    life.MarkDocIdChanged();
    // Taking the mark reads and clears it in one call, so a change is handled once.
    EXPECT_TRUE(life.TakeDocIdChanged());
    EXPECT_FALSE(life.TakeDocIdChanged());
    life.MarkDocIdChanged();
    EXPECT_EQ(life.Start(1.0), Step::Done);
    EXPECT_FALSE(life.DocIdChanged()) << "a new record has not changed its id yet";
}
