// The real listener with the scripted network controller, and the whole road
// to a scripted client on the real client port.
#include <gtest/gtest.h>

#include <random>

#include "uMachineAllowList.h"
#include "uMonitorConnection.h"
#include "uMonitorLinkRig.h"
#include "uScriptedClient.h"
#include "uSocketServerClient.h"

using namespace kvmlt;
using namespace std::chrono_literals;

namespace {

class TForwardRecorder : public IPacketForward {
public:
    void SendData(const std::uint8_t* data, int length) override {
        std::lock_guard g(m_Mutex);
        m_Packets.emplace_back(data, data + length);
    }
    std::vector<Bytes> Packets() {
        std::lock_guard g(m_Mutex);
        return m_Packets;
    }

private:
    std::mutex m_Mutex;
    std::vector<Bytes> m_Packets;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(SocketServerMachine, FramingCutsExactlyThePackets) {
    TMonitorLinkRig rig;
    const int port = rig.StartSocket();
    TForwardRecorder forward;
    rig.Socket->SetSocketTransData(&forward);
    kvmon::TMonitorConnection conn;
    ASSERT_TRUE(conn.Connect("127.0.0.1", port));

    std::vector<Bytes> expected;
    auto packet = [&](std::uint8_t index, std::uint8_t fhr) {
        Bytes p = RealTimePacket(5, index, {kvmon::FhrItem({fhr})});
        expected.push_back(p);
        return p;
    };
    const Bytes a = packet(1, 130), b = packet(2, 131), c = packet(3, 132), d = packet(4, 133);
    kvmon::RealTimeRecord r;
    r.bed = 5;
    r.subItems = {kvmon::FhrItem({134}), kvmon::TocoItem(40)};
    kvmon::PacketHead h;
    h.machineId = 5;
    h.packetIndex = 5;
    const auto segs = kvmon::BuildPacketsV2(h, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(r)}), 9);
    ASSERT_EQ(segs.size(), 2u);
    for (const Bytes& s : segs) expected.push_back(s);
    expected.push_back(segs[1]);  // repeated
    packet(9, 135);               // a skipped index

    const Bytes stream = Cat({{0x00, 0x01, 0x02},
                              a,
                              {0x10, 0x11, 0xFE, 0x00},
                              b,
                              c,
                              d,
                              segs[0],
                              segs[1],
                              segs[1],
                              {0x05},
                              expected.back()});
    // Cut inside a head (five bytes of it), inside a payload, between merged packets.
    const size_t aAt = 3;
    const size_t bAt = aAt + a.size() + 4;
    const std::vector<size_t> cuts = {1, aAt + 5, aAt + 9, bAt + 2, bAt + b.size() + 3, stream.size() - 4};
    ASSERT_TRUE(conn.SendChunks(kvmon::SplitAt(stream, cuts)));
    ASSERT_TRUE(WaitUntil([&] { return forward.Packets().size() >= expected.size(); }, 3000));
    EXPECT_EQ(forward.Packets(), expected);
    // The processor: a, b, c, d, the joined message, the packet with a skipped index (accepted: one segment).
    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(5) && rig.Doc(5)->RingRecordCount() == 6; }, 3000));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.Doc(5)->RingRecordCount(), 6);
    rig.Socket->SetSocketTransData(nullptr);
}

TEST(SocketServerMachine, RandomMegabyteThenGoodPacket) {
    TMonitorLinkRig rig;
    const int port = rig.StartSocket();
    kvmon::TMonitorConnection conn;
    ASSERT_TRUE(conn.Connect("127.0.0.1", port));
    std::mt19937 random(77);
    Bytes junk(1 << 20);
    for (auto& byte : junk) byte = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(conn.Send(junk));
    // Zeros cannot start a head; they fill whatever packet a random head began.
    ASSERT_TRUE(conn.Send(Bytes(300, 0)));
    ASSERT_TRUE(conn.Send(RealTimePacket(9, 0, {kvmon::FhrItem({140})})));
    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(9) && rig.Doc(9)->RingRecordCount() >= 1; }, 5000));
    for (int b = 0; b < kBedTableSize; ++b)
        if (TBedDocument* doc = rig.Doc(b)) {
            EXPECT_EQ(doc->BedNo(), b);
        }
    EXPECT_TRUE(conn.IsConnected());
}

TEST(SocketServerMachine, AllowListRefusesOtherAddresses) {
    struct Case {
        const char* text;
        const char* ip;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"x, 10.0.0.0/8", "10.9.8.7", true},
        {"", "172.20.0.1", true},  // empty: the default list
        {"", "8.8.8.8", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"10.0.0.0/33", "10.0.0.1", true},  // no usable entry: the default list
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMachineAllowList::Parse(c.text).Allows(c.ip), c.allowed) << c.text << " " << c.ip;

    TMonitorLinkRig rig({}, "[Connection]\nmachine_allow=10.0.0.0/8\n");
    const int port = rig.StartSocket();
    kvmon::TMonitorConnection conn;
    ASSERT_TRUE(conn.Connect("127.0.0.1", port));
    conn.Send(RealTimePacket(5, 0, {kvmon::FhrItem({140})}));
    ASSERT_TRUE(WaitUntil([&] { return !conn.IsConnected(); }, 3000));
    EXPECT_EQ(rig.Socket->GetRefusedCount(), 1);
    EXPECT_EQ(rig.Socket->GetControllerCount(), 0);
    EXPECT_EQ(rig.Doc(5), nullptr);
}

TEST(SocketServerMachine, AnnouncementAndSendToOneController) {
    TMonitorLinkRig rig;
    const int port = rig.StartSocket();
    kvmon::TMonitorConnection first;
    ASSERT_TRUE(first.Connect("127.0.0.1", port));
    ASSERT_TRUE(WaitUntil([&] { return rig.Socket->GetControllerCount() == 1; }, 3000));
    kvmon::TMonitorConnection second;
    ASSERT_TRUE(second.Connect("127.0.0.1", port));
    const Bytes announce = {0x06, 0xFD, 0xFE, 0x84, 0xFD, 0xFE, 0x1A,
                            0x06, 0xFC, 0xFE, 0x84, 0xFC, 0xFE, 0x1A};
    // Each join's announcement reaches every controller connected then, the one that joined included.
    Bytes twice = announce;
    twice.insert(twice.end(), announce.begin(), announce.end());
    ASSERT_TRUE(first.WaitForBytes(twice.size(), 3000ms));
    EXPECT_EQ(first.TakeReceived(), twice);
    ASSERT_TRUE(second.WaitForBytes(announce.size(), 3000ms));
    EXPECT_EQ(second.TakeReceived(), announce);

    // To the one controller that sent bed 5's record: byte 1 is its address's last number.
    second.Send(RealTimePacket(5, 0, {kvmon::FhrItem({140})}));
    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(5) != nullptr; }, 3000));
    Bytes command = {0x05, 0x00, 0xFE, 0x84, 0x05, 0x01};
    MemNode node{command.data(), 6, 6, 1, nullptr};
    rig.Socket->SendPacketToController(&node, static_cast<unsigned>(rig.Doc(5)->ConnectionId()));
    ASSERT_TRUE(second.WaitForBytes(announce.size() + 6, 3000ms));
    EXPECT_EQ(second.TakeReceived(), (Bytes{0x05, 0x01, 0xFE, 0x84, 0x05, 0x01}));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(first.Received().empty());
    // A controller that has gone: nothing happens.
    const unsigned gone = static_cast<unsigned>(rig.Doc(5)->ConnectionId());
    second.Close();
    ASSERT_TRUE(WaitUntil([&] { return rig.Socket->GetControllerCount() == 1; }, 3000));
    rig.Socket->SendPacketToController(&node, gone);
}

namespace {

// The socket number the listener holds for its one connection; -1 for none.
int OnlySocketOf(TSocketServerMachine& server) {
    for (unsigned s = 0; s < 4096; ++s)
        if (server.FindClient(s)) return static_cast<int>(s);
    return -1;
}

}  // namespace

// The system gives a closed socket's number to the next connection: what was
// meant for the beds of a controller that left never reaches the one after it.
TEST(SocketServerMachine, ANewControllerOnTheSameSocketNumberGetsNoRequestForTheOldOnesBeds) {
    TMonitorLinkRig rig;
    const int port = rig.StartSocket();
    const size_t announce = 14;
    // A command that names its bed; byte 1 becomes the address's last number (1).
    auto commandFor = [](int bed) {
        return Bytes{0x05, 0x01, 0xFE, 0x84, static_cast<std::uint8_t>(bed), 0x01};
    };
    auto sendToBed = [&](int bed) {
        Bytes command = commandFor(bed);
        MemNode node{command.data(), 6, 6, 1, nullptr};
        rig.Socket->SendPacketToController(&node, static_cast<unsigned>(rig.Doc(bed)->ConnectionId()));
    };

    auto first = std::make_unique<kvmon::TMonitorConnection>();
    ASSERT_TRUE(first->Connect("127.0.0.1", port));
    ASSERT_TRUE(first->WaitForBytes(announce, 3000ms));
    first->Send(RealTimePacket(5, 0, {kvmon::FhrItem({140})}));
    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(5) != nullptr; }, 3000));
    const int socket = OnlySocketOf(*rig.Socket);
    ASSERT_GE(socket, 0);
    sendToBed(5);
    ASSERT_TRUE(first->WaitForBytes(announce + 6, 3000ms));
    first->Close();
    first.reset();
    ASSERT_TRUE(WaitUntil([&] { return rig.Socket->GetControllerCount() == 0; }, 3000));

    kvmon::TMonitorConnection second;
    ASSERT_TRUE(second.Connect("127.0.0.1", port));
    ASSERT_TRUE(second.WaitForBytes(announce, 3000ms));
    ASSERT_EQ(OnlySocketOf(*rig.Socket), socket) << "the socket number was not given again";
    second.Send(RealTimePacket(6, 0, {kvmon::FhrItem({140})}));
    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(6) != nullptr; }, 3000));
    EXPECT_NE(rig.Doc(6)->ConnectionId(), rig.Doc(5)->ConnectionId());

    // Bed 5 still names the controller that left: nothing reaches the new one.
    // The connection's bytes keep their order, so bed 6's command comes first.
    second.TakeReceived();
    sendToBed(5);
    sendToBed(6);
    ASSERT_TRUE(second.WaitForBytes(announce + 6, 3000ms));  // counts from the connection's start
    const Bytes got = second.TakeReceived();
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), commandFor(6));

    // Once bed 5 reports through the new controller, its requests go there.
    second.Send(RealTimePacket(5, 1, {kvmon::FhrItem({141})}));
    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(5)->ConnectionId() == rig.Doc(6)->ConnectionId(); }, 3000));
    const size_t before = announce + got.size();
    sendToBed(5);
    ASSERT_TRUE(second.WaitForBytes(before + 6, 3000ms));
    EXPECT_EQ(second.TakeReceived(), commandFor(5));
}

// The announcement a join sets off reaches every controller connected then,
// the one that has just joined included, however close two joins come.
TEST(SocketServerMachine, TwoControllersJoiningTogetherBothGetTheAnnouncement) {
    TMonitorLinkRig rig;
    const int port = rig.StartSocket();
    const Bytes announce = {0x06, 0xFD, 0xFE, 0x84, 0xFD, 0xFE, 0x1A,
                            0x06, 0xFC, 0xFE, 0x84, 0xFC, 0xFE, 0x1A};
    std::vector<std::unique_ptr<kvmon::TMonitorConnection>> open;
    // Closing a connection waits for its reader; a batch closes side by side.
    auto closeAll = [&] {
        std::vector<std::thread> closers;
        for (auto& c : open) closers.emplace_back([&c] { c->Close(); });
        for (auto& t : closers) t.join();
        open.clear();
        return WaitUntil([&] { return rig.Socket->GetControllerCount() == 0; }, 10000);
    };
    for (int round = 0; round < 200; ++round) {
        auto a = std::make_unique<kvmon::TMonitorConnection>();
        auto b = std::make_unique<kvmon::TMonitorConnection>();
        ASSERT_TRUE(a->Connect("127.0.0.1", port));
        ASSERT_TRUE(b->Connect("127.0.0.1", port));
        ASSERT_TRUE(a->WaitForBytes(announce.size(), 5000ms)) << "round " << round;
        ASSERT_TRUE(b->WaitForBytes(announce.size(), 5000ms)) << "round " << round;
        const Bytes got = b->Received();
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 14), announce) << "round " << round;
        open.push_back(std::move(a));
        open.push_back(std::move(b));
        if (open.size() >= 40) ASSERT_TRUE(closeAll()) << "round " << round;
    }
    ASSERT_TRUE(closeAll());
}

namespace {

bool IsBedMessage(const kvtest::TBytes& m, std::uint8_t command, std::uint8_t bed) {
    if (m.size() < 3 || m[0] != 0x01 || m[1] != command) return false;
    return command == 0x71 ? m[2] == bed : (m.size() > 12 && m[12] == bed);
}

}  // namespace

TEST(MonitorLinkRoad, BedComesOnLineRecordsGoesSilentAndOffLine) {
    TMonitorLinkTimings fast;
    fast.sendPeriodMs = 100;
    fast.sendStepMs = 5;
    fast.statusPeriodMs = 100;
    fast.statusStepMs = 5;
    TMonitorLinkRig rig(fast);
    TNoClientHandler handler;
    TSocketServerClient clients(&rig.Pool, &handler);
    ASSERT_TRUE(clients.InitSocket() && clients.Bind("127.0.0.1", 0) && clients.Listen(64));
    clients.StartServer(1);
    TClientServerBroadcast broadcast(&clients);
    rig.ClientServer = &broadcast;
    const int port = rig.StartSocket();
    rig.Processor->StartThreads();

    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(clients.GetPort()));
    ASSERT_TRUE(WaitUntil([&] { return !clients.GetClientMap().empty(); }, 3000));
    kvmon::TMonitorConnection monitor;
    ASSERT_TRUE(monitor.Connect("127.0.0.1", port));

    std::uint8_t index = 0;
    auto sendRecord = [&](std::uint8_t fhr) {
        const std::vector<Bytes> subs = {kvmon::FhrItem({fhr}), kvmon::TocoItem(20)};
        monitor.Send(RealTimePacket(5, index++, subs));
        return RealTimeRecordBytes(5, subs);
    };
    for (int i = 0; i < 6; ++i) {
        sendRecord(140);
        std::this_thread::sleep_for(50ms);
    }
    auto online = client.WaitFor([](const kvtest::TBytes& m) { return IsBedMessage(m, 0x71, 5); }, 3000);
    ASSERT_TRUE(online);
    EXPECT_EQ(online->Bytes, (kvtest::TBytes{0x01, 0x71, 5, 1, 0}));

    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(5) && rig.Doc(5)->DataPath() == 1; }, 3000));
    ASSERT_TRUE(rig.Doc(5)->StartRecord());
    rig.Doc(5)->SetDocId("1005");
    std::vector<Bytes> sentRecords(6, RealTimeRecordBytes(5, {kvmon::FhrItem({140}), kvmon::TocoItem(20)}));
    std::vector<kvtest::TReceived> got;
    auto collect = [&](int ms) {
        for (auto& m : client.Collect(ms)) got.push_back(std::move(m));
    };
    for (int i = 0; i < 10; ++i) {
        sentRecords.push_back(sendRecord(static_cast<std::uint8_t>(120 + i)));
        collect(100);
    }
    // Silence: the last record comes again as repeated, then as stale, and the bed goes off line.
    auto offLine = [&] {
        for (const auto& m : got)
            if (IsBedMessage(m.Bytes, 0x71, 5)) return true;
        return false;
    };
    for (int t = 0; t < 60 && !offLine(); ++t) collect(100);
    ASSERT_TRUE(offLine());
    collect(400);

    std::vector<kvtest::TBytes> realTime;
    kvtest::TBytes offMessage;
    for (const auto& m : got) {
        if (IsBedMessage(m.Bytes, 0x01, 5)) realTime.push_back(m.Bytes);
        if (IsBedMessage(m.Bytes, 0x71, 5)) offMessage = m.Bytes;
    }
    EXPECT_EQ(offMessage, (kvtest::TBytes{0x01, 0x71, 5, 0, 0}));
    ASSERT_GE(realTime.size(), 12u);
    // One point a message; new records in the order sent, each exactly as sent;
    // after the last new one: repeated (9), then stale (1), always the last record.
    size_t sentAt = 0;
    int lastNew = -1;
    for (size_t i = 0; i < realTime.size(); ++i) {
        const kvtest::TBytes& m = realTime[i];
        const int pos = m[2] | (m[3] << 8) | (m[4] << 16) | (m[5] << 24);
        if (i > 0) {
            const kvtest::TBytes& p = realTime[i - 1];
            EXPECT_EQ(pos, (p[2] | (p[3] << 8) | (p[4] << 16) | (p[5] << 24)) + 1) << i;
        }
        EXPECT_EQ(m[6], 'c');
        const Bytes record(m.begin() + 8, m.end());
        if (m[7] == 0) {
            while (sentAt < sentRecords.size() && sentRecords[sentAt] != record) ++sentAt;
            EXPECT_LT(sentAt, sentRecords.size()) << "message " << i << " carries a record never sent";
            lastNew = static_cast<int>(i);
        }
    }
    ASSERT_GE(lastNew, 0);
    EXPECT_EQ(Bytes(realTime[lastNew].begin() + 8, realTime[lastNew].end()), sentRecords.back());
    int nines = 0;
    int ones = 0;
    for (size_t i = static_cast<size_t>(lastNew) + 1; i < realTime.size(); ++i) {
        const std::uint8_t status = realTime[i][7];
        EXPECT_TRUE(status == 9 ? ones == 0 : status == 1) << i;
        (status == 9 ? nines : ones)++;
        EXPECT_EQ(Bytes(realTime[i].begin() + 8, realTime[i].end()), sentRecords.back());
    }
    EXPECT_EQ(nines, 9);
    EXPECT_GE(ones, 1);
    monitor.Close();
    rig.Socket.reset();  // the listener's thread hands packets to the processor
    rig.Processor.reset();
    clients.Close();
}
