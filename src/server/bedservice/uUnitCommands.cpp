/*
 * Builds the records for the bedside units, puts the packet header in front and hands them to the
 * controller link; some messages are also relayed to the clients. The record builders end in
 * SendCommandToMachine, which sends at once or queues the record behind the bed's delayed work,
 * and then in SendNowToMachine, which finds the machine and adds the header. LaterForBed keeps one
 * due time per bed under m_ChainLock, and both paths use it to hold a bed's records in order.
 * Relays to clients need SetSocketServerClient to be called first.
 */
#include "uUnitCommands.h"

#include <QDateTime>
#include <chrono>
#include <cstring>
#include <exception>
#include <vector>

#include "CellClient.h"
#include "uBedDocument.h"
#include "uClientCommandTable.h"
#include "uClientSessions.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uSocketServerClient.h"
#include "uUnitRecordCheck.h"

// Writes exactly ten bytes, so the packet must have room for them. Byte 0 counts the bytes after
// itself: a 15-byte record makes a total of 25 and a length byte of 24. The total must stay within
// 256 to fit.
void WriteUnitPacketHeader(std::uint8_t* p, int total, std::uint8_t machine, std::uint8_t packetIndex,
                           std::uint8_t deviceType) {
    p[0] = static_cast<std::uint8_t>(total - 1);
    p[1] = 0;
    p[2] = 0;
    p[3] = 0x84;
    p[4] = machine;
    p[5] = 0;
    p[6] = 1;
    p[7] = packetIndex;
    p[8] = 0;
    p[9] = deviceType;
}

namespace {

// Adds the bytes from "from" up to but not including "to", modulo 256.
std::uint8_t UnitRecordSum(const std::uint8_t* bytes, int from, int to) {
    std::uint8_t sum = 0;
    for (int i = from; i < to; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

// The analgesia command record in n bytes (15 or 17) with its payload.
void FillAnalgesiaRecord(std::uint8_t* b, int n, int bed, std::uint8_t command, const std::uint8_t* payload,
                         int payloadLength) {
    b[0] = 0x81;
    b[1] = 0x15;
    b[2] = static_cast<std::uint8_t>(bed);
    // Each length counts the bytes that follow in its own layer. With n = 15 the three lengths are
    // 10 (bytes 5 to 14), 6 (bytes 8 to 13) and 4 (bytes 10 to 13).
    b[3] = static_cast<std::uint8_t>(n - 5);
    b[4] = 0;
    b[5] = 1;
    b[6] = 0x10;
    b[7] = static_cast<std::uint8_t>(n - 9);
    b[8] = 0xAA;
    b[9] = static_cast<std::uint8_t>(n - 11);
    b[10] = command;
    std::memcpy(b + 11, payload, static_cast<size_t>(payloadLength));
    const int end = 11 + payloadLength;
    // The inner sum leaves out the 0xAA mark. For command 1 with payload 0 it is 4 + 1 + 0 = 5.
    b[end] = UnitRecordSum(b, 9, end);
    b[end + 1] = 0x55;
    // Must be written last, as it covers the inner sum and the 0x55 mark too. In the same example
    // the bytes add up to 288, which is stored as 32.
    b[end + 2] = UnitRecordSum(b, 5, end + 2);
}

}  // namespace

TUnitCommands::TUnitCommands(const TUnitCommandsOptions& o)
    : m_Pool(o.Pool),
      m_Beds(o.Beds),
      m_Sessions(o.Sessions),
      m_SendToController(o.SendToController),
      m_SaveEnergyConfig(o.SaveEnergyConfig),
      m_EnergyTime(o.EnergyTime),
      m_EnergyRaise(o.EnergyRaise),
      m_EnergyLimit(o.EnergyLimit) {
    for (auto& i : m_PacketIndex) i.store(0);
}

// Callers must expect null. The per-bed arrays have 202 entries, so a bed number that passes this
// test indexes them directly.
TBedDocument* TUnitCommands::Bed(int bed) const {
    if (bed < 1 || bed > 201 || !m_Beds) return nullptr;
    return m_Beds(bed);
}

// The handlers capture this object, so it must live as long as the table may call them.
void TUnitCommands::Register(TClientCommandTable& t) {
    t.Register(TClientCommand::Session, TSessionSub::OnlineBeds,
               [this](CellClient* c, MemNode*) { DoOnlineBedList(c); });
    t.Register(TClientCommand::Analgesia, TAnalgesiaSub::Command,
               [this](CellClient* c, MemNode* m) { DoAnalgesiaCommand(c, m); });
    t.Register(TClientCommand::Analgesia, TAnalgesiaSub::EnergyConfig,
               [this](CellClient* c, MemNode* m) { SetEnergyConfig(c, m); });
}

void TUnitCommands::ClearOutputSettings() {
    for (auto& s : m_OutputSetting) s.store(0);
}

// Only counts and logs; no reply goes to the client from here. Without a session list or client
// the user name comes from an empty session.
void TUnitCommands::RefuseRequest(CellClient* client, const char* what, const char* reason, int bed) {
    ++m_Refused;
    const TClientSession session = m_Sessions && client ? m_Sessions->Get(client) : TClientSession{};
    KV_LOG_WARN("TDataProcessorClient::RefuseRequest", "%s of bed %d refused (%s): user=%s ip=%s", what, bed,
                reason, session.UserName.c_str(), client ? client->GetIP() : "-");
}

// Copies the bytes into a pool block, so callers may pass a local buffer. Without a server or a
// block the message is dropped silently.
void TUnitCommands::SendToAllClients(const std::uint8_t* bytes, int length) {
    if (!m_Server || length <= 0) return;
    TMemNodeHandle node = TakeMemNode(m_Pool, length);
    if (!node) return;
    std::memcpy(node->buffer, bytes, static_cast<size_t>(length));
    m_Server->SendPacketToAllClient(node.Get());
}

void TUnitCommands::LaterForBed(int bed, int ms, std::function<void()> task) {
    if (bed < 1 || bed > 201) return;
    std::lock_guard<std::mutex> lock(m_ChainLock);
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    // Work never becomes due before the bed's earlier work: with one task due at 100 ms, a task
    // asked for at 30 ms with no wait is also set to 100. Posting under the same lock keeps the
    // posting order equal to the order of due times.
    if (due < m_ChainDue[bed]) due = m_ChainDue[bed];
    m_ChainDue[bed] = due;
    m_Later.PostAt(due, std::move(task));
}

void TUnitCommands::SendCommandToMachine(int bed, const std::uint8_t* bytes, int length) {
    if (bed < 1 || bed > 201 || !bytes || length <= 0) return;
    // A record sent from a delayed task goes out directly. Queued again, it would land behind work
    // of the same bed that was asked for later.
    if (!m_Later.OnTaskThread()) {
        std::lock_guard<std::mutex> lock(m_ChainLock);
        if (m_ChainDue[bed] > std::chrono::steady_clock::now()) {
            // Delayed records for this unit are pending: this one goes after them.
            std::vector<std::uint8_t> copy(bytes, bytes + length);
            // The bytes are copied because the caller's buffer may be gone when the task runs. The
            // due time of the chain is not moved.
            m_Later.PostAt(m_ChainDue[bed], [this, bed, copy = std::move(copy)] {
                SendNowToMachine(bed, copy.data(), static_cast<int>(copy.size()));
            });
            return;
        }
    }
    // The lock is already released here, so the controller link is not called under it.
    SendNowToMachine(bed, bytes, length);
}

void TUnitCommands::SendNowToMachine(int bed, const std::uint8_t* bytes, int length) {
    TBedDocument* doc = Bed(bed);
    if (!doc || !bytes || length <= 0) return;
    const int machine = doc->MachineNo();
    // The upper limit keeps the machine number inside the 202 packet counters; a bed with machine
    // 0 has its record dropped.
    if (machine == 0 || machine > 201) {
        return;
    }
    TMemNodeHandle node = TakeMemNode(m_Pool, length + kUnitPacketHead);
    if (!node) return;
    std::uint8_t* p = node->buffer;
    // Each machine has its own counter, which wraps from 255 to 0. It moves only once a block is
    // there, so a full pool skips no number.
    WriteUnitPacketHeader(p, length + kUnitPacketHead, static_cast<std::uint8_t>(machine),
                          m_PacketIndex[machine].fetch_add(1), doc->DeviceType());
    std::memcpy(p + kUnitPacketHead, bytes, static_cast<size_t>(length));
    try {
        if (m_SendToController) m_SendToController(node.Get(), doc->ConnectionId());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::SendCommandToMachine", "bed %d: %s", bed, e.what());
    }
}

void TUnitCommands::DoDocumentMachineData(CellClient* client, MemNode* m) {
    const int n = m->use_size;
    if (n < 6) return;
    const int bed = m->buffer[3];
    if (!Bed(bed)) return;
    if (const char* why = CheckClientUnitRecord(m->buffer + 5, n - 5)) {
        RefuseRequest(client, "unit record", why, bed);
        return;
    }
    try {
        // The client's record carries its own length and sum: it goes out unchanged.
        SendCommandToMachine(bed, m->buffer + 5, n - 5);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::DoDocumentMachineData", "%s", e.what());
    }
    // Runs whether or not the record reached the unit, since sending reports no result.
    DoAfterMachineData(m);
}

// The unit record starts at byte 5, so byte 6 is its kind. Kind 0x13 is relayed with two new
// leading bytes in place of the first five: a 14-byte message becomes 11 bytes. Kind 0x14 goes out
// as the whole message, but only if byte 11 is 1.
void TUnitCommands::DoAfterMachineData(const MemNode* m) {
    const int n = m->use_size;
    if (n < 7) return;
    try {
        const std::uint8_t kind = m->buffer[6];
        if (kind == 0x13) {
            std::vector<std::uint8_t> relay(static_cast<size_t>(n - 3));
            relay[0] = ProtocolByte(TClientClass::Relayed);
            relay[1] = ProtocolByte(TRelayedSub::UnitReply);
            std::memcpy(relay.data() + 2, m->buffer + 5, static_cast<size_t>(n - 5));
            SendToAllClients(relay.data(), n - 3);
        } else if (kind == 0x14 && n >= 12 && m->buffer[11] == 1) {
            SendToAllClients(m->buffer, n);
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::DoAfterMachineData", "%s", e.what());
    }
}

// The caller picks the block size, and it must suit the command: 17 bytes for command 64, 15 for
// the others. Unknown commands send nothing.
void TUnitCommands::SendAnalgesiaCommand(int bed, std::uint8_t command, MemNode* block) {
    if (!block || !Bed(bed)) return;
    TBedDocument* doc = Bed(bed);
    std::uint8_t payload[3];
    int payloadLength = 1;
    switch (command) {
        case 1:
            payload[0] = 0x00;
            break;
        case 8:
            payload[0] = 0x04;
            break;
        case 14:
            payload[0] = m_OutputSetting[1].load();
            break;
        case 15:
            payload[0] = m_OutputSetting[2].load();
            break;
        case 16:
            payload[0] = m_OutputSetting[0].load();
            break;
        case 56:
            payload[0] = m_AnalgesiaState.load();
            break;
        case 64:
            payload[0] = 0x02;
            payload[1] = doc->AnalgesiaStateParam(0);
            payload[2] = doc->AnalgesiaStateParam(1);
            payloadLength = 3;
            break;
        default:
            return;
    }
    const int n = block->use_size;
    // The record is 14 fixed bytes plus the payload; a block of another length would put the sums
    // in the wrong place.
    if (n != 14 + payloadLength || block->size < n) {
        KV_LOG_WARN("TDataProcessorClient::SendAnalgesiaCommand", "command %d does not fit %d bytes", command,
                    n);
        return;
    }
    FillAnalgesiaRecord(block->buffer, n, bed, command, payload, payloadLength);
    SendCommandToMachine(bed, block->buffer, n);
}

void TUnitCommands::SendAnalgesiaState(int bed, std::uint8_t state) {
    TMemNodeHandle block = TakeMemNode(m_Pool, 15);
    if (!block) return;
    // Stored before the call, because command 56 takes its payload from this member.
    m_AnalgesiaState.store(state);
    SendAnalgesiaCommand(bed, 56, block.Get());
}

void TUnitCommands::QueryAnalgesiaStatus(int bed) {
    // The unit answers a query only some time after a command: sent later, by the timer.
    LaterForBed(bed, m_WaitMs, [this, bed] {
        try {
            // The record is built inside the task, on the timer thread, so SendCommandToMachine
            // sends it without queueing it again.
            std::uint8_t record[15];
            const std::uint8_t payload = 0x00;
            FillAnalgesiaRecord(record, 15, bed, 0x41, &payload, 1);
            SendCommandToMachine(bed, record, 15);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TDataProcessorClient::QueryAnalgesiaStatus", "%s", e.what());
        }
    });
}

void TUnitCommands::QueryCTSStatus(int bed) {
    // The last byte is the sum of bytes 5 to 7: 1 + 2 + 0 = 3. It must change with them.
    const std::uint8_t record[9] = {0x81, 0x13, static_cast<std::uint8_t>(bed), 0x04, 0x00, 0x01, 0x02,
                                    0x00, 0x03};
    SendCommandToMachine(bed, record, 9);
}

void TUnitCommands::DoMachineTimeRequest(const MemNode* record) {
    if (!record || record->use_size <= 2) return;
    const int bed = record->buffer[2];
    if (bed >= 1 && bed <= 201) SendTimeToMachine(bed);
}

void TUnitCommands::SendTimeToMachine(int bed) {
    const QDateTime now = QDateTime::currentDateTime();
    const int year = now.date().year();
    // The year goes high byte first: 2000 is sent as 7 and 208. The clock is the server's local
    // time.
    std::uint8_t r[11] = {0x81,
                          0x43,
                          static_cast<std::uint8_t>(bed),
                          static_cast<std::uint8_t>((year >> 8) & 0xFF),
                          static_cast<std::uint8_t>(year & 0xFF),
                          static_cast<std::uint8_t>(now.date().month()),
                          static_cast<std::uint8_t>(now.date().day()),
                          static_cast<std::uint8_t>(now.time().hour()),
                          static_cast<std::uint8_t>(now.time().minute()),
                          static_cast<std::uint8_t>(now.time().second()),
                          0};
    // The sum covers the date and time bytes only, not the kind or the bed.
    r[10] = UnitRecordSum(r, 3, 10);
    SendCommandToMachine(bed, r, 11);
}
