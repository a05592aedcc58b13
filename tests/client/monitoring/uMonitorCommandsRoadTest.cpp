// The monitoring window's commands on the live road: a scripted bedside
// monitor records bed 3 through the real server; what the window sends to
// the unit is checked where the server relays it (at the monitor), the
// unit's status comes back as the monitor sends it, and the bed commands are
// seen as the server echoes them to a second, scripted client.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "KVImagePanel.h"
#include "uActionList.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientOnServer.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorForm.h"
#include "uMonitorPackets.h"
#include "uMonitorPlacement.h"
#include "uMonitoringForms.h"
#include "uPacedMonitor.h"
#include "uScriptedClient.h"
#include "uServerProgram.h"
#include "uShownTexts.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

namespace {

constexpr int kBed = 3;
using Bytes = kvmon::Bytes;

size_t CountOf(const Bytes& haystack, const Bytes& needle) {
    size_t n = 0;
    for (auto it = haystack.begin();
         (it = std::search(it, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++it)
        ++n;
    return n;
}

// Bed 3's monitor: one record every 200 ms with monitoring status 1; it
// keeps everything the server sends it and sends extra messages on request.
class TCommandsMonitor {
public:
    explicit TCommandsMonitor(int port)
        // Bounded: at most four minutes.
        : m_Monitor(port, Head(), std::chrono::milliseconds(200), 1200, [this](int i) { return Cycle(i); }) {}
    bool Connected() const { return m_Monitor.Connected(); }
    void Stop() { m_Monitor.Stop(); }
    // A version-2 message of its own (the unit's reply).
    void SendMessage(const Bytes& message) { m_Monitor.SendMessage(message); }
    Bytes Received() const { return m_Monitor.Received(); }
    // The server's stop of the record at the unit: 81 14 bed 05 00 01, item 5 = 0.
    static Bytes StopRecord() { return {0x81, 0x14, kBed, 0x05, 0x00, 0x01, 0x05, 0x01, 0x00, 0x07}; }

private:
    static kvmon::PacketHead Head() {
        kvmon::PacketHead head;
        head.machineId = kBed;
        return head;
    }
    std::vector<Bytes> Cycle(int i) {
        // The unit stops when the server tells it to, and reports so.
        if (m_Status == 1 && CountOf(m_Monitor.Received(), StopRecord()) > 0) m_Status = 0;
        kvmon::RealTimeRecord record;
        record.bed = kBed;
        record.subItems = {kvmon::FhrItem({static_cast<std::uint8_t>(135 + i % 7)}), kvmon::TocoItem(30),
                           kvmon::StatusItem(m_Status)};
        return {kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)})};
    }
    std::uint8_t m_Status = 1;  // the monitor's thread only
    kvmon::TPacedMonitor m_Monitor;  // last: its thread starts at once
};

// A unit record as the window's relay carries it: 81 kind bed n+2 0 1 payload sum.
Bytes UnitRecord(std::uint8_t kind, const Bytes& payload) {
    Bytes r = {0x81, kind, kBed, static_cast<std::uint8_t>(payload.size() + 2), 0, 1};
    r.insert(r.end(), payload.begin(), payload.end());
    std::uint8_t sum = 1;
    for (std::uint8_t b : payload) sum = static_cast<std::uint8_t>(sum + b);
    r.push_back(sum);
    return r;
}

// The unit's status reply 81 13 bed length count items.
Bytes UnitStatus(const std::vector<Bytes>& items) {
    Bytes body = {kBed, 0, 0, static_cast<std::uint8_t>(items.size())};
    for (const Bytes& item : items) body.insert(body.end(), item.begin(), item.end());
    body[1] = static_cast<std::uint8_t>(body.size() - 3);
    return kvmon::BuildMessageV2(0x13, body);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void Click(QWidget* widget, QPoint at = {10, 10}) {
    SendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

// The commands of the form's action lists that the rights switch.
std::vector<QAction*> CommandsUnderRights(const TActionList* list) {
    std::vector<QAction*> commands;
    if (list->Tag() == 0)
        for (QAction* action : list->Actions()) commands.push_back(action);
    return commands;
}

void SaveWindowShot(QWidget& window, const char* name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/monitoring");
    QDir().mkpath(folder);
    window.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(window).isEmpty())
        << name << ": " << kvtest::ControlsShowingTheirNames(window).join(QLatin1Char(' ')).toStdString();
}

class MonitorCommandsRoad : public TClientOnServer {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartRoad("", QStringLiteral("admin"))); }
    // The server with bed 3 and the test's rows, the client logged in as user,
    // bed 3 recording in its window.
    void StartRoad(const std::string& rows, const QString& user) {
        RegisterMonitoringForms();
        ASSERT_NO_FATAL_FAILURE(
            StartServer("monitorcommands",
                        "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                        "(103, '3', 'B3', '1', 0);"
                        "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103);" +
                            rows));
        ASSERT_TRUE(m_Echoes.Connect(m_Server->Settings().ClientPort));
        ASSERT_TRUE(m_Echoes.Login("admin", "admin"));
        // Shown once logged in: the first show lays out the tile groups.
        ASSERT_NO_FATAL_FAILURE(StartClient("[System]\nMonitorCount=4", QSize(1400, 900), user));
        m_Monitor = std::make_unique<TCommandsMonitor>(m_Server->Settings().MachinePort);
        ASSERT_TRUE(m_Monitor->Connected());
        ASSERT_TRUE(PumpUntil(
            [&] {
                m_Window = LiveWindow();
                return m_Window && m_Window->Document()->IsRecording() &&
                       m_Window->Document()->DocWritePos() > 5;
            },
            90000))
            << "windows " << m_Main->findChildren<TfrmMonitorForm*>().size() << " doc "
            << (m_Main->Dispatcher()->BedDocument(kBed)
                    ? m_Main->Dispatcher()->BedDocument(kBed)->DocWritePos()
                    : -1)
            << " tile " << m_Main->Placement()->BedTileKind(kBed) << " online "
            << (m_Main->Dispatcher()->BedDocument(kBed) && m_Main->Dispatcher()->BedDocument(kBed)->OnLine())
            << " windows " << m_Main->Placement()->WindowCount() << "\n"
            << ClientLogText().right(3000).toStdString() << "\nSERVER\n"
            << m_Server->LogText().substr(0, 6000);
    }
    void TearDown() override {
        if (m_Monitor) m_Monitor->Stop();
        StopAll();
    }
    TfrmMonitorForm* LiveWindow() const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == kBed) return w;
        return nullptr;
    }
    bool UnitGets(const Bytes& record, size_t count = 1, int timeoutMs = 15000) {
        return PumpUntil([&] { return CountOf(m_Monitor->Received(), record) >= count; }, timeoutMs);
    }
    // The window asks the unit for its bed number. The server carries out the
    // link's requests one at a time, in order, and sends the query to the unit,
    // then to every client: once both have it, whatever the window sent before
    // has reached the unit, and what the server echoed for it at once has
    // reached the other client. Returns the bed commands echoed to the other
    // client before the query, in arrival order.
    std::vector<int> EchoedBedCommandsBeforeAQuery() {
        const Bytes query = UnitRecord(0x13, {3, 1, kBed});
        const size_t queries = CountOf(m_Monitor->Received(), query);
        m_Window->QueryUnitBed();
        std::vector<int> commands;
        bool queried = false;
        EXPECT_TRUE(PumpUntil(
            [&] {
                for (const kvtest::TReceived& r : m_Echoes.Collect(20)) {
                    if (queried) continue;
                    if (r.Bytes.size() >= 2 + query.size() && r.Bytes[0] == 1 && r.Bytes[1] == 4 &&
                        std::equal(query.begin(), query.end(), r.Bytes.begin() + 2))
                        queried = true;
                    else if (const int c = EchoedBedCommand(r.Bytes); c >= 0)
                        commands.push_back(c);
                }
                return queried;
            },
            20000))
            << "the unit query was not relayed to the other client";
        EXPECT_TRUE(UnitGets(query, queries + 1));
        return commands;
    }
    // Waits until the other client is echoed this bed command.
    bool EchoesBedCommand(int command) {
        return PumpUntil(
            [&] {
                for (const kvtest::TReceived& r : m_Echoes.Collect(20))
                    if (EchoedBedCommand(r.Bytes) == command) return true;
                return false;
            },
            15000);
    }
    // The command of a bed command echo [2,3,5,bed,command] of the bed; -1 for any other message.
    static int EchoedBedCommand(const kvtest::TBytes& m) {
        return m.size() >= 5 && m[0] == 2 && m[1] == 3 && m[2] == 5 && m[3] == kBed ? m[4] : -1;
    }

    kvtest::TScriptedClient m_Echoes;
    std::unique_ptr<TCommandsMonitor> m_Monitor;
    TfrmMonitorForm* m_Window = nullptr;
};

TEST_F(MonitorCommandsRoad, UnitCommandsReachTheUnitAndItsStatusComesBack) {
    TfrmMonitorForm* w = m_Window;
    TBedDocument* doc = w->Document();
    // Binding asked the unit for its bed number: item 3.
    EXPECT_TRUE(UnitGets(UnitRecord(0x13, {3, 1, kBed})));

    // One window's toolbars hide the others' (window 0 of the bottom panel here).
    auto* zero = m_Main->findChild<TfrmMonitorForm*>(QStringLiteral("bed_monitor_0"));
    ASSERT_NE(zero, nullptr);
    Click(zero->Chart->ImageCTG, {50, 50});
    ASSERT_FALSE(zero->Toolbar->PanelToolbar->isHidden());
    Click(w->Chart->ImageCTG, {200, 100});
    EXPECT_TRUE(zero->Toolbar->PanelToolbar->isHidden());
    Click(w->Chart->ImageCTG, {200, 100});
    // A click shows the main toolbar, a second hides it; a drag in between is no click.
    Click(w->Chart->ImageCTG, {200, 100});
    EXPECT_FALSE(w->Toolbar->PanelToolbar->isHidden());
    SaveWindowShot(*w, "monitor_toolbar");
    Click(w->Chart->ImageCTG, {200, 100});
    EXPECT_TRUE(w->Toolbar->PanelToolbar->isHidden());
    std::int64_t now = 1000;
    w->Chart->m_Drag = TChartDrag([&] { return now; });
    SendMouse(w->Chart->ImageCTG, QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton);
    now += 150;
    SendMouse(w->Chart->ImageCTG, QEvent::MouseMove, {260, 100}, Qt::NoButton);
    SendMouse(w->Chart->ImageCTG, QEvent::MouseButtonRelease, {260, 100}, Qt::LeftButton);
    EXPECT_TRUE(w->Toolbar->PanelToolbar->isHidden());
    EXPECT_FALSE(w->Chart->PanelCTGScroll->isHidden());
    SaveWindowShot(*w, "monitor_scrolled");
    // Near the end of a short record live drawing takes over at the second message.
    ASSERT_TRUE(PumpUntil([&] { return w->Chart->PanelCTGScroll->isHidden(); }, 15000));

    // Unit control toolbar; TOCO zero by the unit's type.
    Click(w->Chart->ImageCTG, {200, 100});
    Click(w->Toolbar->Image6);
    EXPECT_FALSE(w->Toolbar->PanelToolbar2->isHidden())
        << w->Toolbar->Image6->isEnabled() << " " << w->Toolbar->Image6->width() << "x"
        << w->Toolbar->Image6->height() << " " << w->Toolbar->actMonitorMachineControl->isEnabled();
    SaveWindowShot(*w, "monitor_unit_toolbar");
    doc->SetDeviceType(0x21);
    Click(w->Toolbar->Image15);
    EXPECT_TRUE(UnitGets(UnitRecord(0x14, {0x01, 0x00})));
    doc->SetDeviceType(0x31);
    Click(w->Toolbar->Image15);  // nothing for this kind of unit
    // Alarm sound with the unit's state 0; the TOCO zero of the 0x31 unit sent nothing before it.
    Click(w->Toolbar->Image18);
    EXPECT_TRUE(UnitGets(UnitRecord(0x14, {0x02, 0x00})));
    EXPECT_EQ(CountOf(m_Monitor->Received(), UnitRecord(0x14, {0x01, 0x00})), 1u);

    // Quick slider moves go to the unit once, 300 ms after the last.
    for (int v : {3, 4, 5}) w->TrackBarFhrVolume->setValue(v);
    EXPECT_TRUE(UnitGets(UnitRecord(0x13, {21, 1, 5})));
    EXPECT_EQ(CountOf(m_Monitor->Received(), UnitRecord(0x13, {21, 1, 3})), 0u);
    EXPECT_EQ(CountOf(m_Monitor->Received(), UnitRecord(0x13, {21, 1, 4})), 0u);

    // The unit's own volume (item 21) moves the slider and goes nowhere.
    m_Monitor->SendMessage(UnitStatus({{21, 1, 9}}));
    ASSERT_TRUE(PumpUntil([&] { return w->TrackBarFhrVolume->value() == 9; }, 15000));
    EXPECT_EQ(w->PanelVoice->Caption(), QStringLiteral("9"));
    // Its settings (item 1, volume in content byte 7) move it and go back 300 ms later.
    m_Monitor->SendMessage(UnitStatus({{1, 8, 0, 0, 0, 0, 0, 0, 0, 7}}));
    ASSERT_TRUE(PumpUntil([&] { return w->TrackBarFhrVolume->value() == 7; }, 15000));
    EXPECT_TRUE(UnitGets(UnitRecord(0x13, {21, 1, 7})));
    EXPECT_EQ(CountOf(m_Monitor->Received(), UnitRecord(0x13, {21, 1, 9})), 0u);
}

TEST_F(MonitorCommandsRoad, AnUnfiledRecordStopsAfterItsQuestionsAndTheEchoClosesTheWindow) {
    TfrmMonitorForm* w = m_Window;
    // No document row: Yes would open the document form; No, No sends nothing.
    w->Document()->CdsDocument()->Close();
    EchoedBedCommandsBeforeAQuery();  // what was echoed so far is left behind
    m_Boxes.SetAnswer(QMessageBox::No);
    w->actMonitorStartExecute();
    ASSERT_GE(m_Boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text,
              QStringLiteral("您还没有建立档案，系统将删除当前数据，是否建档保存？"));
    EXPECT_EQ(m_Boxes.Boxes()[1].Text, QStringLiteral("停止监护并删除当前数据"));
    // A stop would reach the unit before the query (a bed without its own status:
    // the other client, as the echo).
    const std::vector<int> none = EchoedBedCommandsBeforeAQuery();
    EXPECT_EQ(std::find(none.begin(), none.end(), 0), none.end());
    EXPECT_EQ(CountOf(m_Monitor->Received(), TCommandsMonitor::StopRecord()), 0u);
    EXPECT_TRUE(w->Document()->IsRecording());

    // Closing a recording unfiled window stops it without a question; the echo closes
    // it, and the stopped copy asks whether to file it: CANCEL keeps the window.
    const size_t before = m_Boxes.Boxes().size();
    m_Boxes.SetAnswer(QMessageBox::Cancel);
    QPointer<TfrmMonitorForm> window(w);
    EXPECT_FALSE(w->close());
    EXPECT_EQ(m_Boxes.Boxes().size(), before);
    EXPECT_TRUE(UnitGets(TCommandsMonitor::StopRecord()));
    ASSERT_TRUE(PumpUntil([&] { return window && window->StoppedDocument(); }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return m_Boxes.Boxes().size() > before; }, 10000));
    EXPECT_EQ(m_Boxes.Boxes().back().Text, QStringLiteral("未建档，是否新建档案？"));
    EXPECT_TRUE(EchoesBedCommand(0));
    ASSERT_TRUE(window);
    // NO gives the unfiled record up and the window goes.
    m_Boxes.SetAnswer(QMessageBox::No);
    window->close();
    EXPECT_TRUE(PumpUntil([&] { return !window || window->isHidden(); }, 15000));
}

TEST_F(MonitorCommandsRoad, AnAnalgesiaBedStopsItsOutputBeforeTheRecord) {
    TfrmMonitorForm* w = m_Window;
    TBedDocument* doc = w->Document();
    doc->SetHasAnalgesia(true);
    m_Boxes.SetAnswer(QMessageBox::Ok);
    w->Analgesia->m_IntensityA = 7;
    w->Analgesia->m_IntensityB = 8;
    w->Analgesia->m_IntensityC = 9;
    w->StopMonitor();
    // Unit commands 16, 14, 15 with intensity 0, then 1, relayed in this order.
    auto frame = [](std::uint8_t command) {
        Bytes f = {0x10, 0x06, 0xAA, 0x04, command, 0x00};
        f.push_back(static_cast<std::uint8_t>(0x04 + command));
        f.push_back(0x55);
        return UnitRecord(0x15, f);
    };
    ASSERT_TRUE(UnitGets(frame(1)));
    const Bytes got = m_Monitor->Received();
    std::vector<long> at;
    for (std::uint8_t command : {16, 14, 15, 1}) {
        const Bytes f = frame(command);
        const auto it = std::search(got.begin(), got.end(), f.begin(), f.end());
        ASSERT_NE(it, got.end()) << int(command);
        at.push_back(it - got.begin());
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    // Bed command 5 has the server ask the unit for its state; bed command 0 then
    // stops the record at the unit, after that query; the stop comes back as the echo.
    ASSERT_TRUE(UnitGets(TCommandsMonitor::StopRecord()));
    const Bytes all = m_Monitor->Received();
    const Bytes stop = TCommandsMonitor::StopRecord();
    const long stopAt = std::search(all.begin(), all.end(), stop.begin(), stop.end()) - all.begin();
    EXPECT_GT(stopAt, at.back());
    const Bytes analgesiaRecord = {0x81, 0x15, kBed};
    EXPECT_GE(CountOf(Bytes(all.begin(), all.begin() + stopAt), analgesiaRecord), 5u);
    EXPECT_TRUE(EchoesBedCommand(0));
}

TEST_F(MonitorCommandsRoad, TheSeededAdministratorHasEveryCommandAndTheStopAsksItsQuestions) {
    TfrmMonitorForm* w = m_Window;
    // As the program does after the login.
    m_Main->ApplyUserRights();
    const struct {
        const TActionList* List;
        size_t Count;
    } lists[] = {{m_Main->ActionList, 17}, {w->Toolbar->ActionList1, 6}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.List->objectName().toStdString());
        const std::vector<QAction*> commands = CommandsUnderRights(l.List);
        EXPECT_EQ(commands.size(), l.Count);
        for (QAction* command : commands)
            EXPECT_TRUE(command->isEnabled() && command->isVisible()) << command->objectName().toStdString();
    }
    // The buttons show the usable pictures and take clicks.
    const struct {
        QLabel* Button;
        const char* Picture;  // none for a button without state pictures
    } buttons[] = {{w->Toolbar->Image4, "StopMonitor.png"}, {w->Toolbar->Image1, "MonitorSet1.png"},
                   {w->Toolbar->Image6, "Machine1.png"},    {w->Toolbar->Image8, "Analyse1.png"},
                   {w->Toolbar->Image3, nullptr},           {w->Toolbar->Image10, nullptr}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Button->objectName().toStdString());
        EXPECT_TRUE(b.Button->isEnabled());
        if (b.Picture) EXPECT_EQ(b.Button->property("Picture").toString(), QString::fromLatin1(b.Picture));
    }
    Click(w->Chart->ImageCTG, {200, 100});
    ASSERT_FALSE(w->Toolbar->PanelToolbar->isHidden());
    SaveWindowShot(*w, "monitor_toolbar_administrator");
    Click(w->Toolbar->Image6);
    EXPECT_FALSE(w->Toolbar->PanelToolbar2->isHidden());
    Click(w->Toolbar->Image8);
    EXPECT_FALSE(w->Toolbar->PanelToolbar3->isHidden());
    EXPECT_TRUE(w->Toolbar->PanelToolbar2->isHidden());

    // Stopping an unfiled record asks whether to file it, then whether to delete it.
    w->Document()->CdsDocument()->Close();
    EchoedBedCommandsBeforeAQuery();
    m_Boxes.SetAnswer(QMessageBox::No);
    const size_t before = m_Boxes.Boxes().size();
    Click(w->Toolbar->Image4);
    const auto boxes = m_Boxes.Boxes();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes[before].Text, QStringLiteral("您还没有建立档案，系统将删除当前数据，是否建档保存？"));
    EXPECT_EQ(boxes[before].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes[before + 1].Text, QStringLiteral("停止监护并删除当前数据"));
    // No and no: nothing is sent, the bed records on.
    const std::vector<int> none = EchoedBedCommandsBeforeAQuery();
    EXPECT_EQ(std::find(none.begin(), none.end(), 0), none.end());
    EXPECT_TRUE(w->Document()->IsRecording());
}

// A ward role with every command but the start and stop of monitoring.
class MonitorCommandsRoadWithoutStart : public MonitorCommandsRoad {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartRoad(
            "INSERT INTO sys_role (sys_id, `name`) VALUES (2, '护士');"
            "INSERT INTO sys_role_action (role_sysid, action_sysid) "
            "SELECT 2, sys_id FROM sys_action WHERE `name` <> 'actMonitorStart';"
            "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (2, 103);"
            "INSERT INTO sys_user (sys_id, user_name, pass_word, emp_code, emp_name, role_id, deleted) "
            "VALUES (2, 'nurse', UPPER(MD5('nurse')), '0002', '护士', '2', 0);",
            QStringLiteral("nurse")));
    }
};

TEST_F(MonitorCommandsRoadWithoutStart, TheStartAndStopShowsDisabledAndDoesNothing) {
    TfrmMonitorForm* w = m_Window;
    EXPECT_FALSE(w->Toolbar->actMonitorStart->isEnabled());
    EXPECT_FALSE(w->Toolbar->actMonitorStart->isVisible());
    // Its disabled picture, and no click reaches it.
    EXPECT_EQ(w->Toolbar->Image4->property("Picture").toString(), QStringLiteral("StopMonitorN.png"));
    EXPECT_FALSE(w->Toolbar->Image4->isEnabled());
    // The role's other commands stay usable.
    for (QAction* command : CommandsUnderRights(w->Toolbar->ActionList1))
        if (command != w->Toolbar->actMonitorStart)
            EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    EXPECT_EQ(w->Toolbar->Image6->property("Picture").toString(), QStringLiteral("Machine1.png"));
    EXPECT_TRUE(w->Toolbar->Image6->isEnabled());

    // An unfiled record, whose stop would ask first: a click asks and sends nothing.
    w->Document()->CdsDocument()->Close();
    EchoedBedCommandsBeforeAQuery();
    Click(w->Chart->ImageCTG, {200, 100});
    ASSERT_FALSE(w->Toolbar->PanelToolbar->isHidden());
    SaveWindowShot(*w, "monitor_toolbar_without_start");
    const size_t before = m_Boxes.Boxes().size();
    Click(w->Toolbar->Image4);
    EXPECT_EQ(m_Boxes.Boxes().size(), before);
    const std::vector<int> none = EchoedBedCommandsBeforeAQuery();
    EXPECT_EQ(std::find(none.begin(), none.end(), 0), none.end());
    EXPECT_TRUE(w->Document()->IsRecording());
    Click(w->Toolbar->Image6);
    EXPECT_FALSE(w->Toolbar->PanelToolbar2->isHidden());
}

}  // namespace
