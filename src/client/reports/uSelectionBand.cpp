/*
 * Clips a column range to the image and inverts it there; the canvas version then repaints just
 * the strip that changed.
 */
#include "uSelectionBand.h"

#include <QPainter>
#include <algorithm>

#include "uChartCanvas.h"

void InvertImageColumns(QImage& image, int x0, int x1) {
    // Width 100 with x0 = 120 and x1 = 90 gives columns 90 to 99.
    int left = std::max(0, std::min(x0, x1));
    int right = std::min(image.width() - 1, std::max(x0, x1));
    if (image.isNull() || left > right) return;
    QPainter painter(&image);
    // This mode flips the pixels already there, so the black of the fill does not matter.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(QRect(left, 0, right - left + 1, image.height()), Qt::black);
}

void InvertColumns(IChartCanvas& canvas, int x0, int x1) {
    QImage& image = canvas.Canvas();
    InvertImageColumns(image, x0, x1);
    const int left = std::max(0, std::min(x0, x1));
    const int right = std::min(image.width() - 1, std::max(x0, x1));
    if (left <= right) canvas.Repaint(QRect(left, 0, right - left + 1, image.height()));
}
