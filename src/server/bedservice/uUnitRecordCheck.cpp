#include "uUnitRecordCheck.h"

#include "uMonitorItem.h"

namespace {

std::uint8_t UnitCheckSum(const std::uint8_t* bytes, int from, int to) {
    std::uint8_t sum = 0;
    for (int i = from; i < to; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

// The analgesia unit's frame: 0xAA, n (bytes after it, the closing 0x55
// included), command, payload, 8-bit sum of n, command and payload, 0x55.
const char* CheckAnalgesiaFrame(const std::uint8_t* v, int length) {
    if (length < 5) return "analgesia frame too short";
    if (v[0] != 0xAA || v[length - 1] != 0x55) return "analgesia frame not delimited";
    if (v[1] != length - 2) return "analgesia frame length wrong";
    if (UnitCheckSum(v, 1, length - 2) != v[length - 2]) return "analgesia frame sum wrong";
    const std::uint8_t command = v[2];
    const int payload = length - 5;
    if (command == 14 || command == 15 || command == 16) {
        if (payload != 1) return "intensity command length wrong";
        if (v[3] > kAnalgesiaMaxIntensity) return "intensity out of range";
    }
    return nullptr;
}

}  // namespace

const char* CheckClientUnitRecord(const std::uint8_t* r, int length) {
    if (!r || length < 7) return "record too short";
    if (r[0] != 0x81) return "not a unit record";
    const std::uint8_t kind = r[1];
    if (kind != 0x13 && kind != 0x14 && kind != 0x15) return "record kind not relayed";
    const int declared = r[3] | (r[4] << 8);
    if (declared + 5 != length) return "record length wrong";
    if (UnitCheckSum(r, 5, length - 1) != r[length - 1]) return "record sum wrong";
    const int end = length - 1;  // the sum
    // The commands of kind 0x14 (sound, pause, TOCO zero) are one or two
    // bytes whose meaning only the units fix: the frame, its length and its
    // sum are all there is to check.
    if (kind == 0x14) return nullptr;
    int p = 6;
    for (int item = 0; item < r[5]; ++item) {
        if (p >= end) return "items beyond the record";
        int tag, itemLength, value;
        if (!MonitorItemAt(r, end, p, tag, itemLength, value)) return "item length beyond the record";
        if (value + itemLength > end) return "item beyond the record";
        if (kind == 0x15 && tag == 0x10)
            if (const char* why = CheckAnalgesiaFrame(r + value, itemLength)) return why;
        p = value + itemLength;
    }
    // Clients compose items in fixed buffers: zeros may follow the last one.
    while (p < end && r[p] == 0) ++p;
    if (p != end) return "item count wrong";
    return nullptr;
}

const char* CheckEnergySetting(int item, int value) {
    switch (item) {
        case 1:
            return value >= 1 && value <= 5 ? nullptr : "energy time out of range";
        case 2:
            return value >= 1 && value <= 10 ? nullptr : "energy raise out of range";
        case 3:
            return value >= 0 && value <= 30 ? nullptr : "energy limit out of range";
        default:
            return nullptr;  // other items change nothing
    }
}
