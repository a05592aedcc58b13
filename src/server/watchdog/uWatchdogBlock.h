#pragma once
// The heartbeat record shared with the service keeper: a POSIX shared
// memory block the keeper makes. The keeper writes its counter at offset 0;
// the server writes the record from offset 4 on.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct StruThreadInfo {
    std::uint32_t counter = 0;
    std::int32_t interval = 0;  // ms, as registered
    std::int64_t tick = 0;      // steady ms at registration, refreshed by a beat 3000 ms or more later
};

inline constexpr std::uint8_t kRecordRestartDue = 0x88;

// DD EE, status, n, then per name in name order: u16 length, the name, 00,
// u32 counter, u32 interval; little-endian. At most 255 names are counted.
std::vector<std::uint8_t> BuildWatchdogRecord(const std::map<std::string, StruThreadInfo>& threads,
                                              std::uint8_t status);

class TWatchdogBlock {
public:
    TWatchdogBlock() = default;
    ~TWatchdogBlock() { Close(); }
    TWatchdogBlock(const TWatchdogBlock&) = delete;
    TWatchdogBlock& operator=(const TWatchdogBlock&) = delete;

    // Opens and maps an existing block; false (nothing held) when there is
    // none or it cannot be mapped, with the reason in Failure().
    [[nodiscard]] bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return m_View != nullptr; }
    std::size_t Size() const { return m_Size; }
    const std::string& Failure() const { return m_Failure; }

    std::uint32_t ReadCounter() const;
    // The record from offset 4; false when the block cannot hold it.
    [[nodiscard]] bool WriteRecord(const std::vector<std::uint8_t>& record);

private:
    unsigned char* m_View = nullptr;
    std::size_t m_Size = 0;
    std::string m_Failure;
};
