#pragma once
// How the live views write a bed's current values: the FHR number's colour
// by the [CTGFhrWarn] bands, temperatures, the monitoring time, the
// gestational age and the fetal-movement count.
#include <QColor>
#include <QString>
#include <cstdint>

#include "uDateTime.h"
#include "uSampleChannels.h"

class TClientConfig;

// The warning colours' bands (inclusive): colour 1 in [3,4] or [5,6],
// else colour 2 in [1,2] or [7,8], else the channel's line colour
// (channel 0..2).
QColor MonitorFhrColour(const TClientConfig& config, int channel, int value);
// The FHR number: "00" outside the chart scale [bottom, top].
QString MonitorFhrText(int value, int bottom, int top);
// Tenths of a degree: "-" above 500, else the shortest decimal (365 "36.5", 370 "37").
QString MonitorTemperatureText(std::uint16_t tenths);
// " hh:mm:ss" of a point count (clamped to 216000 points).
QString MonitorTimeText(int points);
// Weeks "+" days between the last menses and the record's start; empty for
// 0 days. False when the date cannot be read (text left empty).
bool MonitorGestationalAge(const QString& lastMenses, TDateTime happenTime, QString& text);

// The fetal-movement count over the mark channel, counted on from a point:
// a mark with a bit of 0x90, then one with 0x40, counts when it lies more
// than 5 points after the last counted one (a point with both counts once).
struct TMovementCount {
    int Count = 0;
    int Last = 0;
    int CountedTo = 0;  // the next point to look at
    void Reset() { *this = {}; }
    void CountTo(TByteChannelView marks, int end);
};
