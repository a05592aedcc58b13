/*
 * Turns sample numbers, paper speed and box width into page counts, start samples and header text,
 * and reads and writes ini numbers. The functions keep no state, and all lengths are in
 * centimetres.
 */
#include "uReportPages.h"

#include <cmath>
#include <cstdlib>

int RangeMinutes(int a, int b) {
    return std::abs((a - b) / kReportSamplesPerMinute);
}

// 20 minutes at 3 cm/min make 60 cm: in 25 cm boxes 60 / 25 + 1 = 3.4, cut to 3 pages. 75 cm
// divides evenly and gives 3, not 4. Zero minutes still give one page.
int ReportPageCount(int minutes, double v, int traceWidth) {
    if (traceWidth <= 0) return 1;
    const double length = minutes * v;
    if (minutes == 0 || static_cast<long long>(length) % traceWidth != 0)
        return static_cast<int>(length / traceWidth + 1);
    return static_cast<int>(length / traceWidth);
}

// Page 2 at 2 cm/min with 25 cm boxes starts 25 * 75 / 2 = 937.5 samples in, so at rangeStart +
// 938.
int PageStartSample(int rangeStart, int traceWidth, double v, int page) {
    if (v <= 0) return rangeStart;
    const double offset = static_cast<double>(traceWidth) * (page - 1) * kReportSamplesPerMinute / v;
    // A whole sample computed as 999.9999… is that sample, not the next.
    return rangeStart + static_cast<int>(std::ceil(offset - 1e-6));
}

int ReportPixelsPerCm(int dpi) {
    return static_cast<int>(dpi * 0.3937007874);
}

QString PaperSpeedText(double v, int templateIndex, int grid2cm, const TReportText& text) {
    QString result = (v > 2 ? QStringLiteral("3") : QString::number(v)) +
                     text(QStringLiteral("centimeter per minute"), QStringLiteral("厘米/分钟"));
    if (v > 1 && v < 2) result = text(QStringLiteral("seconds per grid"), QStringLiteral("10秒/格"));
    // Overrides the speed text above; a grid2cm outside 0 to 3 falls through to it.
    if (templateIndex == 7) {
        switch (grid2cm) {
            case 0: return text(QStringLiteral("10 seconds per grid"), QStringLiteral("10秒/格"));
            case 1: return text(QStringLiteral("15 seconds per grid"), QStringLiteral("15秒/格"));
            case 2: return text(QStringLiteral("20 seconds per grid"), QStringLiteral("20秒/格"));
            case 3: return text(QStringLiteral("30 seconds per grid"), QStringLiteral("30秒/格"));
            default: break;
        }
    }
    return result;
}

double ReportIniNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);  // QString::toDouble is locale-free
    return ok && std::isfinite(value) ? value : 0;
}

QString ReportIniNumberText(double value) {
    return QString::number(value, 'g', 15);
}
