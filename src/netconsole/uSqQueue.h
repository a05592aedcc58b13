#pragma once
// The console's fixed-capacity byte queue: head equal to tail means empty, so
// at most capacity - 1 bytes are held. A thin face over the framework's ring.
#include <cstdint>

#include "CycleBuffer.h"

class SqQueue {
public:
    explicit SqQueue(int capacity);

    int Capacity() const { return m_Capacity; }
    int Count() const { return m_Ring.GetDataSize(); }
    // The caller checks Count first.
    std::uint8_t Front() const { return m_Ring.PeekAt(0); }
    std::uint8_t PeekAt(int k) const { return m_Ring.PeekAt(k); }
    // 1, or -1 (nothing stored, a run-log line) when the n bytes do not fit.
    int Push(const std::uint8_t* bytes, int n);
    // 1, or -1 (nothing taken) when fewer than n bytes are queued.
    int Pop(std::uint8_t* dest, int n);
    // Drops up to n bytes from the head.
    void Drop(int n) { m_Ring.Discard(n); }
    // The held bytes as at most two pieces, oldest first.
    int Regions(const std::uint8_t*& first, int& firstCount, const std::uint8_t*& second,
                int& secondCount) const {
        return m_Ring.GetReadRegions(first, firstCount, second, secondCount);
    }

private:
    int m_Capacity;
    CycleBuffer<std::uint8_t> m_Ring;
};
