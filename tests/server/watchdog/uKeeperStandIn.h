/*
 * Creates a named shared memory block that starts with a four-byte counter. Tick advances the
 * counter, Record copies what the watched code wrote after it, and the destructor removes the
 * name.
 */
#pragma once
// Plays the service keeper: makes the heartbeat block and moves its counter.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TKeeperStandIn {
public:
    TKeeperStandIn(std::string name, size_t size) : m_Name(std::move(name)), m_Size(size) {
        ::shm_unlink(m_Name.c_str());
        // The old name is unlinked first, so O_EXCL guarantees a new block, which ftruncate fills
        // with zeros.
        const int fd = ::shm_open(m_Name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
            m_View =
                static_cast<unsigned char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        if (fd >= 0) ::close(fd);
        if (m_View == MAP_FAILED) m_View = nullptr;
    }
    ~TKeeperStandIn() {
        if (m_View) ::munmap(m_View, m_Size);
        ::shm_unlink(m_Name.c_str());
    }
    bool Made() const { return m_View != nullptr; }
    // Needs a mapped block, so check Made() first.
    void Tick() {
        std::uint32_t c;
        std::memcpy(&c, m_View, 4);
        ++c;
        std::memcpy(m_View, &c, 4);
    }
    // The bytes after the counter.
    std::vector<std::uint8_t> Record(size_t size) const { return {m_View + 4, m_View + 4 + size}; }

private:
    std::string m_Name;
    size_t m_Size;
    unsigned char* m_View = nullptr;
};
