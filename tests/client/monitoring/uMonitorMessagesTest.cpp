// The monitoring window's messages byte for byte, the unit-status walk, the
// analgesia unit frames and the replies about a stopped copy.
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "uAnalgesiaUnitFrame.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uDataSetStream.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMonitorMessages.h"
#include "uStoppedRecordReplies.h"
#include "uUnitStatus.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A null handle gives an empty vector, so a builder that returned no message fails its byte
// comparison instead of being dereferenced. Only the first use_size bytes are copied, which makes
// the comparison cover the message length too.
Bytes NodeBytes(const TMemNodeHandle& node) {
    if (!node) return {};
    return Bytes(node->buffer, node->buffer + node->use_size);
}

// Copies the bytes into a node taken from the pool for that many bytes. The returned handle has to
// stay in scope while its raw pointer is in use.
TMemNodeHandle MessageOf(TMemPool& pool, const Bytes& bytes) {
    TMemNodeHandle node = TakeMemNode(&pool, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), node->buffer);
    return node;
}

// A [2,9,1,slot,table] reply carrying the dataset packed.
Bytes StoppedReply(int slot, int table, const TClientDataSet& ds) {
    TMemoryStream stream;
    SaveToPackedStream(ds, stream);
    // Five header bytes come first and the packed stream starts at index 5, so the reply is always
    // five bytes longer than the stream.
    Bytes reply(static_cast<size_t>(stream.Size()) + 5);
    reply[0] = 2;
    reply[1] = 9;
    reply[2] = 1;
    reply[3] = static_cast<unsigned char>(slot);
    reply[4] = static_cast<unsigned char>(table);
    std::copy(stream.Memory(), stream.Memory() + stream.Size(), reply.begin() + 5);
    return reply;
}

std::unique_ptr<TClientDataSet> PatientRows(const QString& pid) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("p_id"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("name"), ftString, 20);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName(QStringLiteral("p_id"))->SetAsString(pid);
    ds->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
    ds->Post();
    // Folds the appended row into the base data, so the dataset starts without pending changes.
    // Without this the insert itself would count as a change, and the change set test could not
    // expect an empty result before its edit.
    ds->MergeChangeLog();
    return ds;
}

// One counter row, a table name with its max_id. The change log is not merged here, since the row
// serves just as the content of a reply.
std::unique_ptr<TClientDataSet> IdCreateRow(const QString& table, int maxId) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("table_name"), ftString, 40);
    ds->FieldDefs().Add(QStringLiteral("max_id"), ftInteger);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName(QStringLiteral("table_name"))->SetAsString(table);
    ds->FieldByName(QStringLiteral("max_id"))->SetAsInteger(maxId);
    ds->Post();
    return ds;
}

}  // namespace

TEST(MonitorMessagesTest, BedCommandsAndRequestsByteForByte) {
    TMemPool pool;
    using namespace MonitorMessages;
    EXPECT_EQ(NodeBytes(DocumentCommand(&pool, 3, TBedCommand::Stop)), (Bytes{2, 3, 5, 3, 0, 0}));
    EXPECT_EQ(NodeBytes(DocumentCommand(&pool, 9, TBedCommand::AnalgesiaEnd)), (Bytes{2, 3, 5, 9, 5, 0}));
    EXPECT_EQ(NodeBytes(HistoryRequest(&pool, 12)), (Bytes{2, 3, 4, 12}));
    // The key follows the table byte with its low byte first: 123 is 7B 00 00 00, then comes one
    // closing zero. The next check uses 0x01020304, whose four different bytes would expose a
    // swapped order.
    EXPECT_EQ(NodeBytes(StoppedDatasetRequest(&pool, 5, kTablePatient, 123)),
              (Bytes{0x02, 0x09, 0x01, 0x05, 0x0A, 0x7B, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(NodeBytes(StoppedDatasetRequest(&pool, 1, kTableDocument, 0x01020304)),
              (Bytes{2, 9, 1, 1, 11, 4, 3, 2, 1, 0}));

    TBedDocument doc(nullptr, nullptr, &pool);
    doc.SetBedNo(4);
    // A minute is 75 cycles, so 22574 cycles are 300 minutes and 74 cycles. The remainder is one
    // short of another minute and must be dropped, not rounded up to 301. 300 is 0x012C, sent as
    // 2C 01.
    doc.SetAutoStopCycles(75 * 300 + 74);  // 300 whole minutes
    EXPECT_EQ(NodeBytes(AutoStopTime(&pool, doc)), (Bytes{2, 3, 5, 4, 3, 0x2C, 0x01, 0, 0}));
}

TEST(MonitorMessagesTest, UnitRelayCarriesItsChecksum) {
    TMemPool pool;
    using namespace MonitorMessages;
    const unsigned char tocoZero[] = {0x01, 0x00};
    // The last byte is the sum of the count byte 1 and the payload: 1 + 1 + 0 = 2. The length 04
    // 00 covers the count, the two payload bytes and the sum. In the volume message below, 1 + 21
    // + 1 + 7 = 30 and the length is 5.
    EXPECT_EQ(NodeBytes(UnitRelay(&pool, 7, kRelayUnitControl, tocoZero, 2)),
              (Bytes{0x02, 0x03, 0x05, 0x07, 0x02, 0x81, 0x14, 0x07, 0x04, 0x00, 0x01, 0x01, 0x00, 0x02}));
    const unsigned char volume[] = {21, 1, 7};
    EXPECT_EQ(NodeBytes(UnitRelay(&pool, 3, kRelayUnitItem, volume, 3)),
              (Bytes{2, 3, 5, 3, 2, 0x81, 19, 3, 5, 0, 1, 21, 1, 7, 30}));
    // The sum wraps at 8 bits.
    const unsigned char big[] = {0xFF, 0x02};
    // 1 + 0xFF + 0x02 is 0x102, of which the low byte 0x02 is kept.
    const Bytes wrapped = NodeBytes(UnitRelay(&pool, 1, kRelayUnitControl, big, 2));
    ASSERT_EQ(wrapped.size(), 14u);
    EXPECT_EQ(wrapped.back(), 0x02);
}

TEST(MonitorMessagesTest, ChangeSetOnlyWhenTheDatasetChanged) {
    TMemPool pool;
    auto ds = PatientRows(QStringLiteral("77"));
    MonitorMessages::TChangeSet none = MonitorMessages::DatasetChangeSet(&pool, 3, 10, *ds);
    EXPECT_FALSE(none.HasChanges);
    EXPECT_FALSE(none.Message);

    // The edit is left open on purpose: the builder has to post it before it looks for changes,
    // which the dsBrowse check confirms.
    ds->Edit();
    ds->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("李娜"));  // posted by the builder
    MonitorMessages::TChangeSet changed = MonitorMessages::DatasetChangeSet(&pool, 3, 10, *ds);
    ASSERT_TRUE(changed.HasChanges);
    ASSERT_TRUE(changed.Message);
    EXPECT_EQ(ds->State(), dsBrowse);
    const Bytes bytes = NodeBytes(changed.Message);
    ASSERT_GT(bytes.size(), 5u);
    EXPECT_EQ((Bytes(bytes.begin(), bytes.begin() + 5)), (Bytes{2, 3, 2, 3, 10}));
    // The rest unpacks to the change set the server applies.
    TMemoryStream stream;
    stream.Write(bytes.data() + 5, static_cast<int>(bytes.size()) - 5);
    // Writing leaves the position at the end, so the stream is rewound before it is unpacked.
    stream.SetPosition(0);
    DecompressStream(&stream);
    TClientDataSet delta;
    delta.LoadFromStream(stream);
    EXPECT_TRUE(delta.IsDelta());
    // In a client dataset's delta an edit is the original row followed by the changed one, so the
    // new name is read from the last row.
    delta.Last();
    EXPECT_EQ(delta.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("李娜"));
}

TEST(UnitStatusTest, WalksItemsInsideTheMessageOnly) {
    struct TCase {
        const char* Name;
        Bytes Message;
        // An item is listed once its kind and length can be read, even if its data is cut off; it
        // then has the effect None. An item whose length bytes are missing is not listed at all.
        // So the cut settings item expects one entry, while a lone 21 at the end adds none.
        std::vector<TUnitItemEffect::TKind> Effects;  // of the items walked
        // Runs parallel to Effects and needs the same number of entries, because the loop indexes
        // both with i. An item without a usable volume expects 0.
        std::vector<int> Volumes;
    };
    using E = TUnitItemEffect;
    // [1,4,x,x] then bed, value, count, items.
    const TCase cases[] = {
        {"volume item", {1, 4, 0, 0, 3, 0, 0, 1, 21, 1, 7}, {E::UnitVolume}, {7}},
        {"settings item", {1, 4, 0, 0, 3, 0, 0, 1, 1, 8, 0, 0, 0, 0, 0, 0, 0, 7}, {E::SettingsVolume}, {7}},
        {"settings item too short for its volume",
         {1, 4, 0, 0, 3, 0, 0, 2, 1, 2, 0, 0, 21, 1, 9},
         {E::None, E::UnitVolume},
         {0, 9}},
        {"settings item cut by the message end", {1, 4, 0, 0, 3, 0, 0, 1, 1, 8, 0, 0, 0, 7}, {E::None}, {0}},
        {"long kind skips its two-byte length",
         [] {
             // A kind with the high bit set, here 0x85, has a two-byte length, low byte first:
             // 0x34 0x12 is 0x1234.
             Bytes m = {1, 4, 0, 0, 3, 0, 0, 2, 0x85, 0x34, 0x12};
             // The filler is 0x15, which is 21, the kind of a volume item. A walk that skipped too
             // little would land in it and could report a volume instead of None.
             m.resize(m.size() + 0x1234, 0x15);
             m.insert(m.end(), {35, 0});
             return m;
         }(),
         {E::None, E::TocoZeroDone},
         {0, 0}},
        {"count beyond the message ends at its end",
         {1, 4, 0, 0, 3, 0, 0, 5, 21, 1, 4},
         {E::UnitVolume},
         {4}},
        {"length byte past the end ends the walk",
         {1, 4, 0, 0, 3, 0, 0, 2, 21, 1, 4, 21},
         {E::UnitVolume},
         {4}},
        {"two-byte length past the end", {1, 4, 0, 0, 3, 0, 0, 2, 35, 0, 0x90, 0x01}, {E::TocoZeroDone}, {0}},
        {"volume not taken from the next item",
         {1, 4, 0, 0, 3, 0, 0, 2, 21, 0, 35, 0},
         {E::None, E::TocoZeroDone},
         {0, 0}},
        {"other kinds",
         {1, 4, 0, 0, 3, 0, 0, 3, 2, 1, 9, 49, 0, 56, 2, 1, 1},
         {E::None, E::None, E::None},
         {0, 0, 0}},
        {"header only", {1, 4, 0, 0, 3, 0, 0}, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int size = static_cast<int>(c.Message.size());
        const TUnitStatus status = TUnitStatusReader::Read(c.Message.data(), size, 4);
        // Stops the test on a mismatch, since the loop below would otherwise index past the
        // expected effects.
        ASSERT_EQ(status.Items.size(), c.Effects.size());
        for (size_t i = 0; i < status.Items.size(); ++i) {
            const TUnitItemEffect effect = TUnitStatusReader::Effect(c.Message.data(), size, status.Items[i]);
            EXPECT_EQ(effect.Kind, c.Effects[i]) << "item " << i;
            EXPECT_EQ(effect.Volume, c.Volumes[i]) << "item " << i;
        }
    }
    // The shortest valid message is eight bytes: four leading bytes, the bed, a two-byte value
    // with its low byte first, and the item count. With seven bytes the count is missing and the
    // result is not valid.
    const Bytes header = {1, 4, 0, 0, 9, 0x34, 0x12, 0};
    const TUnitStatus status = TUnitStatusReader::Read(header.data(), 8, 4);
    EXPECT_TRUE(status.Valid);
    EXPECT_EQ(status.Bed, 9);
    EXPECT_EQ(status.Value, 0x1234);
    EXPECT_FALSE(TUnitStatusReader::Read(header.data(), 7, 4).Valid);
}

TEST(AnalgesiaUnitFrameTest, FramesOfTheUnitCommands) {
    // The values differ from one another, so a frame that picked the wrong field would show it.
    TAnalgesiaValues values;
    values.IntensityA = 11;
    values.IntensityB = 12;
    values.IntensityC = 13;
    values.State = 3;
    values.StateParam[0] = 0x21;
    values.StateParam[1] = 0x22;
    struct TCase {
        std::uint8_t Command;
        Bytes Frame;
    };
    // The second byte counts what follows it, and the fourth counts from itself through the
    // checksum. The checksum before the closing 0x55 adds up the bytes from the fourth on: 4 + 8 +
    // 4 = 16 for start, and 6 + 64 + 2 + 0x21 + 0x22 = 0x8B for pause.
    const TCase cases[] = {
        {kAnalgesiaStart, {0x10, 0x06, 0xAA, 0x04, 0x08, 0x04, 0x10, 0x55}},
        {kAnalgesiaStop, {0x10, 0x06, 0xAA, 0x04, 0x01, 0x00, 0x05, 0x55}},
        {kAnalgesiaIntensityA, {0x10, 0x06, 0xAA, 0x04, 14, 11, 29, 0x55}},
        {kAnalgesiaIntensityB, {0x10, 0x06, 0xAA, 0x04, 15, 12, 31, 0x55}},
        {kAnalgesiaIntensityC, {0x10, 0x06, 0xAA, 0x04, 16, 13, 33, 0x55}},
        {kAnalgesiaStateByte, {0x10, 0x06, 0xAA, 0x04, 56, 3, 63, 0x55}},
        {kAnalgesiaPause, {0x10, 0x08, 0xAA, 0x06, 64, 2, 0x21, 0x22, 0x8B, 0x55}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Command));
        const int n = AnalgesiaUnitFrame::SizeFor(c.Command);
        Bytes frame(static_cast<size_t>(n));
        ASSERT_TRUE(AnalgesiaUnitFrame::Fill(frame.data(), n, c.Command, values));
        EXPECT_EQ(frame, c.Frame);
    }
    // The start frame takes eight bytes, so a buffer of six must be refused.
    Bytes small(6);
    EXPECT_FALSE(AnalgesiaUnitFrame::Fill(small.data(), 6, kAnalgesiaStart, values));
}

// Feeds raw reply bytes to the handler and records what it asks for through its two callbacks:
// dataset requests as table and key, and failed saves as a count. Each test starts with a fresh
// copy for bed 3, patient 1000 and document 555.
class StoppedRecordRepliesTest : public ::testing::Test {
protected:
    StoppedRecordRepliesTest()
        : copy(nullptr, nullptr, &pool),
          replies({[this](std::uint8_t table, std::int32_t key) {
                       requests.push_back({table, key});
                   },
                   [this] { ++failures; }}) {
        copy.SetBedNo(3);
        copy.SetPId(QStringLiteral("1000"));
        copy.SetDocId(QStringLiteral("555"));
    }
    void Receive(const Bytes& bytes) {
        TMemNodeHandle node = MessageOf(pool, bytes);
        replies.Receive(node.Get(), &copy, &temp);
    }

    // Declared before copy, which is given its address. Members are built in this order and
    // destroyed in reverse, so the pool outlives the copy.
    TMemPool pool;
    TBedDocument copy;
    // Receives the id counter rows of table 13, which are not part of the copy.
    TClientDataSet temp;
    std::vector<std::pair<int, int>> requests;
    int failures = 0;
    TStoppedRecordReplies replies;
};

TEST_F(StoppedRecordRepliesTest, DatasetRepliesFillTheCopy) {
    // The reply names slot 5 although the copy has bed 3, and it is still expected to load.
    Receive(StoppedReply(5, 10, *PatientRows(QStringLiteral("1000"))));
    ASSERT_TRUE(copy.CdsPatient()->Active());
    EXPECT_EQ(copy.CdsPatient()->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("王芳"));
    for (int table : {11, 14, 15, 17, 18, 19, 38}) {
        SCOPED_TRACE(table);
        // The table number doubles as p_id, so the check proves that this very reply was loaded:
        // table 14 must read back as 14.
        Receive(StoppedReply(5, table, *PatientRows(QString::number(table))));
        TClientDataSet* ds = TStoppedRecordReplies::DataSetOf(copy, &temp, table);
        ASSERT_TRUE(ds && ds->Active());
        EXPECT_EQ(ds->FieldByName(QStringLiteral("p_id"))->AsString(), QString::number(table));
    }
    // Table 12 has no dataset, so the reply sent next has to be dropped without using the null
    // result.
    EXPECT_EQ(TStoppedRecordReplies::DataSetOf(copy, &temp, 12), nullptr);
    Receive(StoppedReply(5, 12, *PatientRows(QStringLiteral("12"))));  // ignored
    // A damaged stream leaves the dataset as it was.
    Receive({2, 9, 1, 5, 10, 0x10, 0, 0, 0, 1, 2, 3});
    EXPECT_EQ(copy.CdsPatient()->FieldByName(QStringLiteral("p_id"))->AsString(), QStringLiteral("1000"));
}

TEST_F(StoppedRecordRepliesTest, NewPatientIdFromTheIdCounter) {
    // The patient row has to be there first, because the new id is written into it as well as into
    // the copy.
    Receive(StoppedReply(5, 10, *PatientRows(QStringLiteral("1000"))));
    // A counter row for another table is loaded into temp but must leave the patient id alone.
    Receive(StoppedReply(5, 13, *IdCreateRow(QStringLiteral("document"), 900)));
    EXPECT_EQ(copy.GetPId(), QStringLiteral("1000"));
    EXPECT_TRUE(temp.Active());
    // The max_id is taken as the new id unchanged, without adding one.
    Receive(StoppedReply(5, 13, *IdCreateRow(QStringLiteral("patient"), 4711)));
    EXPECT_EQ(copy.GetPId(), QStringLiteral("4711"));
    EXPECT_EQ(copy.CdsPatient()->FieldByName(QStringLiteral("p_id"))->AsString(), QStringLiteral("4711"));
}

TEST_F(StoppedRecordRepliesTest, OnlyTheLastPendingSaveReloads) {
    // 321 differs from the 1000 set by the fixture, so the request key below shows that the id
    // came from the loaded patient row.
    Receive(StoppedReply(5, 10, *PatientRows(QStringLiteral("321"))));
    copy.AddPendingSave();
    copy.AddPendingSave();
    // The last byte is the result, 1 for success. This answer lowers the count from 2 to 1 and
    // requests nothing; the next one brings it to 0 and requests the patient and the document.
    Receive({2, 9, 2, 5, 27, 1});
    EXPECT_TRUE(requests.empty());
    Receive({2, 9, 2, 5, 28, 1});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(copy.GetPId(), QStringLiteral("321"));
    EXPECT_EQ(requests[0], (std::pair<int, int>{10, 321}));
    EXPECT_EQ(requests[1], (std::pair<int, int>{11, 555}));
    // An answer with nothing pending counts as the last one; the count stays 0.
    Receive({2, 9, 2, 5, 28, 1});
    EXPECT_EQ(requests.size(), 4u);
    EXPECT_EQ(copy.PendingSaves(), 0);
    // Had the count dropped to -1 above, this save would only bring it back to 0. From 0 it
    // becomes 1, and the next answer is the last one again.
    copy.AddPendingSave();
    Receive({2, 9, 2, 5, 28, 1});
    EXPECT_EQ(requests.size(), 6u);
    // A failed save shows its error and reloads nothing.
    Receive({2, 9, 2, 5, 28, 0});
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(requests.size(), 6u);
    Receive({2, 9, 3, 5, 28, 1});  // other sub-commands are ignored
    EXPECT_EQ(requests.size(), 6u);
}
