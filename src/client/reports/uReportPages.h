#pragma once
// The arithmetic of the CTG report's pages, without widgets: the minutes of
// a range, the page count, the first sample of a page, the paper-speed text
// of the page header and the canvas scale.
#include <QString>
#include <functional>

inline constexpr int kReportSamplesPerMinute = 75;

// |(a − b) / 75| in integer division: the whole minutes of a range.
int RangeMinutes(int a, int b);
// Trace pages of minutes at v cm/min in trace boxes of traceWidth cm; a
// template without trace boxes (width 0) gives one page.
int ReportPageCount(int minutes, double v, int traceWidth);
// The first sample of trace page `page` (from 1), rounded up.
int PageStartSample(int rangeStart, int traceWidth, double v, int page);
// Pixels per centimetre of a resolution in dots per inch.
int ReportPixelsPerCm(int dpi);
// The "[PaperSpeed]" text: language texts through text(key, default);
// template index 7 takes the grid text of grid2cm (0 to 3).
using TReportText = std::function<QString(const QString& key, const QString& defaultText)>;
QString PaperSpeedText(double v, int templateIndex, int grid2cm, const TReportText& text);
// A PrintReport.ini number: "." as the decimal point whatever the locale; 0 when no number.
double ReportIniNumber(const QString& text);
// The shortest decimal text of a number with "." ("3", "2.7").
QString ReportIniNumberText(double value);
