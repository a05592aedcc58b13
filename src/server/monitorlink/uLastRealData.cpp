#include "uLastRealData.h"

#include <cstring>
#include <exception>
#include <string>

#include "uLog.h"
#include "uMemPool.h"

TLastRealData::TLastRealData(std::uint8_t bedNo)
    : m_BedNo(bedNo),
      m_Slots(std::make_unique<TLastRealDataBuffer[]>(kSlotCount)),
      m_Log(TLog::GetInstance()) {
    InitSlots();
}

void TLastRealData::InitSlots() {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A placeholder short record of this bed that counts as read: a new ring
    // reports the bed as repeating, then stale, until real data arrives.
    const std::uint8_t placeholder[10] = {'a', 1, 0, 0, 0, m_BedNo, 0, 0, 0, 0};
    for (int i = 0; i < kSlotCount; ++i) {
        TLastRealDataBuffer& slot = m_Slots[i];
        std::memcpy(slot.m_Data, placeholder, sizeof placeholder);
        slot.m_Length = sizeof placeholder;
        slot.m_Kind = 'a';
    }
    // The reader's next slot is the writer's: the first record written is the
    // first one read, also when several arrive before the first read.
    m_WriteIndex = 0;
    m_ReadIndex = kSlotCount - 1;
}

bool TLastRealData::WriteData(const MemNode* record, int kind) {
    std::lock_guard<std::mutex> lock(m_Lock);
    try {
        if (!record || !record->buffer || record->use_size < 0 || record->use_size > kMaxRecord) return false;
        TLastRealDataBuffer& slot = m_Slots[m_WriteIndex];
        // The relay fell a whole ring behind: say so rather than lose the record quietly.
        if (slot.m_ReadCount == 0 && slot.m_Length > 0) {
            const long lost = ++m_Overwritten;
            if (lost == 1 || lost % 1000 == 0)
                KV_LOG_WARN("TLastRealData::WriteData",
                            "bed %d: a record not yet relayed was overwritten (%ld so far)", m_BedNo, lost);
            // The oldest unread record is the one after it: read order stays the order written.
            if ((m_ReadIndex + 1) % kSlotCount == m_WriteIndex) m_ReadIndex = m_WriteIndex;
        }
        slot.m_Data[0] = static_cast<std::uint8_t>(kind);
        slot.m_Data[1] = 0;
        std::memcpy(slot.m_Data + 2, record->buffer, static_cast<size_t>(record->use_size));
        slot.m_Length = record->use_size + 2;
        slot.m_Kind = kind;
        slot.m_ReadCount = 0;
        m_WriteIndex = (m_WriteIndex + 1) % kSlotCount;
    } catch (const std::exception& e) {
        KV_LOG_WARN("TLastRealData::WriteData", "bed %d: a record was not kept for the relay: %s", m_BedNo,
                    e.what());
        return false;
    }
    return true;
}

bool TLastRealData::ReadData(MemNode* buffer, int offset) {
    std::lock_guard<std::mutex> lock(m_Lock);
    try {
        const int next = (m_ReadIndex + 1) % kSlotCount;
        const bool fresh = m_Slots[next].m_ReadCount < 1;
        if (fresh) m_ReadIndex = next;
        TLastRealDataBuffer& slot = m_Slots[m_ReadIndex];
        if (!buffer || !buffer->buffer || offset < 0 || slot.m_Length + offset > buffer->size) {
            if (fresh) m_ReadIndex = (m_ReadIndex + kSlotCount - 1) % kSlotCount;
            return false;
        }
        buffer->use_size = slot.m_Length + offset;
        std::memcpy(buffer->buffer + offset, slot.m_Data, static_cast<size_t>(slot.m_Length));
        ++slot.m_ReadCount;
        if (slot.m_Length > 1) {
            if (slot.m_ReadCount > 10) {
                buffer->buffer[offset + 1] = 1;
            } else if (slot.m_ReadCount > 1) {
                buffer->buffer[offset + 1] = 9;
            }
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TLastRealData::ReadData", "bed %d: a record was not read for the relay: %s", m_BedNo,
                    e.what());
        return false;
    }
    return true;
}

int TLastRealData::GetReadLength() {
    // Locked all the same: the writer changes the read counts meanwhile.
    std::lock_guard<std::mutex> lock(m_Lock);
    const int next = (m_ReadIndex + 1) % kSlotCount;
    return m_Slots[next].m_ReadCount > 0 ? m_Slots[m_ReadIndex].m_Length : m_Slots[next].m_Length;
}

bool TLastRealData::HasUnread() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Slots[(m_ReadIndex + 1) % kSlotCount].m_ReadCount < 1;
}

void TLastRealData::Clear() {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (int i = 0; i < kSlotCount; ++i) {
        TLastRealDataBuffer& slot = m_Slots[i];
        std::memset(slot.m_Data, 0, sizeof slot.m_Data);
        slot.m_ReadCount = 1;
        slot.m_Length = 0;
    }
    m_WriteIndex = 0;
    m_ReadIndex = kSlotCount - 1;
}
