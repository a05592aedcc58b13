/*
 * Draws the analysis part of the report from top to bottom and works out where the chart and the
 * ECG strip go. DrawReportAnalysis first counts the patient rows, and that count shifts the lines
 * below and sets the chart's height. Results come from the shared analysis data and print
 * settings; page brings in the origin, scales, columns and paper speed and takes back the chart's
 * geometry and the speed line. The small text functions turn codes into words and give blank or
 * empty text for a code they do not know.
 */
#include "uReportAnalysis.h"

#include <cstdint>

#include "uAnalysisFile.h"
#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPrintSettings.h"

QString ReportWaveformText(int waveType) {
    static const char* const kTexts[5] = {"平滑", "小波浪", "中波浪", "大波浪", "正弦型"};
    // Just the low byte counts, read as signed: 257 is taken as 1, while 255 becomes -1 and gives
    // the blanks.
    const int code = static_cast<int8_t>(waveType);
    return code >= 1 && code <= 5 ? QString::fromUtf8(kTexts[code - 1]) : QString(6, ' ');
}

QString ReportVerdictText(int testClass) {
    static const char* const kTexts[8] = {"  NST: 有反应",     "  NST: 无反应",     "  NST: 正弦型",     "  NST: 不满意",
                                          "  CST/OCT: 阴性", "  CST/OCT: 阳性", "  CST/OCT: 可疑", "  CST/OCT: 不满意"};
    const int code = static_cast<int8_t>(testClass);
    return code >= 1 && code <= 8 ? QString::fromUtf8(kTexts[code - 1]) : QString();
}

namespace {

// The null result for another method makes both the hint and the title come out empty.
const char* MethodName(int method) {
    return method == kScoreFischer ? "FISCHER"
           : method == kScoreNST   ? "NST"
           : method == kScoreCST   ? "CST"
           : method == kScoreKrebs ? "KREBS"
                                   : nullptr;
}

}  // namespace

QString ReportHintText(int method, int totalScore) {
    const char* name = MethodName(method);
    return name ? QStringLiteral("电脑提示：") + QString::fromUtf8(name) + QStringLiteral("评分 CTG=") +
                      QString::number(totalScore)
                : QString();
}

QString ReportMethodTitle(int method) {
    const char* name = MethodName(method);
    return name ? QString::fromUtf8(name) + QStringLiteral("评分法") : QString();
}

// The caller must have filled page's origin, scales, header columns, sample count, paper speed,
// separation and chart options; they are read here and not checked.
void DrawReportAnalysis(TPageCanvas& c, TAnalysisBlockPage& page, const std::string& conclusionLine1,
                            const std::string& conclusionLine2, int& ecgTop, int& ecgRight) {
    const TPrintSettings& s = PrintSettings();
    const TAnalysisParams& a = analysisParams();
    const bool a4 = s.paperIsA4;
    auto X = [&](double cm) { return Trunc(page.originX + page.dotsPerCmX * cm); };
    auto Y = [&](double cm) { return Trunc(page.originY + page.dotsPerCmY * cm); };
    const double textSize = a4 ? 10 : 8, tableSize = a4 ? 9 : 8;
    c.SetFontSize(textSize);
    c.SetPenColor(Qt::black);

    page.headerLineCount = 0;
    int item = 0;
    std::string text;
    // Eleven cells are enough for ten items and the monitoring time. A miss ends the loop only
    // after cell 2, because that cell is the time and does not depend on the items left.
    for (int i = 0; i <= 10; ++i) {
        const bool found = GetPatientLine3(i, item, page.headerLineCount, text);
        if (found) {
            // item has already moved past the cell's item, so 9 or 10 means a comment line, which
            // starts at the left edge and not in a column.
            const double x = item < 9 ? page.headerColumnCm[i % 3] : 0;
            c.TextOut(X(x), Y(page.headerLineCount * 0.45 + 0.8), GbkText(text));
        }
        if (!found && i > 2) break;
    }
    const int r = page.headerLineCount;

    const double valueColumns[2][4] = {{0, 4.5, 9.0, 12.0}, {0, 3.5, 7.0, 10.5}};
    const double* vc = valueColumns[a4 ? 0 : 1];
    // With four header rows the two value lines lie at 4 x 0.45 + 1.25 = 3.05 cm and at 3.45 cm,
    // and the table's top at 4.25 cm.
    const int row1 = Y(r * 0.45 + 1.25), row2 = Y(r * 0.45 + 1.65);
    c.TextOut(X(vc[0]), row1, QStringLiteral("监护时长：") + MinutesSecondsText(page.sampleCount));
    c.TextOut(X(vc[1]), row1, QStringLiteral("分析开始：") + MinutesSecondsText(a.analysisStart));
    // Integer division drops the units digit of the method code: 23 would print as 20 minutes.
    c.TextOut(X(vc[2]), row1, QStringLiteral("分析时间：%1分钟").arg(a.scoreMethod / 10 * 10));
    c.TextOut(X(vc[3]), row1, (a4 ? QStringLiteral("短 变 异：") : QStringLiteral("短变异：")) +
                                  FormatFloat2(a.shortTermVariability) + QStringLiteral(" 毫秒"));
    c.TextOut(X(vc[0]), row2, QStringLiteral("宫缩次数：%1 次").arg(a.contractionCount));
    c.TextOut(X(vc[1]), row2, QStringLiteral("宫缩强度：%1 ％").arg(a.contractionIntensity));
    c.TextOut(X(vc[2]), row2, QStringLiteral("间隔时间：%1 分").arg(a.contractionInterval));
    c.TextOut(X(vc[3]), row2, QStringLiteral("持续时间：%1 秒").arg(a.contractionDuration));

    // The score table.
    const int h = Trunc(0.4 * page.dotsPerCmY);
    const int y0 = Y(r * 0.45 + 2.45);
    const double columnsCm[2][6] = {{1.5, 3.2, 5.4, 8.7, 10.8, 13.5}, {0.7, 2.4, 4.6, 7.9, 10.0, 12.7}};
    const double* cc = columnsCm[a4 ? 0 : 1];
    int col[6];
    for (int k = 0; k < 6; ++k) col[k] = X(cc[k]);
    const int left = X(a4 ? 1.3 : 0.5), right = X(a4 ? 15.3 : 14.5);
    // Eight rules bound seven rows, the heading and six criteria. h is truncated once and then
    // multiplied, so the rows are equally high and the verticals, 7 * h long, end exactly on the
    // last rule.
    for (int k = 0; k <= 7; ++k) c.Line(left, y0 + k * h, right, y0 + k * h);
    for (int k = 0; k < 6; ++k) {
        // Each vertical stands 0.2 cm left of its column's text; the first one falls on the left
        // edge (1.5 - 0.2 = 1.3 cm on A4, 0.7 - 0.2 = 0.5 cm otherwise).
        const int x = X(cc[k] - 0.2);
        c.Line(x, y0, x, y0 + 7 * h);
    }
    c.Line(right, y0, right, y0 + 7 * h);
    c.SetFontSize(tableSize);
    const int textTop = Trunc(y0 + 0.05 * page.dotsPerCmY);
    auto Cell = [&](int column, int row, const QString& t) { c.TextOut(col[column], textTop + row * h, t); };
    static const char* const kChannels[3] = {"胎 心 一", "胎 心 二", "胎 心 三"};
    Cell(0, 0, a.fhrChannel >= 1 && a.fhrChannel <= 3 ? QString::fromUtf8(kChannels[a.fhrChannel - 1]) : QStringLiteral("  项目"));
    Cell(1, 0, QStringLiteral("   0 分"));
    Cell(2, 0, QStringLiteral("      1 分"));
    Cell(3, 0, QStringLiteral("   2 分"));
    Cell(4, 0, QStringLiteral("  本例结果"));
    Cell(5, 0, QStringLiteral("   得分"));
    const auto rows = ScoreCriteriaRows(a.scoreMethod, "   >=2");
    for (int k = 1; k <= 6; ++k) {
        const TScoreCriteria& row = rows[k - 1];
        // A row without a criterion stays empty, but its rules are already drawn, so the table
        // keeps its height for every method.
        if (!row.item) continue;
        Cell(0, k, QString::fromUtf8(row.item));
        for (int p = 0; p < 3; ++p) Cell(1 + p, k, QString::fromUtf8(row.points[p]));
        Cell(4, k, QString(k == 1 ? 5 : 6, ' ') + QString::number(ScoreRowValue(a.scoreMethod, k)));
        Cell(5, k, QStringLiteral("    ") + QString::number(ScoreRowScoreItem(a.scoreMethod, k)));
    }
    // One row height and 0.05 cm above the table; the method title, the disclaimer and the
    // deceleration counts share this line.
    const int above = Trunc(y0 - h - 0.05 * page.dotsPerCmY);
    const int labelX = Trunc(col[0] - 0.2 * page.dotsPerCmX);
    c.TextOut(labelX, above, ReportMethodTitle(a.scoreMethod));

    c.SetFontSize(textSize);
    c.SetFontColor(Qt::red);
    c.TextOut(X(3.7), above, QStringLiteral("注意：电脑分析结果仅供参考。"));
    // Back to black, or the texts that follow would print red too.
    c.SetFontColor(Qt::black);
    c.TextOut(X(9.0), above, QStringLiteral("ED：%1     LD：%2     VD：%3").arg(a.earlyDecels).arg(a.lateDecels).arg(a.variableDecels));

    // The lines under the table follow at steps of h: hint and verdict, two conclusion lines, then
    // the speed line at hint + 3 * h.
    const int hint = Trunc(y0 + 7 * h + 0.05 * page.dotsPerCmY);
    c.TextOut(labelX, hint, ReportHintText(a.scoreMethod, a.totalScore));
    c.TextOut(X(a4 ? 6.7 : 5.7), hint,
              QStringLiteral("波型: ") + ReportWaveformText(analysisResult().waveType) +
                  ReportVerdictText(analysisResult().testClass));
    c.TextOut(X(a4 ? 13.0 : 11.5), hint, QStringLiteral("医生评分："));
    c.TextOut(labelX, hint + h, QStringLiteral("诊    断：") + GbkText(conclusionLine1));
    c.TextOut(labelX, hint + 2 * h, QString(10, ' ') + GbkText(conclusionLine2));
    const int y = hint + 3 * h;

    const bool withEcg = s.ecgStripShown && s.ECGSpeed >= 0;
    // The term (5 - r) * 0.45 gives back the height of unused header rows. Everything above moves
    // down 0.45 cm per row, so the chart's bottom stays put apart from rounding: with r = 4 on A4
    // with ECG the height is 0.45 + 10.5 = 10.95 cm.
    page.fhrHeightPx = Trunc(page.dotsPerCmY * ((5 - r) * 0.45 + (withEcg ? (a4 ? 10.5 : 7.0) : (a4 ? 15.3 : 11.8))));
    page.fhrTopBpm = page.fhrScale50 ? 210 : 240;
    page.fhrBottomBpm = page.fhrScale50 ? 50 : 30;
    // units is the number of scale units the whole height is shared among, so fhrScale is device
    // dots per unit: a height of 700 over 350 units gives 2.
    const int units = s.ecgStripShown ? (page.fhrScale50 ? 350 : 380)
                      : page.singleFhrArea ? (page.fhrScale50 ? 300 : 350)
                                           : (page.fhrScale50 ? 490 : 590);
    page.fhrScale = page.fhrHeightPx * 1.0 / units;
    page.fhrTopY = Trunc(y + 0.9 * page.dotsPerCmY);

    page.speedLine = ReportSpeedLine(page);
    c.TextOut(X(0), y, page.speedLine);
    ecgTop = -1;
    // ecgRight is left untouched when there is no strip, so the caller must look at ecgTop first.
    if (s.ecgStripShown && s.ECGSpeed >= 0) {
        // The chart starts 0.9 cm below y and the strip 1.2 cm below y plus the chart's height,
        // which leaves 0.3 cm between them.
        ecgTop = Trunc(y + page.fhrHeightPx + 1.2 * page.dotsPerCmY);
        ecgRight = Trunc(page.originX + page.traceLengthCm[page.paperSpeed] * page.dotsPerCmX);
    }
}

QString ReportSpeedLine(const TAnalysisBlockPage& page) {
    const TPrintSettings& s = PrintSettings();
    const QString speed = SpeedText(page.speedCmPerMin[page.paperSpeed]);
    if (!s.ecgStripShown)
        return QStringLiteral("走纸速度:") + page.separation + speed + QStringLiteral("厘米/分钟 ") +
               QStringLiteral("             签名：                   日 期：");
    static const char* const kEcgSpeeds[5] = {"100毫米/秒", "50毫米/秒", "25毫米/秒", "12.5毫米/秒", "9毫米/秒"};
    QString line = QStringLiteral("走纸速度:") + speed + QStringLiteral("厘米/分钟 ") + page.separation;
    // The range check guards the table of five; another speed just leaves this part out of the
    // line.
    if (s.ECGSpeed >= 0 && s.ECGSpeed <= 4) line += QStringLiteral("心电走纸速度:") + QString::fromUtf8(kEcgSpeeds[s.ECGSpeed]);
    return line + QStringLiteral("    ") + QStringLiteral(" 签名：        日 期：");
}
