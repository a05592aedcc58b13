#pragma once
// The analysis state of one analyser and the steps that work on it. The steps
// take no arguments: the caller fills the work array and analysedMinutes of
// the result, then runs them in order (TAnalyseAlgorithm does this).
#include <array>
#include <cstdint>
#include <vector>

#include "uAnalyseResult.h"

// One sample of the analysed span.
struct TAnalyseSample {
    uint8_t fhr = 0;   // bpm, 0 = no value
    uint8_t toco = 0;  // 0 = no value
    uint16_t marks = 0;
    int32_t episodeAmplitude = 0;  // at an acceleration peak / deceleration nadir
    int32_t episodeDuration = 0;   // samples, same positions
    int32_t spare = 0;
};

struct THistogramBin {
    int32_t count = 0;
    int32_t value = 0;
};

class TAnalyseModule {
public:
    static constexpr int kWorkLength = 4500;  // 60 minutes
    // Steps read index N of the span at a full 60-minute window: every
    // per-sample buffer has one more entry that stays 0.
    static constexpr int kBufferLength = kWorkLength + 1;
    static constexpr int kMinutes = 60;
    static constexpr int kIntervalBins = 301;  // 300 .. 600 ms

    static constexpr uint16_t kMarkAcceleration = 0x02;
    static constexpr uint16_t kMarkContraction = 0x04;
    static constexpr uint16_t kMarkDeceleration = 0x08;
    static constexpr uint16_t kMarkMovementCounted = 0x20;
    static constexpr uint16_t kMarkMovementDetected = 0x40;
    static constexpr uint16_t kMarkManualMovement = 0x90;

    TAnalyseModule();

    // Sets the gestational week to 32; the buffers are part of the object.
    bool AllocAnalyseBuffers();
    int ResetAnalyseResult();
    void EstimateTocoBaseline();

    void DetectContractions();
    void DetectFetalMovements();
    void EstimateFhrBaseline();
    void DetectAccelerations();
    void DetectDecelerations();
    void AnalyseLongTermVariability();
    // singleDifference: the automatic analysis rounds each epoch difference
    // to single precision before taking its absolute value.
    void AnalyseShortTermVariation(bool singleDifference = false);
    void ComputeSignalLoss();

    // Criteria flags that no step sets: derived from the step results.
    void EvaluateCriteria();

    // Empties the work array, the result record and the deceleration kinds.
    void ClearRun();

    // Shared numeric routines.
    static float MeanOf(const float* values, int n);
    static double MeanOfDoubles(const double* values, int n);
    static void SortDescending(int32_t* values, int n);
    static void SortAscending(int32_t* values, int n);
    static void BuildHistogram(THistogramBin* bins, const float* values, int n, int first, int binCount);
    static void FillZeroGaps(const float* source, float* target, int n);
    // Three blending passes: each step needs the previous value rounded to
    // float, so this is one chain of 3n dependent steps.
    static void SmoothAroundLevel(float* values, float level, int n);
    // SmoothAroundLevel bit for bit, its chains split into pieces that run
    // side by side (see BlendChain); works in the module's smoothing scratch.
    void SmoothAroundLevelSplit(float* values, float level, int n);
    // out[j] = float(0.975 x previous + weighted[j]) with previous = init for
    // j = 0 and out[j - 1] after; weighted[j] = 0.025 x values[j]. Exact: a
    // piece started from a guess is checked against its predecessor's end.
    static void BlendChain(const double* weighted, const float* values, float* out, int n, float init);
    // copy: scratch of n entries.
    static void FillExcursions(float* curve, const int32_t* signal, int32_t up, int32_t down, int n,
                               float* copy);
    static float IirStep(const float* b, const float* a, float* state, uint8_t order, float x);
    static void MakeHannWindow(uint8_t n, double* taps);
    static double FirStep(const double* taps, double* state, uint8_t order, double x);
    // FirStep over n inputs from a zero state, bit for bit.
    static void FirFilter(const double* taps, uint8_t order, const double* x, double* y, int n);
    static void BuildIntervalHistogram(THistogramBin* bins, const int32_t* intervals,
                                       const int32_t* binValues, int n);
    static void CumulateHistogram(int32_t* cumulative, const THistogramBin* bins);
    static int32_t HistogramTotal(const THistogramBin* bins);
    static int32_t HistogramMode(const THistogramBin* bins);
    void SmoothBaselineCurve(float level, int n);
    void FillBaselineExcursions(const int32_t* signal, int32_t up, int32_t down, int n);

    int SpanLength() const;  // N = analysedMinutes x 75, at most 4500

    // Inputs and results.
    std::array<TAnalyseSample, kBufferLength> workArray{};
    std::array<int32_t, kWorkLength> decelKinds{};  // kind + 1 at the nadir
    uint8_t gestationalWeek = 32;
    ansisRESULTNew result;

    TAnalyseSeries signalLossSeries{};
    TAnalyseSeries contractionSeries{};
    TAnalyseSeries movementSeries{};
    TAnalyseSeries baselineSeries{};
    TAnalyseSeries accSeries{};
    TAnalyseSeries decelSeries{};
    TAnalyseSeries highVariationSeries{};
    TAnalyseStvSeries stvSeries{};

    // Per-sample buffers.
    std::array<int32_t, kBufferLength> processedFhr{};
    std::array<int32_t, kBufferLength> fhrWork{};
    std::array<double, kBufferLength> fhrWorkDouble{};
    std::array<float, kBufferLength> filteredToco{};
    std::array<double, kBufferLength> tocoSlope{};
    std::array<double, kBufferLength> movementSmooth{};
    std::array<double, kBufferLength> movementResidual{};
    std::array<int32_t, kBufferLength> baselineCurve{};
    std::array<int32_t, kBufferLength> toneBaseline{};
    std::array<uint8_t, kBufferLength> highVariationFlags{};
    std::array<uint8_t, kBufferLength> lowVariationFlags{};
    std::array<float, kBufferLength> baselineCurveWork{};
    std::vector<int32_t> variabilitySamples;

    std::array<int32_t, kMinutes> minuteBaselines{};
    std::array<int32_t, kMinutes> minuteTocoBaselines{};

private:
    // Scratch of the steps, kept so that a run allocates nothing.
    std::array<int32_t, kBufferLength> m_IntScratch{};
    std::array<int32_t, kBufferLength> m_IntScratch2{};
    std::array<float, kBufferLength> m_FloatScratch{};
    std::array<float, kBufferLength> m_FloatScratch2{};
    std::array<float, kBufferLength> m_FloatScratch3{};
    std::array<double, kBufferLength> m_DoubleScratch{};
    std::array<int64_t, kBufferLength> m_PrefixScratch{};
    std::array<double, kBufferLength> m_SmoothWeighted{};
    std::array<float, kBufferLength> m_SmoothInput{};
    std::array<float, kBufferLength> m_SmoothOutput{};
    std::array<int32_t, kBufferLength> m_SmoothPositions{};
};
