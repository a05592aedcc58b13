/*
 * Drives the client's main window through its login and start against a scripted server peer. The
 * fixture points the window at the peer's port, waits for the link, and lets each test set how the
 * peer answers frames. Tests then log in directly through the user object or through the dialog,
 * and check three outcomes: the message boxes recorded, the frames the peer received in order, and
 * the state left in the window, the log and the ini file. Dialog input is queued on a timer before
 * LoginAndLoad is called, because it has to run while the login waits in the event loop.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "uActionList.h"
#include "uAlarmAnnunciator.h"
#include "uAlarmPlayer.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientTestForms.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uFrmLoginDialog.h"
#include "uFrmSettingServerIpAndPort.h"
#include "uGroupBar.h"
#include "uLog.h"
#include "uMainWindowTestViews.h"
#include "uMessageBoxRecorder.h"
#include "uScriptedServerPeer.h"
#include "uSysUser.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

namespace {

// The tag the client accepts as its own version. A peer that answers with a different last byte,
// 15 1 2, brings up the version box instead of a login.
const std::uint8_t kTag[3] = {15, 1, 1};

// The size is tested first so that a shorter frame is not indexed past its end. The name and
// digest behind the three leading bytes are not looked at.
bool IsLogin(const TPeerBytes& m) {
    return m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1;
}

}  // namespace

// The main window against the scripted server: its link, user and dispatcher.
class ClientLogin : public ::testing::Test {
protected:
    // The address has to be set before the window is built, since the window connects by itself.
    // Both ends are waited for: the peer counting a connection does not yet mean that the client's
    // socket reports itself connected.
    void SetUp() override {
        PointMainWindowsAt(m_Peer.Port());
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(m_Peer.WaitConnections(1, 10000));
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
        m_Main->m_SysUser->SetLoginRounds(300);
    }
    // The window goes first, while the peer and the box recorder it may still use are alive; then
    // the link settings are put back for the next fixture.
    void TearDown() override {
        m_Main.reset();
        ResetMainWindowLink();
    }
    // The peer answers logins as the server does.
    void AnswerLogins(bool userFound, const std::uint8_t* tag = kTag) {
        // The answer keeps the pointer and not the three bytes, so the tag array has to live as
        // long as logins may be answered. Frames other than logins get an empty list, that is, no
        // reply.
        m_Peer.SetAnswer([userFound, tag](const TPeerBytes& m) {
            return IsLogin(m) ? TScriptedServerPeer::LoginReplies(userFound, tag) : std::vector<TPeerBytes>{};
        });
    }
    // The login dialog, once it is up, filled in as the administrator and sent with Enter.
    static void LogInThroughTheDialogSoon() {
        // Call this before LoginAndLoad: the timer fires once events are processed, and by then
        // the dialog has to be visible. If it is not, nothing is typed and no login is sent from
        // here.
        QTimer::singleShot(100, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TFrmLoginDialog*>(w); d && d->isVisible()) {
                    d->edtUserName->setText(QStringLiteral("admin"));
                    d->edtPassWord->setText(QStringLiteral("admin"));
                    QTest::keyClick(d->edtPassWord, Qt::Key_Return);
                }
        });
    }
    // LoginAndLoad with its end waited for: true once it loaded.
    bool LoginAndLoad() {
        // -1 means still waiting, 0 failed, 1 loaded. The value is shared with the callback, so a
        // call that comes after the 30 s wait has ended still writes to live memory. A wait that
        // runs out counts as not loaded.
        auto loaded = std::make_shared<int>(-1);
        m_Main->LoginAndLoad([loaded](bool ok) { *loaded = ok ? 1 : 0; });
        PumpUntil([&] { return *loaded >= 0; }, 30000);
        return *loaded == 1;
    }
    // The plays the main window's player started, by file name.
    std::vector<QString> SoundsStarted() const {
        // The list is also empty when the player is of another type, so a test that relies on
        // silence should check the cast itself, as the start sound test does.
        std::vector<QString> files;
        if (auto* player = dynamic_cast<TNullAlarmPlayer*>(m_Main->AlarmPlayer()))
            for (const auto& e : player->Events())
                if (e.Kind == TNullAlarmPlayer::TKind::Start) files.push_back(QFileInfo(e.File).fileName());
        return files;
    }
    // Payloads come back in the order the peer holds them and from all connections together; the
    // table and bed request checks compare that order.
    std::vector<TPeerBytes> Received(std::function<bool(const TPeerBytes&)> which) const {
        std::vector<TPeerBytes> out;
        for (const auto& f : m_Peer.Frames())
            if (which(f.Payload)) out.push_back(f.Payload);
        return out;
    }

    TScriptedServerPeer m_Peer;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
};

TEST_F(ClientLogin, ALoginWithAUserRowSucceedsRightsFirst) {
    AnswerLogins(true);
    TSysUser* user = m_Main->m_SysUser;
    // Before a login the getters throw rather than return an empty name.
    EXPECT_THROW(user->GetUserName(), std::runtime_error);
    ASSERT_TRUE(LogInAndWait(*user, QStringLiteral("abcd"), QStringLiteral("admin")));
    EXPECT_TRUE(m_Boxes.Boxes().empty());
    EXPECT_EQ(user->GetUserName(), QStringLiteral("abcd"));
    EXPECT_EQ(user->GetEmpName(), QStringLiteral("护士"));
    EXPECT_EQ(user->GetUserSysId(), QStringLiteral("7"));
    EXPECT_EQ(user->GetRoleId(), QStringLiteral("1"));
    ASSERT_TRUE(user->Rights()->Active());
    EXPECT_EQ(user->Rights()->RecordCount(), 1);
    // Name, UTF-16 NUL and the digest of "admin" in UTF-16LE: 6 + 8 + 2 + 64 bytes.
    const auto logins = Received(IsLogin);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].size(), 80u);
    EXPECT_EQ(logins[0], TSysUser::LoginRequest(QStringLiteral("abcd"), QStringLiteral("admin")));
    // The four letters of "abcd" take bytes 6 to 13, so the terminating NUL starts at 14 and the
    // digest's first character at 16. The digest is 32 hex characters of two bytes each, which
    // gives the 64.
    EXPECT_EQ(logins[0][14], 0);
    EXPECT_EQ(logins[0][16], '2');  // "21232F29..."
    // The password's digest must stay out of the log, although the login that carried it went
    // through.
    EXPECT_FALSE(ClientLogText().contains(QStringLiteral("21232F297A57A5A743894A0E4A801FC3")));
}

TEST_F(ClientLogin, RefusedTimedOutAndOtherVersionsShowTheirBox) {
    TSysUser* user = m_Main->m_SysUser;
    AnswerLogins(false);
    EXPECT_FALSE(LogInAndWait(*user, QStringLiteral("nobody"), QStringLiteral("x")));
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QStringLiteral("用户名或密码错误"));
    EXPECT_EQ(m_Boxes.Boxes()[0].Caption, QStringLiteral("提示"));
    EXPECT_EQ(m_Boxes.Boxes()[0].Icon, QMessageBox::Warning);

    const std::uint8_t otherTag[3] = {15, 1, 2};
    AnswerLogins(true, otherTag);
    // No valid login can come now, so the wait runs to its end; fewer rounds keep that short.
    user->SetLoginRounds(50);
    EXPECT_FALSE(LogInAndWait(*user, QStringLiteral("admin"), QStringLiteral("admin")));
    // The recorder still holds the refusal from above at index 0. This one login adds two boxes:
    // the tag mismatch is reported first, and since it does not end the wait, the timeout follows.
    ASSERT_EQ(m_Boxes.Boxes().size(), 3u);
    EXPECT_EQ(m_Boxes.Boxes()[1].Text, QStringLiteral("客户端版本与服务端版本不一致"));
    EXPECT_EQ(m_Boxes.Boxes()[2].Text, QStringLiteral("连接超时"));
    EXPECT_FALSE(user->LoggedIn());
}

// A refused second login must not leave the first user's data behind: the role getter throws
// again, as it does before any login.
TEST_F(ClientLogin, ASecondLoginStartsLoggedOut) {
    AnswerLogins(true);
    TSysUser* user = m_Main->m_SysUser;
    ASSERT_TRUE(LogInAndWait(*user, QStringLiteral("admin"), QStringLiteral("admin")));
    AnswerLogins(false);
    EXPECT_FALSE(LogInAndWait(*user, QStringLiteral("admin"), QStringLiteral("wrong")));
    EXPECT_FALSE(user->LoggedIn());
    EXPECT_THROW(user->GetRoleId(), std::runtime_error);
}

TEST_F(ClientLogin, AfterALossTheLoginIsTheFirstFrameOfTheNewConnection) {
    AnswerLogins(true);
    ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
    m_Peer.DropConnection();
    ASSERT_TRUE(m_Peer.WaitConnections(2, 10000));
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const auto& f : m_Peer.Frames())
                if (f.Connection == 2) return true;
            return false;
        },
        10000));
    // Just the first frame of connection 2 is compared, then the loop ends. A request sent ahead
    // of the login would fail here, even if the login followed it.
    for (const auto& f : m_Peer.Frames()) {
        if (f.Connection != 2) continue;
        EXPECT_EQ(f.Payload, TSysUser::LoginRequest(QStringLiteral("admin"), QStringLiteral("admin")));
        break;
    }
    // Its replies keep the user logged in; a refusal shows one box and the screen goes on.
    ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SysUser->LoggedIn(); }, 5000));
    AnswerLogins(false);
    m_Peer.DropConnection();
    // Connections are counted from the start of the test: 1 from SetUp, 2 after the first drop, 3
    // after this one.
    ASSERT_TRUE(m_Peer.WaitConnections(3, 10000));
    ASSERT_TRUE(PumpUntil([&] { return !m_Boxes.Boxes().empty(); }, 10000));
    // Index 0 is the refusal, so the first reconnect, whose login was accepted, showed no box.
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QStringLiteral("用户名或密码错误"));
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("refused the login sent again")));
}

TEST_F(ClientLogin, TheDialogLogsInWithEnterAndTheTablesFollowInOrder) {
    AnswerLogins(true);
    // Every table but the device groups: the wait gives up after about 2 s.
    m_Peer.SetAnswer([](const TPeerBytes& m) {
        // This answer replaces the one set by AnswerLogins, so it has to handle logins as well.
        // Table requests are the four bytes 2 1 2 and the table number; number 22 is left without
        // a reply.
        if (IsLogin(m)) return TScriptedServerPeer::LoginReplies(true, kTag);
        if (m.size() == 4 && m[0] == 2 && m[1] == 1 && m[2] == 2 && m[3] != 22)
            return std::vector<TPeerBytes>{TScriptedServerPeer::TableReply(m[3])};
        return std::vector<TPeerBytes>{};
    });
    QTimer::singleShot(100, [] {
        auto* dialog = qobject_cast<TFrmLoginDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TFrmLoginDialog*>(w); d && d->isVisible()) dialog = d;
        // A failed ASSERT leaves this lambda and not the test, which goes on waiting in
        // LoginAndLoad.
        ASSERT_NE(dialog, nullptr);
        // Focus moves only inside the active window; activation arrives as its own event.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, 20000));
        dialog->edtUserName->clear();
        QTest::keyClicks(dialog->edtUserName, QStringLiteral("admin"));
        // Enter in the name field moves on to the password; Enter in the password field sends the
        // login.
        QTest::keyClick(dialog->edtUserName, Qt::Key_Return);
        EXPECT_TRUE(dialog->edtPassWord->hasFocus());
        QTest::keyClicks(dialog->edtPassWord, QStringLiteral("admin"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("登陆"));
        SaveClientScreenshot(*dialog, QStringLiteral("login_dialog"));
        QTest::keyClick(dialog->edtPassWord, Qt::Key_Return);
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(LoginAndLoad());
    // The unanswered table 22 makes the load wait out its limit, and the bound sits slightly under
    // 2 s to allow for timer tolerance. The load still reports success: a table that stays away is
    // logged and does not fail the login.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_TRUE(m_Main->m_SysUser->LoggedIn());
    std::vector<int> tables;
    for (const auto& m :
         Received([](const TPeerBytes& m) { return m.size() == 4 && m[1] == 1 && m[2] == 2; }))
        tables.push_back(m[3]);
    // Tables 4 and 26 are asked for although 22, requested before them, got no reply.
    EXPECT_EQ(tables, (std::vector<int>{20, 6, 7, 21, 106, 22, 4, 26}));
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("tables not received in time: 22")));
    EXPECT_TRUE(ReadTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini"))).contains("UserName=admin"));
}

// The peer would accept a login here, so the absence of login and table frames comes from the
// cancel and not from a silent server.
TEST_F(ClientLogin, ACancelledLoginEndsWithoutTables) {
    AnswerLogins(true);
    QTimer::singleShot(100, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TFrmLoginDialog*>(w); d && d->isVisible())
                QTest::mouseClick(d->Label5, Qt::LeftButton);
    });
    EXPECT_FALSE(LoginAndLoad());
    EXPECT_TRUE(
        Received([](const TPeerBytes& m) { return m.size() >= 3 && m[1] == 1 && m[2] == 2; }).empty());
    EXPECT_TRUE(Received(IsLogin).empty());
    EXPECT_TRUE(SoundsStarted().empty()) << "no start sound";
}

TEST_F(ClientLogin, TheStartSoundIsTheLowToneOnceAfterTheLogin) {
    m_Peer.SetAnswer([](const TPeerBytes& m) {
        if (IsLogin(m)) return TScriptedServerPeer::LoginReplies(true, kTag);
        if (m.size() == 4 && m[0] == 2 && m[1] == 1 && m[2] == 2)
            return std::vector<TPeerBytes>{TScriptedServerPeer::TableReply(m[3])};
        return std::vector<TPeerBytes>{};
    });
    auto* player = dynamic_cast<TNullAlarmPlayer*>(m_Main->AlarmPlayer());
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(SoundsStarted().empty()) << "nothing before the login";
    LogInThroughTheDialogSoon();
    ASSERT_TRUE(LoginAndLoad());
    // Comparing the whole list proves both the file and that it was started once.
    ASSERT_EQ(SoundsStarted(), std::vector<QString>{QStringLiteral("filel.wav")});
    EXPECT_EQ(m_Main->Annunciator()->Level(), 0);
    // Level 0: its end schedules no repeat.
    ASSERT_TRUE(PumpUntil([&] { return player->Events().back().Kind == TNullAlarmPlayer::TKind::End; }, 10000));
    // The timer is checked after the end event, because that is when a repeat would be scheduled.
    EXPECT_FALSE(m_Main->TimerAlarmSpan->isActive());
    EXPECT_EQ(SoundsStarted().size(), 1u);
}

TEST_F(ClientLogin, TheServerAddressDialogRefusesPortsOutsideTheRange) {
    TFrmSettingServerIpAndPort dialog(m_Main.get(), m_Main->m_SocketClient);
    dialog.show();
    EXPECT_EQ(dialog.PortEdit->text(), QString::number(m_Peer.Port()));
    // A second listening peer gives the last case a port that really accepts connections.
    TScriptedServerPeer other;
    // One case for each way out: no host, a blank port, a number above 65535, text that is no
    // number, and an address that is accepted. The accepted one comes last because it moves the
    // link away from m_Peer.
    const struct {
        const char* Host;
        QString Port;
        const char* Box;
    } cases[] = {{"", "9999", "ip地址不能为空，请输入."},
                 {"10.0.0.5", " ", "端口地址不能为空，请输入."},
                 {"10.0.0.5", "70000", "设置失败."},
                 {"10.0.0.6", "abc", "设置失败."},
                 {"127.0.0.1", QString::number(other.Port()), "设置成功."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Box);
        dialog.IpEdit->setText(QString::fromLatin1(c.Host));
        dialog.PortEdit->setText(c.Port);
        // Boxes pile up over the cases, so each click is measured against the count before it and
        // has to add exactly one.
        const size_t before = m_Boxes.Boxes().size();
        QTest::mouseClick(dialog.ButtonOk, Qt::LeftButton);
        ASSERT_EQ(m_Boxes.Boxes().size(), before + 1);
        EXPECT_EQ(m_Boxes.Boxes().back().Text, QString::fromUtf8(c.Box));
    }
    const QByteArray ini = ReadTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")));
    EXPECT_TRUE(ini.contains("port=" + QByteArray::number(other.Port())));
    // The link closed and went to the new address.
    ASSERT_TRUE(other.WaitConnections(1, 10000));
}

TEST_F(ClientLogin, TheMainWindowShowsAfterLoginAndAsksForTheBedsOnLine) {
    RegisterTestWindows();
    TClientDataSet groups;
    groups.FieldDefs().Add("sys_id", ftString, 20);
    groups.FieldDefs().Add("device_group_name", ftString, 64);
    groups.CreateDataSet();
    // The group table is answered with its two fields and no rows. The load then has its reply for
    // 22, and the bar has to supply the default group with id 0 by itself.
    const std::vector<unsigned char> emptyGroups = ConfigTableReply(22, groups);
    m_Peer.SetAnswer([emptyGroups](const TPeerBytes& m) {
        if (IsLogin(m)) return TScriptedServerPeer::LoginReplies(true, kTag);
        if (m.size() == 4 && m[0] == 2 && m[1] == 1 && m[2] == 2)
            return std::vector<TPeerBytes>{m[3] == 22 ? TPeerBytes(emptyGroups.begin(), emptyGroups.end())
                                                      : TScriptedServerPeer::TableReply(m[3])};
        return std::vector<TPeerBytes>{};
    });
    LogInThroughTheDialogSoon();
    ASSERT_TRUE(LoginAndLoad());
    m_Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Main.get()));
    auto bedRequests = [&] {
        // Three bytes with a last one of 3 or more leaves out the logins, which are longer, and
        // the table requests, which have four bytes.
        return Received([](const TPeerBytes& m) { return m.size() == 3 && m[0] == 2 && m[1] == 1 && m[2] >= 3; });
    };
    ASSERT_TRUE(PumpUntil([&] { return bedRequests().size() >= 2; }, 10000));
    // The wait ends at two or more requests; the exact comparison then also rejects an extra one
    // or the reverse order.
    EXPECT_EQ(bedRequests(), (std::vector<TPeerBytes>{{2, 1, 3}, {2, 1, 5}}));
    const auto barGroups = m_Main->RzGroupBar1->Groups();
    ASSERT_EQ(barGroups.size(), 1);
    EXPECT_EQ(barGroups[0]->Caption(), QStringLiteral("默认"));
    EXPECT_EQ(barGroups[0]->SysId, QStringLiteral("0"));
    EXPECT_EQ(m_Main->RzGroupBarAnalgesia->Groups().size(), 1);
    EXPECT_FALSE(m_Main->PageControlMain->isTabVisible(m_Main->PageControlMain->indexOf(m_Main->TabSheetSecond)));
    EXPECT_EQ(m_Main->SecondScreenForm(), nullptr) << "one screen: no second-screen form";
    ASSERT_NE(m_Main->Placement()->Window(0), nullptr) << "the single window of PM4";
    EXPECT_EQ(m_Main->Placement()->Window(0)->parentWidget(), m_Main->PM4);
    // The registry is reached through the class and not through this fixture, so the monitor form
    // is taken out again before other tests run.
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
    EXPECT_TRUE(m_Main->findChild<QAction*>(QStringLiteral("actAlarmTest"))->isVisible());
    SaveClientScreenshot(*m_Main, QStringLiteral("main_window_after_login"));
}
