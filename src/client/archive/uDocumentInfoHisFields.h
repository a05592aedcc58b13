#pragma once
// Small pieces of the editor's HIS import that need no window: the
// stored-patient search condition, the gestational age as last menses, the
// answer's birthday and the JSON of the hospital system's answers.
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "uDateTime.h"

// One comparison of the stored-patient search: column = 'value', quotes doubled.
QString HisConditionTerm(const QString& column, const QString& value, bool first);
// The search by HISInfoMatch over the HIS identifiers; empty when none applies.
QString HisPatientCondition(int match, const QString& phone, const QString& socialId, const QString& outpatient,
                            const QString& inpatient, const QString& patientId);
// "38+2" before happen: the day of the last menses; none when the weeks are
// not a whole number above 10 or either part is no whole number.
std::optional<TDateTime> HisLastMenses(const QString& gestationalAge, TDateTime happen);
// The HIS answer's birthday text: its first 10 characters, "/" as "-" when asked.
QString HisBirthdayText(const QString& text, bool slashes);

// The members of a JSON object that are strings; others are named in warnings.
using THisMembers = std::map<QString, QString>;
struct THisAnswer {
    bool Parsed = false;
    long long Code = 0;
    THisMembers Data;
};
// A HIS patient answer: "code" (absent counts as 0) and the strings of "data".
THisAnswer ParseHisAnswer(const QString& text);
// A queue list: the string members of each element of "data"; false when it does not parse.
bool ParseHisList(const QString& text, std::vector<THisMembers>& list);
