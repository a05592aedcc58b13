// The relay to clients and the bed presence, one cycle or pass at a time.
#include <gtest/gtest.h>

#include "uMessageNumbers.h"
#include "uMonitorLinkRig.h"

using namespace kvmlt;

namespace {

bool IsRealTime(const Bytes& m) {
    return m.size() >= 8 && m[0] == 0x01 && m[1] == 0x01;
}
int PositionOf(const Bytes& m) {
    return m[2] | (m[3] << 8) | (m[4] << 16) | (m[5] << 24);
}
std::vector<Bytes> RealTimeOnly(std::vector<Bytes> all) {
    std::vector<Bytes> out;
    for (Bytes& m : all)
        if (IsRealTime(m)) out.push_back(std::move(m));
    return out;
}

// Six ring records make the bed a ring-path bed; the cycles that follow consume them.
void MakeRingBed(TMonitorLinkRig& rig, std::uint8_t bed, std::uint8_t& index) {
    for (int i = 0; i < 6; ++i) rig.Feed(RealTimePacket(bed, index++, {kvmon::FhrItem({140})}));
    for (int i = 0; i < 8; ++i) rig.Processor->CircleSendData();
}

}  // namespace

TEST(DataProcessorRelay, RingPathSendsOneMessagePerCycleWhileRecording) {
    TMonitorLinkRig rig;
    std::uint8_t index = 0;
    MakeRingBed(rig, 5, index);
    TBedDocument* doc = rig.Doc(5);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->DataPath(), 1);

    // Not recording: fed into the document, nothing to clients.
    rig.Processor->CircleSendData();
    EXPECT_TRUE(RealTimeOnly(rig.Broadcast.Take()).empty());

    ASSERT_TRUE(doc->StartRecord());
    doc->SetDocId("1005");
    const std::vector<Bytes> subs = {kvmon::FhrItem({151}), kvmon::TocoItem(33)};
    rig.Feed(RealTimePacket(5, index++, subs));
    // The first quiet cycle waits for a late record; the second is a silence
    // and holds the point for both.
    int last = -1;
    for (int cycle = 1; cycle <= 12; ++cycle) {
        rig.Processor->CircleSendData();
        auto sent = RealTimeOnly(rig.Broadcast.Take());
        ASSERT_EQ(sent.size(), cycle == 2 ? 0u : cycle == 3 ? 2u : 1u) << cycle;
        for (const Bytes& m : sent) {
            EXPECT_EQ(PositionOf(m), last < 0 ? 1 : last + 1);
            last = PositionOf(m);
            EXPECT_EQ(m[6], 'c');
            EXPECT_EQ(m[7], cycle == 1 ? 0 : (cycle <= 10 ? 9 : 1)) << cycle;
            EXPECT_EQ(Bytes(m.begin() + 8, m.end()), RealTimeRecordBytes(5, subs)) << cycle;
        }
    }
    EXPECT_EQ(last, doc->DocWritePos());

    // A record late by less than a cycle takes its own place: no held point.
    const std::vector<Bytes> late = {kvmon::FhrItem({170})};
    const std::vector<Bytes> onTime = {kvmon::FhrItem({171})};
    rig.Feed(RealTimePacket(5, index++, subs));
    rig.Processor->CircleSendData();
    last = PositionOf(RealTimeOnly(rig.Broadcast.Take()).at(0));
    rig.Processor->CircleSendData();  // the next record is late
    EXPECT_TRUE(RealTimeOnly(rig.Broadcast.Take()).empty());
    rig.Feed(RealTimePacket(5, index++, late));
    rig.Feed(RealTimePacket(5, index++, onTime));
    rig.Processor->CircleSendData();
    auto both = RealTimeOnly(rig.Broadcast.Take());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(PositionOf(both[0]), last + 1);
    EXPECT_EQ(Bytes(both[0].begin() + 8, both[0].end()), RealTimeRecordBytes(5, late));
    EXPECT_EQ(PositionOf(both[1]), last + 2);
    EXPECT_EQ(doc->Channels().Point(kChannelFhr1, last), 170);
    EXPECT_EQ(doc->Channels().Point(kChannelFhr1, last + 1), 171);
    last += 2;

    // Records that came in a burst are relayed in the next cycle, in order.
    std::vector<Bytes> burst;
    for (std::uint8_t fhr = 160; fhr < 163; ++fhr) {
        const std::vector<Bytes> s = {kvmon::FhrItem({fhr})};
        rig.Feed(RealTimePacket(5, index++, s));
        burst.push_back(RealTimeRecordBytes(5, s));
    }
    rig.Processor->CircleSendData();
    auto sent = RealTimeOnly(rig.Broadcast.Take());
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(PositionOf(sent[i]), last + 1 + static_cast<int>(i));
        EXPECT_EQ(sent[i][7], 0);
        EXPECT_EQ(Bytes(sent[i].begin() + 8, sent[i].end()), burst[i]);
    }
}

TEST(DataProcessorRelay, KeepAliveEveryElevenIdleCycles) {
    TMonitorLinkRig rig;
    for (int i = 0; i < 22; ++i) rig.Processor->CircleSendData();
    const auto sent = rig.Broadcast.Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DataProcessorRelay, MonitorStartAutoStopAndAutoBegin) {
    TMonitorLinkRig rig;
    std::uint8_t index = 0;
    MakeRingBed(rig, 5, index);
    TBedDocument* doc = rig.Doc(5);
    // The monitor reports that it monitors: a start request with the record that tells it.
    bool reported = false;
    for (int cycle = 1; cycle <= 30 && !reported; ++cycle) {
        rig.Feed(RealTimePacket(5, index++, {kvmon::FhrItem({140}), kvmon::StatusItem(2)}));
        rig.Processor->CircleSendData();
        reported = doc->BedStatus() == 2;
        EXPECT_EQ(rig.CountPosts(WM_BED_RECORD, 5, 1), reported ? 1 : 0) << cycle;
    }
    ASSERT_TRUE(reported);
    // Recording with a preset length of 3 points: one stop request.
    ASSERT_TRUE(doc->StartRecord());
    doc->SetAutoStopCycles(3);
    for (int cycle = 0; cycle < 6; ++cycle) {
        rig.Feed(RealTimePacket(5, index++, {kvmon::FhrItem({140})}));
        rig.Processor->CircleSendData();
    }
    EXPECT_EQ(rig.CountPosts(WM_BED_RECORD, 5, 0), 1);
    EXPECT_TRUE(rig.Posts().back().ToMessageThread);

    // Automatic begin once enough valid points came while not recording.
    TMonitorLinkRig rig2;
    rig2.Config().AutoBeginTime = 2;
    std::uint8_t i2 = 0;
    MakeRingBed(rig2, 6, i2);
    for (int cycle = 0; cycle < 6; ++cycle) {
        rig2.Feed(RealTimePacket(6, i2++, {kvmon::FhrItem({140})}));
        rig2.Processor->CircleSendData();
    }
    EXPECT_GT(rig2.CountPosts(WM_BED_RECORD, 6, 1), 0);
}

TEST(DataProcessorRelay, IndexedPathSkipsGapsButNotPastTheChannelEnd) {
    TMonitorLinkRig rig;
    rig.Feed(RealTimePacket(5, 0, {kvmon::FhrItem({140})}));
    TBedDocument* doc = rig.Doc(5);
    ASSERT_TRUE(doc->StartRecord());
    Bytes record = RealTimeRecordBytes(5, {kvmon::FhrItem({140}), kvmon::PointIndexItem(100)});
    MemNode node{record.data(), static_cast<int32_t>(record.size()), static_cast<int32_t>(record.size()), 1,
                 nullptr};
    rig.Feed(RealTimePacket(5, 1, {kvmon::PointIndexItem(100)}));
    rig.Feed(RealTimePacket(5, 2, {kvmon::PointIndexItem(105)}));  // gap of 5
    rig.Processor->WIFIDataSend(&node, 5);
    auto sent = RealTimeOnly(rig.Broadcast.Take());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(PositionOf(sent[0]), 1 + 4);
    EXPECT_EQ(doc->DocWritePos(), 5);
    // The skipped points are empty, the record's point comes after them.
    EXPECT_EQ(doc->Channels().Point(kChannelFhr1, 0), 255);
    EXPECT_EQ(doc->Channels().Point(kChannelFhr1, 4), 140);
    EXPECT_EQ(Bytes(sent[0].begin() + 6, sent[0].begin() + 8), (Bytes{'c', 0}));
    EXPECT_EQ(Bytes(sent[0].begin() + 8, sent[0].end()), record);

    rig.Feed(RealTimePacket(5, 3, {kvmon::PointIndexItem(125)}));  // gap of 20
    doc->SetDocWritePos(kDocMaxPoints - 5);
    rig.Processor->WIFIDataSend(&node, 5);
    sent = RealTimeOnly(rig.Broadcast.Take());
    ASSERT_EQ(sent.size(), 1u);
    // The point lands in the last slot and is sent there.
    EXPECT_EQ(PositionOf(sent[0]), kDocMaxPoints);
    EXPECT_EQ(doc->DocWritePos(), kDocMaxPoints - 1);
    EXPECT_EQ(doc->Channels().Point(kChannelFhr1, kDocMaxPoints - 1), 140);
}

TEST(DataProcessorBedStatus, OnLineOffLineAndRemoval) {
    TMonitorLinkRig rig;
    rig.Feed(RealTimePacket(5, 0, {kvmon::FhrItem({140})}));
    rig.Feed(RealTimePacket(7, 0, {kvmon::FhrItem({140})}, 0x40));
    rig.Processor->OnBedStatusTimer();
    auto sent = rig.Broadcast.Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x01, 0x71, 5, 1, 0}));
    EXPECT_EQ(sent[1], (Bytes{0x01, 0x71, 7, 1, 1}));
    EXPECT_EQ(rig.CountPosts(WM_BED_ADD_FRAME, 5, 1), 1);
    EXPECT_EQ(rig.CountPosts(WM_BED_ONLINE, 5, 1), 1);

    // Bed 7 keeps sending; bed 5 falls silent and goes off line at the 12th pass.
    for (int pass = 1; pass <= 12; ++pass) {
        rig.Feed(RealTimePacket(7, static_cast<std::uint8_t>(pass), {kvmon::FhrItem({140})}, 0x40));
        rig.Processor->OnBedStatusTimer();
        sent = rig.Broadcast.Take();
        if (pass < 12) {
            EXPECT_TRUE(sent.empty()) << pass;
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], (Bytes{0x01, 0x71, 5, 0, 0}));
        }
    }
    BED_STATUS s;
    EXPECT_FALSE(rig.Processor->GetBedStatus(5, s));  // not recording: removed
    EXPECT_TRUE(rig.Processor->GetBedStatus(7, s));
    // Its next record announces it again.
    rig.Feed(RealTimePacket(5, 1, {kvmon::FhrItem({140})}));
    rig.Processor->OnBedStatusTimer();
    sent = rig.Broadcast.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Bytes{0x01, 0x71, 5, 1, 0}));

    // A bed in a document transfer is left alone while the transfer may still answer.
    rig.Doc(5)->BeginTransfer();
    for (int pass = 1; pass < TDataProcessorMachine::kTransferAnswerPasses; ++pass) {
        rig.Processor->OnBedStatusTimer();
        if (pass % 5 == 0) rig.Doc(5)->NoteTransferAnswer();
    }
    ASSERT_TRUE(rig.Processor->GetBedStatus(5, s));
    EXPECT_EQ(s.lostCycles, 0);
    EXPECT_FALSE(rig.Doc(5)->TransIdle());
}

// The record file request after an index jump that nothing answers: once the
// resend bound is over the bed is announced, goes off line when its monitor
// falls silent and is stopped after the automatic stop time, as any bed.
TEST(DataProcessorBedStatus, UnansweredTransferEndsAtTheResendBound) {
    TMonitorLinkRig rig;
    rig.Config().AutoStopTime = 30;
    std::uint8_t packet = 0;
    rig.Feed(RealTimePacket(5, packet++, {kvmon::FhrItem({140}), kvmon::PointIndexItem(100)}));
    TBedDocument* doc = rig.Doc(5);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->StartRecord());
    for (int index : {101, 141})
        rig.Feed(RealTimePacket(5, packet++, {kvmon::FhrItem({140}), kvmon::PointIndexItem(index)}));
    ASSERT_FALSE(doc->TransIdle());
    int pass = 0;
    // The monitor keeps sending; nothing answers the request.
    for (int index = 142; pass < TDataProcessorMachine::kTransferAnswerPasses; ++index) {
        rig.Feed(RealTimePacket(5, packet++, {kvmon::FhrItem({140}), kvmon::PointIndexItem(index)}));
        rig.Processor->OnBedStatusTimer();
        ++pass;
        const auto sent = rig.Broadcast.Take();
        if (pass < TDataProcessorMachine::kTransferAnswerPasses) {
            EXPECT_TRUE(sent.empty()) << pass;
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], (Bytes{0x01, 0x71, 5, 1, 0}));
        }
    }
    EXPECT_TRUE(doc->TransIdle());
    // The link is cut: off line at the 12th silent pass, stopped once at the 30th.
    int offLineAt = 0;
    for (int silent = 1; silent <= 40; ++silent) {
        rig.Processor->OnBedStatusTimer();
        for (const Bytes& m : rig.Broadcast.Take())
            if (m == Bytes{0x01, 0x71, 5, 0, 0}) offLineAt = silent;
        if (silent == 29) EXPECT_EQ(rig.CountPosts(WM_BED_RECORD, 5, 0), 0);
    }
    EXPECT_EQ(offLineAt, 12);
    EXPECT_EQ(rig.CountPosts(WM_BED_RECORD, 5, 0), 1);
}

TEST(DataProcessorBedStatus, SilentRecordingBedIsStoppedOnceAndAutoStopZeroIsOff) {
    for (int autoStop : {20, 0, -1}) {
        TMonitorLinkRig rig;
        rig.Config().AutoStopTime = autoStop;
        rig.Feed(RealTimePacket(5, 0, {kvmon::FhrItem({140})}));
        ASSERT_TRUE(rig.Doc(5)->StartRecord());
        for (int pass = 0; pass < 40; ++pass) rig.Processor->OnBedStatusTimer();
        BED_STATUS s;
        if (autoStop > 0) {
            EXPECT_EQ(rig.CountPosts(WM_BED_RECORD, 5, 0), 1);
            EXPECT_FALSE(rig.Processor->GetBedStatus(5, s));
        } else {
            EXPECT_EQ(rig.CountPosts(WM_BED_RECORD, 5, 0), 0) << autoStop;
            ASSERT_TRUE(rig.Processor->GetBedStatus(5, s)) << autoStop;  // kept, off line
            EXPECT_FALSE(s.onLine);
        }
        EXPECT_EQ(rig.CountPosts(WM_BED_ONLINE, 5, 0), 1) << autoStop;
    }
}
