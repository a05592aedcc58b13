/*
 * Checks the printed chart by drawing it into a 300 dpi page image and into a PDF, then probing
 * pixels and reading the PDF's text back with command-line tools. The expected positions are
 * worked out from the same few scales: 75 samples a minute, the paper speed, and a box height
 * split into 340 units for the plain layout. Drawing moves the print object's start position on,
 * so a second box continues the first, and a test that draws again must set the start anew. To
 * tell a curve from the grid, some tests draw an empty record as well and count only the ink that
 * it lacks.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <cmath>

#include "uChartTestSupport.h"
#include "uPrintDocument.h"

namespace {

constexpr double kQ = 300 / 2.54;  // 118.11 px/cm: 300 dpi
constexpr int kPageW = 3508;       // A4 landscape at 300 dpi
constexpr int kPageH = 2480;

struct TBoxRect {
    int L, T, R, B;
};
constexpr TBoxRect kBox1{118, 100, 118 + 3190, 1100};  // 27 cm: nine minutes at 3 cm/min
constexpr TBoxRect kBox2{118, 1300, 118 + 3190, 2300};

// A 40-minute twin record with events, a blood-pressure reading and marks.
void FillTwins(TChartRecord& record) {
    record.SetFhrCount(2);
    record.SetStartTime(EncodeDateTime(2026, 3, 5, 8, 30));
    // 3000 samples at 75 a minute make the 40 minutes. The first rate swings between 143 and 157
    // and the second stays at 140, so both keep to a narrow band the tests can probe. The sixth
    // power is never negative, so the last value only rises from its base of 20.
    for (int i = 0; i < 3000; ++i)
        record.SetSample(i, 150 + int(8 * std::sin(i / 50.0)), 140, 0,
                         20 + int(30 * std::pow(std::sin(i / 200.0), 6)));
    record.SetSampleCount(3000);
    // Sample 300 is four minutes in, which agrees with the 08:34 given as text for a start at
    // 08:30.
    record.Events = {{300, QStringLiteral("08:34"), QStringLiteral("胎动")}};
    record.BpReadings = {{600, QStringLiteral("120"), QStringLiteral("80"), QStringLiteral("93")}};
}

QImage PageImage() {
    QImage page(kPageW, kPageH, QImage::Format_RGB32);
    page.setDotsPerMeterX(int(kQ * 100));
    page.setDotsPerMeterY(int(kQ * 100));
    // A new QImage holds undefined pixels; without the fill the darkness probes would read
    // garbage.
    page.fill(Qt::white);
    return page;
}

void DrawPage(QPainter& painter, TPrintDocument& print) {
    print.SetStartPos(0);
    print.SetDrawOffset(0);
    print.Draw(painter, kBox1.L, kBox1.T, kBox1.R, kBox1.B, kQ, kQ);
    // The minutes drawn in the first box, nine here, become the label offset of the second, so
    // this must be read after the first Draw and before the next. The start sample needs no call,
    // since Draw has already advanced it.
    print.SetDrawOffset(print.GetDrawnCount());
    print.Draw(painter, kBox2.L, kBox2.T, kBox2.R, kBox2.B, kQ, kQ);
}

QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A tool that is missing or runs over a minute gives an empty text, so the checks for expected
    // labels fail instead of hanging.
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString WritePdf(TPrintDocument& print, const QString& name) {
    const QString file = QDir(ChartTestFolder()).filePath(name);
    QPdfWriter writer(file);
    // With 300 dpi and no margins the writer's coordinates equal the pixels of PageImage, so the
    // same boxes and probe points fit both.
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    DrawPage(painter, print);
    // Ending the painter completes the PDF; the tools open the file by name right after this
    // returns.
    painter.end();
    return file;
}

bool Dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// Dark pixels of column x in [y1, y2] that the grid alone does not have.
int CurveInk(const QImage& page, const QImage& grid, int x, int y1, int y2) {
    int ink = 0;
    // A curve pixel that falls on a dark grid line is not counted, so the result can be smaller
    // than the pen width where the two cross.
    for (int y = y1; y <= y2; ++y) ink += Dark(page, x, y) && !Dark(grid, x, y) ? 1 : 0;
    return ink;
}

// Columns in [x1, x2] that are dark on every row of [y1, y2].
std::vector<int> SolidColumns(const QImage& image, int x1, int x2, int y1, int y2) {
    std::vector<int> columns;
    for (int x = x1; x <= x2; ++x) {
        bool all = true;
        for (int y = y1; y <= y2 && all; ++y) all = Dark(image, x, y);
        if (all) columns.push_back(x);
    }
    return columns;
}

struct TPrintFixture {
    // Must stay the first member: the two references below are bound to parts of it, and members
    // are initialised in the order of declaration.
    TChartFixture chart;
    TChartRecord& record = chart.record;
    TClientConfig& config = *chart.config;
};

}  // namespace

TEST(PrintDocument, HeavyLineEveryMinuteForEachGridOption) {
    for (int option : {0, 1, 2, 3}) {
        TPrintFixture f;
        FillTwins(f.record);
        f.config.Grid3CM = option;
        TPrintDocument print(ChartSettingsSource(f.config), nullptr);
        print.SetBedDocument(&f.record);
        print.SetPaperSpeed(3);
        QImage page = PageImage();
        QPainter painter(&page);
        print.Draw(painter, kBox1.L, kBox1.T, kBox1.R, kBox1.B, kQ, kQ);
        painter.end();
        const double s = double(kBox1.B - kBox1.T) / 340;
        // Nine rows are sampled, 162 to 170 for this box. A horizontal grid line darkens only some
        // of them, so only vertical lines pass as solid columns, and the curves lie far lower.
        const int y1 = kBox1.T + int(20 * s) + 4;
        const std::vector<int> solid = SolidColumns(page, kBox1.L - 2, kBox1.R - 2, y1, y1 + 8);
        std::vector<int> expected;
        // One minute is 3 cm or 354.33 px. The lines fall at 118, 472, 826 and so on up to m = 9
        // at 3306, which just meets the bound, so ten lines enclose nine minutes.
        for (int m = 0; int(kBox1.L + m * 3 * kQ) <= kBox1.R - 2; ++m)
            expected.push_back(int(kBox1.L + m * 3 * kQ));
        QString list;
        for (int x : solid) list += QString::number(x) + QLatin1Char(' ');
        ASSERT_EQ(solid.size(), expected.size()) << "option " << option << ": " << list.toStdString();
        for (size_t i = 0; i < solid.size(); ++i)
            EXPECT_NEAR(solid[i], expected[i], 1) << "option " << option;
        EXPECT_EQ(print.GetDrawnCount(), 9);
    }
}

TEST(PrintDocument, SecondBoxContinuesAndTheLabelsReadBack) {
    TPrintFixture f;
    FillTwins(f.record);
    TPrintDocument print(ChartSettingsSource(f.config), nullptr);
    print.SetBedDocument(&f.record);
    print.SetPaperSpeed(3);
    QImage page = PageImage();
    {
        QPainter painter(&page);
        print.SetStartPos(0);
        print.Draw(painter, kBox1.L, kBox1.T, kBox1.R, kBox1.B, kQ, kQ);
        // 9 minutes of 75 samples; the second box adds another 675.
        EXPECT_EQ(print.GetStartPos(), 675);  // nine minutes
        print.SetDrawOffset(print.GetDrawnCount());
        print.Draw(painter, kBox2.L, kBox2.T, kBox2.R, kBox2.B, kQ, kQ);
        EXPECT_EQ(print.GetStartPos(), 1350);
    }
    // The curve of box 2 starts at its left edge.
    const double s = double(kBox2.B - kBox2.T) / 340;
    // Rates map to rows as 240 minus the value, in units of the box height, so 150 lies 90 units
    // down. The 40 rows either way are about 13 units, enough for the swing of the first curve and
    // for the steady 140 of the second.
    const int y = int(kBox2.T + (240 - 150) * s);
    bool ink = false;
    for (int dy = -40; dy <= 40; ++dy) ink = ink || Dark(page, kBox2.L + 3, y + dy);
    EXPECT_TRUE(ink);
    // Triangles of the time axis: below the FHR grid, every 2 minutes.
    const int y0 = kBox1.T + int(210 * (double(kBox1.B - kBox1.T) / 340));
    for (int m = 0; m < 9; m += 2) EXPECT_TRUE(Dark(page, int(kBox1.L + m * 3 * kQ), y0 + 5)) << m;

    // DrawPage resets the start and the offset, so the two boxes drawn above do not shift the PDF.
    const QString pdf = WritePdf(print, QStringLiteral("labels.pdf"));
    const QString text =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("2026-03-05 08:30"))) << text.toStdString();
    // The second box carries its own start time, nine minutes after 08:30.
    EXPECT_TRUE(text.contains(QStringLiteral("2026-03-05 08:39")));
    EXPECT_TRUE(text.contains(QStringLiteral("8:34")));
    EXPECT_TRUE(text.contains(QStringLiteral("2min")));
    EXPECT_TRUE(text.contains(QStringLiteral("6min")));
    EXPECT_TRUE(text.contains(QStringLiteral("11min")));  // 2 minutes into box 2, offset 9
    EXPECT_TRUE(text.contains(QStringLiteral("*NIBP(S/D/M):120/80/93 mmHg")));
    EXPECT_TRUE(text.contains(QStringLiteral("*胎动")));
    EXPECT_TRUE(text.contains(QStringLiteral("210")));
}

TEST(PrintDocument, TwinsSeparateUnits) {
    TPrintFixture f;
    FillTwins(f.record);
    TPrintDocument print(ChartSettingsSource(f.config), nullptr);
    // Separation needs a bound record with two rates. Asked for earlier, it leaves the height at
    // 340 units, which is why the request is repeated after the binding.
    print.SetTwinsSeparate(true);
    EXPECT_EQ(print.GetUnits(), 340);  // no record bound yet
    print.SetBedDocument(&f.record);
    print.SetTwinsSeparate(true);
    EXPECT_EQ(print.GetUnits(), 570);
    print.SetCTGStandard(1);
    EXPECT_EQ(print.GetUnits(), 160 + 20 + 290);
    print.SetCTGStandard(2);
    // Choosing this standard switches the separation off by itself.
    EXPECT_FALSE(print.GetTwinsSeparate());
    EXPECT_EQ(print.GetUnits(), 260);
    print.SetCTGStandard(4);
    EXPECT_EQ(print.GetUnits(), 190);
    print.SetCTGStandard(0);
    // With three rates the request is refused and the plain height of 340 comes back.
    f.record.SetFhrCount(3);
    print.SetTwinsSeparate(true);
    EXPECT_EQ(print.GetUnits(), 340);
}

TEST(PrintDocument, RangeEndCountsFromTheRangeStartAndStopsTheCurves) {
    TPrintFixture f;
    FillTwins(f.record);
    TPrintDocument print(ChartSettingsSource(f.config), nullptr);
    print.SetBedDocument(&f.record);
    print.SetPaperSpeed(3);
    print.SetRangeStart(751);
    print.SetRangeEnd(1200);
    QImage page = PageImage();
    QImage grid = PageImage();
    // Same range and start for both images, so they differ only in what the record adds. The start
    // is set on each pass because Draw advances it.
    for (QImage* target : {&page, &grid}) {
        TChartRecord empty;
        print.SetBedDocument(target == &page ? static_cast<IChartDocument*>(&f.record) : &empty);
        print.SetStartPos(760);
        QPainter painter(target);
        print.Draw(painter, kBox1.L, kBox1.T, kBox1.R, kBox1.B, kQ, kQ);
    }
    const double s = double(kBox1.B - kBox1.T) / 340;
    const double g = 3 * kQ / 75;
    // Says whether curve ink stands at sample a. At 4.724 px a sample, sample 1000 lands on column
    // 940. The rows from 80 to 100 units cover rates from 160 down to 140, the range of both
    // curves.
    auto curveAt = [&](int a) {
        const int x = int(a * g + kBox1.L - int(826 * g));  // the box starts at 826, a minute's sample 1
        return CurveInk(page, grid, x, kBox1.T + int(80 * s), kBox1.T + int(100 * s)) > 0;
    };
    // The last pass left the print object bound to an empty record that ended with the loop, so
    // the real one must be bound again before the PDF is drawn.
    print.SetBedDocument(&f.record);
    EXPECT_TRUE(curveAt(1000));
    EXPECT_TRUE(curveAt(1199));
    EXPECT_FALSE(curveAt(1260));
    EXPECT_FALSE(curveAt(1400));

    print.SetStartPos(760);
    const QString pdf = QDir(ChartTestFolder()).filePath(QStringLiteral("range.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter pdfPainter(&writer);
        print.Draw(pdfPainter, kBox1.L, kBox1.T, kBox1.R, kBox1.B, kQ, kQ);
    }
    const QString text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // (2 minutes + 826 - 751) / 75 = 3; (6 minutes + 75) / 75 = 7
    EXPECT_TRUE(text.contains(QStringLiteral("3min"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("7min")));
    // A 2min label would mean that the minutes were counted from the box's own start at 826 and
    // not from the range start at 751.
    EXPECT_FALSE(text.contains(QStringLiteral("2min")));
}

TEST(PrintDocument, OneMovementBarInSixSamples) {
    TPrintFixture f;
    FillTwins(f.record);
    // Twelve marked samples in a row: a bar at 100 holds back the next until 106, and the one
    // after that would fall on 112, which is no longer marked. Sample 300 shows that the other bit
    // draws a bar as well.
    for (int a = 100; a <= 111; ++a) f.record.MutableChannel(TChartChannel::Mark)[a] = 0x80;
    f.record.MutableChannel(TChartChannel::Mark)[300] = 0x40;
    TPrintDocument print(ChartSettingsSource(f.config), nullptr);
    print.SetBedDocument(&f.record);
    print.SetPaperSpeed(3);
    QImage page = PageImage();
    QPainter painter(&page);
    print.Draw(painter, kBox1.L, kBox1.T, kBox1.R, kBox1.B, kQ, kQ);
    painter.end();
    const double s = double(kBox1.B - kBox1.T) / 340;
    const int y = int(kBox1.B - 105 * s) - 2;
    const double g = 3 * kQ / 75;
    std::vector<int> bars;
    for (int a = 95; a < 320; ++a) {
        const int x = int(a * g + kBox1.L);
        // Matches the left edge of a bar at least 5 px wide: light before it, dark at it and 4 px
        // on. Thin grid lines fail the second probe, and a wide bar is counted only once.
        if (Dark(page, x, y) && Dark(page, x + 4, y) && !Dark(page, x - 1, y)) bars.push_back(a);
    }
    EXPECT_EQ(bars, (std::vector<int>{100, 106, 300}));
}

TEST(PrintDocument, PrinterPenOnlyAboveOneHundredPixelsPerCm) {
    for (double q : {kQ, 50.0}) {
        TPrintFixture f;
        f.record.SetFhrCount(1);
        // A constant rate gives a level line, so the ink found in one column is the pen's
        // thickness.
        for (int i = 0; i < 600; ++i) f.record.SetSample(i, 155, 0, 0, 255);
        f.record.SetSampleCount(600);
        TPrintDocument print(ChartSettingsSource(f.config), nullptr);
        print.SetPaperSpeed(1);
        TChartRecord empty;
        QImage page(2000, 1000, QImage::Format_RGB32);
        // Both images share their pixels until the first write, after which each has its own; the
        // fill below sets them all.
        QImage grid = page;
        for (QImage* target : {&page, &grid}) {
            target->setDotsPerMeterX(int(q * 100));
            target->setDotsPerMeterY(int(q * 100));
            target->fill(Qt::white);
            print.SetBedDocument(target == &page ? static_cast<IChartDocument*>(&f.record) : &empty);
            print.SetStartPos(0);
            QPainter painter(target);
            print.Draw(painter, 10, 10, 1990, 990, q, q);
        }
        const double s = 980.0 / 340;
        // 85 units of 2.88 px below the top edge at 10 put the line near row 255; six rows either
        // way take in the whole pen.
        const int yc = int(10 + (240 - 155) * s);
        EXPECT_EQ(CurveInk(page, grid, 203, yc - 6, yc + 6), q > 100 ? f.config.LineSize : 1) << q;
    }
}

TEST(PrintDocument, MarksOutsideTheArraysAreSkipped) {
    TPrintFixture f;
    FillTwins(f.record);
    // Binding turns these events into marks. Only the first has a valid row and position; the
    // others try row 4, position 216000, and row 0 with position -1, and must be dropped without
    // writing outside the arrays.
    f.record.AnalyseEvents = {{1, 500, 2, 0x102}, {4, 10, 2, 2}, {1, 216000, 2, 2}, {0, -1, 2, 2}};
    TPrintDocument print(ChartSettingsSource(f.config), nullptr);
    print.SetBedDocument(&f.record);
    EXPECT_EQ(print.GetMark(1, 500), 2);  // the low byte of event_sysid
    print.SetMark(4, 10, 3);
    print.SetMark(1, -1, 3);
    print.SetMark(2, 216000, 3);
    print.ClearMark(3, 999999);
    print.SetMark(2, 100, 5);
    EXPECT_EQ(print.GetMark(2, 100), 5);
    print.ClearMark(2, 100);
    EXPECT_EQ(print.GetMark(2, 100), 0);
    // Kept marks survive a new binding.
    print.SetPrintMarks(true);
    print.SetMark(1, 700, 4);
    print.SetBedDocument(&f.record);
    EXPECT_EQ(print.GetMark(1, 700), 4);
    // The factor is the first size divided by the second, 600 / 100 = 6 and 400 / 100 = 4; a zero
    // or negative divisor gives 1.
    print.SetPixelScale(600, 400, 0, 100);
    EXPECT_EQ(print.GetMarkerFactorX(), 1);
    print.SetPixelScale(600, 400, 100, -1);
    EXPECT_EQ(print.GetMarkerFactorY(), 1);
    print.SetPixelScale(600, 400, 100, 100);
    EXPECT_EQ(print.GetMarkerFactorX(), 6);
    EXPECT_EQ(print.GetMarkerFactorY(), 4);
}

TEST(PrintDocument, PdfMatchesThePreviewAtTheProbes) {
    TPrintFixture f;
    FillTwins(f.record);
    f.record.AnalyseEvents = {{1, 450, 2, 2}, {1, 900, 5, 5}};
    f.record.MutableChannel(TChartChannel::Mark)[200] = 0x80;
    TPrintDocument print(ChartSettingsSource(f.config), nullptr);
    print.SetBedDocument(&f.record);
    print.SetPaperSpeed(3);
    QImage page = PageImage();
    {
        QPainter painter(&page);
        DrawPage(painter, print);
    }
    SaveMonitoringScreenshot(page, QStringLiteral("print_page"));
    const QString pdf = WritePdf(print, QStringLiteral("page.pdf"));
    const QString prefix = QDir(ChartTestFolder()).filePath(QStringLiteral("page"));
    // At 300 dpi the tool yields the pixel size of the preview, and -singlefile leaves the page
    // number out of the name, so the result is exactly the prefix plus .pgm.
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                         QStringLiteral("-singlefile"), pdf, prefix});
    QImage rendered(prefix + QStringLiteral(".pgm"));
    ASSERT_FALSE(rendered.isNull());
    SaveMonitoringScreenshot(rendered, QStringLiteral("print_page_pdf"));
    EXPECT_NEAR(rendered.width(), page.width(), 1);
    EXPECT_NEAR(rendered.height(), page.height(), 1);
    // Heavy grid lines and the curve stand at the same pixels within 1 px.
    auto darkNear = [](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (qGray(image.pixel(x + dx, y + dy)) < 160) return true;
        return false;
    };
    const double s = double(kBox1.B - kBox1.T) / 340;
    int probes = 0;
    for (const TBoxRect& box : {kBox1, kBox2}) {
        for (int m = 0; m < 9; ++m) {
            const int x = int(box.L + m * 3 * kQ);
            // Near the top and the bottom of the upper grid, and near the bottom of the lower one,
            // on each minute line.
            for (int y : {box.T + int(25 * s), box.T + int(205 * s), box.B - int(5 * s)}) {
                EXPECT_EQ(darkNear(rendered, x, y), darkNear(page, x, y)) << x << "," << y;
                EXPECT_TRUE(darkNear(page, x, y));
                ++probes;
            }
        }
        // Horizontal lines are probed 500 px in, about 1.4 minutes, clear of the heavy vertical
        // ones.
        for (int y : {box.T, box.T + int(90 * s), box.B}) {
            EXPECT_TRUE(darkNear(rendered, box.L + 500, y)) << y;
            ++probes;
        }
    }
    // Each box gives 9 x 3 + 3 = 30 probes, 60 in all.
    EXPECT_GE(probes, 50);
}
