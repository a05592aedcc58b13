/*
 * Lays out one turned page for preview and print alike, with the patient header or the analysis
 * block above a single wide strip. DrawPage keeps a fixed order: the title, then the header or
 * block, which settles headerLineCount, fhrTopY, fhrHeightPx and fhrScale, then the strip layers
 * that read those fields, and last the ECG strip and the footer placed below the same height.
 * m_Layout is filled along the way with the positions used.
 */
#include "uLandscapeCTG.h"

#include <QScopeGuard>

#include "uAnalysisBlock.h"
#include "uCodePage.h"
#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

TPageFormRow LandscapeRow() {
    TPageFormRow row;
    row.caption = QStringLiteral("横向CTG图预览");
    row.geometryRow = 0;
    row.halveLength = false;
    row.landscape = true;
    row.wrapWidth = row.wrapWidthWithAnalysis = 500;
    row.analysisPrintHint = QStringLiteral("打印横向分析报告单");
    row.hidesNavigationWithAnalysis = true;
    // Reading during construction settles analysisReport before the base constructor picks the
    // print hint and hides the navigation buttons, so an unreadable file leaves the plain page
    // with its full tool bar.
    row.analysisRead = TPageFormRow::kAnalysisOnConstruction;
    row.sizesPageOnCreate = true;
    row.gridMember = TGridMember::Landscape;
    row.eventRightMarginColumns = 5;
    row.tracesUseGridStyle = true;
    return row;
}

}  // namespace

TfrmLandscapeCTG::TfrmLandscapeCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, LandscapeRow(), printer, owner) {}

QString TfrmLandscapeCTG::GridStyleSpeedText() const {
    const bool tag3 = paperSpeed == 3;
    if (gridStyle == 1) return QStringLiteral("%1秒/格").arg(tag3 ? 30 : 60);
    // Multiplying by 100 before the integer division keeps the percentage: a length of 26 gives
    // 2600 / 40 = 65, while 26 / 40 would already be 0.
    return tag3 ? QStringLiteral("2厘米/分 比例：%1％").arg(traceLengthCm[3] * 100 / 40)
                : QStringLiteral("1厘米/分 比例：%1％").arg(traceLengthCm[4] * 100 / 30);
}

void TfrmLandscapeCTG::DrawHeaderLines(TPageCanvas& c) {
    const TPrintSettings& s = PrintSettings();
    const bool a4 = s.paperIsA4;
    c.SetFontSize(12);
    headerLineCount = DrawPatientHeaderCells(c, originX, originY, dotsPerCmX, dotsPerCmY, headerColumnCm);
    const int r = headerLineCount;
    c.TextOut(X(headerColumnCm[2]), Y(r * 0.45 + 1.25), QStringLiteral("签名：               日 期："));

    const bool withEcg = s.ecgStripShown && s.ECGSpeed >= 0;
    // The height has to be set before SetFhrScale, which divides it. An ECG strip costs the chart
    // 4.25 cm on either paper: 13.35 becomes 9.1, and 10.35 becomes 6.1.
    fhrHeightPx = Trunc(dotsPerCmY * (withEcg ? (a4 ? 9.1 : 6.1) : (a4 ? 13.35 : 10.35)));
    SetFhrScale();

    const QString sep = SeparationText();
    const int page = currentPage + 1;
    const bool styled = gridStyle == 1 || gridStyle == 2;
    const QString speed = styled ? GridStyleSpeedText() : SpeedText(speedCmPerMin[paperSpeed]);
    QString line = QStringLiteral("走纸速度：");
    if (!s.ecgStripShown) {
        if (gridStyle == 1) {
            line += sep + speed + QStringLiteral("  ") + QStringLiteral(" 第 %1 页 共 %2 页").arg(page).arg(pageCount);
        } else if (gridStyle == 2) {
            line += speed + sep + QStringLiteral(" 第%1页 共%2页").arg(page).arg(pageCount);
        } else {
            line += speed + QStringLiteral("厘米/分钟  ") + sep + QStringLiteral(" 第 %1 页 共 %2 页").arg(page).arg(pageCount);
        }
    } else {
        line += speed + (styled ? QStringLiteral(" ") : QStringLiteral("厘米/分钟 ")) + sep;
        static const char* const kEcgTexts[3] = {"心电：100 毫米/秒", "心电：50 毫米/秒", "心电：25 毫米/秒"};
        if (s.ECGSpeed >= 0 && s.ECGSpeed <= 2) line += QString::fromUtf8(kEcgTexts[s.ECGSpeed]);
        line += QStringLiteral(" 第%1页 共%2页").arg(page).arg(pageCount);
    }
    m_Layout.speedLine = line;
    c.TextOut(X(0), Y(r * 0.45 + 1.25), line);
    // Each header line fewer than four raises the chart by 0.45 cm: two lines put it at 4.0 - 0.9
    // = 3.1 cm below the origin.
    fhrTopY = Trunc(originY + dotsPerCmY * (4.0 - (4 - r) * 0.45));
}

void TfrmLandscapeCTG::DrawPage(TPageCanvas& c, bool forPreview) {
    const TPrintSettings& s = PrintSettings();
    const TPrintJobState& job = PrintJob();
    const TPrintPatientInfo& p = job.Header();
    const bool a4 = s.paperIsA4;
    const bool withEcg = s.ecgStripShown && s.ECGSpeed >= 0;
    m_Layout = TLayout{};
    DrawTitleBlock(c, TurnedTitleBlock(true),
                   analysisReport ? QStringLiteral("电脑胎儿监护分析报告单") : QStringLiteral(" 电 脑 胎 儿 监 护 图"));

    const int stripCm = traceLengthCm[paperSpeed];
    const double speed = speedCmPerMin[paperSpeed];
    // Centimetres over centimetres a minute give minutes, counted at 75 samples each: with 26 cm
    // at 2 cm a minute, currentPage 1 starts 975 samples after rangeStart. Adding 0.5 makes Trunc
    // round.
    pageStartSample = Trunc(rangeStart + stripCm * currentPage * 75 / speed + 0.5);

    if (analysisReport) {
        TAnalysisBlockPage page = AnalysisBlockPage();
        DrawAnalysisBlock(c, LandscapeAnalysisForm(), page);
        TakeAnalysisBlockPage(page);
        m_Layout.speedLine = page.speedLine;
    } else {
        DrawHeaderLines(c);
    }
    m_Layout.headerRows = headerLineCount;

    // The shorter strips of the 20- and 30-minute sheets stand half a
    // centimetre further right; the page origin is back on every way out.
    const int savedOriginX = originX;
    const auto restore = qScopeGuard([&] { originX = savedOriginX; });
    if ((a4 && paperSpeed == 3) || (!a4 && paperSpeed == 4)) originX = Trunc(originX + 0.5 * dotsPerCmX);
    // The lift changes the member itself, so it relies on fhrTopY being set anew above for every
    // page; otherwise the chart would creep upward.
    fhrTopY = Trunc(fhrTopY - 0.3 * dotsPerCmY);
    m_Layout.stripOriginX = originX;
    m_Layout.stripTopY = fhrTopY;
    m_Layout.stripStartSample = pageStartSample;
    m_Layout.fhrHeightPx = fhrHeightPx;
    DrawStripLayers(c, forPreview);
    if (withEcg) {
        m_Layout.ecgTopY = Trunc(fhrTopY + fhrHeightPx + 0.3 * dotsPerCmY);
        DrawMaternalEcgStrip(c, m_Layout.ecgTopY, originX, Trunc(originX + stripCm * dotsPerCmX));
    }
    originX = savedOriginX;

    c.SetBrushColor(Qt::white);
    c.SetFontSize(8);
    c.SetFontColor(Qt::black);
    m_Layout.footerY = Trunc(fhrTopY + fhrHeightPx + (withEcg ? 4.8 : 0.2) * dotsPerCmY);
    c.TextOut(X(0), m_Layout.footerY,
              QStringLiteral("地址：") + GbkText(KV_FIELD_BYTES(p, address)) + QStringLiteral("    电话：") +
                  GbkText(KV_FIELD_BYTES(p, telephone)));
    if (s.PrintHint) {
        // Bytes in the ANSI code page stand in for the text width, as a Chinese character takes
        // two in GBK. At 0.18 cm a byte, 20 bytes start 3.6 cm left of the strip's right end.
        const std::size_t bytes = CodePage::Utf8ToAnsi(s.PrintHintText).size();
        m_Layout.hintX = Trunc(originX + stripCm * dotsPerCmX - bytes * 0.18 * dotsPerCmX);
        c.TextOut(m_Layout.hintX, m_Layout.footerY, QString::fromStdString(s.PrintHintText));
    }
}
