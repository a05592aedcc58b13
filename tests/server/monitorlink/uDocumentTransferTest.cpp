// Document transfer from a monitor: the conversation of one gap, driven
// through the processor with real version-2 packets; the database side is a
// recording stand-in.
#include <gtest/gtest.h>

#include <QDateTime>
#include <mutex>
#include <random>

#include "uDocumentTransfer.h"
#include "uMonitorLinkCommands.h"
#include "uMonitorLinkRig.h"
#include "uSampleChannels.h"

using namespace kvmlt;

namespace {

// HasRow and Happen feed the answer to DocumentHappenTime, and the vectors keep the arguments of
// the other calls in order. Each method takes the lock, so the calls may come from a thread other
// than the test's own. With HasRow false, happen stays untouched.
class TRecordingTransferLinks : public IDocumentTransferLinks {
public:
    bool DocumentHappenTime(const QString&, QDateTime& happen) override {
        std::lock_guard g(m_Mutex);
        if (!HasRow) return false;
        happen = Happen;
        return true;
    }
    void SaveChunk(TBedDocument&, int start, int count) override {
        std::lock_guard g(m_Mutex);
        Saves.push_back({start, count});
    }
    void RewriteTransferred(TBedDocument&, int count) override {
        std::lock_guard g(m_Mutex);
        Rewrites.push_back(count);
    }
    void StopRecordForTransfer(int bed) override {
        std::lock_guard g(m_Mutex);
        Stops.push_back(bed);
    }
    void StartRecordForTransfer(int, const QDateTime& start) override {
        std::lock_guard g(m_Mutex);
        Starts.push_back(start);
    }

    std::mutex m_Mutex;
    bool HasRow = true;
    QDateTime Happen;
    std::vector<std::pair<int, int>> Saves;
    std::vector<int> Rewrites;
    std::vector<int> Stops;
    std::vector<QDateTime> Starts;
};

// Records the packets sent to the controllers.
class TSentLog {
public:
    // The callback holds this, so the log must outlive the commands object it is given to; the
    // fixture declares m_Sent before m_Commands for that order. It copies the packet's bytes, so
    // the log never depends on how long the node lives. Broadcasts are dropped here because the
    // tests read client messages from the rig.
    TControllerLinks Links() {
        TControllerLinks l;
        l.SendToController = [this](MemNode* p, int) {
            std::lock_guard g(m_Mutex);
            m_Sent.emplace_back(p->buffer, p->buffer + p->use_size);
        };
        l.BroadcastToControllers = [](const void*, int) {};
        return l;
    }
    // The transfer payloads (without the packet head and check) of one type.
    std::vector<Bytes> OfType(std::uint8_t type) {
        // Ten bytes of packet head come first, so packet byte 11 is payload byte 1 (0x2D) and
        // packet byte 16 is payload byte 6, the item's type. In the returned payloads an item's
        // fields therefore start at byte 7, which is the base of the offsets the tests check.
        std::lock_guard g(m_Mutex);
        std::vector<Bytes> out;
        for (const Bytes& s : m_Sent)
            if (s.size() > 17 && s[11] == 0x2D && s[16] == type)
                out.emplace_back(s.begin() + 10, s.end() - 1);
        return out;
    }
    void Clear() {
        std::lock_guard g(m_Mutex);
        m_Sent.clear();
    }

private:
    std::mutex m_Mutex;
    std::vector<Bytes> m_Sent;
};

// Writes the low byte first: 100 becomes 64 00 00 00 in hex. Callers cast signed values to
// unsigned, so an offset of -1 travels as four FF bytes.
void PutLe(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length byte counts the type and the fields, but neither the marks nor itself: a block head
// with 25 fields bytes carries 26. It is a single byte, so fields may hold at most 254 bytes
// before the length wraps.
Bytes Item(std::uint8_t bed, std::uint8_t type, const Bytes& fields) {
    Bytes item = {bed, 1, 0xAA, static_cast<std::uint8_t>(fields.size() + 1), type};
    item.insert(item.end(), fields.begin(), fields.end());
    item.push_back(0x55);
    return item;
}

// Gives exactly n bytes: shorter text is filled with zeros, longer text is cut. "REC001" and
// ".fetal" fill their six bytes each, so the two joined equal Text("REC001.fetal", 12).
Bytes Text(const std::string& s, size_t n) {
    Bytes b(s.begin(), s.end());
    b.resize(n, 0);
    return b;
}

const Bytes kRecordKey = {1, 2, 3, 4, 5, 6};

// The start time takes six bytes with the year counted from 2000, so 2026-12-01 08:00:30 goes out
// as 26, 12, 1, 8, 0, 30. Its distance from the links' Happen decides whether the gap belongs to
// the current record or to a new one.
Bytes DocInfo(std::uint8_t bed, const QDateTime& start) {
    Bytes f = kRecordKey;
    f.push_back(0);  // a record to transfer
    f.insert(f.end(), {0, 0, 0, 0});
    const QDate d = start.date();
    const QTime t = start.time();
    f.insert(f.end(), {static_cast<std::uint8_t>(d.year() - 2000), static_cast<std::uint8_t>(d.month()),
                       static_cast<std::uint8_t>(d.day()), static_cast<std::uint8_t>(t.hour()),
                       static_cast<std::uint8_t>(t.minute()), static_cast<std::uint8_t>(t.second())});
    PutLe(f, 0);
    return Item(bed, 2, f);
}

// The pairs in params describe one sample: a channel code and how many bytes it takes.
// {1,1},{2,1},{3,1} makes three bytes per sample, {1,2},{4,1} also three but with two heart rates.
// Without a file the item ends right after the flag, which tells the receiver that nothing more
// follows.
Bytes FileInfo(std::uint8_t bed, int offset, int length, const std::vector<std::pair<int, int>>& params,
               bool hasFile = true) {
    Bytes f = Text("REC001", 6);
    const Bytes suffix = Text(".fetal", 6);
    f.insert(f.end(), suffix.begin(), suffix.end());
    PutLe(f, static_cast<std::uint32_t>(offset));
    PutLe(f, static_cast<std::uint32_t>(length));
    f.push_back(hasFile ? 1 : 0);
    if (hasFile) {
        f.insert(f.end(), {0, 0, static_cast<std::uint8_t>(params.size())});
        for (auto [c, v] : params)
            f.insert(f.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(v)});
    }
    return Item(bed, 5, f);
}

Bytes BlockHead(std::uint8_t bed) {
    Bytes f = Text("REC001", 6);
    const Bytes suffix = Text(".fetal", 6);
    f.insert(f.end(), suffix.begin(), suffix.end());
    f.push_back(1);
    f.resize(f.size() + 12, 0);
    return Item(bed, 7, f);
}

// len counts samples, not bytes: 15 samples of three channels are 45 bytes behind the two numbers.
// Tests pass a len that disagrees with the bytes to show that such a chunk is dropped.
Bytes Chunk(std::uint8_t bed, int no, int len, const Bytes& samples) {
    Bytes f;
    PutLe(f, static_cast<std::uint32_t>(no));
    PutLe(f, static_cast<std::uint32_t>(len));
    f.insert(f.end(), samples.begin(), samples.end());
    return Item(bed, 10, f);
}

// chunks is the number of chunks the block should have had. The receiver compares it with what
// arrived and acknowledges with status 0, or with status 2 when some are absent.
Bytes BlockEnd(std::uint8_t bed, int block, int chunks) {
    Bytes f = Text("REC001.fetal", 12);
    PutLe(f, static_cast<std::uint32_t>(block));
    PutLe(f, 0);
    PutLe(f, static_cast<std::uint32_t>(chunks));
    return Item(bed, 8, f);
}

class DocumentTransfer : public ::testing::Test {
protected:
    // The exchange puts the new document in bed 5's slot and deletes the one that was there; the
    // fixture never deletes m_Doc itself. Happen equals m_Start, so a test that changes nothing
    // gets the current record as long as the monitor's start is close to it.
    void SetUp() override {
        m_Commands = std::make_unique<TMonitorLinkCommands>(&m_Rig, m_Sent.Links(), TMonitorLinkTimings{});
        m_Commands->Transfer().SetLinks(&m_Links);
        m_Rig.Processor->SetCommands(m_Commands.get());
        m_Doc = new TBedDocument(&m_Rig.DocOwner, nullptr, &m_Rig.Pool);
        m_Doc->SetMachineNo(5);
        m_Doc->SetConnectionId(1);
        m_Doc->SetDeviceType(kvmon::kFetalDeviceType);
        delete m_Rig.Beds[5].exchange(m_Doc);
        m_Start = QDateTime(QDate(2026, 12, 1), QTime(8, 0, 0));
        m_Links.Happen = m_Start;
    }
    void TearDown() override {
        // The processor holds a plain pointer to the commands, so it must let go of it before they
        // are destroyed.
        m_Rig.Processor->SetCommands(nullptr);
        m_Commands.reset();
    }
    // One message of items from the monitor of bed 5, cut into packets.
    void Send(const std::vector<Bytes>& items, std::uint8_t bed = 5) {
        Bytes msg = {0x81, 0x2D};
        for (const Bytes& i : items) msg.insert(msg.end(), i.begin(), i.end());
        kvmon::PacketHead h;
        h.machineId = bed;
        // The lambda runs once, before the first pass, and the loop keeps its packets alive to the
        // end. The index therefore advances once per message, however many packets the message
        // needs, and wraps from 255 to 0. Each bed counts on its own.
        for (Bytes& p : [&] {
                 h.packetIndex = m_Index[bed];
                 return kvmon::BuildPacketsV2(h, msg);
             }()) {
            m_Rig.Feed(p);
        }
        ++m_Index[bed];
    }
    std::vector<Bytes> ClientMessages(std::uint8_t kind) {
        std::vector<Bytes> out;
        // Take empties the broadcast log, so messages of other kinds are lost with each call. A
        // later empty result thus means that nothing of this kind was sent since the previous
        // call; a test that needs two kinds from one step must not ask for them in two calls.
        for (Bytes& m : m_Rig.Broadcast.Take())
            if (m.size() > 2 && m[0] == 1 && m[1] == kind) out.push_back(std::move(m));
        return out;
    }
    void StartGap(int start, int count) {
        m_Commands->AddReProcess(5, start, count);
        m_Commands->RequestDocumentFile(5);
        // Cleared by hand so that a later TransIdle() of true can only come from handling the
        // monitor's answer.
        m_Doc->SetTransIdle(false);
    }

    TMonitorLinkRig m_Rig;
    TSentLog m_Sent;
    TRecordingTransferLinks m_Links;
    std::unique_ptr<TMonitorLinkCommands> m_Commands;
    TBedDocument* m_Doc = nullptr;
    QDateTime m_Start;
    std::uint8_t m_Index[256] = {};
};

std::uint32_t Le(const Bytes& b, size_t at) {
    return TDocumentTransfer::ReadLittleEndian(b.data() + at, 4);
}

}  // namespace

TEST_F(DocumentTransfer, GapOfBedFiveFetchedEndToEnd) {
    // The write position lies beyond the gap's end at 130, so the test can see that filling the
    // gap does not pull it back.
    m_Doc->SetDocWritePos(160);
    StartGap(100, 30);
    ASSERT_EQ(m_Sent.OfType(1).size(), 1u);

    Send({DocInfo(5, m_Start.addSecs(30))});
    // The answer to type 1 ends the repeating of that request. The same holds further down for
    // type 3 after the file information and for type 6 after the block.
    EXPECT_FALSE(m_Commands->HasReSend(5, 1));
    auto pos = ClientMessages(117);
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(pos[0], (Bytes{1, 117, 5, 0, kvmon::kFetalDeviceType, 1, 100, 0, 0, 0, 30, 0, 0, 0}));
    EXPECT_EQ(m_Doc->DocWritePos(), 160);  // never back over live points
    auto contents = m_Sent.OfType(3);
    ASSERT_EQ(contents.size(), 1u);
    ASSERT_EQ(contents[0].size(), 28u);
    EXPECT_EQ(Bytes(contents[0].begin() + 13, contents[0].begin() + 19), kRecordKey);
    EXPECT_EQ(Le(contents[0], 19), 100u);
    EXPECT_EQ(Le(contents[0], 23), 30u);
    EXPECT_TRUE(m_Doc->TransIdle());
    EXPECT_FALSE(m_Commands->GetReProcessFront(5).first);

    // A second type 2: a new contents request but no second position.
    Send({DocInfo(5, m_Start.addSecs(30))});
    EXPECT_TRUE(ClientMessages(117).empty());
    EXPECT_EQ(m_Sent.OfType(3).size(), 2u);

    // Type 4 and the file information; then the file request with the offset.
    Send({Item(5, 4, {}), FileInfo(5, 100, 30, {{1, 1}, {2, 1}, {3, 1}})});
    EXPECT_FALSE(m_Commands->HasReSend(5, 3));
    auto fileReq = m_Sent.OfType(6);
    ASSERT_EQ(fileReq.size(), 1u);
    ASSERT_EQ(fileReq[0].size(), 30u);
    EXPECT_EQ(Bytes(fileReq[0].begin() + 7, fileReq[0].begin() + 19), Text("REC001.fetal", 12));
    EXPECT_EQ(Le(fileReq[0], 19), 100u);
    EXPECT_EQ(Le(fileReq[0], 23), 30u);

    // Block 0: two chunks of 15 samples of FHR, TOCO and movement.
    Bytes a, b;
    // Samples are interleaved, one byte per channel. Heart rate runs 120 to 134 in the first chunk
    // and 140 to 154 in the second. The one movement value of 5 is sample 3 of the second chunk,
    // which is sample 15 + 3 = 18 of the block.
    for (int i = 0; i < 15; ++i) a.insert(a.end(), {static_cast<std::uint8_t>(120 + i), 20, 0});
    for (int i = 0; i < 15; ++i)
        b.insert(b.end(),
                 {static_cast<std::uint8_t>(140 + i), 30, static_cast<std::uint8_t>(i == 3 ? 5 : 0)});
    Send({BlockHead(5), Chunk(5, 0, 15, a), Chunk(5, 1, 15, b), BlockEnd(5, 0, 2)});
    EXPECT_FALSE(m_Commands->HasReSend(5, 6));
    auto acks = m_Sent.OfType(9);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0][23], 0);
    auto blocks = ClientMessages(116);
    ASSERT_EQ(blocks.size(), 1u);
    const Bytes& m = blocks[0];
    // The relay turns interleaved samples into one run per channel: a mark byte and 30 samples, 31
    // bytes each. The marks therefore stand at 12, 43 and 74, and the last heart rate at 13 + 29 =
    // 42 is 140 + 14 = 154.
    ASSERT_EQ(m.size(), 14u + 3 * 31);
    EXPECT_EQ(m[3], 3);
    EXPECT_EQ(Le(m, 4), 100u);
    EXPECT_EQ(Le(m, 8), 30u);
    EXPECT_EQ(m[12], 0x11);
    EXPECT_EQ(m[12 + 31], 0x14);
    EXPECT_EQ(m[12 + 62], 0x15);
    EXPECT_EQ(m[13], 120);
    EXPECT_EQ(m[13 + 29], 154);
    EXPECT_EQ(m[12 + 62 + 1 + 18], 0x90);  // movement 5 is the channels' mark
    EXPECT_EQ(m[12 + 62 + 1 + 17], 0);
    // The document must hold the same heart rate bytes the clients received, or a client that
    // loads the record later would see another curve than one that was connected.
    EXPECT_EQ(m_Doc->Channels().Stored(kChannelFhr1, 100, 30), std::string(m.begin() + 13, m.begin() + 43));
    EXPECT_EQ(m_Doc->CurOffset(), 130);

    // The same block end again: acknowledged, stored once.
    Send({BlockEnd(5, 0, 2)});
    EXPECT_EQ(m_Sent.OfType(9).size(), 2u);
    EXPECT_EQ(m_Sent.OfType(9)[1][23], 0);
    EXPECT_TRUE(ClientMessages(116).empty());

    // Block 1 with a chunk lost on the way: status 2, sent again.
    Send({BlockHead(5), Chunk(5, 0, 15, a), BlockEnd(5, 1, 2)});
    EXPECT_EQ(m_Sent.OfType(9).back()[23], 2);
    EXPECT_TRUE(ClientMessages(116).empty());

    // No more files: the range leaves the list.
    Send({FileInfo(5, 0, 0, {}, false)});
    EXPECT_EQ(m_Commands->ReProcessSize(5), 0u);
    EXPECT_TRUE(m_Doc->TransferFiles().empty());
    m_Commands->StopThreads();
}

// A record that began when the monitor's numbering stood at 22: the gap is
// asked for and answered by index, announced, stored and relayed by position.
TEST_F(DocumentTransfer, GapOfARecordThatBeganAtIndexTwentyTwoLandsAtItsPositions) {
    m_Doc->SetStartIndex(22);
    m_Doc->SetDocWritePos(160);
    // The position is the index less the start index: 122 - 22 = 100. The monitor's messages keep
    // the index, while the document and the clients work with positions, so each check below
    // depends on which side it looks at.
    StartGap(122, 30);  // indexes 122..151: positions 100..129
    Send({DocInfo(5, m_Start.addSecs(30))});
    auto pos = ClientMessages(117);
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(Le(pos[0], 6), 100u);
    EXPECT_EQ(Le(pos[0], 10), 30u);
    auto contents = m_Sent.OfType(3);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(Le(contents[0], 19), 122u);
    EXPECT_EQ(Le(contents[0], 23), 30u);

    Send({Item(5, 4, {}), FileInfo(5, 122, 30, {{1, 1}, {2, 1}, {3, 1}})});
    EXPECT_EQ(m_Doc->CurOffset(), 100);
    auto fileReq = m_Sent.OfType(6);
    ASSERT_EQ(fileReq.size(), 1u);
    EXPECT_EQ(Le(fileReq[0], 19), 122u) << "the file request names the monitor's own offset";
    Bytes samples;
    // Each heart rate equals the position it should land on, 100 at position 100 and 129 at
    // position 129, so a shift by even one point shows in the two stored values.
    for (int i = 0; i < 30; ++i) samples.insert(samples.end(), {static_cast<std::uint8_t>(100 + i), 20, 0});
    Send({BlockHead(5), Chunk(5, 0, 30, samples), BlockEnd(5, 0, 1)});
    auto blocks = ClientMessages(116);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(Le(blocks[0], 4), 100u);
    EXPECT_EQ(static_cast<std::uint8_t>(m_Doc->Channels().Stored(kChannelFhr1, 100, 1)[0]), 100);
    EXPECT_EQ(static_cast<std::uint8_t>(m_Doc->Channels().Stored(kChannelFhr1, 129, 1)[0]), 129);
    EXPECT_EQ(m_Doc->DocWritePos(), 160);
    m_Commands->StopThreads();
}

// Points the monitor numbered before the record began have no place in it:
// the request starts at the record's first point.
TEST_F(DocumentTransfer, AGapReachingBeforeTheRecordsStartIsCutThere) {
    m_Doc->SetStartIndex(22);
    m_Doc->SetDocWritePos(60);
    // The gap covers indexes 10 to 39. The first twelve, 10 to 21, precede the record, which
    // leaves 22 to 39: 18 points at positions 0 to 17. The clients are told position 0, the
    // monitor is asked for index 22.
    StartGap(10, 30);
    Send({DocInfo(5, m_Start.addSecs(30))});
    auto pos = ClientMessages(117);
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(Le(pos[0], 6), 0u);
    EXPECT_EQ(Le(pos[0], 10), 18u);
    auto contents = m_Sent.OfType(3);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(Le(contents[0], 19), 22u);
    EXPECT_EQ(Le(contents[0], 23), 18u);
    // An answer that still begins before the record is refused.
    Send({Item(5, 4, {}), FileInfo(5, 10, 30, {{1, 1}})});
    EXPECT_TRUE(m_Sent.OfType(6).empty());
    m_Commands->StopThreads();
}

TEST_F(DocumentTransfer, ChannelsWithoutTocoAndAfmNotRelayed) {
    StartGap(0, 10);
    // Two heart rates and one AFM byte make a three-byte sample. The AFM byte must still be
    // counted when stepping through the samples, though it is not passed on; otherwise the second
    // heart rate would not read 150 at every point.
    Send({DocInfo(5, m_Start), Item(5, 4, {}), FileInfo(5, 0, 10, {{1, 2}, {4, 1}})});
    Bytes s;
    for (int i = 0; i < 10; ++i) s.insert(s.end(), {static_cast<std::uint8_t>(130 + i), 150, 7});
    m_Rig.Broadcast.Take();
    Send({BlockHead(5), Chunk(5, 0, 10, s), BlockEnd(5, 0, 1)});
    auto blocks = ClientMessages(116);
    ASSERT_EQ(blocks.size(), 1u);
    // Two channels of one mark and ten samples take 11 bytes each, so the second mark stands at 12
    // + 11 = 23.
    EXPECT_EQ(blocks[0][3], 2);
    EXPECT_EQ(blocks[0][12], 0x11);
    EXPECT_EQ(blocks[0][12 + 11], 0x12);
    EXPECT_EQ(blocks[0][12 + 11 + 1], 150);
    EXPECT_EQ(blocks[0].size(), 14u + 2 * 11);
    m_Commands->StopThreads();
}

TEST_F(DocumentTransfer, RecordDecisionCurrentOrNew) {
    struct TCase {
        int seconds;
        bool hasRow;
        bool newRecord;
    };
    // Ninety seconds either way still count as the same record, 91 do not. Without a row in the
    // database the record is new even when the times agree exactly.
    for (const TCase c :
         {TCase{90, true, false}, TCase{-90, true, false}, TCase{91, true, true}, TCase{0, false, true}}) {
        SCOPED_TRACE(c.seconds);
        m_Links.HasRow = c.hasRow;
        m_Links.Starts.clear();
        // A new record is announced from position 0 with this value as its count, since the gap's
        // own range of 100 and 30 belongs to the old record.
        m_Doc->SetReqEndIndex(400);
        StartGap(100, 30);
        m_Rig.Broadcast.Take();
        Send({DocInfo(5, m_Start.addSecs(c.seconds))});
        auto pos = ClientMessages(117);
        ASSERT_EQ(pos.size(), 1u);
        EXPECT_EQ(pos[0][3], c.newRecord ? 1 : 0);
        EXPECT_EQ(Le(pos[0], 6), c.newRecord ? 0u : 100u);
        EXPECT_EQ(Le(pos[0], 10), c.newRecord ? 400u : 30u);
        ASSERT_EQ(m_Links.Starts.size(), c.newRecord ? 1u : 0u);
        if (c.newRecord) {
            EXPECT_EQ(m_Links.Starts[0], m_Start.addSecs(c.seconds));
        } else {
            // The bed was not recording: its current record records again from its own start.
            EXPECT_TRUE(m_Doc->IsRecording());
            EXPECT_EQ(m_Doc->BedStatus(), 2);
            EXPECT_NEAR(m_Doc->StartTime(), DateTimeFromQDateTime(m_Start), 1e-9);
            // Stops it again so that the next case also starts from a bed that is not recording.
            EXPECT_TRUE(m_Doc->StopRecord());
        }
        // No closing file information arrives in these cases, so the range is removed by hand;
        // left in place, it would stand before the next case's gap.
        m_Commands->PopReProcessFront(5);
    }
    m_Commands->StopThreads();
}

// Twenty other beds stream live points between the hostile messages; every
// live point still reaches its bed's ring.
TEST_F(DocumentTransfer, HostileItemsStayInsideTheChannels) {
    constexpr int kFirstLiveBed = 11;
    constexpr int kLiveBeds = 20;
    std::uint8_t liveIndex = 0;
    int liveRounds = 0;
    const auto stream = [&] {
        // An ASSERT inside a lambda leaves just the lambda. This check keeps later rounds from
        // going on after the first failure.
        if (HasFatalFailure()) return;
        // The rate changes from round to round, so a ring still holding the previous point cannot
        // pass for the new one.
        const std::uint8_t fhr = static_cast<std::uint8_t>(100 + liveRounds % 100);
        for (int bed = kFirstLiveBed; bed < kFirstLiveBed + kLiveBeds; ++bed) {
            const auto b = static_cast<std::uint8_t>(bed);
            m_Rig.Feed(RealTimePacket(b, liveIndex, {kvmon::FhrItem({fhr})}));
            Bytes want = {'c', 0};
            const Bytes record = RealTimeRecordBytes(b, {kvmon::FhrItem({fhr})});
            want.insert(want.end(), record.begin(), record.end());
            ASSERT_EQ(ReadRing(*m_Rig.Processor, bed), want) << "bed " << bed << " round " << liveRounds;
        }
        ++liveIndex;
        ++liveRounds;
    };
    const auto send = [&](const std::vector<Bytes>& items) {
        Send(items);
        stream();
    };
    StartGap(0, 10);
    send({DocInfo(5, m_Start), Item(5, 4, {})});
    // Offsets outside the channels are refused: no file request.
    for (int offset : {0x7FFFFFFF, -1, kDocMaxPoints}) send({FileInfo(5, offset, 10, {{1, 1}})});
    EXPECT_TRUE(m_Sent.OfType(6).empty());
    send({FileInfo(5, kDocMaxPoints - 5, 10, {{1, 1}, {2, 1}})});
    EXPECT_EQ(m_Sent.OfType(6).size(), 1u);
    // Chunks of a wrong length are dropped; the block then ends with status 2.
    Bytes big;
    // With two bytes per sample, 0x7FFFFFFF samples would overflow a 32-bit byte count, and
    // 0xFFFFFFF0 reads as -16 when signed. The third chunk claims 50 samples but brings 10 bytes.
    // A length must be checked against the bytes present before it is used.
    PutLe(big, 0);
    PutLe(big, 0x7FFFFFFF);
    Bytes negative;
    PutLe(negative, 1);
    PutLe(negative, 0xFFFFFFF0u);
    send({BlockHead(5), Item(5, 10, big), Item(5, 10, negative), Chunk(5, 2, 50, Bytes(10, 1)),
          BlockEnd(5, 0, 1)});
    EXPECT_EQ(m_Sent.OfType(9).back()[23], 2);
    // A block that runs past the channels' end is cut there.
    send({Chunk(5, 0, 10, Bytes(20, 0x77)), BlockEnd(5, 0, 1)});
    EXPECT_EQ(m_Sent.OfType(9).back()[23], 0);
    EXPECT_EQ(m_Doc->CurOffset(), kDocMaxPoints);

    // Items past the message, both marks wrong, random bytes: nothing breaks.
    Bytes past = Item(5, 10, Bytes(20, 1));
    past[3] = 200;
    send({past});
    Bytes wrong = Item(5, 2, Bytes(10, 0));
    wrong[2] = 0x11;
    wrong.back() = 0x22;
    send({wrong, Item(5, 4, {})});
    // The fixed seed gives the same junk on each run, so a failure can be repeated. Bed and second
    // byte are set to valid values to get the junk past those first bytes; type, length and marks
    // stay random.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        Bytes junk(rng() % 200);
        for (auto& x : junk) x = static_cast<std::uint8_t>(rng());
        if (junk.size() > 4) {
            junk[0] = 5;
            junk[1] = 1;
        }
        send({junk});
    }
    m_Commands->StopThreads();
}

// Re-requests empty the transfer state while the packet thread walks blocks:
// every access is under the document's lock, so neither side sees it torn.
TEST_F(DocumentTransfer, ReRequestsWhilePacketThreadHandlesBlocks) {
    StartGap(0, 4000);
    Send({DocInfo(5, m_Start), Item(5, 4, {})});
    std::atomic<bool> stop{false};
    std::thread reRequests([&] {
        for (int i = 0; i < 400 && !stop; ++i) {
            m_Commands->RequestDocumentFile(5);
            m_Commands->AddReProcess(5, i, 10);
        }
    });
    Bytes s;
    for (int i = 0; i < 20; ++i) s.insert(s.end(), {140, 20, 0});
    for (int round = 0; round < 200; ++round) {
        // The block number is read before the message is sent, and a re-request may reset the
        // state in between. Single blocks may thus be refused, so the test checks no
        // acknowledgement, just that the final offset lies inside the channels.
        Send({FileInfo(5, round % 100, 20, {{1, 1}, {2, 1}, {3, 1}}), BlockHead(5), Chunk(5, 0, 20, s),
              BlockEnd(5, m_Doc->CurBlockNo() + 1, 1)});
    }
    stop = true;
    // The thread uses m_Commands, so it must have ended before the commands are stopped and
    // destroyed.
    reRequests.join();
    EXPECT_LE(m_Doc->CurOffset(), kDocMaxPoints);
    EXPECT_GE(m_Doc->CurOffset(), 0);
    m_Commands->StopThreads();
}
