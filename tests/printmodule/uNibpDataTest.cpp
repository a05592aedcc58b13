// The blood-pressure hand-over: what a call leaves in the module's table
// for each shape of call, and the sample index of a measure's time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "uNibpData.h"
#include "uPrintJob.h"

namespace {

// Value-initialised, so the fields a test does not name are zero and two rows can be compared byte
// by byte.
TNIBPResult Result(int sample, int systolic) {
    TNIBPResult r{};
    r.sample = sample;
    r.systolic = static_cast<int16_t>(systolic);
    return r;
}

// Builds one measure as the caller hands it over: the systolic value in the first word, the time
// as text.
TNIBPMeasure Measure(const char* time, int systolic) {
    TNIBPMeasure m{};
    m.values[0] = static_cast<int16_t>(systolic);
    m.values[9] = 77;  // the reserved word at +22 travels along
    // The copy stops one byte short of the field, so the zero from the initialisation stays as the
    // terminator even for a text that is too long.
    std::strncpy(m.timeText, time, sizeof m.timeText - 1);
    return m;
}

// The date is the same for every test; only the start time matters to the index conversion.
TPrintPatientInfo Patient(const char* start) {
    TPrintPatientInfo p{};
    std::strcpy(p.docNo, "B1");
    std::strcpy(p.startDate, "2024-3-7");
    std::strcpy(p.startTime, start);
    return p;
}

class NibpData : public ::testing::Test {
protected:
    // Tests that loop over cases call this again by hand, because gtest runs it just once per test
    // while the state and both arrays change with each hand-over.
    void SetUp() override {
        NibpState() = TNibpState{};
        // The rows get values no hand-over here produces, so a row that was not overwritten shows
        // up as sample -1 with 999.
        for (int i = 0; i < kNibpMaxResults; ++i) NibpState().results[i] = Result(-1, 999);  // an earlier job
        results.assign(1500, TNIBPResult{});
        // Row i carries sample i + 1, so after n copied rows the last one must read n. The 1500
        // rows exceed what the table takes, which the clamping case needs.
        for (int i = 0; i < 1500; ++i) results[static_cast<size_t>(i)] = Result(i + 1, 100 + i % 50);
        measures.assign(5, Measure("8:00:00", 120));
    }
    std::vector<TNIBPResult> results;
    std::vector<TNIBPMeasure> measures;
};

TEST_F(NibpData, EachShapeOfCallLeavesItsCountAndNeverAnEarlierTable) {
    // The count and mode here are what the state must hold afterwards, which may differ from those
    // in the header passed in.
    struct TCase {
        const char* name;
        TNIBPDataHeader header;
        bool withResults, withMeasures;
        int count, mode;
    };
    // The header starts with count and mode. A count of 1500 is cut to 1000. Mode 1 with only
    // measures ends as mode 0, while mode 1 with neither array keeps its 1; both leave a count of
    // 0.
    const TCase cases[] = {
        {"five results", {5, 1, 0, 0, 0}, true, false, 5, 1},
        {"more than the table", {1500, 1, 0, 0, 0}, true, false, 1000, 1},
        {"another mode copies the results", {3, 7, 0, 0, 0}, true, false, 3, 7},
        {"mode 2 without a result array", {5, 2, 0, 0, 0}, false, true, 0, 2},
        {"mode 1 with only measures", {5, 1, 0, 0, 0}, false, true, 0, 0},
        {"mode 0 with arrays", {5, 0, 0, 0, 0}, true, true, 0, 0},
        {"neither array", {5, 1, 0, 0, 0}, false, false, 0, 1},
    };
    for (const TCase& c : cases) {
        SetUp();
        const TPrintPatientInfo p = Patient("8:00:00");
        const bool dialog = TakeNIBPData(&p, &c.header, c.withResults ? results.data() : nullptr,
                                         c.withMeasures ? measures.data() : nullptr);
        const TNibpState& s = NibpState();
        EXPECT_FALSE(dialog) << c.name;
        EXPECT_TRUE(s.dataGiven) << c.name;
        EXPECT_EQ(s.Count(), c.count) << c.name;
        EXPECT_EQ(s.header.mode, c.mode) << c.name;
        if (c.count > 0) {
            // With five results this reads row 4, whose sample is 5, so a shifted or short copy
            // fails here.
            EXPECT_EQ(s.results[c.count - 1].sample, c.count) << c.name;
            EXPECT_EQ(std::memcmp(s.results, results.data(), sizeof(TNIBPResult) * c.count), 0) << c.name;
        }
        if (c.withResults && c.header.mode == 2) EXPECT_EQ(results[0].sample, 1) << "not converted";
    }
}

TEST_F(NibpData, ANullHeaderClearsTheStateAndCtgJobsLeaveAGivenHandOverAlone) {
    ClearNibpUnlessGiven();
    const TPrintPatientInfo p = Patient("8:00:00");
    // The last three fields are zero in the other tests, where no dialog is asked for; here they
    // are set and the call returns true.
    const TNIBPDataHeader h{4, 1, 9, 1, 1};
    EXPECT_TRUE(TakeNIBPData(&p, &h, results.data(), nullptr)) << "the dialog is asked for";
    EXPECT_TRUE(PrintJob().printLogo);
    // The hand-over above marked the data as given, so this call must leave its four rows in
    // place.
    ClearNibpUnlessGiven();  // what a CTG job does
    EXPECT_EQ(NibpState().Count(), 4);
    EXPECT_TRUE(TakeNIBPData(&p, nullptr, results.data(), nullptr) == false);
    EXPECT_EQ(NibpState().Count(), 0);
    EXPECT_EQ(NibpState().header.mode, 0);

    NibpState() = TNibpState{};
    // A count without the given mark: the state was just reset, so the clearing has to act.
    NibpState().header.count = 3;
    ClearNibpUnlessGiven();
    EXPECT_EQ(NibpState().Count(), 0) << "before any hand-over a CTG job clears it";
}

// At 75 samples a minute a second is 1.25 samples. A stamp equal to the start gives 1, not 0, and
// an unreadable stamp gives 0.
TEST_F(NibpData, MeasuresBecomeSampleIndicesSeventyFiveAMinuteCountedFromTheStart) {
    struct TCase {
        const char* start;
        const char* stamp;
        int sample;
    };
    // The figures are exact expectations, not one plain formula: 3600 s gives 4501, which is 4500
    // + 1, yet 60 s gives 75 and 120 s gives 150. The 23:59:00 case crosses midnight and counts
    // 120 s forward.
    const TCase cases[] = {
        {"8:00:00", "8:00:00", 1},  {"8:00:00", "8:00:01", 2},  {"8:00:00", "8:01:00", 75},
        {"8:00:00", "9:00:00", 4501}, {"23:59:00", "0:01:00", 150}, {"8:00:00", "bad", 0},
    };
    for (const TCase& c : cases) {
        SetUp();
        const TPrintPatientInfo p = Patient(c.start);
        measures[0] = Measure(c.stamp, 131);
        // A pattern in the caller's row before the call shows which bytes the conversion leaves
        // untouched.
        std::memset(results[0].reserved24, 0x5A, sizeof results[0].reserved24);
        // Mode 2 with both arrays: the one measure is converted into the caller's first result,
        // and that row then reaches the table.
        const TNIBPDataHeader h{1, 2, 0, 0, 0};
        TakeNIBPData(&p, &h, results.data(), measures.data());
        EXPECT_EQ(results[0].sample, c.sample) << c.start << " " << c.stamp;
        EXPECT_EQ(results[0].systolic, 131);
        EXPECT_EQ(results[0].reserved22, 77);
        EXPECT_EQ(results[0].reserved24[7], 0x5A) << "the last eight bytes are not the conversion's";
        EXPECT_EQ(NibpState().results[0].sample, c.sample) << "the converted result is in the table";
    }
}

// Here index 0 is the start itself, unlike the conversion, which gives 1 for it. Index 4501 is
// 3600.8 s, and the fraction of a second is dropped: 9:05:00.
TEST_F(NibpData, TextsOfAResult) {
    TDateTime start = 0;
    ASSERT_TRUE(ParseRecordingStart("2024-3-7", "8:05:00", start));
    EXPECT_EQ(NibpTimeText(start, 0), "8:05:00");
    EXPECT_EQ(NibpTimeText(start, 75), "8:06:00");
    EXPECT_EQ(NibpTimeText(start, 4501), "9:05:00");
    ASSERT_TRUE(ParseRecordingStart("2024-3-7", "23:59:30", start));
    EXPECT_EQ(NibpTimeText(start, 75), "0:00:30") << "past midnight";
    // The figures agree with dividing by 7.5 and cutting after one decimal: 80 / 7.5 = 10.67
    // becomes 10.6 rather than 10.7, and 120 gives exactly 16.0.
    const std::pair<int, const char*> kPa[] = {{121, "16.1"}, {120, "16.0"}, {100, "13.3"}, {80, "10.6"}, {0, "0.0"}};
    for (const auto& [mmHg, text] : kPa) EXPECT_EQ(NibpPressureText(mmHg, true), text) << mmHg;
    EXPECT_EQ(NibpPressureText(121, false), "121");
    EXPECT_EQ(TenthsText(368), "36.8");
    EXPECT_EQ(TenthsText(0), "0.0");
}

}  // namespace
