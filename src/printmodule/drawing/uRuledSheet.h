#pragma once

// A ruled form printed for the clinician to fill in by hand: rules with
// their extents and texts at fixed places, given as data and drawn by one
// routine. Lengths are in cm; a sheet's y positions count in its own unit
// (its row height, or 1 cm) from its top.

#include <vector>

class TPageCanvas;

struct TSheetRule {
    bool vertical = false;
    // A horizontal rule at y = at from x = from to x = to; a vertical one
    // at x = at from y = from to y = to.
    double at = 0, from = 0, to = 0;
};

struct TSheetText {
    // x in cm from the page origin, then offset cm from that device x.
    double x = 0;
    double offset = 0;
    // y in sheet units from the top, then cm below that.
    double y = 0;
    double belowCm = 0;
    const char* text = "";  // UTF-8
};

struct TRuledSheet {
    std::vector<TSheetRule> rules;
    std::vector<TSheetText> texts;
};

// Where a sheet stands: the page origin's x, the sheet's top in device
// units, the top's own offset in sheet units and the unit in cm. A y of v
// lies at trunc(top + (topUnits + v) x unitCm x dotsPerCmY).
struct TSheetPlace {
    int originX = 0;
    double top = 0;
    double topUnits = 0;
    double unitCm = 1;
    double dotsPerCmX = 1, dotsPerCmY = 1;

    int X(double cm) const;
    int Y(double units) const;
    int TextX(const TSheetText& t) const;
    int TextY(const TSheetText& t) const;
};

// The rules with the canvas's pen, then the texts in its font.
void DrawRuledSheet(TPageCanvas& canvas, const TRuledSheet& sheet, const TSheetPlace& place);
