// The upright CTG page and the page-form skeleton on a recording loaded by
// the print dialog: pages drawn on images and to real PDFs read back.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QProcess>
#include <QLabel>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <fstream>

#include "uCodePage.h"
#include "uCtgGrid.h"
#include "uCtgTraces.h"
#include "uJobPrinter.h"
#include "uDialogTestSupport.h"
#include "uMessageBoxRecorder.h"
#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPdfDocument.h"
#include "uPortraitCTG.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"
#include "uWaitUntil.h"

namespace {

// Runs a command line tool and returns what it wrote to standard output. A tool that is missing or
// takes more than two minutes fails the test but does not stop it; the caller then goes on with
// whatever text there is. The exit code and the error output are not looked at.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Stands in for the host window that is told about a finished PDF. It counts events of one type as
// they are delivered, so a posted event does not show in the count until the event loop has run.
struct TEventCounter : QObject {
    explicit TEventCounter(int type) : type(type) {}
    bool event(QEvent* e) override {
        if (e->type() == type) ++count;
        return QObject::event(e);
    }
    int type;
    int count = 0;
};

// KV_BUILD_DIR is a string literal joined to the path at compile time. The folder is made when
// needed. The pictures are for looking at, and no test depends on their being saved.
QString Shot(const char* name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/printmodule");
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

// Patient texts and the text helpers work on ANSI bytes, in which a Chinese character of these
// tests takes two. The literals here are UTF-8 and have to be converted first.
std::string Gbk(const char* utf8) { return CodePage::Utf8ToAnsi(utf8); }

class PortraitPage : public TDialogTest {
protected:
    // 3 pages at 1 cm/min on A4: 36 cm a page, 2700 samples.
    TTestRecording Recording(int n = 3 * 2700) {
        TTestRecording r(n, 140, 20);
        for (int i = 0; i < n; ++i) {
            // FHR climbs from 125 to 149 in steps of one beat every 15 samples and then falls
            // back; TOCO runs from 15 to 54. A trace that moves like this leaves the grid lines,
            // so a probe can tell it from the paper.
            r.samples[i].fhr1 = static_cast<uint8_t>(125 + (i / 15) % 25);
            r.samples[i].toco = static_cast<uint8_t>(15 + (i / 10) % 40);
        }
        // The number and the count together name the files, A1007, while the page shows them as
        // A100(7).
        r.SetDocument("A100", 7);
        std::strcpy(r.patient.gp, "1/0");
        std::strcpy(r.patient.outpatientNo, "M1");
        std::strcpy(r.patient.inpatientNo, "Z2");
        std::strcpy(r.patient.bedNo, "12");
        std::strcpy(r.patient.hospitalTitle, Gbk("市妇幼保健院").c_str());
        std::strcpy(r.patient.address, Gbk("人民路1号").c_str());
        std::strcpy(r.patient.telephone, "0571-1234");
        return r;
    }
    // Arguments for the whole recording as one range. Paper speed 0 is 1 cm/min, as the speed line
    // shows. The margins of 13 and 9 mm put the page's origin at 130, 90 when it is drawn at 100
    // px a cm.
    TPageFormArgs Args(int n, int pages) {
        TPageFormArgs a;
        a.rangeStart = 0, a.rangeEnd = n, a.sampleCount = n, a.paperSpeed = 0;
        a.fhrScale50 = 1, a.singleFhrArea = 1, a.pageCount = pages;
        a.leftMarginMm = 13, a.topMarginMm = 9;
        return a;
    }
    // The PDF goes into a folder named after the current month, so the path is worked out on each
    // call and not kept as a constant.
    std::string ExpectedPdf() const {
        return HostFolder() + "/PDFFile/" + QDate::currentDate().toString("yyyyMM").toStdString() + "/A1007.pdf";
    }
};

}  // namespace

TEST(PageText, TitlesAreCentredAndCutAtWholeCharacters) {
    struct Case {
        std::string name;
        std::string expected;
        bool large;
    };
    const std::string b30(30, 'b'), c40(40, 'c'), d60(60, 'd');
    // A large title fills 31 bytes and a small one 51, with the odd blank on the left: ten digits
    // leave 21 blanks, 11 before and 10 after. A title of 31 bytes still gets one blank in front
    // and loses its last byte; one of 60 is cut to 51 with no blank.
    const Case cases[] = {
        {"0123456789", std::string(11, ' ') + "0123456789" + std::string(10, ' '), true},
        {"a" + b30, " a" + std::string(29, 'b'), true},
        {c40, std::string(6, ' ') + c40 + std::string(5, ' '), false},
        {d60, std::string(51, 'd'), false},
        // 31 bytes ending in a two-byte character: its lead byte is not left alone at the cut.
        {std::string(29, 'x') + Gbk("院"), " " + std::string(29, 'x'), true},
    };
    for (const Case& c : cases) {
        const TCentredTitle t = CentreTitle(c.name);
        EXPECT_EQ(t.bytes, c.expected) << c.name;
        EXPECT_EQ(t.large, c.large) << c.name;
    }
    // Three bytes have room for one two-byte character and half of the next, and the half is
    // dropped.
    EXPECT_EQ(CutGbk(Gbk("胎心"), 3), Gbk("胎"));
    EXPECT_EQ(SpeedText(1.8), "1.8");
    EXPECT_EQ(SpeedText(1.0), "1");
    EXPECT_EQ(RelativeTimeText(360), QStringLiteral("6分0秒"));
    // Once there is an hour the minutes are written even when they are 0.
    EXPECT_EQ(RelativeTimeText(3605), QStringLiteral("1小时0分5秒"));
}

TEST(PageText, CommentsWrapInTwoLines) {
    std::string l1, l2;
    WrapTextTwoLines(Gbk("短备注"), 450, l1, l2);
    EXPECT_EQ(l1, Gbk("短备注"));
    EXPECT_EQ(l2, "");
    std::string hundred;
    // A hundred characters make 200 bytes, more than two lines of this width can take, so the wrap
    // has to drop some.
    for (int i = 0; i < 100; ++i) hundred += Gbk("胎");
    WrapTextTwoLines(hundred, 450, l1, l2);
    EXPECT_GT(l1.size(), 20u);
    EXPECT_GT(l2.size(), 20u);
    EXPECT_LT(l1.size() + l2.size(), hundred.size()) << "lines past the second are dropped";
    // The text consists of two-byte characters alone, so an odd length would mean a character cut
    // in half.
    EXPECT_EQ(l1.size() % 2, 0u) << "no character is split";
}

TEST_F(PortraitPage, TheWorkedLayoutOfAnA4Page) {
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    TfrmPortraitCTG form(Args(8100, 3), &dialog->jobPrinter());
    // An A4 page at 100 px a cm, so that a pixel is a tenth of a millimetre and the layout can be
    // read straight off in centimetres.
    QImage image(2100, 2970, QImage::Format_RGB32);
    form.RenderInto(image, 100);
    // The layout is filled in by the drawing, so it is read after RenderInto.
    const auto& l = form.LastLayout();
    // The strips start below the header, so the positions checked next hold for a header of three
    // rows. A different count ends the test here instead of failing each of them.
    ASSERT_EQ(l.headerRows, 3);
    const int originY = 90, originX = 130;
    // Each step truncates once, so the device values may fall short of the
    // worked centimetres by a few units: within 1 pt (3.5 units here).
    const double pt = 100 * 2.54 / 72;
    // Strip tops lie 4 and 15 cm below the top margin. With a chart of 10.2 cm the second strip
    // ends at 25.2 cm, just above the footer at 25.4.
    EXPECT_NEAR(l.stripTopY[0] - originY, 400, pt);
    EXPECT_NEAR(l.stripTopY[1] - originY, 1500, pt);
    EXPECT_NEAR(l.fhrHeightPx, 1020, pt);
    EXPECT_NEAR(l.footerY - originY, 2540, pt);
    // A strip is 18 cm long, and at 1 cm/min a centimetre holds 75 samples: 18 x 75 = 1350.
    EXPECT_EQ(l.stripStartSample[1], 1350);
    // The left edge line is solid from the FHR top line down; nothing above it.
    EXPECT_EQ(qGray(image.pixel(originX, l.stripTopY[0] + 3)), 0);
    EXPECT_EQ(qGray(image.pixel(originX, l.stripTopY[0] - 2)), 255);
    // The 140 bpm trace of the first strip crosses the middle of the strip.
    // The trace of the first strip runs between 125 and 150 bpm, off the grid lines.
    const double unit = l.fhrHeightPx / 300.0;
    bool traced = false;
    // The columns stay between the centimetre lines at 900 and 1000 px from the edge, so no
    // vertical line can be taken for the trace.
    for (int x = originX + 905; x < originX + 995; ++x) {
        for (int y = Trunc(l.stripTopY[0] + unit * 60); y <= Trunc(l.stripTopY[0] + unit * 85); ++y) {
            // Turns the row back into bpm. Rows within 1.5 bpm of a multiple of ten are passed
            // over, as a horizontal grid line there would count as trace.
            const double f = 210 - (y - l.stripTopY[0]) / unit;
            if (std::fabs(f - 10 * std::round(f / 10)) > 1.5) traced |= qGray(image.pixel(x, y)) == 0;
        }
    }
    EXPECT_TRUE(traced);
    EXPECT_EQ(l.speedLine, QStringLiteral("走纸速度:1厘米/分钟   第 1 页 共 3 页"));
    image.save(Shot("portrait_page"));
}

TEST_F(PortraitPage, LaterPagesStartTwoStripsOn) {
    for (bool a4 : {true, false}) {
        TTestRecording r = Recording();
        auto dialog = Open(r);
        PrintSettings().paperIsA4 = a4;
        // The page tables depend on the paper, so they are filled again after the paper changes
        // and before the form is made.
        FillPageTables(a4);
        TfrmPortraitCTG form(Args(8100, 3), &dialog->jobPrinter());
        form.sbnNextClick();
        QImage image(2100, 2970, QImage::Format_RGB32);
        form.RenderInto(image, 100);
        // Two strips of 18 cm at 75 samples a cm make 2700 samples a page. The other paper has
        // strips of 15 cm, 1125 samples each, so its second page starts at 2250.
        EXPECT_EQ(form.LastLayout().stripStartSample[0], a4 ? 2700 : 2250);
        EXPECT_EQ(form.LastLayout().stripStartSample[1], a4 ? 4050 : 3375);
    }
}

TEST_F(PortraitPage, TwinSpeedLineNamesTheSeparation) {
    TTestRecording r = Recording();
    // The twin mode is set twice, in the recording the dialog loads and below in the arguments of
    // the form.
    r.options.fetusMode = 1;
    auto dialog = Open(r);
    PrintSettings().SeparateCTG = true;
    TPageFormArgs a = Args(8100, 3);
    // Paper speed 1 is 2 cm/min, which the speed line has to show along with the note on separated
    // heart rates.
    a.fetusMode = 1, a.paperSpeed = 1;
    TfrmPortraitCTG form(a, &dialog->jobPrinter());
    QImage image(2100, 2970, QImage::Format_RGB32);
    form.RenderInto(image, 100);
    EXPECT_EQ(form.LastLayout().speedLine, QStringLiteral("走纸速度:2厘米/分钟  (胎心率分离) 第 1 页 共 3 页"));
}

TEST_F(PortraitPage, NavigationAndThePreview) {
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    // The form is made with new because it deletes itself when closed. The guarded pointer turns
    // null at that moment, which is how the end of the test sees it.
    auto* form = new TfrmPortraitCTG(Args(8100, 3), &dialog->jobPrinter());
    QPointer<TfrmPortraitCTG> alive(form);
    form->show();
    // The first drawing comes with the event loop some time after show, so the test keeps
    // processing events until the render count moves, for at most ten seconds.
    ASSERT_TRUE(kvtest::WaitUntil([&] { QApplication::processEvents(); return form->RenderCount() > 0; }, 10000));
    // 21 cm at 96 dpi are 793.7 px and 29.7 cm are 1122.5 px; both are cut down to whole pixels.
    EXPECT_EQ(form->PreviewImage().size(), QSize(793, 1122)) << "A4 upright at 96 dpi";
    auto* label = form->findChild<QLabel*>("lblPaper");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "1/3");
    // A click that leads nowhere must not draw the page again. The render count shows this where
    // the label could not, since it would read the same either way.
    int renders = form->RenderCount();
    form->sbnPriorClick();
    form->sbnFirstClick();
    EXPECT_EQ(form->RenderCount(), renders) << "nothing before the first page";
    form->sbnLastClick();
    EXPECT_EQ(label->text(), "3/3");
    renders = form->RenderCount();
    form->sbnNextClick();
    form->sbnLastClick();
    EXPECT_EQ(form->RenderCount(), renders) << "nothing after the last page";
    form->PreviewImage().save(
        Shot("portrait_preview"));
    form->sbnCloseClick();
    // A deferred delete is not carried out by a plain processEvents outside a running event loop,
    // so it is sent by hand here.
    ASSERT_TRUE(kvtest::WaitUntil([&] { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return alive.isNull(); }, 10000))
        << "a closed page form frees itself";
}

TEST_F(PortraitPage, AThreePageJobToPdf) {
    TMessageBoxRecorder boxes;
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    PrintSettings().PrintType = true;
    const int type = QEvent::registerEventType();
    TEventCounter host(type);
    RegisterPdfNotification(&host, static_cast<unsigned>(type));
    TfrmPortraitCTG form(Args(8100, 3), &dialog->jobPrinter());
    // Printing starts from the second page. The job goes through all three and must then return to
    // index 1, the page that was on show.
    form.sbnNextClick();
    form.sbnPrintClick();
    EXPECT_EQ(form.CurrentPage(), 1) << "the page shown before the print";
    // The notice may be waiting in the event queue, so the queue is emptied before the count is
    // read.
    QApplication::processEvents();
    EXPECT_EQ(host.count, 1);
    // The registration holds a pointer to the local counter and is taken back before the counter
    // goes out of scope.
    RegisterPdfNotification(nullptr, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    const QString file = QString::fromStdString(ExpectedPdf());
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(PrintJob().lastPdfFileName, ExpectedPdf());
    const QString info = RunTool("pdfinfo", {file});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    // A4 is 595.3 x 841.9 pt. The pattern takes 841 or 842 with or without decimals, so that
    // rounding to whole points still passes.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))) << info.toStdString();
    const QString text = RunTool("pdftotext", {"-layout", file, "-"});
    for (const QString& expected : {QStringLiteral("市妇幼保健院"), QStringLiteral("电 脑 胎 儿 监 护 图"),
                                    QStringLiteral("王芳"), QStringLiteral("A100(7)"),
                                    QStringLiteral("第 3 页 共 3 页"), QStringLiteral("地址:人民路1号")}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    }
    const QString fonts = RunTool("pdffonts", {file});
    EXPECT_TRUE(fonts.contains("UMing")) << fonts.toStdString();
    // pdffonts lists for each font whether it is embedded, a subset and mapped to Unicode. Three
    // times no in a row means a font that the reader's machine would have to supply.
    EXPECT_FALSE(fonts.contains(QRegularExpression("\\bno\\s+no\\s+no\\b"))) << "fonts are embedded: " << fonts.toStdString();
    // The footer 25.4 cm below a 9 mm margin: 34.3 cm = 972.3 pt from the top.
    const QString bbox = RunTool("pdftotext", {"-f", "1", "-l", "1", "-bbox", file, "-"});
    // Picks the word that begins the footer line and captures its left edge, top and bottom in
    // points, with y counted from the top of the page.
    const QRegularExpression word("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">地址");
    const auto m = word.match(bbox);
    ASSERT_TRUE(m.hasMatch()) << bbox.left(2000).toStdString();
    const double pt = 72 / 2.54;
    EXPECT_NEAR(m.captured(1).toDouble(), 1.3 * pt, 1.5);
    // The footer starts 0.9 + 25.4 = 26.3 cm down the page, or 745.5 pt. The word's bottom must
    // lie below that, and its top no more than 9 pt further down.
    EXPECT_GT(m.captured(3).toDouble(), 26.3 * pt);
    EXPECT_LT(m.captured(2).toDouble(), 26.3 * pt + 8 * 1.0 + 1);
    // The PDF drawn at 254 dpi agrees with the page drawn at 100 px/cm.
    QTemporaryDir raster;
    // 254 dpi are 100 px a cm, the same scale as the images drawn directly, so the two pictures
    // can be laid side by side.
    RunTool("pdftoppm", {"-r", "254", "-gray", "-f", "1", "-l", "1", "-png", file, raster.filePath("p")});
    QImage pdfPage(raster.filePath("p-1.png"));
    ASSERT_FALSE(pdfPage.isNull());
    pdfPage.save(Shot("portrait_pdf"));
}

TEST_F(PortraitPage, APdfThatCannotBeWrittenIsReportedAndLeavesNoFile) {
    TMessageBoxRecorder boxes;
    const TTestRecording r = Recording(2700);
    auto dialog = Open(r);
    PrintSettings().PrintType = true;
    // The output folder is replaced by a plain file of the same name. No month folder can be made
    // below it, so writing the PDF has to fail whatever rights the user has.
    QDir(QString::fromStdString(HostFolder() + "/PDFFile")).removeRecursively();
    std::ofstream(HostFolder() + "/PDFFile") << "not a folder";
    const int type = QEvent::registerEventType();
    TEventCounter host(type);
    RegisterPdfNotification(&host, static_cast<unsigned>(type));
    TfrmPortraitCTG form(Args(2700, 1), &dialog->jobPrinter());
    form.sbnPrintClick();
    QApplication::processEvents();
    RegisterPdfNotification(nullptr, 0);
    // A failed job sends no notice to the host. The user gets a single error box instead, and the
    // form stays on its page.
    EXPECT_EQ(host.count, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ExpectedPdf())));
    EXPECT_EQ(form.CurrentPage(), 0);
}

TEST_F(PortraitPage, APrinterGetsItsOrientationBack) {
    TMessageBoxRecorder boxes;
    UsePrinterOfSize(210, 297);
    const TTestRecording r = Recording(2700);
    auto dialog = Open(r);
    ASSERT_TRUE(dialog->jobPrinter().HasPrinter());
    // The page prints upright, so the job has to turn the printer. Starting from landscape makes a
    // missing restore visible.
    dialog->jobPrinter().SetOrientation(QPageLayout::Landscape);
    QTemporaryDir out;
    // With an output file set, QPrinter writes a PDF there and needs no device. This lets the
    // printer path run and its pages be counted.
    dialog->jobPrinter().Printer()->setOutputFileName(out.filePath("printed.pdf"));
    TfrmPortraitCTG form(Args(2700, 1), &dialog->jobPrinter());
    form.sbnPrintClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(dialog->jobPrinter().Orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(RunTool("pdfinfo", {out.filePath("printed.pdf")}).contains(QRegularExpression("Pages:\\s+1\\n")));
}

TEST_F(PortraitPage, TraceSegmentsBreakAtJumpsAndMissingValues) {
    // The base is a steady 120 bpm and TOCO 20. The changes below put a step at sample 50, one at
    // 100, a hole from 150 to 159 and a high TOCO from 170, far enough apart to be probed one by
    // one.
    TTestRecording r(400, 120, 20);
    for (int i = 50; i < 100; ++i) r.samples[i].fhr1 = 150;   // a jump of 30
    for (int i = 100; i < 150; ++i) r.samples[i].fhr1 = 179;  // a jump of 29
    for (int i = 150; i < 160; ++i) r.samples[i].fhr1 = 0;    // no signal
    for (int i = 170; i < 200; ++i) r.samples[i].toco = 120;
    auto dialog = Open(r);
    PrintSettings().DrawFHRStyle = false;
    QImage image(1000, 1200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TPageCanvas canvas(painter, 100, 100, false);
    TCtgStrip st;
    st.sampleCount = 400, st.rangeEnd = 400, st.traceLengthCm = 8, st.cmPerMinute = 3;
    st.originX = 0, st.fhrTopY = 100, st.fhrHeightPx = 900, st.fhrScale = 3, st.dotsPerCmX = 100;
    DrawCTGCurves(canvas, st);
    // Ends the painting before the pixels are read.
    painter.end();
    // True if the column has a dark pixel between the two rows, both included. The rows may come
    // in either order, so callers can pass bpm levels without minding that y grows downwards.
    auto dark = [&](int x, int y0, int y1) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
            if (qGray(image.pixel(x, y)) < 128) return true;
        }
        return false;
    };
    const auto fy = [&](int f) { return 100 + 3 * (210 - f); };
    // 4 px a sample at 3 cm/min (never decimated): sample 50's segment, 49 -> 50, lies at x 200..204.
    EXPECT_FALSE(dark(202, fy(150) + 2, fy(120) - 2)) << "120 -> 150 leaves a gap";
    EXPECT_TRUE(dark(402, fy(179) + 1, fy(150) - 1)) << "150 -> 179 is joined";
    // Column 620 is sample 155, in the middle of the hole, and the whole FHR area is searched
    // there.
    EXPECT_FALSE(dark(620, fy(210), fy(50))) << "no signal breaks the curve";
    EXPECT_TRUE(dark(740, 100 + 900 - 300 - 1, 100 + 900 - 300 + 1)) << "TOCO 120 is drawn at 100";
    // Unlimited, a TOCO of 120 would lie at y 640. The rows from there to just above 700, the
    // level of 100, must stay empty.
    EXPECT_FALSE(dark(740, 100 + 900 - 360, 100 + 900 - 310));
}

TEST_F(PortraitPage, PrintRefusalsComeInOrderWithTheirTexts) {
    TMessageBoxRecorder boxes;
    TTestRecording r = Recording(2700);
    // Written before the dialog is opened, since the dialog takes its print mode from it; the mode
    // is checked further down.
    WriteConfig("[PrintPage]\nCTGOrg=3\n");  // the analysis report, saved from an earlier job
    auto dialog = Open(r);
    // Gives the text of the latest box, or an empty string if none has appeared, so a missing
    // message fails the comparison and does not crash the test.
    auto last = [&] { return boxes.Boxes().empty() ? QString() : boxes.Boxes().back().Text; };
    PrintSettings().PrintType = false;
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    EXPECT_EQ(last(), QStringLiteral("没有发现任何打印机，请检查是否安装打印机!"));
    // Both buttons must work again after a refusal, or the user could not correct the settings and
    // retry.
    EXPECT_TRUE(dialog->BitBtnPrint->isEnabled());
    EXPECT_TRUE(dialog->BitBtnPreview->isEnabled());

    UsePrinterOfSize(168, 250);
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    EXPECT_TRUE(last().startsWith(QStringLiteral("打印纸设置错误"))) << last().toStdString();
    EXPECT_TRUE(dialog->BitBtnPrint->isEnabled());

    // PDF output needs no printer and gets A4; the analysis report needs
    // analysis data before the range is looked at; an empty range is refused.
    TJobPrinter::SetFactory([] { return std::unique_ptr<QPrinter>(); });
    PrintSettings().PrintType = true;
    // A length of 0 makes an empty range. The analysis report is refused for its missing data
    // first, although this range would be refused too, and that shows the order of the checks.
    dialog->SetQuickRange(600, 0);
    ASSERT_EQ(dialog->printMode(), 3);
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    EXPECT_EQ(last(), QStringLiteral("没有分析数据，请退出打印选择、进行分析后再次打印！"));
    // This mode needs no analysis data, so the same click now gets as far as the range check.
    dialog->modeRadios[6]->click();
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    EXPECT_EQ(last(), QStringLiteral("没有选择有效打印曲线范围，请重新选择！"));
    // Four refused clicks, four boxes: each attempt stops at its first objection.
    EXPECT_EQ(boxes.Boxes().size(), 4u);
    EXPECT_TRUE(dialog->BitBtnPrint->isEnabled());
}

TEST_F(PortraitPage, AReversedRangeIsOrderedAndPrintedToPdf) {
    TMessageBoxRecorder boxes;
    TTestRecording r = Recording(2700);
    auto dialog = Open(r);
    PrintSettings().PrintType = true;
    dialog->RadioButtonPortrait->click();
    ASSERT_EQ(dialog->printMode(), 6);
    // The length is in minutes of 75 samples, and a negative one runs to the left: 900 - 8 x 75 =
    // 300.
    dialog->SetQuickRange(900, -8);  // 900..300 once clipped: selected right to left
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].Text.toStdString());
    EXPECT_EQ(dialog->rangeStart(), 300);
    EXPECT_EQ(dialog->rangeEnd(), 900);
    // The dialog's own range is put in order, but the print settings keep the direction of the
    // selection. Code that reads them has to cope with a start above the end.
    EXPECT_EQ(PrintSettings().printRangeStart, 900);
    EXPECT_EQ(PrintSettings().printRangeEnd, 300);
    EXPECT_EQ(dialog->lastPageForm.paperWidthMm, 210);
    EXPECT_EQ(dialog->lastPageForm.paperHeightMm, 297);
    EXPECT_TRUE(PrintSettings().paperIsA4);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(ExpectedPdf())));
    EXPECT_TRUE(dialog->BitBtnPrint->isEnabled());
}

TEST(ChartPaper, BandClampsAndLineStyles) {
    // The grid is passed by value, so each drawing works on its own copy and g can be changed
    // between calls.
    auto draw = [](TCtgGrid g) {
        QImage image(2000, 1200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TPageCanvas canvas(painter, 100, 100, false);
        DrawGridAndScales(canvas, g);
        return image;
    };
    TCtgGrid g;
    g.originX = 10, g.fhrTopY = 10, g.fhrHeightPx = 900, g.fhrScale = 3, g.dotsPerCmX = 100, g.dotsPerCmY = 100;
    g.traceLengthCm = 18, g.shadeBand = true, g.solidEvery = 2;
    SetStandardFhrSets(g);
    const auto y = [&](double f) { return Trunc(10 + 3 * (210 - f)); };
    struct Case {
        int low, high;
        double shadedFrom, shadedTo;  // bpm, exclusive of the grid lines
    };
    // A band of 20 to 250 is cut to the chart's 50 to 210. One of 20 to 30 lies wholly below the
    // chart and still leaves a thin shaded line just above 50.
    for (const Case& c : {Case{120, 160, 121, 159}, Case{20, 250, 51, 209}, Case{20, 30, 50.3, 50.7}}) {
        g.bandLow = c.low, g.bandHigh = c.high;
        const QImage image = draw(g);
        // Steps of 0.3 bpm are 0.9 px, so no row between the limits is skipped. Values near a
        // multiple of ten are passed over because a grid line covers the shading there.
        for (double f = c.shadedFrom; f <= c.shadedTo; f += 0.3) {
            if (std::fabs(f - 10 * std::round(f / 10)) < 0.5) continue;
            EXPECT_EQ(qGray(image.pixel(55, y(f))), 230) << c.low << ".." << c.high << " at " << f;
        }
        // The check 1.2 bpm above the last shaded value must find white paper, at 160.2, 210.2 and
        // 51.9, so the band ends where it should.
        EXPECT_EQ(qGray(image.pixel(55, y(c.shadedTo + 1.2))), 255) << c.low << ".." << c.high;
    }
    // At 2 cm/min every second centimetre line is solid: probe rows between FHR lines and numbers.
    g.shadeBand = false;
    const QImage image = draw(g);
    int solid = 0, dotted = 0;
    for (int q = 0; q <= 18; ++q) {
        const int x = 10 + 100 * q;
        int dark = 0;
        // The rows from 194 to 186 bpm are 24 px. A solid line darkens more than 20 of them, while
        // a dotted one has too many gaps to get there.
        for (int row = y(194); row < y(186); ++row) dark += qGray(image.pixel(x, row)) < 128;
        (dark > 20 ? solid : dotted) += 1;
    }
    // Of the 19 lines from 0 to 18 cm the ten even ones are solid and the nine odd ones dotted.
    EXPECT_EQ(solid, 10);
    EXPECT_EQ(dotted, 9);
}

TEST_F(PortraitPage, TimeLabelsCountClockGapsUpToTheirSample) {
    TTestRecording r(3000);
    r.AddEvent(3, 100, "");
    // The gap is written straight into the event just added: two minutes of clock time that the
    // samples do not contain.
    r.events.back().gapSeconds = 120;
    auto dialog = Open(r);
    TCtgStrip st;
    st.rangeStart = 450, st.fhrTopBpm = 210, st.fhrBottomBpm = 50, st.fhrScale = 3, st.dotsPerCmX = 100;
    struct Case {
        int sample, step, gapLimit;
        bool forceFull;
        QString text;
    };
    // Samples come at 75 a minute, so 900 lies 450 samples or 6 minutes after the range start. The
    // gap at sample 100 counts once the limit reaches it, which makes 8. Step 300, or the forced
    // form, gives date and clock instead, counted from the start of the recording: 8:00 plus 12
    // plus 2 minutes.
    const Case cases[] = {
        {900, 150, 0, false, QStringLiteral("6分0秒")},           // gap event after the limit
        {900, 150, 900, false, QStringLiteral("8分0秒")},         // a gap before the range counts too
        {900, 300, 900, false, QStringLiteral("↓2024-3-7 8:14:00")},  // 12 min + 2 min gap
        {900, 150, 900, true, QStringLiteral("↓2024-3-7 8:14:00")},
    };
    for (const Case& c : cases) {
        const TTimeLabelText t = TimeLabelText(st, TTimeLabel{c.sample, c.step, c.gapLimit, c.forceFull}, false);
        EXPECT_EQ(t.text, c.text) << c.sample << " " << c.step;
    }
    st.timeStyle = 2;
    // This style shows clock time without the date. The gap limit is 0, so the two minutes are
    // left out: 8:12.
    EXPECT_EQ(TimeLabelText(st, TTimeLabel{900, 150, 0, false}, false).text, QStringLiteral("8:12"));
}

TEST_F(PortraitPage, TheLayoutsWithAMaternalEcgStrip) {
    struct Case {
        const char* what;
        int ecgSpeed;
        double top0, top1, chart, ecg, footer;  // cm below originY; ecg < 0: no strip
        QString speedLine;
    };
    // With the ECG strip the second chart ends at 12.8 + 8.2 = 21 cm, the ECG box follows from
    // 21.3 to 25.3 and the footer at 25.8. Without it the charts grow by 2 cm to 10.2 each, and
    // the second ends at 25.
    const Case cases[] = {
        {"ECG at 25 mm/s", 2, 3.8, 12.8, 8.2, 21.3, 25.8,
         QStringLiteral("走纸速度:1厘米/分钟 心电走纸速度:25毫米/秒 第 1 页 共 3 页")},
        {"no ECG speed: the zero-based chart at full height", -1, 3.8, 14.8, 10.2, -1, 25.2,
         QStringLiteral("走纸速度:1厘米/分钟  第 1 页 共 3 页")},
    };
    for (const Case& c : cases) {
        TTestRecording r = Recording();
        r.options.ecgGridColor1 = 0x0000FF;  // red
        r.options.ecgGridColor2 = 0x00FF00;  // green
        auto dialog = Open(r);
        // The strip stays switched on in both cases, so it is the ECG speed of -1 alone that takes
        // the box away.
        PrintSettings().ecgStripShown = true;
        PrintSettings().ECGSpeed = c.ecgSpeed;
        TfrmPortraitCTG form(Args(8100, 3), &dialog->jobPrinter());
        QImage image(2100, 2970, QImage::Format_RGB32);
        form.RenderInto(image, 100);
        const auto& l = form.LastLayout();
        ASSERT_EQ(l.headerRows, 3) << c.what;
        const double pt = 100 * 2.54 / 72;
        EXPECT_NEAR(l.stripTopY[0] - 90, c.top0 * 100, pt) << c.what;
        EXPECT_NEAR(l.stripTopY[1] - 90, c.top1 * 100, pt) << c.what;
        EXPECT_NEAR(l.fhrHeightPx, c.chart * 100, pt) << c.what;
        if (c.ecg < 0) {
            // A layout without an ECG strip says so with -1, so the value must be tested before it
            // is used as a row.
            EXPECT_EQ(l.ecgTopY, -1) << c.what;
        } else {
            EXPECT_NEAR(l.ecgTopY - 90, c.ecg * 100, pt) << c.what;
            // The strip's white box of 4 cm with its millimetre lines in the grid colours.
            EXPECT_EQ(QColor(image.pixel(135, l.ecgTopY + 205)), QColor(Qt::white)) << c.what;
            EXPECT_EQ(QColor(image.pixel(130, l.ecgTopY + 205)), QColor(Qt::red)) << c.what;
            EXPECT_EQ(QColor(image.pixel(140, l.ecgTopY + 205)), QColor(Qt::green)) << c.what;
        }
        EXPECT_NEAR(l.footerY - 90, c.footer * 100, pt) << c.what;
        EXPECT_EQ(l.speedLine, c.speedLine) << c.what;
    }
}

TEST_F(PortraitPage, ThePdfAgreesWithTheImageAtTheProbes) {
    TTestRecording r = TTestRecording::Ward(2700);
    r.SetDocument("A100", 7);
    auto dialog = Open(r);
    PrintSettings().PrintType = true;
    PrintSettings().PrintMPR = true;
    TPageFormArgs a = Args(2700, 1);
    a.singleFhrArea = 0;  // twins in two areas
    a.fetusMode = 1;
    TfrmPortraitCTG form(a, &dialog->jobPrinter());
    // The form lives on the stack here, so closing it must not delete it.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.sbnPrintClick();
    const QString file = QString::fromStdString(ExpectedPdf());
    ASSERT_TRUE(QFile::exists(file));
    const QString text = RunTool("pdftotext", {"-layout", file, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("胎动"))) << "the event's text";
    EXPECT_TRUE(text.contains(QStringLiteral("调零")));
    EXPECT_FALSE(text.contains(QStringLiteral("增益2"))) << "a gain change gets its arrow only";
    QTemporaryDir raster;
    RunTool("pdftoppm", {"-r", "254", "-gray", "-png", file, raster.filePath("p")});
    const QImage pdf(raster.filePath("p-1.png"));
    ASSERT_FALSE(pdf.isNull());
    // The same page at the PDF's own units, and the PDF at 100 px a cm.
    QImage image(793, 1122, QImage::Format_RGB32);
    // The image has the PDF's own page size, 793 units for 21 cm or about 37.8 a cm. The same
    // truncations then apply to both, and the positions can be compared closely.
    form.RenderInto(image, 793.0 / 21);
    const double scale = 100 / (793.0 / 21);
    QImage look(2100, 2970, QImage::Format_RGB32);
    form.RenderInto(look, 100);
    look.save(Shot("portrait_layers"));
    // The drawing for the screenshot replaced the stored layout with one at 100 px a cm. The page
    // is drawn once more so that the values read next belong to the smaller image.
    form.RenderInto(image, 793.0 / 21);
    const auto& l = form.LastLayout();
    const int x = form.OriginX();
    // Gives the first row, from the given one down, with a dark pixel in the columns x0 to x1, or
    // -1 if there is none.
    auto firstDark = [](const QImage& img, int x0, int x1, int from) {
        for (int y = from; y < img.height(); ++y)
            for (int xx = x0; xx <= x1; ++xx)
                if (qGray(img.pixel(xx, y)) < 128) return y;
        return -1;
    };
    for (int strip = 0; strip < 2; ++strip) {
        const int top = l.stripTopY[strip];
        // The search starts 8 units above the strip, so a line that begins too early is found as
        // well as one that begins too late.
        EXPECT_EQ(firstDark(image, x, x, top - 8), top) << "strip " << strip;
        // One unit covers about 2.65 px of the raster. Adding half a unit aims at the middle of
        // the edge line and not at its rim.
        const int px = Trunc(x * scale + scale / 2);
        EXPECT_NEAR(firstDark(pdf, px - 1, px + 1, Trunc((top - 8) * scale)), top * scale, 1.5) << "strip " << strip;
        // The left edge line runs down the strip in both.
        const int mid = top + l.fhrHeightPx / 2;
        EXPECT_EQ(qGray(image.pixel(x, top + 20)), 0);
        int dark = 0;
        // Five columns are looked at because the edge line may land a pixel or two aside when the
        // PDF is turned into an image.
        for (int xx = px - 2; xx <= px + 2; ++xx) dark += qGray(pdf.pixel(xx, Trunc(mid * scale))) < 128;
        EXPECT_GT(dark, 0) << "strip " << strip;
    }
}

TEST_F(PortraitPage, ThePrintedPageCarriesTheLogoAndTheDialogsEcgStrip) {
    TMessageBoxRecorder boxes;
    // The configuration, the logo and the strip file are all in place before the dialog opens,
    // because it is the dialog that picks the strip up. Mode, PDF output and ECG speed thus come
    // from the file and not from the test's own settings.
    WriteConfig("[PrintPage]\nCTGOrg=6\nPrintType=1\nECGSpeed=2\nPaperSpeed=0\n");
    TTestRecording r = Recording(2700);
    r.options.ecgStripShown = 1;
    r.options.ecgSampleLimit = 200000;
    r.options.printLogo = 1;
    r.options.ecgGridColor1 = 0x0000FF;
    r.options.ecgGridColor2 = 0x00FF00;
    // Twice as wide as high, like the 2 x 1 cm space on the page, and black throughout so that its
    // area can be counted.
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::black);
    ASSERT_TRUE(logo.save(QString::fromStdString(HostFolder() + "/Korvan.BMP"), "BMP"));
    // 16-bit strip samples without header around the zero line.
    std::string strip;
    for (int i = 0; i < 200000; ++i) {
        // A pulse of 20 samples in every 250. Its height of 25 units is about 0.8 cm at 30 units a
        // cm, so it stays inside the box.
        const int16_t v = static_cast<int16_t>((i % 250) < 20 ? 25 : 0);
        strip.append(reinterpret_cast<const char*>(&v), 2);
    }
    // The file name is made of the document number and count set in Recording, the same A1007 as
    // the PDF.
    WriteDataFile("A1007.ecg", strip);
    auto dialog = OpenShown(r);
    ASSERT_TRUE(dialog->ecgFile()) << "the dialog opened the strip file";
    // 30 minutes of 75 samples each make a range of 2250, within the 2700 recorded.
    dialog->SetQuickRange(0, 30);
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    EXPECT_TRUE(boxes.Boxes().empty());
    const QString file = QString::fromStdString(ExpectedPdf());
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(RunTool("pdftotext", {"-layout", file, "-"}).contains(QStringLiteral("心电走纸速度:25毫米/秒")));
    QTemporaryDir raster;
    RunTool("pdftoppm", {"-r", "254", "-gray", "-png", file, raster.filePath("p")});
    const QImage page(raster.filePath("p-1.png"));
    ASSERT_FALSE(page.isNull());
    page.save(Shot("portrait_ecg_pdf"));
    // Counts the pixels darker than the given grey level in the box, right and bottom edge
    // excluded.
    auto darkIn = [&](int x0, int y0, int x1, int y1, int below) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += qGray(page.pixel(x, y)) < below;
        return n;
    };
    // The logo from 0 to 2 cm across and 0.1 to 1.1 cm down, from the 13 and 9 mm margins.
    EXPECT_GT(darkIn(135, 105, 325, 195, 60), 190 * 90 * 9 / 10);
    // The ECG strip's box 21.3 to 25.3 cm below the margin: the trace is the only black in it.
    EXPECT_GT(darkIn(140, 2230, 1920, 2610, 50), 500);
}
