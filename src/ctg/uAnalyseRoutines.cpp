// Numeric routines shared by the analysis steps. Float routines work in
// extended precision and store to float at each assignment, as the stored
// results were produced that way.
#include <bit>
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
constexpr double kBlendKeep = 0.975;
constexpr double kBlendTake = 0.025;

inline float Blend(float previous, float value) {
    return static_cast<float>(kBlendKeep * static_cast<double>(previous) +
                              kBlendTake * static_cast<double>(value));
}

// Blend with the new value's share 0.025 x value already taken: the same
// operations, one product off the chain.
inline float BlendWeighted(float previous, double weighted) {
    return static_cast<float>(kBlendKeep * static_cast<double>(previous) + weighted);
}

inline bool SameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// A chain started from a guess this many steps before its own piece has
// almost always met the true chain by the time it gets there: every step
// shrinks the distance by 0.975, and once both round to the same float they
// stay together.
constexpr int kChainWarmUp = 640;
constexpr int kChainMinPiece = 256;
// Steps from the bounds of all possible states to a single float in the
// first pass of the smoothing.
constexpr int kSettleSteps = 1024;

void BlendChainSerial(const double* weighted, float* out, int n, float init) {
    float s = init;
    for (int j = 0; j < n; ++j) {
        s = BlendWeighted(s, weighted[j]);
        out[j] = s;
    }
}

// Pieces chain 0: [0, steps) from init; chain k >= 1 covers
// [steps + (k - 1) piece, steps + k piece) and starts steps - piece
// (>= kChainWarmUp) samples earlier from the value there as its guess. All
// chains advance together; a chain's warm-up writes land in its
// predecessor's piece before the predecessor gets there, so each piece ends
// up written by its own chain.
template <int K>
void BlendChainPieces(const double* weighted, const float* values, float* out, int n, float init) {
    const int piece = (n - kChainWarmUp) / K;
    const int steps = n - (K - 1) * piece;
    float state[K];
    const double* w[K];
    float* o[K];
    state[0] = init;
    w[0] = weighted;
    o[0] = out;
    for (int k = 1; k < K; ++k) {
        state[k] = values[k * piece];
        w[k] = weighted + k * piece;
        o[k] = out + k * piece;
    }
    for (int t = 0; t < steps; ++t) {
        for (int k = 0; k < K; ++k) {
            state[k] = BlendWeighted(state[k], w[k][t]);
            o[k][t] = state[k];
        }
    }
    // Piece by piece, run the true chain from the exact end of the previous
    // piece until it meets what the guessed chain wrote: from there on the
    // two are the same chain.
    for (int k = 1; k < K; ++k) {
        const int from = steps + (k - 1) * piece;
        float s = out[from - 1];
        for (int j = from; j < from + piece; ++j) {
            s = BlendWeighted(s, weighted[j]);
            if (SameBits(s, out[j])) break;
            out[j] = s;
        }
    }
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

void TAnalyseModule::BlendChain(const double* weighted, const float* values, float* out, int n, float init) {
    using namespace ctg_routines;
    const int spare = n - kChainWarmUp;
    if (spare >= 8 * kChainMinPiece)
        BlendChainPieces<8>(weighted, values, out, n, init);
    else if (spare >= 4 * kChainMinPiece)
        BlendChainPieces<4>(weighted, values, out, n, init);
    else if (spare >= 2 * kChainMinPiece)
        BlendChainPieces<2>(weighted, values, out, n, init);
    else
        BlendChainSerial(weighted, out, n, init);
}

void TAnalyseModule::SmoothAroundLevelSplit(float* values, float level, int n) {
    using namespace ctg_routines;
    double* weighted = m_SmoothWeighted.data();
    float* input = m_SmoothInput.data();
    float* output = m_SmoothOutput.data();
    int32_t* positions = m_SmoothPositions.data();

    // The first two passes only step on samples near the level: chain those.
    int m = 0;
    float low = level, high = level;
    for (int i = 0; i < n; ++i) {
        const float v = values[i];
        if (!WithinFifty(v, level)) continue;
        input[m] = v;
        positions[m] = i;
        weighted[m] = kBlendTake * static_cast<double>(v);
        low = std::min(low, v);
        high = std::max(high, v);
        ++m;
    }

    // Pass 1 runs backwards from the level and only its end is used. Every
    // state lies in [low, high] (a blend of two values in a float range stays
    // in it) and a step is monotonic in the previous value: when chains from
    // both bounds meet, the true chain, between them, has met them too.
    float start = level;
    bool settled = false;
    if (m > kSettleSteps) {
        float a = low, b = high;
        for (int j = kSettleSteps - 1; j >= 0; --j) {
            a = BlendWeighted(a, weighted[j]);
            b = BlendWeighted(b, weighted[j]);
        }
        settled = SameBits(a, b);
        start = a;
    }
    if (!settled) {
        start = level;
        for (int j = m - 1; j >= 0; --j) start = BlendWeighted(start, weighted[j]);
    }

    // Pass 2 forwards from there; samples far from the level repeat the last value.
    BlendChain(weighted, input, output, m, start);
    float p = start;
    for (int i = 0, j = 0; i < n; ++i) {
        if (j < m && positions[j] == i) p = output[j++];
        values[i] = p;
    }

    // Pass 3 backwards over every sample, from the last one: chained reversed.
    if (n < 2) return;
    for (int j = 0; j < n; ++j) {
        input[j] = values[n - 1 - j];
        weighted[j] = kBlendTake * static_cast<double>(input[j]);
    }
    BlendChain(weighted + 1, input + 1, output + 1, n - 1, input[0]);
    for (int j = 1; j < n; ++j) values[n - 1 - j] = output[j];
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
    SmoothAroundLevelSplit(baselineCurveWork.data(), level, n);
}

void TAnalyseModule::FillBaselineExcursions(const int32_t* signal, int32_t up, int32_t down, int n) {
    FillExcursions(baselineCurveWork.data(), signal, up, down, n, m_FloatScratch3.data());
}
