/*
 * Plays the sound of the current alarm level again and again through one player and keeps watch on
 * whether the sounds can be played at all. SoundLevel starts a sound; when the player reports its
 * end, PlayFinished arms the repeat timer, whose tick plays the level's file again. A failed play
 * leads to CheckSounds, which rechecks on a timer of its own until no cause is left. The pause
 * countdown runs on a third timer and reports through signals, and the master volume is kept above
 * a floor.
 */
#include "uAlarmAnnunciator.h"

#include <QTimer>
#include <algorithm>
#include <exception>

#include "uAlarmPlayer.h"
#include "uAudioVolumeControl.h"
#include "uLog.h"
#include "uMasterVolume.h"

namespace {

// Must lie above kPauseSeconds, so that the next pause tick takes the branch that ends the pause.
constexpr int kAnnunciatorPauseCancelled = 999;
// The same limit as the 20 percent tested in ApplyVolumeFloor; change both together.
constexpr float kAnnunciatorVolumeFloor = 0.2f;

// The timer is created stopped and belongs to owner, which deletes it.
QTimer* AnnunciatorTimer(QObject* owner, const char* name) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(1000);
    return timer;
}

}  // namespace

TAlarmAnnunciator::TAlarmAnnunciator(const QString& waveFolder, std::unique_ptr<IAlarmPlayer> player,
                                     QObject* parent)
    : QObject(parent),
      m_WaveFolder(waveFolder),
      m_Player(std::move(player)),
      m_Repeat(AnnunciatorTimer(this, "TimerAlarmSpan")),
      m_Pause(AnnunciatorTimer(this, "TimerAlarmPause")),
      m_Recheck(AnnunciatorTimer(this, "TimerAlarmSoundCheck")) {
    setObjectName(QStringLiteral("AlarmAnnunciator"));
    // The pause timer keeps the one-second default, since its ticks count seconds; the repeat
    // timer gets its interval anew after each sound.
    m_Recheck->setInterval(kRecheckMs);
    connect(m_Repeat, &QTimer::timeout, this, &TAlarmAnnunciator::RepeatTick);
    connect(m_Pause, &QTimer::timeout, this, &TAlarmAnnunciator::PauseTick);
    connect(m_Recheck, &QTimer::timeout, this, &TAlarmAnnunciator::CheckSounds);
    m_Player->SetOnFinished([this] { PlayFinished(); });
}

TAlarmAnnunciator::~TAlarmAnnunciator() {
    // The callback holds this, so it is removed before the members are destroyed and a late end of
    // play cannot reach them.
    m_Player->SetOnFinished({});
}

// Sound and repeat timer are stopped before the new level is set, so the old level cannot sound
// again. A level of 0 or less means silence and counts as success. Exceptions are logged and
// returned as false.
bool TAlarmAnnunciator::SoundLevel(int level) {
    try {
        if (m_Player->Playing()) m_Player->Stop();
        m_Repeat->stop();
        m_Level = level;
        if (level <= 0) return true;
        const QString file = AlarmSoundFile(m_WaveFolder, level);
        if (!PlayFile(file)) {
            PlayFailed(level, file);
            return false;
        }
        // A play has started, so the next failure of this level is logged again.
        m_FailedLevel = 0;
        emit LevelStarted(level);
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TAlarmAnnunciator::SoundLevel", "level %d: %s", level, e.what());
        return false;
    }
}

// Success is judged by the player's state after Play, so a file that loads but does not start
// counts as failed.
bool TAlarmAnnunciator::PlayFile(const QString& file) {
    if (file.isEmpty() || !m_Player->Load(file)) return false;
    m_Player->Play();
    return m_Player->Playing();
}

void TAlarmAnnunciator::PlayFailed(int level, const QString& file) {
    // The processor asks again every tick: one line until a play starts.
    if (m_FailedLevel != level)
        KV_LOG_WARN("TAlarmAnnunciator::SoundLevel", "level %d: %s could not be played", level,
                    file.toUtf8().constData());
    m_FailedLevel = level;
    CheckSounds();
}

// The pause between sounds counts from the end of the last one. Level 2 uses RepeatMs[1]; levels
// outside 1 to 3 have no entry and are not repeated.
void TAlarmAnnunciator::PlayFinished() {
    if (m_Level <= 0 || m_Level > 3) return;
    m_Repeat->setInterval(RepeatMs[static_cast<size_t>(m_Level - 1)]);
    m_Repeat->start();
}

void TAlarmAnnunciator::RepeatTick() {
    // Each tick is used once; PlayFinished arms the timer again when the sound has ended.
    m_Repeat->stop();
    // The level's own file: after an alarm test the low sound is still loaded.
    const QString file = AlarmSoundFile(m_WaveFolder, m_Level);
    if (file.isEmpty()) return;
    if (!PlayFile(file)) PlayFailed(m_Level, file);
}

void TAlarmAnnunciator::PlayStartSound() {
    // The level stays 0: the start sound is not repeated.
    const QString file = AlarmSoundFile(m_WaveFolder, 1);
    if (!PlayFile(file)) PlayFailed(1, file);
}

// The result comes from the fresh check of the sounds and not from this single play.
bool TAlarmAnnunciator::PlayTest() {
    if (m_Player->Playing()) m_Player->Stop();
    // The level stays: the repeat plays the level's own sound again.
    const QString file = AlarmSoundFile(m_WaveFolder, 1);
    if (!PlayFile(file))
        KV_LOG_WARN("TAlarmAnnunciator::PlayTest", "%s could not be played", file.toUtf8().constData());
    CheckSounds();
    return SoundAvailable();
}

bool TAlarmAnnunciator::Pausing() const {
    return m_Pause->isActive();
}

// Starting again during a pause sets the count back to the full length.
void TAlarmAnnunciator::StartPause() {
    if (m_Player->Playing()) m_Player->Stop();
    m_PauseTag = 0;
    m_Pause->start();
}

// The pause ends on the next tick, up to a second later, so PauseEnded is emitted just as for one
// that ran out.
void TAlarmAnnunciator::CancelPause() {
    m_PauseTag = kAnnunciatorPauseCancelled;
}

// For a pause of N seconds the first tick reports N - 1 and tick N reports 0; the tick after that
// ends it.
void TAlarmAnnunciator::PauseTick() {
    ++m_PauseTag;
    if (m_PauseTag <= kPauseSeconds) {
        emit PauseCounted(kPauseSeconds - m_PauseTag);
        return;
    }
    m_PauseTag = 0;
    m_Pause->stop();
    emit PauseEnded();
}

// Muting cuts off the sound now playing but leaves the level and the repeat timer as they are.
void TAlarmAnnunciator::SetMuted(bool muted) {
    if (muted && m_Player->Playing()) m_Player->Stop();
    m_Muted = muted;
}

void TAlarmAnnunciator::AttachVolume(TWindowHandle window, std::unique_ptr<IMasterVolume> volume) {
    // The old control goes first, so two never exist side by side; on the first call the pointer
    // is null and delete does nothing.
    delete m_Volume;
    m_Volume = new TAudioVolumeControl(this, window, std::move(volume));
}

// Returns true only when it raised the volume: 19 percent is raised, 20 is left alone. Without an
// attached volume it does nothing.
bool TAlarmAnnunciator::ApplyVolumeFloor() {
    if (!m_Volume || m_Volume->GetVolumePercent() >= 20) return false;
    m_Volume->SetVolumeLevel(kAnnunciatorVolumeFloor);
    return true;
}

// A volume error is logged and goes no further, so it cannot break off the caller's work.
void TAlarmAnnunciator::CheckVolume() {
    try {
        ApplyVolumeFloor();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TAlarmAnnunciator::CheckVolume", "master volume: %s", e.what());
    }
}

void TAlarmAnnunciator::StopVolumeWatch() {
    if (m_Volume) m_Volume->StopWatching();
}

// Compares the causes found now with those of the last check, so a lasting fault is logged once
// and not on every recheck.
void TAlarmAnnunciator::CheckSounds() {
    std::vector<TAlarmSoundCause> causes = CheckAlarmSounds(m_WaveFolder);
    for (const TAlarmSoundCause& cause : causes) {
        if (std::find(m_Causes.begin(), m_Causes.end(), cause) != m_Causes.end()) continue;
        // A cause without a file name stands for a missing output device.
        if (cause.File.isEmpty())
            KV_LOG_ERROR("TAlarmAnnunciator::CheckSounds",
                         "alarm sounds unavailable: no audio output device");
        else
            KV_LOG_ERROR("TAlarmAnnunciator::CheckSounds", "alarm sounds unavailable: %s does not load",
                         cause.File.toUtf8().constData());
    }
    if (causes.empty() && !m_Causes.empty())
        KV_LOG_INFO("TAlarmAnnunciator::CheckSounds", "the alarm sounds are available again");
    // Must be compared before the move below replaces the old list.
    const bool changed = causes != m_Causes;
    m_Causes = std::move(causes);
    // A running timer is not started again: that would reset its interval, and frequent failed
    // plays could then put off the recheck without end.
    if (m_Causes.empty())
        m_Recheck->stop();
    else if (!m_Recheck->isActive())
        m_Recheck->start();
    if (changed) emit SoundAvailabilityChanged();
}
