#pragma once

// Byte builders of the monitor network, as a bedside monitor and its network
// controller put them on the wire. Pure functions: every length, count and
// check byte is right unless a fault field asks for a wrong one, so tests of
// the server can craft exact and hostile input alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvmon {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kServerAddress = 0xFE;
constexpr uint8_t kDataCommand = 0x84;
constexpr size_t kHeadLength = 10;
constexpr size_t kMaxPacketLength = 256;  // the length byte holds length - 1
constexpr size_t kMaxSegmentPayload = kMaxPacketLength - kHeadLength;
constexpr int kMaxSegments = 16;  // the segment byte's nibbles number 0..15

constexpr uint8_t kVariantV1 = 0x00;
constexpr uint8_t kVariantV2 = 0x01;
constexpr uint8_t kVariantNetStatus = 0x13;

constexpr uint8_t kShortRecordFlags = 0x20;  // version-1 type byte
constexpr uint8_t kFrameRecordFlags = 0x30;
constexpr uint8_t kFetalDeviceType = 0x10;  // plain CTG monitor (not 0x4x/0x5x analgesia)

constexpr uint8_t kGroupByte = 0x81;
constexpr uint8_t kRealTimeCommand = 0x11;

// Head of one packet, bytes 1..9; byte 0 is computed.
struct PacketHead {
    uint8_t target = kServerAddress;
    uint8_t sender = 0x01;  // the controller's own address
    uint8_t command = kDataCommand;
    uint8_t receive = kServerAddress;
    uint8_t machineId = 1;
    uint8_t variant = kVariantV2;
    uint8_t packetIndex = 0;
    uint8_t lastSegment = 0;  // N: the message has N + 1 segments
    uint8_t segmentId = 0;
    uint8_t typeByte = kFetalDeviceType;
};

struct PacketFaults {
    std::optional<uint8_t> lengthByte;   // byte 0 in place of packet length - 1
    std::optional<uint8_t> segmentByte;  // byte 8 in place of N << 4 | segment
};

// Head + payload. Throws std::invalid_argument when the payload does not fit
// one packet, unless lengthByte is forced (a hostile packet may lie).
Bytes BuildPacket(const PacketHead& head, const Bytes& payload, const PacketFaults& faults = {});

// Network system status packet: kind in byte 7, detail in byte 8, no payload.
Bytes BuildNetStatusPacket(uint8_t machineId, uint8_t kind, uint8_t detail);

// ---- version 1 ----

// Check byte of a short record: the four nibbles of a and b added, 8 bits.
uint8_t ShortCheckByte(uint8_t a, uint8_t b);

struct ShortRecordV1 {
    uint8_t lead = 0;  // byte 0, not read by the server
    uint8_t fhr1 = 140;
    uint8_t toco = 10;  // 0..100 in the low 7 bits
    bool mark = false;  // bit 7 of byte 2
    uint8_t bed = 1;
    uint8_t fhr2 = 0;              // 30..240 makes the bed a twin bed
    uint8_t spare = 0;             // byte 5, not read
    std::optional<uint8_t> check;  // forced byte 6
};

// The 7-byte record: lead, FHR 1, TOCO|mark, bed, FHR 2, spare, check.
Bytes BuildShortRecordV1(const ShortRecordV1& record);

// One version-1 packet holding a short record (type byte 0x20, one segment).
Bytes BuildShortPacketV1(uint8_t machineId, uint8_t packetIndex, const ShortRecordV1& record);

struct FrameRecordV1 {
    uint8_t bed = 1;  // 1..63, low 6 bits of byte 6
    uint8_t bedHighBits = 0x40;
    uint8_t fhr1 = 140;
    uint8_t fhr2 = 0;
    uint8_t toco = 10;
    bool mark = false;
    bool hasBp = false;                        // byte 7 = 0x16
    uint8_t dia = 0x21, sys = 0x21, mean = 0;  // 0x21 = no reading
    uint8_t pr = 80, spo2 = 98, resp = 16;
    uint8_t temp1Int = 36, temp1Frac = 5;
    uint8_t temp2Int = 36, temp2Frac = 5;
    Bytes wave;              // must not hold FE 02
    bool waveMarker = true;  // FE 02 and the blocks after it
    uint8_t blockKind = 2;   // 3 = two length-checked blocks follow
    uint16_t maternalHr = 80;
    Bytes block1, block2;  // block kind 3 only
};

// The frame body as the server holds it after unescaping: 16 28 98 ... .
Bytes BuildFrameBodyV1(const FrameRecordV1& record);

struct FrameFaults {
    bool noHead = false;               // no DD AA
    bool badSignature = false;         // 16 28 99 in place of 16 28 98
    bool noTail = false;               // no 00 DD CC
    bool noEscape = false;             // 0xDD of the body sent once
    std::optional<uint8_t> countByte;  // the byte after DD AA
};

// The frame as it travels: leading bytes, DD AA, count, body with every 0xDD
// doubled, 00 DD CC. The count byte is the number of bytes after it up to
// and including the tail's 00.
Bytes EscapeFrameV1(const Bytes& body, const Bytes& leading = {}, const FrameFaults& faults = {});

// A version-1 frame over as many segments as it needs (type byte 0x30).
std::vector<Bytes> BuildFramePacketsV1(uint8_t machineId, uint8_t packetIndex, const Bytes& wireFrame,
                                       size_t maxSegmentPayload = kMaxSegmentPayload);

// ---- version 2 ----

// One sub-item of a real-time record: tag, length (one byte below tag 0x80,
// else two bytes little-endian), value.
Bytes SubItem(uint8_t tag, const Bytes& value);
Bytes FhrItem(const Bytes& rates);                                   // 0x11, one to three rates
Bytes TocoItem(uint8_t toco);                                        // 0x12
Bytes MarkItem(bool mark);                                           // 0x13
Bytes StatusItem(uint8_t status);                                    // 0x15: 1 or 2 monitoring, 0 stopped
Bytes EventItem(uint8_t event);                                      // 0x17: 1 = TOCO zeroed
Bytes PointIndexItem(int32_t index);                                 // 0x1F
Bytes NibpItem(uint16_t sys, uint16_t dia, uint16_t mean);           // 0x41
Bytes Value16Item(uint8_t tag, uint16_t value);                      // 0x42 HR, 0x43 resp, 0x44 PR, 0x45 SpO2
Bytes TempItem(uint16_t temp1, std::optional<uint16_t> temp2 = {});  // 0x46
Bytes WaveItem(uint16_t sampleRate, uint16_t scale, const Bytes& wave);  // 0x81

struct RealTimeRecord {
    uint8_t bed = 1;
    std::vector<Bytes> subItems;       // each from SubItem or its helpers
    uint8_t closing = 0;               // last byte, not read by the server
    std::optional<uint8_t> countByte;  // forced sub-item count
};

// The record's item bytes: bed, sub-item count, sub-items, closing byte.
Bytes BuildRealTimeItem(const RealTimeRecord& record);

struct RealTimeFaults {
    std::optional<uint8_t> countByte;     // forced item count
    std::optional<uint16_t> firstLength;  // forced length field of the first item
};

// 81 11 n, then per item its 16-bit little-endian length and its bytes.
Bytes BuildRealTimeMessage(const std::vector<Bytes>& items, const RealTimeFaults& faults = {});

// Alarm items are SubItem(id, value): 0x11 status, 0x20/0x21 FHR, 0x22/0x23
// probes, 0x31..0x35 maternal values.
// 0x20 with the alarm flag set and one value per FHR channel: 1 fhr_high,
// 2 fhr_low, 4 fhr_disconnected, 8 fhr_off.
Bytes FhrAlarmItem(const Bytes& channelValues);

// The alarm message: 81 12 bed, a 16-bit word (not read), the item count, the items.
Bytes BuildAlarmMessage(uint8_t bed, const std::vector<Bytes>& items);

// 81 command body: any other version-2 message.
Bytes BuildMessageV2(uint8_t command, const Bytes& body);

// A version-2 message cut into segments of at most maxSegmentPayload bytes,
// all with the packet index and N of the head, segments numbered 0..N.
// Throws std::invalid_argument above 16 segments.
std::vector<Bytes> BuildPacketsV2(const PacketHead& head, const Bytes& message,
                                  size_t maxSegmentPayload = kMaxSegmentPayload);

// ---- streams ----

// All packets back to back, as one read would see them.
Bytes Merge(const std::vector<Bytes>& packets);
// The stream cut before each offset (ascending, inside the stream).
std::vector<Bytes> SplitAt(const Bytes& stream, const std::vector<size_t>& offsets);
// Packets cut out of what the server sent, by their length byte; a trailing
// part packet is left in `rest` when given.
std::vector<Bytes> CutPackets(const Bytes& stream, Bytes* rest = nullptr);

}  // namespace kvmon
