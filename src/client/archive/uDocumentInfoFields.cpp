#include "uDocumentInfoFields.h"

#include <cmath>

#include "uBedDocument.h"

int DocInfoAgeYears(TDateTime birthday, TDateTime happenTime) {
    return TBedDocument::SafeTrunc(std::fabs(happenTime - birthday) / 365.25);
}

bool DocInfoAgeShown(int years) { return years >= 1 && years <= 99; }

TGestationFields GestationFields(int days) {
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
    const int rest = minutes * 75 - points;
    QString text = QString::number(rest / 75) + minuteWord;
    const int seconds = (rest % 75) * 60 / 75;
    if (seconds != 0) text += QString::number(seconds) + secondWord;
    return text;
}
