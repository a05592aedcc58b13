#pragma once
// The engine's side of the forwarding switch: the forwarding client is made
// on first use and kept for the life of the server; switching on connects it
// and hangs it into the monitor listener, switching off takes it out first.
//
// Threads: the window's thread switches on and off, the engine's stop shuts
// it down. m_Lock guards the client, the listener it is hung into and the
// shut-down flag, and is held across the connect: a switch waits for the one
// before it. The listener's cell thread uses only the client it was given.
#include <functional>
#include <memory>
#include <mutex>

#include "uDataForwarding.h"

class TSocketServerMachine;
class TSocketTransData;

class TForwardingSwitch : public IDataForwarding {
public:
    // machines: the running monitor listener, null once the link is down.
    explicit TForwardingSwitch(std::function<TSocketServerMachine*()> machines);
    ~TForwardingSwitch() override;

    // Forwarding is on after it even when the connect failed (false, why);
    // false and off when the link does not run or the address is no IPv4 address.
    [[nodiscard]] bool StartForwarding(const std::string& address, int port, std::string* why) override;
    void StopForwarding() override;
    // Off for good, before the listener goes; the client itself is freed with the switch.
    void Shutdown();

    TSocketTransData* TransData() const { return m_TransData.get(); }

private:
    void StopLocked();

    std::function<TSocketServerMachine*()> m_Machines;
    std::mutex m_Lock;
    std::unique_ptr<TSocketTransData> m_TransData;  // under m_Lock
    TSocketServerMachine* m_On = nullptr;           // under m_Lock: the listener it is set on
    bool m_ShutDown = false;                        // under m_Lock
};
