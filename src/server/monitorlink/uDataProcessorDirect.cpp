// The direct ring: indexed records leave the packet thread here and are
// relayed at once by the "SendDataDirect" thread.
#include <chrono>
#include <cstring>
#include <exception>

#include "uCircleThread.h"
#include "uDataProcessorMachine.h"
#include "uLog.h"

namespace {
// Carries indexed records from the packet thread to the clients through one byte ring.
// PutDataDirect writes a 7-byte head and the record as one unit and wakes the sender;
// SendDataDirectLoop reads the head, takes the length from it, copies the record out and hands it
// to WIFIDataSend. m_DirectLock guards the ring on both sides and is not held during the send. The
// two marks at the start of a head let the reader find the next record again if it loses its
// place.
constexpr std::uint8_t kDirectMark0 = 0xDD;
constexpr std::uint8_t kDirectMark1 = 0xEE;
}  // namespace

bool TDataProcessorMachine::PutDataDirect(const MemNode* record, int bed) {
    if (!record || !record->buffer || record->use_size <= 0) return false;
    const int n = record->use_size;
    // The length is stored low byte first: a record of 300 bytes gives 2C 01 00 00 after the bed
    // number.
    std::uint8_t head[kDirectHead] = {kDirectMark0,
                                      kDirectMark1,
                                      static_cast<std::uint8_t>(bed),
                                      static_cast<std::uint8_t>(n & 0xFF),
                                      static_cast<std::uint8_t>((n >> 8) & 0xFF),
                                      static_cast<std::uint8_t>((n >> 16) & 0xFF),
                                      static_cast<std::uint8_t>((n >> 24) & 0xFF)};
    {
        KV_AUTOLOCK(&m_DirectLock);
        // Whole records only: a record that does not fit is dropped, never cut.
        if (m_DirectRing.GetFreeSize() < kDirectHead + n) {
            m_DirectDropped.fetch_add(1);
            KV_LOG_WARN("TDataProcessorMachine::PutDataDirect",
                        "bed %d: direct ring full (%d bytes waiting), record of %d bytes dropped", bed,
                        m_DirectRing.GetDataSize(), n);
            return false;
        }
        // Head and body are written under the same lock, so the reader, which waits only for a
        // full head, can count on the body being there too.
        m_DirectRing.Write(head, kDirectHead);
        m_DirectRing.Write(record->buffer, n);
    }
    m_DirectWake.notify_one();
    return true;
}

void TDataProcessorMachine::SendDataDirectLoop() {
    // One buffer serves the thread for its whole life and is overwritten by each record.
    TMemNodeHandle held = TakeMemNode(m_MemPool, kDirectRecordMax);
    MemNode* buffer = held.Get();
    if (!buffer) {
        KV_LOG_ERROR("TDataProcessorMachine::SendDataDirect", "no buffer: indexed records are not relayed");
        return;
    }
    IThreadWatchdog* watchdog = GetThreadWatchdog();
    const std::string name = "SendDataDirect";
    while (m_DirectRunning.load()) {
        int bed = -1;
        try {
            std::unique_lock<TCritSec> lock(m_DirectLock);
            // Woken by every record put in; the time-out only keeps the heartbeat going.
            m_DirectWake.wait_for(lock, std::chrono::milliseconds(m_Timings.directIdleMs), [this] {
                return !m_DirectRunning.load() || m_DirectRing.GetDataSize() >= kDirectHead;
            });
            // A stop ends the loop at once; records still waiting in the ring are not sent.
            if (!m_DirectRunning.load()) break;
            if (m_DirectRing.GetDataSize() < kDirectHead) {
                // The heartbeat is given without the ring lock, so PutDataDirect is not held up by
                // the watchdog.
                lock.unlock();
                if (watchdog) watchdog->Heartbeat(name);
                continue;
            }
            if (m_DirectRing.PeekAt(0) != kDirectMark0 || m_DirectRing.PeekAt(1) != kDirectMark1) {
                // Moves on by a single byte and looks again, until DD EE stands at the front.
                m_DirectRing.Discard(1);
                continue;
            }
            std::uint8_t head[kDirectHead];
            m_DirectRing.Read(head, kDirectHead);
            bed = head[2];
            // Put together in 64 bits, so a top byte of 0x80 or more gives a large positive length
            // and not a negative one.
            const long long length =
                static_cast<long long>(head[3]) | (static_cast<long long>(head[4]) << 8) |
                (static_cast<long long>(head[5]) << 16) | (static_cast<long long>(head[6]) << 24);
            // The buffer holds kDirectRecordMax bytes, so the copy is limited to that whatever
            // length the head gives.
            const int take = static_cast<int>(length < kDirectRecordMax ? length : kDirectRecordMax);
            const int got = take > 0 ? m_DirectRing.Read(buffer->buffer, take) : 0;
            buffer->use_size = got > 0 ? got : 0;
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TDataProcessorMachine::SendDataDirect", "%s", e.what());
            // After a failed read the bed and the buffer may not belong together, so nothing is
            // sent for this round.
            continue;
        }
        try {
            WIFIDataSend(buffer, bed);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TDataProcessorMachine::SendDataDirect", "%s", e.what());
        }
        if (watchdog) watchdog->Heartbeat(name);
    }
}
