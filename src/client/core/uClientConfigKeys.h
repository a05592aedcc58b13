#pragma once
// The keys of ClientConfig.ini in file order: section, key, member, default,
// and whether SaveConfig writes it. Read and write walk the same table.
//
// Thread contract: a constant table, any thread.
#include <QString>
#include <vector>

#include "uClientConfig.h"

struct TClientConfigKey {
    enum TKind { kInt, kBool, kText, kFhrScale, kBedEnergy, kFhrWarnNums };
    const char* Section;
    const char* Key;
    TKind Kind;
    int TClientConfig::*IntMember = nullptr;
    bool TClientConfig::*BoolMember = nullptr;
    QString TClientConfig::*TextMember = nullptr;
    int IntDefault = 0;
    const char* TextDefault = "";
    bool Written = true;
};

const std::vector<TClientConfigKey>& ClientConfigKeys();

// Defaults of the per-bed energy sections and the FHR warning ranges.
constexpr int kDefaultEnergyRaise = 1;
constexpr int kDefaultEnergyTime = 1;
constexpr int kDefaultEnergyLimit = 20;
constexpr int kDefaultFhrWarnNums[8] = {0, 99, 100, 109, 160, 179, 180, 240};
