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
// The shown text of a bed's current values. A value whose source is off line,
// that holds the monitor's no-value mark or that lies out of its range shows
// a blank, never a number: a lost signal must not read as a measured 0.
inline const QString kMonitorNoValue = QStringLiteral("-");

enum class TMaternalValue { SpO2, PulseRate, HeartRate, Respiration, Temperature };
// A maternal value: the blank when off line, for 0xFFFF, above its range
// (SpO2 100 %, the others 500; temperatures in tenths of a degree) and for an
// SpO2 or temperature of 0 (not sent); else its decimal, a temperature in the
// shortest form (365 "36.5", 370 "37").
QString MonitorMaternalText(TMaternalValue which, int value, bool onLine, const QString& blank = kMonitorNoValue);
// The FHR number: "-" when off line; outOfScale outside the chart scale
// [bottom, top] (the monitoring window's "00").
QString MonitorFhrText(int value, int bottom, int top, bool onLine = true,
                       const QString& outOfScale = QStringLiteral("00"));
// The TOCO number: "-" when off line; above100 above 100 % (255 is the
// monitor's no-value mark).
QString MonitorTocoText(int value, bool onLine = true, const QString& above100 = QStringLiteral("00"));
// Tenths of a degree: "-" above 500, else the shortest decimal (365 "36.5", 370 "37").
QString MonitorTemperatureText(std::uint16_t tenths);
// The chart scale [bottom, top] of FHR by [CTGChart] CTGStandard.
void MonitorFhrScale(const TClientConfig& config, int& bottom, int& top);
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
