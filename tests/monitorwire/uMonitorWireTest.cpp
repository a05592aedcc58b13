/*
 * Feeds hand-written byte arrays to the monitor wire helpers and compares what they give back. The
 * head search goes through FindIn, which cuts one array in two so that a head is also looked for
 * across the join. The other tests call their function on one whole array, and no test shares
 * state with another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "uMonitorWire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The last argument passed on is the length of both parts together, not of the second alone. The
// result counts from the start of the first part.
int FindIn(TMonitorHeadRule rule, const Bytes& bytes, int split) {
    return FindMonitorPacketHead(rule, bytes.data(), split, bytes.data() + split,
                                 static_cast<int>(bytes.size()));
}

TEST(MonitorWireHead, RulesTellServerHeadsFromConsoleHeads) {
    struct Case {
        Bytes bytes;
        int server;
        int console;
    } cases[] = {
        {{0x09, 0xFE, 0x05, 0x84, 0xFE, 0x01, 0x00}, 0, 0},
        // a wrong target: the console still sees the head, the server skips it
        {{0x09, 0xFD, 0x05, 0x84, 0xFD, 0x01, 0x00}, 2, 0},
        {{0x55, 0x66, 0x09, 0xFE, 0x05, 0x84, 0xFE, 0x01}, 2, 2},
        {{0x0B, 0x01, 0x02, 0x83, 0x03, 0x80}, 1, 0},
        {{0x01, 0x02, 0x03}, 0, 0},  // too few bytes: nothing to drop yet
    };
    // Split 0 and split size leave one part empty; the answer must be the same at every cut.
    for (const Case& c : cases)
        for (int split = 0; split <= static_cast<int>(c.bytes.size()); ++split) {
            EXPECT_EQ(FindIn(TMonitorHeadRule::Server, c.bytes, split), c.server) << split;
            EXPECT_EQ(FindIn(TMonitorHeadRule::Console, c.bytes, split), c.console) << split;
        }
}

TEST(MonitorWireHead, ConsoleDropsGarbageButKeepsAPossibleHead) {
    const Bytes garbage = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(FindIn(TMonitorHeadRule::Console, garbage, 6), 3);  // the last three may begin a head
}

TEST(MonitorWireData, ReadDataPacketTakesTheHeaderFields) {
    // The byte 0x21 holds two fields: the high half gives lastSegment 2, the low half segmentID 1.
    // Ten bytes precede the payload, so 13 - 10 leaves 3.
    const Bytes p = {0x0C, 0xFE, 0x05, 0x84, 0xFE, 0x11, 0x01, 0x22, 0x21, 0x48, 0xAA, 0xBB, 0xCC};
    TDataPacket d;
    ReadDataPacket(p.data(), static_cast<int>(p.size()), d);
    EXPECT_EQ(d.machineID, 0x11);
    EXPECT_EQ(d.packetIndex, 0x22);
    EXPECT_EQ(d.lastSegment, 2);
    EXPECT_EQ(d.segmentID, 1);
    EXPECT_EQ(d.typeByte, 0x48);
    EXPECT_EQ(d.payloadLength, 3);
    EXPECT_EQ(d.payload[0], 0xAA);
}

TEST(MonitorWireItems, WalkGivesDeclaredAndAvailableBytes) {
    // three items: 2 bytes, 1 byte, then one that runs past the end
    const Bytes m = {0x81, 0x11, 0x04, 0x02, 0x00, 0x07, 0x08, 0x01, 0x00, 0x09, 0x05, 0x00, 0x0A};
    struct Seen {
        int index, first, declared, available;
    };
    std::vector<Seen> seen;
    const int n =
        WalkRealTimeItems(m.data(), static_cast<int>(m.size()),
                          [&](int i, const std::uint8_t* item, int declared, int available) {
                              seen.push_back({i, available > 0 ? item[0] : -1, declared, available});
                              return true;
                          });
    // The result equals the byte 0x04 at index 2, not the three calls made.
    EXPECT_EQ(n, 4);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 7);
    EXPECT_EQ(seen[1].first, 9);
    EXPECT_EQ(seen[2].first, 0x0A);
    EXPECT_EQ(seen[2].declared, 5);
    EXPECT_EQ(seen[2].available, 1);
    EXPECT_EQ(WalkRealTimeItems(m.data(), 2, [](int, const std::uint8_t*, int, int) { return true; }), -1);
}

TEST(MonitorWireText, HexIsUpperCaseWithBlanks) {
    const Bytes b = {0x01, 0x1F, 0xAB};
    EXPECT_EQ(MonitorLinkHex(b.data(), 3), "01 1F AB ");
    EXPECT_EQ(MonitorLinkHex(b.data(), 3, false, 2), "01 1f ");
}

}  // namespace
