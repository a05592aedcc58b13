#pragma once

// One waveform strip of a vital-sign page: the white strip with its 0.5 cm
// grid, then the wave read from the host's waveform file in one block, with
// time marks counted from the range start. The pairs differ only in the
// values of TWaveStripStyle and in the steps they pass.

#include <QColor>
#include <string>

class TPageCanvas;

struct TWaveStripStyle {
    int headBytes = 0;              // file position of sample i: i + headBytes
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

inline constexpr int kWaveStripBlockBytes = 14420;
inline constexpr double kWaveStripHeightCm = 4.0;

void DrawStrip(TPageCanvas& canvas, const TWaveStripStyle& style, const TWaveStrip& strip);
