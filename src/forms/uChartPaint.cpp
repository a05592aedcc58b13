/*
 * Drawing helpers for a QPainter: ChartTextOut adds the font's ascent because drawText takes a
 * baseline, and ChartFillBox turns corners into a width and height.
 */
#include "uChartPaint.h"

#include <QFontMetrics>
#include <QPainter>

QPen ChartSolidPen(const QColor& color, int width) {
    QPen pen(color);
    pen.setWidth(width < 1 ? 1 : width);
    // Qt's default square cap would lengthen each dash and close the one-pixel gaps of the dotted
    // pen.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QPen ChartDottedPen(const QColor& color) {
    QPen pen = ChartSolidPen(color, 1);
    pen.setDashPattern({1.0, 1.0});
    return pen;
}

QRect ChartTextOut(QPainter& painter, int x, int y, const QString& text) {
    const QFontMetrics metrics(painter.font(), painter.device());
    painter.drawText(x, y + metrics.ascent(), text);
    return QRect(x, y, metrics.horizontalAdvance(text) + 2, metrics.height());
}

void ChartFillBox(QPainter& painter, int left, int top, int right, int bottom, const QColor& color) {
    if (right <= left || bottom <= top) return;
    painter.fillRect(QRect(left, top, right - left, bottom - top), color);
}
