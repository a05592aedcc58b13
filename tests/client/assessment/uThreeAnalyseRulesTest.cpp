/*
 * Tests the assessment rules and the report plan without a form. Fill() turns an engine result
 * into one choice per criterion plus texts, statistics and marks; Classify() reduces the choices
 * to one result for each of the NST, CST/OCT and FIGO pages; the code functions translate choices
 * for storage. PlanReport() and the text helpers decide scale, pages, templates and wording. Most
 * expectations sit in pairs on both sides of a limit. Lengths are in samples of 0.8 seconds, 75 to
 * a minute.
 */
#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "uAnalyseResult.h"
#include "uThreeAnalyseReportPlan.h"
#include "uThreeAnalyseRules.h"

using namespace ThreeAnalyse;

namespace {

// A window result that makes every page normal: baseline 140, variability 10,
// two accelerations, no deceleration, no contraction.
ansisRESULTNew NormalResult() {
    // The cases change single fields of this result, so what they don't touch stays normal and a
    // different choice can be traced to the change.
    ansisRESULTNew r;
    r.fhrBaseline = 140;
    r.ltvAmplitude = 10;
    r.acceleration.count = 2;
    r.acceleration.units = {{100, 130, 115}, {600, 640, 620}};
    r.stv = 6.456f;
    return r;
}

void AddContractions(ansisRESULTNew& r, int n) {
    // Contractions of 70 samples, one every 200. Fifteen of them end at sample 2880, well inside a
    // 4500-sample window.
    for (int i = 0; i < n; ++i) r.contraction.units.push_back({i * 200 + 10, i * 200 + 80, i * 200 + 40});
}

QString NameOf(const TChoiceState& s, TGroup g) {
    // kNoChoice must be sorted out before the cast, as it is no valid index into the choices.
    const int c = s[g];
    return c == kNoChoice ? QStringLiteral("-") : QString::fromLatin1(Group(g).Choices[static_cast<size_t>(c)].Name);
}

struct TFillCase {
    const char* Name;
    int Length;
    std::function<void(ansisRESULTNew&)> Set;
    std::vector<std::pair<TGroup, const char*>> Expect;  // "-" = no choice
};

// Passes the address of r, so the result must live until Fill() returns. The half-window baselines
// keep their defaults, which leaves the baseline rise out of these cases.
TFillOutput RunFill(TChoiceState& s, int length, const ansisRESULTNew& r, bool over32 = true) {
    TFillInput in;
    in.Length = length;
    in.Result = &r;
    in.Over32Weeks = over32;
    return Fill(s, in);
}

}  // namespace

// The fill's thresholds, one engine result each; the checked choices of the
// groups the case names.
TEST(ThreeAnalyseRules, FillChecksTheChoicesOfTheRules) {
    // Lengths matter as much as values. 2250 samples are 30 minutes: 165 bpm gives N6 from there
    // on and N3 one sample earlier. Variability 26 reaches N12 only above 750 samples and F6 only
    // above 2250. Some limits exist on one page alone: 100 and 99 bpm differ for NST and FIGO but
    // share R3 on CST/OCT.
    const TFillCase cases[] = {
        {"165 bpm over 2250 samples", 2250, [](ansisRESULTNew& r) { r.fhrBaseline = 165; },
         {{gNstBaseline, "RadioButtonN6"}, {gCstBaseline, "RadioButtonR2"}, {gFigoBaseline, "RadioButtonF2"}}},
        {"165 bpm over 2249 samples", 2249, [](ansisRESULTNew& r) { r.fhrBaseline = 165; },
         {{gNstBaseline, "RadioButtonN3"}}},
        {"100 bpm", 1500, [](ansisRESULTNew& r) { r.fhrBaseline = 100; },
         {{gNstBaseline, "RadioButtonN2"}, {gCstBaseline, "RadioButtonR3"}, {gFigoBaseline, "RadioButtonF3"}}},
        {"99 bpm", 1500, [](ansisRESULTNew& r) { r.fhrBaseline = 99; },
         {{gNstBaseline, "RadioButtonN5"}, {gCstBaseline, "RadioButtonR3"}, {gFigoBaseline, "RadioButtonF21"}}},
        {"variability 25", 1500, [](ansisRESULTNew& r) { r.ltvAmplitude = 25; },
         {{gNstVariability, "RadioButtonN8"}, {gCstVariability, "RadioButtonR4"}, {gFigoVariability, "RadioButtonF4"}}},
        {"variability 26 over 750", 750, [](ansisRESULTNew& r) { r.ltvAmplitude = 26; },
         {{gNstVariability, "-"}, {gCstVariability, "RadioButtonR7"}, {gFigoVariability, "-"}}},
        {"variability 26 over 751", 751, [](ansisRESULTNew& r) { r.ltvAmplitude = 26; },
         {{gNstVariability, "RadioButtonN12"}, {gFigoVariability, "-"}}},
        {"variability 26 over 2251", 2251, [](ansisRESULTNew& r) { r.ltvAmplitude = 26; },
         {{gFigoVariability, "RadioButtonF6"}}},
        {"variability 0", 1500, [](ansisRESULTNew& r) { r.ltvAmplitude = 0; },
         {{gNstVariability, "-"}, {gCstVariability, "RadioButtonR5"}, {gFigoVariability, "-"}}},
        {"variability 3 over 3000", 3000, [](ansisRESULTNew& r) { r.ltvAmplitude = 3; },
         {{gNstVariability, "RadioButtonN10"}, {gCstVariability, "RadioButtonR6"}}},
        {"two accelerations in 7000", 7000, [](ansisRESULTNew& r) { r.acceleration.count = 2; },
         {{gNstAcceleration, "RadioButtonN16"}}},
        {"three accelerations in 7000", 7000, [](ansisRESULTNew& r) { r.acceleration.count = 3; },
         {{gNstAcceleration, "RadioButtonN15"}}},
        {"two accelerations in exactly 3000", 3000, [](ansisRESULTNew& r) { r.acceleration.count = 2; },
         {{gNstAcceleration, "-"}}},
        {"no acceleration", 1500, [](ansisRESULTNew& r) { r.acceleration.count = 0; },
         {{gCstAcceleration, "RadioButtonR9"}, {gFigoAcceleration, "-"}, {gNstAcceleration, "RadioButtonN15"}}},
        // Late and variable: "有" below half the contractions, "反复出现" from half on.
        {"one late, no contraction", 1500,
         [](ansisRESULTNew& r) { r.deceleration.count = r.deceleration.lateCount = 1; },
         {{gCstLate, "RadioButtonR15"}, {gNstDeceleration, "RadioButtonN23"}}},
        {"four late, one contraction", 1500,
         [](ansisRESULTNew& r) {
             // More decelerations than contractions, 400%, still ends in the recurrent choice. The
             // case before it has no contraction at all and gets the same choice, so the rule must
             // cope with a count of zero.
             r.deceleration.count = r.deceleration.lateCount = 4;
             AddContractions(r, 1);
         },
         {{gCstLate, "RadioButtonR15"}}},
        {"one late among 15 contractions", 4500,
         [](ansisRESULTNew& r) {
             // CST/OCT takes its late count from deceleration and FIGO from deceleration3Min, so
             // both are set. 1 of 15 is about 7%, far below half.
             r.deceleration.count = r.deceleration.lateCount = 1;
             r.deceleration3Min.lateCount = 1;
             AddContractions(r, 15);
         },
         {{gCstLate, "RadioButtonR13"}, {gFigoLate, "RadioButtonF11"}, {gNstDeceleration, "RadioButtonN23"}}},
        {"seven variable among 15 contractions", 4500,
         [](ansisRESULTNew& r) {
             // 7 of 15 is 47%, just under half. A half rounded down to 7 would wrongly make this
             // recurrent.
             r.deceleration.variableCount = r.deceleration3Min.variableCount = 7;
             r.deceleration.count = 7;
             AddContractions(r, 15);
         },
         {{gCstVariable, "RadioButtonR16"}, {gFigoVariable, "RadioButtonF14"}}},
        {"eight variable among 15 contractions", 4500,
         [](ansisRESULTNew& r) {
             // 8 of 15 is 53%, the first count that reaches half.
             r.deceleration.variableCount = r.deceleration3Min.variableCount = 8;
             r.deceleration.count = 8;
             AddContractions(r, 15);
         },
         {{gCstVariable, "RadioButtonR18"}, {gFigoVariable, "RadioButtonF16"}}},
        {"variable 29.9 s", 1500,
         [](ansisRESULTNew& r) {
             // variableCount stays 0: the NST choice comes from the unit itself, from its length,
             // end minus start, and its type 2.
             r.deceleration.count = 1;
             r.deceleration.units = {{0, 37, 10, 0, 2}};  // 29.6 s
         },
         {{gNstDeceleration, "RadioButtonN20"}}},
        {"variable 60.8 s", 1500,
         [](ansisRESULTNew& r) {
             // 76 x 0.8 = 60.8 seconds still gives N21.
             r.deceleration.count = 1;
             r.deceleration.units = {{0, 76, 10, 0, 2}};
         },
         {{gNstDeceleration, "RadioButtonN21"}}},
        {"variable 61.6 s", 1500,
         [](ansisRESULTNew& r) {
             // One sample more, 77 x 0.8 = 61.6 seconds, gives N22, so the limit lies between
             // these two lengths.
             r.deceleration.count = 1;
             r.deceleration.units = {{0, 77, 10, 0, 2}};
         },
         {{gNstDeceleration, "RadioButtonN22"}}},
        {"early and prolonged", 1500,
         [](ansisRESULTNew& r) {
             // The prolonged count is set in deceleration only and yet decides both pages, whereas
             // the early count is needed in both structures.
             r.deceleration.earlyCount = r.deceleration.prolongedCount = 1;
             r.deceleration3Min.earlyCount = 1;
         },
         {{gCstEarly, "RadioButtonR11"}, {gFigoEarly, "RadioButtonF9"}, {gCstProlonged, "RadioButtonR20"},
          {gFigoProlonged, "RadioButtonF18"}}},
    };
    for (const TFillCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Result and state are new for each case, so nothing carries over from the case before.
        ansisRESULTNew r = NormalResult();
        c.Set(r);
        TChoiceState s;
        RunFill(s, c.Length, r);
        // Only the groups a case names are compared; the group number in the message tells which
        // one failed.
        for (const auto& [group, name] : c.Expect) EXPECT_EQ(NameOf(s, group), QString::fromLatin1(name)) << group;
    }
}

// A fill starts from empty criteria: a choice of an earlier window that no
// rule reaches now does not stay behind; the sinusoidal groups are the user's.
TEST(ThreeAnalyseRules, FillClearsWhatTheLastWindowLeft) {
    TChoiceState s;
    RunFill(s, 1500, NormalResult());
    ASSERT_EQ(NameOf(s, gNstVariability), QStringLiteral("RadioButtonN8"));
    EXPECT_EQ(Classify(s)[pNst], 0);
    // Stands for a choice the user made by hand, which the next fill has to keep.
    s[gCstSine] = 1;
    ansisRESULTNew flat = NormalResult();
    // Zero variability matches no NST choice, so the N8 of the first fill shows up here if the
    // criteria aren't cleared.
    flat.ltvAmplitude = 0;
    RunFill(s, 1500, flat);
    EXPECT_EQ(NameOf(s, gNstVariability), QStringLiteral("-"));
    // An unanswered criterion must not pass as normal.
    EXPECT_NE(Classify(s)[pNst], 0);
    EXPECT_EQ(NameOf(s, gCstSine), QStringLiteral("RadioButtonR23"));
}

// A refused run empties the criteria, shows "N/A" and places no mark; the
// half-window baselines still decide the rise.
TEST(ThreeAnalyseRules, RefusedRunShowsNothing) {
    TChoiceState s;
    RunFill(s, 1500, NormalResult());
    // Result is left unset, which is how a refused run reaches Fill(). The state was filled just
    // before, so the empty choices below prove that it was cleared.
    TFillInput in;
    in.Length = 1500;
    const TFillOutput out = Fill(s, in);
    EXPECT_TRUE(out.Marks.empty());
    EXPECT_EQ(out.Values.Contractions, QStringLiteral("N/A"));
    EXPECT_EQ(out.Values.Baseline, QStringLiteral("N/A"));
    for (TGroup g : {gNstBaseline, gNstVariability, gCstBaseline, gFigoAcceleration}) EXPECT_EQ(s[g], kNoChoice);
    in.FirstHalfBaseline = 130;
    // The rise must exceed 20: 151 - 130 = 21 gives N4, while 150 - 130 = 20 below gives no
    // choice.
    in.SecondHalfBaseline = 151;
    Fill(s, in);
    EXPECT_EQ(NameOf(s, gNstBaseline), QStringLiteral("RadioButtonN4"));
    in.SecondHalfBaseline = 150;
    Fill(s, in);
    EXPECT_EQ(s[gNstBaseline], kNoChoice);
}

// Values, statistics and marks of one result.
TEST(ThreeAnalyseRules, FillShowsValuesStatisticsAndMarks) {
    ansisRESULTNew r = NormalResult();
    // The durations are 100, 80 and 60 samples, which gives the limits 60 and 100 checked below.
    r.contraction.units = {{0, 100, 50}, {300, 380, 250}, {500, 560, 550}};
    r.contraction.meanAmplitude = 42;
    r.contraction.meanDuration = 61;
    r.deceleration.count = 3;
    // The fifth value is the type. Types 0 and 1 each get a mark and type 4 gets none, but all
    // three count, so 3 decelerations over 3 contractions make 100%.
    r.deceleration.units = {{10, 40, 20, 0, 0}, {60, 90, 70, 0, 1}, {110, 140, 120, 0, 4}};
    r.movementCount = 5;
    TChoiceState s;
    const TFillOutput out = RunFill(s, 1500, r);
    EXPECT_EQ(out.Values.Contractions, QStringLiteral("3"));
    EXPECT_EQ(out.Values.Strength, QStringLiteral("42"));
    EXPECT_EQ(out.Values.Interval, QStringLiteral("3"));  // (200 + 300) x 0.8 / 60 / 2 = 3.3
    // 6.456 is rounded to two decimals.
    EXPECT_EQ(out.Values.ShortTermVariation, QStringLiteral("6.46"));
    EXPECT_EQ(out.Values.DecelerationsPerContraction, QStringLiteral("100%"));
    EXPECT_EQ(out.Values.Accelerations, QStringLiteral("2"));
    // The statistics stay in samples; only the displayed interval is converted to minutes.
    EXPECT_EQ(out.Stats.MinInterval, 200);
    EXPECT_EQ(out.Stats.MaxInterval, 300);
    EXPECT_EQ(out.Stats.AvgInterval, 250);
    EXPECT_EQ(out.Stats.MinDuration, 60);
    EXPECT_EQ(out.Stats.MaxDuration, 100);
    // Counts the marks by type. The array covers types 0 to 9, so a higher mark type would need a
    // longer one.
    int types[10] = {};
    for (const TMark& m : out.Marks) ++types[m.Type];
    EXPECT_EQ(types[7], 3);
    EXPECT_EQ(types[2], 2);
    EXPECT_EQ(types[4], 1);
    EXPECT_EQ(types[5], 1);
    // Three contractions, two accelerations and two decelerations; the five movements add none.
    EXPECT_EQ(out.Marks.size(), 7u);  // the "other" deceleration has no mark

    ansisRESULTNew one = NormalResult();
    // A single contraction has no neighbour to measure to, so the interval values must be 0 and
    // not a leftover start value.
    one.contraction.units = {{0, 100, 50}};
    const TFillOutput single = RunFill(s, 1500, one);
    EXPECT_EQ(single.Values.Interval, QStringLiteral("0"));
    EXPECT_EQ(single.Stats.MinInterval, 0);
    EXPECT_EQ(single.Stats.AvgInterval, 0);
    // Without contractions there is no ratio: the text is a plain 0 without a percent sign.
    EXPECT_EQ(RunFill(s, 1500, NormalResult()).Values.DecelerationsPerContraction, QStringLiteral("0"));
}

// The overall results of hand-set choices.
TEST(ThreeAnalyseRules, ClassifyFollowsTheChoices) {
    TChoiceState normal;
    RunFill(normal, 1500, NormalResult());
    // The results are in the order NST, CST/OCT, FIGO; 0 is normal and 2 the worst category.
    EXPECT_EQ(Classify(normal), (std::array<int, 3>{0, 0, 0}));
    struct TCase {
        const char* Name;
        std::function<void(TChoiceState&)> Set;
        std::array<int, 3> Expect;
    };
    // The numbers assigned are positions within a group. Each case changes one page or two and
    // expects the others to stay 0, which shows that the pages are judged separately. Absent
    // variability alone gives 1 on CST/OCT, and only together with baseline choice 2 does it give
    // 2. A missing FIGO acceleration choice costs the normal result as well.
    const TCase cases[] = {
        {"sinusoidal by hand", [](TChoiceState& s) { s[gCstSine] = 0; s[gFigoSine] = 0; }, {0, 2, 2}},
        {"late decelerations", [](TChoiceState& s) { s[gNstDeceleration] = 3; }, {2, 0, 0}},
        {"atypical baseline", [](TChoiceState& s) { s[gNstBaseline] = 1; }, {1, 0, 0}},
        {"absent variability with bradycardia",
         [](TChoiceState& s) { s[gCstVariability] = 1; s[gCstBaseline] = 2; }, {0, 2, 0}},
        {"absent variability alone", [](TChoiceState& s) { s[gCstVariability] = 1; }, {0, 1, 0}},
        {"FIGO below 100 bpm", [](TChoiceState& s) { s[gFigoBaseline] = 3; }, {0, 0, 2}},
        {"FIGO late present", [](TChoiceState& s) { s[gFigoLate] = 0; }, {0, 0, 1}},
        {"FIGO no acceleration choice", [](TChoiceState& s) { s[gFigoAcceleration] = kNoChoice; }, {0, 0, 1}},
        {"early decelerations count nowhere", [](TChoiceState& s) { s[gCstEarly] = 0; s[gFigoEarly] = 0; },
         {0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Works on a copy, so the normal state serves every case unchanged.
        TChoiceState s = normal;
        c.Set(s);
        EXPECT_EQ(Classify(s), c.Expect);
    }
    // One late deceleration among 15 contractions is no category III.
    ansisRESULTNew r = NormalResult();
    // Sets only the count that FIGO reads; at 1 of 15 the late decelerations are present but not
    // recurrent, hence the middle category.
    r.deceleration3Min.lateCount = 1;
    AddContractions(r, 15);
    TChoiceState s;
    RunFill(s, 4500, r);
    EXPECT_EQ(Classify(s)[pFigo], 1);
}

// One table of codes for save, load and report: names, codes, fallbacks.
TEST(ThreeAnalyseRules, CodesAndNames) {
    TGroup g;
    int c;
    // Fills group and position on success; the assertion stops the test before they are read
    // unset.
    ASSERT_TRUE(FindChoice(QStringLiteral("RadioButtonN23"), g, c));
    EXPECT_EQ(g, gNstDeceleration);
    EXPECT_EQ(c, 3);
    // The T buttons hold the overall result and belong to no criterion, so the lookup must reject
    // them.
    EXPECT_FALSE(FindChoice(QStringLiteral("RadioButtonT1"), g, c));
    TChoiceState s;
    s[gFigoAcceleration] = 1;
    EXPECT_EQ(CodeOf(s, gFigoAcceleration), 701);
    // A group without a choice has no code, and kNoChoice is passed through.
    EXPECT_EQ(CodeOf(s, gFigoBaseline), kNoChoice);
    // The sinusoidal groups differ: without a choice SineCode() still gives a code, 5.
    EXPECT_EQ(SineCode(s, gFigoSine), 5);
    // The way back from the code 701 stored for choice 1 above.
    EXPECT_EQ(ChoiceForCode(gFigoAcceleration, 701), 1);
    EXPECT_EQ(ChoiceForCode(gFigoAcceleration, 5), 0);
    EXPECT_EQ(ChoiceForCode(gCstAcceleration, 4), 2);
    EXPECT_EQ(ChoiceForCode(gCstAcceleration, 9), 1);
    EXPECT_EQ(ChoiceForCode(gFigoLate, 7), 1);
    // The third argument directs the lookup to the choices for under 32 weeks: 302 is found at
    // position 5, and the unknown 999 falls back to position 3.
    EXPECT_EQ(ChoiceForCode(gNstAcceleration, 302, kNstAccUnder32), 5);
    EXPECT_EQ(ChoiceForCode(gNstAcceleration, 999, kNstAccUnder32), 3);
    // The tick variables count the choices page by page: 23 each for NST and CST/OCT.
    int nst = 0, cst = 0;
    // Sums the choices into the counter of their page. The FIGO choices go into c, which only
    // serves as a sink here and is not read again.
    for (int i = 0; i < kGroupCount; ++i) {
        const TGroupInfo& info = Group(static_cast<TGroup>(i));
        (info.Page == pNst ? nst : info.Page == pCst ? cst : c) += static_cast<int>(info.Choices.size());
    }
    EXPECT_EQ(nst, 23);
    EXPECT_EQ(cst, 23);
}

// The report's page plan: scale, strip minutes and continuation pages.
TEST(ThreeAnalyseReportPlan, PagesOfEachLength) {
    struct TCase {
        const char* Name;
        TLengthChoice Length;
        int Samples, Speed;
        bool Figo, Valid;
        double Scale;
        int Minutes, Continuations;
        bool Twins;
    };
    // The fixed lengths must match to the sample, hence 1499 and 1501 as invalid neighbours of
    // 1500. Scale times strip minutes stays near one paper width: 20 x 1.35, 30 x 0.9, 27 x 1 and
    // 9 x 3 all give 27, and 14 x 2 gives 28. Minutes is 0 where the whole trace fits one strip.
    // FIGO needs more continuation pages because its first page has no trace: 60 minutes in strips
    // of 20 take 3. A window of 74 samples has no full minute and gets none.
    const TCase cases[] = {
        {"20 min", lc20, 1500, 1, false, true, 1.35, 0, 0, false},
        {"20 min FIGO", lc20, 1500, 1, true, true, 1.35, 0, 1, false},
        {"20 min of 1499", lc20, 1499, 1, false, false, 0, 0, 0, false},
        {"20 min of 1501", lc20, 1501, 1, false, false, 0, 0, 0, false},
        {"30 min", lc30, 2250, 1, false, true, 0.9, 0, 0, false},
        {"30 min FIGO", lc30, 2250, 1, true, true, 0.9, 0, 1, false},
        {"60 min", lc60, 4500, 1, false, true, 1.35, 20, 1, false},
        {"60 min FIGO", lc60, 4500, 1, true, true, 1.35, 20, 3, false},
        {"manual 40 min at 2", lcManual, 3000, 2, false, true, 2, 14, 1, true},
        {"manual 40 min at 2 FIGO", lcManual, 3000, 2, true, true, 2, 14, 3, true},
        {"manual 27 min at 1", lcManual, 2025, 1, false, true, 1, 27, 0, false},
        {"manual 27 min at 1 FIGO", lcManual, 2025, 1, true, true, 1, 27, 1, false},
        {"manual under a minute FIGO", lcManual, 74, 1, true, true, 1, 27, 0, false},
        {"manual 20 min at 3", lcManual, 1500, 3, false, true, 3, 9, 1, false},
        {"no length", lcNone, 1500, 1, false, false, 0, 0, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TReportPlan p = PlanReport(c.Length, c.Samples, c.Speed, c.Figo);
        EXPECT_EQ(p.Valid, c.Valid);
        // The other fields of an invalid plan are not compared, so callers should look at Valid
        // first.
        if (!c.Valid) continue;
        EXPECT_NEAR(p.Scale, c.Scale, 1e-9);
        EXPECT_EQ(p.Minutes, c.Minutes);
        EXPECT_EQ(p.Continuations, c.Continuations);
        EXPECT_EQ(p.Twins, c.Twins);
    }
    const TReportPlan figo = PlanReport(lc60, 4500, 1, true);
    EXPECT_EQ(ContinuationOffset(figo, 0), 0);
    // Strip 2 of the FIGO plan starts after two strips of 20 minutes.
    EXPECT_EQ(ContinuationOffset(figo, 2), 40);
    // The NST first page already shows the first 14 minutes, so its first continuation starts
    // there and not at 0.
    EXPECT_EQ(ContinuationOffset(PlanReport(lcManual, 3000, 2, false), 0), 14);
}

TEST(ThreeAnalyseReportPlan, TextsOfTheVariables) {
    // Dates are day numbers here, with 45000 as the day of the recording. The empty birthday 0
    // gives a single space, not an age of some 123 years.
    EXPECT_EQ(ReportAgeText(0, 45000), QStringLiteral(" "));  // an empty birthday
    EXPECT_EQ(ReportAgeText(45000 - 30 * 365.25 - 1, 45000), QStringLiteral("30"));
    // 45 days are 6 weeks and 3 days. The next cases drop the +0 at exactly 42 days and give an
    // empty text below one week or without a date.
    EXPECT_EQ(GestationText(45000 - 45, 45000), QStringLiteral("6+3"));
    EXPECT_EQ(GestationText(45000 - 42, 45000), QStringLiteral("6"));
    EXPECT_EQ(GestationText(45000 - 6, 45000), QString());
    EXPECT_EQ(GestationText(0, 45000), QString());
    // 200 samples x 0.8 are 160 seconds, written as 2:40.
    EXPECT_TRUE(IntervalText(QStringLiteral("2"), 200, 100, 300).startsWith(QStringLiteral("2:40")));
    // The maximum of 100 samples becomes 80 seconds.
    EXPECT_TRUE(DurationText(QStringLiteral("60"), 50, 100).endsWith(QStringLiteral("  Max:80s")));
    // The first argument wins over the second: NST templates are used even when the FIGO flag is
    // set. Language 0 selects the _portu files, and the last argument the _Two forms.
    EXPECT_EQ(FirstPageTemplate(true, true, 1, true), QStringLiteral("NSTAnalyse_Two.fr3"));
    EXPECT_EQ(FirstPageTemplate(false, true, 0, false), QStringLiteral("FIGO_portu.fr3"));
    EXPECT_EQ(ContinuationTemplate(true, 0, true), QStringLiteral("FIGOLine_Two_portu.fr3"));
    EXPECT_EQ(ContinuationTemplate(false, 1, false), QStringLiteral("AnalyseLine.fr3"));
}
