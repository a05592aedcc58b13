// Start, stop, restart and id changes of a bed document.
#include <gtest/gtest.h>

#include "uBedDocTestSupport.h"

using namespace beddoctest;

namespace {

// Drives a TBedDocument through starts, stops, resumes and id changes and checks its flags, ids,
// write position and datasets afterwards. The first test is a table: a row names an operation,
// RunLifecycleOp turns the name into calls on the document, and the row's other fields are the
// answer and the state expected then. One document runs through the whole table, so a row builds
// on the rows before it and cannot be moved alone. The other tests each build a fresh document and
// look at what a start or an id change does to the stored rows.
struct LifecycleStep {
    const char* op;
    bool result;
    bool start, stopped, started;
    const char* docId;
    bool docIdChanged;
};

// An id operation carries its value after the colon and answers true whatever SetDocId made of it,
// so only the state checks judge it. An unknown name adds a failure, so a misspelt row cannot pass
// as a refused step.
bool RunLifecycleOp(TBedDocument& doc, const std::string& op) {
    if (op == "start") return doc.StartRecord();
    if (op == "stop") return doc.StopRecord();
    if (op == "new") return doc.NewDocument();
    if (op == "resume") {  // the client service's start of a begun record
        // The row before this operation expects RecordBegun to be false, so the record is marked
        // begun first to give ResumeRecord something to resume.
        doc.MarkRecordBegun();
        return doc.ResumeRecord();
    }
    if (op.rfind("id:", 0) == 0) {
        doc.SetDocId(QString::fromStdString(op.substr(3)));
        return true;
    }
    ADD_FAILURE() << op;
    return false;
}

}  // namespace

TEST(BedDocumentLifecycle, TableOfStartStopRestartAndIds) {
    RecordingOwner owner;
    auto doc = std::make_unique<TBedDocument>(&owner, nullptr, nullptr);
    // The blank id leaves "0" in place and does not count as a change. "id:123" during a record
    // sets the changed flag, both stops keep it, and "new" clears it together with the id. A
    // resumed record is recording but no longer begun, and the start after it is refused without
    // touching the state.
    const LifecycleStep steps[] = {
        {"id:  ", true, false, true, false, "0", false},  {"start", true, true, false, true, "0", false},
        {"start", false, true, false, true, "0", false},  {"id:123", true, true, false, true, "123", true},
        {"id:123", true, true, false, true, "123", true}, {"stop", true, false, true, false, "123", true},
        {"stop", true, false, true, false, "123", true},  {"new", true, false, true, false, "0", false},
        {"start", true, true, false, true, "0", false},   {"stop", true, false, true, false, "0", false},
        {"resume", true, true, false, false, "0", false}, {"start", false, true, false, false, "0", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.op);
        EXPECT_EQ(RunLifecycleOp(*doc, s.op), s.result);
        EXPECT_EQ(doc->IsRecording(), s.start);
        EXPECT_EQ(doc->RecordStopped(), s.stopped);
        EXPECT_EQ(doc->RecordBegun(), s.started);
        EXPECT_EQ(doc->GetDocId().toStdString(), s.docId);
        EXPECT_EQ(doc->DocIdChanged(), s.docIdChanged);
    }
}

TEST(BedDocumentLifecycle, NewDocumentHasThirteenTaggedEmptyDataSetsAndResetRecord) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    EXPECT_EQ(doc->GetDocId(), "0");
    EXPECT_EQ(doc->GetPId(), "0");
    EXPECT_EQ(doc->FhrCount(), 1);
    EXPECT_EQ(doc->BedStatus(), -1);
    EXPECT_EQ(doc->DocWritePos(), 0);
    // The position counts, not only the set of tags: 17 stands between 12 and 14.
    const int tags[] = {10, 11, 12, 17, 14, 15, 18, 19, 27, 28, 29, 38, 39};
    // A fatal check, because the loop below indexes up to 12 and would read past a shorter list.
    ASSERT_EQ(doc->DataSets().size(), 13u);
    for (int i = 0; i < 13; ++i) {
        ASSERT_NE(doc->DataSets()[i], nullptr);
        EXPECT_EQ(doc->DataSets()[i]->Tag(), tags[i]);
        EXPECT_FALSE(doc->DataSets()[i]->Active());
    }
    EXPECT_EQ(doc->DataSets()[12]->Name(), "document_three_analyse");
    // Unwritten points read as their channel's cleared value: 255 in a byte channel, 0xFFFF in a
    // word channel, but 0 for marks.
    EXPECT_EQ(doc->Channels().Point(3, 215999), 255);
    EXPECT_EQ(doc->Channels().Point(kChannelMarks, 0), 0);
    EXPECT_EQ(doc->Channels().Point(kChannelPR, 100), 0xFFFF);
    EXPECT_EQ(doc->Channels().Point(kChannelAnalgesia1 + 1, 7), 255);
}

TEST(BedDocumentLifecycle, RestartRecreatesDataSetsAndSecondStartKeepsTheRecord) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    ASSERT_TRUE(doc->StartRecord());
    OpenRecordDataSets(*doc);
    doc->CdsDocument()->Append();
    doc->CdsDocument()->FieldByName("doc_id")->SetAsString("0");
    doc->CdsDocument()->Post();
    doc->SetDocWritePos(10);
    // The refused start must leave both the row and the write position alone; clearing before the
    // refusal would lose the running record.
    EXPECT_FALSE(doc->StartRecord());
    EXPECT_EQ(doc->CdsDocument()->RecordCount(), 1);
    EXPECT_EQ(doc->DocWritePos(), 10);
    EXPECT_TRUE(doc->StopRecord());
    EXPECT_EQ(doc->DocWritePos(), 10) << "a stopped record keeps its points";
    ASSERT_TRUE(doc->StartRecord());
    // The restart leaves the datasets closed, so they have to be opened again before the next row
    // is appended.
    EXPECT_FALSE(doc->CdsDocument()->Active()) << "the old rows are gone";
    EXPECT_EQ(doc->DocWritePos(), 0);
}

TEST(BedDocumentLifecycle, IdsReplaceOnlyTheirOldValues) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    doc->SetPId("77");
    EXPECT_EQ(doc->GetPId(), "77") << "an empty document dataset only sets the id";
    OpenRecordDataSets(*doc);
    // The first and third rows hold the document's current id "0", the middle one a different id.
    // SetDocId("900") rewrites the two matching rows and leaves "55".
    for (const char* id : {"0", "55", "0"}) {
        doc->CdsDocument()->Append();
        doc->CdsDocument()->FieldByName("doc_id")->SetAsString(id);
        doc->CdsDocument()->FieldByName("p_id")->SetAsString("1000");
        doc->CdsDocument()->Post();
    }
    doc->SetDocId("900");
    EXPECT_EQ(RowsOf(doc->CdsDocument(), {"doc_id"}), (std::vector<std::string>{"900", "55", "900"}));
    // The rows hold "1000" while the document's own patient id is "77", yet all three become "12":
    // the value replaced is not the id set before.
    doc->CdsDocument()->First();
    doc->SetPId("12");
    EXPECT_EQ(RowsOf(doc->CdsDocument(), {"p_id"}), (std::vector<std::string>{"12", "12", "12"}));
}

TEST(BedDocumentLifecycle, DeviceTypeAnswersItsKind) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    // The answer is the type without its low four bits, 0x51 giving 0x50, while DeviceType keeps
    // the full value.
    EXPECT_EQ(doc->SetDeviceType(0x51), 0x50);
    EXPECT_FALSE(doc->HasAnalgesia());
    EXPECT_EQ(doc->SetDeviceType(0x41), 0x40);
    EXPECT_TRUE(doc->HasAnalgesia());
    EXPECT_EQ(doc->DeviceType(), 0x41);
}
