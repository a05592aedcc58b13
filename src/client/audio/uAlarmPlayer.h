#pragma once
// The player of the alarm sounds: one wave file loaded, played to its end or
// in a loop, stopped. The real player is QSoundEffect; without an output
// device a null player "plays" for the file's length, so the repeat logic and
// the loop run the same.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSoundEffect;
class QTimer;

class IAlarmPlayer {
public:
    virtual ~IAlarmPlayer() = default;
    // False when the file cannot be opened as a wave file; nothing is loaded then.
    virtual bool Load(const QString& path) = 0;
    virtual QString FileName() const = 0;
    // Plays the loaded file from its start; stops a play that runs.
    virtual void Play() = 0;
    // Plays the loaded file again and again without a pause until Stop; the
    // device loops it, so no finished notice comes and none is needed.
    virtual void PlayLooped() = 0;
    virtual void Stop() = 0;
    virtual bool Playing() const = 0;
    // Told on the player's thread when a play reached the end of the file
    // (not when it was stopped).
    void SetOnFinished(std::function<void()> finished) { m_Finished = std::move(finished); }

protected:
    void Finished() {
        if (m_Finished) m_Finished();
    }

private:
    std::function<void()> m_Finished;
};

// Plays nothing; each play lasts the file's length from its wave header.
// Keeps the start, end and stop of every play (steady-clock milliseconds); a
// looped play records an end and the next start at each pass.
class TNullAlarmPlayer : public QObject, public IAlarmPlayer {
    Q_OBJECT
public:
    enum class TKind { Start, End, Stop };
    struct TEvent {
        std::int64_t Ms;
        TKind Kind;
        QString File;
    };

    explicit TNullAlarmPlayer(QObject* parent = nullptr);
    ~TNullAlarmPlayer() override;

    bool Load(const QString& path) override;
    QString FileName() const override { return m_File; }
    void Play() override;
    void PlayLooped() override;
    void Stop() override;
    bool Playing() const override;
    bool Looping() const { return m_Looping; }

    std::vector<TEvent> Events() const { return m_Events; }
    void ClearEvents() { m_Events.clear(); }
    // The events of all null players of the process, in order (tests).
    static std::vector<TEvent> AllEvents();
    static void ClearAllEvents();

private:
    void Record(TKind kind);

    QString m_File;
    std::int64_t m_LengthMs = 0;
    bool m_Looping = false;
    QTimer* m_End;
    std::vector<TEvent> m_Events;
};

// QSoundEffect on the default output device.
class TSoundEffectPlayer : public QObject, public IAlarmPlayer {
    Q_OBJECT
public:
    explicit TSoundEffectPlayer(QObject* parent = nullptr);
    ~TSoundEffectPlayer() override;

    bool Load(const QString& path) override;
    QString FileName() const override { return m_File; }
    void Play() override;
    void PlayLooped() override;
    void Stop() override;
    bool Playing() const override;

private:
    void Start(int loops);

    QSoundEffect* m_Effect;
    QString m_File;
    bool m_Started = false;
};

// The steady clock the null player records with, in milliseconds.
std::int64_t AlarmPlayerClockMs();

// A player for a window: the factory set by SetAlarmPlayerFactory, else
// QSoundEffect when Qt Multimedia has an output device, else the null player
// (logged once).
using TAlarmPlayerFactory = std::function<std::unique_ptr<IAlarmPlayer>()>;
std::unique_ptr<IAlarmPlayer> MakeAlarmPlayer();
// Tests put the null player in; an empty factory brings the default back.
void SetAlarmPlayerFactory(TAlarmPlayerFactory factory);
