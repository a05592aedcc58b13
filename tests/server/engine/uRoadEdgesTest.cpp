// The road of a sample at its edges, through the real server: monitors whose
// records come late or not at all for a while, and a server killed during a
// recording and started again. The stored record is what the monitors sent,
// with a held point only for a real silence, and clients were sent the same.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "uRecordingRig.h"
#include "uRoadRecord.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

using namespace kvsrv;

constexpr int kScriptedCycles = 40;

// Every fourth cycle late, by 100 to 700 ms in turn.
TCyclePlan LateEveryFewCycles(int cycle) {
    static const int kLate[] = {100, 250, 400, 550, 700};
    TCyclePlan plan;
    if (cycle % 4 == 1) plan.LateMs = kLate[(cycle / 4) % 5];
    return plan;
}

// Three cycles without a record, from the tenth on.
TCyclePlan SilentForThreeCycles(int cycle) {
    TCyclePlan plan;
    plan.Silent = cycle >= 10 && cycle < 13;
    return plan;
}

struct TEdgeBed {
    const char* Name;
    int Bed;
    bool Indexed;
    TCyclePlan (*Plan)(int);
    int Held;  // held points the record gets where the monitor was silent
};

// The ring relays once a relay cycle, so only it holds a point for a silence;
// the indexed path relays each record as it comes.
const TEdgeBed kEdgeBeds[] = {
    {"ring, late", 1, false, LateEveryFewCycles, 0},
    {"indexed, late", 2, true, LateEveryFewCycles, 0},
    {"ring, silent", 3, false, SilentForThreeCycles, 3},
    {"indexed, silent", 4, true, SilentForThreeCycles, 0},
};

// One monitor of its own per bed, each on its own connection.
struct TEdgeMonitor {
    const TEdgeBed& Case;
    TScriptedBeds Beds;
    std::unique_ptr<TMonitorPlayer> Player;
    std::atomic<long long> SilentFrom{-1};  // samples sent before the silence
    size_t Recorded = 0;                    // samples sent while monitoring

    TEdgeMonitor(const TEdgeBed& c, int port)
        : Case(c), Beds(c.Bed, 1, 40 + static_cast<std::uint32_t>(c.Bed), c.Indexed) {
        Player = std::make_unique<TMonitorPlayer>(Beds, port, 1000);
    }
};

TEST(RoadEdges, LateAndSilentMonitorsStoreAndRelayExactlyWhatWasSent) {
    kvtest::ScratchDatabase db("srvedges");
    TServerProgram server("edges");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));

    std::vector<std::unique_ptr<TEdgeMonitor>> monitors;
    for (const TEdgeBed& c : kEdgeBeds) {
        monitors.push_back(std::make_unique<TEdgeMonitor>(c, server.Settings().MachinePort));
        ASSERT_TRUE(monitors.back()->Player->Connected()) << c.Name;
    }
    TClientView view;
    // Every record runs (the start comes after about 20 records) and shows the relay's ticks.
    ASSERT_TRUE(WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            for (const auto& m : monitors)
                if (view.Positions[m->Case.Bed].size() < 8) return false;
            return true;
        },
        90000))
        << server.LogText();
    // Each monitor sends in the middle of the server's relay cycle: a record up to
    // 400 ms late still comes in its own cycle, a later one in the next.
    for (const auto& m : monitors) {
        TEdgeMonitor* edge = m.get();
        edge->Player->Script(
            view.RelayTick(edge->Case.Bed), TMonitorPlayer::kPeriodMs / 2, [edge](int cycle) {
                const TCyclePlan plan = edge->Case.Plan(cycle);
                if (plan.Silent && edge->SilentFrom < 0)
                    edge->SilentFrom = static_cast<long long>(edge->Beds.SentCount(edge->Case.Bed));
                return plan;
            });
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            for (const auto& m : monitors)
                if (m->Player->ScriptedCycles() < kScriptedCycles) return false;
            return true;
        },
        (kScriptedCycles + 30) * TMonitorPlayer::kPeriodMs));
    for (const auto& m : monitors) {
        m->Recorded = m->Beds.SentCount(m->Case.Bed);
        m->Player->EndRecording();
    }
    // The monitors say monitoring has ended; the server stops each bed.
    const bool stopped = WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            for (const auto& m : monitors)
                if (!view.Stops[m->Case.Bed]) return false;
            return true;
        },
        60000);
    for (const auto& m : monitors) m->Player->Stop();
    ASSERT_TRUE(stopped) << server.LogText();
    std::map<int, TStoredRecord> records;
    for (const auto& m : monitors) records[m->Case.Bed] = StoppedRecord(db, m->Case.Bed);
    TakeRelayedPoints(view, client, records);

    for (const auto& m : monitors) {
        const TEdgeBed& c = m->Case;
        SCOPED_TRACE(c.Name);
        const TStoredRecord& r = records[c.Bed];
        ASSERT_FALSE(r.DocId.empty()) << server.LogText();
        // What was sent, with the last sample before the silence held for each silent cycle.
        std::string fhr = m->Beds.SentFhr(c.Bed);
        std::string toco = m->Beds.SentToco(c.Bed);
        size_t silence = fhr.size();
        if (c.Held > 0) {
            ASSERT_GT(m->SilentFrom.load(), 0);
            silence = static_cast<size_t>(m->SilentFrom.load());
            fhr.insert(silence, static_cast<size_t>(c.Held), fhr[silence - 1]);
            toco.insert(silence, static_cast<size_t>(c.Held), toco[silence - 1]);
        }
        const size_t offset = OffsetInSent(fhr, r.Fhr);
        ASSERT_NE(offset, std::string::npos) << "stored FHR is no unbroken piece of what was sent:\n"
                                             << RoadNumbers(r.Fhr) << "\nsent:\n"
                                             << RoadNumbers(fhr);
        EXPECT_EQ(RoadNumbers(r.Toco), RoadNumbers(toco.substr(offset, r.Fhr.size())));
        EXPECT_LE(offset, 30u);
        EXPECT_GE(offset + r.Fhr.size(), m->Recorded + static_cast<size_t>(c.Held));
        ExpectRelayedAsStored(view, c.Bed, r.Fhr);
        // The held points went out marked as held, where the silence was.
        std::string held;
        for (size_t i = 0; i < view.Repeat[c.Bed].size(); ++i)
            if (view.Repeat[c.Bed][i] == 9) held += std::to_string(i + 1) + " ";
        std::string expected;
        for (int k = 0; k < c.Held; ++k) expected += std::to_string(silence - offset + 1 + k) + " ";
        EXPECT_EQ(held, expected);
    }
}

// The stored points that carry a sample (TOCO 0..100; a point without one holds 255).
bool HasSample(const TStoredRecord& r, size_t i) {
    return static_cast<std::uint8_t>(r.Toco[i]) != 255;
}

// FHR and TOCO of each point side by side, so a piece is found by both values.
std::string PointPairs(const std::string& fhr, const std::string& toco) {
    std::string pairs;
    for (size_t i = 0; i < fhr.size() && i < toco.size(); ++i) pairs += {fhr[i], toco[i]};
    return pairs;
}

// The first point at or after point `from` where the points begin; npos for none.
size_t FindPoints(const std::string& pairs, const std::string& points, size_t from) {
    for (size_t at = pairs.find(points, 2 * from); at != std::string::npos; at = pairs.find(points, at + 1))
        if (at % 2 == 0) return at / 2;
    return std::string::npos;
}

// Fresh real-time messages of the bed the client holds.
long FreshMessages(TClientView& view, int bed) {
    return std::count(view.Repeat[bed].begin(), view.Repeat[bed].end(), '\0');
}

// Records until some of the bed's record is saved and some points more are
// not, then kills the server: the record's id and the points it had saved.
void RecordThenKill(TServerProgram& server, const kvtest::ScratchDatabase& db, int bed, std::string& docId,
                    size_t& saved) {
    kvtest::TScriptedClient before;
    ASSERT_TRUE(before.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(before.Login("admin", "admin"));
    TClientView view;
    ASSERT_TRUE(WaitUntil(
        [&] {
            view.Take(before.Collect(200));
            const TStoredRecord r = StoredRecord(db, bed);
            docId = r.DocId;
            saved = r.Fhr.size();
            return !docId.empty() && saved >= 10 && view.Positions[bed].size() >= saved + 5;
        },
        120000))
        << server.LogText();
    ASSERT_TRUE(server.Signal(SIGKILL));
    ASSERT_EQ(server.WaitExit(20000), 128 + SIGKILL);
}

// Starts the killed server again with a client logged in (the monitor goes on
// sending and connects again once the server is back), and waits until that
// client holds 25 new points of the bed.
void RestartUntilTwentyFiveNewPoints(TServerProgram& server, int bed, kvtest::TScriptedClient& after,
                                     TClientView& view) {
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    ASSERT_TRUE(after.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(after.Login("admin", "admin"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            view.Take(after.Collect(100));
            return FreshMessages(view, bed) >= 25;
        },
        90000))
        << server.LogText();
}

// The monitor says monitoring has ended and the server stops the bed: the
// samples the monitor took up to the end of monitoring.
size_t EndMonitoring(TServerProgram& server, TMonitorPlayer& monitor, TScriptedBeds& beds, int bed,
                     kvtest::TScriptedClient& client, TClientView& view) {
    const size_t recorded = beds.SentCount(bed);
    monitor.EndRecording();
    const bool stopped = WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            return view.Stops[bed] > 0;
        },
        60000);
    monitor.Stop();
    EXPECT_TRUE(stopped) << server.LogText();
    return recorded;
}

TEST(RoadEdges, KillNineDuringRecordingTheSameRecordGoesOnInOrder) {
    constexpr int kBed = 5;
    kvtest::ScratchDatabase db("srvkill");
    TServerProgram server("kill");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    TScriptedBeds beds(kBed, 1, 17);
    TMonitorPlayer monitor(beds, server.Settings().MachinePort, 1000);
    ASSERT_TRUE(monitor.Connected());
    std::string docId;
    size_t saved = 0;
    // Recording, some of it saved and some points more not saved yet.
    RecordThenKill(server, db, kBed, docId, saved);
    if (HasFatalFailure()) return;
    kvtest::TScriptedClient after;
    TClientView view;
    RestartUntilTwentyFiveNewPoints(server, kBed, after, view);
    if (HasFatalFailure()) return;
    const size_t recorded = EndMonitoring(server, monitor, beds, kBed, after, view);
    if (HasFailure()) return;
    // The same record went on: one record of the bed, the one saved before the kill.
    const TStoredRecord r = StoppedRecord(db, kBed);
    ASSERT_EQ(r.DocId, docId) << server.LogText();
    // The restarted server's recovery says how many points the kill left without values.
    EXPECT_NE(server.LogText().find("points without values"), std::string::npos) << server.LogText();
    // The client of the restarted server came in after the saved points: it is sent the
    // points from there on, so it waits for the last of them.
    kvtest::WaitUntil(
        [&] {
            view.Take(after.Collect(100));
            const std::vector<int>& p = view.Positions[kBed];
            return !p.empty() && static_cast<size_t>(p.back()) >= r.Fhr.size();
        },
        20000);
    ASSERT_EQ(r.Toco.size(), r.Fhr.size());
    // No sample out of order: the stored samples are what was sent, in two unbroken pieces
    // (before the kill and after the restart), the second later than the first; between
    // them lie the points the kill left without values.
    const std::string sent = PointPairs(beds.SentFhr(kBed), beds.SentToco(kBed));
    const std::string stored = PointPairs(r.Fhr, r.Toco);
    size_t from = 0;
    int pieces = 0;
    for (size_t i = 0; i < r.Fhr.size();) {
        if (!HasSample(r, i)) {
            ++i;
            continue;
        }
        size_t length = 0;
        size_t at = std::string::npos;
        for (size_t found; i + length < r.Fhr.size() && HasSample(r, i + length); ++length) {
            found = FindPoints(sent, stored.substr(2 * i, 2 * (length + 1)), from);
            if (found == std::string::npos) break;
            at = found;
        }
        ASSERT_NE(at, std::string::npos)
            << "the sample at " << i << " was not sent after the one before it:\n"
            << RoadNumbers(r.Fhr) << "\n"
            << RoadNumbers(r.Toco) << "\nsent:\n"
            << RoadNumbers(beds.SentFhr(kBed));
        from = at + length;
        ++pieces;
        i += length;
    }
    EXPECT_EQ(pieces, 2) << RoadNumbers(r.Fhr) << "\n" << RoadNumbers(r.Toco);
    // The second piece runs to the end of monitoring.
    EXPECT_GE(from, recorded);
    // The client of the restarted server was sent the stored points from where it came in.
    const std::vector<int>& positions = view.Positions[kBed];
    ASSERT_FALSE(positions.empty());
    EXPECT_GT(static_cast<size_t>(positions.front()), saved);
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) {
            ASSERT_EQ(positions[i], positions[i - 1] + 1) << "message " << i;
        }
        ASSERT_LE(static_cast<size_t>(positions[i]), r.Fhr.size());
        EXPECT_EQ(static_cast<std::uint8_t>(view.Fhr[kBed][i]),
                  static_cast<std::uint8_t>(r.Fhr[static_cast<size_t>(positions[i] - 1)]))
            << "position " << positions[i];
    }
}

}  // namespace

namespace {

// A monitor that numbers its points and was on before the record began: the
// server starts the record some twenty points in (it takes the monitor's
// status after twenty records), so the record's position 0 is its index 21 or so.
constexpr std::uint32_t kIndexedSeed = 19;

// The stored record of such a bed: a value at every point, one unbroken piece
// of the monitor's own record (nothing twice, shifted or left empty) from
// where the record began up to the end of monitoring, and the record's start
// index names where that piece begins.
void ExpectStoredAsTheMonitorRecorded(const kvtest::ScratchDatabase& db, TScriptedBeds& beds, int bed,
                                      size_t recorded, const TStoredRecord& r) {
    ASSERT_FALSE(r.DocId.empty());
    ASSERT_EQ(r.Toco.size(), r.Fhr.size());
    for (size_t i = 0; i < r.Fhr.size(); ++i)
        ASSERT_TRUE(HasSample(r, i)) << "point " << i << " holds no value:\n"
                                     << RoadNumbers(r.Fhr) << "\n"
                                     << RoadNumbers(r.Toco);
    const std::string sent = PointPairs(beds.SentFhr(bed), beds.SentToco(bed));
    const size_t at = FindPoints(sent, PointPairs(r.Fhr, r.Toco), 0);
    ASSERT_NE(at, std::string::npos)
        << "the stored record is no unbroken piece of what the monitor recorded:\n"
        << RoadNumbers(r.Fhr) << "\nrecorded:\n"
        << RoadNumbers(beds.SentFhr(bed));
    EXPECT_GE(at, 10u) << "the record began well after the monitor's numbering";
    EXPECT_GE(at + r.Fhr.size(), recorded) << "the record ends before monitoring did";
    // The sample taken at offset `at` carries index at + 1.
    const auto start = RoadRows(db, "SELECT start_index FROM document WHERE doc_id = '" + r.DocId + "'");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0][0], std::to_string(at + 1));
}

// Each real-time message a client was sent carries the value stored at its position.
void ExpectRelayedAtStoredPositions(const TClientView& view, int bed, const TStoredRecord& r) {
    ASSERT_TRUE(view.Positions.count(bed));
    const std::vector<int>& positions = view.Positions.at(bed);
    ASSERT_FALSE(positions.empty());
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) {
            ASSERT_GT(positions[i], positions[i - 1]) << "message " << i;
        }
        ASSERT_GE(positions[i], 1);
        ASSERT_LE(static_cast<size_t>(positions[i]), r.Fhr.size()) << "message " << i;
        EXPECT_EQ(static_cast<std::uint8_t>(view.Fhr.at(bed)[i]),
                  static_cast<std::uint8_t>(r.Fhr[static_cast<size_t>(positions[i] - 1)]))
            << "position " << positions[i];
    }
}

}  // namespace

TEST(RoadEdges, KillNineWhileAMonitorAheadOfTheRecordSendsKeepsTheRecordPointForPoint) {
    constexpr int kBed = 6;
    kvtest::ScratchDatabase db("srvkillix");
    TServerProgram server("killix");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    TScriptedBeds beds(kBed, 1, kIndexedSeed, true);
    TMonitorPlayer monitor(beds, server.Settings().MachinePort, 1000);
    ASSERT_TRUE(monitor.Connected());
    monitor.AnswerTransfers();
    std::string docId;
    size_t saved = 0;
    RecordThenKill(server, db, kBed, docId, saved);
    if (HasFatalFailure()) return;
    // The monitor records on; the restarted server fetches what it missed from the monitor's record.
    kvtest::TScriptedClient after;
    TClientView view;
    RestartUntilTwentyFiveNewPoints(server, kBed, after, view);
    if (HasFatalFailure()) return;
    const size_t recorded = EndMonitoring(server, monitor, beds, kBed, after, view);
    if (HasFailure()) return;
    const TStoredRecord r = StoppedRecord(db, kBed);
    ASSERT_EQ(r.DocId, docId) << server.LogText();
    ExpectStoredAsTheMonitorRecorded(db, beds, kBed, recorded, r);
    ExpectRelayedAtStoredPositions(view, kBed, r);
}

TEST(RoadEdges, ThirtySecondLinkCutOfAMonitorAheadOfTheRecordKeepsTheRecordPointForPoint) {
    constexpr int kBed = 7;
    constexpr int kCutCycles = 38;  // 30 s
    kvtest::ScratchDatabase db("srvcutix");
    TServerProgram server("cutix");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));
    TScriptedBeds beds(kBed, 1, kIndexedSeed + 1, true);
    TMonitorPlayer monitor(beds, server.Settings().MachinePort, 1000);
    ASSERT_TRUE(monitor.Connected());
    monitor.AnswerTransfers();
    TClientView view;
    ASSERT_TRUE(WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            return view.Positions[kBed].size() >= 15;
        },
        90000))
        << server.LogText();
    monitor.CutLink(kCutCycles);
    ASSERT_TRUE(WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            return !monitor.LinkCut() && monitor.Reconnects() >= 1;
        },
        (kCutCycles + 20) * TMonitorPlayer::kPeriodMs))
        << server.LogText();
    const long beforeBack = FreshMessages(view, kBed);
    ASSERT_TRUE(WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            return FreshMessages(view, kBed) >= beforeBack + 20;
        },
        60000))
        << server.LogText();
    const size_t recorded = EndMonitoring(server, monitor, beds, kBed, client, view);
    if (HasFailure()) return;
    const TStoredRecord r = StoppedRecord(db, kBed);
    ExpectStoredAsTheMonitorRecorded(db, beds, kBed, recorded, r);
    ExpectRelayedAtStoredPositions(view, kBed, r);
}
