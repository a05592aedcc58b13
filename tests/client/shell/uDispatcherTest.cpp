/*
 * Feeds the client's dispatcher with server messages and checks which of them reach the tables,
 * the user, the device data handler or an open form. The fixture takes the place of the main
 * window: it implements the owner interface and hands out its own user, link, configuration and
 * pool. Dispatch passes a message straight to the dispatcher, while the login and the heartbeats
 * travel over a socket to a scripted peer. What gets through depends on the login and on the
 * filters read when Make builds the dispatcher, so tests set these up first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "uActionList.h"
#include "uClientBaseForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormPrompts.h"
#include "uClientFormReplies.h"
#include "uClientTestSupport.h"
#include "uDataProcessorUser.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uScriptedServerPeer.h"
#include "uSysUser.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

// Forms of the later parts, as the dispatcher finds them by class name.
class TReplyRecordingForm : public TClientBaseForm, public IServerReplyReceiver {
public:
    explicit TReplyRecordingForm(QWidget* owner) : TClientBaseForm(owner) {}
    // Copies the bytes, since the node and its buffer belong to the caller. The copy is stored
    // before the exception is thrown, so a message whose handling fails is counted as well.
    void ReceiveServerData(const MemNode* message) override {
        Replies.emplace_back(message->buffer, message->buffer + message->use_size);
        if (Throw) throw std::runtime_error("handler failed");
    }
    std::vector<TPeerBytes> Replies;
    bool Throw = false;
};

class TFrmUserManager : public TReplyRecordingForm {
public:
    explicit TFrmUserManager(QWidget* owner = nullptr) : TReplyRecordingForm(owner) {
        ClientBaseFormCreate();
    }
};

class TFrmDocManager : public TReplyRecordingForm {
public:
    explicit TFrmDocManager(QWidget* owner = nullptr) : TReplyRecordingForm(owner) { ClientBaseFormCreate(); }
};

// A form with both kinds of action list.
class TFrmRightsForm : public TClientBaseForm {
public:
    explicit TFrmRightsForm(QWidget* owner = nullptr) : TClientBaseForm(owner) {
        // The number tells how the list is treated: the actions of a list with 0 follow the user's
        // rights, those of the list with 1 below stay as they are.
        ActionList = new TActionList(QStringLiteral("ActionList"), 0, this);
        for (const char* name : {"actSysConfig", "actAbout", "actMissing"})
            ActionList->AddAction(QString::fromLatin1(name), QString::fromLatin1(name));
        ActionList2 = new TActionList(QStringLiteral("ActionList2"), 1, this);
        ActionList2->AddAction(QStringLiteral("actCTGConfig"), QStringLiteral("CTG设置"));
        ClientBaseFormCreate();
    }
    bool Shown(TActionList* list, const char* name) const {
        // An action that does not exist counts as not shown.
        QAction* action = list->findChild<QAction*>(QString::fromLatin1(name));
        return action && action->isVisible() && action->isEnabled();
    }
    TActionList* ActionList;
    TActionList* ActionList2;
};

namespace {

const std::uint8_t kDispatchTag[3] = {15, 1, 1};

}  // namespace

// The dispatcher without a main window: its owner is the fixture.
class Dispatcher : public ::testing::Test, public IDataProcessorOwner {
protected:
    void SetUp() override { Make({}); }
    // SetUp calls this with the default settings. A test may call it again to get a fresh
    // configuration, dispatcher and link with its own timing or filters; the peer, the pool and
    // the user stay.
    void Make(TDataProcessorUser::THeartbeat heartbeat,
              const std::function<void(TClientConfig&)>& adjust = {}) {
        m_Link.reset();
        m_Dispatcher.reset();
        m_Config = std::make_unique<TClientConfig>(m_Dir.filePath("ClientConfig.ini"));
        m_Config->host = QStringLiteral("127.0.0.1");
        m_Config->port = m_Peer.Port();
        // Changes to the configuration have to come before the dispatcher is made, as it reads the
        // display filters only then.
        if (adjust) adjust(*m_Config);
        m_Dispatcher = std::make_unique<TDataProcessorUser>(this, heartbeat);
        m_Dispatcher->SetReplyRouter(&m_Router);
        m_Link = std::make_unique<TSocketClient>(&m_Pool, m_Dispatcher.get(), m_Config.get());
        // The user outlives the link and must be given the new one after each rebuild.
        m_User.SetSocketClient(m_Link.get());
        m_User.SetMemPool(&m_Pool);
        m_User.SetPrompts(&m_Prompts);
        m_Dispatcher->SetDeviceDataHandler([this](const MemNode*) { ++m_DeviceData; });
        // Waits for the connection, so that a test can log in at once.
        ASSERT_TRUE(PumpUntil([&] { return m_Link->IsConnected(); }, 10000));
    }
    void TearDown() override {
        m_Dispatcher.reset();
        m_Link.reset();
    }
    void LogIn() {
        // Only the login request, which begins with 2, 1, 1, gets an answer. Everything else meets
        // silence, heartbeats included, and the heartbeat test builds on that. The new answer
        // replaces any set before.
        m_Peer.SetAnswer([](const TPeerBytes& m) {
            if (m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1)
                return TScriptedServerPeer::LoginReplies(true, kDispatchTag);
            return std::vector<TPeerBytes>{};
        });
        ASSERT_TRUE(LogInAndWait(m_User, QStringLiteral("nurse"), QStringLiteral("pw")));
    }
    void Dispatch(TPeerBytes message) {
        // The node only points into the local message, so it is valid for the length of the call
        // and a receiver must copy what it wants to keep.
        MemNode node{message.data(), static_cast<int32_t>(message.size()),
                     static_cast<int32_t>(message.size()), 1, nullptr};
        m_Dispatcher->ProcessServerMessage(&node);
    }

    TSysUser* OwnerUser() override { return &m_User; }
    TSocketClient* OwnerSocketClient() override { return m_Link.get(); }
    TClientConfig* OwnerConfig() override { return m_Config.get(); }
    TMemPool* OwnerMemPool() override { return &m_Pool; }
    QObject* OwnerComponent(const QString& name) override {
        // Null until a test sets m_DocInfo, and null for any other name.
        return name == "FrmDocInfo" ? m_DocInfo : nullptr;
    }

    QTemporaryDir m_Dir;
    TScriptedServerPeer m_Peer;
    TMemPool m_Pool;
    TMessageBoxRecorder m_Boxes;
    TClientFormPrompts m_Prompts;
    TClientFormReplyRouter m_Router;
    TSysUser m_User;
    std::unique_ptr<TClientConfig> m_Config;
    std::unique_ptr<TDataProcessorUser> m_Dispatcher;
    std::unique_ptr<TSocketClient> m_Link;
    QObject* m_DocInfo = nullptr;
    int m_DeviceData = 0;
};

TEST_F(Dispatcher, BeforeLoginOnlyTheLoginAndTheTablesPass) {
    TFrmUserManager users;
    // The same bytes are sent again after the login at the end of the test and are handled then,
    // so the login alone makes the difference.
    Dispatch({1, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 3});  // real-time data
    EXPECT_EQ(m_DeviceData, 0);
    Dispatch({2, 5, 1, 0});
    EXPECT_TRUE(users.Replies.empty());
    // Tables pass without a login: number 22 arrives as the device groups.
    Dispatch(TScriptedServerPeer::TableReply(22));
    EXPECT_NE(m_Config->DeviceGroupsTable(), nullptr);
    // [2,1,1] reaches the user: here a reply nobody waits for.
    Dispatch(TScriptedServerPeer::LoginReplies(true, kDispatchTag)[0]);
    // The reply is taken in although no login is waiting for it, and its one right is stored.
    EXPECT_EQ(m_User.Rights()->RecordCount(), 1);
    LogIn();
    Dispatch({1, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 3});
    EXPECT_EQ(m_DeviceData, 1);
}

TEST_F(Dispatcher, DisplayFiltersChooseTheDeviceData) {
    // The filters are taken when the dispatcher is made.
    Make({}, [](TClientConfig& config) {
        config.ShowBed = false;
        config.ShowAnalgesia = true;
        config.ShowParameter = false;
    });
    LogIn();
    // This message and the next differ only in the tenth byte, 0x41 against 0x21. Both are 'c'
    // records, so the letter alone does not decide whether the analgesia filter or the bed filter
    // applies.
    const TPeerBytes analgesia{1, 1, 0, 0, 0, 1, 'c', 0, 7, 0x41, 0, 0, 3};
    const TPeerBytes fetalC{1, 1, 0, 0, 0, 1, 'c', 0, 7, 0x21, 0, 0, 3};
    const TPeerBytes fetalA{1, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 3};
    // With beds and parameters switched off and analgesia on, three messages must pass: the two
    // for analgesia and the bed coming on line, which the bed filter does not hold back.
    const struct {
        const char* Name;
        TPeerBytes Message;
        bool Handled;
    } cases[] = {{"analgesia unit", analgesia, true},       {"fetal 'c' record", fetalC, false},
                 {"fetal 'a' record", fetalA, false},       {"alarms", {1, 3, 0, 0, 5}, false},
                 {"analgesia data", {1, 5, 0, 0, 5}, true}, {"multi-parameter", {1, 6, 0, 0, 1}, false},
                 {"bed on line", {1, 113, 5, 1, 0}, true},  {"unknown command", {1, 99, 0}, false}};
    for (const auto& c : cases) {
        // The counter runs on through all cases, so each one is judged by its own increase.
        const int before = m_DeviceData;
        Dispatch(c.Message);
        EXPECT_EQ(m_DeviceData - before, c.Handled ? 1 : 0) << c.Name;
    }
}

TEST_F(Dispatcher, RepliesReachTheFirstOpenFormOfTheirClass) {
    LogIn();
    TFrmUserManager first;
    TFrmUserManager second;
    TFrmDocManager archive1;
    TFrmDocManager archive2;
    // The second byte picks the class of form: 5 the user administration, 4 the archive, 7 the
    // reports. Of two open user administrations only the one opened first is served.
    Dispatch({2, 5, 1, 9});
    EXPECT_EQ(first.Replies.size(), 1u);
    EXPECT_TRUE(second.Replies.empty());
    // Archive replies go to every archive window.
    Dispatch({2, 4, 1, 7});
    EXPECT_EQ(archive1.Replies.size(), 1u);
    EXPECT_EQ(archive2.Replies.size(), 1u);
    // The archive does not take every third byte: this reply is not passed on, and the count stays
    // at 1.
    Dispatch({2, 4, 9});
    EXPECT_EQ(archive1.Replies.size(), 1u);
    // No form of that class: dropped with a line that names it.
    Dispatch({2, 7, 1});
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("no open TFrmReportManager: reply 2/7 dropped")));
    // A receiver's exception is logged; the next message is handled.
    first.Throw = true;
    Dispatch({2, 5, 2});
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("reply 2/5/2: handler failed")));
    first.Throw = false;
    Dispatch({2, 5, 3});
    // The three are the reply at the start, the one whose handler threw and the one after it.
    EXPECT_EQ(first.Replies.size(), 3u);
    // The patient document editor is a component of the main window.
    TReplyRecordingForm docInfo(nullptr);
    m_DocInfo = &docInfo;
    // Both replies go to the component the owner returns for FrmDocInfo, not to a form found by
    // its class.
    Dispatch({2, 18, 2, 1, 5, 3});
    Dispatch({2, 20, 4});
    EXPECT_EQ(docInfo.Replies.size(), 2u);
}

TEST_F(Dispatcher, TheHeartbeatClosesASilentLinkEveryTenCounts) {
    TDataProcessorUser::THeartbeat heartbeat;
    heartbeat.FirstDelayMs = 300;
    heartbeat.PeriodMs = 40;
    heartbeat.CloseEvery = 10;
    // Replaces the dispatcher from SetUp, which was made with the default timing.
    Make(heartbeat);
    // Taken after the rebuild, so that the connections made by SetUp and Make do not count as
    // reconnects.
    const int connections = m_Peer.Connections();
    LogIn();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(PumpUntil([&] { return m_Dispatcher->HeartbeatsSent() > 0; }, 10000));
    // The clock starts only after LogIn has returned, so it may show a little less than the 300 ms
    // of the first delay.
    EXPECT_GE(clock.elapsed(), 250);
    // The peer stays silent: closed at counts 10 and 20, connected anew each time.
    ASSERT_TRUE(PumpUntil([&] { return m_Dispatcher->HeartbeatCount() >= 21; }, 20000));
    ASSERT_TRUE(m_Peer.WaitConnections(connections + 2, 10000));
    // The log line counts each beat as one second. Here a beat comes every 40 ms, so ten of them
    // last about 0.4 seconds.
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("no heartbeat reply for 10 s")));
    // It answers again: one reply brings the count back.
    m_Peer.SetAnswer([](const TPeerBytes& m) {
        // Sending the two bytes back unchanged is enough of a reply; all other requests now stay
        // unanswered.
        return m == TPeerBytes{2, 19} ? std::vector<TPeerBytes>{m} : std::vector<TPeerBytes>{};
    });
    ASSERT_TRUE(PumpUntil([&] { return m_Dispatcher->HeartbeatCount() <= 1; }, 10000));
    std::vector<int> sent;
    for (const auto& f : m_Peer.Frames())
        if (f.Payload == TPeerBytes{2, 19}) sent.push_back(f.Connection);
    // Looks at what arrived at the peer, not at what the client counted. The limit is well below
    // the 21 counts, so beats that fall into a gap between two connections do no harm.
    EXPECT_GE(sent.size(), 10u);
}

TEST_F(Dispatcher, RightsShowTheRolesActionsOnly) {
    TClientConfig* config = TClientConfig::GetInstance();
    TClientDataSet actions;
    actions.FieldDefs().Add("name", ftString, 64);
    actions.FieldDefs().Add("sys_id", ftInteger);
    actions.CreateDataSet();
    for (const auto& [name, id] :
         {std::pair{"actSysConfig", 101}, std::pair{"actAbout", 102}, std::pair{"actCTGConfig", 103}}) {
        actions.Append();
        actions.FieldByName("name")->SetAsString(QString::fromLatin1(name));
        actions.FieldByName("sys_id")->SetAsInteger(id);
        actions.Post();
    }
    // The table goes in as a server reply for table 6, the actions, so it takes the same way
    // through unpacking as in the running client.
    const auto reply = ConfigTableReply(6, actions);
    config->ReceiveTable(reply.data(), static_cast<int>(reply.size()));

    TFrmRightsForm host;
    // Only the host is given a user. The two forms below are made with the host as their owner and
    // have to get the user through it.
    host.m_SysUser = &m_User;
    TFrmRightsForm before(&host);  // made before login: every action shows
    LogIn();                       // the role has action 101 only
    EXPECT_TRUE(before.Shown(before.ActionList, "actAbout"));
    TFrmRightsForm after(&host);  // made after login: restricted at once
    EXPECT_TRUE(after.Shown(after.ActionList, "actSysConfig"));
    EXPECT_FALSE(after.Shown(after.ActionList, "actAbout"));
    // A name without a row has no id to compare with the role's rights, so such an action is
    // hidden and not left open.
    EXPECT_FALSE(after.Shown(after.ActionList, "actMissing"));    // not in the actions table
    EXPECT_TRUE(after.Shown(after.ActionList2, "actCTGConfig"));  // Tag 1: untouched
    // A form made before the login is not updated by the login itself; it keeps showing everything
    // until its own ApplyUserRights runs. The call on the host is checked on the host alone, and
    // the older form gets its own call below.
    host.ApplyUserRights();
    EXPECT_TRUE(host.Shown(host.ActionList, "actSysConfig"));
    EXPECT_FALSE(host.Shown(host.ActionList, "actAbout"));
    before.ApplyUserRights();
    EXPECT_FALSE(before.Shown(before.ActionList, "actAbout"));
}
