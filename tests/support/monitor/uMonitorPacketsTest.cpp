/*
 * Checks the packet builders and stream helpers of the monitor support code against byte arrays
 * written out by hand. Version-2 output is built from the inside out: sub-items make an item,
 * items make a message, and the message is cut into packets behind a 10-byte head. Fault structs
 * replace or leave out chosen bytes, and the expected arrays show which other bytes follow the
 * fault and which stay as they were. Further tests join packets into a stream, cut it again and
 * step the packet index. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "uMonitorPackets.h"
#include "uPacketSequence.h"

using namespace kvmon;

TEST(MonitorPackets, ShortRecordPacketHasHeadRecordAndNibbleCheck) {
    ShortRecordV1 r;
    r.fhr1 = 140;  // 0x8C
    r.toco = 25;   // 0x19, with the mark 0x99
    // The mark travels in the top bit of the TOCO byte (0x19 | 0x80 = 0x99), so it also changes
    // the nibble check at the end.
    r.mark = true;
    r.bed = 5;
    // Check: 8 + C + 9 + 9 = 0x26. Length 17 bytes, byte 0 = 0x10.
    const Bytes expected = {0x10, 0xFE, 0x01, 0x84, 0xFE, 0x05, 0x00, 0x07, 0x00,
                            0x20, 0x00, 0x8C, 0x99, 0x05, 0x00, 0x00, 0x26};
    EXPECT_EQ(BuildShortPacketV1(5, 7, r), expected);

    // A check set by hand replaces the computed one, here one above the right 0x26.
    r.check = 0x27;
    EXPECT_EQ(BuildShortRecordV1(r).back(), 0x27);
}

// The sum is of nibbles, not bytes: 0x8C and 0x19 give 8 + 12 + 1 + 9 = 30 = 0x1E. The largest sum
// is 4 * 15 = 60, so the check cannot overflow its byte.
TEST(MonitorPackets, ShortCheckByteAddsAllFourNibbles) {
    struct Case {
        uint8_t a, b, sum;
    };
    for (const Case& c :
         {Case{0x00, 0x00, 0x00}, Case{0x8C, 0x19, 0x1E}, Case{0xFF, 0xFF, 0x3C}, Case{0x12, 0x34, 0x0A}}) {
        // The casts make a failure print numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(ShortCheckByte(c.a, c.b), c.sum) << int(c.a) << " " << int(c.b);
    }
}

// Nearly every field has a value of its own, so two swapped fields show up. The second FHR (0x82)
// goes before the first (0x8C), and TOCO 0x14 carries the mark as 0x94.
TEST(MonitorPackets, FrameBodyPutsEveryValueAtItsOffset) {
    FrameRecordV1 r;
    r.bed = 1;
    r.fhr1 = 0x8C;
    r.fhr2 = 0x82;
    r.toco = 0x14;
    r.mark = true;
    r.hasBp = true;
    r.dia = 80;
    r.sys = 120;
    r.mean = 93;
    r.pr = 81;
    r.spo2 = 98;
    r.resp = 17;
    r.temp1Int = 36;
    r.temp1Frac = 5;
    r.temp2Int = 37;
    r.temp2Frac = 1;
    r.wave = {0x10, 0x20};
    r.blockKind = 3;
    // Sent low byte first, as 0x50, 0x01.
    r.maternalHr = 0x0150;
    // Each block follows its length and a byte that brings the length to 0xFF: 0x02, 0xFD for two
    // bytes and 0x01, 0xFE for one.
    r.block1 = {0xA1, 0xA2};
    r.block2 = {0xB1};
    const Bytes expected = {0x16, 0x28, 0x98, 0x82, 0x8C, 0x94, 0x41, 0x16, 0x00, 80,   120,  93,
                            81,   98,   17,   36,   5,    37,   1,    0x10, 0x20, 0xFE, 0x02, 0x03,
                            0x00, 0x50, 0x01, 0x02, 0xFD, 0xA1, 0xA2, 0x01, 0xFE, 0xB1};
    EXPECT_EQ(BuildFrameBodyV1(r), expected);

    // The blocks are still filled in here, yet with kind 2 they add nothing to the body.
    r.blockKind = 2;
    r.waveMarker = false;
    EXPECT_EQ(BuildFrameBodyV1(r).size(), 21u);  // 19 fixed bytes and the wave, nothing after
}

// The count byte covers what stands between itself and the closing 0xDD, 0xCC, after doubling: 3
// signature bytes, 0x11, 0xDD, 0xDD, 0x22 and 0x00 make 8. The lead byte 0x55 stays outside the
// count.
TEST(MonitorPackets, FrameEscapingDoublesDdAndCountsToTheTail) {
    const Bytes body = {0x16, 0x28, 0x98, 0x11, 0xDD, 0x22};
    const Bytes lead = {0x55};
    const Bytes expected = {0x55, 0xDD, 0xAA, 0x08, 0x16, 0x28, 0x98,
                            0x11, 0xDD, 0xDD, 0x22, 0x00, 0xDD, 0xCC};
    EXPECT_EQ(EscapeFrameV1(body, lead), expected);

    struct Case {
        FrameFaults faults;
        Bytes bytes;
    };
    // One fault per case. Leaving out the tail also drops the 0x00 before it, and leaving out the
    // escape drops one 0xDD, so both of these count 7 instead of 8. A forced count byte changes
    // nothing else.
    FrameFaults noHead, badSig, noTail, noEscape, count;
    noHead.noHead = true;
    badSig.badSignature = true;
    noTail.noTail = true;
    noEscape.noEscape = true;
    count.countByte = 0x99;
    const std::vector<Case> cases = {
        {noHead, {0x08, 0x16, 0x28, 0x98, 0x11, 0xDD, 0xDD, 0x22, 0x00, 0xDD, 0xCC}},
        {badSig, {0xDD, 0xAA, 0x08, 0x16, 0x28, 0x99, 0x11, 0xDD, 0xDD, 0x22, 0x00, 0xDD, 0xCC}},
        {noTail, {0xDD, 0xAA, 0x07, 0x16, 0x28, 0x98, 0x11, 0xDD, 0xDD, 0x22}},
        {noEscape, {0xDD, 0xAA, 0x07, 0x16, 0x28, 0x98, 0x11, 0xDD, 0x22, 0x00, 0xDD, 0xCC}},
        {count, {0xDD, 0xAA, 0x99, 0x16, 0x28, 0x98, 0x11, 0xDD, 0xDD, 0x22, 0x00, 0xDD, 0xCC}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(EscapeFrameV1(body, {}, cases[i].faults), cases[i].bytes) << "case " << i;
    }
}

// 300 frame bytes at 200 a packet give 200 + 10 and 100 + 10 bytes, and byte 0 is the size less
// one (109). Byte 8 holds the last segment's number in its high nibble and the packet's own in the
// low one: 0x10, then 0x11.
TEST(MonitorPackets, FramePacketsCarryFrameFlagsAndSegmentNumbers) {
    Bytes frame(300, 0x33);
    const auto packets = BuildFramePacketsV1(9, 4, frame, 200);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 210u);
    EXPECT_EQ(packets[1].size(), 110u);
    EXPECT_EQ(packets[1][0], 109);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i][5], 9);
        EXPECT_EQ(packets[i][6], 0x00);  // version 1
        EXPECT_EQ(packets[i][7], 4);
        EXPECT_EQ(packets[i][8], 0x10 | i);
        EXPECT_EQ(packets[i][9], 0x30);
    }
}

TEST(MonitorPackets, RealTimePacketHoldsLengthPrefixedRecord) {
    RealTimeRecord r;
    r.bed = 3;
    // The point index goes out low byte first, so 0x01020304 ends up as 04 03 02 01.
    r.subItems = {FhrItem({142}), TocoItem(20), StatusItem(1), PointIndexItem(0x01020304)};
    // Item: bed, count 4, 4 sub-items of 3+3+3+6 bytes, closing byte = 18 bytes.
    const Bytes expected = {0x20, 0xFE, 0x01, 0x84, 0xFE, 0x03, 0x01, 0x09, 0x00, 0x10,  // head
                            0x81, 0x11, 0x01, 0x12, 0x00,                                // message
                            0x03, 0x04, 0x11, 0x01, 0x8E, 0x12, 0x01, 0x14, 0x15, 0x01,
                            0x01, 0x1F, 0x04, 0x04, 0x03, 0x02, 0x01, 0x00};
    PacketHead head;
    head.machineId = 3;
    head.packetIndex = 9;
    const auto packets = BuildPacketsV2(head, BuildRealTimeMessage({BuildRealTimeItem(r)}));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], expected);
}

// Of the tags here only 0x81 has a two-byte length (0x07, 0x00); those from 0x13 to 0x46 have one
// byte. Values are low byte first: 365 = 0x016D becomes 0x6D, 0x01. A single temperature shortens
// the item from 4 bytes to 2.
TEST(MonitorPackets, SubItemsOfHighTagsHaveTwoLengthBytes) {
    struct Case {
        Bytes built, expected;
    };
    const std::vector<Case> cases = {
        {WaveItem(250, 2, {1, 2, 3}), {0x81, 0x07, 0x00, 0xFA, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03}},
        {NibpItem(120, 80, 93), {0x41, 0x06, 0x78, 0x00, 0x50, 0x00, 0x5D, 0x00}},
        {TempItem(365, 371), {0x46, 0x04, 0x6D, 0x01, 0x73, 0x01}},
        {TempItem(365), {0x46, 0x02, 0x6D, 0x01}},
        {Value16Item(0x42, 0x0102), {0x42, 0x02, 0x02, 0x01}},
        {MarkItem(true), {0x13, 0x01, 0x01}},
        {EventItem(1), {0x17, 0x01, 0x01}},
        {PointIndexItem(-1), {0x1F, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].built, cases[i].expected) << "case " << i;
}

// The false numbers go only into the count and length fields: the item claims 9 sub-items and
// holds one, and the message claims 11 items with a first length of 4000 where 6 bytes follow.
TEST(MonitorPackets, RealTimeFaultsLieAboutCountsAndLengths) {
    RealTimeRecord r;
    r.bed = 2;
    r.subItems = {TocoItem(5)};
    r.countByte = 9;
    const Bytes item = BuildRealTimeItem(r);
    EXPECT_EQ(item, (Bytes{0x02, 0x09, 0x12, 0x01, 0x05, 0x00}));

    RealTimeFaults faults;
    faults.countByte = 11;
    faults.firstLength = 0x0FA0;
    EXPECT_EQ(BuildRealTimeMessage({item}, faults),
              (Bytes{0x81, 0x11, 0x0B, 0xA0, 0x0F, 0x02, 0x09, 0x12, 0x01, 0x05, 0x00}));
}

TEST(MonitorPackets, LongMessageIsCutIntoNumberedSegments) {
    // A packet holds at most 246 payload bytes, because 246 + 10 - 1 = 255 is the largest length
    // byte. The last segment gives 108 + 10 - 1 = 117 = 0x75. All three share packet index 200,
    // since the index counts messages and not packets.
    Bytes message = BuildMessageV2(0x12, Bytes(598, 0x44));  // 600 bytes
    PacketHead head;
    head.machineId = 12;
    head.packetIndex = 200;
    const auto packets = BuildPacketsV2(head, message);
    ASSERT_EQ(packets.size(), 3u);
    const uint8_t lengths[] = {0xFF, 0xFF, 0x75};  // 246 + 246 + 108 payload bytes
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(packets[i][0], lengths[i]);
        EXPECT_EQ(packets[i][6], 0x01);
        EXPECT_EQ(packets[i][7], 200);
        EXPECT_EQ(packets[i][8], 0x20 | i);
    }
    EXPECT_EQ(packets[0][10], 0x81);
    EXPECT_EQ(packets[0][11], 0x12);

    // A segment number has four bits, so 16 segments (0 to 15) are the limit and a 17th is
    // refused.
    EXPECT_THROW(BuildPacketsV2(head, Bytes(170, 0), 10), std::invalid_argument);  // 17 segments
    EXPECT_EQ(BuildPacketsV2(head, Bytes(160, 0), 10).size(), 16u);
}

TEST(MonitorPackets, PacketFaultsAndLimits) {
    PacketHead head;
    head.machineId = 202;
    head.receive = 0x01;
    PacketFaults faults;
    // The true length byte of these 11 bytes would be 0x0A; the fault changes the byte but not the
    // size.
    faults.lengthByte = 0xFF;
    faults.segmentByte = 0x13;  // segment 3 of a message whose last segment is 1
    EXPECT_EQ(BuildPacket(head, {0xAB}, faults),
              (Bytes{0xFF, 0xFE, 0x01, 0x84, 0x01, 0xCA, 0x01, 0x00, 0x13, 0x10, 0xAB}));
    EXPECT_THROW(BuildPacket(head, Bytes(247, 0)), std::invalid_argument);
    EXPECT_EQ(BuildPacket(head, Bytes(246, 0)).front(), 0xFF);
    EXPECT_EQ(BuildNetStatusPacket(9, 2, 7),
              (Bytes{0x09, 0xFE, 0x01, 0x84, 0xFE, 0x09, 0x13, 0x02, 0x07, 0x00}));
}

TEST(MonitorPackets, StreamsSplitMergeAndCut) {
    const Bytes a = BuildNetStatusPacket(1, 1, 1);
    const Bytes b = BuildShortPacketV1(2, 0, ShortRecordV1{});
    const Bytes stream = Merge({a, b});
    ASSERT_EQ(stream.size(), a.size() + b.size());

    // The sizes are 10 and 17 bytes, so cuts at 3 and 12 give parts of 3, 9 and 15. Cut points
    // must rise strictly and lie inside the stream: a repeated one or one at the end is refused.
    const auto parts = SplitAt(stream, {3, a.size() + 2});
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].size(), 3u);
    EXPECT_EQ(parts[1].size(), a.size() - 1);
    EXPECT_EQ(Merge(parts), stream);
    EXPECT_THROW(SplitAt(stream, {5, 5}), std::invalid_argument);
    EXPECT_THROW(SplitAt(stream, {stream.size()}), std::invalid_argument);

    Bytes rest;
    // Two bytes short, the second packet is not cut out; its 15 bytes are handed back as the rest.
    const Bytes partial(stream.begin(), stream.end() - 2);
    const auto packets = CutPackets(partial, &rest);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], a);
    EXPECT_EQ(rest.size(), b.size() - 2);
}

// The index wraps from 255 to 0. After 0 the next would be 1, so leaving out five gives 6.
TEST(MonitorPackets, SequenceRepeatsSkipsAndWraps) {
    TPacketSequence seq(254);
    EXPECT_EQ(seq.Next(), 254);
    EXPECT_EQ(seq.Next(), 255);
    seq.RepeatNext();
    EXPECT_EQ(seq.Next(), 255);
    EXPECT_EQ(seq.Next(), 0);
    seq.Skip(5);
    EXPECT_EQ(seq.Next(), 6);
}

TEST(MonitorPackets, AlarmMessageCarriesBedCountAndItems) {
    EXPECT_EQ(BuildAlarmMessage(3, {FhrAlarmItem({0x01}), SubItem(0x11, {0x05, 0x06, 0x00, 0x00})}),
              (Bytes{0x81, 0x12, 0x03, 0x00, 0x00, 0x02, 0x20, 0x02, 0x01, 0x01, 0x11, 0x04, 0x05, 0x06, 0x00, 0x00}));
    EXPECT_EQ(BuildAlarmMessage(9, {}), (Bytes{0x81, 0x12, 0x09, 0x00, 0x00, 0x00}));
}
