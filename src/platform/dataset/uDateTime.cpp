/*
 * Converts between a serial day number held in a double and calendar parts, Qt date-times and
 * text. Encoding and decoding meet in two calendar routines that count days from 1970-01-01; a
 * fixed offset moves that count to the serial's own day zero. Text and Qt values pass through the
 * same parts, so the range check in ValidParts decides what can be encoded. Decoding goes to whole
 * milliseconds, and nothing here keeps state.
 */
#include "uDateTime.h"

#include <QDateTime>
#include <cmath>
#include <cstdio>

#include "uClientDataSet.h"

namespace kv_datetime {

constexpr double kMSecsPerDay = 86400000.0;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochOffsetDays = -25569;

// Proleptic Gregorian calendar arithmetic (days relative to 1970-01-01).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to begin in March, so January and February count to the year before and a
    // leap day falls at the year's end.
    y -= m <= 2;
    // The division rounds down, so yoe stays within 0 to 399 for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1899-12-30 era is 4, yoe 299, doy 304 and doe 109511, which gives 584388 + 109511 -
    // 719468 = -25569, the value of kEpochOffsetDays.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days, so that the last day of a 4 or 400 year cycle does
    // not run into the next year. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence
    // 1970-01-01.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidParts(int year, int month, int day, int hour, int minute, int second, int msec) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
           second >= 0 && second < 60 && msec >= 0 && msec < 1000;
}

// Reads minCount to maxCount decimal digits at pos.
bool ReadDigits(QStringView text, qsizetype& pos, int minCount, int maxCount, int& value) {
    // Stops at maxCount even when more digits follow; the caller then meets a digit where it wants
    // a separator or the end and rejects the text.
    int n = 0;
    value = 0;
    while (n < maxCount && pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++n;
    }
    return n >= minCount;
}

}  // namespace kv_datetime

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    using namespace kv_datetime;
    if (!ValidParts(year, month, day, hour, minute, second, msec))
        throw EDataSetError(QStringLiteral("Invalid date or time %1-%2-%3 %4:%5:%6.%7")
                                .arg(year)
                                .arg(month)
                                .arg(day)
                                .arg(hour)
                                .arg(minute)
                                .arg(second)
                                .arg(msec));
    const std::int64_t serial =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffsetDays;
    const double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay;
    // Before day zero the time is subtracted: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    return serial >= 0 ? static_cast<double>(serial) + frac : static_cast<double>(serial) - frac;
}

TDateTime EncodeDate(int year, int month, int day) {
    return EncodeDateTime(year, month, day);
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    using namespace kv_datetime;
    TDateTimeParts parts;
    if (!std::isfinite(value)) return parts;
    double whole = std::trunc(value);
    std::int64_t days = static_cast<std::int64_t>(whole);
    // fabs undoes that sign, so -1.25 gives day -1 and 21600000 ms, which is 06:00.
    std::int64_t ms = std::llround(std::fabs(value - whole) * kMSecsPerDay);
    // Rounding can reach a full 86400000 ms, which would decode as hour 24; it becomes midnight of
    // the next day, before day zero as well.
    if (ms >= static_cast<std::int64_t>(kMSecsPerDay)) {
        ms -= static_cast<std::int64_t>(kMSecsPerDay);
        days += 1;
    }
    CivilFromDays(days + kEpochOffsetDays, parts.Year, parts.Month, parts.Day);
    parts.Hour = static_cast<int>(ms / 3600000);
    parts.Minute = static_cast<int>(ms / 60000 % 60);
    parts.Second = static_cast<int>(ms / 1000 % 60);
    parts.MSec = static_cast<int>(ms % 1000);
    return parts;
}

TDateTime DateTimeFromQDateTime(const QDateTime& value) {
    // An invalid value becomes 0.0, which decodes as 1899-12-30 00:00.
    if (!value.isValid()) return 0.0;
    const QDate d = value.date();
    const QTime t = value.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime DateTimeToQDateTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSec));
}

TDateTime NowDateTime() {
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

QString DateTimeToText(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[32];
    int n;
    // Milliseconds are cut from the text, yet they count here: half a second past midnight prints
    // with 00:00:00.
    if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MSec == 0)
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    else
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                          p.Minute, p.Second);
    return QString::fromLatin1(buf, n);
}

bool TextToDateTime(QStringView text, TDateTime& value) {
    using namespace kv_datetime;
    text = text.trimmed();
    qsizetype pos = 0;
    int y, m, d, h = 0, n = 0, s = 0, z = 0;
    if (!ReadDigits(text, pos, 4, 4, y)) return false;
    if (pos >= text.size() || (text[pos] != u'-' && text[pos] != u'/')) return false;
    // The second separator has to match the first, so 2024-01/05 fails.
    const QChar sep = text[pos++];
    if (!ReadDigits(text, pos, 1, 2, m)) return false;
    if (pos >= text.size() || text[pos] != sep) return false;
    ++pos;
    if (!ReadDigits(text, pos, 1, 2, d)) return false;
    if (pos < text.size()) {
        if (text[pos] != u' ' && text[pos] != u'T') return false;
        ++pos;
        if (!ReadDigits(text, pos, 1, 2, h)) return false;
        if (pos >= text.size() || text[pos++] != u':') return false;
        if (!ReadDigits(text, pos, 1, 2, n)) return false;
        if (pos < text.size()) {
            if (text[pos++] != u':') return false;
            if (!ReadDigits(text, pos, 1, 2, s)) return false;
            if (pos < text.size()) {
                if (text[pos++] != u'.') return false;
                const qsizetype start = pos;
                if (!ReadDigits(text, pos, 1, 3, z)) return false;
                // The digits are a decimal fraction: .5 becomes 500 and .05 becomes 50.
                for (qsizetype k = pos - start; k < 3; ++k) z *= 10;
                if (pos < text.size()) return false;
            }
        }
    }
    // Checked here so that an impossible date returns false instead of throwing; value is written
    // only on success.
    if (!ValidParts(y, m, d, h, n, s, z)) return false;
    value = EncodeDateTime(y, m, d, h, n, s, z);
    return true;
}
