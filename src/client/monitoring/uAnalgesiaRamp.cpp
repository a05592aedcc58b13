/*
 * Checks energy settings as a set, where one bad value replaces all three, and steps a channel's
 * intensity towards its target.
 */
#include "uAnalgesiaRamp.h"

TEnergySettings CheckedEnergySettings(int time, int raise, int limit, bool* replaced) {
    const bool ok = time >= 1 && time <= 5 && raise >= 1 && raise <= 10 && limit >= 0 && limit <= 30;
    if (replaced) *replaced = !ok;
    if (!ok) return TEnergySettings{};
    return TEnergySettings{time, raise, limit};
}

void TAnalgesiaRamp::Aim(const TEnergySettings& energy) {
    if (energy.Limit > Target) Target = static_cast<std::uint8_t>(energy.Limit);
}

void TAnalgesiaRamp::Advance(const TEnergySettings& energy) {
    const int left = Target - Value;
    // With Value 18, Target 20 and Raise 5 the next values are 19 and 20.
    Value = static_cast<std::uint8_t>(left < energy.Raise ? Value + 1 : Value + energy.Raise);
}
