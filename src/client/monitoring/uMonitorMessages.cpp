/*
 * Builds byte packets in pool buffers and hands them back without sending them. The builders share
 * one pattern: take a node of the exact size, return the empty handle if there is none, then fill
 * in the bytes. Numbers of four bytes go low byte first. DatasetChangeSet also works on its
 * dataset, posting an open edit before it packs the changes.
 */
#include "uMonitorMessages.h"

#include <cstring>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uCommonFun.h"
#include "uMemoryStream.h"

namespace MonitorMessages {

namespace {

// The value is made unsigned before shifting, so negative numbers keep their two's complement
// bytes: 300 gives 44, 1, 0, 0 and -1 gives four times 255.
void PutMonitorMsgInt32(unsigned char* to, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(value) >> (8 * i));
}

}  // namespace

TMemNodeHandle DocumentCommand(TMemPool* pool, std::uint8_t bed, TBedCommand command) {
    TMemNodeHandle node = TakeMemNode(pool, 6);
    if (!node) return node;
    const unsigned char bytes[6] = {2, 3, 5, bed, ProtocolByte(command), 0};
    std::memcpy(node->buffer, bytes, sizeof bytes);
    return node;
}

TMemNodeHandle AutoStopTime(TMemPool* pool, TBedDocument& doc) {
    TMemNodeHandle node = TakeMemNode(pool, 9);
    if (node) doc.MakeAutoStopTimePacket(node.Get());
    return node;
}

TMemNodeHandle SetAutoStopMinutes(TMemPool* pool, std::uint8_t bed, std::int32_t minutes) {
    TMemNodeHandle node = TakeMemNode(pool, 10);
    if (!node) return node;
    unsigned char* b = node->buffer;
    const unsigned char head[6] = {2, 3, 5, bed, 4, 1};
    std::memcpy(b, head, sizeof head);
    const auto value = static_cast<std::uint32_t>(minutes);
    for (int i = 0; i < 4; ++i) b[6 + i] = static_cast<unsigned char>(value >> (8 * i));
    return node;
}

TMemNodeHandle HistoryRequest(TMemPool* pool, std::uint8_t bed) {
    TMemNodeHandle node = TakeMemNode(pool, 4);
    if (!node) return node;
    const unsigned char bytes[4] = {2, 3, 4, bed};
    std::memcpy(node->buffer, bytes, sizeof bytes);
    return node;
}

TMemNodeHandle UnitRelay(TMemPool* pool, std::uint8_t bed, std::uint8_t kind, const std::uint8_t* payload,
                         int n) {
    // The length byte holds n + 2, so 253 is the largest payload: it gives 255, and 254 would wrap
    // to 0. A null payload is accepted only with n = 0.
    if (n < 0 || (n > 0 && !payload) || n > 253) return {};
    TMemNodeHandle node = TakeMemNode(pool, n + 12);
    if (!node) return node;
    unsigned char* b = node->buffer;
    b[0] = 2;
    b[1] = 3;
    b[2] = 5;
    b[3] = bed;
    b[4] = ProtocolByte(TBedCommand::MachineData);
    b[5] = 0x81;
    b[6] = kind;
    b[7] = bed;
    b[8] = static_cast<unsigned char>(n + 2);
    b[9] = 0;
    b[10] = 1;
    if (n > 0) std::memcpy(b + 11, payload, static_cast<size_t>(n));
    unsigned char sum = 0;
    // For the payload 21, 1, 60 the packet has 15 bytes, the length byte is 5, and the sum 1 + 21
    // + 1 + 60 = 83 goes into the last byte, b[14].
    for (int i = 10; i <= 10 + n; ++i) sum = static_cast<unsigned char>(sum + b[i]);
    b[11 + n] = sum;
    return node;
}

TMemNodeHandle StoppedDatasetRequest(TMemPool* pool, std::uint8_t slot, std::uint8_t table,
                                     std::int32_t key) {
    TMemNodeHandle node = TakeMemNode(pool, 10);
    if (!node) return node;
    unsigned char* b = node->buffer;
    b[0] = 2;
    b[1] = 9;
    b[2] = 1;
    b[3] = slot;
    b[4] = table;
    PutMonitorMsgInt32(b + 5, key);
    b[9] = 0;
    return node;
}

TChangeSet DatasetChangeSet(TMemPool* pool, std::uint8_t bed, std::uint8_t table, TClientDataSet& ds) {
    TChangeSet result;
    // Posting comes before the count is read, so that a row still being edited is part of the
    // change set.
    if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Post();
    if (!ds.Active() || ds.ChangeCount() == 0) return result;
    // Set before the node is taken: HasChanges with an empty Message tells the caller that changes
    // exist but no buffer was available.
    result.HasChanges = true;
    TMemoryStream stream;
    VariantToStream(ds.DeltaPacket(), &stream);
    CompressStream(&stream, 1);
    // The size is read after compression, as the stream then holds the packed bytes that are
    // copied.
    const int packed = static_cast<int>(stream.Size());
    result.Message = TakeMemNode(pool, 5 + packed);
    if (!result.Message) return result;
    unsigned char* b = result.Message->buffer;
    b[0] = 2;
    b[1] = 3;
    b[2] = 2;
    b[3] = bed;
    b[4] = table;
    if (packed > 0) std::memcpy(b + 5, stream.Memory(), static_cast<size_t>(packed));
    return result;
}

}  // namespace MonitorMessages
