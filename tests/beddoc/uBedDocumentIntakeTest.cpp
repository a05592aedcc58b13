// A scripted sequence of monitor records into the channels, the current
// values, the blood-pressure rows and the analgesia state.
#include <gtest/gtest.h>

#include "uBedDocTestSupport.h"
#include "uBedDocumentInternal.h"
#include "uCritSec.h"
#include "uMessageNumbers.h"

using namespace beddoctest;

namespace {

// One expected value for each checked channel, given by position in the tests, so the order of the
// fields matters. An absent FHR or TOCO is 255 and an absent PR is 0xFFFF; the other channels use
// 0.
struct PointExpect {
    int fhr1, fhr2, fhr3, toco, mark, hr, resp, pr, spo2, temp1, temp2, an1, an2, an3;
};

void ExpectPoint(TBedDocument& doc, int at, const PointExpect& e) {
    // Adds the position to every failure message, since the same checks run for several points.
    SCOPED_TRACE("point " + std::to_string(at));
    EXPECT_EQ(doc.Channels().Point(1, at), e.fhr1);
    EXPECT_EQ(doc.Channels().Point(2, at), e.fhr2);
    EXPECT_EQ(doc.Channels().Point(3, at), e.fhr3);
    EXPECT_EQ(doc.Channels().Point(kChannelToco, at), e.toco);
    EXPECT_EQ(doc.Channels().Point(kChannelMarks, at), e.mark);
    EXPECT_EQ(doc.Channels().Point(kChannelHR, at), e.hr);
    EXPECT_EQ(doc.Channels().Point(kChannelResp, at), e.resp);
    EXPECT_EQ(doc.Channels().Point(kChannelPR, at), e.pr);
    EXPECT_EQ(doc.Channels().Point(kChannelSpO2, at), e.spo2);
    EXPECT_EQ(doc.Channels().Point(kChannelTemp1, at), e.temp1);
    EXPECT_EQ(doc.Channels().Point(kChannelTemp2, at), e.temp2);
    EXPECT_EQ(doc.Channels().Point(kChannelAnalgesia1 + 0, at), e.an1);
    EXPECT_EQ(doc.Channels().Point(kChannelAnalgesia1 + 1, at), e.an2);
    EXPECT_EQ(doc.Channels().Point(kChannelAnalgesia1 + 2, at), e.an3);
}

// Builds a frame with 19 fixed bytes, then wave bytes of free length, and last the marker 0xFE
// with the heart rate behind it. FHR 2 stands before FHR 1, unlike in the other record kinds.
std::vector<std::uint8_t> FrameRecord() {
    std::vector<std::uint8_t> b(19, 0);
    b[3] = 145;                                                       // FHR 2
    b[4] = 135;                                                       // FHR 1
    b[5] = 0x45;                                                      // TOCO 69, no mark
    b[7] = 0x16;                                                      // blood pressure present
    b[9] = 80;                                                        // diastolic
    b[10] = 120;                                                      // systolic
    b[11] = 93;                                                       // mean
    b[12] = 88;                                                       // pulse rate
    b[13] = 98;                                                       // SpO2
    b[14] = 18;                                                       // respiration
    // The fraction comes in two forms, 5 for tenths and 50 for hundredths. Both are stored in
    // tenths of a degree: 36 and 5 give 365, and 37 and 50 give 375.
    b[15] = 36, b[16] = 5;                                            // 36.5
    b[17] = 37, b[18] = 50;                                           // 37.50
    for (std::uint8_t w : {1, 2, 3}) b.push_back(w);                  // wave bytes
    for (std::uint8_t x : {0xFE, 0x02, 2, 0, 75, 0}) b.push_back(x);  // marker, kind 2, HR 75
    return b;
}

}  // namespace

TEST(BedDocumentIntake, ScriptedSequenceGivesTheExactChannelBytes) {
    RecordingOwner owner;
    auto dictionary = Dictionary({{"fhr_high", "", "", 2, 160},
                                  {"fhr_low", "", "", 2, 110},
                                  {"fhr_high_times", "", "", 2, 10},
                                  {"fhr_low_times", "", "", 2, 10}});
    auto doc = std::make_unique<TBedDocument>(&owner, dictionary.get(), nullptr);
    doc->SetBedNo(7);
    ASSERT_TRUE(doc->StartRecord());
    OpenRecordDataSets(*doc);
    doc->SetDocId("4711");
    doc->SetDeviceType(0x41);

    // The third byte holds TOCO with the mark in its top bit: 0x80 | 30 is stored as TOCO 30 and
    // mark 0x90. The fifth byte is the second FHR, which raises the channel count to 2.
    Feed(*doc, 'a', 0, {0, 140, 0x80 | 30, 0, 150});  // short record
    EXPECT_EQ(doc->FhrCount(), 2);
    // Point 1 must therefore equal point 0, although these bytes differ.
    Feed(*doc, 'a', 9, {0, 1, 1, 1, 1});  // repeat: the bytes are not read
    // Puts the blood pressure tick 6000 ms into the past before the frame brings its reading,
    // which must give a row.
    doc->SetNibpTick(BedDocTickCount() - 6000);
    Feed(*doc, 'b', 0, FrameRecord());
    // The second byte counts what follows it, tail included, here 8. The values 30, 40 and 50 land
    // in analgesia channels 2, 3 and 1, in that order.
    const std::vector<std::uint8_t> analgesia = {0xAA, 0x08, 24, 0, 30, 0, 40, 0, 50, 0x55};
    const std::vector<std::uint8_t> state = {0xAA, 0x05, 64, 1, 9, 8, 0x55};
    // One record with many items. TOCO 130 is limited to 100, two-byte values have the low byte
    // first, and the last item is 0x10 + 0x27 * 256 = 10000, the point count checked below.
    Feed(*doc, 'c', 0,
         RealTimeRecord({Item(0x11, {142, 152}), Item(0x12, {130}), Item(0x13, {1}), Item(0x42, {80, 0}),
                         Item(0x44, {90, 0}), Item(0x41, {121, 0, 81, 0, 94, 0}), Item(0x20, analgesia),
                         Item(0x20, state), Item(0x1F, {0x10, 0x27, 0, 0})}));
    Feed(*doc, 'c', 1, RealTimeRecord({Item(0x11, {100})}));  // stale: no values, machine disconnected

    // Five records were fed and each gave one point, the repeat and the stale record included.
    ASSERT_EQ(doc->DocWritePos(), 5);
    ExpectPoint(*doc, 0, {140, 150, 255, 30, 0x90, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0});
    ExpectPoint(*doc, 1, {140, 150, 255, 30, 0x90, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0});
    ExpectPoint(*doc, 2, {135, 145, 255, 69, 0, 75, 18, 88, 98, 365, 375, 0, 0, 0});
    ExpectPoint(*doc, 3, {142, 152, 255, 100, 0x90, 80, 0, 90, 0, 0, 0, 50, 30, 40});
    // The stale record still takes up a point, but its FHR 100 is not used, so time goes on with
    // empty values.
    ExpectPoint(*doc, 4, {255, 255, 255, 255, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(doc->DocWritePos(), 5);

    // A row's doc_pos is one more than the index of its point: the frame is point 2 and its row
    // says 3, and the record at point 3 gives 4.
    EXPECT_EQ(RowsOf(doc->CdsDocumentBPList(), {"doc_id", "doc_pos", "sbp", "dbp", "mbp"}),
              (std::vector<std::string>{"4711|3|120|80|93", "4711|4|121|81|94"}));
    EXPECT_EQ(doc->Channels().Wave()[0], 1);
    EXPECT_EQ(doc->WaveWritePos(), 3);
    EXPECT_EQ(doc->WaveFormat(), 1);
    EXPECT_EQ(doc->WaveScale(), 5);
    EXPECT_TRUE(doc->HasMaternal());
    EXPECT_TRUE(doc->HasAnalgesia());
    EXPECT_EQ(doc->AnalgesiaState(), 1);
    EXPECT_TRUE(doc->AnalgesiaChanged());
    EXPECT_EQ(doc->AnalgesiaStateParam(0), 9);
    EXPECT_EQ(doc->AnalgesiaStateParam(1), 8);
    EXPECT_EQ(doc->PointCount(), 10000);
    EXPECT_FALSE(doc->OnLine());
    EXPECT_EQ(RowsOf(doc->CdsDocumentWarn(), {"fhr_no", "warn_sysid", "doc_pos_begin"}),
              (std::vector<std::string>{"1|machine_disconnected|4"}));

    // Filled with 0xEE, so a byte the packet leaves unwritten would show. The node starts at 16
    // used bytes and must end at 9.
    std::vector<std::uint8_t> packet(16, 0xEE);
    MemNode node{packet.data(), 16, 16, 1, nullptr};
    doc->SetAutoStopCycles(4500);
    doc->MakeAutoStopTimePacket(&node);
    EXPECT_EQ(node.use_size, 9);
    // The cycles are turned back into units of 75: 4500 / 75 = 60 = 0x3C. The fourth byte is bed
    // 7.
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 9),
              (std::vector<std::uint8_t>{2, 3, 5, 7, 3, 0x3C, 0, 0, 0}));
}

TEST(BedDocumentIntake, ItemsAreReadOnlyWhenWhollyInsideTheMessage) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    // The HR item announces two bytes but the message ends after one.
    std::vector<std::uint8_t> record = RealTimeRecord({Item(0x12, {40}), Item(0x42, {80, 0})});
    record.pop_back();
    Feed(*doc, 'c', 0, record);
    EXPECT_EQ(doc->CurToco(), 40);
    EXPECT_EQ(doc->CurHR(), 0);
    // A head shorter than six bytes is not read at all.
    Message shortHead({0, 0, 0, 0, 0, 'a', 0});
    // A value no record here sends, so any reading of the short message would change it.
    doc->SetCurToco(77);
    doc->ReceiveBedData(&shortHead.node, 2);
    EXPECT_EQ(doc->CurToco(), 77);
    // An unknown tag ends the walk; the items before it stay.
    Feed(*doc, 'c', 0, RealTimeRecord({Item(0x12, {20}), Item(0x77, {1}), Item(0x13, {1})}));
    EXPECT_EQ(doc->CurToco(), 20);
    EXPECT_EQ(doc->CurMark(), 0);
}

TEST(BedDocumentIntake, FullChannelsOverwriteTheLastPoint) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    ASSERT_TRUE(doc->StartRecord());
    doc->SetDocWritePos(kDocMaxPoints - 2);
    // Three points for two free places: 120 goes to kDocMaxPoints - 2, 130 to kDocMaxPoints - 1,
    // and 140 replaces 130. The write position stays on the last index, so it never points outside
    // the channels.
    for (int fhr : {120, 130, 140})
        Feed(*doc, 'c', 0, RealTimeRecord({Item(0x11, {static_cast<std::uint8_t>(fhr)})}));
    EXPECT_EQ(doc->DocWritePos(), kDocMaxPoints - 1);
    EXPECT_EQ(doc->Channels().Point(1, kDocMaxPoints - 2), 120);
    EXPECT_EQ(doc->Channels().Point(1, kDocMaxPoints - 1), 140);
}

namespace {

// A record with one FHR value and its number in item 0x1F, four bytes with the low byte first.
std::vector<std::uint8_t> IndexedRecord(int index, std::uint8_t fhr) {
    const auto v = static_cast<std::uint32_t>(index);
    return RealTimeRecord(
        {Item(0x11, {fhr}),
         Item(0x1F, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)})});
}

}  // namespace

// The record's first numbered point fixes the monitor's index at position 0;
// after a reload the next numbered point goes where its index belongs, never
// over points already stored.
TEST(BedDocumentIntake, StartIndexAndTheAlignmentAfterAReload) {
    struct Case {
        const char* name;
        int startIndex;  // -1: a fresh record
        bool align;
        int writePos, savePos;
        int index;
        int expectedPos, expectedStartIndex;
    };
    // After a reload the target is index - startIndex, but not below savePos. Index 62 with start
    // 22 belongs at 40, so the write position goes back from 50 or forward from 30; with 45 points
    // saved it stops at 45. Without a reload index 90 is not used for placing, and the point goes
    // to the write position 30.
    const Case cases[] = {
        {"fresh record", -1, false, 0, 0, 500, 0, 500},
        {"known start, no reload", 22, false, 30, 0, 90, 30, 22},
        {"reload, clock ahead", 22, true, 50, 10, 62, 40, 22},
        {"reload, clock behind", 22, true, 30, 10, 62, 40, 22},
        {"reload, index on stored points", 22, true, 50, 45, 62, 45, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
        ASSERT_TRUE(doc->StartRecord());
        EXPECT_EQ(doc->StartIndex(), -1);
        if (c.startIndex >= 0) doc->SetStartIndex(c.startIndex);
        // Only asks for the alignment; the move happens when the first numbered point arrives, so
        // the positions can still be set below.
        if (c.align) doc->AlignToIndex();
        doc->SetDocWritePos(c.writePos);
        {
            // The save position is set under the data lock, and the braces release it before Feed
            // runs.
            KV_AUTOLOCK(doc->DataLock());
            doc->SetDocSavePos(c.savePos);
        }
        Feed(*doc, 'c', 0, IndexedRecord(c.index, 150));
        // The alignment applies once: the second point simply follows the first, which leaves the
        // write position two past the target.
        Feed(*doc, 'c', 0, IndexedRecord(c.index + 1, 151));
        EXPECT_EQ(doc->StartIndex(), c.expectedStartIndex);
        EXPECT_EQ(doc->Channels().Point(1, c.expectedPos), 150);
        EXPECT_EQ(doc->Channels().Point(1, c.expectedPos + 1), 151) << "the next point follows it";
        EXPECT_EQ(doc->DocWritePos(), c.expectedPos + 2);
    }
    // A record without numbered points keeps no start index; a new record forgets the old one.
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    ASSERT_TRUE(doc->StartRecord());
    Feed(*doc, 'c', 0, RealTimeRecord({Item(0x11, {140})}));
    EXPECT_EQ(doc->StartIndex(), -1);
    EXPECT_EQ(doc->IndexOfPosition(7), 7) << "unknown: the numbering is taken to begin with the record";
    doc->SetStartIndex(22);
    // Position and index differ by the start index, so 7 + 22 = 29 and back again.
    EXPECT_EQ(doc->IndexOfPosition(7), 29);
    EXPECT_EQ(doc->PositionOfIndex(29), 7);
    ASSERT_TRUE(doc->StopRecord());
    ASSERT_TRUE(doc->StartRecord());
    EXPECT_EQ(doc->StartIndex(), -1);
}

TEST(BedDocumentIntake, OffLineValidCountAndStatusItems) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    // The cases build on each other in one document: a record with a valid FHR adds 1 and one
    // without sets the count back to 0. 30 is valid, 29 and 241 are not, and in {0, 140} the
    // second channel is enough.
    const struct {
        std::vector<std::uint8_t> fhr;
        int count;
    } cases[] = {{{30}, 1}, {{241}, 0}, {{0, 140}, 1}, {{140}, 2}, {{29}, 0}};
    for (const auto& c : cases) {
        Feed(*doc, 'c', 0, RealTimeRecord({Item(0x11, c.fhr)}));
        EXPECT_EQ(doc->OffLineDataValidCount(), c.count);
    }
    EXPECT_EQ(doc->DocWritePos(), 0) << "not recording: no points";
    // The items are counted over separate records, so the 21st is the first whose value is taken.
    // BedStatusSeen is already true before that.
    for (int i = 0; i < 20; ++i) Feed(*doc, 'c', 0, RealTimeRecord({Item(0x15, {1})}));
    EXPECT_EQ(doc->BedStatus(), -1) << "the first 20 status items are ignored";
    EXPECT_TRUE(doc->BedStatusSeen());
    Feed(*doc, 'c', 0, RealTimeRecord({Item(0x15, {2})}));
    EXPECT_EQ(doc->BedStatus(), 2);
}

TEST(BedDocumentIntake, AnalgesiaProgramChangeAndStatusMessage) {
    RecordingOwner owner;
    auto doc = std::make_unique<TBedDocument>(&owner, nullptr, nullptr);
    doc->SetBedNo(9);
    doc->SetDeviceType(0x40);
    // Wraps an analgesia frame in a message: eight bytes come first, the last of them the frame's
    // length.
    auto analgesiaMessage = [](std::vector<std::uint8_t> frame) {
        std::vector<std::uint8_t> m = {0x81, 0x15, 0, 0, 0, 1, 0x10, static_cast<std::uint8_t>(frame.size())};
        m.insert(m.end(), frame.begin(), frame.end());
        return Message(m);
    };
    // The fourth frame byte, 3, differs from the new document's program, so this frame only
    // reports the change and its values are not taken.
    Message changed = analgesiaMessage({0xAA, 0x08, 24, 3, 30, 0, 40, 0, 50, 0x55});
    EXPECT_TRUE(doc->ReceiveAnalgesiaData(&changed.node, 2));
    EXPECT_TRUE(doc->AnalgesiaProgramChanged());
    EXPECT_EQ(doc->CurAnalgesia(0), 0);
    // With the same program 3 as before, the values are taken now, and 130 is limited to 100.
    Message same = analgesiaMessage({0xAA, 0x08, 24, 3, 130, 0, 40, 0, 50, 0x55});
    EXPECT_TRUE(doc->ReceiveAnalgesiaData(&same.node, 2));
    EXPECT_EQ(doc->CurAnalgesia(0), 50);
    EXPECT_EQ(doc->CurAnalgesia(1), 100);
    EXPECT_EQ(doc->CurAnalgesia(2), 40);
    Message status = analgesiaMessage({0xAA, 0x03, 55, 1, 0x55});
    // Set beforehand so that the status frame can be seen to clear it. The same frame posts one
    // message to the owner, with the bed as WParam and the status as LParam.
    doc->SetAnalgesiaLoopValid(true);
    EXPECT_TRUE(doc->ReceiveAnalgesiaData(&status.node, 2));
    EXPECT_FALSE(doc->AnalgesiaLoopValid());
    ASSERT_EQ(owner.posted.size(), 1u);
    EXPECT_EQ(owner.posted[0].Msg, WM_BED_ANALGESIA_STATUS);
    EXPECT_EQ(owner.posted[0].WParam, 9u);
    EXPECT_EQ(owner.posted[0].LParam, 1);
    Message badTail = analgesiaMessage({0xAA, 0x03, 55, 1, 0x54});
    // The message still counts as handled; only the frame inside is dropped, so nothing more is
    // posted.
    EXPECT_TRUE(doc->ReceiveAnalgesiaData(&badTail.node, 2));
    EXPECT_EQ(owner.posted.size(), 1u) << "a frame with a wrong tail is not read";
    // With this device type even the valid status frame from above is refused, so the return value
    // depends on the device and not only on the message.
    doc->SetDeviceType(0x50);
    EXPECT_FALSE(doc->ReceiveAnalgesiaData(&status.node, 2));
}
