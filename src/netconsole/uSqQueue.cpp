/*
 * Moves bytes in and out of a ring in whole requests only: a push or pop that cannot be met in
 * full writes a run-log line, leaves the ring as it was and returns -1.
 */
#include "uSqQueue.h"

#include "uConsoleLog.h"

// One slot stays free: the queue tells full from empty by its indexes.
SqQueue::SqQueue(int capacity) : m_Capacity(capacity > 1 ? capacity : 2), m_Ring(m_Capacity - 1) {}

int SqQueue::Push(const std::uint8_t* bytes, int n) {
    // Tested before the pointer, so an empty request succeeds even with null bytes.
    if (n <= 0) return 1;
    if (!bytes || n > m_Ring.GetFreeSize()) {
        TConsoleLog::Current().WriteRunLog("SqQueue::Push: " + std::to_string(n) + " bytes do not fit, " +
                                               std::to_string(Count()) + " queued",
                                           1030);
        return -1;
    }
    m_Ring.Write(bytes, n);
    return 1;
}

int SqQueue::Pop(std::uint8_t* dest, int n) {
    if (n <= 0) return 1;
    if (!dest || Count() < n) {
        TConsoleLog::Current().WriteRunLog(
            "SqQueue::Pop: " + std::to_string(n) + " bytes asked, " + std::to_string(Count()) + " queued",
            1031);
        return -1;
    }
    m_Ring.Read(dest, n);
    return 1;
}
