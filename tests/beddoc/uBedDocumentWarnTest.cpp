// Alarm blocks and FHR points open, refresh and close document_warn rows.
#include <gtest/gtest.h>

#include "uBedDocTestSupport.h"

using namespace beddoctest;

// Feeds alarm blocks and FHR points to a recording document and compares the document_warn rows
// they leave. SetUp builds a small alarm dictionary, starts a record and opens its datasets, which
// has to happen before a row can be written. Fhr and Block are the two ways in, and Rows reads the
// result back as one joined string a row. Fhr also moves the write position on by one for each
// record, and since spans begin, age and close by that position, the number of points fed decides
// what a test sees.
class BedDocumentWarn : public ::testing::Test {
protected:
    void SetUp() override {
        // A row is the alarm's id, its name, its text, its level and its limit. An alarm without a
        // row here is still recorded, with level 3, a general name and its id as the text.
        dictionary = Dictionary({{"fhr_high", "胎心过速", "胎心率过高", 2, 160},
                                 {"fhr_low", "胎心过缓", "胎心率过低", 2, 110},
                                 {"fhr_high_times", "", "", 1, 10},
                                 {"fhr_low_times", "", "", 1, 10},
                                 {"detector_off", "探头脱落", "探头脱落", 1, 0},
                                 {"machine_disconnected", "断开", "监护仪断开", 3, 0}});
        doc = std::make_unique<TBedDocument>(&owner, dictionary.get(), nullptr);
        ASSERT_TRUE(doc->StartRecord());
        OpenRecordDataSets(*doc);
        doc->SetDocId("88");
    }
    void Fhr(std::vector<std::uint8_t> values, int times = 1) {
        for (int i = 0; i < times; ++i) Feed(*doc, 'c', 0, RealTimeRecord({Item(0x11, values)}));
    }
    // An alarm block with the given items, read from position 0.
    bool Block(const std::vector<std::vector<std::uint8_t>>& items) {
        // The head ends with the number of items in one byte. An item is its code, the count of
        // bytes that follow, then those bytes: {0x20, 3, 1, 1, 4} has three after the count.
        std::vector<std::uint8_t> b = {0x82, 0, 0, static_cast<std::uint8_t>(items.size())};
        for (const auto& item : items) b.insert(b.end(), item.begin(), item.end());
        int pos = 0;
        return doc->ReceiveBedWarn(b.data(), static_cast<int>(b.size()), pos);
    }
    std::vector<std::string> Rows() {
        return RowsOf(doc->CdsDocumentWarn(), {"fhr_no", "warn_sysid", "warn_level", "warn_type", "warn_info",
                                               "doc_pos_begin", "doc_pos_end", "span_time"});
    }
    // The document holds pointers to the owner and the dictionary, so it is declared last and
    // destroyed first.
    RecordingOwner owner;
    std::unique_ptr<TClientDataSet> dictionary;
    std::unique_ptr<TBedDocument> doc;
};

TEST_F(BedDocumentWarn, LimitsFromTheDictionary) {
    EXPECT_EQ(doc->FhrHigh(), 160);
    EXPECT_EQ(doc->FhrLow(), 110);
    // The dictionary's 10 becomes 12 points, which fits 10 seconds at 4500 points an hour: 12.5,
    // cut to 12.
    EXPECT_EQ(doc->FhrHighTime(), 12);
    EXPECT_EQ(doc->FhrLowTime(), 12);
}

TEST_F(BedDocumentWarn, BlockItemsOpenSpansWithTheirNamesAndTexts) {
    EXPECT_TRUE(Block({{0x20, 2, 0, 1}}));        // flag 0: nothing
    EXPECT_TRUE(Block({{0x20, 3, 1, 1, 4}}));     // channel 1 high, channel 2 disconnected
    EXPECT_TRUE(Block({{0x31, 3, 1, 0x05, 0}}));  // only the highest lead bit
    EXPECT_TRUE(Block({{0x35, 6, 0x02, 0, 0, 0, 1, 0}, {0x35, 6, 0x04, 0, 0, 0, 1, 0}}));
    EXPECT_TRUE(Block({{0x22, 3, 1, 1, 1}}));  // FHR1 and TOCO detector: one span
    EXPECT_TRUE(Block({{0x32, 4, 1, 15, 8, 0}}));
    // Nothing has been fed, so the spans begin at 0. The end is set two positions ahead of the
    // report, and span_time stays "0" while a span is open.
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "1|fhr_high|2|胎心过速|胎心率过高(胎心一)|0|2|0",
                          "2|fhr_disconnected|3|未知报警|fhr_disconnected胎心二(胎心二)|0|2|0",
                          "1|ecg_lr_disconnected|3|未知报警|ecg_lr_disconnected|0|2|0",
                          "1|nibp_dbp_high|3|未知报警|nibp_dbp_high|0|2|0",
                          "1|detector_off|1|探头脱落|探头脱落(胎心一)|0|2|0",
                          "1|resp_asphyxiation|3|未知报警|resp_asphyxiation时长15秒(时长15秒)|0|2|0",
                      }));
    // The item announces five bytes and brings two.
    EXPECT_FALSE(Block({{0x33, 5, 1, 1}})) << "a block that ends early";
    EXPECT_TRUE(doc->StopRecord());
    EXPECT_FALSE(Block({{0x20, 2, 1, 2}})) << "not recording";
}

TEST_F(BedDocumentWarn, SpanClosesTwoAgeingStepsAfterItsLastReport) {
    Fhr({140}, 3);  // positions 1..3
    ASSERT_TRUE(Block({{0x22, 3, 1, 1, 0}}));
    Fhr({140}, 2);  // 4 (even: no step), 5: step one
    EXPECT_EQ(Rows().back(), "1|detector_off|1|探头脱落|探头脱落(胎心一)|3|5|0");
    Fhr({140}, 2);  // 7: step two closes
    // From 3 to 7 are four points of 0.8 s, so 3.2 s, cut to whole seconds.
    EXPECT_EQ(Rows().back(), "1|detector_off|1|探头脱落|探头脱落(胎心一)|3|7|00:00:03");
    EXPECT_EQ(doc->OpenWarnCount(2), 0u);
}

TEST_F(BedDocumentWarn, FhrPointsCountAgainstTheLimitsAndNoValueLeavesTheCounts) {
    // Twelve high points only reach the limit; a row needs one more than FhrHighTime.
    Fhr({170, 140}, 12);
    Fhr({150, 140});  // in range: channel 1 starts again
    Fhr({170, 140}, 12);
    Fhr({255, 140});  // no value: neither high nor a reset
    EXPECT_TRUE(Rows().empty());
    Fhr({170, 140});  // the 13th high point
    ASSERT_EQ(Rows().size(), 1u);
    // The 12 + 1 + 12 + 1 + 1 points fed so far put the write position at 27, where the span
    // begins.
    EXPECT_EQ(Rows()[0], "1|fhr_high|2|胎心过速|胎心率过高(胎心一)|27|29|0");
    Fhr({0, 100}, 13);
    const auto rows = Rows();
    EXPECT_EQ(rows[1].substr(0, 20), "1|fhr_disconnected|3");
    EXPECT_EQ(rows[2].substr(0, 10), "2|fhr_low|");
}

TEST_F(BedDocumentWarn, MachineDisconnectedSuppressesTheOthers) {
    // This feed has 1 where the others have 0 and no data, and it opens machine_disconnected.
    // Neither the lost FHR nor the block's channel alarm gets a row after it.
    Feed(*doc, 'c', 1, {});
    Fhr({0});
    Block({{0x20, 2, 1, 1}});
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, 22), "1|machine_disconnected");
}

TEST_F(BedDocumentWarn, StopClosesOpenSpansInTheirRecordAndADayKeepsItsHours) {
    Fhr({140});
    ASSERT_TRUE(Block({{0x22, 3, 1, 1, 0}}));
    // The span runs from 1 to 112504, which is 112503 points of 0.8 s or 90002.4 s. The hours go
    // on past 24 instead of wrapping into a day.
    doc->SetDocWritePos(1 + 25 * 4500 + 3);  // 25 hours and 2.4 s later
    EXPECT_TRUE(doc->StopRecord());
    EXPECT_EQ(Rows().back(), "1|detector_off|1|探头脱落|探头脱落(胎心一)|1|112504|25:00:02");
    EXPECT_EQ(doc->WarnActive(), 0);
    ASSERT_TRUE(doc->StartRecord());
    OpenRecordDataSets(*doc);
    ASSERT_TRUE(Block({{0x22, 3, 1, 1, 0}}));
    // The stop closed the earlier span, so the same detector item opens a new one instead of
    // refreshing the old.
    EXPECT_EQ(Rows().size(), 1u) << "the new record gets a row of its own";
}
