// Start, stop and change of bed end to end: scripted clients and a scripted
// monitor on loopback, the real database.
#include <gtest/gtest.h>

#include "uBedServiceRig.h"
#include "uCommon.h"
#include "uMemoryStream.h"

using kvbedtest::Bytes;
using kvbedtest::TBedServiceRig;

namespace {

// Upper limit for waits that should succeed. Checks that something does not arrive pass shorter
// times of their own, because they have to sit out the whole time when all is well.
constexpr int kBedWaitMs = 5000;

// Sends FHR and TOCO records for about ms while the bed's points grow.
void Feed(TBedServiceRig& rig, kvmon::TMonitorConnection& mon, std::uint8_t bed, int ms,
          std::vector<Bytes> extra = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::uint8_t fhr = 130;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<Bytes> items = {kvmon::FhrItem({fhr}), kvmon::TocoItem(20)};
        items.insert(items.end(), extra.begin(), extra.end());
        // The extra items go into each packet, so a status passed in is repeated about every 20
        // ms, as a monitor would repeat it.
        mon.Send(kvmlt::RealTimePacket(bed, rig.Index(bed), items));
        // Runs from 130 to 150 and starts again, so neighbouring values differ and a lost or
        // swapped point shows up in the byte comparison of the stored record.
        fhr = static_cast<std::uint8_t>(fhr == 150 ? 130 : fhr + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Leaves one unsaved row in each of two datasets of the running record, for the stop to write. The
// lock is held over both appends, so that the service's own threads can't move the datasets'
// cursors between Append and Post.
void AppendPendingRows(TBedDocument* doc) {
    KV_AUTOLOCK(doc->DataLock());
    // Read once under the lock, so both rows carry the same position.
    const int pos = doc->DocWritePos();
    TClientDataSet* w = doc->CdsDocumentWarn();
    w->Append();
    w->FieldByName("doc_id")->SetAsString(doc->GetDocId());
    w->FieldByName("fhr_no")->SetAsInteger(1);
    w->FieldByName("doc_pos_begin")->SetAsInteger(pos);
    w->FieldByName("warn_sysid")->SetAsString("pending_row");
    w->Post();
    TClientDataSet* bp = doc->CdsDocumentBPList();
    bp->Append();
    bp->FieldByName("doc_id")->SetAsString(doc->GetDocId());
    bp->FieldByName("doc_pos")->SetAsInteger(pos);
    bp->FieldByName("sbp")->SetAsInteger(120);
    bp->Post();
}

int Count(TBedServiceRig& rig, const std::string& sql) {
    // Meant for SELECT COUNT(*), which returns one row even when nothing matches. A query without
    // rows would make the [0][0] access invalid.
    return std::stoi(rig.Rows(sql)[0][0]);
}

}  // namespace

TEST(BedCommands, ClientStartAndStopOfBed7ReachEveryClientAndStoreTheRecord) {
    TBedServiceRig rig("bedcmd");
    auto c1 = rig.LoggedInClient();
    auto c2 = rig.LoggedInClient();
    ASSERT_TRUE(c1 && c2);
    auto mon = rig.Monitor(7);
    ASSERT_TRUE(mon);

    // A connection that has not logged in starts nothing.
    kvtest::TScriptedClient stranger;
    ASSERT_TRUE(stranger.Connect(rig.Service->Port()));
    ASSERT_TRUE(stranger.Send({2, 3, 5, 7, 1, 0}));
    // The logged-in client is the witness here: a started bed 7 would send it a status frame.
    EXPECT_FALSE(c1->WaitForPrefix({2, 3, 1, 7}, 500));
    EXPECT_FALSE(rig.Doc(7)->IsRecording());

    ASSERT_TRUE(c1->Send({2, 3, 5, 7, 1, 0}));
    // Both clients are checked because the status frames and the echo go to everyone, not just to
    // the sender.
    for (auto* c : {c1.get(), c2.get()}) {
        ASSERT_TRUE(c->WaitForPrefix({2, 3, 1, 7, 10}, kBedWaitMs));
        ASSERT_TRUE(c->WaitForPrefix({2, 3, 1, 7, 11}, kBedWaitMs));
        ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 1, 0}; }, kBedWaitMs));
    }
    TBedDocument* doc = rig.Doc(7);
    const std::string docId = doc->GetDocId().toStdString();
    // The id is needed for the row queries below, so the test ends here if the bed has none.
    ASSERT_NE(docId, "0");
    EXPECT_EQ(rig.Rows("SELECT monitor_status, p_id, bed_no FROM document WHERE doc_id = '" + docId + "'")[0],
              (std::vector<std::string>{"1", "1000", "7"}));

    Feed(rig, *mon, 7, 900);
    // The points are taken over on the service's side, so the test waits for ten of them and does
    // not rely on Feed's duration.
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return doc->DocWritePos() >= 10; }, kBedWaitMs));
    // A start of a recording bed does nothing.
    ASSERT_TRUE(c1->Send({2, 3, 5, 7, 1, 0}));
    AppendPendingRows(doc);

    // The automatic stop time: set to 90 minutes, asked back; command 4 without its 1 is ignored.
    ASSERT_TRUE(c1->Send({2, 3, 5, 7, 4, 1, 90, 0, 0, 0}));
    ASSERT_TRUE(c1->Send({2, 3, 5, 7, 4, 0, 10, 0, 0, 0}));
    ASSERT_TRUE(c1->Send({2, 3, 5, 7, 3}));
    EXPECT_TRUE(
        c1->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 3, 90, 0, 0, 0}; }, kBedWaitMs));
    // 90 minutes are 5400 seconds, and at 1.25 cycles a second that makes 6750.
    EXPECT_EQ(doc->AutoStopCycles(), 6750);
    doc->SetAutoStopCycles(0);
    // The copy of the running record: its history block, packed.
    ASSERT_TRUE(c1->Send({2, 3, 4, 7}));
    auto copy = c1->WaitForPrefix({2, 3, 4, 7}, kBedWaitMs);
    ASSERT_TRUE(copy);
    TMemoryStream block;
    // The first four bytes are the frame's header and bed number; only what follows is packed.
    block.Write(copy->Bytes.data() + 4, static_cast<int>(copy->Bytes.size() - 4));
    // Writing leaves the position at the end, so it goes back to the start before unpacking. The
    // stream then holds the unpacked block.
    block.SetPosition(0);
    DecompressStream(&block);
    ASSERT_GE(block.Size(), 12);
    EXPECT_EQ(block.Memory()[0], 1) << "recording";

    // The second client stops what the first one started: a recording does not belong to the
    // client that began it.
    ASSERT_TRUE(c2->Send({2, 3, 5, 7, 0, 0}));
    for (auto* c : {c1.get(), c2.get()})
        ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 0, 0}; }, kBedWaitMs));
    EXPECT_FALSE(doc->IsRecording());
    EXPECT_EQ(rig.Rows("SELECT monitor_status FROM document WHERE doc_id = '" + docId + "'")[0][0], "2");
    // One stop runs the analysis once, as the final one.
    EXPECT_EQ(rig.Analysis.Calls.load(), 1);
    EXPECT_EQ(rig.Analysis.LastFinal.load(), 1);

    // Every point of the record is stored, byte for byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Nothing is fed any more, so this count stands for both the byte comparison and the check of
    // the save position.
    const int points = doc->DocWritePos();
    // The record is stored in chunks, and joining them by order_no restores the sequence of
    // points. Type 1 is compared with channel 1 of the document.
    auto chunks = rig.Rows("SELECT HEX(doc_data) FROM document_data WHERE doc_id = '" + docId +
                           "' AND data_type = 1 ORDER BY order_no");
    std::string stored;
    for (auto& r : chunks) stored += r[0];
    std::string expected;
    char hex[3];
    for (int i = 0; i < points; ++i) {
        // The cast keeps each point at two digits. A negative char would be widened to something
        // like FFFFFF8C, and the three-byte buffer would cut that to FF. With the cast, 140 gives
        // 8C.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<std::uint8_t>(doc->Channels().Point(1, i)));
        expected += hex;
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(doc->DocSavePos(), points);
    // The rows added since the last save and the final analysis' event.
    EXPECT_EQ(
        Count(rig, "SELECT COUNT(*) FROM document_warn WHERE warn_sysid = 'pending_row' AND doc_id = '" +
                       docId + "'"),
        1);
    EXPECT_EQ(Count(rig, "SELECT COUNT(*) FROM document_bp_list WHERE doc_id = '" + docId + "'"), 1);
    EXPECT_EQ(Count(rig, "SELECT COUNT(*) FROM document_analyse_event WHERE doc_id = '" + docId + "'"), 1);

    // The start while recording was not echoed; a second stop does nothing again.
    ASSERT_TRUE(c1->Send({2, 3, 5, 7, 0, 0}));
    // Collects for a fixed time and then looks for both echoes, so an answer to the earlier
    // surplus start would be found here too.
    const auto later = c1->Collect(600);
    for (const auto& m : later) {
        EXPECT_FALSE(m.Bytes == (Bytes{2, 3, 5, 7, 1, 0}));
        EXPECT_FALSE(m.Bytes == (Bytes{2, 3, 5, 7, 0, 0}));
    }
    EXPECT_EQ(rig.Analysis.Calls.load(), 1);

    // Too short: passes the router, dropped.
    ASSERT_TRUE(c1->Send({2, 3, 5, 7, 1}));
    // The five bytes hold the start command but no flag, so they can't be decoded. A start would
    // have sent a status frame for bed 7.
    EXPECT_FALSE(c1->WaitForPrefix({2, 3, 1, 7}, 500));
}

TEST(BedCommands, StopWhoseRowCannotBeMarkedIsNotEchoedAndRetriedLater) {
    TBedServiceRig rig("bedcmdfail");
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    auto mon = rig.Monitor(7);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(c->Send({2, 3, 5, 7, 1, 0}));
    ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 1, 0}; }, kBedWaitMs));
    TBedDocument* doc = rig.Doc(7);
    const std::string docId = doc->GetDocId().toStdString();

    std::string error;
    // With the table renamed, the update of the row fails while the database connection itself
    // keeps working.
    ASSERT_TRUE(rig.Exec("RENAME TABLE document TO document_away;", &error)) << error;
    ASSERT_TRUE(c->Send({2, 3, 5, 7, 0, 0}));
    EXPECT_FALSE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 0, 0}; }, 1500));
    EXPECT_TRUE(doc->IsRecording()) << "the bed goes on recording";
    // Marking the row comes before the final analysis and the echo, so a failed mark leaves
    // neither behind.
    EXPECT_EQ(rig.Analysis.Calls.load(), 0);

    ASSERT_TRUE(rig.Exec("RENAME TABLE document_away TO document;", &error)) << error;
    // The same frame works now because the failed stop left the bed recording; on a stopped bed it
    // would do nothing.
    ASSERT_TRUE(c->Send({2, 3, 5, 7, 0, 0}));
    ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 0, 0}; }, kBedWaitMs));
    EXPECT_EQ(rig.Rows("SELECT monitor_status FROM document WHERE doc_id = '" + docId + "'")[0][0], "2");
}

TEST(BedCommands, MonitorsOwnStatusStartsAndStopsTheRecord) {
    TBedServiceRig rig("bedcmdmon");
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    auto mon = rig.Monitor(7);
    ASSERT_TRUE(mon);
    TBedDocument* doc = rig.Doc(7);
    // At most 40 rounds of 100 ms, about four seconds, ending as soon as the status has taken
    // effect.
    for (int round = 0; round < 40 && !doc->IsRecording(); ++round)
        Feed(rig, *mon, 7, 100, {kvmon::StatusItem(2)});
    ASSERT_TRUE(c->WaitForPrefix({2, 3, 1, 7, 11}, kBedWaitMs));
    // The flag is 1 in commands the server makes itself, while the clients in these tests send 0.
    // That tells this echo from the answer to a client.
    ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 1, 1}; }, kBedWaitMs));
    const std::string docId = doc->GetDocId().toStdString();
    EXPECT_EQ(rig.Rows("SELECT monitor_status FROM document WHERE doc_id = '" + docId + "'")[0][0], "1");

    for (int round = 0; round < 40 && doc->IsRecording(); ++round)
        Feed(rig, *mon, 7, 100, {kvmon::StatusItem(0)});
    ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 7, 0, 1}; }, kBedWaitMs));
    EXPECT_EQ(rig.Rows("SELECT monitor_status FROM document WHERE doc_id = '" + docId + "'")[0][0], "2");
    // The monitor repeats its stop while the server works: only one stop ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.Analysis.Calls.load(), 1);
}

TEST(BedCommands, ChangeOfBedContinuesAStoppedRecordOnAnotherBed) {
    TBedServiceRig rig("bedcmdmove");
    std::string error;
    // Taken before the rows are inserted, so the measured time is never shorter than the time the
    // record has aged since then.
    const auto inserted = std::chrono::steady_clock::now();
    // Stopped records of bed 4: "12" 30 minutes old with 200 stored points;
    // "13" three days old; "14" a minute old but with more points than a minute holds.
    ASSERT_TRUE(rig.Exec(
        "INSERT INTO document (doc_id, p_id, bed_no, happen_time, monitor_status) VALUES "
        "('12', '1000', 4, NOW() - INTERVAL 30 MINUTE, 2), ('13', '1000', 4, NOW() - INTERVAL 3 DAY, 2), "
        "('14', '1000', 4, NOW() - INTERVAL 1 MINUTE, 2);"
        "INSERT INTO document_data (doc_id, data_type, order_no, doc_data) VALUES "
        "('12', 1, 1, REPEAT(CHAR(140), 120)), ('12', 1, 2, REPEAT(CHAR(141), 80)), "
        "('12', 4, 1, REPEAT(CHAR(20), 120)), ('12', 4, 2, REPEAT(CHAR(21), 80)), "
        "('14', 1, 1, REPEAT(CHAR(140), 200));",
        &error))
        << error;
    auto c1 = rig.LoggedInClient();
    auto c2 = rig.LoggedInClient();
    ASSERT_TRUE(c1 && c2);
    auto mon = rig.Monitor(9);
    ASSERT_TRUE(mon);
    TBedDocument* doc = rig.Doc(9);

    // Unknown, too old, and before the stored points: refused, nothing written.
    for (const char* id : {"999", "13", "14"}) {
        Bytes m = {2, 3, 5, 9, 10, 0, 4};
        // Each ASCII character followed by a zero byte is UTF-16LE: "13" becomes 31 00 33 00.
        for (const char* p = id; *p; ++p) m.insert(m.end(), {static_cast<std::uint8_t>(*p), 0});
        ASSERT_TRUE(c1->Send(m));
        EXPECT_FALSE(c1->WaitForPrefix({2, 3, 5, 9}, 800)) << id;
        EXPECT_FALSE(doc->IsRecording()) << id;
    }
    // Counts the whole table, so a move event written under any id would be seen.
    EXPECT_EQ(Count(rig, "SELECT COUNT(*) FROM document_event"), 0);

    ASSERT_TRUE(c1->Send({2, 3, 5, 9, 10, 0, 4, 0x31, 0x00, 0x32, 0x00}));
    for (auto* c : {c1.get(), c2.get()}) {
        ASSERT_TRUE(c->WaitForPrefix({2, 3, 1, 9, 10}, kBedWaitMs));
        ASSERT_TRUE(c->WaitForPrefix({2, 3, 1, 9, 11}, kBedWaitMs));
        // The echo is the request with its command changed from 10 to 1; the source bed and the id
        // stay, so clients can tell which record goes on.
        ASSERT_TRUE(
            c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 9, 1, 0, 4, 0x31, 0x00, 0x32, 0x00}; },
                       kBedWaitMs));
    }
    EXPECT_TRUE(doc->IsRecording());
    EXPECT_EQ(doc->GetDocId(), QStringLiteral("12"));
    // The bed takes over the stored length and the number of the last chunk, 120 + 80 points in
    // two chunks. The write position has already moved on to the present, so the points from 200
    // on still count as unsaved.
    EXPECT_EQ(doc->DocSavePos(), 200);
    EXPECT_EQ(doc->DocSaveNo(), 2);
    EXPECT_EQ(doc->Channels().Point(1, 0), 140);
    // The first and the last stored point come from different chunks, so both have been loaded.
    EXPECT_EQ(doc->Channels().Point(1, 199), 141);
    EXPECT_EQ(doc->Channels().Point(kChannelToco, 150), 21);
    const int pos = std::stoi(rig.Rows("SELECT doc_pos FROM document_event WHERE doc_id = '12'")[0][0]);
    // 30 minutes are 2250 points; the test's own seconds add 1.25 points each.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - inserted).count();
    // One point of slack below 2250 for rounding.
    EXPECT_GE(pos, 2249);
    // If the test has taken 4 seconds so far, the limit is 2251 + 5 + 1 = 2257.
    EXPECT_LE(pos, 2251 + static_cast<int>(seconds * 1.25) + 1);
    EXPECT_GE(doc->DocWritePos(), pos);
    EXPECT_EQ(
        rig.Rows(
            "SELECT event_name, event_type, event_sysid, fhr_no FROM document_event WHERE doc_id = '12'")[0],
        (std::vector<std::string>{"【4】-->【9】", "7", "7", "0"}));
    // The row itself moves from bed 4 to bed 9 and is marked as recording again; no second record
    // is made.
    EXPECT_EQ(rig.Rows("SELECT monitor_status, bed_no FROM document WHERE doc_id = '12'")[0],
              (std::vector<std::string>{"1", "9"}));

    // A bed that records takes no change of bed.
    ASSERT_TRUE(c1->Send({2, 3, 5, 9, 10, 0, 4, 0x31, 0x00, 0x32, 0x00}));
    EXPECT_FALSE(c1->WaitForPrefix({2, 3, 5, 9}, 600));
    // The refused request must not stay behind as pending, or a later start of this bed could pick
    // it up.
    EXPECT_FALSE(rig.Commands->HasPendingChangeBed(9));
}

TEST(BedCommands, DeferredChangeOfBedOfAUnitControlledBedMarksItsRow) {
    TBedServiceRig rig("bedcmddefer");
    std::string error;
    ASSERT_TRUE(
        rig.Exec("INSERT INTO document (doc_id, p_id, bed_no, happen_time, monitor_status) VALUES "
                 "('21', '1000', 4, NOW() - INTERVAL 10 MINUTE, 2);",
                 &error))
        << error;
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    auto mon = rig.Monitor(9);
    ASSERT_TRUE(mon);
    TBedDocument* doc = rig.Doc(9);
    doc->SetBedStatusSeen(true);  // the unit reports its own bed status
    // Drops what the monitor has received up to now, so the search below sees only packets sent
    // after the request.
    mon->TakeReceived();
    ASSERT_TRUE(c->Send({2, 3, 5, 9, 10, 0, 4, 0x32, 0x00, 0x31, 0x00}));
    // Only the start record goes to the unit; the move waits for its report.
    ASSERT_TRUE(kvmlt::WaitUntil(
        [&] {
            for (const Bytes& p : kvmon::CutPackets(mon->Received()))
                if (p.size() == 20 &&
                    Bytes(p.begin() + 10, p.end()) == Bytes{0x81, 0x14, 9, 5, 0, 1, 5, 1, 2, 9})
                    return true;
            return false;
        },
        kBedWaitMs));
    // Until the unit reports, clients get no echo and the move is only remembered.
    EXPECT_FALSE(c->WaitForPrefix({2, 3, 5, 9}, 500));
    EXPECT_TRUE(rig.Commands->HasPendingChangeBed(9));

    // The unit's report arrives as the server's start.
    EXPECT_TRUE(rig.ServerCommand(9, 1, 1));
    EXPECT_EQ(doc->GetDocId(), QStringLiteral("21"));
    EXPECT_FALSE(rig.Commands->HasPendingChangeBed(9));
    EXPECT_EQ(rig.Rows("SELECT monitor_status, bed_no FROM document WHERE doc_id = '21'")[0],
              (std::vector<std::string>{"1", "9"}));
}
