/*
 * Builds command packets for single beds, repeats the ones that need an answer, and keeps per bed
 * a list of point ranges to ask for again. A command passes through SendCommandToMachine to the
 * controller link and, when a resend is wanted, into a map keyed by bed and code, where it stays
 * until it is erased or its resends run out. The re-request pass feeds the same path, because a
 * range that falls due becomes a document file request. Each of the two queues has its own mutex,
 * wake-up, stop flag and thread, and both threads sleep while their map is empty.
 */
#include "uMonitorLinkCommands.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "uBedDocument.h"
#include "uDataProcessorMachine.h"
#include "uDocumentTransfer.h"
#include "uLog.h"

namespace {
// The document file request: transfer type 1 for the record's ".fetal" file.
constexpr std::uint8_t kDocRequestCode = 1;
// Seven leading bytes, the six characters of ".fetal", a zero and the closing 0x55 make 15; the
// array in RequestDocumentFile must keep this length.
constexpr int kDocRequestSize = 15;
}  // namespace

// The first byte is 0x12 = 18, the packet size less one, as in the packets SendCommandToMachine
// builds.
const std::uint8_t TMonitorLinkCommands::kHeartPacket[kHeartSize] = {0x12, 0x00, 0x00, 0x84, 0x00, 0x00, 0x01,
                                                                     0x00, 0x00, 0x00, 0x81, 0x14, 0x00, 0x04,
                                                                     0x00, 0x01, 0x06, 0x00, 0x07};

// Pass periods of zero or less fall back to 500 and 1000 ms. The threads start last, in the body,
// when every member they touch already exists.
TMonitorLinkCommands::TMonitorLinkCommands(IMonitorLinkOwner* owner, TControllerLinks links,
                                           const TMonitorLinkTimings& timings)
    : m_Owner(owner),
      m_Links(std::move(links)),
      m_MemPool(owner ? owner->GetMemPool() : nullptr),
      m_BedDocuments(owner ? owner->GetBedDocuments() : nullptr),
      m_ReSendPassMs(timings.resendPassMs > 0 ? timings.resendPassMs : 500),
      m_ReProcessPassMs(timings.reProcessPassMs > 0 ? timings.reProcessPassMs : 1000) {
    // Before C++20 a default-constructed atomic holds no defined value, so each counter is set
    // here.
    for (auto& seq : m_SendSeq) seq.store(0);
    m_Transfer = std::make_unique<TDocumentTransfer>(owner, *this);
    m_ReSendThread = std::thread([this] { ReSendDataPro(); });
    m_ReProcessThread = std::thread([this] { ReProcessDataPro(); });
}

// A std::thread destroyed while still joinable terminates the process, so both must be joined
// before the members go.
TMonitorLinkCommands::~TMonitorLinkCommands() {
    StopThreads();
}

// The re-request thread ends first because its pass can still put packets into the resend queue.
// Each flag is set under its lock, so a thread between testing the flag and falling asleep cannot
// miss the wake-up. On a second call nothing is joinable and the maps are already empty.
void TMonitorLinkCommands::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(m_ReProcessLock);
        m_ReProcessStop = true;
    }
    m_ReProcessWake.notify_all();
    if (m_ReProcessThread.joinable()) m_ReProcessThread.join();
    {
        std::lock_guard<std::mutex> lock(m_ReSendLock);
        m_ReSendStop = true;
    }
    m_ReSendWake.notify_all();
    if (m_ReSendThread.joinable()) m_ReSendThread.join();
    // The queued packets go back to the pool.
    std::lock_guard<std::mutex> lock(m_ReSendLock);
    m_ReSendMQ.clear();
    std::lock_guard<std::mutex> lock2(m_ReProcessLock);
    m_ReProcessMap.clear();
}

// Null when the table is absent, the bed number is refused or the bed has no document; callers
// must test the result.
TBedDocument* TMonitorLinkCommands::Doc(int bed) const {
    if (!m_BedDocuments || !TDataProcessorMachine::ValidBed(bed)) return nullptr;
    return (*m_BedDocuments)[bed].load(std::memory_order_acquire);
}

// Each byte takes five characters, so the 1023 limit ends the text after 204 bytes. A packet of
// the full 256 bytes is therefore logged cut short.
std::string TMonitorLinkCommands::DumpBytes(const MemNode* packet) {
    std::string text;
    char hex[8];
    for (int i = 0; i < packet->use_size && text.size() + 5 <= 1023; ++i) {
        std::snprintf(hex, sizeof hex, "0x%02x ", packet->buffer[i]);
        text += hex;
    }
    return text;
}

// ---- commands ----

void TMonitorLinkCommands::SendCommandToMachine(int bed, const std::uint8_t* payload, int n, bool resend,
                                                std::uint8_t code) {
    // Documents are found by bed number, while the packet and its sequence counter use the machine
    // number taken from the document.
    TBedDocument* doc = Doc(bed);
    if (!doc) {
        TLog::GetInstance()->WriteLog(
            3, "TDataProcessorClient::SendCommandToMachine BedNo= " + std::to_string(bed));
        return;
    }
    const int machine = doc->MachineNo();
    // This also guards the index into m_SendSeq below.
    if (!TDataProcessorMachine::ValidBed(machine)) {
        TLog::GetInstance()->WriteLog(
            3, "TDataProcessorClient::SendCommandToMachine machineNo= " + std::to_string(machine));
        return;
    }
    if (!payload || n < 0 || n > kMaxPayload || !m_MemPool) {
        KV_LOG_WARN("TDataProcessorMachine::SendCommandToMachine", "bed %d: payload of %d bytes refused", bed,
                    n);
        return;
    }
    // Ten header bytes, the payload and one checksum byte. The file request with n = 15 gives 26
    // bytes: p[0] is 25, the payload fills 10 to 24 and the sum is at 25. The largest payload,
    // 245, makes p[0] 255, the most a byte holds.
    TMemNodeHandle packet = TakeMemNode(m_MemPool, n + 11);
    if (!packet) {
        return;
    }
    std::uint8_t* p = packet->buffer;
    p[0] = static_cast<std::uint8_t>(n + 10);
    p[1] = 0;
    p[2] = 0;
    p[3] = 0x84;
    p[4] = static_cast<std::uint8_t>(machine);
    p[5] = 0;
    p[6] = 1;
    p[7] = m_SendSeq[machine].fetch_add(1);  // the value before the increment, wrapping at 256
    p[8] = 0;
    p[9] = doc->DeviceType();
    // The sum covers the payload only, modulo 256. The file request for bed 5 adds up to 1014, so
    // 246 is sent.
    std::uint8_t sum = 0;
    for (int i = 0; i < n; ++i) {
        p[10 + i] = payload[i];
        sum = static_cast<std::uint8_t>(sum + payload[i]);
    }
    p[10 + n] = sum;
    packet->use_size = n + 11;
    KV_LOG_INFO("TDataProcessorMachine::SendCommandToMachine", "send:%s", DumpBytes(packet.Get()).c_str());
    // Must come before the move below, which empties the handle. Without a resend the handle
    // returns the packet to the pool when the method ends.
    if (m_Links.SendToController) m_Links.SendToController(packet.Get(), doc->ConnectionId());
    if (resend) InsertToReSendMQ(bed, code, std::move(packet));
}

// The resend entry is keyed by bed and request code, so a repeated request replaces the waiting
// one and its resend count starts again.
void TMonitorLinkCommands::RequestDocumentFile(int bed) {
    const std::uint8_t payload[kDocRequestSize] = {
        0x81, 0x2D, static_cast<std::uint8_t>(bed), 0x01, 0xAA, 0x08, 0x01, '.', 'f', 'e', 't', 'a', 'l',
        0x00, 0x55};
    SendCommandToMachine(bed, payload, kDocRequestSize, true, kDocRequestCode);
    if (TBedDocument* doc = Doc(bed)) doc->ResetTransferState();
}

// m_HeartBuffer has no lock of its own, so only one thread at a time may call this.
void TMonitorLinkCommands::SendHeartDataToMachine() {
    std::memcpy(m_HeartBuffer, kHeartPacket, kHeartSize);
    if (m_Links.BroadcastToControllers) m_Links.BroadcastToControllers(m_HeartBuffer, kHeartSize);
}

// The function is copied under the lock and called outside it, so a slow queue does not block
// SetHISQueue. A call already under way can still run the old function after SetHISQueue has
// returned, so what that function refers to must outlive the call.
void TMonitorLinkCommands::PorcessReqHISInfo(const MemNode* message, int connectionId) {
    std::function<void(const MemNode*, int)> queue;
    {
        std::lock_guard<std::mutex> lock(m_HISLock);
        queue = m_HISQueue;
    }
    if (queue)
        queue(message, connectionId);
    else
        KV_LOG_DEBUG("TDataProcessorMachine::PorcessReqHISInfo", "HIS request of connection %d: no HIS queue",
                     connectionId);
}

void TMonitorLinkCommands::SetHISQueue(std::function<void(const MemNode*, int)> queue) {
    std::lock_guard<std::mutex> lock(m_HISLock);
    m_HISQueue = std::move(queue);
}

// ---- resend queue ----

void TMonitorLinkCommands::InsertToReSendMQ(int bed, int code, TMemNodeHandle packet) {
    // Bed 5 with code 1 gives key 1281, and ReSendPass gets the bed back as 1281 / 256 = 5.
    const int key = bed * 256 + code;
    KV_LOG_INFO("TDataProcessorMachine::InsertToReSendMQ", "InsertToReSendMQ mqId = %d,BedNo = %d,Req = %d",
                key, bed, code);
    {
        std::lock_guard<std::mutex> lock(m_ReSendLock);
        if (m_ReSendStop) return;  // the handle gives the packet back
        RESEND_INFO& info = m_ReSendMQ[key];
        // The entry may already exist for this key, so both counts are reset for the new packet.
        info.reSendTimes = 0;
        info.elapsed = 0;
        info.packet = std::move(packet);  // a replaced packet goes back to the pool
    }
    m_ReSendWake.notify_one();
}

// A key that is not queued is simply ignored.
void TMonitorLinkCommands::EraseReSendMQ(int bed, int code) {
    const int key = bed * 256 + code;
    TLog::GetInstance()->WriteLog(7, "EraseReSendMQ mqId = " + std::to_string(key));
    std::lock_guard<std::mutex> lock(m_ReSendLock);
    m_ReSendMQ.erase(key);
}

// The lock is held throughout, sending included, because another thread could otherwise replace or
// erase the packet in use. SendToController must therefore not call back into the resend queue:
// the mutex is not recursive.
void TMonitorLinkCommands::ReSendPass() {
    std::lock_guard<std::mutex> lock(m_ReSendLock);
    for (auto it = m_ReSendMQ.begin(); it != m_ReSendMQ.end();) {
        const int bed = (it->first / 256) % 256;
        const int code = it->first % 16;
        TBedDocument* doc = Doc(bed);
        if (!doc) {
            m_ReSendMQ.erase(it);
            return;  // the next pass goes on
        }
        RESEND_INFO& info = it->second;
        info.elapsed += kPassCountMs;
        // With 500 added per pass, resends fall at 3500, 6500 and 9500, which are passes 7, 13 and
        // 19 of the entry.
        if (info.elapsed > kResendStepMs * (info.reSendTimes + 1)) {
            KV_LOG_INFO("TDataProcessorMachine::ReSendDataPro", "ReSend:%s",
                        DumpBytes(info.packet.Get()).c_str());
            ++info.reSendTimes;
            // The stored packet goes out unchanged, with its first sequence number, but to the
            // connection the bed has now.
            if (m_Links.SendToController) m_Links.SendToController(info.packet.Get(), doc->ConnectionId());
        }
        // Reached in the same pass that sends the third resend; no further step is waited for.
        if (info.reSendTimes >= kMaxResends) {
            it = m_ReSendMQ.erase(it);
            // The record may be requested again.
            if (code == kDocRequestCode) doc->SetTransIdle(true);
            continue;
        }
        ++it;
    }
}

// The first wait lasts until something is queued, the second is the pass period, which only a stop
// cuts short. A packet queued during that period is counted by the pass that follows, so its first
// resend can come up to one period early.
void TMonitorLinkCommands::ReSendDataPro() {
    std::unique_lock<std::mutex> lock(m_ReSendLock);
    while (!m_ReSendStop) {
        // A wake-up given before this test is not lost: the queue is not empty then.
        m_ReSendWake.wait(lock, [this] { return m_ReSendStop || !m_ReSendMQ.empty(); });
        if (m_ReSendStop) break;
        m_ReSendWake.wait_for(lock, std::chrono::milliseconds(m_ReSendPassMs),
                              [this] { return m_ReSendStop; });
        if (m_ReSendStop) break;
        // ReSendPass takes this mutex itself and would deadlock if it were still held.
        lock.unlock();
        ReSendPass();
        lock.lock();
    }
}

// ---- re-request lists ----

void TMonitorLinkCommands::AddReProcess(int bed, int start, int count) {
    REPROCESS_LIST_INFO info;
    info.startPos = start;
    info.count = count;
    // Without a document the range is still queued, with an empty docId.
    if (TBedDocument* doc = Doc(bed)) info.docId = doc->GetDocId().toStdString();
    info.first = true;
    {
        std::lock_guard<std::mutex> lock(m_ReProcessLock);
        if (m_ReProcessStop) return;
        m_ReProcessMap[bed].push_back(info);
    }
    m_ReProcessWake.notify_one();
}

// Returns a copy; a count of 0 means that nothing waits for the bed.
REPROCESS_LIST_INFO TMonitorLinkCommands::GetReProcessFront(int bed) {
    std::lock_guard<std::mutex> lock(m_ReProcessLock);
    auto it = m_ReProcessMap.find(bed);
    if (it == m_ReProcessMap.end() || it->second.empty()) return {};
    return it->second.front();
}

// A count of zero or less finishes the range and removes it. Otherwise the whole copy is written
// back, reqTimes and elapsed included, so the caller should start from what GetReProcessFront
// returned.
void TMonitorLinkCommands::UpdateReProcessFront(int bed, const REPROCESS_LIST_INFO& info) {
    std::lock_guard<std::mutex> lock(m_ReProcessLock);
    auto it = m_ReProcessMap.find(bed);
    if (it == m_ReProcessMap.end() || it->second.empty()) return;
    if (info.count <= 0) {
        it->second.pop_front();
        // No empty list may stay in the map: ReProcessPass takes front() untested, and the thread
        // sleeps only while the map is empty.
        if (it->second.empty()) m_ReProcessMap.erase(it);
    } else {
        it->second.front() = info;
    }
}

void TMonitorLinkCommands::PopReProcessFront(int bed) {
    std::lock_guard<std::mutex> lock(m_ReProcessLock);
    auto it = m_ReProcessMap.find(bed);
    if (it == m_ReProcessMap.end()) return;
    if (!it->second.empty()) it->second.pop_front();
    if (it->second.empty()) m_ReProcessMap.erase(it);
}

// Only the front range of each bed ages; the ones behind it start from zero when they move up.
void TMonitorLinkCommands::ReProcessPass() {
    std::vector<int> due;
    {
        std::lock_guard<std::mutex> lock(m_ReProcessLock);
        for (auto it = m_ReProcessMap.begin(); it != m_ReProcessMap.end();) {
            TBedDocument* doc = Doc(it->first);
            if (!doc) {
                m_ReProcessMap.erase(it);
                // The iterator is no longer valid after the erase, so the walk ends here; beds
                // already collected are still asked for below.
                break;
            }
            REPROCESS_LIST_INFO& front = it->second.front();
            // Passes while the bed is off line do not count.
            if (doc->OnLine()) {
                // A pass adds 500 but by default comes every 1000 ms, so elapsed runs at half
                // speed: the first request, at 20500, falls in pass 41, after about 41 s on line.
                front.elapsed += kPassCountMs;
                if (front.elapsed > kReRequestStepMs * (front.reqTimes + 1)) {
                    ++front.reqTimes;
                    due.push_back(it->first);
                }
            }
            // The fifth request falls at 100500. The range is dropped in that same pass, but its
            // bed is already in due, so the request still goes out.
            if (front.reqTimes >= kMaxReRequests) {
                it->second.pop_front();
                if (it->second.empty()) {
                    it = m_ReProcessMap.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    // Sent outside the lock: the request takes the bed document's lock.
    for (int bed : due) RequestDocumentFile(bed);
}

// Same two waits as ReSendDataPro: sleep until a range exists, then one period that only a stop
// shortens.
void TMonitorLinkCommands::ReProcessDataPro() {
    std::unique_lock<std::mutex> lock(m_ReProcessLock);
    while (!m_ReProcessStop) {
        m_ReProcessWake.wait(lock, [this] { return m_ReProcessStop || !m_ReProcessMap.empty(); });
        if (m_ReProcessStop) break;
        m_ReProcessWake.wait_for(lock, std::chrono::milliseconds(m_ReProcessPassMs),
                                 [this] { return m_ReProcessStop; });
        if (m_ReProcessStop) break;
        lock.unlock();
        ReProcessPass();
        lock.lock();
    }
}

// ---- observers ----

bool TMonitorLinkCommands::HasReSend(int bed, int code) {
    // A packet queued but not yet resent has count 0 and is present; only -1 means absent.
    return ReSendCount(bed, code) >= 0;
}

int TMonitorLinkCommands::ReSendCount(int bed, int code) {
    std::lock_guard<std::mutex> lock(m_ReSendLock);
    auto it = m_ReSendMQ.find(bed * 256 + code);
    return it == m_ReSendMQ.end() ? -1 : it->second.reSendTimes;
}

size_t TMonitorLinkCommands::ReSendSize() {
    std::lock_guard<std::mutex> lock(m_ReSendLock);
    return m_ReSendMQ.size();
}

size_t TMonitorLinkCommands::ReProcessSize(int bed) {
    std::lock_guard<std::mutex> lock(m_ReProcessLock);
    auto it = m_ReProcessMap.find(bed);
    return it == m_ReProcessMap.end() ? 0 : it->second.size();
}

// The number the machine's next command will carry; 0 also for a refused machine number.
std::uint8_t TMonitorLinkCommands::SendSeq(int machine) const {
    return TDataProcessorMachine::ValidBed(machine) ? m_SendSeq[machine].load() : 0;
}

void TMonitorLinkCommands::ProcessTransDocData(const MemNode* message) {
    m_Transfer->ProcessTransDocData(message);
}
