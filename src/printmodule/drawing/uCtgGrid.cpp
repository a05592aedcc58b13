/*
 * Describes the chart paper of a strip in a TCtgGrid and draws it. The setters derive line values,
 * scale numbers and label columns from fields already in the grid, so the scale, the area flags
 * and traceLengthCm are filled in before they run. DrawGridAndScales maps the result to device
 * dots through TMapper; the band is painted first because it would otherwise cover the lines.
 */
#include "uCtgGrid.h"

#include <QColor>
#include <algorithm>

#include "uPageCanvas.h"

void SetStandardFhrSets(TCtgGrid& g) {
    g.fhrSolid.clear();
    g.fhrNumbers.clear();
    const int top = g.fhrTopBpm;
    if (g.zeroBased) {
        for (int v = top - (top % 30); v >= 0; v -= 30) g.fhrSolid.push_back(v);
        g.fhrNumbers = g.fhrSolid;
    } else if (top == 210) {
        for (int v = 200; v >= 60; v -= 20) g.fhrSolid.push_back(v);
        g.fhrNumbers = g.twoAreas ? std::vector<int>{180, 140, 100, 60} : g.fhrSolid;
    } else {
        for (int v = 240; v >= 30; v -= 30) g.fhrSolid.push_back(v);
        g.fhrNumbers = g.twoAreas ? std::vector<int>{240, 180, 120, 60} : g.fhrSolid;
    }
    g.tocoNumbers = g.twoAreas ? std::vector<int>{20, 60, 100} : std::vector<int>{0, 20, 40, 60, 80, 100};
}

void SetSimpleFhrSets(TCtgGrid& g) {
    g.fhrSolid.clear();
    g.fhrNumbers.clear();
    for (int v = 180; v >= 90; v -= 30) g.fhrSolid.push_back(v);
    if (g.fhrTopBpm >= 210) g.fhrSolid.insert(g.fhrSolid.begin(), 210);
    g.fhrNumbers = g.fhrSolid;
    // 60 is written but not made solid, so its number stands at a dotted line.
    if (g.fhrTopBpm >= 210) g.fhrNumbers.push_back(60);
    g.tocoNumbers = {0, 20, 40, 60, 80, 100};
}

void SetGridMember(TCtgGrid& g, TGridMember member, int speedTag, int gridStyle) {
    const double n = g.traceLengthCm;
    g.cells = 0;
    g.solidEvery = speedTag == 1 ? 2 : 3;
    // The label columns count in units of cm, and the lift moves the text left of its line: with
    // unit 1 and lift 0.2, FHR columns 6 and 12 land at 5.8 and 11.8 cm.
    auto columns = [&g](double unit, double fhrLift, double fhr0, double fhr1) {
        g.fhrColumnCm[0] = fhr0 * unit - fhrLift, g.fhrColumnCm[1] = fhr1 * unit - fhrLift;
        g.tocoColumnCm[0] = 6 * unit - 0.15, g.tocoColumnCm[1] = 12 * unit - 0.15;
        g.afmColumnCm[0] = 9 * unit - 0.15, g.afmColumnCm[1] = 15 * unit - 0.15;
    };
    columns(1, 0.2, 6, 12);
    if (gridStyle == 0 && member == TGridMember::Simple) {
        g.fhrColumnCm[0] = 2.85, g.fhrColumnCm[1] = 8.85;
    }
    if (gridStyle == 0 || member == TGridMember::Upright) return;
    if (member == TGridMember::Landscape) {
        g.cells = speedTag == 3 ? 40 : 30;
        g.solidEvery = speedTag == 3 ? 2 : 3;
        columns(2 * n / g.cells, 0.2, 6, 12);
    } else {
        g.cells = 60;
        g.solidEvery = speedTag == 3 ? 6 : 4;
        columns(n / 30, 0.15, 3, 9);
    }
}

namespace {

struct TMapper {
    const TCtgGrid& g;
    double UnitY(double u) const { return g.fhrTopY + u * g.fhrScale; }
    double FhrY(int v, int area) const {
        // Area 1 lies one span plus 20 units lower, which is 180 units on the 50 to 210 scale.
        return UnitY((area == 1 ? g.Span() + 20 : 0) + (g.fhrTopBpm - v));
    }
    double TocoY(int t) const { return g.fhrTopY + g.fhrHeightPx - t * g.fhrScale; }
    int ColumnX(double cm) const { return Trunc(g.originX + cm * g.dotsPerCmX); }
    int Above(double y) const { return Trunc(y - 0.15 * g.dotsPerCmY); }
};

}  // namespace

void DrawGridAndScales(TPageCanvas& c, const TCtgGrid& g) {
    const TMapper m{g};
    const int areas = g.twoAreas ? 2 : 1;
    const int xEnd = Trunc(g.originX + g.traceLengthCm * g.dotsPerCmX);
    c.SetPenColor(Qt::black);
    c.SetPenWidth(1);
    c.SetDotted(false);
    if (g.shadeBand) {
        const int bottom = g.Bottom();
        // Clamping leaves a strip of 1 bpm when the band is wholly off the scale: 220 to 250 on a
        // 50 to 210 scale becomes 209 to 210.
        int lower = g.bandLow, upper = g.bandHigh;
        if (lower < bottom) lower = bottom;
        else if (lower > g.fhrTopBpm) lower = g.fhrTopBpm - 1;
        if (upper < bottom) upper = bottom + 1;
        else if (upper > g.fhrTopBpm) upper = g.fhrTopBpm;
        // A solid brush from here on: the numbers stand on white over the band.
        c.SetBrushClear(false);
        c.SetBrushColor(QColor(230, 230, 230));
        for (int a = 0; a < areas; ++a) {
            // Limits in the wrong order give an empty rectangle: no band.
            c.FillRect(g.originX, Trunc(m.FhrY(upper, a)), xEnd, Trunc(m.FhrY(lower, a)));
        }
    }
    c.SetBrushColor(Qt::white);
    c.SetFontColor(Qt::black);
    c.SetFontSize(8);

    const int lines = g.cells > 0 ? g.cells : g.traceLengthCm;
    for (int j = 0; j <= lines; ++j) {
        // Each x is computed from the origin, so truncation does not add up from line to line.
        const int x = g.cells > 0 ? Trunc(g.originX + j * g.dotsPerCmX * g.traceLengthCm / g.cells)
                                  : Trunc(g.originX + j * g.dotsPerCmX);
        c.SetDotted(j % g.solidEvery != 0);
        for (int a = 0; a < areas; ++a) {
            c.Line(x, Trunc(m.FhrY(g.fhrTopBpm, a)), x, Trunc(m.FhrY(g.Bottom(), a)));
        }
        c.Line(x, Trunc(m.TocoY(100)), x, Trunc(m.TocoY(0)));
    }
    for (int v = g.fhrTopBpm; v >= g.Bottom(); v -= 10) {
        // Solid values must lie on the raster of 10 counted down from the top, or they match no
        // line.
        const bool solid = std::find(g.fhrSolid.begin(), g.fhrSolid.end(), v) != g.fhrSolid.end();
        c.SetDotted(!solid);
        for (int a = 0; a < areas; ++a) c.Line(g.originX, Trunc(m.FhrY(v, a)), xEnd, Trunc(m.FhrY(v, a)));
    }
    for (int t = 0; t <= 100; t += 10) {
        c.SetDotted(t % 20 != 0);
        c.Line(g.originX, Trunc(m.TocoY(t)), xEnd, Trunc(m.TocoY(t)));
    }
    for (int a = 0; a < areas; ++a) {
        for (int v : g.fhrNumbers) {
            for (double col : g.fhrColumnCm) c.TextOut(m.ColumnX(col), m.Above(m.FhrY(v, a)), QString::number(v));
        }
    }
    for (int t : g.tocoNumbers) {
        for (double col : g.tocoColumnCm) c.TextOut(m.ColumnX(col), m.Above(m.TocoY(t)), QString::number(t));
    }
    if (g.printAfm) {
        // Same threshold as in Prepare of uCtgTraces.cpp, which adds 70 to the AFM curve for a
        // baseline under 50 and 30 otherwise, so the marker sits on the curve's side.
        const int line = g.afmTocoBaseline < 50 ? 80 : 20;
        for (double col : g.afmColumnCm) c.TextOut(m.ColumnX(col), m.Above(m.TocoY(line)), QStringLiteral("AFM"));
    }
}
