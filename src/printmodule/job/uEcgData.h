#pragma once

// Maternal ECG data: the header copy, the classification of a data block
// into its layout, and the samples of a strip file by that layout.

#include <cstdint>
#include <cstdio>

#include "uPrintModuleApi.h"

// 0 too short to print, 1 old layout counted by its first int32, 2 data
// without a header, 3 data with a valid header.
enum TEcgDataKind : int { kEcgTooShort = 0, kEcgOldLayout = 1, kEcgHeaderless = 2, kEcgHeaded = 3 };

TECGDataHeader& ecgHeader();

// Copies the first 32 bytes (zeros past length) into ecgHeader and
// classifies the data; null data counts as empty.
int ClassifyECGData(const void* data, int length);

inline constexpr int kEcgStripSamples = 8192;
// Reads up to capacity samples from startSample of the open file by its
// kind into a zeroed buffer; returns the number read (0 without a file).
int ReadEcgStripSamples(std::FILE* file, int kind, int startSample, int16_t* buffer, int capacity);
// Bit 7 the sign, bits 0..6 the magnitude.
inline int16_t SignMagnitudeSample(uint8_t b) {
    const int16_t m = b & 0x7F;
    return (b & 0x80) ? static_cast<int16_t>(-m) : m;
}
