/*
 * Checks whether alarms can be heard: CheckAlarmSounds tries each level's wave file, then asks for
 * an audio output, and returns one cause per failure. The output probe can be replaced, and a
 * mutex guards the swap.
 */
#include "uAlarmSoundCheck.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <mutex>

#include "uWaveFile.h"

namespace {

std::mutex g_AlarmProbeLock;
TAlarmOutputProbe g_AlarmOutputProbe;

bool AlarmOutputPresent() {
    // The probe is copied under the lock and called after it is released, so a probe that itself
    // calls SetAlarmOutputProbe does not deadlock.
    TAlarmOutputProbe probe;
    {
        std::lock_guard<std::mutex> guard(g_AlarmProbeLock);
        probe = g_AlarmOutputProbe;
    }
    return probe ? probe() : !QMediaDevices::audioOutputs().isEmpty();
}

}  // namespace

QString AlarmSoundFile(const QString& waveFolder, int level) {
    static const char* const kFiles[] = {"filel.wav", "filem.wav", "fileh.wav"};
    if (level < 1 || level > 3) return {};
    return QDir(waveFolder).filePath(QString::fromLatin1(kFiles[level - 1]));
}

std::vector<TAlarmSoundCause> CheckAlarmSounds(const QString& waveFolder) {
    std::vector<TAlarmSoundCause> causes;
    for (int level = 1; level <= 3; ++level) {
        const QString file = AlarmSoundFile(waveFolder, level);
        TWaveInfo info;
        if (!ReadWaveInfo(file, info)) causes.push_back({file});
    }
    if (!AlarmOutputPresent()) causes.push_back({});
    return causes;
}

void SetAlarmOutputProbe(TAlarmOutputProbe probe) {
    std::lock_guard<std::mutex> guard(g_AlarmProbeLock);
    g_AlarmOutputProbe = std::move(probe);
}
