/*
 * Derives an activity curve from the TOCO channel: a smoothed copy is subtracted from the signal,
 * short positive bumps in the remainder are marked as peaks, and the remainder is handed out as
 * signed bytes. ComputeAFM runs the steps over one static work area, so calls must not overlap,
 * and the accessors show the latest run. A separate slow baseline supplies the mean for the
 * summary and takes no part in the peak search. Baseline mean and movement count also go to the
 * shared analysis parameters.
 */
#include "uAfmCurve.h"

#include <algorithm>
#include <cstring>

#include "uAnalyseModule.h"
#include "uAnalysisFile.h"

namespace {

// 750 samples in ten minutes make 0.8 s per sample, the scale for the other sample counts here.
constexpr int kWindow = 750;  // ten minutes
constexpr int kHalfWindow = kWindow / 2;
constexpr int kStep = 75;  // one minute
constexpr int kTaps = 31;
// Half of the 30 steps between the first and last of 31 taps: the delay of a symmetric filter.
constexpr int kFilterDelay = 15;
constexpr int kFirstSearch = 18;
constexpr int kSearchSpan = 75;
constexpr double kPeakThreshold = 5.0;
constexpr int kRefractory = 26;
constexpr int kMaxPeaks = 2880;
constexpr uint16_t kMarkPeak = 0x40;
constexpr uint16_t kMarkCounted = 0x20;
constexpr uint16_t kMarkRecorded = 0x80 | 0x10;

struct TAfmWork {
    TPrintSample samples[kPrintMaxSamples];
    int32_t windowBaseline[kPrintMaxSamples];
    int32_t sampleBaseline[kPrintMaxSamples];
    double weights[kTaps];
    double filtered[kPrintMaxSamples];
    double residual[kPrintMaxSamples];
    int32_t peaks[kMaxPeaks];
    int peakCount = 0;
    int32_t baselineMean = 0;
};

TAfmWork g_Afm;

// Gives the mean of the fullest value range, not of the whole window, so contractions do not lift
// the baseline. With 400 samples of 12 and 350 of 45 the result is 12, where a plain mean would be
// 27. Zeros are left out, a tie goes to the lower range, and a window of zeros gives 0.
int32_t WindowValue(const TPrintSample* s) {
    int32_t count[8]{}, sum[8]{};
    for (int i = 0; i < kWindow; ++i) {
        const int v = s[i].toco;
        if (v == 0) continue;
        int bin;
        if (v < 20) bin = 0;
        else if (v < 60) bin = v / 10 - 1;  // 20..29 → 1 … 50..59 → 4
        else if (v < 80) bin = 5;
        else if (v < 100) bin = 6;
        else bin = 7;
        ++count[bin];
        sum[bin] += v;
    }
    int best = 0;
    for (int b = 1; b < 8; ++b)
        if (count[b] > count[best]) best = b;
    return count[best] ? sum[best] / count[best] : 0;
}

}  // namespace

// Each window's value is put at the window's middle and held for one step; the ends take the first
// and last value. With 900 samples there are three windows: the first covers samples 0 to 449, the
// second 450 to 524, the third 525 to 899. Under 750 samples no window fits and the baseline is 0.
void CalcTocoBaseline(int length) {
    int32_t* w = g_Afm.windowBaseline;
    int32_t* b = g_Afm.sampleBaseline;
    int windows = 0;
    for (int s = 0; s + kWindow <= length; s += kStep) w[windows++] = WindowValue(g_Afm.samples + s);
    if (windows == 0) {
        std::fill(b, b + length, 0);
    } else {
        const int tail = length - kHalfWindow;
        std::fill(b, b + std::min(kHalfWindow, length), w[0]);
        for (int c = kHalfWindow; c < tail; c += kStep) {
            const int32_t v = w[(c - kHalfWindow) / kStep];
            for (int i = c; i < c + kStep && i < tail; ++i) b[i] = v;
        }
        std::fill(b + std::max(tail, 0), b + length, w[windows - 1]);
    }
    int64_t sum = 0;
    int n = 0;
    // Stretches without a baseline are left out, so they do not pull the mean down.
    for (int i = 0; i < length; ++i)
        if (b[i] > 0) sum += b[i], ++n;
    g_Afm.baselineMean = n ? static_cast<int32_t>(sum / n) : 0;
    analysisParams().tocoBaselineMean = g_Afm.baselineMean;
}

void DetectActivityPeaks(TAFMPeak* table, int length) {
    double* filtered = g_Afm.filtered;
    double* residual = g_Afm.residual;
    TPrintSample* s = g_Afm.samples;
    g_Afm.peakCount = 0;
    TAnalyseModule::MakeHannWindow(kTaps, g_Afm.weights);
    // The residual array holds the raw TOCO while the filter runs.
    for (int k = 0; k < length; ++k) residual[k] = s[k].toco;
    TAnalyseModule::FirFilter(g_Afm.weights, kTaps - 1, residual, filtered, length);
    for (int k = 0; k < length; ++k) filtered[k] *= 0.0625;
    // Moves the filter output back by its delay so that it lines up with the signal. Reading ahead
    // of the write position makes this work in place. The last 15 samples have no output to move
    // in, and their residual is set to 0 below.
    for (int k = 0; k + kFilterDelay < length; ++k) filtered[k] = filtered[k + kFilterDelay];
    for (int k = 0; k < length; ++k) residual[k] = k + kFilterDelay < length ? s[k].toco - filtered[k] : 0.0;

    int tableCount = 0;
    int m = kFirstSearch;
    // Stops when less than a full span is left, so a peak in that last piece is not looked for.
    while (m + kSearchSpan <= length) {
        int k = -1;
        double best = 0.0;
        for (int x = m; x < m + kSearchSpan; ++x)
            if (residual[x] > 0.0 && residual[x] > best) best = residual[x], k = x;
        if (k < 0 || best < kPeakThreshold) {
            m += kSearchSpan;
            continue;
        }
        // Both walks stop just outside the positive run, so j can be -1 and i can equal length.
        int j = k;
        while (j >= 0 && residual[j] > 0.0) --j;
        int i = k;
        while (i < length && residual[i] > 0.0) ++i;
        // One more than the number of positive samples: a run from 100 to 105 has j 99, i 106 and
        // width 7. The limits thus accept runs of 3 to 14 samples.
        const int width = i - j;
        if (width > 3 && width <= 15) {
            s[k].markFlags |= kMarkPeak;
            // A missing or full table does not stop the search; the peak is still marked in the
            // samples and counted.
            if (table && tableCount < kAFMTableEntries) table[tableCount++] = TAFMPeak{j, i, k};
            if (g_Afm.peakCount < kMaxPeaks) g_Afm.peaks[g_Afm.peakCount++] = k;
            // Counts on from the peak, not from the span's start: a peak at 130 in the span from
            // 100 moves the search to 205.
            m = k + kSearchSpan;
        } else {
            m += kSearchSpan;
        }
    }

    // Counts detected peaks together with marks already in the samples. A mark less than 26
    // samples after a counted one belongs to the same movement: 100 and 120 count once, 100 and
    // 126 twice. The shared counter is added to, not reset.
    for (int b = 0; b < length;) {
        if (s[b].markFlags & (kMarkPeak | kMarkRecorded)) {
            s[b].markFlags |= kMarkCounted;
            ++analysisParams().fetalMovements;
            b += kRefractory;
        } else {
            ++b;
        }
    }
}

bool ComputeAFM(int8_t* curve, TAFMSummary* summary, TAFMPeak* table, TPrintSample* samples, int length,
                int writeBack) {
    // Cleared before the length check, so a recording that is too short returns false with an
    // empty summary and table; the curve is then left untouched.
    std::memset(summary, 0, sizeof *summary);
    if (table) std::memset(table, 0, kAFMTableBytes);
    if (length < 100) return false;
    length = std::min(length, kPrintMaxSamples);
    // With null samples the run works on what the work area already holds.
    if (samples) std::memcpy(g_Afm.samples, samples, sizeof(TPrintSample) * static_cast<size_t>(length));
    CalcTocoBaseline(length);
    DetectActivityPeaks(table, length);
    summary->MovementCount = analysisParams().fetalMovements;
    summary->TocoBaseline = static_cast<int8_t>(g_Afm.baselineMean);
    summary->MaxValue = -20;
    summary->MinValue = 20;
    for (int i = 0; i < length; ++i) {
        // Truncated toward zero, then held to a signed byte: a TOCO of 255
        // ("no value") gives 127, never a wrapped negative.
        const double r = std::clamp(g_Afm.residual[i], -128.0, 127.0);
        const int8_t v = static_cast<int8_t>(static_cast<int>(r));
        curve[i] = v;
        summary->MaxValue = std::max<int32_t>(summary->MaxValue, v);
        summary->MinValue = std::min<int32_t>(summary->MinValue, v);
    }
    summary->SampleCount = length;
    // Hands the marks set during the search back to the caller's samples.
    if (writeBack && samples)
        std::memcpy(samples, g_Afm.samples, sizeof(TPrintSample) * static_cast<size_t>(length));
    return true;
}

int32_t AfmTocoBaselineMean() { return g_Afm.baselineMean; }
// Points into the work area, so the next ComputeAFM overwrites the values behind it.
const double* AfmResiduals() { return g_Afm.residual; }
const TPrintSample* AfmWorkSamples() { return g_Afm.samples; }
