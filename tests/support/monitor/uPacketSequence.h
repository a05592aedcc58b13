#pragma once

#include <cstdint>

namespace kvmon {

// Packet index of one machine id: 0..255, one step per message. A test makes
// the next message repeat the previous index or jump ahead.
class TPacketSequence {
public:
    explicit TPacketSequence(uint8_t first = 0) : m_Next(first) {}

    // The index for the next message; advances.
    uint8_t Next() {
        m_Last = m_Next;
        m_Next = static_cast<uint8_t>(m_Next + 1);
        return m_Last;
    }
    // The next message carries the index of the previous one again.
    void RepeatNext() { m_Next = m_Last; }
    // The next message leaves out `count` indexes.
    void Skip(int count) { m_Next = static_cast<uint8_t>(m_Next + count); }
    uint8_t Peek() const { return m_Next; }

private:
    uint8_t m_Next;
    uint8_t m_Last = 0;
};

}  // namespace kvmon
