// Channel memory: one anonymous mapping, reserved, never touched up front.
#include "uSampleChannels.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Bytes of each channel, in the order of the mapping: the 16-bit channels
// first, so they are aligned.
constexpr size_t kChannelWordCount = 6;
// Types 1 to 5 and 13 to 15.
constexpr size_t kChannelByteCount = 8;
// 2592000 bytes of 16-bit points, 1728000 of 8-bit points and 204800 of wave: 4524800 bytes of
// address space per record.
constexpr size_t kChannelMappingBytes =
    kChannelWordCount * kDocMaxPoints * 2 + kChannelByteCount * kDocMaxPoints + kWaveBufferSize;

// Type 7 starts at 432000, after one 16-bit channel. Types 13 to 15 follow the marks as slots 5 to
// 7, so type 13 starts at 2592000 + 5 * 216000 = 3672000. Callers must leave out type 12, which
// would land on the marks' slot.
size_t ChannelOffset(int type) {
    if (IsWordChannel(type)) return static_cast<size_t>(type - kChannelHR) * kDocMaxPoints * 2;
    const size_t words = kChannelWordCount * kDocMaxPoints * 2;
    const int slot = type <= kChannelMarks ? type - 1 : type - kChannelAnalgesia1 + 5;
    return words + static_cast<size_t>(slot) * kDocMaxPoints;
}

}  // namespace

// The index counts from the record's start, so with From 1000 point 1002 is the third one copied.
// There is no range check: the type must have been copied and i must lie in [From, To).
std::uint16_t TChannelSnapshot::Point(int type, int i) const {
    const std::string& d = Data[type];
    const size_t k = static_cast<size_t>(i - From);
    if (IsWordChannel(type))
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[2 * k]) |
                                          (static_cast<std::uint8_t>(d[2 * k + 1]) << 8));
    return static_cast<std::uint8_t>(d[k]);
}

// Fresh anonymous pages read as zero, which is the stored form of a cleared point, so no channel
// needs initialising. Entries of m_Base without a channel stay null.
TSampleChannels::TSampleChannels() {
    void* p = mmap(nullptr, kChannelMappingBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    m_Memory = static_cast<std::uint8_t*>(p);
    m_Wave = m_Memory + kChannelMappingBytes - kWaveBufferSize;
    for (int type = 1; type <= kChannelLast; ++type)
        if (IsSampleChannel(type)) m_Base[type] = m_Memory + ChannelOffset(type);
}

TSampleChannels::~TSampleChannels() {
    munmap(m_Memory, kChannelMappingBytes);
}

// Converts the row form to the in-memory form by XOR with the cleared value. It does not move the
// write position; the writer publishes that separately.
void TSampleChannels::WriteStored(int type, int at, const std::uint8_t* data, int bytes) {
    if (!IsSampleChannel(type) || at < 0 || at >= kDocMaxPoints || bytes <= 0) return;
    const int width = IsWordChannel(type) ? 2 : 1;
    // Whole points only, cut at the channel's end: 5 bytes for a 16-bit channel are 2 points, and
    // 10 points offered at 215998 leave room for 2.
    const int n = std::min(bytes / width, kDocMaxPoints - at);
    if (width == 2) {
        auto* w = reinterpret_cast<std::uint16_t*>(Base(type)) + at;
        for (int i = 0; i < n; ++i)
            w[i] = static_cast<std::uint16_t>((data[2 * i] | (data[2 * i + 1] << 8)) ^ 0xFFFF);
    } else {
        std::uint8_t* b = Base(type) + at;
        const auto mask = static_cast<std::uint8_t>(ChannelClearedValue(type));
        for (int i = 0; i < n; ++i) b[i] = data[i] ^ mask;
    }
}

// A negative count writes nothing, and the range is cut at the channel's end.
void TSampleChannels::Fill(int type, int from, int n, std::uint16_t value) {
    if (!IsSampleChannel(type) || from < 0) return;
    const int end = std::min(from + std::max(n, 0), kDocMaxPoints);
    for (int i = from; i < end; ++i) SetPoint(type, i, value);
}

// Fills all n points of out, which must hold n bytes, or 2n for a 16-bit channel. With from -2 and
// n 5 the first two come out cleared, followed by points 0 to 2.
void TSampleChannels::ReadStored(int type, int from, int n, std::uint8_t* out) const {
    if (!IsSampleChannel(type) || n <= 0) return;
    const std::uint16_t cleared = ChannelClearedValue(type);
    // Positions outside the channel read as cleared.
    const int lo = std::clamp(from, 0, kDocMaxPoints), hi = std::clamp(from + n, lo, kDocMaxPoints);
    if (IsWordChannel(type)) {
        const auto* w = reinterpret_cast<const std::uint16_t*>(Base(type));
        for (int i = 0; i < n; ++i) {
            const int at = from + i;
            const std::uint16_t v =
                at >= lo && at < hi ? static_cast<std::uint16_t>(w[at] ^ cleared) : cleared;
            out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return;
    }
    // Serves twice: as the XOR key for points inside the channel and as the value given for those
    // outside.
    const auto mask = static_cast<std::uint8_t>(cleared);
    const std::uint8_t* b = Base(type);
    for (int i = 0; i < n; ++i) {
        const int at = from + i;
        out[i] = at >= lo && at < hi ? static_cast<std::uint8_t>(b[at] ^ mask) : mask;
    }
}

// An unknown type or a count of 0 or less gives an empty string.
std::string TSampleChannels::Stored(int type, int from, int n) const {
    std::string out;
    if (!IsSampleChannel(type) || n <= 0) return out;
    out.resize(static_cast<size_t>(n) * (IsWordChannel(type) ? 2 : 1));
    ReadStored(type, from, n, reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

void TSampleChannels::Clear() {
    // The position drops first, so a snapshot begun after this store finds no points to copy.
    m_DocWritePos.store(0, std::memory_order_release);
    // Private anonymous pages read as zero again, which is every channel's
    // cleared value; the wave ring keeps its bytes.
    (void)madvise(m_Memory, kChannelMappingBytes - kWaveBufferSize, MADV_DONTNEED);
}

int TSampleChannels::WritePos() const {
    return m_DocWritePos.load(std::memory_order_acquire);
}

void TSampleChannels::Publish(int writePos) {
    m_DocWritePos.store(writePos, std::memory_order_release);
}

// If the caller saw 1000 but the writer has since published 1200, the exchange fails and 1200
// stands. The failure is not reported.
void TSampleChannels::LowerWritePos(int seen, int limit) {
    m_DocWritePos.compare_exchange_strong(seen, limit, std::memory_order_acq_rel);
}

TChannelSnapshot TSampleChannels::Snapshot(int from, int to, const std::vector<int>& types) const {
    TChannelSnapshot s;
    // The position is loaded once, so every channel copied covers the same range even while the
    // writer moves on. With 300 points written, a request for 100 to 500 gives 100 to 300, and one
    // starting at 400 is empty.
    const int written = std::min(WritePos(), kDocMaxPoints);
    s.From = std::clamp(from, 0, written);
    s.To = std::clamp(to, s.From, written);
    auto copy = [&](int type) {
        if (IsSampleChannel(type)) s.Data[type] = Stored(type, s.From, s.To - s.From);
    };
    if (types.empty())
        for (int t = 1; t <= kChannelLast; ++t) copy(t);
    else
        for (int t : types) copy(t);
    return s;
}
