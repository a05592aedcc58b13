#pragma once
// Times each iteration's step and prints the mean in the unit named and its
// ratio to the target (below 1 is better).
#include <benchmark/benchmark.h>

#include <chrono>

template <class TStep>
void TimeEach(benchmark::State& state, double targetMicros, const char* unit, TStep step) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    const double micros = total / static_cast<double>(state.iterations());
    state.counters[unit] = unit[0] == 'm' ? micros / 1000.0 : micros;
    state.counters["ratio_to_target"] = micros / targetMicros;
}
