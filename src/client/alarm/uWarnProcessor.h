#pragma once
// The client's alarm clock: every 250 ms, on the main thread, it drives the
// tiles and windows of every alarming bed and multi-parameter slot (blink
// phase, alarm on/off), every 4 s it steps the alarm texts and works out the
// sound level for the annunciator, and it tells when the server has been
// silent for more than a minute while someone is logged in (the shell shows
// the offline alarm). It makes no windows.
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "uAlarmViews.h"

class QTimer;
class IAlarmSound;

// What the processor reads of the client's documents and views (the
// dispatcher's tables); it writes none of them.
class IWarnSource {
public:
    static constexpr int kBedCount = 202;  // indexes 0-201
    struct TBedState {
        bool Recording = false;
        bool AlarmOn = false;  // the document's alarm flag
        bool HasHigh = false;
        bool HasMid = false;
        bool HasLow = false;
    };
    struct TAlarmItem {
        QString Key;
        int Level = 0;
        QString Text;
    };
    // Each in key order.
    struct TBedAlarms {
        std::vector<TAlarmItem> High, Mid, Low;
    };
    virtual ~IWarnSource() = default;
    // False when the bed has no document.
    virtual bool BedState(int bed, TBedState& state) const = 0;
    virtual void BedAlarms(int bed, TBedAlarms& alarms) const = 0;
    virtual IAlarmTile* BedTile(int bed) const = 0;
    // Every monitoring window with a live document, with that document's bed.
    virtual void LiveWindows(std::vector<std::pair<int, IAlarmWindow*>>& out) const = 0;
    // Null until the multi-parameter documents are registered.
    virtual IParamAlarmSlots* ParamSlots() const = 0;
    virtual int HeartbeatCount() const = 0;
    virtual bool LoggedIn() const = 0;
    // [System] AlarmVoiceStatus: 0 switches the alarm sound off.
    virtual int AlarmVoiceStatus() const = 0;
    // The receiver of the sound level; null while there is none.
    virtual IAlarmSound* AlarmSound() const = 0;
};

class TWarnProcessor : public QObject {
    Q_OBJECT
public:
    using TClock = std::function<std::int64_t()>;  // steady milliseconds
    static constexpr int kPeriodMs = 250;
    static constexpr int kPollMs = 20;
    static constexpr int kOfflineSeconds = 60;
    static constexpr int kOfflineEvery = 20;  // the check runs when the counter passes it

    // Starts ticking at once on the thread it is made on. Without a clock,
    // the steady clock.
    TWarnProcessor(IWarnSource* source, QObject* parent = nullptr, TClock clock = {});
    ~TWarnProcessor() override;

    void SetMute(bool mute) { m_Mute = mute; }
    bool Mute() const { return m_Mute; }
    // Runs the tick when the clock has entered a new 250 ms slot; the poll
    // timer calls it every 20 ms, tests after moving their clock.
    void Poll();
    void OnTick();
    // No more ticks from the poll timer (a test that posts the views' alarm
    // messages itself); Poll and OnTick still run when called.
    void StopTicking();

    int BlinkPhase() const { return m_BlinkPhase; }
    // The level whose sound has started last (0 after the stop).
    int PostedLevel() const { return m_PostedLevel; }
    // The server silent for more than a minute with someone logged in.
    bool Offline() const { return m_Offline; }

signals:
    // The offline alarm begins (true) or ends (false); once each way.
    void OfflineChanged(bool offline);

private:
    void CheckBed(int bed, bool textTick, int& tickLevel);
    void UpdateBedTile(IAlarmTile* tile, const IWarnSource::TBedState& state);
    void RotateAlarmTexts(int bed, IAlarmTile* tile, const std::vector<IAlarmWindow*>& windows);
    void CollectLevel(bool low, bool mid, bool high, int& wanted) const;
    void CheckParamSlot(IParamAlarmSlots* paramSlots, int slot, bool textTick, int& tickLevel);
    void UpdateAlarmSound();
    void RaiseSoundNow(int level);
    void PostSound(int level);
    void OfflineRule();

    IWarnSource* m_Source;
    TClock m_Clock;
    QTimer* m_Poll;
    std::int64_t m_LastSlot = -1;
    int m_BlinkPhase = 0;
    int m_CycleCount = 0;
    int m_OfflineTicks = 0;
    int m_WantedLevel = 0;
    int m_PostedLevel = 0;
    bool m_Mute = false;
    bool m_Offline = false;
    // The alarm shown last of each bed's two groups, whether or not it has a tile.
    std::array<QString, IWarnSource::kBedCount> m_ShownLowMid;
    std::array<QString, IWarnSource::kBedCount> m_ShownHigh;
    // The windows of each bed, gathered once a tick.
    std::array<std::vector<IAlarmWindow*>, IWarnSource::kBedCount> m_Windows;
    std::vector<std::pair<int, IAlarmWindow*>> m_LiveWindows;
};
