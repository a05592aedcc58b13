#include "uForwardingSwitch.h"

#include <arpa/inet.h>

#include "uLog.h"
#include "uSocketServerMachine.h"
#include "uSocketTransData.h"

TForwardingSwitch::TForwardingSwitch(std::function<TSocketServerMachine*()> machines)
    : m_Machines(std::move(machines)) {}

// The client goes only here: by now no cell thread can hold it.
TForwardingSwitch::~TForwardingSwitch() {
    Shutdown();
    m_TransData.reset();
}

bool TForwardingSwitch::StartForwarding(const std::string& address, int port, std::string* why) {
    std::lock_guard lock(m_Lock);
    StopLocked();
    TSocketServerMachine* machines = m_ShutDown ? nullptr : m_Machines();
    in_addr probe{};
    if (!machines || ::inet_pton(AF_INET, address.c_str(), &probe) != 1 || port <= 0 || port > 65535) {
        if (why) *why = machines ? "not an IPv4 address and port" : "the monitor link does not run";
        return false;
    }
    if (!m_TransData) m_TransData = std::make_unique<TSocketTransData>();
    bool connected = m_TransData->InitSocket() && m_TransData->Connect(address, port);
    m_TransData->SetSocketServerMachine(machines);
    machines->SetSocketTransData(m_TransData.get());
    m_On = machines;
    if (connected) {
        KV_LOG_INFO("TForwardingSwitch::StartForwarding", "forwarding to %s:%d", address.c_str(), port);
        return true;
    }
    // No automatic reconnection: switching off and on again connects anew.
    if (why) *why = "connect failed; the copies are lost until forwarding is switched on again";
    return false;
}

void TForwardingSwitch::StopForwarding() {
    std::lock_guard lock(m_Lock);
    StopLocked();
}

void TForwardingSwitch::Shutdown() {
    std::lock_guard lock(m_Lock);
    StopLocked();
    m_ShutDown = true;
}

void TForwardingSwitch::StopLocked() {
    if (m_On) {
        // Out of the listener first; a cell thread that already holds the
        // pointer finds a closed client, which the object outlives.
        m_On->SetSocketTransData(nullptr);
        m_On = nullptr;
    }
    if (m_TransData) {
        m_TransData->SetSocketServerMachine(nullptr);
        m_TransData->Close();
    }
}
