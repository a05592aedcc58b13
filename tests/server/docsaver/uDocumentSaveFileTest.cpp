// The saver against the private MariaDB: a bed recorded over several save
// cycles of the worker, the rhythm of full saves, the alarm dataset rebuilt
// without losing rows, and a save while the database is stopped.
#include "uCircleThread.h"
#include "uDocSaverRig.h"
#include "uDocumentSaveFile.h"
#include "uPrivateDbServer.h"

using namespace docsavertest;

namespace {

// The scratch database lasts for the whole suite while each test gets its own Rig, so rows of
// earlier tests are still in the tables. NewId keeps the tests apart by a running number.
class DocumentSaveFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Db = new kvtest::ScratchDatabase("docsaver"); }
    static void TearDownTestSuite() {
        delete s_Db;
        s_Db = nullptr;
    }
    void SetUp() override { rig = std::make_unique<Rig>(s_Db->Name()); }
    std::string NewId() { return "S" + std::to_string(::getpid() % 10000) + "_" + std::to_string(++s_Ids); }

    static kvtest::ScratchDatabase* s_Db;
    static inline int s_Ids = 0;
    std::unique_ptr<Rig> rig;
};
kvtest::ScratchDatabase* DocumentSaveFile::s_Db = nullptr;

// Here the saver's own worker thread does the walking: the short periods take the place of the
// direct SaveDocument calls in the other tests.
TEST_F(DocumentSaveFile, WorkerKeepsTheDatabaseEqualToTheBedOverSeveralCycles) {
    TestBeds beds;
    const std::string id = NewId();
    rig->InsertDocument(id, 4, 1);
    TBedDocument* doc = rig->StartBed(beds, 4, id, 2);
    TDocumentSaveFile saver(beds, rig->module, rig->config, 60, 10, rig->folder.string());
    int points = 0;
    for (int cycle = 0; cycle < 4; ++cycle) {
        // The pieces are 37, 48, 59 and 70 points long, 214 in all, so no two chunks have the same
        // length.
        Rig::Feed(*doc, points, points + 37 + 11 * cycle);
        points = doc->DocWritePos();
        // The next piece is fed only after this one is stored, which is what makes one chunk a
        // cycle. The save position is read under the data lock because the worker thread changes
        // it.
        ASSERT_TRUE(WaitFor([&] {
            KV_AUTOLOCK(doc->DataLock());
            return doc->DocSavePos() == points;
        })) << "cycle "
            << cycle;
    }
    for (int type : {1, 2}) EXPECT_EQ(rig->StoredChannel(id, type), doc->Channels().Stored(type, 0, points));
    EXPECT_EQ(rig->StoredChannel(id, 3), "") << "a third channel is not in use";
    EXPECT_EQ(rig->StoredChannel(id, 4), doc->Channels().Stored(kChannelToco, 0, points));
    EXPECT_EQ(rig->StoredChannel(id, 5), doc->Channels().Stored(kChannelMarks, 0, points));
    auto dots = rig->Rows(
        "SELECT monitor_dots, MAX(order_no) FROM document, document_data WHERE "
        "document.doc_id = ? AND document_data.doc_id = document.doc_id",
        {id});
    EXPECT_EQ(dots.Rows[0][0].AsInteger(), points);
    EXPECT_EQ(dots.Rows[0][1].AsInteger(), 4) << "one chunk a cycle";
    EXPECT_EQ(doc->DocSaveNo(), 4);
    EXPECT_TRUE(fs::is_directory(rig->folder / "Data"));
    EXPECT_EQ(saver.DataFolder(), (rig->folder / "Data").string() + "/");
}

TEST_F(DocumentSaveFile, FullSaveEveryFourthWalkAtOnceAfterAnIdChangeNeverWithoutId) {
    TestBeds beds;
    const std::string id = NewId(), later = NewId();
    rig->InsertDocument(id, 7, 1);
    rig->InsertDocument(later, 7, 1);
    TBedDocument* doc = rig->StartBed(beds, 7, id);
    TBedDocument* noId = beds.CreateBedDocument(8);
    ASSERT_TRUE(noId->StartRecord());
    Rig::Feed(*noId, 0, 100);
    TBedDocument* idle = beds.CreateBedDocument(9);  // not recording: never saved
    idle->SetDocId(QString::fromStdString(later));
    Rig::Feed(*idle, 0, 100);
    TDocumentSaveFile saver(beds, rig->module, rig->config, kNoWalk, kNoWalk, rig->folder.string());

    // Walk by walk: did the bed's chunk counter move?
    const bool expected[] = {true, false, false, true, false, false, false, true};
    int points = 0;
    // Walk 1 saves because the id is new; after that the saves come at round 3, in walks 4 and 8.
    // The early save does not shift the rhythm. With 10 points a walk, walk 4 stores points 10 to
    // 39 as one chunk.
    for (int walk = 0; walk < 8; ++walk) {
        points += 10;
        Rig::Feed(*doc, points - 10, points);
        // The chunk number moves only when a chunk is written, so comparing it shows whether this
        // walk saved.
        const int before = doc->DocSaveNo();
        EXPECT_EQ(saver.SaveRound(), walk % 4);
        saver.SaveDocument();
        EXPECT_EQ(doc->DocSaveNo() != before, expected[walk]) << "walk " << walk + 1;
    }
    EXPECT_EQ(doc->DocSavePos(), 80);
    // Both beds hold 100 points, but one has no id and the other is not recording, so neither save
    // position moves.
    EXPECT_EQ(noId->DocSavePos(), 0);
    EXPECT_EQ(idle->DocSavePos(), 0);
    EXPECT_EQ(rig->Rows("SELECT COUNT(*) FROM document_data WHERE doc_id IN ('0', ?)", {later})
                  .Rows[0][0]
                  .AsInteger(),
              0);

    // A new id: the next walk saves, and every dataset row carries the new id.
    doc->CdsDocumentBPList()->Append();
    // The row is posted under the old id and has not been saved yet. The last check of the test
    // finds it under the new id, so it must have been changed before it was stored.
    doc->CdsDocumentBPList()->FieldByName("doc_id")->SetAsString(QString::fromStdString(id));
    doc->CdsDocumentBPList()->FieldByName("doc_pos")->SetAsInteger(5);
    doc->CdsDocumentBPList()->Post();
    // As the client service does: the new row goes into the document dataset, then the id.
    ASSERT_TRUE(
        rig->module.CreateCdsBySql("SELECT * FROM document WHERE doc_id = ?", {later}, *doc->CdsDocument()));
    // The next walk is at round 0, which does not save by itself; the new id is what forces the
    // save.
    doc->SetDocId(QString::fromStdString(later));
    Rig::Feed(*doc, points, points + 10);
    saver.SaveDocument();
    EXPECT_EQ(doc->DocSavePos(), 90);
    // The save position carries over to the new id, so the first chunk there holds only points 80
    // to 89. The first 80 stay with the old document.
    EXPECT_EQ(rig->StoredChannel(later, 1), doc->Channels().Stored(1, 80, 10));
    EXPECT_EQ(rig->Rows("SELECT doc_pos FROM document_bp_list WHERE doc_id = ?", {later}).RowCount(), 1u);
}

TEST_F(DocumentSaveFile, SetFieldInAllRowsLeavesDatasetsWithoutTheFieldAlone) {
    TClientDataSet ds;
    ds.FieldDefs().Add("doc_id", ftString, 32);
    ds.FieldDefs().Add("n", ftInteger);
    ds.CreateDataSet();
    for (const char* v : {"1", "2", "2"}) {
        ds.Append();
        ds.FieldByName("doc_id")->SetAsString(v);
        ds.Post();
    }
    // Merging clears the three inserts from the change log, so the counts below show only what the
    // calls change. That is the row holding 1, since the other two already hold 2.
    ds.MergeChangeLog();
    TDocumentSaveFile::SetFieldInAllRows(&ds, "doc_id", "2");
    EXPECT_EQ(ds.ChangeCount(), 1) << "only the row that differed";
    // A missing field, a null dataset and a closed dataset are each passed over without a change.
    TDocumentSaveFile::SetFieldInAllRows(&ds, "p_id", "2");
    TDocumentSaveFile::SetFieldInAllRows(nullptr, "doc_id", "2");
    TClientDataSet closed;
    TDocumentSaveFile::SetFieldInAllRows(&closed, "doc_id", "2");
    EXPECT_EQ(ds.ChangeCount(), 1);
}

// The row stays in the change log until the dataset is saved. The dataset must already be open
// with its columns, which StartBed sees to.
void AddWarnRow(TBedDocument& doc, const std::string& id, int channel, int begin, const char* span) {
    TClientDataSet* w = doc.CdsDocumentWarn();
    w->Append();
    w->FieldByName("doc_id")->SetAsString(QString::fromStdString(id));
    w->FieldByName("fhr_no")->SetAsInteger(channel);
    w->FieldByName("doc_pos_begin")->SetAsInteger(begin);
    w->FieldByName("doc_pos_end")->SetAsInteger(begin + 2);
    w->FieldByName("warn_sysid")->SetAsString("fhr_high");
    w->FieldByName("warn_level")->SetAsInteger(2);
    w->FieldByName("span_time")->SetAsString(span);
    w->Post();
}

TEST_F(DocumentSaveFile, AlarmRebuildKeepsTheRowsNotYetStored) {
    TestBeds beds;
    const std::string id = NewId();
    rig->InsertDocument(id, 11, 1);
    TBedDocument* doc = rig->StartBed(beds, 11, id);
    TDocumentSaveFile saver(beds, rig->module, rig->config, kNoWalk, kNoWalk, rig->folder.string());
    AddWarnRow(*doc, id, 1, 10, "0");
    AddWarnRow(*doc, id, 1, 50, "0");
    // From here on both rows count as stored, so the change log holds only what is done to the
    // dataset afterwards.
    ASSERT_TRUE(rig->module.SaveClientDataSet(14, *doc->CdsDocumentWarn(), doc->DataLock()));
    // Not yet stored: a span closed in memory, a new span, and a row someone removed from the table.
    ASSERT_TRUE(doc->CdsDocumentWarn()->Locate("doc_pos_begin", 10));
    doc->CdsDocumentWarn()->Edit();
    doc->CdsDocumentWarn()->FieldByName("span_time")->SetAsString("8秒");
    doc->CdsDocumentWarn()->Post();
    AddWarnRow(*doc, id, 2, 90, "0");
    rig->Exec("DELETE FROM document_warn WHERE doc_id = ? AND doc_pos_begin = 50", {id});

    // The rebuild takes the rows from the table and puts the unsaved changes back on top. The row
    // at 10 keeps its 8秒 and the row at 90 is added again. The row at 50 does not return, since it
    // is gone from the table and has no change of its own.
    ASSERT_TRUE(saver.RebuildWarnDataSet(doc));
    EXPECT_EQ(doc->CdsDocumentWarn()->RecordCount(), 2) << "the stored row and the two changes on it";
    EXPECT_EQ(doc->CdsDocumentWarn()->ChangeCount(), 2);
    // The changes carried over must still be writable: one updates the row at 10, the other
    // inserts the row at 90.
    ASSERT_TRUE(rig->module.SaveClientDataSet(14, *doc->CdsDocumentWarn(), doc->DataLock()));
    auto rows = rig->Rows(
        "SELECT fhr_no, doc_pos_begin, span_time FROM document_warn WHERE doc_id = ? "
        "ORDER BY doc_pos_begin",
        {id});
    ASSERT_EQ(rows.RowCount(), 2u);
    EXPECT_EQ(rows.Rows[0][2].AsText(), "8秒");
    EXPECT_EQ(rows.Rows[1][1].AsInteger(), 90);
}

TEST(DocumentSaveFileRestart, SaveWhileTheDatabaseIsStoppedLosesNothing) {
    kvtest::PrivateDbServer server("saverdb");  // ours to stop; the shared server stays up
    ASSERT_TRUE(server.Ok());
    Rig own("kvdb", server.Port());
    // The id is fixed, so rows left by an earlier run would spoil the row counts at the end.
    own.Exec("DELETE FROM document_data WHERE doc_id = 'R1'");
    own.Exec("DELETE FROM document_warn WHERE doc_id = 'R1'");
    own.Exec("DELETE FROM document WHERE doc_id = 'R1'");
    own.InsertDocument("R1", 3, 1);
    TestBeds beds;
    TBedDocument* doc = own.StartBed(beds, 3, "R1");
    TDocumentSaveFile saver(beds, own.module, own.config, kNoWalk, kNoWalk, own.folder.string());
    Rig::Feed(*doc, 0, 120);
    saver.SaveDocument();  // the id change: a full save
    ASSERT_EQ(doc->DocSavePos(), 120);

    ASSERT_TRUE(server.Stop());
    Rig::Feed(*doc, 120, 300);
    AddWarnRow(*doc, "R1", 1, 200, "0");
    // Counted from the first save above, these are walks two to five, at rounds 1, 2, 3 and 0. The
    // full save falls on round 3, and the round goes on although that save fails.
    for (int walk = 0; walk < 4; ++walk) saver.SaveDocument();  // the fourth is a full save; it fails
    // Position and chunk number advance only with a successful save. Points 120 to 299 therefore
    // stay due and go out later together with the 33 points fed after the restart.
    EXPECT_EQ(doc->DocSavePos(), 120);
    EXPECT_EQ(doc->DocSaveNo(), 1);
    EXPECT_EQ(doc->CdsDocumentWarn()->ChangeCount(), 1) << "the alarm row stays for the next save";

    ASSERT_TRUE(server.Start());
    Rig::Feed(*doc, 300, 333);
    // Rounds 1, 2 and 3: the third walk is the next full save.
    for (int walk = 0; walk < 3; ++walk) saver.SaveDocument();
    EXPECT_EQ(doc->DocSavePos(), 333);
    // Pooled connections from before the restart fail once each and are opened
    // again; a dataset save they cost goes out with the next full save.
    for (int walk = 0; walk < 4 && doc->CdsDocumentWarn()->ChangeCount() > 0; ++walk) saver.SaveDocument();
    EXPECT_EQ(doc->CdsDocumentWarn()->ChangeCount(), 0);
    // The check uses a new connection because the one in the rig was opened before the server
    // stopped.
    TDbConnection check(RigSettings("kvdb", server.Port()));
    ASSERT_TRUE(check.Open());
    TDbRows rows;
    ASSERT_TRUE(
        check.Query("SELECT doc_data FROM document_data WHERE doc_id = 'R1' AND data_type = 1 ORDER BY "
                    "order_no",
                    {}, rows));
    std::string stored;
    for (const auto& r : rows.Rows) stored += r[0].Bytes();
    // One chunk holds points 0 to 119 and the other 120 to 332, so the failed save left no chunk
    // of its own.
    EXPECT_EQ(rows.RowCount(), 2u);
    EXPECT_EQ(stored, doc->Channels().Stored(1, 0, 333));
    ASSERT_TRUE(check.Query("SELECT doc_pos_begin FROM document_warn WHERE doc_id = 'R1'", {}, rows));
    // The alarm row is there once, however many attempts it took to store it.
    EXPECT_EQ(rows.RowCount(), 1u);
}

}  // namespace
