#pragma once
// The class library's date-time form: a double counting days since
// 1899-12-30 00:00, the fraction being the time of day. Dates before that day
// keep a positive time fraction behind a negative day count (-1.25 is
// 1899-12-29 06:00), as the class library does.

#include <QString>
#include <QtGlobal>

class QDateTime;

using TDateTime = double;

struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
};

// Throws EDataSetError for an impossible date or time.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int msec = 0);
TDateTime EncodeDate(int year, int month, int day);
TDateTimeParts DecodeDateTime(TDateTime value);

// Local wall-clock time; no time zone is involved anywhere in this form.
TDateTime NowDateTime();
TDateTime DateTimeFromQDateTime(const QDateTime& value);
QDateTime DateTimeToQDateTime(TDateTime value);

// "yyyy-mm-dd", followed by " hh:nn:ss" when the time of day is not
// midnight: the process date format the server sets.
QString DateTimeToText(TDateTime value);
// Accepts "yyyy-mm-dd" or "yyyy/mm/dd", optionally followed by a blank or "T"
// and "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz". Returns false for anything else.
bool TextToDateTime(QStringView text, TDateTime& value);
