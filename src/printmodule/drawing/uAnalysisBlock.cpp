/*
 * Draws the analysis part of a printed page: patient header, score table, measured values,
 * conclusion and the paper speed line. A TAnalysisBlockForm from LandscapeAnalysisForm or
 * SimpleAnalysisForm tells the page kinds apart, while the figures come from the shared analysis
 * parameters and results. DrawAnalysisBlock lays the parts out from top to bottom, each placed by
 * the height of the header before it. It also writes the header line count, the speed line and the
 * chart's top into the page, and for landscape pages the FHR scale as well.
 */
#include "uAnalysisBlock.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "uAnalysisFile.h"
#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

// Rows a method does not use keep a null item, and DrawAnalysisBlock skips them; an unknown method
// is left with the baseline row alone. The row order must match ScoreRowValue, which supplies the
// measured value for the same row.
std::array<TScoreCriteria, 6> ScoreCriteriaRows(int method, const char* krebsNoDecelText) {
    std::array<TScoreCriteria, 6> rows{};
    rows[0] = method == kScoreNST ? TScoreCriteria{"心率基线", {"   <100   ", " 100-109, >160 ", " 110-160"}}
                                  : TScoreCriteria{"心率基线", {"<100, >180", "100-109,161-180", " 110-160"}};
    switch (method) {
    case kScoreNST:
        rows[1] = {"摆动振幅", {"    <5   ", "    5-9, >30   ", "  10-30 "}};
        rows[2] = {"加速时间", {"   <10\"  ", "    10\"-14\"  ", "  >14\" "}};
        rows[3] = {"加速幅度", {"   <10   ", "    10-14   ", "  >14   "}};
        rows[4] = {"胎动次数", {"    无   ", "    1-2    ", "  >2    "}};
        break;
    case kScoreCST:
        rows[1] = {"摆动振幅", {"    <5   ", "    5-9, >30   ", "  10-30 "}};
        rows[2] = {"摆动频率", {"    <2  ", "      2-6   ", "   >6 "}};
        rows[3] = {"  加速", {"    无   ", "    周期性   ", " 散在性 "}};
        rows[4] = {"  减速", {"晚期+其他", "     变异", "   无"}};
        break;
    case kScoreKrebs:
        rows[1] = {"振幅变异", {"    <5   ", "    5-9, >25   ", "  10-25 "}};
        rows[2] = {"周期变异", {"    <3   ", "      3-6   ", "   >6 "}};
        rows[3] = {"  加速", {"    无   ", "      1-4", "   >4"}};
        rows[4] = {"  减速", {krebsNoDecelText, "       1", " 无, ED"}};
        rows[5] = {"  胎动", {"    0", "      1-4", "   >4"}};
        break;
    case kScoreFischer:
        rows[1] = {"振幅变异", {"    <5   ", "    5-9, >30   ", "  10-30 "}};
        rows[2] = {"周期变异", {"    <2   ", "      2-6   ", "   >6"}};
        rows[3] = {"  加速", {"    无   ", "      1-4", "   >4"}};
        rows[4] = {"  减速", {"    LD", "      VD", " 无,其它"}};
        break;
    default:
        break;
    }
    return rows;
}

// Rows count from 1. NST shows duration and height of accelerations and the movements in rows 3 to
// 5, where the other methods show frequency, accelerations and decelerations. Row 6 falls to the
// default.
int ScoreRowValue(int method, int row) {
    const TAnalysisParams& a = analysisParams();
    switch (row) {
    case 1: return a.baseline;
    case 2: return a.amplitude;
    case 3: return method == kScoreNST ? a.accelDuration : a.frequency;
    case 4: return method == kScoreNST ? a.accelAmplitude : a.accelerations;
    case 5: return method == kScoreNST ? a.fetalMovements : a.decelerations;
    default: return a.fetalMovements;
    }
}

int ScoreRowScoreItem(int, int row) {
    // The stored scores are in another order than the table rows: rows 2 and 3 read items 2 and 1,
    // rows 4 to 6 read items 3 to 5. A row outside 1 to 6 reads item 0, like row 1.
    static const int kItems[7] = {0, 0, 2, 1, 3, 4, 5};
    return scoreItems()[kItems[row >= 1 && row <= 6 ? row : 0]];
}

QString MinutesSecondsText(int samples) {
    // 75 samples make a minute, and a rest of r samples lasts r * 4 / 5 seconds: 100 samples give
    // 1 minute and 20 seconds.
    return QStringLiteral("%1分%2秒").arg(samples / 75).arg(samples % 75 * 4 / 5);
}

QString WaveformText(int waveType) {
    static const char* const kTexts[5] = {"波型：平滑", "波型：小波浪", "波型：中波浪", "波型：大波浪", "波型：正弦型"};
    // Just the low byte counts, read as signed, so 255 becomes -1 and gives the blank text like
    // other codes outside 1 to 5.
    const int code = static_cast<int8_t>(waveType);
    return code >= 1 && code <= 5 ? QString::fromUtf8(kTexts[code - 1]) : QStringLiteral("波型：      ");
}

QString VerdictText(int testClass) {
    static const char* const kTexts[8] = {"NST：有反应",   "NST：无反应",   "NST：正弦型",   "NST：不满意",
                                          "CST/OCT：阴性", "CST/OCT：阳性", "CST/OCT：可疑", "CST/OCT：不满意"};
    const int code = static_cast<int8_t>(testClass);
    return code >= 1 && code <= 8 ? QString::fromUtf8(kTexts[code - 1]) : QStringLiteral("试验结果：    ");
}

QString TotalScoreText(int method, int totalScore) {
    const char* name = method == kScoreFischer ? "FISCHER"
                       : method == kScoreNST   ? "NST"
                       : method == kScoreCST   ? "CST"
                       : method == kScoreKrebs ? "KREBS"
                                               : nullptr;
    // An unknown method gives an empty text, so its place on the page stays blank.
    return name ? QString::fromUtf8(name) + QStringLiteral("评分 得分=") + QString::number(totalScore) : QString();
}

QString FormatFloat2(double value) {
    // Rounds halves away from zero on the magnitude and then restores the sign: 0.125 becomes 0.13
    // and -0.125 becomes -0.13. Plain formatting could round such halves to the even digit.
    const double rounded = std::copysign(std::floor(std::fabs(value) * 100 + 0.5), value) / 100;
    return QString::number(rounded, 'f', 2);
}

TAnalysisBlockForm LandscapeAnalysisForm() { return TAnalysisBlockForm{}; }

// Form 1 has a single diagnosis line and carries the page mark in its speed line; form 3 takes one
// more item below the header columns and leaves out the separation text.
TAnalysisBlockForm SimpleAnalysisForm(int form) {
    TAnalysisBlockForm f;
    f.columnItemsBelow = form == 3 ? 10 : 9;
    f.krebsNoDecelText = "   >=2";
    f.remarksLines = form != 1;
    f.speedLabel = QStringLiteral("走纸速度:");
    f.secondsPerSquare = {60, 30, 20, 10, 15};
    f.simpleScaledTexts = true;
    f.pageMark = form == 1;
    f.separationText = form != 3;
    f.landscape = false;
    f.chartTopCm = 7.55;
    return f;
}

namespace {

// At speeds 3 and 4 the trace is squeezed to the sheet, so the text adds the ratio to the nominal
// length: a landscape trace of 20 cm at speed 3 gives 20 * 100 / 40 = 50 percent.
QString ScaledSpeedText(const TAnalysisBlockForm& form, const TAnalysisBlockPage& page) {
    switch (page.paperSpeed) {
    case 0: return QStringLiteral("1厘米/分");
    case 1: return QStringLiteral("2厘米/分");
    case 2: return QStringLiteral("3厘米/分");
    case 3:
        return form.simpleScaledTexts ? QStringLiteral("3厘米/分 比例:%1％").arg(page.traceLengthCm[3] * 100 / 30)
                                      : QStringLiteral("2厘米/分 比例：%1％").arg(page.traceLengthCm[3] * 100 / 40);
    default:
        return form.simpleScaledTexts ? QStringLiteral("2厘米/分 比例:%1％").arg(page.traceLengthCm[4] * 100 / 30)
                                      : QStringLiteral("1厘米/分 比例：%1％").arg(page.traceLengthCm[4] * 100 / 30);
    }
}

}  // namespace

// The grid style decides how speed is worded: 1 as seconds per square, 2 as nominal speed with
// ratio, anything else as centimetres per minute. A paper speed outside 0 to 4 is read as 0 to
// stay inside the tables. The ECG speed follows on landscape pages with the strip shown.
QString PaperSpeedLine(const TAnalysisBlockForm& form, const TAnalysisBlockPage& page) {
    const TPrintSettings& s = PrintSettings();
    const bool ecg = form.landscape && s.ecgStripShown;
    const QString sep = form.separationText ? page.separation : QString();
    const int tag = page.paperSpeed >= 0 && page.paperSpeed <= 4 ? page.paperSpeed : 0;
    QString line = form.speedLabel;
    if (page.gridStyle == 1) {
        line += QString::number(form.secondsPerSquare[tag]) + (ecg ? QStringLiteral("秒/格 ") : QStringLiteral("秒/格")) + sep;
    } else if (page.gridStyle == 2) {
        line += ScaledSpeedText(form, page) + (form.landscape ? QStringLiteral(" ") : QString()) + sep;
    } else {
        line += SpeedText(page.speedCmPerMin[tag]) + (ecg ? QStringLiteral("厘米/分钟 ") : QStringLiteral("厘米/分钟")) + sep;
    }
    static const char* const kEcgSpeeds[5] = {"100毫米/秒", "50毫米/秒", "25毫米/秒", "12.5毫米/秒", "9毫米/秒"};
    if (ecg && s.ECGSpeed >= 0 && s.ECGSpeed <= 4)
        line += QStringLiteral("心电走纸速度:") + QString::fromUtf8(kEcgSpeeds[s.ECGSpeed]);
    if (form.pageMark) line += PageMarkText(page.currentPage, page.pageCount);
    return line;
}

QString PageMarkText(int currentPage, int pageCount) {
    // currentPage counts from 0, the printed number from 1.
    return QStringLiteral("   第%1页 共%2页").arg(currentPage + 1).arg(pageCount);
}

// The page is both input and output: origin, resolution and column positions are read, while the
// header line count, speed line and chart geometry are left in it for the caller.
void DrawAnalysisBlock(TPageCanvas& c, const TAnalysisBlockForm& form, TAnalysisBlockPage& page) {
    const TPrintSettings& s = PrintSettings();
    const TAnalysisParams& a = analysisParams();
    const bool a4 = s.paperIsA4;
    // Centimetres from the page origin, cut to whole dots.
    auto X = [&](double cm) { return Trunc(page.originX + page.dotsPerCmX * cm); };
    auto Y = [&](double cm) { return Trunc(page.originY + page.dotsPerCmY * cm); };
    c.SetFontSize(9);

    // Has to come first, because each header line moves all that follows down by 0.45 cm. With 4
    // lines the table starts at 4 * 0.45 + 1.25 = 3.05 cm.
    page.headerLineCount = DrawPatientHeaderCells(c, page.originX, page.originY, page.dotsPerCmX, page.dotsPerCmY,
                                                  page.headerColumnCm, form.columnItemsBelow);
    const int r = page.headerLineCount;

    // The score table: 7 rows of h, columns c0..c5, 14 cm wide.
    const int h = Trunc(0.4 * page.dotsPerCmY);
    const int y0 = Y(r * 0.45 + 1.25);
    static const double kColumnsCm[6] = {0.2, 1.9, 4.1, 7.4, 9.5, 12.2};
    int col[6];
    for (int k = 0; k < 6; ++k) col[k] = X(kColumnsCm[k]);
    const int right = X(14);
    // Eight lines bound the heading and six score rows. Lines and texts both step by the same
    // whole h, so they cannot drift apart through rounding.
    for (int k = 0; k <= 7; ++k) c.Line(page.originX, y0 + k * h, right, y0 + k * h);
    for (int k = 0; k < 6; ++k) {
        // The rules stand 0.2 cm left of the text columns, which puts the first one at the page
        // origin.
        const int x = Trunc(col[k] - 0.2 * page.dotsPerCmX);
        c.Line(x, y0, x, y0 + 7 * h);
    }
    c.Line(right, y0, right, y0 + 7 * h);

    const int textTop = Trunc(y0 + 0.05 * page.dotsPerCmY);
    auto Cell = [&](int column, int row, const QString& t) { c.TextOut(col[column], textTop + row * h, t); };
    static const char* const kChannels[3] = {"胎 心 一", "胎 心 二", "胎 心 三"};
    Cell(0, 0, a.fhrChannel >= 1 && a.fhrChannel <= 3 ? QString::fromUtf8(kChannels[a.fhrChannel - 1]) : QStringLiteral("  项目"));
    Cell(1, 0, QStringLiteral("   0 分"));
    Cell(2, 0, QStringLiteral("      1 分"));
    Cell(3, 0, QStringLiteral("   2 分"));
    Cell(4, 0, QStringLiteral("  本例结果"));
    Cell(5, 0, QStringLiteral("   得分"));
    const auto rows = ScoreCriteriaRows(a.scoreMethod, form.krebsNoDecelText);
    for (int k = 1; k <= 6; ++k) {
        const TScoreCriteria& row = rows[k - 1];
        if (!row.item) continue;
        Cell(0, k, QString::fromUtf8(row.item));
        for (int p = 0; p < 3; ++p) Cell(1 + p, k, QString::fromUtf8(row.points[p]));
        // The baseline gets one space less than the other values, keeping its usual three digits
        // in line with their two.
        Cell(4, k, QString(k == 1 ? 5 : 6, ' ') + QString::number(ScoreRowValue(a.scoreMethod, k)));
        Cell(5, k, QStringLiteral("    ") + QString::number(ScoreRowScoreItem(a.scoreMethod, k)));
    }

    // The measured values to the table's right.
    const int c6 = X(a4 ? 16 : 15), c7 = X(a4 ? 21 : 19);
    auto Value = [&](int x, int line, const QString& t) { c.TextOut(x, y0 + line * h, t); };
    Value(c6, 0, QStringLiteral("监护时长：") + MinutesSecondsText(page.sampleCount));
    Value(c7, 0, QStringLiteral("分析开始：") + MinutesSecondsText(a.analysisStart));
    // The minutes come from the method's code with its last digit dropped: 21 would print 20.
    Value(c6, 1, QStringLiteral("分析时间：%1分钟").arg(a.scoreMethod / 10 * 10));
    Value(c7, 1, QStringLiteral("短 变 异：") + FormatFloat2(a.shortTermVariability) + QStringLiteral(" 毫秒"));
    Value(c6, 2, QStringLiteral("宫缩次数：%1 次").arg(a.contractionCount));
    Value(c7, 2, QStringLiteral("宫缩强度：%1 ％").arg(a.contractionIntensity));
    Value(c6, 3, QStringLiteral("间隔时间：%1 分").arg(a.contractionInterval));
    Value(c7, 3, QStringLiteral("持续时间：%1 秒").arg(a.contractionDuration));
    Value(c6, 4, WaveformText(analysisResult().waveType));
    Value(c7, 4, VerdictText(analysisResult().testClass));
    Value(c6, 5, QStringLiteral("ED：%1  LD：%2  VD：%3").arg(a.earlyDecels).arg(a.lateDecels).arg(a.variableDecels));
    Value(c7, 5, TotalScoreText(a.scoreMethod, a.totalScore));
    Value(c7, 6, QStringLiteral("医生评分："));
    c.SetFontColor(Qt::red);
    Value(c6, 6, a4 ? QStringLiteral("注意：电脑分析结果仅供参考。") : QStringLiteral("注意:电脑分析仅供参考。"));
    // The colour stays set on the canvas, so black must return before the conclusion is written.
    c.SetFontColor(Qt::black);

    // The conclusion in one line as stored, the signature or result field.
    const QString conclusion =
        GbkText(FieldBytes(analysisResult().conclusion, sizeof analysisResult().conclusion));
    const int y1 = Trunc(y0 + 7 * h + 0.1 * page.dotsPerCmY);
    int y2 = y1 + h;
    const int signX = X(a4 ? 19 : 15);
    // Both branches leave y2 on the signature row, which the speed line shares at the left: two
    // rows below y1 with a remarks line, one without.
    if (form.remarksLines) {
        c.TextOut(X(0), y1, QStringLiteral("分析备注：") + conclusion);
        c.TextOut(X(0), y1 + h, QStringLiteral("诊    断："));
        y2 = y1 + 2 * h;
        c.SetFontSize(9);
        c.TextOut(signX, y2, QStringLiteral("诊断结果：") + QString(30, ' ') + QStringLiteral("日 期："));
    } else {
        c.TextOut(X(0), y1, QStringLiteral("诊    断：") + conclusion);
        c.SetFontSize(9);
        c.TextOut(signX, y2, QStringLiteral("签名：               日 期："));
    }

    if (form.landscape) {
        const bool ecg = s.ecgStripShown;
        // The ECG strip takes 4.25 cm from the chart on either paper size: 10.75 to 6.5 cm on A4,
        // 7.75 to 3.5 cm otherwise.
        page.fhrHeightPx = Trunc(page.dotsPerCmY * (ecg && s.ECGSpeed >= 0 ? (a4 ? 6.5 : 3.5) : (a4 ? 10.75 : 7.75)));
        page.fhrTopBpm = page.fhrScale50 ? 210 : 240;
        page.fhrBottomBpm = page.fhrScale50 ? 50 : 30;
        const int units = !ecg ? (page.fhrScale50 ? (page.singleFhrArea ? 300 : 490) : (page.singleFhrArea ? 350 : 590))
                               : (page.fhrScale50 ? (page.singleFhrArea ? 350 : 590) : (page.singleFhrArea ? 380 : 650));
        // Dots per unit of the vertical scale: 1200 dots over 300 units give 4.
        page.fhrScale = page.fhrHeightPx * 1.0 / units;
    }
    page.speedLine = PaperSpeedLine(form, page);
    c.TextOut(X(0), y2, page.speedLine);
    // chartTopCm holds for a header of 4 lines, and each line fewer lifts the chart by 0.45 cm.
    // The simple form's 7.55 becomes 7.10 with 3 lines, so the distance to the table above stays
    // 4.5 cm.
    page.fhrTopY = Y(form.chartTopCm - (4 - r) * 0.45);
}
