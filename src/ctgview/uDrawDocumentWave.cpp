// The sweeping maternal wave of the chart renderer.
#include <QPainter>

#include "uChartCanvas.h"
#include "uChartDocument.h"
#include "uChartRules.h"
#include "uDrawDocument.h"

namespace {
// One step adds at most 50 points, far fewer than this ring holds, so the write index cannot lap
// the draw index.
constexpr int kWavePointRing = 1000;

// How many points one step reads of a backlog of n bytes.
int WaveStepPoints(int n, bool twoBytes) {
    // A larger backlog is read in larger steps, so the drawing catches up gradually. Two-byte
    // points take two bytes each: a backlog of 400 bytes gives 10 points and leaves 380 bytes.
    if (!twoBytes) return n > 300 ? 20 : n > 90 ? 13 : n > 8 ? 8 : n;
    if (n >= 3002) return 50;
    if (n >= 1002) return 32;
    if (n >= 802) return 25;
    if (n >= 602) return 20;
    if (n >= 182) return 10;
    if (n < 12) return n / 2;
    return 5;
}

// Each shown point moves the sweep on by one pixel, so the share kept here sets its speed: mode 0
// keeps one point in six, mode 2 five in seven.
bool WavePointShown(int mode, int i) {
    switch (mode) {
        case 0:
            return i % 6 == 0;
        case 1:
            return i % 3 == 0;
        case 2:
            return i % 7 != 0 && i % 7 != 6;
        case 3:
            return i % 5 == 0;
        case 4:
            return i % 5 == 0 || i % 5 == 2;
        default:
            return i % 5 != 0;
    }
}

// Integer division truncates twice: 1000 at gain 0 becomes 754, then 47 pixels.
int WaveScaled(int v, int gain) {
    switch (gain) {
        case 0:
        case 1:
        case 2:
            return (v * 23200 / 30750) / 16;
        case 3:
            return (v * 23200 / 30750) / 8;
        case 4:
            return (v * 23200 / 30750) / 4;
        case 5:
            return v > 128 ? v - 128 : v;
        default:
            return v;
    }
}
}  // namespace

void TDrawDocument2::SetWaveSpeed(int code) {
    const int m = Settings().Monitor;
    if (m == 0 && code >= 0 && code <= 2)
        m_WaveMode = code;
    else if (m == 1 && (code == 0 || code == 1))
        m_WaveMode = 3 + code;
    else
        m_WaveMode = 5;
}

void TDrawDocument2::UpdateWave() {
    if (!WaveBox() || !m_Document) return;
    const TChartWave wave = m_Document->Wave();
    if (!wave.HasWave || !wave.Ring) return;
    int n = wave.WritePos - m_WaveReadPos;
    if (n < 0) n += kChartWaveRingSize;
    if (n <= 0) return;
    const bool twoBytes = wave.Format == 2;
    // An odd last byte is half a sample and waits for a later call.
    if (twoBytes) n &= ~1;
    const int points = WaveStepPoints(n, twoBytes);
    for (int k = 0; k < points; ++k) {
        int value = 0;
        if (twoBytes) {
            const int lo = wave.Ring[m_WaveReadPos];
            if (++m_WaveReadPos >= kChartWaveRingSize) m_WaveReadPos = 0;
            const int hi = wave.Ring[m_WaveReadPos];
            if (++m_WaveReadPos >= kChartWaveRingSize) m_WaveReadPos = 0;
            // The low byte comes first, and the cast to 16 signed bits restores the sign: FE then
            // FF reads as -2.
            value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        } else {
            const int b = wave.Ring[m_WaveReadPos];
            if (++m_WaveReadPos >= kChartWaveRingSize) m_WaveReadPos = 0;
            // The top bit marks a positive value: 138 gives 10, while 10 gives -10.
            value = b >= 128 ? b - 128 : -b;
        }
        m_WaveRing[m_WaveWriteIndex] = static_cast<std::int16_t>(value);
        if (++m_WaveWriteIndex >= kWavePointRing) m_WaveWriteIndex = 0;
    }
    QImage& canvas = WaveBox()->Canvas();
    QPainter painter(&canvas);
    QRect dirty;
    while (m_WaveDrawIndex != m_WaveWriteIndex) {
        const int i = m_WaveDrawIndex;
        if (!twoBytes || WavePointShown(m_WaveMode, i)) DrawWavePoint(painter, m_WaveRing[i], dirty);
        if (++m_WaveDrawIndex >= kWavePointRing) m_WaveDrawIndex = 0;
    }
    painter.end();
    if (!dirty.isEmpty()) WaveBox()->Repaint(dirty);
}

void TDrawDocument2::DrawWavePoint(QPainter& painter, int value, QRect& dirty) {
    const int width = WaveBox()->CanvasSize().width();
    const int height = WaveBox()->CanvasSize().height();
    const int y = height / 2 - WaveScaled(value, m_Document->Wave().Gain);
    // A white column runs five pixels ahead of the curve and wipes the previous sweep. At width
    // 600, x 597 clears column 2.
    int erase = m_WaveX + 5;
    if (erase >= width) erase -= width;
    painter.setPen(ChartSolidPen(Qt::white, 1));
    painter.drawLine(erase, 0, erase, height);
    dirty |= QRect(erase, 0, 1, height);
    painter.setPen(ChartSolidPen(Qt::blue, 1));
    painter.drawLine(m_WaveX - 1, m_WaveLastY, m_WaveX, y);
    dirty |= QRect(m_WaveX - 1, 0, 2, height);
    if (++m_WaveX > width) m_WaveX = 0;
    m_WaveLastY = y;
    // The white column has passed the label's place by now, so the text is written anew on each
    // sweep.
    if (m_WaveX == 100) {
        painter.setPen(Qt::black);
        dirty |= ChartTextOut(painter, 10, height / 2, QStringLiteral("ECG"));
    }
}
