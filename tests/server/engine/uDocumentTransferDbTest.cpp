// The monitor's record decision with the real database: the engine's links,
// the bed commands and a scripted monitor on the real listener.
#include <gtest/gtest.h>

#include <QDateTime>

#include "uBedServiceRig.h"
#include "uDocumentTransfer.h"
#include "uEngineTransferLinks.h"
#include "uMonitorLinkCommands.h"

using kvbedtest::Bytes;
using kvbedtest::TBedServiceRig;

namespace {

constexpr int kWaitMs = 10000;

Bytes TransferMessage(std::uint8_t bed, const QDateTime& start) {
    const QDate d = start.date();
    const QTime t = start.time();
    Bytes fields = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0};
    fields.insert(fields.end(),
                  {static_cast<std::uint8_t>(d.year() - 2000), static_cast<std::uint8_t>(d.month()),
                   static_cast<std::uint8_t>(d.day()), static_cast<std::uint8_t>(t.hour()),
                   static_cast<std::uint8_t>(t.minute()), static_cast<std::uint8_t>(t.second()), 0, 0, 0, 0});
    Bytes msg = {0x81, 0x2D, bed, 1, 0xAA, static_cast<std::uint8_t>(fields.size() + 1), 2};
    msg.insert(msg.end(), fields.begin(), fields.end());
    msg.push_back(0x55);
    return msg;
}

class DocumentTransferDb : public ::testing::TestWithParam<int> {};

}  // namespace

// 90 s from the row's start is the current record; 91 s a new one.
TEST_P(DocumentTransferDb, RecordDecision) {
    const int seconds = GetParam();
    const bool newRecord = seconds > 90;
    TBedServiceRig rig("xfer" + std::to_string(seconds));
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
    const std::string oldId = doc->GetDocId().toStdString();
    const QDateTime happen = QDateTime::fromString(
        QString::fromStdString(
            rig.Rows("SELECT happen_time FROM document WHERE doc_id = '" + oldId + "'")[0][0]),
        QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    ASSERT_TRUE(happen.isValid());

    doc->SetReqEndIndex(300);
    commands.AddReProcess(5, 40, 20);
    commands.RequestDocumentFile(5);
    ASSERT_TRUE(mon->WaitForBytes(26, std::chrono::milliseconds(kWaitMs)));
    mon->TakeReceived();

    const QDateTime monitorStart = happen.addSecs(-seconds);
    kvmon::PacketHead h;
    h.machineId = 5;
    h.packetIndex = rig.Index(5);
    for (const Bytes& p : kvmon::BuildPacketsV2(h, TransferMessage(5, monitorStart))) mon->Send(p);

    // The position goes to the clients, the contents request to the monitor.
    const Bytes prefix = newRecord ? Bytes{1, 117, 5, 1} : Bytes{1, 117, 5, 0};
    auto pos = client->WaitForPrefix(prefix, kWaitMs);
    ASSERT_TRUE(pos);
    ASSERT_EQ(pos->Bytes.size(), 14u);
    EXPECT_EQ(TDocumentTransfer::ReadLittleEndian(pos->Bytes.data() + 6, 4), newRecord ? 0u : 40u);
    EXPECT_EQ(TDocumentTransfer::ReadLittleEndian(pos->Bytes.data() + 10, 4), newRecord ? 300u : 20u);
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return commands.HasReSend(5, 3); }, kWaitMs));
    EXPECT_FALSE(commands.HasReSend(5, 1));

    const std::string newId = doc->GetDocId().toStdString();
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
    rig.Processor->SetCommands(nullptr);
    commands.StopThreads();
}

INSTANTIATE_TEST_SUITE_P(Seconds, DocumentTransferDb, ::testing::Values(90, 91));
