/*
 * Loads a stored analysis into one shared result block and one shared parameter block, then turns
 * the parameters into points. The load has to come first: the calculators read g_AnalysisParams,
 * put their points into g_ScoreItems and write the sum back to totalScore in the same parameter
 * block. RunScoreCalculator picks the calculator from the scoreMethod that was loaded. The blocks
 * are plain globals, so loading and scoring belong to one thread at a time.
 */
#include "uAnalysisFile.h"

#include <cstdio>
#include <cstring>

namespace {

TAnalysisResult g_AnalysisResult{};
TAnalysisParams g_AnalysisParams{};
int32_t g_ScoreItems[kScoreItemCount]{};

// Points of a value against the 2-point range [lo2, hi2] and the 1-point
// bands below and above it; everything else scores 0.
int32_t BaselinePoints(int32_t v) {
    if (v >= 110 && v <= 160) return 2;
    if ((v >= 100 && v <= 109) || (v >= 161 && v <= 180)) return 1;
    return 0;
}

// A value above top still earns 1 point, while one below 5 earns none. For v = 28 the result is 2
// with top 30 but 1 with top 25.
int32_t AmplitudePoints(int32_t v, int32_t top) {
    if (v >= 10 && v <= top) return 2;
    if ((v >= 5 && v <= 9) || v > top) return 1;
    return 0;
}

// low is the smallest value worth 1 point: v = 2 scores 1 with low 2 and 0 with low 3.
int32_t FrequencyPoints(int32_t v, int32_t low) {
    if (v > 6) return 2;
    if (v >= low) return 1;
    return 0;
}

int32_t CountPoints(int32_t v) {
    if (v >= 5) return 2;
    if (v >= 1) return 1;
    return 0;
}

// Late decelerations outrank variable ones, and both are looked at only when decelerations is at
// least 1.
int32_t FischerDecelPoints(const TAnalysisParams& p) {
    if (p.decelerations < 1) return 2;
    if (p.lateDecels != 0) return 0;
    if (p.variableDecels != 0) return 1;
    return 2;
}

// Stopping at count keeps a sixth item left by an earlier Krebs run out of a five-item total.
int32_t SumItems(int count) {
    int32_t total = 0;
    for (int i = 0; i < count; ++i) total += g_ScoreItems[i];
    return total;
}

}  // namespace

TAnalysisResult& analysisResult() { return g_AnalysisResult; }
TAnalysisParams& analysisParams() { return g_AnalysisParams; }
int32_t* scoreItems() { return g_ScoreItems; }

bool ReadAnalysisFile(const std::string& path) {
    std::memset(&g_AnalysisResult, 0, sizeof g_AnalysisResult);
    std::memset(&g_AnalysisParams, 0, sizeof g_AnalysisParams);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // A short file leaves zeros in the tail; only a read error fails.
    std::fread(&g_AnalysisResult, 1, sizeof g_AnalysisResult, f);
    std::fread(&g_AnalysisParams, 1, sizeof g_AnalysisParams, f);
    // A stream's error flag stays set once raised, so one test after the second read covers both.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

void CalcFischerScore() {
    const TAnalysisParams& p = g_AnalysisParams;
    g_ScoreItems[0] = BaselinePoints(p.baseline);
    g_ScoreItems[1] = FrequencyPoints(p.frequency, 2);
    g_ScoreItems[2] = AmplitudePoints(p.amplitude, 30);
    g_ScoreItems[3] = CountPoints(p.accelerations);
    g_ScoreItems[4] = FischerDecelPoints(p);
    g_AnalysisParams.totalScore = SumItems(5);
}

void CalcKrebsScore() {
    const TAnalysisParams& p = g_AnalysisParams;
    g_ScoreItems[0] = BaselinePoints(p.baseline);
    g_ScoreItems[1] = FrequencyPoints(p.frequency, 3);
    g_ScoreItems[2] = AmplitudePoints(p.amplitude, 25);
    g_ScoreItems[3] = CountPoints(p.accelerations);
    // Early decelerations give 2 whatever the count is. Without them 0, 1 and 2 or more
    // decelerations give 2, 1 and 0.
    if (p.earlyDecels != 0 || p.decelerations < 1)
        g_ScoreItems[4] = 2;
    else
        g_ScoreItems[4] = p.decelerations == 1 ? 1 : 0;
    g_ScoreItems[5] = CountPoints(p.fetalMovements);
    g_AnalysisParams.totalScore = SumItems(6);
}

void CalcNSTScore() {
    const TAnalysisParams& p = g_AnalysisParams;
    g_ScoreItems[0] = p.baseline >= 110 && p.baseline <= 160 ? 2 : (p.baseline >= 100 ? 1 : 0);
    auto durationPoints = [](int32_t v) { return v > 14 ? 2 : (v >= 10 ? 1 : 0); };
    g_ScoreItems[1] = durationPoints(p.accelDuration);
    g_ScoreItems[2] = AmplitudePoints(p.amplitude, 30);
    g_ScoreItems[3] = durationPoints(p.accelAmplitude);
    g_ScoreItems[4] = p.fetalMovements >= 3 ? 2 : (p.fetalMovements >= 1 ? 1 : 0);
    g_AnalysisParams.totalScore = SumItems(5);
}

void CalcCSTScore() {
    const TAnalysisParams& p = g_AnalysisParams;
    g_ScoreItems[0] = BaselinePoints(p.baseline);
    g_ScoreItems[1] = FrequencyPoints(p.frequency, 2);
    g_ScoreItems[2] = AmplitudePoints(p.amplitude, 30);
    // Periodic accelerations without sporadic ones earn 1 point; any other mix earns 2.
    if (p.accelerations < 1)
        g_ScoreItems[3] = 0;
    else
        g_ScoreItems[3] = (p.periodicAccels != 0 && p.sporadicAccels == 0) ? 1 : 2;
    g_ScoreItems[4] = FischerDecelPoints(p);
    g_AnalysisParams.totalScore = SumItems(5);
}

bool RunScoreCalculator() {
    switch (g_AnalysisParams.scoreMethod) {
        case kScoreFischer: CalcFischerScore(); return true;
        case kScoreNST: CalcNSTScore(); return true;
        case kScoreCST: CalcCSTScore(); return true;
        case kScoreKrebs: CalcKrebsScore(); return true;
        // Item scores and totalScore keep their former values here.
        default: return false;
    }
}
