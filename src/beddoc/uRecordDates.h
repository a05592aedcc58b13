#pragma once
// The record's dates as the analysis reads them: a date-time field of the
// current row of a document or patient dataset, text or date-time alike; and
// the patient's age and the gestation worked out from them.
#include <QString>

class TClientDataSet;

// 0 (no date) when the dataset or field is missing, null or unreadable.
double RecordDateOf(const TClientDataSet* ds, const char* name);

// Whole years of 365.25 days between birthday and the record's date, either
// way round; a fraction above 0.99 counts as the next year.
int PatientAgeYears(double birthday, double at);
// The ages the forms show (1 to 99).
bool PatientAgeShown(int years);

// The gestation of so many days as weeks, or weeks "+" days; empty before
// the first whole week.
QString GestationWeeksText(int days);
