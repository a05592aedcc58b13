#pragma once
// Synthetic CTG records for the analysis tests: a document of 216000 points
// per channel (255 = no value) with builders for the usual features.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "uAnalyseAlgorithm.h"

namespace kvtest {

struct TCtgRecord {
    std::vector<uint8_t> fhr[3];
    std::vector<uint8_t> toco;
    std::vector<uint8_t> marks;
    int32_t fhrCount = 1;
    double lastMenses = 45000.0 - 39 * 7;  // 39 weeks
    double happenTime = 45000.5;

    TCtgRecord() {
        for (auto& c : fhr) c.assign(TAnalyseDocument::kChannelPoints, 255);
        toco.assign(TAnalyseDocument::kChannelPoints, 255);
        marks.assign(TAnalyseDocument::kChannelPoints, 0);
    }

    TAnalyseDocument Document() const {
        TAnalyseDocument d;
        for (int c = 0; c < 3; ++c) d.fhr[c] = fhr[c].data();
        d.toco = toco.data();
        d.marks = marks.data();
        d.fhrCount = fhrCount;
        d.lastMenses = lastMenses;
        d.happenTime = happenTime;
        return d;
    }

    // Baseline with a small, regular variability (range 8 bpm, 4 cycles a minute).
    void Baseline(int from, int length, int bpm, int channel = 0) {
        static const int wave[18] = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, -1, -2, -3, -4, -4, -3, -2, -1};
        for (int i = from; i < from + length; ++i) fhr[channel][i] = static_cast<uint8_t>(bpm + wave[i % 18]);
    }
    void Tone(int from, int length, int level) {
        for (int i = from; i < from + length; ++i) toco[i] = static_cast<uint8_t>(level);
    }
    // A bell-shaped contraction of `length` samples rising `height` above the tone.
    void Contraction(int peak, int length, int height, int tone = 10) {
        for (int k = 0; k < length; ++k) {
            const double s = std::sin(std::numbers::pi * k / (length - 1));
            toco[peak - length / 2 + k] = static_cast<uint8_t>(tone + std::lround(height * s * s));
        }
    }
    // A plateau `height` above `bpm` over `length` samples with 3-sample ramps.
    void Rise(int start, int length, int height, int bpm, int channel = 0) {
        for (int k = 0; k < length; ++k) {
            const int ramp = std::min({k + 1, length - k, 3});
            fhr[channel][start + k] = static_cast<uint8_t>(bpm + height * ramp / 3);
        }
    }
    // A drop: falls over `fall` samples to `depth` below, stays `hold` samples,
    // recovers over `rise`. Returns the first sample at the bottom.
    int Drop(int start, int fall, int rise, int depth, int bpm, int channel = 0, int hold = 0) {
        for (int k = 0; k <= fall; ++k)
            fhr[channel][start + k] = static_cast<uint8_t>(bpm - depth * k / fall);
        for (int k = 1; k <= hold; ++k) fhr[channel][start + fall + k] = static_cast<uint8_t>(bpm - depth);
        for (int k = 1; k <= rise; ++k)
            fhr[channel][start + fall + hold + k] = static_cast<uint8_t>(bpm - depth + depth * k / rise);
        return start + fall;
    }
    void Flat(int from, int length, int bpm, int channel = 0) {
        for (int i = from; i < from + length; ++i) fhr[channel][i] = static_cast<uint8_t>(bpm);
    }
};

}  // namespace kvtest
