/*
 * Lays out the heartbeat record and carries it through shared memory. BuildWatchdogRecord turns
 * the thread map into bytes; TWatchdogBlock maps a block that already exists, reads the counter in
 * its first four bytes and copies the record behind it. Open must succeed first: without a mapping
 * the counter reads as 0 and a write returns false.
 */
#include "uWatchdogBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

void PutRecordU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutRecordU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> BuildWatchdogRecord(const std::map<std::string, StruThreadInfo>& threads,
                                              std::uint8_t status) {
    const std::size_t count = std::min<std::size_t>(threads.size(), 255);
    // One thread "A" with counter 5 and interval 1000 gives, after the status, 01, 01 00, 41, 00,
    // 05 00 00 00, E8 03 00 00: 16 bytes in all. The count is one byte, hence the limit of 255.
    std::vector<std::uint8_t> out{0xDD, 0xEE, status, static_cast<std::uint8_t>(count)};
    std::size_t written = 0;
    for (const auto& [name, info] : threads) {
        if (written++ == count) break;
        const std::size_t length = std::min<std::size_t>(name.size(), 0xFFFF);
        PutRecordU16(out, static_cast<std::uint16_t>(length));
        out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
        out.push_back(0);
        PutRecordU32(out, info.counter);
        PutRecordU32(out, static_cast<std::uint32_t>(info.interval));
    }
    return out;
}

bool TWatchdogBlock::Open(const std::string& name) {
    Close();
    // Without O_CREAT a missing block is an error, not a new one.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        m_Failure = name + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Four bytes are the least that ReadCounter and the subtraction in WriteRecord need.
    if (::fstat(fd, &st) != 0 || st.st_size < 4) {
        m_Failure = name + ": the block is empty";
        ::close(fd);
        return false;
    }
    void* view =
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);  // the mapping keeps the block
    if (view == MAP_FAILED) {
        m_Failure = name + ": " + std::strerror(error);
        return false;
    }
    m_View = static_cast<unsigned char*>(view);
    m_Size = static_cast<std::size_t>(st.st_size);
    m_Failure.clear();
    return true;
}

void TWatchdogBlock::Close() {
    if (m_View) ::munmap(m_View, m_Size);
    m_View = nullptr;
    m_Size = 0;
}

std::uint32_t TWatchdogBlock::ReadCounter() const {
    if (!m_View) return 0;
    // The keeper writes it at any time: read the four bytes once, as one word.
    const std::uint32_t raw =
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(m_View)).load();
    unsigned char b[4];
    std::memcpy(b, &raw, 4);
    // Assembled byte by byte, so the value is little-endian on any host: 01 02 00 00 is 513. The
    // top byte is widened first, as it could overflow an int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

bool TWatchdogBlock::WriteRecord(const std::vector<std::uint8_t>& record) {
    // Open refuses blocks below 4 bytes, so the subtraction cannot wrap. A shorter record leaves
    // old bytes behind it; the count byte tells where the current one ends.
    if (!m_View || record.size() > m_Size - 4) return false;
    std::memcpy(m_View + 4, record.data(), record.size());
    return true;
}
