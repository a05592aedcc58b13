/*
 * Builds the console's packets as plain byte vectors, without shared state. Most builders write
 * the head by hand, starting with a length byte that counts the bytes after it; console data
 * instead fills a PacketHead and leaves the layout to BuildPacket.
 */
#include "uConsolePackets.h"

namespace kvmon {

Bytes BuildDeviceList(uint8_t collector, bool online, const std::vector<DeviceEntry>& entries) {
    // Five fixed bytes and three per entry follow the length byte, so two entries give 11 in a
    // packet of 12 bytes. One byte can hold the length of up to 83 entries (254).
    Bytes out = {
        static_cast<uint8_t>(5 + 3 * entries.size()), 0x01, kServerAddress, kDeviceListCommand, collector,
        static_cast<uint8_t>(online ? 0x80 : 0x00)};
    for (const DeviceEntry& e : entries) {
        out.push_back(e.number);
        out.push_back(e.type);
        out.push_back(e.state);
    }
    return out;
}

Bytes BuildRegistry(uint8_t sender, uint8_t collector, const Bytes& bitmap) {
    Bytes out = {static_cast<uint8_t>(7 + bitmap.size()),
                 kServerAddress,
                 sender,
                 kDataCommand,
                 kServerAddress,
                 0x00,
                 kRegistryVariant,
                 collector};
    out.insert(out.end(), bitmap.begin(), bitmap.end());
    return out;
}

Bytes BuildTestPacket(uint8_t machineId, uint32_t sequence, std::optional<uint8_t> sum) {
    Bytes out = {15,
                 kServerAddress,
                 0x01,
                 kDataCommand,
                 kServerAddress,
                 machineId,
                 kTestVariant,
                 static_cast<uint8_t>(sequence),
                 static_cast<uint8_t>(sequence >> 8),
                 static_cast<uint8_t>(sequence >> 16),
                 static_cast<uint8_t>(sequence >> 24),
                 0x11,
                 0x22,
                 0x33,
                 0x44};
    // The sum wraps at 8 bits and leaves out the head. For sequence 1 it is 0x01 + 0x11 + 0x22 +
    // 0x33 + 0x44 = 0xAB.
    uint8_t s = 0;
    for (size_t i = 7; i <= 14; ++i) s = static_cast<uint8_t>(s + out[i]);
    // A forced sum goes out as it is, even when wrong. 0 counts as forced too, because the
    // optional is tested and not its value.
    out.push_back(sum ? *sum : s);
    return out;
}

Bytes BuildSignalReply(uint8_t machineId, uint8_t rssi, uint8_t power) {
    return {9,         kServerAddress,      0x01,      kDataCommand, kServerAddress,
            machineId, kSignalReplyVariant, machineId, rssi,         power};
}

Bytes BuildConsoleData(uint8_t variant, uint8_t machineId, uint8_t index, uint8_t segment, uint8_t count,
                       uint8_t kind, const Bytes& payload) {
    PacketHead head;
    head.machineId = machineId;
    head.variant = variant;
    head.packetIndex = index;
    head.lastSegment = count;
    head.segmentId = segment;
    head.typeByte = kind;
    return BuildPacket(head, payload);
}

Bytes RegistryRequest(uint8_t a) {
    return {0x06, a, kServerAddress, kDataCommand, a, kServerAddress, 0x1A};
}

Bytes SignalRequest(uint8_t collectorAddress, uint8_t collector, uint8_t machineId) {
    return {0x07,      collectorAddress, kServerAddress,        kDataCommand,
            collector, kServerAddress,   kSignalRequestVariant, machineId};
}

}  // namespace kvmon
