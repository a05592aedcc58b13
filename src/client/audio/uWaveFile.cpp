/*
 * Reads the format and length out of a RIFF wave file, and writes samples as one. ReadWaveInfo
 * walks the chunks up to the sound data and fills TWaveInfo, from which DurationMs works out the
 * playing time. WriteWaveFile builds the whole file in memory before it opens the target. Numbers
 * are handled byte by byte, low byte first, so the machine's own byte order does not matter.
 */
#include "uWaveFile.h"

#include <QFile>

namespace {

// Unsigned bytes keep values from 0x80 up from turning negative: 44 AC 00 00 gives 0xAC44 = 44100.
// The top byte is widened first, as its shift could overflow an int.
std::uint32_t WaveU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t WaveU16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

void WavePut32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void WavePut16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

}  // namespace

std::int64_t TWaveInfo::DurationMs() const {
    const std::int64_t bytesPerSecond = static_cast<std::int64_t>(SampleRate) * Channels * (BitsPerSample / 8);
    // 88200 bytes of 16-bit mono at 22050 Hz are 88200 x 1000 / 44100 = 2000 ms.
    return bytesPerSecond > 0 ? DataBytes * 1000 / bytesPerSecond : 0;
}

bool ReadWaveInfo(const QString& path, TWaveInfo& info) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    char head[12];
    if (file.read(head, 12) != 12 || QByteArray(head, 4) != "RIFF" || QByteArray(head + 8, 4) != "WAVE")
        return false;
    bool haveFormat = false;
    // Chunks in any order; a bounded walk over a hostile file.
    for (int chunks = 0; chunks < 64; ++chunks) {
        char chunk[8];
        if (file.read(chunk, 8) != 8) return false;
        const QByteArray id(chunk, 4);
        // The size leaves out the pad byte after an odd chunk, so skipping an unknown chunk of 5
        // bytes moves on 6.
        const std::uint32_t size = WaveU32(chunk + 4);
        if (id == "fmt ") {
            if (size < 16) return false;
            const QByteArray fmt = file.read(size);
            if (fmt.size() != static_cast<int>(size)) return false;
            info.Channels = WaveU16(fmt.constData() + 2);
            info.SampleRate = static_cast<int>(WaveU32(fmt.constData() + 4));
            info.BitsPerSample = WaveU16(fmt.constData() + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return false;
            // A streamed file may say 0 or more than it holds: count what is there.
            const std::int64_t left = file.size() - file.pos();
            info.DataBytes = size == 0 || size > left ? left : size;
            // At least 8 bits a sample keeps the divisor in DurationMs above 0.
            return info.SampleRate > 0 && info.Channels > 0 && info.BitsPerSample >= 8;
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            return false;
        }
    }
    return false;
}

bool WriteWaveFile(const QString& path, const std::vector<std::int16_t>& samples, int sampleRate) {
    QByteArray out;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.append("RIFF", 4);
    // Counts what follows this field: 36 header bytes and the data. 100 samples give 236, in a
    // file of 244 bytes.
    WavePut32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    WavePut32(out, 16);
    WavePut16(out, 1);  // PCM
    WavePut16(out, 1);  // mono
    WavePut32(out, static_cast<std::uint32_t>(sampleRate));
    WavePut32(out, static_cast<std::uint32_t>(sampleRate) * 2);
    WavePut16(out, 2);
    WavePut16(out, 16);
    out.append("data", 4);
    WavePut32(out, dataBytes);
    for (std::int16_t s : samples) WavePut16(out, static_cast<std::uint16_t>(s));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(out) == out.size();
}
