#pragma once
// The millisecond clock that clicks, drags and double-click guards read. A
// holder keeps an empty clock for the real one; tests set their own.
#include <chrono>
#include <cstdint>
#include <functional>

using TSteadyClock = std::function<std::int64_t()>;

inline std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time of a held clock: the real one when it is empty.
inline std::int64_t ClockNow(const TSteadyClock& clock) {
    return clock ? clock() : SteadyMilliseconds();
}
