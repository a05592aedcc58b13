/*
 * Draws the single sheet in one of two ways, chosen by analysisReport: a filled-in analysis or a
 * blank form for handwriting. Either branch must leave the chart's top and height in the form's
 * fields, because the strip layers and the footer that follow are shared and take their place from
 * them. The maternal ECG strip is drawn inside the branches, before the chart. The strip starts at
 * rangeStart whatever the current page.
 */
#include "uReportSheet.h"

#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"
#include "uReportAnalysis.h"

namespace {

TPageFormRow ReportRow() {
    TPageFormRow row;
    row.caption = QStringLiteral("报告单预览");
    row.geometryRow = 2;
    row.halveLength = false;
    row.wrapWidth = 450;
    row.wrapWidthWithAnalysis = 500;
    row.printHint = QStringLiteral("打印报告单");
    row.analysisPrintHint = QStringLiteral("打印分析报告单");
    row.reportSheet = true;
    row.analysisRead = TPageFormRow::kAnalysisOnCreate;
    row.printerTitle = QStringLiteral("电脑胎儿监护报告");
    row.gridMember = TGridMember::Upright;
    row.eventRightMarginColumns = 15;
    row.ecgCountsPages = false;
    return row;
}

// The blanks are padded with spaces and underscores so that the columns line up in print. The
// count of nine is shared with the drawing loop and with formLineY in the layout.
const char* const kFormLines[9] = {
    "监护时间: ________________分； 心率基线____________次/分；",
    "宫    缩：强度____________％； 持续时间____________秒；",
    "          间隔____________分； 次    数____________次；",
    "胎心反应：加速____________次； 减    速____________次；",
    "          ED____________次；   LD____________次；VD__________次；",
    "波   型：平滑____；小波浪____；中波浪____；大波浪____；正弦型____；",
    "N  S  T：有反应______；无反应______；正弦型_______；不满意______；",
    "CST/OCT：阴  性______；阳  性______；可  疑_______；不满意______；",
    "诊   断：",
};

}  // namespace

TfrmReport::TfrmReport(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, ReportRow(), printer, owner) {}

void TfrmReport::DrawReportForm(TPageCanvas& c) {
    const TPrintSettings& s = PrintSettings();
    const bool a4 = s.paperIsA4;
    c.SetFontSize(a4 ? 12 : 10);
    int item = 0;
    // The member itself serves as the row counter and outlives a drawing, so it must start from 0
    // each time or the second rendering would begin further down.
    headerLineCount = 0;
    std::string text;
    for (int i = 0; i <= 10; ++i) {
        const bool found = GetPatientLine3(i, item, headerLineCount, text);
        if (found) {
            const double x = item < 9 ? headerColumnCm[i % 3] : 0;
            c.TextOut(X(x), Y(headerLineCount * 0.45 + 0.8), GbkText(text));
        }
        if (!found && i > 2) break;
    }
    const int r = headerLineCount;
    // All positions below are for six header rows, and lift moves them up by 0.45 cm for each row
    // fewer. The one chart gains the whole lift, so its lower end does not move: on A4 without
    // ECG, 6 rows give a top of 11.7 cm and a height of 12.4 cm, 4 rows give 10.8 and 13.3 cm,
    // both ending at 24.1 cm.
    const double lift = (6 - r) * 0.45;
    for (int k = 0; k < 9; ++k) {
        m_Layout.formLineY[k] = Y(4.2 + 0.7 * k - lift);
        c.TextOut(X(0), m_Layout.formLineY[k], QString::fromUtf8(kFormLines[k]));
    }
    const bool withEcg = s.ecgStripShown && s.ECGSpeed >= 0;
    fhrHeightPx = Trunc(dotsPerCmY * (lift + (withEcg ? (a4 ? 8.5 : 5.0) : (a4 ? 12.4 : 9.9))));
    fhrTopY = Y(11.7 - lift);
    SetFhrScale();
    const QString line = ReportSpeedLine(AnalysisBlockPage());
    if (withEcg) {
        m_Layout.ecgTopY = Trunc(fhrTopY + fhrHeightPx + 0.6 * dotsPerCmY);
        DrawMaternalEcgStrip(c, m_Layout.ecgTopY, originX, Trunc(originX + traceLengthCm[paperSpeed] * dotsPerCmX));
    }
    c.SetFontSize(a4 ? 12 : 10);
    c.SetFontColor(Qt::black);
    m_Layout.speedLine = line;
    m_Layout.speedLineY = Y(10.5 - lift);
    c.TextOut(X(0), m_Layout.speedLineY, line);
}

void TfrmReport::DrawPage(TPageCanvas& c, bool forPreview) {
    const TPrintSettings& s = PrintSettings();
    m_Layout = TLayout{};
    static const TTitleBlock kTitle{{3.9, 2.4}, {3.6, 2.1}, 12, {6.8, 5.3}, 0.75, true};
    DrawTitleBlock(c, kTitle,
                   analysisReport ? QStringLiteral("电脑胎儿监护分析报告单") : QStringLiteral("  电脑胎儿监护报告单  "));
    pageStartSample = rangeStart;

    if (analysisReport) {
        TAnalysisBlockPage page = AnalysisBlockPage();
        int ecgTop = -1, ecgRight = 0;
        DrawReportAnalysis(c, page, conclusionLine1, conclusionLine2, ecgTop, ecgRight);
        // The block worked on a local page, so its results must be back in the fields before the
        // ECG strip and the chart are drawn from them. An ecgTop still at -1 means no ECG strip.
        TakeAnalysisBlockPage(page);
        m_Layout.speedLine = page.speedLine;
        m_Layout.ecgTopY = ecgTop;
        if (ecgTop >= 0) DrawMaternalEcgStrip(c, ecgTop, originX, ecgRight);
    } else {
        DrawReportForm(c);
    }
    m_Layout.headerRows = headerLineCount;
    m_Layout.stripTopY = fhrTopY;
    m_Layout.stripStartSample = pageStartSample;
    m_Layout.fhrHeightPx = fhrHeightPx;
    DrawStripLayers(c, forPreview);

    c.SetBrushColor(Qt::white);
    c.SetFontSize(8);
    c.SetFontColor(Qt::black);
    const bool withEcg = s.ecgStripShown && s.ECGSpeed >= 0;
    m_Layout.footerY = Trunc(fhrTopY + fhrHeightPx + (withEcg ? 4.8 : 0.2) * dotsPerCmY);
    c.TextOut(X(0), m_Layout.footerY, AddressFooter());
}
