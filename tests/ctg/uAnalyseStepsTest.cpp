// The steps' thresholds at and around their edges, each on a synthetic trace.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "uAnalyseAlgorithm.h"
#include "uCtgTraces.h"

namespace {

using kvtest::TCtgRecord;

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. What comes back
// is a reference to the engine's result, not a copy, so keep the engine alive and finish reading
// before analysing with it again.
const ansisRESULTNew& Analysed(TAnalyseAlgorithm& engine, const TCtgRecord& r, int length) {
    EXPECT_EQ(engine.Analyse(r.Document(), 1, 0, length), 1);
    return *engine.GetResult();
}

std::unique_ptr<TCtgRecord> Quiet(int length, int bpm = 140) {
    // A constant FHR on a constant tone of 10 holds no event of its own, so whatever a test adds
    // is what the engine finds.
    auto r = std::make_unique<TCtgRecord>();
    r->Flat(0, length, bpm);
    r->Tone(0, length, 10);
    return r;
}

// ---- shared routines ----

TEST(AnalyseRoutines, FillZeroGapsBridgesInnerGapsOnly) {
    // Leading zeros stay; the gap 4..6 ramps from the mean before (10) by
    // (after - before) / (gap + 1) = 10 / 4; trailing zeros stay.
    const float source[] = {0, 0, 10, 10, 0, 0, 0, 20, 20, 0};
    float target[10];
    TAnalyseModule::FillZeroGaps(source, target, 10);
    // The zeros outside the gap count in both means: before is 20 / 4 = 5 and after is 40 / 3 =
    // 13.33. The step is 8.33 / 4 = 2.08, so the three gap samples become 5, 7.08 and 9.17. The
    // ramp starts at the mean itself, not one step above it.
    const float before = (0 + 0 + 10 + 10) / 4.0f;  // first gap: mean of everything before it
    const float after = (20 + 20 + 0) / 3.0f;       // last gap: mean of everything after it
    const float step = (after - before) / 4;
    EXPECT_FLOAT_EQ(target[0], 0);
    EXPECT_FLOAT_EQ(target[4], before);
    EXPECT_FLOAT_EQ(target[5], before + step);
    EXPECT_FLOAT_EQ(target[6], before + 2 * step);
    EXPECT_FLOAT_EQ(target[7], 20);
    EXPECT_FLOAT_EQ(target[9], 0);
}

TEST(AnalyseRoutines, FillExcursionsCutsClosedExcursionsOnly) {
    float curve[12];
    for (float& c : curve) c = 100;
    // Up beyond +5 and back (closed, cut up to two before the crossing back),
    // then a rise still open at the end (kept).
    const int32_t signal[12] = {100, 103, 110, 112, 104, 99, 100, 100, 101, 120, 120, 120};
    float copy[12];
    TAnalyseModule::FillExcursions(curve, signal, 5, 5, 12, copy);
    // The curve takes over the signal except where an excursion is cut. The signal falls below the
    // level at index 5 (99), so the cut reaches index 3 and 104 at index 4 is kept. Index 1 goes
    // with the cut although 103 is within the limit. The rise to 120 never returns and stays.
    const float expected[12] = {100, 100, 100, 100, 104, 99, 100, 100, 101, 120, 120, 120};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(curve[i], expected[i]) << i;
}

TEST(AnalyseRoutines, FirFilterMatchesFirStepBitForBit) {
    double taps[31];
    TAnalyseModule::MakeHannWindow(31, taps);
    double sum = 0;
    for (double t : taps) sum += t;
    // The sum fixes the form of the window: 31 nonzero taps of a Hann window add up to 32 / 2 =
    // 16, while a window whose two end taps are zero would give 15.
    EXPECT_NEAR(sum, 16.0, 1e-12);
    double x[200], y[200], state[31] = {};
    for (int i = 0; i < 200; ++i) x[i] = (i * 37) % 101;
    TAnalyseModule::FirFilter(taps, 30, x, y, 200);
    // FirStep keeps its history in state, so the samples must be fed in order from a zeroed state.
    // Equality is exact, which means that FirFilter must also treat the samples before the first
    // as zeros and add the products so that they round alike.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(TAnalyseModule::FirStep(taps, state, 30, x[i]), y[i]) << i;
}

// Synthetic curves for the smoothing: a wavy baseline with rises, noise,
// a plateau far from the level and runs of no value.
std::vector<float> SmoothingCurve(int kind, int n) {
    std::vector<float> v(n);
    uint32_t seed = 99u + static_cast<uint32_t>(kind);
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // A wave around 140: nine samples rising from 0 to +8, then nine falling from 0 to -8.
        float x = 140.0f + static_cast<float>(i % 18 < 9 ? i % 9 : -(i % 9));
        // Replaces the wave with noise from 105 to 175 bpm.
        if (kind == 1) x = static_cast<float>(105 + (seed >> 16) % 71);
        if (kind == 2 && i > n / 2) x = 200.0f;
        // Drops 600 of every 1200 samples to zero, from 300 to 899.
        if (kind == 3 && i % 1200 >= 300 && i % 1200 < 900) x = 0.0f;
        // Applied last and to each kind, so it also breaks into the runs of zeros: samples 500 to
        // 529 of kind 3 hold 20, not 0.
        if (i % 500 < 30) x += 20.0f;
        v[i] = x;
    }
    return v;
}

TEST(AnalyseRoutines, SplitSmoothingMatchesSerialBitForBit) {
    // One module serves every curve and length. After 4501 samples of one kind come the 0, 1 and 2
    // of the next, so anything left in the module by a long run must not affect a short one.
    auto module = std::make_unique<TAnalyseModule>();
    for (int kind = 0; kind < 4; ++kind) {
        for (int n : {0, 1, 2, 900, 1300, 2100, 4500, 4501}) {
            std::vector<float> serial = SmoothingCurve(kind, n), split = serial;
            TAnalyseModule::SmoothAroundLevel(serial.data(), 140.0f, n);
            module->SmoothAroundLevelSplit(split.data(), 140.0f, n);
            for (int i = 0; i < n; ++i) ASSERT_EQ(serial[i], split[i]) << kind << " " << n << " " << i;
        }
    }
}

TEST(AnalyseRoutines, BlendChainRecoversFromBadGuesses) {
    // The values only seed the pieces' guesses: wild ones must still give the
    // serial chain exactly.
    for (int n : {700, 1800, 3000, 4500}) {
        std::vector<double> weighted(n);
        std::vector<float> guesses(n), out(n);
        for (int j = 0; j < n; ++j) {
            // Each input carries its weight of 0.025 already, computed in double from a float
            // value. Changing where the rounding happens would break the exact comparison below.
            weighted[j] = 0.025 * static_cast<double>(static_cast<float>(120 + (j * 37) % 41));
            guesses[j] = (j % 2) ? 1e6f : -1e6f;
        }
        TAnalyseModule::BlendChain(weighted.data(), guesses.data(), out.data(), n, 150.0f);
        float s = 150.0f;
        for (int j = 0; j < n; ++j) {
            // The serial chain to match: a double sum rounded to float at each step, with the
            // rounded value carried on. The first step is 0.975 * 150 + 0.025 * 120 = 149.25.
            s = static_cast<float>(0.975 * static_cast<double>(s) + weighted[j]);
            ASSERT_EQ(s, out[j]) << n << " " << j;
        }
    }
}

TEST(AnalyseRoutines, MeansNeverDivideByZero) {
    // A count of 0 gives a mean of 0, and the null pointer shows that no element may be read in
    // that case.
    EXPECT_EQ(TAnalyseModule::MeanOf(nullptr, 0), 0.0f);
    EXPECT_EQ(TAnalyseModule::MeanOfDoubles(nullptr, 0), 0.0);
    const double v[] = {1, 2, 4};
    EXPECT_DOUBLE_EQ(TAnalyseModule::MeanOfDoubles(v, 3), 7.0 / 3);
}

// ---- tone baseline and contractions ----

TEST(ToneBaseline, AllZeroAndTooFewSamples) {
    TAnalyseAlgorithm engine;
    auto r = Quiet(1500);
    std::fill(r->toco.begin(), r->toco.begin() + 1500, 0);
    EXPECT_EQ(Analysed(engine, *r, 1500).tocoBaseline, 0);
    EXPECT_EQ(engine.GetMinuteTocoBaselines()[5], 0);
    // Eight usable samples: a constant tone, the most frequent value (0).
    for (int i = 700; i < 708; ++i) r->toco[i] = 30;
    // The span holds 1492 zeros against eight samples of 30, so the most frequent value is still
    // 0.
    EXPECT_EQ(Analysed(engine, *r, 1500).tocoBaseline, 0);
}

struct ContractionCase {
    const char* name;
    int width;   // samples of the plateau; start and end sit one outside
    int height;  // above the tone of 10
    int count;
};

class Contractions : public testing::TestWithParam<ContractionCase> {};

TEST_P(Contractions, DurationAndHeightEdges) {
    const ContractionCase& c = GetParam();
    auto r = Quiet(1500);
    // The samples of 12 on both sides of the plateau become the contraction's start and end, which
    // makes the duration width + 1 samples.
    r->toco[700] = 12;  // at rest: just above the tone
    for (int i = 1; i <= c.width; ++i) r->toco[700 + i] = static_cast<uint8_t>(10 + c.height);
    r->toco[700 + c.width + 1] = 12;
    TAnalyseAlgorithm engine;
    const ansisRESULTNew& res = Analysed(engine, *r, 1500);
    ASSERT_EQ(res.tocoBaseline, 10);
    EXPECT_EQ(res.contractionCount, c.count) << c.name;
    if (c.count == 1) {
        EXPECT_EQ(res.contraction.units[0].start, 700);
        EXPECT_EQ(res.contraction.units[0].end, 701 + c.width);
        // Samples to whole seconds at 0.8 s each: a width of 38 gives 39 * 8 / 10 = 31.
        EXPECT_EQ(res.contractionDuration, (c.width + 1) * 8 / 10);
        // An interval needs two contractions; with one it stays 0.
        EXPECT_EQ(res.contractionInterval, 0);
        EXPECT_TRUE(engine.GetWorkArray()[res.contraction.units[0].peak].marks & 0x04);
    }
}

// A width of 37 lasts 38 * 8 / 10 = 30 s and is refused, so a contraction must last longer than 30
// s. The height cases use a width of 60, or 48 s, so that height alone decides.
INSTANTIATE_TEST_SUITE_P(Cases, Contractions,
                         testing::Values(ContractionCase{"30 s is too short", 37, 50, 0},
                                         ContractionCase{"31 s", 38, 50, 1},
                                         ContractionCase{"19 above the tone", 60, 19, 0},
                                         ContractionCase{"22 above the tone", 60, 22, 1}));

TEST(ContractionsMerge, IntervalAndMerging) {
    TAnalyseAlgorithm engine;
    auto r = Quiet(1500);
    r->Contraction(400, 80, 50);
    r->Contraction(775, 80, 50);  // 375 samples later: 5 minutes
    const ansisRESULTNew& res = Analysed(engine, *r, 1500);
    ASSERT_EQ(res.contractionCount, 2);
    EXPECT_EQ(res.contractionInterval, 5);
    // Touching rises merge; the higher peak stays.
    auto m = Quiet(1500);
    m->Contraction(400, 80, 40);
    m->Contraction(470, 80, 60);
    const ansisRESULTNew& merged = Analysed(engine, *m, 1500);
    ASSERT_EQ(merged.contractionCount, 1);
    // The peaks lie 70 samples apart, with heights of 40 and 60. The merged contraction takes its
    // peak from the second and higher one.
    EXPECT_NEAR(merged.contraction.units[0].peak, 470, 3);
}

// ---- fetal movements ----

struct MovementCase {
    const char* name;
    int pulse;       // samples of +20 on the TOCO
    int manualHold;  // samples of a manual mark (0 none)
    int count;
};

class Movements : public testing::TestWithParam<MovementCase> {};

TEST_P(Movements, PulsesAndMarks) {
    const MovementCase& c = GetParam();
    auto r = Quiet(1500);
    for (int i = 0; i < c.pulse; ++i) r->toco[600 + i] = 30;
    for (int i = 0; i < c.manualHold; ++i) r->marks[1000 + i] = 0x10;
    TAnalyseAlgorithm engine;
    // On the TOCO a pulse of 3 samples is a movement and a rise of 20 samples is not. A manual
    // mark counts by how long it is held: 26 samples make one movement, 30 make two.
    EXPECT_EQ(Analysed(engine, *r, 1500).movementCount, c.count) << c.name;
    // The window of value 5 is 750 + 150 * 5 = 1500 samples, the whole record, so it must agree
    // with the total.
    EXPECT_EQ(engine.GetMovementSeries()[5], c.count);  // the 20-minute window
}

INSTANTIATE_TEST_SUITE_P(Cases, Movements,
                         testing::Values(MovementCase{"short pulse", 3, 0, 1}, MovementCase{"none", 0, 0, 0},
                                         MovementCase{"long rise", 20, 0, 0},
                                         MovementCase{"mark of 25 samples", 0, 26, 1},
                                         MovementCase{"mark of 30 samples", 0, 30, 2}));

// ---- accelerations ----

struct AccelerationCase {
    const char* name;
    int weeksBeforeStart;
    int height;
    int plateau;  // start and end sit one outside: duration plateau + 1
    int count;
};

class Accelerations : public testing::TestWithParam<AccelerationCase> {};

TEST_P(Accelerations, HeightDurationAndWeek) {
    const AccelerationCase& c = GetParam();
    auto r = Quiet(1500);
    // Puts the last menses a whole number of weeks before the record, so the gestational week
    // comes out as exactly the case's number.
    r->lastMenses = r->happenTime - 7 * c.weeksBeforeStart;
    for (int i = 0; i < c.plateau; ++i) r->fhr[0][500 + i] = static_cast<uint8_t>(140 + c.height);
    TAnalyseAlgorithm engine;
    const ansisRESULTNew& res = Analysed(engine, *r, 1500);
    // The baseline must stay at 140 under the plateau. If it followed the rise, the measured
    // height would fall short of the case's and the limits would not be tested.
    ASSERT_EQ(engine.GetBaselineCurve()[500], 140);
    EXPECT_EQ(res.acceleration.count, c.count) << c.name;
    if (c.count == 1) {
        EXPECT_EQ(res.acceleration.units[0].end - res.acceleration.units[0].start, c.plateau + 1);
        // Half the duration in seconds, rounded down: 19 samples last 15.2 s and give 19 * 8 / 20
        // = 7.
        EXPECT_EQ(res.acceleration.halfMeanDuration, (c.plateau + 1) * 8 / 20);
        EXPECT_EQ(engine.GetWorkArray()[500].episodeAmplitude, c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Accelerations,
                         testing::Values(AccelerationCase{"19 samples at 32 weeks", 32, 15, 18, 1},
                                         AccelerationCase{"18 samples at 32 weeks", 32, 15, 17, 0},
                                         AccelerationCase{"14 bpm at 32 weeks", 32, 14, 30, 0},
                                         AccelerationCase{"13 samples at 31 weeks", 31, 10, 12, 1},
                                         AccelerationCase{"12 samples at 31 weeks", 31, 10, 11, 0},
                                         AccelerationCase{"9 bpm at 31 weeks", 31, 9, 30, 0}));

TEST(AccelerationsNear, PeaksWithin75SamplesMakeOne) {
    auto r = Quiet(1500);
    r->Rise(500, 25, 20, 140);
    r->Rise(545, 25, 20, 140);
    TAnalyseAlgorithm engine;
    // The rises start 45 samples apart, less than the 75 within which peaks are joined, so one
    // acceleration remains.
    EXPECT_EQ(Analysed(engine, *r, 1500).acceleration.count, 1);
}

// ---- decelerations ----

struct DecelCase {
    const char* name;
    int fall, hold, rise, depth;
    int contractionBefore;  // samples from the contraction peak to the nadir; -1 none
    int kind;               // in deceleration, -1 none
    int kind3;              // in deceleration3Min, -1 none
};

class Decelerations : public testing::TestWithParam<DecelCase> {};

TEST_P(Decelerations, Kinds) {
    const DecelCase& c = GetParam();
    auto r = Quiet(2250);
    const int nadir = r->Drop(1000, c.fall, c.rise, c.depth, 140, 0, c.hold);
    // The contraction is placed back from the nadir that Drop returns, so the delay between the
    // two is exact whatever the shape of the fall.
    if (c.contractionBefore >= 0) r->Contraction(nadir - c.contractionBefore, 80, 50);
    TAnalyseAlgorithm engine;
    const ansisRESULTNew& res = Analysed(engine, *r, 2250);
    // decelCount counts the deceleration even where a list leaves it out, as deceleration3Min does
    // with the "other" case.
    ASSERT_EQ(res.decelCount, 1) << c.name;
    ASSERT_EQ(res.deceleration.units.size(), c.kind >= 0 ? 1u : 0u);
    if (c.kind >= 0) {
        EXPECT_EQ(res.deceleration.units[0].kind, c.kind) << c.name;
        EXPECT_EQ(engine.GetDecelKinds()[res.deceleration.units[0].peak], c.kind + 1);
    }
    ASSERT_EQ(res.deceleration3Min.units.size(), c.kind3 >= 0 ? 1u : 0u) << c.name;
    if (c.kind3 >= 0) {
        EXPECT_EQ(res.deceleration3Min.units[0].kind, c.kind3) << c.name;
    }
}

// With the same shape, a nadir 10 samples (8 s) after the contraction peak is early, one 50
// samples (40 s) after it is late, and one without a contraction is other. A fall of 8 samples
// makes it variable. The drop of 280 samples is prolonged in one list but late in
// deceleration3Min; the longer and deeper one of 400 is prolonged in both.
INSTANTIATE_TEST_SUITE_P(Cases, Decelerations,
                         testing::Values(DecelCase{"variable", 8, 0, 20, 30, -1, 2, 2},
                                         DecelCase{"early", 45, 0, 45, 30, 10, 0, 0},
                                         DecelCase{"late", 45, 0, 45, 30, 50, 1, 1},
                                         DecelCase{"other", 45, 0, 45, 30, -1, 4, -1},
                                         DecelCase{"prolonged, late in 3 minutes", 140, 0, 140, 40, 20, 3, 1},
                                         DecelCase{"prolonged in both", 200, 0, 200, 60, 20, 3, 3}));

TEST(DecelerationsShoulder, RiseAfterTheDropRejectsIt) {
    for (const bool shoulder : {false, true}) {
        auto r = Quiet(1500);
        // The drop is back at the baseline before sample 740, where the rise begins. Alone it
        // counts; followed by the rise it does not.
        r->Drop(700, 8, 20, 30, 140);
        if (shoulder) r->Rise(740, 30, 25, 140);
        TAnalyseAlgorithm engine;
        EXPECT_EQ(Analysed(engine, *r, 1500).decelCount, shoulder ? 0 : 1) << shoulder;
    }
}

TEST(DecelerationsShort, NeedsMoreThan19Samples) {
    // A square drop of 27 bpm: duration = width + 1.
    for (const int width : {18, 19}) {
        auto r = Quiet(1500);
        // 113 is 27 bpm below 140. A width of 18 gives a duration of 19 samples and is refused; a
        // width of 19 gives 20, or 16 s, and counts.
        r->Flat(700, width, 113);
        TAnalyseAlgorithm engine;
        EXPECT_EQ(Analysed(engine, *r, 1500).decelCount, width == 19 ? 1 : 0) << width;
    }
}

TEST(DecelerationsLostBeats, LimitDependsOnSpanLength) {
    // 35 bpm for 75 samples loses about 30 beats: over the limit of 20, not
    // over the 100 that holds past 30 minutes.
    for (const int minutes : {30, 31}) {
        auto r = Quiet(minutes * 75);
        r->Flat(1000, 74, 105);
        TAnalyseAlgorithm engine;
        const ansisRESULTNew& res = Analysed(engine, *r, minutes * 75);
        ASSERT_EQ(res.decelCount, 1);
        // A span of exactly 30 minutes still has the lower limit, which the lost beats exceed, so
        // the flag is 0. One minute more brings the higher limit, and the same drop passes.
        EXPECT_EQ(res.criterionLostBeats, minutes == 30 ? 0 : 1) << minutes;
    }
}

TEST(EndFlags, DecelerationAndSignalAtTheEnd) {
    struct Case {
        int nadirFromEnd, lostAtEnd;
        uint8_t noEndDecel, endSignal;
    };
    // Lost samples at the very end become zeros that a deceleration search
    // would take as its nadir, so the two flags are tried apart.
    for (const Case c : {Case{400, 30, 1, 1}, Case{400, 31, 1, 0}, Case{100, 0, 0, 1}}) {
        auto r = Quiet(1500);
        // The fall takes 8 samples, so starting 8 earlier puts the nadir exactly nadirFromEnd
        // samples before the end, at 1100 or 1400.
        r->Drop(1500 - c.nadirFromEnd - 8, 8, 20, 30, 140);
        for (int i = 1500 - c.lostAtEnd; i < 1500; ++i) r->fhr[0][i] = 255;
        TAnalyseAlgorithm engine;
        const ansisRESULTNew& res = Analysed(engine, *r, 1500);
        EXPECT_EQ(res.decelCount, 1);
        // A nadir 400 samples before the end leaves the flag at 1, and one 100 samples before it
        // clears it. For the signal flag, 30 lost samples (24 s) at the end are accepted and 31
        // are not.
        EXPECT_EQ(res.criterionNoEndDecel, c.noEndDecel);
        EXPECT_EQ(res.criterionEndSignal, c.endSignal);
    }
}

// ---- variability and signal loss ----

TEST(Variability, MinutesAndFlags) {
    auto r = Quiet(750);
    r->Baseline(0, 750, 140);  // range 8 bpm
    // Minute 3 swings 30 bpm, minute 5 is flat, minute 6 has 37 valid samples.
    for (int i = 225; i < 300; ++i) r->fhr[0][i] = static_cast<uint8_t>(i % 2 ? 126 : 155);
    r->Flat(375, 75, 140);
    // Loses 38 of the minute's 75 samples. The 37 left are fewer than half, and the amplitude is
    // set to 0 as for a flat minute.
    for (int i = 450; i < 488; ++i) r->fhr[0][i] = 255;
    TAnalyseAlgorithm engine;
    const ansisRESULTNew& res = Analysed(engine, *r, 750);
    ASSERT_EQ(res.variability.minuteAmplitudes.size(), 9u);  // the last minute is not evaluated
    EXPECT_EQ(res.variability.minuteAmplitudes[0], 8);
    EXPECT_EQ(res.variability.minuteAmplitudes[3], 29);
    EXPECT_EQ(res.variability.minuteAmplitudes[5], 0);
    EXPECT_EQ(res.variability.minuteAmplitudes[6], 0);
    EXPECT_EQ(res.highVariationMinutes, 1);
    // The flags are per sample: 230 lies in minute 3 (225 to 299) and 10 in minute 0.
    EXPECT_EQ(engine.GetHighVariationFlags()[230], 1);
    EXPECT_EQ(engine.GetHighVariationFlags()[10], 0);
    EXPECT_EQ(engine.GetLowVariationFlags()[10], 0);  // 8 bpm: neither
    // One minute of high variation is enough for the criterion.
    EXPECT_EQ(res.criterionHighVariation, 1);
}

TEST(ShortTermVariation, MinuteWithFifteenZerosTakesNoPart) {
    // On the module directly: 12 minutes of variability samples, minute 2
    // with 14 or 15 zeros against minute 2 all zero.
    const auto stvWith = [](int zeros) {
        auto m = std::make_unique<TAnalyseModule>();
        // The step is called without the analysis before it, so the test sets the two inputs
        // itself: the number of minutes and 75 samples for each.
        m->result.analysedMinutes = 12;
        m->variabilitySamples.assign(900, 0);
        for (int i = 0; i < 900; ++i) m->variabilitySamples[i] = 140 + (i * 7) % 9;
        // The zeros fill the end of minute 2 (samples 150 to 224): 15 of them start at 210, and 75
        // cover the whole minute.
        for (int i = 0; i < zeros; ++i) m->variabilitySamples[150 + (75 - zeros) + i] = 0;
        m->AnalyseShortTermVariation();
        return m->stvSeries[0];
    };
    EXPECT_GT(stvWith(75), 0.0);
    // With 15 zeros the result equals that of a minute without any value, so its 60 good samples
    // were left out too. With 14 the minute takes part and the result changes.
    EXPECT_DOUBLE_EQ(stvWith(15), stvWith(75));
    EXPECT_NE(stvWith(14), stvWith(75));
}

TEST(ShortTermVariation, EpochsAt240TakeNoPart) {
    auto m = std::make_unique<TAnalyseModule>();
    m->result.analysedMinutes = 12;
    m->variabilitySamples.assign(900, 240);
    m->AnalyseShortTermVariation();
    // No epoch is left to average, and the result must be 0 rather than a division by zero.
    EXPECT_EQ(m->stvSeries[0], 0.0);
    EXPECT_EQ(m->result.stv, 0.0f);
}

TEST(SignalLoss, SeriesAndPercent) {
    auto r = Quiet(1500);
    for (int i = 0; i < 75; ++i) r->fhr[0][i] = 255;
    // A reading of 20 counts as lost just like 255. These 150 samples end exactly where the window
    // of value 2 does, so the loss goes from 7500 / 900 = 8 percent to 22500 / 1050 = 21, then
    // falls to 15 as the windows grow.
    for (int i = 900; i < 1050; ++i) r->fhr[0][i] = 20;
    TAnalyseAlgorithm engine;
    const ansisRESULTNew& res = Analysed(engine, *r, 1500);
    const int32_t* loss = engine.GetSignalLossSeries();
    EXPECT_EQ(loss[0], 75 * 100 / 750);
    EXPECT_EQ(loss[1], 75 * 100 / 900);
    EXPECT_EQ(loss[2], 225 * 100 / 1050);
    EXPECT_EQ(loss[3], 225 * 100 / 1200);
    EXPECT_EQ(loss[4], 225 * 100 / 1350);
    EXPECT_EQ(loss[5], 225 * 100 / 1500);
    EXPECT_EQ(loss[6], 0);  // needs 150 samples past its window
    EXPECT_EQ(res.signalLossPercent, loss[5]);
    // 10 minutes: only value 0.
    const ansisRESULTNew& short10 = Analysed(engine, *r, 750);
    // The reference is taken after a new run on the same engine, so both sides belong to the
    // 10-minute span, where 75 of 750 samples are lost.
    EXPECT_EQ(short10.signalLossPercent, engine.GetSignalLossSeries()[0]);
}

}  // namespace
