/*
 * Checks that TBedChartDocument is a live reading of the TBedDocument it is built over: values are
 * set on the bed after the chart exists and must then appear through it. Samples come from the
 * bed's channels and write position, event lists from its data sets, which MakeTable defines and
 * opens. A list read returns false while its data set is not open.
 */
#include <gtest/gtest.h>

#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"

namespace {

// Closing and clearing first makes the given fields the only ones. The table is left open and
// empty, ready for Append.
void MakeTable(TClientDataSet& table, std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(QString::fromLatin1(name), type, 40);
    table.CreateDataSet();
}

}  // namespace

TEST(BedChartDocument, ReadsTheBedDocument) {
    TBedDocument bed(nullptr, nullptr, nullptr);
    TBedChartDocument chart(bed);
    bed.SetFhrCount(2);
    // The channels of the fetal heart rates lie next to each other, so the first one plus 1 is
    // what the chart calls Fhr2.
    bed.Channels().SetPoint(kChannelFhr1 + 1, 10, 133);
    bed.Channels().SetPoint(kChannelToco, 10, 44);
    bed.Channels().SetPoint(kChannelMarks, 10, 0x90);
    // The write position is one past the newest point: with index 10 filled it is 11, which is
    // also the sample count.
    bed.SetDocWritePos(11);
    bed.SetStartTime(EncodeDateTime(2026, 1, 2, 3, 4));
    EXPECT_EQ(chart.FhrCount(), 2);
    EXPECT_EQ(chart.SampleCount(), 11);
    EXPECT_EQ(chart.Channel(TChartChannel::Fhr2)[10], 133);
    EXPECT_EQ(chart.Channel(TChartChannel::Toco)[10], 44);
    EXPECT_EQ(chart.Channel(TChartChannel::Mark)[10], 0x90);
    EXPECT_DOUBLE_EQ(chart.ChartStartTime(), EncodeDateTime(2026, 1, 2, 3, 4));

    // The document row's happen_time wins over the start time.
    MakeTable(*bed.CdsDocument(), {{"happen_time", ftDateTime}});
    bed.CdsDocument()->Append();
    bed.CdsDocument()
        ->FieldByName(QStringLiteral("happen_time"))
        ->SetAsDateTime(EncodeDateTime(2026, 1, 2, 5, 0));
    bed.CdsDocument()->Post();
    EXPECT_DOUBLE_EQ(chart.ChartStartTime(), EncodeDateTime(2026, 1, 2, 5, 0));

    std::vector<TChartEvent> events;
    EXPECT_FALSE(chart.ReadEvents(events));  // not open
    MakeTable(*bed.CdsDocumentEvent(),
              {{"doc_pos", ftInteger}, {"happen_time", ftString}, {"event_name", ftString}});
    // The positions are entered in falling order to show that the read keeps the row order and
    // does not sort by doc_pos. happen_time stays unset in both rows, and the read must still
    // succeed.
    for (int pos : {30, 7}) {
        bed.CdsDocumentEvent()->Append();
        bed.CdsDocumentEvent()->FieldByName(QStringLiteral("doc_pos"))->SetAsInteger(pos);
        bed.CdsDocumentEvent()
            ->FieldByName(QStringLiteral("event_name"))
            ->SetAsString(QStringLiteral("胎动"));
        bed.CdsDocumentEvent()->Post();
    }
    ASSERT_TRUE(chart.ReadEvents(events));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DocPos, 30);
    EXPECT_EQ(events[1].EventName, QStringLiteral("胎动"));
    // The read walks the bed's own data set and leaves its cursor on the first row, although the
    // second was posted last.
    EXPECT_EQ(bed.CdsDocumentEvent()->RecNo(), 1);

    MakeTable(*bed.CdsDocumentAnalyseEvent(), {{"fhr_no", ftInteger},
                                               {"doc_pos", ftInteger},
                                               {"event_type", ftInteger},
                                               {"event_sysid", ftInteger}});
    bed.CdsDocumentAnalyseEvent()->Append();
    bed.CdsDocumentAnalyseEvent()->FieldByName(QStringLiteral("fhr_no"))->SetAsInteger(2);
    bed.CdsDocumentAnalyseEvent()->FieldByName(QStringLiteral("doc_pos"))->SetAsInteger(9);
    bed.CdsDocumentAnalyseEvent()->FieldByName(QStringLiteral("event_type"))->SetAsInteger(3);
    // 0x205 is 517, more than a byte holds; cut to 8 bits it would come back as 5.
    bed.CdsDocumentAnalyseEvent()->FieldByName(QStringLiteral("event_sysid"))->SetAsInteger(0x205);
    bed.CdsDocumentAnalyseEvent()->Post();
    std::vector<TChartAnalyseEvent> marks;
    ASSERT_TRUE(chart.ReadAnalyseEvents(marks));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].FhrNo, 2);
    EXPECT_EQ(marks[0].EventSysId, 0x205);

    std::vector<TChartBpReading> readings;
    EXPECT_FALSE(chart.ReadBpReadings(readings));
    bed.SetHasWave(true);
    // The wave has its own write position, 77 here, independent of the 11 of the sample channels.
    bed.SetWaveWritePos(77);
    EXPECT_TRUE(chart.Wave().HasWave);
    EXPECT_EQ(chart.Wave().WritePos, 77);
}
