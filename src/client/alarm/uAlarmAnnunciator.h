#pragma once
// The alarm's voice, main thread: the player of the level's sound and its
// repeat, the user's pause (120 s) and mute, the alarm test, the start sound,
// the master-volume floor, and whether the alarm system can sound at all.
// The main window shows what it tells; it holds no widgets.
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "uAlarmSound.h"
#include "uAlarmSoundCheck.h"
#include "uWindowMessage.h"

class QTimer;
class IAlarmPlayer;
class IMasterVolume;
class TAudioVolumeControl;

class TAlarmAnnunciator : public QObject, public IAlarmSound {
    Q_OBJECT
public:
    static constexpr int kPauseSeconds = 120;
    // While the alarm system cannot sound, how often it looks again.
    static constexpr int kRecheckMs = 2000;

    // Plays the files of waveFolder through the player. The repeat and pause
    // timers are its children, named TimerAlarmSpan and TimerAlarmPause.
    TAlarmAnnunciator(const QString& waveFolder, std::unique_ptr<IAlarmPlayer> player,
                      QObject* parent = nullptr);
    ~TAlarmAnnunciator() override;

    // ---- the level (message 32871) and its repeat ----
    // Stops what plays and the repeat, keeps the level, and starts its sound;
    // false when the sound could not start (the sounds are checked then).
    bool SoundLevel(int level) override;
    // The level that sounds now (MediaPlayer1's Tag).
    int Level() const { return m_Level; }
    // Pause after the end of each level's sound before it plays again, ms.
    std::array<int, 3> RepeatMs{25000, 20000, 13500};
    // A play reached its end: the repeat of the level waits its pause.
    void PlayFinished();
    // The repeat timer's tick: the level's own file again.
    void RepeatTick();
    IAlarmPlayer* Player() const { return m_Player.get(); }
    QTimer* RepeatTimer() const { return m_Repeat; }

    // The low sound once at start; not repeated.
    void PlayStartSound();
    // The alarm test: the low sound once, the level kept for the repeat.
    // False when the alarm system cannot sound (Causes() say why).
    bool PlayTest();

    // ---- the user's pause and mute ----
    bool Pausing() const;
    // Stops the sound and counts down from 120 s.
    void StartPause();
    // The next tick ends the pause.
    void CancelPause();
    // The pause timer's tick: PauseCounted, or PauseEnded after the 120th.
    void PauseTick();
    QTimer* PauseTimer() const { return m_Pause; }
    bool Muted() const { return m_Muted; }
    // Muting stops the sound.
    void SetMuted(bool muted);

    // ---- the master volume kept at 20 % or more ----
    // The mixer, whose changes reach the window as message 1025.
    void AttachVolume(TWindowHandle window, std::unique_ptr<IMasterVolume> volume);
    // At start: true when the volume was below 20 % and was raised. Throws
    // what the mixer throws.
    bool ApplyVolumeFloor();
    // After a change (message 1025): raised again without a word.
    void CheckVolume();
    // From the first use of the mute on, changes are no longer corrected.
    void StopVolumeWatch();
    TAudioVolumeControl* Volume() const { return m_Volume; }

    // ---- whether the alarm system can sound ----
    // Looks at the files and the output; one ERROR line for each new cause.
    void CheckSounds();
    const std::vector<TAlarmSoundCause>& Causes() const { return m_Causes; }
    bool SoundAvailable() const { return m_Causes.empty(); }

signals:
    // A level's sound has started (a new level ends the user's mute and pause).
    void LevelStarted(int level);
    void PauseCounted(int secondsLeft);
    void PauseEnded();
    // Causes() changed.
    void SoundAvailabilityChanged();

private:
    bool PlayFile(const QString& file);
    void PlayFailed(int level, const QString& file);

    QString m_WaveFolder;
    std::unique_ptr<IAlarmPlayer> m_Player;
    QTimer* m_Repeat;
    QTimer* m_Pause;
    QTimer* m_Recheck;
    TAudioVolumeControl* m_Volume = nullptr;
    int m_Level = 0;
    // The level whose failed play was logged last; 0 after a play that started.
    int m_FailedLevel = 0;
    int m_PauseTag = 0;
    bool m_Muted = false;
    std::vector<TAlarmSoundCause> m_Causes;
};
