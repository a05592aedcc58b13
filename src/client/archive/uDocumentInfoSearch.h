#pragma once
// The patient search of the patient-document editor: which search the ticked
// radio button makes of the typed boxes, in the form the server's patient
// search reads (a value in single quotes, each quote inside doubled).
#include <QDate>
#include <QString>

#include "uDateTime.h"

enum class TEditorSearchRadio { Date, Phone, OutPatient, InPatient, Name, None };

struct TEditorSearchBoxes {
    QDate Begin, End;
    QString Name, OutPatient, InPatient, Phone;
};

struct TEditorSearch {
    int Kind = 8;
    QString Criteria;
    // False: the four boxes are blank and nothing goes out.
    bool Send = true;
};

// Kind 2: last_time from Begin up to the day after End. 10, 6, 5, 7: the
// column contains the box's text (trimmed) and the patient was filed within
// the last 365 days before now. 8: the newest 100 by last_time. Searches by
// a box are sent only when one of the four boxes holds more than blanks.
TEditorSearch EditorPatientSearch(TEditorSearchRadio radio, const TEditorSearchBoxes& boxes, TDateTime now);
