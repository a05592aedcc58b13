// Sample channels: cleared values, the stored row form, snapshots that stop
// at the write position, and memory that grows with the points written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include "uSampleChannels.h"

namespace {

// Checks how TSampleChannels stores points, turns them into bytes and back, limits snapshots to
// published points and uses memory. The tests write through SetPoint or WriteStored and read
// through Point, Stored or Snapshot; only Snapshot depends on Publish having been called. The
// memory test compares this process's resident size before and after, read from Linux's /proc in
// pages and turned into KB.
long ChannelsTestResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

}  // namespace

TEST(SampleChannels, UnwrittenPointsReadAsTheirClearedValue) {
    TSampleChannels ch;
    struct Case {
        int type;
        std::uint16_t cleared;
    };
    for (Case c :
         {Case{1, 255}, Case{3, 255}, Case{kChannelToco, 255}, Case{kChannelMarks, 0},
          Case{kChannelHR, 0xFFFF}, Case{kChannelTemp2, 0xFFFF}, Case{kChannelAnalgesia1 + 2, 255}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ch.Point(c.type, 0), c.cleared);
        EXPECT_EQ(ch.Point(c.type, kDocMaxPoints - 1), c.cleared);
        // Where the cleared value is not 0, a written 0 must stay apart from it. Writing the
        // cleared value back makes the point read as unwritten again.
        ch.SetPoint(c.type, 10, 0);
        EXPECT_EQ(ch.Point(c.type, 10), 0);
        ch.SetPoint(c.type, 10, c.cleared);
        EXPECT_EQ(ch.Point(c.type, 10), c.cleared);
    }
    EXPECT_FALSE(IsSampleChannel(12)) << "the wave row is no channel";
}

TEST(SampleChannels, StoredFormRoundTripsAndIsCutAtTheChannelEnd) {
    TSampleChannels ch;
    // Word points are stored low byte first, so 0x34, 0x12 is 0x1234. WriteStored takes its length
    // in bytes, 6 here, and Stored takes points, 3 for the same data.
    const std::uint8_t words[] = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00};
    ch.WriteStored(kChannelPR, 5, words, 6);
    EXPECT_EQ(ch.Point(kChannelPR, 5), 0x1234);
    EXPECT_EQ(ch.Point(kChannelPR, 6), 0xFFFF);
    EXPECT_EQ(ch.Point(kChannelPR, 7), 0);
    EXPECT_EQ(ch.Stored(kChannelPR, 5, 3), std::string(reinterpret_cast<const char*>(words), 6));
    const std::uint8_t bytes[] = {140, 141, 142};
    // Only two places are left, so 140 and 141 are kept and 142 is dropped.
    ch.WriteStored(1, kDocMaxPoints - 2, bytes, 3);
    EXPECT_EQ(ch.Point(1, kDocMaxPoints - 1), 141);
    // One of the two points asked for exists: 0x8d is 141, and the missing one is filled with
    // 0xff.
    EXPECT_EQ(ch.Stored(1, kDocMaxPoints - 1, 2), std::string("\x8d\xff", 2)) << "beyond the end: cleared";
}

TEST(SampleChannels, SnapshotStopsAtTheWritePositionAndClearEmpties) {
    TSampleChannels ch;
    for (int i = 0; i < 20; ++i) ch.SetPoint(1, i, static_cast<std::uint16_t>(100 + i));
    // Twenty points are written but only 0 to 9 are published. The snapshot from 5 to 50 therefore
    // holds five, which is 10 bytes in a word channel.
    ch.Publish(10);
    TChannelSnapshot s = ch.Snapshot(5, 50, {1, kChannelHR});
    EXPECT_EQ(s.From, 5);
    EXPECT_EQ(s.To, 10) << "points not yet published are not in the snapshot";
    EXPECT_EQ(s.Point(1, 9), 109);
    EXPECT_EQ(s.Stored(kChannelHR).size(), 10u);
    EXPECT_TRUE(s.Stored(kChannelToco).empty()) << "not asked for";
    // A range that begins past the write position gives an empty snapshot, not a negative count.
    EXPECT_EQ(ch.Snapshot(12, 50).Count(), 0);
    ch.Clear();
    EXPECT_EQ(ch.WritePos(), 0);
    EXPECT_EQ(ch.Point(1, 3), 255);
}

TEST(SampleChannels, ReservedChannelsCostNoMemoryUntilWritten) {
    const long before = ChannelsTestResidentKb();
    std::vector<std::unique_ptr<TSampleChannels>> many;
    for (int i = 0; i < 100; ++i) {
        many.push_back(std::make_unique<TSampleChannels>());
        for (int type = 1; type <= kChannelLast; ++type)
            if (IsSampleChannel(type)) many.back()->SetPoint(type, 0, 1);
        many.back()->Publish(1);
    }
    // 100 sets of 4.5 MB each would be 450 MB; a point touches one page a channel.
    EXPECT_LT(ChannelsTestResidentKb() - before, 20 * 1024);
    // Cleared only after the measurement, so that the pages touched by the points are still
    // counted above.
    for (auto& c : many) c->Clear();
    EXPECT_EQ(many[0]->Point(1, 0), 255);
}
