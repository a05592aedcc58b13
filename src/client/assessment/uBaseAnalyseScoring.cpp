/*
 * Turns an analysis result into score points and a proposed trace type. ScoreInputsFrom copies the
 * result into plain inputs, SetManualValue may then replace some of them, and ScoreTable grades
 * them row by row through ItemValue and ItemScore. The verdict functions work apart from the
 * score, straight from the result record. Nothing is remembered between calls, so after an input
 * changes the table has to be scored again.
 */
#include "uBaseAnalyseScoring.h"

#include <algorithm>

#include "uAnalyseResult.h"
#include "uClientDataSet.h"

namespace BaseAnalyse {

namespace {

// At 75 samples a minute, 2250 samples are 30 minutes and 1500 are 20. WindowLength holds the same
// lengths separately, so a change here must be made there too.
constexpr TMethodInfo kMethods[] = {
    {mKrebs, "KREBS评分法", "KrebsDB.dat", 2250, 6},
    {mNst, "NST评分法", "Fischer2DB.dat", 1500, 5},
    {mFischer, "FISCHER评分法", "FischerDB.dat", 1500, 5},
    {mCst, "CST评分法", "CSTDB.dat", 1500, 5},
};

bool In(int v, int low, int high) { return v >= low && v <= high; }

// Both outer bands score alike: 105 and 170 give 1, while 99 and 181 give 0.
int BaselineScore(int v) {
    if (In(v, 110, 160)) return 2;
    if (In(v, 100, 109) || In(v, 161, 180)) return 1;
    return 0;
}

// Amplitude: 0 up to 4, 2 from 10 to `top`, 1 otherwise.
int AmplitudeScore(int v, int top) {
    // Values above top fall back to 1: with a top of 25, an amplitude of 30 scores the same as 7.
    if (v <= 4) return 0;
    return In(v, 10, top) ? 2 : 1;
}

// 0 up to zeroTop, 2 from twoFrom, 1 between.
int RisingScore(int v, int zeroTop, int twoFrom) {
    if (v <= zeroTop) return 0;
    return v >= twoFrom ? 2 : 1;
}

// Item 5 of Fischer and CST: later tests override earlier ones. Decelerations
// of no graded kind score 1, so the total never depends on what the row held.
int DecelerationScore(const TScoreInputs& in, bool earlyIsBad) {
    // Three decelerations, one of them early and none late or variable, give 1 for Fischer and 0
    // for CST, where early ones count as bad.
    int score = in.DecelCount <= 0 ? 2 : 1;
    if (in.VariableCount > 0) score = 1;
    if (in.LateCount > 0 || (earlyIsBad && in.EarlyCount > 0)) score = 0;
    return score;
}

}  // namespace

const TMethodInfo* MethodInfo(int method) {
    for (const TMethodInfo& m : kMethods)
        if (m.Number == method) return &m;
    return nullptr;
}

int WindowLength(int method) {
    return method == mKrebs ? 2250 : 1500;
}

int WindowStart(int scrollPos, int method, int sampleCount) {
    const int length = WindowLength(method);
    int start = scrollPos;
    if (start + length > sampleCount) start = sampleCount - (length - 1);
    // A record shorter than the window would start below zero: 1000 samples with a length of 1500
    // give -499, which becomes 0.
    return std::max(start, 0);
}

TScoreInputs ScoreInputsFrom(const ansisRESULTNew& r, int movementCount) {
    TScoreInputs in;
    in.Baseline = r.fhrBaseline;
    in.Amplitude = r.ltvAmplitude;
    in.Frequency = r.ltvCycles;
    in.AccCount = r.acceleration.count;
    in.AccDuration = r.acceleration.halfMeanDuration;
    in.AccAmplitude = r.acceleration.meanAmplitude;
    // Without accelerations this is 2, which does no harm because ItemScore gives 0 for a count of
    // 0 before it looks at the grade.
    in.CstAccGrade = r.acceleration.withContraction != 0 && r.acceleration.withoutContraction == 0 ? 1 : 2;
    in.DecelCount = r.deceleration.count;
    in.EarlyCount = r.deceleration.earlyCount;
    in.LateCount = r.deceleration.lateCount;
    in.VariableCount = r.deceleration.variableCount;
    in.MovementCount = movementCount;
    return in;
}

TContractionValues ContractionValuesFrom(const ansisRESULTNew& r) {
    return {r.contractionCount, r.contractionAmplitude, r.contractionInterval, r.contractionDuration, r.stv};
}

// Items 1 and 2 mean the same in the four methods; from 3 on the number depends on the method,
// item 5 being decelerations for Krebs but movements for NST. ItemScore and SetManualValue use the
// same numbering, so the three must change together.
int ItemValue(int method, int index, const TScoreInputs& in) {
    if (index == 1) return in.Baseline;
    if (index == 2) return in.Amplitude;
    switch (method) {
    case mKrebs:
        if (index == 3) return in.Frequency;
        if (index == 4) return in.AccCount;
        if (index == 5) return in.DecelCount;
        if (index == 6) return in.MovementCount;
        break;
    case mNst:
        if (index == 3) return in.AccDuration;
        if (index == 4) return in.AccAmplitude;
        if (index == 5) return in.MovementCount;
        break;
    case mFischer:
    case mCst:
        if (index == 3) return in.Frequency;
        if (index == 4) return in.AccCount;
        if (index == 5) return in.DecelCount;
        break;
    default:
        break;
    }
    return 0;
}

int ItemScore(int method, int index, const TScoreInputs& in) {
    const TMethodInfo* info = MethodInfo(method);
    // This check also ensures that the final return of a method's case is reached just by its last
    // remaining item.
    if (!info || index < 1 || index > info->Items) return -1;
    const int v = ItemValue(method, index, in);
    if (index == 1) return BaselineScore(v);
    if (index == 2) return AmplitudeScore(v, method == mKrebs ? 25 : 30);
    switch (method) {
    case mKrebs:
        if (index == 3) return RisingScore(v, 2, 7);
        // Up to 2 cycles score 0, 3 to 6 score 1 and 7 or more score 2.
        if (index == 4 || index == 6) return RisingScore(v, 0, 5);
        return v <= 0 ? 2 : v == 1 ? 1 : 0;  // decelerations
    case mNst:
        // Both acceleration items share these limits: 9 scores 0, 10 to 14 score 1 and 15 scores
        // 2.
        if (index == 3 || index == 4) return RisingScore(v, 9, 15);
        return RisingScore(v, 0, 3);  // movements
    case mFischer:
        if (index == 3) return RisingScore(v, 1, 7);
        if (index == 4) return RisingScore(v, 0, 5);
        return DecelerationScore(in, false);
    case mCst:
        if (index == 3) return RisingScore(v, 1, 7);
        // The count decides only whether there are points; how many depends on whether the
        // accelerations came with contractions.
        if (index == 4) return v <= 0 ? 0 : in.CstAccGrade;
        return DecelerationScore(in, true);
    default:
        return -1;
    }
}

int ScoreTable(TClientDataSet& table, int method, const TScoreInputs& inputs) {
    const TMethodInfo* info = MethodInfo(method);
    if (!info || !table.Active()) return 0;
    int total = 0;
    for (int index = 1; index <= info->Items; ++index) {
        // Locate makes the found row the current one, and the edit, the field writes and the post
        // below act on it.
        if (!table.Locate(QStringLiteral("Index"), index)) continue;
        table.Edit();
        table.FieldByName(QStringLiteral("Conclusion"))->SetAsInteger(ItemValue(method, index, inputs));
        table.FieldByName(QStringLiteral("Score"))->SetAsInteger(ItemScore(method, index, inputs));
        table.Post();
        // The points are read back after the post, so the total adds up what the table holds. The
        // index stays within the method's items, so the -1 of ItemScore is never written.
        total += table.FieldByName(QStringLiteral("Score"))->AsInteger();
    }
    return total;
}

// Items 1 and 2 get their target before the method is known to be valid, but the write waits until
// after the switch, so an unknown method changes nothing. The acceleration and deceleration counts
// of Krebs, Fischer and CST get no target and return false.
bool SetManualValue(int method, int index, int value, TScoreInputs& in) {
    int* target = nullptr;
    if (index == 1) target = &in.Baseline;
    if (index == 2) target = &in.Amplitude;
    switch (method) {
    case mKrebs:
        if (index == 3) target = &in.Frequency;
        if (index == 6) target = &in.MovementCount;
        break;
    case mNst:
        if (index == 3) target = &in.AccDuration;
        if (index == 4) target = &in.AccAmplitude;
        if (index == 5) target = &in.MovementCount;
        break;
    case mFischer:
    case mCst:
        if (index == 3) target = &in.Frequency;
        break;
    default:
        return false;
    }
    if (!target) return false;
    *target = value;
    return true;
}

int NstVerdict(const ansisRESULTNew& r, int signalLoss, int decelCount) {
    // More than 10 percent of lost signal rules out a verdict whatever the other values are.
    if (signalLoss > kSignalLossLimit) return vUnsatisfactory;
    int variableCount = 0;
    int variableSpan = 0;
    for (const STU_UnitInfo& u : r.deceleration.units)
        if (u.kind == 2) {
            ++variableCount;
            variableSpan += u.end - u.start;
        }
    bool shortVariable = false;
    bool longVariable = false;
    // A span other than zero means at least one variable unit was counted, so the division below
    // cannot be by zero.
    if (variableSpan != 0) {
        // One sample lasts 0.8 seconds. Two units of 40 and 50 samples average 36 seconds, which
        // is neither short nor long; the limits 30 and 60 themselves set neither flag.
        const int meanSeconds = static_cast<int>(variableSpan * 0.8 / variableCount);
        shortVariable = meanSeconds < 30;
        longVariable = meanSeconds > 60;
    }
    const int accCount = r.acceleration.count;
    // This test comes before the non-reactive one and wins when both would match. Variable
    // decelerations are tolerated here only if they are short on average and at least two
    // accelerations are present.
    if (In(r.fhrBaseline, 110, 160) && r.ltvAmplitude >= 6 && (decelCount == 0 || shortVariable) && accCount >= 2)
        return vReactive;
    if (r.fhrBaseline < 100 || r.ltvAmplitude >= 25 || longVariable || r.lateDecelCount != 0 || accCount == 0)
        return vNonReactive;
    return vSuspicious;
}

int CstVerdict(const ansisRESULTNew& r, int signalLoss, int windowLength) {
    const int blocks = windowLength / kMinAnalysisSamples;
    if (signalLoss > kSignalLossLimit) return vUnsatisfactory;
    // Three contractions are needed for each full 10 minutes: a window of 1500 samples has two
    // blocks and needs 6. A begun block is not counted.
    if (r.contractionCount < 3 * blocks) return vUnsatisfactory;
    if (r.contractionDuration <= 40) return vNone;
    // Negative only without late and without variable decelerations.
    if (r.deceleration.lateCount == 0 && r.deceleration.variableCount == 0) return vReactive;
    // The half is a whole number: of 7 contractions it is 3, so 4 late decelerations are
    // non-reactive and 3 are suspicious. Variable decelerations without late ones end up
    // suspicious as well.
    return r.contractionCount / 2 < r.deceleration.lateCount ? vNonReactive : vSuspicious;
}

// The deceleration count matters for NST alone and the window length for CST and OCT alone; other
// test kinds get no verdict.
int TraceVerdict(int testKind, const ansisRESULTNew& r, int signalLoss, int decelCount, int windowLength) {
    if (testKind == tkNst) return NstVerdict(r, signalLoss, decelCount);
    if (testKind == tkCst || testKind == tkOct) return CstVerdict(r, signalLoss, windowLength);
    return vNone;
}

// Four fifths of a second per sample: 100 samples are one minute and 25 samples over, shown as 1
// minute 20 seconds. Both parts are shown even when they are 0.
QString SampleTimeText(int samples, const QString& minute, const QString& second) {
    return QString::number(samples / kSamplesPerMinute) + minute +
           QString::number((samples % kSamplesPerMinute) * 4 / 5) + second;
}

// Zero seconds are left out here, unlike in SampleTimeText: 75 samples show just 1 minute, 50 show
// 0 minutes 40 seconds, and 0 samples show 0 minutes.
QString SpanText(int samples, const QString& minute, const QString& second) {
    const int seconds = samples * 800 / 1000;
    const int m = seconds / 60;
    const int s = seconds % 60;
    QString text = QStringLiteral("0") + minute;
    if (m > 0) text = QString::number(m) + minute;
    if (s > 0) text += QString::number(s) + second;
    return text;
}

}  // namespace BaseAnalyse
