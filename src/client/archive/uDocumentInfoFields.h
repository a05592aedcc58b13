#pragma once
// What the patient-document editor shows in its patient and document fields,
// worked out from the stored values.
#include <QString>

#include "uDateTime.h"

// Gestational weeks and extra days of a record: the weeks box text ("" for 0
// weeks) and the extra-days item ("0", "+1" ... "+6").
struct TGestationFields {
    QString Weeks;
    QString Days;
};
TGestationFields GestationFields(int days);

// gp split at its first "/": both halves empty without one.
struct TGpFields {
    QString G;
    QString P;
};
TGpFields SplitGp(const QString& gp);

// The remaining-time text of a record of points with an auto-stop after
// minutes: "" once the stop is reached (the label keeps its text).
QString RemainingTimeText(int minutes, int points, const QString& minuteWord, const QString& secondWord);

// Gregorian leap years.
bool IsLeapYear(int year);
// Whether a completed day fits its month; a year or month that is not a
// number checks the day against 31 only.
bool BirthDayFits(const QString& year, const QString& month, int day);
