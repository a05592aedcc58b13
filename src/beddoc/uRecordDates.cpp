/*
 * Reads dates leniently from a dataset's current row and derives the age and gestation from plain
 * numbers; a date of 0 stands for no date, so callers test for 0 instead of catching errors.
 */
#include "uRecordDates.h"

#include <cmath>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uDateTime.h"

double RecordDateOf(const TClientDataSet* ds, const char* name) {
    try {
        if (!ds || !ds->Active() || ds->IsEmpty()) return 0;
        TField* f = ds->FindField(QString::fromLatin1(name));
        if (!f || f->IsNull()) return 0;
        if (f->DataType() == ftString || f->DataType() == ftMemo) {
            const QString text = f->AsString().trimmed();
            TDateTime value = 0;
            // Blank text and text that does not parse both give 0.
            return !text.isEmpty() && TextToDateTime(text, value) ? value : 0;
        }
        return f->AsDateTime();
    } catch (const std::exception&) {
        return 0;
    }
}

// The absolute difference makes the order of the dates irrelevant: 10957.5 days apart is 30 years.
int PatientAgeYears(double birthday, double at) {
    return TBedDocument::SafeTrunc(std::fabs(at - birthday) / 365.25);
}

bool PatientAgeShown(int years) {
    return years >= 1 && years <= 99;
}

// 283 days give "40+3", 280 give "40", and 6 give an empty text.
QString GestationWeeksText(int days) {
    const int weeks = days / 7;
    const int rest = days % 7;
    if (weeks <= 0) return {};
    return rest == 0 ? QString::number(weeks) : QString::number(weeks) + QStringLiteral("+") + QString::number(rest);
}
