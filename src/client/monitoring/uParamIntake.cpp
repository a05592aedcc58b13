/*
 * Keeps one document per multi-parameter bed, feeds it the dispatcher's data, status and reply
 * messages, and then tells the bed's tile and windows. While a bed's alarm list is not loaded, its
 * data is copied and held; the list, a timeout, a status message or a history, start or stop reply
 * releases it in order of arrival. The per-bed arrays are indexed by bed number, so the message
 * handlers check it with TakeBed first. They carry no lock, so the handlers must run in the thread
 * whose event loop fires the hold timer.
 */
#include "uParamIntake.h"

#include <QTimer>
#include <algorithm>

#include "uClientBaseForm.h"
#include "uClientDataSet.h"
#include "uDataProcessorUser.h"
#include "uLog.h"
#include "uClientSession.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uSocketClient.h"

TParamIntake::TParamIntake(TDataProcessorUser* dispatcher, IDataProcessorOwner* owner, TParamConfig* config,
                           QObject* parent)
    : QObject(parent), m_Dispatcher(dispatcher), m_Owner(owner), m_Config(config) {
    if (!dispatcher) return;
    dispatcher->SetParamIntake(this);
    dispatcher->SetParamAlarmSlots(this);
    // The destructor does not take this receiver back from the dispatcher. The weak pointer
    // expires together with m_Alive, so a table that comes later does not reach the dead object
    // through the captured this.
    std::weak_ptr<bool> alive = m_Alive;
    dispatcher->AddTableReceiver([this, alive](const MemNode* message) {
        if (alive.lock()) TakeDictionary(message);
    });
}

TParamIntake::~TParamIntake() {
    if (m_Dispatcher) {
        m_Dispatcher->SetParamIntake(nullptr);
        m_Dispatcher->SetParamAlarmSlots(nullptr);
    }
}

TParamDocument* TParamIntake::Document(int bed) const {
    // The arrays have kMaxBed + 1 places, so bed 64 is index 64 and index 0 stays empty. Null
    // means either a number outside 1-64 or a bed with no document yet.
    return bed >= 1 && bed <= kMaxBed ? m_Documents[static_cast<size_t>(bed)].get() : nullptr;
}

void TParamIntake::TakeDictionary(const MemNode* message) {
    if (!m_Config || !m_Config->ReceiveTable(message)) return;
    // Every document reads its limits again, also those made before the table.
    for (auto& doc : m_Documents)
        if (doc) doc->SetDicWarn(m_Config->DicWarn());
}

// need is the least message size and at the index of the bed byte. Callers must pass need greater
// than at, because the read below has no check of its own.
bool TParamIntake::TakeBed(const MemNode* message, int need, int at, int& bed, const char* where) {
    if (!message || message->use_size < need) {
        // Short messages and wrong bed numbers share one counter, and refusals 1, 1001, 2001 and
        // so on are logged, so a flood of bad messages does not fill the log.
        if (m_Refused++ % 1000 == 0)
            KV_LOG_WARN(where, "message of %d bytes dropped (%lld so far)", message ? message->use_size : 0,
                        m_Refused);
        return false;
    }
    bed = message->buffer[at];
    if (bed >= 1 && bed <= kMaxBed) return true;
    if (m_Refused++ % 1000 == 0)
        KV_LOG_WARN(where, "multi-parameter bed %d dropped (%lld so far)", bed, m_Refused);
    return false;
}

// Call this only when Document(bed) is null: a second document for the bed would destroy the
// first, which windows may still point to.
TParamDocument* TParamIntake::MakeDocument(int bed) {
    auto doc = std::make_unique<TParamDocument>(m_Config ? m_Config->DicWarn() : nullptr,
                                                m_Owner ? m_Owner->OwnerMemPool() : nullptr);
    doc->SetBedNo(bed);
    m_Documents[static_cast<size_t>(bed)] = std::move(doc);
    NewMonitoring(bed);
    return m_Documents[static_cast<size_t>(bed)].get();
}

void TParamIntake::RequestParamDataset(int tableId, int bed) {
    TParamDocument* doc = Document(bed);
    TSocketClient* link = m_Owner ? m_Owner->OwnerSocketClient() : nullptr;
    if (!doc || !link) return;
    TMemNodeHandle request = doc->BuildRequest(static_cast<std::uint8_t>(tableId), 0);
    if (request) (void)link->Send(request.Get());  // a request not sent is logged by the link
}

// The result is a copy, so a window may register or unregister while a caller walks it. Without
// the doc test, a null document would match every window that shows none.
std::vector<IParamWindow*> TParamIntake::Windows(const TParamDocument* doc) const {
    std::vector<IParamWindow*> out;
    for (IParamWindow* w : m_Windows)
        if (w && doc && w->Document() == doc) out.push_back(w);
    return out;
}

void TParamIntake::ProcessParamData(const MemNode* message) {
    int bed = 0;
    if (!TakeBed(message, 9, 4, bed, "TParamIntake::ProcessParamData")) return;
    const auto b = static_cast<size_t>(bed);
    TParamDocument* doc = Document(bed);
    if (!doc) doc = MakeDocument(bed);
    // Also a document that a status message made asks for its table once.
    if (!m_DocumentAsked[b]) {
        m_DocumentAsked[b] = true;
        RequestParamDataset(TParamDocument::kTableDocument, bed);
    }
    if (m_Holding[b]) {
        // Messages that come during a hold queue behind the first one held, which keeps their
        // order. The bytes are copied because the hold outlasts this call.
        m_Held[b].emplace_back(message->buffer, message->buffer + message->use_size);
        return;
    }
    // This must come before PassesWarnHold: a new monitoring clears m_HoldDone, and so this same
    // message can start the new hold.
    if (doc->StartMonitor()) NewMonitoring(bed);
    if (!PassesWarnHold(doc, bed, message)) return;
    TakeData(doc, message->buffer, message->use_size);
}

bool TParamIntake::PassesWarnHold(TParamDocument* doc, int bed, const MemNode* message) {
    TClientDataSet* warn = doc->CdsParamWarn();
    if (warn && warn->Active()) return true;
    AskWarnList(bed);
    const auto b = static_cast<size_t>(bed);
    // The main thread never blocks on the reply: it comes in a later turn of
    // the event loop. The bed's messages wait here.
    if (m_HoldDone[b]) return true;
    m_Holding[b] = true;
    m_Held[b].emplace_back(message->buffer, message->buffer + message->use_size);
    // A running single shot is not cancelled, so its turn number tells whether it is still meant.
    // If hold 1 starts at 0 ms and ends at 500 ms, and hold 2 starts at 1000 ms, the first timer
    // fires at 3010 ms, sees turn 2 and leaves; hold 2 can last until 4010 ms.
    const unsigned turn = ++m_HoldTurn[b];
    QTimer::singleShot(kWarnHoldMs, Qt::PreciseTimer, this, [this, bed, turn] {
        if (!m_Holding[static_cast<size_t>(bed)] || m_HoldTurn[static_cast<size_t>(bed)] != turn) return;
        KV_LOG_WARN("TParamIntake::ProcessParamData", "bed %d: no alarm list (table 107) within %d ms", bed,
                    kWarnHoldMs);
        ReleaseHold(bed);
    });
    return false;
}

void TParamIntake::AskWarnList(int bed) {
    // A server that never answers gets one request a hold period, not one
    // for every data message of the bed.
    QElapsedTimer& asked = m_WarnAsked[static_cast<size_t>(bed)];
    // NewMonitoring invalidates the timer, so the first request of a monitoring goes out without
    // waiting for the period to end.
    if (asked.isValid() && asked.elapsed() < kWarnHoldMs) return;
    asked.start();
    RequestParamDataset(TParamDocument::kTableWarn, bed);
}

void TParamIntake::NewMonitoring(int bed) {
    const auto b = static_cast<size_t>(bed);
    m_HoldDone[b] = false;
    m_WarnAsked[b].invalidate();
}

void TParamIntake::ReleaseHold(int bed) {
    const auto b = static_cast<size_t>(bed);
    if (!m_Holding[b]) return;
    // The flags change and the queue is swapped out before any data is taken, so a call that comes
    // back here during the loop finds no hold and cannot alter the list being walked.
    m_Holding[b] = false;
    m_HoldDone[b] = true;
    std::vector<std::vector<unsigned char>> held;
    held.swap(m_Held[b]);
    for (const auto& m : held) TakeData(Document(bed), m.data(), static_cast<int>(m.size()));
}

void TParamIntake::TakeData(TParamDocument* doc, const unsigned char* data, int length) {
    if (!doc) return;
    doc->AddRealData(data, length, 2);
    const int bed = doc->BedNo();
    const auto kind = static_cast<std::uintptr_t>(length > 8 ? data[8] : 0);
    // The views are told after the document has the data. Windows get byte 8 of the message as its
    // kind, the tile just a sign that something is new.
    if (IParamTile* tile = m_Tiles[static_cast<size_t>(bed)]) tile->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
    for (IParamWindow* w : Windows(doc)) w->PostWindowMessage(WM_BED_NEW_DATA, kind, 0);
}

void TParamIntake::ProcessParamStatus(const MemNode* message) {
    int bed = 0;
    if (!TakeBed(message, 4, 2, bed, "TParamIntake::ProcessParamStatus")) return;
    // Data that came before the status goes into the document first, so it is not added after the
    // bed was set offline.
    ReleaseHold(bed);
    TParamDocument* doc = Document(bed);
    if (!doc) doc = MakeDocument(bed);
    const int status = message->buffer[3];
    if (status == 1) {
        doc->SetOnline(true);
        if (m_Placement) m_Placement->AddParamToPanel(bed);
    } else if (status == 0) {
        if (m_Placement) m_Placement->RemoveParamFromPanel(bed);
        doc->SetOnline(false);
        doc->UpdateWarn(QStringLiteral("machine_disconnected"));
        for (IParamWindow* w : Windows(doc)) w->ShowDisconnected();
    }
}

void TParamIntake::ProcessParamReply(const MemNode* message) {
    int bed = 0;
    if (!TakeBed(message, 4, 3, bed, "TParamIntake::ProcessParamReply")) return;
    TParamDocument* doc = Document(bed);
    const int sub = message->buffer[2];
    if (!doc) {
        KV_LOG_INFO("TParamIntake::ProcessParamReply", "bed %d has no document: reply 2/11/%d dropped", bed,
                    sub);
        return;
    }
    // Data held for the alarm list goes before a history or a start or stop.
    if (sub == 4 || sub == 5) ReleaseHold(bed);
    // TakeBed has assured four bytes, so the size is checked again before byte 4, the table
    // number, is read.
    const bool warnList =
        sub == 1 && message->use_size >= 5 && message->buffer[4] == TParamDocument::kTableWarn;
    switch (sub) {
        case 1:
            doc->ReceiveDataset(message->buffer, message->use_size);
            // The held data must follow the loaded list. If the list is still not active after the
            // reply, the data stays held until the timer or another release.
            if (warnList && doc->CdsParamWarn()->Active()) ReleaseHold(bed);
            if (IParamTile* tile = m_Tiles[static_cast<size_t>(bed)]) tile->ReceiveServerData(message);
            break;
        case 3:
            doc->ReceiveDataset(message->buffer, message->use_size);
            break;
        case 4:
            doc->ReceiveHistoryData(message->buffer, message->use_size);
            break;
        case 5:
            // Byte 4 tells a stop (0) from a start (1).
            if (message->use_size < 5) break;
            if (message->buffer[4] == 0) {
                // Pending data is flushed while the windows are still bound to the document.
                doc->FlushPendingData();
                for (IParamWindow* w : Windows(doc)) w->UnbindBed();
                if (IParamTile* tile = m_Tiles[static_cast<size_t>(bed)]) tile->ClearValues();
            } else if (message->buffer[4] == 1) {
                if (doc->StartMonitor()) NewMonitoring(bed);
                for (IParamWindow* w : Windows(doc)) w->MonitorBed(doc);
            }
            break;
        default:
            break;
    }
}

bool TParamIntake::SlotAlarm(int slot, TSlotAlarm& state) const {
    // Without a document the result is false and state keeps what the caller put there.
    const TParamDocument* doc = Document(slot);
    if (!doc) return false;
    state.Monitoring = doc->Monitoring();
    state.WarnActive = doc->WarnActive();
    state.HasLow = !doc->LowWarns().empty();
    state.HasMid = !doc->MidWarns().empty();
    state.HasHigh = !doc->HighWarns().empty();
    return true;
}

IParamAlarmSlots::IView* TParamIntake::SlotTile(int slot) const {
    return slot >= 1 && slot <= kMaxBed ? m_Tiles[static_cast<size_t>(slot)] : nullptr;
}

std::vector<IParamAlarmSlots::IView*> TParamIntake::SlotWindows(int slot) const {
    std::vector<IView*> out;
    for (IParamWindow* w : Windows(Document(slot))) out.push_back(w);
    return out;
}

void TParamIntake::RegisterParamTile(int bed, IParamTile* tile) {
    // A later tile replaces the earlier one and null clears the place. The pointer is not owned,
    // so a tile must be cleared here before it is destroyed.
    if (bed >= 1 && bed <= kMaxBed) m_Tiles[static_cast<size_t>(bed)] = tile;
}

void TParamIntake::RegisterParamWindow(IParamWindow* window) {
    // A window entered twice would get each notice twice.
    if (window && std::find(m_Windows.begin(), m_Windows.end(), window) == m_Windows.end())
        m_Windows.push_back(window);
}

void TParamIntake::UnregisterParamWindow(IParamWindow* window) {
    m_Windows.erase(std::remove(m_Windows.begin(), m_Windows.end(), window), m_Windows.end());
}

TParamIntake* InstallParamIntake(TClientBaseForm& main, IDataProcessorOwner& owner) {
    TClientBaseForm::SetParamConfigSource(&GetParamConfig);
    main.m_ParamConfig = GetParamConfig();
    TClientSession* session = main.Session();
    // Without a session the dispatcher is null; the intake is still made, but its constructor
    // registers nothing.
    return new TParamIntake(session ? session->Dispatcher() : nullptr, &owner, main.m_ParamConfig, &main);
}
