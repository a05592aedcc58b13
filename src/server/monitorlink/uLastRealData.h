#pragma once
// The last-real-data ring of one bed: the 20 newest real-time records. The
// 800 ms sender reads one record per period: the newest unread one, or the
// last one again with a repeat status (9 repeated, 1 stale) when nothing
// newer came.
//
// Threads: the packet thread writes; the relay's sender thread reads (length,
// record, unread); a client's stop clears from the cell thread, and the
// engine's shutdown asks for unread records from its own thread. Every call
// takes m_Lock, which guards the slots, both indexes and the overwrite count;
// nothing is called back while it is held, so a plain mutex serves.
#include <cstdint>
#include <memory>
#include <mutex>

class TLog;
struct MemNode;

class TLastRealDataBuffer {
public:
    static constexpr int kDataSize = 4096;

    int m_ReadCount = 5;  // 0 after a write: not read yet
    int m_Kind = 0;
    int m_Length = 0;
    std::uint8_t m_Data[kDataSize] = {};  // kind, repeat status, record
};

class TLastRealData {
public:
    static constexpr int kSlotCount = 20;
    static constexpr int kMaxRecord = TLastRealDataBuffer::kDataSize - 2;

    explicit TLastRealData(std::uint8_t bedNo);
    TLastRealData(const TLastRealData&) = delete;
    TLastRealData& operator=(const TLastRealData&) = delete;

    // Stores a copy of the record with its kind; false when it is longer than kMaxRecord.
    [[nodiscard]] bool WriteData(const MemNode* record, int kind);
    // Copies the next record (kind, repeat status, record) into buffer from offset on
    // and sets its use_size; false when the buffer's capacity is too small.
    [[nodiscard]] bool ReadData(MemNode* buffer, int offset);
    // Bytes the next ReadData copies (kind and status included); a record written
    // in between is caught by ReadData's capacity check.
    int GetReadLength();
    void Clear();
    // A record written and not read yet waits behind the one read last.
    bool HasUnread();
    // Records overwritten before the relay read them.
    long GetOverwritten() const {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Overwritten;
    }

    void SetLog(TLog* log) { m_Log = log; }
    std::uint8_t GetBedNo() const { return m_BedNo; }

private:
    void InitSlots();

    std::uint8_t m_BedNo;
    std::unique_ptr<TLastRealDataBuffer[]> m_Slots;
    int m_WriteIndex = 0;
    int m_ReadIndex = 0;
    long m_Overwritten = 0;
    mutable std::mutex m_Lock;
    TLog* m_Log = nullptr;
};
