/*
 * Prints a range of blood-pressure results as a ruled table, one row per result. The constructor
 * fixes the unit, the recording start and the patient column positions; DrawPage then draws the
 * page top, the table and the footer. DrawTable derives the rows per page and the page count from
 * the space left on the paper and leaves its measures in m_Layout, from which DrawPage places the
 * footer. The table must therefore be drawn before the footer and the page mark.
 */
#include "uFmPrnNIBP.h"

#include <QLabel>

#include <algorithm>

#include "uNibpData.h"
#include "uPageCanvas.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

// Eleven rules in mm from the table's left edge bound ten columns; the last, 150, must agree with
// the 15 cm tableWidth in DrawTable.
constexpr int kRulesMm[11] = {0, 10, 30, 44, 58, 72, 86, 108, 122, 136, 150};
const char* const kTitles[10] = {"序号", " 时  间 ", "收缩压", "舒张压", "平均压",
                                 "脉搏率", "血氧饱和度", "呼吸率", "体温1", "体温2"};
// Entries 2 to 4 stay empty because DrawTable prints the chosen pressure unit there.
const char* const kUnits[10] = {"", "", "", "", "", "(bpm)", "   (％)   ", "(bpm)", "(℃)", "(℃)"};

TPageFormArgs FormArgs(const TNibpPageArgs& a) {
    TPageFormArgs f;
    f.rangeStart = a.rangeStart;
    f.rangeEnd = a.rangeStop;
    f.paperWidthMm = a.paperWidthMm;
    f.paperHeightMm = a.paperHeightMm;
    f.leftMarginMm = a.leftMarginMm;
    f.topMarginMm = a.topMarginMm;
    // Provisional; DrawTable replaces it once the row height and free space are known.
    f.pageCount = 1;
    return f;
}

}  // namespace

const TPageFormRow& TfrmPrnNIBP::Row() {
    static const TPageFormRow row = [] {
        TPageFormRow r;
        r.caption = QStringLiteral("血压列表预览");
        r.printerTitle = QStringLiteral("血压测量结果列表");
        r.pdfSuffix = "_BP";
        return r;
    }();
    return row;
}

TfrmPrnNIBP::TfrmPrnNIBP(const TNibpPageArgs& args, TJobPrinter* printer)
    : TPageForm(FormArgs(args), Row(), printer), m_KPa(args.unitIndex != 0) {
    const TPrintPatientInfo& p = PrintJob().Header();
    // If the start cannot be parsed, CellTexts leaves the time cells empty instead of printing
    // times from a false origin.
    m_StartKnown = ParseRecordingStart(KV_FIELD_BYTES(p, startDate), KV_FIELD_BYTES(p, startTime), m_Start);
    const bool a4 = PrintSettings().paperIsA4;
    m_ColumnCm[0] = 0;
    m_ColumnCm[1] = a4 ? 6 : 4.5;
    m_ColumnCm[2] = a4 ? 12 : 9;
}

// Moves the number left as it gains digits, to keep it near the middle of the 10 mm column: 7
// starts at 4.5 mm, 42 at 3 mm, 100 at 2 mm.
double TfrmPrnNIBP::NumberOffsetMm(int n) {
    return n <= 9 ? 4.5 : n <= 99 ? 3 : 2;
}

QStringList TfrmPrnNIBP::CellTexts(int n) const {
    // An n outside the result array reads its first or last entry, while the number cell still
    // shows n itself.
    const TNIBPResult& r = NibpState().results[std::clamp(n - 1, 0, kNibpMaxResults - 1)];
    return {QString::number(n),
            m_StartKnown ? NibpTimeText(m_Start, r.sample) : QString(),
            NibpPressureText(r.systolic, m_KPa),
            NibpPressureText(r.diastolic, m_KPa),
            NibpPressureText(r.mean, m_KPa),
            QString::number(r.pulseRate),
            QString::number(r.spo2),
            QString::number(r.respRate),
            TenthsText(r.temperature1),
            TenthsText(r.temperature2)};
}

void TfrmPrnNIBP::DrawPage(TPageCanvas& c, bool forPreview) {
    const bool a4 = PrintSettings().paperIsA4;
    DrawVitalPageTop(c, Geometry(), QStringLiteral("宋体"), QStringLiteral("   血压测量结果列表   "));
    DrawTable(c);
    // Counts two heading rows, the full page of rows and one blank row, so the footer keeps its
    // height on a part-filled last page. With 20 rows per page it stands 23 row heights below
    // tableTop.
    const int y = m_Layout.tableTop + (m_Layout.rowsPerPage + 3) * m_Layout.rowHeight;
    m_Layout.footerY = y;
    m_Layout.pageMark = QStringLiteral("(P:%1/%2)").arg(currentPage + 1).arg(pageCount);
    DrawVitalFooter(c, Geometry(), y,
                    m_Layout.pageMark + (a4 ? QStringLiteral(" 签名：          日 期：")
                                            : QStringLiteral(" 签名：       日 期：")));
    // The tool bar showed the count known before this page was drawn.
    if (forPreview && lblPaper) {
        lblPaper->setText(QStringLiteral("%1/%2").arg(currentPage + 1).arg(pageCount));
        lblPaper->adjustSize();
    }
}

void TfrmPrnNIBP::DrawTable(TPageCanvas& c) {
    const bool a4 = PrintSettings().paperIsA4;
    c.SetFontSize(a4 ? 12 : 10);
    const int row = DrawVitalPatientLines(c, Geometry(), m_ColumnCm);
    c.SetFontSize(10);
    c.SetPenColor(Qt::black);
    c.SetPenWidth(1);
    c.SetDotted(false);
    // On A4 the table stands 2 cm further right; the footer keeps the margin.
    const int left = originX + (a4 ? Trunc(2 * dotsPerCmX) : 0);
    auto mm = [&](double d) { return Trunc(d * 0.1 * dotsPerCmX); };
    const int tableWidth = Trunc(15 * dotsPerCmX);
    const int rowHeight = Trunc(0.7 * dotsPerCmY);
    const int textDown = Trunc(0.2 * dotsPerCmY);
    // Each line reported by DrawVitalPatientLines pushes the table down 0.45 cm; a result of 3
    // puts it at 3.85 cm.
    const int tableTop = Geometry().Y(row * 0.45 + 2.5);
    int line = tableTop;
    c.Line(left, line, left + tableWidth, line);
    for (int d : kRulesMm) c.Line(left + mm(d), line, left + mm(d), line + 2 * rowHeight);
    const QString unit = m_KPa ? QStringLiteral("(kPa)") : QStringLiteral("(mmHg)");
    for (int col = 0; col < 10; ++col) {
        const int x = left + mm(kRulesMm[col] + 2);
        const QString title = QString::fromUtf8(kTitles[col]);
        // Number and time have no unit line, so their titles sit alone at mid-height of the double
        // heading row.
        if (col < 2) {
            c.TextOut(x, line + Trunc(0.55 * dotsPerCmY), title);
            continue;
        }
        c.TextOut(x, line + textDown, title);
        c.TextOut(x, line + Trunc(0.9 * dotsPerCmY), col <= 4 ? unit : QString::fromUtf8(kUnits[col]));
    }
    line += 2 * rowHeight;
    c.Line(left, line, left + tableWidth, line);

    // One row height is held back before truncating: room for 20.6 rows gives 19. At least one row
    // is kept, which also protects the division below.
    const int rowsPerPage =
        std::max(1, Trunc((paperHeightMm * 0.1 * dotsPerCmY - line - originY) / rowHeight - 1));
    // Rounds up: results 1 to 45 at 20 rows give (44 + 20) / 20 = 3 pages. An empty range, 1 to 0,
    // gives 0 and is raised to one page.
    pageCount = std::max(1, (rangeEnd - rangeStart + rowsPerPage) / rowsPerPage);
    // The kPa texts start 1 to 2 mm further left than the mmHg ones.
    const double pressureMm[3] = {m_KPa ? 33.0 : 34.0, m_KPa ? 47.0 : 49.0, m_KPa ? 61.0 : 63.0};
    // The first entry is a placeholder, since column 0 takes its offset from NumberOffsetMm.
    const double cellMm[10] = {0, 12, pressureMm[0], pressureMm[1], pressureMm[2], 77, 96, 113, 124, 138};
    int drawn = 0;
    for (int q = 0; q < rowsPerPage; ++q) {
        // With 20 rows and a range from 5, the second page (currentPage 1) starts at result 25.
        const int n = rowsPerPage * currentPage + rangeStart + q;
        if (n > rangeEnd) break;
        for (int d : kRulesMm) c.Line(left + mm(d), line, left + mm(d), line + rowHeight);
        const QStringList cells = CellTexts(n);
        for (int col = 0; col < 10; ++col)
            c.TextOut(left + mm(col == 0 ? NumberOffsetMm(n) : cellMm[col]), line + textDown, cells[col]);
        line += rowHeight;
        c.Line(left, line, left + tableWidth, line);
        ++drawn;
    }
    // The footer position and page mark are reset here and filled by DrawPage afterwards.
    m_Layout = TLayout{left, tableTop, rowHeight, rowsPerPage, 0, drawn, {}};
}
