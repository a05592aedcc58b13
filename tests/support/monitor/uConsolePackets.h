#pragma once

// Packets that only the network test console knows: a collector's device
// list (command 0x83), its registry (variant 0x1B), the engineering test
// packet (0x1C) and the signal reply (0x1E); and data packets as the console
// reads them. Pure functions, like the monitor builders.

#include <cstdint>
#include <optional>
#include <vector>

#include "uMonitorPackets.h"

namespace kvmon {

constexpr uint8_t kDeviceListCommand = 0x83;
constexpr uint8_t kRegistryRequestVariant = 0x1A;
constexpr uint8_t kRegistryVariant = 0x1B;
constexpr uint8_t kTestVariant = 0x1C;
constexpr uint8_t kSignalRequestVariant = 0x1D;
constexpr uint8_t kSignalReplyVariant = 0x1E;

struct DeviceEntry {
    uint8_t number;
    uint8_t type;   // high nibble used
    uint8_t state;  // non-zero: on line
};

// L, two address bytes, 0x83, collector, on-line flag (bit 7), entries.
Bytes BuildDeviceList(uint8_t collector, bool online, const std::vector<DeviceEntry>& entries);

// The collector at `sender` registers collector number `collector`; bit j of
// bitmap byte i set means sub-monitor 8i + j is on line.
Bytes BuildRegistry(uint8_t sender, uint8_t collector, const Bytes& bitmap);

// 16 bytes: head, sequence number (32-bit LE), four further bytes, 8-bit sum
// of bytes 7..14 (or a forced one).
Bytes BuildTestPacket(uint8_t machineId, uint32_t sequence, std::optional<uint8_t> sum = {});

// Head, sub-monitor number, RSSI byte, power byte.
Bytes BuildSignalReply(uint8_t machineId, uint8_t rssi, uint8_t power);

// A data packet of sub-monitor n: index C, segment S of K, kind in the low
// nibble of the type byte, the payload (at least one byte: the console
// ignores shorter packets).
Bytes BuildConsoleData(uint8_t variant, uint8_t machineId, uint8_t index, uint8_t segment, uint8_t count,
                       uint8_t kind, const Bytes& payload = {0x00});

// The requests the console sends, for comparison.
Bytes RegistryRequest(uint8_t address);
Bytes SignalRequest(uint8_t collectorAddress, uint8_t collector, uint8_t machineId);

}  // namespace kvmon
