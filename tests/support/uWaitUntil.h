#pragma once
// Waits for a state with a generous bound, polling; never a fixed sleep.
#include <chrono>
#include <thread>

namespace kvtest {

template <typename F>
bool WaitUntil(F done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace kvtest
