#pragma once

// The layers every CTG page draws over its chart paper: the event arrows
// and texts of a strip, the maternal curves of a strip, and the maternal
// ECG strip below the charts of a page. The strip geometry is the one the
// traces use (TCtgStrip); what differs between the page forms is passed.

#include <cstdio>

#include "uCtgTraces.h"

class TPageCanvas;

// Event arrows on the chart's top line with their texts: "调零" low in the
// TOCO area, others above the FHR trace, gain changes (kinds 21..23) with
// the arrow only. rightMarginColumns keeps a text off the strip's right end
// (0.04 cm columns: 15 on the upright pages, 5 on the turned ones).
void DrawEventMarks(TPageCanvas& canvas, const TCtgStrip& strip, int rightMarginColumns);

// The maternal pulse, SpO2 and heart rate chosen in the settings, on the
// FHR scale, one 0.04 cm column at a time.
void DrawMaternalCurves(TPageCanvas& canvas, const TCtgStrip& strip);

// The maternal ECG strip of a page: a 4 cm box of millimetre paper with
// seconds marks and the trace from the dialog's strip file.
struct TEcgStrip {
    int top = 0, left = 0, right = 0;
    double dotsPerCmX = 1, dotsPerCmY = 1;
    // The page's share of the ECG: the page index, 0 on a one-sheet page.
    int page = 0;
    int sampleCount = 0;  // of the CTG recording
    std::FILE* file = nullptr;
    int dataKind = 0;
};
void DrawMaternalEcgStrip(TPageCanvas& canvas, const TEcgStrip& strip);

// Seconds labels, millimetre count and first ECG sample of a strip, as
// DrawMaternalEcgStrip works them out.
struct TEcgStripPlan {
    int millimetres = 0;     // vertical lines 0..millimetres
    int secondsStep = 25;    // millimetres a second
    int firstLabelMm = -1;   // the first labelled line, -1 without one
    int firstLabel = 0;      // its seconds
    int firstSample = 0;     // of the ECG data
    int samplesPerStrip = 0;
};
TEcgStripPlan PlanEcgStrip(const TEcgStrip& strip);
