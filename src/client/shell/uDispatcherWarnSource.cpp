/*
 * Answers the alarm processor's questions from the dispatcher's beds, tiles and monitoring
 * windows. It keeps no data of its own: each call looks the bed up again, so an answer reflects
 * the dispatcher's tables at that moment. Warn tables 0, 1 and 2 stand for high, mid and low
 * throughout.
 */
#include "uDispatcherWarnSource.h"

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uDataProcessorUser.h"

namespace {

std::vector<IWarnSource::TAlarmItem> WarnSourceItems(const TBedDocument* doc, int table) {
    std::vector<IWarnSource::TAlarmItem> items;
    for (const auto& [key, entry] : doc->OpenWarns(table)) items.push_back({key, entry.Level, entry.Info});
    return items;
}

}  // namespace

// False means the bed has no document, and state is then untouched. The three level flags are
// written only while the bed records with its alarm on; otherwise they keep what the caller passed
// in.
bool TDispatcherWarnSource::BedState(int bed, TBedState& state) const {
    const TBedDocument* doc = m_Dispatcher->BedDocument(bed);
    if (!doc) return false;
    state.Recording = doc->IsRecording();
    state.AlarmOn = doc->WarnActive() != 0;
    if (state.Recording && state.AlarmOn) {
        state.HasHigh = doc->OpenWarnCount(0) > 0;
        state.HasMid = doc->OpenWarnCount(1) > 0;
        state.HasLow = doc->OpenWarnCount(2) > 0;
    }
    return true;
}

void TDispatcherWarnSource::BedAlarms(int bed, TBedAlarms& alarms) const {
    const TBedDocument* doc = m_Dispatcher->BedDocument(bed);
    if (!doc) return;
    alarms.High = WarnSourceItems(doc, 0);
    alarms.Mid = WarnSourceItems(doc, 1);
    alarms.Low = WarnSourceItems(doc, 2);
}

IAlarmTile* TDispatcherWarnSource::BedTile(int bed) const {
    return m_Dispatcher->Tile(bed);
}

void TDispatcherWarnSource::LiveWindows(std::vector<std::pair<int, IAlarmWindow*>>& out) const {
    for (IMonitorWindow* w : m_Dispatcher->m_MonitorForms) {
        // Empty places in the list are skipped, and so are windows without a document.
        TBedDocument* doc = w ? w->Document() : nullptr;
        // A stopped copy is no live document.
        if (doc && doc != w->StoppedDocument()) out.push_back({doc->BedNo(), w});
    }
}

IParamAlarmSlots* TDispatcherWarnSource::ParamSlots() const {
    return m_Dispatcher->ParamAlarmSlots();
}

int TDispatcherWarnSource::HeartbeatCount() const {
    return m_Dispatcher->HeartbeatCount();
}

bool TDispatcherWarnSource::LoggedIn() const {
    return m_Dispatcher->IsLoggedIn();
}

int TDispatcherWarnSource::AlarmVoiceStatus() const {
    TClientConfig* config = m_Dispatcher->m_Owner ? m_Dispatcher->m_Owner->OwnerConfig() : nullptr;
    // Without an owner or a configuration the status counts as 1.
    return config ? config->AlarmVoiceStatus : 1;
}

IAlarmSound* TDispatcherWarnSource::AlarmSound() const {
    return m_Dispatcher->m_Owner ? m_Dispatcher->m_Owner->OwnerAlarmSound() : nullptr;
}
