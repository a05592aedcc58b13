// FHR baseline, accelerations and decelerations.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uAnalyseModule.h"

namespace ctg_fhr {

// The search resumes 75 samples after each peak, so a span of 4500 samples cannot hold more than
// 60.
constexpr int kMaxAccelerations = 60;
constexpr int kListedAccelerations = 59;
constexpr int kMaxDecelerations = 60;
constexpr int kNoCalm = -1;

// Peak is a position in the span, height is bpm above the baseline curve there, and duration is in
// samples.
struct TAcceleration {
    int peak;
    int height;
    int duration;
};

// Positions in the span, with start <= nadir <= end.
struct TDeceleration {
    int nadir;
    int start;
    int end;
};

// One rule for calling a dip a deceleration. Drop and band bound the depth below the curve, mean
// is the least depth below the running mean, margin sets where the edges lie, rise and tolerance
// describe a neighbouring upswing that rules the dip out, and duration in samples must be
// exceeded.
struct TDecelRow {
    int drop;
    int band;  // 0: no lower limit
    int mean;
    int margin;
    int rise;
    int tolerance;
    int duration;
};

// The shallower the dip, the longer it must last: 25 bpm or more needs over 19 samples, 20 to 24
// needs over 38, and 10 to 19 needs over 75, which is one minute.
constexpr TDecelRow kDecelRows[3] = {
    {25, 0, 25, 5, 15, 10, 19},
    {20, 25, 20, 5, 15, 10, 38},
    {10, 20, 15, 2, 10, 5, 75},
};

}  // namespace ctg_fhr

// Cleans the trace, takes a baseline level from a histogram of pulse intervals, then lets a curve
// settle around that level while excursions are cut out. It appends to the result's minute list,
// so the record must be empty beforehand. Both detection steps depend on baselineCurve and
// processedFhr from here.
void TAnalyseModule::EstimateFhrBaseline() {
    using namespace ctg_fhr;
    const int N0 = SpanLength();
    baselineCurve.fill(0);
    baselineCurveWork.fill(0.0f);
    fhrWork.fill(0);
    fhrWorkDouble.fill(0.0);
    processedFhr.fill(0);
    variabilitySamples.assign(N0, 0);
    int32_t* x = fhrWork.data();
    double* y = fhrWorkDouble.data();
    float* c = baselineCurveWork.data();
    for (int i = 0; i < N0; ++i) {
        x[i] = workArray[i].fhr;
        variabilitySamples[i] = x[i];
    }

    // 2. Mean of the non-zero values, the last one left out.
    double* nonZero = m_DoubleScratch.data();
    int nonZeroCount = 0;
    for (int i = 0; i < N0; ++i)
        if (x[i] != 0) nonZero[nonZeroCount++] = x[i];
    // With fewer than two values the mean is 0, and trimming then removes zeros only.
    const double m = nonZeroCount >= 2 ? MeanOfDoubles(nonZero, nonZeroCount - 1) : 0.0;

    // 3. Trim invalid ends.
    const auto invalid = [&](int32_t v) { return v == 0 || static_cast<long double>(v) - m <= -60; };
    // With a mean of 140, end samples of 80 or less are trimmed and 81 stays. High values are not
    // trimmed.
    int lead = 0;
    while (lead < N0 && invalid(x[lead])) ++lead;
    int tail = N0;
    while (tail > lead && invalid(x[tail - 1])) --tail;
    const int n = tail - lead;
    // The shift runs upwards in place, which works because each read is at or ahead of its write.
    for (int k = 0; k < n; ++k) x[k] = x[lead + k];
    for (int k = n; k < N0; ++k) x[k] = 0;

    // 4. Differences; y beyond n stays 0, so the last position is never calm.
    int32_t* d = m_IntScratch.data();
    for (int k = 0; k < n - 1; ++k) d[k] = x[k + 1] - x[k];
    if (n > 0) d[n - 1] = 0;
    for (int k = 0; k < n; ++k) y[k] = x[k];
    for (int k = n; k < kBufferLength; ++k) y[k] = 0.0;
    // First calm position at or after k, found once for all k (the artefact
    // searches below only look at positions they have not changed yet).
    int32_t* nextCalm = m_IntScratch2.data();
    {
        int next = kNoCalm;
        // Walking backwards lets each position inherit the nearest calm one after it, so one pass
        // serves both searches. With a mean of 140, a calm position has a step under 10 bpm and a
        // next sample from 91 to 189.
        for (int j = n - 1; j >= 0; --j) {
            const bool calm =
                std::abs(d[j]) < 10 && y[j + 1] != 0.0 && std::fabs(y[j + 1] - m) < 50;  // |trunc(d)| < 50
            if (calm) next = j;
            nextCalm[j] = next;
        }
    }

    // 5. Artefacts in the variability samples.
    for (int k = 0; k < n - 1;) {
        // A step of 30 bpm or more is itself not calm, so e lies after k. A jump at 100 with calm
        // at 104 zeroes samples 100 to 103; adding lead turns trimmed positions back into span
        // positions.
        if (std::abs(d[k]) >= 30 && nextCalm[k] != kNoCalm) {
            const int e = nextCalm[k];
            for (int i = lead + k; i <= lead + e - 1; ++i) variabilitySamples[i] = 0;
            k = e + 1;
        } else {
            ++k;
        }
    }
    // 6. Artefacts in the trace: bridged when calm returns within 400 samples.
    for (int k = 0; k < n - 1;) {
        const int e = nextCalm[k];
        if (std::abs(d[k]) >= 30 && e != kNoCalm && e <= k + 399) {
            for (int j = k; j < e; ++j) d[j] = 0;
            const float slope =
                static_cast<float>((static_cast<long double>(y[e]) - y[k]) / static_cast<long double>(e - k));
            // Fills a straight line between the two ends and leaves y[e] as it was: from 140 to
            // 120 over four steps it writes 135, 130 and 125.
            for (int j = k; j <= e - 2; ++j)
                y[j + 1] = static_cast<double>(static_cast<long double>(y[j]) + slope);
            k = e + 2;
        } else {
            ++k;
        }
    }

    // 7-8. Pulse intervals and their histogram.
    int32_t* interval = m_IntScratch.data();  // d is no longer needed
    for (int k = 0; k < n; ++k) {
        // The bridged trace goes back to whole bpm. x stays the signal that excursions are
        // measured on, while c starts as its copy and becomes the curve.
        x[k] = static_cast<int32_t>(std::trunc(y[k]));
        c[k] = static_cast<float>(x[k]);
    }
    for (int k = 0; k < n; ++k) {
        interval[k] = 0;
        // A zero sample has no interval and would divide by zero.
        if (x[k] == 0) continue;
        const float ms = 60000.0f / static_cast<float>(x[k]) + 0.5f;
        const int32_t v = static_cast<int32_t>(std::trunc(ms));
        // The added half rounds to the nearest ms, so 140 bpm gives 429. The limits keep 100 to
        // 200 bpm; other rates become 0.
        interval[k] = (v > 600 || v < 300) ? 0 : v;
    }
    int32_t binValues[kIntervalBins];
    for (int k = 0; k < kIntervalBins; ++k) binValues[k] = 300 + k;
    THistogramBin bins[kIntervalBins];
    int32_t cumulative[kIntervalBins];
    BuildIntervalHistogram(bins, interval, binValues, n);
    CumulateHistogram(cumulative, bins);
    const int32_t total = HistogramTotal(bins);

    // 9-10. Baseline interval: the highest peak below the 87.5 % point.
    int p = 300;
    for (int k = 0; k < kIntervalBins; ++k) {
        if (cumulative[k] > 0.875 * total) {
            // Steps back to the last bin still within the limit. With 4000 intervals that is the
            // bin before the count first exceeds 3500.
            p = k - 1;
            break;
        }
    }
    const int32_t mode = HistogramMode(bins);
    const bool nearMode = std::abs((p + 299) - mode) <= 30;
    int32_t baselineInterval = mode;
    // Searches from long intervals to short ones, so the slowest qualifying rate wins. A peak must
    // beat each of the five bins below it, hence the stop at 5; with no peak the mode stays.
    for (int b = p; b >= 5; --b) {
        bool peak = true;
        for (int q = b - 5; q < b; ++q)
            if (bins[b].count <= bins[q].count) peak = false;
        if (!peak) continue;
        // Away from the mode a peak also needs weight: more than 20 of 4000 intervals.
        if (nearMode || bins[b].count > 0.005 * total) {
            baselineInterval = 300 + b;
            break;
        }
    }
    // Back to bpm: 429 ms gives about 139.9. The 100 stands in when there is no interval to divide
    // by.
    const float level = baselineInterval != 0 ? 60000.0f / static_cast<float>(baselineInterval) : 100.0f;

    // 12. Grow the curve by cutting excursions out of the trace.
    SmoothBaselineCurve(level, n);
    // Upward and downward limits for each pass. They tighten from 20 and 20 to 5 and 10, and the
    // curve is smoothed after each pass so that the next one works from the updated curve.
    constexpr int32_t limits[4][2] = {{20, 20}, {15, 15}, {10, 10}, {5, 10}};
    for (const auto& lim : limits) {
        FillBaselineExcursions(x, lim[0], lim[1], n);
        SmoothBaselineCurve(level, n);
    }

    // 13. Outputs over the span.
    const int covered = lead + n;
    for (int i = 0; i < N0; ++i) {
        // The trimmed lead repeats the first curve value, while processedFhr stays 0 there. With
        // lead 100 and n 600, positions 0 to 99 repeat c[0], 100 to 699 take the curve, and the
        // rest stay 0.
        if (i < lead) {
            baselineCurve[i] = static_cast<int32_t>(std::trunc(c[0]));
        } else if (i < covered) {
            baselineCurve[i] = static_cast<int32_t>(std::trunc(c[i - lead]));
            processedFhr[i] = x[i - lead];
        }
    }
    int64_t sum = 0;
    for (int i = 0; i < covered; ++i) sum += baselineCurve[i];
    result.fhrBaseline = covered > 0 ? static_cast<int32_t>(sum / covered) : 0;
    result.baseline.meanBaseline = static_cast<uint8_t>(result.fhrBaseline);

    // 14. Per minute, and the series after every odd minute from 9 on.
    minuteBaselines.fill(0);
    baselineSeries.fill(0);
    for (int j = 0; 75 * j < covered && j < kMinutes; ++j) {
        const int from = 75 * j, to = std::min(75 * j + 75, covered);
        int64_t minuteSum = 0;
        for (int i = from; i < to; ++i) minuteSum += baselineCurve[i];
        // The last minute may be partial, so it is divided by its own sample count.
        minuteBaselines[j] = static_cast<int32_t>(minuteSum / (to - from));
        result.baseline.minuteBaselines.push_back(static_cast<uint8_t>(minuteBaselines[j]));
        if (j >= 9 && j % 2 == 1) {
            int64_t positive = 0;
            int count = 0;
            for (int q = 0; q <= j; ++q) {
                if (minuteBaselines[q] > 0) {
                    positive += minuteBaselines[q];
                    ++count;
                }
            }
            // Mean of the minutes so far, skipping those at 0. Minute index 9 fills slot 0 and
            // index 11 slot 1, the same ten-minute start and two-minute step as the acceleration
            // series.
            baselineSeries[(j - 9) / 2] = count > 0 ? static_cast<int32_t>(positive / count) : 0;
        }
    }
}

// Builds the baseline first, then looks for peaks that stand far enough above it and last long
// enough. Contraction marks must already be in the work array for the split into with and without
// contraction.
void TAnalyseModule::DetectAccelerations() {
    using namespace ctg_fhr;
    EstimateFhrBaseline();
    const int N = SpanLength();
    accSeries.fill(0);
    TAcceleration found[kMaxAccelerations];
    int count = 0, withContraction = 0, withoutContraction = 0;
    const int h = gestationalWeek < 32 ? 10 : 15;
    // Edges must lie more than this many samples apart. At 0.8 s per sample, 19 samples are 15.2 s
    // and 13 are 10.4 s.
    const int dmin = gestationalWeek < 32 ? 12 : 18;
    const int32_t* P = processedFhr.data();  // P[N] and B[N] are 0
    const int32_t* B = baselineCurve.data();
    auto& units = result.acceleration.units;

    int i = 0;
    while (i < N) {
        // The second test skips stretches where the curve itself has sunk: with a mean baseline of
        // 140 and h of 15, positions where it is below 125 are passed over.
        if (P[i] < B[i] + h || B[i] + h < result.fhrBaseline) {
            ++i;
            continue;
        }
        // The peak is the highest of the next 60 samples, the first one if several are equal.
        int k = i;
        for (int x = i + 1; x < i + 60 && x < N; ++x)
            if (P[x] > P[k]) k = x;
        int start = -1;
        // Walks back until the trace is less than 2 bpm above the curve, at most 54 samples.
        // Meeting a higher sample leaves start at -1, which rejects the candidate because k is not
        // the true top.
        for (int j = k; j >= k - 54; --j) {
            if (j < 0 || P[j] > P[k]) break;
            if (P[j] < B[j] + 2 || j == k - 54 || j == 0) {
                start = j;
                break;
            }
        }
        int end = -1;
        // May reach index N, where the spare zero entry of the buffers ends the acceleration.
        for (int j = k; j <= k + 54; ++j) {
            if (j > N || P[j] > P[k]) break;
            if (P[j] < B[j] + 2 || j == k + 54 || j == N) {
                end = j;
                break;
            }
        }
        if (start < 0 || end < 0 || end - start <= dmin) {
            // Moves on by one sample only, so a later position may still find a valid peak.
            ++i;
            continue;
        }
        bool contraction = false;
        for (int x = std::max(k - 24, 0); x <= k + 24 && x < N; ++x)
            if (workArray[x].marks & kMarkContraction) contraction = true;
        (contraction ? withContraction : withoutContraction)++;
        if (count < kMaxAccelerations) found[count] = TAcceleration{k, P[k] - B[k], end - start};
        ++count;
        workArray[k].marks |= kMarkAcceleration;
        workArray[k].episodeAmplitude = P[k] - B[k];
        workArray[k].episodeDuration = end - start;
        if (static_cast<int>(units.size()) < kListedAccelerations) {
            STU_UnitInfo unit;
            unit.start = start;
            unit.end = end;
            unit.peak = k;
            // Uses the raw sample, while the height above uses the bridged trace, so the two can
            // differ.
            unit.amplitude = static_cast<uint8_t>(workArray[k].fhr - B[k]);
            units.push_back(unit);
        }
        i = k + 75;
    }

    result.acceleration.count = static_cast<uint8_t>(count);
    result.acceleration.withContraction = static_cast<uint8_t>(withContraction);
    result.acceleration.withoutContraction = static_cast<uint8_t>(withoutContraction);
    const int listed = std::min(count, kListedAccelerations);
    if (listed > 0) {
        int32_t heights = 0, durations = 0;
        for (int a = 0; a < listed; ++a) {
            heights += found[a].height;
            durations += found[a].duration;
        }
        result.acceleration.meanAmplitude = static_cast<uint8_t>(heights / listed);
        // A sample lasts 0.8 s and the 2 halves the mean: durations of 20 and 32 samples give 41.6
        // s / 4, stored as 10.
        result.acceleration.halfMeanDuration = static_cast<uint8_t>(static_cast<int32_t>(
            std::trunc(static_cast<long double>(durations) * 0.8 / static_cast<long double>(2 * listed))));
    }
    // Slot 0 counts peaks in the first ten minutes, and each later slot adds two minutes. These
    // are running totals, not counts per interval.
    for (int t = 750; t <= N; t += 150) {
        int32_t n = 0;
        for (int a = 0; a < std::min(count, kMaxAccelerations); ++a)
            if (found[a].peak > 0 && found[a].peak < t) ++n;
        accSeries[(t - 750) / 150] = n;
    }
}

// Finds dips below the curve, sorts them into kinds by two sets of rules and fills the lists,
// counts and criteria. DetectAccelerations must have run on the same span, since the curve and the
// processed trace are reused.
void TAnalyseModule::DetectDecelerations() {
    using namespace ctg_fhr;
    const int N = SpanLength();
    decelSeries.fill(0);
    TDeceleration found[kMaxDecelerations];
    int count = 0;
    const int32_t* P = processedFhr.data();
    const int32_t* B = baselineCurve.data();

    // Running mean of the baseline curve from prefix sums.
    int64_t* prefix = m_PrefixScratch.data();
    int64_t running = 0;
    for (int k = 0; k < N; ++k) {
        running += B[k];
        prefix[k] = running;
    }

    int i = 0;
    while (i < N) {
        // Found start and end stay valid for the later rows at this position.
        bool haveStart = false, haveEnd = false;
        int start = 0, end = 0;
        // Mean of the curve from the span's start to i, taken once per pass. A row that moves i
        // lets the remaining rows test the new position against this same mean.
        const int64_t mean = prefix[i] / (i + 1);
        bool applied = false;
        for (const TDecelRow& row : kDecelRows) {
            // No deceleration is begun in the last 59 samples; the test is repeated for each row
            // because an earlier row may have moved i.
            if (i + 60 > N) continue;
            // With curve and mean both at 140, the rows take 31 to 115, 116 to 120 and 121 to 125
            // bpm. The lower limit of 30 keeps lost samples out.
            if (!(P[i] <= B[i] - row.drop && (row.band == 0 || P[i] > B[i] - row.band) && P[i] > 30 &&
                  P[i] <= mean - row.mean))
                continue;
            applied = true;
            int n = i;
            for (int x = i + 1; x < std::min(i + 120, N); ++x)
                if (P[x] < P[n]) n = x;
            // As with accelerations, each edge search gives up at a sample beyond the extreme,
            // here one lower than the nadir. The reach is 149 samples on either side.
            for (int j = n; j > n - 150; --j) {
                if (j < 0 || P[j] < P[n]) break;
                if (P[j] > B[j] - row.margin || j == n - 149 || j == 0) {
                    haveStart = true;
                    start = j;
                    break;
                }
            }
            for (int j = n; j < n + 150; ++j) {
                if (j > N || P[j] < P[n]) break;
                if (P[j] > B[j] - row.margin || j == n + 149 || j == N) {
                    haveEnd = true;
                    end = j;
                    break;
                }
            }
            if (!(haveStart && haveEnd && end - start > row.duration)) {
                ++i;
                continue;
            }
            const int depth = B[n] - P[n];
            // An upswing about as large as the dip: for the first row a depth of 40 needs 30 bpm
            // above the curve, and never less than 15. One found within about 100 samples of
            // either edge rejects the dip.
            const auto isRise = [&](int m) {
                return P[m] >= B[m] + row.rise && P[m] - B[m] + row.tolerance >= depth;
            };
            bool rise = false;
            for (int m = end; m < std::min(end + 100, N) && !rise; ++m) rise = isRise(m);
            for (int m = start; m >= std::max(start - 100, 0) + 1 && !rise; --m) rise = isRise(m);
            if (rise) {
                i += 2;
                continue;
            }
            // Past 60 the dip is neither stored nor marked, but the search still moves beyond its
            // end.
            if (count < kMaxDecelerations) {
                found[count++] = TDeceleration{n, start, end};
                workArray[n].marks |= kMarkDeceleration;
                workArray[n].episodeAmplitude = depth;
                workArray[n].episodeDuration = end - start;
            }
            i = end + 1;
        }
        // Each branch taken by a matching row has already moved i, so only an unmatched position
        // needs this step to keep the loop going.
        if (!applied) ++i;
    }

    const auto contractionAt = [&](int x) {
        return x >= 0 && x < N && (workArray[x].marks & kMarkContraction);
    };
    STU_DCCInfo& dcc = result.deceleration;
    STU_DCCInfo& dcc3 = result.deceleration3Min;
    // Limit for depth times duration in minutes: 30 bpm over 50 samples makes 20, which already
    // fails a span of up to 30 minutes.
    const int lostLimit = result.analysedMinutes <= 30 ? 20 : 100;
    for (int q = 0; q < count; ++q) {
        const TDeceleration& e = found[q];
        const int depth = B[e.nadir] - workArray[e.nadir].fhr;
        const int fall = e.nadir - e.start;
        const int dur = e.end - e.start;
        STU_UnitInfo unit;
        unit.start = e.start;
        unit.end = e.end;
        unit.peak = e.nadir;
        unit.amplitude = static_cast<uint8_t>(depth);

        // Prolonged from 2 minutes.
        int kind = -1;
        // 150 samples are 2 minutes and 750 are 10. The order matters, since a long dip with a
        // slow fall would otherwise reach the contraction search.
        if (dur >= 150 && dur < 750 && depth >= 15) {
            kind = 3;
        } else if (dur >= 19 && dur < 150 && depth >= 15 && fall < 38) {
            kind = 2;
        } else if (fall >= 38) {
            kind = 4;
            // Looks back from the nadir for a contraction mark. Under 19 samples makes it early
            // and 38 to 75 late; marks at 19 to 37 are passed over, so a mark at 25 alone leaves
            // kind 4.
            for (int t = 0; t <= 75; ++t) {
                if (!contractionAt(e.nadir - t)) continue;
                if (t < 19) {
                    kind = 0;
                    break;
                }
                if (t >= 38) {
                    kind = 1;
                    break;
                }
            }
        }
        // A fast, shallow dip matches no rule and keeps -1. It still counts in decelCount, which
        // can therefore exceed the sum of the kinds.
        if (kind >= 0) {
            switch (kind) {
                case 0:
                    ++result.earlyDecelCount;
                    ++dcc.earlyCount;
                    break;
                case 1:
                    ++result.lateDecelCount;
                    ++dcc.lateCount;
                    break;
                case 2:
                    ++result.variableDecelCount;
                    ++dcc.variableCount;
                    break;
                case 3:
                    ++result.prolongedDecelCount;
                    ++dcc.prolongedCount;
                    break;
                default:
                    ++result.otherDecelCount;
                    ++dcc.otherCount;
                    break;
            }
            unit.kind = static_cast<uint8_t>(kind);
            dcc.units.push_back(unit);
            decelKinds[e.nadir] = kind + 1;
        }

        // Prolonged from 3 minutes.
        int kind3 = -1;
        // The second set of rules starts prolonged at 225 samples.
        if (dur >= 225 && dur < 750 && depth >= 15) {
            kind3 = 3;
        } else if (dur >= 19 && dur < 150 && depth >= 15 && fall < 38) {
            kind3 = 2;
        } else if (fall >= 38 && e.end - e.nadir >= 38) {
            // Here the nearest contraction within 113 samples decides, with no gap between early
            // and late. Without one the dip is left out of this list.
            for (int t = 0; t <= 113; ++t) {
                if (contractionAt(e.nadir - t)) {
                    kind3 = t < 19 ? 0 : 1;
                    break;
                }
            }
        }
        if (kind3 >= 0) {
            switch (kind3) {
                case 0:
                    ++dcc3.earlyCount;
                    break;
                case 1:
                    ++dcc3.lateCount;
                    break;
                case 2:
                    ++dcc3.variableCount;
                    break;
                default:
                    ++dcc3.prolongedCount;
                    break;
            }
            unit.kind = static_cast<uint8_t>(kind3);
            dcc3.units.push_back(unit);
        }

        if (depth * dur / 75 >= lostLimit) result.criterionLostBeats = 0;
    }
    result.decelCount = count;
    dcc.count = static_cast<uint8_t>(count);
    // The last nadir must lie before the final two minutes: with N at 1500, 1349 passes and 1350
    // fails.
    result.criterionNoEndDecel = (count == 0 || found[count - 1].nadir < N - 150) ? 1 : 0;
    for (int t = 750; t <= N; t += 150) {
        int32_t n = 0;
        for (int q = 0; q < count; ++q)
            if (found[q].nadir > 0 && found[q].nadir < t) ++n;
        decelSeries[(t - 750) / 150] = n;
    }
}
