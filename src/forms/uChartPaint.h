#pragma once
// Painting as a canvas of the chart paper does it, shared by the screen
// chart, the printed chart and the print module's pages: pens in whole
// device pixels, text by its top-left corner, boxes by their corners.
// QtGui only.
#include <QColor>
#include <QPen>
#include <QRect>
#include <QString>

class QPainter;

// Pens in whole device pixels (a width below 1 is 1); dotted is one pixel
// on, one off.
QPen ChartSolidPen(const QColor& color, int width = 1);
QPen ChartDottedPen(const QColor& color);

// Text with its top-left corner at (x, y), as a canvas writes it; the
// rectangle it covers.
QRect ChartTextOut(QPainter& painter, int x, int y, const QString& text);
// Fills [left, right) x [top, bottom); nothing when the corners are in the
// wrong order.
void ChartFillBox(QPainter& painter, int left, int top, int right, int bottom, const QColor& color);
