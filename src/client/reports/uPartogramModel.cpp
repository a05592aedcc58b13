/*
 * Reads partogram points from a dataset, converts them between chart units and pixels, and builds
 * short texts for the window and the report. FilterPoints narrows the dataset to one type and
 * moves to its first row; PointX and PointY then read whichever row is current. TScreenGeometry
 * works from the image size alone. The one lasting effect is the filter left on the caller's
 * dataset.
 */
#include "uPartogramModel.h"

#include <QPainter>
#include <charconv>
#include <cmath>

#include "uBedDocument.h"
#include "uClientDataSet.h"

namespace Partogram {

void FilterPoints(TClientDataSet* points, int type) {
    if (!points || !points->Active()) return;
    // The type is captured by value because the filter outlives this call. Rows with a missing or
    // null type are left out.
    points->SetFilter([type](TClientDataSet& ds) {
        TField* f = ds.FindField(QStringLiteral("type"));
        return f && !f->IsNull() && f->AsInteger() == type;
    });
    points->SetFiltered(true);
    points->First();
}

namespace {
float FloatOf(TClientDataSet* points, const char* name) {
    TField* f = points ? points->FindField(QString::fromLatin1(name)) : nullptr;
    if (!f || f->IsNull()) return 0.0f;
    // Text fields are parsed after trimming, so " 3.5 " gives 3.5; unreadable text counts as 0,
    // like a null.
    if (f->DataType() == ftString) {
        bool ok = false;
        const float v = f->AsString().trimmed().toFloat(&ok);
        return ok ? v : 0.0f;
    }
    return static_cast<float>(f->AsFloat());
}
}  // namespace

float PointX(TClientDataSet* points) {
    return FloatOf(points, "point_x");
}

float PointY(TClientDataSet* points) {
    return FloatOf(points, "point_y");
}

QString FloatText(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from the returned pointer.
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

void TScreenGeometry::PixelToChart(int x, int y, float& pointX, float& pointY) const {
    const int hw = HourWidth(), rh = RowHeight();
    pointX = hw > 0 ? static_cast<float>(x - 50) / static_cast<float>(hw) : 0.0f;
    pointY = rh > 0 ? static_cast<float>(y - 25) / static_cast<float>(rh) : 0.0f;
}

void TScreenGeometry::ChartToPixel(float pointX, float pointY, int& x, int& y) const {
    // The cast drops the fraction: with 40-pixel hours, 2.51 gives 150.4 and lands on 150.
    x = static_cast<int>(pointX * static_cast<float>(HourWidth()) + 50.0f);
    y = static_cast<int>(pointY * static_cast<float>(RowHeight()) + 25.0f);
}

bool TScreenGeometry::InsideGrid(int x, int y) const {
    // The right edge follows the whole-pixel hour width: an image 1000 wide has 37-pixel hours and
    // ends at 938, not 950.
    return x >= 50 && x <= 24 * HourWidth() + 50 && y >= 25 && y <= 10 * RowHeight() + 25;
}

void TextAt(QPainter& painter, int x, int y, const QString& text) {
    painter.drawText(QRect(x, y, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

QString GestationText(int days) {
    // 280 days give "40", 283 give "40+3".
    return days % 7 == 0 ? QString::number(days / 7)
                         : QString::number(days / 7) + QStringLiteral("+") + QString::number(days % 7);
}

int AgeYears(double birthday, double happenTime) {
    return TBedDocument::SafeTrunc((happenTime - birthday) / 365.25);
}

QString TreatmentName(int number) {
    static const char* const names[] = {"阴查", "人工破膜", "吸氧", "滴催", "宫颈封闭", "肛查", "剖宫产"};
    return number >= 1 && number <= 7 ? QString::fromUtf8(names[number - 1]) : QString();
}

QString TreatmentShortName(int number) {
    static const char* const names[] = {"阴查", "破膜", "吸氧", "滴催", "封闭", "肛查", "剖宫产"};
    // Keep the order equal to TreatmentName, since one number selects from both lists.
    return number >= 1 && number <= 7 ? QString::fromUtf8(names[number - 1]) : QString();
}

}  // namespace Partogram
