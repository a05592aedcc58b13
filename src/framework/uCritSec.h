#pragma once
// Re-entrant lock that guards the shared structures of both programs: the
// thread that holds it may take it again. Lock and Unlock take the caller's
// source position (KV_AUTOLOCK passes __FILE__ and __LINE__) and ignore it;
// nothing is traced or recorded. A lock that no path takes twice is a plain
// std::mutex instead.
#include <mutex>

class TCritSec {
public:
    TCritSec() = default;
    ~TCritSec() = default;
    TCritSec(const TCritSec&) = delete;
    TCritSec& operator=(const TCritSec&) = delete;

    void Lock(const char* file, int line) { m_Section.lock(); }
    void Unlock(const char* file, int line) { m_Section.unlock(); }

    // For waiting on a condition variable (std::condition_variable_any) with this lock.
    std::recursive_mutex& GetSection() { return m_Section; }

    // BasicLockable, so std::condition_variable_any and std::unique_lock work on it directly.
    void lock() { m_Section.lock(); }
    void unlock() { m_Section.unlock(); }
    bool try_lock() { return m_Section.try_lock(); }

private:
    std::recursive_mutex m_Section;
};

// Scoped lock: released on every way out of its scope, exceptions included.
class TAutolock {
public:
    TAutolock(TCritSec* lock, const char* file, int line) : m_Lock(lock), m_File(file), m_Line(line) {
        m_Lock->Lock(m_File, m_Line);
    }
    ~TAutolock() { m_Lock->Unlock(m_File, m_Line); }
    TAutolock(const TAutolock&) = delete;
    TAutolock& operator=(const TAutolock&) = delete;

private:
    TCritSec* m_Lock;
    const char* m_File;
    int m_Line;
};

// Takes `lock` (a TCritSec pointer) until the end of the enclosing scope.
#define KV_AUTOLOCK_CAT2(a, b) a##b
#define KV_AUTOLOCK_CAT(a, b) KV_AUTOLOCK_CAT2(a, b)
#define KV_AUTOLOCK(lock) TAutolock KV_AUTOLOCK_CAT(kvAutolock_, __LINE__)((lock), __FILE__, __LINE__)
