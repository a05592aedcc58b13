/*
 * Drives the server's main window over a real engine and checks what an operator would see,
 * together with what lands in the settings file and the database. Each test builds its own
 * TWindowRig, posts window messages or clicks controls found by object name, and reads back texts,
 * colours and enabled states. Results that come through the network or the message queue are
 * waited for with PumpUntil, while the effect of a click is checked straight after it, because its
 * handler runs inside the click. The log is shared by the whole process, so a test that changes
 * its level has to put it back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "uBedDocument.h"
#include "uForwardTarget.h"
#include "uFramBedStatus.h"
#include "uIniFile.h"
#include "uMessageNumbers.h"
#include "uMonitorConnection.h"
#include "uScriptedClient.h"
#include "uServerConfig.h"
#include "uServerWindowRig.h"
#include "uShownTexts.h"
#include "uSocketServerMachine.h"
#include "uWebStatus.h"

using kvwin::PumpUntil;
using kvwin::TWindowRig;

namespace {

// Reads the colour from the palette's Window role and not from painted pixels, so it works on a
// page that is not in front. The name comes as lower-case #rrggbb, which is how the expected
// values must be written.
QString PanelColorName(QLabel* panel) {
    return panel->palette().color(QPalette::Window).name();
}

// Compares the whole text of the newest box only; with no box recorded yet the answer is false.
bool LastBoxSays(TWindowRig& rig, const QString& text) {
    const auto boxes = rig.Boxes.Boxes();
    return !boxes.empty() && boxes.back().Text == text;
}

}  // namespace

TEST(ServerWindow, FramesStandInBedOrderAndCountEveryFrameMade) {
    TWindowRig rig("frames");
    // The beds come out of order and bed 5 comes twice: five messages must give four frames,
    // placed by bed number and not by arrival.
    for (int bed : {5, 2, 9, 201, 5}) rig.Post(WM_BED_ADD_FRAME, bed, 1);
    auto* total = rig.Find<QLabel>("Label2");
    ASSERT_TRUE(PumpUntil([&] { return rig.Window->FrameCount() == 4; }));
    rig.OpenPage("RzTabSheet1");
    EXPECT_EQ(total->text(), QStringLiteral("总床位数：4"));
    // Starting at -1 lets the first frame stand at y = 0; from there each bed must lie strictly
    // below the one before it.
    int lastY = -1;
    for (int bed : {2, 5, 9, 201}) {
        TFramBedStatus* frame = rig.Find<TFramBedStatus>(("fram_" + std::to_string(bed)).c_str());
        ASSERT_NE(frame, nullptr) << bed;
        EXPECT_EQ(frame->size(), QSize(651, 31));
        EXPECT_GT(frame->y(), lastY) << bed;
        lastY = frame->y();
        // Design colour until the first update, RGB 91 B7 48, with no text yet.
        EXPECT_EQ(PanelColorName(frame->PnlOnlineStatus()), QStringLiteral("#91b748"));
        EXPECT_EQ(frame->PnlOnlineStatus()->text(), QString());
        EXPECT_EQ(frame->PnlMonitorStatus()->text(), QString());
        EXPECT_EQ(frame->PnlOnlineStatus()->size(), QSize(79, 26));
    }
    EXPECT_EQ(rig.Find<QLabel>("LabelMachineNo")->text().left(3), QStringLiteral("编号："));

    // A second on-line message for the same bed counts again (the engine's count).
    rig.Post(WM_BED_ONLINE, 5, 1);
    rig.Post(WM_BED_ONLINE, 5, 1);
    rig.Post(WM_BED_ONLINE, 9, 0);
    // Two on-line messages less one off-line message give the 1 waited for here, although bed 9
    // had never been on line.
    ASSERT_TRUE(PumpUntil([&] { return rig.Engine->BedsOnLine() == 1; }));
    TFramBedStatus* five = rig.Window->BedFrame(5);
    EXPECT_EQ(five->PnlOnlineStatus()->text(), QStringLiteral("在线"));
    EXPECT_EQ(PanelColorName(five->PnlOnlineStatus()), QStringLiteral("#80ff00"));
    EXPECT_EQ(rig.Window->BedFrame(9)->PnlOnlineStatus()->text(), QStringLiteral("掉线"));
    EXPECT_EQ(PanelColorName(rig.Window->BedFrame(9)->PnlOnlineStatus()), QStringLiteral("#ff0000"));
    // Beds outside 1..201 get no frame.
    rig.Post(WM_BED_ADD_FRAME, 0, 1);
    rig.Post(WM_BED_ADD_FRAME, 202, 1);
    // Bed 3 is valid and posted last, so its frame serves as the marker that the two refused
    // numbers ahead of it have had their turn: four frames plus one make five.
    rig.Post(WM_BED_ADD_FRAME, 3, 1);
    ASSERT_TRUE(PumpUntil([&] { return rig.Window->FrameCount() == 5; }));
    EXPECT_EQ(total->text(), QStringLiteral("总床位数：5"));
}

TEST(ServerWindow, MonitoringPanelChangesOnlyOnRefreshOrWhenItsPageIsShown) {
    TWindowRig rig("refresh");
    rig.Post(WM_BED_ADD_FRAME, 7, 1);
    ASSERT_TRUE(PumpUntil([&] { return rig.Window->FrameCount() == 1; }));
    TBedDocument* doc = rig.Engine->CreateBedDocument(7);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->StartRecord());
    TFramBedStatus* frame = rig.Window->BedFrame(7);
    // Events are run before the check so that an update on its own would have had its chance to
    // show; the text that stays empty then means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->PnlMonitorStatus()->text(), QString());
    // Recording has already started, and this click is what brings the new state onto the panel.
    QTest::mouseClick(rig.Find<QToolButton>("RzToolButton4"), Qt::LeftButton);
    EXPECT_EQ(frame->PnlMonitorStatus()->text(), QStringLiteral("监护中"));
    EXPECT_TRUE(doc->StopRecord());
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->PnlMonitorStatus()->text(), QStringLiteral("监护中"));
    // The second way to refresh: bringing the page to the front. Until then the panel keeps the
    // old text although the recording has stopped.
    rig.OpenPage("RzTabSheet1");
    EXPECT_EQ(frame->PnlMonitorStatus()->text(), QStringLiteral("停止"));
    EXPECT_EQ(PanelColorName(frame->PnlMonitorStatus()), QStringLiteral("#ff0000"));
}

TEST(ServerWindow, ClientListShowsTheConnectedClientsAddress) {
    TWindowRig rig("clients");
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(rig.ClientPort()));
    auto* label = rig.Find<QLabel>("Label3");
    // The connection is accepted in the background, so the counter label is pumped for; the list
    // is read only after its page has been opened.
    ASSERT_TRUE(PumpUntil([&] { return label->text() == QStringLiteral("客户端连接数：1"); }));
    rig.OpenPage("RzTabSheet2");
    auto* list = rig.Find<QListWidget>("ClientList");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("   IP地址：127.0.0.1"));
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return label->text() == QStringLiteral("客户端连接数：0"); }));
    // The label has followed the disconnect by itself. The list's page is already in front and
    // opening it again would change nothing, so the button has to renew the list.
    QTest::mouseClick(rig.Find<QToolButton>("RzToolButton1"), Qt::LeftButton);
    EXPECT_EQ(list->count(), 0);
}

TEST(ServerWindow, ForwardingSwitchTurnsAndRefusesAPortThatIsNoNumber) {
    TWindowRig rig("forward");
    auto* button = rig.Find<QPushButton>("BtnTransData");
    auto* address = rig.Find<QLineEdit>("EditAddress");
    auto* port = rig.Find<QLineEdit>("EditPort");
    // The rig's settings file names no forwarding target, so these are the values the window
    // starts with.
    EXPECT_EQ(address->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(port->text(), QStringLiteral("24688"));

    // The text begins with digits but is no whole number. The switch must stay off, as its
    // unchanged caption shows, and the box must quote the text as typed.
    port->setText(QStringLiteral("24x"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QStringLiteral("转发数据"));
    EXPECT_TRUE(LastBoxSays(rig, QStringLiteral("'24x' is not a valid integer value")));

    address->setText(QStringLiteral("192.0.2.1"));  // unreachable
    port->setText(QStringLiteral("24688"));
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QStringLiteral("停止转发"));
    // The handler runs on the window's thread, so a connect that waited for an answer would freeze
    // the window. The switch must read as on within 3.5 seconds even though the target cannot be
    // reached.
    EXPECT_LT(t.elapsed(), 3500);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QStringLiteral("转发数据"));
}

TEST(ServerWindow, ForwardingToALoopbackTargetThePacketsArrive) {
    TWindowRig rig("forwardon");
    kvmon::TForwardTarget target;
    // Only the port is replaced; the address keeps its default, the loopback address on which the
    // target is reached.
    rig.Find<QLineEdit>("EditPort")->setText(QString::number(target.Port()));
    auto* button = rig.Find<QPushButton>("BtnTransData");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QStringLiteral("停止转发"));
    ASSERT_TRUE(PumpUntil([&] { return target.Connections() == 1; }));

    // This connection plays a bed's controller on the engine's machine port, so the packet takes
    // the full way: controller, engine, forwarding, target.
    kvmon::TMonitorConnection controller;
    ASSERT_TRUE(controller.Connect("127.0.0.1", rig.Engine->GetSocketServerMachine()->GetPort()));
    kvmon::RealTimeRecord record;
    record.bed = 4;
    record.subItems = {kvmon::FhrItem({142})};
    kvmon::PacketHead head;
    head.machineId = 4;
    // The builder returns a sequence of packets; the one short record is sent as the first of
    // them.
    const kvmon::Bytes packet =
        kvmon::BuildPacketsV2(head, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)}))[0];
    ASSERT_TRUE(controller.Send(packet));
    // A stream may deliver the packet in pieces, so the wait is for its full length before the
    // bytes are compared.
    ASSERT_TRUE(PumpUntil([&] { return target.Received().size() >= packet.size(); }));
    EXPECT_EQ(target.Received(), packet);

    // Off: the target's connection ends and no more copies go out.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QStringLiteral("转发数据"));
    // Another packet index makes the second packet differ from the first, so it would not pass for
    // a repeat of it.
    head.packetIndex = 1;
    ASSERT_TRUE(controller.Send(
        kvmon::BuildPacketsV2(head, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)}))[0]));
    // Either outcome ends the wait: the target can no longer send because its connection is gone,
    // or further bytes have arrived. The comparison after it tells the two apart, since extra
    // bytes would break the equality.
    ASSERT_TRUE(PumpUntil([&] { return !target.Send({0x01}) || target.Received().size() > packet.size(); }));
    EXPECT_EQ(target.Received(), packet);
}

TEST(ServerWindow, SqlPageRunsOnTheReadOnlyAccountBehindItsPassword) {
    // One attempt to open the page: the password in the settings file, the one typed in, and
    // whether the statement may run.
    struct TCase {
        const char* setting;
        const char* answer;
        bool opens;
    };
    // An empty setting keeps the page locked even when the answer is empty too, so two equal empty
    // strings must not count as a match. The third case types only the beginning of the password,
    // which must be refused as well.
    for (const TCase& c :
         {TCase{"", "", false}, TCase{"", "anything", false}, TCase{"red_fox_runs", "red_fox", false},
          TCase{"red_fox_runs", "red_fox_runs", true}}) {
        TWindowRig rig("sql", c.setting);
        QString asked;
        // The replacement answers in place of the modal box, which would otherwise hold the test
        // in its own event loop. Returning true stands for OK, and the caption and prompt are kept
        // for the check below.
        rig.Window->SetPasswordPrompt(
            [&](QWidget*, const QString& caption, const QString& prompt, QString& answer) {
                asked = caption + "|" + prompt;
                answer = QString::fromLatin1(c.answer);
                return true;
            });
        rig.OpenPage("TabSheet1");
        rig.Find<QPlainTextEdit>("MemoExecSql")
            ->setPlainText(QStringLiteral("select user_name, emp_name from sys_user"));
        QTest::mouseClick(rig.Find<QToolButton>("RzToolButton5"), Qt::LeftButton);
        EXPECT_EQ(asked, QStringLiteral("Input Box|Please input the password:"));
        auto* result = rig.Find<QLineEdit>("Edit1");
        auto* grid = rig.Find<QTableView>("DBGrid1");
        if (!c.opens) {
            EXPECT_TRUE(LastBoxSays(rig, QStringLiteral("The password is not valid.")))
                << c.setting << c.answer;
            // A refused statement must leave no trace: neither a result text nor rows in the grid.
            EXPECT_EQ(result->text(), QString());
            EXPECT_EQ(grid->model()->rowCount(), 0);
            continue;
        }
        EXPECT_EQ(result->text(), QStringLiteral("OK..."));
        EXPECT_GE(grid->model()->rowCount(), 1);
        EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("user_name"));
        // Unlocked for the window's life: no second question; the account cannot write.
        asked.clear();
        rig.Find<QPlainTextEdit>("MemoExecSql")
            ->setPlainText(QStringLiteral("update sys_user set user_name = 'x'"));
        QTest::mouseClick(rig.Find<QToolButton>("RzToolButton5"), Qt::LeftButton);
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_TRUE(result->text().contains(QStringLiteral("denied"), Qt::CaseInsensitive))
            << result->text().toStdString();
        // Looks through a connection of its own, so the proof that nothing was written does not
        // rest on the window's message alone.
        MYSQL* conn = rig.Db().Connect();
        const auto rows = kvtest::QueryRows(conn, "select count(*) from sys_user where user_name = 'x'");
        mysql_close(conn);
        EXPECT_EQ(rows.at(0).at(0), "0");
    }
}

TEST(ServerWindow, RestartPageClampsExcludesAndSavesTheTenRows) {
    TWindowRig rig("restart");
    rig.OpenPage("rztbshtSettingRzTabSheet");
    auto* interval = rig.Find<QLineEdit>("edtInterval");
    auto* condition = rig.Find<QLineEdit>("edtcondition");
    auto* sysCircle = rig.Find<QLineEdit>("edtRestartSysCir");
    // The text is typed key by key because the limits act while typing. 400 lies above the range
    // and ends as 365, and 0 lies below it and ends as 1.
    interval->clear();
    QTest::keyClicks(interval, QStringLiteral("400"));
    EXPECT_EQ(interval->text(), QStringLiteral("365"));
    interval->clear();
    QTest::keyClicks(interval, QStringLiteral("0"));
    EXPECT_EQ(interval->text(), QStringLiteral("1"));
    sysCircle->clear();
    // With the letter left out the digits would make 45, which is more than the 30 the field ends
    // with.
    QTest::keyClicks(sysCircle, QStringLiteral("4a5"));
    EXPECT_EQ(sysCircle->text(), QStringLiteral("30"));
    // Unlike the interval, this field may be emptied by the user; it must stay empty and is stored
    // as an empty value further down.
    condition->setText(QStringLiteral("12"));
    condition->selectAll();
    QTest::keyClick(condition, Qt::Key_Backspace);
    EXPECT_EQ(condition->text(), QString());

    auto* byCondition = rig.Find<QCheckBox>("chkCondition");
    auto* byCircle = rig.Find<QCheckBox>("chkCircle");
    auto* conditionGroup = rig.Find<QWidget>("rzgrpbxCondition");
    auto* circleGroup = rig.Find<QWidget>("rzgrpbxCircle");
    // A click toggles, so both boxes are first brought to off, whatever state the page loaded them
    // in. The steps after this count on that.
    if (byCondition->isChecked()) QTest::mouseClick(byCondition, Qt::LeftButton);
    if (byCircle->isChecked()) QTest::mouseClick(byCircle, Qt::LeftButton);
    QTest::mouseClick(byCondition, Qt::LeftButton);
    EXPECT_FALSE(circleGroup->isEnabled());
    // Choosing the second way takes the tick from the first and swaps which group is enabled, so
    // the two are never ticked together here.
    QTest::mouseClick(byCircle, Qt::LeftButton);
    EXPECT_FALSE(byCondition->isChecked());
    EXPECT_FALSE(conditionGroup->isEnabled());
    EXPECT_TRUE(circleGroup->isEnabled());
    // With neither box ticked both groups are open again. The click after these checks ticks the
    // circle once more, because that is the choice to be saved.
    QTest::mouseClick(byCircle, Qt::LeftButton);
    EXPECT_TRUE(conditionGroup->isEnabled());
    EXPECT_TRUE(circleGroup->isEnabled());
    QTest::mouseClick(byCircle, Qt::LeftButton);

    for (const char* box : {"chkConReStartSys", "chkRestartSysCir"})
        rig.Find<QCheckBox>(box)->setChecked(true);
    QTest::mouseClick(rig.Find<QPushButton>("btnSave"), Qt::LeftButton);
    EXPECT_TRUE(LastBoxSays(rig, QStringLiteral("保存成功")));
    MYSQL* conn = rig.Db().Connect();
    auto value = [&](const char* definition) {
        const auto rows = kvtest::QueryRows(
            conn, std::string("select `value` from startup_config where definition = '") + definition + "'");
        // A missing row yields a marker text, which keeps it apart from a row that stores an empty
        // value, as the condition does here.
        return rows.empty() ? std::string("<none>") : rows[0][0];
    };
    EXPECT_EQ(value("restartSysMode"), "17");
    EXPECT_EQ(value("restartMode"), "2");
    // These are the corrected figures, not the typed ones: the 0 was stored as 1, and the circle
    // below holds 30.
    EXPECT_EQ(value("Interval"), "1");
    EXPECT_EQ(value("condition"), "");
    EXPECT_EQ(value("CircleSys"), "30");

    // Shown again, the page reads back what was stored.
    rig.OpenPage("RzTabSheet5");
    rig.OpenPage("rztbshtSettingRzTabSheet");
    EXPECT_TRUE(byCircle->isChecked());
    EXPECT_EQ(interval->text(), QStringLiteral("1"));

    std::string error;
    // Without its table the next save must fail. Only the rig's scratch database loses it, and
    // nothing later in this test needs it.
    ASSERT_TRUE(kvtest::RunScript(conn, "DROP TABLE startup_config", &error)) << error;
    mysql_close(conn);
    QTest::mouseClick(rig.Find<QPushButton>("btnSave"), Qt::LeftButton);
    EXPECT_TRUE(LastBoxSays(rig, QStringLiteral("保存失败")));
}

TEST(ServerWindow, WebLabelsFollowTheConnectTimerAndTheQueueState) {
    TWindowRig rig("web");
    // The test works on the engine's own status object and calls Tick by hand, so the steps of the
    // timer are counted and not waited for.
    TWebStatus& status = *rig.Engine->WebStatus();
    auto* mq = rig.Find<QLabel>("MQState");
    auto* web = rig.Find<QLabel>("webState");
    EXPECT_EQ(mq->text(), QStringLiteral("MQ连接状态: 未连接"));
    EXPECT_EQ(web->text(), QStringLiteral("Web连接状态: 未连接"));
    status.ResetWebCount();
    status.SetMQState(1);
    status.Tick();
    ASSERT_TRUE(PumpUntil([&] { return web->text() == QStringLiteral("Web连接状态: 已连接"); }));
    ASSERT_TRUE(PumpUntil([&] { return mq->text() == QStringLiteral("MQ连接状态: 已连接"); }));
    status.SetMQState(-1);
    ASSERT_TRUE(PumpUntil([&] { return mq->text() == QStringLiteral("MQ连接状态: 用户名或密码错误"); }));
    status.SetMQState(5);
    // No change is expected for this state, and a change that must not come cannot be pumped for.
    // A short fixed wait gives a wrong one time to appear.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(mq->text(), QStringLiteral("MQ连接状态: 用户名或密码错误"));
    // Together with the first tick these fourteen make fifteen since the count was reset. With no
    // sign of life in between, the web label falls back, and the queue label goes back with it.
    for (int tick = 2; tick <= 15; ++tick) status.Tick();
    ASSERT_TRUE(PumpUntil([&] { return web->text() == QStringLiteral("Web连接状态: 未连接"); }));
    EXPECT_EQ(mq->text(), QStringLiteral("MQ连接状态: 未连接"));
    status.IncRemoteDocCount();
    // The new count is expected on the label only after another tick, which is why raising it
    // alone is not checked.
    status.Tick();
    ASSERT_TRUE(PumpUntil(
        [&] { return rig.Find<QLabel>("remoteDocCount")->text() == QStringLiteral("接收远程档案数量: 1"); }));

    // The log level is applied and stored at once.
    auto* level = rig.Find<QComboBox>("cbbLogLevel");
    EXPECT_EQ(level->currentText(), QStringLiteral("2-INFO"));
    level->setCurrentIndex(level->findText(QStringLiteral("6-CLOSE")));
    EXPECT_EQ(TLog::GetInstance()->GetLevel(), 6);
    // A new reader is opened for each check, so the value comes from the file as it stands now.
    // The default of -1 would show a missing key.
    EXPECT_EQ(TIniFile(rig.Folder() + "/ServerConfig.ini").ReadInteger("System", "LogLevel", -1), 6);
    auto* recovery = rig.Find<QComboBox>("cbbRecovery");
    // Text that is no number must not reach the file: the 10 written by the rig stays until a
    // valid 30 is entered.
    recovery->setEditText(QStringLiteral("abc"));
    EXPECT_EQ(TIniFile(rig.Folder() + "/ServerConfig.ini").ReadInteger("System", "reInterval", -1), 10);
    recovery->setEditText(QStringLiteral("30"));
    EXPECT_EQ(TIniFile(rig.Folder() + "/ServerConfig.ini").ReadInteger("System", "reInterval", -1), 30);
    // The log outlives this rig, so the level goes back to the 2 that the rig's settings use.
    TLog::GetInstance()->SetLevel(2);
}

TEST(ServerWindow, SettingsSwitchesAndServerSettingsAreSaved) {
    TWindowRig rig("settings");
    rig.Find<QLineEdit>("EditWebIP")->setText(QStringLiteral("10.1.2.3"));
    rig.Find<QLineEdit>("EditWebPort")->setText(QStringLiteral("8088"));
    rig.Find<QLineEdit>("EditServerNo")->setText(QStringLiteral("7"));
    // The two buttons save separate groups: this one the web address, port and server number, the
    // other one the report switch.
    QTest::mouseClick(rig.Find<QPushButton>("ButtonSave"), Qt::LeftButton);
    rig.Find<QCheckBox>("cbQNVHISReportPost")->setChecked(true);
    QTest::mouseClick(rig.Find<QPushButton>("btnSaveHISSet"), Qt::LeftButton);
    const TIniFile ini(rig.Folder() + "/ServerConfig.ini");
    EXPECT_EQ(ini.ReadString("System", "WebIP", ""), "10.1.2.3");
    EXPECT_EQ(ini.ReadString("System", "WebPort", ""), "8088");
    EXPECT_EQ(ini.ReadString("System", "ServerNo", ""), "7");
    // The switch has to take effect in the running engine as well as in the file, where it is
    // stored as 1.
    EXPECT_TRUE(rig.Engine->Config().QNVHISReportPost.load());
    EXPECT_EQ(ini.ReadString("QNVHISSet", "QNVHISReportPost", ""), "1");
}

TEST(ServerWindow, CloseWithNoKeepsServingAndYesStopsTheEngine) {
    TWindowRig rig("close");
    rig.Boxes.SetAnswer(QMessageBox::No);
    // Qt returns false from close when the window refuses it. With the answer No the engine must
    // stay assembled and its client port must still accept.
    EXPECT_FALSE(rig.Window->close());
    EXPECT_TRUE(rig.Engine->Assembled());
    EXPECT_TRUE(rig.Find<QToolButton>("tbClose")->isEnabled());
    // Stops the test when no question was asked; reading the last box of an empty record would be
    // undefined.
    ASSERT_FALSE(rig.Boxes.Boxes().empty());
    EXPECT_TRUE(rig.Boxes.Boxes().back().Text.startsWith(QStringLiteral("确定要关闭中央站服务？")));
    EXPECT_TRUE(kvsrv::PortAccepts(rig.ClientPort()));

    // The stop command alone saves and swaps the buttons; the server keeps serving.
    rig.Boxes.SetAnswer(QMessageBox::Yes);
    QTest::mouseClick(rig.Find<QToolButton>("tbClose"), Qt::LeftButton);
    EXPECT_FALSE(rig.Find<QToolButton>("tbClose")->isEnabled());
    EXPECT_TRUE(rig.Find<QToolButton>("tbStart")->isEnabled());
    EXPECT_TRUE(rig.Engine->Assembled());
    // Once stopped, closing asks again and closes with either answer.
    rig.Boxes.SetAnswer(QMessageBox::No);
    // The answer is still No, but the stop command came first, so the window closes all the same
    // and takes the engine and its port down with it.
    EXPECT_TRUE(rig.Window->close());
    EXPECT_FALSE(rig.Engine->Assembled());
    EXPECT_FALSE(kvsrv::PortAccepts(rig.ClientPort()));
}

TEST(ServerWindow, ScreenshotsOfEveryPageWithTwelveBeds) {
    TWindowRig rig("shots");
    for (int bed = 1; bed <= 12; ++bed) rig.Post(WM_BED_ADD_FRAME, bed, 1);
    // The step of two puts the odd beds on line, 1 to 11, so the pictures show six beds with that
    // state beside six without it.
    for (int bed = 1; bed <= 12; bed += 2) rig.Post(WM_BED_ONLINE, bed, 1);
    ASSERT_TRUE(PumpUntil([&] { return rig.Window->FrameCount() == 12; }));
    const std::string folder = std::string(KV_BUILD_DIR) + "/tests/server/window/screenshots";
    std::filesystem::create_directories(folder);
    QTabWidget* pages = rig.Window->PageControl();
    for (int i = 0; i < pages->count(); ++i) {
        // A hidden page is passed over, as an operator cannot reach it; the backup page checked at
        // the end is one of these.
        if (!pages->isTabVisible(i)) continue;
        pages->setCurrentIndex(i);
        // Lets the page change and its layout finish, so that the picture shows this page and not
        // the one before.
        QCoreApplication::processEvents();
        const QString file = QString::fromStdString(folder) + "/" + pages->widget(i)->objectName() + ".png";
        EXPECT_TRUE(rig.Window->grab().save(file)) << file.toStdString();
        EXPECT_TRUE(kvtest::ControlsShowingTheirNames(*rig.Window).isEmpty())
            << file.toStdString() << ": "
            << kvtest::ControlsShowingTheirNames(*rig.Window).join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(rig.Window->windowTitle(), QStringLiteral("产科中央站服务"));
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(rig.Find<QWidget>("BackupTabSheet"))));
}
