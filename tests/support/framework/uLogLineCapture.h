#pragma once
// The lines that the process logger writes while a capture lives, and the
// shared log limiter's minute moved on by a test instead of waited for.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "uLog.h"
#include "uLogLimiter.h"

namespace fwtest {

class TLogCapture : public ILogSink {
public:
    TLogCapture() { TLog::GetInstance()->SetSink(this); }
    ~TLogCapture() override { TLog::GetInstance()->SetSink(nullptr); }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    void LogLine(std::string_view line) override {
        std::lock_guard lock(m_Lock);
        m_Lines.emplace_back(line);
    }
    // Lines that hold `part`.
    int Count(const std::string& part) const {
        std::lock_guard lock(m_Lock);
        int n = 0;
        for (const std::string& line : m_Lines) n += line.find(part) != std::string::npos;
        return n;
    }
    std::string Text() const {
        std::lock_guard lock(m_Lock);
        std::string all;
        for (const std::string& line : m_Lines) all += line + "\n";
        return all;
    }

private:
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

// Make it before the capture: what earlier tests left is written and
// forgotten first, so the test starts with a clean period.
class TLimiterClock {
public:
    using Clock = TLogLimiter::Clock;
    TLimiterClock() : m_Start(std::max(Clock::now(), LastUsed())) {
        TLogLimiter::Shared().SetClock([this] { return Now(); });
        Pass(std::chrono::minutes(10));
        Pass(std::chrono::minutes(2));
    }
    ~TLimiterClock() {
        TLogLimiter::Shared().SetClock(nullptr);
        // A later one starts beyond every period this one began.
        LastUsed() = Now() + std::chrono::minutes(2);
    }
    TLimiterClock(const TLimiterClock&) = delete;
    TLimiterClock& operator=(const TLimiterClock&) = delete;

    // Time passes for the limiter, which then writes the counts that are due.
    void Pass(Clock::duration d) {
        m_Passed += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        TLogLimiter::Shared().Sweep();
    }
    Clock::time_point Now() const { return m_Start + std::chrono::milliseconds(m_Passed.load()); }

private:
    static Clock::time_point& LastUsed() {
        static Clock::time_point last{};
        return last;
    }
    Clock::time_point m_Start;
    std::atomic<long long> m_Passed{0};
};

}  // namespace fwtest
