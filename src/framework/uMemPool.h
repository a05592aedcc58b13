#pragma once

#include <cstdint>
#include <string>

class TLog;

// One message buffer; taken by its producer with TMemPool::GetMemNode and
// given back once by its consumer with TMemPool::FreeMemNode.
struct MemNode {
    unsigned char* buffer;
    int32_t size;      // bytes that buffer holds
    int32_t use_size;  // bytes the message occupies (producers may lower it)
    uint8_t use_flag;  // 1 while handed out
    MemNode* next;     // reserve-list link; null in handed-out nodes
};

// The out-of-memory notice: its language-table keys and default texts. The
// allocator logs the default; the notice owner shows it translated.
struct TMemoryNotEnoughText {
    static constexpr const char* kFormKey = "TMemPool";
    static constexpr const char* kControlKey = "MemoryNotEnough";
    static constexpr const char* kCaption = "提示";
    static constexpr const char* kText = "内存不足，请重启软件";
};

// Tells a person that memory ran out. Called on the thread that ran out (often
// a socket or worker thread), so it must return at once: show the box elsewhere.
class IMemoryNotice {
public:
    virtual ~IMemoryNotice() = default;
    virtual void ShowMemoryNotEnough() = 0;
};

// Process-wide hook; null (the default) only logs the notice.
void SetMemoryNotice(IMemoryNotice* notice);

// Packet allocator: every node comes from the heap, one record and one buffer
// per request; no locks, no pooling. A fixed reserve list is built at
// construction and never handed out.
class TMemPool {
public:
    static constexpr int kReserveBlockSize = 256000;
    static constexpr int kAllocAttempts = 10;

    // Throws std::runtime_error when the reserve block cannot be had.
    TMemPool();
    ~TMemPool();
    TMemPool(const TMemPool&) = delete;
    TMemPool& operator=(const TMemPool&) = delete;

    // A node of aSize bytes (not cleared), or null when memory cannot be had
    // (the memory notice is raised) or aSize is negative. 0 bytes gives a
    // valid node with a non-null buffer.
    MemNode* GetMemNode(int32_t aSize);
    // True after releasing the node and its bytes; false for null or a node
    // without bytes. Owners hold nodes in a TMemNodeHandle, which calls it.
    bool FreeMemNode(MemNode* aNode);

    void SetLog(TLog* log) { m_Log = log; }
    // Lists the reserve list through the category log.
    void PrintMemInfo();

    const MemNode* GetReserveList() const { return m_PoolNode; }

private:
    void MemPoolInit();

    TLog* m_Log = nullptr;
    unsigned char* m_Buffer = nullptr;
    MemNode* m_PoolNode = nullptr;
    MemNode* m_TailNode = nullptr;
};

// The one owner of a node: gives it back to its pool when it goes, on every
// way out of a scope. Moves, never copies.
class TMemNodeHandle {
public:
    TMemNodeHandle() = default;
    TMemNodeHandle(TMemPool* pool, MemNode* node) noexcept : m_Pool(pool), m_Node(node) {}
    ~TMemNodeHandle() { Reset(); }
    TMemNodeHandle(TMemNodeHandle&& other) noexcept : m_Pool(other.m_Pool), m_Node(other.Release()) {}
    TMemNodeHandle& operator=(TMemNodeHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            m_Pool = other.m_Pool;
            m_Node = other.Release();
        }
        return *this;
    }
    TMemNodeHandle(const TMemNodeHandle&) = delete;
    TMemNodeHandle& operator=(const TMemNodeHandle&) = delete;

    MemNode* Get() const { return m_Node; }
    MemNode* operator->() const { return m_Node; }
    explicit operator bool() const { return m_Node != nullptr; }
    // Hands the node to an owner that gives it back itself.
    MemNode* Release() noexcept {
        MemNode* node = m_Node;
        m_Node = nullptr;
        return node;
    }
    void Reset() noexcept {
        if (m_Node && m_Pool) m_Pool->FreeMemNode(m_Node);
        m_Node = nullptr;
    }

private:
    TMemPool* m_Pool = nullptr;
    MemNode* m_Node = nullptr;
};

// A node of size bytes from pool with use_size = size; empty when the pool is
// null or memory cannot be had.
inline TMemNodeHandle TakeMemNode(TMemPool* pool, int32_t size) {
    return TMemNodeHandle(pool, pool ? pool->GetMemNode(size) : nullptr);
}
