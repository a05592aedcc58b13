#pragma once
// What the save of the patient-document editor works out: the dates it
// stores and the patient change record it sends.
#include <QString>

#include "uDateTime.h"

// The last menstrual period of a record at base with weeks and extra days
// ("0", "+1" ... "+6").
TDateTime SaveLastMenses(TDateTime base, int weeks, const QString& extraDays);
// The same day years earlier; 29 February becomes 28 February in a year without one.
TDateTime YearsBefore(TDateTime base, int years);
// The day of year, month and day; a day past the month's end is its last day.
TDateTime DateOfParts(int year, int month, int day);
// The year of yearFrom with the month and day of monthDayFrom.
TDateTime WithMonthAndDay(TDateTime yearFrom, TDateTime monthDayFrom);
bool SameDay(TDateTime a, TDateTime b);

// The patient change record: the record, the patient it leaves and the one
// it has now, and each identity value that changed.
struct TPatientAlterInfo {
    QString DocId, PrePId, AfterPId;
    bool Name = false;
    QString PreName, AfterName;
    bool Age = false;
    QString PreAge, AfterAge;
    bool Gestation = false;
    QString PreGestation, AfterGestation;
};
// <?xml version="1.0"?><AlterInfo><DOCID docId=.../><PID .../>[NAME][AGE][YZ]</AlterInfo>
QString PatientAlterXml(const TPatientAlterInfo& info);
// "档案号:<doc_id> 修改孕妇信息 p_id:<pre> 改为:<after>" and each change, as the server logs it.
QString PatientAlterSummary(const TPatientAlterInfo& info);
// [2,3,9] + byte length L (32-bit, little-endian) + the text in the system's
// ANSI code page + 0: L + 8 bytes.
QByteArray PatientAlterMessage(const QString& xml);
