#include "uWaveStrip.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "uColor.h"
#include "uPageCanvas.h"
#include "uPatientHeader.h"
#include "uPrintJob.h"

namespace {

void DrawGrid(TPageCanvas& c, int left, int top, int width, int bottom) {
    const double g = 0.5 * c.DotsPerCmX();
    const TPrintJobState& job = PrintJob();
    const QColor heavy = ColorFromTColor(job.ecgGridColor1), light = ColorFromTColor(job.ecgGridColor2);
    c.SetPenColor(Qt::black);
    c.SetPenWidth(1);
    c.SetDotted(false);
    c.SetBrushClear(false);
    c.SetBrushColor(Qt::white);
    c.FillRect(left, top, left + width, bottom);
    c.SetFontSize(8);
    for (int j = 0; j <= 8; ++j) {
        const int y = Trunc(top + j * g);
        c.Line(left, y, left + width, y);
    }
    const int n = Trunc(width / g);
    for (int k = 0; k <= n; ++k) {
        const int x = Trunc(left + k * g);
        c.SetPenColor(k % 5 == 0 ? heavy : light);
        c.Line(x, top, x, bottom);
        c.SetPenColor(heavy);
        c.Line(left + width - 1, top, left + width - 1, bottom);
    }
}

std::size_t ReadBlock(const std::string& path, long position,
                      std::array<signed char, kWaveStripBlockBytes>& block) {
    block.fill(0);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    std::size_t n = 0;
    if (position >= 0 && std::fseek(file, position, SEEK_SET) == 0)
        n = std::fread(block.data(), 1, block.size(), file);
    std::fclose(file);
    return n;
}

}  // namespace

void DrawStrip(TPageCanvas& c, const TWaveStripStyle& style, const TWaveStrip& s) {
    const int width = s.right - s.left;
    const int height = Trunc(kWaveStripHeightCm * c.DotsPerCmY());
    const int bottom = s.top + height;
    DrawGrid(c, s.left, s.top, width, bottom);
    if (!s.withWave) return;

    std::array<signed char, kWaveStripBlockBytes> block;
    const std::size_t bytes =
        ReadBlock(s.filePath, static_cast<long>(s.firstSample) + style.headBytes, block);
    const int waveWidth = c.IsPrinter() ? 4 : 1;
    c.SetPenColor(style.colour);
    c.SetPenWidth(waveWidth);
    const double dpcY = c.DotsPerCmY();
    const int low = Trunc(style.lowCm * dpcY), high = Trunc(style.highCm * dpcY);
    const double zero = s.top + style.baseCm * dpcY;
    const double markY = bottom + 0.05 * dpcY, markSize = 0.2 * dpcY;
    auto offset = [&](int sample) { return std::clamp(Trunc(style.sign * sample * s.yFactor), low, high); };

    const int last = Trunc(width / s.xStep);
    const std::size_t end = style.stopBeforeLastByte ? (bytes > 0 ? bytes - 1 : 0) : bytes;
    bool wavePen = true;
    for (int pos = 1; pos <= last && static_cast<std::size_t>(pos) < end; ++pos) {
        const int u = s.firstSample + pos;
        if (u >= s.sampleCount || (s.onlySelected && u > s.rangeStop)) break;
        const double x = s.left + pos * s.xStep;
        if (pos > 1 && (u - s.rangeStart) % style.markEvery == 0) {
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
        c.Line(Trunc(s.left + (pos - 1) * s.xStep), Trunc(zero + offset(block[pos - 1])), Trunc(x),
               Trunc(zero + offset(block[pos])));
    }
}
