/*
 * Holds the text and date rules of the HIS import as plain functions without shared state. The
 * JSON parsers reduce an answer to maps of its string members, from which the editor fills its
 * fields. The identifiers among those then go into a search condition, while the birthday and
 * gestational age are converted for storing. Unusable input comes back as an empty text, no value
 * or an unparsed answer, so callers must check before they write.
 */
#include "uDocumentInfoHisFields.h"

#include <QStringList>
#include <cmath>

#include "uLog.h"
#include "uWebJson.h"

namespace {

THisMembers StringMembers(const Json::Value& object) {
    THisMembers members;
    if (!object.isObject()) return members;
    for (const std::string& name : object.getMemberNames()) {
        // A null member is left out silently, while a number or an object is left out with a
        // warning; callers see both as absent.
        std::string text;
        if (WebJsonText(object, name.c_str(), text))
            members[QString::fromStdString(name)] = QString::fromStdString(text);
        else if (!object[name].isNull())
            KV_LOG_WARN("TFrmDocumentInfo", "HIS member \"%s\" is no text: taken as absent", name.c_str());
    }
    return members;
}

}  // namespace

QString HisConditionTerm(const QString& column, const QString& value, bool first) {
    QString quoted = value;
    // Doubling keeps a quote inside the literal: O'Neil becomes 'O''Neil'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    // Later terms bring their own " or a.", so two terms join to phone='1' or a.social_id='2'.
    return (first ? QString() : QStringLiteral(" or a.")) + column + QStringLiteral("='") + quoted +
           QLatin1Char('\'');
}

QString HisPatientCondition(int match, const QString& phone, const QString& socialId, const QString& outpatient,
                            const QString& inpatient, const QString& patientId) {
    switch (match) {
        case 0:
            // A phone alone is not searched by; it only widens a search that has a social id.
            if (socialId.isEmpty()) return {};
            if (!phone.isEmpty())
                return HisConditionTerm(QStringLiteral("phone"), phone, true) +
                       HisConditionTerm(QStringLiteral("social_id"), socialId, false);
            return HisConditionTerm(QStringLiteral("social_id"), socialId, true);
        case 1:
            if (!outpatient.isEmpty() && !inpatient.isEmpty())
                return HisConditionTerm(QStringLiteral("outpatient_id"), outpatient, true) +
                       HisConditionTerm(QStringLiteral("inpatient_id"), inpatient, false);
            if (!outpatient.isEmpty()) return HisConditionTerm(QStringLiteral("outpatient_id"), outpatient, true);
            if (!inpatient.isEmpty()) return HisConditionTerm(QStringLiteral("inpatient_id"), inpatient, true);
            return {};
        case 2:
            return patientId.isEmpty() ? QString() : HisConditionTerm(QStringLiteral("p_HIS_id"), patientId, true);
        default:
            return {};
    }
}

std::optional<TDateTime> HisLastMenses(const QString& gestationalAge, TDateTime happen) {
    const int plus = gestationalAge.indexOf(QLatin1Char('+'));
    const QString weeksText = plus < 0 ? gestationalAge : gestationalAge.left(plus);
    const QString daysText = plus < 0 ? QString() : gestationalAge.mid(plus + 1);
    // Without a "+" the days count as valid and zero, so "38" means 38 weeks.
    bool weeksOk = false, daysOk = plus < 0;
    const int weeks = weeksText.trimmed().toInt(&weeksOk);
    const int days = plus < 0 ? 0 : daysText.trimmed().toInt(&daysOk);
    if (!weeksOk || !daysOk || weeks <= 10) return std::nullopt;
    // Dates count in days: "38+2" goes back 268 of them.
    return happen - (weeks * 7 + days);
}

QString HisBirthdayText(const QString& text, bool slashes) {
    QString day = text.left(10);
    if (slashes) day.replace(QLatin1Char('/'), QLatin1Char('-'));
    return day;
}

THisAnswer ParseHisAnswer(const QString& text) {
    THisAnswer answer;
    Json::Value root;
    if (!WebJsonParse(text.toStdString(), root) || !root.isObject()) return answer;
    // Set before the members are read, so an answer without "code" or "data" still counts as
    // parsed, with code 0 and an empty map.
    answer.Parsed = true;
    std::int64_t code = 0;
    if (WebJsonInteger(root, "code", code)) answer.Code = code;
    answer.Data = StringMembers(root["data"]);
    return answer;
}

bool ParseHisList(const QString& text, std::vector<THisMembers>& list) {
    Json::Value root;
    if (!WebJsonParse(text.toStdString(), root) || !root.isObject()) return false;
    // Cleared only after a successful parse, so a bad answer leaves the caller's list alone. A
    // "data" that is no array gives an empty list and true.
    list.clear();
    const Json::Value& data = root["data"];
    if (data.isArray())
        for (const Json::Value& element : data) list.push_back(StringMembers(element));
    return true;
}
