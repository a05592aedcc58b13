// Construction, threads, packet head, per-bed sequence and version-2
// reassembly, version-1 packets and the address announcement.
#include "uDataProcessorMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "uBedDocument.h"
#include "uCircleThread.h"
#include "uLastRealData.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMonitorWire.h"
#include "uSocketServerMachine.h"

namespace {
// Takes framed packets apart and brings them to the record handlers. DoMachineDataProcess picks by
// command byte, ProcessDataPacket by version byte; both versions then decode into m_DataPacket,
// check it against the bed's TBedSequence and gather segments in that bed's buffer. A finished
// version-2 message is routed by its second byte in DispatchMessageV2, while a version-1 frame is
// unpacked by HandFrameV1. ClosePacket ends a message, finished or given up, and sets what the bed
// must send next. The rest builds the shared tables and starts and stops the worker threads.
constexpr int kMachineRecordScratch = TDataProcessorMachine::kMaxMessage + 8;
// 4096 + 4008 = 8104 bytes, which stays below the 8192 of kDirectRecordMax, so a record that fits
// this scratch also fits the direct sender's buffer.
constexpr int kMachineCombinedScratch = TDataProcessorMachine::kCombineSize + kMachineRecordScratch;
}  // namespace

TDataProcessorMachine::TDataProcessorMachine(IMonitorLinkOwner* owner, const TMonitorLinkTimings& timings)
    : m_Owner(owner), m_Timings(timings) {
    // The owner's parts are checked once here, and the other methods use m_MemPool, m_ServerConfig
    // and m_BedDocuments without testing them again. The window, client and socket parts are not
    // required and are tested at each use.
    if (!owner || !owner->GetMemPool() || !owner->GetServerConfig() || !owner->GetBedDocuments())
        throw std::runtime_error("TDataProcessorMachine Create Error.");
    m_MemPool = owner->GetMemPool();
    m_Log = TLog::GetInstance();
    m_ServerConfig = owner->GetServerConfig();
    m_BedDocuments = owner->GetBedDocuments();

    // Both tables are indexed by the bed number itself, so a number must pass ValidBed before it
    // is used on them.
    m_Sequence = std::make_unique<TBedSequence[]>(kBedTableSize);
    m_Combine = std::make_unique<TCombineBuffer[]>(kBedTableSize);
    m_RecordBytes = std::make_unique<std::uint8_t[]>(kMachineRecordScratch);
    // The node only wraps memory held by m_RecordBytes. It does not come from the pool and must
    // not be given back to it.
    m_RecordNode = MemNode{m_RecordBytes.get(), kMachineRecordScratch, 0, 1, nullptr};
    m_CombinedBytes = std::make_unique<std::uint8_t[]>(kMachineCombinedScratch);
    m_CombinedNode = MemNode{m_CombinedBytes.get(), kMachineCombinedScratch, 0, 1, nullptr};
    for (int i = 0; i < kBedTableSize; ++i) {
        // GetPrevIndex and GetGapLength also answer -1 for a bed number out of range, so a caller
        // cannot tell that from a bed without any index yet.
        m_PrevIndex[i] = -1;
        m_GapLength[i] = -1;
        m_StartPending[i] = -1;
        m_DuplicatePoint[i] = false;
    }
}

TDataProcessorMachine::~TDataProcessorMachine() {
    // Workers first: they call into this object.
    m_SendData.reset();
    m_CheckBedStatus.reset();
    m_SendHeartDataToMachine.reset();
    {
        // The flag changes under the ring lock. Otherwise the direct thread could test it, miss
        // the notification just before going to sleep, and hold up the join until its idle
        // time-out.
        KV_AUTOLOCK(&m_DirectLock);
        m_DirectRunning = false;
    }
    m_DirectWake.notify_all();
    // Not joinable when StartThreads was never called.
    if (m_DirectThread.joinable()) m_DirectThread.join();
}

// A second call does nothing, since m_SendData is already set. The workers capture this object, so
// it has to outlive them; the destructor sees to that.
void TDataProcessorMachine::StartThreads() {
    if (m_SendData) return;
    m_SendData = std::make_unique<TMyThread>(0, m_Timings.sendPeriodMs, m_Timings.sendStepMs);
    m_SendData->SetOnExecute([this] { CircleSendData(); });
    m_SendData->SetName("SendData");
    m_CheckBedStatus = std::make_unique<TMyThread>(0, m_Timings.statusPeriodMs, m_Timings.statusStepMs);
    m_CheckBedStatus->SetOnExecute([this] { OnBedStatusTimer(); });
    m_CheckBedStatus->SetName("CheckBedStatus");
    m_SendHeartDataToMachine =
        std::make_unique<TMyThread>(0, m_Timings.heartPeriodMs, m_Timings.heartPeriodMs);
    m_SendHeartDataToMachine->SetOnExecute([this] {
        // The pointer is read anew on every beat, so SetCommands may be called after the threads
        // have started; until then a beat does nothing.
        if (IMonitorLinkCommands* commands = m_Commands.load()) commands->SendHeartDataToMachine();
    });
    m_SendHeartDataToMachine->SetName("SendHeartDataToMachine");
    // Set before the thread is made, because the loop tests it first and would end at once if it
    // were still false.
    m_DirectRunning = true;
    m_DirectThread = std::thread([this] { SendDataDirectLoop(); });
    // The name must be the one the loop passes to Heartbeat.
    if (IThreadWatchdog* watchdog = GetThreadWatchdog()) watchdog->Register("SendDataDirect", 1000);
}

// Gives null both for a number outside the table and for a bed without a document, so callers need
// only one test. The acquire load makes the contents of a document visible once another thread has
// published it with a release store.
TBedDocument* TDataProcessorMachine::GetBedDocument(int bed) const {
    if (bed < 0 || bed >= kBedTableSize) return nullptr;
    return (*m_BedDocuments)[bed].load(std::memory_order_acquire);
}

// With no commands part set the request is logged and lost; it is not kept for later.
void TDataProcessorMachine::AddReProcess(int bed, int start, int count) {
    if (IMonitorLinkCommands* commands = m_Commands.load())
        commands->AddReProcess(bed, start, count);
    else
        KV_LOG_DEBUG("TDataProcessorMachine::AddReProcess", "bed %d: %d points from %d not re-requested", bed,
                     count, start);
}

void TDataProcessorMachine::RequestDocumentFile(int bed) {
    if (IMonitorLinkCommands* commands = m_Commands.load())
        commands->RequestDocumentFile(bed);
    else
        KV_LOG_DEBUG("TDataProcessorMachine::RequestDocumentFile", "bed %d: record file not requested", bed);
}

// ---- packets ----

void TDataProcessorMachine::DoMachineDataProcess(const MemNode* packet, int connectionId) {
    // Byte 3 holds the command, so anything shorter cannot be sorted.
    if (!packet || !packet->buffer || packet->use_size < 4) return;
    try {
        const std::uint8_t* d = packet->buffer;
        switch (d[3]) {
            case 0x84:
                if (!CheckPacketHead(packet)) {
                    return;
                }
                ProcessDataPacket(packet, connectionId);
                break;
            case 0x81:
            // Known commands that need no work here; they are listed so that they do not raise the
            // warning for unknown ones.
            case 0x82:
            case 0x83:
            case 0x85:
            case 0x86:
                break;
            default:
                KV_LOG_WARN_PEER("unknown command", "TDataProcessorMachine::DoMachineDataProcess",
                                 "unknown command 0x%02x dropped", d[3]);
                break;
        }
    } catch (const std::exception& e) {
        // Stops an exception from one packet here, so the packet thread goes on with the next.
        KV_LOG_ERROR("TDataProcessorMachine::DoMachineDataProcess", "%s", e.what());
    }
}

bool TDataProcessorMachine::CheckPacketHead(const MemNode* packet) {
    // Byte 4 is missing, so there is nothing to compare. Such a packet passes here and is dropped
    // by the length test in ProcessDataPacket.
    if (packet->use_size < 5) return true;
    const std::uint8_t* d = packet->buffer;
    // The address stands twice in the head, at bytes 1 and 4, and both must agree, as they do in
    // the packet that SendAddressPacket builds.
    if (d[4] == d[1]) return true;
    char text[64];
    std::snprintf(text, sizeof text, "接收地址0x%02X与目标地址0x%02X不一致;", d[4], d[1]);
    const std::string dump = MonitorLinkHex(d, packet->use_size);
    KV_LOG_WARN_PEER("bad packet head", "TDataProcessorMachine::CheckPacketHead", "Packet head is wrong:%s%s",
                     text, dump.c_str());
    return false;
}

void TDataProcessorMachine::ProcessDataPacket(const MemNode* packet, int connectionId) {
    if (packet->use_size < 7) return;
    // Byte 6 tells the packet's kind; other values are dropped without a log line.
    switch (packet->buffer[6]) {
        case 0:
            ProcessDataPacketV1(packet);
            break;
        case 1:
            ProcessDataPacketV2(packet, connectionId);
            break;
        case 0x13:
            ProcessNetSystemStatus(packet);
            break;
        default:
            break;
    }
}

// Overwrites the single m_DataPacket, which CheckPacketSequence, ClosePacket and
// ProcessRealTimeMessage read afterwards. It must run before them, and not again until the packet
// is done with.
void TDataProcessorMachine::FillDataPacket(const MemNode* packet) {
    ReadDataPacket(packet->buffer, packet->use_size, m_DataPacket);
}

// Places the packet against what the bed should send next. After packet 7 is closed the bed
// expects index 8, segment 0; segments 0 and 1 of packet 8 move the expected segment to 2. If
// segment 1 then comes again in a version-2 message it is a Repeat, while segment 3 is OutOfOrder.
// The start of a message is tested first, so there the packet index does not matter, and only
// later segments must match it.
TDataProcessorMachine::TSequence TDataProcessorMachine::CheckPacketSequence(int bed) {
    TBedSequence& s = m_Sequence[bed];
    if (m_DataPacket.segmentID == 0 && s.m_expectedSegmentID == 0) {
        s.storedBytes = 0;
        return TSequence::Accepted;  // a message may start with any packet index
    }
    if (m_DataPacket.packetIndex == s.m_expectedPacketID && m_DataPacket.segmentID == s.m_expectedSegmentID)
        return TSequence::Accepted;
    if (m_DataPacket.packetIndex == s.lastPacketIndex && m_DataPacket.segmentID == s.lastSegment)
        return TSequence::Repeat;
    return TSequence::OutOfOrder;
}

// Sets the bed to expect the packet after the current one and forgets any partly gathered message.
// The index wraps as a byte does: after 255 comes (255 + 1) % 256 = 0.
void TDataProcessorMachine::ClosePacket(int bed) {
    TBedSequence& s = m_Sequence[bed];
    s.m_expectedPacketID = (m_DataPacket.packetIndex + 1) % 256;
    s.m_expectedSegmentID = 0;
    s.storedBytes = 0;
    s.lastPacketIndex = m_DataPacket.packetIndex;
    s.lastSegment = m_DataPacket.segmentID;
    // Starts at -1 because lastSegment counts from 0: with lastSegment 2, three stored segments
    // bring it to 0, 1 and 2, and the message is whole.
    s.receivedSegments = -1;
}

void TDataProcessorMachine::ProcessDataPacketV2(const MemNode* packet, int connectionId) {
    if (packet->use_size < 11) return;
    FillDataPacket(packet);
    const int bed = m_DataPacket.machineID;
    // Must come before m_Sequence is indexed with the number from the packet.
    if (!ValidBed(bed)) {
        KV_LOG_WARN_PEER("bad machine id", "TDataProcessorMachine::ProcessDataPacketV2",
                         "machine id %d outside 1..201, packet dropped", bed);
        return;
    }
    TBedSequence& s = m_Sequence[bed];
    const TSequence verdict = CheckPacketSequence(bed);
    if (verdict != TSequence::Accepted) {
        KV_LOG_DEBUG("TDataProcessorMachine::ProcessDataPacketV2 ",
                     "machineID=%d,m_DataPacket.packetIndex=%d,m_expectedPacketID[MachineID]=%d,"
                     "m_DataPacket.segmentID=%d,m_expectedSegmentID[machineID]=%d %s",
                     bed, m_DataPacket.packetIndex, s.m_expectedPacketID, m_DataPacket.segmentID,
                     s.m_expectedSegmentID, verdict == TSequence::Repeat ? "包重复" : "包错误");
        // A repeat leaves the gathered segments alone, so the message can still be finished. A gap
        // cannot be filled, so the partial message is given up.
        if (verdict == TSequence::OutOfOrder) ClosePacket(bed);
        return;
    }
    // Noted before the segment is stored, so that the same segment sent again is recognised as a
    // repeat.
    s.lastPacketIndex = m_DataPacket.packetIndex;
    s.lastSegment = m_DataPacket.segmentID;
    if (m_DataPacket.segmentID <= m_DataPacket.lastSegment) {
        const int n = m_DataPacket.payloadLength;
        // A segment that would pass 4000 bytes, say 200 after 3900, is not copied or counted.
        // storedBytes still grows to 4100, so no later segment fits either, receivedSegments stays
        // below lastSegment and the message is never dispatched.
        if (s.storedBytes + n <= kMaxMessage) {
            std::memcpy(s.buffer + s.storedBytes, m_DataPacket.payload, static_cast<size_t>(n));
            ++s.receivedSegments;
        }
        s.storedBytes += n;
        ++s.m_expectedSegmentID;
    }
    if (s.receivedSegments != m_DataPacket.lastSegment) return;
    if (!DispatchMessageV2(bed, connectionId)) return;  // no buffer: the next packet resynchronises
    s.complete = 0;
    s.m_expectedSegmentID = 0;
    s.storedBytes = 0;
    ClosePacket(bed);
}

bool TDataProcessorMachine::DispatchMessageV2(int bed, int connectionId) {
    TBedSequence& s = m_Sequence[bed];
    // Only the bytes that arrived: the rest of the buffer holds an older message.
    const int length = std::min(s.storedBytes, kMaxMessage);
    const std::uint8_t* msg = s.buffer;
    // True means the message is over and done with, also when it is ignored. Only a missing buffer
    // gives false.
    if (length < 2 || msg[0] != 0x81) return true;
    const std::uint8_t command = msg[1];
    if (command == 0x11) {
        // Real-time items go through the scratch record and need no buffer from the pool.
        ProcessRealTimeMessage(bed, msg, length, connectionId);
        return true;
    }
    // Sorts out unhandled commands before a buffer is taken. A new command has to be added to this
    // switch and to the one below.
    switch (command) {
        case 0x12:
        case 0x13:
        case 0x15:
        case 0x2D:
        case 0x43:
        case 0x73:
        case 0x74:
        case 0x75:
            break;
        default:
            return true;  // given up
    }
    if (s.storedBytes > kMaxMessage) return true;
    TMemNodeHandle held = TakeMemNode(m_MemPool, length);
    MemNode* node = held.Get();
    if (!node) return false;
    std::memcpy(node->buffer, msg, static_cast<size_t>(length));
    switch (command) {
        case 0x12:
            ProcessBedWarn(node);
            break;
        case 0x13:
            // The bed number inside the message is checked on its own, since it is a different
            // byte from the machine number in the packet head.
            if (length >= 3 && ValidBed(msg[2]) && GetBedDocument(msg[2]))
                if (IMonitorClientProcessor* client = m_Owner->GetClientProcessor())
                    client->ProcessCTSConfigData(node, 2);
            break;
        case 0x15:
            ProcessAnalgesiaData(node);
            break;
        case 0x2D:
            if (IMonitorLinkCommands* commands = m_Commands.load()) commands->ProcessTransDocData(node);
            break;
        case 0x43:
            if (IMonitorClientProcessor* client = m_Owner->GetClientProcessor())
                client->DoMachineTimeRequest(node);
            break;
        case 0x73:
            // Patient details: the bytes go to the trace level only.
            KV_LOG_INFO("TDataProcessorMachine::ProcessDataPacketV2 ",
                        "档案信息 0x73 BED_DOCUMENT_INFO: bed %d, %d bytes", bed, length);
            KV_LOG_TRACE("TDataProcessorMachine::ProcessDataPacketV2 ", "档案信息 0x73 BED_DOCUMENT_INFO:%s",
                         MonitorLinkHex(msg, length).c_str());
            if (IMonitorDataModule* module = m_Owner->GetDataModule())
                module->ReceiveDocumentInfoFromMachine(node);
            break;
        case 0x74:
            if (IMonitorDataModule* module = m_Owner->GetDataModule())
                module->ReceiveDocumentEventFromMachine(node);
            break;
        case 0x75:
            KV_LOG_INFO("TDataProcessorMachine::ProcessDataPacketV2 ",
                        "请求HIS信息 0x75 BED_REQ_HIS_INFO: bed %d, %d bytes", bed, length);
            KV_LOG_TRACE("TDataProcessorMachine::ProcessDataPacketV2 ",
                         "请求HIS信息 0x75 BED_REQ_HIS_INFO:%s", MonitorLinkHex(msg, length).c_str());
            if (IMonitorLinkCommands* commands = m_Commands.load())
                commands->PorcessReqHISInfo(node, connectionId);
            break;
    }
    return true;
}

void TDataProcessorMachine::ProcessRealTimeMessage(int bed, const std::uint8_t* msg, int length,
                                                   int connectionId) {
    if (length < 3) return;
    // Byte 2 gives the number of items; with more than 10 the whole message is dropped before any
    // item is handled.
    const int n = msg[2];
    if (n > 10) {
        KV_LOG_WARN("TDataProcessorMachine::ProcessDataPacketV2",
                    "bed %d: %d real-time items, message dropped", bed, n);
        return;
    }
    WalkRealTimeItems(msg, length, [&](int i, const std::uint8_t* item, int L, int available) {
        // An item's length comes from the message itself, so it is held against the bytes that
        // arrived before anything is copied. Items already handed on before this one stay
        // processed.
        if (L > available) {
            KV_LOG_WARN("TDataProcessorMachine::ProcessDataPacketV2",
                        "bed %d: item %d of %d bytes runs past the %d bytes received, rest dropped", bed, i,
                        L, length);
            return false;
        }
        // Builds a 4-byte head and the item behind it. An item of 300 bytes gives the length bytes
        // 2C 01 and a use_size of 304. The same scratch serves the next item, so the handler must
        // be finished with the record when it returns.
        std::uint8_t* r = m_RecordNode.buffer;
        r[0] = m_DataPacket.machineID;
        r[1] = m_DataPacket.typeByte;
        r[2] = static_cast<std::uint8_t>(L & 0xFF);
        r[3] = static_cast<std::uint8_t>(L >> 8);
        std::memcpy(r + 4, item, static_cast<size_t>(L));
        m_RecordNode.use_size = L + 4;
        ProcessRealDataV21(&m_RecordNode, connectionId);
        return true;
    });
}

void TDataProcessorMachine::HandFrameV1(const std::uint8_t* data, int length) {
    if (length <= 0 || length > m_RecordNode.size) return;
    // Unpacking works in place, so it is done on a copy in the scratch record and leaves the bed's
    // buffer and the packet unchanged. A frame that does not unpack is dropped.
    std::memmove(m_RecordNode.buffer, data, static_cast<size_t>(length));
    m_RecordNode.use_size = length;
    if (UnpackFrameV1(&m_RecordNode)) ProcessFrameRecordV1(&m_RecordNode);
}

void TDataProcessorMachine::ProcessDataPacketV1(const MemNode* packet) {
    if (packet->use_size < 11) return;
    FillDataPacket(packet);
    const int bed = m_DataPacket.machineID;
    if (!ValidBed(bed)) {
        KV_LOG_WARN_PEER("bad machine id", "TDataProcessorMachine::ProcessDataPacketV1",
                         "machine id %d outside 1..201, packet dropped", bed);
        return;
    }
    TBedSequence& s = m_Sequence[bed];
    const TSequence verdict = CheckPacketSequence(bed);
    // Neither a repeat nor a packet out of order reaches RefreshBedStatus below, so they do not
    // count as a sign that the bed is present.
    if (verdict == TSequence::Repeat) return;
    if (verdict == TSequence::OutOfOrder) {
        ClosePacket(bed);
        return;
    }
    // The upper four bits choose the record format: 0x35 is handled as 0x30.
    const int flags = m_DataPacket.typeByte & 0xF0;
    const int N = m_DataPacket.lastSegment;
    const int n = m_DataPacket.payloadLength;
    bool complete = false;
    if (flags == 0x20) {
        // Short records fit one segment and leave complete false, so the sequence is not closed
        // and the bed still expects segment 0 next.
        if (N == 0) {
            std::memcpy(m_RecordNode.buffer, m_DataPacket.payload, static_cast<size_t>(n));
            m_RecordNode.use_size = n;
            ProcessShortRecordV1(&m_RecordNode);
        }
    } else if (flags == 0x30 && N == 0) {
        // A frame in one segment goes straight from the payload, without the bed's buffer.
        HandFrameV1(m_DataPacket.payload, n);
        complete = true;
    } else if (flags == 0x30) {
        if (m_DataPacket.segmentID != s.m_expectedSegmentID) {
            ClosePacket(bed);
            return;
        }
        if (m_DataPacket.segmentID <= N) {
            // The limit is strict here and in the test below: 3900 + 100 = 4000 bytes are neither
            // copied nor handed on, whereas version 2 still takes exactly 4000.
            if (s.storedBytes + n < kMaxMessage)
                std::memcpy(s.buffer + s.storedBytes, m_DataPacket.payload, static_cast<size_t>(n));
            s.storedBytes += n;
            ++s.m_expectedSegmentID;
        }
        // The last segment closes the message even when it was too long to hand on, so the next
        // one can start fresh.
        if (m_DataPacket.segmentID == N) {
            if (s.storedBytes < kMaxMessage) HandFrameV1(s.buffer, s.storedBytes);
            complete = true;
        }
    } else {
        // Other formats are not read, but the sequence still moves on and the bed still counts as
        // present.
        complete = true;
    }
    // Only the upper four bits are kept as the bed type, which is the part the analgesia flag in
    // AnnounceBedPresence is taken from.
    RefreshBedStatus(static_cast<std::uint8_t>(bed), static_cast<std::uint8_t>(flags));
    if (TBedDocument* doc = GetBedDocument(bed)) doc->SetDataPath(1);
    // An unfinished message keeps its state, so the next segment carries on where this one ended.
    if (complete) {
        s.complete = 0;
        s.m_expectedSegmentID = 0;
        s.storedBytes = 0;
        ClosePacket(bed);
    }
}

// ---- address announcement ----

void TDataProcessorMachine::AnnounceAddress() {
    SendAddressPacket(0xFD);
    SendAddressPacket(0xFC);
}

// Sends one 7-byte packet with the address at bytes 1 and 4 and the data command 0x84 at byte 3.
// It runs on the accept thread, so it takes its own node from the pool and must not use the packet
// thread's scratch records. Without a socket server or a free node the announcement is left out.
void TDataProcessorMachine::SendAddressPacket(std::uint8_t address) {
    TSocketServerMachine* server = m_Owner->GetSocketServerMachine();
    if (!server) return;
    TMemNodeHandle node = TakeMemNode(m_MemPool, 7);
    if (!node) return;
    const std::uint8_t bytes[7] = {0x06, address, 0xFE, 0x84, address, 0xFE, 0x1A};
    std::memcpy(node->buffer, bytes, sizeof bytes);
    server->BroadcastPacket(node.Get());
}
