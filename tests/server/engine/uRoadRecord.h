#pragma once
// A bed's record as the database holds it after a recording through the real
// server, and the checks that it equals what the monitor sent and what a
// client was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "uRecordingRig.h"
#include "uTestDatabase.h"
#include "uWaitUntil.h"

namespace kvsrv {

struct TStoredRecord {
    std::string DocId;
    std::string Fhr, Toco;
    std::string MonitorStatus;
};

inline std::vector<std::vector<std::string>> RoadRows(const kvtest::ScratchDatabase& db,
                                                      const std::string& sql) {
    MYSQL* c = db.Connect();
    auto rows = kvtest::QueryRows(c, sql);
    mysql_close(c);
    return rows;
}

// The bed's records that hold points (their ids).
inline std::vector<std::string> RecordsWithPoints(const kvtest::ScratchDatabase& db, int bed) {
    std::vector<std::string> ids;
    for (const auto& row :
         RoadRows(db, "SELECT d.doc_id FROM document d WHERE d.bed_no = '" + std::to_string(bed) +
                          "' AND EXISTS (SELECT 1 FROM document_data x WHERE x.doc_id = d.doc_id)"))
        ids.push_back(row[0]);
    return ids;
}

// The bed's record that holds points, with its channels joined chunk by chunk;
// no id when there is not exactly one.
inline TStoredRecord StoredRecord(const kvtest::ScratchDatabase& db, int bed) {
    TStoredRecord r;
    const std::vector<std::string> ids = RecordsWithPoints(db, bed);
    if (ids.size() != 1) return r;
    r.DocId = ids[0];
    r.MonitorStatus =
        RoadRows(db, "SELECT monitor_status FROM document WHERE doc_id = '" + r.DocId + "'")[0][0];
    for (const auto& row : RoadRows(db, "SELECT data_type, doc_data FROM document_data WHERE doc_id = '" +
                                            r.DocId + "' ORDER BY order_no, data_type")) {
        if (row[0] == "1") r.Fhr += row[1];
        if (row[0] == "4") r.Toco += row[1];
    }
    return r;
}

// Waits until the bed's one record is stopped and stored; its contents.
inline TStoredRecord StoppedRecord(const kvtest::ScratchDatabase& db, int bed) {
    TStoredRecord r;
    kvtest::WaitUntil(
        [&] {
            r = StoredRecord(db, bed);
            return !r.DocId.empty() && r.MonitorStatus != "1";
        },
        20000);
    return r;
}

// Takes the client's messages until it holds a relayed point for each point
// the beds' stored records hold: the last points may leave the server after
// its stop echo. A generous bound; the comparisons after it tell what is wrong.
inline void TakeRelayedPoints(TClientView& view, kvtest::TScriptedClient& client,
                              const std::map<int, TStoredRecord>& records) {
    kvtest::WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            for (const auto& [bed, r] : records)
                if (view.Positions[bed].size() < r.Fhr.size()) return false;
            return true;
        },
        20000);
}

// Where the stored channel begins in what the monitor sent; npos when it is no unbroken piece of it.
inline size_t OffsetInSent(const std::string& sent, const std::string& stored) {
    return stored.empty() ? std::string::npos : sent.find(stored);
}

// The FHR values as numbers, for messages that show where two channels differ.
inline std::string RoadNumbers(const std::string& bytes) {
    std::string text;
    for (char b : bytes) text += std::to_string(static_cast<std::uint8_t>(b)) + " ";
    return text;
}

// The client was sent each point of the record once, in order, at the
// position it is stored at (numbers 1..stored) and with its stored value,
// nothing more.
inline void ExpectRelayedAsStored(const TClientView& view, int bed, const std::string& storedFhr) {
    SCOPED_TRACE("bed " + std::to_string(bed) + " relayed");
    ASSERT_TRUE(view.Positions.count(bed));
    const std::vector<int>& positions = view.Positions.at(bed);
    const std::string& fhr = view.Fhr.at(bed);
    ASSERT_EQ(positions.size(), fhr.size());
    std::string relayed;
    for (size_t i = 0; i < positions.size(); ++i) {
        ASSERT_EQ(positions[i], static_cast<int>(i) + 1)
            << "message " << i << ": a point twice, out of order or left out";
        relayed += fhr[i];
    }
    EXPECT_EQ(RoadNumbers(relayed), RoadNumbers(storedFhr));
}

}  // namespace kvsrv
