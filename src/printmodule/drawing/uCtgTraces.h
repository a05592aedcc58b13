#pragma once

// One strip's CTG traces: FHR1..3, TOCO, fetal activity, fetus numbers,
// time labels and movement marks, read from the job's recording and drawn
// on any page canvas with the strip's geometry.

#include <QString>

class TPageCanvas;

struct TCtgStrip {
    int sampleCount = 0;
    int traceLengthCm = 18;
    int rangeStart = 0, rangeEnd = 0;
    int stripStartSample = 0;
    int fhrTopBpm = 210, fhrBottomBpm = 50;
    int originX = 0, fhrTopY = 0, fhrHeightPx = 0;
    double dotsPerCmX = 0;
    double dotsPerCmY = 0;  // read by the event arrows
    int timeStyle = 0;  // 0 full and relative, 1 full, 2 hours and minutes
    bool sharedGrid = true;
    bool printOnlySelection = false;
    int fetusMode = 0;  // 0 one, 1 twins, 2 triplets
    double cmPerMinute = 1;
    double fhrScale = 1;
    bool preview = false;
    bool simpleLayout = false;
    int gridStyle = 0;  // 0 1 cm a square, 1 20 s a square, 2 compressed
};

void DrawCTGCurves(TPageCanvas& canvas, const TCtgStrip& strip);

// One time label at step (0.4 mm units from originX) for sample.
struct TTimeLabel {
    int sample = 0;
    int step = 0;
    int gapLimitSample = 0;
    bool forceFull = false;
};
void DrawTimeLabel(TPageCanvas& canvas, const TCtgStrip& strip, const TTimeLabel& label);

// The text and place DrawTimeLabel writes.
struct TTimeLabelText {
    int x = 0, y = 0;
    QString text;
};
TTimeLabelText TimeLabelText(const TCtgStrip& strip, const TTimeLabel& label, bool zeroBased);
// "6分0秒" or "1小时0分5秒".
QString RelativeTimeText(int seconds);
