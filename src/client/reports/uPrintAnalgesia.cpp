/*
 * Draws one report box in three passes, grid, time labels and traces, from the geometry that Draw
 * works out once. The passes share one vertical scale, 360 value units over the box height, and
 * count their columns from the left edge. m_StartPos carries the record from box to box: the
 * labels read it and the traces move it on, so boxes must be drawn in the order of the record.
 */
#include "uPrintAnalgesia.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

#include "uAnalgesiaChannels.h"
#include "uBedDocument.h"
#include "uLanguageTable.h"

namespace {

// Three bands of 100 units with two gaps of 30 between them: 300 + 60 = 360.
constexpr int kBoxValueRange = 360;
constexpr int kBoxGridLevels = 11;
constexpr int kBoxPointsPerMinute = 75;

int BoxTrunc(double v) {
    return static_cast<int>(v);
}

QPen BoxStyledPen(QPen pen, bool dotted) {
    if (dotted)
        pen.setDashPattern({1, 1});
    else
        pen.setStyle(Qt::SolidLine);
    return pen;
}

}  // namespace

TPrintAnalgesia::TPrintAnalgesia(TLanguageTable* language) {
    if (!language) return;
    const QString form = QStringLiteral("TPrintAnalgesia");
    m_MinuteText = language->GetLanguageText(form, QStringLiteral("Minute"), QStringLiteral("分"));
    m_SecondText = language->GetLanguageText(form, QStringLiteral("Second"), QStringLiteral("秒"));
}

void TPrintAnalgesia::Draw(QPainter& painter, int left, int top, int right, int bottom, int horizontal, int) {
    // The column width is a divisor below; without one nothing is drawn and the start stays where
    // it was.
    if (horizontal <= 0) return;
    const TBox box{left, top, right, bottom, horizontal, static_cast<double>(bottom - top) / kBoxValueRange};
    painter.save();
    DrawGrid(painter, box);
    // The labels read the start before the traces move it on.
    DrawLabels(painter, box);
    DrawTraces(painter, box);
    painter.restore();
}

void TPrintAnalgesia::DrawGrid(QPainter& painter, const TBox& box) {
    const int w = box.HScale;
    const double s = box.Scale;
    // One band and the gap above it. In the grid k counts the bands from the bottom.
    const double step = 130 * s;
    const int wr = box.Right - box.Left;
    // Rounded up to columns, then down to whole minutes: 1000 pixels at 100 a column give 10, then
    // 9, so the grid ends on a solid line.
    int n = (wr + w - 1) / w;
    n -= n % 3;
    QVarLengthArray<QLine, 128> solid, dotted;
    for (int c = 0; c <= n; ++c) {
        // Solid and dotted lines are collected apart, so the pen changes only once between two
        // drawing calls.
        auto& lines = c % 3 == 0 ? solid : dotted;
        const int x = box.Left + c * w;
        for (int k = 0; k < 3; ++k)
            lines.append(QLine(x, BoxTrunc(box.Bottom - 100 * s - k * step), x, BoxTrunc(box.Bottom - k * step)));
    }
    for (int i = 0; i < kBoxGridLevels; ++i) {
        auto& lines = i % 2 == 0 ? solid : dotted;
        for (int k = 0; k < 3; ++k) {
            const int y = BoxTrunc(box.Bottom - 10 * i * s - k * step);
            lines.append(QLine(box.Left, y, box.Left + n * w, y));
        }
    }
    const QPen pen = painter.pen();
    painter.setPen(BoxStyledPen(pen, false));
    painter.drawLines(solid.constData(), solid.size());
    painter.setPen(BoxStyledPen(pen, true));
    painter.drawLines(dotted.constData(), dotted.size());

    QPen black = BoxStyledPen(pen, false);
    black.setColor(Qt::black);
    painter.setPen(black);
    const QFontMetrics metrics(painter.font(), painter.device());
    m_ValueLabels.clear();
    // Columns 12, 24 and so on below n get the labels 0, 20 .. 100 in each band; with n = 24 that
    // is column 12 alone.
    for (int i = 0; i < kBoxGridLevels; i += 2) {
        const QString text = QString::number(10 * i);
        const int half = metrics.horizontalAdvance(text) / 2;
        for (int k = 0; k < 3; ++k)
            for (int x = 12; x < n; x += 12) {
                const TLabel label{box.Left + x * w - half,
                                   BoxTrunc(box.Bottom - 10 * i * s - metrics.height() / 2 - k * step), text};
                // drawText takes the baseline, while the label keeps the top of the text, hence
                // the ascent.
                painter.drawText(label.X, label.Y + metrics.ascent(), text);
                m_ValueLabels.push_back(label);
            }
    }
    painter.setPen(pen);
}

void TPrintAnalgesia::DrawLabels(QPainter& painter, const TBox& box) {
    const int w = box.HScale;
    const double columns = static_cast<double>(box.Right - box.Left) / w;
    const QFontMetrics metrics(painter.font(), painter.device());
    const int y = box.Top + BoxTrunc(kBoxValueRange * box.Scale) + metrics.height() / 2;
    const QPen pen = painter.pen();
    QPen black = BoxStyledPen(pen, false);
    black.setColor(Qt::black);
    painter.setPen(black);
    const TDateTime start = m_Document ? AnalgesiaStartTime(*m_Document) : 0;
    m_TimeLabels.clear();
    // Six columns are two minutes. Columns 0, 12, 24 show the clock and 6, 18 the elapsed minutes:
    // column 6 with an offset of 10 shows 12.
    for (int c = 0; c < columns; c += 6) {
        const int x = box.Left + c * w;
        // The clock adds the whole minutes before this box, 150 points being 2. The elapsed
        // minutes depend on m_MinuteOffset and not on m_StartPos.
        const QString text = c % 12 == 0 ? ClockText(start, c / 3 + m_StartPos / kBoxPointsPerMinute)
                                         : QString::number(c / 3 + m_MinuteOffset) + m_MinuteText;
        painter.drawText(x, y + metrics.ascent(), text);
        m_TimeLabels.push_back({x, y, text});
    }
    painter.setPen(pen);
    m_DrawnMinutes = static_cast<int>(static_cast<float>(box.Right - box.Left) / static_cast<float>(w) / 3.0f);
}

void TPrintAnalgesia::DrawTraces(QPainter& painter, const TBox& box) {
    const int wr = box.Right - box.Left;
    // The first point after this box: 1800 pixels at 60 a column give 1800 * 75 / 60 / 3 = 750
    // points, ten minutes.
    const int end = (wr * kBoxPointsPerMinute / box.HScale) / 3 + m_StartPos;
    if (m_Document) {
        QPen pen = BoxStyledPen(painter.pen(), false);
        if (box.HScale > 100) pen.setWidth(4);
        painter.setPen(pen);
        const TAnalgesiaChannels channels(*m_Document);
        const int last = std::min({std::min(m_Document->DocWritePos(), kDocMaxPoints), end, m_EndPos});
        // Pixels per point, 60 * 3 / 75 = 2.4 at 60 pixels a column; shift then puts point
        // m_StartPos on the left edge.
        const double d = box.HScale * 3.0 / kBoxPointsPerMinute;
        const int shift = BoxTrunc(m_StartPos * d);
        const double s = box.Scale;
        QVarLengthArray<QLine, 2048> lines;
        for (int p = std::max(m_StartPos, 0); p < last; ++p) {
            const int x1 = BoxTrunc(p * d + box.Left - shift);
            const int x0 = BoxTrunc((p - 1) * d + box.Left - shift);
            // The first line starts one point left of the box and so joins the trace of the box
            // before. Point 0 has no predecessor and uses its own value.
            const int q = std::max(p - 1, 0);
            for (int channel = 0; channel < 3; ++channel) {
                const int offset = 130 * channel;
                const int a = channels.Value(channel, q), b = channels.Value(channel, p);
                // A value above 100 is not drawn: both segments that touch it are left out, which
                // leaves a gap in the trace.
                if (a > 100 || b > 100) continue;
                // Channel 0 lies in the top band and channel 2 in the bottom one; 100 is the upper
                // edge of a band.
                lines.append(QLine(x0, BoxTrunc((100 - a) * s + box.Top + offset * s), x1,
                                   BoxTrunc((100 - b) * s + box.Top + offset * s)));
            }
        }
        painter.drawLines(lines.constData(), lines.size());
    }
    // Moves on by a full box even without a document or when the record ended inside it.
    m_StartPos = end;
}
