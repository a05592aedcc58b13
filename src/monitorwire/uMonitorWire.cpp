/*
 * Reads data packet headers, finds packet heads in bytes held in two pieces, and prints bytes as
 * hexadecimal. The functions keep no state between calls, and the buffers stay the caller's.
 */
#include "uMonitorWire.h"

void ReadDataPacket(const std::uint8_t* d, int length, TDataPacket& out) {
    out.payloadLength = length - 10;
    out.machineID = d[5];
    out.packetIndex = d[7];
    // 0x31 in byte 8 means last segment 3 and this segment 1, so four segments in all.
    out.lastSegment = d[8] >> 4;
    out.segmentID = d[8] & 0x0F;
    out.typeByte = d[9];
    out.payload = d + 10;
}

int MonitorHeadProbe(TMonitorHeadRule rule) {
    return rule == TMonitorHeadRule::Server ? 6 : 4;
}

int FindMonitorPacketHead(TMonitorHeadRule rule, const std::uint8_t* a, int na, const std::uint8_t* b,
                          int size) {
    // Joins both pieces into one index range, so a head split between them is found too.
    auto at = [&](int i) { return i < na ? a[i] : b[i - na]; };
    const int last = size - MonitorHeadProbe(rule);
    if (rule == TMonitorHeadRule::Server) {
        for (int i = 0; i <= last; ++i)
            if (at(i + 3) == 0x84 && at(i + 1) == 0xFE && at(i + 4) == 0xFE) return i;
    } else {
        for (int i = 0; i <= last; ++i)
            if (at(i + 3) == 0x83 || at(i + 3) == 0x84) return i;
    }
    // No head found: 20 bytes under the Server rule give last = 14 and the result 15, which keeps
    // the 5 bytes that may begin a head.
    return last < 0 ? 0 : last + 1;
}

std::string MonitorLinkHex(const std::uint8_t* data, int count, bool upperCase, int maxBytes) {
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const char* digits = upperCase ? kUpper : kLower;
    if (!data || count <= 0) return {};
    if (count > maxBytes) count = maxBytes;
    std::string text;
    text.reserve(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
        text += ' ';
    }
    return text;
}
