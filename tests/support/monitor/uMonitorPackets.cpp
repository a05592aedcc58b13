/*
 * Turns field values into packets of the monitor network and cuts streams apart again. Version-1
 * frames go from a record to a body, are escaped and then cut into segments; version-2 data grows
 * from sub-items to items to a message before the same cutting. Both ways, like the single-packet
 * builders, end in BuildPacket, which alone writes the ten-byte head. No state is kept between
 * calls, and a forced length, segment or count byte replaces the computed one and leaves the other
 * bytes as they were.
 */
#include "uMonitorPackets.h"

#include <algorithm>
#include <stdexcept>

namespace kvmon {

namespace {

void PutLe16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The mask keeps a large toco out of the mark bit: 200 becomes 72, while 10 with the mark gives
// 0x8A.
uint8_t TocoByte(uint8_t toco, bool mark) {
    return static_cast<uint8_t>((toco & 0x7F) | (mark ? 0x80 : 0x00));
}

}  // namespace

Bytes BuildPacket(const PacketHead& head, const Bytes& payload, const PacketFaults& faults) {
    const size_t length = kHeadLength + payload.size();
    // Without a forced byte the length must stay within 256, since length - 1 is cast to one byte;
    // an empty payload gives 9.
    if (!faults.lengthByte && length > kMaxPacketLength) {
        throw std::invalid_argument("payload does not fit one monitor packet");
    }
    Bytes out;
    out.reserve(length);
    out.push_back(faults.lengthByte ? *faults.lengthByte : static_cast<uint8_t>(length - 1));
    out.push_back(head.target);
    out.push_back(head.sender);
    out.push_back(head.command);
    out.push_back(head.receive);
    out.push_back(head.machineId);
    out.push_back(head.variant);
    out.push_back(head.packetIndex);
    // High nibble last segment, low nibble this one: segment 1 of a message whose last is 2 gives
    // 0x21. The masks drop the bits above 15.
    out.push_back(faults.segmentByte
                      ? *faults.segmentByte
                      : static_cast<uint8_t>((head.lastSegment & 0x0F) << 4 | (head.segmentId & 0x0F)));
    out.push_back(head.typeByte);
    Append(out, payload);
    return out;
}

Bytes BuildNetStatusPacket(uint8_t machineId, uint8_t kind, uint8_t detail) {
    PacketHead head;
    head.machineId = machineId;
    head.variant = kVariantNetStatus;
    head.packetIndex = kind;
    PacketFaults faults;
    // This packet kind uses byte 8 as a plain value, so the fault field serves to put detail there
    // whole. Machine 3, kind 1, detail 2 gives 09 FE 01 84 FE 03 13 01 02 00.
    faults.segmentByte = detail;
    head.typeByte = 0;
    return BuildPacket(head, {}, faults);
}

uint8_t ShortCheckByte(uint8_t a, uint8_t b) {
    // Four nibbles add up to 60 at most, so the cast loses nothing. Rate 140 (8C) and toco 10 (0A)
    // give 8 + 12 + 0 + 10 = 30.
    return static_cast<uint8_t>((a >> 4) + (a & 0x0F) + (b >> 4) + (b & 0x0F));
}

Bytes BuildShortRecordV1(const ShortRecordV1& record) {
    const uint8_t tocoByte = TocoByte(record.toco, record.mark);
    return {record.lead,
            record.fhr1,
            tocoByte,
            record.bed,
            record.fhr2,
            record.spare,
            record.check ? *record.check : ShortCheckByte(record.fhr1, tocoByte)};
}

Bytes BuildShortPacketV1(uint8_t machineId, uint8_t packetIndex, const ShortRecordV1& record) {
    PacketHead head;
    head.machineId = machineId;
    head.variant = kVariantV1;
    head.packetIndex = packetIndex;
    head.typeByte = kShortRecordFlags;
    return BuildPacket(head, BuildShortRecordV1(record));
}

Bytes BuildFrameBodyV1(const FrameRecordV1& r) {
    // Order matters: fhr2 stands before fhr1 and dia before sys. These fields take 19 bytes, so
    // the wave starts at byte 19.
    Bytes out = {0x16,
                 0x28,
                 0x98,
                 r.fhr2,
                 r.fhr1,
                 TocoByte(r.toco, r.mark),
                 static_cast<uint8_t>(r.bedHighBits | (r.bed & 0x3F)),
                 static_cast<uint8_t>(r.hasBp ? 0x16 : 0x00),
                 0x00,  // byte 8: not read
                 r.dia,
                 r.sys,
                 r.mean,
                 r.pr,
                 r.spo2,
                 r.resp,
                 r.temp1Int,
                 r.temp1Frac,
                 r.temp2Int,
                 r.temp2Frac};
    Append(out, r.wave);
    if (!r.waveMarker) return out;
    out.push_back(0xFE);
    out.push_back(0x02);
    out.push_back(r.blockKind);
    out.push_back(0x00);  // m + 3: not read
    PutLe16(out, r.maternalHr);
    if (r.blockKind == 3) {
        for (const Bytes* block : {&r.block1, &r.block2}) {
            // Each block carries its length and the complement to 255, so 5 bytes are announced as
            // 05 FA. With one length byte, a block may hold 255 bytes at most.
            const auto n = static_cast<uint8_t>(block->size());
            out.push_back(n);
            out.push_back(static_cast<uint8_t>(255 - n));
            Append(out, *block);
        }
    }
    return out;
}

Bytes EscapeFrameV1(const Bytes& body, const Bytes& leading, const FrameFaults& faults) {
    Bytes inner;
    inner.reserve(body.size() * 2 + 1);
    for (size_t i = 0; i < body.size(); ++i) {
        uint8_t byte = body[i];
        if (faults.badSignature && i == 2) byte = 0x99;
        inner.push_back(byte);
        // A 0xDD is doubled so that a DD AA or DD CC inside the body is not taken for the frame's
        // head or tail.
        if (byte == 0xDD && !faults.noEscape) inner.push_back(0xDD);
    }
    if (!faults.noTail) inner.push_back(0x00);

    Bytes out = leading;
    if (!faults.noHead) {
        out.push_back(0xDD);
        out.push_back(0xAA);
    }
    // Counted after the doubling and with the 00: body 10 DD 20 becomes 10 DD DD 20 00 and gives
    // 5. Leading bytes, DD AA and DD CC stay outside the count, which has room for 255.
    out.push_back(faults.countByte ? *faults.countByte : static_cast<uint8_t>(inner.size()));
    Append(out, inner);
    if (!faults.noTail) {
        out.push_back(0xDD);
        out.push_back(0xCC);
    }
    return out;
}

namespace {

std::vector<Bytes> CutIntoSegments(PacketHead head, const Bytes& data, size_t maxSegmentPayload) {
    if (maxSegmentPayload == 0 || maxSegmentPayload > kMaxSegmentPayload) {
        throw std::invalid_argument("segment payload must be 1..246 bytes");
    }
    // Rounds up, and empty data still makes one packet. 500 bytes at 246 each give (500 + 245) /
    // 246 = 3 segments of 246, 246 and 8 bytes, with segment bytes 20, 21 and 22.
    const size_t count = data.empty() ? 1 : (data.size() + maxSegmentPayload - 1) / maxSegmentPayload;
    if (count > static_cast<size_t>(kMaxSegments)) {
        throw std::invalid_argument("message needs more than 16 segments");
    }
    std::vector<Bytes> packets;
    head.lastSegment = static_cast<uint8_t>(count - 1);
    for (size_t i = 0; i < count; ++i) {
        head.segmentId = static_cast<uint8_t>(i);
        const size_t begin = i * maxSegmentPayload;
        const size_t end = std::min(data.size(), begin + maxSegmentPayload);
        packets.push_back(BuildPacket(head, Bytes(data.begin() + static_cast<std::ptrdiff_t>(begin),
                                                  data.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    return packets;
}

}  // namespace

std::vector<Bytes> BuildFramePacketsV1(uint8_t machineId, uint8_t packetIndex, const Bytes& wireFrame,
                                       size_t maxSegmentPayload) {
    PacketHead head;
    head.machineId = machineId;
    head.variant = kVariantV1;
    head.packetIndex = packetIndex;
    head.typeByte = kFrameRecordFlags;
    return CutIntoSegments(head, wireFrame, maxSegmentPayload);
}

Bytes SubItem(uint8_t tag, const Bytes& value) {
    Bytes out = {tag};
    // The tag alone decides the width of the length: 11 01 8C for one rate of 140, but 81 30 01 in
    // front of a wave value of 304 bytes.
    if (tag < 0x80) {
        out.push_back(static_cast<uint8_t>(value.size()));
    } else {
        PutLe16(out, static_cast<uint16_t>(value.size()));
    }
    Append(out, value);
    return out;
}

Bytes FhrItem(const Bytes& rates) {
    return SubItem(0x11, rates);
}
Bytes TocoItem(uint8_t toco) {
    return SubItem(0x12, {toco});
}
Bytes MarkItem(bool mark) {
    return SubItem(0x13, {static_cast<uint8_t>(mark ? 1 : 0)});
}
Bytes StatusItem(uint8_t status) {
    return SubItem(0x15, {status});
}
Bytes EventItem(uint8_t event) {
    return SubItem(0x17, {event});
}

Bytes PointIndexItem(int32_t index) {
    // Unsigned, so the shifts and casts are plain bit work; -2 goes out as FE FF FF FF.
    const auto u = static_cast<uint32_t>(index);
    return SubItem(0x1F, {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                          static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
}

Bytes NibpItem(uint16_t sys, uint16_t dia, uint16_t mean) {
    Bytes value;
    PutLe16(value, sys);
    PutLe16(value, dia);
    PutLe16(value, mean);
    return SubItem(0x41, value);
}

Bytes Value16Item(uint8_t tag, uint16_t value) {
    Bytes bytes;
    PutLe16(bytes, value);
    return SubItem(tag, bytes);
}

Bytes TempItem(uint16_t temp1, std::optional<uint16_t> temp2) {
    Bytes value;
    PutLe16(value, temp1);
    // Without a second temperature the value is 2 bytes long instead of 4, and the length byte
    // shows it.
    if (temp2) PutLe16(value, *temp2);
    return SubItem(0x46, value);
}

Bytes WaveItem(uint16_t sampleRate, uint16_t scale, const Bytes& wave) {
    Bytes value;
    PutLe16(value, sampleRate);
    PutLe16(value, scale);
    Append(value, wave);
    return SubItem(0x81, value);
}

Bytes BuildRealTimeItem(const RealTimeRecord& record) {
    // Bed 1 with status 1 and a rate of 140 gives 01 02 15 01 01 11 01 8C 00.
    Bytes out = {record.bed,
                 record.countByte ? *record.countByte : static_cast<uint8_t>(record.subItems.size())};
    for (const Bytes& sub : record.subItems) Append(out, sub);
    out.push_back(record.closing);
    return out;
}

Bytes BuildRealTimeMessage(const std::vector<Bytes>& items, const RealTimeFaults& faults) {
    Bytes out = {kGroupByte, kRealTimeCommand,
                 faults.countByte ? *faults.countByte : static_cast<uint8_t>(items.size())};
    for (size_t i = 0; i < items.size(); ++i) {
        // Just the first item's length field can be forced; the item's bytes go out whole, so the
        // field can disagree with them.
        const bool forced = i == 0 && faults.firstLength;
        PutLe16(out, forced ? *faults.firstLength : static_cast<uint16_t>(items[i].size()));
        Append(out, items[i]);
    }
    return out;
}

Bytes FhrAlarmItem(const Bytes& channelValues) {
    Bytes value = {0x01};
    Append(value, channelValues);
    return SubItem(0x20, value);
}

Bytes BuildAlarmMessage(uint8_t bed, const std::vector<Bytes>& items) {
    Bytes body = {bed, 0x00, 0x00, static_cast<uint8_t>(items.size())};
    for (const Bytes& item : items) Append(body, item);
    return BuildMessageV2(0x12, body);
}

Bytes BuildMessageV2(uint8_t command, const Bytes& body) {
    Bytes out = {kGroupByte, command};
    Append(out, body);
    return out;
}

std::vector<Bytes> BuildPacketsV2(const PacketHead& head, const Bytes& message, size_t maxSegmentPayload) {
    PacketHead v2 = head;
    // Set on a copy, whatever variant the caller's head holds.
    v2.variant = kVariantV2;
    return CutIntoSegments(v2, message, maxSegmentPayload);
}

Bytes Merge(const std::vector<Bytes>& packets) {
    Bytes out;
    for (const Bytes& p : packets) Append(out, p);
    return out;
}

std::vector<Bytes> SplitAt(const Bytes& stream, const std::vector<size_t>& offsets) {
    std::vector<Bytes> parts;
    size_t begin = 0;
    for (size_t cut : offsets) {
        // Rejects a cut that would make an empty part, such as 0, a repeat or the stream's end.
        // Cuts at 4 and 20 of 27 bytes give parts of 4, 16 and 7.
        if (cut <= begin || cut >= stream.size()) {
            throw std::invalid_argument("cut offsets must ascend inside the stream");
        }
        parts.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin),
                           stream.begin() + static_cast<std::ptrdiff_t>(cut));
        begin = cut;
    }
    parts.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin), stream.end());
    return parts;
}

std::vector<Bytes> CutPackets(const Bytes& stream, Bytes* rest) {
    std::vector<Bytes> packets;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t length = static_cast<size_t>(stream[pos]) + 1;
        if (pos + length > stream.size()) break;
        packets.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                             stream.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    // Replaces the old content of rest: from 02 A1 A2 05 B1 one 3-byte packet is cut and 05 B1
    // stays. It ends up empty when the stream stops on a packet boundary.
    if (rest) rest->assign(stream.begin() + static_cast<std::ptrdiff_t>(pos), stream.end());
    return packets;
}

}  // namespace kvmon
