// The engine as the forms and the automatic analysis call it.
#include <gtest/gtest.h>

#include <memory>

#include "uAnalyseAlgorithm.h"
#include "uCtgTraces.h"

namespace {

using kvtest::TCtgRecord;

// 40 minutes at 140 bpm: four contractions 600 samples apart, three
// accelerations of +20 bpm for 25 s, one late deceleration after the last
// contraction.
std::unique_ptr<TCtgRecord> FortyMinutes() {
    // Samples come 75 to the minute, 0.8 s apart, so 3000 of them make 40 minutes and a rise of 31
    // samples lasts 24.8 s. The tests below compute their expected peaks from these fixed
    // positions, so moving an event here means changing the numbers there.
    auto r = std::make_unique<TCtgRecord>();
    r->Baseline(0, 3000, 140);
    r->Tone(0, 3000, 10);
    for (int c : {400, 1000, 1600, 2200}) r->Contraction(c, 80, 50);
    for (int a : {300, 800, 1300}) r->Rise(a, 31, 20, 140);
    // The fall takes 45 samples from 2205, which puts the nadir at 2250: 50 samples, or 40 s,
    // after the contraction peak at 2200. This delay is what makes the deceleration late rather
    // than early.
    r->Drop(2205, 45, 45, 30, 140);
    return r;
}

TEST(AnalyseAlgorithm, FortyMinuteRecordYieldsItsEvents) {
    auto r = FortyMinutes();
    TAnalyseAlgorithm engine;
    ASSERT_EQ(engine.Analyse(r->Document(), 1, 0, 3000), 1);
    const ansisRESULTNew& res = *engine.GetResult();
    EXPECT_EQ(res.analysedMinutes, 40);
    EXPECT_EQ(res.endMinute, 40);
    EXPECT_NEAR(res.fhrBaseline, 140, 1);
    EXPECT_EQ(res.tocoBaseline, 10);

    ASSERT_EQ(res.contraction.units.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        const STU_UnitInfo& u = res.contraction.units[c];
        EXPECT_NEAR(u.peak, 400 + 600 * c, 4);
        EXPECT_LT(u.start, u.peak);
        EXPECT_GT(u.end, u.peak);
        EXPECT_EQ(u.amplitude, 50);
        EXPECT_EQ(u.kind, 255);
    }
    EXPECT_EQ(res.contractionCount, 4);
    EXPECT_EQ(res.contractionAmplitude, 50);
    // The interval is in minutes: 600 / 75 = 8.
    EXPECT_EQ(res.contractionInterval, 8);  // 600 samples
    EXPECT_EQ(res.contraction.meanDuration, res.contractionDuration);

    ASSERT_EQ(res.acceleration.units.size(), 3u);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(res.acceleration.units[a].peak, 300 + 500 * a + 3, 10);
        EXPECT_EQ(res.acceleration.units[a].amplitude, 20);
    }
    EXPECT_EQ(res.acceleration.count, 3);
    EXPECT_EQ(res.acceleration.withoutContraction + res.acceleration.withContraction, 3);
    EXPECT_EQ(res.acceleration.meanAmplitude, 20);

    EXPECT_EQ(res.decelCount, 1);
    EXPECT_EQ(res.lateDecelCount, 1);
    // Together with a decelCount of 1, the zero sum shows that the deceleration was counted as
    // late and under no other kind.
    EXPECT_EQ(res.earlyDecelCount + res.variableDecelCount + res.prolongedDecelCount + res.otherDecelCount,
              0);
    ASSERT_EQ(res.deceleration.units.size(), 1u);
    EXPECT_EQ(res.deceleration.units[0].kind, 1);
    EXPECT_NEAR(res.deceleration.units[0].peak, 2250, 2);
    ASSERT_EQ(res.deceleration3Min.units.size(), 1u);
    EXPECT_EQ(res.deceleration3Min.units[0].kind, 1);
    // The per-sample array holds kind + 1 at the nadir, which leaves 0 free to mean that no
    // deceleration has its nadir there. Late is kind 1 and so reads 2.
    EXPECT_EQ(engine.GetDecelKinds()[res.deceleration.units[0].peak], 2);

    // Series: value s covers the first 750 + 150 s samples; 0 past 40 minutes.
    const int32_t* contractions = engine.GetContractionSeries();
    const int32_t* accs = engine.GetAccSeries();
    const int32_t* decels = engine.GetDecelSeries();
    for (int s = 0; s < kAnalyseSeriesLength; ++s) {
        // Value 0 covers the first 10 minutes and each further value 2 minutes more. At s = 15 the
        // window is exactly 3000 and still counts; s = 16 gives 3150, past the span, and must be
        // 0.
        const int window = 750 + 150 * s;
        if (window > 3000) {
            EXPECT_EQ(contractions[s], 0);
            EXPECT_EQ(accs[s], 0);
            EXPECT_EQ(engine.GetBaselineSeries()[s], 0);
            continue;
        }
        int c = 0, a = 0, d = 0;
        // The expected counts are rebuilt from the unit lists, adding 1 for each peak inside the
        // window. With contraction peaks near 400 and 1000, the 750-sample window holds one and
        // the 1050-sample window (s = 2) holds two. A peak on the window's end belongs to the next
        // value.
        for (const auto& u : res.contraction.units) c += u.peak < window;
        for (const auto& u : res.acceleration.units) a += u.peak < window;
        for (const auto& u : res.deceleration.units) d += u.peak < window;
        EXPECT_EQ(contractions[s], c) << s;
        EXPECT_EQ(accs[s], a) << s;
        EXPECT_EQ(decels[s], d) << s;
        EXPECT_NEAR(engine.GetBaselineSeries()[s], 140, 1) << s;
    }
    EXPECT_EQ(res.baseline.minuteBaselines.size(), 40u);
    // One fewer than the baselines: the last minute gets a baseline but no variability amplitude.
    EXPECT_EQ(res.variability.minuteAmplitudes.size(), 39u);
    EXPECT_GT(res.ltvAmplitude, 5);
    EXPECT_LT(res.ltvAmplitude, 12);
    EXPECT_GT(res.stv, 0.0f);
    EXPECT_EQ(res.signalLossPercent, 0);
    EXPECT_EQ(res.criterionEndSignal, 1);
    EXPECT_EQ(res.criterionNoEndDecel, 1);
    EXPECT_EQ(res.criterionLostBeats, 1);
    EXPECT_EQ(res.movementCount, 0);
    // Derived criteria: three accelerations count as movement; no minute of
    // 25 bpm range means no high variation, so not all criteria are met.
    EXPECT_EQ(res.criterionMovements, 1);
    EXPECT_EQ(res.criterionHighVariation, 0);
    EXPECT_EQ(res.criterionBaselineRange, 1);
    // The limit is strict, so an stv of exactly 4.5 does not meet it. The test follows the
    // computed stv instead of fixing its value for this record.
    EXPECT_EQ(res.criterionStv, res.stv > 4.5f ? 1 : 0);
    EXPECT_EQ(res.criteriaMet, 0);
}

// Looks at a choice of fields that a good run fills. The check on criterionLostBeats matters
// because a run with few lost beats sets it to 1, so 0 shows that the flags were reset and not
// just the lists.
bool ResultIsEmpty(const ansisRESULTNew& r) {
    return r.fhrBaseline == 0 && r.tocoBaseline == 0 && r.analysedMinutes == 0 && r.contractionCount == 0 &&
           r.contraction.units.empty() && r.acceleration.units.empty() && r.deceleration.units.empty() &&
           r.baseline.minuteBaselines.empty() && r.criterionLostBeats == 0 && r.criteriaMet == 0;
}

struct RefusalCase {
    const char* name;
    int lost;  // samples of no value at the start of the span
    int length;
    int start;
    int channel;
    int fhrCount;
    uint8_t expected;
};

class AnalyseRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(AnalyseRefusal, RefusesOrRuns) {
    const RefusalCase& c = GetParam();
    auto r = FortyMinutes();
    r->fhrCount = c.fhrCount;
    r->Baseline(0, 4500, 140, 1);
    // Gives the last 3000 of the channel's 216000 samples (48 hours) a signal, for the case whose
    // span ends exactly at the channel's end.
    r->Baseline(216000 - 3000, 3000, 140);
    // Channels count from 1 in Analyse, so channel 1 is fhr[0]. The max keeps a negative start
    // from becoming an index before the array.
    for (int i = 0; i < c.lost; ++i) r->fhr[0][std::max(c.start, 0) + i] = 255;
    // The first run takes samples 0 to 2999 whatever the case. With 1667 lost its ratio is 1667 *
    // 10000 / 3000 = 5556, so that case is already refused here; with 1000 lost it is 3333 and the
    // run succeeds.
    TAnalyseAlgorithm engine;
    // A good run first, so that a refusal has something to empty.
    ASSERT_EQ(engine.Analyse(r->Document(), 1, 0, 3000), c.lost > 1500 ? 0 : 1);
    ASSERT_EQ(engine.Analyse(r->Document(), c.channel, c.start, c.length), c.expected) << c.name;
    if (c.expected == 0) {
        EXPECT_TRUE(ResultIsEmpty(*engine.GetResult()));
    }
}

// The cases sit in pairs around the limits. The loss ratio is in ten-thousandths, rounded down:
// 1000 of 2000 gives 5000 and runs, 1667 of 3333 gives 5001 and is refused. A start of 216000 -
// 2999 with 3000 samples reaches one sample past the channel, while 216000 - 3000 just fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyseRefusal,
    testing::Values(RefusalCase{"ratio 5000", 1000, 2000, 0, 1, 1, 1},
                    RefusalCase{"ratio 5001", 1667, 3333, 0, 1, 1, 0},
                    RefusalCase{"channel the document lacks", 0, 3000, 0, 3, 2, 0},
                    RefusalCase{"second channel", 0, 3000, 0, 2, 2, 1},
                    RefusalCase{"channel 0", 0, 3000, 0, 0, 3, 0}, RefusalCase{"length 0", 0, 0, 0, 1, 1, 0},
                    RefusalCase{"length 4501", 0, 4501, 0, 1, 1, 0},
                    RefusalCase{"negative start", 0, 3000, -1, 1, 1, 0},
                    RefusalCase{"past the channel", 0, 3000, 216000 - 2999, 1, 1, 0},
                    RefusalCase{"up to the channel's end", 0, 3000, 216000 - 3000, 1, 1, 1},
                    RefusalCase{"one sample", 0, 1, 0, 1, 1, 1}),
    [](const auto& info) {
        // GoogleTest takes letters, digits and underscores in these names and needs them unique,
        // so two case names must not differ in spaces or punctuation alone.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(AnalyseAlgorithm, LossRatioCountsTheWholeLoadedLength) {
    // 2238 samples analyse as 29 minutes but the ratio covers all of them.
    auto r = FortyMinutes();
    // 29 minutes are 2175 samples, so the 63 lost ones all fall in the unfinished thirtieth
    // minute. Counted over whole minutes the ratio would be 0; over the loaded length it is 630000
    // / 2238 = 281.
    for (int i = 2175; i < 2238; ++i) r->fhr[0][i] = 255;
    TAnalyseAlgorithm engine;
    ASSERT_EQ(engine.Analyse(r->Document(), 1, 0, 2238), 1);
    EXPECT_EQ(engine.GetResult()->analysedMinutes, 29);
    EXPECT_EQ(engine.GetSignalLossRatio(1), 63 * 10000 / 2238);
}

TEST(AnalyseAlgorithm, NoValueMakesNoEvents) {
    // FHR with minutes of 255 between, TOCO and marks 255 throughout: the
    // mark 255 carries the movement bits and must not count as movements.
    TCtgRecord r;
    r.Baseline(0, 3000, 140);
    // Five gaps of 150 samples lose 750 of 3000, a ratio of 2500, so the run is accepted and the
    // gaps reach the event searches.
    for (int g = 150; g < 3000; g += 600)
        for (int i = g; i < g + 150; ++i) r.fhr[0][i] = 255;
    std::fill(r.marks.begin(), r.marks.end(), 255);
    TAnalyseAlgorithm engine;
    ASSERT_EQ(engine.Analyse(r.Document(), 1, 0, 3000), 1);
    const ansisRESULTNew& res = *engine.GetResult();
    EXPECT_EQ(res.movementCount, 0);
    EXPECT_EQ(res.contractionCount, 0);
    EXPECT_EQ(res.acceleration.count, 0);
    EXPECT_EQ(res.decelCount, 0);
    EXPECT_EQ(res.tocoBaseline, 0);
    EXPECT_NEAR(res.fhrBaseline, 140, 1);
    // Each input mark of 255 has this bit set, so a clear bit shows that no value was not passed
    // on as a movement.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(engine.GetWorkArray()[i].marks & 0x20, 0) << i;
}

TEST(AnalyseAlgorithm, OneTocoSampleAndTinySpansRunClean) {
    TCtgRecord r;
    r.Baseline(0, 3000, 140);
    std::fill(r.toco.begin(), r.toco.begin() + 3000, 0);
    r.toco[1200] = 40;
    TAnalyseAlgorithm engine;
    ASSERT_EQ(engine.Analyse(r.Document(), 1, 0, 3000), 1);
    EXPECT_GE(engine.GetResult()->tocoBaseline, 0);
    EXPECT_LE(engine.GetResult()->tocoBaseline, 40);
    // Minutes are rounded down: 1 and 74 samples give 0, 75 and 149 give 1, 187 gives 2. A span
    // shorter than a minute still returns 1, with no analysed minutes.
    for (int length : {1, 74, 75, 149, 187}) {
        ASSERT_EQ(engine.Analyse(r.Document(), 1, 0, length), 1) << length;
        EXPECT_EQ(engine.GetResult()->analysedMinutes, length / 75);
        EXPECT_EQ(engine.GetResult()->contractionCount, 0);
    }
}

struct WeekCase {
    double lastMenses;
    double happenTime;
    uint8_t week;
};

class GestationalWeek : public testing::TestWithParam<WeekCase> {};

TEST_P(GestationalWeek, InBothEntryPoints) {
    const WeekCase& c = GetParam();
    EXPECT_EQ(TAnalyseAlgorithm::GestationalWeek(c.lastMenses, c.happenTime), c.week);
    TCtgRecord r;
    r.Baseline(0, 1500, 140);
    r.lastMenses = c.lastMenses;
    r.happenTime = c.happenTime;
    TAnalyseAlgorithm engine;
    // Another patient's week first: it must not carry over.
    ASSERT_EQ(
        engine.AnalyseWindow({r.fhr[0].data(), r.toco.data(), r.marks.data(), 1500, 45000 - 100, 45000}), 1);
    // 100 days / 7 = 14 whole weeks, a value that no case expects, so a week left over from this
    // run would show in the next check.
    EXPECT_EQ(engine.GetGestationalWeek(), 14);
    ASSERT_EQ(engine.Analyse(r.Document(), 1, 0, 1500), 1);
    EXPECT_EQ(engine.GetGestationalWeek(), c.week);
    // Analyse has just stored the expected week, so week 14 is put back before the second entry
    // point is tried.
    ASSERT_EQ(
        engine.AnalyseWindow({r.fhr[0].data(), r.toco.data(), r.marks.data(), 1500, 45000 - 100, 45000}), 1);
    ASSERT_EQ(engine.AnalyseWindow(
                  {r.fhr[0].data(), r.toco.data(), r.marks.data(), 1500, c.lastMenses, c.happenTime}),
              1);
    EXPECT_EQ(engine.GetGestationalWeek(), c.week);
}

// The week is the whole days between the two dates divided by 7, and 32 stands in where that gives
// nothing usable. 223.5 days count as 223 and give 31; cutting each date to whole days first would
// give 224 and 32. The 1792 days of the overflow case make 256 weeks, one more than a byte holds.
INSTANTIATE_TEST_SUITE_P(Cases, GestationalWeek,
                         testing::Values(WeekCase{45000 - 224, 45000.25, 32},
                                         WeekCase{45000 - 223, 45000.25, 31},
                                         WeekCase{45000 - 223.5, 45000.0, 31},    // fractional days truncate
                                         WeekCase{0, 45000.25, 32},               // empty field
                                         WeekCase{45001, 45000.25, 32},           // after the record's start
                                         WeekCase{45000, 45000.5, 32},            // same day
                                         WeekCase{45000 - 7 * 256, 45000.5, 32},  // does not fit the byte
                                         WeekCase{45000 - 280, 45000.5, 40}));

// A full 60-minute window with every feature and noise, through both entry
// points. This is the test to run in the sanitizer build.
TEST(AnalyseAlgorithm, FullWindowBothEntryPoints) {
    TCtgRecord r;
    uint32_t seed = 7;
    for (int i = 0; i < 4501; ++i) {
        // A fixed seed and wrapping unsigned arithmetic repeat the same noise on each run: 135 to
        // 145 bpm on the FHR, 8 to 11 on the TOCO.
        seed = seed * 1664525u + 1013904223u;
        r.fhr[0][i] = static_cast<uint8_t>(135 + (seed >> 16) % 11);
        r.toco[i] = static_cast<uint8_t>(8 + (seed >> 8) % 4);
    }
    for (int c = 200; c < 4500; c += 500) r.Contraction(c, 80, 55, 9);
    for (int a = 100; a < 4450; a += 400) r.Rise(a, 40, 25, 140);
    r.Drop(1890, 45, 45, 35, 140);
    r.Drop(4400, 30, 60, 40, 140);  // the span ends in it
    for (int i = 3000; i < 3100; ++i) r.fhr[0][i] = 255;
    for (int m = 50; m < 4500; m += 333) r.marks[m] = 0x80;
    TAnalyseAlgorithm engine;
    ASSERT_EQ(engine.Analyse(r.Document(), 1, 0, 4500), 1);
    const ansisRESULTNew& res = *engine.GetResult();
    EXPECT_EQ(res.analysedMinutes, 60);
    // The loops place 9 contractions, 11 rises and 14 marks. The lower bounds let a few go
    // undetected among the noise and the lost samples.
    EXPECT_GE(res.contractionCount, 8);
    EXPECT_GE(res.acceleration.count, 8);
    EXPECT_GE(res.decelCount, 1);
    EXPECT_GE(res.movementCount, 13);
    EXPECT_EQ(res.baseline.minuteBaselines.size(), 60u);
    EXPECT_EQ(res.variability.minuteAmplitudes.size(), 59u);
    // Value 25 is the one for the full window: 750 + 150 * 25 = 4500.
    EXPECT_GT(engine.GetStvSeries()[25], 0.0);

    // The automatic analysis: 4501 points of which 4500 are analysed.
    r.fhr[0][4500] = 200;
    TAnalyseWindow window{r.fhr[0].data(), r.toco.data(), r.marks.data(), 4501, r.lastMenses, r.happenTime};
    ASSERT_EQ(engine.AnalyseWindow(window), 1);
    EXPECT_EQ(engine.GetWorkArray()[4500].fhr, 0);  // the sentinel
    EXPECT_EQ(engine.GetResult()->analysedMinutes, 60);
    EXPECT_EQ(engine.GetResult()->contractionCount, res.contractionCount);
    // Had the loss been counted, the 100 lost samples of 4500 would give 2 percent.
    EXPECT_EQ(engine.GetResult()->signalLossPercent, 0);  // no signal-loss step
    int kinds = 0;
    // A kind is stored at one sample for each unit, so the nonzero entries must equal the units in
    // number.
    for (int i = 0; i < 4500; ++i) kinds += engine.GetDecelKinds()[i] != 0;
    EXPECT_EQ(kinds, static_cast<int>(engine.GetResult()->deceleration.units.size()));
    EXPECT_EQ(engine.AnalyseWindow({r.fhr[0].data(), r.toco.data(), r.marks.data(), 4502, 0, 0}), 0);
}

TEST(AnalyseAlgorithm, AutomaticAnalysisRefusesNoChannelAndClearsKinds) {
    auto r = FortyMinutes();
    // More than half lost: the forms' engine refuses, the automatic one runs.
    for (int i = 0; i < 1800; ++i) r->fhr[0][i] = 255;
    TAnalyseAlgorithm engine;
    // 1800 of 3000 samples lost is a ratio of 6000, over the limit of 5000.
    EXPECT_EQ(engine.Analyse(r->Document(), 1, 0, 3000), 0);
    TAnalyseWindow window{r->fhr[0].data(), r->toco.data(), r->marks.data(), 3000, 0, 0};
    ASSERT_EQ(engine.AnalyseWindow(window), 1);
    // The last contraction and the drop after it lie beyond the lost samples, so the late
    // deceleration is still found.
    EXPECT_EQ(engine.GetResult()->lateDecelCount, 1);
    const int nadir = engine.GetResult()->deceleration.units.at(0).peak;
    EXPECT_EQ(engine.GetDecelKinds()[nadir], 2);
    EXPECT_TRUE(engine.GetWorkArray()[nadir].marks & 0x08);
    EXPECT_GT(engine.GetWorkArray()[nadir].episodeAmplitude, 20);

    TCtgRecord flat;
    flat.Baseline(0, 3000, 140);
    ASSERT_EQ(engine.AnalyseWindow({flat.fhr[0].data(), flat.toco.data(), flat.marks.data(), 3000, 0, 0}), 1);
    // The flat record has no deceleration, so a kind still stored at the old nadir could come from
    // the previous run alone.
    EXPECT_EQ(engine.GetDecelKinds()[nadir], 0);
}

TEST(AnalyseAlgorithm, EnginesKeepTheirOwnState) {
    auto r = FortyMinutes();
    TCtgRecord flat;
    flat.Baseline(0, 3000, 120);
    TAnalyseAlgorithm a, b;
    ASSERT_EQ(a.Analyse(r->Document(), 1, 0, 3000), 1);
    ASSERT_EQ(b.Analyse(flat.Document(), 1, 0, 3000), 1);
    // The first engine is read after the second has run, so any state shared between them would
    // show as a count other than 4.
    EXPECT_EQ(a.GetResult()->contractionCount, 4);
    EXPECT_EQ(b.GetResult()->contractionCount, 0);
    EXPECT_NEAR(b.GetResult()->fhrBaseline, 120, 1);
}

}  // namespace
