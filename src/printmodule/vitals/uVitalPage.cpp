/*
 * Draws a page of a vital-sign wave: title, patient lines, a stack of wave strips and a footer.
 * DrawPage runs the sequence, and the order matters, because DrawHeader measures where the patient
 * lines end and stores the strip positions in m_Layout, which the strips and DrawFooter then use.
 * Speed, gain and sample rate become dots through XStep and YFactor. The free functions need only
 * a canvas and a geometry, so they work without the page form.
 */
#include "uVitalPage.h"

#include <QFileInfo>

#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPictureFile.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

TPageFormArgs FormArgs(const TVitalPageArgs& a) {
    TPageFormArgs f;
    f.rangeStart = a.rangeStart;
    f.rangeEnd = a.rangeStop;
    f.sampleCount = a.sampleCount;
    f.paperWidthMm = a.paperWidthMm;
    f.paperHeightMm = a.paperHeightMm;
    f.leftMarginMm = a.leftMarginMm;
    f.topMarginMm = a.topMarginMm;
    f.pageCount = a.pageCount;
    f.printOnlySelection = a.onlySelected ? 1 : 0;
    return f;
}

// Distance from the top of one strip to the next, in cm: five strips take 22.5, four take 18.
constexpr double kStripPitchCm = 4.5;

}  // namespace

void DrawVitalPageTop(TPageCanvas& c, const TVitalPageGeometry& g, const QString& fontName, const QString& title) {
    const bool a4 = PrintSettings().paperIsA4;
    const TPrintJobState& job = PrintJob();
    const TPrintPatientInfo& p = job.Header();
    // An empty name leaves the canvas font as it is.
    if (!fontName.isEmpty()) c.SetFontName(fontName);
    c.SetPenColor(Qt::black);
    c.SetBold(true);
    c.SetBrushClear(true);

    const TCentredTitle name = CentreTitle(KV_FIELD_BYTES(p, hospitalTitle));
    c.SetFontSize(name.large ? 18 : 12);
    c.TextOut(g.X(name.large ? (a4 ? 3.9 : 2.4) : (a4 ? 3.6 : 2.1)), g.Y(0), GbkText(name.bytes));
    c.SetFontSize(12);
    c.TextOut(g.X(a4 ? 6.8 : 5.3), g.Y(0.75), title);
    if (job.printLogo) {
        DrawPictureFile(c, g.X(0), g.Y(0.1), Trunc(g.originX + 2 * g.dotsPerCmY), g.Y(1.1), job.exeDir + "/Korvan.BMP");
    }
    c.SetBold(false);
}

// Places up to eleven items, those numbered below 9 in three columns and the others at the left
// edge. A miss among the first three is skipped; a later one ends the list. The returned row lets
// the caller place what follows: with row 2 the last line is at 1.7 cm and the diagnosis at 2.15.
int DrawVitalPatientLines(TPageCanvas& c, const TVitalPageGeometry& g, const double columnCm[3]) {
    int item = 0, row = 0;
    std::string line;
    for (int i = 0; i <= 10; ++i) {
        const bool ok = GetPatientLine3(i, item, row, line);
        if (ok) c.TextOut(g.X(item < 9 ? columnCm[i % 3] : 0), g.Y(row * 0.45 + 0.8), GbkText(line));
        if (!ok && i > 2) break;
    }
    c.TextOut(g.X(0), g.Y(row * 0.45 + 1.25), QStringLiteral("诊    断："));
    return row;
}

void DrawVitalFooter(TPageCanvas& c, const TVitalPageGeometry& g, int y, const QString& signature) {
    const bool a4 = PrintSettings().paperIsA4;
    const TPrintSettings& settings = PrintSettings();
    const TPrintPatientInfo& p = PrintJob().Header();
    // The title leaves the brush clear; here the text gets a white background of its own.
    c.SetBrushClear(false);
    c.SetBrushColor(Qt::white);
    c.SetFontSize(10);
    c.SetFontColor(Qt::black);
    c.TextOut(g.X(0), y,
              QStringLiteral("地址:") + GbkText(KV_FIELD_BYTES(p, address)) + QStringLiteral("    电话:") +
                  GbkText(KV_FIELD_BYTES(p, telephone)));
    c.TextOut(g.X(a4 ? 12 : 10), y, signature);
    if (settings.PrintHint) {
        c.TextOut(g.X(0), Trunc(y + 0.45 * g.dotsPerCmY), QString::fromStdString(settings.PrintHintText));
    }
}

TVitalPageForm::TVitalPageForm(const TVitalPageArgs& args, const TVitalPageRow& row, TJobPrinter* printer)
    : TPageForm(FormArgs(args), row.form, printer),
      m_Gain(args.gain),
      m_VitalRow(row),
      m_FilePath(args.filePath),
      m_PatientSampleCount(PrintJob().Header().sampleCount) {
    // Three column starts in cm, closer together on the smaller paper.
    const bool a4 = PrintSettings().paperIsA4;
    m_ColumnCm[0] = 0;
    m_ColumnCm[1] = a4 ? 6 : 4;
    m_ColumnCm[2] = a4 ? 12 : 9;
}

int TVitalPageForm::StripsPerPage() const {
    return PrintSettings().paperIsA4 ? 5 : 4;
}

// Forms without a choice of speed use entry 0; otherwise the module's index is held to the three
// entries of the speed tables.
int TVitalPageForm::SpeedIndex() const {
    return m_VitalRow.speedFromModule ? std::clamp(PrintJob().respSpeedIndex, 0, 2) : 0;
}

// Dots from one sample to the next; the 0.1 turns mm into cm. At 25 mm/s and 125 samples a second
// a sample takes 0.2 mm, so 118 dots a cm give 2.36 dots.
double TVitalPageForm::XStep(double dotsPerCmX) const {
    return dotsPerCmX * m_VitalRow.speedMmPerSecond[SpeedIndex()] / SamplesPerSecond() * 0.1;
}

// Grows in step with the gain and shrinks with the row's yDivisor.
double TVitalPageForm::YFactor(double dotsPerCmY) const {
    return m_Gain * dotsPerCmY / 58 / m_VitalRow.yDivisor;
}

void TVitalPageForm::DrawPage(TPageCanvas& c, bool) {
    const bool a4 = PrintSettings().paperIsA4;
    DrawVitalPageTop(c, Geometry(), m_VitalRow.fontName, m_VitalRow.title);
    DrawHeader(c);

    const int strips = StripsPerPage();
    const double stripWidthCm = a4 ? 18 : 15;
    // Samples that fill one strip: 18 cm at 25 mm/s and 125 samples a second hold 900.
    const double samplesPerStrip =
        stripWidthCm * 10 * SamplesPerSecond() / m_VitalRow.speedMmPerSecond[SpeedIndex()];
    TWaveStrip s;
    s.filePath = m_FilePath;
    s.left = originX;
    s.right = X(stripWidthCm);
    s.xStep = XStep(dotsPerCmX);
    s.yFactor = YFactor(dotsPerCmY);
    s.sampleCount = sampleCount;
    s.rangeStart = rangeStart;
    s.rangeStop = rangeEnd;
    s.onlySelected = printOnlySelection != 0;
    // A patient header with no samples still gets its strips, but without the wave.
    s.withWave = m_PatientSampleCount != 0;
    const TWaveStripStyle style = StripStyle();
    for (int i = 0; i < strips; ++i) {
        // currentPage counts from 0. With 900 samples a strip and five strips, the second page
        // starts 4500 after rangeStart. Only the whole offset is truncated, so fractions of a
        // sample don't add up from strip to strip.
        s.firstSample = rangeStart + Trunc((strips * currentPage + i) * samplesPerStrip);
        s.top = m_Layout.firstStripTop + i * m_Layout.stripPitch;
        m_Layout.stripFirstSample[i] = s.firstSample;
        DrawStrip(c, style, s);
    }
    DrawFooter(c);
}

void TVitalPageForm::DrawHeader(TPageCanvas& c) {
    const bool a4 = PrintSettings().paperIsA4;
    // Set before the patient lines, which draw in whatever size the canvas has.
    c.SetFontSize(a4 ? 12 : 10);
    const int row = DrawVitalPatientLines(c, Geometry(), m_ColumnCm);
    m_Layout.speedLine = QStringLiteral("走纸速度：") +
                         QString::fromUtf8(m_VitalRow.speedText[SpeedIndex()]) +
                         PrintJob().fhrSeparationText +
                         QStringLiteral(" 第 %1 页 共 %2 页").arg(currentPage + 1).arg(pageCount);
    c.TextOut(X(0), Y(row * 0.45 + 1.7), m_Layout.speedLine);
    m_Layout.headerRows = row;
    // Follows the last patient row, so more rows push the strips down: row 2 puts the speed line
    // at 2.6 cm and the first strip at 3.4.
    m_Layout.firstStripTop = Y(row * 0.45 + 2.5);
    m_Layout.stripPitch = Trunc(kStripPitchCm * dotsPerCmY);
}

void TVitalPageForm::DrawFooter(TPageCanvas& c) {
    // One pitch below the top of the last strip, so it relies on DrawHeader having run for this
    // page.
    const int y = m_Layout.firstStripTop + StripsPerPage() * m_Layout.stripPitch;
    m_Layout.footerY = y;
    DrawVitalFooter(c, Geometry(), y, QStringLiteral("签名：          日 期："));
}
