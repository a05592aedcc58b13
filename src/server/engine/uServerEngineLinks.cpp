// What the libraries of the server need of their owner: posts, texts, the
// bed-document table and the client broadcast.
#include "uBedDocument.h"
#include "uBedStatusThread.h"
#include "uDataProcessorMachine.h"
#include "uDocumentAnalyse.h"
#include "uDocumentRequests.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMessageNumbers.h"
#include "uMonitorDataModule.h"
#include "uServerConfig.h"
#include "uServerEngine.h"
#include "uSocketServerClient.h"
#include "uUnitCommands.h"

// Passes the calls of the server's libraries on to the engine's parts and handles the window
// messages that reach the engine. Posts go out through a window handle or the bed status thread's
// handle; an incoming message goes from event() to HandleMessage, which updates the engine first
// and then tells the view. Calls to optional parts test the pointer or the open flag first, so
// before the assembly has built the part they do nothing or return null or false. Bed documents
// sit in one table of atomic pointers, indexed by bed number.
bool TServerEngine::PostToWindow(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return PostMessage(m_Handle, msg, wParam, lParam);
}

bool TServerEngine::PostToMessageThread(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // Without the bed status thread the handle stays 0 and the call returns false, so the caller
    // learns that nothing was posted.
    const TWindowHandle thread = m_BedStatus ? m_BedStatus->Handle() : 0;
    return thread && PostMessage(thread, msg, wParam, lParam);
}

bool TServerEngine::PostOwnerMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return PostToWindow(msg, wParam, lParam);
}

std::string TServerEngine::GetText(const std::string& formKey, const std::string& controlKey,
                                   const std::string& defaultText) {
    return TLanguageTable::GetInstance()
        ->GetLanguageText(QString::fromStdString(formKey), QString::fromStdString(controlKey),
                          QString::fromStdString(defaultText))
        .toStdString();
}

IClientBroadcast* TServerEngine::GetClientSocketServer() {
    // Hands out the engine, not the listener, so each broadcast passes the checks in
    // SendPacketToAllClient again even if the caller kept the pointer.
    return m_ClientServerOpen.load() ? this : nullptr;
}

void TServerEngine::SendPacketToAllClient(const MemNode* message) {
    if (m_ClientServerOpen.load() && m_ClientServer) m_ClientServer->SendPacketToAllClient(message);
}

IMonitorClientProcessor* TServerEngine::GetClientProcessor() {
    return m_Units ? this : nullptr;
}

bool TServerEngine::ProcessCTSConfigData(const MemNode* message, int position) {
    return m_Units && m_Units->ProcessCTSConfigData(message, position);
}

void TServerEngine::DoMachineTimeRequest(const MemNode* message) {
    if (m_Units) m_Units->DoMachineTimeRequest(message);
}

void TServerEngine::QueryAnalgesiaStatus(int bed) {
    if (m_Units) m_Units->QueryAnalgesiaStatus(bed);
}

void TServerEngine::QueryCTSStatus(int bed) {
    if (m_Units) m_Units->QueryCTSStatus(bed);
}

void TServerEngine::SendAnalgesiaCommand(int bed, std::uint8_t unitCommand, MemNode* buffer) {
    if (m_Units) m_Units->SendAnalgesiaCommand(bed, unitCommand, buffer);
}

void TServerEngine::DoBedDocAnalyse(int finalRun, int bed) {
    // Any non-zero finalRun becomes true, so 1 and 2 act alike.
    if (TDocumentAnalyse* analyse = m_Analyse.get()) analyse->DoBedDocAnalyse(finalRun != 0, bed);
}

// Out of line: the window module calls it and must take the program's copy.
TMemPool* TServerEngine::GetMemPool() {
    return m_MemPool.get();
}

IMonitorDataModule* TServerEngine::GetDataModule() {
    return m_MonitorDataModule.get();
}

TBedDocument* TServerEngine::GetBedDocument(int bed) {
    if (bed < kFirstBed || bed > kLastBed) return nullptr;
    return m_BedDocuments[bed].load(std::memory_order_acquire);
}

TBedDocument* TServerEngine::CreateBedDocument(int bed) {
    if (bed < kFirstBed || bed > kLastBed) return nullptr;
    // An existing document is returned as it is; a second call for the same bed does not replace
    // it.
    if (TBedDocument* doc = GetBedDocument(bed)) return doc;
    auto* doc = new TBedDocument(this, &m_Config->dic_warn, m_MemPool.get());
    doc->SetBedNo(static_cast<std::uint8_t>(bed));
    // The bed number is set before this release store, so a thread that gets the pointer through
    // the acquire load in GetBedDocument also sees the number.
    m_BedDocuments[bed].store(doc, std::memory_order_release);
    return doc;
}

void TServerEngine::BedDocumentRecovered(int bed) {
    // Without the processor the analgesia query below is skipped too.
    if (!m_Machine) return;
    m_Machine->RefreshBedStatus(static_cast<std::uint8_t>(bed), 0);
    m_Machine->CreateLastRealData(bed);
    if (IMonitorClientProcessor* client = GetClientProcessor()) client->QueryAnalgesiaStatus(bed);
}

void TServerEngine::SendCdsToAllClient(int bed, TClientDataSet& dataSet) {
    if (m_Requests) m_Requests->SendCdsToAllClient(bed, &dataSet);
}

bool TServerEngine::event(QEvent* event) {
    if (TMessage* message = WindowMessageOf(event)) {
        HandleMessage(*message);
        return true;
    }
    // Timer events and queued calls carry no window message and must go on to QObject, or they
    // would not run.
    return QObject::event(event);
}

void TServerEngine::HandleMessage(TMessage& message) {
    switch (message.Msg) {
        case WM_BED_RECORD:
            MessageBedRecord(message);
            break;
        case WM_BED_ANALGESIA:
            MessageAnalgesiaUpdate(message);
            break;
        case WM_BED_ANALGESIA_STATUS:
            MessageAnalgesiaStatus(message);
            break;
        case WM_BED_ONLINE:
            // A bed that comes on line gets the station's time.
            if (message.LParam == 1 && m_Units) m_Units->SendTimeToMachine(static_cast<int>(message.WParam));
            // A running difference, so it needs exactly one message per change of a bed.
            m_BedsOnLine += message.LParam == 1 ? 1 : -1;
            break;
        case WM_CONNECTION_COUNT:
            // WParam picks the counter and LParam is the new total, not a difference: WParam 2
            // with LParam 5 sets the client count to 5.
            if (message.WParam == 1) m_ControllerCount = static_cast<int>(message.LParam);
            if (message.WParam == 2) m_ClientCount = static_cast<int>(message.LParam);
            break;
        default:
            break;
    }
    // Unknown messages get here too, and a view that reads the counters now finds the new values.
    if (m_View) m_View->OnEngineMessage(message);
}
