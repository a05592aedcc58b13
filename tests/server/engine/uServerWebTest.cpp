// The real server and the web service: the heartbeat poller runs from the
// start and tells the clients the web status; the data poller exists only
// when its setting was on; a monitor's HIS query goes to the service and its
// answer back to the controller the request came from.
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
#include "uWebFake.h"

namespace {

using kvsrv::TServerProgram;

TEST(ServerWeb, HeartbeatStatusReachesTheClientsAndNoDataPollerRunsWhenOff) {
    kvtest::ScratchDatabase db("srvweb");
    kvtest::TWebFake fake;
    fake.SetBody("/heart", "{\"code\":0,\"status\":{\"HISStatus\":2}}");
    fake.SetBody("/info", "");
    TServerProgram server("web");
    kvsrv::TServerSettings settings = TServerProgram::ForDatabase(db.Name());
    settings.SystemLines = {"WebPort=" + fake.PortText(), "WebPostHeartHost=http://@:$/heart",
                            "WebGetInfoHost=http://@:$/info", "WebGetDocHost=http://@:$/info"};
    server.WriteConfig(settings);
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));
    // The first run comes one period (5 s) after the start.
    auto status = client.WaitForPrefix({0x01, 0xA1}, 20000);
    ASSERT_TRUE(status) << server.LogText();
    EXPECT_EQ(status->Bytes, (kvtest::TBytes{0x01, 0xA1, 0x02}));
    EXPECT_FALSE(fake.Requests("/heart").empty());
    EXPECT_TRUE(fake.Requests("/info").empty());
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
}

TEST(ServerWeb, AMonitorsHisQueryIsAnsweredOnItsControllerConnection) {
    kvtest::ScratchDatabase db("srvhis");
    kvtest::TWebFake fake;
    fake.SetBody("/heart", "{\"code\":0,\"status\":{\"HISStatus\":2}}");
    fake.SetBody("/info", R"({"code":0,"data":{"name":"X","gestationalAge":"38+2"}})");
    TServerProgram server("his");
    kvsrv::TServerSettings settings = TServerProgram::ForDatabase(db.Name());
    settings.SystemLines = {"WebPort=" + fake.PortText(), "WebPostHeartHost=http://@:$/heart",
                            "WebGetInfoHost=http://@:$/info"};
    server.WriteConfig(settings);
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    ASSERT_TRUE(fake.WaitForRequests("/heart", 1, 20000));  // the web service counts as connected from then

    kvmon::TMonitorConnection controller;
    ASSERT_TRUE(controller.Connect("127.0.0.1", server.Settings().MachinePort));
    kvmon::RealTimeRecord record;
    record.bed = 5;
    record.subItems = {kvmon::FhrItem({140})};
    kvmon::PacketHead head;
    head.machineId = 5;
    ASSERT_TRUE(controller.Send(
        kvmon::BuildPacketsV2(head, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)}))[0]));
    const kvmon::Bytes answerHead = {0x81, 0x76, 0x00, 0x05, 0x02, 0x01, 0x01, 'X', 0x05, 0x02, 38, 2};
    auto answered = [&] {
        const kvmon::Bytes got = controller.Received();
        return std::search(got.begin(), got.end(), answerHead.begin(), answerHead.end()) != got.end();
    };
    // Asked again until the bed is known and the heartbeat's answer has marked the service connected.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 1; std::chrono::steady_clock::now() < until && !answered(); ++i) {
        head.packetIndex = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(
            controller.Send(kvmon::BuildPacketsV2(head, {0x81, 0x75, 0x05, 0x01, 0x02, 'P', '1'})[0]));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the polling step
    }
    EXPECT_TRUE(answered()) << server.LogText();
    const auto queries = fake.Requests("/info");
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries[0].Decoded, R"({"ID":"P1","QuaryType":4,"centerID":"1"})");
    EXPECT_EQ(server.LogText().find("P1"), std::string::npos);  // no ID in the log above trace
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
}

}  // namespace
