/*
 * Draws one upright page in a single pass from top to bottom, each block placed by the room the
 * patient header above it took. The number of header rows sets the chart height and the top of the
 * first strip. Both strips then go through the same base class call, which works from fhrTopY and
 * pageStartSample, so these are moved on between the two calls. The positions used are noted in
 * m_Layout as they are worked out.
 */
#include "uPortraitCTG.h"

#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

TPageFormRow PortraitRow() {
    TPageFormRow row;
    row.caption = QStringLiteral("纵向CTG图预览");
    row.geometryRow = 6;
    row.halveLength = true;
    row.wrapWidth = row.wrapWidthWithAnalysis = 450;
    row.sizesPageOnCreate = true;
    row.gridMember = TGridMember::Upright;
    row.eventRightMarginColumns = 15;
    return row;
}

// Indexed by ECGSpeed, so the order must follow the setting's values 0 to 4.
const char* const kEcgSpeedLabels[5] = {"100毫米/秒", "50毫米/秒", "25毫米/秒", "12.5毫米/秒", "9毫米/秒"};

}  // namespace

TfrmPortraitCTG::TfrmPortraitCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, PortraitRow(), printer, owner) {}

void TfrmPortraitCTG::DrawPage(TPageCanvas& c, bool forPreview) {
    const TPrintSettings& s = PrintSettings();
    const TPrintJobState& job = PrintJob();
    const TPrintPatientInfo& p = job.Header();
    const bool a4 = s.paperIsA4;
    const bool withEcg = s.ecgStripShown && s.ECGSpeed >= 0;
    c.SetFontName(QStringLiteral("宋体"));
    c.SetPenColor(Qt::black);
    c.SetBold(true);
    c.SetBrushClear(true);

    const TCentredTitle title = CentreTitle(KV_FIELD_BYTES(p, hospitalTitle));
    c.SetFontSize(title.large ? 18 : 12);
    c.TextOut(X(title.large ? (a4 ? 3.9 : 2.4) : (a4 ? 5.6 : 2.1)), Y(0), GbkText(title.bytes));
    c.SetFontSize(12);
    c.TextOut(X(a4 ? 7 : 5.5), Y(0.75), QStringLiteral("电 脑 胎 儿 监 护 图"));
    DrawLogo(c, X(0), Y(0.1), X(2), Y(1.1));

    c.SetBold(false);
    c.SetFontSize(10);
    int item = 0, row = 0;
    std::string text;
    // The first three items are all tried, so one missing there leaves a gap in its column; after
    // them the first miss ends the list.
    for (int i = 0; i <= 10; ++i) {
        const bool found = GetPatientLine3(i, item, row, text);
        if (found) {
            const double x = item < 9 ? headerColumnCm[i % 3] : 0;
            c.TextOut(X(x), Y(row * 0.45 + 0.8), GbkText(text));
        }
        if (!found && i > 2) break;
    }
    const int r = row;
    m_Layout.headerRows = r;
    c.TextOut(X(7), Y(r * 0.45 + 1.7), QStringLiteral("签名：               日 期："));

    const double base = withEcg ? (a4 ? 7.75 : 5.75) : (a4 ? 9.75 : 7.75);
    // A header row is 0.45 cm high and two strips share the page, so each chart gives up half of
    // that, 0.225 cm, per row. On A4 without ECG, 5 rows put the first top at 4.9 cm with charts
    // of 9.75 cm; 4 rows give 4.45 and 9.975 cm. Either way the second chart ends at 25.2 cm and
    // the footer stays put.
    fhrHeightPx = Trunc(dotsPerCmY * ((5 - r) * 0.225 + base));
    SetFhrScale();
    fhrTopY = Trunc(originY + dotsPerCmY * ((s.ecgStripShown ? 5.15 : 5.35) - (6 - r) * 0.45));
    const int stripCm = traceLengthCm[paperSpeed];
    const double speed = speedCmPerMin[paperSpeed];
    pageStartSample = Trunc(rangeStart + 2.0 * stripCm * 75 * currentPage / speed + 0.5);

    const QString separation = SeparationText();
    const QString pages = QStringLiteral(" 第 %1 页 共 %2 页").arg(currentPage + 1).arg(pageCount);
    QString line = QStringLiteral("走纸速度:") + SpeedText(speed);
    if (!s.ecgStripShown) {
        line += QStringLiteral("厘米/分钟  ") + separation + pages;
    } else {
        line += QStringLiteral("厘米/分钟 ") + separation;
        if (s.ECGSpeed >= 0 && s.ECGSpeed <= 4) {
            line += QStringLiteral("心电走纸速度:") + QString::fromUtf8(kEcgSpeedLabels[s.ECGSpeed]);
        }
        line += pages;
    }
    m_Layout.speedLine = line;
    c.TextOut(X(0), Y(r * 0.45 + 1.25), line);

    m_Layout.fhrHeightPx = fhrHeightPx;
    m_Layout.stripTopY[0] = fhrTopY;
    m_Layout.stripStartSample[0] = pageStartSample;
    DrawStripLayers(c, forPreview);

    fhrTopY = Trunc(fhrTopY + fhrHeightPx + 0.8 * dotsPerCmY);
    // The second strip starts one trace length after the first. With 20 cm at 2 cm/min, page index
    // 1 starts its strips 1500 and 2250 samples after rangeStart.
    pageStartSample = Trunc(rangeStart + (2.0 * currentPage + 1) * stripCm * 75 / speed + 0.5);
    m_Layout.stripTopY[1] = fhrTopY;
    m_Layout.stripStartSample[1] = pageStartSample;
    DrawStripLayers(c, forPreview);

    m_Layout.ecgTopY = withEcg ? Trunc(fhrTopY + fhrHeightPx + 0.3 * dotsPerCmY) : -1;
    if (withEcg) DrawMaternalEcgStrip(c, m_Layout.ecgTopY, originX, Trunc(originX + stripCm * dotsPerCmX));

    c.SetBrushColor(Qt::white);
    c.SetFontSize(8);
    c.SetFontColor(Qt::black);
    m_Layout.footerY = Trunc(fhrTopY + fhrHeightPx + (withEcg ? 4.8 : 0.2) * dotsPerCmY);
    c.TextOut(X(0), m_Layout.footerY, AddressFooter());
}
