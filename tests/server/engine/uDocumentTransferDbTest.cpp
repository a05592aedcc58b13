// The monitor's record decision with the real database: the engine's links,
// the bed commands and a scripted monitor on the real listener.
#include <gtest/gtest.h>

#include <QDateTime>

#include "uBedServiceRig.h"
#include "uDocumentTransfer.h"
#include "uEngineTransferLinks.h"
#include "uMonitorLinkCommands.h"
#include "uSampleChannels.h"
#include "uTransferMonitor.h"

using kvbedtest::Bytes;
using kvbedtest::TBedServiceRig;

namespace {

// Limit in milliseconds of one ordinary wait, not of a whole test; the gap transfer below waits up
// to 20000 instead.
constexpr int kWaitMs = 10000;

// Builds the monitor's answer that names when its own record began. The start goes in as six
// single bytes with the year counted from 2000, so 2024-05-06 07:08:09 becomes 24, 5, 6, 7, 8, 9.
Bytes TransferMessage(std::uint8_t bed, const QDateTime& start) {
    const QDate d = start.date();
    const QTime t = start.time();
    Bytes fields = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0};
    fields.insert(fields.end(),
                  {static_cast<std::uint8_t>(d.year() - 2000), static_cast<std::uint8_t>(d.month()),
                   static_cast<std::uint8_t>(d.day()), static_cast<std::uint8_t>(t.hour()),
                   static_cast<std::uint8_t>(t.minute()), static_cast<std::uint8_t>(t.second()), 0, 0, 0, 0});
    // The length byte counts the 2 that follows it as well as the fields: 11 + 6 + 4 = 21 field
    // bytes give 22. The closing 0x55 is not counted.
    Bytes msg = {0x81, 0x2D, bed, 1, 0xAA, static_cast<std::uint8_t>(fields.size() + 1), 2};
    msg.insert(msg.end(), fields.begin(), fields.end());
    msg.push_back(0x55);
    return msg;
}

// The parameter is how many seconds before the stored row's start the monitor says its record
// began.
class DocumentTransferDb : public ::testing::TestWithParam<int> {};

}  // namespace

// 90 s from the row's start is the current record; 91 s a new one.
TEST_P(DocumentTransferDb, RecordDecision) {
    const int seconds = GetParam();
    const bool newRecord = seconds > 90;
    // The seconds are part of the name, so the two runs get the rigs "xfer90" and "xfer91".
    TBedServiceRig rig("xfer" + std::to_string(seconds));
    TControllerLinks links;
    links.SendToController = [&rig](MemNode* p, int id) {
        if (rig.Socket) rig.Socket->SendPacketToController(p, static_cast<unsigned>(id));
    };
    // Declared after the rig, whose address it keeps, so it is destroyed before the rig. The links
    // are set before the processor gets the commands, so no packet can reach them without links.
    TMonitorLinkCommands commands(&rig, links, TMonitorLinkTimings{});
    TEngineTransferLinks transferLinks(*rig.Service->DataModule, *rig.Commands);
    commands.Transfer().SetLinks(&transferLinks);
    rig.Processor->SetCommands(&commands);
    auto client = rig.LoggedInClient();
    ASSERT_TRUE(client);
    auto* mon = rig.Monitor(5);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(rig.ServerCommand(5, 1, 1));
    TBedDocument* doc = rig.Doc(5);
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return doc->IsRecording(); }, kWaitMs));
    const std::string oldId = doc->GetDocId().toStdString();
    // The start is read back from the row instead of taken from the clock, so the distance to the
    // monitor's start is exactly 90 or 91 seconds however long the recording took to begin.
    const QDateTime happen = QDateTime::fromString(
        QString::fromStdString(
            rig.Rows("SELECT happen_time FROM document WHERE doc_id = '" + oldId + "'")[0][0]),
        QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    ASSERT_TRUE(happen.isValid());

    // The two requests differ so that the answer shows which one was used: a new record is fetched
    // from 0 up to this end index, 300, while the current record is fetched only for the gap
    // queued next, 20 points from 40.
    doc->SetReqEndIndex(300);
    commands.AddReProcess(5, 40, 20);
    commands.RequestDocumentFile(5);
    // The scripted answer may go out only after the server has asked, so the request must have
    // arrived first. Its bytes are then taken away.
    ASSERT_TRUE(mon->WaitForBytes(26, std::chrono::milliseconds(kWaitMs)));
    mon->TakeReceived();

    const QDateTime monitorStart = happen.addSecs(-seconds);
    kvmon::PacketHead h;
    h.machineId = 5;
    h.packetIndex = rig.Index(5);
    // One message may become several packets; they are sent in the order they were built.
    for (const Bytes& p : kvmon::BuildPacketsV2(h, TransferMessage(5, monitorStart))) mon->Send(p);

    // The position goes to the clients, the contents request to the monitor.
    const Bytes prefix = newRecord ? Bytes{1, 117, 5, 1} : Bytes{1, 117, 5, 0};
    auto pos = client->WaitForPrefix(prefix, kWaitMs);
    ASSERT_TRUE(pos);
    // After the four prefix bytes and two that are not checked come two little-endian 32-bit
    // numbers: the offset at byte 6 and the length at byte 10, which ends the message at 14.
    ASSERT_EQ(pos->Bytes.size(), 14u);
    EXPECT_EQ(TDocumentTransfer::ReadLittleEndian(pos->Bytes.data() + 6, 4), newRecord ? 0u : 40u);
    EXPECT_EQ(TDocumentTransfer::ReadLittleEndian(pos->Bytes.data() + 10, 4), newRecord ? 300u : 20u);
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return commands.HasReSend(5, 3); }, kWaitMs));
    // The record request leaves the resend queue once its answer is handled,
    // just after the contents request went in.
    EXPECT_TRUE(kvmlt::WaitUntil([&] { return !commands.HasReSend(5, 1); }, kWaitMs));

    const std::string newId = doc->GetDocId().toStdString();
    // The document object stays the same and only its id changes. The old row must be closed with
    // status 2 and the new one carry the monitor's start, not the time of the answer, so that bed
    // 5 still has a single row with status 1.
    if (newRecord) {
        EXPECT_NE(newId, oldId);
        EXPECT_EQ(rig.Rows("SELECT monitor_status FROM document WHERE doc_id = '" + oldId + "'")[0][0], "2");
        EXPECT_EQ(
            rig.Rows("SELECT happen_time, monitor_status FROM document WHERE doc_id = '" + newId + "'")[0],
            (std::vector<std::string>{monitorStart.toString("yyyy-MM-dd hh:mm:ss").toStdString(), "1"}));
        EXPECT_EQ(rig.Rows("SELECT count(*) FROM document WHERE bed_no = 5 AND monitor_status = 1")[0][0],
                  "1");
        EXPECT_GE(rig.Analysis.Calls.load(), 1);
        EXPECT_TRUE(doc->IsRecording());
    } else {
        EXPECT_EQ(newId, oldId);
        EXPECT_EQ(rig.Rows("SELECT monitor_status FROM document WHERE doc_id = '" + oldId + "'")[0][0], "1");
    }
    // The processor outlives the commands, which are local to this test, so it has to let go of
    // the pointer before they are stopped and destroyed.
    rig.Processor->SetCommands(nullptr);
    commands.StopThreads();
}

INSTANTIATE_TEST_SUITE_P(Seconds, DocumentTransferDb, ::testing::Values(90, 91));

// A 30-point gap of bed 5 fetched end to end from the scripted monitor: one
// 117, one 116 per accepted block with advancing offsets, a dropped chunk
// asked for again, and the stored rows hold the monitor's points.
TEST(DocumentTransferDbGap, ThirtyPointsOfBedFiveFetchedAndStored) {
    TBedServiceRig rig("xfergap");
    TControllerLinks links;
    links.SendToController = [&rig](MemNode* p, int id) {
        if (rig.Socket) rig.Socket->SendPacketToController(p, static_cast<unsigned>(id));
    };
    TMonitorLinkCommands commands(&rig, links, TMonitorLinkTimings{});
    TEngineTransferLinks transferLinks(*rig.Service->DataModule, *rig.Commands);
    commands.Transfer().SetLinks(&transferLinks);
    rig.Processor->SetCommands(&commands);
    auto client = rig.LoggedInClient();
    ASSERT_TRUE(client);
    auto* mon = rig.Monitor(5);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(rig.ServerCommand(5, 1, 1));
    TBedDocument* doc = rig.Doc(5);
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return doc->IsRecording(); }, kWaitMs));
    // Fills positions past the gap, which covers points 10 to 39. The live value 140 lies outside
    // the 110 to 139 the monitor holds there, so points that were never replaced fail the
    // comparisons at the end.
    for (int i = 0; i < 120 && doc->DocWritePos() < 60; ++i) {
        mon->Send(kvmlt::RealTimePacket(5, rig.Index(5), {kvmon::FhrItem({140})}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the live pace, not a wait
    }
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return doc->DocWritePos() >= 60; }, kWaitMs));
    const std::string docId = doc->GetDocId().toStdString();
    const QDateTime happen = QDateTime::fromString(
        QString::fromStdString(
            rig.Rows("SELECT happen_time FROM document WHERE doc_id = '" + docId + "'")[0][0]),
        QStringLiteral("yyyy-MM-dd hh:mm:ss"));

    // The monitor's record starts at the very second of the stored row, so the distance is 0 and
    // the server keeps the current record.
    kvmon::TTransferRecord record;
    record.bed = 5;
    const QDate d = happen.date();
    const QTime t = happen.time();
    const std::uint8_t start[6] = {
        static_cast<std::uint8_t>(d.year() - 2000), static_cast<std::uint8_t>(d.month()),
        static_cast<std::uint8_t>(d.day()),         static_cast<std::uint8_t>(t.hour()),
        static_cast<std::uint8_t>(t.minute()),      static_cast<std::uint8_t>(t.second())};
    std::copy(start, start + 6, record.start);
    // Each point has its own value, so a shifted or swapped piece shows: point 10 is FHR 110 and
    // TOCO 20. Movement is set at every seventh point, among them 14, which is checked in the
    // marks channel below.
    for (int i = 0; i < 60; ++i) {
        record.fhr.push_back(static_cast<std::uint8_t>(100 + i));
        record.toco.push_back(static_cast<std::uint8_t>(10 + i));
        record.movement.push_back(i % 7 == 0 ? 5 : 0);
    }
    kvmon::TTransferFaults faults;
    faults.dropChunkOfBlock = 1;
    faults.repeatBlockEnd = true;
    // Answers take their packet index from the same rig counter as the live packets. Once the pump
    // runs, only its thread sends for this monitor.
    kvmon::TTransferMonitor responder(record, faults, [&](const Bytes& m) {
        kvmon::PacketHead h;
        h.machineId = 5;
        h.packetIndex = rig.Index(5);
        for (const Bytes& p : kvmon::BuildPacketsV2(h, m)) mon->Send(p);
    });
    std::atomic<bool> stop{false};
    // Plays the monitor while the test waits. 4000 rounds of 5 ms last at least the 20 seconds of
    // the wait below, and the bound ends the thread even without the stop flag.
    std::thread pump([&] {
        for (int i = 0; i < 4000 && !stop; ++i) {
            responder.OnServerBytes(mon->TakeReceived());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    commands.AddReProcess(5, 10, 30);
    commands.RequestDocumentFile(5);
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // whole program. The responder's results are read only after the join.
    EXPECT_TRUE(
        kvmlt::WaitUntil([&] { return responder.Finished() && commands.ReProcessSize(5) == 0; }, 20000));
    stop = true;
    pump.join();

    EXPECT_EQ(responder.Requests(1), 1);
    // Every block end comes twice: block 0 accepted and acknowledged again,
    // block 1 incomplete twice, then accepted; any later end of it only acknowledged.
    const std::vector<int> acks = responder.AckStatuses();
    // The size is checked first because the next lines read four entries through iterators.
    ASSERT_GE(acks.size(), 5u);
    EXPECT_EQ(std::vector<int>(acks.begin(), acks.begin() + 4), (std::vector<int>{0, 0, 2, 2}));
    for (size_t i = 4; i < acks.size(); ++i) EXPECT_EQ(acks[i], 0);
    EXPECT_TRUE(client->WaitForPrefix({1, 117, 5, 0}, kWaitMs));
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < 2; ++i) {
        // Offsets 10 and 30 mean the second block begins 20 points after the first, leaving the
        // last 10 points of the gap to it.
        auto block = client->WaitForPrefix({1, 116, 5, 3}, kWaitMs);
        ASSERT_TRUE(block);
        const Bytes& m = block->Bytes;
        offsets.push_back(TDocumentTransfer::ReadLittleEndian(m.data() + 4, 4));
        const int len = static_cast<int>(TDocumentTransfer::ReadLittleEndian(m.data() + 8, 4));
        // Three channels of one tag and len values each follow a 12-byte head, and two bytes close
        // the message. With len 20 the tags stand at 12, 33 and 54 and the size is 14 + 63 = 77.
        ASSERT_EQ(m.size(), 14u + 3 * (1 + len));
        EXPECT_EQ(m[12], 0x11);
        EXPECT_EQ(m[13 + len], 0x14);
        EXPECT_EQ(m[14 + 2 * len], 0x15);
    }
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{10, 30}));
    // The repeated block ends were acknowledged, but must not send the clients a block twice.
    EXPECT_FALSE(client->WaitForPrefix({1, 116, 5}, 300));

    // The channels and the stored rows hold the monitor's points.
    const std::string fhr = doc->Channels().Stored(kChannelFhr1, 10, 30);
    EXPECT_EQ(fhr, std::string(record.fhr.begin() + 10, record.fhr.begin() + 40));
    EXPECT_EQ(static_cast<std::uint8_t>(doc->Channels().Stored(kChannelMarks, 14, 1)[0]), 0x90);
    // HEX carries the binary points through the text result; order_no puts the pieces back in
    // sequence before they are joined.
    const auto rows = rig.Rows("SELECT HEX(doc_data) FROM document_data WHERE doc_id = '" + docId +
                               "' AND data_type = 1 ORDER BY order_no");
    std::string stored;
    for (const auto& r : rows) stored += QByteArray::fromHex(QByteArray::fromStdString(r[0])).toStdString();
    // The piece compared next ends at point 39, so at least 40 points must be stored.
    ASSERT_GE(stored.size(), 40u);
    EXPECT_EQ(stored.substr(10, 30), fhr);
    rig.Processor->SetCommands(nullptr);
    commands.StopThreads();
}
