#pragma once
// The sample channels of one record: 216000 points a channel, written by one
// intake thread at a time and read by any number of threads.
//
// The write position m_DocWritePos is published with release order after its
// point is written; a reader loads it (acquire) and reads only the points
// below it, so it sees written points only. Snapshot does exactly that.
//
// The channels are reserved as address space and not touched: a point is
// stored XOR its channel's cleared value, so a page never written reads as
// cleared and a document's memory grows with the points written. Clear gives
// the pages back.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kDocMaxPoints = 216000;    // 48 hours of 0.8 s points
constexpr int kWaveBufferSize = 204800;  // maternal wave ring

// Channel numbers are the data_type numbers of the stored chunks:
// 1-3 FHR, 4 TOCO, 5 fetal-movement marks, 6 maternal heart rate,
// 7 respiration, 8 pulse rate, 9 SpO2, 10-11 temperatures (16-bit),
// 13-15 analgesia (hand, lumbar upper, lumbar lower).
constexpr int kChannelFhr1 = 1;
constexpr int kChannelToco = 4;
constexpr int kChannelMarks = 5;
constexpr int kChannelHR = 6;
constexpr int kChannelResp = 7;
constexpr int kChannelPR = 8;
constexpr int kChannelSpO2 = 9;
constexpr int kChannelTemp1 = 10;
constexpr int kChannelTemp2 = 11;
constexpr int kChannelAnalgesia1 = 13;
constexpr int kChannelLast = 15;

// Point i of an 8-bit channel without a call per point; points are kept
// against their cleared value.
struct TByteChannelView {
    const std::uint8_t* Base = nullptr;
    std::uint8_t Cleared = 0;
    std::uint8_t operator[](int i) const { return static_cast<std::uint8_t>(Base[i] ^ Cleared); }
};

// A channel number that names a channel (12, the wave row, does not).
constexpr bool IsSampleChannel(int type) {
    return type >= 1 && type <= kChannelLast && type != 12;
}
constexpr bool IsWordChannel(int type) {
    return type >= kChannelHR && type <= kChannelTemp2;
}
// What a point holds before anything was written: 255 / 0 for marks / 0xFFFF.
constexpr std::uint16_t ChannelClearedValue(int type) {
    return type == kChannelMarks ? 0 : IsWordChannel(type) ? 0xFFFF : 0xFF;
}

// Copies of points [From, To) of some channels, in the stored row form
// (bytes; 16-bit channels little-endian); a channel not asked for is empty.
struct TChannelSnapshot {
    int From = 0;
    int To = 0;
    std::string Data[kChannelLast + 1];
    int Count() const { return To - From; }
    const std::string& Stored(int type) const { return Data[type]; }
    // Point i (absolute position) of a channel in the snapshot.
    std::uint16_t Point(int type, int i) const;
};

class TSampleChannels {
public:
    TSampleChannels();
    ~TSampleChannels();
    TSampleChannels(const TSampleChannels&) = delete;
    TSampleChannels& operator=(const TSampleChannels&) = delete;

    // ---- writer (the intake of the bed, one thread at a time) ----
    void SetPoint(int type, int i, std::uint16_t value) {
        if (!IsSampleChannel(type) || i < 0 || i >= kDocMaxPoints) return;
        const auto stored = static_cast<std::uint16_t>(value ^ ChannelClearedValue(type));
        if (IsWordChannel(type))
            reinterpret_cast<std::uint16_t*>(m_Base[type])[i] = stored;
        else
            m_Base[type][i] = static_cast<std::uint8_t>(stored);
    }
    // n points in the stored row form from position at (cut at the channel end).
    void WriteStored(int type, int at, const std::uint8_t* data, int bytes);
    void Fill(int type, int from, int n, std::uint16_t value);
    // Every point back to its cleared value, the position to 0; the pages are
    // given back. Not while a reader copies (the document's dataset lock).
    void Clear();
    void Publish(int writePos);
    // Lowers the position to limit unless the writer has moved it meanwhile.
    void LowerWritePos(int seen, int limit);

    // ---- readers ----
    int WritePos() const;
    std::uint16_t Point(int type, int i) const {
        if (!IsSampleChannel(type) || i < 0 || i >= kDocMaxPoints) return 0;
        if (IsWordChannel(type))
            return reinterpret_cast<const std::uint16_t*>(m_Base[type])[i] ^ ChannelClearedValue(type);
        return static_cast<std::uint8_t>(m_Base[type][i] ^ ChannelClearedValue(type));
    }
    // n points from position from in the stored row form (any position below
    // the channel end; beyond the write position they read as cleared).
    std::string Stored(int type, int from, int n) const;
    void ReadStored(int type, int from, int n, std::uint8_t* out) const;
    // Points [from, min(to, write position)) of the given channels (all when
    // empty). A prefix of what was written, however the writer moves on.
    TChannelSnapshot Snapshot(int from, int to, const std::vector<int>& types = {}) const;

    // The maternal wave ring (bytes as received, not cleared by Clear).
    // An 8-bit channel (FHR, TOCO, marks) for readers that index points
    // themselves, below the published write position only.
    TByteChannelView ByteChannel(int type) const {
        if (!IsSampleChannel(type) || IsWordChannel(type)) return {};
        return {m_Base[type], static_cast<std::uint8_t>(ChannelClearedValue(type))};
    }
    std::uint8_t* Wave() { return m_Wave; }
    const std::uint8_t* Wave() const { return m_Wave; }

private:
    std::uint8_t* Base(int type) const { return m_Base[type]; }

    std::uint8_t* m_Memory = nullptr;
    std::uint8_t* m_Base[kChannelLast + 1] = {};  // each channel's first point
    std::uint8_t* m_Wave = nullptr;
    std::atomic<int> m_DocWritePos{0};
};
