// The multi-parameter intake of the real client window between the real
// server (its private database holds the alarm dictionary) and the link
// proxy, which plays the multi-parameter monitor and answers [2,11].
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <memory>

#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientLinkProxy.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uParamIntake.h"
#include "uParamMessages.h"
#include "uServerProgram.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

using kvtest::TClientLinkProxy;

// Runs the real client window against a real server on a scratch database, with a proxy between
// them that injects monitor messages and answers table requests. The alarm dictionary travels from
// the database through the server into the client's configuration, while the bed's data, record
// and alarm list come from the proxy. SetUp builds the chain from the far end: database rows,
// server, proxy, client configuration, then the window that reads it. TearDown takes it down
// starting with the client. The test then pumps events until the document of bed 2 has caught up,
// because injecting a message does not mean that the client has handled it.
class ParamThroughTheServer : public ::testing::Test {
protected:
    void SetUp() override {
        m_Db = std::make_unique<kvtest::ScratchDatabase>("paramlink");
        MYSQL* conn = m_Db->Connect();
        ASSERT_NE(conn, nullptr);
        std::string error;
        // The rows are in place before the server starts, so table 106 can be served from them.
        // The heart rate limits 120 and 50 are the ones the episode below depends on.
        ASSERT_TRUE(kvtest::RunScript(
            conn,
            "INSERT INTO param_dic_warn (sys_id, warn_type, warn_info, warn_level, "
            "warn_value) VALUES "
            "('hr_high','心率报警','心率过高',3,120),('hr_low','心率报警','心率过低',3,50),"
            "('spo2_high','血氧报警','血氧过高',2,100),('spo2_low','血氧报警','血氧过低',2,90),"
            "('rr_high','呼吸报警','呼吸率过高',2,30),('rr_low','呼吸报警','呼吸率过低',2,8),"
            "('temp_high','体温报警','体温过高',2,375),('temp_low','体温报警','体温过低',2,350);",
            &error))
            << error;
        mysql_close(conn);
        m_Server = std::make_unique<kvsrv::TServerProgram>("paramlink");
        m_Server->WriteConfig(kvsrv::TServerProgram::ForDatabase(m_Db->Name()));
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
        m_Proxy = std::make_unique<TClientLinkProxy>("127.0.0.1", m_Server->Settings().ClientPort);
        // Answers [2, 11, 1, bed, table]: table 101 gets a record with document 3001 and patient
        // 501, table 107 gets the alarm list. Other requests get no answer from the script.
        m_Proxy->SetScript([](const TClientLinkProxy::TBytes& request) {
            std::vector<TClientLinkProxy::TBytes> answers;
            // The length is tested first because bytes up to index 4 are read.
            if (request.size() >= 5 && request[1] == 11 && request[2] == 1) {
                const int bed = request[3];
                if (request[4] == 101)
                    answers.push_back(ParamTableReply(
                        bed, 101, *ParamDocumentTable(QStringLiteral("3001"), QStringLiteral("501"))));
                if (request[4] == 107) answers.push_back(ParamTableReply(bed, 107, *ParamWarnTable()));
            }
            return answers;
        });
        // The client must be given the proxy's port, not the server's; otherwise its traffic would
        // pass the script by. Hence the file is written before the window is made.
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                      "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(m_Proxy->Port()) + "\n");
        TSocketClient::TOptions link;
        link.RetryPauseMs = 300;
        TDataProcessorUser::THeartbeat heartbeat;
        heartbeat.FirstDelayMs = 200;
        heartbeat.PeriodMs = 100;
        // Set through the class, not an object, so it has to come before the window is
        // constructed, and TearDown has to put the defaults back.
        TMainBaseForm::SetLinkTiming(link, heartbeat);
        m_Main = std::make_unique<TFrmClientMain>();
        m_Intake = InstallParamIntake(*m_Main, *m_Main);
        ASSERT_TRUE(
            PumpUntil([&] { return m_Main->m_SocketClient->IsConnected() && m_Proxy->Connected(); }, 10000));
    }
    void TearDown() override {
        m_Main.reset();
        m_Proxy.reset();
        TMainBaseForm::SetLinkTiming({}, {});
        // The proxy's port is no longer served, so it is not left in the configuration for a later
        // test.
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the server may not have
        // been created.
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            m_Server->WaitExit(30000);
        }
    }

    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    std::unique_ptr<TClientLinkProxy> m_Proxy;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
    TParamIntake* m_Intake = nullptr;
};

TEST_F(ParamThroughTheServer, TwoMinutesOfABedRecordAnEpisodeAndAStopStoresTheBlock) {
    ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
    LoadStartupTables(*m_Main);
    // Table 106 from param_dic_warn, through the one configuration.
    ASSERT_TRUE(PumpUntil([&] { return m_Main->HasTable(106); }, 10000));
    TParamConfig* config = GetParamConfig();
    EXPECT_EQ(m_Main->m_ParamConfig, config);
    ASSERT_NE(config->DicWarn(), nullptr);
    ASSERT_TRUE(config->DicWarn()->Locate(QStringLiteral("sys_id"), QStringLiteral("hr_high")));
    EXPECT_EQ(config->DicWarn()->FieldByName("warn_value")->AsInteger(), 120);

    ASSERT_TRUE(m_Proxy->Inject({1, 129, 2, 1}));
    for (int s = 0; s < 120; ++s) {
        TEcgItem item;
        // Seconds 30 to 39 are at 135, above the limit of 120; the rest are at 80, between 50 and
        // 120. SpO2 97 and 36.8 degrees also stay within their limits, so one episode is expected.
        item.HR = s >= 30 && s < 40 ? 135 : 80;
        ASSERT_TRUE(m_Proxy->Inject(ParamEcgMessage(2, item)));
        ASSERT_TRUE(m_Proxy->Inject(ParamSpO2Message(2, 97, 76)));
        ASSERT_TRUE(m_Proxy->Inject(ParamTempMessage(2, 36.8f)));
    }
    // Covers the sending by the proxy; whether the client has taken the data is waited for
    // separately through SecCount.
    ASSERT_TRUE(m_Proxy->WaitInjected(10000));
    ASSERT_TRUE(PumpUntil(
        [&] {
            TParamDocument* doc = m_Intake->Document(2);
            return doc && doc->SecCount() == 120u;
        },
        20000));
    TParamDocument* doc = m_Intake->Document(2);
    EXPECT_TRUE(doc->Online());
    EXPECT_TRUE(doc->Monitoring());
    EXPECT_EQ(doc->Limits().HrHigh, 120);
    EXPECT_EQ(doc->GetDocId(), QStringLiteral("3001"));
    EXPECT_EQ(doc->SlotIndex(), 119);
    // Second 35 lies inside the raised stretch. Ring 1 holds the heart rate, ring 4 the SpO2 and
    // ring 5 the temperature in tenths of a degree.
    EXPECT_EQ(doc->RingValue(1, 35), 135);
    EXPECT_EQ(doc->RingValue(4, 100), 97);
    EXPECT_EQ(doc->RingValue(5, 100), 368);

    const auto requests = m_Proxy->Requests();
    ASSERT_GE(requests.size(), 2u);
    // The order is part of the check: the record table 101 is asked for before the alarm list 107,
    // both with four zero bytes for the key.
    EXPECT_EQ(requests[0], (TClientLinkProxy::TBytes{2, 11, 1, 2, 101, 0, 0, 0, 0}));
    EXPECT_EQ(requests[1], (TClientLinkProxy::TBytes{2, 11, 1, 2, 107, 0, 0, 0, 0}));

    // One hr_high episode, opened and closed, and nothing else.
    TClientDataSet* warn = doc->CdsParamWarn();
    ASSERT_TRUE(warn->Active());
    ASSERT_EQ(warn->RecordCount(), 1);
    warn->First();
    EXPECT_EQ(warn->FieldByName("warn_sysid")->AsString(), QStringLiteral("hr_high"));
    EXPECT_EQ(warn->FieldByName("warn_info")->AsString(), QStringLiteral("心率过高"));
    EXPECT_EQ(warn->FieldByName("doc_id")->AsString(), QStringLiteral("3001"));
    // A span other than "0" together with the empty HighWarns below shows that the episode has
    // ended.
    EXPECT_NE(warn->FieldByName("span_time")->AsString(), QStringLiteral("0"));
    EXPECT_TRUE(doc->HighWarns().empty());

    // The record's blocks, then the stop.
    ASSERT_TRUE(m_Proxy->Inject(ParamTableReply(2, 102, *ParamDataTable())));
    // The stop is sent once the table for the blocks is open, so that the blocks have somewhere to
    // go.
    ASSERT_TRUE(PumpUntil([&] { return doc->CdsParamData()->Active(); }, 10000));
    ASSERT_TRUE(m_Proxy->Inject({2, 11, 5, 2, 0, 0}));
    ASSERT_TRUE(PumpUntil([&] { return !doc->Monitoring(); }, 10000));
    TClientDataSet* data = doc->CdsParamData();
    ASSERT_EQ(data->RecordCount(), 6);
    for (data->First(); !data->Eof(); data->Next()) {
        EXPECT_EQ(data->FieldByName("order_no")->AsInteger(), 0);
        // The block covers 119 seconds. Type 99 takes one byte a second, which gives 119, and the
        // other types take two, which gives 238.
        EXPECT_EQ(data->FieldByName("doc_data")->BlobSize(),
                  data->FieldByName("data_type")->AsInteger() == 99 ? 119 : 238);
    }
    EXPECT_EQ(doc->CdsParamDocument()->FieldByName("monitor_dots")->AsInteger(), 119);

    // The alarm processor's walk sees the slot.
    IParamAlarmSlots::TSlotAlarm state;
    EXPECT_TRUE(m_Main->Dispatcher()->ParamAlarmSlots()->SlotAlarm(2, state));
    // The slot outlives the stop: bed 2 is still found and just no longer monitoring, while bed 3,
    // which sent nothing, has no slot.
    EXPECT_FALSE(state.Monitoring);
    EXPECT_FALSE(m_Main->Dispatcher()->ParamAlarmSlots()->SlotAlarm(3, state));
    // The server itself answered nothing multi-parameter.
    for (const auto& m : m_Proxy->FromServer())
        EXPECT_FALSE(m.size() >= 2 && m[0] == 1 && (m[1] == 6 || m[1] == 129));
    EXPECT_TRUE(m_Boxes.Boxes().empty());
}
