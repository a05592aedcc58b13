/*
 * Draws the header blocks of the simple pages and reports where their parts landed. Both entry
 * points draw the patient rows first, since the row count sets the height of what follows, then
 * the result field or ruled sheet, the speed line and the first strip's top. They write the count,
 * the speed line and that top into page, and return the device positions.
 */
#include "uSimpleHeader.h"

#include "uPageCanvas.h"
#include "uPatientHeader.h"
#include "uSimpleChecklists.h"

namespace {

int PatientRows(TPageCanvas& c, const TAnalysisBlockPage& page) {
    // Set before the cells are drawn, which use the canvas's current font; the lines of forms 1
    // and 2 keep this size as well.
    c.SetFontSize(12);
    return DrawPatientHeaderCells(c, page.originX, page.originY, page.dotsPerCmX, page.dotsPerCmY,
                                  page.headerColumnCm);
}

// The speed line of pages three and four: no twin text, the page mark and
// the signature field.
QString SignedSpeedLine(const TAnalysisBlockPage& page) {
    TAnalysisBlockForm form = SimpleAnalysisForm(3);
    form.pageMark = true;
    return PaperSpeedLine(form, page) + QStringLiteral("  签名：               日 期：");
}

// unitCm keeps its default of 1, so a sheet's y values count in cm here.
TSheetPlace PlaceAt(const TAnalysisBlockPage& page, double top, double topUnits) {
    TSheetPlace p;
    p.originX = page.originX;
    p.top = top;
    p.topUnits = topUnits;
    p.dotsPerCmX = page.dotsPerCmX, p.dotsPerCmY = page.dotsPerCmY;
    return p;
}

}  // namespace

THeaderBlockLayout DrawHeaderLines(TPageCanvas& c, int form, bool evalPage, TAnalysisBlockPage& page) {
    THeaderBlockLayout layout;
    auto X = [&](double cm) { return Trunc(page.originX + page.dotsPerCmX * cm); };
    page.headerLineCount = PatientRows(c, page);
    const int r = page.headerLineCount;
    const int y0 = Trunc(page.originY + page.dotsPerCmY * (r * 0.45 + 1.25));
    // Form 3 returns from this branch and does not look at evalPage.
    if (form == 3) {
        c.SetFontSize(7);
        // y0 is already in device units, so the sheet needs no further offset of its own.
        const TSheetPlace place = PlaceAt(page, y0, 0);
        DrawRuledSheet(c, CstResultSheet(), place);
        layout.sheetTop = y0;
        layout.sheetBottom = place.Y(kCstResultSheetHeightCm);
        c.SetFontSize(9);
        const int y3 = Trunc(layout.sheetBottom + 0.2 * page.dotsPerCmY);
        page.speedLine = SignedSpeedLine(page);
        c.TextOut(X(0), y3, page.speedLine);
        layout.speedLineY = y3;
        page.fhrTopY = Trunc(y3 + 0.95 * page.dotsPerCmY);
        return layout;
    }
    if (!evalPage) {
        c.TextOut(X(page.headerColumnCm[2]), y0, QStringLiteral("监护结果：") + QString(33, ' ') + QStringLiteral("签 名："));
        page.speedLine = PaperSpeedLine(SimpleAnalysisForm(1), page);
    } else {
        page.speedLine = PageMarkText(page.currentPage, page.pageCount);
    }
    c.TextOut(X(0), y0, page.speedLine);
    layout.speedLineY = y0;
    // Equals 2.2 + 0.45 * r cm, 0.95 cm below the speed line as on form 3: with r = 3 the line is
    // at 2.6 cm and the strip at 3.55 cm. The sheet fields of layout stay -1.
    page.fhrTopY = Trunc(page.originY + page.dotsPerCmY * (4.0 - (4 - r) * 0.45));
    return layout;
}

THeaderBlockLayout DrawChecklistBlock(TPageCanvas& c, TAnalysisBlockPage& page) {
    THeaderBlockLayout layout;
    page.headerLineCount = PatientRows(c, page);
    const double top = 1.25 + 0.45 * page.headerLineCount;
    c.SetFontSize(7);
    // The offset goes in as sheet units, so each position is truncated once from the page origin.
    const TSheetPlace place = PlaceAt(page, page.originY, top);
    DrawRuledSheet(c, NstChecklist(), place);
    layout.sheetTop = place.Y(0);
    layout.sheetBottom = place.Y(kNstChecklistHeightCm);
    c.SetFontSize(9);
    const double lineCm = top + 3.26 + 0.2;
    const int y = Trunc(page.originY + lineCm * page.dotsPerCmY);
    page.speedLine = SignedSpeedLine(page);
    c.TextOut(page.originX, y, page.speedLine);
    layout.speedLineY = y;
    page.fhrTopY = Trunc(page.originY + (lineCm + 0.95) * page.dotsPerCmY);
    return layout;
}
