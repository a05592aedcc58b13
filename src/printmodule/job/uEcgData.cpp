/*
 * Sorts a block of maternal ECG data into one of four kinds, then reads a strip file's samples by
 * the kind the caller passes. Both steps share the one header copy behind ecgHeader():
 * classification overwrites it on each call, and a headed read replaces it when the file yields a
 * full header.
 */
#include "uEcgData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
TECGDataHeader g_EcgHeader{};
}

TECGDataHeader& ecgHeader() { return g_EcgHeader; }

int ClassifyECGData(const void* data, int length) {
    // Null data becomes length 0, so the header stays all zero, fails both layout tests and ends
    // as kEcgTooShort.
    if (!data || length < 0) length = 0;
    std::memset(&g_EcgHeader, 0, sizeof g_EcgHeader);
    if (length > 0) std::memcpy(&g_EcgHeader, data, std::min<std::size_t>(sizeof g_EcgHeader, length));
    const TECGDataHeader& h = g_EcgHeader;
    const bool rateOk = h.sampleRate == 250 || h.sampleRate == 500;
    if ((h.layout == 1 || h.layout == 2) && h.dataKind == 3 && rateOk && h.blockCount % 5 == 0) return kEcgHeaded;
    if (h.layout == 3 && h.dataKind == 3 && rateOk && h.blockCount <= 4) return kEcgHeaded;
    if (length < 100) return kEcgTooShort;
    int32_t n;
    std::memcpy(&n, data, sizeof n);
    if (n < 0) return kEcgHeaderless;
    const int64_t q = n / 375;
    // With n = 3750, q is 10 and expected is 3743, so lengths from 3734 to 3752 count as the old
    // layout.
    const int64_t expected = static_cast<int64_t>(n) - q + 3;
    return std::llabs(static_cast<int64_t>(length) - expected) < 10 ? kEcgOldLayout : kEcgHeaderless;
}

int ReadEcgStripSamples(std::FILE* file, int kind, int startSample, int16_t* buffer, int capacity) {
    std::fill(buffer, buffer + capacity, int16_t{0});
    if (!file || startSample < 0) return 0;
    int read = 0;
    if (kind == kEcgHeaded || kind == kEcgHeaderless) {
        const long offset = (kind == kEcgHeaded ? 16L : 0L) + 2L * startSample;
        if (std::fseek(file, offset, SEEK_SET) == 0)
            read = static_cast<int>(std::fread(buffer, sizeof(int16_t), capacity, file));
        if (kind == kEcgHeaded) {
            // The headed layout's header is read again with its samples.
            TECGDataHeader h{};
            std::rewind(file);
            if (std::fread(&h, 1, sizeof h, file) == sizeof h) g_EcgHeader = h;
        }
    } else {
        // These samples take one byte each after a 4-byte count, so sample 100 sits at byte 104.
        if (std::fseek(file, 4L + startSample, SEEK_SET) == 0) {
            uint8_t chunk[kEcgStripSamples];
            const int want = std::min(capacity, kEcgStripSamples);
            read = static_cast<int>(std::fread(chunk, 1, want, file));
            for (int i = 0; i < read; ++i) buffer[i] = SignMagnitudeSample(chunk[i]);
        }
    }
    return read;
}
