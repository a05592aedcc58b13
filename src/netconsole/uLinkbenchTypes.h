#pragma once
// The console's per sub-monitor records (1..200) and periods.
#include <QString>
#include <cstdint>
#include <functional>

constexpr int kSubMonitorCount = 200;
constexpr int kSignalRingSize = 1200;
constexpr int kArrivalRingSize = 100;
constexpr int kReassemblySize = 4000;
constexpr int kMaxBedsKept = 10;

struct SubMonitorInfo {
    std::int32_t number = 0;
    std::int32_t collector = 0;
    std::uint8_t online = 0;
    std::uint8_t type = 0;  // high nibble of the device list's type byte
    std::int32_t rssi = 0;
    std::int32_t power = 0;
    std::int32_t bedCount = 0;
    std::int32_t beds[kMaxBedsKept] = {};
};

// Packet numbering of one sub-monitor: the packet in hand (C, S, K), the
// expected index and segment (E, ES), the last packet's (LI, LS), and the
// first-packet flag F.
struct SequenceState {
    std::int32_t current = 0, segment = 0, count = 0;
    std::int32_t expected = 0, expectedSegment = 0;
    std::int32_t lastIndex = 0, lastSegment = 0;
    bool first = true;
};

struct ReassemblyState {
    std::uint8_t buffer[kReassemblySize] = {};
    std::int32_t length = 0;
    std::int32_t nextSegment = 0;
};

struct SignalRing {
    std::int32_t count = 0;  // 0..11999, then on from 1200: 1200 and more means full
    std::int32_t power[kSignalRingSize] = {};
    std::int32_t dbm[kSignalRingSize] = {};
    std::int64_t tick[kSignalRingSize] = {};
};

struct ArrivalRing {
    std::int32_t count = 0;
    std::int64_t tick[kArrivalRingSize] = {};
};

// Timer periods; tests shorten them.
struct TLinkbenchTimings {
    int silenceMs = 10000;
    int signalMs = 3000;
    int testRefreshMs = 3000;
    int blinkMs = 1000;
};

// Opens a file in the viewer (the text editor of the desktop); false when it could not.
using TFileOpener = std::function<bool(const QString& path)>;
