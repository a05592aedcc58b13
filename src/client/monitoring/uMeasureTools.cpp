/*
 * Works out where measuring templates lie on the chart and in the magnifier, and turns positions
 * back into readings. The functions keep no state: callers pass in paper speed, vertical scale and
 * sizes. A template is split into shape and amplitude, from which ChartTemplate and GlassTemplate
 * build rectangles. In the other direction, GlassAmplitude recovers an amplitude from a height and
 * TemplateForAmplitude picks the template for it. DrawGlassCopy paints the enlarged part of the
 * chart.
 */
#include "uMeasureTools.h"

#include <QPainter>
#include <algorithm>

namespace MeasureTools {

namespace {

// Guards the width tables, which are indexed by speed - 1.
bool MeasureSpeedKnown(int speed) {
    return speed >= 1 && speed <= 3;
}

// Pixels of 10 s / 15 s / 2 min by paper speed 1 / 2 / 3.
int MeasureChartWidth(TMeasureTemplate tool, int speed) {
    // The speed must have passed MeasureSpeedKnown. A 15 s template at speed 2 reads k15[1], which
    // is 26 pixels.
    static const int k10[3] = {10, 18, 26};
    static const int k15[3] = {14, 26, 38};
    static const int kBand[3] = {50, 100, 150};
    switch (tool) {
        case TMeasureTemplate::Acceleration10:
        case TMeasureTemplate::Deceleration10:
            return k10[speed - 1];
        case TMeasureTemplate::Acceleration15:
        case TMeasureTemplate::Deceleration15:
            return k15[speed - 1];
        default:
            return kBand[speed - 1];
    }
}

}  // namespace

TMeasureShape ShapeOf(TMeasureTemplate tool) {
    switch (tool) {
        case TMeasureTemplate::Acceleration10:
        case TMeasureTemplate::Acceleration15:
            return TMeasureShape::Acceleration;
        case TMeasureTemplate::Deceleration10:
        case TMeasureTemplate::Deceleration15:
            return TMeasureShape::Deceleration;
        default:
            return TMeasureShape::Variability;
    }
}

// The template's height in bpm; multiplied by scaleY it becomes pixels.
int AmplitudeOf(TMeasureTemplate tool) {
    switch (tool) {
        case TMeasureTemplate::Acceleration10:
        case TMeasureTemplate::Deceleration10:
            return 10;
        case TMeasureTemplate::Acceleration15:
        case TMeasureTemplate::Deceleration15:
            return 15;
        case TMeasureTemplate::Variability5:
            return 5;
        case TMeasureTemplate::Variability25:
            return 25;
    }
    return 10;
}

// Fractions of the height are cut off: the 15 bpm acceleration at scaleY 2.5 and speed 2 is 37
// high and 26 wide. An unknown speed keeps the current width.
QRect ChartTemplate(TMeasureTemplate tool, int paperSpeed, double scaleY, int currentWidth, int firstLeft) {
    const int height = static_cast<int>(scaleY * AmplitudeOf(tool));
    const int width = MeasureSpeedKnown(paperSpeed) ? MeasureChartWidth(tool, paperSpeed) : currentWidth;
    const TMeasureShape shape = ShapeOf(tool);
    // Different left edges keep freshly chosen rulers of different shapes from starting at the
    // same place.
    const int left = shape == TMeasureShape::Acceleration   ? firstLeft
                     : shape == TMeasureShape::Deceleration ? firstLeft + 50
                                                            : firstLeft + 100;
    return QRect(left, 50, width, height);
}

// Scales a template by g / s, the size of the glass over the size of the chart part shown in it.
// With g 300, s 100, speed 2 and scaleY 2, the 10 bpm acceleration is 2 * 10 * 300 / 100 = 60 high
// and 3 * 50 / 3 + 1 = 51 wide.
QRect GlassTemplate(TMeasureTemplate tool, int paperSpeed, double scaleY, int g, int s, int currentWidth) {
    // Prevents a division by zero below.
    if (s <= 0) s = 1;
    const int height = static_cast<int>(scaleY * AmplitudeOf(tool) * g / s);
    const TMeasureShape shape = ShapeOf(tool);
    int width = currentWidth;
    if (MeasureSpeedKnown(paperSpeed)) {
        const int k = 25 * paperSpeed;
        const int k2 = 50 * paperSpeed;
        // The 10 bpm templates take a third of the scaled k, the 15 bpm ones half of it.
        const double divisor = AmplitudeOf(tool) == 10 ? 3.0 : 2.0;
        width = shape == TMeasureShape::Variability
                    ? static_cast<int>(static_cast<double>(g) * k2 / s)
                    : static_cast<int>(static_cast<double>(g) / s * k / divisor) + 1;
    }
    // Placement is relative to the centre of the glass: acceleration hangs below and to the right
    // of it, deceleration ends at it from above, and the variability band is centred on it. For g
    // 300 and height 60 the tops are 151, 90 and 120.
    const int c = g / 2;
    switch (shape) {
        case TMeasureShape::Acceleration:
            return QRect(c + 1, c + 1, width, height);
        case TMeasureShape::Deceleration:
            return QRect(c + 1, c - height, width, height);
        case TMeasureShape::Variability:
            break;
    }
    return QRect(c - width / 2, c - height / 2, width, height);
}

// Reverses the height calculation of the glass: height 60, image height 305, source 100 and scaleY
// 2 give 3 glass pixels per chart pixel and 60 / 3 / 2 = 10 bpm. Sizes that allow no scale give 0.
int GlassAmplitude(int height, int imageHeight, int source, double scaleY) {
    if (source <= 0 || scaleY <= 0) return 0;
    const double perPixel = (imageHeight - 5) / static_cast<double>(source);
    if (perPixel <= 0) return 0;
    return static_cast<int>(height / perPixel / scaleY);
}

// One bpm either way is accepted, since the amplitude comes from heights cut to whole pixels.
// Whatever falls outside, 0 included, selects the larger template.
TMeasureTemplate TemplateForAmplitude(TMeasureShape shape, int a) {
    switch (shape) {
        case TMeasureShape::Acceleration:
            return a >= 9 && a <= 11 ? TMeasureTemplate::Acceleration10 : TMeasureTemplate::Acceleration15;
        case TMeasureShape::Deceleration:
            return a >= 9 && a <= 11 ? TMeasureTemplate::Deceleration10 : TMeasureTemplate::Deceleration15;
        case TMeasureShape::Variability:
            break;
    }
    return a >= 4 && a <= 6 ? TMeasureTemplate::Variability5 : TMeasureTemplate::Variability25;
}

// Reads the value at the middle of the panel, counting down from fhrTop. Panel top 100, height
// 200, margin 20, scaleY 2 and fhrTop 240 give y = 180 and 240 - 90 = 150.
int GlassValue(int panelTop, int panelHeight, int topMargin, int fhrTop, double scaleY) {
    if (scaleY <= 0) return 0;
    const int y = panelTop + panelHeight / 2 - topMargin;
    return static_cast<int>(fhrTop - y / scaleY);
}

QString GlassCaption(int value, int ctgStandard) {
    const int low = ctgStandard == 1 ? 50 : 30;
    const int high = ctgStandard == 1 ? 210 : 240;
    // Both limits still count as readable. Beyond them the caption is blanks, not an empty string.
    if (value < low || value > high) return QStringLiteral("     ");
    return QStringLiteral(" ") + QString::number(value) + QStringLiteral(" ");
}

// Moves the reading clear of the shown ruler, testing variability first. For image height 300 and
// label height 20 the top is 110 with the narrow band, 160 with a deceleration and 120 otherwise;
// a wide band uses the divisor instead.
int GlassReadingTop(int imageHeight, int labelHeight, bool variabilityShown, int variabilityHeight,
                    int source, double scaleY, bool decelerationShown, int wideBandDivisor) {
    if (variabilityShown) {
        const int a = GlassAmplitude(variabilityHeight, imageHeight, source, scaleY);
        return a >= 4 && a <= 6 ? imageHeight / 2 - labelHeight - 20 : imageHeight / std::max(1, wideBandDivisor);
    }
    if (decelerationShown) return imageHeight / 2 + 10;
    return imageHeight / 2 - labelHeight - 10;
}

QPoint GlassDragTo(QPoint panelPos, QPoint pressAt, QPoint mouseAt, int panelW, int panelH, int areaW,
                   int areaH) {
    // Keeps the panel's centre inside the area: a panel 200 wide in an area of 800 may go from -70
    // to 667, its centre from 30 to 767. The inner max keeps the upper bound from falling below
    // the lower one in a small area, which std::clamp requires.
    const int left = std::clamp(mouseAt.x() + panelPos.x() - pressAt.x(), 30 - panelW / 2,
                                std::max(30 - panelW / 2, areaW - panelW / 2 - 33));
    const int top = std::clamp(mouseAt.y() + panelPos.y() - pressAt.y(), 1 - panelH / 2,
                               std::max(1 - panelH / 2, areaH - panelH / 2 - 1));
    return QPoint(left, top);
}

QColor DrawGlassCopy(QImage& glass, const QImage& chart, const QRect& source) {
    const int w = glass.width();
    const int h = glass.height();
    const int s = source.width();
    const QRectF target(0, 0, w - 1, h - 1);
    QPainter painter(&glass);
    // The source may reach past the chart. The glass is then whitened and just the overlapping
    // part is drawn, at its own offset: a source 100 wide that starts 20 pixels left of the chart
    // lands at x = 60 when fx is 3.
    const QRect inside = source & chart.rect();
    if (inside != source) painter.fillRect(glass.rect(), Qt::white);
    if (!inside.isEmpty() && s > 0) {
        const double fx = target.width() / s;
        const double fy = target.height() / source.height();
        const QRectF part((inside.x() - source.x()) * fx, (inside.y() - source.y()) * fy, inside.width() * fx,
                          inside.height() * fy);
        painter.drawImage(part, chart, inside);
    }
    // Read before the red cross is drawn, which would otherwise cover this pixel and give red.
    const QColor centre = glass.pixelColor(w / 2, h / 2 + 1);
    painter.setPen(QPen(Qt::red, 1));
    // Dividing first keeps whole steps: a height of 300 draws the arm from 140 to 160. Under 30
    // pixels the step is 0.
    painter.drawLine(w / 2 + 1, (h / 30) * 14, w / 2 + 1, (h / 30) * 16);
    painter.drawLine((w / 30) * 14, h / 2 + 1, (w / 30) * 16, h / 2 + 1);
    return centre;
}

// A higher position shows a wider part of the chart and so enlarges less; at kGlassZoomMax the
// source is imageWidth itself. Positions outside the range count as the nearest end.
int GlassSourceFor(int imageWidth, int position) {
    return imageWidth - (kGlassZoomMax - std::clamp(position, 0, kGlassZoomMax)) * kGlassZoomStep;
}

}  // namespace MeasureTools
