/*
 * Draws three channels as stacked strips with a grid, scale numbers and time labels. A new start
 * position triggers Redraw, which first works out the scale and margins from the canvas size and
 * then lets DrawGrid and DrawTraces use them, so both must run after that step. PosAtX relies on
 * the same margin and start position to turn a column back into a point index.
 */
#include "uDrawAnalgesia.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

#include "uAnalgesiaChannels.h"
#include "uBedDocument.h"
#include "uChartCanvas.h"
#include "uClientConfig.h"
#include "uColor.h"
#include "uDateTime.h"
#include "uLanguageTable.h"

namespace {

constexpr int kChartDefaultTraceColour = 0xFE0000;

int ChartTrunc(double v) {
    return static_cast<int>(v);
}

}  // namespace

TDrawAnalgesia::TDrawAnalgesia(const TClientConfig* config, TLanguageTable* language, IChartCanvas* image,
                               TBedDocument* document)
    : m_Config(config), m_Image(image), m_Document(document) {
    if (language) {
        const QString form = QStringLiteral("TDrawAnalgesia");
        m_MinuteText = language->GetLanguageText(form, QStringLiteral("Minute"), QStringLiteral("分"));
        m_SecondText = language->GetLanguageText(form, QStringLiteral("Second"), QStringLiteral("秒"));
    }
}

QFont TDrawAnalgesia::LabelFont() {
    QFont font = QGuiApplication::font();
    font.setPointSize(kFontPointSize);
    return font;
}

void TDrawAnalgesia::SetStartPos(int position) {
    m_StartPos = position;
    Redraw();
}

int TDrawAnalgesia::PosAtX(int x) const {
    // With a left margin of 37 and start position 100, column 50 is point 113, and any column up
    // to 37 is point 100.
    return std::max(x, m_LeftMargin) - m_LeftMargin + m_StartPos;
}

void TDrawAnalgesia::Redraw() {
    if (!m_Image) return;
    const QSize size = m_Image->CanvasSize();
    const int width = size.width(), height = size.height();
    if (width <= 0 || height <= 0) return;
    QImage bitmap(width, height, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    {
        // The inner block ends the painter before the bitmap is assigned to the canvas.
        QPainter painter(&bitmap);
        painter.setFont(LabelFont());
        // The 360 units are three bands of 100 with gaps of 30 between them. A height of 370 with
        // margins of 5 gives a scale of exactly 1.
        m_Scale = static_cast<double>(height - 2 * m_TopMargin) / kValueRange;
        const QFontMetrics metrics(painter.font(), &bitmap);
        int m = metrics.horizontalAdvance(QStringLiteral("000")) + 5;
        // The pixels left over after whole grid columns are shared between the margins. With width
        // 800 and m at 30, 740 leaves 15 over, m becomes 37, and 29 columns fit in the remaining
        // 726 pixels.
        const int r = (width - 2 * m) % kColumnPoints;
        m += r / 2;
        m_LeftMargin = m_RightMargin = m;
        DrawGrid(painter, width, height);
        if (m_Document && m_Document->DocWritePos() > 0 && m_Document->HasAnalgesia()) DrawTraces(painter, width);
    }
    // The whole chart at once: nothing drawn half-way ever shows.
    m_Image->Canvas() = bitmap;
    m_Image->Repaint(QRect());
}

void TDrawAnalgesia::DrawGrid(QPainter& painter, int width, int height) {
    const QColor dark = ColorFromTColor(static_cast<int>(kDarkGridColour));
    const QColor light = ColorFromTColor(static_cast<int>(kLightGridColour));
    const double s = m_Scale;
    const double bottom = height - m_TopMargin;
    const QFontMetrics metrics(painter.font(), painter.device());
    const int textHeight = metrics.height();
    QVarLengthArray<QLine, 64> darkLines, lightLines;
    for (int i = 0; i < kGridLevels; ++i) {
        auto& lines = i % 2 == 0 ? darkLines : lightLines;
        for (int k = 0; k < 3; ++k) {
            // Here k counts bands from the bottom up, while DrawTraces counts channels from the
            // top down. At scale 1 and height 370, level 10 of k = 2 lies at 365 - 100 - 260 = 5,
            // the top margin.
            const int y = ChartTrunc(bottom - 10 * i * s - 130 * k * s);
            lines.append(QLine(m_LeftMargin, y, width - m_RightMargin, y));
        }
    }
    const int columns = (width - m_LeftMargin - m_RightMargin) / kColumnPoints;
    for (int c = 0; c < columns; ++c) {
        // Three columns of 25 points make the 75 points of a minute, so the dark vertical lines
        // stand one minute apart.
        auto& lines = c % 3 == 0 ? darkLines : lightLines;
        const int x = m_LeftMargin + kColumnPoints * c;
        for (int k = 0; k < 3; ++k)
            lines.append(QLine(x, ChartTrunc(bottom - 100 * s - 130 * k * s), x, ChartTrunc(bottom - 130 * k * s)));
    }
    // Light lines go first so that the dark ones stay unbroken where they cross.
    painter.setPen(light);
    painter.drawLines(lightLines.constData(), lightLines.size());
    painter.setPen(dark);
    painter.drawLines(darkLines.constData(), darkLines.size());

    painter.setPen(Qt::black);
    auto text = [&painter, &metrics](int x, int y, const QString& t) {
        // drawText takes the baseline, so adding the ascent lets callers pass the top of the text.
        painter.drawText(x, y + metrics.ascent(), t);
    };
    for (int i = 0; i < kGridLevels; i += 2) {
        const QString label = (QStringLiteral("   ") + QString::number(10 * i)).right(3);
        for (int k = 0; k < 3; ++k) {
            const int y = ChartTrunc(bottom - 10 * i * s - textHeight / 2 - 130 * k * s);
            text(m_LeftMargin - 5 - 2 * kFontPointSize, y, label);
            text(width - m_RightMargin + 5, y, label);
        }
    }
    const TDateTime start = m_Document ? AnalgesiaStartTime(*m_Document) : NowDateTime();
    // The middle band ends 230 units below the top margin and the lowest starts at 260, so the
    // labels fall in the gap between them.
    const int labelY = ChartTrunc(metrics.height() / 2 + 230 * s);
    m_TimeLabels.clear();
    for (int c = 3; c < columns; c += 6) {
        // f is the elapsed time in minutes at this grid line, counted from the start of the record
        // and not from the left edge of the picture.
        const float f = static_cast<float>(c) / 3.0f + static_cast<float>(m_StartPos) / 75.0f;
        const int x = m_LeftMargin + kColumnPoints * c;
        QString label;
        // Labels stand two minutes apart and alternate: columns 3, 15 and 27 show clock time,
        // columns 9 and 21 elapsed time.
        if (c % 12 == 3) {
            label = ClockText(start, f);
        } else {
            const int minutes = static_cast<int>(std::trunc(f));
            // The fraction is cut to hundredths before it becomes seconds. With start position 50,
            // column 9 gives f = 3.667, hence 3 minutes and 66 * 60 / 100 = 39 seconds.
            const int seconds = (static_cast<int>(std::trunc(f * 100.0f)) % 100) * 60 / 100;
            label = QString::number(minutes) + m_MinuteText + QString::number(seconds) + m_SecondText;
        }
        text(x, labelY, label);
        m_TimeLabels.push_back({x, labelY, label});
    }
}

void TDrawAnalgesia::DrawTraces(QPainter& painter, int width) {
    const QColor colour = ColorFromTColor(m_Config ? m_Config->ColorFhrLine1 : kChartDefaultTraceColour);
    painter.setPen(colour);
    const int count = std::min(m_Document->DocWritePos(), kDocMaxPoints);
    const TAnalgesiaChannels channels(*m_Document);
    const double s = m_Scale;
    QVarLengthArray<QLine, 2048> lines;
    int x = m_LeftMargin;
    for (int p = std::max(m_StartPos, 0); p < count && x < width - m_RightMargin; ++p, ++x) {
        // Each column joins the previous point to this one. At point 0 both ends are the same
        // point, and in the first column both ends share the left margin, so nothing is drawn
        // outside the area.
        const int q = std::max(p - 1, 0);
        const int x0 = std::max(x - 1, m_LeftMargin);
        for (int channel = 0; channel < 3; ++channel) {
            const int offset = 130 * channel;
            int a = channels.Value(channel, q), b = channels.Value(channel, p);
            // A lone 0 between two values is a dropout, drawn at its neighbour's level.
            if (a == 0 && channels.NonZero(channel, q - 1) && channels.NonZero(channel, q + 1)) a = b;
            // For values 40, 0, 42 the segment into the 0 runs flat at 40 and the one out of it
            // runs flat at 42. Two zeros in a row fail the test and are drawn as real zeros.
            if (b == 0 && channels.NonZero(channel, p - 1) && channels.NonZero(channel, p + 1)) b = a;
            // A segment with either end out of range is dropped, which leaves the trace open at a
            // gap.
            if (a < 0 || a > 100 || b < 0 || b > 100) continue;
            lines.append(QLine(x0, ChartTrunc((100 - a) * s + m_TopMargin + offset * s), x,
                               ChartTrunc((100 - b) * s + m_TopMargin + offset * s)));
        }
    }
    painter.drawLines(lines.constData(), lines.size());
}
