// The real server and a unit's document information: the monitor link hands
// the record to the data module, the clients are told and the unit gets the
// record back; the patient's name stays out of the log.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "uMonitorConnection.h"
#include "uMonitorPackets.h"
#include "uScriptedClient.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

using kvsrv::TServerProgram;

// Plays a bedside unit and a logged-in client against one running server. A live record and a
// start request go out in turn until the start of bed 5 is echoed; only then does the unit send
// its document information. The test follows that record two ways, as a notice to the client and
// as a reply on the unit's own connection, and then searches the log for the name.
TEST(ServerDocumentInfo, AUnitsRecordIsStoredToldToTheClientsAndSentBack) {
    kvtest::ScratchDatabase db("srvinfo");
    TServerProgram server("docinfo");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));

    kvmon::TMonitorConnection controller;
    ASSERT_TRUE(controller.Connect("127.0.0.1", server.Settings().MachinePort));
    kvmon::RealTimeRecord record;
    record.bed = 5;
    record.subItems = {kvmon::FhrItem({140})};
    kvmon::PacketHead head;
    head.machineId = 5;
    // Live data until the bed is known, then the client starts its record.
    bool started = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; std::chrono::steady_clock::now() < until && !started; ++i) {
        head.packetIndex = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(controller.Send(
            kvmon::BuildPacketsV2(head, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)}))[0]));
        // A start request that gets no echo within 200 ms is repeated on the next pass, after
        // another live record.
        ASSERT_TRUE(client.Send({2, 3, 5, 5, 1, 0}));
        started =
            client.WaitFor([](const kvtest::TBytes& m) { return m == kvtest::TBytes{2, 3, 5, 5, 1, 0}; }, 200)
                .has_value();
    }
    ASSERT_TRUE(started) << server.LogText();

    const kvmon::Bytes name = {0xD5, 0xC5, 0xC8, 0xFD};  // 张三 in GBK
    // Byte 5 is the bed and the last 4 is the length of the name that follows.
    kvmon::Bytes info = {0x81, 0x73, 5, 1, 1, 1, 4};
    info.insert(info.end(), name.begin(), name.end());
    // The loop above makes at most about 100 passes (20 s at 200 ms each), so index 200 has not
    // been used by a live record.
    head.packetIndex = 200;
    controller.TakeReceived();
    ASSERT_TRUE(controller.Send(kvmon::BuildPacketsV2(head, info)[0]));
    EXPECT_TRUE(
        client.WaitFor([](const kvtest::TBytes& m) { return m == kvtest::TBytes{2, 3, 2, 5, 10, 1}; }, 20000))
        << server.LogText();
    // The same record as sent except for its fifth byte, 3 in place of 1.
    const kvmon::Bytes back = {0x81, 0x73, 5, 1, 3, 1, 4, 0xD5, 0xC5, 0xC8, 0xFD};
    auto sentBack = [&] {
        // The record comes wrapped in a packet, so it is searched for anywhere in the received
        // bytes.
        const kvmon::Bytes got = controller.Received();
        return std::search(got.begin(), got.end(), back.begin(), back.end()) != got.end();
    };
    const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < wait && !sentBack())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the polling step
    EXPECT_TRUE(sentBack());
    const std::string log = server.LogText();
    EXPECT_EQ(log.find("张三"), std::string::npos);
    // The name is looked for in both encodings, since a log line could carry the converted text or
    // the unit's raw GBK bytes.
    EXPECT_EQ(log.find(std::string(name.begin(), name.end())), std::string::npos);
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
}

}  // namespace
