// The real server and the web service: the heartbeat poller runs from the
// start and tells the clients the web status; the data poller exists only
// when its setting was on.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
