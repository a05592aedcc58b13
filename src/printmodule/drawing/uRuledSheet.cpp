/*
 * Converts a sheet's cm and unit positions to device units and draws its rules, then its texts.
 */
#include "uRuledSheet.h"

#include <QString>

#include "uPageCanvas.h"

int TSheetPlace::X(double cm) const { return Trunc(originX + cm * dotsPerCmX); }

int TSheetPlace::Y(double units) const { return Trunc(top + (topUnits + units) * (unitCm * dotsPerCmY)); }

int TSheetPlace::TextX(const TSheetText& t) const {
    const int x = X(t.x);
    // Truncated twice: 100.6 becomes 100, and an offset of 10.5 dots then gives 110, not 111.
    return t.offset == 0 ? x : Trunc(x + t.offset * dotsPerCmX);
}

int TSheetPlace::TextY(const TSheetText& t) const {
    return Trunc(top + (topUnits + t.y) * (unitCm * dotsPerCmY) + t.belowCm * dotsPerCmY);
}

void DrawRuledSheet(TPageCanvas& c, const TRuledSheet& sheet, const TSheetPlace& place) {
    // A dotted pen left by earlier drawing would otherwise carry over to the rules.
    c.SetDotted(false);
    for (const TSheetRule& r : sheet.rules) {
        if (r.vertical) {
            c.Line(place.X(r.at), place.Y(r.from), place.X(r.at), place.Y(r.to));
        } else {
            c.Line(place.X(r.from), place.Y(r.at), place.X(r.to), place.Y(r.at));
        }
    }
    for (const TSheetText& t : sheet.texts) c.TextOut(place.TextX(t), place.TextY(t), QString::fromUtf8(t.text));
}
