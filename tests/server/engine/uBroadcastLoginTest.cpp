// Broadcasts of the running server (real-time records, on-line notices, the
// echoes and rows of a record's start and stop) reach logged-in clients only:
// neither a connection that never logs in nor one whose login failed gets any.
#include <gtest/gtest.h>

#include "uRecordingRig.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

using kvsrv::TServerProgram;

TEST(BroadcastLogin, NeitherAStrangerNorARefusedLoginGetsBroadcasts) {
    kvtest::ScratchDatabase db("srvbcast");
    TServerProgram server("bcast");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    const int port = server.Settings().ClientPort;

    kvtest::TScriptedClient member, stranger, refused;
    ASSERT_TRUE(member.Connect(port));
    ASSERT_TRUE(stranger.Connect(port));
    ASSERT_TRUE(refused.Connect(port));
    ASSERT_TRUE(member.Login("admin", "admin"));
    // The refused login is answered (an empty user row) and the connection stays open.
    ASSERT_FALSE(refused.Login("admin", "not the password"));

    constexpr int kRecording = 45;  // the start comes after about 20 records
    kvsrv::TScriptedBeds beds(4, 2, 5);
    kvsrv::TMonitorPlayer monitor(beds, server.Settings().MachinePort, kRecording);
    ASSERT_TRUE(monitor.Connected());
    kvsrv::TClientView view;
    std::vector<kvtest::TReceived> strangerGot, refusedGot;
    // The record starts, streams and is stopped (and saved) when monitoring ends.
    const bool done = kvsrv::WaitUntil(
        [&] {
            view.Take(member.Collect(100));
            for (kvtest::TReceived& r : stranger.Collect(0)) strangerGot.push_back(std::move(r));
            for (kvtest::TReceived& r : refused.Collect(0)) refusedGot.push_back(std::move(r));
            return view.Stops[4] && view.Stops[5] && view.Positions[4].size() >= 10;
        },
        (kRecording + 60) * 800);
    monitor.Stop();
    ASSERT_TRUE(done) << server.LogText();
    EXPECT_GE(view.OnLine[4], 1);
    for (kvtest::TReceived& r : stranger.Collect(300)) strangerGot.push_back(std::move(r));
    for (kvtest::TReceived& r : refused.Collect(300)) refusedGot.push_back(std::move(r));

    // Neither sent a request (the refused login's reply was taken): whatever
    // came would be a broadcast.
    EXPECT_TRUE(strangerGot.empty()) << strangerGot.size() << " messages, the first of class "
                                     << int(strangerGot.empty() ? 0 : strangerGot[0].Bytes.at(0));
    EXPECT_TRUE(refusedGot.empty()) << refusedGot.size() << " messages, the first of class "
                                    << int(refusedGot.empty() ? 0 : refusedGot[0].Bytes.at(0));
    EXPECT_TRUE(stranger.Connected());
    EXPECT_TRUE(refused.Connected());
}

}  // namespace
