// The chart paper and the traces of one strip at 100 px/cm: line counts and
// styles, number sets, the AFM marker, the twin separation, the sampling
// modes with their time labels, and the printer's pen.

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <utility>
#include <vector>

#include "uCtgGrid.h"
#include "uCtgTraces.h"
#include "uDialogTestSupport.h"
#include "uPageCanvas.h"
#include "uPrintSettings.h"

namespace {

// Renders onto a white image at 100 dots per cm with the canvas's last argument false, where the
// printer test passes true. The tests then examine the pixels directly.
QImage Draw(int width, int height, const std::function<void(TPageCanvas&)>& draw) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TPageCanvas canvas(painter, 100, 100, false);
    draw(canvas);
    return image;
}

// The threshold keeps light shading out of the line counts: the band's grey of 230 is not dark.
bool Dark(QRgb p) { return qGray(p) < 128; }

// One chart at 3 px a unit from (10, 100).
TCtgGrid Chart(int top, int bottom, bool twoAreas, bool zeroBased, int units) {
    TCtgGrid g;
    // Units are counted downwards from the top value, so a value v lies at y = 100 + 3 * (top -
    // v). With a top of 210, 140 is at y 310.
    g.originX = 10, g.fhrTopY = 100, g.fhrScale = 3, g.fhrHeightPx = 3 * units;
    g.dotsPerCmX = g.dotsPerCmY = 100;
    g.fhrTopBpm = top, g.fhrBottomBpm = bottom, g.twoAreas = twoAreas, g.zeroBased = zeroBased;
    // Fills the number sets from the range and area flags, so it has to follow the assignments
    // above.
    SetStandardFhrSets(g);
    return g;
}

// Vertical lines crossing the TOCO band 31..34: x of each, solid or not.
std::vector<std::pair<int, bool>> VerticalLines(const QImage& image, const TCtgGrid& g) {
    // Each column with a dark pixel counts as a line, so this relies on lines one pixel wide. At 3
    // px a unit the band is 9 rows high: 9 dark rows mean a solid line, 1 to 8 a broken one. The
    // band lies between the horizontal lines at 30 and 40, which would otherwise darken every
    // column.
    std::vector<std::pair<int, bool>> lines;
    const int y0 = Trunc(g.fhrTopY + g.fhrHeightPx - 34 * g.fhrScale),
              y1 = Trunc(g.fhrTopY + g.fhrHeightPx - 31 * g.fhrScale);
    for (int x = 0; x < image.width(); ++x) {
        int dark = 0;
        for (int y = y0; y < y1; ++y) dark += Dark(image.pixel(x, y));
        if (dark > 0) lines.emplace_back(x, dark == y1 - y0);
    }
    return lines;
}

class ChartPaperTraces : public TDialogTest {};

}  // namespace

TEST(ChartPaper, TimeGridsOfTheMembers) {
    struct Case {
        const char* what;
        TGridMember member;
        int lengthCm, tag, style;
        // Both edges are included, so there is one line more than there are squares. 26 cm with 41
        // lines has squares of 0.65 cm, and 27 cm with 61 lines has squares of 0.45 cm.
        std::size_t lines;
        int solidEvery;
    };
    const Case cases[] = {
        {"landscape 27 cm at 2 cm/min", TGridMember::Landscape, 27, 1, 0, 28, 2},
        {"landscape 26 cm at 20 min a sheet", TGridMember::Landscape, 26, 3, 0, 27, 3},
        {"landscape 20 min a sheet, 20 s a square", TGridMember::Landscape, 26, 3, 1, 41, 2},
        {"landscape 30 min a sheet, scaled", TGridMember::Landscape, 27, 4, 2, 31, 3},
        {"simple page, 20 s a square", TGridMember::Simple, 27, 0, 1, 61, 4},
        {"simple page at 20 min a sheet", TGridMember::Simple, 27, 3, 2, 61, 6},
        {"upright 18 cm at 1 cm/min", TGridMember::Upright, 18, 0, 1, 19, 3},
    };
    for (const Case& c : cases) {
        TCtgGrid g = Chart(210, 50, false, false, 300);
        g.traceLengthCm = c.lengthCm;
        SetGridMember(g, c.member, c.tag, c.style);
        const QImage image = Draw(2900, 1100, [&](TPageCanvas& canvas) { DrawGridAndScales(canvas, g); });
        const auto lines = VerticalLines(image, g);
        // Stops here on a wrong count, because the styles below are checked by position and back()
        // needs at least one line.
        ASSERT_EQ(lines.size(), c.lines) << c.what;
        for (std::size_t j = 0; j < lines.size(); ++j)
            EXPECT_EQ(lines[j].second, j % c.solidEvery == 0) << c.what << ": line " << j;
        EXPECT_EQ(lines.back().first, Trunc(10 + c.lengthCm * 100.0)) << c.what << ": the right edge";
    }
}

TEST(ChartPaper, FhrLineSetsAndNumbers) {
    struct Case {
        const char* what;
        int top, bottom;
        bool twoAreas, zeroBased;
        // Height of the whole chart in units. One area takes its span plus 40 plus 100 for TOCO,
        // so 50..210 gives 160 + 40 + 100 = 300. Twins take two spans, 20 between them, 50 and
        // 100: 2 * 160 + 170 = 490.
        int units;
        std::vector<int> solid;
        // Solid and broken lines together, one every 10 units with both ends: 160 / 10 + 1 = 17,
        // and twice that for twins.
        std::size_t lines;
        std::vector<int> numbers, toco;
    };
    const Case cases[] = {
        {"50..210", 210, 50, false, false, 300, {200, 180, 160, 140, 120, 100, 80, 60}, 17,
         {200, 180, 160, 140, 120, 100, 80, 60}, {0, 20, 40, 60, 80, 100}},
        {"30..240", 240, 30, false, false, 350, {240, 210, 180, 150, 120, 90, 60, 30}, 22,
         {240, 210, 180, 150, 120, 90, 60, 30}, {0, 20, 40, 60, 80, 100}},
        {"0..210", 210, 50, false, true, 350, {210, 180, 150, 120, 90, 60, 30, 0}, 22,
         {210, 180, 150, 120, 90, 60, 30, 0}, {0, 20, 40, 60, 80, 100}},
        {"0..240", 240, 30, false, true, 380, {240, 210, 180, 150, 120, 90, 60, 30, 0}, 25,
         {240, 210, 180, 150, 120, 90, 60, 30, 0}, {0, 20, 40, 60, 80, 100}},
        {"twins on 30..240", 240, 30, true, false, 590, {240, 210, 180, 150, 120, 90, 60, 30}, 44,
         {240, 180, 120, 60}, {20, 60, 100}},
        {"twins on 50..210", 210, 50, true, false, 490, {200, 180, 160, 140, 120, 100, 80, 60}, 34,
         {180, 140, 100, 60}, {20, 60, 100}},
    };
    for (const Case& c : cases) {
        TCtgGrid g = Chart(c.top, c.bottom, c.twoAreas, c.zeroBased, c.units);
        EXPECT_EQ(g.fhrNumbers, c.numbers) << c.what;
        EXPECT_EQ(g.tocoNumbers, c.toco) << c.what;
        const QImage image = Draw(2000, 1900, [&](TPageCanvas& canvas) { DrawGridAndScales(canvas, g); });
        // Horizontal lines between the first two centimetre lines, above the TOCO area.
        const int tocoTop = Trunc(g.fhrTopY + g.fhrHeightPx - 100 * g.fhrScale);
        std::vector<int> solidValues;
        std::size_t lines = 0;
        // Ends 2 px early to leave the top line of the TOCO area out of the count.
        for (int y = g.fhrTopY; y < tocoTop - 2; ++y) {
            int dark = 0;
            // These 60 columns lie between the vertical lines at x 10 and 110, so only horizontal
            // lines can darken them.
            for (int x = 30; x < 90; ++x) dark += Dark(image.pixel(x, y));
            if (dark == 0) continue;
            ++lines;
            const int unit = (y - g.fhrTopY) / 3;
            const int area2 = g.Span() + 20;
            // In the lower twin area the values start again from the top. For 50..210 that area
            // begins at unit 180, so a line at unit 190 stands for 210 - 10 = 200.
            const int value = c.top - (unit >= area2 ? unit - area2 : unit);
            // A solid line darkens all 60 columns. For twins only the upper area is recorded,
            // otherwise each value would be listed twice, although lines counts both areas.
            if (dark == 60 && (unit < area2 || !c.twoAreas)) solidValues.push_back(value);
        }
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(solidValues, c.solid) << c.what;
    }
}

TEST(ChartPaper, TheAfmMarkerStandsOnTheCurvesSide) {
    for (const int baseline : {49, 50}) {
        TCtgGrid g = Chart(210, 50, false, false, 300);
        g.printAfm = true, g.afmTocoBaseline = baseline;
        const QImage image = Draw(2000, 1100, [&](TPageCanvas& canvas) { DrawGridAndScales(canvas, g); });
        auto markerAbove = [&](int line) {
            const int y = Trunc(g.fhrTopY + g.fhrHeightPx - line * g.fhrScale);
            int dark = 0;
            // Column 8.85 cm: the marker only (no numbers there; the 9 cm line left out).
            for (int yy = y - 14; yy < y - 2; ++yy)
                for (int x = 10 + 890; x < 10 + 950; ++x) dark += x != 10 + 900 && Dark(image.pixel(x, yy));
            return dark > 10;
        };
        EXPECT_EQ(markerAbove(80), baseline < 50) << baseline;
        EXPECT_EQ(markerAbove(20), baseline >= 50) << baseline;
    }
}

TEST(ChartPaper, NumbersStandOnWhiteOverTheBand) {
    for (const bool band : {true, false}) {
        TCtgGrid g = Chart(210, 50, false, false, 300);
        g.shadeBand = band, g.bandLow = 110, g.bandHigh = 170;
        const QImage image = Draw(2000, 1100, [&](TPageCanvas& canvas) {
            // With the brush already clear, the white behind the numbers cannot come from a fill
            // that the caller left set.
            canvas.SetBrushClear(true);
            DrawGridAndScales(canvas, g);
        });
        // The top-left corner of the number 140 at 5.8 cm, 0.15 cm above its line.
        const int x = 10 + 580, y = Trunc(100 + 3 * 70 - 15);
        // The number's corner is at (590, 295). One pixel inside must be white even on the band,
        // while 3 px to its left the band's grey has to remain.
        EXPECT_EQ(qGray(image.pixel(x + 1, y + 1)), 255) << band;
        EXPECT_EQ(qGray(image.pixel(x - 3, y + 1)), band ? 230 : 255) << band;
    }
}

TEST_F(ChartPaperTraces, TwinSeparationMovesTheCurvesApart) {
    TTestRecording r(600, 0, 0);
    r.options.fetusMode = 2;
    for (int i = 0; i < 600; ++i) {
        r.fhr2[i] = 60;
        // Separation raises FHR3 by 10, so 200 lands exactly on the top edge at 210 while 215
        // would be at 225, outside the chart. FHR2 is lowered by 10, from 60 to the bottom edge at
        // 50.
        r.fhr3[i] = i < 300 ? 200 : 215;
    }
    auto dialog = Open(r);
    PrintSettings().SeparateCTG = true;
    TCtgStrip st;
    // The 600 samples fill the strip exactly: at 4 px each they take 2400 px, which is 24 cm.
    st.sampleCount = 600, st.rangeEnd = 600, st.traceLengthCm = 24, st.cmPerMinute = 3;
    st.originX = 0, st.fhrTopY = 100, st.fhrHeightPx = 900, st.fhrScale = 3, st.dotsPerCmX = st.dotsPerCmY = 100;
    const QImage image = Draw(2500, 1100, [&](TPageCanvas& canvas) { DrawCTGCurves(canvas, st); });
    const auto fy = [](int f) { return 100 + 3 * (210 - f); };
    auto darkRow = [&](int y, int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += Dark(image.pixel(x, y));
        return n;
    };
    // 4 px a sample at 3 cm/min.
    EXPECT_GT(darkRow(fy(50), 10, 2390), 2000) << "FHR2 of 60 at 50";
    EXPECT_EQ(darkRow(fy(60), 10, 2390), 0);
    // The value changes at sample 300, x 1200. The two ranges stop 10 px short of it on either
    // side, so the transition does not disturb the counts.
    EXPECT_GT(darkRow(fy(210), 10, 1190), 1000) << "FHR3 of 200 at 210";
    EXPECT_EQ(darkRow(fy(210), 1210, 2390), 0) << "FHR3 of 215 is not drawn";
}

TEST_F(ChartPaperTraces, SamplingModesAndTheirTimeLabels) {
    // Labels stand in the row below the FHR grid; windows of the steps they mark.
    struct Case {
        const char* what;
        int sampleCount, start, lengthCm;
        double speed;
        bool compress;
        int style;
        // Expected label positions in steps of 4 px, 25 to the cm. 150 steps are 6 cm; 195 are 7.8
        // cm, which is 6 minutes at 1.3 cm/min.
        std::vector<int> steps;
    };
    const Case cases[] = {
        {"decimating, past the data: none", 400, 500, 18, 1, true, 0, {}},
        {"full resolution, past the data", 400, 500, 18, 1, false, 0, {0, 150}},
        {"20 s a square, past the data", 400, 500, 26, 1.3, true, 1, {0, 195}},
        {"scaled, full resolution, past the data", 400, 500, 27, 0.9, false, 2, {0, 202}},
        {"decimating, ending after 100 steps", 300, 0, 18, 1, true, 0, {0, 150}},
        {"27 cm decimated at 2 cm/min", 9000, 0, 27, 2, true, 0, {0, 150, 300, 450, 600}},
        {"27 cm at 3 cm/min is never decimated", 9000, 0, 27, 3, true, 0, {0, 150, 300, 450}},
    };
    for (const Case& c : cases) {
        TTestRecording r(c.sampleCount, 0, 0);
        auto dialog = Open(r);
        PrintSettings().DrawCompress = c.compress;
        TCtgStrip st;
        st.sampleCount = c.sampleCount, st.rangeEnd = c.sampleCount, st.stripStartSample = c.start;
        st.traceLengthCm = c.lengthCm, st.cmPerMinute = c.speed, st.gridStyle = c.style;
        st.originX = 20, st.fhrTopY = 100, st.fhrHeightPx = 900, st.fhrScale = 3;
        st.dotsPerCmX = st.dotsPerCmY = 100;
        const QImage image = Draw(2900, 1100, [&](TPageCanvas& canvas) { DrawCTGCurves(canvas, st); });
        // Five units below the bottom of a 160-unit FHR area, which puts the top of the label row
        // at y 595.
        const int y = Trunc(100 + 3 * (160 + 5.0));
        std::vector<int> found;
        for (int step = 0; step <= c.lengthCm * 25; ++step) {
            // A label's text begins at its step's x, or 3 steps before it with the arrow.
            const int x = 20 + step * 4;
            int dark = 0;
            for (int yy = y; yy < y + 24; ++yy)
                for (int xx = x - 12; xx < x + 6; ++xx) dark += xx >= 0 && Dark(image.pixel(xx, yy));
            // The 28 px left of the window must be blank. This tells the start of a label from its
            // middle, where there would be ink on the left as well.
            const bool leftFree = [&] {
                for (int yy = y; yy < y + 24; ++yy)
                    for (int xx = x - 40; xx < x - 12; ++xx)
                        if (xx >= 0 && Dark(image.pixel(xx, yy))) return false;
                return true;
            }();
            if (dark > 0 && leftFree) found.push_back(step);
        }
        // Each label is found once, at the first step whose window reaches it.
        std::vector<int> labels;
        // Neighbouring steps can see the same label, so hits within 20 steps of the last one kept
        // are dropped.
        for (int s : found)
            if (labels.empty() || s - labels.back() > 20) labels.push_back(s);
        std::vector<int> expected;
        for (int s : c.steps) expected.push_back(s);
        ASSERT_EQ(labels.size(), expected.size()) << c.what;
        // The window reaches ink before its step gets there. Text starting at step 150, x 620, is
        // first seen from step 149; with the arrow it starts at x 608 and is seen from step 146.
        // Both are within the tolerance of 5.
        for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_NEAR(labels[i], expected[i], 5) << c.what;
    }
}

TEST_F(ChartPaperTraces, OnlyThePrinterDrawsWithTheCurvePen) {
    TTestRecording r(900, 140, 0);
    auto dialog = Open(r);
    PrintSettings().CurvePenWidth = 5;
    TCtgStrip st;
    st.sampleCount = 900, st.rangeEnd = 900, st.traceLengthCm = 8, st.cmPerMinute = 3;
    st.originX = 0, st.fhrTopY = 100, st.fhrHeightPx = 900, st.fhrScale = 3;
    // A 300 dpi printer writing PDF, read back at 300 dpi: 118 px a cm.
    QTemporaryDir out;
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(300);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.filePath("p.pdf"));
    // Full page puts the origin at the corner of the paper, so x in the PDF image matches x on the
    // canvas.
    printer.setFullPage(true);
    {
        // The painter lives in its own block because the PDF is complete only once painting has
        // ended, and pdftoppm reads it right after.
        QPainter painter(&printer);
        const double cm = 300 / 2.54;
        TPageCanvas canvas(painter, cm, cm, true);
        st.dotsPerCmX = st.dotsPerCmY = cm;
        DrawCTGCurves(canvas, st);
        EXPECT_EQ(canvas.PenWidth(), 2) << "the marks' pen is left on the printer";
    }
    QProcess::execute("pdftoppm", {"-r", "300", "-gray", "-f", "1", "-l", "1", "-png", out.filePath("p.pdf"),
                                   out.filePath("p")});
    const QImage printed(out.filePath("p-1.png"));
    // Also the point where a missing or failing pdftoppm shows up, as its exit code is not looked
    // at.
    ASSERT_FALSE(printed.isNull());
    // Adds up the dark pixels of a whole column, so the result is the total width of all traces
    // crossing it. Both traces are flat, so their vertical thickness equals the pen width.
    auto thickness = [](const QImage& image, int x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) n += Dark(image.pixel(x, y));
        return n;
    };
    EXPECT_NEAR(thickness(printed, 400), 5 + 5, 2) << "FHR and TOCO, 5 units each";
    st.dotsPerCmX = st.dotsPerCmY = 100;
    const QImage image = Draw(1000, 1100, [&](TPageCanvas& canvas) {
        // Differs from CurvePenWidth, which is still 5: a total of 6 below proves the caller's pen
        // was used, where 10 would mean the setting had been applied.
        canvas.SetPenWidth(3);
        DrawCTGCurves(canvas, st);
        EXPECT_EQ(canvas.PenWidth(), 3) << "other canvases keep the caller's pen";
    });
    EXPECT_EQ(thickness(image, 400), 3 + 3);
}
