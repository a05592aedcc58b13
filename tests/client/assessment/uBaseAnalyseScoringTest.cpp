/*
 * Pins the scoring rules at their limits, both called directly and run through the shipped tables.
 * Inputs go to ItemScore for one item, or to ScoreTable, which finds item rows by Index, writes
 * Conclusion and Score and returns the total. Later tests cover the start of the analysed window,
 * manual entry, time texts and the verdict TraceVerdict draws from a result record. Sample counts
 * become time at 0.8 s a sample, so 1500 samples are 20 minutes.
 */
#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "uAnalyseResult.h"
#include "uBaseAnalyseScoring.h"
#include "uClientDataSet.h"

using namespace BaseAnalyse;

namespace {

// The method must be one that MethodInfo knows, because its result is dereferenced directly.
void LoadTable(TClientDataSet& table, int method) {
    table.LoadFromFile(QStringLiteral(KV_SOURCE_DIR "/resources/scoring/") +
                       QString::fromUtf8(MethodInfo(method)->TableFile));
}

// Leaves the cursor on the found row. EXPECT is used because ASSERT cannot leave a function that
// returns a value; if the row is missing, the test fails but the current row's score is still
// returned.
int RowScore(TClientDataSet& table, int index) {
    EXPECT_TRUE(table.Locate(QStringLiteral("Index"), index));
    return table.FieldByName(QStringLiteral("Score"))->AsInteger();
}

// Set changes a default TScoreInputs, so inputs a case does not name keep their defaults.
// std::function lets setters with different lambda types share one array.
struct TItemCase {
    const char* Name;
    int Method;
    int Index;
    std::function<void(TScoreInputs&)> Set;
    int Score;
};

}  // namespace

// Every shipped table: the fields in their order, one row per item, and a
// scoring run writes Conclusion and Score of each.
TEST(BaseAnalyseScoring, ShippedTablesHoldEveryItem) {
    for (int method = mKrebs; method <= mCst; ++method) {
        SCOPED_TRACE(method);
        TClientDataSet table;
        LoadTable(table, method);
        const char* fields[] = {"Item", "0", "1", "2", "Conclusion", "Score", "Index"};
        ASSERT_EQ(table.FieldCount(), 7);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(table.Fields(i)->FieldName(), QString::fromLatin1(fields[i]));
        EXPECT_EQ(table.RecordCount(), MethodInfo(method)->Items);
        TScoreInputs in;
        // 140 lies in the baseline band worth 2 in every method, so row 1 must show Conclusion 140
        // and Score 2 whichever table is loaded.
        in.Baseline = 140;
        in.Amplitude = 12;
        const int total = ScoreTable(table, method, in);
        EXPECT_EQ(RowScore(table, 1), 2);
        ASSERT_TRUE(table.Locate(QStringLiteral("Index"), 1));
        EXPECT_EQ(table.FieldByName(QStringLiteral("Conclusion"))->AsInteger(), 140);
        int sum = 0;
        for (table.First(); !table.Eof(); table.Next()) sum += table.FieldByName(QStringLiteral("Score"))->AsInteger();
        EXPECT_EQ(total, sum);
    }
}

TEST(BaseAnalyseScoring, ItemBoundaries) {
    auto v = [](int TScoreInputs::*field, int value) {
        return [field, value](TScoreInputs& in) { in.*field = value; };
    };
    // The count is set apart from the three kinds, so decel(1, 0, 0, 0) can describe a
    // deceleration that belongs to none of them.
    auto decel = [](int count, int early, int late, int variable) {
        return [=](TScoreInputs& in) {
            in.DecelCount = count;
            in.EarlyCount = early;
            in.LateCount = late;
            in.VariableCount = variable;
        };
    };
    auto acc = [](int count, int grade) {
        return [=](TScoreInputs& in) {
            in.AccCount = count;
            in.CstAccGrade = grade;
        };
    };
    using I = TScoreInputs;
    // The same Index can mean different items: 4 is the acceleration count in Krebs and Fischer
    // but the acceleration amplitude in NST. Values sit at the edges of the bands: baseline 99
    // scores 0, 100 and 109 score 1, 110 and 160 score 2, 161 and 180 score 1, 181 scores 0.
    // Decelerations depend on kind: a lone early one scores 1 in Fischer but 0 in CST, and in
    // Fischer a late one beside a variable one brings 1 down to 0.
    const TItemCase cases[] = {
        // baseline, the same rule in every method
        {"baseline 99", mKrebs, 1, v(&I::Baseline, 99), 0},
        {"baseline 100", mNst, 1, v(&I::Baseline, 100), 1},
        {"baseline 109", mFischer, 1, v(&I::Baseline, 109), 1},
        {"baseline 110", mCst, 1, v(&I::Baseline, 110), 2},
        {"baseline 160", mKrebs, 1, v(&I::Baseline, 160), 2},
        {"baseline 161", mKrebs, 1, v(&I::Baseline, 161), 1},
        {"baseline 180", mNst, 1, v(&I::Baseline, 180), 1},
        {"baseline 181", mCst, 1, v(&I::Baseline, 181), 0},
        // amplitude
        {"krebs amplitude 4", mKrebs, 2, v(&I::Amplitude, 4), 0},
        {"krebs amplitude 5", mKrebs, 2, v(&I::Amplitude, 5), 1},
        {"krebs amplitude 10", mKrebs, 2, v(&I::Amplitude, 10), 2},
        {"krebs amplitude 25", mKrebs, 2, v(&I::Amplitude, 25), 2},
        {"krebs amplitude 26", mKrebs, 2, v(&I::Amplitude, 26), 1},
        {"nst amplitude 4", mNst, 2, v(&I::Amplitude, 4), 0},
        {"nst amplitude 9", mNst, 2, v(&I::Amplitude, 9), 1},
        {"fischer amplitude 30", mFischer, 2, v(&I::Amplitude, 30), 2},
        {"cst amplitude 31", mCst, 2, v(&I::Amplitude, 31), 1},
        // frequency
        {"krebs frequency 2", mKrebs, 3, v(&I::Frequency, 2), 0},
        {"krebs frequency 3", mKrebs, 3, v(&I::Frequency, 3), 1},
        {"krebs frequency 7", mKrebs, 3, v(&I::Frequency, 7), 2},
        {"fischer frequency 1", mFischer, 3, v(&I::Frequency, 1), 0},
        {"fischer frequency 2", mFischer, 3, v(&I::Frequency, 2), 1},
        {"cst frequency 6", mCst, 3, v(&I::Frequency, 6), 1},
        {"cst frequency 7", mCst, 3, v(&I::Frequency, 7), 2},
        // accelerations
        {"krebs acc 0", mKrebs, 4, v(&I::AccCount, 0), 0},
        {"krebs acc 4", mKrebs, 4, v(&I::AccCount, 4), 1},
        {"fischer acc 5", mFischer, 4, v(&I::AccCount, 5), 2},
        {"nst acc duration 9", mNst, 3, v(&I::AccDuration, 9), 0},
        {"nst acc duration 10", mNst, 3, v(&I::AccDuration, 10), 1},
        {"nst acc duration 15", mNst, 3, v(&I::AccDuration, 15), 2},
        {"nst acc amplitude 14", mNst, 4, v(&I::AccAmplitude, 14), 1},
        {"nst acc amplitude 15", mNst, 4, v(&I::AccAmplitude, 15), 2},
        {"cst acc none", mCst, 4, acc(0, 1), 0},
        {"cst acc with contractions", mCst, 4, acc(3, 1), 1},
        {"cst acc sporadic", mCst, 4, acc(3, 2), 2},
        // decelerations
        {"krebs decel 0", mKrebs, 5, decel(0, 0, 0, 0), 2},
        {"krebs decel 1", mKrebs, 5, decel(1, 1, 0, 0), 1},
        {"krebs decel 2", mKrebs, 5, decel(2, 2, 0, 0), 0},
        {"fischer no decel", mFischer, 5, decel(0, 0, 0, 0), 2},
        {"fischer variable only", mFischer, 5, decel(2, 0, 0, 2), 1},
        {"fischer variable and late", mFischer, 5, decel(2, 0, 1, 1), 0},
        {"fischer early only", mFischer, 5, decel(1, 1, 0, 0), 1},
        {"fischer ungraded kind", mFischer, 5, decel(1, 0, 0, 0), 1},
        {"cst early", mCst, 5, decel(1, 1, 0, 0), 0},
        {"cst variable", mCst, 5, decel(1, 0, 0, 1), 1},
        {"cst ungraded kind", mCst, 5, decel(1, 0, 0, 0), 1},
        // movements
        {"krebs movements 0", mKrebs, 6, v(&I::MovementCount, 0), 0},
        {"krebs movements 4", mKrebs, 6, v(&I::MovementCount, 4), 1},
        {"krebs movements 5", mKrebs, 6, v(&I::MovementCount, 5), 2},
        {"nst movements 2", mNst, 5, v(&I::MovementCount, 2), 1},
        {"nst movements 3", mNst, 5, v(&I::MovementCount, 3), 2},
    };
    for (const TItemCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScoreInputs in;
        c.Set(in);
        EXPECT_EQ(ItemScore(c.Method, c.Index, in), c.Score);
        // Through the shipped table too: the row's Score and the total agree.
        TClientDataSet table;
        // Loaded afresh for each case because scoring writes into the rows, and an earlier score
        // could hide a missing write.
        LoadTable(table, c.Method);
        ScoreTable(table, c.Method, in);
        EXPECT_EQ(RowScore(table, c.Index), c.Score);
    }
}

// The ungraded deceleration scores 1 whatever the row held before.
TEST(BaseAnalyseScoring, UngradedDecelerationNeverKeepsTheOldScore) {
    TClientDataSet table;
    LoadTable(table, mFischer);
    ASSERT_TRUE(table.Locate(QStringLiteral("Index"), 5));
    table.Edit();
    // The planted 2 differs from the expected 1, so the check passes only if scoring rewrites the
    // row.
    table.FieldByName(QStringLiteral("Score"))->SetAsInteger(2);
    table.Post();
    TScoreInputs in;
    in.DecelCount = 1;
    ScoreTable(table, mFischer, in);
    EXPECT_EQ(RowScore(table, 5), 1);
}

TEST(BaseAnalyseScoring, MissingItemRowAndUnknownMethod) {
    TClientDataSet table;
    LoadTable(table, mKrebs);
    TScoreInputs in;
    in.Baseline = 140;    // 2
    in.Amplitude = 12;    // 2
    in.Frequency = 7;     // 2
    in.AccCount = 5;      // 2
    in.DecelCount = 0;    // 2
    in.MovementCount = 5; // 2
    // Six items at 2 points make 12. Deleting row 3 below takes away the frequency's 2 and leaves
    // 10: a missing row is skipped and the others still count.
    EXPECT_EQ(ScoreTable(table, mKrebs, in), 12);
    ASSERT_TRUE(table.Locate(QStringLiteral("Index"), 3));
    table.Delete();
    EXPECT_EQ(ScoreTable(table, mKrebs, in), 10);
    EXPECT_EQ(ScoreTable(table, 5, in), 0);
    EXPECT_EQ(ScoreTable(table, 0, in), 0);
    // A table whose rows lack the Index field at an item scores nothing there.
    TClientDataSet bare;
    bare.FieldDefs().Add(QStringLiteral("Index"), ftInteger);
    bare.FieldDefs().Add(QStringLiteral("Conclusion"), ftInteger);
    bare.FieldDefs().Add(QStringLiteral("Score"), ftInteger);
    // The dataset is open with its fields but holds no rows, so no item is found and the total
    // stays 0.
    bare.CreateDataSet();
    EXPECT_EQ(ScoreTable(bare, mKrebs, in), 0);
}

TEST(BaseAnalyseScoring, WindowStartAndManualValues) {
    // The start is held at Samples - length + 1, or at 0 when the record is shorter than the
    // window. Fischer at 600 of 2000 gives 2000 - 1500 + 1 = 501, NST at 4000 of 5000 gives 3501,
    // and Krebs, needing 2250 samples, starts at 0 in a record of 2000.
    struct {
        int Scroll, Method, Samples, Start;
    } const cases[] = {
        {0, mKrebs, 2000, 0}, {0, mFischer, 2000, 0}, {600, mFischer, 2000, 501},
        {600, mKrebs, 2000, 0}, {300, mNst, 5000, 300}, {4000, mNst, 5000, 3501},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowStart(c.Scroll, c.Method, c.Samples), c.Start) << c.Scroll;
    EXPECT_EQ(WindowLength(mKrebs), 2250);
    EXPECT_EQ(WindowLength(mCst), 1500);

    // True means the item accepts a typed value and its field was written; false covers items that
    // do not accept one and unknown methods such as 7. Index again depends on the method: 4 sets
    // AccAmplitude for NST but is refused for Krebs.
    TScoreInputs in;
    EXPECT_TRUE(SetManualValue(mKrebs, 6, 7, in));
    EXPECT_EQ(in.MovementCount, 7);
    EXPECT_TRUE(SetManualValue(mNst, 4, 12, in));
    EXPECT_EQ(in.AccAmplitude, 12);
    EXPECT_FALSE(SetManualValue(mKrebs, 4, 3, in));  // accelerations change by marks
    EXPECT_FALSE(SetManualValue(mCst, 5, 3, in));
    EXPECT_FALSE(SetManualValue(7, 1, 3, in));
}

TEST(BaseAnalyseScoring, Texts) {
    const QString m = QStringLiteral("分"), s = QStringLiteral("秒");
    // 1574 samples are 1259.2 s; the fraction is dropped, giving 20 min 59 s.
    EXPECT_EQ(SampleTimeText(1574, m, s), QStringLiteral("20分59秒"));
    EXPECT_EQ(SampleTimeText(0, m, s), QStringLiteral("0分0秒"));
    EXPECT_EQ(SpanText(1574, m, s), QStringLiteral("20分59秒"));
    // A span leaves out zero seconds, 1500 samples being exactly 1200 s, whereas the sample time
    // above keeps its 0秒.
    EXPECT_EQ(SpanText(1500, m, s), QStringLiteral("20分"));
    EXPECT_EQ(SpanText(0, m, s), QStringLiteral("0分"));
    EXPECT_EQ(SpanText(30, m, s), QStringLiteral("0分24秒"));
}

// ------------------------------------------------------------ trace type

namespace {

ansisRESULTNew NstRecord(int baseline, int amplitude, int accelerations) {
    ansisRESULTNew r;
    r.fhrBaseline = baseline;
    r.ltvAmplitude = amplitude;
    r.acceleration.count = static_cast<uint8_t>(accelerations);
    return r;
}

// Adds only the unit, whose length end - start equals samples; no deceleration count changes, and
// the cases pass that number to TraceVerdict separately.
void AddVariable(ansisRESULTNew& r, int samples) {
    STU_UnitInfo u;
    u.start = 100;
    u.end = 100 + samples;
    u.kind = 2;
    r.deceleration.units.push_back(u);
}

// Late decelerations go into deceleration.lateCount here, whereas the NST cases set
// lateDecelCount.
ansisRESULTNew CstRecord(int contractions, int duration, int late, int variable) {
    ansisRESULTNew r;
    r.contractionCount = contractions;
    r.contractionDuration = duration;
    r.deceleration.lateCount = static_cast<uint8_t>(late);
    r.deceleration.variableCount = static_cast<uint8_t>(variable);
    return r;
}

}  // namespace

TEST(BaseAnalyseTraceType, Nst) {
    struct TCase {
        const char* Name;
        ansisRESULTNew Result;
        int SignalLoss;
        int Decels;
        int Verdict;
    };
    auto withVariable = [](ansisRESULTNew r, int samples) {
        AddVariable(r, samples);
        return r;
    };
    auto withLate = [](ansisRESULTNew r) {
        r.lateDecelCount = 1;
        return r;
    };
    // Signal loss is in hundredths of a percent, and 1000 still passes. Variable decelerations are
    // judged by duration: 37 samples (29.6 s) stay reactive, 38 (30.4 s) and 75 (60 s) are
    // suspicious, 77 (61.6 s) are non-reactive. One acceleration alone gives suspicious, but
    // amplitude 25 or a late deceleration beside it gives non-reactive.
    const TCase cases[] = {
        {"reactive at the bounds", NstRecord(110, 6, 2), 0, 0, vReactive},
        {"baseline 109, no other sign", NstRecord(109, 6, 2), 0, 0, vSuspicious},
        {"baseline 99", NstRecord(99, 6, 2), 0, 0, vNonReactive},
        {"no acceleration", NstRecord(140, 10, 0), 0, 0, vNonReactive},
        {"amplitude 25", NstRecord(140, 25, 1), 0, 0, vNonReactive},
        {"one acceleration", NstRecord(140, 10, 1), 0, 0, vSuspicious},
        {"signal loss over 10 %", NstRecord(140, 10, 3), 1001, 0, vUnsatisfactory},
        {"signal loss of 10 %", NstRecord(140, 10, 3), 1000, 0, vReactive},
        {"short variable (29 s)", withVariable(NstRecord(140, 10, 3), 37), 0, 1, vReactive},
        {"variable of 30 s is neither", withVariable(NstRecord(140, 10, 3), 38), 0, 1, vSuspicious},
        {"variable of 60 s is neither", withVariable(NstRecord(140, 10, 3), 75), 0, 1, vSuspicious},
        {"long variable (61 s)", withVariable(NstRecord(140, 10, 3), 77), 0, 1, vNonReactive},
        {"late deceleration", withLate(NstRecord(140, 10, 1)), 0, 1, vNonReactive},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TraceVerdict(tkNst, c.Result, c.SignalLoss, c.Decels, 1500), c.Verdict);
    }
}

TEST(BaseAnalyseTraceType, CstAndOct) {
    // Contractions are weighed against the window: in 3000 samples, or 40 minutes, 12 are enough
    // and 11 are not, and 6 in 1500 samples are the same rate. Late decelerations are set against
    // contractions: 3 of 6, one half, is suspicious and 4 of 6 non-reactive, with or without
    // variable ones.
    struct {
        const char* Name;
        ansisRESULTNew Result;
        int SignalLoss;
        int Window;
        int Verdict;
    } const cases[] = {
        {"11 contractions in 40 minutes", CstRecord(11, 60, 0, 0), 0, 3000, vUnsatisfactory},
        {"12 contractions, no deceleration", CstRecord(12, 60, 0, 0), 0, 3000, vReactive},
        {"signal loss", CstRecord(12, 60, 0, 0), 1001, 3000, vUnsatisfactory},
        {"contractions of 40 s", CstRecord(12, 40, 0, 0), 0, 3000, vNone},
        {"3 late of 6 with variable", CstRecord(6, 60, 3, 2), 0, 1500, vSuspicious},
        {"4 late of 6 with variable", CstRecord(6, 60, 4, 2), 0, 1500, vNonReactive},
        // Late decelerations after every contraction are never negative.
        {"late 3, variable 0", CstRecord(6, 60, 3, 0), 0, 1500, vSuspicious},
        {"late 4, variable 0", CstRecord(6, 60, 4, 0), 0, 1500, vNonReactive},
        {"variable only", CstRecord(6, 60, 0, 2), 0, 1500, vSuspicious},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TraceVerdict(tkCst, c.Result, c.SignalLoss, 0, c.Window), c.Verdict);
        // OCT must give the same verdict as CST in each case. The deceleration argument is 0 even
        // for the late cases, so the verdict has to come from the counts in the record.
        EXPECT_EQ(TraceVerdict(tkOct, c.Result, c.SignalLoss, 0, c.Window), c.Verdict);
    }
    // The same record is reactive as CST, so vNone here comes from the kind alone.
    EXPECT_EQ(TraceVerdict(tkNone, CstRecord(12, 60, 0, 0), 0, 0, 3000), vNone);
}
