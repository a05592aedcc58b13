#pragma once

#include <cstring>
#include <type_traits>

// Fixed-capacity ring of trivially copyable elements. No locking inside:
// each user guards its own rings. A write never overwrites unread data; it
// stores what fits and returns the count.
template <typename T>
class CycleBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "CycleBuffer holds trivially copyable elements");

public:
    explicit CycleBuffer(int capacity)
        : m_Storage(new T[capacity > 0 ? capacity : 1]), m_Capacity(capacity > 0 ? capacity : 1) {}
    virtual ~CycleBuffer() { delete[] m_Storage; }
    CycleBuffer(const CycleBuffer&) = delete;
    CycleBuffer& operator=(const CycleBuffer&) = delete;

    // Copies up to n elements in: the count copied, -1 when n <= 0, -2 when full.
    int Write(const T* src, int n) {
        if (n <= 0) return -1;
        if (m_Full) return -2;
        int result;
        if (m_Read <= m_Write) {
            const int tail = m_Capacity - m_Write;
            if (tail >= n) {
                Copy(m_Storage + m_Write, src, n);
                m_Write += n;
                m_Full = m_Write == m_Read;
                result = n;
            } else {
                Copy(m_Storage + m_Write, src, tail);
                int rem = n - tail;
                if (rem > m_Read) rem = m_Read;
                Copy(m_Storage, src + tail, rem);
                m_Write = rem;
                m_Full = m_Write == m_Read;
                result = tail + rem;
            }
        } else {
            const int gap = m_Read - m_Write;
            if (gap > n) {
                Copy(m_Storage + m_Write, src, n);
                m_Write += n;
                result = n;
            } else {
                Copy(m_Storage + m_Write, src, gap);
                m_Write += gap;
                m_Full = true;
                result = gap;
            }
        }
        m_Empty = false;
        return result;
    }

    // Copies up to n elements out: the count copied, -1 when n <= 0, 0 when empty.
    int Read(T* dst, int n) {
        if (n <= 0) return -1;
        if (m_Empty) return 0;
        int result;
        if (m_Read < m_Write) {
            const int k = n < m_Write - m_Read ? n : m_Write - m_Read;
            Copy(dst, m_Storage + m_Read, k);
            m_Read += k;
            m_Empty = m_Read == m_Write;
            result = k;
        } else {
            const int tail = m_Capacity - m_Read;
            if (tail >= n) {
                Copy(dst, m_Storage + m_Read, n);
                m_Read += n;
                m_Empty = m_Read == m_Write;
                result = n;
            } else {
                Copy(dst, m_Storage + m_Read, tail);
                int rem = n - tail;
                if (rem > m_Write) rem = m_Write;
                Copy(dst + tail, m_Storage, rem);
                m_Read = rem;
                m_Empty = m_Read == m_Write;
                result = tail + rem;
            }
        }
        m_Full = false;
        return result;
    }

    // The element at offset i from the read position; i is not checked against the data size.
    T PeekAt(int i) const { return m_Storage[(static_cast<long long>(m_Read) + i) % m_Capacity]; }

    // The held elements as at most two contiguous pieces, oldest first, without
    // consuming them (a sender passes them to the socket and then discards what went out).
    int GetReadRegions(const T*& first, int& firstCount, const T*& second, int& secondCount) const {
        first = second = nullptr;
        firstCount = secondCount = 0;
        const int size = GetDataSize();
        if (size == 0) return 0;
        const int start = m_Read == m_Capacity ? 0 : m_Read;
        const int tail = m_Capacity - start;
        first = m_Storage + start;
        firstCount = size < tail ? size : tail;
        if (size > firstCount) {
            second = m_Storage;
            secondCount = size - firstCount;
        }
        return size;
    }

    // Consumes up to n elements without copying them: the count consumed.
    int Discard(int n) {
        const int size = GetDataSize();
        if (n <= 0 || size == 0) return 0;
        if (n > size) n = size;
        long long pos = static_cast<long long>(m_Read) + n;
        if (pos > m_Capacity) pos -= m_Capacity;
        m_Read = static_cast<int>(pos);
        m_Full = false;
        m_Empty = n == size;
        if (m_Empty) m_Read = m_Write = 0;
        return n;
    }

    int GetDataSize() const {
        if (m_Empty) return 0;
        if (m_Full) return m_Capacity;
        if (m_Read < m_Write) return m_Write - m_Read;
        return m_Capacity + m_Write - m_Read;
    }
    // Room for more elements (capacity minus data size).
    int GetFreeSize() const { return m_Capacity - GetDataSize(); }
    bool IsEmpty() const { return m_Empty; }
    bool IsFull() const { return m_Full; }
    int GetCapacity() const { return m_Capacity; }

private:
    static void Copy(T* dst, const T* src, int n) {
        if (n > 0) std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(n));
    }

    bool m_Empty = true;
    bool m_Full = false;
    T* m_Storage;
    int m_Capacity;
    int m_Read = 0;
    int m_Write = 0;
};
