#pragma once
// Forwarding of the monitor data to another station: what the server
// window's switch needs of the monitor link.
#include <string>

class IDataForwarding {
public:
    virtual ~IDataForwarding() = default;
    // Connects to address:port and hands every controller packet on from then
    // on; false with the reason when forwarding could not start.
    [[nodiscard]] virtual bool StartForwarding(const std::string& address, int port, std::string* why) = 0;
    virtual void StopForwarding() = 0;
};
