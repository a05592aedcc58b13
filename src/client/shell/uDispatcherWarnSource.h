#pragma once
// The alarm processor's view of the dispatcher's tables.
#include "uWarnProcessor.h"

class TDataProcessorUser;

class TDispatcherWarnSource : public IWarnSource {
public:
    explicit TDispatcherWarnSource(TDataProcessorUser* dispatcher) : m_Dispatcher(dispatcher) {}

    bool BedState(int bed, TBedState& state) const override;
    void BedAlarms(int bed, TBedAlarms& alarms) const override;
    IBedTile* BedTile(int bed) const override;
    void LiveWindows(std::vector<std::pair<int, IMonitorWindow*>>& out) const override;
    IParamAlarmSlots* ParamSlots() const override;
    int HeartbeatCount() const override;
    bool LoggedIn() const override;
    int AlarmVoiceStatus() const override;
    TWindowHandle SoundWindow() const override;

private:
    TDataProcessorUser* m_Dispatcher;
};
