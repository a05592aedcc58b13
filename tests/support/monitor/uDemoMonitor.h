#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "uCtgTrace.h"
#include "uMonitorPackets.h"
#include "uPacketSequence.h"

namespace kvmon {

struct DemoOptions {
    std::string host = "127.0.0.1";
    int port = 24680;
    int beds = 8;
    int bedBase = 1;    // first bed number; machine id = bed number
    uint32_t seed = 1;  // bed k uses seed + k
    uint8_t deviceType = kFetalDeviceType;
    // Monitoring status sent in every record: 1 makes the server record once
    // it has counted 20 status items of the bed; 0 says monitoring stopped.
    uint8_t status = 1;
};

// A network controller with N bedside monitors: every 800 ms one version-2
// real-time record per bed, in one single-segment packet each.
class TDemoMonitor {
public:
    // Throws std::invalid_argument when the beds do not lie in 1..201.
    explicit TDemoMonitor(const DemoOptions& options);

    // The packets of the next 800 ms cycle, one per bed in bed order.
    std::vector<Bytes> NextCycle();
    // The record of one bed for one sample, as its monitor sends it.
    // extraItems go after the demo's own (a point index puts the record on
    // the indexed path; an item the server skips can carry a tag of the sender's).
    // No status: a monitor that does not report its monitoring status.
    static Bytes BuildDemoRecord(int bed, const CtgSample& sample, std::optional<uint8_t> status,
                                 const std::vector<Bytes>& extraItems = {});

    // Connects (again after a loss, once a second) and sends one cycle every
    // 800 ms until `stop` is set. What the server sends is read and dropped.
    void Run(const std::atomic<bool>& stop, std::ostream* log);

private:
    struct Bed {
        int number;
        TCtgTrace trace;
        TPacketSequence sequence;
    };

    DemoOptions m_Options;
    std::vector<Bed> m_Beds;
};

}  // namespace kvmon
