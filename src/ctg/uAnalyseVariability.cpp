// Long-term variability, short-term variation and signal loss.
#include <algorithm>
#include <cmath>

#include "uAnalyseModule.h"

namespace ctg_variability {

bool ValidFhr(int32_t v) {
    return v >= 30 && v <= 240;
}
bool LostFhr(int32_t v) {
    return v < 30 || v > 240;
}

}  // namespace ctg_variability

// Each 75-sample minute gets an amplitude and a cycle count, and the averages take only minutes
// with an amplitude above 0. Blanking writes into variabilitySamples itself, which
// AnalyseShortTermVariation also reads, so running this first removes those minutes there too. The
// minute lists are appended to, not cleared, so entry j is minute j only if they start empty.
void TAnalyseModule::AnalyseLongTermVariability() {
    using namespace ctg_variability;
    const int N = SpanLength();
    int32_t amplitude[kMinutes] = {};
    int32_t cycles[kMinutes] = {};
    highVariationSeries.fill(0);
    highVariationFlags.fill(0);
    lowVariationFlags.fill(0);
    if (result.fhrBaseline == 0) {
        result.ltvAmplitude = 0;
        result.ltvCycles = 0;
        return;
    }

    // Minutes holding an acceleration or deceleration do not count.
    const auto blank = [&](const std::vector<STU_UnitInfo>& units) {
        for (const STU_UnitInfo& u : units) {
            // Rounds outward to whole minutes: start 160 and end 230 blank samples 150 to 299, cut
            // at N.
            const int from = std::max(u.start / 75, 0) * 75;
            const int to = std::min((u.end / 75) * 75 + 75, N);
            for (int i = from; i < to; ++i) variabilitySamples[i] = 0;
        }
    };
    blank(result.acceleration.units);
    blank(result.deceleration.units);

    int M = 0;
    // The strict comparison leaves out a minute that ends exactly at N: 750 samples give M = 9,
    // which is why the window loops test M + 1.
    for (int j = 0; 75 * j + 75 < N && j < kMinutes; ++j, ++M) {
        const int32_t* s = variabilitySamples.data() + 75 * j;
        // The seeds are the opposite ends of the valid range, so without a valid sample minimum
        // stays above maximum and the amplitude is 0.
        int32_t sum = 0, count = 0, maximum = 30, minimum = 240;
        for (int k = 0; k < 75; ++k) {
            if (!ValidFhr(s[k])) continue;
            sum += s[k];
            ++count;
            maximum = std::max(maximum, s[k]);
            minimum = std::min(minimum, s[k]);
        }
        amplitude[j] = (count >= 38 && minimum < maximum) ? maximum - minimum : 0;
        const int32_t mean = count > 0 ? sum / count : 0;
        if (mean != 0) {
            int crossings = 0;
            for (int k = 0; k < 74; ++k)
                if ((s[k] < mean && s[k + 1] >= mean) || (s[k] >= mean && s[k + 1] < mean)) ++crossings;
            // One cycle crosses the mean twice, so 5 crossings give 2 cycles.
            cycles[j] = crossings / 2;
        }
    }

    int32_t ampSum = 0, cycleSum = 0, qualifying = 0;
    for (int j = 0; j < M; ++j) {
        result.variability.minuteAmplitudes.push_back(static_cast<uint8_t>(amplitude[j]));
        result.variability.minuteCycles.push_back(static_cast<uint8_t>(cycles[j]));
        if (amplitude[j] > 0) {
            ampSum += amplitude[j];
            cycleSum += cycles[j];
            ++qualifying;
        }
    }
    result.ltvAmplitude = qualifying > 0 ? ampSum / qualifying : 0;
    result.ltvCycles = qualifying > 0 ? cycleSum / qualifying : 0;
    result.variability.meanAmplitude = static_cast<uint8_t>(result.ltvAmplitude);
    result.variability.meanCycles = static_cast<uint8_t>(result.ltvCycles);

    for (int j = 0; 75 * j < N && j < kMinutes; ++j) {
        for (int i = 75 * j; i < 75 * j + 75 && i < N; ++i) {
            // Amplitudes 6 to 9 set neither flag, and 0 is kept out of the low flag because it
            // marks a minute that does not qualify.
            if (amplitude[j] >= 10)
                highVariationFlags[i] = 1;
            else if (amplitude[j] > 0 && amplitude[j] <= 5)
                lowVariationFlags[i] = 1;
        }
    }

    // t is a window length in minutes from the start of the span: M = 13 fills slots 0, 1 and 2
    // for 10, 12 and 14 minutes, and the longest window's count stays in highVariationMinutes.
    for (int t = 10; M + 1 >= t; t += 2) {
        int32_t n = 0;
        for (int j = 0; j < t; ++j)
            if (amplitude[j] >= 25) ++n;
        highVariationSeries[(t - 10) / 2] = n;
        result.highVariationMinutes = n;
    }
}

// Cuts each minute into 15 groups of 5 samples, turns each group into a mean beat interval in
// seconds, and takes the mean absolute step between neighbouring groups as the minute's value.
void TAnalyseModule::AnalyseShortTermVariation(bool singleDifference) {
    using namespace ctg_variability;
    const int N = SpanLength();
    float stv[kMinutes] = {};
    stvSeries.fill(0.0);

    int M = 0;
    for (int j = 0; 75 * j + 75 < N && j < kMinutes; ++j, ++M) {
        const int32_t* s = variabilitySamples.data() + 75 * j;
        int zeros = 0;
        for (int k = 0; k < 75; ++k)
            if (s[k] == 0) ++zeros;
        // A skipped minute keeps 0 in stv and so stays out of the averages, but it still counts in
        // M because continue runs the loop's increments.
        if (zeros >= 15) continue;
        float interval[15];
        for (int e = 0; e < 15; ++e) {
            float sum = 0.0f;
            int valid = 0;
            for (int k = 5 * e; k < 5 * e + 5; ++k) {
                if (!ValidFhr(s[k])) continue;
                sum = static_cast<float>(sum + 60.0L / s[k]);
                ++valid;
            }
            interval[e] = valid > 0 ? static_cast<float>(static_cast<long double>(sum) / valid) : 0.0f;
        }
        float sum = 0.0f;
        int number = 0;
        for (int e = 0; e < 14; ++e) {
            // The limit is exclusive: 60 / 240 is exactly 0.25, so a group wholly at 240 bpm is
            // left out, as is an empty group at 0.
            if (!(interval[e] > 0.25f && interval[e + 1] > 0.25f)) continue;
            const long double diff = static_cast<long double>(interval[e + 1]) - interval[e];
            const double magnitude =
                singleDifference ? std::fabs(static_cast<float>(diff)) : std::fabs(static_cast<double>(diff));
            sum = static_cast<float>(sum + static_cast<long double>(magnitude));
            ++number;
        }
        stv[j] = number > 0 ? static_cast<float>(static_cast<long double>(sum) / number) : 0.0f;
    }

    double last = 0.0;
    for (int t = 10; M + 1 >= t; t += 2) {
        double sum = 0.0;
        int n = 0;
        // t can reach M + 1, hence the second bound.
        for (int j = 0; j < t && j < M; ++j) {
            if (stv[j] > 0) {
                sum += stv[j];
                ++n;
            }
        }
        const double value = n > 0 ? static_cast<double>(1000.0L * sum / n) : 0.0;
        stvSeries[(t - 10) / 2] = value;
        last = value;
    }
    result.stv = static_cast<float>(last);
}

void TAnalyseModule::ComputeSignalLoss() {
    using namespace ctg_variability;
    const int N = SpanLength();
    signalLossSeries.fill(0);
    // Always the first 750 entries: past the loaded length they are 0, lost.
    int32_t lost = 0;
    for (int i = 0; i < 750; ++i)
        if (LostFhr(workArray[i].fhr)) ++lost;
    signalLossSeries[0] = lost * 100 / 750;
    int32_t last = signalLossSeries[0];
    // lost carries on from block to block, so each slot covers everything from sample 0. With N =
    // 1000 only the block at 750 fits: slot 1 divides by 900 and the last 100 samples stay out of
    // the percentage.
    for (int t = 750; t <= N - 150; t += 150) {
        const int s = (t - 750) / 150 + 1;
        for (int i = t; i < t + 150; ++i)
            if (LostFhr(workArray[i].fhr)) ++lost;
        signalLossSeries[s] = lost * 100 / (750 + 150 * s);
        last = signalLossSeries[s];
    }
    result.signalLossPercent = last;
    int endLost = 0;
    for (int i = std::max(N - 150, 0); i < N; ++i)
        if (LostFhr(workArray[i].fhr)) ++endLost;
    // 30 of 150 samples is the 20 percent limit, inclusive.
    result.criterionEndSignal = endLost <= 30 ? 1 : 0;
}
