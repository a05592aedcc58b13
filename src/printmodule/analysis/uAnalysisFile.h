#pragma once

// The analysis result of a recording as the station stored it (".nns"): a
// result block and a parameter block, and the four CTG scoring methods that
// turn the parameters into item scores and a total.

#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct TAnalysisResult {
    uint8_t reserved0[24];
    uint8_t testClass;
    uint8_t waveType;
    uint8_t reserved26[38];
    char conclusion[960];
};

struct TAnalysisParams {
    int32_t baseline;
    int32_t reserved4;
    int32_t tocoBaselineMean;  // not read from the file: the fetal activity curve's TOCO baseline
    int32_t reserved12;
    int32_t accelerations;
    int32_t decelerations;
    int32_t earlyDecels;
    int32_t variableDecels;
    int32_t lateDecels;
    int32_t amplitude;
    int32_t frequency;
    int32_t fetalMovements;
    int32_t contractionIntensity;
    int32_t contractionDuration;
    int32_t contractionCount;
    int32_t contractionInterval;
    int32_t scoreMethod;
    int32_t analysisStart;
    int32_t reserved72;
    int32_t totalScore;
    int32_t fhrChannel;
    int32_t reserved84;
    int32_t accelDuration;
    int32_t accelAmplitude;
    float shortTermVariability;
    int32_t periodicAccels;
    int32_t sporadicAccels;
};
#pragma pack(pop)

static_assert(sizeof(TAnalysisResult) == 1024 && offsetof(TAnalysisResult, testClass) == 24);
static_assert(offsetof(TAnalysisResult, conclusion) == 64);
static_assert(sizeof(TAnalysisParams) == 108 && offsetof(TAnalysisParams, tocoBaselineMean) == 8);
static_assert(offsetof(TAnalysisParams, fetalMovements) == 44 && offsetof(TAnalysisParams, scoreMethod) == 64);
static_assert(offsetof(TAnalysisParams, totalScore) == 76 && offsetof(TAnalysisParams, accelDuration) == 88);
static_assert(offsetof(TAnalysisParams, shortTermVariability) == 96);
static_assert(offsetof(TAnalysisParams, sporadicAccels) == 104);

// Scoring methods as scoreMethod stores them.
enum : int32_t { kScoreFischer = 20, kScoreNST = 21, kScoreCST = 22, kScoreKrebs = 30 };

// The module's blocks: one set per loaded library, kept from job to job.
TAnalysisResult& analysisResult();
TAnalysisParams& analysisParams();
int32_t* scoreItems();  // six item scores
inline constexpr int kScoreItemCount = 6;

// Reads the file at path into both blocks. Both are zeroed first, so a
// short file shows zeros in its missing tail; false when the file is
// missing, cannot be opened or cannot be read.
bool ReadAnalysisFile(const std::string& path);

void CalcFischerScore();
void CalcKrebsScore();
void CalcNSTScore();
void CalcCSTScore();
// The calculator of scoreMethod; another code runs none. False when none ran.
bool RunScoreCalculator();
