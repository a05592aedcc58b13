/*
 * Writes test patients and records straight into the database. StorePatient inserts one row.
 * StoreRecord inserts the document row, then fills a TBedDocument in memory and lets
 * TDocumentStore save it block by block, and last adds the event and alarm rows. Each step runs
 * only if the one before it succeeded, and the first failure returns false with its reason in the
 * error text.
 */
#include "uStoredRecords.h"

#include <QString>
#include <algorithm>

#include "uBedDocument.h"
#include "uDbConnection.h"
#include "uDocumentStore.h"
#include "uSampleChannels.h"

namespace kvtest {

namespace {

// Upper limit of points offered to one save call; 40000 points are offered as 15000, 15000 and
// 10000 when each call saves all it is given.
constexpr int kStoreChunkPoints = 15000;

// Binds an empty string as SQL NULL, so an unset date or phone is stored as missing and not as
// empty text.
TDbValue TextOrNull(const std::string& text) {
    return text.empty() ? TDbValue(nullptr) : TDbValue(text);
}

// Depends on channel and point alone, so a test can compute the expected value again. The factor 5
// shifts the FHR curves apart: at point 7, channel 1 gives 130 + 12 = 142 and channel 2 gives 130
// + 17 = 147.
std::uint8_t DefaultValue(int channel, int point) {
    if (channel == kChannelToco) return static_cast<std::uint8_t>(point % 50);
    if (channel == kChannelMarks) return 0;
    if (channel >= kChannelAnalgesia1) return static_cast<std::uint8_t>(point % 100);
    return static_cast<std::uint8_t>(130 + (point + 5 * channel) % 20);
}

// Returns false in every case, so a caller can report and leave in one statement; a null error
// pointer drops the text.
bool Failed(std::string* error, const std::string& what, const TDbStatus& status) {
    if (error) *error = what + ": " + status.Describe();
    return false;
}

}  // namespace

bool StorePatient(TDbConnection& conn, const TStoredPatient& p, std::string* error) {
    TDbStatus s = conn.Exec(
        "INSERT INTO patient (p_id, `name`, phone, inpatient_id, outpatient_id, birthday, last_menses, "
        "last_time, create_time, max_times) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {p.PId, p.Name, TextOrNull(p.Phone), TextOrNull(p.InpatientId), TextOrNull(p.OutpatientId),
         TextOrNull(p.Birthday), TextOrNull(p.LastMenses), TextOrNull(p.LastTime), TextOrNull(p.CreateTime),
         p.MaxTimes});
    return s ? true : Failed(error, "patient " + p.PId, s);
}

// Starts no transaction itself, so undoing the rows of a call that failed halfway is up to the
// caller.
bool StoreRecord(TDbConnection& conn, const TStoredRecord& r, std::string* error) {
    TDbStatus s = conn.Exec(
        "INSERT INTO document (doc_id, p_id, times, bed_no, happen_time, monitor_status, deleted, IsCloud, "
        "post_status, `comment`) VALUES (?, ?, ?, ?, ?, 2, ?, ?, ?, ?)",
        {r.DocId, r.PId, r.Times, r.BedNo, r.HappenTime, r.Deleted, r.IsCloud, r.PostStatus,
         TextOrNull(r.Comment)});
    if (!s) return Failed(error, "document " + r.DocId, s);
    // With no points the document row stands without data blocks, but its events and alarms are
    // still inserted.
    if (r.Points > 0) {
        TBedDocument doc(nullptr, nullptr, nullptr);
        if (!doc.StartRecord()) {
            if (error) *error = "the record does not start";
            return false;
        }
        doc.SetDocId(QString::fromStdString(r.DocId));
        doc.SetFhrCount(r.FhrCount);
        doc.SetHasAnalgesia(r.Analgesia);
        const TPointValue value = r.Value ? r.Value : TPointValue(DefaultValue);
        // Points beyond kDocMaxPoints are cut off without an error.
        const int points = std::min(r.Points, kDocMaxPoints);
        for (int i = 0; i < points; ++i) {
            for (int c = 0; c < r.FhrCount; ++c)
                doc.Channels().SetPoint(kChannelFhr1 + c, i, value(kChannelFhr1 + c, i));
            doc.Channels().SetPoint(kChannelToco, i, value(kChannelToco, i));
            doc.Channels().SetPoint(kChannelMarks, i, value(kChannelMarks, i));
            if (r.Analgesia)
                for (int c = 0; c < 3; ++c)
                    doc.Channels().SetPoint(kChannelAnalgesia1 + c, i, value(kChannelAnalgesia1 + c, i));
        }
        // The write position marks the end of the filled points; the loop below saves from the
        // save position up to it.
        doc.SetDocWritePos(points);
        // The loop relies on the save call to move DocSavePos forward. A call that reports success
        // without moving it counts as a failure, since the loop would otherwise never end.
        while (doc.DocSavePos() < points) {
            const int from = doc.DocSavePos();
            if (!TDocumentStore::SaveBufferToCdsDirc(doc, conn, from, std::min(kStoreChunkPoints, points - from)) ||
                doc.DocSavePos() == from) {
                if (error) *error = "the data blocks of " + r.DocId + " were not stored";
                return false;
            }
        }
    }
    // Three events land at points 50, 150 and 250. The positions are not compared with Points, so
    // the caller picks a count that fits the record.
    for (int e = 0; e < r.Events; ++e) {
        s = conn.Exec(
            "INSERT INTO document_event (doc_id, doc_pos, event_type, event_sysid, fhr_no, event_name, happen_time) "
            "VALUES (?, ?, '1', '101', 1, '吸氧', ?)",
            {r.DocId, 50 + 100 * e, r.HappenTime});
        if (!s) return Failed(error, "event", s);
    }
    // Each alarm spans 50 points: the first covers 0 to 50, the second 200 to 250.
    for (int a = 0; a < r.Alarms; ++a) {
        s = conn.Exec(
            "INSERT INTO document_warn (doc_id, fhr_no, doc_pos_begin, doc_pos_end, begin_time, warn_level, "
            "warn_sysid, warn_type, warn_info) VALUES (?, 1, ?, ?, ?, 2, 'fhr_high', '1', '胎心率过高')",
            {r.DocId, 200 * a, 200 * a + 50, r.HappenTime});
        if (!s) return Failed(error, "alarm", s);
    }
    return true;
}

}  // namespace kvtest
