/*
 * Computes a synthetic CTG one point at a time. Each Next call advances the point counter, moves
 * the contraction, acceleration and baseline state along and adds their parts up to a sample. All
 * randomness comes from one seeded generator, so the order and number of draws belong to the
 * result: an added or moved draw changes the rest of the trace for a given seed.
 */
#include "uCtgTrace.h"

#include <algorithm>
#include <cmath>

namespace kvmon {

namespace {
constexpr double kTracePi = 3.14159265358979323846;
constexpr int kPointsPerMinute = 75;
constexpr int kNibpEvery = 5 * kPointsPerMinute;
// In points, about 30 s. Next waits this long after a contraction before it draws another.
constexpr int kLongestDecelLag = 38;
}  // namespace

TCtgTrace::TCtgTrace(uint32_t seed) : m_Rng(seed) {
    m_BaselineHome = Uniform(134, 148);
    m_Baseline = m_BaselineHome;
    m_CyclePeriod = Uniform(19, 38);  // 2 to 4 cycles a minute
    m_Tonus = Uniform(8, 15);
    m_ContractionStart = UniformInt(20, 150);
    // Needs m_ContractionStart, because a deceleration is placed relative to it.
    ScheduleContraction();
    m_AccelStart = UniformInt(60, 240);
    m_MaternalHome = Uniform(76, 88);
    m_Resp = Uniform(14, 18);
    m_Temp = Uniform(363, 370);
}

double TCtgTrace::Uniform(double lo, double hi) {
    // From the raw generator output: the same numbers with every standard library.
    return lo + (hi - lo) * (static_cast<double>(m_Rng()) / 4294967296.0);
}

int TCtgTrace::UniformInt(int lo, int hi) {
    return std::min(hi, static_cast<int>(Uniform(lo, hi + 1)));
}

double TCtgTrace::Gauss() {
    // Box-Muller: two uniform draws give one normal value with mean 0 and deviation 1. The floor
    // keeps the logarithm finite and limits the result to about 7.4 either way.
    const double u1 = std::max(1e-12, Uniform(0, 1));
    const double u2 = Uniform(0, 1);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kTracePi * u2);
}

// The squared sine rises smoothly from 0 to 1 and falls back: with length 100 it gives 0.5 at
// point 25 and 1 at point 50. Outside the span it is 0, so callers may pass times before the
// start.
double TCtgTrace::Bell(int64_t elapsed, int length) {
    if (length <= 0 || elapsed < 0 || elapsed >= length) return 0.0;
    const double s = std::sin(kTracePi * static_cast<double>(elapsed) / length);
    return s * s;
}

void TCtgTrace::ScheduleContraction() {
    m_ContractionLength = UniformInt(75, 112);  // 60 to 90 s
    m_ContractionPeak = Uniform(35, 70);
    m_ContractionDecel = Uniform(0, 1) < 0.2;
    // Without a deceleration the old start and length stay as they are. They lie in the past by
    // then, so Next no longer matches them.
    if (m_ContractionDecel) {
        const bool late = Uniform(0, 1) < 0.5;
        m_DecelStart = m_ContractionStart + (late ? UniformInt(19, kLongestDecelLag) : 0);
        m_DecelLength = m_ContractionLength;
        m_DecelDepth = Uniform(15, 35);
    }
}

CtgSample TCtgTrace::Next() {
    const int64_t t = m_Point++;
    CtgSample out;

    // Contractions: one bell every 2 to 4 minutes from start to start. The
    // next is drawn once a late deceleration of this one is surely over.
    if (t >= m_ContractionStart + m_ContractionLength + kLongestDecelLag) {
        // The longest contraction and lag make 112 + 38 = 150 points, which is also the smallest
        // step, so the new start never lies before t.
        m_ContractionStart += UniformInt(150, 300);
        ScheduleContraction();
    }
    const double contraction = Bell(t - m_ContractionStart, m_ContractionLength);
    const double toco = m_Tonus + m_ContractionPeak * contraction + 0.8 * Gauss();
    out.toco = static_cast<uint8_t>(std::clamp(std::lround(toco), 0L, 100L));

    // Accelerations, never inside a deceleration; most come with a movement.
    const bool inDecel = m_DecelStart >= 0 && t >= m_DecelStart && t < m_DecelStart + m_DecelLength;
    if (t == m_AccelStart) {
        if (inDecel) {
            m_AccelStart += UniformInt(40, 120);
        } else {
            m_AccelLength = UniformInt(19, 38);  // 15 to 30 s
            m_AccelHeight = Uniform(16, 28);
            out.mark = Uniform(0, 1) < 0.7;
        }
    }
    double accel = 0.0;
    if (t >= m_AccelStart && m_AccelLength > 0) {
        accel = m_AccelHeight * Bell(t - m_AccelStart, m_AccelLength);
        // Rescheduling at the bell's last point puts the next start at least 111 points ahead, so
        // the equality test above cannot miss it.
        if (t + 1 >= m_AccelStart + m_AccelLength) {
            m_AccelStart += m_AccelLength + UniformInt(110, 340);
            m_AccelLength = 0;
        }
    }
    const double decel = inDecel ? m_DecelDepth * Bell(t - m_DecelStart, m_DecelLength) : 0.0;
    if (!out.mark && Uniform(0, 1) < 1.0 / 120) out.mark = true;

    // Baseline drifts slowly around its home; variability is a slow cycle plus noise.
    m_Baseline += 0.02 * (m_BaselineHome - m_Baseline) + 0.08 * Gauss();
    // Each point keeps 85 % of the noise before it, which settles at a deviation of about 2.7 bpm.
    m_Noise = 0.85 * m_Noise + 1.4 * Gauss();
    m_CyclePhase += 2.0 * kTracePi / m_CyclePeriod;
    const double fhr = m_Baseline + 3.5 * std::sin(m_CyclePhase) + m_Noise + accel - decel;
    out.fhr = static_cast<uint8_t>(std::clamp(std::lround(fhr), 60L, 210L));

    // The mother: pulse rises a little with each contraction.
    m_MaternalNoise = 0.9 * m_MaternalNoise + 0.5 * Gauss();
    const double hr = m_MaternalHome + 8.0 * contraction + m_MaternalNoise;
    out.hr = static_cast<uint16_t>(std::lround(hr));
    out.pr = static_cast<uint16_t>(out.hr + UniformInt(-1, 1));
    out.spo2 = static_cast<uint16_t>(Uniform(0, 1) < 0.9 ? 98 : UniformInt(96, 99));
    m_Resp = std::clamp(m_Resp + 0.05 * Gauss(), 12.0, 22.0);
    out.resp = static_cast<uint16_t>(std::lround(m_Resp + 2.0 * contraction));
    m_Temp = std::clamp(m_Temp + 0.01 * Gauss(), 360.0, 378.0);
    out.temp = static_cast<uint16_t>(std::lround(m_Temp));

    if (t % kNibpEvery == kNibpEvery - 1) {
        NibpReading bp;
        bp.sys = static_cast<uint16_t>(UniformInt(108, 128));
        bp.dia = static_cast<uint16_t>(UniformInt(66, 82));
        bp.mean = static_cast<uint16_t>((bp.sys + 2 * bp.dia) / 3);
        out.nibp = bp;
    }
    return out;
}

}  // namespace kvmon
