#pragma once

// The chart paper of one strip: the shaded normal FHR band, the time grid,
// the FHR and TOCO lines, their scale numbers and the "AFM" marker. Every
// page form describes its chart by one TCtgGrid (its members' differences
// are data: line sets, cells, label columns).

#include <vector>

class TPageCanvas;

struct TCtgGrid {
    int originX = 0, fhrTopY = 0, fhrHeightPx = 0;
    double fhrScale = 1, dotsPerCmX = 1, dotsPerCmY = 1;
    int fhrTopBpm = 210, fhrBottomBpm = 50;
    bool twoAreas = false;   // FHR2 in a second area 20 units below
    bool zeroBased = false;  // FHR areas from 0 up to fhrTopBpm
    bool tocoGap = true;     // false: the TOCO area follows the FHR area
    int traceLengthCm = 18;
    // Vertical lines: every cm (cells 0) or cells equal cells; solid where
    // the line index is a multiple of solidEvery.
    int cells = 0;
    int solidEvery = 3;
    std::vector<int> fhrSolid;    // values of the solid FHR lines (the others, every 10 bpm, dotted)
    std::vector<int> fhrNumbers;  // values written in the two FHR columns
    std::vector<int> tocoNumbers;
    double fhrColumnCm[2] = {5.8, 11.8};
    double tocoColumnCm[2] = {5.85, 11.85};
    double afmColumnCm[2] = {8.85, 14.85};
    bool shadeBand = false;
    int bandLow = 120, bandHigh = 160;
    bool printAfm = false;
    int afmTocoBaseline = 0;

    int Span() const { return zeroBased ? fhrTopBpm : fhrTopBpm - fhrBottomBpm; }
    int Bottom() const { return zeroBased ? 0 : fhrBottomBpm; }
};

// The line and number sets of the upright and landscape pages for their
// scale: 50..210 or 30..240, one or two areas, zero-based.
void SetStandardFhrSets(TCtgGrid& grid);
// The simple pages' one area of fixed range: 180..90, or 210..50 (by
// fhrTopBpm), with the TOCO numbers 0..100.
void SetSimpleFhrSets(TCtgGrid& grid);

// The chart paper families of the page forms: the upright pages (portrait
// and report sheet), the landscape page and the simple pages differ in
// their time grid on the 20 and 30 minute sheets and in their label
// columns. Sets cells, solidEvery and the columns for the speed tag and the
// grid style; traceLengthCm must be set.
enum class TGridMember { Upright, Landscape, Simple };
void SetGridMember(TCtgGrid& grid, TGridMember member, int speedTag, int gridStyle);

void DrawGridAndScales(TPageCanvas& canvas, const TCtgGrid& grid);
