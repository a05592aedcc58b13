/*
 * Turns raw sample values, point counts and dates into the texts and colours of the live views.
 * The functions work on their arguments and the passed configuration alone; only TMovementCount
 * carries state from call to call. Point-based times use 75 points a minute, 0.8 s each.
 */
#include "uMonitorValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "uClientConfig.h"
#include "uColor.h"

QColor MonitorFhrColour(const TClientConfig& config, int channel, int value) {
    const auto& n = config.CTGFhrWarnNum;
    auto in = [value](int low, int high) { return value >= low && value <= high; };
    // Tested before the outer bands, so colour 1 wins where a value lies in both.
    if (in(n[2], n[3]) || in(n[4], n[5])) return ColorFromTColor(config.CTGFhrWarnColor1);
    if (in(n[0], n[1]) || in(n[6], n[7])) return ColorFromTColor(config.CTGFhrWarnColor2);
    const int lines[3] = {config.ColorFhrLine1, config.ColorFhrLine2, config.ColorFhrLine3};
    // The clamp keeps the index inside the array: a channel below 0 takes the first line colour,
    // one above 2 the third.
    return ColorFromTColor(lines[std::clamp(channel, 0, 2)]);
}

QString MonitorMaternalText(TMaternalValue which, int value, bool onLine, const QString& blank) {
    if (!onLine || value < 0 || value == 0xFFFF) return blank;
    const int top = which == TMaternalValue::SpO2 ? 100 : 500;
    if (value > top) return blank;
    // No patient reads 0 % SpO2 or 0 degrees: 0 is the value the monitor did
    // not send. A rate of 0 is a reading (apnoea, asystole) and shows.
    if (value == 0 && (which == TMaternalValue::SpO2 || which == TMaternalValue::Temperature)) return blank;
    if (which == TMaternalValue::Temperature) return MonitorTemperatureText(static_cast<std::uint16_t>(value));
    return QString::number(value);
}

QString MonitorFhrText(int value, int bottom, int top, bool onLine, const QString& outOfScale) {
    if (!onLine) return kMonitorNoValue;
    // Both ends of the scale still show as numbers; only values beyond them give outOfScale.
    if (value < bottom || value > top) return outOfScale;
    return QString::number(value);
}

QString MonitorTocoText(int value, bool onLine, const QString& above100) {
    if (!onLine) return kMonitorNoValue;
    if (value < 0 || value > 100) return above100;
    return QString::number(value);
}

void MonitorFhrScale(const TClientConfig& config, int& bottom, int& top) {
    bottom = config.CTGStandard == 0 ? 30 : 50;
    top = config.CTGStandard == 0 ? 240 : 210;
}

QString MonitorTemperatureText(std::uint16_t tenths) {
    if (tenths > 500) return QStringLiteral("-");
    // Whole tenths: no binary fraction shows.
    if (tenths % 10 == 0) return QString::number(tenths / 10);
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}

QString MonitorTimeText(int points) {
    // The upper bound shows as 48:00:00, and a negative count as 00:00:00. For 4600 points the
    // parts are 1, 61 % 60 = 1 and 3680 % 60 = 20.
    const int n = std::clamp(points, 0, 216000);
    char text[32];
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", n / 4500, (n / 75) % 60, (n * 4 / 5) % 60);
    return QString::fromLatin1(text);
}

bool MonitorGestationalAge(const QString& lastMenses, TDateTime happenTime, QString& text) {
    text.clear();
    TDateTime menses = 0;
    if (!TextToDateTime(lastMenses.trimmed(), menses)) return false;
    // Part days are cut and the order of the dates does not matter. A gap of 242.6 days gives 242,
    // which reads 34+4.
    const int days = static_cast<int>(std::trunc(std::fabs(happenTime - menses)));
    if (days != 0) text = QString::number(days / 7) + QLatin1Char('+') + QString::number(days % 7);
    return true;
}

// Continues at CountedTo, so each point is looked at once as the record grows. After a Reset, Last
// is 0, so marks at points 0 to 5 do not count. With marks at 10, 14 and 16, those at 10 and 16
// count. The caller must keep end within the channel.
void TMovementCount::CountTo(TByteChannelView marks, int end) {
    // CountedTo stays put, so these points are still counted once the channel has data.
    if (!marks.Base) return;
    for (int i = CountedTo; i < end; ++i) {
        const std::uint8_t mark = marks[i];
        if ((mark & 0x90) && std::abs(i - Last) > 5) {
            ++Count;
            Last = i;
        }
        // If the first test has just counted this point, Last equals i and the distance is 0, so
        // it is not counted twice.
        if ((mark & 0x40) && std::abs(i - Last) > 5) {
            ++Count;
            Last = i;
        }
    }
    // A smaller end does not move the position back, which would count points again.
    CountedTo = std::max(CountedTo, end);
}
