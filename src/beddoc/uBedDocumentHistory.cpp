// The history block: start time and the points so far of the FHR, TOCO,
// mark, maternal heart-rate and pulse-rate channels, for a client that starts
// showing a bed that is recording.
#include <cstring>
#include <exception>

#include "uBedDocument.h"
#include "uLog.h"
#include "uMemPool.h"

// Packs the record so far into one pool node that LoadHistoryBlock can read back. On false, out is
// left untouched: no points yet, no usable FHR count, no pool or node, or an exception while
// reading.
bool TBedDocument::SaveToBuffer(MemNode*& out) {
    int n = m_Channels.WritePos();
    if (n < 1) return false;
    if (n >= kDocMaxPoints) {
        // Only a position the intake has not moved meanwhile is lowered.
        m_Channels.LowerWritePos(n, kDocMaxPoints - 1);
        n = kDocMaxPoints - 1;
    }
    // Read once, so that the size, the head byte and the loop below agree even if the intake
    // changes the count meanwhile.
    const int c = m_FhrCount;
    if (c < 1 || c > 3) {
        KV_LOG_WARN("TBedDocument::SaveToBuffer", "bed %d: FHR channel count %d, no history block", BedNo(),
                    c);
        return false;
    }
    if (!m_MemPool) return false;
    // A head of 12 bytes, then one byte per point for each FHR channel, TOCO and marks, and two
    // per point for both HR and PR. Two FHR channels and 750 points need 12 + 8 * 750 = 6012
    // bytes.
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
        // Two digits of the year; the loader adds 2000, so only years from 2000 to 2099 come back
        // unchanged.
        b[6] = static_cast<std::uint8_t>(t.Year % 100);
        b[7] = static_cast<std::uint8_t>(t.Month);
        b[8] = static_cast<std::uint8_t>(t.Day);
        b[9] = static_cast<std::uint8_t>(t.Hour);
        b[10] = static_cast<std::uint8_t>(t.Minute);
        b[11] = static_cast<std::uint8_t>(t.Second);
        std::uint8_t* p = b + 12;
        for (int ch = 0; ch < c; ++ch, p += n) m_Channels.ReadStored(kChannelFhr1 + ch, 0, n, p);
        m_Channels.ReadStored(kChannelToco, 0, n, p);
        p += n;
        m_Channels.ReadStored(kChannelMarks, 0, n, p);
        p += n;
        for (int type : {kChannelHR, kChannelPR}) {
            m_Channels.ReadStored(type, 0, n, p);
            // These two channels hold 16-bit values, hence twice the step.
            p += 2 * n;
        }
        node->use_size = size;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TBedDocument::SaveToBuffer", "bed %d: %s", BedNo(), e.what());
        return false;
    }
    out = node.Release();  // the caller gives it back to the document's pool
    return true;
}

// Reads the layout SaveToBuffer writes, starting at offset. An accepted block replaces the start
// time, the recording flag, its channels, the position and the FHR count.
bool TBedDocument::LoadHistoryBlock(const MemNode* block, int offset) {
    if (!block || !block->buffer || offset < 0 || block->use_size - offset < 12) return false;
    const std::uint8_t* b = block->buffer + offset;
    // 64 bits wide, like the product it is compared with, so a huge point count from a damaged
    // block cannot overflow the check.
    const std::int64_t room = block->use_size - offset;
    const int n = b[1];
    const std::uint32_t c = static_cast<std::uint32_t>(b[2]) | (static_cast<std::uint32_t>(b[3]) << 8) |
                            (static_cast<std::uint32_t>(b[4]) << 16) |
                            (static_cast<std::uint32_t>(b[5]) << 24);
    // Checked before anything is written: a damaged block leaves the document as it was.
    if (n < 1 || n > 3 || c > static_cast<std::uint32_t>(kDocMaxPoints) ||
        room < 12 + static_cast<std::int64_t>(c) * (n + 6)) {
        KV_LOG_WARN("TBedDocument::LoadHistoryBlock",
                    "bed %d: block of %lld bytes with n = %d, c = %u refused", BedNo(),
                    static_cast<long long>(room), n, c);
        return false;
    }
    const int count = static_cast<int>(c);
    // An impossible date does not refuse the block: the present start time stays and the points
    // are still loaded.
    TDateTime start = m_Life.StartTime();
    try {
        start = EncodeDateTime(2000 + b[6], b[7], b[8], b[9], b[10], b[11]);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TBedDocument::LoadHistoryBlock", "bed %d: start time kept: %s", BedNo(), e.what());
    }
    m_Life.SetRecording(b[0] == 1);
    m_Life.SetStartTime(start);
    const std::uint8_t* p = b + 12;
    // A count of 0 is valid; such a block sets only the state, the start time and an empty
    // position.
    if (count > 0) {
        for (int ch = 0; ch < n; ++ch, p += count) m_Channels.WriteStored(kChannelFhr1 + ch, 0, p, count);
        m_Channels.WriteStored(kChannelToco, 0, p, count);
        p += count;
        m_Channels.WriteStored(kChannelMarks, 0, p, count);
        p += count;
        m_Channels.WriteStored(kChannelHR, 0, p, 2 * count);
        p += 2 * count;
        m_Channels.WriteStored(kChannelPR, 0, p, 2 * count);
    }
    // After the points are written, so that readers do not see a position ahead of its data.
    m_Channels.Publish(count);
    m_FhrCount = n;
    m_HistoryLoaded = true;
    return true;
}
