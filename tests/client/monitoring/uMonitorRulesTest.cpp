// The rules the monitoring window's commands decide by, and the chart drag.
#include <gtest/gtest.h>

#include <QVariant>
#include <cmath>

#include "uBedDocument.h"
#include "uChartDrag.h"
#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uMemPool.h"
#include "uMonitorRecordRules.h"

namespace {

// Rebuilds the patient dataset from nothing with one field and one posted row, so a second call
// replaces the first patient instead of adding a row. The definitions are cleared while the
// dataset is closed; CreateDataSet opens it again, ready for Append.
void FillPatient(TBedDocument& doc, const QString& pid) {
    TClientDataSet* ds = doc.CdsPatient();
    ds->Close();
    ds->FieldDefs().Clear();
    ds->FieldDefs().Add(QStringLiteral("p_id"), ftString, 20);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName(QStringLiteral("p_id"))->SetAsString(pid);
    ds->Post();
}

// Sets up one document row with the start time, and an event table that is open but empty. The
// document row and the bed document carry the same id 88, which the test later finds in the event
// row.
void PrepareEventDatasets(TBedDocument& doc, TDateTime start) {
    TClientDataSet* document = doc.CdsDocument();
    document->Close();
    document->FieldDefs().Clear();
    document->FieldDefs().Add(QStringLiteral("doc_id"), ftString, 32);
    document->FieldDefs().Add(QStringLiteral("happen_time"), ftDateTime);
    document->CreateDataSet();
    document->Append();
    document->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("88"));
    document->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(start);
    document->Post();
    TClientDataSet* events = doc.CdsDocumentEvent();
    events->Close();
    events->FieldDefs().Clear();
    events->FieldDefs().Add(QStringLiteral("doc_id"), ftString, 32);
    events->FieldDefs().Add(QStringLiteral("doc_pos"), ftInteger);
    events->FieldDefs().Add(QStringLiteral("event_type"), ftString, 16);
    events->FieldDefs().Add(QStringLiteral("event_sysid"), ftString, 16);
    events->FieldDefs().Add(QStringLiteral("fhr_no"), ftInteger);
    events->FieldDefs().Add(QStringLiteral("event_name"), ftString, 255);
    events->FieldDefs().Add(QStringLiteral("local_time"), ftString, 32);
    events->FieldDefs().Add(QStringLiteral("happen_time"), ftDateTime);
    events->CreateDataSet();
    doc.SetDocId(QStringLiteral("88"));
}

}  // namespace

// An open dataset with a row is not enough: patient id 1000 counts as not filed, 1001 as filed.
// After EmptyDataSet the answer goes back to false, so the rule has to look at the row at each
// call.
TEST(MonitorRecordRulesTest, FiledRecordNeedsARealPatientRow) {
    TMemPool pool;
    TBedDocument doc(nullptr, nullptr, &pool);
    EXPECT_FALSE(IsRecordFiled(nullptr));
    EXPECT_FALSE(IsRecordFiled(&doc));  // closed
    FillPatient(doc, QStringLiteral("1000"));
    EXPECT_FALSE(IsRecordFiled(&doc));
    FillPatient(doc, QStringLiteral("1001"));
    EXPECT_TRUE(IsRecordFiled(&doc));
    doc.CdsPatient()->EmptyDataSet();
    EXPECT_FALSE(IsRecordFiled(&doc));
}

// Unit types and arguments outside the handled ones give None or an empty payload, which tells a
// caller that there is nothing to send. The top bit alone does not decide: 0x93 gives UnitItem,
// but 0x80 gives None.
TEST(MonitorRecordRulesTest, UnitCommandsByTypeAndState) {
    struct TTocoCase {
        std::uint8_t Type;
        TTocoZeroWay Way;
    };
    for (const TTocoCase c : {TTocoCase{0x21, TTocoZeroWay::UnitControl},
                              {0x60, TTocoZeroWay::UnitControl},
                              {0x7F, TTocoZeroWay::UnitControl},
                              {0x41, TTocoZeroWay::UnitItem},
                              {0x50, TTocoZeroWay::UnitItem},
                              {0x93, TTocoZeroWay::UnitItem},
                              {0x31, TTocoZeroWay::None},
                              {0x00, TTocoZeroWay::None},
                              {0x80, TTocoZeroWay::None}})
        EXPECT_EQ(TocoZeroWayFor(c.Type), c.Way) << std::hex << int(c.Type);

    using P = std::vector<std::uint8_t>;
    EXPECT_EQ(AlarmSoundPayload(1), (P{0x04, 0x00}));
    EXPECT_EQ(AlarmSoundPayload(0), (P{0x02, 0x00}));
    EXPECT_TRUE(AlarmSoundPayload(2).empty());
    // Both arguments are checked: a first argument of 2 or a second of 3 leaves the payload empty
    // although the other one is valid.
    EXPECT_EQ(AlarmPausePayload(0, 0), (P{0x02}));
    EXPECT_EQ(AlarmPausePayload(1, 1), (P{0x04}));
    EXPECT_TRUE(AlarmPausePayload(2, 0).empty());
    EXPECT_TRUE(AlarmPausePayload(0, 3).empty());
}

TEST(MonitorRecordRulesTest, TocoZeroEventOncePerPoint) {
    TMemPool pool;
    TBedDocument doc(nullptr, nullptr, &pool);
    TTocoZeroTexts texts;
    EXPECT_FALSE(AddTocoZeroEventRow(doc, texts));  // datasets closed
    const TDateTime start = EncodeDateTime(2026, 12, 17, 8, 0, 0);
    PrepareEventDatasets(doc, start);
    // At 0.8 seconds a point, position 4576 lies 3660.8 seconds after the start: 1 hour, 1 minute
    // and 0.8 seconds. The local time text drops the fraction, while happen_time keeps it.
    doc.SetDocWritePos(4576);
    ASSERT_TRUE(AddTocoZeroEventRow(doc, texts));
    EXPECT_FALSE(AddTocoZeroEventRow(doc, texts));
    TClientDataSet* events = doc.CdsDocumentEvent();
    ASSERT_EQ(events->RecordCount(), 1);
    events->First();
    EXPECT_EQ(events->FieldByName(QStringLiteral("local_time"))->AsString(), QStringLiteral("1时1分0秒"));
    EXPECT_EQ(events->FieldByName(QStringLiteral("event_name"))->AsString(), QStringLiteral("宫缩调零"));
    EXPECT_EQ(events->FieldByName(QStringLiteral("event_sysid"))->AsString(), QStringLiteral("1"));
    EXPECT_EQ(events->FieldByName(QStringLiteral("doc_id"))->AsString(), QStringLiteral("88"));
    const double seconds =
        (events->FieldByName(QStringLiteral("happen_time"))->AsDateTime() - start) * 86400.0;
    EXPECT_NEAR(seconds, 3660.8, 0.002);
    // Only the new row is in the change log.
    EXPECT_EQ(events->ChangeCount(), 1);
    // One point further on a row is accepted again. There are then two rows but still one logged
    // change, so the earlier row has to leave the log before the new one is added.
    doc.SetDocWritePos(4577);
    ASSERT_TRUE(AddTocoZeroEventRow(doc, texts));
    EXPECT_EQ(events->ChangeCount(), 1);
    EXPECT_EQ(events->RecordCount(), 2);
    EXPECT_EQ(TocoZeroLocalTime(74, texts), QStringLiteral("0时0分59秒"));
}

// The drag reads a clock that the test moves by hand. A scroll needs more than 10 px and more than
// 100 ms; each half of the test satisfies one limit amply, with 500 ms or 150 px, so that the
// other alone refuses.
TEST(ChartDragTest, SmallOrQuickMovesKeepTheClick) {
    std::int64_t now = 1000;
    TChartDrag drag([&] { return now; });
    drag.MouseDown(Qt::LeftButton, {50, 20}, 50);
    EXPECT_TRUE(drag.ClickPending());
    now += 500;
    EXPECT_FALSE(drag.MouseMove(58, 5000, 1000, false).Scroll);  // 8 px
    EXPECT_FALSE(drag.MouseMove(60, 5000, 1000, false).Scroll);  // 10 px is not more than 10
    now = 1000 + 100;
    drag.MouseDown(Qt::LeftButton, {50, 20}, 50);
    now += 100;
    EXPECT_FALSE(drag.MouseMove(200, 5000, 1000, false).Scroll);  // within 100 ms
    drag.MouseUp(Qt::LeftButton, 200);
    EXPECT_TRUE(drag.ClickPending());
    // After the release moves do nothing.
    now += 1000;
    EXPECT_FALSE(drag.MouseMove(400, 5000, 1000, false).Scroll);
}

TEST(ChartDragTest, DragScrollsBackAndEndsTheClick) {
    std::int64_t now = 0;  // a clock at 0 still arms the drag
    TChartDrag drag([&] { return now; });
    drag.MouseDown(Qt::LeftButton, {300, 20}, 300);
    now += 150;
    // 30 px after 150 ms passes both limits. The maximum 4075 equals 5000 - 1000 + 75, and the
    // false at the end says scroll mode is not on yet, so the step asks to start it.
    TChartDrag::TStep step = drag.MouseMove(330, 5000, 1000, false);
    ASSERT_TRUE(step.Scroll);
    EXPECT_TRUE(step.StartScrollMode);
    EXPECT_EQ(step.Maximum, 4075);
    EXPECT_EQ(step.Delta, -30);  // to the right: back in time
    EXPECT_FALSE(drag.ClickPending());
    now += 101;
    step = drag.MouseMove(310, 5000, 1000, true);
    ASSERT_TRUE(step.Scroll);
    EXPECT_FALSE(step.StartScrollMode);
    EXPECT_EQ(step.Delta, 20);
    // The next step is measured from the last one.
    now += 50;
    EXPECT_FALSE(drag.MouseMove(250, 5000, 1000, true).Scroll);
}

TEST(ChartDragTest, ShortRecordScrollsInOneToOne) {
    std::int64_t now = 10;
    TChartDrag drag([&] { return now; });
    // A record one sample longer than the 1000 px width still counts as short, so both lengths get
    // the maximum 1.
    for (int lastDrawn : {900, 1001}) {
        TChartDrag fresh([&] { return now; });
        fresh.MouseDown(Qt::LeftButton, {0, 0}, 100);
        now += 200;
        const TChartDrag::TStep step = fresh.MouseMove(150, lastDrawn, 1000, false);
        ASSERT_TRUE(step.StartScrollMode);
        EXPECT_EQ(step.Maximum, 1) << lastDrawn;
    }
    // A right press only stores its x position and arms no drag.
    drag.MouseDown(Qt::RightButton, {77, 5}, 77);
    EXPECT_EQ(drag.RightClickX(), 77);
    EXPECT_FALSE(drag.Dragging());
}

TEST(ChartDragTest, LiveDrawingWaitsLongOnlyWhenLookingFarBack) {
    EXPECT_EQ(TChartDrag::LiveDrawDelayFor(100, 1000, 1), 0);
    // The distance to the end is 1000 - 924 - 1 = 75, which still gives 0; one sample nearer, 74,
    // gives 20.
    EXPECT_EQ(TChartDrag::LiveDrawDelayFor(924, 1000, 1), 0);   // 75 samples to the end
    EXPECT_EQ(TChartDrag::LiveDrawDelayFor(925, 1000, 1), 20);  // 74
    EXPECT_EQ(TChartDrag::LiveDrawDelayFor(1000, 1000, 1), 20);
}
