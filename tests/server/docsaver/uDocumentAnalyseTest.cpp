// The automatic analysis: the windows of periodic and final runs, the
// signal test, the gestational week, and the events of a stored synthetic
// record stored once however often the record is analysed.
#include <set>
#include <tuple>

#include "uCtgTraces.h"
#include "uDocSaverRig.h"
#include "uDocumentAnalyse.h"
#include "uDocumentSaveFile.h"

using namespace docsavertest;

namespace {

// Copies points [from, to) of the synthetic record into the bed document.
void CopyRecord(const kvtest::TCtgRecord& r, TBedDocument& doc, int from, int to) {
    for (int i = from; i < to; ++i) {
        for (int c = 0; c < 3; ++c) doc.Channels().SetPoint(kChannelFhr1 + c, i, r.fhr[c][i]);
        doc.Channels().SetPoint(kChannelToco, i, r.toco[i]);
        doc.Channels().SetPoint(kChannelMarks, i, r.marks[i]);
    }
    doc.SetDocWritePos(to);
}

// Both bounds belong to the window: 51 to 200 is 150 points, two minutes at 75 points a minute.
// The expected periodic ends lie one below a whole minute (149, 4574), the final ones equal the
// number of points, and the two long cases start 4500 points before their end.
struct WindowCase {
    int points;
    bool final;
    int start, end;  // end < 0: not analysed
};

TEST(DocumentAnalyseWindow, PeriodicAndFinalWindows) {
    const WindowCase cases[] = {
        {148, false, 0, -1},  {149, false, 0, 149},     {4575, false, 74, 4574},
        {200, true, 51, 200}, {9000, true, 4500, 9000},
    };
    // Each case gets its own bed table and analyser, since the analyser remembers per bed where
    // its last run ended.
    for (const WindowCase& c : cases) {
        TestBeds beds;
        TBedDocument* doc = beds.CreateBedDocument(12);
        ASSERT_TRUE(doc->StartRecord());
        kvtest::TCtgRecord r;
        r.Baseline(0, c.points, 140);
        CopyRecord(r, *doc, 0, c.points);
        // With kNoWalk for both periods the worker does not walk during the test, so the direct
        // calls are the only runs.
        TDocumentAnalyse analyser(beds, kNoWalk, kNoWalk);
        analyser.DoBedDocAnalyse(c.final, 12);
        SCOPED_TRACE(c.points);
        if (c.end < 0) {
            EXPECT_EQ(analyser.AnalyseLen(), 0);
            EXPECT_EQ(analyser.Engine().GetResult()->analysedMinutes, 0);
            continue;
        }
        EXPECT_EQ(analyser.AnalyseStart(), c.start);
        EXPECT_EQ(analyser.AnalyseEnd(), c.end);
        EXPECT_EQ(analyser.Engine().GetResult()->analysedMinutes, (c.end - c.start + 1) / 75);
        // A periodic run leaves its end as the mark for the next one, while after a final run the
        // mark is 0.
        EXPECT_EQ(analyser.LastAnalyseEnd(12), c.final ? 0 : c.end);
        // In the case of 149 points the record grows to 297, which is 148 beyond the last end, so
        // the run is skipped: the length reads 0 and the mark stays at 149.
        if (!c.final) {
            // Fewer than two new minutes: no second run.
            r.Baseline(0, c.end + 148, 140);
            CopyRecord(r, *doc, 0, c.end + 148);
            analyser.DoBedDocAnalyse(false, 12);
            EXPECT_EQ(analyser.AnalyseLen(), 0);
            EXPECT_EQ(analyser.LastAnalyseEnd(12), c.end);
        }
    }
}

// All 300 points are lost, so channel 1 shows the full loss rate in both passes. With one channel
// in use the engine still covers 300 / 75 = 4 minutes; with three its minutes stay 0.
TEST(DocumentAnalyseWindow, OnlyThreePoorChannelsStopTheAnalysis) {
    for (int count : {1, 3}) {
        TestBeds beds;
        TBedDocument* doc = beds.CreateBedDocument(3);
        ASSERT_TRUE(doc->StartRecord());
        doc->SetFhrCount(count);
        kvtest::TCtgRecord r;  // no valid FHR point at all
        CopyRecord(r, *doc, 0, 300);
        TDocumentAnalyse analyser(beds, kNoWalk, kNoWalk);
        analyser.DoBedDocAnalyse(false, 3);
        SCOPED_TRACE(count);
        EXPECT_EQ(analyser.FhrLossRate(1), 10000);
        EXPECT_EQ(analyser.Engine().GetResult()->analysedMinutes, count == 1 ? 4 : 0);
    }
}

TEST(DocumentAnalyseWindow, GestationalWeekFromTheDatesOrTheDefault) {
    const TDateTime happen = EncodeDateTime(2024, 6, 1, 10, 0, 0);
    struct Case {
        const char* text;  // last_menses as stored text; null: a null date-time
        bool asText;
        int week;
    };
    // From 1 November 2023 to 1 June 2024 is 213 days, or 30 whole weeks. A null, an empty text
    // and a date after the start of the record all fall back to 32.
    const Case cases[] = {
        {nullptr, false, 32}, {"", true, 32}, {"2023-11-01", true, 30}, {"2024-06-02", true, 32}};
    for (const Case& c : cases) {
        TestBeds beds;
        TBedDocument* doc = beds.CreateBedDocument(4);
        ASSERT_TRUE(doc->StartRecord());
        doc->CdsDocument()->FieldDefs().Add("happen_time", ftDateTime);
        doc->CdsDocument()->CreateDataSet();
        doc->CdsDocument()->Append();
        doc->CdsDocument()->FieldByName("happen_time")->SetAsDateTime(happen);
        doc->CdsDocument()->Post();
        // The date may arrive as text or as a date-time, so the column type follows the case. A
        // row posted without a value leaves the field null.
        doc->CdsPatient()->FieldDefs().Add("last_menses", c.asText ? ftString : ftDateTime, 32);
        doc->CdsPatient()->CreateDataSet();
        doc->CdsPatient()->Append();
        if (c.text) doc->CdsPatient()->FieldByName("last_menses")->SetAsString(c.text);
        doc->CdsPatient()->Post();
        kvtest::TCtgRecord r;
        r.Baseline(0, 300, 140);
        CopyRecord(r, *doc, 0, 300);
        TDocumentAnalyse analyser(beds, kNoWalk, kNoWalk);
        analyser.DoBedDocAnalyse(true, 4);
        EXPECT_EQ(analyser.Engine().GetGestationalWeek(), c.week) << (c.text ? c.text : "null");
    }
}

class DocumentAnalyseDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Db = new kvtest::ScratchDatabase("docanalyse"); }
    static void TearDownTestSuite() {
        delete s_Db;
        s_Db = nullptr;
    }
    static kvtest::ScratchDatabase* s_Db;
};
kvtest::ScratchDatabase* DocumentAnalyseDb::s_Db = nullptr;

using EventKey = std::tuple<int, std::string, int, int, int>;  // doc_pos, sysid, fhr_no, keep_time, peak

// A multiset keeps duplicates, so an event stored twice fails the comparison where a set would
// hide it. NULL numbers become -1 to be comparable, and doc_pos leads the key, so the events come
// out in record order.
std::multiset<EventKey> StoredEvents(Rig& rig) {
    std::multiset<EventKey> events;
    for (const auto& r :
         rig.Rows("SELECT doc_pos, event_sysid, fhr_no, IFNULL(keep_time, -1), IFNULL(peak, -1) "
                  "FROM document_analyse_event WHERE doc_id = 'G9'")
             .Rows)
        events.insert({static_cast<int>(r[0].AsInteger()), r[1].AsText(), static_cast<int>(r[2].AsInteger()),
                       static_cast<int>(r[3].AsInteger()), static_cast<int>(r[4].AsInteger())});
    return events;
}

TEST_F(DocumentAnalyseDb, KnownEventsOfAStoredRecordAreStoredOnce) {
    Rig rig(s_Db->Name());
    kvtest::TCtgRecord r;
    r.Baseline(0, 3300, 140);
    r.Tone(0, 3300, 10);
    for (int c : {400, 1000, 1600, 2200}) r.Contraction(c, 80, 50);
    const int rises[] = {300, 800, 1300};
    for (int a : rises) r.Rise(a, 31, 20, 140);
    r.Drop(2205, 45, 45, 30, 140);  // late: behind the contraction at 2200
    // The 44 minutes match the 3300 points of the record at 75 a minute. With nothing stored the
    // record lags too far for the first saver to resume it, so StartBed begins it. Once 3150
    // points are stored the lag is about 150, within the 750 allowed, and the second saver picks
    // it up.
    rig.InsertDocument("G9", 9, 44);

    std::multiset<EventKey> first;
    {
        TestBeds beds;
        TDocumentSaveFile saver(beds, rig.module, rig.config, kNoWalk, kNoWalk, rig.folder.string());
        TBedDocument* doc = rig.StartBed(beds, 9, "G9");
        CopyRecord(r, *doc, 0, 3000);
        TDocumentAnalyse analyser(beds, kNoWalk, kNoWalk);
        analyser.DoBedDocAnalyse(false, 9);
        ASSERT_EQ(analyser.AnalyseEnd(), 2999);
        EXPECT_EQ(beds.sent.size(), 1u) << "new events go to the clients";
        // The id was just set, so this walk is a full save and the event rows reach the table at
        // once.
        saver.SaveDocument();
        first = StoredEvents(rig);

        std::vector<int> accelerations, decelerations;
        for (const auto& [pos, sysid, fhr, keep, peak] : first) {
            EXPECT_EQ(fhr, 1);
            if (sysid == "2") {
                accelerations.push_back(pos);
                EXPECT_GT(keep, 15);
                EXPECT_GE(peak, 15);
            } else if (sysid != "1") {
                decelerations.push_back(pos);
                EXPECT_EQ(sysid, "5") << "late";
                EXPECT_GE(peak, 20);
            }
        }
        ASSERT_EQ(accelerations.size(), 3u);
        // The keys are sorted by position, so acceleration k belongs to rise k, whose 31 points
        // begin at rises[k].
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(accelerations[k], rises[k]);
            EXPECT_LT(accelerations[k], rises[k] + 31);
        }
        ASSERT_EQ(decelerations.size(), 1u);
        EXPECT_NEAR(decelerations[0], 2250, 10);
        auto named = rig.Rows(
            "SELECT event_name, local_time, event_type FROM document_analyse_event WHERE "
            "doc_id = 'G9' AND doc_pos = ?",
            {accelerations[0]});
        ASSERT_EQ(named.RowCount(), 1u);
        EXPECT_EQ(named.Rows[0][0].AsText(), "加速");
        // A point lasts 0.8 seconds, so position 310 would be second 248, stored as 0时4分8秒.
        const int s = accelerations[0] * 4 / 5;
        EXPECT_EQ(named.Rows[0][1].AsText(), std::to_string(s / 3600) + "时" + std::to_string(s / 60 % 60) +
                                                 "分" + std::to_string(s % 60) + "秒");
        EXPECT_EQ(named.Rows[0][2].AsText(), "2");

        // Two more minutes, then the record stops: the same events are found again and not stored again.
        CopyRecord(r, *doc, 3000, 3150);
        // Points 3000 to 3149 are exactly two new minutes, enough for another periodic run. The
        // record is still shorter than the 4500-point window, so the earlier events fall inside it
        // again.
        analyser.DoBedDocAnalyse(false, 9);
        EXPECT_EQ(analyser.AnalyseEnd(), 3149);
        analyser.DoBedDocAnalyse(true, 9);
        EXPECT_EQ(analyser.AnalyseEnd(), 3150);
        for (int walk = 0; walk < 4; ++walk) saver.SaveDocument();
        EXPECT_EQ(doc->CdsDocumentAnalyseEvent()->ChangeCount(), 0) << "every row written";
        EXPECT_EQ(StoredEvents(rig), first);
    }

    // A new server life: the record is reloaded with its events and analysed once more.
    TestBeds beds;
    // Building the saver runs the recovery, which puts bed 9 into the empty table. The new
    // analyser has no memory of the earlier runs, so only the reloaded event rows can tell it
    // which events are already known.
    TDocumentSaveFile saver(beds, rig.module, rig.config, kNoWalk, kNoWalk, rig.folder.string());
    ASSERT_TRUE(beds.docs[9] && beds.docs[9]->IsRecording());
    TDocumentAnalyse analyser(beds, kNoWalk, kNoWalk);
    analyser.DoBedDocAnalyse(true, 9);
    saver.SaveDocument();
    EXPECT_EQ(StoredEvents(rig), first);
}

}  // namespace
