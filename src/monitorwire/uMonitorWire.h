#pragma once
// Framing and fields of the monitor network's packets, shared by the
// server's monitor link and the network test console. No sockets, no Qt.
//
// A packet: byte 0 = L (the packet has L + 1 bytes), 1 target address,
// 2 sender, 3 command, 4 receive address, 5 sub-monitor (machine) number,
// 6 variant; data packets go on with 7 packet index, 8 segment count (high
// nibble) and index (low nibble), 9 type byte, then the payload.
#include <cstdint>
#include <string>

// Header of a data packet.
struct TDataPacket {
    int payloadLength = 0;
    std::uint8_t machineID = 0;
    std::uint8_t packetIndex = 0;
    int lastSegment = 0;  // N: the message has N + 1 segments
    std::uint8_t segmentID = 0;
    std::uint8_t typeByte = 0;
    const std::uint8_t* payload = nullptr;
};

// Reads the header of a data packet of `length` bytes (at least 10; the
// caller checks). The payload points into the packet.
void ReadDataPacket(const std::uint8_t* packet, int length, TDataPacket& out);

// What a packet head looks like to its reader. The server takes only
// packets addressed to it; the console takes every 0x83/0x84 packet, since
// it reports wrong addresses.
enum class TMonitorHeadRule {
    Server,   // 6 bytes: FE at 1 and 4, 0x84 at 3
    Console,  // 4 bytes: 0x83 or 0x84 at 3
};

// Bytes a head needs before it can be recognised.
int MonitorHeadProbe(TMonitorHeadRule rule);

// Offset of the first packet head in the held bytes (a, then b, `size` in
// all), or the count of bytes that can be dropped because no head starts
// there (never more than leaves a probe's worth minus one).
int FindMonitorPacketHead(TMonitorHeadRule rule, const std::uint8_t* a, int na, const std::uint8_t* b,
                          int size);

// The items of a real-time message 81 11 N: N items, each a 16-bit
// little-endian length M followed by M bytes. Calls
// visit(index, data, declared, available) for each item whose length field
// lies inside the message, in order; `available` is the part of the M bytes
// inside the message. Stops early when visit returns false. Returns N, or -1
// for a message shorter than its head.
template <typename Visit>
int WalkRealTimeItems(const std::uint8_t* message, int length, Visit&& visit) {
    if (!message || length < 3) return -1;
    const int n = message[2];
    int p = 3;
    for (int i = 0; i < n; ++i) {
        if (p + 1 >= length) break;
        const int declared = message[p] | (message[p + 1] << 8);
        const int rest = length - (p + 2);
        if (!visit(i, message + p + 2, declared, declared < rest ? declared : rest)) break;
        p += declared + 2;
    }
    return n;
}

// Each byte as two hexadecimal digits and a blank; at most maxBytes of them.
std::string MonitorLinkHex(const std::uint8_t* data, int count, bool upperCase = true,
                           int maxBytes = 1 << 30);
