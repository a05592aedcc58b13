/*
 * Turns the ticks since the web service last answered into a connected state and calls the hook
 * only on real changes; the 15th tick without a reset gives 0.
 */
#include "uWebStatus.h"

void TWebStatus::Tick() {
    const int ticks = ++m_Ticks;
    SetWebState(ticks < kConnectedBelowTicks ? 1 : 0);
    const int count = m_RemoteDocCount.load();
    if (count != m_ShownRemoteDocCount) {
        m_ShownRemoteDocCount = count;
        Changed();
    }
}

void TWebStatus::SetWebState(int value) {
    if (m_WebState.exchange(value) == value) return;
    if (value == 0) m_MQState = 0;
    Changed();
}

void TWebStatus::SetMQState(int value) {
    if (m_MQState.exchange(value) == value) return;
    Changed();
}

void TWebStatus::Changed() {
    if (m_OnChanged) m_OnChanged();
}
