// The live road into the client: scripted bedside monitors send to the real
// server; the client's bed documents hold what a scripted client received,
// point for point, and a client that comes late fills its channels from the
// server's history reply.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "uAlarmAnnunciator.h"
#include "uAlarmPlayer.h"
#include "uAlarmViewFakes.h"
#include "uBedDocument.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uRecordingRig.h"
#include "uServerProgram.h"
#include "uSpeechSink.h"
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
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
        LoadStartupTables(*m_Main);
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
    // Both clients get the same broadcasts. A fixed pause would not do: the server goes on
    // relaying (held points once a monitor is silent), so the views are compared up to the last
    // point the scripted client got, once the documents have reached it.
    view.Take(scripted.Collect(0));
    std::map<int, int> last;
    for (int bed : {7, 8}) {
        ASSERT_FALSE(view.Positions[bed].empty()) << "bed " << bed;
        last[bed] = view.Positions[bed].back();
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return Doc(7)->DocWritePos() >= last[7] && Doc(8)->DocWritePos() >= last[8]; }, 20000));
    monitor.Stop();
    for (int bed : {7, 8}) {
        SCOPED_TRACE("bed " + std::to_string(bed));
        const std::vector<int>& positions = view.Positions[bed];
        const std::string& fhr = view.Fhr[bed];
        ASSERT_EQ(positions.size(), fhr.size());
        // Each relayed point sits at the index the server gave it (position - 1).
        const std::string held = ClientFhr(bed);
        for (size_t i = 0; i < positions.size(); ++i) {
            const int at = positions[i] - 1;
            ASSERT_GE(at, 0);
            ASSERT_LT(at, static_cast<int>(held.size()));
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
    // Compared up to the last point the scripted client got, once the document has reached it.
    view.Take(scripted.Collect(0));
    const std::vector<int>& positions = view.Positions[7];
    const std::string& fhr = view.Fhr[7];
    ASSERT_FALSE(positions.empty());
    ASSERT_EQ(positions.size(), fhr.size());
    const int last = positions.back();
    ASSERT_TRUE(PumpUntil([&] { return Doc(7)->DocWritePos() >= last; }, 20000));
    monitor.Stop();
    TBedDocument* doc = Doc(7);
    EXPECT_GT(doc->StartTime(), 0.0);
    // The block brought the record from its first point and the live points followed it:
    // the late client holds what the early one got, point for point, none twice or shifted.
    std::string relayed(static_cast<size_t>(last), '\xFF');
    for (size_t i = 0; i < positions.size(); ++i)
        if (positions[i] >= 1 && positions[i] <= last)
            relayed[static_cast<size_t>(positions[i] - 1)] = fhr[i];
    const std::string held = ClientFhr(7).substr(0, static_cast<size_t>(last));
    ASSERT_GE(held.size(), 30u);
    EXPECT_EQ(Numbers(held), Numbers(relayed));
    // And the relayed points are the monitor's samples (a tick without a new record repeats the last).
    const std::string sent = beds.SentFhr(7);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_NE(sent.find(held[i]), std::string::npos) << "point " << i << " holds no sent value";
}

TEST_F(ClientLiveRoad, AMonitorsHighFhrAlarmBlinksTheViewsAndSoundsTheHighToneUntilItEnds) {
    StartClient();
    auto* player = dynamic_cast<TNullAlarmPlayer*>(m_Main->AlarmPlayer());
    ASSERT_NE(player, nullptr);
    kvsrv::TScriptedBeds beds(7, 1, 5);
    kvsrv::TMonitorPlayer monitor(beds, m_Server->Settings().MachinePort, 1000);
    ASSERT_TRUE(monitor.Connected());
    ASSERT_TRUE(PumpUntil([&] { return Doc(7) && Doc(7)->IsRecording(); }, 60000)) << m_Server->LogText();
    TRecTile tile;
    TRecWindow window;
    window.No = 150;
    window.Doc = Doc(7);
    m_Main->Dispatcher()->RegisterBedTile(7, &tile);
    m_Main->Dispatcher()->RegisterMonitorWindow(&window);
    player->ClearEvents();
    auto playing = [&](const char* file) {
        return player->Playing() && QFileInfo(player->FileName()).fileName() == QString::fromLatin1(file);
    };
    // The server records from its 20th status item on, and relays the alarm from then.
    beds.SetAlarms(7, {kvmon::FhrAlarmItem({0x01})});
    ASSERT_TRUE(PumpUntil([&] { return tile.On && window.Active && playing("fileh.wav"); }, 60000))
        << "tile " << tile.On << " window " << window.Active << " sent " << beds.AlarmsSent(7);
    EXPECT_EQ(m_Main->Annunciator()->Level(), 3);
    EXPECT_GT(CountOf(tile.Posts, WM_BED_BLINK_PHASE), 0);
    beds.SetAlarms(7, {});
    EXPECT_TRUE(
        PumpUntil([&] { return !tile.On && !window.Active && m_Main->Annunciator()->Level() == 0; }, 30000));
    EXPECT_FALSE(player->Playing());
    monitor.Stop();
    m_Main->Dispatcher()->UnregisterMonitorWindow(&window);
    m_Main->Dispatcher()->RegisterBedTile(7, nullptr);
}

TEST_F(ClientLiveRoad, TheEndOfBed5sMonitoringTimeIsAnnouncedAloud) {
    // Bed 5 reports no monitoring status: the server starts and stops its record itself,
    // and its stop at the end of the set time comes back as the announcing echo.
    MYSQL* c = m_Db->Connect();
    std::string error;
    ASSERT_TRUE(
        kvtest::RunScript(c,
                          "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                          "(105, '5', 'B5', '1', 0);"
                          "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 105);",
                          &error))
        << error;
    mysql_close(c);
    QTemporaryDir folder;
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    SetSpeechSinkFactory([sink] { return sink; });
    struct TRestoreSink {
        ~TRestoreSink() {
            SetSpeechSinkFactory([] { return std::make_shared<TNullSpeechSink>(); });
        }
    } restore;
    StartClient();
    kvtest::TScriptedClient scripted;
    ASSERT_TRUE(scripted.Connect(m_Server->Settings().ClientPort));
    ASSERT_TRUE(scripted.Login("admin", "admin"));
    kvsrv::TScriptedBeds beds(5, 1, 3);
    beds.OmitStatus();
    kvsrv::TMonitorPlayer monitor(beds, m_Server->Settings().MachinePort, 1000);
    ASSERT_TRUE(monitor.Connected());
    ASSERT_TRUE(PumpUntil([&] { return Doc(5) && Doc(5)->OnLine(); }, 30000)) << m_Server->LogText();
    auto send = [&](std::vector<unsigned char> bytes) {
        return m_Main->m_SocketClient->Send(bytes.data(), static_cast<int>(bytes.size()));
    };
    ASSERT_TRUE(send({2, 3, 5, 5, 1, 0}));
    ASSERT_TRUE(PumpUntil([&] { return Doc(5)->IsRecording(); }, 20000)) << m_Server->LogText();
    // One minute: 75 points of 800 ms from the record's start.
    ASSERT_TRUE(send({2, 3, 5, 5, 4, 1, 1, 0, 0, 0}));
    std::optional<kvtest::TReceived> echo;
    const kvtest::TBytes announcing{2, 3, 5, 5, 0, 0};
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!echo) echo = scripted.WaitFor([&](const kvtest::TBytes& m) { return m == announcing; }, 5);
            return echo && !sink->Spoken().empty();
        },
        150000))
        << "echo " << echo.has_value() << "\n"
        << m_Server->LogText();
    monitor.Stop();
    EXPECT_FALSE(Doc(5)->IsRecording());
    const auto spoken = sink->Spoken().front();
    EXPECT_EQ(spoken.Text, QString::fromUtf8("第5床监护时间到"));
    const TSoxStat stat = SoxStat(spoken.Path);
    EXPECT_GT(stat.Seconds, 0.5);
    EXPECT_GT(stat.MaxAmplitude, 0.05);
    // The echo reached a peer client at the moment it reached this one.
    const auto echoMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(echo->Arrived.time_since_epoch()).count();
    const std::int64_t latency = spoken.StartMs - echoMs;
    std::printf(
        "[ figure ] stop echo from the server -> announcement at the sink: %lld ms (target 1000 ms)\n",
        static_cast<long long>(latency));
    EXPECT_LE(latency, 1000);
}
