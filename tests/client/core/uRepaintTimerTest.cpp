#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <vector>

#include "uRepaintTimer.h"

namespace {

struct TRedrawn {
    int Bed;
    TRepaintTimer::TDirty Dirty;
};

// Runs the event loop until a redraw quits it (at most 10 s).
void RunUntilRedrawn(QEventLoop& loop) {
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(10000);
    loop.exec();
}

}  // namespace

TEST(RepaintTimer, ManyRecordsOfABedAreRedrawnOnceAtTheTickWithTheirWholeRange) {
    QEventLoop loop;
    std::vector<TRedrawn> redrawn;
    TRepaintTimer timer([&](int bed, const TRepaintTimer::TDirty& dirty) {
        redrawn.push_back({bed, dirty});
        loop.quit();
    });
    timer.MarkWindows(5, 10, 11);
    timer.MarkWindows(5, 11, 12);
    timer.MarkWindows(5, 8, 9);  // a point filled in behind the newest
    timer.MarkTile(5);
    timer.MarkTile(7);
    timer.MarkTile(0);    // outside the beds: ignored
    timer.MarkTile(202);  // idem
    EXPECT_TRUE(redrawn.empty()) << "nothing before the tick";
    EXPECT_TRUE(timer.Dirty(5));

    RunUntilRedrawn(loop);
    // The tick redraws every dirty bed at once, in bed order.
    ASSERT_EQ(redrawn.size(), 2u);
    EXPECT_EQ(redrawn[0].Bed, 5);
    EXPECT_TRUE(redrawn[0].Dirty.Tile);
    EXPECT_TRUE(redrawn[0].Dirty.Windows);
    EXPECT_EQ(redrawn[0].Dirty.First, 8);
    EXPECT_EQ(redrawn[0].Dirty.Last, 12);
    EXPECT_EQ(redrawn[0].Dirty.Records, 3);
    EXPECT_EQ(redrawn[1].Bed, 7);
    EXPECT_TRUE(redrawn[1].Dirty.Tile);
    EXPECT_FALSE(redrawn[1].Dirty.Windows);
    EXPECT_EQ(redrawn[1].Dirty.Records, 0);
    EXPECT_FALSE(timer.Dirty(5));
    EXPECT_FALSE(timer.Dirty(7));
}

TEST(RepaintTimer, DataDuringARedrawWaitsForTheNextTickAndAnIdleTimerStops) {
    QEventLoop loop;
    std::vector<TRedrawn> redrawn;
    TRepaintTimer* self = nullptr;
    TRepaintTimer timer([&](int bed, const TRepaintTimer::TDirty& dirty) {
        redrawn.push_back({bed, dirty});
        // A redraw that brings the next record of its bed.
        if (redrawn.size() == 1) self->MarkWindows(bed, dirty.Last, dirty.Last + 1);
        loop.quit();
    });
    self = &timer;
    timer.MarkWindows(3, 0, 1);
    RunUntilRedrawn(loop);
    ASSERT_EQ(redrawn.size(), 1u);
    EXPECT_TRUE(timer.Dirty(3)) << "kept for the next tick";
    RunUntilRedrawn(loop);
    ASSERT_EQ(redrawn.size(), 2u);
    EXPECT_EQ(redrawn[1].Dirty.First, 1);
    EXPECT_EQ(redrawn[1].Dirty.Records, 1);
    // Nothing dirty: Flush redraws nothing.
    timer.Flush();
    EXPECT_EQ(redrawn.size(), 2u);
}
