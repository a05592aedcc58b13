#pragma once
// The display texts of the archive's patient and record lists: monitoring
// time, gestational age, age, cloud and upload state. Pure functions of the
// values, so every list and the information line show the same.
#include <QString>

#include "uDateTime.h"

struct TDurationWords {
    QString Hours = QStringLiteral("小时");
    QString Minutes = QStringLiteral("分钟");
    QString Second = QStringLiteral("秒");
};

// Hours, minutes and seconds, each only when above 0; "0" when all are 0.
QString DurationText(int seconds, const TDurationWords& words);
// A record's points (0.8 s each) as its monitoring time.
QString MonitorDotsText(int points, const TDurationWords& words);
// Whole days from one time to the other, either order.
int WholeDaysBetween(TDateTime from, TDateTime to);
// The list's gestational age: weeks (none when 0), then "+" and the days
// when there are any ("38+2", "40", "+3").
QString GestationListText(TDateTime lastMenses, TDateTime at);
// The information line's: weeks "+" days for 1 to 364 days, else empty.
QString GestationInfoText(TDateTime lastMenses, TDateTime at);
// Age in years of 365.25 days, shown from 1 to 99 (empty otherwise).
QString AgeText(TDateTime birthday, TDateTime at);
// The paper speed of the information line: "1cm/min" … "3cm/min".
QString PaperSpeedText(int speed);
