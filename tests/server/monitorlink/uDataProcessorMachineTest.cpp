// The processor fed packet by packet: ring, sequence and reassembly, both
// protocol versions, analgesia combining, point indexes and hostile input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "uLastRealData.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMessageNumbers.h"
#include "uMonitorLinkRig.h"

using namespace kvmlt;

namespace {

int RingRecords(TMonitorLinkRig& rig, int bed) {
    TBedDocument* doc = rig.Doc(bed);
    return doc ? doc->RingRecordCount() : 0;
}

Bytes Kind(std::uint8_t kind, std::uint8_t status, const Bytes& record) {
    Bytes out = {kind, status};
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

// Reads the ring until nothing new is left; the records read new, oldest first.
std::vector<Bytes> DrainRing(TMonitorLinkRig& rig, int bed) {
    std::vector<Bytes> out;
    for (int i = 0; i < 25; ++i) {
        Bytes b = ReadRing(*rig.Processor, bed);
        if (b.size() < 2 || b[1] != 0) break;
        out.push_back(b);
    }
    return out;
}

MemNode NodeOf(Bytes& b) {
    return MemNode{b.data(), static_cast<int32_t>(b.size()), static_cast<int32_t>(b.size()), 1, nullptr};
}

}  // namespace

TEST(LastRealData, PlaceholderRepeatsOverflowAndClear) {
    TLastRealData ring(7);
    std::vector<std::uint8_t> buf(100);
    MemNode node{buf.data(), 100, 0, 1, nullptr};
    // A new ring: the placeholder short record of its bed, repeated, then stale.
    for (int read = 1; read <= 7; ++read) {
        ASSERT_TRUE(ring.ReadData(&node, 6));
        EXPECT_EQ(node.use_size, 16);
        EXPECT_EQ(buf[6], 'a');
        EXPECT_EQ(buf[7], read <= 5 ? 9 : 1) << read;
        EXPECT_EQ(buf[6 + 2 + 3], 7);
    }
    {
        // A bed that already records when its ring is made (a restart): records
        // written before the first read come out in the order written, none later.
        TLastRealData fresh(8);
        for (std::uint8_t i = 1; i <= 3; ++i) {
            Bytes r = {i};
            MemNode rn = NodeOf(r);
            ASSERT_TRUE(fresh.WriteData(&rn, 'a'));
        }
        for (std::uint8_t i = 1; i <= 3; ++i) {
            ASSERT_TRUE(fresh.ReadData(&node, 0));
            EXPECT_EQ(buf[1], 0) << int(i);
            EXPECT_EQ(buf[2], i);
        }
        for (int lap = 0; lap < 2 * TLastRealData::kSlotCount; ++lap) {
            ASSERT_TRUE(fresh.ReadData(&node, 0));
            EXPECT_NE(buf[1], 0) << "an old record came back as new at read " << lap;
            EXPECT_EQ(buf[2], 3);
        }
    }
    // 21 records: the first read gives record 2, the 20th record 21, then 21 again repeated.
    for (std::uint8_t i = 1; i <= 21; ++i) {
        Bytes r = {i, i, i};
        MemNode rn = NodeOf(r);
        ASSERT_TRUE(ring.WriteData(&rn, 'c'));
    }
    EXPECT_EQ(ring.GetOverwritten(), 1);  // record 1, never read, gave way to record 21
    for (int read = 1; read <= 21; ++read) {
        ASSERT_TRUE(ring.ReadData(&node, 0));
        const int expect = read <= 20 ? read + 1 : 21;
        EXPECT_EQ(buf[2], expect) << read;
        EXPECT_EQ(buf[1], read <= 20 ? 0 : 9) << read;
    }
    // Too small a buffer leaves the new record unread.
    Bytes big(50, 0x33);
    MemNode bn = NodeOf(big);
    EXPECT_TRUE(ring.WriteData(&bn, 'c'));
    std::vector<std::uint8_t> small(51);
    MemNode sn{small.data(), 51, 0, 1, nullptr};
    EXPECT_EQ(ring.GetReadLength(), 52);
    EXPECT_FALSE(ring.ReadData(&sn, 0));
    ASSERT_TRUE(ring.ReadData(&node, 0));
    EXPECT_EQ(node.use_size, 52);
    EXPECT_EQ(buf[1], 0);
    // Too long for a slot.
    Bytes huge(TLastRealData::kMaxRecord + 1);
    MemNode hn = NodeOf(huge);
    EXPECT_FALSE(ring.WriteData(&hn, 'c'));
    // Clear: only the offset comes back until the next write, which is read next.
    ring.Clear();
    ASSERT_TRUE(ring.ReadData(&node, 6));
    EXPECT_EQ(node.use_size, 6);
    Bytes r = {9, 8};
    MemNode rn = NodeOf(r);
    EXPECT_TRUE(ring.WriteData(&rn, 'b'));
    ASSERT_TRUE(ring.ReadData(&node, 0));
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + node.use_size), (Bytes{'b', 0, 9, 8}));
}

TEST(DataProcessorSequence, SegmentsRepeatsAndSkips) {
    TMonitorLinkRig rig;
    const std::vector<Bytes> subs = {kvmon::FhrItem({141}), kvmon::TocoItem(12)};
    // One segment: accepted whatever its index, and twice when sent twice.
    const Bytes one = RealTimePacket(5, 200, subs);
    rig.Feed(one);
    rig.Feed(one);
    EXPECT_EQ(RingRecords(rig, 5), 2);
    DrainRing(rig, 5);

    // Three segments complete on the third; a repeated segment changes nothing.
    kvmon::RealTimeRecord r;
    r.bed = 5;
    r.subItems = {kvmon::FhrItem({150}), kvmon::TocoItem(20), kvmon::MarkItem(true)};
    const Bytes msg = kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(r)});
    kvmon::PacketHead h;
    h.machineId = 5;
    h.packetIndex = 201;  // one more than the previous message
    auto segs = kvmon::BuildPacketsV2(h, msg, 8);
    ASSERT_EQ(segs.size(), 3u);
    rig.Feed(segs[0]);
    rig.Feed(segs[1]);
    rig.Feed(segs[1]);
    EXPECT_EQ(RingRecords(rig, 5), 2);
    rig.Feed(segs[2]);
    EXPECT_EQ(RingRecords(rig, 5), 3);
    TLastRealData* ring = rig.Processor->GetLastRealData(5);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ReadRing(*rig.Processor, 5), Kind('c', 0, RealTimeRecordBytes(5, r.subItems)));

    // A segment that skips ahead: out of order, as is the rest of its message.
    h.packetIndex = 202;
    segs = kvmon::BuildPacketsV2(h, msg, 8);
    rig.Feed(segs[0]);
    rig.Feed(segs[2]);
    rig.Feed(segs[1]);
    EXPECT_EQ(RingRecords(rig, 5), 3);
    // The next message is taken; its continuations carry the index after the resynchronised one.
    h.packetIndex = 203;
    for (const Bytes& p : kvmon::BuildPacketsV2(h, msg, 8)) rig.Feed(p);
    EXPECT_EQ(RingRecords(rig, 5), 4);

    // Item count 11 is given up; count 0 completes without records.
    kvmon::RealTimeFaults many;
    many.countByte = 11;
    h.packetIndex = 30;
    rig.FeedAll(kvmon::BuildPacketsV2(h, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(r)}, many)));
    h.packetIndex = 31;
    rig.FeedAll(kvmon::BuildPacketsV2(h, kvmon::BuildRealTimeMessage({})));
    EXPECT_EQ(RingRecords(rig, 5), 4);
}

TEST(DataProcessorVersion1, ShortAndFrameRecords) {
    TMonitorLinkRig rig;
    kvmon::ShortRecordV1 s;
    s.bed = 3;
    s.fhr1 = 133;
    const Bytes shortPacket = kvmon::BuildShortPacketV1(3, 0, s);
    rig.Feed(shortPacket);
    ASSERT_NE(rig.Doc(3), nullptr);
    EXPECT_EQ(ReadRing(*rig.Processor, 3), Kind('a', 0, kvmon::BuildShortRecordV1(s)));
    EXPECT_EQ(rig.Doc(3)->DataPath(), 1);

    // A wrong check byte: the document exists, the record is dropped silently.
    kvmon::ShortRecordV1 bad = s;
    bad.bed = 4;
    bad.check = 0x00;
    rig.Feed(kvmon::BuildShortPacketV1(4, 0, bad));
    ASSERT_NE(rig.Doc(4), nullptr);
    EXPECT_EQ(rig.Processor->GetLastRealData(4), nullptr);

    // A frame over three segments, unescaped into the ring.
    kvmon::FrameRecordV1 f;
    f.bed = 6;
    f.fhr1 = 0xDD;  // escaped on the wire
    const Bytes body = kvmon::BuildFrameBodyV1(f);
    const auto framePackets = kvmon::BuildFramePacketsV1(6, 0, kvmon::EscapeFrameV1(body, {0x01, 0x02}), 20);
    ASSERT_GT(framePackets.size(), 1u);
    rig.FeedAll(framePackets);
    EXPECT_EQ(ReadRing(*rig.Processor, 6), Kind('b', 0, body));

    // Byte 6 = 0x40 names no bed.
    kvmon::FrameRecordV1 none = f;
    none.bed = 0;
    rig.FeedAll(kvmon::BuildFramePacketsV1(7, 0, kvmon::EscapeFrameV1(kvmon::BuildFrameBodyV1(none))));
    for (int b = 0; b < kBedTableSize; ++b)
        if (b != 3 && b != 4 && b != 6) {
            EXPECT_EQ(rig.Doc(b), nullptr) << b;
        }

    // A bed bound to short records drops version-2 records.
    rig.Feed(RealTimePacket(3, 0, {kvmon::FhrItem({140})}));
    EXPECT_EQ(RingRecords(rig, 3), 0);
}

TEST(DataProcessorVersion1, UnpackFrame) {
    TMonitorLinkRig rig;
    struct Case {
        Bytes in;
        bool ok;
        Bytes out;
    };
    const std::vector<Case> cases = {
        {{0xDD, 0xAA, 0x0C, 0x16, 0x28, 0x98, 0x11, 0xDD, 0xDD, 0x22, 0xDD, 0xDD, 0xDD, 0x33, 0x00, 0xDD,
          0xCC},
         true,
         {0x16, 0x28, 0x98, 0x11, 0xDD, 0x22, 0xDD, 0xDD, 0x33}},
        // A tail-like run before the head is not the tail.
        {{0x00, 0xDD, 0xCC, 0xDD, 0xAA, 0x05, 0x16, 0x28, 0x98, 0x44, 0x00, 0xDD, 0xCC},
         true,
         {0x16, 0x28, 0x98, 0x44}},
        {{0x16, 0x28, 0x98, 0x00, 0xDD, 0xCC}, false, {}},                    // no head
        {{0xDD, 0xAA, 0x05, 0x16, 0x28, 0x99, 0x00, 0xDD, 0xCC}, false, {}},  // bad signature
        {{0xDD, 0xAA, 0x05, 0x16, 0x28, 0x98, 0x01}, false, {}},              // no tail
        {{0xDD, 0xAA, 0x05, 0x16}, false, {}},                                // too short
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Bytes b = cases[i].in;
        MemNode n = NodeOf(b);
        ASSERT_EQ(rig.Processor->UnpackFrameV1(&n), cases[i].ok) << i;
        if (cases[i].ok) {
            EXPECT_EQ(Bytes(b.begin(), b.begin() + n.use_size), cases[i].out) << i;
        }
    }
}

TEST(DataProcessorRecords, AnalgesiaRecordsCombine) {
    TMonitorLinkRig rig;
    const Bytes x = kvmon::SubItem(0x31, {1, 2, 3});
    const Bytes mark = kvmon::SubItem(0x20, {1});
    const Bytes y = kvmon::SubItem(0x32, {4, 5});
    const Bytes z = kvmon::SubItem(0x33, {6});
    rig.Feed(RealTimePacket(8, 0, {x, mark}, 0x40));
    EXPECT_EQ(rig.Processor->GetLastRealData(8), nullptr);  // only stored
    rig.Feed(RealTimePacket(8, 1, {y}, 0x40));
    EXPECT_EQ(ReadRing(*rig.Processor, 8), Kind('c', 0, RealTimeRecordBytes(8, {y, x, mark}, 0x40)));
    rig.Feed(RealTimePacket(8, 2, {z}, 0x40));
    EXPECT_EQ(ReadRing(*rig.Processor, 8), Kind('c', 0, RealTimeRecordBytes(8, {z, x, mark}, 0x40)));
}

TEST(DataProcessorPointIndex, GapsRepeatsAndRestarts) {
    struct Case {
        const char* name;
        std::vector<int> indexes;
        int gap;  // after the last index
        int prev;
        std::vector<TRecordingCommands::TReProcess> reProcess;
        int stops;
    };
    const std::vector<Case> cases = {
        {"consecutive", {100, 101, 102}, -1, 102, {}, 0},
        {"gap of 5", {100, 105}, 5, 105, {}, 0},
        {"gap of 20", {100, 120}, 20, 120, {{5, 100, 20}}, 0},
        {"repeat", {57, 57}, -1, 57, {}, 0},
        {"falls by 5", {100, 95}, -1, 95, {}, 0},
        {"restart", {5000, 3}, -1, -1, {}, 1},
        {"restart then first", {5000, 3, 4}, -1, 4, {}, 1},
    };
    for (const Case& c : cases) {
        TMonitorLinkRig rig;
        std::uint8_t packetIndex = 0;
        for (int index : c.indexes)
            rig.Feed(RealTimePacket(5, packetIndex++, {kvmon::FhrItem({140}), kvmon::PointIndexItem(index)}));
        EXPECT_EQ(rig.Processor->GetGapLength(5), c.gap) << c.name;
        EXPECT_EQ(rig.Processor->GetPrevIndex(5), c.prev) << c.name;
        EXPECT_EQ(rig.Commands.ReProcess, c.reProcess) << c.name;
        EXPECT_EQ(rig.CountPosts(WM_BED_RECORD, 5, 0), c.stops) << c.name;
        ASSERT_NE(rig.Doc(5), nullptr);
        EXPECT_EQ(rig.Doc(5)->DataPath(), 2) << c.name;
        if (std::string(c.name) == "repeat") {
            EXPECT_TRUE(rig.Processor->IsDuplicatePoint(5));
        }
        if (std::string(c.name) == "gap of 20") {
            EXPECT_EQ(rig.Commands.Requests, std::vector<int>{5});
            EXPECT_EQ(rig.Doc(5)->ReqStartPos(), 100);
            EXPECT_EQ(rig.Doc(5)->ReqEndIndex(), 120);
            EXPECT_FALSE(rig.Doc(5)->TransIdle());
        }
        if (std::string(c.name).rfind("restart", 0) == 0) {
            EXPECT_EQ(rig.Commands.Requests, std::vector<int>{5});
        }
    }
}

// The monitor is asked by its own numbering from the first point not stored:
// the record's position plus the index at which the record began.
TEST(DataProcessorPointIndex, FirstIndexFetchesTheRecordStart) {
    struct Case {
        int startIndex;  // -1: not known, the numbering counts from the record's start
        int from;
    };
    for (const Case c : {Case{-1, 30}, Case{22, 52}}) {
        SCOPED_TRACE(c.startIndex);
        TMonitorLinkRig rig;
        rig.Feed(RealTimePacket(9, 0, {kvmon::FhrItem({140})}));  // creates the document
        TBedDocument* doc = rig.Doc(9);
        ASSERT_NE(doc, nullptr);
        doc->SetDocId("4711");
        doc->SetStartIndex(c.startIndex);
        {
            KV_AUTOLOCK(doc->DataLock());
            doc->SetDocSavePos(30);
        }
        rig.Feed(RealTimePacket(9, 1, {kvmon::PointIndexItem(100)}));
        EXPECT_EQ(rig.Commands.ReProcess,
                  (std::vector<TRecordingCommands::TReProcess>{{9, c.from, 100 - c.from}}));
        EXPECT_EQ(doc->ReqStartPos(), c.from);
        EXPECT_EQ(doc->ReqEndIndex(), 100);
    }
}

namespace {
const auto kProcessStart = std::filesystem::file_time_type::clock::now();

// What this process wrote to the log: files of earlier runs in the same
// folder are left out.
std::string ReadWholeLog() {
    TLog* log = TLog::GetInstance();
    log->Flush();
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(log->GetLogFolder(), ec)) {
        if (!e.is_regular_file() || e.last_write_time(ec) < kProcessStart) continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
    }
    return all;
}
}  // namespace

TEST(DataProcessorHostile, BadIdsLengthsSegmentsAndRandomPackets) {
    TMonitorLinkRig rig;
    TLog::GetInstance()->SetLevel(LOG_INFO);
    TLogPeerScope peer("192.0.2.71");  // a peer of this test's own: its lines are limited apart
    // Machine id 0 and 202, in both versions.
    for (std::uint8_t id : {0, 202}) {
        Bytes p = RealTimePacket(5, 0, {kvmon::FhrItem({140})});
        p[5] = id;
        rig.Feed(p);
        kvmon::ShortRecordV1 s;
        rig.Feed(kvmon::BuildShortPacketV1(id, 0, s));
    }
    // A record whose bed byte is 0 or 202 inside a good packet.
    rig.Feed(RealTimePacket(0, 0, {kvmon::FhrItem({140})}));
    Bytes b202 = RealTimePacket(202, 0, {kvmon::FhrItem({140})});
    b202[5] = 5;
    rig.Feed(b202);
    // An item length that points past the bytes received.
    kvmon::RealTimeRecord r;
    r.bed = 5;
    r.subItems = {kvmon::FhrItem({140})};
    kvmon::RealTimeFaults longItem;
    longItem.firstLength = 300;
    kvmon::PacketHead h;
    h.machineId = 5;
    rig.FeedAll(
        kvmon::BuildPacketsV2(h, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(r)}, longItem)));
    // A segment number above its count: out of order, and the bed recovers.
    Bytes above = RealTimePacket(5, 40, {kvmon::FhrItem({140})});
    above[8] = 0x05;
    rig.Feed(above);
    above[8] = 0x13;
    rig.Feed(above);
    for (int b = 0; b < kBedTableSize; ++b)
        if (b != 5) {
            EXPECT_EQ(rig.Doc(b), nullptr) << b;
        }
    EXPECT_EQ(RingRecords(rig, 5), 0);
    rig.Feed(RealTimePacket(5, 41, {kvmon::FhrItem({140})}));
    EXPECT_EQ(RingRecords(rig, 5), 1);

    // Random packets with a good head: every document stays at its own bed number.
    std::mt19937 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        Bytes p(11 + random() % 246);
        for (auto& byte : p) byte = static_cast<std::uint8_t>(random());
        p[0] = static_cast<std::uint8_t>(p.size() - 1);
        p[1] = 0xFE;
        p[3] = 0x84;
        p[4] = 0xFE;
        p[6] = static_cast<std::uint8_t>(random() % 2);
        rig.Feed(p);
    }
    for (int b = 0; b < kBedTableSize; ++b)
        if (TBedDocument* doc = rig.Doc(b)) {
            EXPECT_EQ(doc->BedNo(), b);
        }
    EXPECT_EQ(rig.Doc(0), nullptr);

    const std::string log = ReadWholeLog();
    // Bad machine ids are limited per peer: the first is written, the later ones counted.
    EXPECT_NE(log.find("machine id 0 outside 1..201"), std::string::npos);
    EXPECT_EQ(log.find("machine id 202 outside 1..201"), std::string::npos);
    EXPECT_NE(log.find("runs past the"), std::string::npos);
}

TEST(LastRealData, WriterReaderAndClearOnTheirOwnThreads) {
    // The packet thread writes, the sender reads and a client's stop clears:
    // every record read new is one written, in the order written.
    TLastRealData ring(9);
    constexpr int kRecords = 3000;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 1; i <= kRecords; ++i) {
            Bytes r = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
            MemNode rn = NodeOf(r);
            EXPECT_TRUE(ring.WriteData(&rn, 'c'));
            if (i % 1000 == 500) ring.Clear();  // the newest records stay to be read
        }
        written = true;
    });
    std::vector<std::uint8_t> buf(64);
    MemNode node{buf.data(), 64, 0, 1, nullptr};
    int last = 0;
    bool ordered = true;
    for (int pass = 0; pass < 1000000 && !(written && !ring.HasUnread()); ++pass) {
        if (ring.GetReadLength() > static_cast<int>(buf.size())) continue;
        if (!ring.ReadData(&node, 0) || buf[1] != 0 || node.use_size != 4) continue;
        const int got = (buf[2] << 8) | buf[3];
        ordered = ordered && got > last;
        last = got;
        (void)ring.GetOverwritten();
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(last, 0);
}
