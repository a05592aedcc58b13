#pragma once
// Whether the alarm system can sound: each level's wave file in Wave/ loads
// and an audio output exists. Main thread.
#include <QString>
#include <functional>
#include <vector>

// The wave file of an alarm level (1 low, 2 medium, 3 high) in the folder;
// empty for any other level.
QString AlarmSoundFile(const QString& waveFolder, int level);

struct TAlarmSoundCause {
    // The file that does not load; empty: no audio output.
    QString File;
    bool operator==(const TAlarmSoundCause& other) const { return File == other.File; }
};

// Everything that keeps the alarms from sounding now; empty when all is well.
std::vector<TAlarmSoundCause> CheckAlarmSounds(const QString& waveFolder);

// Whether an audio output exists; by default Qt Multimedia's list of
// outputs. Tests put theirs in; an empty probe brings the default back.
using TAlarmOutputProbe = std::function<bool()>;
void SetAlarmOutputProbe(TAlarmOutputProbe probe);
