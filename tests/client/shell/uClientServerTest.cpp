// The client's shell against the real server and its private database.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <memory>

#include "uActionList.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uFrmOffLineAlarm.h"
#include "uMessageBoxRecorder.h"
#include "uServerProgram.h"
#include "uSysUser.h"
#include "uTestDatabase.h"
#include "uWarnProcessor.h"

// Gives each test its own database, server process and connected main window. The steps build on
// each other: the server needs the database's name, the client's configuration file needs the
// server's port, and the window must find both the file and the link timing in place when it is
// made.
class ClientAgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        m_Db = std::make_unique<kvtest::ScratchDatabase>("clientlogin");
        m_Server = std::make_unique<kvsrv::TServerProgram>("clientlogin");
        m_Server->WriteConfig(kvsrv::TServerProgram::ForDatabase(m_Db->Name()));
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                      "[Connection]\nhost=127.0.0.1\nport=" +
                          QByteArray::number(m_Server->Settings().ClientPort) + "\n");
        TSocketClient::TOptions link;
        // Short times keep the tests quick. With a beat every 100 ms, ten counts take about one
        // second and sixty about six.
        link.RetryPauseMs = 300;
        TDataProcessorUser::THeartbeat heartbeat;
        heartbeat.FirstDelayMs = 200;
        heartbeat.PeriodMs = 100;
        // The timing is static and outlives the window, which is why TearDown sets it back to the
        // defaults.
        TMainBaseForm::SetLinkTiming(link, heartbeat);
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
    }
    void TearDown() override {
        // The window goes before the server is stopped, so no client is left that would notice the
        // lost link and try to connect again.
        m_Main.reset();
        TMainBaseForm::SetLinkTiming({}, {});
        // The file lies in the folder shared by the whole test run, so the port of the stopped
        // server is not left in it for the next test.
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        // SetUp can end before the server object exists, and TearDown runs even then.
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            m_Server->WaitExit(30000);
        }
    }

    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    // Declared before m_Main, so the recorder is in place before the window is made and is
    // destroyed after it.
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
};

TEST_F(ClientAgainstServer, TheAdministratorLogsInGetsTheTablesAndSeesEveryCommand) {
    TSysUser* user = m_Main->m_SysUser;
    // A wrong password and an unknown name must look the same to the user: each adds one box, and
    // both boxes carry the same text.
    EXPECT_FALSE(LogInAndWait(*user, QStringLiteral("admin"), QStringLiteral("wrong")));
    EXPECT_FALSE(LogInAndWait(*user, QStringLiteral("nobody"), QStringLiteral("admin")));
    ASSERT_EQ(m_Boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QStringLiteral("用户名或密码错误"));
    EXPECT_EQ(m_Boxes.Boxes()[1].Text, QStringLiteral("用户名或密码错误"));

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(LogInAndWait(*user, QStringLiteral("admin"), QStringLiteral("admin")));
    const qint64 loginMs = clock.elapsed();
    // Writes the measured time into the test report, so that it can be read even when the limit
    // below holds.
    RecordProperty("login_ms", static_cast<int>(loginMs));
    EXPECT_LT(loginMs, 2000);
    EXPECT_EQ(user->GetEmpName(), QStringLiteral("管理员"));
    EXPECT_EQ(user->GetUserSysId(), QStringLiteral("1"));
    EXPECT_EQ(user->GetRoleId(), QStringLiteral("1"));
    // The main window's 17 commands, the monitoring window's 6, the user
    // administration's 10, the archive's delete and the editor's edit.
    EXPECT_EQ(user->Rights()->RecordCount(), 35);
    // The user's record has the password field, but it must arrive empty.
    EXPECT_TRUE(user->UserData()->FieldByName("pass_word")->AsString().isEmpty());

    LoadStartupTables(*m_Main);
    // The start-up goes on with the device groups; the two tables asked after them follow.
    PumpUntil([&] { return m_Main->HasTable(4) && m_Main->HasTable(26); }, 10000);
    TClientConfig* config = m_Main->m_ClientConfig;
    for (int table : {20, 6, 7, 21, 22, 4, 26}) EXPECT_TRUE(m_Main->HasTable(table)) << table;
    ASSERT_NE(config->ActionsTable(), nullptr);
    EXPECT_EQ(config->ActionsTable()->RecordCount(), 35);
    ASSERT_NE(config->DeviceGroupsTable(), nullptr);
    EXPECT_TRUE(config->DeviceGroupsTable()->Locate("device_group_name", QStringLiteral("默认")));
    m_Main->ApplyUserRights();
    // The administrator's role has all 35 actions, so applying the rights must hide or disable
    // none of them.
    for (QAction* action : m_Main->ActionList->Actions())
        EXPECT_TRUE(action->isVisible() && action->isEnabled()) << action->objectName().toStdString();

    // Heartbeats are answered: the count stays low.
    ASSERT_TRUE(PumpUntil([&] { return m_Main->Dispatcher()->HeartbeatsSent() >= 5; }, 10000));
    // The count rises with unanswered beats and falls back on a reply. After five beats without
    // any answer it would stand near 5, so 2 leaves room only for replies still on their way.
    EXPECT_LE(m_Main->Dispatcher()->HeartbeatCount(), 2);
}

TEST_F(ClientAgainstServer, TheMenusShowWhatTheRoleHasTheRightsFor) {
    // A ward role with every command of the main window but the system settings.
    MYSQL* c = m_Db->Connect();
    std::string error;
    // The role gets a row for each action except actSysConfig, so that one command is the only
    // difference from the administrator. The password is stored as the upper-case MD5 of the text
    // the nurse logs in with.
    ASSERT_TRUE(kvtest::RunScript(
        c,
        "INSERT INTO sys_role (sys_id, `name`) VALUES (2, '护士');"
        "INSERT INTO sys_role_action (role_sysid, action_sysid) "
        "SELECT 2, sys_id FROM sys_action WHERE `name` <> 'actSysConfig';"
        "INSERT INTO sys_user (sys_id, user_name, pass_word, emp_code, emp_name, role_id, deleted) "
        "VALUES (2, 'nurse', UPPER(MD5('nurse')), '0002', '护士', '2', 0);",
        &error))
        << error;
    mysql_close(c);

    // The same two actions are looked up in two menu bars. The rows with ByRight false are the
    // control: they must stay visible for the nurse too, which shows that the rights hide single
    // entries and not whole menus.
    const struct {
        QMenuBar* Bar;
        const char* Text;
        const char* Action;
        bool ByRight;  // shown only for a role that has the action
    } entries[] = {
        {m_Main->ActionMainMenuBar1, "系统设置(&X)", "actSysConfig", true},
        {m_Main->ActionMainMenuBar3, "系统设置(&T)", "actSysConfig", true},
        {m_Main->ActionMainMenuBar1, "CTG设置(&C)", "actCTGConfig", false},
        {m_Main->ActionMainMenuBar3, "CTG设置(&C)", "actCTGConfig", false},
    };
    // The nurse first: the administrator's login afterwards shows the entry again.
    for (const char* name : {"nurse", "admin"}) {
        SCOPED_TRACE(name);
        const bool administrator = QByteArray(name) == "admin";
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QString::fromLatin1(name), QString::fromLatin1(name)));
        LoadStartupTables(*m_Main);
        // Comes after the tables, because the rights name actions by id and the actions table
        // links those ids to the action names.
        m_Main->ApplyUserRights();
        for (const auto& e : entries) {
            SCOPED_TRACE(e.Text);
            QAction* entry = MenuEntry(e.Bar, QString::fromUtf8(e.Text));
            ASSERT_NE(entry, nullptr);
            // The entry's name is built from the bar and the action together, since one action has
            // an entry in more than one bar.
            EXPECT_EQ(entry->objectName(),
                      TFrmClientMain::MenuEntryName(e.Bar->objectName(), QString::fromLatin1(e.Action)));
            // For the nurse the two actSysConfig rows give false and the two actCTGConfig rows
            // true; for the administrator all four give true.
            const bool shown = administrator || !e.ByRight;
            EXPECT_EQ(entry->isVisible(), shown);
            EXPECT_EQ(entry->isEnabled(), shown);
        }
    }
}

TEST_F(ClientAgainstServer, AfterTheServerRestartsTheLoginComesFirst) {
    ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
    ASSERT_TRUE(m_Server->Signal(SIGTERM));
    ASSERT_EQ(m_Server->WaitExit(30000), 0);
    // The loss of the link must be seen first. The attempts counted from here on are then made
    // while no server listens, and two more of them show that the client keeps trying after a
    // failure.
    ASSERT_TRUE(PumpUntil([&] { return !m_Main->m_SocketClient->IsConnected(); }, 10000));
    const int attempts = m_Main->m_SocketClient->ConnectAttempts();
    ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->ConnectAttempts() >= attempts + 2; }, 10000));
    // The server again, on the same ports and database.
    auto restarted = std::make_unique<kvsrv::TServerProgram>("clientlogin2");
    // The old settings carry the ports and the database, so the client's configuration file still
    // leads to the new process.
    restarted->WriteConfig(m_Server->Settings());
    ASSERT_GT(restarted->Start(), 0);
    ASSERT_TRUE(restarted->WaitListening()) << restarted->LogText();
    // Replaced only once the new server listens. The old object is destroyed here, after its
    // process has already exited, and TearDown will stop the new one.
    m_Server = std::move(restarted);
    ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
    // The server took the login again: heartbeats and tables are answered.
    const int sent = m_Main->Dispatcher()->HeartbeatsSent();
    ASSERT_TRUE(PumpUntil([&] { return m_Main->Dispatcher()->HeartbeatsSent() >= sent + 5; }, 10000));
    // Five more beats have gone out since the link came back, so a low count means that the new
    // server answers them.
    EXPECT_LE(m_Main->Dispatcher()->HeartbeatCount(), 2);
    EXPECT_TRUE(m_Main->RequestConfigTable(22));
    const std::string log = m_Server->LogText();
    // The server would log a request that came ahead of the login. The absence of such a line
    // shows that the client logged in again by itself before it sent anything else, and the empty
    // box list that it did so without troubling the user.
    EXPECT_EQ(log.find("before login"), std::string::npos) << log;
    EXPECT_TRUE(m_Boxes.Boxes().empty());
}

TEST_F(ClientAgainstServer, AFrozenServerHasTheLinkClosedEveryTenCounts) {
    ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
    TDataProcessorUser* dispatcher = m_Main->Dispatcher();
    ASSERT_TRUE(PumpUntil([&] { return dispatcher->HeartbeatsSent() >= 3; }, 10000));
    EXPECT_LE(dispatcher->HeartbeatCount(), 2);
    const int attempts = m_Main->m_SocketClient->ConnectAttempts();
    // SIGSTOP halts the process but leaves its sockets open. The system still completes new
    // connections to the listening port, so the client can connect anew and yet gets no reply.
    ASSERT_TRUE(m_Server->Signal(SIGSTOP));
    // Closed at count 10 and at 20, connected anew each time.
    ASSERT_TRUE(PumpUntil([&] { return dispatcher->HeartbeatCount() >= 21; }, 20000));
    // Connecting does not bring the count down, only a reply does. It therefore runs on through 10
    // and 20, and by 21 there must have been at least two new attempts.
    EXPECT_GE(m_Main->m_SocketClient->ConnectAttempts(), attempts + 2);
    ASSERT_TRUE(m_Server->Signal(SIGCONT));
    ASSERT_TRUE(PumpUntil([&] { return dispatcher->HeartbeatCount() <= 1; }, 20000));
    // The closed links must not have logged the user out.
    EXPECT_TRUE(m_Main->m_SysUser->LoggedIn());
}

TEST_F(ClientAgainstServer, AFrozenServerRaisesTheOfflineAlarmUntilItAnswersAgain) {
    ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
    TDataProcessorUser* dispatcher = m_Main->Dispatcher();
    TWarnProcessor* processor = dispatcher->WarnProcessor();
    ASSERT_TRUE(PumpUntil([&] { return dispatcher->HeartbeatsSent() >= 3; }, 10000));
    EXPECT_EQ(m_Main->OfflineWindow(), nullptr);
    ASSERT_TRUE(m_Server->Signal(SIGSTOP));
    // If an assertion below fails, the server must not stay frozen: a stopped process does not act
    // on SIGTERM until it is continued, and TearDown would wait its full 30 seconds. The second
    // SIGCONT at the end of a good run does nothing.
    const auto thaw = qScopeGuard([&] { m_Server->Signal(SIGCONT); });
    // More than 60 counts without a reply, someone logged in: the window and the mute.
    ASSERT_TRUE(PumpUntil([&] { return m_Main->OfflineWindow() != nullptr; }, 30000));
    EXPECT_GT(dispatcher->HeartbeatCount(), 60);
    // QPointer turns null when the object is deleted, so the check further down can tell a freed
    // window from one that is only hidden.
    QPointer<TFrmOffLineAlarm> window = m_Main->OfflineWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(processor->Mute());

    // The first reply after the thaw: the window goes at the next check and the mute with it.
    ASSERT_TRUE(m_Server->Signal(SIGCONT));
    ASSERT_TRUE(PumpUntil([&] { return dispatcher->HeartbeatCount() <= 1; }, 20000));
    // A wait of its own, because the count falls with the reply itself while the window goes only
    // when the client next checks the count.
    ASSERT_TRUE(PumpUntil([&] { return m_Main->OfflineWindow() == nullptr; }, 20000));
    EXPECT_TRUE(window.isNull()) << "freed";
    EXPECT_FALSE(processor->Mute());
    EXPECT_TRUE(m_Main->m_SysUser->LoggedIn());
}
