// Bed presence: which beds are sending, their on/off-line announcements and
// the stop of a recording bed that has gone silent for too long.
#include <cstring>
#include <exception>
#include <vector>

#include "uBedDocument.h"
#include "uClientProtocol.h"
#include "uDataProcessorMachine.h"
#include "uLog.h"
#include "uMessageNumbers.h"
#include "uServerConfig.h"

// Keeps one map entry per sending bed and turns silence into announcements. A packet resets the
// bed's lostCycles here, and OnBedStatusTimer raises the count on each pass and compares it with
// the limits. The timer collects its decisions as TStatusAction values under m_BedStatusLock and
// carries them out after releasing it, through DoBedOnLine, DoBedOffLine or a posted
// WM_BED_RECORD. A bed seen for the first time is only entered with isNew set, so its on-line
// announcement comes from the timer thread and not from the caller.
void TDataProcessorMachine::RefreshBedStatus(std::uint8_t bed, std::uint8_t type) {
    KV_AUTOLOCK(&m_BedStatusLock);
    auto it = m_BedStatusMap.find(bed);
    if (it != m_BedStatusMap.end()) {
        it->second.lostCycles = 0;
        it->second.bedType = type;
        return;
    }
    m_BedStatusMap.emplace(bed, BED_STATUS{0, type, false, true});
}

// Copies the entry under the lock, because the timer may erase it right afterwards. When false is
// returned, status is left as the caller had it.
bool TDataProcessorMachine::GetBedStatus(int bed, BED_STATUS& status) {
    KV_AUTOLOCK(&m_BedStatusLock);
    auto it = m_BedStatusMap.find(static_cast<std::uint8_t>(bed));
    if (it == m_BedStatusMap.end()) return false;
    status = it->second;
    return true;
}

void TDataProcessorMachine::OnBedStatusTimer() {
    // Decided under the lock, done after it: the announcements ask analgesia
    // units for their state, which waits, and records keep arriving meanwhile.
    std::vector<TStatusAction> actions;
    // If something throws in the middle of the walk, the lock is released and the actions gathered
    // so far are still carried out below.
    try {
        KV_AUTOLOCK(&m_BedStatusLock);
        // 0 or less switches the automatic stop off; it never stops every bed.
        const int autoStop = m_ServerConfig->AutoStopTime.load();
        for (auto it = m_BedStatusMap.begin(); it != m_BedStatusMap.end();) {
            const int bed = it->first;
            BED_STATUS& s = it->second;
            TBedDocument* doc = GetBedDocument(bed);
            // Without a document there is nothing to announce on, so the entry is kept as it is
            // and isNew stays set until a document exists.
            if (!doc) {
                ++it;
                continue;
            }
            // While a record file transfer is open the bed is passed over and its lostCycles
            // stands still, so the transfer is not counted as silence. With the default 800 ms
            // period, 15 unanswered passes are about 12 s; after that the bed is judged like any
            // other.
            if (!doc->TransIdle()) {
                if (!doc->TransferTimedOut(kTransferAnswerPasses)) {
                    ++it;
                    continue;
                }
                KV_LOG_WARN("TDataProcessorMachine::OnBedStatusTimer",
                            "BedNo=%d: no record file transfer answered, the bed is idle again", bed);
            }
            // The first pass only announces the bed and does not count, so a fresh entry starts
            // its silence count one pass later.
            if (s.isNew) {
                s.isNew = false;
                s.onLine = true;
                actions.push_back({TStatusAction::OnLine, bed, s.bedType, 0});
                ++it;
                continue;
            }
            bool remove = false;
            // The test comes before the increment: after a packet the passes see 0, 1, 2 and so
            // on, and the twelfth sees 11 and reports the bed off line, about 9 s of silence at
            // 800 ms.
            if (s.onLine && s.lostCycles > 10) {
                actions.push_back({TStatusAction::OffLine, bed, s.bedType, 0});
                s.onLine = false;
                // A bed that is not recording is forgotten here, and its next packet makes a new
                // entry that is announced again. A recording bed keeps its entry, so that the
                // silence goes on being counted towards the automatic stop.
                if (!doc->IsRecording()) remove = true;
            } else if (!s.onLine && s.lostCycles <= 10) {
                // Reached by a recording bed that was reported off line and whose count a new
                // packet has since set back to 0.
                actions.push_back({TStatusAction::OnLine, bed, s.bedType, 0});
                s.onLine = true;
            }
            ++s.lostCycles;
            // Compared after the increment, so a limit of 100 acts on the pass that brings the
            // count to 100. Only a recording bed gets a Stop action, but the entry goes in both
            // cases.
            if (autoStop > 0 && s.lostCycles >= autoStop) {
                if (doc->IsRecording())
                    actions.push_back({TStatusAction::Stop, bed, s.bedType, s.lostCycles});
                remove = true;
            }
            // erase hands back the next valid iterator. The reference s is dead after it, which is
            // why the actions hold copies of the bed, type and count.
            it = remove ? m_BedStatusMap.erase(it) : std::next(it);
        }
    } catch (const std::exception& e) {
        m_Log->WriteLog(LOG_CAT_TRACE_T,
                        std::string("TDataProcessorMachine::OnBedStatusTimer: Msg:") + e.what());
    }
    // Each action has its own try block, so one that throws does not keep the remaining beds from
    // being announced or stopped.
    for (const TStatusAction& a : actions) {
        try {
            switch (a.kind) {
                case TStatusAction::OnLine:
                    DoBedOnLine(a.bed, a.type);
                    break;
                case TStatusAction::OffLine:
                    DoBedOffLine(a.bed, a.type);
                    break;
                case TStatusAction::Stop:
                    PostToMessageThread(WM_BED_RECORD, a.bed, 0);
                    m_Log->WriteLog(
                        LOG_CAT_TRACE_T,
                        "TDataProcessorMachine::OnBedStatusTimer:停止状态 BedNo=" + std::to_string(a.bed) +
                            "掉线次数:" + std::to_string(a.lostCycles) + "m_ServerConfig->m_AutoStopCount: " +
                            std::to_string(m_ServerConfig->AutoStopTime.load()));
                    break;
            }
        } catch (const std::exception& e) {
            m_Log->WriteLog(LOG_CAT_TRACE_T,
                            std::string("TDataProcessorMachine::OnBedStatusTimer: Msg:") + e.what());
        }
    }
}

// Shared by on line and off line: the analgesia unit's status queries and the
// presence message to every client. Returns the message's analgesia flag.
std::uint8_t TDataProcessorMachine::AnnounceBedPresence(int bed, std::uint8_t type, std::uint8_t online) {
    if (IMonitorClientProcessor* client = m_Owner->GetClientProcessor(); client && IsAnalgesiaUnit(type)) {
        client->QueryAnalgesiaStatus(bed);
        client->QueryCTSStatus(bed);
    }
    // Only the upper four bits decide the flag: 0x40 and 0x4A give 1, 0x30 gives 0. It is worked
    // out before the buffer is taken, so the caller gets it even when no message can be sent.
    const std::uint8_t analgesia = (type & 0xF0) == 0x40 ? 1 : 0;
    TMemNodeHandle node = TakeMemNode(m_MemPool, 5);
    if (!node) return analgesia;
    const std::uint8_t bytes[5] = {ProtocolByte(TClientClass::Relayed), ProtocolByte(TRelayedSub::BedStatus),
                                   static_cast<std::uint8_t>(bed), online, analgesia};
    std::memcpy(node->buffer, bytes, sizeof bytes);
    if (IClientBroadcast* clients = m_Owner->GetClientSocketServer())
        clients->SendPacketToAllClient(node.Get());
    return analgesia;
}

void TDataProcessorMachine::DoBedOnLine(int bed, std::uint8_t type) {
    if (!ValidBed(bed)) return;
    TBedDocument* doc = GetBedDocument(bed);
    if (!doc) return;
    // The document is brought up to date before the window messages are posted, so whoever handles
    // them finds the new state in it. WM_BED_ADD_FRAME is posted ahead of WM_BED_ONLINE.
    doc->SetMachineNo(static_cast<std::uint8_t>(bed));
    doc->SetDeviceType(type);
    doc->SetOnLine(true);
    PostToWindow(WM_BED_ADD_FRAME, bed, 1);
    PostToWindow(WM_BED_ONLINE, bed, 1);
    const std::uint8_t analgesia = AnnounceBedPresence(bed, type, 1);
    IClientBroadcast* clients = m_Owner->GetClientSocketServer();
    if (clients)
        KV_LOG_INFO("TDataProcessorMachine::DoBedOnLine", "床位上线 BedNo=%d,bedType=%02x", bed, analgesia);
}

void TDataProcessorMachine::DoBedOffLine(int bed, std::uint8_t type) {
    if (!ValidBed(bed)) return;
    TBedDocument* doc = GetBedDocument(bed);
    if (!doc) return;
    doc->SetDeviceType(type);
    doc->SetOnLine(false);
    PostToWindow(WM_BED_ONLINE, bed, 0);
    const std::uint8_t analgesia = AnnounceBedPresence(bed, type, 0);
    KV_LOG_INFO("TDataProcessorMachine::DoBedOffLine", "床位下线 BedNo=%d,bedType=%02x", bed, analgesia);
}
