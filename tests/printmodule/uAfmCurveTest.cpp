/*
 * Runs ComputeAFM over synthetic flat TOCO recordings, some with a bump or a mark, and checks the
 * curve, the summary and the peak table it fills. A test builds a TAfmRun, alters its samples,
 * calls Run and then reads the buffers. Movement count, residuals and working samples are read
 * through shared accessors, so they describe the latest run and have to be checked before another
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "uAfmCurve.h"
#include "uAnalysisFile.h"

namespace {

struct TAfmRun {
    std::vector<TPrintSample> samples;
    std::vector<int8_t> curve;
    TAFMSummary summary{};
    std::unique_ptr<TAFMPeak[]> table{new TAFMPeak[kAFMTableEntries]};
    bool ok = false;

    // curve takes its length from samples, which works because samples is declared first. The fill
    // value 77 is a sentinel that shows whether an entry was written.
    explicit TAfmRun(int length, int toco = 20) : samples(static_cast<size_t>(length)), curve(samples.size(), 77) {
        for (auto& s : samples) s.toco = static_cast<uint8_t>(toco);
    }
    void Bump(int start, int width, int height) {
        for (int i = start; i < start + width; ++i) samples[static_cast<size_t>(i)].toco += height;
    }
    void Run(int writeBack = 1) {
        // The movement count lives in the shared parameters, so a count left by an earlier test
        // must not leak in.
        analysisParams().fetalMovements = 0;
        ok = ComputeAFM(curve.data(), &summary, table.get(), samples.data(), static_cast<int>(samples.size()),
                        writeBack);
    }
    // Counts entries up to the first one whose Peak is 0, which ends the list, or up to the
    // table's capacity.
    int Peaks() const {
        int n = 0;
        while (n < kAFMTableEntries && table[n].Peak != 0) ++n;
        return n;
    }
};

}  // namespace

TEST(AfmCurve, BelowOneHundredSamplesClearsTheSummaryAndLeavesTheCurve) {
    TAfmRun run(99);
    // A non-zero fill, like the made-up table entry below, makes the zeros checked later proof of
    // clearing.
    std::memset(&run.summary, 0x5A, sizeof run.summary);
    run.table[0] = TAFMPeak{1, 2, 3};
    run.Run();
    EXPECT_FALSE(run.ok);
    const TAFMSummary zero{};
    EXPECT_EQ(std::memcmp(&run.summary, &zero, sizeof zero), 0);
    EXPECT_EQ(run.table[0].Peak, 0);
    EXPECT_EQ(run.curve[0], 77);
}

TEST(AfmCurve, AFlatTocoFallsFromTheFilterStartToZeroWithoutPeaks) {
    TAfmRun run(1500);
    analysisParams().tocoBaselineMean = -1;
    run.Run();
    ASSERT_TRUE(run.ok);
    EXPECT_DOUBLE_EQ(AfmResiduals()[0], 9.375);
    for (int k = 1; k < 15; ++k) EXPECT_LT(AfmResiduals()[k], AfmResiduals()[k - 1]) << k;
    for (int k = 15; k < 1500; ++k) ASSERT_EQ(run.curve[static_cast<size_t>(k)], 0) << k;
    EXPECT_EQ(run.curve[0], 9);
    EXPECT_EQ(run.Peaks(), 0);
    EXPECT_EQ(run.summary.TocoBaseline, 20);
    EXPECT_EQ(analysisParams().tocoBaselineMean, 20);
    EXPECT_EQ(run.summary.MaxValue, 9);
    EXPECT_EQ(run.summary.MinValue, 0);
    EXPECT_EQ(run.summary.SampleCount, 1500);
    EXPECT_EQ(run.summary.MovementCount, 0);
}

TEST(AfmCurve, ANarrowBumpIsOnePeakMarkedCountedAndListed) {
    TAfmRun run(1500);
    run.Bump(300, 10, 15);
    run.Run();
    ASSERT_EQ(run.Peaks(), 1);
    const TAFMPeak peak = run.table[0];
    EXPECT_GE(peak.Peak, 300);
    EXPECT_LT(peak.Peak, 310);
    // A peak's borders are the nearest residuals at or below zero, and everything strictly between
    // them is positive.
    EXPECT_LE(AfmResiduals()[peak.Start], 0.0);
    EXPECT_LE(AfmResiduals()[peak.End], 0.0);
    for (int k = peak.Start + 1; k < peak.End; ++k) EXPECT_GT(AfmResiduals()[k], 0.0) << k;
    EXPECT_EQ(run.samples[static_cast<size_t>(peak.Peak)].markFlags & 0x60, 0x60) << "written back";
    EXPECT_EQ(run.summary.MovementCount, 1);
    EXPECT_EQ(analysisParams().fetalMovements, 1);
}

TEST(AfmCurve, BumpsTooWideOrTooNarrowAreNoPeaks) {
    // Start and height match the accepted 10-sample bump, so width alone decides.
    for (int width : {1, 2, 40}) {
        TAfmRun run(1500);
        run.Bump(300, width, 15);
        run.Run();
        EXPECT_EQ(run.Peaks(), 0) << "width " << width;
    }
}

TEST(AfmCurve, RecordedMarksCountOncePerRefractorySpan) {
    for (auto [gap, expected] : {std::pair{20, 1}, std::pair{30, 2}}) {
        TAfmRun run(1500);
        // Two different flag bits are used, and either counts as a mark: 400 and 420 merge, 400
        // and 430 do not.
        run.samples[400].markFlags = 0x80;
        run.samples[400 + static_cast<size_t>(gap)].markFlags = 0x10;
        analysisParams().fetalMovements = 0;
        run.Run();
        EXPECT_EQ(run.summary.MovementCount, expected) << "gap " << gap;
    }
}

TEST(AfmCurve, WithoutWriteBackTheCallersSamplesStayAndNoValueSaturates) {
    TAfmRun run(1500);
    run.Bump(300, 10, 15);
    run.samples[805].toco = 255;  // one sample of "no value"
    const auto before = run.samples;
    run.Run(0);
    EXPECT_EQ(std::memcmp(before.data(), run.samples.data(), before.size() * sizeof(TPrintSample)), 0);
    EXPECT_EQ(AfmWorkSamples()[run.table[0].Peak].markFlags & 0x40, 0x40) << "the marks live in the work copy";
    EXPECT_EQ(run.curve[805], 127) << "a residual above 127 saturates, never wraps negative";
    EXPECT_EQ(run.summary.MaxValue, 127);
}

TEST(AfmCurve, AShortRecordingHasNoBaseline) {
    TAfmRun run(700, 40);
    run.Run();
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.summary.TocoBaseline, 0);
}
