#pragma once
// A 48-hour CTG record for the assessment benchmarks: a varying baseline
// with an acceleration every 12 minutes, a deceleration every 24, a
// contraction every 3 minutes and a fetal movement every 400 s.
#include <cmath>
#include <cstdint>
#include <memory>

#include "uBedDocument.h"

constexpr int kBenchRecordSamples = 216000;  // 48 hours

inline std::unique_ptr<TBedDocument> BenchCtgRecord() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    doc->SetFhrCount(1);
    for (int i = 0; i < kBenchRecordSamples; ++i) {
        int fhr = 140 + static_cast<int>(6 * std::sin(i / 3.0));
        if (i % 900 < 25) fhr += 20;                        // an acceleration every 12 minutes
        if (i % 1800 > 1000 && i % 1800 < 1030) fhr -= 30;  // a deceleration every 24 minutes
        const int toco = 10 + (i % 225 < 60 ? static_cast<int>(50 * std::sin(3.14159 * (i % 225) / 60.0)) : 0);
        doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(fhr));
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint16_t>(toco));
        if (i % 500 == 7) doc->Channels().SetPoint(kChannelMarks, i, 0x10);
    }
    doc->SetDocWritePos(kBenchRecordSamples);
    return doc;
}
