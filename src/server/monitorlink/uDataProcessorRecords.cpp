// Real-time, alarm, analgesia and network status records: each real-time
// record ends in the bed's last-real-data ring or, with a point index, in
// the direct ring.
#include <algorithm>
#include <cstring>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uDataProcessorMachine.h"
#include "uLastRealData.h"
#include "uLog.h"
#include "uMonitorItem.h"
#include "uMonitorWire.h"
#include "uServerConfig.h"

namespace {

// Takes at most the first 100 bytes and leaves out the buffer's last byte, so a 40-byte packet is
// dumped as 39 bytes and a 500-byte one as 100.
std::string RecordsFrameDump(const MemNode* buffer) {
    const int n = std::min(buffer->use_size - 1, 100);
    return MonitorLinkHex(buffer->buffer, n);
}
}  // namespace

// Indexes the document table without a range check, so the caller must have tested the bed first:
// the record methods do it with ValidBed, ProcessFrameRecordV1 with a six-bit mask and a test for
// 0.
TBedDocument* TDataProcessorMachine::EnsureBedDocument(int bed) {
    TBedDocument* doc = GetBedDocument(bed);
    if (doc) return doc;
    doc = new TBedDocument(m_Owner->GetBedDocumentOwner(), &m_ServerConfig->dic_warn, m_MemPool);
    // The number is set before the pointer is stored, so a thread that finds the document in the
    // table also finds its bed number.
    doc->SetBedNo(static_cast<std::uint8_t>(bed));
    // Published only once constructed: other threads test the entry for null.
    (*m_BedDocuments)[bed].store(doc, std::memory_order_release);
    KV_LOG_INFO("TDataProcessorMachine::EnsureBedDocument", "bed %d: bed document created", bed);
    return doc;
}

// Returns true when the caller must drop the record. The first record of a bed fixes its kind (6
// for short records, 7 for frame records, 8 for V21), and records of another kind are refused from
// then on: after a 6, an 8 gives true and the stored kind stays 6.
bool TDataProcessorMachine::CheckProtocolVer(TBedDocument* doc, int protocol) {
    if (doc->ProtocolVersion() == 0) doc->SetProtocolVersion(protocol);
    if (doc->ProtocolVersion() == protocol) return false;
    KV_LOG_DEBUG("TDataProcessorMachine::CheckProtocolVer",
                 "bed %d: record kind %d on a bed of kind %d dropped", doc->BedNo(), protocol,
                 doc->ProtocolVersion());
    return true;
}

// Adds the four half-bytes: 0x12 and 0x34 give 1 + 2 + 3 + 4 = 10. The largest sum is 60, so the
// result fits its byte.
std::uint8_t TDataProcessorMachine::NibbleSum(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a >> 4) + (a & 0x0F) + (b >> 4) + (b & 0x0F));
}

// Creates the bed's ring on first use. The kind letter is handed to the ring with the record: 'a'
// for short records, 'b' for frame records, 'c' for V21 and combined ones. A refused record is
// logged and not tried again.
void TDataProcessorMachine::RingWrite(int bed, const MemNode* record, int kind) {
    CreateLastRealData(bed);
    TLastRealData* ring = GetLastRealData(bed);
    if (ring && ring->WriteData(record, kind)) return;
    KV_LOG_WARN("TDataProcessorMachine::RingWrite", "bed %d: record of %d bytes refused by the ring", bed,
                record->use_size);
}

// Chooses the way a record takes to the clients. With a point index it goes out directly and the
// bed's data path becomes 2; without one it waits in the ring, which CircleSendData relays for a
// bed with a document while the path is 1.
void TDataProcessorMachine::PassIndexedOrRing(TBedDocument* doc, const MemNode* record, int bed,
                                              bool testIndex, const char* repeatTag) {
    // The scan is more than a test: it updates the bed's previous index, gap and duplicate mark.
    // It therefore has to run before IsDuplicatePoint, and once per record, since a second scan
    // would find the same index again and mark the record a duplicate.
    if (testIndex && ScanPointIndex(record, 0)) {
        doc->SetDataPath(2);
        if (IsDuplicatePoint(bed)) {
            return;
        }
        // A record that does not fit is counted and logged there.
        (void)PutDataDirect(record, bed);
        return;
    }
    // The path turns to 1 when five ring records have been counted before this one. Until then the
    // records are written to the ring but CircleSendData passes the bed over.
    if (doc->RingRecordCount() >= 5) doc->SetDataPath(1);
    doc->CountRingRecord();
    RingWrite(bed, record, 'c');
}

// Reads the machine number from byte 0, the device type from byte 1 and the bed from byte 4, hence
// the minimum of 5 bytes. The document's machine, connection, device type and online state are
// updated even when the record is then dropped for its kind.
void TDataProcessorMachine::ProcessRealDataV21(const MemNode* record, int connectionId) {
    if (!record || !record->buffer || record->use_size < 5) return;
    const std::uint8_t* r = record->buffer;
    const int bed = r[4];
    if (!ValidBed(bed)) {
        KV_LOG_WARN("TDataProcessorMachine::ProcessRealDataV21",
                    "bed number %d outside 1..201, record dropped", bed);
        return;
    }
    RefreshBedStatus(static_cast<std::uint8_t>(bed), r[1]);
    TBedDocument* doc = EnsureBedDocument(bed);
    doc->SetMachineNo(r[0]);
    doc->SetConnectionId(connectionId);
    doc->SetDeviceType(r[1]);
    doc->SetOnLine(true);
    if (CheckProtocolVer(doc, 8)) return;
    // Device types 0x40 to 0x4F may split their data over two records, so they pass through
    // CombineData, which hands on the joined record itself.
    if ((r[1] & 0xF0) == 0x40) {
        CombineData(record);
        return;
    }
    PassIndexedOrRing(doc, record, bed, true, "TDataProcessorMachine::ProcessRealDataV21");
}

// Joins records that arrive in two parts. A record holding an item with tag 0x20 is the first
// part: its items are stored for the bed and nothing is sent. A record without that tag completes
// it and goes on with the stored items appended; with nothing stored it goes on unchanged.
void TDataProcessorMachine::CombineData(const MemNode* record) {
    if (!record || !record->buffer || record->use_size < 7) return;
    const std::uint8_t* r = record->buffer;
    const int bed = r[4];
    if (!ValidBed(bed)) return;
    const int L = r[2] | (r[3] << 8);
    const int n = r[5];
    // The length field must describe this record; the walk and the copies stay inside it.
    const int size = L + 4;
    // The length field counts from byte 4 to the closing byte, so the record is L + 4 bytes long.
    // At least 3 is needed for the bed, the item count and the closing byte; this also keeps the
    // copy lengths below from going negative.
    if (L < 3 || size > record->use_size) {
        KV_LOG_WARN("TDataProcessorMachine::CombineData",
                    "bed %d: length field %d does not fit the %d-byte record", bed, L, record->use_size);
        return;
    }
    bool partial = false;
    int p = 6;
    // Checks that each item ends inside the record and looks for tag 0x20 on the way. A count that
    // promises more items than the record holds ends the method with the stored part untouched.
    for (int i = 0; i < n; ++i) {
        if (p >= size) return;
        const int tag = r[p];
        if (tag == 0x20) {
            if (p + 1 >= size) return;
            partial = true;
            break;
        }
        int itemTag, length, value;
        if (!MonitorItemAt(r, size, p, itemTag, length, value)) return;
        p = value + length;
        if (p > size) return;
    }
    TCombineBuffer& cb = m_Combine[bed];
    if (partial) {
        // All sub-items without the closing byte; a part that does not fit leaves nothing stored.
        const int keep = L - 3;
        if (keep <= kCombineSize && 6 + keep <= size) {
            std::memcpy(cb.data, r + 6, static_cast<size_t>(keep));
            cb.length = keep;
            cb.count = n;
        } else {
            cb.length = 0;
            cb.count = 0;
        }
        return;
    }
    // Both lengths follow from the stored bytes. With L = 20 the record has 24 bytes, and with 17
    // stored bytes the total is 41: bytes 0 to 22 come from this record, 23 to 39 from the stored
    // part, and 40 is the closing byte. The new length field is 17 + 20 = 37, again the total less
    // 4.
    const int total = cb.length + size;
    if (total > m_CombinedNode.size) return;
    std::uint8_t* c = m_CombinedNode.buffer;
    std::memcpy(c, r, static_cast<size_t>(size - 1));
    std::memcpy(c + size - 1, cb.data, static_cast<size_t>(cb.length));
    c[total - 1] = r[size - 1];  // the completing record's closing byte
    const int combinedLength = cb.length + L;
    c[2] = static_cast<std::uint8_t>(combinedLength & 0xFF);
    c[3] = static_cast<std::uint8_t>(combinedLength >> 8);
    c[5] = static_cast<std::uint8_t>(cb.count + n);
    // This node is a member reused for the next combined record, so its bytes hold good just until
    // then.
    m_CombinedNode.use_size = total;
    TBedDocument* doc = EnsureBedDocument(bed);
    // While the bed's data path is still -1, a combined record is not scanned for a point index
    // and goes to the ring.
    PassIndexedOrRing(doc, &m_CombinedNode, bed, doc->DataPath() != -1, "TDataProcessorMachine::CombineData");
}

// Four bytes are enough to read the bed and create its document; the check byte needs seven. A
// record of 4 to 6 bytes thus leaves a document behind but stores no data.
void TDataProcessorMachine::ProcessShortRecordV1(const MemNode* record) {
    if (!record || !record->buffer || record->use_size < 4) return;
    const std::uint8_t* r = record->buffer;
    const int bed = r[3];
    if (!ValidBed(bed)) {
        KV_LOG_WARN("TDataProcessorMachine::ProcessShortRecordV1",
                    "bed number %d outside 1..201, record dropped", bed);
        return;
    }
    TBedDocument* doc = EnsureBedDocument(bed);
    if (record->use_size < 7) return;
    // Byte 6 must equal the half-byte sum of bytes 1 and 2. A mismatch drops the record before the
    // bed is marked online.
    if (NibbleSum(r[1], r[2]) != r[6]) return;
    doc->SetMachineNo(static_cast<std::uint8_t>(bed));
    doc->SetOnLine(true);
    if (CheckProtocolVer(doc, 6)) return;
    RingWrite(bed, record, 'a');
}

// The bed is the low six bits of byte 6, so it lies between 1 and 63 and needs no ValidBed test:
// 0xC5 means bed 5. Zero is no bed and is ignored.
void TDataProcessorMachine::ProcessFrameRecordV1(const MemNode* record) {
    if (!record || !record->buffer || record->use_size < 7) return;
    const int bed = record->buffer[6] & 0x3F;
    if (bed == 0) return;
    TBedDocument* doc = EnsureBedDocument(bed);
    doc->SetMachineNo(static_cast<std::uint8_t>(bed));
    doc->SetOnLine(true);
    if (CheckProtocolVer(doc, 7)) return;
    RingWrite(bed, record, 'b');
}

// Strips head, tail and byte doubling in place. On success the buffer starts with the signature
// byte 0x16 and use_size is the unpacked length; on failure the buffer is left as it came.
bool TDataProcessorMachine::UnpackFrameV1(MemNode* buffer) {
    if (!buffer || !buffer->buffer) return false;
    std::uint8_t* d = buffer->buffer;
    const int len = buffer->use_size;
    auto fail = [&](const char* text) {
        const std::string dump = RecordsFrameDump(buffer);
        KV_LOG_WARN("TDataProcessorMachine::UnpackFrameV1", "%s%s", text, dump.c_str());
        return false;
    };
    int h = -1;
    for (int i = 0; i + 1 < len; ++i)
        if (d[i] == 0xDD && d[i + 1] == 0xAA) {
            h = i;
            break;
        }
    if (h < 0) return fail("err466:can not find frame head oxdd and oxaa in the packet:");
    if (h + 5 >= len || d[h + 3] != 0x16 || d[h + 4] != 0x28 || d[h + 5] != 0x98)
        return fail("err472:check data head 0x16,0x28,0x98 error:");
    // The tail is looked for behind the signature: bytes before the head may look like one.
    int t = -1;
    // The first match ends the frame. Data cannot imitate the tail as long as 0xDD is doubled: the
    // data bytes 00 DD CC travel as 00 DD DD CC, which does not match.
    for (int i = h + 6; i + 2 < len; ++i)
        if (d[i] == 0x00 && d[i + 1] == 0xDD && d[i + 2] == 0xCC) {
            t = i;
            break;
        }
    if (t < 0) return fail("err491:can not find frame tail 0x00, 0xDD, 0xCC in the packet:");
    int out = 0;
    int run = 0;
    // Writing into the buffer being read works because the output starts at 0 and the input at
    // least 3 bytes further on, so no unread byte is overwritten.
    for (int i = h + 3; i < t; ++i) {
        const std::uint8_t b = d[i];
        if (b == 0xDD) {
            ++run;
            // In a run of 0xDD the first, third and later odd ones are kept: 16 DD DD 05 becomes
            // 16 DD 05, and four in a row become two.
            if (run % 2 == 0) continue;  // the second of a doubled 0xDD
        } else {
            run = 0;
        }
        d[out++] = b;
    }
    buffer->use_size = out;
    return true;
}

void TDataProcessorMachine::ProcessNetSystemStatus(const MemNode* packet) {
    if (!packet || packet->use_size < 9) return;
    const int kind = packet->buffer[7];
    const int detail = packet->buffer[8];
    std::string text;
    switch (kind) {
        case 1:
            if (detail == 1)
                text = "Net system warnning，device condition abnormal：power source is lack of voltage.";
            else if (detail == 2)
                text = "Net system warnning，device condition abnormal：wireless module abnormal.";
            else if (detail == 3)
                text = "Net system warnning，device condition abnormal：RS485 module abnormal.";
            break;
        case 2:
            text = "err1032 Net system warnning，repetitive device address with machine ID " +
                   std::to_string(detail);
            break;
        case 3:
            text =
                "err1036 Net system warnning，illegal data source with machine ID" + std::to_string(detail);
            break;
        case 4:
            text = "err1040 Net system warnning，unreachable destination address with machine ID " +
                   std::to_string(detail);
            break;
        default:
            text = "err1041,unknow command:" + std::to_string(kind);
            break;
    }
}

// Alarms never create a bed document: without one the message is dropped. The document decides
// through ReceiveBedWarn whether clients are told.
void TDataProcessorMachine::ProcessBedWarn(const MemNode* message) {
    if (!message || !message->buffer || message->use_size < 3) return;
    const int bed = message->buffer[2];
    if (!ValidBed(bed)) return;
    TBedDocument* doc = GetBedDocument(bed);
    if (!doc) return;
    {
        KV_AUTOLOCK(doc->DataLock());
        // Columns only, read at start: the lock is never held over a query. A
        // set left closed (columns unknown, logged at start) takes no alarm rows.
        if (doc->CdsDocumentWarn() && !doc->CdsDocumentWarn()->Active())
            if (IMonitorDataModule* module = m_Owner->GetDataModule())
                (void)module->OpenEmptyAlarmDataSet(doc->CdsDocumentWarn());
    }
    int position = 2;
    const bool relay = doc->ReceiveBedWarn(message->buffer, message->use_size, position);
    if (!relay) return;
    TMemNodeHandle out = TakeMemNode(m_MemPool, message->use_size + 2);
    if (!out) return;
    out->buffer[0] = ProtocolByte(TClientClass::Relayed);
    out->buffer[1] = ProtocolByte(TRelayedSub::BedWarn);
    // The message is copied whole behind the two new head bytes, so its bed number moves from byte
    // 2 to byte 4 for the clients.
    std::memcpy(out->buffer + 2, message->buffer, static_cast<size_t>(message->use_size));
    Broadcast(out.Get());
}

// Follows the same path as ProcessBedWarn, without the alarm data set: the bed's document must
// exist and accept the data before it is wrapped in two head bytes and broadcast.
void TDataProcessorMachine::ProcessAnalgesiaData(const MemNode* message) {
    if (!message || !message->buffer || message->use_size < 3) return;
    const int bed = message->buffer[2];
    if (!ValidBed(bed)) return;
    TBedDocument* doc = GetBedDocument(bed);
    if (!doc || !doc->ReceiveAnalgesiaData(message, 2)) return;
    TMemNodeHandle out = TakeMemNode(m_MemPool, message->use_size + 2);
    if (!out) return;
    out->buffer[0] = ProtocolByte(TClientClass::Relayed);
    out->buffer[1] = ProtocolByte(TRelayedSub::AnalgesiaData);
    std::memcpy(out->buffer + 2, message->buffer, static_cast<size_t>(message->use_size));
    Broadcast(out.Get());
}
