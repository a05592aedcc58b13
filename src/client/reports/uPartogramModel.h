#pragma once
// The partogram's data model shared by the window's chart and the chart on
// report pages: the point types of the point dataset, the selection of one
// type, the screen chart's geometry and the texts the partogram prints.
#include <QString>

class QPainter;
class TClientDataSet;

namespace Partogram {

enum TPointType { ptDilatation = 1, ptDescent = 2, ptBirth = 3 };

// Chooses the rows of one point type ("type = N") and goes to the first of
// them. The filter stays in place.
void FilterPoints(TClientDataSet* points, int type);
// The point's time (hours) and level (rows from the top line), single precision.
float PointX(TClientDataSet* points);
float PointY(TClientDataSet* points);
// The shortest decimal text that reads back as the same single-precision value.
QString FloatText(float value);

// The screen chart in an image of W x H pixels: 50 px left and right,
// 25 px top and bottom, 24 hours across and ten rows down.
struct TScreenGeometry {
    int Width = 0, Height = 0;
    int HourWidth() const { return (Width - 100) / 24; }
    int RowHeight() const { return (Height - 50) / 10; }
    void PixelToChart(int x, int y, float& pointX, float& pointY) const;
    void ChartToPixel(float pointX, float pointY, int& x, int& y) const;
    // On the outer lines counts as inside.
    bool InsideGrid(int x, int y) const;
};

// A chart text with its top-left corner at (x, y).
void TextAt(QPainter& painter, int x, int y, const QString& text);

// The gestational age at the record's start, "w" or "w+d", from whole days.
QString GestationText(int days);
// Whole years between two dates (days), rounded up just short of a birthday.
int AgeYears(double birthday, double happenTime);

// The treatments of the observation table's row 7: the entry panel's names
// and the short names on paper, numbered 1 to 7.
QString TreatmentName(int number);
QString TreatmentShortName(int number);

}  // namespace Partogram
