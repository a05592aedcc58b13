#pragma once
// Result records of one CTG analysis run. Positions count samples from the
// first sample of the analysed span; a sample is 0.8 s (75 a minute).
#include <array>
#include <cstdint>
#include <vector>

// One episode: contraction, acceleration or deceleration.
struct STU_UnitInfo {
    int32_t start = 0;
    int32_t end = 0;
    int32_t peak = 0;       // contraction/acceleration peak, deceleration nadir
    uint8_t amplitude = 0;  // low byte of the difference to the baseline there
    uint8_t kind = 255;     // decelerations: 0 early, 1 late, 2 variable, 3 prolonged, 4 other
};

struct STU_ContractionInfo {
    std::vector<STU_UnitInfo> units;
    uint8_t meanDuration = 0;  // seconds
    uint8_t meanAmplitude = 0;
};

struct STU_FHRBaselineInfo {
    std::vector<uint8_t> minuteBaselines;
    uint8_t meanBaseline = 0;
};

struct STU_ACCInfo {
    std::vector<STU_UnitInfo> units;  // at most 59
    uint8_t count = 0;
    uint8_t halfMeanDuration = 0;  // half the mean duration in seconds
    uint8_t meanAmplitude = 0;
    uint8_t withContraction = 0;
    uint8_t withoutContraction = 0;
};

struct STU_DCCInfo {
    std::vector<STU_UnitInfo> units;
    uint8_t count = 0;
    uint8_t earlyCount = 0;
    uint8_t lateCount = 0;
    uint8_t prolongedCount = 0;
    uint8_t variableCount = 0;
    uint8_t otherCount = 0;
    uint8_t reserved[2] = {0, 0};
};

struct STU_LongTimeVariabilityInfo {
    std::vector<uint8_t> minuteAmplitudes;
    std::vector<uint8_t> minuteCycles;
    uint8_t meanAmplitude = 0;
    uint8_t meanCycles = 0;
};

struct ansisRESULTNew {
    int32_t fhrBaseline = 0;
    int32_t tocoBaseline = 0;
    int32_t decelCount = 0;
    int32_t earlyDecelCount = 0;
    int32_t variableDecelCount = 0;
    int32_t lateDecelCount = 0;
    int32_t prolongedDecelCount = 0;
    int32_t otherDecelCount = 0;
    int32_t ltvAmplitude = 0;
    int32_t ltvCycles = 0;
    int32_t movementCount = 0;
    int32_t contractionAmplitude = 0;
    int32_t contractionDuration = 0;
    int32_t contractionCount = 0;
    int32_t contractionInterval = 0;
    int32_t startMinute = 0;
    int32_t endMinute = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t analysedMinutes = 0;
    float stv = 0;
    int32_t reserved3[2] = {0, 0};
    int32_t signalLossPercent = 0;
    int32_t highVariationMinutes = 0;
    float spareValues[11] = {};

    uint8_t criterionHighVariation = 0;
    uint8_t criterionLostBeats = 0;
    uint8_t criterionBaselineRange = 0;
    uint8_t criterionMovements = 0;
    uint8_t criterionStv = 0;
    uint8_t criterionNoEndDecel = 0;
    uint8_t criterionEndSignal = 0;
    uint8_t criteriaMet = 0;

    STU_ContractionInfo contraction;
    STU_FHRBaselineInfo baseline;
    STU_ACCInfo acceleration;
    STU_DCCInfo deceleration;      // prolonged from 2 minutes
    STU_DCCInfo deceleration3Min;  // prolonged from 3 minutes
    STU_LongTimeVariabilityInfo variability;

    // Every field 0 and every list empty; the lists keep their storage.
    void Clear();
};

// A series holds one value per window of the first 750 + 150 s samples.
constexpr int kAnalyseSeriesLength = 26;
using TAnalyseSeries = std::array<int32_t, kAnalyseSeriesLength>;
using TAnalyseStvSeries = std::array<double, kAnalyseSeriesLength>;
