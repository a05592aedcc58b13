// Forwarding with the real listener, scripted controllers and a loopback target.
#include <gtest/gtest.h>

#include <algorithm>

#include "uForwardTarget.h"
#include "uMonitorConnection.h"
#include "uMonitorLinkRig.h"
#include "uSocketTransData.h"

using namespace kvmlt;
using namespace std::chrono_literals;

namespace {

// The server's own packets to the monitor (queries, commands) may arrive
// around a forwarded reply; the reply must arrive whole.
bool HoldsWhole(const Bytes& received, const Bytes& part) {
    // The part must sit in one unbroken run. Bytes before or after it are accepted, but a packet
    // pushed into its middle makes the search fail.
    return std::search(received.begin(), received.end(), part.begin(), part.end()) != received.end();
}

Bytes JoinBytes(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The rig's listener with forwarding switched on as the server window does.
struct TForwardRig {
    // Link comes before Port because Port's initialiser starts the socket on it. The destructor
    // body runs before any member goes, so the listener has let go of Trans by the time Trans is
    // destroyed.
    TMonitorLinkRig Link;
    int Port = Link.StartSocket();
    TSocketTransData Trans;

    // The result tells only whether the target took the connection. Both objects are wired to each
    // other even after a failure, which lets a test run the listener with forwarding attached but
    // not connected.
    bool On(int targetPort) {
        const bool connected = Trans.InitSocket() && Trans.Connect("127.0.0.1", targetPort);
        Trans.SetSocketServerMachine(Link.Socket.get());
        Link.Socket->SetSocketTransData(&Trans);
        return connected;
    }
    // The listener drops its pointer first, so that it does not hand packets to a Trans that is
    // being closed.
    void Off() {
        Link.Socket->SetSocketTransData(nullptr);
        Trans.SetSocketServerMachine(nullptr);
        Trans.Close();
    }
    ~TForwardRig() { Off(); }
};

}  // namespace

TEST(SocketTransData, EveryPacketReachesTheTargetAndItsReplyEveryController) {
    kvmon::TForwardTarget target;
    TForwardRig rig;
    ASSERT_TRUE(rig.On(target.Port()));
    kvmon::TMonitorConnection a, b, c;
    for (kvmon::TMonitorConnection* conn : {&a, &b, &c}) ASSERT_TRUE(conn->Connect("127.0.0.1", rig.Port));
    // A finished connect on the client side does not mean the server counts the controller yet,
    // and the reply below is expected at all three.
    ASSERT_TRUE(WaitUntil([&] { return rig.Link.Socket->GetControllerCount() == 3; }, 5000));

    // Split inside heads and payloads, merged with each other and with junk between them.
    const Bytes p1 = RealTimePacket(5, 1, {kvmon::FhrItem({130})});
    const Bytes p2 = RealTimePacket(5, 2, {kvmon::FhrItem({131}), kvmon::TocoItem(40)});
    const Bytes p3 = RealTimePacket(5, 3, {kvmon::FhrItem({132})});
    // The two junk pairs, before p1 and between p2 and p3, are missing from the expected bytes:
    // only packets are forwarded.
    const Bytes stream = JoinBytes({{0x00, 0x01}, p1, p2, {0x10, 0xFE}, p3});
    // The offsets count the leading junk: 1 splits that junk, 5 falls three bytes into p1, 2 +
    // p1.size() + 3 falls three bytes into p2, and the last two bytes of p3 travel alone.
    ASSERT_TRUE(a.SendChunks(kvmon::SplitAt(stream, {1, 5, 2 + p1.size() + 3, stream.size() - 2})));
    const Bytes p4 = RealTimePacket(6, 1, {kvmon::FhrItem({140})});
    const Bytes p5 = RealTimePacket(7, 1, {kvmon::FhrItem({150})});
    // Packets from different connections have no order among themselves. Waiting for each sender's
    // bytes before the next one sends fixes the order that the exact comparison needs.
    ASSERT_TRUE(target.WaitForBytes(p1.size() + p2.size() + p3.size(), 5000ms));
    ASSERT_TRUE(b.Send(p4));
    ASSERT_TRUE(target.WaitForBytes(p1.size() + p2.size() + p3.size() + p4.size(), 5000ms));
    ASSERT_TRUE(c.Send(p5));
    const Bytes expected = JoinBytes({p1, p2, p3, p4, p5});
    ASSERT_TRUE(target.WaitForBytes(expected.size(), 5000ms));
    EXPECT_EQ(target.Received(), expected);
    // Forwarding does not take the packets from the processor.
    ASSERT_TRUE(WaitUntil([&] { return rig.Link.Doc(7) && rig.Link.Doc(7)->RingRecordCount() == 1; }, 5000));

    // What came in so far is taken out, so the search below looks at bytes received from here on.
    for (kvmon::TMonitorConnection* conn : {&a, &b, &c}) conn->TakeReceived();
    const Bytes reply = {0x05, 0x00, 0xFE, 0x84, 0x05, 0x01, 0x42};
    ASSERT_TRUE(target.Send(reply));
    for (kvmon::TMonitorConnection* conn : {&a, &b, &c}) {
        EXPECT_TRUE(WaitUntil([&] { return HoldsWhole(conn->Received(), reply); }, 5000));
    }
}

TEST(SocketTransData, OffAndOnAgainConnectsAnewAndServesTheNewConnection) {
    kvmon::TForwardTarget target;
    TForwardRig rig;
    kvmon::TMonitorConnection conn;
    ASSERT_TRUE(conn.Connect("127.0.0.1", rig.Port));
    ASSERT_TRUE(WaitUntil([&] { return rig.Link.Socket->GetControllerCount() == 1; }, 5000));
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(rig.On(target.Port())) << round;
        // The target's connection count runs on over the rounds, so reaching the round number
        // proves that switching on made a new connection.
        ASSERT_TRUE(WaitUntil([&] { return target.Connections() == round; }, 5000)) << round;
        const Bytes packet = RealTimePacket(5, static_cast<std::uint8_t>(round), {kvmon::FhrItem({130})});
        // The target keeps its bytes from earlier rounds, hence the wait for the old size plus one
        // packet.
        const size_t before = target.Received().size();
        ASSERT_TRUE(conn.Send(packet));
        ASSERT_TRUE(target.WaitForBytes(before + packet.size(), 5000ms)) << round;
        conn.TakeReceived();
        const Bytes reply = {0x03, 0x00, 0xFE, static_cast<std::uint8_t>(round)};
        ASSERT_TRUE(target.Send(reply));
        EXPECT_TRUE(WaitUntil([&] { return HoldsWhole(conn.Received(), reply); }, 5000)) << round;
        rig.Off();
    }
    // Off: nothing more goes out.
    const size_t before = target.Received().size();
    ASSERT_TRUE(conn.Send(RealTimePacket(5, 9, {kvmon::FhrItem({130})})));
    // Three rounds and this packet make four records. Once the processor has the fourth, the
    // listener has handled the packet, and the unchanged size below means something.
    ASSERT_TRUE(WaitUntil([&] { return rig.Link.Doc(5) && rig.Link.Doc(5)->RingRecordCount() >= 4; }, 5000));
    EXPECT_EQ(target.Received().size(), before);
}

TEST(SocketTransData, NothingListeningLeavesProcessingAsItWas) {
    // The port belonged to a target that the inner scope has already destroyed, so nothing accepts
    // connections there.
    int deadPort;
    {
        kvmon::TForwardTarget gone;
        deadPort = gone.Port();
    }
    TForwardRig rig;
    EXPECT_FALSE(rig.On(deadPort));
    EXPECT_FALSE(rig.Trans.IsConnected());
    kvmon::TMonitorConnection conn;
    ASSERT_TRUE(conn.Connect("127.0.0.1", rig.Port));
    for (std::uint8_t i = 0; i < 5; ++i)
        ASSERT_TRUE(conn.Send(RealTimePacket(5, i, {kvmon::FhrItem({130})})));
    ASSERT_TRUE(WaitUntil([&] { return rig.Link.Doc(5) && rig.Link.Doc(5)->RingRecordCount() == 5; }, 5000));
}

TEST(SocketTransData, ATargetThatNeverReadsStallsNothingAndGetsOnlyWholePackets) {
    // Made with false, the target accepts the connection but reads nothing until SetReading(true).
    kvmon::TForwardTarget target(false);
    TForwardRig rig;
    ASSERT_TRUE(rig.On(target.Port()));
    kvmon::TMonitorConnection conn;
    ASSERT_TRUE(conn.Connect("127.0.0.1", rig.Port));
    // Far more than the kept rest and the socket buffers hold.
    std::vector<Bytes> sent;
    Bytes burst;
    for (int i = 0; i < 250000; ++i) {
        // The counter byte wraps at 256 and the value runs from 60 to 209, so the same pair
        // returns only after 19200 packets. Neighbours therefore differ, and a lost or swapped
        // packet shows in the comparison.
        sent.push_back(RealTimePacket(5, static_cast<std::uint8_t>(i),
                                      {kvmon::FhrItem({static_cast<std::uint8_t>(60 + i % 150)})}));
        burst.insert(burst.end(), sent.back().begin(), sent.back().end());
    }
    ASSERT_TRUE(conn.Send(burst));
    // Bed 9's record is forwarded too when it finds room: it is one of the sent.
    sent.push_back(RealTimePacket(9, 0, {kvmon::FhrItem({140})}));
    ASSERT_TRUE(conn.Send(sent.back()));
    // The processor gets everything while the target takes nothing.
    ASSERT_TRUE(WaitUntil([&] { return rig.Link.Doc(9) && rig.Link.Doc(9)->RingRecordCount() == 1; }, 20000));
    EXPECT_GT(rig.Trans.GetDroppedCount(), 0);

    // Reading again: the kept rest goes out ahead of the next packets.
    target.SetReading(true);
    for (std::uint8_t i = 0; i < 20; ++i) {
        sent.push_back(RealTimePacket(5, i, {kvmon::FhrItem({201})}));
        // The growth may come from the kept rest and not from the packet just sent; it only shows
        // that the flow has resumed.
        const size_t before = target.Received().size();
        ASSERT_TRUE(conn.Send(sent.back()));
        ASSERT_TRUE(WaitUntil([&] { return target.Received().size() > before; }, 10000)) << int(i);
    }
    const Bytes& tail = sent.back();
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The size is checked first, since stepping back tail.size() bytes from the end of a
            // shorter buffer would be invalid.
            const Bytes got = target.Received();
            return got.size() >= tail.size() && std::equal(tail.begin(), tail.end(), got.end() - tail.size());
        },
        10000));
    const Bytes got = target.Received();
    size_t at = 0, next = 0;
    int whole = 0;
    while (at < got.size()) {
        // A packet's first byte counts the bytes after it: a 3 there means four bytes in all. One
        // cut packet would shift all later starts and fail the checks below.
        const size_t length = static_cast<size_t>(got[at]) + 1;
        ASSERT_LE(at + length, got.size()) << "a cut packet at " << at;
        const Bytes packet(got.begin() + static_cast<std::ptrdiff_t>(at),
                           got.begin() + static_cast<std::ptrdiff_t>(at + length));
        while (next < sent.size() && sent[next] != packet) ++next;  // in order, with gaps where dropped
        ASSERT_LT(next, sent.size()) << "not a sent packet at " << at;
        ++next;
        ++whole;
        at += length;
    }
    EXPECT_GT(whole, 0);
    // Fewer than sent, because the full buffers must have cost some packets.
    EXPECT_LT(whole, static_cast<int>(sent.size()));
}
