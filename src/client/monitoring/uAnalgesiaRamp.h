#pragma once
// The ramp of an analgesia channel after a start: one intensity per
// EnergyTime seconds, rising by EnergyRaise (by 1 when fewer remain), ending
// on the larger of the channel's preset and EnergyLimit.
#include <cstdint>

struct TEnergySettings {
    int Time = 1;    // seconds between two steps
    int Raise = 1;   // step
    int Limit = 20;  // the ramp ends at least here
};

// A bed's settings; values outside the ranges the server accepts (time 1-5,
// raise 1-10, limit 0-30) give the defaults, and *replaced tells so.
TEnergySettings CheckedEnergySettings(int time, int raise, int limit, bool* replaced = nullptr);

struct TAnalgesiaRamp {
    std::uint8_t Value = 0;   // m_RampValue: the intensity the next tick sends
    std::uint8_t Target = 0;  // m_RampTarget

    // Before a tick sends Value: the target is at least EnergyLimit.
    void Aim(const TEnergySettings& energy);
    // The value just sent ends the ramp.
    bool Done() const { return Value >= Target; }
    // After the tick: the next value (8-bit, as the unit's intensities are).
    void Advance(const TEnergySettings& energy);
};
