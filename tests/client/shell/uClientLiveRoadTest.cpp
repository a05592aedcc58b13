// The live road into the client: scripted bedside monitors send to the real
// server; the client's bed documents hold what a scripted client received,
// point for point, and a client that comes late fills its channels from the
// server's history reply.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "uBedDocument.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uRecordingRig.h"
#include "uServerProgram.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

class ClientLiveRoad : public ::testing::Test {
protected:
    void SetUp() override {
        m_Db = std::make_unique<kvtest::ScratchDatabase>("clientroad");
        // Beds 7 and 8 are devices of the administrator's role.
        MYSQL* c = m_Db->Connect();
        std::string error;
        ASSERT_TRUE(kvtest::RunScript(
            c,
            "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
            "(107, '7', 'B7', '1', 0), (108, '8', 'B8', '1', 0);"
            "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 107), (1, 108);",
            &error))
            << error;
        mysql_close(c);
        m_Server = std::make_unique<kvsrv::TServerProgram>("clientroad");
        m_Server->WriteConfig(kvsrv::TServerProgram::ForDatabase(m_Db->Name()));
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
        WriteTextFile(
            ClientFilePath(QStringLiteral("ClientConfig.ini")),
            "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(m_Server->Settings().ClientPort) +
                "\n[Login]\nShowBed=1\nShowAnalgesia=1\n");
    }
    void TearDown() override {
        m_Main.reset();
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            m_Server->WaitExit(30000);
        }
    }
    void StartClient() {
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
        ASSERT_TRUE(m_Main->m_SysUser->Login(QStringLiteral("admin"), QStringLiteral("admin")));
        m_Main->RequestStartupTables();
    }
    static std::string Numbers(const std::string& bytes) {
        std::string text;
        for (char b : bytes) text += std::to_string(static_cast<std::uint8_t>(b)) + " ";
        return text;
    }
    TBedDocument* Doc(int bed) const { return m_Main->Dispatcher()->BedDocument(bed); }
    std::string ClientFhr(int bed) const {
        TBedDocument* doc = Doc(bed);
        return doc ? doc->Channels().Stored(kChannelFhr1, 0, doc->DocWritePos()) : std::string();
    }

    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
};

TEST_F(ClientLiveRoad, TheDocumentsHoldWhatTheServerRelayedPointForPoint) {
    StartClient();
    kvtest::TScriptedClient scripted;
    ASSERT_TRUE(scripted.Connect(m_Server->Settings().ClientPort));
    ASSERT_TRUE(scripted.Login("admin", "admin"));
    kvsrv::TScriptedBeds beds(7, 2, 11);
    kvsrv::TClientView view;
    kvsrv::TMonitorPlayer monitor(beds, m_Server->Settings().MachinePort, 1000);
    ASSERT_TRUE(monitor.Connected());
    ASSERT_TRUE(PumpUntil(
        [&] {
            view.Take(scripted.Collect(10));
            return Doc(7) && Doc(8) && Doc(7)->DocWritePos() >= 30 && Doc(8)->DocWritePos() >= 30;
        },
        60000))
        << m_Server->LogText();
    monitor.Stop();
    // What is in flight arrives at both. The server goes on repeating a bed's last record for a
    // while, so one of the two may hold a point more: the points both hold are compared.
    PumpUntil([&] { return false; }, 1500);
    view.Take(scripted.Collect(500));
    for (int bed : {7, 8}) {
        SCOPED_TRACE("bed " + std::to_string(bed));
        const std::vector<int>& positions = view.Positions[bed];
        const std::string& fhr = view.Fhr[bed];
        ASSERT_FALSE(positions.empty());
        TBedDocument* doc = Doc(bed);
        EXPECT_LE(std::abs(doc->DocWritePos() - positions.back()), 1);
        // Each relayed point sits at the index the server gave it (position - 1).
        const std::string held = ClientFhr(bed);
        ASSERT_EQ(positions.size(), fhr.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            const int at = positions[i] - 1;
            if (at >= static_cast<int>(held.size())) continue;  // a repeat the client has not taken yet
            EXPECT_EQ(static_cast<std::uint8_t>(held[static_cast<size_t>(at)]),
                      static_cast<std::uint8_t>(fhr[i]))
                << "point " << at;
        }
    }
}

TEST_F(ClientLiveRoad, ALateClientTakesTheRecordFromTheHistoryReply) {
    // A client there from the start sees every point the server relays, at its index.
    kvtest::TScriptedClient scripted;
    ASSERT_TRUE(scripted.Connect(m_Server->Settings().ClientPort));
    ASSERT_TRUE(scripted.Login("admin", "admin"));
    kvsrv::TClientView view;
    kvsrv::TScriptedBeds beds(7, 1, 5);
    kvsrv::TMonitorPlayer monitor(beds, m_Server->Settings().MachinePort, 1000);
    ASSERT_TRUE(monitor.Connected());
    // The server starts the record after 20 status items; then some points more.
    ASSERT_TRUE(kvsrv::WaitUntil(
        [&] {
            view.Take(scripted.Collect(10));
            return monitor.Cycles() >= 45;
        },
        90000));
    StartClient();
    // The first data leaves a gap above 10 points: the client asks for the record.
    ASSERT_TRUE(PumpUntil(
        [&] {
            view.Take(scripted.Collect(10));
            return Doc(7) && Doc(7)->HistoryLoaded() && Doc(7)->DocWritePos() >= 30;
        },
        30000))
        << (Doc(7) ? Doc(7)->DocWritePos() : -1) << " " << (Doc(7) && Doc(7)->HistoryLoaded()) << "\n"
        << ClientLogText().right(3000).toStdString();
    monitor.Stop();
    PumpUntil([&] { return false; }, 1500);
    view.Take(scripted.Collect(500));
    TBedDocument* doc = Doc(7);
    EXPECT_GT(doc->StartTime(), 0.0);
    // The block brought the record from its first point and the live points followed it:
    // the late client holds what the early one got, point for point, none twice or shifted.
    const std::vector<int>& positions = view.Positions[7];
    const std::string& fhr = view.Fhr[7];
    ASSERT_FALSE(positions.empty());
    ASSERT_EQ(positions.size(), fhr.size());
    EXPECT_LE(std::abs(doc->DocWritePos() - positions.back()), 1);
    std::string relayed(static_cast<size_t>(positions.back()), '\xFF');
    for (size_t i = 0; i < positions.size(); ++i)
        if (positions[i] >= 1 && positions[i] <= positions.back())
            relayed[static_cast<size_t>(positions[i] - 1)] = fhr[i];
    const std::string held = ClientFhr(7);
    const size_t both = std::min(held.size(), relayed.size());
    ASSERT_GE(both, 30u);
    EXPECT_EQ(Numbers(held.substr(0, both)), Numbers(relayed.substr(0, both)));
    // And the relayed points are the monitor's samples (a tick without a new record repeats the last).
    const std::string sent = beds.SentFhr(7);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_NE(sent.find(held[i]), std::string::npos) << "point " << i << " holds no sent value";
}
