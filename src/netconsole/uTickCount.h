#pragma once
#include <cstdint>
#include <ctime>

// Milliseconds since system start on the monotonic clock.
inline std::int64_t ConsoleTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
