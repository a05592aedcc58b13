#pragma once

#include <cstdint>
#include <optional>
#include <random>

namespace kvmon {

struct NibpReading {
    uint16_t sys = 0, dia = 0, mean = 0;
};

// One point of 0.8 s of a labour CTG with the mother's vital values.
struct CtgSample {
    uint8_t fhr = 140;  // beats per minute
    uint8_t toco = 10;  // 0..100
    bool mark = false;  // fetal movement felt
    uint16_t hr = 80, pr = 80, spo2 = 98, resp = 16;
    uint16_t temp = 366;              // tenths of a degree
    std::optional<NibpReading> nibp;  // a cuff reading, every five minutes
};

// A plausible, seeded and deterministic labour trace: baseline about 140 bpm
// with variability, contractions every 2 to 4 minutes, accelerations with
// movement marks, now and then an early or late deceleration.
class TCtgTrace {
public:
    explicit TCtgTrace(uint32_t seed);

    CtgSample Next();
    int64_t Points() const { return m_Point; }

private:
    double Uniform(double lo, double hi);
    int UniformInt(int lo, int hi);
    double Gauss();
    static double Bell(int64_t elapsed, int length);

    void ScheduleContraction();

    std::mt19937 m_Rng;
    int64_t m_Point = 0;

    double m_Baseline;  // current FHR baseline, drifts slowly
    double m_BaselineHome;
    double m_Noise = 0;  // short-term variability
    double m_CyclePhase = 0;
    double m_CyclePeriod;  // points of one variability cycle

    double m_Tonus;
    int64_t m_ContractionStart;  // next or current contraction
    int m_ContractionLength = 0;
    double m_ContractionPeak = 0;
    bool m_ContractionDecel = false;

    int64_t m_DecelStart = -1;
    int m_DecelLength = 0;
    double m_DecelDepth = 0;

    int64_t m_AccelStart;  // next or current acceleration
    int m_AccelLength = 0;
    double m_AccelHeight = 0;

    double m_MaternalHome;
    double m_MaternalNoise = 0;
    double m_Resp;
    double m_Temp;
};

}  // namespace kvmon
