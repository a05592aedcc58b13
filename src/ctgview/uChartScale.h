#pragma once
// The FHR scale of a CTG standard, as the screen chart and the printed chart
// both lay it out: the top and bottom of the FHR grid in bpm, its lines, the
// TOCO lines, and the height of the whole chart in scale units (FHR range,
// gap and TOCO).
struct TChartScale {
    int Standard = 0;
    int FhrTop = 240;
    int FhrBottom = 30;
    int FhrLines = 22;
    int TocoLines = 11;
    int Units = 340;
    bool TwinScale = false;  // the standard draws the twins on a scale of their own

    // Standards 0..4; the standards a renderer draws are 0..lastStandard.
    // False for any other, and the scale stays as it was but for Standard.
    bool SetStandard(int standard, int lastStandard);
    // The units of the two-grid twin layout: a second FHR range below the first.
    int TwinUnits(bool separate) const;
};
