// The start-up recovery against the private MariaDB: the server engine goes
// away mid-record without its orderly stop and is built again on the same
// database.
#include <cmath>

#include "uDocSaverRig.h"
#include "uDocumentSaveFile.h"

using namespace docsavertest;

namespace {

class DocumentRecovery : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Db = new kvtest::ScratchDatabase("docrecovery"); }
    static void TearDownTestSuite() {
        delete s_Db;
        s_Db = nullptr;
    }
    static kvtest::ScratchDatabase* s_Db;
};
kvtest::ScratchDatabase* DocumentRecovery::s_Db = nullptr;

TEST_F(DocumentRecovery, RecordGoesOnInTheSameDocumentAfterAnUnorderlyEnd) {
    Rig rig(s_Db->Name());
    rig.Exec("INSERT INTO sys_device (sys_id, bed_no, stop_minutes) VALUES (9005, '5', '30')");
    rig.Exec("INSERT INTO patient (p_id, last_menses) VALUES ('P5', '2024-01-01')");

    // First life of the engine: two saves, then more points that never reach the database.
    std::string storedFhr, storedHr;
    {
        auto beds = std::make_unique<TestBeds>();
        auto saver = std::make_unique<TDocumentSaveFile>(*beds, rig.module, rig.config, kNoWalk, kNoWalk,
                                                         rig.folder.string());
        EXPECT_TRUE(beds->recovered.empty());
        rig.InsertDocument("A5", 5, 5, 0, "P5");
        TBedDocument* doc = rig.StartBed(*beds, 5, "A5");
        doc->SetStartIndex(22);  // the monitor's numbering stood at 22 when the record began
        doc->SetHasMaternal(true);
        Rig::Feed(*doc, 0, 200);
        for (int i = 0; i < 300; ++i)
            doc->Channels().SetPoint(kChannelHR, i, static_cast<std::uint16_t>(1000 + i));
        doc->CdsDocumentWarn()->Append();
        doc->CdsDocumentWarn()->FieldByName("doc_id")->SetAsString("A5");
        doc->CdsDocumentWarn()->FieldByName("fhr_no")->SetAsInteger(1);
        doc->CdsDocumentWarn()->FieldByName("doc_pos_begin")->SetAsInteger(20);
        doc->CdsDocumentWarn()->FieldByName("warn_sysid")->SetAsString("fhr_low");
        doc->CdsDocumentWarn()->Post();
        saver->SaveDocument();
        Rig::Feed(*doc, 200, 300);
        for (int walk = 0; walk < 3; ++walk) saver->SaveDocument();
        ASSERT_EQ(doc->DocSavePos(), 300);
        ASSERT_EQ(doc->DocSaveNo(), 2);
        EXPECT_EQ(rig.Rows("SELECT start_index FROM document WHERE doc_id = 'A5'").Rows[0][0].AsInteger(),
                  22);
        storedFhr = doc->Channels().Stored(1, 0, 300);
        storedHr = doc->Channels().Stored(kChannelHR, 0, 300);
        Rig::Feed(*doc, 300, 340);
        // Gone without the orderly stop: nothing more is written.
        saver.reset();
        beds.reset();
    }
    // A gap in the stored chunk numbers: the counter must go past the highest.
    rig.Exec("UPDATE document_data SET order_no = 7 WHERE doc_id = 'A5' AND order_no = 2");

    // Beds 6 and 7 lag just inside and just outside the ten-minute interval
    // (750 points); bed 8 has two records; beds 0 and 250 cannot exist; bed 9 has ended.
    rig.InsertDocument("B6", 6, 9.85);
    rig.InsertDocument("C7", 7, 10.15);
    rig.InsertDocument("D8old", 8, 30, 30 * 75 - 10);
    rig.InsertDocument("D8new", 8, 2, 100);
    rig.InsertDocument("E0", 0, 1);
    rig.InsertDocument("E250", 250, 1);
    rig.InsertDocument("F9", 9, 1);
    rig.Exec("UPDATE document SET monitor_status = 2 WHERE doc_id = 'F9'");

    TestBeds beds;
    TDocumentSaveFile saver(beds, rig.module, rig.config, kNoWalk, kNoWalk, rig.folder.string());
    const TDateTime now = NowDateTime();
    EXPECT_EQ(beds.recovered, (std::vector<int>{5, 6, 8}));
    EXPECT_EQ(beds.badCreates, 0) << "bed numbers outside 1..201 are refused before a document is made";
    ASSERT_TRUE(beds.docs[7]);
    EXPECT_FALSE(beds.docs[7]->IsRecording()) << "too old: made, but not recording";
    EXPECT_FALSE(beds.docs[9]);
    ASSERT_TRUE(beds.docs[8]);
    EXPECT_EQ(beds.docs[8]->GetDocId(), "D8new");
    ASSERT_TRUE(beds.docs[6]);
    EXPECT_EQ(beds.docs[6]->AutoStopCycles(), 0) << "no sys_device row";

    TBedDocument* doc = beds.docs[5].get();
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->IsRecording());
    EXPECT_EQ(doc->GetDocId(), "A5");
    EXPECT_EQ(doc->GetPId(), "P5");
    EXPECT_EQ(doc->AutoStopCycles(), 30 * 75);
    const TDateTime happen = doc->CdsDocument()->FieldByName("happen_time")->AsDateTime();
    EXPECT_NEAR(doc->StartTime(), happen, 1e-9) << "the record keeps its own start";
    const int elapsed = static_cast<int>(std::llround((now - happen) * 86400.0) * 75 / 60);
    EXPECT_NEAR(doc->DocWritePos(), elapsed, 2);
    EXPECT_EQ(doc->DocSavePos(), 300);
    EXPECT_EQ(doc->DocSaveNo(), 7);
    EXPECT_EQ(doc->Channels().Stored(1, 0, 300), storedFhr);
    EXPECT_EQ(doc->Channels().Stored(kChannelHR, 0, 300), storedHr) << "maternal rows come back too";
    EXPECT_EQ(doc->Channels().Point(kChannelToco, 300), 255);
    EXPECT_EQ(doc->Channels().Point(kChannelToco, doc->DocWritePos() - 1), 255);
    EXPECT_EQ(doc->CdsDocumentWarn()->RecordCount(), 1);
    EXPECT_EQ(doc->CdsPatient()->RecordCount(), 1);
    EXPECT_EQ(doc->StartIndex(), 22) << "gap requests after the restart ask by the same numbering";
    EXPECT_EQ(beds.docs[6]->StartIndex(), -1) << "a record without a start index keeps none";

    // The first walk saves the reloaded record in full; the chunk numbers go on after 7.
    const int pos = doc->DocWritePos();
    Rig::Feed(*doc, pos, pos + 25);
    saver.SaveDocument();
    EXPECT_EQ(doc->DocSavePos(), pos + 25);
    EXPECT_EQ(doc->DocSaveNo(), 8);
    EXPECT_EQ(rig.StoredChannel("A5", 1), doc->Channels().Stored(kChannelFhr1, 0, pos + 25));
    EXPECT_EQ(rig.Rows("SELECT monitor_dots FROM document WHERE doc_id = 'A5'").Rows[0][0].AsInteger(),
              pos + 25);
}

}  // namespace
