/*
 * Draws one strip: DrawGrid whitens the rectangle and rules it, then DrawStrip takes one block of
 * samples from ReadBlock and joins neighbours with line segments, with time marks below the bottom
 * edge. The grid must come first, since its white fill would cover the wave. Positions in the
 * block count from firstSample, while marks and range limits use that position plus firstSample.
 * Pen settings stay in force from call to call, so a changed colour has to be set back.
 */
#include "uWaveStrip.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "uColor.h"
#include "uEcgData.h"
#include "uPageCanvas.h"
#include "uPatientHeader.h"
#include "uPrintJob.h"

namespace {

void DrawGrid(TPageCanvas& c, const TWaveStripStyle& style, int left, int top, int width, int bottom) {
    const double g = style.gridCm * c.DotsPerCmX();
    const TPrintJobState& job = PrintJob();
    const QColor heavy = ColorFromTColor(job.ecgGridColor1), light = ColorFromTColor(job.ecgGridColor2);
    c.SetPenColor(Qt::black);
    c.SetPenWidth(1);
    c.SetDotted(false);
    c.SetBrushClear(false);
    c.SetBrushColor(Qt::white);
    c.FillRect(left, top, left + width, bottom);
    c.SetFontSize(8);
    for (int j = 0; j < style.gridRows; ++j) {
        const int y = Trunc(top + j * g);
        c.Line(left, y, left + width, y);
    }
    int n = Trunc(width / g);
    if (style.snapGridToFive) {
        // A count of 29 or 31 becomes 30, so the last vertical line is a heavy one; 28 stays.
        if ((n + 1) % 5 == 0)
            ++n;
        else if ((n - 1) % 5 == 0)
            --n;
    }
    for (int k = 0; k <= n; ++k) {
        const int x = Trunc(left + k * g);
        c.SetPenColor(k % 5 == 0 ? heavy : light);
        c.Line(x, top, x, bottom);
        c.SetPenColor(heavy);
        c.Line(left + width - 1, top, left + width - 1, bottom);
    }
}

using TBlock = std::array<int16_t, kWaveStripBlockBytes>;

// The strip's samples from firstSample on, by the file's format.
std::size_t ReadBlock(const std::string& path, const TWaveStripStyle& style, int firstSample, TBlock& block) {
    block.fill(0);
    if (style.format == TWaveStripStyle::kNoSamples) return 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    const bool words = style.format == TWaveStripStyle::kInt16;
    // Sample 100 of a 16-bit file with 4 head bytes starts at byte 204.
    const long position = static_cast<long>(firstSample) * (words ? 2 : 1) + style.headBytes;
    std::size_t n = 0;
    if (position >= 0 && std::fseek(file, position, SEEK_SET) == 0) {
        if (words) {
            n = std::fread(block.data(), sizeof(int16_t), block.size(), file);
            for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<int16_t>(block[i] - style.sampleOffset);
        } else {
            std::array<uint8_t, kWaveStripBlockBytes> bytes{};
            n = std::fread(bytes.data(), 1, bytes.size(), file);
            for (std::size_t i = 0; i < n; ++i)
                block[i] = style.format == TWaveStripStyle::kSignMagnitudeByte ? SignMagnitudeSample(bytes[i])
                                                                               : static_cast<int8_t>(bytes[i]);
        }
    }
    std::fclose(file);
    return n;
}

}  // namespace

void DrawStrip(TPageCanvas& c, const TWaveStripStyle& style, const TWaveStrip& s) {
    const int width = s.right - s.left;
    const int height = Trunc(kWaveStripHeightCm * c.DotsPerCmY());
    const int bottom = s.top + height;
    DrawGrid(c, style, s.left, s.top, width, bottom);
    if (!s.withWave) return;

    TBlock block;
    const std::size_t bytes = ReadBlock(s.filePath, style, s.firstSample, block);
    const int waveWidth = c.IsPrinter() ? 4 : 1;
    c.SetPenColor(style.colour);
    c.SetPenWidth(waveWidth);
    const double dpcY = c.DotsPerCmY();
    const int low = Trunc(style.lowCm * dpcY), high = Trunc(style.highCm * dpcY);
    const double zero = s.top + style.baseCm * dpcY;
    const double markY = bottom + 0.05 * dpcY, markSize = 0.2 * dpcY;
    auto offset = [&](int sample) { return Trunc(style.sign * sample * s.yFactor); };
    auto inBand = [&](int off) { return off >= low && off <= high; };

    const int last = Trunc(width / s.xStep);
    // The count is unsigned, so an empty read must not reach the subtraction: 0 - 1 would wrap to
    // a huge end.
    const std::size_t end = style.stopBeforeLastByte ? (bytes > 0 ? bytes - 1 : 0) : bytes;
    bool wavePen = true;
    for (int pos = 1; pos <= last && static_cast<std::size_t>(pos) < end; ++pos) {
        const int u = s.firstSample + pos;
        if (u >= s.sampleCount || (s.onlySelected && u > s.rangeStop)) break;
        const double x = s.left + pos * s.xStep;
        // With the default 375 and 125 and a range start of 1000, sample 1750 gets a mark labelled
        // 6.
        if ((pos > 1 || !style.markFromSecond) && (u - s.rangeStart) % style.markEvery == 0) {
            c.SetPenColor(Qt::black);
            wavePen = false;
            DrawMarkArrow(c, static_cast<float>(x), static_cast<float>(markY), static_cast<float>(markSize));
            c.TextOut(Trunc(x + markSize), Trunc(markY),
                      QString::number((u - s.rangeStart) / style.labelDivisor));
        }
        if (!wavePen) {
            c.SetPenColor(style.colour);
            wavePen = true;
        }
        int a = offset(block[pos - 1]), b = offset(block[pos]);
        if (!inBand(a) || !inBand(b)) {
            // The mark is already drawn by now, so a gap in the wave loses no time mark. With a
            // band of -80 to 80 an offset of 95 is held at 80.
            if (style.gapOutsideBand) continue;
            a = std::clamp(a, low, high);
            b = std::clamp(b, low, high);
        }
        // Both ends use the same formula, so a segment starts where the one before it ended.
        c.Line(Trunc(s.left + (pos - 1) * s.xStep), Trunc(zero + a), Trunc(x), Trunc(zero + b));
    }
}
