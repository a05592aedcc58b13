// The partogram on paper and in the preview: the shipped template's
// variables read back from the printed PDF, the chart's grid on the printed
// page at 300 dpi, the chart drawn into a box of a page, no printer, and
// the preview sized from the template.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uClientTestSupport.h"
#include "uPartogramRig.h"
#include "uPdfSinkPrinter.h"
#include "uPrintPartogram.h"
#include "uPrintViewBase.h"

namespace {

// Blocks for up to 60 seconds and returns standard output only. A tool that cannot be started
// gives an empty string.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The page rendered back at 300 dpi.
QImage Raster(const QString& pdf, const QString& folder) {
    const QString base = QDir(folder).filePath(QStringLiteral("page"));
    // With -singlefile the tool adds no page number, so the result is exactly page.png. 300 dpi
    // equals the sink printer's resolution, which lets tests use printer pixels as image
    // coordinates. If no file was made, the returned image is null.
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, base});
    return QImage(base + QStringLiteral(".png"));
}

// Looks through a square of 2r + 1 pixels a side, so a line that rounding moved by a pixel still
// counts. The whole square must lie inside the image.
bool DarkNear(const QImage& image, int x, int y, int r = 1) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (qGray(image.pixel(x + dx, y + dy)) < 128) return true;
    return false;
}

// A template whose only view is a 10 x 6 cm partogram box at the page's margin.
void InstallBoxTemplate() {
    QFile file(QDir(ClientTestFolder()).filePath(QStringLiteral("fr3/BirthProcessGraph.fr3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Sizes are in 96ths of an inch: 377.9535 / 96 * 2.54 is 10 cm, and 226.7722 gives 6 cm.
    file.write(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.0" Name="Box">
  <TfrxReportPage Name="Page1" PaperWidth="297" PaperHeight="210" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" Orientation="poLandscape">
    <TfrxPictureView Name="Chart" Left="0" Top="0" Width="377.9535" Height="226.7722" Tag="2"/>
  </TfrxReportPage>
</TfrxReport>
)");
}

// Adds a 300 dpi printer that writes PDFs, plus cells and points whose traces the tests look for
// on the page.
struct TPrintRig : TPartogramRig {
    TPrintRig() : printer(pdfs.path(), 300) {
        SetReportPrinter(&printer);
        SetCell(1, 0, QStringLiteral("08:00"));
        SetCell(2, 2, QStringLiteral(" 120 "));
        SetCell(7, 0, QStringLiteral("1,7,"));
        SetCell(8, 0, QStringLiteral("李医生"));
        // The first argument is the kind of point, the last two its hour and value: this one
        // becomes the dot at hour 2, row 4.
        AddPoint(1, 1, 2, 4);
        AddPoint(1, 2, 4, 2);
        AddPoint(2, 1, 1, 8);
        AddPoint(2, 2, 3, 6);
        AddPoint(3, 1, 10, 0.5);
    }
    // The printer is registered globally by address, so it is withdrawn before the member is
    // destroyed.
    ~TPrintRig() { SetReportPrinter(nullptr); }
    // Must stay above printer: members are built in this order, and the printer's constructor
    // needs the folder's path.
    QTemporaryDir pdfs;
    TPdfSinkPrinter printer;
};

}  // namespace

TEST(PartogramPrint, VariablesOfThePrintedPage) {
    TPrintRig rig;
    // Ages in days. The extra 30 days keep the age clear of the birthday, so leap-year rounding
    // cannot turn 99 into 98; 280 days are exactly 40 weeks, printed without a remainder.
    rig.SetAges(99 * 365.25 + 30, 280);
    TFrmPartogram& form = rig.Open();
    ASSERT_NE(form.Report(), nullptr);
    ASSERT_TRUE(form.ButtonPrint->isEnabled());
    form.ButtonPrint->click();
    ASSERT_EQ(rig.printer.Jobs().size(), 1u) << rig.LastBoxText().toStdString();
    const TPdfSinkPrinter::TJob& job = rig.printer.Jobs()[0];
    EXPECT_FALSE(job.Aborted);
    EXPECT_EQ(job.Title, QStringLiteral("产程图"));
    EXPECT_EQ(rig.printer.Orientation(), QPageLayout::Portrait) << "the printer's orientation is restored";
    EXPECT_EQ(job.Orientation, QPageLayout::Landscape) << "the template's";
    EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {job.File}).contains(QStringLiteral("产程图")));
    // The final dash sends the text to standard output, where RunTool picks it up.
    const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), job.File, QStringLiteral("-")});
    for (const char* expected : {"120", "阴查", "剖宫产", "年龄：99", "孕周：40", "王芳", "4711", "ZY0815", "李医生", "08:00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Beginnings of template placeholders: one found in the text would be a variable that was
    // never filled in.
    for (const char* absent : {"[Grid", "[C1M", "[Age]", "[Yz]"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
    EXPECT_TRUE(rig.boxes.Boxes().empty()) << rig.LastBoxText().toStdString();

    // 100 years: a blank; 276 days: 39+3.
    rig.SetAges(100 * 365.25 + 30, 276);
    // The ages changed while the window was already open, so the variables are set again before
    // the second print. 276 days are 39 * 7 + 3, hence 39+3.
    form.SetReportVariables();
    IReportPageRenderer* report = form.Report();
    ASSERT_NE(report, nullptr);
    form.ButtonPrint->click();
    ASSERT_EQ(rig.printer.Jobs().size(), 2u);
    const QString second = RunTool(QStringLiteral("pdftotext"), {rig.printer.Jobs()[1].File, QStringLiteral("-")});
    EXPECT_TRUE(second.contains(QStringLiteral("孕周：39+3"))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("年龄：100")));
    // Neither 100 nor the value of the first print may appear, so a stale age fails as well.
    EXPECT_FALSE(second.contains(QStringLiteral("年龄：99")));
}

TEST(PartogramPrint, ChartGridOnThePrintedPageAt300Dpi) {
    TPrintRig rig;
    // In place before the window opens, so the print uses the single box instead of the shipped
    // layout.
    InstallBoxTemplate();
    TFrmPartogram& form = rig.Open();
    form.ButtonPrintClick();
    ASSERT_EQ(rig.printer.Jobs().size(), 1u) << rig.LastBoxText().toStdString();
    const QImage page = Raster(rig.printer.Jobs()[0].File, rig.pdfs.path());
    ASSERT_FALSE(page.isNull());
    ASSERT_GT(page.width(), page.height()) << "landscape";
    // The box: 118 px/cm, 1 cm margin, 1180 x 708; mx 40, my 30.
    const double left = 118, top = 118, hw = (1180 - 120) / 24.0, rh = (708 - 90) / 10.0;
    // The grid's corner lies 1.5 mx and 1 my inside the box: x0 = 118 + 60 = 178, y0 = 118 + 30 =
    // 148. Three margins come off each side in total, which leaves columns of 1060 / 24 = 44.17
    // and rows of 618 / 10 = 61.8 pixels.
    const int x0 = static_cast<int>(left + 60), y0 = static_cast<int>(top + 30);
    for (int i = 0; i <= 24; ++i)
        EXPECT_TRUE(DarkNear(page, static_cast<int>(i * hw + x0), y0 + 300)) << "hour line " << i;
    for (int i = 0; i <= 10; ++i) {
        const int y = static_cast<int>(i * rh + y0);
        // 22 pixels in is halfway between the first two hour lines, at 0 and 44, so only a row
        // line can be hit.
        EXPECT_TRUE(DarkNear(page, x0 + 22, y)) << "row line " << i;
    }
    EXPECT_FALSE(DarkNear(page, static_cast<int>(x0 + 0.5 * hw) + 300, y0 - 12, 2)) << "nothing above the grid";
    EXPECT_FALSE(DarkNear(page, x0 - 40 + 3, static_cast<int>(y0 + 1.5 * rh), 2)) << "the margin is clear";
    // The dilatation dot at (2, 4): red on paper.
    const QColor dot = page.pixelColor(static_cast<int>(2 * hw) + x0, static_cast<int>(4 * rh) + y0);
    // High red rules out black lines, and low green rules out white paper.
    EXPECT_GT(dot.red(), 180);
    EXPECT_LT(dot.green(), 100);
}

TEST(PartogramPrint, ChartIntoABoxOfAPage) {
    TPartogramRig rig;
    rig.AddPoint(1, 1, 2, 4);
    rig.AddPoint(2, 1, 1, 8);
    QImage image(1400, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    TPrintPartogram chart;
    chart.SetBedDocument(&rig.doc);
    {
        QPainter painter(&image);
        // The same 1180 x 708 pixels at 118 a centimetre as the printed box, now with its corner
        // at (100, 50).
        chart.Draw(painter, 100, 50, 1280, 758, 118, 118);
    }
    EXPECT_EQ(chart.MarginX(), 40.0f);
    EXPECT_EQ(chart.MarginY(), 30.0f);
    // (1180 - 3 * 40) / 24 = 44.1667 and (708 - 3 * 30) / 10 = 61.8.
    EXPECT_NEAR(chart.HourWidth(), 44.1667f, 1e-3);
    EXPECT_NEAR(chart.RowHeight(), 61.8f, 1e-3);
    int x = 0, y = 0;
    // Results count from the grid's corner, not the page's, and drop the fraction: 2 * 44.1667 =
    // 88.3 becomes 88, and 4 * 61.8 = 247.2 becomes 247.
    chart.ChartToPixel(2, 4, x, y);
    EXPECT_EQ(x, 88);
    EXPECT_EQ(y, 247);
    // Drawing filters the point table by type and leaves the last filter on. The rig has one point
    // of each of two types, so one visible record shows the filter still applies; code reading the
    // table afterwards sees only that type.
    EXPECT_TRUE(rig.doc.CdsGraphPartogramPoint()->Filtered());
    EXPECT_EQ(rig.doc.CdsGraphPartogramPoint()->RecordCount(), 1) << "left on type 2";
    // Box corner plus the grid's inset: 100 + 60 and 50 + 30.
    const int x0 = 160, y0 = 80;
    EXPECT_LT(qGray(image.pixel(x0, y0 + 100)), 128) << "the first hour line";
    EXPECT_LT(qGray(image.pixel(static_cast<int>(24 * chart.HourWidth()) + x0, y0 + 100)), 128);
    EXPECT_LT(qGray(image.pixel(x0 + 20, static_cast<int>(5 * chart.RowHeight()) + y0)), 128)
        << "the middle line is black on paper";
    // Grey alone is not enough: pure red has a grey value of 87 and would pass the test above, so
    // the red part is checked too.
    const QColor middle = image.pixelColor(x0 + 20, static_cast<int>(5 * chart.RowHeight()) + y0);
    EXPECT_LT(middle.red(), 100);
    const QColor dot = image.pixelColor(88 + x0, 247 + y0);
    EXPECT_GT(dot.red(), 180);

    // Without dilatation points: the grid and numbers only, no alert line.
    TPartogramRig empty;
    QImage plain(1400, 900, QImage::Format_RGB32);
    plain.fill(Qt::white);
    // The same chart object takes the second document, so points kept from the first drawing would
    // show here.
    chart.SetBedDocument(&empty.doc);
    {
        QPainter painter(&plain);
        chart.Draw(painter, 100, 50, 1280, 758, 118, 118);
    }
    int dark = 0;
    // The window stays inside the first cell, 44 x 61 pixels, and a few pixels clear of its lines.
    // A single dark pixel fails the test.
    for (int yy = y0 + 5; yy < y0 + 60; ++yy)
        for (int xx = x0 + 5; xx < x0 + 40; ++xx) dark += qGray(plain.pixel(xx, yy)) < 128;
    EXPECT_EQ(dark, 0) << "an empty cell of the grid";
}

TEST(PartogramPrint, NoPrinterShowsTheMessageAndReadsNoTemplate) {
    TPartogramRig rig;
    QTemporaryDir pdfs;
    // A resolution of 0 makes the sink act as if no printer were installed.
    TPdfSinkPrinter none(pdfs.path(), 0);
    SetReportPrinter(&none);
    // With the template gone, an attempt to read it would add a second box, which the count below
    // would catch.
    QFile::remove(QDir(ClientTestFolder()).filePath(QStringLiteral("fr3/BirthProcessGraph.fr3")));
    TFrmPartogram& form = rig.Open();
    form.ButtonPrintClick();
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u) << "no template message: it was not read";
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("检查是否安装了打印机"));
    EXPECT_TRUE(none.Jobs().empty());
    // Withdrawn before none goes out of scope, so no dangling printer stays registered.
    SetReportPrinter(nullptr);
}

TEST(PartogramPrint, PreviewIsSizedFromTheTemplateAndPrintsThroughTheWindow) {
    TPrintRig rig;
    TFrmPartogram& form = rig.Open();
    ASSERT_NE(form.PrintView(), nullptr);
    form.ButtonPrintView->click();
    auto* view = dynamic_cast<TFrmPrintViewBase*>(form.PrintView());
    ASSERT_NE(view, nullptr);
    // The preview need not be visible as soon as the click returns, so events are pumped for up to
    // 10 seconds.
    ASSERT_TRUE(PumpUntil([&] { return view->isVisible(); }, 10000));
    const QImage page = view->PageImage().copy();
    ASSERT_GT(page.width(), page.height()) << "A4 landscape from the template";
    const double ratio = static_cast<double>(page.width()) / page.height();
    EXPECT_NEAR(ratio, 297.0 / 210.0, 0.02);
    int red = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The limits leave out white, black and grey, so only clearly red pixels are counted.
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 10) << "the chart's dilatation dots";
    ASSERT_TRUE(static_cast<bool>(form.PrintView()->OnPrint));
    // Calls the preview's print callback directly; the job has to arrive at the rig's printer.
    form.PrintView()->OnPrint();
    EXPECT_EQ(rig.printer.Jobs().size(), 1u) << "the preview prints through the window";
    view->close();
}
