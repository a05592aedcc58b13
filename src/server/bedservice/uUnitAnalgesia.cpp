// The labour-analgesia commands of the clients and of the server itself, the
// energy settings, and the list of beds on line.
#include <cstring>

#include "uBedDocument.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uSocketServerClient.h"
#include "uUnitCommands.h"
#include "uUnitRecordCheck.h"

// The bed number is not checked here: LaterForBed drops a bed outside 1 to 201. The range test
// keeps the cast within the three commands that AnalgesiaStartOver carries out.
void TUnitCommands::DoAnalgesiaCommand(CellClient*, MemNode* m) {
    if (m->use_size < 5) return;
    const int bed = m->buffer[3];
    const std::uint8_t command = m->buffer[4];
    if (command < 5 || command > 7) return;
    AnalgesiaStartOver(bed, static_cast<TBedCommand>(command));
}

// The bed is looked up when the task runs, not when it is asked for, so a bed without a document
// by then is skipped.
void TUnitCommands::AnalgesiaStartOver(int bed, TBedCommand command) {
    // The unit takes a command only a while after the last: carried out by the timer.
    LaterForBed(bed, m_WaitMs, [this, bed, command] {
        TBedDocument* doc = Bed(bed);
        if (!doc) return;
        // Takes a new block for each record, 15 bytes for one payload byte or 17 for three. False
        // means only that the pool gave no block; true does not prove that the record went out.
        auto send = [&](int size, std::uint8_t unitCommand) {
            TMemNodeHandle block = TakeMemNode(m_Pool, size);
            if (!block.Get()) {
                return false;
            }
            SendAnalgesiaCommand(bed, unitCommand, block.Get());
            return true;
        };
        switch (command) {
            case TBedCommand::AnalgesiaEnd:
                if (!send(15, 1)) return;
                break;
            case TBedCommand::AnalgesiaStart:
                if (!send(15, 8)) return;
                // A unit that has not told its parameters yet may miss the first start.
                if (!doc->AnalgesiaLoopValid() && !send(15, 8)) return;
                break;
            case TBedCommand::AnalgesiaPause:
                if (!send(17, 64)) return;
                break;
            default:
                return;
        }
        // Joins the bed's chain again, so the query follows the command by at least one more wait.
        QueryAnalgesiaStatus(bed);
    });
}

void TUnitCommands::SetEnergyConfig(CellClient* client, MemNode* m) {
    if (m->use_size < 5) return;
    const int item = m->buffer[3];
    const int value = m->buffer[4];
    // A null result accepts the setting. The sixth byte, if present, is used here only as the bed
    // number in the log.
    if (const char* why = CheckEnergySetting(item, value)) {
        RefuseRequest(client, "energy setting", why, m->use_size >= 6 ? m->buffer[5] : 0);
        return;
    }
    if (item == 1) m_EnergyTime = value;
    if (item == 2) m_EnergyRaise = value;
    if (item == 3) m_EnergyLimit = value;
    if (m_SaveEnergyConfig)
        m_SaveEnergyConfig(m_EnergyTime.load(), m_EnergyRaise.load(), m_EnergyLimit.load());
    SendToAllClients(m->buffer, m->use_size);
}

// Sends one five-byte packet per bed on line; nothing marks the end of the list.
void TUnitCommands::DoOnlineBedList(CellClient* client) {
    if (!m_Server) return;
    for (int bed = 1; bed <= 201; ++bed) {
        TBedDocument* doc = Bed(bed);
        if (!doc || !doc->OnLine()) continue;
        std::uint8_t flag = 0;
        if (IsAnalgesiaUnit(doc->DeviceType())) {
            QueryAnalgesiaStatus(bed);
            flag = 1;
        }
        TMemNodeHandle block = TakeMemNode(m_Pool, 5);
        // Without a block the list stops here, and later beds are not reported.
        if (!block.Get()) {
            return;
        }
        const std::uint8_t reply[5] = {1, 0x71, static_cast<std::uint8_t>(bed), 1, flag};
        std::memcpy(block.Get()->buffer, reply, 5);
        m_Server->SendPacketToClient(client, block.Get());
    }
}
