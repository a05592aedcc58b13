/*
 * Works out display texts from plain values and checks a birth day against its month; the
 * functions share no state, and the day check relies on the leap-year test for February.
 */
#include "uDocumentInfoFields.h"


TGestationFields GestationFields(int days) {
    // 270 days give Weeks "38" and Days "+4"; 266 days give "38" and "0".
    TGestationFields fields;
    const int weeks = days / 7;
    if (weeks != 0) fields.Weeks = QString::number(weeks);
    const int extra = days % 7;
    fields.Days = extra != 0 ? QStringLiteral("+%1").arg(extra) : QStringLiteral("0");
    return fields;
}

TGpFields SplitGp(const QString& gp) {
    const int slash = gp.indexOf(QLatin1Char('/'));
    if (slash < 0) return {};
    return {gp.left(slash), gp.mid(slash + 1)};
}

QString RemainingTimeText(int minutes, int points, const QString& minuteWord, const QString& secondWord) {
    if (minutes <= 0 || points >= minutes * 75) return {};
    // A minute counts as 75 points: 20 minutes at 1000 points leave 500, which is 6 minutes, and
    // the 50 points over become 50 * 60 / 75 = 40 seconds.
    const int rest = minutes * 75 - points;
    QString text = QString::number(rest / 75) + minuteWord;
    const int seconds = (rest % 75) * 60 / 75;
    if (seconds != 0) text += QString::number(seconds) + secondWord;
    return text;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool BirthDayFits(const QString& year, const QString& month, int day) {
    if (day < 1 || day > 31) return false;
    bool yearOk = false, monthOk = false;
    const int y = year.toInt(&yearOk);
    const int m = month.toInt(&monthOk);
    if (!yearOk || !monthOk) return true;
    switch (m) {
        case 4:
        case 6:
        case 9:
        case 11:
            return day <= 30;
        case 2:
            return day <= (IsLeapYear(y) ? 29 : 28);
        default:
            return true;
    }
}
