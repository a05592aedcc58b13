// The road of a sample through the real server: scripted bedside monitors
// send real-time records, a logged-in client receives them, the database
// keeps them byte for byte, and the analysis of a stopped record marks the
// accelerations; a stop signal during recording loses no sample.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "uRecordingRig.h"
#include "uRoadRecord.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

using kvsrv::TServerProgram;
using namespace kvsrv;

TEST(SampleRoad, SigtermDuringRecordingStoresEverySampleAndExitsZero) {
    kvtest::ScratchDatabase db("srvsigterm");
    TServerProgram server("sigterm");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));

    kvsrv::TScriptedBeds beds(7, 2, 11);
    kvsrv::TClientView view;
    {
        // Well past the start (about 20 records) and past the saver's first walks.
        kvsrv::TMonitorPlayer monitor(beds, server.Settings().MachinePort, 1000);
        ASSERT_TRUE(monitor.Connected());
        ASSERT_TRUE(kvsrv::WaitUntil(
            [&] {
                view.Take(client.Collect(100));
                return view.Positions[7].size() >= 40 && view.Positions[8].size() >= 40;
            },
            90000));
        ASSERT_TRUE(server.Signal(SIGTERM));  // the monitor still sends
        EXPECT_EQ(server.WaitExit(60000), 0) << server.LogText();
        view.Take(client.Collect(100));
    }
    for (int bed : {7, 8}) {
        const TStoredRecord r = StoredRecord(db, bed);
        ASSERT_FALSE(r.DocId.empty()) << "bed " << bed;
        EXPECT_NE(OffsetInSent(beds.SentFhr(bed), r.Fhr), std::string::npos) << "bed " << bed;
        EXPECT_EQ(r.Toco.size(), r.Fhr.size());
        ExpectRelayedAsStored(view, bed, r.Fhr);
    }
    EXPECT_NE(server.LogText().find("SaveUnsavedSamples"), std::string::npos);
}

// Three beds record three minutes on one path: the stored record is an
// unbroken piece of what each monitor sent, and clients got exactly its points.
void ThreeBedsForThreeMinutes(bool indexed) {
    kvtest::ScratchDatabase db(indexed ? "srvroadix" : "srvroad");
    TServerProgram server(indexed ? "roadix" : "road");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));

    constexpr int kRecording = 225;  // three minutes of 0.8 s points
    // Seed 27 gives each of the three traces an acceleration within the three minutes.
    kvsrv::TScriptedBeds beds(1, 3, 27, indexed);
    kvsrv::TClientView view;
    kvsrv::TMonitorPlayer monitor(beds, server.Settings().MachinePort, kRecording);
    ASSERT_TRUE(monitor.Connected());
    // The monitors end monitoring after three minutes; the server stops each bed.
    const bool stopped = kvsrv::WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            return monitor.RecordingSent() && view.Stops[1] && view.Stops[2] && view.Stops[3];
        },
        (kRecording + 60) * 800);
    monitor.Stop();
    ASSERT_TRUE(stopped) << server.LogText();
    // The stop has stored each record, and its final analysis the events.
    std::map<int, TStoredRecord> records;
    for (int bed = 1; bed <= 3; ++bed) records[bed] = StoppedRecord(db, bed);
    TakeRelayedPoints(view, client, records);

    for (int bed = 1; bed <= 3; ++bed) {
        SCOPED_TRACE("bed " + std::to_string(bed));
        EXPECT_GE(view.OnLine[bed], 1);
        const TStoredRecord& r = records[bed];
        ASSERT_FALSE(r.DocId.empty());
        EXPECT_NE(r.MonitorStatus, "1");
        // Exactly what the monitor sent from the start of the record up to the end of monitoring:
        // no held point, no point twice, none left out.
        const std::string sent = beds.SentFhr(bed);
        const size_t offset = OffsetInSent(sent, r.Fhr);
        ASSERT_NE(offset, std::string::npos) << "stored FHR is no unbroken piece of what was sent";
        EXPECT_EQ(r.Toco, beds.SentToco(bed).substr(offset, r.Fhr.size()));
        EXPECT_LE(offset, 30u);
        EXPECT_GE(offset + r.Fhr.size(), static_cast<size_t>(kRecording));
        ExpectRelayedAsStored(view, bed, r.Fhr);
        EXPECT_EQ(view.Repeat[bed].find('\x09'), std::string::npos) << "a held point while the monitor sent";

        // The trace's accelerations were found: each acceleration event lies on a raised FHR.
        const auto events = RoadRows(db, "SELECT doc_pos FROM document_analyse_event WHERE doc_id = '" +
                                             r.DocId + "' AND event_type = '2'");
        ASSERT_FALSE(events.empty()) << server.LogText();
        std::string ordered = r.Fhr;
        std::nth_element(ordered.begin(), ordered.begin() + ordered.size() / 2, ordered.end());
        const int median = static_cast<std::uint8_t>(ordered[ordered.size() / 2]);
        for (const auto& e : events) {
            const size_t pos = std::stoul(e[0]);
            ASSERT_LT(pos, r.Fhr.size());
            int peak = 0;
            for (size_t i = pos; i < std::min(r.Fhr.size(), pos + 40); ++i)
                peak = std::max(peak, static_cast<int>(static_cast<std::uint8_t>(r.Fhr[i])));
            EXPECT_GE(peak, median + 10) << "event at " << pos;
        }
    }
}

TEST(SampleRoad, ThreeBedsForThreeMinutesFromMonitorToClientAndDatabase) {
    ThreeBedsForThreeMinutes(false);
}

TEST(SampleRoad, ThreeBedsForThreeMinutesOnTheIndexedPath) {
    ThreeBedsForThreeMinutes(true);
}

}  // namespace
