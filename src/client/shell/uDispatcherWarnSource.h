/*
 * Declares the adapter through which the alarm processor reads the dispatcher. Every question is
 * answered through the one dispatcher pointer, which is borrowed and not freed here, so the
 * dispatcher has to outlive this object.
 */
#pragma once
// The alarm processor's view of the dispatcher's tables.
#include "uWarnProcessor.h"

class TDataProcessorUser;

class TDispatcherWarnSource : public IWarnSource {
public:
    explicit TDispatcherWarnSource(TDataProcessorUser* dispatcher) : m_Dispatcher(dispatcher) {}

    bool BedState(int bed, TBedState& state) const override;
    void BedAlarms(int bed, TBedAlarms& alarms) const override;
    IAlarmTile* BedTile(int bed) const override;
    void LiveWindows(std::vector<std::pair<int, IAlarmWindow*>>& out) const override;
    IParamAlarmSlots* ParamSlots() const override;
    int HeartbeatCount() const override;
    bool LoggedIn() const override;
    int AlarmVoiceStatus() const override;
    IAlarmSound* AlarmSound() const override;

private:
    TDataProcessorUser* m_Dispatcher;
};
