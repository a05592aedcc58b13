#pragma once
// Stored records for the archive's tests: patients, and documents whose data
// blocks are written by the server's own store (TDocumentStore), so the block
// layout has one writer; events and alarms beside them.
#include <cstdint>
#include <functional>
#include <string>

class TDbConnection;

namespace kvtest {

struct TStoredPatient {
    std::string PId;
    std::string Name;
    std::string Phone;
    std::string InpatientId;
    std::string OutpatientId;
    std::string Birthday;    // "yyyy-mm-dd hh:nn:ss", empty: null
    std::string LastMenses;  // the same
    std::string LastTime;    // the same
    std::string CreateTime = "2026-01-02 08:00:00";
    int MaxTimes = 1;
};

// Values of one point of a channel (1-3 FHR, 4 TOCO, 5 marks, 13-15 analgesia).
using TPointValue = std::function<std::uint8_t(int channel, int point)>;

struct TStoredRecord {
    std::string DocId;
    std::string PId;
    int Times = 1;
    int BedNo = 3;
    std::string HappenTime = "2026-03-04 10:00:00";
    int Points = 0;
    int FhrCount = 1;
    bool Analgesia = false;
    int Deleted = 0;
    int IsCloud = 0;
    int PostStatus = 0;
    std::string Comment;
    int Events = 0;  // events every 100 points from point 50
    int Alarms = 0;  // alarms every 200 points
    TPointValue Value;  // empty: a steady pattern (FHR 130-149, TOCO 0-49)
};

// True when the rows went in; error says why not.
bool StorePatient(TDbConnection& conn, const TStoredPatient& patient, std::string* error = nullptr);
bool StoreRecord(TDbConnection& conn, const TStoredRecord& record, std::string* error = nullptr);

}  // namespace kvtest
