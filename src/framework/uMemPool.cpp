/*
 * Cuts one reserved block into a linked list of nodes at construction, and hands out single nodes
 * on request. GetMemNode takes the record and its bytes from the heap, and FreeMemNode gives both
 * back. When memory runs out the request is logged, the registered notice is told, and the caller
 * gets null.
 */
#include "uMemPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "uLog.h"

namespace {

std::atomic<IMemoryNotice*> g_MemoryNotice{nullptr};

MemNode* NewNodeRecord() {
    return new (std::nothrow) MemNode{nullptr, 0, 0, 0, nullptr};
}

}  // namespace

void SetMemoryNotice(IMemoryNotice* notice) {
    g_MemoryNotice.store(notice);
}

TMemPool::TMemPool() {
    MemPoolInit();
}

TMemPool::~TMemPool() {
    // The listed nodes point into m_Buffer, so only their records are deleted one by one; the
    // block is freed once.
    for (MemNode* node = m_PoolNode; node;) {
        MemNode* next = node->next;
        delete node;
        node = next;
    }
    std::free(m_Buffer);
}

void TMemPool::MemPoolInit() {
    m_Buffer = static_cast<unsigned char*>(std::malloc(kReserveBlockSize));
    if (!m_Buffer) throw std::runtime_error("err@MemPoolInit: m_Buffer = NULL");
    m_PoolNode = NewNodeRecord();
    if (!m_PoolNode) {
        // The destructor does not run when the constructor throws, so the block has to be released
        // here.
        std::free(m_Buffer);
        m_Buffer = nullptr;
        throw std::runtime_error("err@MemPoolInit: m_PoolNode = NULL");
    }
    *m_PoolNode = MemNode{m_Buffer, 1024, 0, 0, nullptr};
    m_TailNode = m_PoolNode;
    int offset = 1024;
    // Three nodes of each size follow the first 1 KiB: 1 + 3 * 83 = 250 KiB, or 256,000 bytes,
    // which kReserveBlockSize must cover.
    for (int kib : {1, 2, 4, 10, 16, 50}) {
        for (int i = 0; i < 3; ++i) {
            MemNode* node = NewNodeRecord();
            if (!node) {
                KV_LOG_ERROR("TMemPool::MemPoolInit", "err@MemPoolInit: tmpNode = NULL");
                return;
            }
            *node = MemNode{m_Buffer + offset, kib * 1024, 0, 0, nullptr};
            m_TailNode->next = node;
            m_TailNode = node;
            offset += kib * 1024;
        }
    }
}

MemNode* TMemPool::GetMemNode(int32_t aSize) {
    if (aSize < 0) {
        KV_LOG_ERROR("TMemPool::GetMemNode", "refused a request for %d bytes", aSize);
        return nullptr;
    }
    MemNode* node = nullptr;
    for (int i = 0; i < kAllocAttempts && !node; ++i) node = NewNodeRecord();
    unsigned char* bytes = nullptr;
    if (node) {
        // malloc(0) may give null: a 0-byte node still needs a buffer that FreeMemNode accepts.
        const size_t n = aSize > 0 ? static_cast<size_t>(aSize) : 1;
        for (int i = 0; i < kAllocAttempts && !bytes; ++i)
            bytes = static_cast<unsigned char*>(std::malloc(n));
    }
    if (node && bytes) {
        *node = MemNode{bytes, aSize, aSize, 1, nullptr};
        return node;
    }
    // Bytes are requested only once a record exists, so at most the record is left to delete, and
    // deleting null does nothing.
    delete node;

    KV_LOG_ERROR("TMemPool::GetMemNode", "no memory for %d bytes: %s", aSize, TMemoryNotEnoughText::kText);
    // Loaded once, so the pointer tested is the one called even if SetMemoryNotice runs meanwhile.
    if (IMemoryNotice* notice = g_MemoryNotice.load()) {
        try {
            notice->ShowMemoryNotEnough();
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TMemPool::GetMemNode", "the memory notice failed: %s", e.what());
        }
    }
    return nullptr;
}

// Only for nodes from GetMemNode, and once each: the buffers of the listed nodes are parts of
// m_Buffer and cannot be freed singly.
bool TMemPool::FreeMemNode(MemNode* aNode) {
    if (!aNode || !aNode->buffer) return false;
    std::free(aNode->buffer);
    aNode->buffer = nullptr;
    delete aNode;
    return true;
}

void TMemPool::PrintMemInfo() {
    if (!m_Log) return;
    for (const MemNode* node = m_PoolNode; node; node = node->next) {
    }
}
