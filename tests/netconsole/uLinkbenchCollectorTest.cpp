// The collector road over loopback: scripted collectors connect, send
// packets in chunks and read the console's requests back.
#include <QLabel>
#include <QPushButton>

#include "uLinkbenchTestSupport.h"
#include "uMonitorConnection.h"

namespace {

using kvmon::Bytes;
using kvmon::TMonitorConnection;

class LinkbenchCollector : public TLinkbenchTest {
protected:
    // Returns once the form has counted the connection, so successive calls fix which collector is
    // the form's first. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<TMonitorConnection> Connect() {
        auto c = std::make_unique<TMonitorConnection>();
        EXPECT_TRUE(c->Connect("127.0.0.1", m_Form->ListenPort()));
        const int before = m_Form->ConnectionCount();
        EXPECT_TRUE(WaitUntil([&] { return m_Form->ConnectionCount() > before; }));
        return c;
    }
    // Waits for the console's answer bytes on the collector's side.
    static Bytes WaitReceived(TMonitorConnection& c, size_t count) {
        // The wait's result is dropped: after a timeout the bytes so far are returned, and the
        // caller's comparison fails showing them. More than count bytes may come back.
        WaitUntil([&] { return c.Received().size() >= count; });
        return c.Received();
    }
    // Arrivals of sub-monitor 5 only, the number that the chunk test puts in its packets.
    int DataCount() const { return m_Form->Arrival(5).count; }
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(LinkbenchCollector, ConnectAsksForRegistryThenRefreshAsksTheCollector) {
    Open();
    auto c = Connect();
    const Bytes expected = Concat({kvmon::RegistryRequest(0xFD), kvmon::RegistryRequest(0xFC)});
    // A registry request is 7 bytes, so the two sent on connecting make 14.
    EXPECT_EQ(WaitReceived(*c, 14), expected);
    EXPECT_TRUE(Find<QLabel>("StatusBar1Panel1")->text().startsWith("Socket connected, IP is: : 127.0.0.1"));

    // The registry's first argument, 5, becomes the collector address, and the refresh below then
    // asks address 5 instead of 0xFD and 0xFC.
    c->Send(kvmon::BuildRegistry(5, 3, {0x06}));
    ASSERT_TRUE(WaitUntil([&] { return m_Form->CollectorAddress() == 5; }));
    EXPECT_TRUE(Memo().contains("Revice the collector registry"));
    // Empties the buffer, otherwise the 14 bytes of the connect requests would satisfy the next
    // wait at once.
    c->TakeReceived();
    Find<QPushButton>("BitBtn_Refresh")->click();
    EXPECT_EQ(WaitReceived(*c, 7), kvmon::RegistryRequest(5));
}

TEST_F(LinkbenchCollector, PacketsAreCutWhateverTheChunks) {
    Open();
    auto c = Connect();
    // Packets for sub-monitor 5 that differ in index and payload size only, so indexes sent in
    // order must raise no numbering warning.
    auto data = [](int index, size_t payload) {
        return kvmon::BuildConsoleData(0, 5, static_cast<uint8_t>(index), 0, 0, 8, Bytes(payload, 0x42));
    };
    // two whole packets and the first three bytes of a third
    const Bytes third = data(2, 1);
    Bytes chunk = Concat({data(0, 1), data(1, 1)});
    // The count must stop at 2 here: the three bytes are held until the rest of the packet comes
    // in the next send.
    chunk.insert(chunk.end(), third.begin(), third.begin() + 3);
    c->Send(chunk);
    ASSERT_TRUE(WaitUntil([&] { return DataCount() == 2; }));
    c->Send(Bytes(third.begin() + 3, third.end()));
    ASSERT_TRUE(WaitUntil([&] { return DataCount() == 3; }));
    // L = 20 in chunks of 11 and 10 bytes, with garbage before it
    const Bytes twenty = data(3, 11);
    // The first byte counts the bytes after itself. Ten bytes surround a payload of 11, so the
    // packet is 21 bytes long and its length byte is 20; the cut below gives 11 and 10.
    ASSERT_EQ(twenty[0], 20);
    Bytes first = {0x11, 0x22, 0x33};
    first.insert(first.end(), twenty.begin(), twenty.begin() + 11);
    c->SendChunks({first, Bytes(twenty.begin() + 11, twenty.end())});
    ASSERT_TRUE(WaitUntil([&] { return DataCount() == 4; }));
    // Indexes 0 to 3 were taken in order, so 4 comes next. Garbage read as a packet, or a packet
    // lost at a cut, would show in the error count or as a "Package" warning.
    EXPECT_EQ(m_Form->Sequence(5).expected, 4);
    EXPECT_EQ(Edit("EditError5"), "0");
    EXPECT_FALSE(Memo().contains("Package"));
}

// Each connection needs its own receive queue: with a shared one, the first half from a would be
// completed with bytes from b and neither packet would come out whole.
TEST_F(LinkbenchCollector, TwoCollectorsInterleavingHalfPacketsKeepTheirOwnQueues) {
    Open();
    auto a = Connect();
    auto b = Connect();
    for (int i = 0; i < 4; ++i) {
        const Bytes pa = kvmon::BuildConsoleData(0, 5, static_cast<uint8_t>(i), 0, 0, 8, Bytes(12, 0xA0));
        const Bytes pb = kvmon::BuildConsoleData(0, 6, static_cast<uint8_t>(i), 0, 0, 8, Bytes(12, 0xB0));
        // With 12 payload bytes a packet is 22 bytes long, so each half is 11 and the cut falls
        // inside the payload.
        const size_t half = pa.size() / 2;
        a->Send(Bytes(pa.begin(), pa.begin() + half));
        // The condition is never true, so this is a 20 ms pause in which the form can read the
        // half just sent. Without it both halves of one packet could arrive together and nothing
        // would interleave.
        WaitUntil([] { return false; }, 20);
        b->Send(Bytes(pb.begin(), pb.begin() + half));
        WaitUntil([] { return false; }, 20);
        a->Send(Bytes(pa.begin() + half, pa.end()));
        b->Send(Bytes(pb.begin() + half, pb.end()));
    }
    ASSERT_TRUE(WaitUntil([&] { return m_Form->Arrival(5).count == 4 && m_Form->Arrival(6).count == 4; }));
    EXPECT_EQ(m_Form->Sequence(5).expected, 4);
    EXPECT_EQ(m_Form->Sequence(6).expected, 4);
    EXPECT_FALSE(Memo().contains("Package"));
}

TEST_F(LinkbenchCollector, WrongAddressesAreWarnedWithTheDump) {
    // Byte 1 of the head is the receive address, byte 2 the sender and byte 4 the destination. The
    // first case has 0xFD in both receive and destination, the second has 0xFE against 0x05. The
    // English text names all three addresses and runs into the dump without a semicolon.
    struct Case {
        int language;
        Bytes head;
        const char* memo;
    } cases[] = {
        {2052,
         {0x07, 0xFD, 0x05, 0x84, 0xFD, 0x01, 0x00, 0x00},
         "Address repeated接收地址错误0xFD;07 FD 05 84 FD 01 00 00 "},
        {2052,
         {0x07, 0xFE, 0x05, 0x84, 0x05, 0x01, 0x00, 0x00},
         "Address repeated接收地址0xFE与目标地址0x05不一致;07 FE 05 84 05 01 00 00 "},
        {1033,
         {0x07, 0xFD, 0x05, 0x84, 0xFD, 0x01, 0x00, 0x00},
         "Address repeatedRevice address: FD Send address: 05 Dest address: FD07 FD 05 84 FD 01 00 00 "},
    };
    for (const Case& k : cases) {
        // Written before Open because the form takes its language from the options when it is
        // created.
        WriteOptions(k.language);
        TfrmLinkbench& form = Open();
        auto c = Connect();
        c->Send(k.head);
        ASSERT_TRUE(WaitUntil([&] {
            return ReadTextFile(form.NetworkLogPath()).contains(QString::fromUtf8(k.memo));
        })) << k.memo
            << "\n"
            << ReadTextFile(form.NetworkLogPath()).toStdString();
        // The closing newline proves that nothing follows the dump in the memo column.
        EXPECT_TRUE(ReadTextFile(form.NetworkLogPath())
                        .contains(",Package error," + QString::fromUtf8(k.memo) + "\n"));
        // The form goes too, so that the next case opens one that reads the language written for
        // it.
        c.reset();
        m_Form.reset();
    }
}

TEST_F(LinkbenchCollector, ButtonsFollowTheServerState) {
    TfrmLinkbench& form = Open();
    auto* start = Find<QPushButton>("BitBtn_Start");
    auto* stop = Find<QPushButton>("BitBtn_Stop");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(Find<QLabel>("StatusBar1Panel0")->text(), "Socket server running");
    stop->click();
    EXPECT_FALSE(form.IsRunning());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(Find<QLabel>("StatusBar1Panel0")->text(), "Socket server stop");
    // A port that is not a number must leave the server stopped and report through a message box.
    Find<QLineEdit>("Edit_Port")->setText("x1");
    start->click();
    EXPECT_FALSE(form.IsRunning());
    ASSERT_FALSE(m_Boxes.Boxes().empty());
    EXPECT_EQ(m_Boxes.Boxes().back().Text, "'x1' is not a valid integer value");
    // Port 0 lets the system choose a free port, so the restart cannot collide with another
    // program.
    Find<QLineEdit>("Edit_Port")->setText("0");
    start->click();
    EXPECT_TRUE(form.IsRunning());
}

TEST_F(LinkbenchCollector, SilenceIsWarnedOnceTheLimitPasses) {
    TfrmLinkbench& form = Open();
    auto c = Connect();
    // Nothing is sent after connecting, so the idle time alone has to bring the log row.
    ASSERT_TRUE(WaitUntil([&] { return ReadTextFile(form.NetworkLogPath()).contains(",Over time,"); }));
    EXPECT_TRUE(Find<QLabel>("StatusBar1Panel1")->text().startsWith("None data : "));
}

TEST_F(LinkbenchCollector, DisconnectResetsTheDisplay) {
    TfrmLinkbench& form = Open();
    auto c = Connect();
    c->Send(kvmon::BuildDeviceList(1, true, {{17, 0x48, 1}}));
    ASSERT_TRUE(WaitUntil([&] { return form.PanelColour(17) == TfrmLinkbench::TPanelColour::Lime; }));
    c->Close();
    // The form learns of the close only when it handles the socket, so the display is checked
    // after the count has dropped.
    ASSERT_TRUE(WaitUntil([&] { return form.ConnectionCount() == 0; }));
    EXPECT_EQ(form.PanelColour(17), TfrmLinkbench::TPanelColour::Grey);
    EXPECT_EQ(form.Record(17).online, 0);
    EXPECT_EQ(Find<QLabel>("StatusBar1Panel1")->text(), "Socket disconnected");
}

TEST_F(LinkbenchCollector, SignalRequestsGoToTheFirstConnectionOnly) {
    TfrmLinkbench& form = Open();
    auto first = Connect();
    auto second = Connect();
    // The registry bytes are a bit map counted from bit 0 of the first byte: 0x10 in the second
    // byte is bit 4, which gives 8 + 4 = 12.
    first->Send(kvmon::BuildRegistry(9, 2, {0x00, 0x10}));  // sub-monitor 12 on line
    ASSERT_TRUE(WaitUntil([&] { return form.Record(12).online == 1; }));
    // Both connections have their registry requests: two rounds for the first, one for the second.
    WaitReceived(*first, 28);
    WaitReceived(*second, 14);
    // Both buffers are emptied so that whatever arrives from here on was caused by the click.
    first->TakeReceived();
    second->TakeReceived();
    Find<QCheckBox>("CB_Signal")->click();
    const Bytes request = kvmon::SignalRequest(9, 2, 12);
    ASSERT_TRUE(WaitUntil([&] { return first->Received().size() >= request.size(); }));
    const Bytes got = first->Received();
    // Only the first 8 bytes are compared, since further requests may already have followed.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), request);
    EXPECT_TRUE(second->Received().empty());
}

TEST_F(LinkbenchCollector, RefusedAddressesAreClosedAndLogged) {
    WriteTextFile(Folder() + "Options.ini", "[System]\nSocketPort=0\nmachine_allow=10.0.0.0/8\n");
    TfrmLinkbench& form = Open();
    TMonitorConnection c;
    // Connects directly: the fixture's Connect would wait for a connection count that never rises.
    // The TCP connect itself still succeeds, because the refusal comes after the system has
    // accepted the socket.
    ASSERT_TRUE(c.Connect("127.0.0.1", form.ListenPort()));
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadTextFile(QString::fromStdString(form.Log().RunLogPath())).contains("refused"); }));
    EXPECT_EQ(form.ConnectionCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !c.IsConnected(); }));
}

TEST_F(LinkbenchCollector, HostileBytesNeverCrash) {
    TfrmLinkbench& form = Open();
    auto c = Connect();
    // A fixed seed makes each run on one platform send the same noise, so a failure can be
    // repeated.
    std::srand(7);
    Bytes noise(1 << 20);
    for (auto& b : noise) b = static_cast<uint8_t>(std::rand());
    c->Send(noise);
    // A length byte is at most 255 and does not count itself, so 256 bytes are enough to finish
    // any open packet.
    c->Send(Bytes(256, 0x00));  // completes whatever head the noise left open
    c->Send(kvmon::BuildConsoleData(0, 9, 0, 0, 0, 8));
    // At least one, not exactly one, as the noise may itself hold a packet that counts for 9. The
    // longer timeout allows for the megabyte to be worked through.
    ASSERT_TRUE(WaitUntil([&] { return form.Arrival(9).count >= 1; }, 30000));
}

}  // namespace
