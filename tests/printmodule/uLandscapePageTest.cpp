// The turned CTG page and its analysis band: layouts on images at 100 px/cm,
// the band's texts over methods and forms, and PDFs read back.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <cstring>

#include "uAnalysisBlock.h"
#include "uAnalysisFile.h"
#include "uCodePage.h"
#include "uDialogTestSupport.h"
#include "uJobPrinter.h"
#include "uLandscapeCTG.h"
#include "uMessageBoxRecorder.h"
#include "uPageCanvas.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

// Runs a command-line tool and returns what it prints, read as UTF-8. The tools must be on the
// search path. A tool that does not finish within two minutes, or does not start, is recorded as a
// failure, but the test goes on with whatever output there is.
QString RunPdfTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The folder is created on first use; mkpath also succeeds when it already exists.
QString LandscapeShot(const char* name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/printmodule");
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

// Shared steps for the page tests. A recording is opened in the dialog first, which loads the job
// and its buffers; the form is given only the page arguments and the dialog's printer, so it
// relies on that loaded state. After a rendering, LastLayout() holds the positions the tests
// compare.
class LandscapePage : public TDialogTest {
protected:
    // One page at 1 cm/min on A4: 27 cm, 2025 samples.
    TTestRecording Recording(int n = 3 * 2025) {
        // FHR climbs by 1 every 15 samples from 125 to 149 and starts over, so sample 375 is back
        // at 125. Toco climbs by 1 every 10 samples from 15 to 54. Both change steadily, so curves
        // on different pages can be told apart by eye.
        TTestRecording r(n, 140, 20);
        for (int i = 0; i < n; ++i) {
            r.samples[i].fhr1 = static_cast<uint8_t>(125 + (i / 15) % 25);
            r.samples[i].toco = static_cast<uint8_t>(15 + (i / 10) % 40);
        }
        // The document number and the check number together name the data files, here A1007 with
        // the extension added.
        r.SetDocument("A100", 7);
        std::strcpy(r.patient.gp, "1/0");
        std::strcpy(r.patient.outpatientNo, "M1");
        std::strcpy(r.patient.inpatientNo, "Z2");
        std::strcpy(r.patient.bedNo, "12");
        // Chinese text is converted to the ANSI code page before it is copied into the patient's
        // fixed character fields; the other fields are plain ASCII and need no conversion.
        std::strcpy(r.patient.hospitalTitle, CodePage::Utf8ToAnsi("市妇幼保健院").c_str());
        std::strcpy(r.patient.address, CodePage::Utf8ToAnsi("人民路1号").c_str());
        std::strcpy(r.patient.telephone, "0571-1234");
        return r;
    }
    TPageFormArgs Args(int n, int pages, int tag = 0, int analysis = 0) {
        // The whole recording is the range, and tag is the index of the paper speed. Margins of 13
        // and 9 mm are the defaults of the dialog. Callers change single fields afterwards when
        // they need another grid style, paper or range start.
        TPageFormArgs a;
        a.rangeStart = 0, a.rangeEnd = n, a.sampleCount = n, a.paperSpeed = tag;
        a.fhrScale50 = 1, a.singleFhrArea = 1, a.pageCount = pages, a.analysisReport = static_cast<uint8_t>(analysis);
        a.paperWidthMm = 210, a.paperHeightMm = 297;
        a.leftMarginMm = 13, a.topMarginMm = 9;
        return a;
    }
    // The result and parameter blocks as the station writes them.
    void WriteAnalysis(const TTestRecording& r, const TAnalysisParams& params, uint8_t waveType, uint8_t testClass,
                       const char* conclusion) {
        // The structure is zeroed so that the conclusion copied below ends in a zero byte; memcpy
        // does not add one. The converted text has to be shorter than the field.
        TAnalysisResult result{};
        result.waveType = waveType, result.testClass = testClass;
        const std::string gbk = CodePage::Utf8ToAnsi(conclusion);
        std::memcpy(result.conclusion, gbk.data(), gbk.size());
        std::string bytes(reinterpret_cast<const char*>(&result), sizeof result);
        bytes.append(reinterpret_cast<const char*>(&params), sizeof params);
        // The two structures are written back to back as raw memory, so a change in padding or
        // field order would change the file format; the total catches a change in size. A failure
        // leaves only this helper, not the calling test.
        ASSERT_EQ(bytes.size(), 1132u);
        WriteDataFile(std::string(r.patient.docNo) + std::to_string(r.patient.checkNo) + ".nns", bytes);
    }
    static TAnalysisParams Krebs() {
        // These values come back as text in later tests: analysisStart 80 is 80 / 75 minutes,
        // printed as 1 minute 4 seconds, and 3.456 is printed as 3.46.
        TAnalysisParams p{};
        p.baseline = 140, p.amplitude = 12, p.frequency = 5, p.accelerations = 3, p.decelerations = 0;
        p.fetalMovements = 4, p.scoreMethod = kScoreKrebs, p.totalScore = 9, p.fhrChannel = 1;
        p.shortTermVariability = 3.456f, p.analysisStart = 80;
        return p;
    }
    static QImage Page(TfrmLandscapeCTG& form) {
        // A turned A4 sheet at 100 pixels per centimetre. QImage leaves new pixels uninitialised,
        // so the tests for white rely on RenderInto painting the background.
        QImage image(2970, 2100, QImage::Format_RGB32);
        form.RenderInto(image, 100);
        return image;
    }
};

// The right and bottom limits are excluded. Grey below 128 counts as dark, which tolerates the
// soft edges of drawn text.
bool AnyDarkIn(const QImage& image, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (qGray(image.pixel(x, y)) < 128) return true;
    return false;
}

}  // namespace

TEST_F(LandscapePage, TheWorkedLayoutOfAnA4Page) {
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    // 6075 samples are three pages of 2025.
    TfrmLandscapeCTG form(Args(6075, 3), &dialog->jobPrinter());
    const QImage image = Page(form);
    const auto& l = form.LastLayout();
    const int originX = form.OriginX(), originY = form.OriginY();
    EXPECT_EQ(originX, 90) << "the turned page's x comes from the top margin";
    EXPECT_EQ(originY, 130);
    ASSERT_EQ(l.headerRows, 3);
    // One typographic point is 1/72 inch, here about 3.5 pixels. Positions below a block of text
    // are allowed to be off by that much, since they depend on font heights.
    const double pt = 100 * 2.54 / 72;
    EXPECT_NEAR(l.stripTopY - originY, 325, pt);
    EXPECT_EQ(l.fhrHeightPx, 1335);
    // The three numbers belong together: the strip starts 325 below the origin, the chart is 1335
    // high and the footer follows 20 further down, which makes 1680.
    EXPECT_NEAR(l.footerY - originY, 1680, pt);
    EXPECT_EQ(l.stripOriginX, originX);
    EXPECT_EQ(l.speedLine, QStringLiteral("走纸速度：1厘米/分钟   第 1 页 共 3 页"));
    // The chart's left edge is solid from its top line down, nothing above.
    EXPECT_EQ(qGray(image.pixel(originX, l.stripTopY + 3)), 0);
    EXPECT_EQ(qGray(image.pixel(originX, l.stripTopY - 2)), 255);
    EXPECT_TRUE(AnyDarkIn(image, originX, originX + 600, l.footerY, l.footerY + 30)) << "the footer";
    image.save(LandscapeShot("landscape_page"));
}

// Renders the same recording at paper speeds 0 and 3 and compares the pages. Only the strip may
// move, by 50 pixels; header, footer and the form's own origin have to stay.
TEST_F(LandscapePage, TheShorterStripStandsHalfACentimetreRight) {
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    TfrmLandscapeCTG plain(Args(6075, 3, 0), &dialog->jobPrinter());
    const QImage a = Page(plain);
    TfrmLandscapeCTG shifted(Args(6075, 3, 3), &dialog->jobPrinter());
    const QImage b = Page(shifted);
    const auto& l = shifted.LastLayout();
    EXPECT_EQ(l.stripOriginX, shifted.OriginX() + 50);
    EXPECT_EQ(shifted.OriginX(), plain.OriginX()) << "the origin is back after the page";
    EXPECT_EQ(l.footerY, plain.LastLayout().footerY);
    EXPECT_EQ(l.headerRows, plain.LastLayout().headerRows);
    // A row just inside the chart is tested at the old edge and at the new one. The dark pixel
    // must have moved from x to x + 50, not been drawn in both places.
    const int y = l.stripTopY + 20, x = shifted.OriginX();
    EXPECT_EQ(qGray(a.pixel(x, y)), 0);
    EXPECT_EQ(qGray(b.pixel(x, y)), 255) << "no chart edge at the origin";
    EXPECT_EQ(qGray(b.pixel(x + 50, y)), 0);
    // Header and footer texts stand where they stood.
    for (int yy : {Trunc(130 + 0.8 * 100), l.footerY}) {
        // One pixel row through each line of text is compared between the two pages. ASSERT stops
        // at the first difference instead of reporting hundreds.
        for (int xx = 90; xx < 400; ++xx) ASSERT_EQ(a.pixel(xx, yy + 8), b.pixel(xx, yy + 8)) << xx << "," << yy;
    }
}

TEST_F(LandscapePage, SpeedLinesHintAndLaterPages) {
    TTestRecording r = Recording();
    auto dialog = Open(r);
    {
        TPageFormArgs a = Args(6075, 3, 3);
        // Grid style 2 gives the compressed wording with its percentage, and the page numbers are
        // set closer together in that line. Style 1 in the next block replaces the speed by
        // seconds per square.
        a.gridStyle = 2;
        TfrmLandscapeCTG form(a, &dialog->jobPrinter());
        Page(form);
        EXPECT_EQ(form.LastLayout().speedLine, QStringLiteral("走纸速度：2厘米/分 比例：65％ 第1页 共3页"));
    }
    {
        TPageFormArgs a = Args(6075, 3, 4);
        a.gridStyle = 1;
        TfrmLandscapeCTG form(a, &dialog->jobPrinter());
        Page(form);
        EXPECT_EQ(form.LastLayout().speedLine, QStringLiteral("走纸速度：60秒/格   第 1 页 共 3 页"));
    }
    {
        // The settings are shared by all forms, so the hint is switched on just for this one and
        // off again afterwards.
        PrintSettings().PrintHint = true;
        PrintSettings().PrintHintText = std::string(40, 'h');
        TfrmLandscapeCTG form(Args(6075, 3, 0), &dialog->jobPrinter());
        const QImage image = Page(form);
        EXPECT_EQ(form.LastLayout().hintX - form.OriginX(), 1980);
        // The hint begins at 90 + 1980 = 2070, so the search covers its first 50 pixels on the
        // footer line.
        EXPECT_TRUE(AnyDarkIn(image, 2070, 2120, form.LastLayout().footerY, form.LastLayout().footerY + 30));
        PrintSettings().PrintHint = false;
    }
    {
        PrintSettings().paperIsA4 = false;
        // The tables are filled again after the paper flag is changed, and before the form is
        // built, so that the layout uses the smaller sheet's values.
        FillPageTables(false);
        TPageFormArgs a = Args(6075, 3, 1);
        a.paperWidthMm = 182, a.paperHeightMm = 257;
        TfrmLandscapeCTG form(a, &dialog->jobPrinter());
        // Two steps forward show the third page. It starts at sample 1650, so each page here holds
        // 825.
        form.sbnNextClick();
        form.sbnNextClick();
        Page(form);
        EXPECT_EQ(form.LastLayout().stripStartSample, 1650);
        EXPECT_EQ(form.LastLayout().stripOriginX, form.OriginX()) << "tag 1 on B5 is not shifted";
    }
}

TEST_F(LandscapePage, AnEcgJobWithoutStripSpeedKeepsTheFullChart) {
    const TTestRecording r = Recording();
    auto dialog = Open(r);
    PrintSettings().ecgStripShown = true;
    // A speed of -1 means no strip is printed even though the job has one. The chart then keeps
    // its full height and ecgTopY stays at -1.
    PrintSettings().ECGSpeed = -1;
    TfrmLandscapeCTG form(Args(6075, 3), &dialog->jobPrinter());
    Page(form);
    const auto& l = form.LastLayout();
    EXPECT_EQ(l.fhrHeightPx, 1335);
    EXPECT_EQ(l.ecgTopY, -1);
    EXPECT_EQ(l.footerY, Trunc(l.stripTopY + l.fhrHeightPx + 20));
    EXPECT_FALSE(l.speedLine.contains(QStringLiteral("心电")));
    // The setting is changed before a second form is built. Making room for the strip takes 1335 -
    // 910 = 425 pixels, or 4.25 cm, from the chart.
    PrintSettings().ECGSpeed = 1;
    TfrmLandscapeCTG withStrip(Args(6075, 3), &dialog->jobPrinter());
    Page(withStrip);
    EXPECT_EQ(withStrip.LastLayout().fhrHeightPx, 910);
    EXPECT_EQ(withStrip.LastLayout().speedLine, QStringLiteral("走纸速度：1厘米/分钟 心电：50 毫米/秒 第1页 共3页"));
    // The flag is put back because the settings are shared.
    PrintSettings().ecgStripShown = false;
}

TEST(AnalysisBlockTexts, CriteriaOverMethodsAndForms) {
    // The table has six rows and ends at the first one whose item is null. NST fills five, KREBS
    // all six, and an unknown method such as 25 only the first.
    const auto nst = ScoreCriteriaRows(kScoreNST, "   >1");
    const char* const nstItems[5] = {"心率基线", "摆动振幅", "加速时间", "加速幅度", "胎动次数"};
    for (int k = 0; k < 5; ++k) EXPECT_STREQ(nst[k].item, nstItems[k]);
    EXPECT_STREQ(nst[0].points[0], "   <100   ");
    EXPECT_STREQ(nst[2].points[1], "    10\"-14\"  ");
    EXPECT_EQ(nst[5].item, nullptr);
    // The deceleration criterion is passed in by the form, because the layouts word it
    // differently: the landscape page says >1 and the three simple ones say >=2. The rest of the
    // table does not depend on the form.
    const auto krebs = ScoreCriteriaRows(kScoreKrebs, LandscapeAnalysisForm().krebsNoDecelText);
    EXPECT_STREQ(krebs[4].points[0], "   >1");
    EXPECT_STREQ(krebs[5].item, "  胎动");
    for (int form : {1, 2, 3})
        EXPECT_STREQ(ScoreCriteriaRows(kScoreKrebs, SimpleAnalysisForm(form).krebsNoDecelText)[4].points[0], "   >=2");
    const auto other = ScoreCriteriaRows(25, "   >1");
    EXPECT_STREQ(other[0].points[0], "<100, >180");
    for (int k = 1; k < 6; ++k) EXPECT_EQ(other[k].item, nullptr);
    // An unknown method has no name to print, so its total is left out entirely.
    EXPECT_EQ(TotalScoreText(25, 7), "");
    EXPECT_EQ(TotalScoreText(kScoreNST, 8), QStringLiteral("NST评分 得分=8"));
    // Samples are turned into time at 75 a minute and the fraction is dropped. 80 samples are 64
    // seconds; 2249 are 1799.2 seconds, so 29 minutes 59. There is no step to hours, so 4500 stays
    // at 60 minutes.
    EXPECT_EQ(MinutesSecondsText(80), QStringLiteral("1分4秒"));
    EXPECT_EQ(MinutesSecondsText(4500), QStringLiteral("60分0秒"));
    EXPECT_EQ(MinutesSecondsText(2249), QStringLiteral("29分59秒"));
    EXPECT_EQ(FormatFloat2(0), "0.00");
    EXPECT_EQ(FormatFloat2(3.456), "3.46");
    EXPECT_EQ(FormatFloat2(4.5), "4.50");
    EXPECT_EQ(WaveformText(5), QStringLiteral("波型：正弦型"));
    // A code outside the known list gives blanks after the label instead of an error.
    EXPECT_EQ(WaveformText(200), QStringLiteral("波型：      "));
    EXPECT_EQ(VerdictText(8), QStringLiteral("CST/OCT：不满意"));
    EXPECT_EQ(VerdictText(0), QStringLiteral("试验结果：    "));
    // 130 held in a signed byte is -126, so it must be treated as below the list and not used as
    // an index.
    EXPECT_EQ(VerdictText(130), QStringLiteral("试验结果：    ")) << "a signed byte";
}

TEST_F(LandscapePage, TheAnalysisBandOnTheTurnedPage) {
    const TTestRecording r = Recording(2025);
    auto dialog = Open(r);
    WriteAnalysis(r, Krebs(), 5, 1, "反应型，建议定期复查。");
    TfrmLandscapeCTG form(Args(2025, 1, 0, 1), &dialog->jobPrinter());
    // The form has already found the analysis file at this point, before anything is rendered.
    ASSERT_TRUE(form.AnalysisReport());
    const QImage image = Page(form);
    const auto& l = form.LastLayout();
    const int r3 = l.headerRows;
    EXPECT_EQ(l.fhrHeightPx, 1075);
    // The band is laid out for four header rows, and each missing row lifts the chart by 0.45 cm.
    // With three rows the chart starts (7.45 - 0.45 - 0.3) * 100 = 670 pixels below the origin.
    EXPECT_NEAR(l.stripTopY - form.OriginY(), (7.45 - (4 - r3) * 0.45 - 0.3) * 100, 2);
    EXPECT_EQ(l.speedLine, QStringLiteral("走纸速度：1厘米/分钟"));
    // The disclaimer at c6 on line 6 is red; the doctor's field beside it black.
    const int y0 = Trunc(130 + 100 * (r3 * 0.45 + 1.25)), line6 = y0 + 6 * 40;
    // Coloured pixels are counted over the height of the line and compared with a low limit,
    // because the exact number depends on the font.
    int red = 0, black = 0;
    for (int y = line6; y < line6 + 40; ++y) {
        for (int x = 90 + 1600; x < 90 + 2050; ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80;
        }
        for (int x = 90 + 2100; x < 90 + 2400; ++x) black += qGray(image.pixel(x, y)) < 80;
    }
    EXPECT_GT(red, 50);
    EXPECT_GT(black, 20);
    image.save(LandscapeShot("landscape_analysis"));

    // No file: the plain page.
    QFile::remove(QString::fromStdString(AnalysisFilePath(PrintJob().Header())));
    TfrmLandscapeCTG plain(Args(2025, 1, 0, 1), &dialog->jobPrinter());
    EXPECT_FALSE(plain.AnalysisReport());
}

TEST_F(LandscapePage, AnalysisPageToPdfReadsBack) {
    // Collects message boxes that would otherwise wait for an answer; an empty list after printing
    // shows that no problem was reported.
    TMessageBoxRecorder boxes;
    const TTestRecording r = Recording(2025);
    auto dialog = Open(r);
    WriteAnalysis(r, Krebs(), 2, 1, "反应型。");
    // This makes the print button write a PDF, whose name is then taken from the job.
    PrintSettings().PrintType = true;
    TfrmLandscapeCTG form(Args(2025, 1, 0, 1), &dialog->jobPrinter());
    form.sbnPrintClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    const QString file = QString::fromStdString(PrintJob().lastPdfFileName);
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    const QString info = RunPdfTool("pdfinfo", {file});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    // Page sizes are in points: 297 mm is about 841.9 and 210 mm about 595.3, so the pattern
    // accepts 841 or 842 and checks that the long side is horizontal.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595(\\.\\d+)? pts"))) << info.toStdString();
    // The final dash sends the text to standard output, where RunPdfTool reads it; -layout keeps
    // words on one printed line together.
    const QString text = RunPdfTool("pdftotext", {"-layout", file, "-"});
    for (const QString& expected :
         {QStringLiteral("电脑胎儿监护分析报告单"), QStringLiteral("KREBS评分 得分=9"), QStringLiteral("注意：电脑分析结果仅供参考。"),
          QStringLiteral("振幅变异"), QStringLiteral("波型：小波浪"), QStringLiteral("NST：有反应"),
          QStringLiteral("短 变 异：3.46 毫秒"), QStringLiteral("分析开始：1分4秒"), QStringLiteral("断：反应型。")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // pdftoppm at 100 px/cm matches the image render at the chart's left edge.
    const QString png = file + ".png";
    // 254 dots per inch are exactly 100 per centimetre, the scale of the test images. pdftoppm
    // adds .png to the output name itself, so the PDF's own name is passed.
    RunPdfTool("pdftoppm", {"-r", "254", "-png", "-singlefile", file, file});
    QImage rendered(png);
    ASSERT_FALSE(rendered.isNull());
    // The page is rendered once more so that the layout read next is in the image's scale of 100
    // pixels per centimetre.
    const QImage image = Page(form);
    const auto& l = form.LastLayout();
    bool edge = false;
    // The PDF rasteriser may place the line a pixel to either side, so three columns are tried,
    // while the direct rendering below must hit it exactly.
    for (int dx = -1; dx <= 1; ++dx) edge |= qGray(rendered.pixel(form.OriginX() + dx, l.stripTopY + 30)) < 100;
    EXPECT_TRUE(edge);
    EXPECT_EQ(qGray(image.pixel(form.OriginX(), l.stripTopY + 30)), 0);
}

#include "uReportAnalysis.h"
#include "uReportSheet.h"

namespace {

// An upright A4 sheet at 100 pixels per centimetre, the counterpart of Page for the report form.
QImage ReportImage(TfrmReport& form) {
    QImage image(2100, 2970, QImage::Format_RGB32);
    form.RenderInto(image, 100);
    return image;
}

}  // namespace

TEST_F(LandscapePage, TheBlankReportSheet) {
    TTestRecording r = Recording(12000);
    auto dialog = Open(r);
    TfrmReport form(Args(12000, 1), &dialog->jobPrinter());
    const QImage image = ReportImage(form);
    const auto& l = form.LastLayout();
    ASSERT_EQ(l.headerRows, 3);
    const int oy = form.OriginY();
    const double pt = 100 * 2.54 / 72;
    // Nine writing lines stand 70 pixels apart, from 285 to 845. The speed line at 915 is one more
    // step of the same spacing.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(l.formLineY[k] - oy, 285 + 70 * k, pt) << k;
    EXPECT_NEAR(l.speedLineY - oy, 915, pt);
    EXPECT_NEAR(l.stripTopY - oy, 1035, pt);
    // The chart runs from 1035 to 2410, and the footer again follows 20 pixels below its end.
    EXPECT_NEAR(l.stripTopY + l.fhrHeightPx - oy, 2410, pt);
    EXPECT_NEAR(l.footerY - oy, 2430, pt);
    EXPECT_EQ(l.speedLine, QStringLiteral("走纸速度:1厘米/分钟              签名：                   日 期："));
    EXPECT_EQ(qGray(image.pixel(form.OriginX(), l.stripTopY + 3)), 0);
    image.save(LandscapeShot("report_page"));

    // Four header lines move everything 0.45 cm down and shorten the chart.
    std::strcpy(r.patient.comment, CodePage::Utf8ToAnsi("备注一行").c_str());
    // The dialog is opened again because the comment was added to the recording after the first
    // one had loaded it.
    auto again = Open(r);
    TPageFormArgs a = Args(12000, 1);
    a.rangeStart = 9000;
    TfrmReport four(a, &again->jobPrinter());
    ReportImage(four);
    const auto& m = four.LastLayout();
    // The shifts mean something only if the comment really produced a fourth row, so another count
    // is reported as one clear failure in place of three confusing ones.
    if (m.headerRows == 4) {
        EXPECT_NEAR(m.formLineY[0] - l.formLineY[0], 45, 1);
        EXPECT_NEAR(m.stripTopY - l.stripTopY, 45, 1);
        EXPECT_NEAR(m.fhrHeightPx - l.fhrHeightPx, -45, 1);
    } else {
        ADD_FAILURE() << "header rows " << m.headerRows;
    }
    // The strip starts at the range start given in the arguments, not at the beginning of the
    // recording.
    EXPECT_EQ(m.stripStartSample, 9000);
}

TEST_F(LandscapePage, TheReportSheetWithTheMaternalEcg) {
    const TTestRecording r = Recording(12000);
    auto dialog = Open(r);
    PrintSettings().ecgStripShown = true;
    // Speed 0 is a valid choice and stands for 100 mm/s; only -1 above left the strip out.
    PrintSettings().ECGSpeed = 0;
    TfrmReport form(Args(12000, 1), &dialog->jobPrinter());
    ReportImage(form);
    const auto& l = form.LastLayout();
    const int end = l.stripTopY + l.fhrHeightPx;
    // The chart ends at 2020 instead of 2410. The strip begins 60 pixels below that, and the
    // footer comes 480 below the chart's end, near 2500.
    EXPECT_NEAR(end - form.OriginY(), 2020, 4);
    EXPECT_EQ(l.ecgTopY, end + 60);
    EXPECT_EQ(l.footerY, end + 480);
    EXPECT_TRUE(l.speedLine.endsWith(QStringLiteral("心电走纸速度:100毫米/秒     签名：        日 期："))) << l.speedLine.toStdString();
    PrintSettings().ecgStripShown = false;
}

// The report sheet has its own texts, with other labels, colons and spacing than the band on the
// landscape page, so the two sets of functions cannot stand in for each other.
TEST(ReportAnalysisTexts, TheSheetsOwnWording) {
    EXPECT_EQ(ReportMethodTitle(kScoreKrebs), QStringLiteral("KREBS评分法"));
    EXPECT_EQ(ReportMethodTitle(25), "");
    EXPECT_EQ(ReportHintText(kScoreKrebs, 9), QStringLiteral("电脑提示：KREBS评分 CTG=9"));
    EXPECT_EQ(ReportHintText(25, 9), "");
    // Seven spaces follow the colon: one belongs to the label and six come from the two functions,
    // which keeps the line's width when there is no result.
    EXPECT_EQ(QStringLiteral("波型: ") + ReportWaveformText(0) + ReportVerdictText(0), QStringLiteral("波型:       "));
    EXPECT_EQ(ReportWaveformText(-3), QString(6, ' '));
    EXPECT_EQ(ReportVerdictText(8), QStringLiteral("  CST/OCT: 不满意"));
}

TEST_F(LandscapePage, TheAnalysisReportSheet) {
    // 2249 samples are chosen because their duration is a fraction over 29 minutes 59 seconds, so
    // rounding up would show.
    const TTestRecording r = Recording(2249);
    auto dialog = Open(r);
    TAnalysisParams p = Krebs();
    p.shortTermVariability = 4.5f;
    // Channel 2 has to appear on the sheet as the second fetal heart; the value 4.5 above must be
    // printed with two decimals.
    p.fhrChannel = 2;
    WriteAnalysis(r, p, 0, 0, "反应型，建议定期复查。");
    PrintSettings().PrintType = true;
    TfrmReport form(Args(2249, 1, 0, 1), &dialog->jobPrinter());
    ASSERT_TRUE(form.AnalysisReport());
    const QImage image = ReportImage(form);
    const auto& l = form.LastLayout();
    EXPECT_NEAR(l.stripTopY + l.fhrHeightPx - form.OriginY(), 2495, 6);
    image.save(LandscapeShot("report_analysis"));
    form.sbnPrintClick();
    const QString file = QString::fromStdString(PrintJob().lastPdfFileName);
    ASSERT_TRUE(QFile::exists(file));
    const QString text = RunPdfTool("pdftotext", {"-layout", file, "-"});
    for (const QString& expected :
         {QStringLiteral("电脑胎儿监护分析报告单"), QStringLiteral("监护时长：29分59秒"), QStringLiteral("KREBS评分法"),
          QStringLiteral("电脑提示：KREBS评分 CTG=9"), QStringLiteral("短 变 异：4.50 毫秒"), QStringLiteral("胎 心 二"),
          QStringLiteral("注意：电脑分析结果仅供参考。"), QStringLiteral("反应型，建议定期复查。")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // With -bbox the tool writes HTML, so the > of the criterion arrives as an escaped &gt;.
    const QString bbox = RunPdfTool("pdftotext", {"-bbox", file, "-"});
    EXPECT_TRUE(bbox.contains(QStringLiteral("&gt;=2"))) << "the sheet's KREBS deceleration criterion";
}

// Prints through the dialog itself to check which form each mode leads to. Mode 1 is the turned
// page, with the band if an analysis file exists and as a plain chart if not; mode 3 is the report
// with analysis and mode 2 the blank report. The page size tells turned from upright, the texts
// tell the forms apart.
TEST_F(LandscapePage, TheDialogDispatchesTheTurnedPageAndTheReportSheet) {
    TMessageBoxRecorder boxes;
    struct Case {
        int mode;
        bool withFile;
        const char* size;
        const char* const texts[2];
    };
    const Case cases[] = {
        {1, true, "84[12](\\.\\d+)? x 595", {"电脑胎儿监护分析报告单", "KREBS评分 得分=9"}},
        {1, false, "84[12](\\.\\d+)? x 595", {" 电 脑 胎 儿 监 护 图", "走纸速度："}},
        {3, true, "595(\\.\\d+)? x 84[12]", {"电脑提示：", "KREBS评分法"}},
        {2, false, "595(\\.\\d+)? x 84[12]", {"电脑胎儿监护报告单", "心率基线____________次/分"}},
    };
    for (const Case& c : cases) {
        WriteConfig("[PrintPage]\nCTGOrg=" + std::to_string(c.mode) + "\nPrintType=1\nPaperSpeed=0\n");
        TTestRecording r = Recording(2025);
        // Without this option the dialog disables the layouts that carry an analysis.
        r.options.analysisAllowed = 1;
        if (c.withFile) WriteAnalysis(r, Krebs(), 2, 1, "反应型。");
        else QFile::remove(QString::fromStdString(HostFolder() + "/Dat32/Dat/A1007.nns"));
        auto dialog = OpenShown(r);
        ASSERT_EQ(dialog->printMode(), c.mode);
        dialog->SetQuickRange(0, 20);
        dialog->BitBtnPrintClick(dialog->BitBtnPrint);
        // The message after the check is built only when the check fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(boxes.Boxes().empty()) << c.mode << " " << boxes.Boxes().front().Text.toStdString();
        const QString file = QString::fromStdString(PrintJob().lastPdfFileName);
        ASSERT_TRUE(QFile::exists(file)) << c.mode;
        const QString info = RunPdfTool("pdfinfo", {file});
        EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << c.mode << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+") + c.size))) << c.mode << info.toStdString();
        const QString text = RunPdfTool("pdftotext", {"-layout", file, "-"});
        for (const char* t : c.texts)
            EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << c.mode << " " << t << "\n" << text.toStdString();
        // The PDF is deleted so that the next case cannot find this one and pass without printing.
        QFile::remove(file);
    }
}
