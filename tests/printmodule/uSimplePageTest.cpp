// The simple CTG pages one to four: their composition over the four forms,
// the evaluation sheets, the header lines and checklists, the dispatch of
// their modes, on images at 100 px/cm and in PDFs read back.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <cstring>
#include <functional>
#include <memory>

#include "uAnalysisFile.h"
#include "uCodePage.h"
#include "uDialogTestSupport.h"
#include "uEvaluationSheet.h"
#include "uJobPrinter.h"
#include "uMessageBoxRecorder.h"
#include "uPageCanvas.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"
#include "uSimpleCTG.h"
#include "uSimpleCTG4.h"
#include "uSimpleChecklists.h"

namespace {

// Runs a command-line program to its end and returns what it wrote to standard output. A failed
// start or a run over two minutes marks the test as failed, but the text read so far is still
// returned, since a gtest ASSERT cannot be used in a function that returns a value.
QString Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// KV_BUILD_DIR has to be a string literal, because it is joined to the path at compile time.
// mkpath creates missing parents and also succeeds when the folder is already there, so repeated
// calls are harmless.
QString Shot(const char* name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/printmodule");
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

// Both ranges are half open: x0 and y0 are tested, x1 and y1 are not, so passing x and x + 1 reads
// a single column. The scan stops at the first pixel darker than mid grey. The ranges must lie
// within the image, as QImage::pixel needs valid coordinates.
bool AnyDarkIn(const QImage& image, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (qGray(image.pixel(x, y)) < 128) return true;
    return false;
}

// Uses the same threshold as AnyDarkIn, so a faint antialiased edge counts as white in both.
bool Dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// Page `page` of a PDF one pixel a PDF unit (793 across 21 cm).
QImage PdfPage(const QString& file, int page) {
    // The resolution is 793 / 21 pixels a centimetre times 2.54, about 95.92 dpi. With -singlefile
    // pdftoppm writes exactly the given root plus .png, without a page number, which is why the
    // number is put into the root here. Pages count from 1, unlike the form's CurrentPage, and a
    // failed conversion shows up as a null image.
    const QString out = file + QStringLiteral("-%1").arg(page);
    Tool("pdftoppm", {"-r", QString::number(793 / 21.0 * 2.54, 'f', 6), "-png", "-f", QString::number(page), "-l", QString::number(page), "-singlefile", file, out});
    return QImage(out + ".png");
}

using TMake = std::function<std::unique_ptr<TSimplePageForm>(const TPageFormArgs&, TJobPrinter*)>;
// Wraps a form's constructor in a function of one common type, so that the tables below can hold
// different form classes side by side and build a new form for each case.
template <class TForm>
TMake Make() {
    return [](const TPageFormArgs& a, TJobPrinter* p) { return std::make_unique<TForm>(a, p); };
}

// Shared fixture: Recording supplies the data, Args the page geometry, and Page draws the form's
// current page. The layout checks read LastLayout after Page, because the layout describes a
// drawing that has taken place.
class SimplePages : public TDialogTest {
protected:
    // Three header rows; one page at 1 cm/min on A4 is two 27-cm strips, 4050 samples.
    TTestRecording Recording(int n = 3 * 4050) {
        // The sample counts follow from 75 samples a centimetre at 1 cm/min: two strips of 27 cm
        // hold 54 * 75 = 4050, so the default recording fills exactly three pages.
        TTestRecording r(n, 140, 20);
        for (int i = 0; i < n; ++i) {
            // A deterministic staircase: the rate climbs from 125 to 149, one step each 15
            // samples, and toco from 15 to 54, one step each 10. Two recordings of the same length
            // therefore draw the same curves.
            r.samples[i].fhr1 = static_cast<uint8_t>(125 + (i / 15) % 25);
            r.samples[i].toco = static_cast<uint8_t>(15 + (i / 10) % 40);
            // Samples 40, 340, 640 and so on carry the flag, which gives 14 of them on a page of
            // 4050 samples. The comparison of preview and paper relies on there being some.
            r.samples[i].markFlags = i % 300 == 40 ? 0x80 : 0;
        }
        // The two values reappear joined in the PDF's name: the print test expects S1003.pdf.
        r.SetDocument("S100", 3);
        // These four numbers, together with the weeks, decide how many header lines are drawn. As
        // filled here they make three, which many expected positions below are built on; tests
        // that want fewer lines empty them.
        std::strcpy(r.patient.gp, "1/0");
        std::strcpy(r.patient.outpatientNo, "M1");
        std::strcpy(r.patient.inpatientNo, "Z2");
        std::strcpy(r.patient.bedNo, "12");
        // The patient fields hold text in the ANSI code page, so Chinese literals are converted
        // from UTF-8 before they are copied.
        std::strcpy(r.patient.hospitalTitle, CodePage::Utf8ToAnsi("市妇幼保健院").c_str());
        std::strcpy(r.patient.address, CodePage::Utf8ToAnsi("人民路1号").c_str());
        std::strcpy(r.patient.telephone, "0571-1234");
        return r;
    }
    // The forms take the page count as given, so the caller must keep it in step with n: one page
    // for each 4050 samples at 1 cm/min on A4, plus one when an evaluation page is wanted. The tag
    // goes into paperSpeed as an index, not a speed: 0 prints as 1 cm/min, and 4 with grid style 2
    // as 2 cm/min.
    TPageFormArgs Args(int n, int pages, int tag = 0) {
        TPageFormArgs a;
        a.rangeStart = 0, a.rangeEnd = n, a.sampleCount = n, a.paperSpeed = tag;
        a.fhrScale50 = 1, a.singleFhrArea = 1, a.pageCount = pages;
        a.paperWidthMm = 210, a.paperHeightMm = 297;
        a.leftMarginMm = 13, a.topMarginMm = 9;
        return a;
    }
    static QImage Page(TPageForm& form, bool forPreview = true) {
        // 2970 by 2100 pixels at 100 px/cm is a sheet of 29.7 by 21 cm lying on its side. A new
        // QImage has undefined contents, so the checks for white areas also depend on RenderInto
        // painting the background.
        QImage image(2970, 2100, QImage::Format_RGB32);
        form.RenderInto(image, 100, forPreview);
        return image;
    }
    static void UseB5() {
        // The flag and the page tables are separate global state and have to change together. A
        // test that continues on A4 afterwards must set both back.
        PrintSettings().paperIsA4 = false;
        FillPageTables(false);
    }
};

// One row of expectations for each form; the lengths are in centimetres and become pixels in the
// test.
struct TFormColumn {
    const char* name;
    TMake make;
    int originY;         // the left margin: the dialog's 13 mm or a fixed 3 mm
    // liftCm is how far the first strip moves up towards the header, gapCm the space between the
    // two strips, and chartCm the chart height with four header lines. With three lines a chart
    // gains 0.225 cm, so 6.0 becomes 622 px after truncation.
    double liftCm, gapCm, chartCm;
    int fhrTop, fhrBottom;
};

// The rows stand in page order, and the subtitle test pairs them with its own array by position,
// so reordering them here breaks that test.
std::vector<TFormColumn> FourForms() {
    return {
        {"page one", Make<TfrmSimpleCTG>(), 130, 0.3, 1.1, 6.0, 180, 90},
        {"page two", Make<TfrmSimpleCTG2>(), 130, 0, 0.8, 6.5, 210, 50},
        {"page three", Make<TfrmSimpleCTG3>(), 30, 0, 0.8, 4.5, 210, 50},
        {"page four", Make<TfrmSimpleCTG4>(), 30, 0, 0.8, 4.5, 210, 50},
    };
}

}  // namespace

TEST_F(SimplePages, OneCompositionOverTheFourForms) {
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    for (const TFormColumn& f : FourForms()) {
        SCOPED_TRACE(f.name);
        auto form = f.make(Args(12150, 3), &dialog->jobPrinter());
        // Moves to the second page, which makes the start samples below differ from zero and so
        // shows that earlier pages are counted.
        form->sbnNextClick();
        const QImage image = Page(*form);
        const auto& l = form->LastLayout();
        EXPECT_EQ(form->OriginX(), 90) << "the turned page's x comes from the top margin";
        EXPECT_EQ(form->OriginY(), f.originY);
        ASSERT_EQ(l.headerRows, 3);
        EXPECT_FALSE(l.evalPage);
        EXPECT_EQ(l.fhrTopBpm, f.fhrTop);
        EXPECT_EQ(l.fhrBottomBpm, f.fhrBottom);
        EXPECT_EQ(l.fhrHeightPx, Trunc(100 * (0.225 + f.chartCm)));
        // The chart height is shared by the rate range plus 100 further units. Page one has 622 /
        // (180 - 90 + 100), about 3.27 px a unit, and page two 672 / 260, about 2.58.
        EXPECT_DOUBLE_EQ(l.fhrScale, l.fhrHeightPx * 1.0 / (f.fhrTop - f.fhrBottom + 100));
        EXPECT_EQ(l.stripStartSample[0], 4050);
        // The second strip starts 27 * 75 = 2025 samples after the first.
        EXPECT_EQ(l.stripStartSample[1], 6075);
        // Strips are stacked: top of the first, plus its height, plus the gap. The footer follows
        // half a centimetre below the second chart.
        EXPECT_EQ(l.stripTopY[1], Trunc(f.gapCm * 100 + l.fhrHeightPx + l.stripTopY[0]));
        EXPECT_EQ(l.footerY, Trunc(l.stripTopY[1] + l.fhrHeightPx + 50));
        EXPECT_EQ(l.hintX, -1);
        // With three header lines this comes to 130 + 355 = 485, less a lift of 30 on page one, so
        // 455 there and 485 on page two. Pages three and four put a result sheet between header
        // and strips, so their tops are checked in tests of their own.
        if (f.originY == 130) {
            // Pages one and two: the header lines leave 4.0 cm less a line's 0.45.
            EXPECT_EQ(l.stripTopY[0], Trunc(Trunc(130 + 100 * (4.0 - 0.45)) - f.liftCm * 100));
        }
        // Both charts' left edges solid from their top lines down, white above.
        for (int k = 0; k < 2; ++k) {
            // The probes stand a few pixels inside and outside the top line, so the thickness of
            // the line itself does not matter.
            EXPECT_TRUE(Dark(image, 90, l.stripTopY[k] + 3)) << k;
            EXPECT_FALSE(Dark(image, 90, l.stripTopY[k] - 2)) << k;
            EXPECT_TRUE(Dark(image, 90 + 2700, l.stripTopY[k] + 3)) << "27 cm a strip " << k;
        }
        EXPECT_TRUE(AnyDarkIn(image, 90, 600, l.footerY, l.footerY + 25)) << "the address line";
        // A hint would end at the right edge of the strips, 90 + 2700 = 2790, so this is the
        // stretch that has to stay white when there is none.
        EXPECT_FALSE(AnyDarkIn(image, 2300, 2790, l.footerY, l.footerY + 25)) << "no hint";
    }
}

TEST_F(SimplePages, TitlesSubtitlesAndTheHint) {
    struct Case {
        int bytes;
        int fontSize;
    };
    // The font size changes between 31 and 32 bytes, and the length counts bytes, not characters,
    // so a title of double-byte Chinese characters reaches the limit with half as many.
    const Case cases[] = {{1, 18}, {31, 18}, {32, 12}, {60, 12}};
    for (const Case& c : cases) {
        TTestRecording r = Recording(4050);
        // Clearing the whole field first keeps the title terminated after the H bytes, as long as
        // the count stays below the field's size.
        std::memset(r.patient.hospitalTitle, 0, sizeof r.patient.hospitalTitle);
        std::memset(r.patient.hospitalTitle, 'H', c.bytes);
        auto dialog = Open(r);
        for (const TFormColumn& f : FourForms()) {
            auto form = f.make(Args(4050, 1), &dialog->jobPrinter());
            Page(*form);
            EXPECT_EQ(form->LastLayout().titleFontSize, c.fontSize) << f.name << " " << c.bytes;
        }
    }
    const TTestRecording r = Recording(4050);
    auto dialog = Open(r);
    const QString plain = QStringLiteral(" 电 脑 胎 儿 监 护 图");
    // Page three alone appends something to the common subtitle, and what it appends depends on
    // the paper, which the B5 form below shows.
    const QString subtitles[4] = {plain, plain, plain + "NST", plain};
    int k = 0;
    for (const TFormColumn& f : FourForms()) {
        auto form = f.make(Args(4050, 1), &dialog->jobPrinter());
        Page(*form);
        EXPECT_EQ(form->LastLayout().subtitle, subtitles[k++]) << f.name;
    }
    UseB5();
    TfrmSimpleCTG3 b5(Args(4050, 1), &dialog->jobPrinter());
    Page(b5);
    EXPECT_EQ(b5.LastLayout().subtitle, plain + "NOST");

    // Puts back both halves of what UseB5 changed; the hint's position is measured from the right
    // edge of 27 cm strips and needs the A4 tables.
    PrintSettings().paperIsA4 = true;
    FillPageTables(true);
    PrintSettings().PrintHint = true;
    PrintSettings().PrintHintText = std::string(40, 'h');
    TfrmSimpleCTG4 hinted(Args(4050, 1), &dialog->jobPrinter());
    const QImage image = Page(hinted);
    const auto& l = hinted.LastLayout();
    // The hint is right-aligned by an estimated width of 18 px for each of its 40 letters: 2700 +
    // 90 - 720 = 2070.
    EXPECT_EQ(l.hintX, Trunc(2700 + 90 - 40 * 18.0));
    EXPECT_TRUE(AnyDarkIn(image, l.hintX, l.hintX + 100, l.footerY, l.footerY + 25));
}

// Three pages hold the whole recording and the fourth is the one in question. Form, sheet and mode
// decide together whether it becomes an evaluation page: page one makes one in mode 4 but not in
// mode 5, page two does so in mode 5 as well, and pages three and four stay with charts here.
TEST_F(SimplePages, TheEvaluationPageIsDecidedPerForm) {
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    struct Case {
        const char* name;
        TMake make;
        int sheet, mode;
        bool evalPage;
        const char* subtitle;
    };
    const QString plain = QStringLiteral(" 电 脑 胎 儿 监 护 图");
    const Case cases[] = {
        {"no sheet", Make<TfrmSimpleCTG>(), 0, 4, false, nullptr},
        {"NST", Make<TfrmSimpleCTG>(), 1, 4, true, "胎儿电子监护评估报告(NST)"},
        {"analysis mode", Make<TfrmSimpleCTG>(), 1, 5, false, nullptr},
        {"a value of 3", Make<TfrmSimpleCTG>(), 3, 4, true, "胎儿电子监护评估报告(NST)"},
        {"page two CST/OCT", Make<TfrmSimpleCTG2>(), 2, 7, true, "胎儿电子监护评估报告(CST/OCT)"},
        {"page two mode 5", Make<TfrmSimpleCTG2>(), 2, 5, true, "胎儿电子监护评估报告(CST/OCT)"},
        {"page three", Make<TfrmSimpleCTG3>(), 1, 8, false, nullptr},
        {"page four", Make<TfrmSimpleCTG4>(), 1, 9, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = c.make(Args(12150, 4), &dialog->jobPrinter());
        form->SetEvalSheet(c.sheet);
        form->SetPrintMode(c.mode);
        // The sheet and mode are set before moving, then the last page is drawn, as it is the one
        // that can turn into the evaluation page.
        form->sbnLastClick();
        const QImage image = Page(*form);
        const auto& l = form->LastLayout();
        EXPECT_EQ(l.evalPage, c.evalPage);
        if (!c.evalPage) {
            // Without an evaluation page the fourth page is laid out like the others and starts at
            // sample 12150, the end of the range. The subtitle in such a row is null, and the
            // continue keeps it from being compared.
            EXPECT_EQ(l.stripStartSample[0], 3 * 4050) << "an ordinary last page";
            EXPECT_GE(l.footerY, 0);
            continue;
        }
        EXPECT_EQ(l.subtitle, QString::fromUtf8(c.subtitle));
        // A value of -1 in the layout marks a part that was not drawn.
        EXPECT_EQ(l.stripTopY[0], -1) << "no strips";
        EXPECT_EQ(l.footerY, -1) << "the sheet has its own address line";
        EXPECT_EQ(l.speedLine, QStringLiteral("   第4页 共4页"));
        if (c.sheet == 3) {
            EXPECT_EQ(l.sheet.top, -1) << "no table";
            // A sheet value of 3 still takes the page and the NST title but brings no table. With
            // three header lines the scan starts at 130 + 260 + 60 = 450, below the header, and
            // expects white down to the bottom edge.
            EXPECT_FALSE(AnyDarkIn(image, 90, 2900, Trunc(130 + 100 * (3 * 0.45 + 1.25)) + 60, 2100));
        }
    }
}

TEST_F(SimplePages, ChartHeightFollowsTheHeaderLinesAndSmallerPaperShiftsStrips) {
    TTestRecording r = Recording(8100);
    auto dialog = Open(r);
    TfrmSimpleCTG three(Args(8100, 2), &dialog->jobPrinter());
    Page(three);
    ASSERT_EQ(three.LastLayout().headerRows, 3);
    // Four lines: the comment; two lines: no bed, numbers or G/P.
    std::strcpy(r.patient.comment, CodePage::Utf8ToAnsi("备注一行").c_str());
    auto withComment = Open(r);
    TfrmSimpleCTG four(Args(8100, 2), &withComment->jobPrinter());
    Page(four);
    ASSERT_EQ(four.LastLayout().headerRows, 4);
    // A header line takes 0.45 cm. When one is missing, the space is split between the two charts,
    // which is where the 0.225 cm for each line short of four comes from; with four lines nothing
    // is added to the base height.
    EXPECT_EQ(four.LastLayout().fhrHeightPx, 600) << "the base height";
    EXPECT_EQ(four.LastLayout().stripTopY[0], 130 + 400 - 30) << "4.0 cm below the origin, less 0.3";
    TTestRecording few = Recording(8100);
    // A zero first byte makes each field an empty string, and header lines with nothing to show
    // are dropped.
    few.patient.gp[0] = few.patient.outpatientNo[0] = few.patient.inpatientNo[0] = few.patient.bedNo[0] = 0;
    few.patient.weeks[0] = 0;
    auto fewDialog = Open(few);
    TfrmSimpleCTG one(Args(8100, 2), &fewDialog->jobPrinter());
    Page(one);
    // The count is taken from the layout and reused in the formulas, so the expected heights hold
    // for whatever number of lines remains.
    const int rows = one.LastLayout().headerRows;
    EXPECT_LT(rows, 3);
    EXPECT_EQ(one.LastLayout().fhrHeightPx, Trunc(100 * ((4 - rows) * 0.225 + 6.0)));

    // Smaller paper: strips half a centimetre right, the footer at the origin.
    UseB5();
    TPageFormArgs a = Args(8100, 2);
    a.paperWidthMm = 182, a.paperHeightMm = 257;
    // This form gets the first dialog's printer, yet its header has the line count of the
    // recording opened last, because the job is shared by the dialogs. Opening another recording
    // before this point would change the expected height.
    TfrmSimpleCTG b5(a, &dialog->jobPrinter());
    const QImage image = Page(b5);
    const auto& l = b5.LastLayout();
    EXPECT_EQ(l.stripOriginX, b5.OriginX() + 50);
    EXPECT_EQ(l.fhrHeightPx, Trunc(100 * ((4 - rows) * 0.225 + 4.5))) << "the job is the last one opened";
    // 21 cm at 75 samples a centimetre make 1575.
    EXPECT_EQ(l.stripStartSample[1], 1575) << "21 cm strips at 1 cm/min";
    const int y = l.stripTopY[0] + 20;
    EXPECT_FALSE(Dark(image, b5.OriginX(), y));
    EXPECT_TRUE(Dark(image, b5.OriginX() + 50, y));
    EXPECT_TRUE(Dark(image, b5.OriginX() + 50 + 2100, y));
    // The scanned 40 px end before the strips begin at 50, so dark pixels here can belong to the
    // footer but not to a chart.
    EXPECT_TRUE(AnyDarkIn(image, b5.OriginX(), b5.OriginX() + 40, l.footerY, l.footerY + 25)) << "footer at originX";
}

TEST_F(SimplePages, PreviewAndPaperDifferOnlyInTheMovementMarks) {
    const TTestRecording r = Recording(4050);
    auto dialog = Open(r);
    // One form is drawn twice, so the forPreview flag is the sole difference between the two
    // images.
    TfrmSimpleCTG2 form(Args(4050, 1), &dialog->jobPrinter());
    const QImage preview = Page(form, true);
    const QImage paper = Page(form, false);
    const auto& l = form.LastLayout();
    int differing = 0;
    for (int y = 0; y < preview.height(); ++y) {
        for (int x = 0; x < preview.width(); ++x) {
            if (preview.pixel(x, y) == paper.pixel(x, y)) continue;
            ++differing;
            // The allowed band reaches 80 px below each chart. ASSERT ends the test at the first
            // pixel outside it instead of reporting thousands.
            const bool inStrip = (y >= l.stripTopY[0] && y <= l.stripTopY[0] + l.fhrHeightPx + 80) ||
                                 (y >= l.stripTopY[1] && y <= l.stripTopY[1] + l.fhrHeightPx + 80);
            ASSERT_TRUE(inStrip) << x << "," << y;
        }
    }
    // Without this, two identical images would pass the loop and the test would prove nothing.
    EXPECT_GT(differing, 0) << "the marks are drawn wider on one";
}

TEST_F(SimplePages, TheEvaluationSheetsOnBothPapers) {
    TTestRecording r = Recording(8100);
    // Emptied for the PDF check at the end, which expects the two labels to be printed even with
    // nothing behind them.
    r.patient.address[0] = r.patient.telephone[0] = 0;
    auto dialog = Open(r);
    struct Case {
        // The name is more than a label: its first letter is tested below. A small p selects the
        // page two variant of the table and the screenshot name, a capital C the CST/OCT
        // screenshot, so renaming a case can change what is checked.
        const char* name;
        TMake make;
        int sheet;
        bool a4;
        int rows;
        double rowCm, widthCm;
    };
    const Case cases[] = {
        {"NST A4", Make<TfrmSimpleCTG>(), 1, true, 17, 0.8, 24.76},
        {"NST B5", Make<TfrmSimpleCTG>(), 1, false, 17, 0.6, 21.9},
        {"CST/OCT A4", Make<TfrmSimpleCTG>(), 2, true, 13, 0.8, 27.0},
        {"CST/OCT B5", Make<TfrmSimpleCTG>(), 2, false, 14, 0.6, 22.4},
        {"page two CST/OCT B5", Make<TfrmSimpleCTG2>(), 2, false, 14, 0.6, 22.5},
        {"page two NST A4", Make<TfrmSimpleCTG2>(), 1, true, 17, 0.8, 24.76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, because the case before may have left the other paper selected.
        PrintSettings().paperIsA4 = c.a4;
        FillPageTables(c.a4);
        TPageFormArgs a = Args(8100, 3);
        if (!c.a4) a.paperWidthMm = 182, a.paperHeightMm = 257;
        auto form = c.make(a, &dialog->jobPrinter());
        form->SetEvalSheet(c.sheet);
        form->SetPrintMode(4);
        form->sbnLastClick();
        const QImage image = Page(*form);
        const auto& l = form->LastLayout();
        ASSERT_TRUE(l.evalPage);
        const int left = form->OriginX() + (c.a4 ? 0 : 50);
        EXPECT_EQ(l.stripOriginX, left);
        // With three header lines the header ends at 130 + 355 = 485 and the sheet starts at 435.
        // Its 17 rows of 80 px on A4 end at 1795, the signature follows at 1815 and the address
        // line at 1885.
        const int headerTop = Trunc(130 + 100 * (4.0 - (4 - l.headerRows) * 0.45));
        EXPECT_EQ(l.sheet.top, headerTop - 50);
        EXPECT_EQ(l.sheet.bottom, Trunc(l.sheet.top + c.rows * (c.rowCm * 100)));
        EXPECT_EQ(l.sheet.signatureY, l.sheet.bottom + 20);
        EXPECT_EQ(l.sheet.addressY, l.sheet.bottom + 90);
        const int right = Trunc(left + c.widthCm * 100);
        const int mid = (l.sheet.top + l.sheet.bottom) / 2;
        // The frame: left and right rules, top and bottom rules, nothing past them.
        EXPECT_TRUE(Dark(image, left, mid));
        EXPECT_TRUE(Dark(image, right, mid));
        // The two pixels left out next to the rule allow for its thickness.
        EXPECT_FALSE(AnyDarkIn(image, right + 2, right + 30, l.sheet.top, l.sheet.bottom));
        EXPECT_TRUE(Dark(image, (left + right) / 2, l.sheet.top));
        EXPECT_TRUE(Dark(image, left + 5, l.sheet.bottom));
        EXPECT_TRUE(AnyDarkIn(image, left, left + 60, l.sheet.addressY, l.sheet.addressY + 25)) << "地址：";
        // The same table the form draws from is fetched directly, so its row count, width and
        // signature position can be compared with the picture.
        const TEvaluationSheet e = EvaluationSheet(c.sheet, c.a4, c.name[0] == 'p' ? 2 : 1);
        EXPECT_EQ(e.rows, c.rows);
        EXPECT_DOUBLE_EQ(e.widthCm, c.widthCm);
        EXPECT_TRUE(AnyDarkIn(image, Trunc(left + e.signatureXCm * 100), Trunc(left + e.signatureXCm * 100) + 60,
                              l.sheet.signatureY, l.sheet.signatureY + 30))
            << "签名";
        // A box's inside: the empty gap in the first criterion of column two.
        if (c.a4 && c.sheet == 1) {
            // "(  )110-160次/分" at 4 cm on line 3: a white gap between the parentheses.
            const int boxY = Trunc(l.sheet.top + 3 * 80 + 10);
            // Tells whether a column one pixel wide has ink within the text line. The 38 px of
            // height stay inside the 80 px row, so the row's rules are not picked up.
            auto columnDark = [&](int x) { return AnyDarkIn(image, x, x + 1, boxY, boxY + 38); };
            // Walks right from just before the text at 4 cm: over white to the opening
            // parenthesis, over its ink, then over the gap to the closing one. The upper limits
            // end each walk when the expected glyph is absent, and the checks then fail.
            int x = left + 395;
            while (x < left + 460 && !columnDark(x)) ++x;
            EXPECT_LT(x, left + 460) << "(";
            while (x < left + 480 && columnDark(x)) ++x;
            const int gapStart = x;
            while (x < left + 520 && !columnDark(x)) ++x;
            EXPECT_GE(x - gapStart, 15) << "the box's inside stays white";
            EXPECT_LT(x, left + 520) << ")";
            image.save(Shot(c.name[0] == 'p' ? "simple2_eval_nst" : "simple1_eval_nst"));
        }
        if (c.name[0] == 'C' && c.a4) image.save(Shot("simple1_eval_cst"));
    }
    // The sheet on paper: an empty address and telephone keep their labels.
    PrintSettings().paperIsA4 = true;
    FillPageTables(true);
    // With PrintType on, printing produces a PDF, and the job keeps its name in lastPdfFileName.
    PrintSettings().PrintType = true;
    TfrmSimpleCTG form(Args(8100, 3), &dialog->jobPrinter());
    form.SetEvalSheet(1);
    form.SetPrintMode(4);
    form.sbnLastClick();
    form.sbnPrintThisClick();
    const QString file = QString::fromStdString(PrintJob().lastPdfFileName);
    const QString text = Tool("pdftotext", {"-layout", file, "-"});
    // These are regular expressions, and \s+ absorbs the spacing that -layout produces. The
    // brackets around the third text are full-width characters, so they match literally and do not
    // form a group.
    for (const char* expected : {"\\n地址：\\s+电话：\\s*\\n", "签名：\\s+日期：", "（先前的\"有反应型\"）", "BPP评分"})
        EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(expected)))) << expected << "\n" << text.toStdString();
    EXPECT_STREQ(EvaluationSheet(1, true, 2).signature, "签名：          日期：");
    EXPECT_STREQ(EvaluationSheet(1, false, 1).signature, "签名：         日期：");
    // Smaller paper breaks the criteria its own way.
    auto textAt = [](const TEvaluationSheet& e, int line, double x) -> std::string {
        // Finds a text by its line and its x in centimetres. The doubles are compared exactly,
        // which works because the tests repeat the table's own literals; a position that is
        // slightly off finds nothing.
        for (const TSheetText& t : e.table.texts)
            if (t.y == line && t.x == x) return t.text;
        // A visible marker makes a missing text readable in the failure message.
        return "<none>";
    };
    EXPECT_EQ(textAt(EvaluationSheet(1, false, 1), 6, 3.73), "(  )≤5次/分(无变异及最");
    EXPECT_EQ(textAt(EvaluationSheet(1, false, 1), 7, 4.6), "小变异)小于40分钟");
    EXPECT_EQ(textAt(EvaluationSheet(1, true, 1), 6, 3.9), "(  )≤5次/分(无变异及最小变异)");
    EXPECT_EQ(textAt(EvaluationSheet(2, false, 1), 13, 18.3), "异常(Ⅲ级)");
    EXPECT_EQ(textAt(EvaluationSheet(2, true, 1), 12, 21.15), "异常(Ⅲ级)");
    // Sheet numbers without a table give zero rows rather than failing.
    EXPECT_EQ(EvaluationSheet(0, true, 1).rows, 0);
    EXPECT_EQ(EvaluationSheet(7, true, 1).rows, 0);
}

TEST_F(SimplePages, TheSheetTicksNothingWhateverTheRecording) {
    TTestRecording a = Recording(8100);
    TTestRecording b = Recording(8100);
    // Sets the second recording far apart from the first in both curves and adds an event, while
    // the patient data stay equal. Any difference between the two pages would therefore come from
    // the samples or the event.
    for (auto& s : b.samples) s.fhr1 = 95, s.toco = 90;
    b.AddEvent(1, 100, "胎动");
    QImage images[2];
    int k = 0;
    for (const TTestRecording* r : {&a, &b}) {
        auto dialog = Open(*r);
        TfrmSimpleCTG form(Args(8100, 3), &dialog->jobPrinter());
        form.SetEvalSheet(2);
        form.SetPrintMode(4);
        form.sbnLastClick();
        images[k++] = Page(form);
    }
    // QImage compares pixel by pixel, so the whole page has to match, header included.
    EXPECT_TRUE(images[0] == images[1]);
}

TEST_F(SimplePages, HeaderLinesOfPagesOneToThree) {
    TTestRecording r = Recording(8100);
    r.options.fetusMode = 1;
    auto dialog = Open(r);
    // The separation text appears for twins and follows this switch. It is taken from the form's
    // arguments: the third form below leaves their fetusMode unset and prints no such text,
    // although the recording itself says 1.
    PrintSettings().SeparateCTG = true;
    {
        TPageFormArgs a = Args(8100, 2, 3);
        a.gridStyle = 1, a.fetusMode = 1;
        TfrmSimpleCTG2 form(a, &dialog->jobPrinter());
        Page(form);
        EXPECT_EQ(form.LastLayout().speedLine, QStringLiteral("走纸速度:10秒/格(胎心率分离)   第1页 共2页"));
    }
    PrintSettings().SeparateCTG = false;
    {
        TPageFormArgs a = Args(8100, 1, 4);
        a.gridStyle = 2, a.fetusMode = 1;
        TfrmSimpleCTG form(a, &dialog->jobPrinter());
        Page(form);
        EXPECT_EQ(form.LastLayout().speedLine, QStringLiteral("走纸速度:2厘米/分 比例:90％(胎心率不分离)   第1页 共1页"));
    }
    {
        TPageFormArgs a = Args(8100, 3, 0);
        TfrmSimpleCTG form(a, &dialog->jobPrinter());
        // Moves to page 2, so the line has to show the current page and not a fixed 1.
        form.sbnNextClick();
        Page(form);
        EXPECT_EQ(form.LastLayout().speedLine, QStringLiteral("走纸速度:1厘米/分钟   第2页 共3页"));
    }
    // Page three: the result sheet on every page, the signed line without
    // the twin text, the first strip at about 7.8 cm with four lines.
    std::strcpy(r.patient.comment, CodePage::Utf8ToAnsi("备注一行").c_str());
    auto four = Open(r);
    TPageFormArgs a = Args(8100, 2, 3);
    a.gridStyle = 1, a.fetusMode = 1;
    TfrmSimpleCTG3 form(a, &four->jobPrinter());
    for (int page = 0; page < 2; ++page) {
        const QImage image = Page(form);
        const auto& l = form.LastLayout();
        ASSERT_EQ(l.headerRows, 4);
        // Worked through for four lines: the sheet starts at 30 + 305 = 335 and ends at 692, the
        // signed line stands at 712 and the first strip at 807, which is 777 px below the origin.
        const int v = Trunc(30 + 100 * (4 * 0.45 + 1.25));
        EXPECT_EQ(l.header.sheetTop, v);
        EXPECT_EQ(l.header.sheetBottom, Trunc(v + 357.0));
        EXPECT_EQ(l.header.speedLineY, l.header.sheetBottom + 20);
        EXPECT_EQ(l.stripTopY[0], Trunc(l.header.speedLineY + 95.0));
        EXPECT_NEAR(l.stripTopY[0] - 30, 780, 5) << "about 7.8 cm";
        EXPECT_EQ(l.speedLine, QStringLiteral("走纸速度:10秒/格   第%1页 共2页  签名：               日 期：").arg(page + 1));
        // The sheet's frame and its inner column rule at 11.84 cm ending at 3.21.
        EXPECT_TRUE(Dark(image, 90, v + 100));
        // The result sheet is 26 cm wide, one centimetre narrower than the strips.
        EXPECT_TRUE(Dark(image, 90 + 2600, v + 100));
        EXPECT_TRUE(Dark(image, Trunc(90 + 1184.0), v + 300));
        EXPECT_FALSE(Dark(image, Trunc(90 + 1184.0), v + 340));
        if (page == 0) image.save(Shot("simple3"));
        // Steps to the second page for the next round.
        form.sbnNextClick();
    }
}

TEST_F(SimplePages, PageFourPatientRowsAndChecklist) {
    struct Case {
        const char* name;
        // Changes the recording before it is opened, so that the dialog receives the edited
        // patient data.
        std::function<void(TTestRecording&)> edit;
        bool printSpace;
        int rows;
        int grid;
    };
    const Case cases[] = {
        {"three rows", [](TTestRecording&) {}, false, 3, 472},
        {"five rows",
         [](TTestRecording& r) {
             // 150 letters are long enough to wrap. Together with PrintSpace they bring the header
             // to five lines, one more than the four at which the chart has its base height.
             std::strcpy(r.patient.comment, std::string(150, 'c').c_str());
         },
         true, 5, 427},
        {"one row",
         [](TTestRecording& r) {
             r.patient.gp[0] = r.patient.outpatientNo[0] = r.patient.inpatientNo[0] = r.patient.bedNo[0] = 0;
             r.patient.weeks[0] = 0;
         },
         false, 1, 517},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRecording r = Recording();
        c.edit(r);
        auto dialog = Open(r);
        PrintSettings().PrintSpace = c.printSpace;
        TfrmSimpleCTG4 form(Args(12150, 3), &dialog->jobPrinter());
        const QImage image = Page(form);
        const auto& l = form.LastLayout();
        const int oy = form.OriginY();
        ASSERT_EQ(l.headerRows, c.rows);
        // The height is 4.5 cm plus 0.225 for each line short of four, and the term turns negative
        // above four: 4.725 gives 472, 4.275 gives 427 and 5.175 gives 517.
        EXPECT_EQ(l.fhrHeightPx, c.grid);
        // The footer stays put whatever the header takes, because the charts absorb the
        // difference. Three lines: 701 + 472 + 80 + 472 + 50 = 1775; five lines: 791 + 427 + 80 +
        // 427 + 50 = 1775.
        EXPECT_EQ(l.footerY - oy, 1775);
        const double top = 1.25 + 0.45 * c.rows;
        EXPECT_EQ(l.header.sheetTop, Trunc(oy + top * 100));
        EXPECT_EQ(l.header.sheetBottom, Trunc(oy + (top + 3.25) * 100));
        EXPECT_EQ(l.header.speedLineY, Trunc(oy + (top + 3.46) * 100));
        EXPECT_EQ(l.stripTopY[0], Trunc(oy + (top + 4.41) * 100));
        // The same positions once more as plain numbers, so a mistake shared by the form and the
        // formulas above would still be noticed.
        if (c.rows == 3) {
            EXPECT_EQ(l.header.sheetTop - oy, 260);
            EXPECT_EQ(l.header.sheetBottom - oy, 585);
            EXPECT_EQ(l.header.speedLineY - oy, 606);
            EXPECT_EQ(l.stripTopY[0] - oy, 701);
            const int ox = form.OriginX();
            EXPECT_TRUE(Dark(image, ox, 300));
            EXPECT_TRUE(Dark(image, Trunc(ox + 2541.0), 300)) << "25.41 cm wide";
            EXPECT_FALSE(AnyDarkIn(image, Trunc(ox + 2541.0) + 2, Trunc(ox + 2541.0) + 40, 265, 580));
            EXPECT_TRUE(Dark(image, Trunc(ox + 1983.0), Trunc(oy + (top + 3.0) * 100)));
            // The rule at 19.83 cm is present in the lowest band and interrupted higher up, where
            // a cell reaches across it.
            EXPECT_FALSE(Dark(image, Trunc(ox + 1983.0), Trunc(oy + (top + 2.0) * 100))) << "19.83 spans two bands";
            EXPECT_EQ(l.speedLine, QStringLiteral("走纸速度:1厘米/分钟   第1页 共3页  签名：               日 期："));
            image.save(Shot("simple4"));
        }
    }
    const TRuledSheet& sheet = NstChecklist();
    EXPECT_EQ(sheet.texts.size(), 40u);
}

TEST_F(SimplePages, PageFourSpeedsMarginsAndPdf) {
    // Collects boxes shown during this test, so that printing can be checked to have raised none.
    TMessageBoxRecorder boxes;
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    {
        TPageFormArgs a = Args(12150, 5, 3);
        // Grid style 2 adds a scale to the speed line, and the percentage depends on the paper: 90
        // on A4, 70 on the smaller one in the next block.
        a.gridStyle = 2;
        TfrmSimpleCTG4 form(a, &dialog->jobPrinter());
        form.sbnNextClick();
        Page(form);
        EXPECT_EQ(form.LastLayout().speedLine,
                  QStringLiteral("走纸速度:3厘米/分 比例:90％   第2页 共5页  签名：               日 期："));
    }
    {
        UseB5();
        TPageFormArgs a = Args(12150, 5, 3);
        a.gridStyle = 2;
        a.paperWidthMm = 182, a.paperHeightMm = 257;
        TfrmSimpleCTG4 form(a, &dialog->jobPrinter());
        Page(form);
        EXPECT_TRUE(form.LastLayout().speedLine.startsWith(QStringLiteral("走纸速度:3厘米/分 比例:70％   第1页")));
        PrintSettings().paperIsA4 = true;
        FillPageTables(true);
    }
    {
        TPageFormArgs a = Args(12150, 3);
        // Page four has a fixed 3 mm in place of this margin, so even 40 mm must give the same
        // picture pixel for pixel.
        a.leftMarginMm = 40;
        TfrmSimpleCTG4 left(a, &dialog->jobPrinter());
        const QImage moved = Page(left);
        TfrmSimpleCTG4 plain(Args(12150, 3), &dialog->jobPrinter());
        const QImage base = Page(plain);
        EXPECT_TRUE(moved == base) << "the dialog's left margin changes nothing";
        // The top margin does count, but as x on the turned page: 19 mm becomes 190 px while y
        // stays at 30.
        a.leftMarginMm = 13, a.topMarginMm = 19;
        TfrmSimpleCTG4 right(a, &dialog->jobPrinter());
        Page(right);
        EXPECT_EQ(right.OriginX(), 190);
        EXPECT_EQ(right.OriginY(), 30);
        EXPECT_EQ(right.LastLayout().footerY, plain.LastLayout().footerY);
    }
    {
        TfrmSimpleCTG4 one(Args(3000, 1), &dialog->jobPrinter());
        // Qt reports a child widget as visible only while its window is shown, so the check of the
        // buttons needs this.
        one.show();
        EXPECT_EQ(one.findChild<QLabel*>("lblPaper")->text(), "1/1");
        one.sbnNextClick();
        one.sbnLastClick();
        // With a single page, moving on or to the end has to stay at index 0.
        EXPECT_EQ(one.CurrentPage(), 0);
        for (const char* name : {"sbnFirst", "sbnPrior", "sbnNext", "sbnLast", "lblPaper", "sbnPrintThis"})
            EXPECT_TRUE(one.findChild<QWidget*>(name)->isVisible()) << name;
        one.hide();
    }
    PrintSettings().PrintType = true;
    TfrmSimpleCTG4 form(Args(12150, 3), &dialog->jobPrinter());
    // Starts printing from the middle page: the PDF must still hold three pages, and the form must
    // come back to this one.
    form.sbnNextClick();
    form.sbnPrintClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    // 793 / 21, the PDF's scale, which the form still has after printing.
    EXPECT_DOUBLE_EQ(form.DotsPerCmX(), 37.76190476190476);
    EXPECT_EQ(form.CurrentPage(), 1) << "the page shown stays";
    const QString file = QString::fromStdString(PrintJob().lastPdfFileName);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(file.endsWith("/S1003.pdf")) << file.toStdString();
    const QString info = Tool("pdfinfo", {file});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    // The size is in points, A4 on its side; the pattern allows 841 or 842 for rounding.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595"))) << info.toStdString();
    const QString text = Tool("pdftotext", {"-layout", file, "-"});
    for (const char* expected : {"正常NST(先前的“有反应型”)", "BPP评分", "第3页 共3页", "NST评估"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The PDF page and the page drawn at the PDF's own scale meet at the probe points.
    const QImage rendered = PdfPage(file, 2);
    ASSERT_FALSE(rendered.isNull());
    // 29.7 by 21 cm at 793 / 21 px/cm, rounded up to whole pixels.
    QImage image(1122, 794, QImage::Format_RGB32);
    form.RenderInto(image, 793 / 21.0);
    const auto& l = form.LastLayout();
    const int ox = form.OriginX();
    // Accepts ink within one pixel in each direction, as the PDF renderer may place a thin line a
    // pixel away from where the form draws it.
    auto near = [&](int x, int y) {
        bool dark = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) dark |= Dark(rendered, x + dx, y + dy);
        return dark;
    };
    const double d = 793 / 21.0;
    // The points lie on rules: the checklist's left, right and top edges, then strip edges. Each
    // must be dark in the form's own drawing too, otherwise the point itself is wrong and the
    // match would mean nothing.
    for (auto [x, y] : {std::pair{ox, l.header.sheetTop + 8}, std::pair{Trunc(ox + 25.41 * d), l.header.sheetTop + 8},
                        std::pair{ox + 200, l.header.sheetTop}, std::pair{ox, l.stripTopY[0] + 10},
                        std::pair{Trunc(ox + 27 * d), l.stripTopY[1] + 10}, std::pair{ox + 300, l.stripTopY[1]}}) {
        EXPECT_TRUE(Dark(image, x, y)) << x << "," << y;
        EXPECT_TRUE(near(x, y)) << x << "," << y;
    }
}

// Goes the whole way a user does, from the configuration through the dialog to the PDF, and
// recognises the form that was chosen by the page count and the text on the last page.
TEST_F(SimplePages, TheDialogDispatchesTheSimpleModes) {
    TMessageBoxRecorder boxes;
    struct Case {
        int mode, sheet, pages;
        const char* lastPageText;
    };
    // 9000 samples at 1 cm/min: three sheets of two 27-cm strips.
    const Case cases[] = {
        {4, 1, 4, "胎儿电子监护评估报告(NST)"},
        {4, 0, 3, "第3页 共3页"},
        {5, 1, 3, "第3页 共3页"},
        {7, 2, 4, "胎儿电子监护评估报告(CST/OCT)"},
        {8, 2, 3, "CST/OCT评估结果"},
        {9, 1, 3, "正常NST(先前的“有反应型”)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Written before the dialog is opened, so that it starts in the configured mode; the check
        // of printMode below confirms this.
        WriteConfig("[PrintPage]\nCTGOrg=" + std::to_string(c.mode) + "\nPrintType=1\nCTGSpeed=0\n[Display]\nRptType=" +
                    std::to_string(c.sheet) + "\n");
        TTestRecording r = Recording(9000);
        r.options.analysisAllowed = 1;
        auto dialog = OpenShown(r);
        ASSERT_EQ(dialog->printMode(), c.mode);
        dialog->BitBtnSelAll->click();
        dialog->BitBtnPrintClick(dialog->BitBtnPrint);
        // gtest evaluates the message only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().Text.toStdString();
        const QString file = QString::fromStdString(PrintJob().lastPdfFileName);
        ASSERT_TRUE(QFile::exists(file));
        const QString info = Tool("pdfinfo", {file});
        // The 9000 samples take three pages, as 9000 / 4050 is rounded up. Modes 4 and 7 with a
        // sheet get a fourth for the evaluation, while modes 8 and 9 carry their result sheet on
        // the chart pages and stay at three.
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(c.pages)))) << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595"))) << info.toStdString();
        const QString last =
            Tool("pdftotext", {"-layout", "-f", QString::number(c.pages), "-l", QString::number(c.pages), file, "-"});
        EXPECT_TRUE(last.contains(QString::fromUtf8(c.lastPageText))) << last.toStdString();
        if (c.mode == 4 && c.sheet == 1) {
            EXPECT_TRUE(last.contains(QStringLiteral("第4页 共4页"))) << last.toStdString();
            EXPECT_FALSE(last.contains(QStringLiteral("走纸速度"))) << last.toStdString();
            // The evaluation page in the PDF and drawn at the PDF's scale meet at the probe points.
            const QImage rendered = PdfPage(file, 4);
            // Reuses the arguments the dialog built, and sets the same sheet, mode and page, so
            // the drawing can be laid over page 4 of the PDF.
            TfrmSimpleCTG form(dialog->lastPageForm, &dialog->jobPrinter());
            form.SetEvalSheet(1);
            form.SetPrintMode(4);
            form.sbnLastClick();
            QImage image(1122, 794, QImage::Format_RGB32);
            form.RenderInto(image, 793 / 21.0);
            const auto& l = form.LastLayout();
            ASSERT_GE(l.sheet.top, 0);
            const int ox = form.OriginX(), right = Trunc(ox + 24.76 * (793 / 21.0));
            for (auto [x, y] : {std::pair{ox, l.sheet.top + 30}, std::pair{right, l.sheet.top + 30},
                                std::pair{ox + 200, l.sheet.top}, std::pair{ox + 200, l.sheet.bottom}}) {
                EXPECT_TRUE(Dark(image, x, y)) << x << "," << y;
                bool dark = false;
                // The same tolerance of one pixel as in the page four test.
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) dark |= Dark(rendered, x + dx, y + dy);
                EXPECT_TRUE(dark) << x << "," << y;
            }
        }
        if (c.mode == 8) {
            // The result sheet has to repeat on each page, not just on the last one checked above.
            for (int page = 1; page <= 3; ++page) {
                const QString text =
                    Tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), file, "-"});
                EXPECT_TRUE(text.contains(QStringLiteral("CST/OCT评估结果"))) << page;
            }
        }
        // Removed so that the existence check of the next case cannot be met by this case's PDF.
        QFile::remove(file);
    }
}

TEST_F(SimplePages, TheSimplePageHidesTheEcgStripForItsLifeOnly) {
    TMessageBoxRecorder boxes;
    WriteConfig("[PrintPage]\nCTGOrg=4\nPrintType=1\nCTGSpeed=0\n");
    TTestRecording r = Recording(4000);
    auto dialog = OpenShown(r);
    PrintSettings().ecgStripShown = true;
    PrintSettings().ECGSpeed = 1;
    dialog->SetQuickRange(0, 20);
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    // The simple page turns the setting off while it exists, so it must be on again once printing
    // has returned.
    EXPECT_TRUE(PrintSettings().ecgStripShown) << "restored after the simple page";
    QString file = QString::fromStdString(PrintJob().lastPdfFileName);
    QString text = Tool("pdftotext", {file, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("电 脑 胎 儿 监 护 图"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("心电"))) << text.toStdString();
    QFile::remove(file);
    // Switches to mode 0 with the same settings. The ECG line must appear in this PDF, which shows
    // that its absence before was the simple page's doing and not a lost setting.
    dialog->RadioButtonLandscape->click();
    ASSERT_EQ(dialog->printMode(), 0);
    dialog->SetQuickRange(0, 20);
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().Text.toStdString();
    // Each print sets the name again, so it has to be read after the second one.
    file = QString::fromStdString(PrintJob().lastPdfFileName);
    text = Tool("pdftotext", {file, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("心电：50 毫米/秒"))) << text.toStdString();
}
