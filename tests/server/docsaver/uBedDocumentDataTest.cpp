// Stored sample chunks against the private MariaDB: the rows of a save, a
// failing insert that loses nothing, reload byte for byte, rewrite after a
// transfer.
#include <gtest/gtest.h>

#include <cstring>

#include "uBedDocTestSupport.h"
#include "uCommon.h"
#include "uDbConnection.h"
#include "uDbDataSet.h"
#include "uDbTestSettings.h"
#include "uDocumentStore.h"
#include "uMemoryStream.h"
#include "uTestDatabase.h"

using namespace beddoctest;

// Saves documents through TDocumentStore on conn and checks the stored rows. The scratch database
// is shared by the whole suite, while each test gets its own connection and its own document id,
// so rows left by one test do not show up in another.
class BedDocumentData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Db = new kvtest::ScratchDatabase("beddoc"); }
    static void TearDownTestSuite() {
        delete s_Db;
        s_Db = nullptr;
    }
    void SetUp() override {
        conn = std::make_unique<TDbConnection>(DbTestSettings(*s_Db));
        ASSERT_TRUE(conn->Open());
        // The counter is static and goes on across tests, giving D1, D2 and so on.
        docId = "D" + std::to_string(++s_Counter);
        // The document row has to exist before a save, which also updates its monitor_dots and
        // monitor_minutes.
        ASSERT_TRUE(
            conn->Exec("INSERT INTO document (doc_id, bed_no, monitor_status) VALUES (?, 3, 1)", {docId}));
        doc = NewDoc();
    }
    // Documents made in one test share docId, so a second one can be loaded from the rows the
    // first has stored.
    std::unique_ptr<TBedDocument> NewDoc() {
        auto d = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
        EXPECT_TRUE(d->StartRecord());
        d->SetDocId(QString::fromStdString(docId));
        return d;
    }
    // Points [from, to) of every channel from a pattern of the position.
    void Fill(TBedDocument& d, int from, int to, bool maternal) {
        // The values depend on position and channel, so a shifted chunk or two swapped channels
        // show up. Heart rates lie between 100 and 189, toco between 0 and 100, and a mark of 0x90
        // stands at each 50th point.
        for (int i = from; i < to; ++i) {
            for (int c = 0; c < 3; ++c)
                d.Channels().SetPoint(kChannelFhr1 + c, i, static_cast<std::uint8_t>(100 + (i + 7 * c) % 90));
            d.Channels().SetPoint(kChannelToco, i, static_cast<std::uint8_t>(i % 101));
            d.Channels().SetPoint(kChannelMarks, i, i % 50 == 0 ? 0x90 : 0);
            for (int c = 0; c < 3; ++c)
                d.Channels().SetPoint(kChannelAnalgesia1 + c, i, static_cast<std::uint8_t>((i + c) % 100));
            if (maternal) {
                // The maternal values are 16 bits wide and go beyond 255, so a lost high byte
                // would be noticed.
                for (int w = 0; w < 6; ++w)
                    d.Channels().SetPoint(kChannelHR + w, i, static_cast<std::uint16_t>(300 * w + i));
            }
        }
        // Only the write position moves here. The save position is left to the store, and the
        // points between the two are those still to be saved.
        d.SetDocWritePos(to);
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        // Uses a connection of its own, so the check does not depend on conn, which one test
        // kills.
        MYSQL* m = s_Db->Connect();
        auto rows = kvtest::QueryRows(m, sql);
        mysql_close(m);
        return rows;
    }
    std::string Blob(int type, int order) {
        TDbRows rows;
        EXPECT_TRUE(conn->Query(
            "SELECT doc_data FROM document_data WHERE doc_id = ? AND data_type = ? AND order_no = ?",
            {docId, type, order}, rows));
        // The marker tells a missing row from a stored chunk that is empty.
        return rows.RowCount() ? rows.Rows[0][0].Bytes() : std::string("<none>");
    }
    std::string Bytes(const std::uint8_t* p, int n) {
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    std::string Words(const std::uint16_t* p, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += {static_cast<char>(p[i] & 0xFF), static_cast<char>(p[i] >> 8)};
        return s;
    }
    void Reload(TBedDocument& into) {
        // The order by chunk number matters, because the document is put together from the chunks
        // in the sequence they were saved. A failing query leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(QueryDataSet(*conn, "SELECT * FROM document_data WHERE doc_id = ? ORDER BY order_no",
                                 {docId}, *into.CdsDocumentData()));
        into.LoadDataFromDataset();
    }

    static kvtest::ScratchDatabase* s_Db;
    static int s_Counter;
    std::unique_ptr<TDbConnection> conn;
    std::string docId;
    std::unique_ptr<TBedDocument> doc;
};
kvtest::ScratchDatabase* BedDocumentData::s_Db = nullptr;
int BedDocumentData::s_Counter = 0;

// With all flags set one save writes 15 rows: types 1 to 3 for the heart rates, 4 for toco, 5 for
// marks, 6 to 11 for the maternal channels, 12 for the wave and 13 to 15 for analgesia.
TEST_F(BedDocumentData, OneSaveWritesTheRowsOfEveryActiveChannel) {
    doc->SetFhrCount(3);
    doc->SetHasMaternal(true);
    doc->SetHasAnalgesia(true);
    doc->SetHasWave(true);
    Fill(*doc, 0, 1000, true);
    for (int i = 0; i < 1237; ++i) doc->Channels().Wave()[i] = static_cast<std::uint8_t>(i * 3);
    // 37 wave bytes wait between 1200 and 1237. The save takes 30 of them and moves the wave
    // position to 1230, leaving 7 behind.
    doc->SetWaveWritePos(1237);
    doc->SetWaveSavePos(1200);
    // A length of 0 counts as success but writes nothing, so the chunk number stays at 0.
    EXPECT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, 0, 0)) << "nothing to save";
    EXPECT_EQ(doc->DocSaveNo(), 0);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, doc->DocSavePos(), 1000));
    EXPECT_EQ(doc->DocSavePos(), 1000);
    EXPECT_EQ(doc->DocSaveNo(), 1);
    EXPECT_EQ(doc->WaveSavePos(), 1230);
    const auto rows =
        Rows("SELECT data_type, order_no, OCTET_LENGTH(doc_data) FROM document_data WHERE doc_id = '" +
             docId + "' ORDER BY data_type");
    ASSERT_EQ(rows.size(), 15u);
    for (const auto& r : rows) {
        const int type = std::stoi(r[0]);
        EXPECT_EQ(r[1], "1");
        // The wave row is packed and has no fixed length. The others hold 1000 points with one
        // byte each, or two bytes for the maternal types 6 to 11.
        if (type != 12) {
            EXPECT_EQ(r[2], std::to_string(type >= 6 && type <= 11 ? 2000 : 1000)) << type;
        }
    }
    EXPECT_EQ(Blob(1, 1), doc->Channels().Stored(1, 0, 1000));
    EXPECT_EQ(Blob(3, 1), doc->Channels().Stored(3, 0, 1000));
    EXPECT_EQ(Blob(5, 1), doc->Channels().Stored(kChannelMarks, 0, 1000));
    EXPECT_EQ(Blob(14, 1), doc->Channels().Stored(kChannelAnalgesia1 + 1, 0, 1000));
    EXPECT_EQ(Blob(8, 1), doc->Channels().Stored(kChannelPR, 0, 1000));
    EXPECT_EQ(Blob(11, 1), doc->Channels().Stored(kChannelTemp2, 0, 1000));
    TMemoryStream wave;
    const std::string packed = Blob(12, 1);
    wave.Write(packed.data(), static_cast<int>(packed.size()));
    // The stream is unpacked in place, so Memory and Size must be read after this call.
    DecompressStream(&wave);
    EXPECT_EQ(Bytes(wave.Memory(), static_cast<int>(wave.Size())), Bytes(doc->Channels().Wave() + 1200, 30));
    EXPECT_EQ(Rows("SELECT monitor_dots, monitor_minutes FROM document WHERE doc_id = '" + docId + "'"),
              (std::vector<std::vector<std::string>>{{"1000", "13"}}));

    // No new wave bytes (equal positions): no data_type 12 row.
    doc->SetWaveWritePos(1235);
    Fill(*doc, 1000, 1013, true);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, doc->DocSavePos(), 13));
    EXPECT_EQ(Blob(12, 2), "<none>");
    // 13 points of two bytes each.
    EXPECT_EQ(Blob(6, 2).size(), 26u);
}

TEST_F(BedDocumentData, FailedInsertLosesNoChunkAndTheNextSaveWritesIt) {
    Fill(*doc, 0, 50, false);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, 0, 50));
    MYSQL* m = s_Db->Connect();
    std::string error;
    // The trigger makes inserts into document_data fail but leaves updates of document possible.
    // That is what shows whether the store undoes both together.
    ASSERT_TRUE(kvtest::RunScript(m,
                                  "CREATE TRIGGER beddoc_refuse BEFORE INSERT ON document_data FOR EACH ROW "
                                  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'",
                                  &error))
        << error;
    Fill(*doc, 50, 100, false);
    EXPECT_FALSE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, doc->DocSavePos(), 50));
    EXPECT_EQ(doc->DocSavePos(), 50);
    EXPECT_EQ(doc->DocSaveNo(), 1);
    EXPECT_EQ(Rows("SELECT monitor_dots FROM document WHERE doc_id = '" + docId + "'")[0][0], "50")
        << "the document update went back with the chunk";
    // Has to be dropped before the next save, and also because the database is shared: a trigger
    // left behind would make later tests fail.
    ASSERT_TRUE(kvtest::RunScript(m, "DROP TRIGGER beddoc_refuse", &error)) << error;

    // A lost connection is a passing error: the chunk waits again.
    Fill(*doc, 100, 120, false);
    TDbRows id;
    // The id is asked for on conn, as it names that session, and the kill is sent from the other
    // connection.
    ASSERT_TRUE(conn->Query("SELECT CONNECTION_ID()", id));
    ASSERT_TRUE(kvtest::RunScript(m, "KILL CONNECTION " + id.Rows[0][0].AsText(), &error)) << error;
    mysql_close(m);
    // The 70 points are the 50 refused before and the 20 new ones. After this failure, too, the
    // save position stays at 50.
    EXPECT_FALSE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, doc->DocSavePos(), 70));
    EXPECT_EQ(doc->DocSavePos(), 50);

    // The same call succeeds without the test opening conn again. The chunk gets number 2, so the
    // two failures used up no number.
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, doc->DocSavePos(), 70));
    EXPECT_EQ(doc->DocSavePos(), 120);
    EXPECT_EQ(doc->DocSaveNo(), 2);
    EXPECT_EQ(Blob(1, 2), doc->Channels().Stored(1, 50, 70));
}

// The document has saved nothing and would start with chunk 1, but 1 and 2 are already stored. The
// save has to use 3, one above the highest.
TEST_F(BedDocumentData, TakenChunkNumberMovesPastTheHighestStored) {
    ASSERT_TRUE(
        conn->Exec("INSERT INTO document_data (doc_id, data_type, order_no, doc_data) VALUES (?, 1, 1, ?), "
                   "(?, 1, 2, ?)",
                   {docId, TDbValue::Blob("\x8c", 1), docId, TDbValue::Blob("\x8d", 1)}));
    Fill(*doc, 0, 10, false);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, 0, 10));
    EXPECT_EQ(doc->DocSaveNo(), 3);
    // Only type 1 had used the numbers 1 and 2, yet toco also goes to 3: the channels of one save
    // share a chunk number.
    EXPECT_EQ(Blob(4, 3), doc->Channels().Stored(kChannelToco, 0, 10));
}

TEST_F(BedDocumentData, ReloadGivesEveryChannelBackWithAMaternalChannelFromChunkThree) {
    doc->SetFhrCount(2);
    Fill(*doc, 0, 300, false);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, 0, 300));
    Fill(*doc, 300, 600, false);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, 300, 300));
    // Set after two saves, so chunks 1 and 2 have no rows for these channels and the reload has to
    // place the first maternal chunk at point 600, not at 0.
    doc->SetHasMaternal(true);
    doc->SetHasAnalgesia(true);  // both begin in chunk 3
    Fill(*doc, 600, 1000, true);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, 600, 400));
    // Fill writes analgesia values whether or not the flag is set. The points before 600 were
    // never stored, so they are set back to 255 to match what a reload can give.
    for (int c = 0; c < 3; ++c)
        doc->Channels().Fill(kChannelAnalgesia1 + c, 0, 600, 255);  // never stored before chunk 3

    auto copy = NewDoc();
    Reload(*copy);
    // The three chunks of 300, 300 and 400 points add up to 1000. Write and save position are
    // equal, as nothing loaded waits to be saved.
    EXPECT_EQ(copy->DocWritePos(), 1000);
    EXPECT_EQ(copy->DocSavePos(), 1000);
    EXPECT_EQ(copy->DocSaveNo(), 3);
    EXPECT_EQ(copy->FhrCount(), 2);
    EXPECT_TRUE(copy->HasAnalgesia());
    // Comparing the full capacity also covers the part behind point 1000, which the reload has to
    // leave as it was.
    const int all = kDocMaxPoints;
    EXPECT_EQ(copy->Channels().Stored(1, 0, all), doc->Channels().Stored(1, 0, all));
    EXPECT_EQ(copy->Channels().Stored(2, 0, all), doc->Channels().Stored(2, 0, all));
    // Fill gave doc a third heart rate, but with a count of 2 it was not saved, so the copy is
    // compared with 0xFF bytes and not with doc.
    EXPECT_EQ(copy->Channels().Stored(3, 0, all), std::string(all, '\xff')) << "FHR 3 was not stored";
    EXPECT_EQ(copy->Channels().Stored(kChannelToco, 0, all), doc->Channels().Stored(kChannelToco, 0, all));
    EXPECT_EQ(copy->Channels().Stored(kChannelMarks, 0, all), doc->Channels().Stored(kChannelMarks, 0, all));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(copy->Channels().Stored(kChannelAnalgesia1 + c, 0, all),
                  doc->Channels().Stored(kChannelAnalgesia1 + c, 0, all))
            << c;
    EXPECT_EQ(copy->Channels().Stored(kChannelHR, 0, all), doc->Channels().Stored(kChannelHR, 0, all));
    EXPECT_EQ(copy->Channels().Point(kChannelHR, 599), 0xFFFF);
    // Fill gives HR the value 300 * 0 + i, which is 600 at the first stored maternal point.
    EXPECT_EQ(copy->Channels().Point(kChannelHR, 600), 600);
    EXPECT_EQ(copy->Channels().Stored(kChannelTemp2, 0, all), doc->Channels().Stored(kChannelTemp2, 0, all));

    // The copy goes on with the next chunk number.
    Fill(*copy, 1000, 1010, false);
    ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*copy, *conn, copy->DocSavePos(), 10));
    EXPECT_EQ(Blob(1, 4), copy->Channels().Stored(1, 1000, 10));
}

TEST_F(BedDocumentData, RewriteCoversEveryTransferredPoint) {
    // Gives three chunks: points 0 to 12, 13 to 25 and 26 to 38.
    for (int k = 0; k < 3; ++k) {
        Fill(*doc, 13 * k, 13 * k + 13, false);
        ASSERT_TRUE(TDocumentStore::SaveBufferToCdsDirc(*doc, *conn, 13 * k, 13));
    }
    const std::string chunkOne = Blob(1, 1);
    DATA_FATAL_INFO info;
    info.dataLen = 10;
    // 77 lies outside the heart rates Fill writes, so replaced points can be told from old ones.
    info.fhr1.assign(10, 77);
    info.td.assign(10, 0x90);
    doc->DataInfoMap()[1] = info;
    // Ten points from offset 18 cover 18 to 27, the end of chunk 2 and the first two points of
    // chunk 3.
    doc->SetCurOffset(18);
    // The result is the end of the transferred points less the write position: 28 - 39 = -11, so
    // the transfer ends before the points already recorded.
    EXPECT_EQ(doc->SaveDataToBedDocument(), 18 + 10 - 39);
    EXPECT_EQ(doc->SendToClientLen(), 10);
    TDocumentStore::UpdateBufferToCds(*doc, *conn, doc->SendToClientLen());
    // Chunk 1 ends at point 12, before the transfer, and has to keep its bytes.
    EXPECT_EQ(Blob(1, 1), chunkOne);
    EXPECT_EQ(Blob(1, 2), doc->Channels().Stored(1, 13, 13));
    EXPECT_EQ(Blob(1, 3), doc->Channels().Stored(1, 26, 13)) << "points 26 and 27 lie in chunk 3";
    // Byte 1 of chunk 3 is point 27, the last one transferred; Fill had written 0 there. Byte 2 is
    // point 28, just behind the transfer, and keeps its own value.
    EXPECT_EQ(static_cast<std::uint8_t>(Blob(5, 3)[1]), 0x90);
    EXPECT_EQ(static_cast<std::uint8_t>(Blob(1, 3)[2]), doc->Channels().Point(1, 28));
}
