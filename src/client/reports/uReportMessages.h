#pragma once
// The report messages that the runner (command 8) and the maintenance
// window (command 7) exchange with the server, and the query slots they
// share: the requests as bytes, their sending in a buffer of the packet
// allocator, and the loading of a reply's rows into a dataset.
#include <QByteArray>
#include <QString>
#include <cstdint>

struct MemNode;
class TClientDataSet;
class TMemPool;
class TSocketClient;

namespace reportmsg {

constexpr std::uint8_t kTableLoad = 1, kSaveChanges = 2, kRunStatement = 3, kLookup = 4;
constexpr int kSlots = 100;  // query slots by sort_no, 1 to 99 used

// The report dataset's user name of a slot: "frxDBDataSet" + sort_no.
QString SlotName(int sortNo);
bool InSlotRange(int sortNo);
QString OpenDataFailure();

// 2, command, 1, table, flag, id (int32 little-endian), one byte unused.
QByteArray TableRequest(std::uint8_t command, int tableId, int flag, int reportId);
// 2, command, 3, sort_no, the text in UTF-16LE.
QByteArray QueryRequest(std::uint8_t command, int sortNo, const QString& text);

// Sends the message through the link; false (logged under tag) when it is
// longer than the link sends, no buffer is free or the link does not take it.
bool Send(TMemPool* pool, TSocketClient* link, const QByteArray& message, const char* tag);
// The reply's rows from byte from into the dataset, which is closed first.
void LoadReply(TClientDataSet& dataSet, const MemNode* message, int from, const char* tag);

}  // namespace reportmsg
