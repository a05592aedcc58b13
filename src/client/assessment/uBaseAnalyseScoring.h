#pragma once
// The classic CTG scores (Krebs, NST, Fischer, CST) and the proposed trace
// type, as functions of the scoring table, the score inputs and an analysis
// result record. No widgets: the scoring form calls these and shows what
// they wrote.
#include <QString>

struct ansisRESULTNew;
class TClientDataSet;

namespace BaseAnalyse {

constexpr int kSamplesPerMinute = 75;
constexpr int kMinAnalysisSamples = 750;  // 10 minutes
constexpr int kMaxTypeWindow = 4500;      // 60 minutes

enum TMethod { mKrebs = 1, mNst = 2, mFischer = 3, mCst = 4 };

struct TMethodInfo {
    int Number;
    const char* Caption;    // the method button's caption
    const char* TableFile;  // the scoring table beside the program
    int WindowLength;       // samples
    int Items;
};
// The method of the number; null for a number other than 1 to 4.
const TMethodInfo* MethodInfo(int method);
// 2250 samples for Krebs, 1500 for the others.
int WindowLength(int method);
// The window's first sample: the scroll position, pulled back so that the
// window ends at the record's end, never below 0.
int WindowStart(int scrollPos, int method, int sampleCount);

// The values the items grade. After an analysis they come from the result
// record; manual changes and marks change them afterwards.
struct TScoreInputs {
    int Baseline = 0;
    int Amplitude = 0;
    int Frequency = 0;
    int AccCount = 0;
    int AccDuration = 0;   // half the mean acceleration duration, seconds
    int AccAmplitude = 0;  // mean acceleration amplitude, bpm
    int CstAccGrade = 2;   // 1 when every acceleration comes with a contraction
    int DecelCount = 0;
    int EarlyCount = 0;
    int LateCount = 0;
    int VariableCount = 0;
    int MovementCount = 0;
};
TScoreInputs ScoreInputsFrom(const ansisRESULTNew& result, int movementCount);

// The contraction values and the short-term variation shown beside the score.
struct TContractionValues {
    int Count = 0;
    int Strength = 0;
    int Interval = 0;
    int Duration = 0;
    double Stv = 0;
};
TContractionValues ContractionValuesFrom(const ansisRESULTNew& result);

// Points of item `index` of the method for the inputs; -1 for an item the
// method has not.
int ItemScore(int method, int index, const TScoreInputs& inputs);
// The value an item grades (written to the row's Conclusion); 0 for none.
int ItemValue(int method, int index, const TScoreInputs& inputs);
// Writes Conclusion and Score of every row found by Index and returns the
// total; a missing row adds nothing; another method scores nothing (0).
int ScoreTable(TClientDataSet& table, int method, const TScoreInputs& inputs);

// The score input a manual value replaces: false for rows that change only
// by marks (or another method).
bool SetManualValue(int method, int index, int value, TScoreInputs& inputs);

// ---- trace type ----
enum TVerdict {
    vNone = 0,
    vReactive = 1,  // NST "有反应", CST/OCT "阴性"
    vNonReactive = 2,  // NST "无反应", CST/OCT "阳性"
    vSinusoidal = 3,
    vUnsatisfactory = 4,
    vSuspicious = 9,
};
enum TTestKind { tkNone = -1, tkNst = 0, tkCst = 1, tkOct = 2 };
constexpr int kSignalLossLimit = 1000;  // per 10000 of the window

// NST: decelCount is the scoring window's count, manual marks included.
int NstVerdict(const ansisRESULTNew& result, int signalLoss, int decelCount);
// CST and OCT over a type window of windowLength samples; vNone checks nothing.
int CstVerdict(const ansisRESULTNew& result, int signalLoss, int windowLength);
int TraceVerdict(int testKind, const ansisRESULTNew& result, int signalLoss, int decelCount, int windowLength);

// ---- texts ----
// "m<minute>s<second>" of a sample position, as the window start shows it.
QString SampleTimeText(int samples, const QString& minute, const QString& second);
// The saved results list's display of begin_pos and data_len.
QString SpanText(int samples, const QString& minute, const QString& second);

}  // namespace BaseAnalyse
