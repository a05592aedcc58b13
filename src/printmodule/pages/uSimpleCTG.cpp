/*
 * Composes the turned pages, which differ only in two pieces of data: a TPageFormRow for the base
 * form and a TSimpleComposition for the drawing here. DrawPage first decides whether this page is
 * the evaluation sheet, since the subtitle and header depend on it. The header block then reports
 * its line count and lower edge, from which the chart height and strip positions follow. The page
 * ends either with the evaluation sheet or with two strips and a footer.
 */
#include "uSimpleCTG.h"

#include "uCodePage.h"
#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

TPageFormRow Simple2Row() {
    TPageFormRow row = SimplePageRow(QStringLiteral("精简CTG图二预览"), 210, 50);
    row.placeHidden = true;
    return row;
}

TPageFormRow Simple3Row() {
    TPageFormRow row = SimplePageRow(QStringLiteral("精简CTG图三预览"), 210, 50);
    row.placeHidden = true;
    row.fixedLeftMarginMm = 3;
    row.noWrapOnA4 = true;
    return row;
}

TSimpleComposition PageOne() {
    TSimpleComposition k;
    k.form = 1;
    k.evalRule = TSimpleComposition::kEvalUnlessAnalysisMode;
    return k;
}

// The pairs in chartCm are for A4 first and smaller paper second.
TSimpleComposition PageTwo() {
    TSimpleComposition k;
    k.form = 2;
    k.evalRule = TSimpleComposition::kEvalWithSheet;
    k.chartCm[0] = 6.5, k.chartCm[1] = 5.0;
    k.firstStripLiftCm = 0;
    k.stripGapCm = 0.8;
    return k;
}

TSimpleComposition PageThree() {
    TSimpleComposition k;
    k.form = 3;
    k.subtitle = TSimpleComposition::kTestSuffixSubtitle;
    k.chartCm[0] = 4.5, k.chartCm[1] = 3.0;
    k.firstStripLiftCm = 0;
    k.stripGapCm = 0.8;
    return k;
}

}  // namespace

// The shared starting point of the simple pages' rows; callers change single fields on the copy
// they get back, as Simple2Row and Simple3Row do.
TPageFormRow SimplePageRow(const QString& caption, int fhrTop, int fhrBottom) {
    TPageFormRow row;
    row.caption = caption;
    row.geometryRow = 4;
    row.halveLength = true;
    row.landscape = true;
    row.wrapWidth = row.wrapWidthWithAnalysis = 500;
    row.analysisPrintHint = QStringLiteral("打印精简分析报告单");
    row.hidesNavigationWithAnalysis = true;
    row.analysisRead = TPageFormRow::kAnalysisOnConstruction;
    row.defaultFhrTop = fhrTop;
    row.defaultFhrBottom = fhrBottom;
    row.gridMember = TGridMember::Simple;
    row.eventRightMarginColumns = 5;
    row.simpleTraces = true;
    row.tracesUseGridStyle = true;
    row.maternalLayers = false;
    return row;
}

// The base constructor runs before m_Composition is set, so whatever construction needs, such as
// when to read the analysis file, has to be in the row and not in the composition.
TSimplePageForm::TSimplePageForm(const TPageFormArgs& args, const TPageFormRow& row,
                                 const TSimpleComposition& composition, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, row, printer, owner), m_Composition(composition) {}

// Only the last page can be the sheet: with pageCount 3 that is currentPage 2. Without a chosen
// sheet the last page carries strips like the others.
bool TSimplePageForm::IsEvalPage() const {
    if (currentPage != pageCount - 1 || evalSheet == 0) return false;
    switch (m_Composition.evalRule) {
    case TSimpleComposition::kEvalUnlessAnalysisMode: return printMode != 5;
    case TSimpleComposition::kEvalWithSheet: return true;
    default: return false;
    }
}

QString TSimplePageForm::Subtitle(bool a4) const {
    const QString plain = QStringLiteral(" 电 脑 胎 儿 监 护 图");
    switch (m_Composition.subtitle) {
    case TSimpleComposition::kPlainSubtitle: return plain;
    case TSimpleComposition::kTestSuffixSubtitle:
        return (analysisReport ? QStringLiteral("电脑胎儿监护分析报告单") : plain) +
               (a4 ? QStringLiteral("NST") : QStringLiteral("NOST"));
    default:
        // The sheet's title wins over the analysis title. This reads the field, not IsEvalPage(),
        // so DrawPage has to set isEvalPage before it asks for the subtitle.
        if (isEvalPage) {
            return evalSheet == 2 ? QStringLiteral("胎儿电子监护评估报告(CST/OCT)")
                                  : QStringLiteral("胎儿电子监护评估报告(NST)");
        }
        return analysisReport ? QStringLiteral("电脑胎儿监护分析报告单") : plain;
    }
}

// The drawing functions work on a local copy of the page's state, and the line count and strip top
// they leave there are copied back by hand. DrawPage sizes the chart from headerLineCount right
// afterwards, so this has to run first. With analysis the layout's header part keeps its reset
// values.
void TSimplePageForm::DrawHeaderBlock(TPageCanvas& c) {
    TAnalysisBlockPage page = AnalysisBlockPage();
    if (analysisReport) {
        DrawAnalysisBlock(c, SimpleAnalysisForm(m_Composition.form), page);
    } else if (m_Composition.form == 4) {
        m_Layout.header = DrawChecklistBlock(c, page);
    } else {
        m_Layout.header = DrawHeaderLines(c, m_Composition.form, isEvalPage, page);
    }
    headerLineCount = page.headerLineCount;
    fhrTopY = page.fhrTopY;
    m_Layout.speedLine = page.speedLine;
    m_Layout.headerRows = headerLineCount;
}

void TSimplePageForm::DrawPage(TPageCanvas& c, bool forPreview) {
    const TPrintSettings& s = PrintSettings();
    const TPrintJobState& job = PrintJob();
    const TSimpleComposition& k = m_Composition;
    const bool a4 = s.paperIsA4;
    m_Layout = TLayout{};
    isEvalPage = IsEvalPage() ? 1 : 0;
    m_Layout.evalPage = isEvalPage != 0;
    m_Layout.subtitle = Subtitle(a4);
    m_Layout.titleFontSize = DrawTitleBlock(c, TurnedTitleBlock(k.boldTitle), m_Layout.subtitle);

    const int stripCm = traceLengthCm[paperSpeed];
    const double speed = speedCmPerMin[paperSpeed];
    // Adding 0.5 before Trunc rounds to the nearest sample. A trace of 25 cm at 3 cm/min covers
    // 625 samples, so page index 1 starts 1250 after rangeStart and its second strip 1875 after
    // it.
    pageStartSample = rangeStart + Trunc(stripCm * 2 * currentPage * 75 / speed + 0.5);
    DrawHeaderBlock(c);

    const double b = (analysisReport ? k.analysisChartCm : k.chartCm)[a4 ? 0 : 1];
    // Four header lines give exactly the composition's height; each line more takes 0.225 cm from
    // both charts. Page two on A4 without analysis has 6.5 cm at 4 lines and 6.05 cm at 6.
    fhrHeightPx = Trunc(dotsPerCmY * ((4 - headerLineCount) * 0.225 + b));
    fhrTopBpm = job.DefaultFhrTop;
    fhrBottomBpm = job.DefaultFhrBottom;
    // The chart spans 100 units more than the bpm range: for 210 to 50 the divisor is 260, so a
    // height of 650 gives 2.5 device units per bpm. The range must be above -100 for the division
    // to hold.
    fhrScale = fhrHeightPx * 1.0 / (fhrTopBpm - fhrBottomBpm + 100);
    m_Layout.fhrHeightPx = fhrHeightPx, m_Layout.fhrScale = fhrScale;
    m_Layout.fhrTopBpm = fhrTopBpm, m_Layout.fhrBottomBpm = fhrBottomBpm;

    // Strips and sheet stand half a centimetre further right on smaller
    // paper; the origin is back before the footer.
    const int savedOriginX = originX;
    if (!a4) originX = Trunc(originX + 0.5 * dotsPerCmX);
    m_Layout.stripOriginX = originX;
    if (isEvalPage) {
        m_Layout.sheet = DrawEvaluationSheet(c, evalSheet, k.form, originX, fhrTopY, dotsPerCmX, dotsPerCmY);
    } else {
        fhrTopY = Trunc(fhrTopY - k.firstStripLiftCm * dotsPerCmY);
        for (int strip = 0; strip < 2; ++strip) {
            if (strip == 1) {
                pageStartSample = rangeStart + Trunc(stripCm * (2 * currentPage + 1) * 75 / speed + 0.5);
                // Built on the first strip's top, and left in the field afterwards: the footer is
                // placed below the second strip from this value.
                fhrTopY = Trunc(k.stripGapCm * dotsPerCmY + fhrHeightPx + fhrTopY);
            }
            m_Layout.stripTopY[strip] = fhrTopY;
            m_Layout.stripStartSample[strip] = pageStartSample;
            // originX is a field and outlives this call, so the shift is undone before the error
            // travels on; otherwise later drawing could start from the shifted origin.
            try {
                DrawStripLayers(c, forPreview);
            } catch (...) {
                originX = savedOriginX;
                throw;
            }
        }
    }
    originX = savedOriginX;
    if (!isEvalPage) DrawFooter(c);
}

void TSimplePageForm::DrawFooter(TPageCanvas& c) {
    const TPrintSettings& s = PrintSettings();
    const TPrintPatientInfo& p = PrintJob().Header();
    c.SetBrushColor(Qt::white);
    c.SetFontSize(8);
    c.SetFontColor(Qt::black);
    m_Layout.footerY = Trunc(fhrTopY + fhrHeightPx + 0.5 * dotsPerCmY);
    c.TextOut(originX, m_Layout.footerY,
              QStringLiteral("地址:") + GbkText(KV_FIELD_BYTES(p, address)) + QStringLiteral("    电话:") +
                  GbkText(KV_FIELD_BYTES(p, telephone)));
    if (s.PrintHint) {
        // The hint is set to end at the right end of the trace, its width estimated at 0.18 cm per
        // ANSI byte. In GBK a Chinese character has two bytes, so ten of them count as 3.6 cm; the
        // three bytes each has in UTF-8 would push the text too far left.
        const std::size_t bytes = CodePage::Utf8ToAnsi(s.PrintHintText).size();
        m_Layout.hintX = Trunc(traceLengthCm[paperSpeed] * dotsPerCmX + originX - bytes * 0.18 * dotsPerCmX);
        c.TextOut(m_Layout.hintX, m_Layout.footerY, QString::fromStdString(s.PrintHintText));
    }
}

TfrmSimpleCTG::TfrmSimpleCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TSimplePageForm(args, SimplePageRow(QStringLiteral("精简CTG图预览"), 180, 90), PageOne(), printer, owner) {}

TfrmSimpleCTG2::TfrmSimpleCTG2(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TSimplePageForm(args, Simple2Row(), PageTwo(), printer, owner) {}

TfrmSimpleCTG3::TfrmSimpleCTG3(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TSimplePageForm(args, Simple3Row(), PageThree(), printer, owner) {}
