#pragma once

// One waveform strip of a vital-sign page: the white strip with its grid,
// then the wave read from the host's waveform file in one block, with
// time marks counted from the range start. The pairs differ only in the
// values of TWaveStripStyle and in the steps they pass.

#include <QColor>
#include <string>

class TPageCanvas;

struct TWaveStripStyle {
    // How the file holds a sample: a signed byte, a signed 16-bit word (less
    // an offset), a byte with bit 7 the sign; none: the strip reads nothing.
    enum TSampleFormat { kSignedByte, kInt16, kSignMagnitudeByte, kNoSamples };
    TSampleFormat format = kSignedByte;
    int sampleOffset = 0;           // subtracted from every 16-bit sample read
    int headBytes = 0;              // file position of sample i: i x its size + headBytes
    double gridCm = 0.5;            // grid pitch, on the horizontal scale
    int gridRows = 9;               // horizontal grid lines
    bool snapGridToFive = false;    // a vertical line count next to a multiple of 5 is moved onto it
    bool gapOutsideBand = false;    // a step with an end outside the band is left out (else held at its edge)
    bool markFromSecond = true;     // no mark on the strip's first step
    double baseCm = 2;              // the wave's zero line below the strip top
    int sign = 1;                   // +1: positive samples go down; -1: up
    double lowCm = -2, highCm = 2;  // offsets from the zero line are held here
    QColor colour = Qt::blue;
    int markEvery = 375;              // samples from the range start between marks
    int labelDivisor = 125;           // mark label: samples since the start / this
    bool stopBeforeLastByte = false;  // the last byte read is never drawn
};

struct TWaveStrip {
    std::string filePath;
    int firstSample = 0;
    int left = 0, right = 0, top = 0;
    double xStep = 1;    // canvas units a sample
    double yFactor = 1;  // canvas units a sample value
    int sampleCount = 0, rangeStart = 0, rangeStop = 0;
    bool onlySelected = false;
    bool withWave = true;  // false: the grid alone (the record holds no samples)
};

inline constexpr int kWaveStripBlockBytes = 14420;  // samples read for one strip
inline constexpr double kWaveStripHeightCm = 4.0;

void DrawStrip(TPageCanvas& canvas, const TWaveStripStyle& style, const TWaveStrip& strip);
