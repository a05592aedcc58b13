#pragma once
// The three-category report's page plan and its texts as plain functions:
// trace scale, minutes per strip and continuation pages of a window, the
// templates of the first and the continuation pages, and the texts of the
// variables that are worked out rather than copied from the form.
#include <QString>

namespace ThreeAnalyse {

// The window-length choice: RadioButton20, RadioButton28, RadioButton9, RadioButton10.
enum TLengthChoice { lc20, lc30, lc60, lcManual, lcNone };

struct TReportPlan {
    bool Valid = false;   // false: no length case applies ("请选择分析区间")
    double Scale = 0;     // trace cm per minute
    int Minutes = 0;      // minutes per strip (0: the whole window in one strip)
    int Continuations = 0;
    bool Twins = false;   // manual window at 2 cm/min: the "_Two" templates
    bool Figo = false;
    bool Manual = false;
};

// paperSpeed must be 1-3 (the caller replaces any other value).
TReportPlan PlanReport(TLengthChoice length, int samples, int paperSpeed, bool figo);
// Where continuation page index (from 0) starts, in minutes after the window's start.
int ContinuationOffset(const TReportPlan& plan, int index);

// Template file names in fr3/.
QString FirstPageTemplate(bool nst, bool figo, int figoLanguage, bool twoCmManual);
QString ContinuationTemplate(bool figo, int figoLanguage, bool twoCmManual);

// "[Age]": whole years between the dates, " " at 100 or more (an empty birthday is day 0).
QString ReportAgeText(double birthday, double happenTime);
// "[Yz]": weeks, "+" and days of the pregnancy; empty under one week or without a date.
QString GestationText(double lastMenses, double happenTime);
// "[UCI]" and "[UCD]" from the form's texts and the statistics in samples.
QString IntervalText(const QString& meanMinutes, int avg, int min, int max);
QString DurationText(const QString& meanSeconds, int min, int max);

}  // namespace ThreeAnalyse
