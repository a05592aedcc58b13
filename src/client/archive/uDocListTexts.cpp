/*
 * Turns record values into display texts. Monitoring time goes from points to seconds to
 * DurationText, and both gestation texts share one day count; values outside a text's range give
 * an empty string, while a duration falls back to "0".
 */
#include "uDocListTexts.h"

#include <cmath>

#include "uBedDocument.h"

namespace {
// Half a millisecond: a span stored in whole seconds counts its full days.
constexpr double kDayFuzz = 0.5 / 86400000.0;
}  // namespace

QString DurationText(int seconds, const TDurationWords& words) {
    QString text;
    if (seconds > 0) {
        const int hours = seconds / 3600;
        const int minutes = seconds % 3600 / 60;
        const int rest = seconds % 60;
        if (hours > 0) text += QString::number(hours) + words.Hours;
        if (minutes > 0) text += QString::number(minutes) + words.Minutes;
        if (rest > 0) text += QString::number(rest) + words.Second;
    }
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString MonitorDotsText(int points, const TDurationWords& words) {
    // Multiplied in 64 bits, because points times 800 can pass the int range; 1500 points give
    // 1200 s, shown as 20 minutes.
    return DurationText(static_cast<int>(static_cast<long long>(points) * 800 / 1000), words);
}

int WholeDaysBetween(TDateTime from, TDateTime to) {
    // Stored times are fractions of a day, so seven days may come out as 6.999999995; the added
    // half millisecond makes that 7.
    return static_cast<int>(std::trunc(std::abs(to - from) + kDayFuzz));
}

QString GestationListText(TDateTime lastMenses, TDateTime at) {
    const int days = WholeDaysBetween(lastMenses, at);
    // 268 days give "38+2", 266 give "38", and the same day gives an empty text.
    QString text = days / 7 == 0 ? QString() : QString::number(days / 7);
    if (days % 7 > 0) text += QStringLiteral("+") + QString::number(days % 7);
    return text;
}

QString GestationInfoText(TDateTime lastMenses, TDateTime at) {
    const int days = WholeDaysBetween(lastMenses, at);
    if (days < 1 || days > 364) return {};
    return QString::number(days / 7) + QStringLiteral("+") + QString::number(days % 7);
}

QString AgeText(TDateTime birthday, TDateTime at) {
    const int years = TBedDocument::SafeTrunc((at - birthday) / 365.25);
    return years >= 1 && years <= 99 ? QString::number(years) : QString();
}

QString PaperSpeedText(int speed) {
    if (speed < 1 || speed > 3) return {};
    return QString::number(speed) + QStringLiteral("cm/min");
}
