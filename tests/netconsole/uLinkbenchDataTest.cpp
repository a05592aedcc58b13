// Packet numbering, reassembly and bed lists of the data packets.
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "uLinkbenchTestSupport.h"

namespace {

using kvmon::Bytes;

// Given to BuildConsoleData in this order: 20, 1, 2 is segment 1 of packet 20, whose last segment
// is 2.
struct TNumbered {
    int C, S, K;
};

// The expected fields describe the state after the last packet. The error count is separate from
// the warnings, because a repeat is warned about but not counted.
struct TSequenceCase {
    const char* name;
    std::vector<TNumbered> packets;
    std::vector<const char*> warnings;  // "state,memo" in order
    int expected, expectedSegment;
    int errors;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// case.
void PrintTo(const TSequenceCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkbenchSequence : public TLinkbenchTest, public ::testing::WithParamInterface<TSequenceCase> {};

TEST_P(LinkbenchSequence, WarningsAndNextExpectedIndex) {
    const TSequenceCase& c = GetParam();
    TfrmLinkbench& form = Open();
    for (const TNumbered& p : c.packets)
        Feed(kvmon::BuildConsoleData(0, 7, static_cast<uint8_t>(p.C), static_cast<uint8_t>(p.S),
                                     static_cast<uint8_t>(p.K), 8));
    const QString csv = ReadTextFile(form.NetworkLogPath());
    QStringList seen;
    // Keeps sub-monitor 7's rows and drops their first four fields: number, class, date and time.
    // What remains runs to the end of the line, so commas inside a memo survive.
    for (const QString& line : csv.split('\n'))
        if (line.startsWith("7,Monitoring device,")) seen << line.section(',', 4);
    QStringList want;
    for (const char* w : c.warnings) want << QString::fromUtf8(w);
    // Comparing whole lists also catches a surplus warning, which matters for the cases that
    // expect none.
    EXPECT_EQ(seen, want);
    EXPECT_EQ(form.Sequence(7).expected, c.expected);
    EXPECT_EQ(form.Sequence(7).expectedSegment, c.expectedSegment);
    EXPECT_EQ(Edit("EditError7"), QString::number(c.errors));
}

// The first packet is accepted at any index. After a gap the numbering follows what arrived: 5
// then 8 hopes for 6 and next expects 9. Indexes wrap at 256, so 254 then 3 is a loss, while 10
// then 4 is a step back and an error. A repeated segment moves nothing: 20 stays expected, at
// segment 2.
INSTANTIATE_TEST_SUITE_P(
    Numbering, LinkbenchSequence,
    ::testing::Values(
        TSequenceCase{"in_order", {{5, 0, 0}, {6, 0, 0}, {7, 0, 0}}, {}, 8, 0, 0},
        TSequenceCase{"repeated", {{5, 0, 0}, {5, 0, 0}}, {"Package repeated,Error No. is: 5"}, 6, 0, 0},
        TSequenceCase{
            "lost", {{5, 0, 0}, {8, 0, 0}}, {"Package lost,Hope No. is: 6 Current No. is: 8"}, 9, 0, 1},
        TSequenceCase{"lost_across_wrap",
                      {{254, 0, 0}, {3, 0, 0}},
                      {"Package lost,Hope No. is: 255 Current No. is: 3"},
                      4,
                      0,
                      1},
        TSequenceCase{"wrap", {{254, 0, 0}, {255, 0, 0}, {0, 0, 0}}, {}, 1, 0, 0},
        TSequenceCase{"error", {{10, 0, 0}, {4, 0, 0}}, {"Package error,Error No. is: 4"}, 5, 0, 1},
        TSequenceCase{"segments", {{20, 0, 2}, {20, 1, 2}, {20, 2, 2}}, {}, 21, 0, 0},
        TSequenceCase{"segment_lost",
                      {{20, 0, 2}, {20, 2, 2}},
                      {"Child package lost,Hope No. is: 1 Current No. is: 2"},
                      21,
                      0,
                      1},
        TSequenceCase{"segment_repeated",
                      {{20, 0, 2}, {20, 1, 2}, {20, 1, 2}},
                      {"Child package repeated,Error No. is: 1"},
                      20,
                      2,
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

class LinkbenchData : public TLinkbenchTest {};

TEST_F(LinkbenchData, OffLineEntryMakesTheNextPacketFirst) {
    TfrmLinkbench& form = Open();
    Feed(kvmon::BuildConsoleData(0, 7, 5, 0, 0, 8));
    // The last value, 0, marks sub-monitor 7 as off line, which forgets its numbering. Otherwise
    // 90 after 5 would be reported as a loss, with 6 hoped for.
    Feed(kvmon::BuildDeviceList(1, true, {{7, 0x10, 0}}));
    Feed(kvmon::BuildConsoleData(0, 7, 90, 0, 0, 8));
    EXPECT_EQ(form.Sequence(7).expected, 91);
    EXPECT_FALSE(ReadTextFile(form.NetworkLogPath()).contains("Package lost"));
}

TEST_F(LinkbenchData, DataEditShowsVariantIndexAndSegment) {
    Open();
    Feed(kvmon::BuildConsoleData(1, 7, 0x1F, 1, 2, 8, {0x81, 0x11}));
    // The third byte packs the last segment number in the high half and the segment in the low
    // half: 2 and 1 give 21.
    EXPECT_EQ(Edit("EditData7"), "01 1F 21 ");
}

TEST_F(LinkbenchData, ArrivalsCountWholeAndRealTimeStarts) {
    TfrmLinkbench& form = Open();
    Feed(kvmon::BuildConsoleData(0, 7, 0, 0, 0, 8));
    Feed(kvmon::BuildConsoleData(0, 7, 1, 1, 1, 8));  // a later segment: no arrival
    // Ten bytes precede the payload, so 0x81 is byte 10 and 0x11 is byte 11. For variant 1 both
    // are needed for an arrival: the next packet fails on 0x12 and the last one ends before byte
    // 11.
    Feed(kvmon::BuildConsoleData(1, 8, 0, 0, 0, 8, {0x81, 0x11, 0x00}));
    Feed(kvmon::BuildConsoleData(1, 8, 1, 0, 0, 8, {0x81, 0x12, 0x00}));  // not real-time
    Feed(kvmon::BuildConsoleData(1, 8, 2, 0, 0, 8, {0x81}));              // byte 11 missing
    EXPECT_EQ(form.Arrival(7).count, 1);
    EXPECT_EQ(form.Arrival(8).count, 1);
}

TEST_F(LinkbenchData, SegmentedBedListGivesBedNodes) {
    TfrmLinkbench& form = Open();
    // Puts device 4 under collector 2 first, which gives the beds a parent node in the tree.
    Feed(kvmon::BuildDeviceList(2, true, {{4, 0x40, 1}}));
    kvmon::PacketHead head;
    head.machineId = 4;
    head.variant = 1;
    head.packetIndex = 30;
    head.typeByte = 4;
    const Bytes message = kvmon::BuildRealTimeMessage({{11, 1, 2, 3}, {12, 4, 5}, {13}});
    const auto packets = kvmon::BuildPacketsV2(head, message, 6);
    // Makes sure that the message really was split; in a single packet it would not exercise
    // reassembly.
    ASSERT_GT(packets.size(), 2u);
    for (const Bytes& p : packets) Feed(p);
    // The first byte of each item is the bed number, so the items of 4, 3 and 1 bytes give beds
    // 11, 12 and 13.
    EXPECT_EQ(Tree(), (QStringList{"Collector:2", "  Device:4", "    Bed:11", "    Bed:12", "    Bed:13"}));
    EXPECT_EQ(form.Record(4).bedCount, 3);
    EXPECT_EQ(form.BlinkBed(), 0);
}

TEST_F(LinkbenchData, BedOnTwoSubMonitorsIsWarned) {
    TfrmLinkbench& form = Open();
    Feed(kvmon::BuildDeviceList(2, true, {{3, 0x40, 1}, {4, 0x40, 1}}));
    // Sub-monitor 4 reports bed 7 first and without conflict; the repeat arises when 3 reports the
    // same bed, and the row is logged for 3.
    Feed(kvmon::BuildConsoleData(1, 4, 0, 0, 0, 4, kvmon::BuildRealTimeMessage({{7}})));
    Feed(kvmon::BuildConsoleData(1, 3, 0, 0, 0, 4, kvmon::BuildRealTimeMessage({{7}})));
    EXPECT_EQ(form.BlinkBed(), 6);
    EXPECT_TRUE(Find<QTimer>("TimerAglimmer")->isActive());
    // The leading newline ties the 3 to the start of a row, and the two open fields stand for date
    // and time.
    EXPECT_TRUE(ReadTextFile(form.NetworkLogPath())
                    .contains(QRegularExpression("\n3,Monitoring device,[^,]+,[^,]+,Bed No. repeated,3\n")));
}

TEST_F(LinkbenchData, ElevenBedsKeepTen) {
    TfrmLinkbench& form = Open();
    Feed(kvmon::BuildDeviceList(2, true, {{4, 0x40, 1}}));
    std::vector<Bytes> items;
    // Items of one byte each, holding nothing but the bed numbers 1 to 11.
    for (uint8_t b = 1; b <= 11; ++b) items.push_back({b});
    Feed(kvmon::BuildConsoleData(1, 4, 0, 0, 0, 4, kvmon::BuildRealTimeMessage(items)));
    EXPECT_EQ(form.Record(4).bedCount, 10);
    // The first ten are kept in order, so the last slot holds bed 10 and bed 11 is the one
    // dropped.
    EXPECT_EQ(form.Record(4).beds[9], 10);
    EXPECT_TRUE(ReadTextFile(QString::fromStdString(form.Log().RunLogPath())).contains("not kept"));
}

}  // namespace
