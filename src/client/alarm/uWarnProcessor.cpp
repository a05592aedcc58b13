/*
 * Turns a 20 ms poll into one alarm tick per 250 ms clock slot. Each tick gathers the live windows
 * by bed, visits the beds and then the multi-parameter slots, and carries the highest level found
 * along in tickLevel. A rise in that level sounds within the same tick; a fall or a stop waits for
 * the sound tick, which uses m_WantedLevel as collected since the last text tick. Both routes end
 * in PostSound, so m_PostedLevel follows what the receiver accepted. The offline check shares the
 * tick and acts on the sound through the mute.
 */
#include "uWarnProcessor.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>

#include "uAlarmSound.h"
#include "uLog.h"
#include "uMessageNumbers.h"
#include "uWindowMessage.h"

namespace {

const QString kNoAlarmKey = QStringLiteral("0");
// With no high alarm a tile is given this key, while the bed's windows are given "0".
const QString kNoHighTileKey = QStringLiteral("3");

std::int64_t WarnSteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The entry after key in items, or null when key is not there or is the last.
const IWarnSource::TAlarmItem* WarnEntryAfter(const std::vector<IWarnSource::TAlarmItem>& items,
                                              const QString& key, bool& found) {
    // Null with found true means key was the last entry, so the caller wraps round; found false
    // means that alarm is no longer in this list.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].Key != key) continue;
        found = true;
        return i + 1 < items.size() ? &items[i + 1] : nullptr;
    }
    found = false;
    return nullptr;
}

int WarnHighestLevel(bool low, bool mid, bool high) {
    return high ? 3 : mid ? 2 : low ? 1 : 0;
}

}  // namespace

TWarnProcessor::TWarnProcessor(IWarnSource* source, QObject* parent, TClock clock)
    : QObject(parent),
      m_Source(source),
      m_Clock(clock ? std::move(clock) : TClock(WarnSteadyMs)),
      m_Poll(new QTimer(this)) {
    setObjectName(QStringLiteral("TWarnProcessor"));
    // Polling much faster than the slot length ties the ticks to the clock: a late timeout delays
    // one tick, but the lateness does not add up.
    m_Poll->setInterval(kPollMs);
    connect(m_Poll, &QTimer::timeout, this, &TWarnProcessor::Poll);
    m_Poll->start();
}

TWarnProcessor::~TWarnProcessor() {
    m_Poll->stop();
}

void TWarnProcessor::StopTicking() {
    m_Poll->stop();
}

void TWarnProcessor::Poll() {
    // One tick per slot the poll sees: slots that pass while the main thread
    // is blocked are dropped, not queued.
    const std::int64_t slot = m_Clock() / kPeriodMs;
    // m_LastSlot starts at -1, so the first poll ticks at once. A clock going from 1240 to 1260 ms
    // passes from slot 4 to slot 5 and ticks; from 1260 to 1480 ms it stays in slot 5 and does
    // not.
    if (slot == m_LastSlot) return;
    m_LastSlot = slot;
    OnTick();
}

void TWarnProcessor::OnTick() {
    // Eight phases take 2 s and two rounds 4 s. Counted from the start, tick 9 is the first text
    // tick (phase 1, round 2) and tick 13 the first sound tick (phase 5, counter back at 0); both
    // then return every 16 ticks.
    m_BlinkPhase = (m_BlinkPhase + 1) % 8;
    if (m_BlinkPhase == 1) ++m_CycleCount;
    const bool textTick = m_BlinkPhase == 1 && m_CycleCount == 2;
    try {
        // Rebuilt on each tick, so no window pointer is carried over from an earlier one.
        for (auto& windows : m_Windows) windows.clear();
        m_LiveWindows.clear();
        m_Source->LiveWindows(m_LiveWindows);
        for (const auto& [bed, window] : m_LiveWindows)
            if (bed >= 0 && bed < IWarnSource::kBedCount) m_Windows[bed].push_back(window);
        int tickLevel = 0;
        // Each text tick collects the level of the next sound tick afresh; a rise
        // sounded since the last sound tick is kept only up to here, so its end
        // is heard at that sound tick.
        if (textTick) m_WantedLevel = 0;
        for (int bed = 0; bed < IWarnSource::kBedCount; ++bed) CheckBed(bed, textTick, tickLevel);
        if (IParamAlarmSlots* paramSlots = m_Source->ParamSlots())
            for (int slot = 0; slot < IParamAlarmSlots::kSlotCount; ++slot)
                CheckParamSlot(paramSlots, slot, textTick, tickLevel);
        if (m_CycleCount > 1) m_CycleCount = 0;
        RaiseSoundNow(tickLevel);
        if (m_BlinkPhase == 5 && m_CycleCount == 0) UpdateAlarmSound();
        // The counter has to pass 20, so the rule runs on every 21st tick, about every 5.25 s.
        if (++m_OfflineTicks > kOfflineEvery) {
            m_OfflineTicks = 0;
            OfflineRule();
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TWarnProcessor::OnTick", "tick ended: %s", e.what());
    }
}

void TWarnProcessor::CheckBed(int bed, bool textTick, int& tickLevel) {
    IWarnSource::TBedState state;
    // A bed without a document or not recording gets no messages and adds nothing to the sound
    // level.
    if (!m_Source->BedState(bed, state) || !state.Recording) return;
    IAlarmTile* tile = m_Source->BedTile(bed);
    if (tile) {
        try {
            // Caught here and not in OnTick, so a failing tile does not keep this bed's windows,
            // its sound level or the later beds from being handled.
            UpdateBedTile(tile, state);
        } catch (const std::exception& e) {
            KV_LOG_WARN("TWarnProcessor::UpdateBedTile", "bed %d: %s", bed, e.what());
        }
    }
    const std::vector<IAlarmWindow*>& windows = m_Windows[bed];
    for (IAlarmWindow* w : windows)
        w->PostWindowMessage(WM_BED_BLINK_PHASE, static_cast<WPARAM>(m_BlinkPhase), 0);
    for (IAlarmWindow* w : windows)
        if (w->AlarmActive() != state.AlarmOn)
            w->PostWindowMessage(WM_BED_ALARM_STATE, state.AlarmOn ? 1 : 0, 0);
    if (!state.AlarmOn) {
        // Forgetting the shown keys makes the next alarm of this bed start its rotation afresh.
        m_ShownLowMid[bed].clear();
        m_ShownHigh[bed].clear();
        return;
    }
    // Reported on every tick, so a rise is heard without waiting; m_WantedLevel below is collected
    // on text ticks only.
    tickLevel = std::max(tickLevel, WarnHighestLevel(state.HasLow, state.HasMid, state.HasHigh));
    if (!textTick) return;
    // Every alarming bed rotates, tile or not: its windows show what its tile shows.
    RotateAlarmTexts(bed, tile, windows);
    CollectLevel(state.HasLow, state.HasMid, state.HasHigh, m_WantedLevel);
}

void TWarnProcessor::UpdateBedTile(IAlarmTile* tile, const IWarnSource::TBedState& state) {
    if (state.AlarmOn) {
        if (!tile->AlarmOn()) tile->PostWindowMessage(WM_BED_ALARM_STATE, 1, 0);
        tile->PostWindowMessage(WM_BED_BLINK_PHASE, static_cast<WPARAM>(m_BlinkPhase), 0);
    } else if (tile->AlarmOn()) {
        tile->PostWindowMessage(WM_BED_ALARM_STATE, 0, 0);
    }
}

void TWarnProcessor::RotateAlarmTexts(int bed, IAlarmTile* tile, const std::vector<IAlarmWindow*>& windows) {
    IWarnSource::TBedAlarms alarms;
    m_Source->BedAlarms(bed, alarms);
    // Tile and windows get the same level and text; only the keys may differ, as they do when the
    // high group is empty.
    auto show = [&](int level, const QString& tileKey, const QString& windowKey, const QString& text) {
        if (tile) tile->SetWarnText(level, tileKey, text);
        for (IAlarmWindow* w : windows) w->ShowWarnText(level, windowKey, text);
    };
    // Low and medium group: the low ones in key order, then the medium ones.
    if (alarms.Mid.empty() && alarms.Low.empty()) {
        show(1, kNoAlarmKey, kNoAlarmKey, QString());
        m_ShownLowMid[bed] = kNoAlarmKey;
    } else {
        // With low alarms a, b and medium c, the texts go a, b, c, a. An empty or vanished key is
        // found in neither list and restarts at c, so a new medium alarm is shown before the low
        // ones.
        const QString& current = m_ShownLowMid[bed];
        const IWarnSource::TAlarmItem* next = nullptr;
        bool found = false;
        next = WarnEntryAfter(alarms.Low, current, found);
        if (found) {
            if (!next) next = !alarms.Mid.empty() ? &alarms.Mid.front() : &alarms.Low.front();
        } else {
            next = WarnEntryAfter(alarms.Mid, current, found);
            if (found) {
                if (!next) next = !alarms.Low.empty() ? &alarms.Low.front() : &alarms.Mid.front();
            } else {
                next = !alarms.Mid.empty() ? &alarms.Mid.front() : &alarms.Low.front();
            }
        }
        show(next->Level, next->Key, next->Key, next->Text);
        m_ShownLowMid[bed] = next->Key;
    }
    // High group.
    if (alarms.High.empty()) {
        show(3, kNoHighTileKey, kNoAlarmKey, QString());
        m_ShownHigh[bed].clear();
    } else {
        bool found = false;
        const IWarnSource::TAlarmItem* next = WarnEntryAfter(alarms.High, m_ShownHigh[bed], found);
        // Null stands for both the last entry and a vanished one here; either way the first high
        // alarm is next.
        if (!next) next = &alarms.High.front();
        show(next->Level, next->Key, next->Key, next->Text);
        m_ShownHigh[bed] = next->Key;
    }
}

// Only ever raises wanted, so the order of beds does not matter: a low, a high and a medium bed
// give 1, 3, 3.
void TWarnProcessor::CollectLevel(bool low, bool mid, bool high, int& wanted) const {
    if (low && wanted <= 0) wanted = 1;
    if (mid && wanted < 2) wanted = 2;
    if (high && wanted < 3) wanted = 3;
}

void TWarnProcessor::CheckParamSlot(IParamAlarmSlots* paramSlots, int slot, bool textTick, int& tickLevel) {
    IParamAlarmSlots::TSlotAlarm state;
    if (!paramSlots->SlotAlarm(slot, state) || !state.Monitoring) return;
    IParamAlarmSlots::IView* tile = paramSlots->SlotTile(slot);
    // Unlike a bed, a slot takes part only while it has a tile.
    if (!tile) return;
    if (state.WarnActive && !tile->AlarmOn())
        tile->PostWindowMessage(WM_BED_ALARM_STATE, 1, 0);
    else if (!state.WarnActive && tile->AlarmOn())
        tile->PostWindowMessage(WM_BED_ALARM_STATE, 0, 0);
    const std::vector<IParamAlarmSlots::IView*> windows = paramSlots->SlotWindows(slot);
    tile->PostWindowMessage(WM_BED_BLINK_PHASE, static_cast<WPARAM>(m_BlinkPhase), 0);
    for (IParamAlarmSlots::IView* w : windows)
        w->PostWindowMessage(WM_BED_BLINK_PHASE, static_cast<WPARAM>(m_BlinkPhase), 0);
    if (state.WarnActive)
        tickLevel = std::max(tickLevel, WarnHighestLevel(state.HasLow, state.HasMid, state.HasHigh));
    if (!textTick) return;
    // 0 to a multi-parameter window makes it show its next alarm text.
    for (IParamAlarmSlots::IView* w : windows) w->PostWindowMessage(WM_BED_ALARM_STATE, 0, 0);
    if (state.WarnActive) CollectLevel(state.HasLow, state.HasMid, state.HasHigh, m_WantedLevel);
}

void TWarnProcessor::RaiseSoundNow(int level) {
    // A rising level sounds at once; falling levels and the stop wait for the
    // sound tick. A level that could not start left 0 posted: it is asked for
    // again here, at each tick while its alarm stands.
    if (m_Mute || m_Source->AlarmVoiceStatus() == 0 || level <= m_PostedLevel) return;
    // Keeps a rise that falls between text tick and sound tick: if 1 was collected and 3 sounds
    // now, the sound tick finds 3 wanted and 3 posted and leaves it playing.
    m_WantedLevel = std::max(m_WantedLevel, level);
    PostSound(level);
}

void TWarnProcessor::UpdateAlarmSound() {
    // Clearing the wanted level sends a muted or switched-off alarm to the branch that stops the
    // sound.
    if (m_Mute || m_Source->AlarmVoiceStatus() == 0) m_WantedLevel = 0;
    if (m_WantedLevel != 0) {
        // An unchanged level is not sent again, because SoundLevel stops what plays and starts the
        // sound anew.
        if (m_WantedLevel != m_PostedLevel) PostSound(m_WantedLevel);
        m_WantedLevel = 0;
    } else if (m_PostedLevel > 0) {
        PostSound(0);
    }
}

void TWarnProcessor::PostSound(int level) {
    IAlarmSound* sound = m_Source->AlarmSound();
    // Counted only once it sounds; the annunciator stopped the old sound and said why.
    m_PostedLevel = sound && sound->SoundLevel(level) ? level : 0;
}

void TWarnProcessor::OfflineRule() {
    // A count of 60 is still in time; 61 is the first that counts as silence.
    if (m_Source->HeartbeatCount() > kOfflineSeconds) {
        // With nobody logged in the offline state neither begins nor ends here.
        if (!m_Source->LoggedIn()) return;
        // Set again at each check while the silence lasts, so a mute lifted meanwhile comes back;
        // the log line and the signal below come once.
        SetMute(true);
        if (m_Offline) return;
        KV_LOG_WARN("TWarnProcessor::OfflineRule", "no heartbeat reply for %d s: the offline alarm is shown",
                    m_Source->HeartbeatCount());
        m_Offline = true;
        emit OfflineChanged(true);
    } else if (m_Offline) {
        KV_LOG_INFO("TWarnProcessor::OfflineRule", "the server answers again: the offline alarm ends");
        SetMute(false);
        m_Offline = false;
        emit OfflineChanged(false);
    }
}
