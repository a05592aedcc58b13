#pragma once
// The receiver of the sound level that the alarm processor works out: the
// annunciator of the main window (tests put recorders in).

class IAlarmSound {
public:
    virtual ~IAlarmSound() = default;
    // Level 1-3 starts that level's sound, 0 stops the sound. True once the
    // level's sound has started (0: always); false when it could not start,
    // and the processor asks again at its next tick.
    virtual bool SoundLevel(int level) = 0;
};
