// Numeric routines shared by the analysis steps. Float routines work in
// extended precision and store to float at each assignment, as the stored
// results were produced that way.
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "uAnalyseModule.h"

namespace ctg_routines {

// |trunc(d)| <= 50 is -51 < d < 51; the difference of two floats is exact in
// double, so no extended arithmetic or library trunc is needed here.
inline bool WithinFifty(float value, float level) {
    const double d = static_cast<double>(value) - static_cast<double>(level);
    return d > -51.0 && d < 51.0;
}

// 0.975 x previous + 0.025 x new, stored to float. Double carries the
// intermediate: this is the hot loop of the whole analysis.
inline float Blend(float previous, float value) {
    return static_cast<float>(0.975 * static_cast<double>(previous) + 0.025 * static_cast<double>(value));
}

}  // namespace ctg_routines

void ansisRESULTNew::Clear() {
    STU_ContractionInfo contractionKeep = std::move(contraction);
    STU_FHRBaselineInfo baselineKeep = std::move(baseline);
    STU_ACCInfo accKeep = std::move(acceleration);
    STU_DCCInfo decelKeep = std::move(deceleration);
    STU_DCCInfo decel3Keep = std::move(deceleration3Min);
    STU_LongTimeVariabilityInfo ltvKeep = std::move(variability);
    *this = ansisRESULTNew{};
    // Reuse the lists' storage: a run allocates nothing but list elements.
    contractionKeep.units.clear();
    baselineKeep.minuteBaselines.clear();
    accKeep.units.clear();
    decelKeep.units.clear();
    decel3Keep.units.clear();
    ltvKeep.minuteAmplitudes.clear();
    ltvKeep.minuteCycles.clear();
    contraction.units = std::move(contractionKeep.units);
    baseline.minuteBaselines = std::move(baselineKeep.minuteBaselines);
    acceleration.units = std::move(accKeep.units);
    deceleration.units = std::move(decelKeep.units);
    deceleration3Min.units = std::move(decel3Keep.units);
    variability.minuteAmplitudes = std::move(ltvKeep.minuteAmplitudes);
    variability.minuteCycles = std::move(ltvKeep.minuteCycles);
}

float TAnalyseModule::MeanOf(const float* values, int n) {
    if (n <= 0) return 0.0f;  // callers guarantee n >= 1; never divide by zero
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum = static_cast<float>(static_cast<double>(sum) + values[i]);
    return static_cast<float>(static_cast<double>(sum) / n);
}

double TAnalyseModule::MeanOfDoubles(const double* values, int n) {
    if (n <= 0) return 0.0;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum = static_cast<float>(static_cast<double>(sum) + values[i]);
    return static_cast<double>(sum) / n;
}

void TAnalyseModule::SortDescending(int32_t* values, int n) {
    for (int i = 1; i < n; ++i) {
        const int32_t v = values[i];
        int j = i - 1;
        while (j >= 0 && values[j] < v) {
            values[j + 1] = values[j];
            --j;
        }
        values[j + 1] = v;
    }
}

void TAnalyseModule::SortAscending(int32_t* values, int n) {
    for (int i = 1; i < n; ++i) {
        const int32_t v = values[i];
        int j = i - 1;
        while (j >= 0 && values[j] > v) {
            values[j + 1] = values[j];
            --j;
        }
        values[j + 1] = v;
    }
}

void TAnalyseModule::BuildHistogram(THistogramBin* bins, const float* values, int n, int first,
                                    int binCount) {
    for (int k = 0; k < binCount; ++k) bins[k] = THistogramBin{0, first + k};
    for (int i = 0; i < n; ++i) {
        const float t = std::trunc(values[i]);
        if (!(t >= static_cast<float>(first) && t < static_cast<float>(first + binCount))) continue;
        ++bins[static_cast<int>(t) - first].count;
    }
}

void TAnalyseModule::FillZeroGaps(const float* source, float* target, int n) {
    for (int i = 0; i < n; ++i) target[i] = source[i];
    // A gap is a run of zeros with a non-zero sample on both sides.
    int prevEnd = -1;  // end of the previous gap
    int i = 1;
    int s = -1, e = -1;
    auto findGap = [&](int from, int& gs, int& ge) {
        for (int k = from; k <= n - 2; ++k) {
            if (source[k - 1] != 0.0f && source[k] == 0.0f) {
                int j = k;
                while (j < n && source[j] == 0.0f) ++j;
                if (j >= n) return false;  // zeros up to the end: not a gap
                gs = k;
                ge = j - 1;
                return true;
            }
        }
        return false;
    };
    if (n < 3 || !findGap(i, s, e)) return;
    bool first = true;
    while (true) {
        int ns = -1, ne = -1;
        const bool hasNext = findGap(e + 2, ns, ne);
        float before;
        if (first) {
            before = s <= 10 ? MeanOf(source, s) : MeanOf(source + s - 10, 10);
        } else {
            before = s - prevEnd <= 10 ? MeanOf(source + prevEnd + 1, s - prevEnd - 1)
                                       : MeanOf(source + s - 10, 10);
        }
        float after;
        if (!hasNext) {
            after = e >= n - 10 ? MeanOf(source + e + 1, n - 1 - e) : MeanOf(source + e + 1, 10);
        } else {
            after = ns - e <= 10 ? MeanOf(source + e + 1, ns - e - 1) : MeanOf(source + e + 1, 10);
        }
        const float step = static_cast<float>((static_cast<long double>(after) - before) /
                                              static_cast<long double>(e - s + 2));
        target[s] = before;
        for (int j = s + 1; j <= e; ++j)
            target[j] = static_cast<float>(static_cast<long double>(target[j - 1]) + step);
        if (!hasNext) break;
        prevEnd = e;
        s = ns;
        e = ne;
        first = false;
    }
}

void TAnalyseModule::SmoothAroundLevel(float* values, float level, int n) {
    using ctg_routines::Blend;
    using ctg_routines::WithinFifty;
    float s = level;
    for (int i = n - 1; i >= 0; --i)
        if (WithinFifty(values[i], level)) s = Blend(s, values[i]);
    float p = s;
    for (int i = 0; i < n; ++i) {
        if (WithinFifty(values[i], level))
            values[i] = Blend(p, values[i]);
        else
            values[i] = p;
        p = values[i];
    }
    for (int i = n - 2; i >= 0; --i) values[i] = Blend(values[i + 1], values[i]);
}

void TAnalyseModule::FillExcursions(float* curve, const int32_t* signal, int32_t up, int32_t down, int n,
                                    float* copy) {
    for (int i = 0; i < n; ++i) copy[i] = static_cast<float>(signal[i]);
    // Upward pass (sign 1), then the downward pass as the upward pass on
    // negated values; both against the unchanged curve. Int and float
    // compare exactly in double.
    for (const double sign : {1.0, -1.0}) {
        const double limit = sign > 0 ? up : down;
        bool inside = false, open = false;
        int crossing = 0, excursion = 0;
        for (int i = 0; i < n; ++i) {
            const double sig = sign * signal[i];
            const double c = sign * static_cast<double>(curve[i]);
            const bool beyond = sig > c;
            const bool back = sig < c;
            crossing = (beyond && !inside) ? i : crossing;
            inside = inside || beyond;
            if (sig > c + limit) {
                excursion = crossing;
                open = true;
            }
            if (back && open) {
                for (int k = excursion; k <= i - 2; ++k) copy[k] = curve[k];
                open = false;
            }
            inside = inside && !back;
        }
    }
    for (int i = 0; i < n; ++i) curve[i] = copy[i];
}

float TAnalyseModule::IirStep(const float* b, const float* a, float* state, uint8_t order, float x) {
    const double dx = x;
    const float y = static_cast<float>(b[0] * dx + state[0]);
    for (int i = 0; i < order; ++i)
        state[i] = static_cast<float>(b[i + 1] * dx + state[i + 1] - static_cast<double>(a[i + 1]) * y);
    return y;
}

void TAnalyseModule::MakeHannWindow(uint8_t n, double* taps) {
    for (int k = 0; k < n; ++k)
        taps[k] = static_cast<double>(
            0.5L * (1.0L - std::cos(2.0L * std::numbers::pi_v<long double> * (k + 1) / (n + 1))));
}

double TAnalyseModule::FirStep(const double* taps, double* state, uint8_t order, double x) {
    const double y = taps[0] * x + state[0];
    for (int k = 0; k < order; ++k) state[k] = taps[k + 1] * x + state[k + 1];
    return y;
}

void TAnalyseModule::FirFilter(const double* taps, uint8_t order, const double* x, double* y, int n) {
    // Output i of FirStep from a zero state is taps[0] x[i] + (taps[1] x[i-1] +
    // (... + (taps[order] x[i-order] + 0))): the same operations in the same
    // order, taken tap by tap over all outputs so that the loop vectorises.
    for (int i = 0; i < n; ++i) y[i] = 0.0;
    for (int k = order; k >= 1; --k) {
        const double t = taps[k];
        for (int i = k; i < n; ++i) y[i] = t * x[i - k] + y[i];
    }
    for (int i = 0; i < n; ++i) y[i] = taps[0] * x[i] + y[i];
}

void TAnalyseModule::BuildIntervalHistogram(THistogramBin* bins, const int32_t* intervals,
                                            const int32_t* binValues, int n) {
    for (int k = 0; k < kIntervalBins; ++k) bins[k] = THistogramBin{0, binValues[k]};
    // Bin values are consecutive (300 + k): look the bin up directly.
    const int32_t first = binValues[0];
    for (int i = 0; i < n; ++i) {
        const int32_t k = intervals[i] - first;
        if (k >= 0 && k < kIntervalBins && bins[k].value == intervals[i]) ++bins[k].count;
    }
}

void TAnalyseModule::CumulateHistogram(int32_t* cumulative, const THistogramBin* bins) {
    cumulative[0] = bins[0].count;
    for (int k = 1; k < kIntervalBins; ++k) cumulative[k] = cumulative[k - 1] + bins[k].count;
}

int32_t TAnalyseModule::HistogramTotal(const THistogramBin* bins) {
    int32_t total = 0;
    for (int k = 0; k < kIntervalBins; ++k) total += bins[k].count;
    return total;
}

int32_t TAnalyseModule::HistogramMode(const THistogramBin* bins) {
    int32_t best = 0;
    int32_t mode = 600;
    for (int k = 0; k < kIntervalBins; ++k) {
        if (bins[k].value != 0 && bins[k].count > best) {
            best = bins[k].count;
            mode = bins[k].value;
        }
    }
    return mode;
}

void TAnalyseModule::SmoothBaselineCurve(float level, int n) {
    SmoothAroundLevel(baselineCurveWork.data(), level, n);
}

void TAnalyseModule::FillBaselineExcursions(const int32_t* signal, int32_t up, int32_t down, int n) {
    FillExcursions(baselineCurveWork.data(), signal, up, down, n, m_FloatScratch3.data());
}
