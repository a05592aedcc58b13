/*
 * Sorts bed monitoring messages by their command byte and carries them out. Start, stop, analgesia
 * and change of bed all meet in Carry, whether they come from a client's message or from a call
 * inside the server: it finds the bed, runs one handler and sends the echo only if the handler
 * returns true. A false from a handler therefore means silence towards the clients, not always an
 * error. The automatic stop time and the copy of a running record bypass Carry and answer the
 * asking client alone. Without a socket server set, nothing is sent.
 */
#include "uBedCommands.h"

#include <cstring>
#include <exception>
#include <string>

#include "uBedDocument.h"
#include "uBedDocumentCreate.h"
#include "uCommon.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uSocketServerClient.h"
#include "uUnitCommands.h"

TBedCommands::TBedCommands(const TBedCommandsOptions& o)
    : m_Pool(o.Pool),
      m_Beds(o.Beds),
      m_Module(o.DataModule),
      m_Requests(o.Requests),
      m_Create(o.Create),
      m_Units(o.Units),
      m_ClearLastRealData(o.ClearLastRealData),
      m_Analysis(o.Analysis) {}

TBedDocument* TBedCommands::Bed(int bed) const {
    // Beds 1 to 201 pass, both ends included. The number is often a raw message byte, so 0 and 202
    // to 255 end here, and callers need only one null test for a bad number, a missing lookup and
    // a bed without a document.
    if (bed < 1 || bed > 201 || !m_Beds) return nullptr;
    return m_Beds(bed);
}

void TBedCommands::Register(TClientCommandTable& t) {
    t.Register(TClientCommand::Document, TDocumentSub::Refresh,
               [this](CellClient* c, MemNode* m) { DoDocumentRefersh(c, m); });
    t.Register(TClientCommand::Document, TDocumentSub::BedCommand,
               [this](CellClient* c, MemNode* m) { DoDocumentCommand(c, m); });
}

bool TBedCommands::HasPendingChangeBed(int bed) {
    // The map is shared between threads, so even this read needs the lock; count, unlike
    // operator[], adds no entry for a bed that has none.
    std::lock_guard<std::mutex> lock(m_PendingLock);
    return m_PendingChangeBed.count(bed) != 0;
}

void TBedCommands::DoDocumentCommand(CellClient* client, MemNode* m) {
    const std::optional<int> command = TBedCommandRequest::CommandOf(*m);
    if (!command) return;
    // A number without a case of its own falls to default and is dropped without an answer.
    switch (static_cast<TBedCommand>(*command)) {
        case TBedCommand::MachineData:
            if (m_Units) m_Units->DoDocumentMachineData(client, m);
            break;
        case TBedCommand::SendAutoStop:
            SendAutoStopTime(client, m);
            break;
        case TBedCommand::SetAutoStop:
            SetAutoStopTime(client, m);
            break;
        case TBedCommand::Init:
            if (m_Create) m_Create->DoDocumentInit(client, m);
            break;
        case TBedCommand::FreeBedList:
            if (m_FreeBedList)
                m_FreeBedList(client, m);
            else
                KV_LOG_DEBUG("TDataProcessorClient::DoDocumentCommand", "free-bed list not served yet");
            break;
        case TBedCommand::Stop:
        case TBedCommand::Start:
        case TBedCommand::AnalgesiaEnd:
        case TBedCommand::AnalgesiaStart:
        case TBedCommand::AnalgesiaPause:
        case TBedCommand::ChangeBed:
            DoDocumentStartOver(client, m);
            break;
        default:
            break;
    }
}

TBedCommands::TUnitRoad TBedCommands::RoadOf(TBedDocument* doc, int flag) const {
    // A non-zero flag is the unit's own report. Sending that back to the unit would make it report
    // again, so it stays on the server road, as does a bed that is not online. The analgesia test
    // comes before BedStatusSeen, so an analgesia unit keeps its own record form even when a bed
    // status was seen.
    if (flag != 0 || !doc->OnLine()) return TUnitRoad::Server;
    if (IsAnalgesiaUnit(doc->DeviceType())) return TUnitRoad::Analgesia;
    if (doc->BedStatusSeen()) return TUnitRoad::BedStatus;
    return TUnitRoad::Server;
}

void TBedCommands::SendStartStopRecord(int bed, TUnitRoad road, bool start) {
    if (!m_Units || road == TUnitRoad::Server) return;
    const auto b = static_cast<std::uint8_t>(bed);
    std::uint8_t r[10];
    if (road == TUnitRoad::Analgesia) {
        // Item 0x31 (CTS_CTG_STARTOVER): 0 starts, 1 stops.
        const std::uint8_t v = start ? 0 : 1;
        // The last byte is the sum of the four before it: 0x01 + 0x31 + 0x01 + v = 0x33 + v, so a
        // stop ends in 0x34. Whoever changes the item or its value must change this sum too.
        const std::uint8_t rec[10] = {0x81, 0x13, b,    0x05, 0x00,
                                      0x01, 0x31, 0x01, v,    static_cast<std::uint8_t>(0x33 + v)};
        std::memcpy(r, rec, 10);
    } else {
        // Item 0x05: 2 starts, 0 stops.
        const std::uint8_t v = start ? 2 : 0;
        // The same sum for this item: 0x01 + 0x05 + 0x01 + v, so a start ends in 0x09 and a stop
        // in 0x07.
        const std::uint8_t rec[10] = {0x81, 0x14, b,    0x05, 0x00,
                                      0x01, 0x05, 0x01, v,    static_cast<std::uint8_t>(0x07 + v)};
        std::memcpy(r, rec, 10);
    }
    m_Units->SendCommandToMachine(bed, r, 10);
    // Asked after the switch has been sent, so that the query follows the command it is meant to
    // check.
    if (road == TUnitRoad::Analgesia) m_Units->QueryAnalgesiaStatus(bed);
}

bool TBedCommands::DoDocumentStartOver(CellClient* client, const MemNode* m) {
    if (!m) return false;
    std::optional<TBedCommandRequest> request = TBedCommandRequest::Decode(*m);
    // Decode has copied the bytes, so the request no longer depends on the message node. A message
    // too short to decode gives false before any bed is touched.
    return request && Carry(std::move(*request), TCommandOrigin::From(client));
}

bool TBedCommands::StartRecord(int bed, TCommandOrigin origin, int flag) {
    return Carry(TBedCommandRequest::Make(bed, TBedCommand::Start, flag), origin);
}

bool TBedCommands::StopRecord(int bed, TCommandOrigin origin, int flag) {
    return Carry(TBedCommandRequest::Make(bed, TBedCommand::Stop, flag), origin);
}

bool TBedCommands::Analgesia(int bed, TBedCommand command, TCommandOrigin origin, int flag) {
    // Keeps this entry to the three analgesia commands; a start or stop passed here by mistake is
    // refused and does not switch the record.
    if (command != TBedCommand::AnalgesiaEnd && command != TBedCommand::AnalgesiaStart &&
        command != TBedCommand::AnalgesiaPause)
        return false;
    return Carry(TBedCommandRequest::Make(bed, command, flag), origin);
}

bool TBedCommands::Carry(TBedCommandRequest request, TCommandOrigin origin) {
    const int bed = request.Bed, flag = request.Flag;
    TBedDocument* doc = Bed(bed);
    if (!doc) return false;
    // Done once the bed is found and before the handler runs, so it also happens when the handler
    // then only asks the unit and returns false.
    if (m_ClearLastRealData) m_ClearLastRealData(bed);
    bool wanted = false;
    switch (static_cast<TBedCommand>(request.Command)) {
        case TBedCommand::Stop:
            wanted = Stop(doc, bed, flag);
            break;
        case TBedCommand::Start:
            wanted = Start(doc, bed, flag);
            break;
        case TBedCommand::AnalgesiaEnd:
            wanted = AnalgesiaEnd(doc, bed, flag);
            break;
        case TBedCommand::AnalgesiaStart:
            wanted = AnalgesiaStart(origin.Station, bed, flag);
            break;
        case TBedCommand::AnalgesiaPause:
            wanted = AnalgesiaPause(doc, bed, flag);
            break;
        case TBedCommand::ChangeBed:
            wanted = ChangeBed(doc, request);
            break;
        default:
            return false;
    }
    // The command goes along separately because EchoAsStart rewrites only byte 4 of Bytes: Echo
    // chooses the receivers by the command that was asked, not by the byte the clients see.
    return wanted && Echo(request.Bytes, request.Command);
}

bool TBedCommands::Echo(const std::vector<std::uint8_t>& echo, int command) {
    if (!m_Server) return false;
    TMemNodeHandle node = TakeMemNode(m_Pool, static_cast<int>(echo.size()));
    if (!node) return false;
    try {
        std::memcpy(node->buffer, echo.data(), echo.size());
        if (command == ProtocolByte(TBedCommand::AnalgesiaStart)) {
            // Taking and clearing in one atomic step lets a stored requester be used for one
            // answer only.
            CellClient* requester = m_AnalgesiaRequester.exchange(nullptr);
            // The connection may have closed since the request, so the pointer serves only as a
            // key until the client map confirms it. If it is null or gone, the first client gets
            // the packet.
            if (requester && m_Server->GetClientMap().count(requester))
                m_Server->SendPacketToClient(requester, node.Get());
            else
                m_Server->SendPacketToFirstClient(node.Get());
        } else {
            m_Server->SendPacketToAllClient(node.Get());
        }
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::DoDocumentStartOver", "ret:%s", e.what());
        return false;
    }
}

bool TBedCommands::AnalgesiaEnd(TBedDocument* doc, int bed, int flag) {
    // A station's request only asks the unit for its status and gets no echo; the unit's report,
    // with a non-zero flag, is what gets echoed. The loop is marked invalid in both cases.
    if (flag == 0 && m_Units) m_Units->QueryAnalgesiaStatus(bed);
    doc->SetAnalgesiaLoopValid(false);
    return flag != 0;
}

bool TBedCommands::AnalgesiaStart(CellClient* client, int bed, int flag) {
    if (flag != 0) return true;
    // Stored before the query, because the unit's answer may arrive on another thread and Echo
    // looks for the requester then. There is one slot for all beds: a second request before the
    // answer replaces the first.
    m_AnalgesiaRequester.store(client);
    if (m_Units) m_Units->QueryAnalgesiaStatus(bed);
    return false;
}

bool TBedCommands::AnalgesiaPause(TBedDocument* doc, int bed, int flag) {
    static const char* const kTag = "TDataProcessorClient::DoDocumentStartOver";
    TMemNodeHandle block = TakeMemNode(m_Pool, 15);
    SendAnalgesiaPaused(bed);  // the clients hear of the pause whatever follows
    if (!block) {
        KV_LOG_ERROR(kTag, "CS_ANALGESIA_PAUSE:%s", "非法指针");
        return false;
    }
    try {
        if (TUnitCommands* units = m_Units) {
            units->ClearOutputSettings();
            units->SendAnalgesiaCommand(bed, 14, block.Get());
            // The unit takes one setting at a time: the next two go by the
            // units' timer, which ends before the units (the tasks touch nothing else).
            TMemPool* pool = m_Pool;
            // Captures plain copies and not this or the block above, since the tasks run after
            // this method has returned; each one takes a node of its own.
            auto sendLater = [units, pool, bed](std::uint8_t command) {
                TMemNodeHandle next = TakeMemNode(pool, 15);
                if (!next) {
                    KV_LOG_ERROR("TDataProcessorClient::DoDocumentStartOver", "CS_ANALGESIA_PAUSE:%s",
                                 "非法指针");
                    return false;
                }
                units->SendAnalgesiaCommand(bed, command, next.Get());
                return true;
            };
            units->LaterForBed(bed, m_PauseWaitMs, [sendLater] { sendLater(15); });
            // Both waits count from now, so the second is doubled: with the default 500 ms,
            // command 14 goes at once, 15 after 500 ms and 16 after 1000 ms. The status is asked
            // only once 16 has been handed over, and only for a station's request.
            units->LaterForBed(bed, 2 * m_PauseWaitMs, [sendLater, units, bed, flag] {
                if (sendLater(16) && flag == 0) units->QueryAnalgesiaStatus(bed);
            });
        }
        // Skipped when a send above throws, but reached when there are no unit commands at all.
        doc->SetAnalgesiaLoopValid(true);
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "CS_ANALGESIA_PAUSE:%s (bed %d)", e.what(), bed);
    }
    return flag != 0;
}

void TBedCommands::SendAnalgesiaPaused(int bed) {
    TMemNodeHandle node = TakeMemNode(m_Pool, 3);
    if (!node) return;
    node->buffer[0] = ProtocolByte(TClientClass::Relayed);
    node->buffer[1] = ProtocolByte(TRelayedSub::AnalgesiaPaused);
    node->buffer[2] = static_cast<unsigned char>(bed);
    try {
        if (m_Server) m_Server->SendPacketToAllClient(node.Get());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::SendAnalgesiaPaused", "bed %d: %s", bed, e.what());
    }
}

void TBedCommands::SendAutoStopTime(CellClient* client, MemNode* m) {
    if (m->use_size < 4) return;
    TBedDocument* doc = Bed(m->buffer[3]);
    if (!doc) return;
    TMemNodeHandle node = TakeMemNode(m_Pool, 1000);
    if (!node) return;
    doc->MakeAutoStopTimePacket(node.Get());
    try {
        if (m_Server) m_Server->SendPacketToClient(client, node.Get());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::SendAutoStopTime", "bed %d: %s", m->buffer[3], e.what());
    }
}

void TBedCommands::SetAutoStopTime(CellClient*, MemNode* m) {
    // Bytes 6 to 9 are read below, so ten bytes are the least that will do; a byte 5 other than 1
    // leaves the setting as it is.
    if (m->use_size < 10) return;
    TBedDocument* doc = Bed(m->buffer[3]);
    if (!doc || m->buffer[5] != 1) return;
    // Low byte first: 44, 1, 0, 0 gives 300 minutes. The bytes are widened to unsigned before the
    // shift, so a high top byte does not shift into the sign of an int.
    const auto minutes = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(m->buffer[6]) | (static_cast<std::uint32_t>(m->buffer[7]) << 8) |
        (static_cast<std::uint32_t>(m->buffer[8]) << 16) | (static_cast<std::uint32_t>(m->buffer[9]) << 24));
    // 75 cycles make a minute, so 30 minutes become 2250. The product is taken unsigned because an
    // oversized value from the message then wraps, where a signed overflow would be undefined.
    doc->SetAutoStopCycles(static_cast<std::int32_t>(static_cast<std::uint32_t>(minutes) * 75u));
}

void TBedCommands::DoDocumentRefersh(CellClient* client, MemNode* m) {
    if (m->use_size < 4) return;
    const int bed = m->buffer[3];
    TBedDocument* doc = Bed(bed);
    if (!doc || !doc->IsRecording()) return;
    try {
        // Built and queued under the relay lock: every point the block holds was relayed before
        // it, every later one follows it, so the client's position after the block is the server's.
        KV_AUTOLOCK(doc->RelayLock());
        MemNode* saved = nullptr;
        const bool ok = doc->SaveToBuffer(saved);
        // The history block comes from the document's own pool.
        TMemNodeHandle block(doc->MemPool() ? doc->MemPool() : m_Pool, saved);
        // The handle is built before this test, so a node that SaveToBuffer left behind on failure
        // is held by it as well.
        if (!ok || !block) return;
        TMemoryStream stream;
        stream.Write(block->buffer, block->use_size);
        CompressStream(&stream, 1);
        TMemNodeHandle reply = TakeMemNode(m_Pool, static_cast<int>(stream.Size()) + 4);
        if (!reply) return;
        // The reply opens with the request's own first four bytes, the bed among them, and the
        // compressed block follows: 900 compressed bytes make a reply of 904.
        std::memcpy(reply->buffer, m->buffer, 4);
        std::memcpy(reply->buffer + 4, stream.Memory(), static_cast<size_t>(stream.Size()));
        if (m_Server) m_Server->SendPacketToClient(client, reply.Get());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::DoDocumentRefersh", "bed %d: %s", bed, e.what());
    }
}
