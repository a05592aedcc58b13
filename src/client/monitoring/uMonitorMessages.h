#pragma once
// The requests a monitoring window sends for its bed: bed commands, the
// relay to the bedside unit, the dataset requests of the live bed and of a
// stopped copy, and change sets. Each is built in a buffer of the packet
// pool; the caller sends it and the handle gives it back on every way out.
#include <cstdint>

#include "uClientProtocol.h"
#include "uMemPool.h"

class TBedDocument;
class TClientDataSet;

namespace MonitorMessages {

// Relay kinds of a unit command.
enum TUnitRelayKind : std::uint8_t {
    kRelayUnitItem = 19,
    kRelayUnitControl = 20,
    kRelayAnalgesia = 21,
};

// Unit items (kind, length, content) a window sends.
enum TUnitItemKind : std::uint8_t {
    kItemBedNumber = 3,
    kItemSoundVolume = 21,
    kItemTocoZero = 35,
};

// Tables of the dataset requests and replies.
enum TTableId : std::uint8_t {
    kTablePatient = 10,
    kTableDocument = 11,
    kTableIdCreate = 13,
    kTableDocumentWarn = 14,
    kTableBpList = 15,
    kTableDocumentEvent = 17,
    kTableAnalyseEvent = 18,
    kTableBaseAnalyse = 19,
    kTablePartogram = 27,
    kTablePartogramTime = 28,
    kTablePartogramPoint = 29,
    kTableDispatch = 38,
};

// [2,3,5,bed,command,0].
TMemNodeHandle DocumentCommand(TMemPool* pool, std::uint8_t bed, TBedCommand command);
// [2,3,5,bed,3,minutes u32]: the document's automatic stop in minutes.
TMemNodeHandle AutoStopTime(TMemPool* pool, TBedDocument& doc);
// [2,3,5,bed,4,1,minutes i32]: sets the bed's automatic stop (0: none).
TMemNodeHandle SetAutoStopMinutes(TMemPool* pool, std::uint8_t bed, std::int32_t minutes);
// [2,3,4,bed]: the bed's history block.
TMemNodeHandle HistoryRequest(TMemPool* pool, std::uint8_t bed);
// [2,3,5,bed,2,0x81,kind,bed,n+2,0,1,payload,sum]: n + 12 bytes; the sum is
// the 8-bit sum of the 1 before the payload and the payload.
TMemNodeHandle UnitRelay(TMemPool* pool, std::uint8_t bed, std::uint8_t kind, const std::uint8_t* payload,
                         int n);
// [2,9,1,slot,table,key u32,0]: a dataset of a stopped copy.
TMemNodeHandle StoppedDatasetRequest(TMemPool* pool, std::uint8_t slot, std::uint8_t table, std::int32_t key);

// A change set message [2,3,2,bed,table] + the packed change set of ds. The
// dataset is posted first when it is being edited.
struct TChangeSet {
    TMemNodeHandle Message;
    // False when the dataset holds no change: nothing to send.
    bool HasChanges = false;
};
TChangeSet DatasetChangeSet(TMemPool* pool, std::uint8_t bed, std::uint8_t table, TClientDataSet& ds);

}  // namespace MonitorMessages
