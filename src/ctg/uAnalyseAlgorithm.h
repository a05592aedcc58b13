#pragma once
// The CTG analysis engine. Each engine owns its analysis state, so engines
// may run side by side; calls on one engine are serialised by its lock.
#include <cstdint>
#include <memory>
#include <mutex>

#include "uAnalyseModule.h"
#include "uAnalyseResult.h"

// The channels of a bed document that the analysis reads. Each channel holds
// kChannelPoints samples indexed by document position, 255 = no value; a
// null channel is one the document lacks.
struct TAnalyseDocument {
    static constexpr int32_t kChannelPoints = 216000;

    const uint8_t* fhr[3] = {nullptr, nullptr, nullptr};
    const uint8_t* toco = nullptr;
    const uint8_t* marks = nullptr;  // fetal-movement mark byte per sample
    int32_t fhrCount = 0;            // highest FHR channel present, 1 to 3
    // Date-times as day numbers with fractions; 0 is an empty field.
    double lastMenses = 0;
    double happenTime = 0;
};

// One window of the automatic analysis: its points start at the window's
// first sample; at most 4501 points, of which the first 4500 are analysed.
struct TAnalyseWindow {
    const uint8_t* fhr = nullptr;
    const uint8_t* toco = nullptr;
    const uint8_t* marks = nullptr;
    int32_t length = 0;
    double lastMenses = 0;
    double happenTime = 0;
};

class TAnalyseAlgorithm {
public:
    static constexpr int32_t kMaxLength = TAnalyseModule::kWorkLength;
    static constexpr int32_t kMaxWindowLength = TAnalyseModule::kWorkLength + 1;
    static constexpr uint8_t kDefaultWeek = 32;

    TAnalyseAlgorithm();
    ~TAnalyseAlgorithm();
    TAnalyseAlgorithm(const TAnalyseAlgorithm&) = delete;
    TAnalyseAlgorithm& operator=(const TAnalyseAlgorithm&) = delete;

    // Analyses `length` samples of FHR channel `channel` (1 to 3) from
    // document position `start`: 1 when it ran, 0 when refused. The
    // document's channels must stay valid while results are read.
    uint8_t Analyse(const TAnalyseDocument& document, int32_t channel, int32_t start, int32_t length);

    // The automatic analysis of one FHR channel: no signal-quality refusal,
    // no signal-loss step, single-precision short-term variation, the
    // deceleration kinds cleared first. 1 when it ran, 0 for a bad window.
    uint8_t AnalyseWindow(const TAnalyseWindow& window);

    // Lost samples of the last span per 10000.
    int32_t GetSignalLossRatio(int32_t channel) const;
    bool CheckSignalQuality(int32_t channel) const;
    bool RunSteps(int32_t channel);
    bool LoadWorkArray(int32_t channel);

    // Whole weeks between the last menses and the record's start; 32 when
    // the date is missing or gives no sensible week.
    static uint8_t GestationalWeek(double lastMenses, double happenTime);

    const ansisRESULTNew* GetResult() const { return &m_State->result; }
    const int32_t* GetSignalLossSeries() const { return m_State->signalLossSeries.data(); }
    const int32_t* GetContractionSeries() const { return m_State->contractionSeries.data(); }
    const int32_t* GetMovementSeries() const { return m_State->movementSeries.data(); }
    const int32_t* GetBaselineSeries() const { return m_State->baselineSeries.data(); }
    const int32_t* GetAccSeries() const { return m_State->accSeries.data(); }
    const int32_t* GetDecelSeries() const { return m_State->decelSeries.data(); }
    const int32_t* GetHighVariationSeries() const { return m_State->highVariationSeries.data(); }
    const double* GetStvSeries() const { return m_State->stvSeries.data(); }
    const uint8_t* GetHighVariationFlags() const { return m_State->highVariationFlags.data(); }
    const uint8_t* GetLowVariationFlags() const { return m_State->lowVariationFlags.data(); }
    const int32_t* GetMinuteBaselines() const { return m_State->minuteBaselines.data(); }
    const int32_t* GetMinuteTocoBaselines() const { return m_State->minuteTocoBaselines.data(); }
    const int32_t* GetBaselineCurve() const { return m_State->baselineCurve.data(); }
    // What the automatic analysis turns into events: the marks, amplitudes
    // and durations of the work array and the kind at each nadir.
    const TAnalyseSample* GetWorkArray() const { return m_State->workArray.data(); }
    const int32_t* GetDecelKinds() const { return m_State->decelKinds.data(); }
    uint8_t GetGestationalWeek() const { return m_State->gestationalWeek; }

    // The state itself, for callers that run the steps one by one.
    TAnalyseModule& State() { return *m_State; }

private:
    void RunCommonSteps();

    std::mutex m_Lock;
    std::unique_ptr<TAnalyseModule> m_State;
    TAnalyseDocument m_Document;
    int32_t m_Length = 0;
    int32_t m_Start = 0;
    int32_t m_End = -1;
};
