#pragma once
// Reading and writing the editor's one-row patient and document datasets by
// field name; a field the row lacks reads as empty and takes no value.
#include <QString>
#include <cmath>

#include "uClientDataSet.h"
#include "uDateTime.h"

namespace docrows {

inline bool HasRow(const TClientDataSet* set) { return set && set->Active() && !set->IsEmpty(); }

inline QString Text(const TClientDataSet* set, const char* name) {
    if (!HasRow(set)) return {};
    TField* field = set->FindField(QString::fromLatin1(name));
    return field ? field->AsString() : QString();
}

inline bool IsNull(const TClientDataSet* set, const char* name) {
    if (!HasRow(set)) return true;
    TField* field = set->FindField(QString::fromLatin1(name));
    return !field || field->IsNull();
}

// The row must be in edit or insert state.
inline void SetText(TClientDataSet* set, const char* name, const QString& value) {
    if (TField* field = set->FindField(QString::fromLatin1(name))) field->SetAsString(value);
}

inline void SetInteger(TClientDataSet* set, const char* name, int value) {
    if (TField* field = set->FindField(QString::fromLatin1(name))) field->SetAsString(QString::number(value));
}

// A date-time field takes the value, a text field its text.
inline void SetDateTime(TClientDataSet* set, const char* name, TDateTime value) {
    TField* field = set->FindField(QString::fromLatin1(name));
    if (!field) return;
    if (field->DataType() == ftDateTime)
        field->SetAsDateTime(value);
    else
        field->SetAsString(DateTimeToText(value));
}

// The day alone, as "yyyy-mm-dd".
inline TDateTime DayOf(TDateTime value) { return std::floor(value); }
inline void SetDate(TClientDataSet* set, const char* name, TDateTime value) {
    SetDateTime(set, name, DayOf(value));
}

// A date field as a date-time, from its value or its text; false when empty.
inline bool DateOf(const TField* field, TDateTime& value) {
    if (!field || field->IsNull()) return false;
    if (field->DataType() == ftDateTime) {
        value = field->AsDateTime();
        return true;
    }
    const QString text = field->AsString();
    return !text.isEmpty() && TextToDateTime(text, value);
}
inline bool DateOf(const TClientDataSet* set, const char* name, TDateTime& value) {
    return HasRow(set) && DateOf(set->FindField(QString::fromLatin1(name)), value);
}

inline void EditRow(TClientDataSet* set) {
    if (set->State() == dsBrowse) set->Edit();
}

inline void PostRow(TClientDataSet* set) {
    if (set->State() == dsEdit || set->State() == dsInsert) set->Post();
}

}  // namespace docrows
