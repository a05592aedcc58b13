/*
 * Turns a window's length and paper speed into a page plan, and raw values into the report's
 * texts, without keeping any state. PlanReport comes first: its strip length and FIGO flag are
 * what ContinuationOffset uses to place each further page. A plan is usable only when Valid is
 * set.
 */
#include "uThreeAnalyseReportPlan.h"

#include <cmath>

#include "uRecordDates.h"

namespace ThreeAnalyse {

namespace {

constexpr int kStripSamples = 2025;  // 27 minutes

// A sample count as whole seconds.
int Seconds(int samples) {
    // A minute has 75 samples, so one sample is 0.8 s. The division drops fractions: 99 samples
    // are 79 s.
    return samples * 60 / 75;
}

}  // namespace

// The fixed lengths need an exact sample count, such as 1500 for 20 minutes; one sample fewer
// leaves the plan invalid.
TReportPlan PlanReport(TLengthChoice length, int samples, int paperSpeed, bool figo) {
    TReportPlan plan;
    plan.Figo = figo;
    if (length == lc20 && samples == 1500) {
        // Stretches the window to the strip's full width: 2025 / 1500 = 1.35.
        plan.Scale = static_cast<double>(kStripSamples) / samples;
        plan.Continuations = figo ? 1 : 0;
    } else if (length == lc30 && samples == 2250) {
        plan.Scale = static_cast<double>(kStripSamples) / samples;
        plan.Continuations = figo ? 1 : 0;
    } else if (length == lc60 && samples == 4500) {
        // Each strip holds a third of the hour, hence the factor 3: 2025 / 4500 * 3 = 1.35.
        plan.Scale = static_cast<double>(kStripSamples) / samples * 3;
        plan.Minutes = 20;
        plan.Continuations = figo ? 3 : 1;
    } else if (length == lcManual && paperSpeed >= 1 && paperSpeed <= 3) {
        const int p = paperSpeed;
        plan.Manual = true;
        plan.Scale = p;
        // Speeds 1, 2 and 3 give strips of 27, 14 and 9 minutes.
        plan.Minutes = p == 2 ? 28 / p : 27 / p;
        plan.Twins = p == 2;
        const int w = samples / 75;
        // FIGO counts strips over the whole window; otherwise the first strip is taken off and two
        // go on each continuation page. For 60 minutes at speed 3, FIGO gets 60 / 9 = 6.67, so 7
        // pages, and the others (60 - 9) / 9 * 0.5 = 2.83, so 3.
        double x = figo ? static_cast<double>(w) / plan.Minutes
                        : static_cast<double>(w - plan.Minutes) / plan.Minutes * 0.5;
        // Rounds up. A window shorter than one strip gives a value between -0.5 and 0, which
        // truncates to no continuation.
        if (std::trunc(x) < x) x += 1;
        plan.Continuations = static_cast<int>(std::trunc(x));
    } else {
        return plan;
    }
    plan.Valid = true;
    return plan;
}

int ContinuationOffset(const TReportPlan& plan, int index) {
    // With 20-minute strips, FIGO pages start at 0, 20 and 40 minutes. Otherwise page 0 starts at
    // 20, after the first page's strip, and page 1 would start at 60.
    return plan.Figo ? index * plan.Minutes : (2 * index + 1) * plan.Minutes;
}

QString FirstPageTemplate(bool nst, bool figo, int figoLanguage, bool twoCmManual) {
    // NST wins over the FIGO flag, and the FIGO first page has no two-centimetre form.
    if (nst) return twoCmManual ? QStringLiteral("NSTAnalyse_Two.fr3") : QStringLiteral("NSTAnalyse.fr3");
    if (figo) return figoLanguage != 0 ? QStringLiteral("FIGO_eng.fr3") : QStringLiteral("FIGO_portu.fr3");
    return twoCmManual ? QStringLiteral("CSTOCTAnalyse_Two.fr3") : QStringLiteral("CSTOCTAnalyse.fr3");
}

QString ContinuationTemplate(bool figo, int figoLanguage, bool twoCmManual) {
    if (!figo) return twoCmManual ? QStringLiteral("AnalyseLine_Two.fr3") : QStringLiteral("AnalyseLine.fr3");
    if (figoLanguage != 0) return twoCmManual ? QStringLiteral("FIGOLine_Two.fr3") : QStringLiteral("FIGOLine.fr3");
    return twoCmManual ? QStringLiteral("FIGOLine_Two_portu.fr3") : QStringLiteral("FIGOLine_portu.fr3");
}

QString ReportAgeText(double birthday, double happenTime) {
    // Whole days divided by 365.25, with the fraction dropped: 11000 days give 30. The order of
    // the dates does not matter.
    const int years = static_cast<int>(std::trunc(std::fabs(happenTime - birthday)) / 365.25);
    return years >= 100 ? QStringLiteral(" ") : QString::number(years);
}

QString GestationText(double lastMenses, double happenTime) {
    if (lastMenses == 0 || happenTime == 0) return {};
    return GestationWeeksText(static_cast<int>(happenTime - lastMenses));
}

QString IntervalText(const QString& meanMinutes, int avg, int min, int max) {
    // The average's minutes come from the form's text and only its seconds from avg: "3" and 262
    // samples (209 s) give "3:29".
    const int a = Seconds(avg), lo = Seconds(min), hi = Seconds(max);
    return meanMinutes + QStringLiteral(":") + QString::number(a % 60) + QStringLiteral("  Min:") +
           QString::number(lo / 60) + QStringLiteral(":") + QString::number(lo % 60) + QStringLiteral("  Max:") +
           QString::number(hi / 60) + QStringLiteral(":") + QString::number(hi % 60);
}

QString DurationText(const QString& meanSeconds, int min, int max) {
    return meanSeconds + QStringLiteral("s") + QStringLiteral("  Min:") + QString::number(Seconds(min)) +
           QStringLiteral("s") + QStringLiteral("  Max:") + QString::number(Seconds(max)) + QStringLiteral("s");
}

}  // namespace ThreeAnalyse
