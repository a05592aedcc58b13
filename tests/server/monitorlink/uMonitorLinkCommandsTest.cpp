// Commands, heartbeat, resend queue and re-request lists.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <set>

#include "uMonitorLinkCommands.h"
#include "uMonitorLinkRig.h"

using namespace kvmlt;
using Clock = std::chrono::steady_clock;

namespace {

// AtSeconds counts from the recorder's construction or its last Restart, so it is comparable only
// between packets sent since then.
struct TSentPacket {
    Bytes Data;
    int ConnectionId;
    double AtSeconds;
};

// Records what would go to the controllers, with the time since the start.
class TRecordingLinks {
public:
    // The callbacks capture this, so the recorder must outlive whatever holds the returned links.
    // Both the test's own thread and the resend thread may call them, hence the mutex in every
    // method.
    TControllerLinks Links() {
        TControllerLinks l;
        l.SendToController = [this](MemNode* p, int id) {
            // The bytes are copied out of the node, which is only read here, so a test can compare
            // packets long after the send.
            std::lock_guard g(m_Mutex);
            m_Sent.push_back({Bytes(p->buffer, p->buffer + p->use_size), id,
                              std::chrono::duration<double>(Clock::now() - m_Start).count()});
        };
        l.BroadcastToControllers = [this](const void* d, int n) {
            std::lock_guard g(m_Mutex);
            auto* b = static_cast<const std::uint8_t*>(d);
            m_Broadcast.emplace_back(b, b + n);
        };
        return l;
    }
    // Returns a copy taken under the lock; a test can walk it while resends keep arriving.
    std::vector<TSentPacket> Sent() {
        std::lock_guard g(m_Mutex);
        return m_Sent;
    }
    std::vector<Bytes> Broadcast() {
        std::lock_guard g(m_Mutex);
        return m_Broadcast;
    }
    // Moves the time origin and empties the sent list together, so the next packet is number 0 at
    // about 0 s. Broadcasts are kept.
    void Restart() {
        std::lock_guard g(m_Mutex);
        m_Start = Clock::now();
        m_Sent.clear();
    }

private:
    std::mutex m_Mutex;
    Clock::time_point m_Start = Clock::now();
    std::vector<TSentPacket> m_Sent;
    std::vector<Bytes> m_Broadcast;
};

// 1/10 of the real passes: a resend at 0.35, 0.65, 0.95 s.
TMonitorLinkTimings FastTimings() {
    TMonitorLinkTimings t;
    // The first resend falls on pass 7 (7 x 50 ms = 0.35 s), the next ones six passes apart: 13 x
    // 50 = 0.65 s and 19 x 50 = 0.95 s.
    t.resendPassMs = 50;
    t.reProcessPassMs = 20;
    return t;
}

// Joins the rig's processor to a real command object whose output goes to the recorder. The
// members' order matters: m_Commands uses the two above it, so it is declared last and would be
// destroyed first.
class MonitorLinkCommands : public ::testing::Test {
protected:
    void SetUp() override {
        m_Commands = std::make_unique<TMonitorLinkCommands>(&m_Rig, m_Links.Links(), FastTimings());
        m_Rig.Processor->SetCommands(m_Commands.get());
    }
    void TearDown() override {
        // The processor holds a plain pointer, so it is detached before the commands object goes.
        m_Rig.Processor->SetCommands(nullptr);
        m_Commands.reset();
    }
    // Puts a new document in the bed's slot and deletes the one it replaces; the slot owns it, and
    // the returned pointer is good only until the next exchange. The type shows up as byte 9 of
    // each command packet.
    TBedDocument* AddBed(int bed, int machine, int connectionId, std::uint8_t type = 0x10) {
        auto* doc = new TBedDocument(&m_Rig.DocOwner, nullptr, &m_Rig.Pool);
        doc->SetMachineNo(static_cast<std::uint8_t>(machine));
        doc->SetConnectionId(connectionId);
        doc->SetDeviceType(type);
        delete m_Rig.Beds[bed].exchange(doc);
        return doc;
    }

    TMonitorLinkRig m_Rig;
    TRecordingLinks m_Links;
    std::unique_ptr<TMonitorLinkCommands> m_Commands;
};

}  // namespace

TEST_F(MonitorLinkCommands, CommandPacketLayoutAndSequencePerMachine) {
    AddBed(5, 7, 42, 0x10);
    AddBed(6, 8, 43, 0x20);
    const std::uint8_t payload[] = {0x81, 0x30, 0xFE, 0x02};
    m_Commands->SendCommandToMachine(5, payload, 4, false, 0);
    const auto sent = m_Links.Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Ten head bytes, the payload, then one sum byte make 15; byte 0 holds the total less one, 14.
    // Byte 4 is the machine, byte 7 the index. The sum covers the payload only and keeps its low
    // byte: 433 - 256 = 177.
    const Bytes expected = {14,   0,    0,    0x84, 7,
                            0,    1,    0,    0,    0x10,
                            0x81, 0x30, 0xFE, 0x02, static_cast<std::uint8_t>(0x81 + 0x30 + 0xFE + 0x02)};
    EXPECT_EQ(sent[0].Data, expected);
    EXPECT_EQ(sent[0].ConnectionId, 42);
    // Sent with the resend flag false, so nothing waits for an answer.
    EXPECT_EQ(m_Commands->ReSendSize(), 0u);

    // Index 0..255 then 0 again for machine 7; machine 8 counts apart.
    for (int i = 1; i < 256; ++i) m_Commands->SendCommandToMachine(5, payload, 4, false, 0);
    m_Commands->SendCommandToMachine(6, payload, 4, false, 0);
    m_Commands->SendCommandToMachine(5, payload, 4, false, 0);
    const auto all = m_Links.Sent();
    // 1 + 255 sends for machine 7, one for machine 8, one more for machine 7: 258.
    ASSERT_EQ(all.size(), 258u);
    EXPECT_EQ(all[255].Data[7], 255);
    EXPECT_EQ(all[256].Data[7], 0);  // machine 8's first
    EXPECT_EQ(all[256].Data[9], 0x20);
    EXPECT_EQ(all[257].Data[7], 0);  // machine 7 wrapped

    // A full payload fits the length byte; a longer one, an unknown bed or machine sends nothing.
    Bytes big(245, 1);
    // 10 + 245 + 1 = 256 bytes, so byte 0 is 255, its highest value; 246 would need 256.
    m_Commands->SendCommandToMachine(5, big.data(), 245, false, 0);
    EXPECT_EQ(m_Links.Sent().back().Data[0], 255);
    Bytes tooBig(246, 1);
    m_Commands->SendCommandToMachine(5, tooBig.data(), 246, true, 3);
    m_Commands->SendCommandToMachine(9, payload, 4, true, 3);
    // Machine number 0 counts as no machine. The three refused sends ask for a resend, so the
    // checks below also prove that a refused command is not queued.
    AddBed(10, 0, 1);
    m_Commands->SendCommandToMachine(10, payload, 4, true, 3);
    EXPECT_EQ(m_Links.Sent().size(), 259u);
    EXPECT_EQ(m_Commands->ReSendSize(), 0u);
}

TEST_F(MonitorLinkCommands, HeartbeatGoesToAllControllers) {
    m_Commands->SendHeartDataToMachine();
    // Same framing as a command: 19 bytes, so byte 0 is 0x12 (18). The machine byte is 0, as no
    // single machine is meant.
    const Bytes expected = {0x12, 0x00, 0x00, 0x84, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                            0x81, 0x14, 0x00, 0x04, 0x00, 0x01, 0x06, 0x00, 0x07};
    ASSERT_EQ(m_Links.Broadcast().size(), 1u);
    EXPECT_EQ(m_Links.Broadcast()[0], expected);
}

TEST_F(MonitorLinkCommands, UnansweredCommandIsResentThreeTimesThenDropped) {
    TBedDocument* doc = AddBed(5, 5, 1);
    struct TCase {
        std::uint8_t code;
        bool idleAfter;
    };
    // Only code 1 sets the document's transfer idle when it is given up; the other codes must
    // leave the flag as it was.
    for (const TCase c : {TCase{1, true}, TCase{3, false}, TCase{6, false}, TCase{9, false}}) {
        SCOPED_TRACE(int(c.code));
        doc->SetTransIdle(false);
        m_Links.Restart();
        const std::uint8_t payload[] = {0x81, 0x2D, 5, c.code};
        m_Commands->SendCommandToMachine(5, payload, 4, true, c.code);
        // The entry leaves the queue only after the last resend, so the list read next is
        // complete: one send and three resends.
        ASSERT_TRUE(WaitUntil([&] { return !m_Commands->HasReSend(5, c.code); }, 20000));
        const auto sent = m_Links.Sent();
        ASSERT_EQ(sent.size(), 4u);
        for (const auto& s : sent) EXPECT_EQ(s.Data, sent[0].Data);  // the same packet, index and all
        // 0, 0.35, 0.65, 0.95 s at a tenth of the pace: each gap at least the nominal one.
        EXPECT_GE(sent[1].AtSeconds - sent[0].AtSeconds, 0.33);
        // Only lower bounds are checked, a little under the nominal 0.30 s, because a busy machine
        // can stretch a gap at will.
        EXPECT_GE(sent[2].AtSeconds - sent[1].AtSeconds, 0.28);
        EXPECT_GE(sent[3].AtSeconds - sent[2].AtSeconds, 0.28);
        EXPECT_EQ(doc->TransIdle(), c.idleAfter);
    }
}

TEST_F(MonitorLinkCommands, AnsweredCommandIsSentOnceAndSameKeyReplaces) {
    AddBed(5, 5, 1);
    const std::uint8_t first[] = {0x81, 0x2D, 5, 1};
    const std::uint8_t second[] = {0x81, 0x2D, 5, 2};
    // Bed and code together form the key. Both commands go out at once, but the second takes over
    // the first one's queue entry.
    m_Commands->SendCommandToMachine(5, first, 4, true, 3);
    m_Commands->SendCommandToMachine(5, second, 4, true, 3);
    EXPECT_EQ(m_Commands->ReSendSize(), 1u);
    // The replacement is what goes out again.
    ASSERT_TRUE(WaitUntil([&] { return m_Links.Sent().size() >= 3; }, 20000));
    // Packet 0 is the first command, 1 the second; packet 2 is the resend and must equal 1, not 0.
    EXPECT_EQ(m_Links.Sent()[2].Data, m_Links.Sent()[1].Data);
    m_Commands->EraseReSendMQ(5, 3);
    EXPECT_FALSE(m_Commands->HasReSend(5, 3));

    m_Links.Restart();
    m_Commands->SendCommandToMachine(5, first, 4, true, 6);
    m_Commands->EraseReSendMQ(5, 6);  // answered at once
    // Expects the wait to run out: 800 ms spans the passes at 0.35 and 0.65 s, where a forgotten
    // entry would show.
    EXPECT_FALSE(WaitUntil([&] { return m_Links.Sent().size() > 1; }, 800));
}

TEST_F(MonitorLinkCommands, EntryOfAVanishedBedIsDropped) {
    AddBed(5, 5, 1);
    const std::uint8_t payload[] = {0x81, 0x2D, 5, 1};
    m_Commands->SendCommandToMachine(5, payload, 4, true, 6);
    // The bed goes while its command still waits; the resend thread must cope with the empty slot
    // and drop the entry.
    delete m_Rig.Beds[5].exchange(nullptr);
    EXPECT_TRUE(WaitUntil([&] { return m_Commands->ReSendSize() == 0; }, 20000));
}

TEST_F(MonitorLinkCommands, DocumentFileRequestEmptiesTheTransferState) {
    TBedDocument* doc = AddBed(5, 5, 3, 0x10);
    doc->SetCurOffset(100);
    // A leftover entry from an earlier transfer, there to be seen cleared by the request.
    doc->DataInfoMap()[0].dataLen = 4;
    m_Commands->RequestDocumentFile(5);
    const auto sent = m_Links.Sent();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes payload = {0x81, 0x2D, 5, 0x01, 0xAA, 0x08, 0x01, '.', 'f', 'e', 't', 'a', 'l', 0x00, 0x55};
    // 10 head bytes, 15 of payload and the sum byte.
    ASSERT_EQ(sent[0].Data.size(), 26u);
    EXPECT_EQ(Bytes(sent[0].Data.begin() + 10, sent[0].Data.end() - 1), payload);
    EXPECT_EQ(sent[0].Data.back(),
              static_cast<std::uint8_t>(std::accumulate(payload.begin(), payload.end(), 0)));
    // The request is queued under code 1, so EraseReSendMQ(5, 1) is what answers it.
    EXPECT_TRUE(m_Commands->HasReSend(5, 1));
    EXPECT_TRUE(doc->DataInfoMap().empty());
}

TEST_F(MonitorLinkCommands, ReProcessFrontUpdateAndPop) {
    AddBed(5, 5, 1);
    m_Commands->AddReProcess(5, 100, 30);
    m_Commands->AddReProcess(5, 200, 10);
    // The list is first in, first out, and reading the front gives a copy: changes count only once
    // UpdateReProcessFront writes them back.
    REPROCESS_LIST_INFO front = m_Commands->GetReProcessFront(5);
    EXPECT_EQ(front.startPos, 100);
    EXPECT_EQ(front.count, 30);
    EXPECT_TRUE(front.first);
    front.first = false;
    front.count = 12;
    m_Commands->UpdateReProcessFront(5, front);
    EXPECT_EQ(m_Commands->GetReProcessFront(5).count, 12);
    EXPECT_FALSE(m_Commands->GetReProcessFront(5).first);
    front.count = 0;
    m_Commands->UpdateReProcessFront(5, front);  // removes the first entry
    EXPECT_EQ(m_Commands->GetReProcessFront(5).startPos, 200);
    m_Commands->PopReProcessFront(5);
    EXPECT_EQ(m_Commands->ReProcessSize(5), 0u);
    // An empty list answers with a zeroed entry whose first flag is false, not with an error.
    const REPROCESS_LIST_INFO none = m_Commands->GetReProcessFront(5);
    EXPECT_EQ(none.startPos + none.count + none.reqTimes + none.elapsed, 0);
    EXPECT_FALSE(none.first);
}

TEST_F(MonitorLinkCommands, ReRequestsOnlyWhileOnLineThenDropped) {
    TBedDocument* doc = AddBed(5, 5, 1);
    doc->SetOnLine(false);
    m_Commands->AddReProcess(5, 100, 30);
    // Off line: 60 passes (about 1.2 s) count nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a state that must not change
    EXPECT_TRUE(m_Links.Sent().empty());
    EXPECT_EQ(m_Commands->ReProcessSize(5), 1u);
    // Elapsed must stay 0 too, or time spent off line would bring the first request forward.
    EXPECT_EQ(m_Commands->GetReProcessFront(5).elapsed, 0);

    doc->SetOnLine(true);
    m_Links.Restart();
    // At 20 ms a pass, 40 passes are 0.8 s, so five requests take about 4 s; the limit leaves
    // ample room.
    ASSERT_TRUE(WaitUntil([&] { return m_Commands->ReProcessSize(5) == 0; }, 20000));
    // Five document file requests (code 1), one about every 40 passes; the
    // resends between them repeat a request's packet index.
    std::set<std::uint8_t> requests;
    // A set of packet indexes counts requests, not sends. Byte 11 is the payload's second byte and
    // byte 16 its seventh, the 0x01 before the file name.
    for (const auto& s : m_Links.Sent())
        if (s.Data.size() == 26 && s.Data[11] == 0x2D && s.Data[16] == 0x01) requests.insert(s.Data[7]);
    EXPECT_EQ(requests.size(), 5u);
    // The last request may still be waiting for its answer; this ends its resends.
    m_Commands->EraseReSendMQ(5, 1);
}

// Re-requests fired from the thread while the packet thread drives the same beds.
TEST_F(MonitorLinkCommands, ReRequestsRaceWithTheTransferState) {
    for (int bed = 1; bed <= 20; ++bed) AddBed(bed, bed, 1)->SetOnLine(true);
    std::atomic<bool> stop{false};
    std::thread packets([&] {
        while (!stop) {
            for (int bed = 1; bed <= 20; ++bed) {
                // Reading and writing back are two separate calls, so the front may change in
                // between. On an empty list the count becomes -1, and that is written back too.
                REPROCESS_LIST_INFO front = m_Commands->GetReProcessFront(bed);
                front.count -= 1;
                m_Commands->UpdateReProcessFront(bed, front);
                m_Commands->EraseReSendMQ(bed, 1);
            }
        }
    });
    for (int round = 0; round < 300; ++round)
        for (int bed = 1; bed <= 20; ++bed) m_Commands->AddReProcess(bed, round, 50);
    // 200 requests over beds 1..20, ten for each.
    for (int i = 0; i < 200; ++i) m_Commands->RequestDocumentFile(1 + i % 20);
    stop = true;
    packets.join();
    // There is no result to compare: the test passes if the threads finish without a crash or a
    // deadlock, and a thread checker can watch the shared lists meanwhile.
    SUCCEED();
}
