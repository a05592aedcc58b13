// One tick of the alarm processor over 201 recording beds that all alarm,
// each with a tile, and 16 monitoring windows (target: 2 ms CPU a tick). The
// views record what they are sent, as posting does not wait for a paint.
// And the speech thread: from the announcement handed over to its sound
// reaching the sink (target: 1 s).
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "uAlarmViewFakes.h"
#include "uSpeakThread.h"
#include "uSpeechSink.h"
#include "uWarnProcessor.h"

namespace {

// Measures two separate costs: the processor time of one alarm tick, and the delay from queueing
// an announcement to its sound starting. The tick is driven by a fake source in which 201 beds
// alarm at three levels and whose views merely record what they receive. Its cost is read from the
// calling thread's CPU clock, so waiting and other threads do not count. The speech delay crosses
// threads and is therefore taken from the steady clock, with the end stamped in the sink's
// callback.
double BenchThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Feeds the processor from fixed arrays indexed by bed number. The alarms do not change after
// construction, so ticks differ only by the processor's own state. The window list points into the
// object itself, so an instance must not be copied.
class TBenchBeds : public IWarnSource {
public:
    TBenchBeds() {
        for (int bed = 1; bed <= 201; ++bed) {
            TBedAlarms& a = m_Alarms[bed];
            // Each bed has one high, one middle and two low alarms, 804 in all. The leading digit
            // of the key tells the two low ones apart.
            a.High = {{QString::number(1) + QStringLiteral("fhr_high"), 3, QStringLiteral("胎心过速")}};
            a.Mid = {{QStringLiteral("1fhr_disconnected"), 2, QStringLiteral("胎心信号弱")}};
            a.Low = {{QStringLiteral("1detector_off"), 1, QStringLiteral("探头脱落")},
                     {QStringLiteral("2detector_off"), 1, QStringLiteral("探头脱落")}};
        }
        // The 16 windows show beds 1, 13, 25 and so on up to 181.
        for (int w = 0; w < 16; ++w) m_Windows.push_back({1 + w * 12, &m_WindowViews[w]});
        // What the views record is not the processor's cost: room for every tick up front.
        for (TRecTile& tile : m_Tiles) {
            tile.Posts.reserve(4000);
            tile.Texts.reserve(400);
        }
        for (TRecWindow& window : m_WindowViews) {
            window.Posts.reserve(4000);
            window.Texts.reserve(400);
        }
    }
    // Refuses numbers below 1. The upper end is left to the caller: BedAlarms and BedTile index
    // arrays of kBedCount entries.
    bool BedState(int bed, TBedState& state) const override {
        if (bed < 1) return false;
        state = {true, true, true, true, true};
        return true;
    }
    void BedAlarms(int bed, TBedAlarms& alarms) const override { alarms = m_Alarms[bed]; }
    IBedTile* BedTile(int bed) const override { return bed >= 1 ? &m_Tiles[bed] : nullptr; }
    void LiveWindows(std::vector<std::pair<int, IAlarmWindow*>>& out) const override {
        // Appends to the caller's list and does not clear it.
        out.insert(out.end(), m_Windows.begin(), m_Windows.end());
    }
    // With no parameter slots here and no alarm sound below, the figure holds no cost for either.
    IParamAlarmSlots* ParamSlots() const override { return nullptr; }
    int HeartbeatCount() const override { return 0; }
    bool LoggedIn() const override { return true; }
    int AlarmVoiceStatus() const override { return 1; }
    IAlarmSound* AlarmSound() const override { return nullptr; }

private:
    TBedAlarms m_Alarms[kBedCount];
    // Mutable because the const getters hand out views that the processor writes to.
    mutable TRecTile m_Tiles[kBedCount];
    mutable TRecWindow m_WindowViews[16];
    std::vector<std::pair<int, IAlarmWindow*>> m_Windows;
};

void BM_TickOf201AlarmingBeds(benchmark::State& state) {
    TBenchBeds beds;
    TWarnProcessor processor(&beds);
    double cpu = 0;
    double worst = 0;
    for (auto _ : state) {
        // The clock is read right around the tick, which keeps the loop's own bookkeeping out of
        // the sum.
        const double t0 = BenchThreadCpuMicros();
        processor.OnTick();
        const double spent = BenchThreadCpuMicros() - t0;
        cpu += spent;
        worst = std::max(worst, spent);
    }
    // A mean of 1,600 us gives cpu_ms 1.6 and a ratio of 0.8. The worst tick is reported beside it
    // because a mean over many light ticks hides a rare heavy one.
    const double mean = cpu / static_cast<double>(state.iterations());
    constexpr double kTargetMicros = 2000;
    state.counters["cpu_ms"] = mean / 1000.0;
    state.counters["worst_ms"] = worst / 1000.0;  // a text tick
    state.counters["ratio_to_target"] = mean / kTargetMicros;
    state.counters["worst_ratio"] = worst / kTargetMicros;
}
// The fixed count also bounds what the views record. With many more ticks the room reserved in
// TBenchBeds could run out and reallocation would enter the figure.
BENCHMARK(BM_TickOf201AlarmingBeds)->Iterations(1600)->Unit(benchmark::kMicrosecond);

void BM_AnnouncementToSound(benchmark::State& state) {
    QTemporaryDir folder;
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    // Written in the sink's callback and read here, hence atomic. Zero means that no sound has
    // started yet.
    std::atomic<std::int64_t> started{0};
    sink->SetOnStart([&](const QString&) {
        started = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    });
    // Declared last and so destroyed first, while the callback's target still exists.
    TSpeakThread speech(sink);
    double total = 0, worst = 0;
    int bed = 1;
    for (auto _ : state) {
        // Cleared before the text is queued; a stamp left from the previous pass would end the
        // wait at once.
        started = 0;
        const std::int64_t t0 = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
        // The bed number changes, so no two texts are equal. The loop at the end of the pass waits
        // until the thread is idle, so the next text does not queue behind this one.
        speech.AddText(QStringLiteral("第%1床监护时间到").arg(bed++));
        // Gives up after 20,000 sleeps of 500 us, at least 10 s. The length of a sleep does not
        // blur the figure, as the end time comes from the callback's stamp.
        for (int i = 0; i < 20000 && started.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
        const double spent = static_cast<double>(started.load() - t0);
        total += spent;
        worst = std::max(worst, spent);
        while (speech.Speaking() || speech.Queued()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    constexpr double kTargetMicros = 1e6;
    state.counters["start_ms"] = total / static_cast<double>(state.iterations()) / 1000.0;
    state.counters["worst_ms"] = worst / 1000.0;
    // Uses the worst pass and not the mean: the target is a limit for each announcement.
    state.counters["ratio_to_target"] = worst / kTargetMicros;
}
BENCHMARK(BM_AnnouncementToSound)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
