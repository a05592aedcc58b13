// The analgesia control on the live road: a scripted labour-analgesia unit
// (device type 0x41) records bed 4 through the real server; the window's
// unit frames are checked where the server relays them (at the unit), its
// bed commands where the server echoes them (a second, scripted client).
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientOnServer.h"
#include "uClientTestSupport.h"
#include "uCommon.h"
#include "uDocumentInfo.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorForm.h"
#include "uMemPool.h"
#include "uMonitorFormSupport.h"
#include "uMonitorMessages.h"
#include "uMonitorPackets.h"
#include "uMonitoringForms.h"
#include "uPacedMonitor.h"
#include "uScriptedClient.h"
#include "uServerProgram.h"
#include "uSocketClient.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

namespace {

constexpr int kAnalgesiaBed = 4;
using Bytes = kvmon::Bytes;

size_t AnalgesiaCount(const Bytes& haystack, const Bytes& needle) {
    size_t n = 0;
    for (auto it = haystack.begin();
         (it = std::search(it, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++it)
        ++n;
    return n;
}

// The unit's relay record 81 15 bed n+2 0 1 frame sum around an analgesia frame.
Bytes AnalgesiaRecord(const Bytes& frame) {
    Bytes r = {0x81, 0x15, kAnalgesiaBed, static_cast<std::uint8_t>(frame.size() + 2), 0, 1};
    r.reserve(r.size() + frame.size() + 1);
    r.insert(r.end(), frame.begin(), frame.end());
    std::uint8_t sum = 1;
    for (std::uint8_t b : frame) sum = static_cast<std::uint8_t>(sum + b);
    r.push_back(sum);
    return r;
}

Bytes IntensityFrame(std::uint8_t command, std::uint8_t value) {
    return {0x10, 0x06, 0xAA, 0x04, command, value, static_cast<std::uint8_t>(4 + command + value), 0x55};
}

// Bed 4's analgesia unit: one recording record every 200 ms; keeps what the server sends it.
class TAnalgesiaUnit {
public:
    explicit TAnalgesiaUnit(int port)
        // Five minutes at most.
        : m_Monitor(port, Head(), std::chrono::milliseconds(200), 1500, [](int) { return Cycle(); }) {}
    bool Connected() const { return m_Monitor.Connected(); }
    void Stop() { m_Monitor.Stop(); }
    Bytes Received() const { return m_Monitor.Received(); }

private:
    static kvmon::PacketHead Head() {
        kvmon::PacketHead head;
        head.machineId = kAnalgesiaBed;
        head.typeByte = 0x41;
        return head;
    }
    static std::vector<Bytes> Cycle() {
        kvmon::RealTimeRecord record;
        record.bed = kAnalgesiaBed;
        record.subItems = {kvmon::FhrItem({140}), kvmon::TocoItem(20), kvmon::StatusItem(1)};
        return {kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)})};
    }
    kvmon::TPacedMonitor m_Monitor;
};

class MonitorAnalgesiaRoad : public TClientOnServer {
protected:
    void SetUp() override {
        RegisterMonitoringForms();
        ASSERT_NO_FATAL_FAILURE(
            StartServer("monitoranalgesia",
                        "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                        "(104, '4', 'B4', '1', 0);"
                        "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 104);"));
        ASSERT_TRUE(m_Echoes.Connect(m_Server->Settings().ClientPort));
        ASSERT_TRUE(m_Echoes.Login("admin", "admin"));
        // Shown once logged in: the first show lays out the tile groups.
        ASSERT_NO_FATAL_FAILURE(StartClient("[System]\nMonitorCount=4", QSize(1400, 900)));
        m_Unit = std::make_unique<TAnalgesiaUnit>(m_Server->Settings().MachinePort);
        ASSERT_TRUE(m_Unit->Connected());
        ASSERT_TRUE(PumpUntil(
            [&] {
                m_Window = LiveWindow();
                return m_Window && m_Window->Document()->IsRecording() &&
                       m_Window->Document()->DocWritePos() > 5;
            },
            90000))
            << ClientLogText().right(3000).toStdString() << "\nSERVER\n"
            << m_Server->LogText().substr(0, 6000);
    }
    void TearDown() override {
        TMonitorTimers::SetHook({});
        if (m_Unit) m_Unit->Stop();
        StopAll();
    }
    TfrmMonitorForm* LiveWindow() const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == kAnalgesiaBed) return w;
        return nullptr;
    }
    bool UnitGets(const Bytes& record, size_t count = 1, int timeoutMs = 15000) {
        return PumpUntil([&] { return AnalgesiaCount(m_Unit->Received(), record) >= count; }, timeoutMs);
    }
    // True once the other client got a message starting with these bytes.
    bool OtherClientGets(const Bytes& head, int timeoutMs = 15000) {
        return PumpUntil(
            [&] {
                for (const kvtest::TReceived& r : m_Echoes.Collect(20))
                    if (r.Bytes.size() >= head.size() &&
                        std::equal(head.begin(), head.end(), r.Bytes.begin()))
                        return true;
                return false;
            },
            timeoutMs);
    }
    // The server asks the unit for its state (unit command 0x41) after each bed command 5 or 6.
    size_t StateQueries() const {
        return AnalgesiaCount(m_Unit->Received(),
                              {0x81, 0x15, kAnalgesiaBed, 0x0A, 0, 1, 0x10, 0x06, 0xAA, 0x04, 0x41});
    }
    // The record is filed: its document row names a patient.
    void FileRecord() {
        TClientDataSet* document = m_Window->Document()->CdsDocument();
        if (!document->Active()) {
            document->FieldDefs().Clear();
            document->FieldDefs().Add(QStringLiteral("p_id"), ftString, 20);
            document->CreateDataSet();
            document->Append();
        } else {
            document->Edit();
        }
        document->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("1001"));
        document->Post();
    }
    bool RampsRunning() const {
        return m_Window->Analgesia->TimerLoopValueA->isActive() ||
               m_Window->Analgesia->TimerLoopValueB->isActive() ||
               m_Window->Analgesia->TimerLoopValueC->isActive();
    }

    kvtest::TScriptedClient m_Echoes;
    std::unique_ptr<TAnalgesiaUnit> m_Unit;
    TfrmMonitorForm* m_Window = nullptr;
};

TEST_F(MonitorAnalgesiaRoad, StartRampPauseAndStopReachTheUnit) {
    TfrmMonitorForm* w = m_Window;
    TBedDocument* doc = w->Document();
    FileRecord();
    ASSERT_EQ(doc->AnalgesiaState(), 0);

    w->ImageStartClick();
    EXPECT_TRUE(UnitGets(AnalgesiaRecord({0x10, 0x06, 0xAA, 0x04, 0x08, 0x04, 0x10, 0x55})));
    // The server got bed command 6: it asks the unit for its state before it answers.
    EXPECT_TRUE(PumpUntil([&] { return StateQueries() >= 1; }, 15000));
    // The start's echo, as the dispatcher hands it on, leaves this window's ramp alone.
    ASSERT_TRUE(PumpUntil([&] { return m_Window->Analgesia->m_Ramp[0].Value >= 3; }, 15000));
    w->StartAnalgesiaLoopTimers();
    EXPECT_FALSE(w->Analgesia->m_AnalgesiaStartedHere);
    // One value a second per channel, 0 to 20, on commands 16, 14 and 15.
    const auto started = std::chrono::steady_clock::now() - std::chrono::seconds(3);
    for (std::uint8_t command : {16, 14, 15})
        EXPECT_TRUE(UnitGets(AnalgesiaRecord(IntensityFrame(command, 20)), 1, 60000)) << int(command);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(seconds, 17.0);
    const Bytes got = m_Unit->Received();
    for (std::uint8_t command : {16, 14, 15}) {
        long last = -1;
        for (std::uint8_t v = 0; v <= 20; ++v) {
            const Bytes r = AnalgesiaRecord(IntensityFrame(command, v));
            // The echo of bed command 6 left this window's ramp alone: each value once.
            EXPECT_EQ(AnalgesiaCount(got, r), 1u) << int(command) << " " << int(v);
            const long at = std::search(got.begin(), got.end(), r.begin(), r.end()) - got.begin();
            EXPECT_GT(at, last);
            last = at;
        }
        EXPECT_EQ(AnalgesiaCount(got, AnalgesiaRecord(IntensityFrame(command, 21))), 0u);
    }
    EXPECT_FALSE(RampsRunning());
    EXPECT_FALSE(w->Analgesia->m_AnalgesiaStartedHere);

    // Running: the start button pauses with the two state bytes, and the ramps stop.
    doc->SetAnalgesiaState(1);
    doc->SetAnalgesiaStateParam(0, 3);
    doc->SetAnalgesiaStateParam(1, 9);
    w->StartAnalgesiaLoopTimers();
    ASSERT_TRUE(RampsRunning());
    w->ImageStartClick();
    const Bytes pause = {0x10, 0x08, 0xAA, 0x06, 0x40, 0x02, 0x03, 0x09, 0x54, 0x55};
    EXPECT_TRUE(UnitGets(AnalgesiaRecord(pause)));
    // Bed command 7: the server tells every client of the pause.
    EXPECT_TRUE(OtherClientGets({1, 146, kAnalgesiaBed}));
    EXPECT_FALSE(RampsRunning());

    // "停止镇痛" stops the output and its ramps.
    w->StartAnalgesiaLoopTimers();
    ASSERT_TRUE(RampsRunning());
    const size_t queries = StateQueries();
    w->ImageStopClick();
    EXPECT_TRUE(UnitGets(AnalgesiaRecord({0x10, 0x06, 0xAA, 0x04, 0x01, 0x00, 0x05, 0x55})));
    // Bed command 5: the server asks the unit for its state again.
    EXPECT_TRUE(PumpUntil([&] { return StateQueries() > queries; }, 15000));
    EXPECT_FALSE(RampsRunning());
}

TEST_F(MonitorAnalgesiaRoad, AStopOfMonitoringEndsARunningRamp) {
    // A quick ramp: a value every 20 ms per channel, still climbing when the stop comes.
    TMonitorTimers::SetHook(
        [](const char* timer, int ms) { return std::strncmp(timer, "TimerLoopValue", 14) == 0 ? 20 : ms; });
    TfrmMonitorForm* w = m_Window;
    w->Document()->SetHasAnalgesia(true);
    FileRecord();
    w->ImageStartClick();
    // The server answered bed command 6 with its state query at the unit.
    ASSERT_TRUE(PumpUntil([&] { return StateQueries() >= 1; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return w->Analgesia->m_Ramp[0].Value >= 3; }, 15000));
    ASSERT_TRUE(RampsRunning());
    m_Boxes.SetAnswer(QMessageBox::Ok);
    const size_t queries = StateQueries();
    w->StopMonitor();
    EXPECT_FALSE(RampsRunning());
    // The server answers bed command 5 the same way; a ramp left running would have gone on meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return StateQueries() > queries; }, 15000));
    // A unit record on the same link: once the unit has it, it has everything sent before.
    const std::uint8_t ask[3] = {3, 1, kAnalgesiaBed};
    const Bytes asked = {0x81, 0x13, kAnalgesiaBed, 0x05, 0x00, 0x01, 3, 1, kAnalgesiaBed, 0x09};
    const size_t asks = AnalgesiaCount(m_Unit->Received(), asked);
    ASSERT_TRUE(m_Main->m_SocketClient->Send(
        MonitorMessages::UnitRelay(GetGlobalMemPool(), kAnalgesiaBed, 0x13, ask, 3).Get()));
    ASSERT_TRUE(UnitGets(asked, asks + 1));
    const Bytes stopped = AnalgesiaRecord({0x10, 0x06, 0xAA, 0x04, 0x01, 0x00, 0x05, 0x55});
    const Bytes got = m_Unit->Received();
    const auto stopAt = std::search(got.begin(), got.end(), stopped.begin(), stopped.end());
    ASSERT_NE(stopAt, got.end());
    const Bytes after(stopAt, got.end());
    // Once the output stopped no channel rises again.
    for (std::uint8_t command : {16, 14, 15})
        for (int v = 1; v <= 20; ++v)
            EXPECT_EQ(AnalgesiaCount(after, AnalgesiaRecord(IntensityFrame(command, static_cast<std::uint8_t>(v)))),
                      0u)
                << int(command) << " " << v;
}

}  // namespace

// The patient-document editor over the live analgesia bed: the chosen
// prescription and the mode reach the unit through the server's relay, the
// energy settings come back as the server's broadcast to every client, and
// the auto-stop time is what the server then reports for the bed.
TEST_F(MonitorAnalgesiaRoad, TheEditorsPrescriptionEnergyAndAutoStopGoThroughTheServer) {
    TBedDocument* doc = m_Window->Document();
    auto* editor = new TFrmDocumentInfo(m_Main.get());  // the main window's, on its link
    editor->m_BedDocument = doc;
    for (int n = 1; n <= 10; ++n) editor->ComboBox4->addItem(QStringLiteral("处方") + QString::number(n));

    editor->ComboBox4->setCurrentIndex(2);
    editor->CheckDiagnosisOne->setChecked(true);
    editor->Button6Click();
    ASSERT_TRUE(UnitGets(AnalgesiaRecord({0x10, 0x07, 0xAA, 0x05, 0x16, 0x01, 0x03, 0x1F, 0x55})))
        << m_Server->LogText().substr(0, 4000);
    ASSERT_TRUE(UnitGets({0x81, 0x13, kAnalgesiaBed, 0x05, 0, 1, 0x37, 0x01, 0x00, 0x39})) << "the mode, kind 19";

    editor->EnergyLimit->setValue(35);
    editor->Button7Click();
    EXPECT_EQ(editor->EnergyLimit->value(), 30);
    ASSERT_TRUE(OtherClientGets({2, 18, 2, 3, 30, kAnalgesiaBed}));
    TClientConfig* config = m_Main->m_ClientConfig;
    config->BedEnergyLimit[kAnalgesiaBed] = 0;
    ASSERT_TRUE(m_Echoes.Send({2, 18, 2, 3, 25, kAnalgesiaBed})) << "another client's setting";
    ASSERT_TRUE(PumpUntil([&] { return config->BedEnergyLimit[kAnalgesiaBed] == 25; }, 15000));

    editor->AutoStopMinutes->setValue(90);
    editor->BtnAlterAutoStopMinutesClick();
    EXPECT_EQ(editor->Label24->text(), QStringLiteral("监护90分钟停止"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            (void)m_Echoes.Send({2, 3, 5, kAnalgesiaBed, 3});
            for (const kvtest::TReceived& r : m_Echoes.Collect(200))
                if (r.Bytes == kvtest::TBytes{2, 3, 5, kAnalgesiaBed, 3, 90, 0, 0, 0}) return true;
            return false;
        },
        15000));
    delete editor;
}
