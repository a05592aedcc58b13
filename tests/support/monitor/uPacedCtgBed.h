#pragma once
// One bed recording CTG from a scripted monitor, five records a second
// (FHR 135 to 141, TOCO 20, status on), and the rows that grant the bed to
// the administrator's role.
#include <memory>
#include <string>

#include "uMonitorPackets.h"
#include "uPacedMonitor.h"

namespace kvmon {

inline std::unique_ptr<TPacedMonitor> StartPacedCtgBed(int machinePort, int bed, int cycles) {
    PacketHead head;
    head.machineId = static_cast<std::uint8_t>(bed);
    return std::make_unique<TPacedMonitor>(machinePort, head, std::chrono::milliseconds(200), cycles, [bed](int i) {
        RealTimeRecord record;
        record.bed = static_cast<std::uint8_t>(bed);
        record.subItems = {FhrItem({static_cast<std::uint8_t>(135 + i % 7)}), TocoItem(20), StatusItem(1)};
        return std::vector<Bytes>{BuildRealTimeMessage({BuildRealTimeItem(record)})};
    });
}

// Device 100 + bed in the default group, granted to role 1.
inline std::string CtgBedGrantSql(int bed) {
    const std::string no = std::to_string(bed), id = std::to_string(100 + bed);
    return "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES (" + id + ", '" + no +
           "', 'B" + no + "', '1', 0);INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, " + id + ");";
}

}  // namespace kvmon
