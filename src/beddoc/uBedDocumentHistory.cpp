// The history block: start time and the points so far of the FHR, TOCO,
// mark, maternal heart-rate and pulse-rate channels, for a client that starts
// showing a bed that is recording.
#include <cstring>
#include <exception>

#include "uBedDocument.h"
#include "uLog.h"
#include "uMemPool.h"

bool TBedDocument::SaveToBuffer(MemNode*& out) {
    int n = m_DocWritePos.load(std::memory_order_acquire);
    if (n < 1) return false;
    if (n >= kDocMaxPoints) {
        // Only a position the intake has not moved meanwhile is lowered.
        m_DocWritePos.compare_exchange_strong(n, kDocMaxPoints - 1, std::memory_order_acq_rel);
        n = kDocMaxPoints - 1;
    }
    const int c = m_FhrCount;
    if (c < 1 || c > 3) {
        KV_LOG_WARN("TBedDocument::SaveToBuffer", "bed %d: FHR channel count %d, no history block", m_BedNo,
                    c);
        return false;
    }
    if (!m_MemPool) return false;
    const int size = 12 + (c + 6) * n;
    TMemNodeHandle node = TakeMemNode(m_MemPool, size);
    if (!node) return false;
    try {
        std::uint8_t* b = node->buffer;
        b[0] = m_Life.Recording() ? 1 : 0;
        b[1] = static_cast<std::uint8_t>(c);
        for (int i = 0; i < 4; ++i)
            b[2 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * i));
        const TDateTimeParts t = DecodeDateTime(m_Life.StartTime());
        b[6] = static_cast<std::uint8_t>(t.Year % 100);
        b[7] = static_cast<std::uint8_t>(t.Month);
        b[8] = static_cast<std::uint8_t>(t.Day);
        b[9] = static_cast<std::uint8_t>(t.Hour);
        b[10] = static_cast<std::uint8_t>(t.Minute);
        b[11] = static_cast<std::uint8_t>(t.Second);
        std::uint8_t* p = b + 12;
        for (int ch = 0; ch < c; ++ch, p += n) std::memcpy(p, m_FHR[ch], static_cast<size_t>(n));
        std::memcpy(p, m_TOCO, static_cast<size_t>(n));
        p += n;
        std::memcpy(p, m_FM, static_cast<size_t>(n));
        p += n;
        for (const std::uint16_t* words : {m_HR, m_PR})
            for (int i = 0; i < n; ++i) {
                *p++ = static_cast<std::uint8_t>(words[i] & 0xFF);
                *p++ = static_cast<std::uint8_t>(words[i] >> 8);
            }
        node->use_size = size;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TBedDocument::SaveToBuffer", "bed %d: %s", m_BedNo, e.what());
        return false;
    }
    out = node.Release();  // the caller gives it back to the document's pool
    return true;
}
