// The client's operations on a bed document: history blocks, dataset and
// save replies, the automatic stop, the copy and the stored-row loader.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "uBedDocTestSupport.h"
#include "uCommon.h"
#include "uMemoryStream.h"
#include "uRecordDates.h"

using namespace beddoctest;

namespace {

// Makes the document under test act for a client: the server flag is off and the form name is the
// client's.
class ClientOwner : public RecordingOwner {
public:
    ClientOwner() { server = false; }
    std::string FormName() const override { return "TFrmClientMain"; }
};

// Builds a plain block: flag, FHR channel count, point count in four bytes with the low byte
// first, and the start 2024-03-09 10:11:12. The channels follow whole, one after the other. Each
// point takes n + 6 bytes, since TOCO and marks use one byte and HR and PR two, so n = 2 and c = 3
// give 12 + 3 * 8 = 36 bytes.
std::vector<std::uint8_t> HistoryBlock(std::uint8_t flag, int n, std::uint32_t c, std::uint8_t fhr = 140) {
    std::vector<std::uint8_t> b = {flag,
                                   static_cast<std::uint8_t>(n),
                                   static_cast<std::uint8_t>(c),
                                   static_cast<std::uint8_t>(c >> 8),
                                   static_cast<std::uint8_t>(c >> 16),
                                   static_cast<std::uint8_t>(c >> 24),
                                   24,
                                   3,
                                   9,
                                   10,
                                   11,
                                   12};
    // Each FHR channel gets its own value, 140, 141 and so on, so that swapped channels would
    // show.
    for (int ch = 0; ch < n; ++ch) b.insert(b.end(), c, static_cast<std::uint8_t>(fhr + ch));
    b.insert(b.end(), c, 20);                                               // TOCO
    b.insert(b.end(), c, 0x90);                                             // marks
    for (std::uint32_t i = 0; i < c; ++i) b.insert(b.end(), {0x50, 0x00});  // HR 80
    for (std::uint32_t i = 0; i < c; ++i) b.insert(b.end(), {0x5A, 0x00});  // PR 90
    return b;
}

// Packs in place: the stream's plain content is replaced, and the packed bytes are copied out.
std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& plain) {
    TMemoryStream s;
    s.Write(plain.data(), static_cast<int>(plain.size()));
    CompressStream(&s, 1);
    return s.Bytes();
}

// A five-byte head comes before the packed rows: the third byte tells the kind of reply, the
// fourth is bed 5 as set by ClientDoc, and the fifth is the table id.
std::vector<std::uint8_t> DataSetReply(std::uint8_t sub, std::uint8_t table, TClientDataSet* rows) {
    std::vector<std::uint8_t> m = {2, 3, sub, 5, table};
    TMemoryStream s;
    const QByteArray data = rows->Data();
    s.Write(data.constData(), static_cast<int>(data.size()));
    CompressStream(&s, 1);
    m.insert(m.end(), s.Bytes().begin(), s.Bytes().end());
    return m;
}

// Values are assigned by column position, so each row must follow the order of the columns; a row
// shorter than the list leaves the remaining fields unset.
std::unique_ptr<TClientDataSet> Rows(const std::vector<std::pair<const char*, TFieldType>>& columns,
                                     const std::vector<std::vector<QVariant>>& values) {
    auto ds = std::make_unique<TClientDataSet>();
    OpenEmpty(ds.get(), columns);
    for (const auto& row : values) {
        ds->Append();
        for (size_t i = 0; i < row.size(); ++i) ds->Fields(static_cast<int>(i))->SetAsVariant(row[i]);
        ds->Post();
    }
    return ds;
}

// A client document for bed 5 with its surroundings. The pool and the owner are declared before
// the document, which holds pointers to them, so they are destroyed after it.
struct ClientDoc {
    TMemPool pool;
    ClientOwner owner;
    std::unique_ptr<TBedDocument> doc = std::make_unique<TBedDocument>(&owner, nullptr, &pool);
    ClientDoc() { doc->SetBedNo(5); }
    // The notices the replies left for the user, as "caption|text[|top]".
    std::vector<std::string> boxes;
    bool Reply(const std::vector<std::uint8_t>& bytes) {
        Message m(bytes);
        const bool handled = doc->ReceiveDatasetReply(&m.node);
        // The notices are taken after each reply and appended, so boxes keeps the full sequence
        // over several replies.
        for (const TBedDocument::TNotice& n : doc->TakeNotices())
            boxes.push_back((n.Caption + "|" + n.Text + (n.Topmost ? "|top" : "")).toStdString());
        return handled;
    }
};

}  // namespace

TEST(BedDocumentClient, HistoryBlockFillsChannelsPositionAndStart) {
    ClientDoc c;
    Message block(HistoryBlock(1, 2, 3));
    ASSERT_TRUE(c.doc->LoadHistoryBlock(&block.node, 0));
    EXPECT_TRUE(c.doc->IsRecording());
    EXPECT_EQ(c.doc->DocWritePos(), 3);
    EXPECT_EQ(c.doc->FhrCount(), 2);
    EXPECT_TRUE(c.doc->HistoryLoaded());
    EXPECT_EQ(c.doc->StartTime(), EncodeDateTime(2024, 3, 9, 10, 11, 12));
    // Both two-byte channels are checked here too: 0x50 0x00 must come out as 80 and 0x5A 0x00 as
    // 90.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.doc->Channels().Point(1, i), 140);
        EXPECT_EQ(c.doc->Channels().Point(2, i), 141);
        EXPECT_EQ(c.doc->Channels().Point(kChannelToco, i), 20);
        EXPECT_EQ(c.doc->Channels().Point(kChannelMarks, i), 0x90);
        EXPECT_EQ(c.doc->Channels().Point(kChannelHR, i), 80);
        EXPECT_EQ(c.doc->Channels().Point(kChannelPR, i), 90);
    }
    EXPECT_EQ(c.doc->Channels().Point(3, 0), 255) << "FHR3 not in the block";
}

TEST(BedDocumentClient, HistoryBlockEdges) {
    ClientDoc c;
    // A known point and a position other than zero, so that an untouched channel can be told from
    // a cleared one and a reset position from an old one.
    c.doc->Channels().SetPoint(1, 0, 123);
    c.doc->SetDocWritePos(7);
    Message empty(HistoryBlock(2, 2, 0));
    ASSERT_TRUE(c.doc->LoadHistoryBlock(&empty.node, 0));
    EXPECT_EQ(c.doc->DocWritePos(), 0);
    EXPECT_EQ(c.doc->FhrCount(), 2);
    EXPECT_TRUE(c.doc->HistoryLoaded());
    EXPECT_FALSE(c.doc->IsRecording()) << "byte 0 = 2 is not recording";
    EXPECT_EQ(c.doc->Channels().Point(1, 0), 123) << "no channel changed";

    // Refused whole: nothing written, position and count as they were.
    c.doc->SetDocWritePos(7);
    c.doc->SetFhrCount(1);
    std::vector<std::uint8_t> tooMany = HistoryBlock(1, 1, 0);
    // The count is stored low byte first: 0x034BC1 is 3 * 65536 + 19393 = 216001.
    tooMany[2] = 0xC1, tooMany[3] = 0x4B, tooMany[4] = 0x03;  // 216001
    std::vector<std::uint8_t> shortBlock = HistoryBlock(1, 2, 4);
    // Two FHR channels and four points need 12 + 4 * 8 = 44 bytes; with 43 the last PR value is
    // cut in half.
    shortBlock.pop_back();
    // The first two blocks have an FHR count outside 1 to 3. The state set above must survive all
    // four refusals, so the checks are repeated after each block.
    for (const auto& bytes : {HistoryBlock(1, 4, 1), HistoryBlock(1, 0, 1), tooMany, shortBlock}) {
        Message m(bytes);
        EXPECT_FALSE(c.doc->LoadHistoryBlock(&m.node, 0));
        EXPECT_EQ(c.doc->DocWritePos(), 7);
        EXPECT_EQ(c.doc->FhrCount(), 1);
        EXPECT_EQ(c.doc->Channels().Point(1, 0), 123);
    }
}

TEST(BedDocumentClient, PackedHistoryReply) {
    ClientDoc c;
    std::vector<std::uint8_t> reply = {2, 3, 4, 5};
    // The packed part follows a four-byte head without a table id. Unpacked it is 12 + 100 * 7 =
    // 712 bytes, with points 0 to 99.
    const auto packed = Packed(HistoryBlock(1, 1, 100));
    reply.insert(reply.end(), packed.begin(), packed.end());
    Message m(reply);
    ASSERT_TRUE(c.doc->ReceiveHistoryBlock(&m.node));
    EXPECT_EQ(c.doc->DocWritePos(), 100);
    EXPECT_EQ(c.doc->Channels().Point(1, 99), 140);

    // The bytes after the head do not unpack, so the 100 points of the good block before must stay
    // as they are.
    std::vector<std::uint8_t> damaged = {2, 3, 4, 5, 10, 0, 0, 0, 1, 2, 3};
    Message bad(damaged);
    EXPECT_FALSE(c.doc->ReceiveHistoryBlock(&bad.node));
    EXPECT_EQ(c.doc->DocWritePos(), 100);
}

TEST(BedDocumentClient, DocumentRequestLayout) {
    ClientDoc c;
    // The request is the same kind of head, then table 14 and the number in four bytes, low byte
    // first, so 0x01020304 goes out as 4, 3, 2, 1. The node comes from the pool and is given back
    // by the caller.
    MemNode* node = c.doc->MakeDocumentRequest(14, 0x01020304);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(node->buffer, node->buffer + node->use_size),
              (std::vector<std::uint8_t>{2, 3, 1, 5, 14, 4, 3, 2, 1}));
    c.pool.FreeMemNode(node);
}

TEST(BedDocumentClient, DataSetReplies) {
    // table 11 while doc_id is "0": doc_id and the analgesia points; with a real id: kept.
    for (const char* before : {"0", "77"}) {
        ClientDoc c;
        // A new document already has the doc_id "0", so only the other case sets one.
        if (QString::fromLatin1(before) != "0") c.doc->SetDocId(QString::fromLatin1(before));
        auto rows = Rows({{"doc_id", ftString}, {"p_id", ftString}, {"monitor_analgesia_dots", ftInteger}},
                         {{QString("321"), QString("9"), 450}});
        EXPECT_TRUE(c.Reply(DataSetReply(1, 11, rows.get())));
        // The rows are taken in both cases; only the id and the analgesia points depend on the
        // earlier doc_id.
        EXPECT_EQ(c.doc->CdsDocument()->RecordCount(), 1) << before;
        const bool fresh = QString::fromLatin1(before) == "0";
        EXPECT_EQ(c.doc->GetDocId(), fresh ? QString("321") : QString(before));
        EXPECT_EQ(c.doc->AnalgesiaDots(), fresh ? 450 : 0);
    }
    // tables 12 and 20 are ignored; table 14 marks the alarms loaded; 10 takes the p_id.
    ClientDoc c;
    auto data = Rows({{"doc_id", ftString}}, {{QString("1")}});
    EXPECT_TRUE(c.Reply(DataSetReply(1, 12, data.get())));
    EXPECT_TRUE(c.Reply(DataSetReply(1, 20, data.get())));
    EXPECT_FALSE(c.doc->CdsDocumentData()->Active());
    EXPECT_FALSE(c.doc->AlarmsLoaded());
    // An empty row set is an answer too: having no alarms still counts as having loaded them.
    auto warn = Rows({{"doc_id", ftString}}, {});
    EXPECT_TRUE(c.Reply(DataSetReply(1, 14, warn.get())));
    EXPECT_TRUE(c.doc->AlarmsLoaded());
    auto patient = Rows({{"p_id", ftString}, {"name", ftString}}, {{QString("55"), QString("x")}});
    EXPECT_TRUE(c.Reply(DataSetReply(1, 10, patient.get())));
    EXPECT_EQ(c.doc->GetPId(), QString("55"));
    EXPECT_FALSE(c.Reply({2, 3, 1, 5})) << "no table id";
}

TEST(BedDocumentClient, SaveAnswersAndNewIds) {
    ClientDoc c;
    c.doc->AddPendingSave();
    c.doc->AddPendingSave();
    // The bytes after the head are the table and the result, 1 for success and 0 for failure. Each
    // answer takes one from the pending saves, so two answers bring 2 down to 0 and the failure
    // below goes to -1.
    EXPECT_TRUE(c.Reply({2, 3, 2, 5, 39, 1}));
    EXPECT_TRUE(c.Reply({2, 3, 2, 5, 39, 1}));
    EXPECT_TRUE(c.doc->SaveSucceeded());
    EXPECT_EQ(c.doc->PendingSaves(), 0);
    ASSERT_EQ(c.boxes.size(), 1u) << "two saves within 1 s: one notice";
    EXPECT_EQ(c.boxes[0], "提示|保存成功|top");
    EXPECT_TRUE(c.Reply({2, 3, 2, 5, 11, 0}));
    EXPECT_FALSE(c.doc->SaveSucceeded());
    ASSERT_EQ(c.boxes.size(), 2u);
    EXPECT_EQ(c.boxes[1], "提示|操作失败");
    EXPECT_EQ(c.doc->PendingSaves(), -1) << "a failed save still counts down";
    // The result byte is missing, so the answer is refused.
    EXPECT_FALSE(c.Reply({2, 3, 2, 5, 11}));

    // New id 1234 for table 10: the last row only when its p_id is "0"; the document's always.
    for (const char* last : {"0", "8"}) {
        ClientDoc d;
        // Two rows, so that the test can tell the last row, which may take the new id, from the
        // document's own p_id.
        auto patient = Rows({{"p_id", ftString}}, {{QString("3")}, {QString(last)}});
        d.doc->CdsPatient()->SetData(patient->Data());
        // The new id is sent low byte first: 0xD2 + 0x04 * 256 = 210 + 1024 = 1234.
        EXPECT_TRUE(d.Reply({2, 3, 3, 5, 10, 0xD2, 0x04, 0, 0}));
        d.doc->CdsPatient()->Last();
        EXPECT_EQ(d.doc->CdsPatient()->FieldByName("p_id")->AsString(),
                  QString::fromLatin1(last) == "0" ? QString("1234") : QString(last));
        EXPECT_EQ(d.doc->GetPId(), QString("1234"));
    }
    // With the patient closed (a reload on its way) the row waits for the
    // patient's reply, and the reply's handling does not wait for it.
    {
        ClientDoc d;
        EXPECT_TRUE(d.Reply({2, 3, 3, 5, 10, 0xD2, 0x04, 0, 0}));
        EXPECT_EQ(d.doc->GetPId(), QString("1234"));
        // A save answer that arrives between the new id and the patient's rows must still be
        // handled.
        EXPECT_TRUE(d.Reply({2, 3, 2, 5, 10, 1}));
        // The row still carries "0", so it takes the id 1234 kept from the earlier reply, and the
        // document's p_id must not fall back to "0".
        auto patient = Rows({{"p_id", ftString}}, {{QString("0")}});
        EXPECT_TRUE(d.Reply(DataSetReply(1, 10, patient.get())));
        d.doc->CdsPatient()->Last();
        EXPECT_EQ(d.doc->CdsPatient()->FieldByName("p_id")->AsString(), QString("1234"));
        EXPECT_EQ(d.doc->GetPId(), QString("1234"));
    }
    // For table 11 the new id becomes the doc_id, here 0x10 = 16; a reply with fewer than four id
    // bytes is refused.
    EXPECT_TRUE(c.Reply({2, 3, 3, 5, 11, 0x10, 0, 0, 0}));
    EXPECT_EQ(c.doc->GetDocId(), QString("16"));
    EXPECT_FALSE(c.Reply({2, 3, 3, 5, 11, 0x10}));
}

TEST(BedDocumentClient, AutoStopAndSafeTrunc) {
    ClientDoc c;
    // The value 60 stands in four bytes, low byte first, after a five-byte head. Each unit is 75
    // cycles, so 60 * 75 = 4500.
    Message echo({2, 3, 5, 5, 3, 60, 0, 0, 0});
    c.doc->ReceiveAutoStopTime(&echo.node);
    EXPECT_EQ(c.doc->AutoStopCycles(), 4500);
    // The fraction is cut toward zero unless the value lies just below the next whole number:
    // 2.995 and 0.991 go up to 3 and 1, while 2.5 gives 2 and -0.5 gives 0.
    const std::pair<double, int> cases[] = {{2.995, 3}, {2.5, 2}, {-0.5, 0}, {7.0, 7}, {0.991, 1}};
    for (const auto& [x, want] : cases) EXPECT_EQ(TBedDocument::SafeTrunc(x), want) << x;
}

TEST(BedDocumentClient, PatientAgeAndGestationTexts) {
    const double at = 46000;
    // A year is 365.25 days. An age of 0.995 years already counts as 1, while 30.5 stays 30; a
    // birthday two years after the reference date gives 2, not a negative age.
    const std::pair<double, int> ages[] = {
        {at - 0.995 * 365.25, 1}, {at - 30.5 * 365.25, 30}, {at + 2 * 365.25, 2}, {at - 100 * 365.25, 100}};
    for (const auto& [birthday, want] : ages) EXPECT_EQ(PatientAgeYears(birthday, at), want) << at - birthday;
    // Only ages from 1 to 99 are shown, so both 0 and 100 are left out.
    EXPECT_FALSE(PatientAgeShown(0));
    EXPECT_TRUE(PatientAgeShown(1));
    EXPECT_TRUE(PatientAgeShown(99));
    EXPECT_FALSE(PatientAgeShown(100));
    // Whole weeks, then the days left over: 268 = 38 * 7 + 2 gives "38+2", and 280 = 40 * 7 gives
    // "40" without "+0". Less than one full week gives an empty text.
    const std::pair<int, const char*> gestation[] = {{-3, ""}, {0, ""}, {6, ""}, {7, "1"}, {268, "38+2"}, {280, "40"}};
    for (const auto& [days, want] : gestation) EXPECT_EQ(GestationWeeksText(days), QString::fromLatin1(want)) << days;
}

TEST(BedDocumentClient, CopyFromTakesChannelsRowsAndIdentity) {
    ClientDoc a, b;
    // The source gets bed 9 because both documents begin with bed 5; otherwise an uncopied bed
    // number would go unnoticed.
    a.doc->SetBedNo(9);
    a.doc->SetDocId("42");
    a.doc->SetPId("7");
    a.doc->SetFhrCount(2);
    for (int i = 0; i < 10; ++i) {
        a.doc->Channels().SetPoint(2, i, 150);
        a.doc->Channels().SetPoint(kChannelPR, i, 88);
    }
    a.doc->SetDocWritePos(10);
    auto patient = Rows({{"p_id", ftString}}, {{QString("7")}});
    a.doc->CdsPatient()->SetData(patient->Data());
    // A null source must be accepted without harm to the real copy that follows.
    b.doc->CopyFrom(nullptr);
    b.doc->CopyFrom(a.doc.get());
    EXPECT_EQ(b.doc->BedNo(), 9);
    EXPECT_EQ(b.doc->GetDocId(), QString("42"));
    EXPECT_EQ(b.doc->GetPId(), QString("7"));
    EXPECT_EQ(b.doc->FhrCount(), 2);
    EXPECT_EQ(b.doc->DocWritePos(), 10);
    EXPECT_EQ(b.doc->Channels().Point(2, 9), 150);
    EXPECT_EQ(b.doc->Channels().Point(kChannelPR, 9), 88);
    EXPECT_EQ(b.doc->CdsPatient()->RecordCount(), 1);
}

TEST(BedDocumentClient, LoadDataFromDatasetCountsFhrChannels) {
    struct Case {
        std::vector<int> types;
        int fhrCount;
    };
    // Only types 1 to 3 count as FHR channels. The order 1, 3, 2 shows that the count does not
    // come from the last row, and type 4 is loaded without being counted.
    for (const Case& k : {Case{{1, 3, 2}, 3}, Case{{1, 4}, 1}}) {
        ClientDoc c;
        OpenEmpty(
            c.doc->CdsDocumentData(),
            {{"doc_id", ftString}, {"order_no", ftInteger}, {"data_type", ftInteger}, {"doc_data", ftBlob}});
        for (int t : k.types) {
            c.doc->CdsDocumentData()->Append();
            c.doc->CdsDocumentData()->FieldByName("order_no")->SetAsInteger(1);
            c.doc->CdsDocumentData()->FieldByName("data_type")->SetAsInteger(t);
            // Five points for each row, with a value taken from the type: type 3 holds 33 and type
            // 4 holds 34, so data loaded into a wrong channel would show.
            c.doc->CdsDocumentData()->FieldByName("doc_data")->SetAsBytes(QByteArray(5, char(30 + t)));
            c.doc->CdsDocumentData()->Post();
        }
        c.doc->LoadDataFromDataset();
        EXPECT_EQ(c.doc->FhrCount(), k.fhrCount);
        EXPECT_EQ(c.doc->DocWritePos(), 5);
        // Loaded points count as saved already, so the save position equals the write position.
        EXPECT_EQ(c.doc->DocSavePos(), 5);
        for (int t : k.types) EXPECT_EQ(c.doc->Channels().Point(t, 4), 30 + t) << t;
    }
}

TEST(BedDocumentClient, LateDictionaryGivesTheLimits) {
    ClientDoc c;
    // The document is built without a dictionary, so its limits stay 0 until TakeDictionary
    // supplies them.
    EXPECT_EQ(c.doc->FhrHigh(), 0);
    auto dic = Dictionary({{"fhr_high", "FHR", "high", 2, 160}, {"fhr_low", "FHR", "low", 2, 110}});
    c.doc->TakeDictionary(dic.get());
    EXPECT_EQ(c.doc->FhrHigh(), 160);
    EXPECT_EQ(c.doc->FhrLow(), 110);
}
