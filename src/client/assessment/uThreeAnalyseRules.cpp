/*
 * Holds the choices of the three pages as one table and works on positions in it. Fill turns
 * measured values into checked positions and display texts; Classify then reads only those
 * positions and gives one result per page, so it works the same for choices made by hand or loaded
 * from a row. CodeOf and ChoiceForCode translate between positions and the stored codes. The order
 * of groups and choices in the table is therefore part of the rules: moving an entry changes what
 * Fill checks and how Classify judges it.
 */
#include "uThreeAnalyseRules.h"

#include <algorithm>
#include <cmath>

#include "uAnalyseResult.h"
#include "uAnalysisMarks.h"

namespace ThreeAnalyse {

namespace {

// Built on the first call and shared afterwards. The entries must stand in TGroup order, because
// Group() uses the enum value as the index. The last value of each entry is the position shown
// when a stored code matches nothing.
const std::vector<TGroupInfo>& Groups() {
    // A code is not a position: RadioButtonR10 is at position 2 but is stored as 4. The NST
    // acceleration codes 300-302 each appear twice, once per gestation half, so the code alone
    // does not identify the button.
    static const std::vector<TGroupInfo> groups = {
        {pNst, "BL_index", "基线",
         {{"RadioButtonN1", "正常胎心110~160bpm", 100}, {"RadioButtonN2", "100~110bpm", 101},
          {"RadioButtonN3", ">160bpm,<30min", 102}, {"RadioButtonN4", "基线上升", 103},
          {"RadioButtonN5", "<100bpm", 104}, {"RadioButtonN6", ">160bpm,>30min", 105},
          {"RadioButtonN7", "基线不确定", 106}},
         0},
        {pNst, "BLVariation_index", "变异",
         {{"RadioButtonN8", "正常变异6~25bpm", 200}, {"RadioButtonN9", "≤5bpm,<40min", 201},
          {"RadioButtonN10", "≤5bpm,40~80min", 202}, {"RadioButtonN11", "≤5bpm,≥80min", 203},
          {"RadioButtonN12", "≥25bpm,>10min", 204}, {"RadioButtonN13", "正弦型", 205}},
         0},
        {pNst, "speed_index", "加速",
         {{"RadioButtonN14", "≥2次,时间<40min", 300}, {"RadioButtonN15", "<2次,时间40~80min", 301},
          {"RadioButtonN16", "<2次,时间>80min", 302}, {"RadioButtonN17", "≥2次,时间<40min", 300},
          {"RadioButtonN18", "<2次,时间40~80min", 301}, {"RadioButtonN19", "<2次,时间>80min", 302}},
         0},
        {pNst, "reduce_index", "减速",
         {{"RadioButtonN20", "无减速/偶发变异减速<30s", 400}, {"RadioButtonN21", "变异减速30~60s", 401},
          {"RadioButtonN22", "变异减速>60s", 402}, {"RadioButtonN23", "晚期减速", 403}},
         0},

        {pCst, "BL_index", "基线",
         {{"RadioButtonR1", "正常胎心 (110~160bpm)", 550}, {"RadioButtonR2", "胎心过速 (>160bpm)", 551},
          {"RadioButtonR3", "胎心过缓 (<110bpm)", 552}},
         0},
        {pCst, "BLVariation_index", "变异",
         {{"RadioButtonR4", "正常变异 (6~25bpm)", 650}, {"RadioButtonR5", "变异缺失 (=0bpm)", 651},
          {"RadioButtonR6", "微小变异 (≤5bpm)", 652}, {"RadioButtonR7", "显著变异 (>25bpm)", 653}},
         0},
        {pCst, "speed_index", "加速",
         {{"RadioButtonR8", "有", 0}, {"RadioButtonR9", "无", 1}, {"RadioButtonR10", "刺激后仍无", 4}}, 1},
        {pCst, "EARLY_DEC", "早期减速", {{"RadioButtonR11", "有", 0}, {"RadioButtonR12", "无", 1}}, 1},
        {pCst, "LATE_DEC", "晚期减速",
         {{"RadioButtonR13", "有", 0}, {"RadioButtonR14", "无", 1}, {"RadioButtonR15", "反复出现", 2}}, 1},
        {pCst, "VAR_DEC", "变异减速",
         {{"RadioButtonR16", "有", 0}, {"RadioButtonR17", "无", 1}, {"RadioButtonR18", "反复出现", 2},
          {"RadioButtonR19", "非特异性变化减速", 3}},
         1},
        {pCst, "EXTE_DEC", "延长减速", {{"RadioButtonR20", "有", 0}, {"RadioButtonR21", "无", 1}}, 1},
        {pCst, "sine", "正弦波形", {{"RadioButtonR22", "有", 0}, {"RadioButtonR23", "无", 1}}, kNoChoice},

        {pFigo, "BL_index", "基线",
         {{"RadioButtonF1", "正常胎心 (110~160bpm)", 500}, {"RadioButtonF2", "胎心过速 (>160bpm)     时间>10min", 501},
          {"RadioButtonF3", "胎心过缓 (<110bpm)      时间>10min   ", 502},
          {"RadioButtonF21", "胎心过缓 (<100bpm)    ", 503}},
         0},
        {pFigo, "BLVariation_index", "变异",
         {{"RadioButtonF4", "正常变异 (6~25bpm)", 600},
          {"RadioButtonF5", "变异降低(<5bpm)     基线持续50min或减速时持续3min", 601},
          {"RadioButtonF6", "变异增高 (>25bpm)     时间>30min", 602}},
         0},
        {pFigo, "speed_index", "加速",
         {{"RadioButtonF7", ">32周   加速≥15bpm , 时间≥15s   <10min", 700},
          {"RadioButtonF8", "<32周   加速≥10bpm , 时间≥10s   <10min", 701}},
         0},
        {pFigo, "EARLY_DEC", "早期减速", {{"RadioButtonF9", "有", 0}, {"RadioButtonF10", "无", 1}}, 1},
        {pFigo, "LATE_DEC", "晚期减速",
         {{"RadioButtonF11", "有", 0}, {"RadioButtonF12", "无", 1}, {"RadioButtonF13", "反复出现", 2}}, 1},
        {pFigo, "VAR_DEC", "变异减速",
         {{"RadioButtonF14", "有", 0}, {"RadioButtonF15", "无", 1}, {"RadioButtonF16", "反复出现", 2}}, 1},
        {pFigo, "EXTE_DEC", "延长减速", {{"RadioButtonF17", "有", 0}, {"RadioButtonF18", "无", 1}}, 1},
        {pFigo, "sine", "正弦波形", {{"RadioButtonF19", "有", 0}, {"RadioButtonF20", "无", 1}}, kNoChoice},
    };
    return groups;
}

QString Number(int value) {
    return QString::number(value);
}

// The groups an accepted or refused fill starts from empty.
bool FillClears(TGroup group) {
    // Fill has no measurement for the sine groups, so a sine choice already made is kept.
    return group != gCstSine && group != gFigoSine;
}

// Indices of the choices within their groups, by the names the rules use.
namespace N {
// These are positions in the NST table entries, so they must change with it. Some positions have
// no name here and appear in Classify as plain numbers, such as 6 for baseline and 5 for
// variability.
constexpr int Normal = 0, Low = 1, HighShort = 2, Rise = 3, VeryLow = 4, HighLong = 5;
constexpr int VarNormal = 0, VarLowShort = 1, VarLowMid = 2, VarLowLong = 3, VarMarked = 4;
constexpr int DecNone = 0, DecVarMid = 1, DecVarLong = 2, DecLate = 3;
}  // namespace N

// CST/OCT and FIGO choices shared by position.
constexpr int kPresent = 0, kAbsent = 1, kRecurrent = 2;

}  // namespace

const TGroupInfo& Group(TGroup group) {
    // No range check: kGroupCount must not be passed.
    return Groups()[static_cast<size_t>(group)];
}

const std::array<TChoice, 3>& Results(TPage page) {
    // Indexed by page. The values 0, 1 and 2 are the ones Classify returns.
    static const std::array<TChoice, 3> results[kPageCount] = {
        {{{"RadioButtonT1", "正常NST", 0}, {"RadioButtonT2", "不典型NST", 1}, {"RadioButtonT3", "异常NST", 2}}},
        {{{"RadioButtonC1", "Ⅰ类 (正常)", 0}, {"RadioButtonC2", "Ⅱ类 (可疑)", 1}, {"RadioButtonC3", "Ⅲ类 (异常)", 2}}},
        {{{"RadioButtonG1", "Ⅰ类 (正常)", 0}, {"RadioButtonG2", "Ⅱ类 (可疑)", 1}, {"RadioButtonG3", "Ⅲ类 (异常)", 2}}},
    };
    return results[page];
}

// Searches all groups for an exact, case-sensitive name. When nothing matches, group and choice
// keep their old values.
bool FindChoice(const QString& name, TGroup& group, int& choice) {
    for (int g = 0; g < kGroupCount; ++g) {
        const auto& choices = Groups()[static_cast<size_t>(g)].Choices;
        for (size_t c = 0; c < choices.size(); ++c)
            if (name == QLatin1String(choices[c].Name)) {
                group = static_cast<TGroup>(g);
                choice = static_cast<int>(c);
                return true;
            }
    }
    return false;
}

int CodeOf(const TChoiceState& state, TGroup group) {
    const int checked = state[group];
    const auto& choices = Group(group).Choices;
    // No choice, or a position outside the group, yields kNoChoice rather than a code.
    if (checked < 0 || checked >= static_cast<int>(choices.size())) return kNoChoice;
    return choices[static_cast<size_t>(checked)].Code;
}

int ChoiceForCode(TGroup group, int code, int firstChoice) {
    const auto& choices = Group(group).Choices;
    // Looks only at the three positions from firstChoice, since the same codes stand in both
    // halves. An unknown code gives the half's first position.
    if (group == gNstAcceleration) {
        for (int c = 0; c < 3; ++c)
            if (choices[static_cast<size_t>(firstChoice + c)].Code == code) return firstChoice + c;
        return firstChoice;
    }
    for (size_t c = 0; c < choices.size(); ++c)
        if (choices[c].Code == code) return static_cast<int>(c);
    // For example, an unknown code gives position 0 for a baseline, but position 1 (absent) for
    // late decelerations.
    return Group(group).LoadFallback;
}

int SineCode(const TChoiceState& state, TGroup group) {
    const int code = CodeOf(state, group);
    // 5 is no position or code of the sine groups, so a row can record that nothing was chosen.
    return code == kNoChoice ? 5 : code;
}

bool Recurrent(int decelerations, int contractions) {
    // Recurrent means at least half of the contractions: with 7 contractions 4 decelerations
    // qualify (8 >= 7) and 3 do not (6 < 7). With no contractions it is true for any count, so
    // callers must rule out a count of 0 first.
    return 2 * decelerations >= contractions;
}

// Clears the choices, sets them from the measured result and applies the baseline rise last.
// Without a result only the clearing and the rise check take place, and the texts stay as they
// start. Later steps deliberately overwrite earlier ones, so their order matters.
TFillOutput Fill(TChoiceState& state, const TFillInput& input) {
    TFillOutput out;
    for (int g = 0; g < kGroupCount; ++g)
        if (FillClears(static_cast<TGroup>(g))) state.Checked[static_cast<size_t>(g)] = kNoChoice;
    // The length is in samples at 75 per minute: 750 is 10 minutes, 2250 is 30, 3000 is 40 and
    // 6000 is 80.
    const int L = input.Length;

    if (const ansisRESULTNew* r = input.Result) {
        TMeasuredValues& v = out.Values;
        // Baseline.
        const int B = r->fhrBaseline;
        v.Baseline = Number(B);
        if (B >= 110 && B <= 160) {
            state[gNstBaseline] = N::Normal;
            state[gCstBaseline] = 0;
            state[gFigoBaseline] = 0;
        } else if (B > 160) {
            state[gCstBaseline] = 1;
            state[gFigoBaseline] = 1;
            // Exactly 30 minutes already counts as the long case.
            state[gNstBaseline] = L < 2250 ? N::HighShort : N::HighLong;
        } else {
            state[gCstBaseline] = 2;
            // Below 110 CST/OCT knows one choice, while NST and FIGO separate values under 100:
            // 105 gives Low and 2, 95 gives VeryLow and 3.
            if (B < 100) {
                state[gNstBaseline] = N::VeryLow;
                state[gFigoBaseline] = 3;
            } else {
                state[gNstBaseline] = N::Low;
                state[gFigoBaseline] = 2;
            }
        }
        // Variability.
        const int V = r->ltvAmplitude;
        v.Variability = Number(V);
        // The ranges do not answer every page: 0 sets only CST/OCT, and 1-5 leaves FIGO unset. An
        // unset variability keeps Classify from giving that page the normal result.
        if (V >= 6 && V <= 25) {
            state[gCstVariability] = 0;
            state[gNstVariability] = N::VarNormal;
            state[gFigoVariability] = 0;
        } else if (V == 0) {
            state[gCstVariability] = 1;
        } else if (V >= 1 && V <= 5) {
            state[gCstVariability] = 2;
            // 80 minutes exactly (6000 samples) still falls in the middle case.
            state[gNstVariability] = L < 3000 ? N::VarLowShort : (L <= 6000 ? N::VarLowMid : N::VarLowLong);
        } else if (V > 25) {
            state[gCstVariability] = 3;
            // Marked variability needs more than 10 minutes of trace for NST and more than 30 for
            // FIGO; in a shorter window those groups stay empty.
            if (L > 750) state[gNstVariability] = N::VarMarked;
            if (L > 2250) state[gFigoVariability] = 2;
        }
        // Contractions.
        const auto& units = r->contraction.units;
        const int n = static_cast<int>(units.size());
        // -1 means no value yet, so that the first measured one is taken as the minimum.
        int minInterval = -1, maxInterval = 0, minDuration = -1, maxDuration = 0;
        long long intervalSum = 0;
        int previousPeak = 0;
        for (const STU_UnitInfo& u : units) {
            // Intervals run from peak to peak, so the first contraction only supplies the starting
            // point.
            if (previousPeak != 0) {
                const int interval = u.peak - previousPeak;
                if (minInterval < 0 || interval < minInterval) minInterval = interval;
                maxInterval = std::max(maxInterval, interval);
                intervalSum += interval;
            }
            const int duration = u.end - u.start;
            if (minDuration < 0 || duration < minDuration) minDuration = duration;
            maxDuration = std::max(maxDuration, duration);
            previousPeak = u.peak;
            out.Marks.push_back({u.peak, 7});
        }
        TContractionStats& s = out.Stats;
        // A minimum still at -1, as with fewer than two contractions, is reported as 0.
        s.MinInterval = std::max(minInterval, 0);
        s.MaxInterval = maxInterval;
        s.MinDuration = std::max(minDuration, 0);
        s.MaxDuration = maxDuration;
        // n contractions have n - 1 intervals; the 1 avoids a division by zero. Peaks at 100, 325
        // and 625 give intervals of 225 and 300, sum 525: the mean is 525 * 0.8 / 60 / 2 = 3.5,
        // shown as 3 minutes, and AvgInterval is 262 samples.
        const int divisor = n >= 2 ? n - 1 : 1;
        const int meanMinutes = static_cast<int>(static_cast<double>(intervalSum) * 0.8 / 60.0 / divisor);
        s.AvgInterval = static_cast<int>(intervalSum / divisor);
        v.Contractions = Number(n);
        v.Strength = Number(r->contraction.meanAmplitude);
        v.Interval = Number(meanMinutes);
        v.Duration = Number(r->contraction.meanDuration);
        v.ShortTermVariation = QString::number(static_cast<double>(r->stv), 'f', 2);
        v.Movements = Number(r->movementCount);
        // A whole percentage with the fraction dropped: 3 decelerations in 7 contractions give
        // "42%". No contractions gives a plain "0" and avoids the division.
        v.DecelerationsPerContraction =
            n == 0 ? QStringLiteral("0") : Number(r->deceleration.count * 100 / n) + QStringLiteral("%");

        // Accelerations.
        const int A = r->acceleration.count;
        if (A > 0) {
            v.Accelerations = Number(A);
            state[gCstAcceleration] = 0;
            // Both FIGO choices mean that accelerations are present; gestation picks between them.
            // Without any, the group stays empty, which rules out the normal FIGO result.
            state[gFigoAcceleration] = input.Over32Weeks ? 0 : 1;
        } else {
            state[gCstAcceleration] = 1;
            v.Accelerations = QStringLiteral("0");
        }
        // Picks the half of the NST group that fits the gestation; the branches below add 0, 1 or
        // 2 to it. One acceleration in 4500 samples gives first + 1.
        const int first = input.Over32Weeks ? kNstAccOver32 : kNstAccUnder32;
        if (A >= 2 && L < 3000)
            state[gNstAcceleration] = first;
        else if (A < 2 && L <= 6000)
            state[gNstAcceleration] = first + 1;
        else if (A <= 2 && L > 6000)
            state[gNstAcceleration] = first + 2;
        else if (A >= 2 && L > 3000)
            state[gNstAcceleration] = first + 1;
        for (const STU_UnitInfo& u : r->acceleration.units) out.Marks.push_back({u.peak, 2});

        // Decelerations: marks and the NST choice by the variable ones' mean duration.
        int variableCount = 0;
        // Only units of kind 2 enter the mean duration used for the NST choice.
        long long variableSum = 0;
        for (const STU_UnitInfo& u : r->deceleration.units) {
            if (u.kind == 2) {
                ++variableCount;
                variableSum += u.end - u.start;
            }
            // A kind for which DecelerationMarkType returns 0 gets no mark.
            if (const int type = DecelerationMarkType(u.kind)) out.Marks.push_back({u.peak, type});
        }
        if (r->deceleration.count == 0) {
            state[gNstDeceleration] = N::DecNone;
        } else if (variableSum > 0) {
            // The mean in seconds: two units of 50 and 70 samples give 120 * 0.8 / 2 = 48, so
            // DecVarMid. Under 30 s counts as no deceleration, and 60 s is still the middle case.
            const int m = static_cast<int>(static_cast<double>(variableSum) * 0.8 / variableCount);
            state[gNstDeceleration] = m < 30 ? N::DecNone : (m <= 60 ? N::DecVarMid : N::DecVarLong);
        }

        // Two sets of counts are used: CST/OCT choices come from deceleration, FIGO choices and
        // the displayed numbers from deceleration3Min. The numbers shown can therefore differ from
        // what the CST/OCT choices rest on.
        const STU_DCCInfo& d = r->deceleration;
        const STU_DCCInfo& d3 = r->deceleration3Min;
        // Zero is tested first because Recurrent(0, 0) is true. With 7 contractions, 3
        // decelerations are present and 4 are recurrent.
        auto kindChoice = [n](int count) { return count == 0 ? kAbsent : (Recurrent(count, n) ? kRecurrent : kPresent); };
        state[gCstEarly] = d.earlyCount > 0 ? kPresent : kAbsent;
        state[gFigoEarly] = d3.earlyCount > 0 ? kPresent : kAbsent;
        v.Early = Number(d3.earlyCount);
        state[gCstLate] = kindChoice(d.lateCount);
        // Any late deceleration replaces the NST choice made above from the variable ones.
        if (d.lateCount > 0) state[gNstDeceleration] = N::DecLate;
        state[gFigoLate] = kindChoice(d3.lateCount);
        v.Late = Number(d3.lateCount);
        state[gCstVariable] = kindChoice(d.variableCount);
        state[gFigoVariable] = kindChoice(d3.variableCount);
        v.Variable = Number(d3.variableCount);
        state[gCstProlonged] = d.prolongedCount > 0 ? kPresent : kAbsent;
        state[gFigoProlonged] = d3.prolongedCount > 0 ? kPresent : kAbsent;
        v.Prolonged = Number(d3.prolongedCount);
    }

    // Baseline rise between the window's halves.
    const int b1 = input.FirstHalfBaseline;
    const int b2 = input.SecondHalfBaseline;
    // Overrides the baseline choice from the measured value, but only if both halves have one, as
    // 0 means none. From 130, a second half of 151 is a rise and 150 is not.
    if (b1 != 0 && b2 != 0 && b2 - b1 > 20) state[gNstBaseline] = N::Rise;
    return out;
}

// Each page is judged on its own, and a state that fits neither the normal nor the abnormal rule
// gets 1. Empty groups are no error: they only fail the tests that need them.
std::array<int, kPageCount> Classify(const TChoiceState& s) {
    std::array<int, kPageCount> result{};
    // NST.
    const bool accNormal = s.Is(gNstAcceleration, 0) || s.Is(gNstAcceleration, 3);
    // Normal needs all four NST groups. Acceleration positions 0 and 3 are the same finding in the
    // two gestation halves, and low variability for under 40 minutes is still accepted.
    if (s.Is(gNstBaseline, N::Normal) && (s.Is(gNstVariability, 0) || s.Is(gNstVariability, 1)) && accNormal &&
        s.Is(gNstDeceleration, N::DecNone)) {
        result[pNst] = 0;
    } else {
        const int b = s[gNstBaseline], var = s[gNstVariability], acc = s[gNstAcceleration], dec = s[gNstDeceleration];
        // One of these findings is enough. Acceleration 2 and 5 are the last choice of each half.
        // A baseline rise is not listed, so it gives 1 unless something else here applies.
        const bool abnormal = b == N::VeryLow || b == N::HighLong || b == 6 || var == N::VarLowLong ||
                              var == N::VarMarked || var == 5 || acc == 2 || acc == 5 || dec == N::DecVarLong ||
                              dec == N::DecLate;
        result[pNst] = abnormal ? 2 : 1;
    }
    // CST/OCT.
    if (s.Is(gCstSine, kPresent)) {
        // A sine pattern decides the page before anything else, even when all other groups are
        // normal.
        result[pCst] = 2;
    } else if (s.Is(gCstBaseline, 0) && s.Is(gCstVariability, 0) && s.Is(gCstLate, kAbsent) &&
               s.Is(gCstVariable, kAbsent) && s.Is(gCstProlonged, kAbsent)) {
        // Acceleration and early decelerations are not tested, so neither prevents the normal
        // result.
        result[pCst] = 0;
    } else if (s.Is(gCstVariability, 1) && (s.Is(gCstBaseline, 2) || s.Is(gCstLate, kRecurrent) ||
                                            s.Is(gCstVariable, kRecurrent) || s.Is(gCstProlonged, kPresent))) {
        // Absent variability alone is not enough: it must come with a low baseline, recurrent late
        // or variable decelerations, or a prolonged one. Without such a companion it gives 1.
        result[pCst] = 2;
    } else {
        result[pCst] = 1;
    }
    // FIGO.
    if (s.Is(gFigoSine, kPresent)) {
        result[pFigo] = 2;
    } else if (s.Is(gFigoBaseline, 0) && s.Is(gFigoVariability, 0) && s.Is(gFigoLate, kAbsent) &&
               s.Is(gFigoVariable, kAbsent) && s.Is(gFigoProlonged, kAbsent) && s[gFigoAcceleration] != kNoChoice) {
        // Unlike CST/OCT, FIGO also needs an acceleration choice here, either of the two.
        result[pFigo] = 0;
    } else if (s.Is(gFigoBaseline, 3) || s.Is(gFigoVariability, 1) || s.Is(gFigoLate, kRecurrent) ||
               s.Is(gFigoVariable, kRecurrent) || s.Is(gFigoProlonged, kPresent)) {
        // Here a single finding suffices, where CST/OCT asks for a combination: recurrent late
        // decelerations with normal variability give 2 for FIGO but 1 for CST/OCT.
        result[pFigo] = 2;
    } else {
        result[pFigo] = 1;
    }
    return result;
}

}  // namespace ThreeAnalyse
