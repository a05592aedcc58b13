/*
 * Runs the CTG analysis on one span of samples, taken from a bed document or handed over as a
 * ready window. Both ways hold the lock, clear the state, set the minutes and the gestational
 * week, copy the channels into the work array and then run the steps, which hand results to each
 * other through the shared TAnalyseModule. The criteria come last because they read what the steps
 * left in the result record. The document way also refuses spans with too much signal loss and
 * keeps the channel pointers, so the loss ratio can be asked for afterwards.
 */
#include "uAnalyseAlgorithm.h"

#include <cmath>
#include <exception>

namespace ctg_engine {

// The channels' no-value 255 is the analysis's own no-value 0.
uint8_t NoValueToZero(uint8_t v) {
    return v == 255 ? 0 : v;
}

}  // namespace ctg_engine

TAnalyseModule::TAnalyseModule() {
    // Room for the longest span, so the assign in EstimateFhrBaseline does not reallocate during a
    // run.
    variabilitySamples.reserve(kWorkLength);
    AllocAnalyseBuffers();
}

bool TAnalyseModule::AllocAnalyseBuffers() {
    gestationalWeek = 32;
    return true;
}

int TAnalyseModule::SpanLength() const {
    // Only whole minutes count: 800 loaded samples give 10 minutes, so N is 750 and the last 50
    // samples lie outside the span.
    const int n = result.analysedMinutes * 75;
    return n < 0 ? 0 : (n > kWorkLength ? kWorkLength : n);
}

// Leaves analysedMinutes, the start and end minute and the nested baseline, acceleration and
// deceleration records as they are.
int TAnalyseModule::ResetAnalyseResult() {
    ansisRESULTNew& r = result;
    r.fhrBaseline = r.tocoBaseline = 0;
    r.decelCount = r.earlyDecelCount = r.variableDecelCount = r.lateDecelCount = 0;
    r.prolongedDecelCount = r.otherDecelCount = 0;
    r.ltvAmplitude = r.ltvCycles = r.movementCount = 0;
    r.contractionAmplitude = r.contractionDuration = r.contractionCount = r.contractionInterval = 0;
    r.reserved1 = 0;
    r.stv = 0;
    r.signalLossPercent = r.highVariationMinutes = 0;
    // Criteria start as met; DetectDecelerations only ever lowers criterionLostBeats, so a 1 set
    // here stands until a heavy deceleration is found.
    r.criterionHighVariation = r.criterionLostBeats = r.criterionBaselineRange = r.criterionMovements = 1;
    r.criterionStv = r.criterionNoEndDecel = r.criterionEndSignal = r.criteriaMet = 1;
    return 0;
}

void TAnalyseModule::EvaluateCriteria() {
    ansisRESULTNew& r = result;
    r.criterionHighVariation = r.highVariationMinutes > 0 ? 1 : 0;
    r.criterionMovements = (r.movementCount >= 1 || r.acceleration.count >= 3) ? 1 : 0;
    // An stv of 4.0 passes only with at least one high-variation minute; exactly 3.0 fails either
    // way.
    r.criterionStv = (r.stv > 4.5f || (r.stv > 3.0f && r.highVariationMinutes > 0)) ? 1 : 0;
    // The baseline range keeps 1: no rule for it fits every span length.
    r.criteriaMet = (r.criterionHighVariation && r.criterionLostBeats && r.criterionBaselineRange &&
                     r.criterionMovements && r.criterionStv && r.criterionNoEndDecel && r.criterionEndSignal)
                        ? 1
                        : 0;
}

// Does not touch the series or the per-sample buffers; DetectAccelerations, for one, zeroes its
// own series when it runs.
void TAnalyseModule::ClearRun() {
    workArray.fill(TAnalyseSample{});
    decelKinds.fill(0);
    result.Clear();
}

TAnalyseAlgorithm::TAnalyseAlgorithm() : m_State(std::make_unique<TAnalyseModule>()) {}

TAnalyseAlgorithm::~TAnalyseAlgorithm() = default;

uint8_t TAnalyseAlgorithm::GestationalWeek(double lastMenses, double happenTime) {
    // NaN would slip through the comparisons below and reach the integer cast, which is undefined
    // for it.
    if (!std::isfinite(lastMenses) || !std::isfinite(happenTime) || lastMenses == 0 || happenTime == 0)
        return kDefaultWeek;
    const double days = std::trunc(happenTime - lastMenses);
    // A date on or after the record's start, or one whose week does not fit
    // the one-byte week, is no last menses.
    if (days <= 0 || days / 7 > 255) return kDefaultWeek;
    // 200.6 days truncate to 200 and give week 28; 1785 days give 255, the largest week that fits.
    return static_cast<uint8_t>(static_cast<int32_t>(days) / 7);
}

uint8_t TAnalyseAlgorithm::Analyse(const TAnalyseDocument& document, int32_t channel, int32_t start,
                                   int32_t length) {
    std::lock_guard<std::mutex> lock(m_Lock);
    TAnalyseModule& s = *m_State;
    s.ClearRun();
    // Length is checked first, so the subtraction cannot overflow as start + length could. With
    // 4500 samples the last allowed start is 211500.
    if (length < 1 || length > kMaxLength || start < 0 || start > TAnalyseDocument::kChannelPoints - length) {
        // Forgetting the document drops the old channel pointers, and the zero length makes
        // GetSignalLossRatio return 0.
        m_Document = TAnalyseDocument{};
        m_Length = 0;
        m_Start = 0;
        m_End = -1;
        return 0;
    }
    m_Length = length;
    m_Start = start;
    m_End = start + length - 1;
    m_Document = document;
    s.result.analysedMinutes = length / 75;
    s.result.startMinute = 0;
    s.result.endMinute = length / 75;
    // Must be set before the steps run, since DetectAccelerations picks its height and duration
    // limits by week.
    s.gestationalWeek = GestationalWeek(document.lastMenses, document.happenTime);
    // A refused span leaves the work array and the result record empty.
    if (!CheckSignalQuality(channel) || !LoadWorkArray(channel)) {
        s.ClearRun();
        return 0;
    }
    return RunSteps(channel) ? 1 : 0;
}

// Analyse calls this while holding m_Lock, a non-recursive mutex, so it must not lock again.
int32_t TAnalyseAlgorithm::GetSignalLossRatio(int32_t channel) const {
    if (m_Length <= 0) return 0;
    // A channel the document lacks has no value anywhere.
    if (channel < 1 || channel > 3 || m_Document.fhr[channel - 1] == nullptr) return 10000;
    const uint8_t* fhr = m_Document.fhr[channel - 1];
    int32_t lost = 0;
    for (int32_t i = m_Start; i <= m_End; ++i)
        if (fhr[i] < 30 || fhr[i] > 240) ++lost;
    // 900 lost samples out of 4500 give 2000.
    return static_cast<int32_t>(static_cast<int64_t>(lost) * 10000 / m_Length);
}

bool TAnalyseAlgorithm::CheckSignalQuality(int32_t channel) const {
    // Exactly half lost still passes.
    return GetSignalLossRatio(channel) <= 5000;
}

bool TAnalyseAlgorithm::LoadWorkArray(int32_t channel) {
    using ctg_engine::NoValueToZero;
    // The channel range is tested first because it guards the array index that follows.
    if (channel < 1 || channel > 3 || m_Document.fhrCount < channel || m_Document.fhr[channel - 1] == nullptr)
        return false;
    const uint8_t* fhr = m_Document.fhr[channel - 1] + m_Start;
    const uint8_t* toco = m_Document.toco ? m_Document.toco + m_Start : nullptr;
    const uint8_t* marks = m_Document.marks ? m_Document.marks + m_Start : nullptr;
    TAnalyseSample* work = m_State->workArray.data();
    // One channel at a time, the missing ones decided once.
    for (int32_t k = 0; k < m_Length; ++k) work[k].fhr = NoValueToZero(fhr[k]);
    if (toco) {
        for (int32_t k = 0; k < m_Length; ++k) work[k].toco = NoValueToZero(toco[k]);
    } else {
        for (int32_t k = 0; k < m_Length; ++k) work[k].toco = 0;
    }
    if (marks) {
        for (int32_t k = 0; k < m_Length; ++k) work[k].marks = NoValueToZero(marks[k]);
    } else {
        for (int32_t k = 0; k < m_Length; ++k) work[k].marks = 0;
    }
    return true;
}

// DetectAccelerations builds the baseline curve and processed trace that DetectDecelerations
// reads, so these two cannot swap places.
void TAnalyseAlgorithm::RunCommonSteps() {
    TAnalyseModule& s = *m_State;
    s.DetectContractions();
    s.DetectFetalMovements();
    s.DetectAccelerations();
    s.DetectDecelerations();
    s.AnalyseLongTermVariability();
}

bool TAnalyseAlgorithm::RunSteps(int32_t channel) {
    // Reloading overwrites the marks of an earlier run, but the result record is not cleared here;
    // the steps append to its lists, so a repeat run needs ClearRun first.
    if (!LoadWorkArray(channel)) return false;
    try {
        RunCommonSteps();
        m_State->AnalyseShortTermVariation();
        m_State->ComputeSignalLoss();
        m_State->EvaluateCriteria();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

uint8_t TAnalyseAlgorithm::AnalyseWindow(const TAnalyseWindow& window) {
    using ctg_engine::NoValueToZero;
    std::lock_guard<std::mutex> lock(m_Lock);
    TAnalyseModule& s = *m_State;
    s.ClearRun();
    if (window.fhr == nullptr || window.length < 1 || window.length > kMaxWindowLength) return 0;
    // The extra point of a 4501-point window adds no minute: 4501 / 75 is still 60.
    const int32_t minutes = window.length / 75;
    s.result.analysedMinutes = minutes;
    s.result.startMinute = 0;
    s.result.endMinute = minutes;
    s.gestationalWeek = GestationalWeek(window.lastMenses, window.happenTime);
    // Stopping at 4500 keeps the work array's extra last entry at 0.
    const int32_t loaded = window.length < kMaxLength ? window.length : kMaxLength;
    TAnalyseSample* work = s.workArray.data();
    for (int32_t k = 0; k < loaded; ++k) {
        work[k].fhr = NoValueToZero(window.fhr[k]);
        work[k].toco = window.toco ? NoValueToZero(window.toco[k]) : 0;
        work[k].marks = window.marks ? NoValueToZero(window.marks[k]) : 0;
    }
    try {
        RunCommonSteps();
        s.AnalyseShortTermVariation(true);
        s.EvaluateCriteria();
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}
