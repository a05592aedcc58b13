// Sending new data to clients: the 800 ms ring path, the indexed path, the
// relay step both end in, the keep-alive, and the point-index tracking.
#include <cstring>
#include <exception>

#include "uBedDocument.h"
#include "uClientProtocol.h"
#include "uDataProcessorMachine.h"
#include "uLastRealData.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uMonitorItem.h"
#include "uMonitorWire.h"
#include "uServerConfig.h"

// ---- rings ----

void TDataProcessorMachine::CreateLastRealData(int bed) {
    // The test without the lock keeps the usual call cheap, since RingWrite comes here for every
    // record. The second test, under the lock, stops two threads that both saw null from making
    // two rings for one bed.
    if (!ValidBed(bed) || m_LastRealData[bed].load(std::memory_order_acquire)) return;
    KV_AUTOLOCK(&m_RingCreateLock);
    if (m_OwnedRings[bed]) return;
    m_OwnedRings[bed] = std::make_unique<TLastRealData>(static_cast<std::uint8_t>(bed));
    m_OwnedRings[bed]->SetLog(m_Log);
    // Stored last, with release order, so a reader that gets the pointer through GetLastRealData
    // sees a ring that is built and has its log.
    m_LastRealData[bed].store(m_OwnedRings[bed].get(), std::memory_order_release);
}

// Null means an invalid bed or a bed that has had no ring made yet; callers have to test for it.
TLastRealData* TDataProcessorMachine::GetLastRealData(int bed) const {
    return ValidBed(bed) ? m_LastRealData[bed].load(std::memory_order_acquire) : nullptr;
}

void TDataProcessorMachine::ClearLastRealData(int bed) {
    if (TLastRealData* ring = GetLastRealData(bed)) ring->Clear();
}

// ---- point indexes ----

bool TDataProcessorMachine::IsDuplicatePoint(int bed) const {
    return ValidBed(bed) && m_DuplicatePoint[bed].load();
}

// Walks the record's items until GetPoint accepts one as a point index. The item count stands 5
// bytes after start and the items begin at the next byte. An item that runs past the message ends
// the walk with false, and the record then counts as one without an index.
bool TDataProcessorMachine::ScanPointIndex(const MemNode* message, int start) {
    if (!message || !message->buffer || start < 0) return false;
    const std::uint8_t* d = message->buffer;
    const int len = message->use_size;
    if (start + 5 >= len) return false;
    const int count = d[start + 5];
    int p = start + 6;
    for (int i = 0; i < count; ++i) {
        int tag, length, valueAt;
        if (!MonitorItemAt(d, len, p, tag, length, valueAt)) return false;
        if (valueAt + length > len) return false;
        // GetPoint leaves the bed's state alone for items with another tag, so it can be tried on
        // every item passed.
        if (GetPoint(message, p)) return true;
        p = valueAt + length;
    }
    return false;
}

// Reads a point index and compares it with the bed's previous one to find restarts, gaps and
// repeats. The return value just says that a usable index, zero or above, was found; a repeat also
// returns true and is told apart by IsDuplicatePoint.
bool TDataProcessorMachine::GetPoint(const MemNode* message, int itemOffset) {
    if (!message || !message->buffer || itemOffset < 0) return false;
    const std::uint8_t* d = message->buffer;
    const int len = message->use_size;
    // The record's own bed number, as its document: the index belongs to that record.
    if (len < 5) return false;
    const int bed = d[4];
    if (!ValidBed(bed)) return false;
    // The item is tag 0x1F, one more byte, then the index in four bytes, lowest first: 10 27 00 00
    // is 10000.
    if (itemOffset + 1 >= len || d[itemOffset] != 0x1F) return false;
    const int v = itemOffset + 2;
    if (v + 3 >= len) return false;
    const std::int32_t index = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(d[v]) | (static_cast<std::uint32_t>(d[v + 1]) << 8) |
        (static_cast<std::uint32_t>(d[v + 2]) << 16) | (static_cast<std::uint32_t>(d[v + 3]) << 24));
    // Here -1 stands for no previous index, at the first record or after a restart.
    const int prev = m_PrevIndex[bed];
    TBedDocument* doc = GetBedDocument(bed);

    // A fall of more than 10 counts as a restart: 500 followed by 3 does, 500 followed by 495 does
    // not and merely becomes the new previous index. The difference is taken in 64 bits so that
    // extreme values cannot overflow.
    if (prev != -1 && static_cast<long long>(prev) - index > 10 && index != 0) {
        // The monitor started again: this record ends, the next index is a first one.
        PostToMessageThread(WM_BED_RECORD, bed, 0);
        KV_LOG_INFO("TDataProcessorMachine::GetPoint", "停止 BedNo=%d, m_PrevIndex[BedNo] = %d,index=%d", bed,
                    prev, index);
        KV_LOG_INFO("TDataProcessorMachine::GetPoint", "bedNo = %d,实时数据:%s", bed,
                    MonitorLinkHex(d, len).c_str());
        // The method returns below without remembering this index, so the next record takes the
        // branch for a first index.
        m_PrevIndex[bed] = -1;
        m_DuplicatePoint[bed] = false;
        m_GapLength[bed] = -1;
        if (doc && doc->TransIdle()) {
            RequestDocumentFile(bed);
            doc->BeginTransfer();
        }
        return index >= 0;
    }
    // Steps of 2 to 10 are only noted as a gap, larger ones are also asked for again. From 100 to
    // 105 the gap is 5 and Relay leaves 4 points empty; from 100 to 150 the range starting at 100
    // with 50 points also joins the reprocess list.
    if (prev != -1 && prev > 0 && prev < index) {
        const long long step = static_cast<long long>(index) - prev;
        if (step == 1) {
            m_GapLength[bed] = -1;
        } else {
            m_GapLength[bed] = static_cast<int>(step);
            if (step > 10) {
                RequestDocumentFile(bed);
                if (doc) {
                    doc->BeginTransfer();
                    doc->SetReqStartPos(prev);
                    doc->SetReqEndIndex(index);
                }
                AddReProcess(bed, prev, static_cast<int>(step));
            }
        }
        m_DuplicatePoint[bed] = false;
    } else if (prev != -1 && index != 0 && index == prev) {
        // The same index again: PassIndexedOrRing drops the record on this mark, and the gap is
        // cleared.
        m_DuplicatePoint[bed] = true;
        m_GapLength[bed] = -1;
    } else if (prev == -1 && index >= 10) {
        // A first index of 10 or more means the monitor has earlier points. The request for them
        // is only marked here, because the bed may have no document id yet.
        m_StartPending[bed] = 1;
    }

    // Carries out the marked request once the document has an id other than "0". The mark outlives
    // this call, so a later record can trigger it, and the range then ends at that later index.
    if (m_StartPending[bed] > 0 && doc && doc->GetDocId() != QStringLiteral("0")) {
        int saved;
        {
            KV_AUTOLOCK(doc->DataLock());
            saved = doc->DocSavePos();
        }
        if (saved < 0) saved = 0;
        // The monitor is asked by its own numbering, from the first point not stored.
        const int from = doc->IndexOfPosition(saved);
        RequestDocumentFile(bed);
        doc->BeginTransfer();
        doc->SetReqStartPos(from);
        doc->SetReqEndIndex(index);
        // The count runs up to the current index without including it: from 40 with index 100 asks
        // for 60 points.
        AddReProcess(bed, from, index - from);
        // Ends the mark, so the request goes out once until a new first index sets it again.
        m_StartPending[bed] = -1;
    }
    m_PrevIndex[bed] = index;
    return index >= 0;
}

// ---- relay ----

void TDataProcessorMachine::PostToWindow(std::uint32_t msg, int bed, std::intptr_t lParam) {
    if (!m_Owner->PostToWindow(msg, static_cast<std::uintptr_t>(bed), lParam))
        KV_LOG_WARN_LIMITED("monitor link", "post to window", "TDataProcessorMachine::PostToWindow",
                            "bed %d: message %u (%ld) not posted to the window", bed, msg,
                            static_cast<long>(lParam));
}

void TDataProcessorMachine::PostToMessageThread(std::uint32_t msg, int bed, std::intptr_t lParam) {
    if (!m_Owner->PostToMessageThread(msg, static_cast<std::uintptr_t>(bed), lParam))
        KV_LOG_WARN_LIMITED(
            "monitor link", "post to message thread", "TDataProcessorMachine::PostToMessageThread",
            "bed %d: message %u (%ld) not posted to the message thread", bed, msg, static_cast<long>(lParam));
}

// Without a client server the message is dropped silently.
void TDataProcessorMachine::Broadcast(const MemNode* message) {
    if (IClientBroadcast* clients = m_Owner->GetClientSocketServer()) clients->SendPacketToAllClient(message);
}

// Stores one record and broadcasts it with the position it was stored at. The message holds two
// head bytes, four bytes for the position, then the kind and the record. False is returned when no
// node can be had for the analgesia command, and both callers then end their pass.
bool TDataProcessorMachine::Relay(int bed, TBedDocument* doc, MemNode* message, TRelayPath path) {
    const bool ring = path == TRelayPath::Ring;
    const char* tag = ring ? "TDataProcessorMachine::CircleSendData" : "TDataProcessorMachine::WIFIDataSend";
    // From the store to the broadcast no history block of this bed is built: a client gets the
    // block and the points relayed around it in the order the channels took them.
    std::unique_lock<TCritSec> relayLock(*doc->RelayLock());
    // The skipped points of an index gap stay empty in the channels; the
    // point after them is this record's.
    const int gap = ring ? -1 : m_GapLength[bed].load();
    // What clients are sent is what was stored: the intake decides under the
    // document's intake lock whether the record runs and where the point goes.
    const int number = doc->ReceiveBedData(message, 2, gap > 1 ? gap - 1 : 0);

    // The monitor's own monitoring status.
    if (doc->BedStatus() == 0 && doc->IsRecording()) {
        // Cleared when the monitor itself stops, so the automatic stop can be posted again in the
        // next recording.
        doc->SetAutoStopPosted(false);
        PostToMessageThread(WM_BED_RECORD, bed, 0);
        if (ring) KV_LOG_INFO(tag, "停止状态 bedNo=%d", bed);
    }
    // A start needs three records counted before this one, as CountBedData runs further down. On
    // the indexed path it also waits until no transfer is under way.
    if ((doc->BedStatus() == 1 || doc->BedStatus() == 2) && !doc->IsRecording() && doc->BedDataCount() >= 3 &&
        (ring || doc->TransIdle())) {
        PostToWindow(WM_BED_RECORD, bed, 1);
        if (ring)
            KV_LOG_INFO(tag, "开始监护 bedNo=%d,m_BedStatus=%d,m_bedDataCount=%d", bed, doc->BedStatus(),
                        doc->BedDataCount());
    }
    doc->CountBedData();
    if (doc->AnalgesiaChanged()) {
        doc->SetAnalgesiaChanged(false);
        PostToWindow(WM_BED_ANALGESIA, bed, doc->AnalgesiaState());
    }

    // A negative number means the record was not stored. The automatic start covers beds that have
    // never reported a status: with AutoBeginTime at 10 it takes 11 valid offline points, and 0
    // turns it off.
    if (number < 0) {
        const int begin = m_ServerConfig->AutoBeginTime.load();
        if (!doc->IsRecording() && !doc->BedStatusSeen() && begin > 0 &&
            doc->OffLineDataValidCount() > begin) {
            PostToWindow(WM_BED_RECORD, bed, 1);
            KV_LOG_INFO(tag, "自动开始监护 bedNo=%d,m_OffLineDataValidCount=%d,m_AutoBeginCount=%d", bed,
                        doc->OffLineDataValidCount(), begin);
        }
        return true;  // nothing goes to clients that the record did not store
    }

    const int position = number;
    std::uint8_t* m = message->buffer;
    // Overwrites the four placeholder bytes with the position, lowest byte first: 70000 becomes 70
    // 11 01 00 in hex.
    m[2] = static_cast<std::uint8_t>(position & 0xFF);
    m[3] = static_cast<std::uint8_t>((position >> 8) & 0xFF);
    m[4] = static_cast<std::uint8_t>((position >> 16) & 0xFF);
    m[5] = static_cast<std::uint8_t>((position >> 24) & 0xFF);
    Broadcast(message);
    // Store and broadcast are done, so the lock is given up before the stop handling, which does
    // not depend on their order.
    relayLock.unlock();
    // Data that reached the broadcast makes a keep-alive needless, so its counter starts again
    // from 0 once it is above 3.
    if (m_KeepAliveCount.load() > 3) m_KeepAliveCount = 0;

    // A limit of 0 turns the automatic stop off. The flag keeps the stop from being posted again
    // for the records that arrive until recording has ended.
    if (doc->AutoStopCycles() > 0 && doc->AutoStopCycles() <= position) {
        if (!doc->AutoStopPosted()) {
            doc->SetAutoStopPosted(true);
            PostToMessageThread(WM_BED_RECORD, bed, 0);
            if (ring)
                KV_LOG_INFO(tag, "自动停止 bedNo=%d,m_AutoStopCycles = %d,dwp=%d", bed, doc->AutoStopCycles(),
                            position);
            else
                KV_LOG_INFO(tag, "自动停止 bedNo=%d,m_AutoStopCycles=%d,dwp=%d", bed, doc->AutoStopCycles(),
                            position);
        }
        IMonitorClientProcessor* client = m_Owner->GetClientProcessor();
        // This part is not tied to the flag: device types 0x40 to 0x4F get the command and the
        // status query with each relayed record at or past the limit.
        if ((doc->DeviceType() & 0xF0) == 0x40 && client) {
            TMemNodeHandle command = TakeMemNode(m_MemPool, 15);
            if (!command.Get()) {
                return false;
            }
            client->SendAnalgesiaCommand(bed, 1, command.Get());
            client->QueryAnalgesiaStatus(bed);
        }
    }
    return true;
}

// The eleventh call since the counter was last reset sends ten bytes, 0x01 and nine zeros. If no
// node can be had the counter stays high, so the next call tries again.
void TDataProcessorMachine::KeepAlive() {
    if (m_KeepAliveCount.fetch_add(1) + 1 <= 10) return;
    TMemNodeHandle node = TakeMemNode(m_MemPool, 10);
    if (!node.Get()) return;
    std::memset(node.Get()->buffer, 0, 10);
    node.Get()->buffer[0] = 0x01;
    node.Get()->use_size = 10;
    Broadcast(node.Get());
    m_KeepAliveCount = 0;
}

// One pass over the rings. A bed whose document is not on data path 1 is skipped. A ring without a
// document is still read, but its records go nowhere.
void TDataProcessorMachine::CircleSendData() {
    try {
        for (int bed = 1; bed <= 201; ++bed) {
            TLastRealData* ring = GetLastRealData(bed);
            if (!ring) continue;
            TBedDocument* doc = GetBedDocument(bed);
            if (doc && doc->DataPath() != 1) continue;
            // One record a cycle; a backlog (records that came in a burst) is
            // relayed at once, else the bed's live data would stay late for good.
            // A cycle without a record may only mean a late one: it is held
            // back one cycle, and the late record takes its place. A second
            // quiet cycle is a silence: both get the held point.
            for (int k = 0; k < TLastRealData::kSlotCount; ++k) {
                // Leaves room for the six head bytes that ReadData is told to write behind.
                const int n = ring->GetReadLength() + 6;
                TMemNodeHandle node = TakeMemNode(m_MemPool, n);
                MemNode* msg = node.Get();
                if (!msg) break;
                const std::uint8_t head[6] = {
                    ProtocolByte(TClientClass::Relayed), ProtocolByte(TRelayedSub::RealData), 0, 0, 0, 0};
                std::memcpy(msg->buffer, head, sizeof head);
                if (!ring->ReadData(msg, 6)) {
                    break;
                }
                // Byte 7 is 0 for a record newly read; other values mark the ring handing out its
                // last point again. WIFIDataSend puts a 0 there itself, as its records are always
                // new.
                const bool fresh = msg->use_size > 7 && msg->buffer[7] == 0;
                int times = 1;
                if (fresh) {
                    m_QuietCycles[bed] = 0;
                } else {
                    const int quiet = ++m_QuietCycles[bed];
                    // The first quiet cycle sends nothing, the second sends the held point twice
                    // to make up for it, and from the third on it goes out once a cycle. Three
                    // quiet cycles thus still give three points.
                    times = quiet == 1 ? 0 : quiet == 2 ? 2 : 1;
                }
                for (int t = 0; t < times; ++t)
                    if (doc && !Relay(bed, doc, msg, TRelayPath::Ring)) return;
                // Only a new record with more waiting behind it goes round again; the slot count
                // bounds the loop even if the writer keeps pace.
                if (!fresh || !ring->HasUnread()) break;
            }
        }
        KeepAlive();
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorMachine::CircleSendData", "%s", e.what());
    } catch (...) {
        KV_LOG_ERROR("TDataProcessorMachine::CircleSendData", "抛出异常");
    }
}

// Wraps an indexed record in the same layout the ring path produces, with the kind 'c' and a 0 in
// bytes 6 and 7 and the record from byte 8, so Relay can treat both alike.
void TDataProcessorMachine::WIFIDataSend(const MemNode* record, int bed) {
    if (!record || !record->buffer || record->use_size < 0 || !ValidBed(bed)) return;
    TMemNodeHandle node = TakeMemNode(m_MemPool, record->use_size + 8);
    MemNode* msg = node.Get();
    if (!msg) return;
    const std::uint8_t head[8] = {
        ProtocolByte(TClientClass::Relayed), ProtocolByte(TRelayedSub::RealData), 0, 0, 0, 0, 'c', 0};
    std::memcpy(msg->buffer, head, sizeof head);
    std::memcpy(msg->buffer + 8, record->buffer, static_cast<size_t>(record->use_size));
    msg->use_size = record->use_size + 8;
    TBedDocument* doc = GetBedDocument(bed);
    if (!doc) return;
    if (!Relay(bed, doc, msg, TRelayPath::Indexed)) return;
    KeepAlive();
}
