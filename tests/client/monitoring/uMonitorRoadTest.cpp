// The monitoring window on the live road: a scripted bedside monitor sends
// bed 3 to the real server; the client's window shows what it measures, and
// a stop sent by another client brings the stopped state, then the next
// record opens a new window beside the stopped one.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientOnServer.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uColor.h"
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

// Bed 3's monitor: twin FHR, TOCO 35, SpO2 98, HR 82, PR 80, temperatures
// 36.5 and 37.0, the maternal wave, a blood pressure each minute (the first
// after 30 cycles).
class TBedThreeMonitor {
public:
    explicit TBedThreeMonitor(int port)
        // Bounded: at most five minutes.
        : m_Monitor(port, Head(), std::chrono::milliseconds(800), 375, [this](int i) { return Cycle(i); }) {}
    bool Connected() const { return m_Monitor.Connected(); }
    void Stop() { m_Monitor.Stop(); }
    // The alarm items sent after each record from the next cycle on; none stops them.
    void SetAlarms(std::vector<kvmon::Bytes> items) {
        std::lock_guard g(m_AlarmLock);
        m_Alarms = std::move(items);
    }
    static int Fhr1(int cycle) { return 138 + cycle % 9; }
    static int Fhr2(int cycle) { return 150 + cycle % 5; }

private:
    static kvmon::PacketHead Head() {
        kvmon::PacketHead head;
        head.machineId = kBed;
        return head;
    }
    std::vector<kvmon::Bytes> Cycle(int i) {
        kvmon::RealTimeRecord record;
        record.bed = kBed;
        kvmon::Bytes wave;
        for (int k = 0; k < 40; ++k) {
            // Signed 16-bit samples about 0, as the unit's ECG comes.
            const auto v =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(600 * std::sin((i * 40 + k) * 0.35)));
            wave.push_back(static_cast<std::uint8_t>(v & 0xFF));
            wave.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        record.subItems = {
            kvmon::FhrItem({static_cast<std::uint8_t>(Fhr1(i)), static_cast<std::uint8_t>(Fhr2(i))}),
            kvmon::TocoItem(35),
            kvmon::MarkItem(i % 40 == 20),
            kvmon::StatusItem(1),
            kvmon::Value16Item(0x42, 82),
            kvmon::Value16Item(0x43, 18),
            kvmon::Value16Item(0x44, 80),
            kvmon::Value16Item(0x45, 98),
            kvmon::TempItem(365, 370),
            kvmon::WaveItem(50, 2, wave)};
        if (i % 75 == 30)
            record.subItems.push_back(kvmon::NibpItem(static_cast<std::uint16_t>(118 + i / 75), 76, 90));
        std::vector<kvmon::Bytes> messages = {kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)})};
        // A monitor repeats its open alarms every cycle.
        std::lock_guard g(m_AlarmLock);
        if (!m_Alarms.empty()) messages.push_back(kvmon::BuildAlarmMessage(kBed, m_Alarms));
        return messages;
    }
    std::mutex m_AlarmLock;
    std::vector<kvmon::Bytes> m_Alarms;
    kvmon::TPacedMonitor m_Monitor;  // last: its thread starts at once
};

void MonitorSaveWindow(QWidget& window, const char* name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/monitoring");
    QDir().mkpath(folder);
    window.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(window).isEmpty())
        << name << ": " << kvtest::ControlsShowingTheirNames(window).join(QLatin1Char(' ')).toStdString();
}

bool MonitorCanvasHas(const QImage& image, const QColor& colour) {
    const QRgb want = colour.rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == want) return true;
    return false;
}

bool MonitorCanvasHasInk(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0) & 0xFFFFFF;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if ((image.pixel(x, y) & 0xFFFFFF) != first) return true;
    return false;
}

class MonitorRoad : public TClientOnServer {
protected:
    void SetUp() override {
        RegisterMonitoringForms();
        StartServer("monitorroad",
                    "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                    "(103, '3', 'B3', '2', 0);"
                    "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103);");
    }
    void TearDown() override { StopAll(); }
    // The administrator logged in, the main window shown.
    void StartClient() { TClientOnServer::StartClient("[System]\nMonitorCount=9", QSize(1600, 1000)); }
    QList<TfrmMonitorForm*> Windows() const { return m_Main->findChildren<TfrmMonitorForm*>(); }
    TfrmMonitorForm* LiveWindow() const {
        for (TfrmMonitorForm* w : Windows())
            if (w->Document() && w->Document()->BedNo() == kBed) return w;
        return nullptr;
    }

    std::string Diagnosis() const {
        TBedDocument* doc = m_Main->Dispatcher()->BedDocument(kBed);
        std::string text = "windows " + std::to_string(Windows().size());
        if (doc)
            text += " online " + std::to_string(doc->OnLine()) + " recording " +
                    std::to_string(doc->IsRecording()) + " messages " + std::to_string(ViewState(*doc).DataMsgCount()) +
                    " tile " + std::to_string(m_Main->Placement()->BedTileKind(kBed)) + " slot " +
                    std::to_string(ViewState(*doc).WindowSlot());
        for (TfrmMonitorForm* w : Windows())
            text += " [window " + std::to_string(w->MonitorNo()) + " doc " +
                    std::to_string(w->Document() != nullptr) + " stopped " +
                    std::to_string(w->StoppedDocument() != nullptr) + "]";
        return text + "\n" + ClientLogText().right(3000).toStdString();
    }

};

TEST_F(MonitorRoad, TheWindowShowsTheBedLiveThenItsStoppedRecord) {
    // Shown once logged in: the groups, window 0 and the beds on line.
    ASSERT_NO_FATAL_FAILURE(StartClient());
    TBedThreeMonitor monitor(m_Server->Settings().MachinePort);
    ASSERT_TRUE(monitor.Connected());

    ASSERT_TRUE(PumpUntil([&] { return LiveWindow() != nullptr; }, 60000)) << Diagnosis();
    TfrmMonitorForm* window = LiveWindow();
    QWidget* page = m_Main->Placement()->PageOfWindow(window->MonitorNo());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(m_Main->PageControlMain->tabText(m_Main->PageControlMain->indexOf(page)),
              QStringLiteral("胎儿监护区"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return window->PanelSPO2->Caption() == QStringLiteral("98") &&
                   window->PanelPRHR->Caption() == QStringLiteral("80/82") &&
                   window->PanelTemp->Caption() == QStringLiteral("36.5/37") &&
                   !window->PanelECG->isHidden() && !window->Chart->LabelFHR2->isHidden();
        },
        30000))
        << window->PanelSPO2->Caption().toStdString() << " " << window->PanelTemp->Caption().toStdString();
    // The FHR numbers in their channels' colours (the values lie outside the warning bands).
    TClientConfig* config = TClientConfig::GetInstance();
    EXPECT_EQ(window->Chart->LabelFHR1->palette().color(QPalette::WindowText),
              ColorFromTColor(config->ColorFhrLine1));
    EXPECT_EQ(window->Chart->LabelFHR2->palette().color(QPalette::WindowText),
              ColorFromTColor(config->ColorFhrLine2));
    const int fhr1 = window->Chart->LabelFHR1->text().toInt();
    EXPECT_TRUE(fhr1 >= 138 && fhr1 <= 146) << fhr1;
    EXPECT_EQ(window->Chart->LabelToco->text(), QStringLiteral("35"));
    EXPECT_FALSE(window->Chart->m_Panel_monitor_time->isHidden());
    EXPECT_TRUE(window->Chart->m_Label_monitor_time->text().startsWith(QStringLiteral(" 00:")));
    // The previous reading moves to the second line after the next one.
    ASSERT_TRUE(
        PumpUntil([&] { return window->LabelBP2->text().startsWith(QStringLiteral("血压二:")); }, 150000))
        << window->LabelBP1->text().toStdString() << " | " << window->LabelBP2->text().toStdString();
    EXPECT_TRUE(window->LabelBP1->text().startsWith(QStringLiteral("血压一:119 76 90 ")))
        << window->LabelBP1->text().toStdString();
    EXPECT_TRUE(window->LabelBP2->text().startsWith(QStringLiteral("血压二:118 76 90 ")))
        << window->LabelBP2->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return MonitorCanvasHasInk(window->WavePaintBox->Canvas()); }, 10000));
    EXPECT_TRUE(MonitorCanvasHas(window->Chart->ImageCTG->Canvas(), ColorFromTColor(config->ColorFhrLine1)));
    PumpUntil([] { return false; }, 900);
    MonitorSaveWindow(*window, "monitor_live");

    // Another client stops bed 3; flag 1 has the server stop the record itself
    // (flag 0 goes to the unit, which this scripted one does not answer).
    kvtest::TScriptedClient scripted;
    ASSERT_TRUE(scripted.Connect(m_Server->Settings().ClientPort));
    ASSERT_TRUE(scripted.Login("admin", "admin"));
    ASSERT_TRUE(scripted.Send({2, 3, 5, kBed, 0, 1}));
    ASSERT_TRUE(PumpUntil([&] { return window->StoppedDocument() != nullptr; }, 20000)) << Diagnosis();
    EXPECT_EQ(window->Document(), nullptr);
    EXPECT_FALSE(window->Chart->LabelStopInfo->isHidden());
    EXPECT_EQ(window->Chart->LabelStopInfo->text(), QStringLiteral("停止监护"));
    EXPECT_EQ(window->Chart->LabelStopInfo->palette().color(QPalette::WindowText),
              ColorFromTColor(config->CTGStopFontColor));
    EXPECT_TRUE(window->PanelECG->isHidden());
    EXPECT_TRUE(window->PanelAnalgesia->isHidden());
    EXPECT_FALSE(window->Toolbar->actMonitorStart->isEnabled());
    EXPECT_FALSE(window->Toolbar->actMonitorSet->isEnabled());
    EXPECT_FALSE(window->Toolbar->actMonitorMachineControl->isEnabled());
    const int stoppedPoints = window->StoppedDocument()->DocWritePos();
    EXPECT_GT(stoppedPoints, 75);
    MonitorSaveWindow(*window, "monitor_stopped");

    // The monitor still says it monitors: the server starts the next record, in a window of its own.
    ASSERT_TRUE(PumpUntil([&] { return LiveWindow() && LiveWindow() != window; }, 90000)) << Diagnosis();
    ASSERT_NE(window->StoppedDocument(), nullptr);
    EXPECT_EQ(window->StoppedDocument()->DocWritePos(), stoppedPoints);
    EXPECT_FALSE(window->Chart->LabelStopInfo->isHidden());
    monitor.Stop();
}

TEST_F(MonitorRoad, TheBedsAlarmsShowInTheWindowsPanelsUntilTheyEnd) {
    ASSERT_NO_FATAL_FAILURE(StartClient());
    TBedThreeMonitor monitor(m_Server->Settings().MachinePort);
    ASSERT_TRUE(monitor.Connected());
    ASSERT_TRUE(PumpUntil([&] { return LiveWindow() != nullptr; }, 60000)) << Diagnosis();
    TfrmMonitorForm* window = LiveWindow();
    // The start-up flash is over before the alarms come.
    ASSERT_TRUE(PumpUntil([&] { return !window->Alarms->TimerCheckWarnColor->isActive(); }, 10000));

    // A high FHR on channel 1 (level 3) and a temperature probe off (level 1), every cycle.
    monitor.SetAlarms({kvmon::FhrAlarmItem({0x01, 0x00}), kvmon::SubItem(0x34, {1, 8})});
    auto shows = [](QWidget* panel, QLabel* label, const QString& text) {
        return !panel->isHidden() && label->text() == text;
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            return shows(window->Alarms->WarnPanelHigh, window->Alarms->WarnLabelHigh,
                         QStringLiteral("   胎心率过高(胎心一)")) &&
                   shows(window->Alarms->WarnPanelLow, window->Alarms->WarnLabelLow,
                         QStringLiteral(" 体温探头脱落(体温一)"));
        },
        60000))
        << window->Alarms->WarnLabelHigh->text().toStdString() << " | "
        << window->Alarms->WarnLabelLow->text().toStdString() << "\n"
        << Diagnosis();
    EXPECT_EQ(window->Alarms->WarnLabelHigh->toolTip(), QStringLiteral("1fhr_high"));
    EXPECT_EQ(window->Alarms->WarnLabelLow->toolTip(), QStringLiteral("1temp_disconnected"));
    // The texts are shown on the tick itself, the alarm state by the message the tick posts.
    EXPECT_TRUE(PumpUntil([&] { return window->AlarmActive(); }, 10000));
    // The blink paints the panels in their level's colours.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return window->Alarms->WarnPanelHigh->Color() == QColor(Qt::red) &&
                   window->Alarms->WarnPanelLow->Color() == QColor(Qt::yellow);
        },
        10000));
    MonitorSaveWindow(*window, "monitor_alarm_live");

    // The monitor stops sending them: the spans close and both panels go.
    monitor.SetAlarms({});
    EXPECT_TRUE(PumpUntil(
        [&] {
            return window->Alarms->WarnPanelHigh->isHidden() && window->Alarms->WarnPanelLow->isHidden() &&
                   !window->AlarmActive();
        },
        60000))
        << window->Alarms->WarnLabelHigh->text().toStdString() << " | "
        << window->Alarms->WarnLabelLow->text().toStdString();
    monitor.Stop();
}

}  // namespace
