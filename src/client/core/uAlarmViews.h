#pragma once
// What the alarm processor drives in the views: the alarm state, blink phase
// and alarm texts of a bed's tile and monitoring windows, and the
// multi-parameter slots. The views' own interfaces extend these.
#include <QString>
#include <cstdint>
#include <vector>

// A bed's tile as the alarm processor posts to it.
class IAlarmTile {
public:
    virtual ~IAlarmTile() = default;
    virtual void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Level 3 addresses the high slot (m_HighWarnText), every other level the
    // low/medium slot (m_WarnText); the slot keeps the key shown last.
    virtual void SetWarnText(int level, const QString& key, const QString& text) = 0;
    // m_AlarmOn: the alarm state the tile shows now.
    virtual bool AlarmOn() const = 0;
};

// A monitoring window as the alarm processor and the alarm test reach it.
class IAlarmWindow {
public:
    virtual ~IAlarmWindow() = default;
    // Queues a window message (blink phase, alarm state, lost points); never waits.
    virtual void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Level 1-3 with the alarm's key and text; key "0" hides the panel of
    // that level's group.
    virtual void ShowWarnText(int level, const QString& key, const QString& text) = 0;
    // m_AlarmActive: the alarm state the window shows now.
    virtual bool AlarmActive() const = 0;
    // The alarm test: TimerCheckWarnColor enabled, which flashes the alarm
    // panels once.
    virtual void EnableCheckWarnColor() {}
};

// The multi-parameter slots 0-64 as the alarm processor walks them. The
// multi-parameter subsystem implements it and registers it with the
// dispatcher; until then the processor skips the slots.
class IParamAlarmSlots {
public:
    static constexpr int kSlotCount = 65;
    struct TSlotAlarm {
        bool Monitoring = false;  // m_Monitoring
        bool WarnActive = false;  // m_WarnActive
        bool HasLow = false;      // m_LowWarns not empty
        bool HasMid = false;      // m_MidWarns not empty
        bool HasHigh = false;     // m_HighWarns not empty
    };
    // A multi-parameter tile or window as the processor posts to it.
    class IView {
    public:
        virtual ~IView() = default;
        // The shown alarm state (m_AlarmOn of a tile; unused for windows).
        virtual bool AlarmOn() const = 0;
        virtual void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    };
    virtual ~IParamAlarmSlots() = default;
    // False when the slot has no document.
    virtual bool SlotAlarm(int slot, TSlotAlarm& state) const = 0;
    // The slot's tile; null without one.
    virtual IView* SlotTile(int slot) const = 0;
    // The multi-parameter windows whose document's m_BedNo is the slot.
    virtual std::vector<IView*> SlotWindows(int slot) const = 0;
};
