#pragma once
// Geometry of the measuring templates and the magnifier of an enlarged
// monitoring window: template sizes in the chart's scale and in the
// magnifier's, the FHR reading under the cross-hair, the drag limits and
// the zoom steps. Results are truncated toward zero as the chart's are.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

enum class TMeasureTemplate {
    Acceleration10,
    Acceleration15,
    Deceleration10,
    Deceleration15,
    Variability5,
    Variability25
};

enum class TMeasureShape { Acceleration, Deceleration, Variability };

namespace MeasureTools {

constexpr int kGlassPanelSize = 371;
constexpr int kGlassInset = 5;  // the image inside the panel
constexpr int kGlassZoomStep = 90;
constexpr int kGlassZoomMax = 2;

TMeasureShape ShapeOf(TMeasureTemplate tool);
int AmplitudeOf(TMeasureTemplate tool);  // bpm

// The template on the chart: its place and size. A paper speed outside 1..3
// keeps currentWidth. The acceleration template stands at firstLeft, the
// deceleration 50 and the variability 100 further right.
QRect ChartTemplate(TMeasureTemplate tool, int paperSpeed, double scaleY, int currentWidth, int firstLeft = 350);

// The template in the magnifier image of side g copying a square of side s.
// A paper speed outside 1..3 keeps currentWidth.
QRect GlassTemplate(TMeasureTemplate tool, int paperSpeed, double scaleY, int g, int s, int currentWidth);

// The bpm amplitude a magnifier template of this height was made for.
int GlassAmplitude(int height, int imageHeight, int source, double scaleY);
// The template of a shape whose amplitude reads back as a (10/15 or 5/25).
TMeasureTemplate TemplateForAmplitude(TMeasureShape shape, int a);

// The FHR value under the cross-hair of a magnifier whose panel top is panelTop.
int GlassValue(int panelTop, int panelHeight, int topMargin, int fhrTop, double scaleY);
// " value " inside the standard's range, five blanks outside it.
QString GlassCaption(int value, int ctgStandard);

// Top of the reading: above the cross-hair, or clear of a visible template
// (a wide variability band: imageHeight / wideBandDivisor).
int GlassReadingTop(int imageHeight, int labelHeight, bool variabilityShown, int variabilityHeight,
                    int source, double scaleY, bool decelerationShown, int wideBandDivisor = 6);

// The magnifier's picture: the source square of the chart stretched over it
// (paper beyond the chart's edge), the red cross-hair drawn; the colour
// under the cross-hair, sampled before the cross.
QColor DrawGlassCopy(QImage& glass, const QImage& chart, const QRect& source);

// The magnifier's new top-left for a drag, kept over the chart panel.
QPoint GlassDragTo(QPoint panelPos, QPoint pressAt, QPoint mouseAt, int panelW, int panelH, int areaW,
                   int areaH);

// The side of the copied square for a zoom position (0..2) and image width.
int GlassSourceFor(int imageWidth, int position);

}  // namespace MeasureTools
