// The alarm processor on an injected clock driving real views: a CTG
// monitoring window over a bed document with open alarms, and a
// multi-parameter tile and window registered with the intake.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "KVImagePanel.h"
#include "uBedDocTestSupport.h"
#include "uClientBaseForm.h"
#include "uDataProcessorUser.h"
#include "uMemPool.h"
#include "uMonitorForm.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uParamIntake.h"
#include "uParamMessages.h"
#include "uParamMonitorForm.h"
#include "uParamPanel.h"
#include "uPumpUntil.h"
#include "uWarnProcessor.h"

namespace {

bool AlarmViewsPump(const std::function<bool()>& done, int timeoutMs = 15000) {
    return kvtest::PumpEventsUntil(done, timeoutMs);
}

// What the dispatcher gives the processor, over one bed document, one
// window and the intake's slots.
class TAlarmViewsSource : public IWarnSource {
public:
    TBedDocument* Doc = nullptr;
    IMonitorWindow* Window = nullptr;
    IParamAlarmSlots* Params = nullptr;

    bool BedState(int bed, TBedState& state) const override {
        if (!Doc || bed != Doc->BedNo()) return false;
        state.Recording = Doc->IsRecording();
        state.AlarmOn = Doc->WarnActive() != 0;
        state.HasHigh = Doc->OpenWarnCount(0) > 0;
        state.HasMid = Doc->OpenWarnCount(1) > 0;
        state.HasLow = Doc->OpenWarnCount(2) > 0;
        return true;
    }
    void BedAlarms(int, TBedAlarms& alarms) const override {
        auto items = [this](int table) {
            std::vector<TAlarmItem> out;
            for (const auto& [key, entry] : Doc->OpenWarns(table))
                out.push_back({key, entry.Level, entry.Info});
            return out;
        };
        alarms.High = items(0);
        alarms.Mid = items(1);
        alarms.Low = items(2);
    }
    IBedTile* BedTile(int) const override { return nullptr; }
    void LiveWindows(std::vector<std::pair<int, IAlarmWindow*>>& out) const override {
        if (Window && Doc) out.push_back({Doc->BedNo(), Window});
    }
    IParamAlarmSlots* ParamSlots() const override { return Params; }
    int HeartbeatCount() const override { return 0; }
    bool LoggedIn() const override { return true; }
    int AlarmVoiceStatus() const override { return 0; }
    IAlarmSound* AlarmSound() const override { return nullptr; }
};

}  // namespace

class AlarmViews : public ::testing::Test, public IDataProcessorOwner {
protected:
    void SetUp() override {
        m_Processor = std::make_unique<TWarnProcessor>(&m_Source, nullptr, [this] { return m_Now; });
    }
    // One 250 ms slot, its posts delivered.
    void Tick() {
        m_Now += TWarnProcessor::kPeriodMs;
        m_Processor->Poll();
        QCoreApplication::processEvents();
    }
    // Ticks until done holds; at most two text periods and a half.
    bool TickUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 40; ++i) {
            if (done()) return true;
            Tick();
        }
        return done();
    }

    void CtgAlarmsShowAndEnd(bool stop);

    TSysUser* OwnerUser() override { return nullptr; }
    TSocketClient* OwnerSocketClient() override { return nullptr; }
    TClientConfig* OwnerConfig() override { return nullptr; }
    TMemPool* OwnerMemPool() override { return &m_Pool; }
    QObject* OwnerComponent(const QString&) override { return nullptr; }

    std::int64_t m_Now = 250LL * 1000000;
    TMemPool m_Pool;
    TAlarmViewsSource m_Source;
    std::unique_ptr<TWarnProcessor> m_Processor;
};

void AlarmViews::CtgAlarmsShowAndEnd(bool stop) {
    using namespace beddoctest;
    RecordingOwner owner;
    owner.server = false;
    auto dictionary = Dictionary(
        {{"fhr_high", "胎心过速", "胎心率过高", 2, 160}, {"fhr_low", "胎心过缓", "胎心率过低", 2, 110}});
    TBedDocument doc(&owner, dictionary.get(), &m_Pool);
    doc.SetBedNo(3);
    ASSERT_TRUE(doc.StartRecord());
    OpenRecordDataSets(doc);
    doc.SetDocId(QStringLiteral("55"));
    doc.SetFhrCount(2);
    auto fhr = [&] { Feed(doc, 'c', 0, RealTimeRecord({Item(0x11, {140, 140})})); };
    fhr();

    QWidget page;
    page.resize(820, 520);
    TfrmMonitorForm window(nullptr, &page);
    window.setGeometry(0, 0, 800, 500);
    page.show();
    window.MonitorBed(&doc);
    m_Source.Doc = &doc;
    m_Source.Window = &window;
    // The start-up flash of a new binding ends first.
    ASSERT_TRUE(AlarmViewsPump([&] {
        return window.Alarms->WarnPanelHigh->isHidden() && !window.Alarms->TimerCheckWarnColor->isActive();
    }));

    // Channel 1 too fast (level 2 in the dictionary), channel 2 disconnected (unknown: level 3).
    std::vector<std::uint8_t> block = {0x82, 0, 0, 1, 0x20, 3, 1, 1, 4};
    int pos = 0;
    ASSERT_TRUE(doc.ReceiveBedWarn(block.data(), static_cast<int>(block.size()), pos));
    ASSERT_EQ(doc.OpenWarnCount(0), 1u);
    ASSERT_EQ(doc.OpenWarnCount(1), 1u);

    ASSERT_TRUE(TickUntil([&] {
        return !window.Alarms->WarnPanelHigh->isHidden() && !window.Alarms->WarnPanelLow->isHidden();
    }));
    EXPECT_TRUE(window.AlarmActive());
    const auto high = doc.OpenWarns(0).front();
    const auto mid = doc.OpenWarns(1).front();
    EXPECT_EQ(window.Alarms->WarnLabelHigh->text(),
              QString(high.second.Level, QLatin1Char(' ')) + high.second.Info);
    EXPECT_EQ(window.Alarms->WarnLabelHigh->toolTip(), high.first);
    EXPECT_EQ(window.Alarms->WarnLabelLow->text(),
              QString(mid.second.Level, QLatin1Char(' ')) + mid.second.Info);
    EXPECT_EQ(window.Alarms->WarnLabelLow->toolTip(), mid.first);
    EXPECT_EQ(window.Alarms->WarnPanelHigh->Color(), QColor(Qt::red));

    if (stop) {
        EXPECT_TRUE(doc.StopRecord());
        window.ShowMonitorStopped();
        // Kept after the wait for the analysis events (2 s, nobody answers here).
        ASSERT_TRUE(AlarmViewsPump([&] { return window.StoppedDocument() != nullptr; }, 10000));
    } else {
        // Without new reports the spans age out on the points that follow.
        ASSERT_TRUE(AlarmViewsPump([&] {
            fhr();
            return doc.WarnActive() == 0;
        }));
    }
    ASSERT_TRUE(TickUntil([&] { return !window.AlarmActive(); }));
    EXPECT_TRUE(window.Alarms->WarnPanelHigh->isHidden());
    EXPECT_TRUE(window.Alarms->WarnPanelLow->isHidden());
    m_Source = {};
}

// The alarms end by ageing out, or by the stop of the record: a stopped
// window is no live view, so the processor tells it nothing more.
TEST_F(AlarmViews, ACtgWindowShowsTheOpenAlarmsAndHidesThemWhenTheyEnd) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "ageing");
        CtgAlarmsShowAndEnd(stop);
    }
}

TEST_F(AlarmViews, AParamTileBlinksAndItsWindowStepsTheAlarmText) {
    auto dispatcher =
        std::make_unique<TDataProcessorUser>(this, TDataProcessorUser::THeartbeat{3600000, 1000, 0});
    TParamConfig config{QStringLiteral("/nonexistent/ParamConfig.ini")};
    auto intake = std::make_unique<TParamIntake>(dispatcher.get(), this, &config);
    // Only the processor of the test walks the slots.
    dispatcher->SetParamAlarmSlots(nullptr);
    m_Source.Params = intake.get();
    auto node = [](TParamBytes& m) {
        return MemNode{m.data(), static_cast<int32_t>(m.size()), static_cast<int32_t>(m.size()), 1, nullptr};
    };
    TParamBytes status{1, 129, 5, 1};
    MemNode statusNode = node(status);
    intake->ProcessParamStatus(&statusNode);
    TParamDocument* doc = intake->Document(5);
    ASSERT_NE(doc, nullptr);
    // The first data is held until the alarm list comes, then starts the monitoring.
    TEcgItem ecg;
    ecg.HR = 80;
    TParamBytes data = ParamEcgMessage(5, ecg);
    MemNode dataNode = node(data);
    intake->ProcessParamData(&dataNode);
    TParamBytes warnTable = ParamTableReply(5, 107, *ParamWarnTable());
    MemNode warnNode = node(warnTable);
    intake->ProcessParamReply(&warnNode);
    ASSERT_TRUE(doc->Monitoring());

    QWidget group;
    group.resize(300, 200);
    auto* tile = new TParamPanel(&group, doc);
    group.show();
    TfrmParamMonitorForm window(nullptr);
    window.resize(800, 500);
    window.show();
    window.MonitorBed(doc);
    intake->RegisterParamTile(5, tile);
    intake->RegisterParamWindow(&window);
    const QColor normal = tile->TitleColor();

    // Two episodes outside the dictionary (level 3): the window shows one after the other.
    ASSERT_TRUE(doc->UpdateWarn(QStringLiteral("nibp_sbp_high")));
    ASSERT_TRUE(doc->UpdateWarn(QStringLiteral("spo2_low")));
    ASSERT_EQ(doc->HighWarns().size(), 2u);
    ASSERT_TRUE(doc->WarnActive());

    Tick();
    EXPECT_TRUE(tile->AlarmOn());
    // Red on the odd phases, the title's own colour on the even ones.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(m_Processor->BlinkPhase());
        const QColor want = m_Processor->BlinkPhase() % 2 == 1 ? QColor(Qt::red) : normal;
        EXPECT_EQ(tile->panelTitle->palette().color(QPalette::Window), want);
        Tick();
    }

    ASSERT_TRUE(TickUntil([&] { return !window.WarnPanelHigh->isHidden(); }));
    const QString first = window.WarnLabelHigh->text();
    EXPECT_FALSE(first.isEmpty());
    ASSERT_TRUE(TickUntil([&] { return window.WarnLabelHigh->text() != first; }));
    std::vector<QString> infos;
    for (const auto& [key, warn] : doc->HighWarns()) infos.push_back(warn.WarnInfo);
    EXPECT_NE(std::find(infos.begin(), infos.end(), first), infos.end());
    EXPECT_NE(std::find(infos.begin(), infos.end(), window.WarnLabelHigh->text()), infos.end());

    intake->UnregisterParamWindow(&window);
    m_Source.Params = nullptr;
    intake.reset();
    dispatcher.reset();
}
