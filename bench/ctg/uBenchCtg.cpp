// Speed of the CTG analysis: one typical window, adversarial windows and a
// 48-hour record analysed window by window. Each reports its ratio to the
// target time (below 1 is within target).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "uAnalyseAlgorithm.h"
#include "uCtgTraces.h"

namespace ctg_bench {

using kvtest::TCtgRecord;
// Times the analysis engine on generated records: an ordinary window, four windows meant to be
// hard for it, and a full 48-hour record cut into 48 windows. Each benchmark builds its record and
// engine first and reuses them in every pass, so only the analysis is timed. Report turns the
// elapsed time into milliseconds per pass and a ratio to that benchmark's own target. One window
// is 4,500 samples, an hour at this sampling rate.
constexpr int kWindow = 4500;

// Lays events over a flat baseline at fixed spacings, so their number grows with the length: 4,500
// samples get 7 contractions, 9 rises and 2 drops. The loop limits stop new events close to the
// end of the record.
std::unique_ptr<TCtgRecord> TypicalRecord(int length) {
    auto r = std::make_unique<TCtgRecord>();
    r->Baseline(0, length, 140);
    r->Tone(0, length, 10);
    for (int c = 400; c + 60 < length; c += 600) r->Contraction(c, 80, 50);
    for (int a = 250; a + 40 < length; a += 500) r->Rise(a, 31, 20, 140);
    for (int d = 1900; d + 100 < length; d += 1800) r->Drop(d - 45, 45, 45, 30, 140);
    return r;
}

std::unique_ptr<TCtgRecord> Adversarial(int kind) {
    auto r = std::make_unique<TCtgRecord>();
    r->Baseline(0, kWindow, 140);
    r->Tone(0, kWindow, 10);
    switch (kind) {
        case 0:  // +20 bpm plateau over the second half
            r->Baseline(kWindow / 2, kWindow / 2, 160);
            break;
        case 1:  // a drop that never returns
            // From sample 1,500 to the end, 3,000 samples at 95.
            r->Baseline(kWindow / 3, kWindow - kWindow / 3, 95);
            break;
        case 2: {  // +-35 bpm noise on FHR and TOCO
            // A fixed seed gives the same noise in every run, so that figures can be compared. The
            // unsigned arithmetic wraps at 32 bits by definition.
            uint32_t seed = 12345;
            for (int i = 0; i < kWindow; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Gives 105 to 175, which is 140 +-35; the toco takes other bits of the same
                // number and lies between 10 and 69.
                r->fhr[0][i] = static_cast<uint8_t>(105 + (seed >> 16) % 71);
                r->toco[i] = static_cast<uint8_t>(10 + (seed >> 8) % 60);
            }
            break;
        }
        default:  // long gaps of no value
            // Three gaps of 600 samples, at 300, 1,500 and 2,700, leave 40% of the window without
            // a value. A fourth at 3,900 would reach the end and is left out.
            for (int g = 300; g + 600 < kWindow; g += 1200)
                for (int i = g; i < g + 600; ++i) r->fhr[0][i] = r->toco[i] = 255;
            break;
    }
    return r;
}

void Report(benchmark::State& state, std::chrono::steady_clock::duration elapsed, double targetMs) {
    // The average over all passes: 300 ms for 200 passes is 1.5 ms, or 0.75 of a 2 ms target.
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / state.iterations();
    state.counters["ms"] = ms;
    state.counters["ratio_to_target"] = ms / targetMs;
}

void BM_TypicalWindow(benchmark::State& state) {
    auto r = TypicalRecord(kWindow);
    const TAnalyseDocument doc = r->Document();
    TAnalyseAlgorithm engine;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(engine.Analyse(doc, 1, 0, kWindow));
    Report(state, std::chrono::steady_clock::now() - t0, 2.0);
}
BENCHMARK(BM_TypicalWindow)->Unit(benchmark::kMillisecond);

void BM_AdversarialWindow(benchmark::State& state) {
    auto r = Adversarial(static_cast<int>(state.range(0)));
    const TAnalyseDocument doc = r->Document();
    TAnalyseAlgorithm engine;
    static const char* names[] = {"plateau +20", "drop never returns", "noise +-35", "gaps of 255"};
    // The names are in the order of the cases in Adversarial; a new case needs an entry here and a
    // wider range in the registration.
    state.SetLabel(names[state.range(0)]);
    TAnalyseWindow window{doc.fhr[0], doc.toco, doc.marks, kWindow + 1, 0, 0};
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Both entry points: the gaps window would be refused by Analyse.
        benchmark::DoNotOptimize(engine.Analyse(doc, 1, 0, kWindow));
        benchmark::DoNotOptimize(engine.AnalyseWindow(window));
    }
    // Each pass makes two engine calls, so half the time is the mean of one: 12 ms a pass counts
    // as 6 ms, a ratio of 0.6.
    Report(state, (std::chrono::steady_clock::now() - t0) / 2, 10.0);
}
BENCHMARK(BM_AdversarialWindow)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Record48Hours(benchmark::State& state) {
    auto r = TypicalRecord(TAnalyseDocument::kChannelPoints);
    const TAnalyseDocument doc = r->Document();
    TAnalyseAlgorithm engine;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The windows follow each other without overlap and cover 48 x 4,500 = 216,000 samples.
        for (int w = 0; w < 48; ++w) benchmark::DoNotOptimize(engine.Analyse(doc, 1, w * kWindow, kWindow));
    }
    // The 50 ms are for the whole record, which leaves about 1 ms a window.
    Report(state, std::chrono::steady_clock::now() - t0, 50.0);
}
BENCHMARK(BM_Record48Hours)->Unit(benchmark::kMillisecond);

}  // namespace ctg_bench

BENCHMARK_MAIN();
