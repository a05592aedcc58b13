#pragma once
// Rules the screen chart and the printed chart share: which FHR segments are
// drawn, when a channel number is written, the movement test, value to
// pixel, pens and the time texts.
#include <QColor>
#include <QPen>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

#include "uChartDocument.h"
#include "uChartPaint.h"

class QPainter;

// Real to pixel: truncation toward zero.
inline int ChartTrunc(double value) {
    return static_cast<int>(value);
}

// Whether the FHR segment prev -> cur of the 0-based channel is drawn: both
// values on the scale [bottom, top], for FHR2 and FHR3 also after their twin
// shift, and no jump above 30 bpm. Channels above 2 never are.
bool IsFhrSegmentValid(int channel, int prev, int cur, int fhrTop, int fhrBottom, int shift2, int shift3);

// Whether the channel number is held back at this sample because the curves
// lie within 10 bpm of each other (shifts applied). checkSecond tests FHR1
// against FHR2, checkThird FHR3 against FHR1 and FHR2.
bool IsChannelNumberCrowded(int fhr1, int fhr2, int fhr3, int shift2, int shift3, bool checkSecond,
                            bool checkThird);
// A channel number is due only every 300 samples (at a mod 300 = 1) and only
// when the record has more than one FHR channel.
inline bool IsChannelNumberDue(int sample, int fhrCount) {
    return sample % 300 == 1 && fhrCount > 1;
}

// The fetal-movement test at sample a for the mark bits (0x90 from the
// monitor, 0x40 from the analysis); speedRange 1, 2 or 3 as the paper speed.
bool IsMovementAt(TByteChannelView marks, int a, int speedRange, std::uint8_t bits);
constexpr std::uint8_t kMonitorMovementBits = 0x90;
constexpr std::uint8_t kAnalysedMovementBits = 0x40;

// "h:nn" (or "yyyy-mm-dd hh:nn") of base plus minutes.
QString ChartClockText(TDateTime base, double minutes, bool withDate);
// Elapsed minutes and seconds of a fractional minute count: "12分39秒".
QString ChartElapsedText(float minutes, const QString& minuteText, const QString& secondText);

// Analysis-event rows that fit the mark arrays (fhr_no 1..3, doc_pos
// 0..215999); the others are dropped with one WARN line for the load.
std::vector<TChartAnalyseEvent> ValidChartAnalyseEvents(const std::vector<TChartAnalyseEvent>& rows,
                                                        const char* tag);
inline bool IsChartMarkPlace(int channel, int sample) {
    return channel >= 1 && channel <= 3 && sample >= 0 && sample < kChartMaxSamples;
}
