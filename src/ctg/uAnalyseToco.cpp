// Uterine tone baseline, contractions and fetal movements from the TOCO channel.
#include <algorithm>
#include <cmath>

#include "uAnalyseModule.h"

namespace ctg_toco {

// Derives a slow tone curve from the raw samples, then looks for events that stand out from it or
// from a smoothed copy. DetectContractions clears its outputs and calls EstimateTocoBaseline
// itself, because peaks, rest levels and amplitudes are all measured against toneBaseline. The
// filtered curve only locates falls; peaks and edges are read from the raw samples.
// DetectFetalMovements uses just workArray and its own smoothing, not the tone curve. Both
// detectors add bits to workArray marks and store totals in result plus cumulative counts per
// window.
constexpr float kLowPassB[5] = {0.010065291f, -0.037008807f, 0.054042365f, -0.037008807f, 0.010065291f};
// The coefficients of B sum to about 0.000155 and those of A to about 0.000174, so a steady input
// comes out at about 0.89 of its value. These sums are small differences of large terms: even the
// last digits affect the gain.
constexpr float kLowPassA[5] = {1.0f, -3.83461f, 5.539936f, -3.5731266f, 0.867975f};
constexpr int kLowPassDelay = 20;
constexpr int kMaxContractions = 120;
constexpr int kHannTaps = 31;
constexpr int kHannDelay = 15;
constexpr int kMaxMovements = 60;
constexpr int kMovementSkip = 25;

// Sample positions within the span. The end can equal the span length when no lower sample was
// found.
struct TContraction {
    int peak;
    int start;
    int end;
};

// Lowest-valued bin whose count equals `count`; -1 when none.
int LowestBinWithCount(const THistogramBin* bins, int binCount, int32_t count) {
    for (int k = 0; k < binCount; ++k)
        if (bins[k].count == count) return k;
    return -1;
}

}  // namespace ctg_toco

// Needs scratch storage longer than the span, since t[N] is read as a zero sentinel. Later steps
// reuse the same buffers, so the order of the steps matters.
void TAnalyseModule::EstimateTocoBaseline() {
    using namespace ctg_toco;
    const int N = SpanLength();
    int32_t* t = m_IntScratch.data();
    float* scratch = m_FloatScratch.data();
    std::fill(m_IntScratch.begin(), m_IntScratch.end(), 0);

    // 1. Mean of the non-zero values, the last one left out.
    int nonZero = 0;
    for (int i = 0; i < N; ++i) {
        t[i] = workArray[i].toco;
        if (t[i] != 0) scratch[nonZero++] = static_cast<float>(t[i]);
    }
    float m = 0.0f;
    if (nonZero > 1)
        m = MeanOf(scratch, nonZero - 1);
    else if (nonZero == 1)
        m = scratch[0];  // one value: its own mean rather than 0/0
    // Two thresholds apply. With a mean of 30, low is 15: a 12 is cut off at either end but kept
    // inside the span, where only values below both 15 and 5 turn into gaps.
    const long double low = static_cast<long double>(m) - 15;
    auto trimmed = [&](int32_t v) { return v == 0 || v < low; };

    // 2. Tail trim.
    int L = N;
    while (L > 0 && trimmed(t[L - 1])) --L;
    // 3. Low samples become gaps.
    for (int i = 0; i < L; ++i)
        if (t[i] < low && t[i] < 5) t[i] = 0;
    // 4. Bridge the gaps.
    float* g = m_FloatScratch2.data();
    for (int i = 0; i < L; ++i) scratch[i] = static_cast<float>(t[i]);
    // The tail trim left a non-zero last sample, so each inner run of zeros has both neighbours
    // and becomes a ramp between the means of up to 10 samples on either side. Leading zeros stay
    // and fall to the head trim.
    FillZeroGaps(scratch, g, L);
    for (int i = 0; i < L; ++i) t[i] = static_cast<int32_t>(std::trunc(g[i]));
    // 5. Head trim; the scan may look at t[L], which is trimmed or the zero sentinel.
    int off = 0;
    while (off <= L && trimmed(t[off])) ++off;
    // When the tail trim removed everything, off ends at 1 and M is -1. The loops over M then do
    // nothing and the short branch yields a baseline of 0.
    const int M = L - off;
    std::fill(t, t + N, 0);
    for (int i = 0; i < M; ++i) t[i] = static_cast<int32_t>(std::trunc(g[i + off]));

    float* out = m_FloatScratch3.data();
    THistogramBin bins[100];
    if (M > 10) {
        // a-c. Level from the histogram of the plausible values.
        for (int i = 0; i < M; ++i)
            scratch[i] =
                (t[i] != 0 && static_cast<long double>(t[i]) - 30 <= m) ? static_cast<float>(t[i]) : 0.0f;
        // Samples more than 30 above the mean were set to 0 and land in bin 0; values of 100 and
        // more are not counted.
        BuildHistogram(bins, scratch, M, 0, 100);
        int32_t counts[100];
        int32_t total = 0;
        for (int k = 0; k < 100; ++k) {
            counts[k] = bins[k].count;
            total += bins[k].count;
        }
        // Sorting a copy keeps bins in value order, which the upward scan below relies on.
        SortDescending(counts, 100);
        const double limit = 0.2 * total;
        int level = -1;
        for (int k = 0; k < 100; ++k) {
            // The lowest value wins that is among the five largest counts and holds a fifth of the
            // samples. Of 500 samples, 120 at 10 and 200 at 25 give level 10, because 120 reaches
            // the limit of 100. Bin 0 stands for no usable level and becomes 20.
            if (bins[k].count >= counts[4] && bins[k].count >= limit) {
                level = bins[k].value == 0 ? 20 : bins[k].value;
                break;
            }
        }
        if (level < 0) {
            // Reached when no bin holds a fifth. The count comes from these same bins, so the
            // lookup cannot return -1.
            level = bins[LowestBinWithCount(bins, 100, counts[0])].value;
            if (level == 0) level = bins[LowestBinWithCount(bins, 100, counts[1])].value;
        }
        // d-e. Grow the curve.
        float* c = g;  // g is no longer needed
        // g can be overwritten because t already holds its truncated values, which also serve as
        // the unchanged signal in each round below.
        for (int i = 0; i < M; ++i) c[i] = static_cast<float>(t[i]);
        const float lv = static_cast<float>(level);
        SmoothAroundLevelSplit(c, lv, M);
        // Each round returns to the raw signal except where it strays too far from the curve;
        // there the curve is kept. The limits tighten from 20 up and 25 down to 0 up and 5 down,
        // so rises are cut sooner than dips.
        for (int k = 4; k >= 0; --k) {
            FillExcursions(c, t, 5 * k, 5 * k + 5, M, scratch);
            SmoothAroundLevelSplit(c, lv, M);
        }
        // f. Extend over the trimmed ends.
        for (int i = 0; i < N; ++i) {
            if (i < off)
                out[i] = c[0];
            else if (i < L)
                out[i] = c[i - off];
            else
                out[i] = out[i - 1];
        }
    } else {
        // 7. Too little to smooth: the most frequent value.
        for (int i = 0; i < N; ++i) scratch[i] = static_cast<float>(t[i]);
        BuildHistogram(bins, scratch, N, 0, 100);
        int32_t best = 0;
        for (int k = 0; k < 100; ++k) best = std::max(best, bins[k].count);
        // On a tie the lower value wins. Beyond the at most ten kept samples t is zero, so a span
        // longer than 20 samples gets 0.
        const float value = static_cast<float>(bins[LowestBinWithCount(bins, 100, best)].value);
        for (int i = 0; i < N; ++i) out[i] = value;
    }

    // 8-10.
    int64_t positiveSum = 0;
    int positiveCount = 0;
    for (int i = 0; i < N; ++i) {
        toneBaseline[i] = static_cast<int32_t>(std::trunc(out[i]));
        if (toneBaseline[i] > 0) {
            positiveSum += toneBaseline[i];
            ++positiveCount;
        }
    }
    // A last partial minute is divided by its own length: with N = 100, minute 1 averages samples
    // 75 to 99. Zeros count here, whereas the overall mean takes positive values only.
    for (int j = 0; 75 * j < N && j < kMinutes; ++j) {
        const int from = 75 * j, to = std::min(75 * j + 75, N);
        int64_t sum = 0;
        for (int i = from; i < to; ++i) sum += toneBaseline[i];
        minuteTocoBaselines[j] = static_cast<int32_t>(sum / (to - from));
    }
    result.tocoBaseline = positiveCount > 0 ? static_cast<int32_t>(positiveSum / positiveCount) : 0;
}

void TAnalyseModule::DetectContractions() {
    using namespace ctg_toco;
    const int N = SpanLength();
    filteredToco.fill(0.0f);
    tocoSlope.fill(0.0);
    contractionSeries.fill(0);
    // The reset must precede EstimateTocoBaseline, which already stores result.tocoBaseline.
    ResetAnalyseResult();
    EstimateTocoBaseline();

    // Low-pass filter with its delay taken out.
    float state[5] = {0, 0, 0, 0, 0};
    float* f = filteredToco.data();
    // IirStep reads state[4] but never writes it at order 4, so the fifth element has to stay 0.
    for (int i = 0; i < N; ++i)
        f[i] = IirStep(kLowPassB, kLowPassA, state, 4, static_cast<float>(workArray[i].toco));
    // Shifting in place works because it reads ahead of what it writes. The last 20 samples keep
    // their delayed values; the slope loop stops at N - 25 so that f[i + 4] never reaches them.
    for (int i = 0; i < N - kLowPassDelay; ++i) f[i] = f[i + kLowPassDelay];

    // Slope in TOCO units per second.
    double* s = tocoSlope.data();
    for (int i = 4; i <= N - 25; ++i) {
        float sum = 0.0f;
        for (int k = 1; k <= 4; ++k) {
            // Averages four central differences; a pair with a value near zero adds nothing but
            // still counts in the divisor of 4. A rise of 0.8 per sample makes each term 1 and the
            // slope 1 per second.
            if (std::fabs(f[i + k]) > 1e-6 && std::fabs(f[i - k]) > 1e-6)
                sum = static_cast<float>(sum + (static_cast<double>(f[i + k]) - f[i - k]) / (2 * k * 0.8));
        }
        s[i] = 0.25 * static_cast<double>(sum);
    }

    const auto toco = [&](int i) { return static_cast<int>(workArray[i].toco); };
    const int32_t* tone = toneBaseline.data();
    TContraction found[kMaxContractions];
    int count = 0;
    int last = 0;
    int p = 38;
    // Each pass examines 150 samples (120 s) and must move p forward on every path, or the loop
    // would not end.
    while (p + 150 <= N) {
        // a. Steepest fall.
        float minSlope = 200.0f;
        int d = p;
        for (int x = p; x < p + 150; ++x) {
            if (s[x] < minSlope) {
                minSlope = static_cast<float>(s[x]);
                d = x;
            }
        }
        // b. Back to where the curve stops falling.
        int pos = d, k = d;
        double best = s[d];
        // Walks back from the steepest fall and keeps the position of the highest slope seen,
        // close to the top of the curve. The test pos > 0 stops the index from going negative.
        while (s[pos] < -1e-6 && pos >= p - 38 && pos > 0) {
            --pos;
            if (s[pos] > best) {
                best = s[pos];
                k = pos;
            }
        }
        // c. Peak on the raw TOCO.
        {
            int bestValue = 0, bestPos = k;
            for (int x = std::max(k - 15, 0); x <= k + 15 && x < N; ++x) {
                if (toco(x) > bestValue) {
                    bestValue = toco(x);
                    bestPos = x;
                }
            }
            k = bestPos;
        }
        // d.
        if (toco(k) < tone[k] + 20) {
            p += 75;
            continue;
        }
        // e.
        {
            // A second search around the new peak can climb to a higher sample up to 25 away from
            // the slope position.
            int bestValue = -1, bestPos = k;
            for (int x = std::max(k - 10, 0); x <= k + 10 && x < N; ++x) {
                if (toco(x) > bestValue) {
                    bestValue = toco(x);
                    bestPos = x;
                }
            }
            k = bestPos;
        }
        // f-h. Start and end at rest, or at the lowest value near the peak.
        const int height = toco(k) - tone[k];
        // At rest means strictly above the tone but within a fifth of the height: a peak of 60
        // over a tone of 10 gives 11 to 19.
        const auto atRest = [&](int x) { return tone[x] < toco(x) && toco(x) < tone[x] + height / 5; };
        const int startFrom = std::max(k - 112, 0);
        int start = -1;
        for (int x = k - 1; x >= startFrom + 1; --x) {
            if (atRest(x)) {
                start = x;
                break;
            }
        }
        // No sample at rest within 112 samples (89.6 s) before the peak: the lowest value is used,
        // the earliest one on a tie. Values of 100 and more are ignored, leaving startFrom.
        if (start < 0) {
            int lowest = 100;
            start = startFrom;
            for (int x = startFrom; x < k; ++x) {
                if (toco(x) < lowest) {
                    lowest = toco(x);
                    start = x;
                }
            }
        }
        const int endTo = std::min(k + 112, N);
        int end = -1;
        for (int x = k + 1; x <= endTo - 1; ++x) {
            if (atRest(x)) {
                end = x;
                break;
            }
        }
        if (end < 0) {
            int lowest = 100;
            end = endTo;  // may be N: the sample after the span or the zero sentinel
            for (int x = k; x < endTo; ++x) {
                if (toco(x) < lowest) {
                    lowest = toco(x);
                    end = x;
                }
            }
        }
        // i.
        const int duration = static_cast<int>(std::trunc(static_cast<long double>(end - start) * 0.8));
        // Duration is in whole seconds: 38 samples give 30 and fail, 39 give 31 and pass. The
        // upper limit rejects only the full reach on both sides, 224 samples or 179 s.
        const bool isContraction = duration > 30 && duration <= 178 && toco(start) <= toco(k) - 10 &&
                                   toco(end) <= toco(k) - 10 && toco(start) <= 80 && toco(end) <= 80;
        // j. Merge with the previous one when they touch.
        bool stored = false;
        if (isContraction) {
            // Episodes less than or equal to 20 samples (16 s) apart count as one. The higher peak
            // replaces the whole record, without joining the ranges; on equal peaks the earlier
            // one stays.
            if (count > 0 && found[count - 1].end + 20 >= start) {
                if (toco(k) > toco(last)) {
                    found[count - 1] = TContraction{k, start, end};
                    stored = true;
                }
            } else if (count < kMaxContractions) {
                found[count++] = TContraction{k, start, end};
                stored = true;
            }
            if (stored) last = k;
        }
        // k. Advance past the fall.
        int q = d;
        while (q < N && s[q] <= 0) ++q;
        // Either branch lands beyond d, and d is at least p, so the search advances. A stored
        // episode also skips 30 samples past its end.
        p = q == d ? d + 1 : q;
        if (stored && end + 30 > p) p = end + 30;
    }

    // Entry 0 counts peaks before sample 750, and each further entry adds 150 samples. The 26
    // entries cover spans below 4650 samples; a longer one would write past the end.
    for (int w = 750; w <= N; w += 150) {
        int32_t n = 0;
        for (int c = 0; c < count; ++c)
            if (found[c].peak > 0 && found[c].peak < w) ++n;
        contractionSeries[(w - 750) / 150] = n;
    }
    int32_t amplitudeSum = 0, durationSum = 0;
    for (int c = 0; c < count; ++c) {
        const TContraction& e = found[c];
        workArray[e.peak].marks |= kMarkContraction;
        STU_UnitInfo unit;
        unit.start = e.start;
        unit.end = e.end;
        unit.peak = e.peak;
        unit.amplitude = static_cast<uint8_t>(toco(e.peak) - tone[e.peak]);
        result.contraction.units.push_back(unit);
        amplitudeSum += unit.amplitude;
        durationSum += e.end - e.start;
    }
    if (count > 0) {
        // The mean is truncated in samples before conversion: 50 and 63 give 56, then 44 s. The
        // duration limit of 178 keeps it within a byte.
        const int32_t meanDuration =
            static_cast<int32_t>(std::trunc(static_cast<long double>(durationSum / count) * 0.8));
        result.contraction.meanDuration = static_cast<uint8_t>(meanDuration);
        result.contractionDuration = meanDuration;
        result.contractionAmplitude = amplitudeSum / count;
        result.contraction.meanAmplitude = static_cast<uint8_t>(result.contractionAmplitude);
        result.contractionCount = count;
    } else {
        result.contractionAmplitude = 0;
        result.contractionCount = 0;
    }
    if (count > 1) {
        int32_t gaps = 0;
        for (int c = 1; c < count; ++c) gaps += found[c].peak - found[c - 1].peak;
        // Whole minutes between peaks: 200, 500 and 790 give a mean gap of 295 samples, 236 s,
        // stored as 3.
        result.contractionInterval =
            static_cast<int32_t>(std::trunc(static_cast<long double>(gaps / (count - 1)) * 0.8 * (1.0 / 60)));
    }
}

void TAnalyseModule::DetectFetalMovements() {
    using namespace ctg_toco;
    const int N = SpanLength();
    double taps[kHannTaps];
    MakeHannWindow(kHannTaps, taps);
    movementSmooth.fill(0.0);
    movementResidual.fill(0.0);
    movementSeries.fill(0);
    int detected[kMaxMovements];
    int detectedCount = 0;

    double* smooth = movementSmooth.data();
    double* r = movementResidual.data();
    double* input = m_DoubleScratch.data();
    for (int i = 0; i < N; ++i) input[i] = workArray[i].toco;
    FirFilter(taps, kHannTaps - 1, input, smooth, N);
    // The 31 Hann taps sum to 16, so 1/16 restores the input's level.
    for (int i = 0; i < N; ++i) smooth[i] *= 0.0625;
    // The symmetric window delays by 15 samples. The residual is left at 0 for the last 15
    // positions, which have no aligned smooth value.
    for (int i = 0; i < N - kHannDelay; ++i) smooth[i] = smooth[i + kHannDelay];
    for (int i = 0; i < N - kHannDelay; ++i)
        r[i] = static_cast<double>(static_cast<long double>(workArray[i].toco) - smooth[i]);

    int w = 19;
    while (w + 75 <= N) {
        double best = 0.0;
        int m = -1;
        for (int x = w; x < w + 75; ++x) {
            if (r[x] > best) {
                best = r[x];
                m = x;
            }
        }
        if (m >= 0 && r[m] >= 5.0) {
            int left = m;
            while (left >= 0 && r[left] > 0) --left;  // -1 when it passes position 0
            int right = m;
            while (right < N && r[right] > 0) ++right;
            if (right >= N) right = -1;
            const int width = right - left;
            // left and right are the first non-positive samples on each side, so widths 4 to 15
            // mean 3 to 14 positive samples: left 100 and right 104 enclose 101 to 103.
            if (width >= 4 && width <= 15) {
                if (left != -1 && right != -1) {
                    workArray[m].marks |= kMarkMovementDetected;
                    if (detectedCount < kMaxMovements) detected[detectedCount++] = m;
                }
                // The next search starts 75 samples (60 s) after this peak, so detections are at
                // least that far apart.
                w = m + 75;
                continue;
            }
        }
        w += 75;
    }

    // Manual marks: one scan, each counted mark hides the next 25 samples.
    int* manual = m_IntScratch2.data();
    int manualCount = 0;
    for (int j = 0; j < N; ++j) {
        if (workArray[j].marks & kMarkManualMovement) {
            manual[manualCount++] = j;
            j += kMovementSkip;
        }
    }
    for (int t = 750; t <= N; t += 150) {
        int32_t n = 0;
        for (int k = 0; k < detectedCount; ++k)
            if (detected[k] > 0 && detected[k] < t) ++n;
        // manual is in ascending order, so the scan can stop at t. Detected and manual movements
        // are added without merging, so an entry can exceed the total below.
        for (int k = 0; k < manualCount && manual[k] < t; ++k) ++n;
        movementSeries[(t - 750) / 150] = n;
    }

    int32_t counted = 0;
    for (int i = 0; i < N; ++i) {
        // Both kinds of mark are merged here. Marks at 100, 120 and 126 count as two: 120 lies
        // within the 25 skipped samples, 126 is the first one examined again.
        if (workArray[i].marks & (kMarkMovementDetected | kMarkManualMovement)) {
            workArray[i].marks |= kMarkMovementCounted;
            ++counted;
            i += kMovementSkip;
        }
    }
    result.movementCount = std::min(counted, 99);
}
