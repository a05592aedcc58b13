// The layers over the chart paper: event arrows and texts, maternal curves
// and the maternal ECG strip, drawn at 100 px/cm on images and probed at the
// truncated positions.

#include <QImage>
#include <QPainter>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "uDialogTestSupport.h"
#include "uEcgData.h"
#include "uPageCanvas.h"
#include "uPageLayers.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

// 50..210 over 300 units of 3 px from y 100; 4 px a column; 3 cm/min, so a
// column is a sample.
TCtgStrip Strip(int start = 0, int lengthCm = 18) {
    // At 25 columns a cm the default 18 cm hold 450 samples over 1800 px, so a strip from sample
    // 100 ends at 550. The range end equals the sample count, so a test that needs a shorter
    // selection sets its own.
    TCtgStrip st;
    st.sampleCount = 3000, st.rangeEnd = 3000, st.stripStartSample = start, st.traceLengthCm = lengthCm;
    st.cmPerMinute = 3, st.originX = 0, st.fhrTopY = 100, st.fhrHeightPx = 900, st.fhrScale = 3;
    st.dotsPerCmX = st.dotsPerCmY = 100;
    return st;
}

// The layer draws on plain white with no grid below it, so a coloured or dark pixel found later
// comes from the layer itself. The 1100 rows leave 100 px above and 100 px below the 900 px chart,
// where stray marks would show.
QImage Draw(int width, const std::function<void(TPageCanvas&)>& draw) {
    QImage image(width, 1100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TPageCanvas canvas(painter, 100, 100, false);
    canvas.SetFontName(QStringLiteral("宋体"));
    draw(canvas);
    return image;
}

// The limits on red and green matter most: white paper has full blue too and would pass a test of
// blue alone.
bool Blue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80; }

// Pixels of the test in [x0, x1) x [y0, y1).
int Count(const QImage& image, int x0, int y0, int x1, int y1, const std::function<bool(QRgb)>& test) {
    // The box is clipped to the image, so a probe that reaches past an edge counts the part
    // inside, and a box wholly outside gives 0.
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, image.height()); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x) n += test(image.pixel(x, y));
    return n;
}

// The chart's top line at y 100 stands for 210 bpm and each beat is 3 px: 170 bpm lies at 220, 100
// bpm at 430, 50 bpm at 580.
int FhrY(int bpm) { return 100 + 3 * (210 - bpm); }

class PageLayers : public TDialogTest {};

}  // namespace

TEST_F(PageLayers, EventMarksFollowTheirRules) {
    struct Case {
        const char* what;
        std::vector<std::tuple<int, uint32_t, const char*>> events;  // kind, sample, text
        int start;
        bool onlySelection;
        int arrows;  // arrows drawn (blue pixels in the arrow band, 1 px each a row)
    };
    // In the second case the strip covers 100 to 550. The event at 600 lies past it and the one at
    // 300 inside, yet neither is drawn, because the walk ends at the first event beyond the strip.
    // Events must therefore be stored in sample order.
    const Case cases[] = {
        {"an event before the strip is skipped", {{1, 50, "A"}}, 100, false, 0},
        {"the first event past the strip stops the layer", {{1, 600, "A"}, {1, 300, "B"}}, 100, false, 0},
        {"past the selection stops it", {{1, 260, "A"}, {1, 300, "B"}}, 0, true, 0},
        {"a blank text gets nothing", {{1, 200, "   "}}, 0, false, 0},
        {"an event in the strip gets its arrow", {{1, 200, "A"}}, 0, false, 1},
    };
    for (const Case& c : cases) {
        TTestRecording r(3000);
        for (const auto& [kind, sample, text] : c.events) r.AddEvent(kind, sample, text);
        // DrawEventMarks takes no recording, so the events reach it through what opening the
        // dialog sets up. Each case opens its own dialog for that reason.
        auto dialog = Open(r);
        TCtgStrip st = Strip(c.start);
        st.printOnlySelection = c.onlySelection;
        // In the selection case the events at 260 and 300 lie past this end but well inside the
        // strip's 450 samples, so nothing but the selection can hold them back.
        st.rangeEnd = 250;
        const QImage image = Draw(2000, [&](TPageCanvas& canvas) { DrawEventMarks(canvas, st, 15); });
        // The shaft 0.4 cm above the chart's top line: one pixel a row, at the row 0.3 cm up.
        EXPECT_EQ(Count(image, 0, 70, 2000, 71, Blue), c.arrows) << c.what;
        // Without an arrow the whole image must be free of blue, which also catches a text drawn
        // without its arrow.
        if (c.arrows == 0) EXPECT_EQ(Count(image, 0, 0, 2000, 1100, Blue), 0) << c.what;
    }
}

TEST_F(PageLayers, EventTextsTakeTheirLevelAndPlace) {
    TTestRecording r(3000);
    // Each thousand samples has its own FHR, and the probes start their strips at 0, 1000 and
    // 2000, so a strip shows one level at a time.
    for (int i = 0; i < 3000; ++i) r.samples[i].fhr1 = i < 1000 ? 0 : i < 2000 ? 175 : 140;
    r.AddEvent(1, 100, "X");      // FHR1 0: level 170
    r.AddEvent(22, 300, "GAIN");  // a gain change: the arrow only
    r.AddEvent(1, 1100, "Y");     // FHR1 175: level 100
    r.AddEvent(1, 2100, "Z");     // FHR1 140: level 170
    r.AddEvent(1, 2400, "调零");  // TOCO 20: at TOCO 80
    r.AddEvent(1, 2440, "调零");  // 40 samples on: its arrow, no label
    auto dialog = Open(r);
    // The search starts at row 101, below the chart's top line, to pass over the arrow above it.
    // It gives -1 when there is no text, which then fails the lower bound of the level check.
    auto firstBlueRow = [](const QImage& image, int x0, int x1) {
        for (int y = 101; y < image.height(); ++y)
            if (Count(image, x0, y, x1, y + 1, Blue) > 0) return y;
        return -1;
    };
    struct Probe {
        int start, sample, levelY;
    };
    // The levels come to y 220 for 170 bpm, 430 for 100 bpm and 760 for TOCO 80, which is counted
    // up from the chart's bottom at 1000.
    for (const Probe& p : {Probe{0, 100, FhrY(170)}, Probe{1000, 1100, FhrY(100)}, Probe{2000, 2100, FhrY(170)},
                           Probe{2000, 2400, 100 + 900 - 80 * 3}}) {
        const TCtgStrip st = Strip(p.start);
        const QImage image = Draw(2000, [&](TPageCanvas& canvas) { DrawEventMarks(canvas, st, 15); });
        const int x = 4 * (p.sample - p.start);
        // Starting one pixel to the right keeps the event's own column out of the search, so that
        // what is found is the text.
        const int row = firstBlueRow(image, x + 1, x + 30);
        EXPECT_GE(row, p.levelY) << p.sample;
        EXPECT_LT(row, p.levelY + 35) << p.sample << ": the text's top-left corner at its level";
        if (p.sample == 100) {
            EXPECT_EQ(Count(image, 4 * 300 - 2, 70, 4 * 300 + 3, 71, Blue), 1) << "the gain change's arrow";
            EXPECT_EQ(Count(image, 4 * 300 + 1, 101, 4 * 300 + 150, 1100, Blue), 0) << "and no text";
        }
        if (p.sample == 2400) {
            EXPECT_EQ(Count(image, 4 * 440 - 2, 70, 4 * 440 + 3, 71, Blue), 1) << "the second zeroing's arrow";
            EXPECT_EQ(Count(image, 4 * 440 + 1, 700, 4 * 440 + 80, 1100, Blue), 0) << "and no second label";
        }
    }
}

// Column 670 of 675 leaves 20 px for ten letters, so the text cannot start at its event and has to
// move left.
TEST_F(PageLayers, AnEventTextAtTheStripEndIsPulledIn) {
    TTestRecording r(3000);
    r.AddEvent(1, 670, "ABCDEFGHIJ");
    auto dialog = Open(r);
    const TCtgStrip st = Strip(0, 27);
    const QImage image = Draw(2800, [&](TPageCanvas& canvas) { DrawEventMarks(canvas, st, 5); });
    // Column 27 x 25 - 5 - 80 = 590: x 2360.
    const int y = FhrY(170);
    // The two checks enclose the start of the text: no blue before x 2360, and some within the
    // next 12 px.
    EXPECT_EQ(Count(image, 2200, y, 2360, y + 40, Blue), 0);
    EXPECT_GT(Count(image, 2360, y, 2372, y + 40, Blue), 0);
}

TEST_F(PageLayers, MaternalCurvesKeepToTheirBounds) {
    struct Case {
        const char* what;
        int spo2From, spo2To, mpr;
        bool zeroBased;
        int probeBpm;  // where a curve is looked for, 0 none
        bool drawn;
    };
    // The value 1 is looked for at y 727, far below the row of 50 bpm at 580. It needs the
    // zero-based chart, and it shows that the empty result for 0 there is due to the value and not
    // to the chart.
    const Case cases[] = {
        {"SpO2 101 is not drawn", 101, 101, 0, false, 101, false},
        {"SpO2 95 to 97 is drawn on the FHR scale", 95, 97, 0, false, 96, true},
        {"a pulse of 0 is never drawn", 0, 0, 0, false, 50, false},
        {"nor with the zero-based chart", 0, 0, 0, true, 1, false},
        {"where a pulse of 1 is", 0, 0, 1, true, 1, true},
    };
    for (const Case& c : cases) {
        TTestRecording r(3000);
        for (int i = 0; i < 3000; ++i) {
            // The first 100 samples carry one SpO2 value and the rest another, so the 95 to 97
            // case has a step in its curve.
            r.maternal[i] = TPrintMaternal{static_cast<int16_t>(c.mpr), 0, 0,
                                           static_cast<int16_t>(i < 100 ? c.spo2From : c.spo2To), {}};
        }
        r.withMaternal = true;
        auto dialog = Open(r);
        // Both curves are switched on in each case. The SpO2 case thus also shows that its pulse
        // of 0 adds no second line.
        PrintSettings().PrintSPO2 = true;
        PrintSettings().PrintMPR = true;
        PrintSettings().ecgStripShown = c.zeroBased;
        const TCtgStrip st = Strip(0);
        const QImage image = Draw(2000, [&](TPageCanvas& canvas) { DrawMaternalCurves(canvas, st); });
        const int dark = Count(image, 0, 0, 2000, 1100, [](QRgb p) { return qGray(p) < 200; });
        if (c.drawn) {
            EXPECT_GT(Count(image, 0, FhrY(c.probeBpm) - 4, 2000, FhrY(c.probeBpm) + 5,
                            [](QRgb p) { return qGray(p) < 200; }),
                      1000)
                << c.what;
            // All dark pixels must lie in the nine rows around the probe. For 96 these are 438 to
            // 446, which hold both 95 at 445 and 97 at 439.
            EXPECT_EQ(dark, Count(image, 0, FhrY(c.probeBpm) - 4, 2000, FhrY(c.probeBpm) + 5,
                                  [](QRgb p) { return qGray(p) < 200; }))
                << c.what;
        } else {
            EXPECT_EQ(dark, 0) << c.what;
        }
    }
}

TEST_F(PageLayers, TheEcgStripPlansItsMillimetresSecondsAndStart) {
    TTestRecording r(3000);
    auto dialog = Open(r);
    PrintSettings().ECGSpeed = 2;
    struct Case {
        int width, page, millimetres, firstLabelMm, firstLabel;
    };
    // Widths of 179 and 181 mm both plan 180, while 178 stays as it is. At 25 mm/s a page of 180
    // mm lasts 7.2 s, so page 1 reaches second 8 after 0.8 s, at 20 mm.
    for (const Case& c : {Case{1790, 0, 180, 25, 1}, Case{1810, 0, 180, 25, 1}, Case{1780, 0, 178, 25, 1},
                          Case{1800, 1, 180, 20, 8}}) {
        TEcgStrip e;
        e.left = 0, e.right = c.width, e.dotsPerCmX = e.dotsPerCmY = 100, e.page = c.page, e.sampleCount = 3000;
        const TEcgStripPlan plan = PlanEcgStrip(e);
        EXPECT_EQ(plan.millimetres, c.millimetres) << c.width;
        EXPECT_EQ(plan.firstLabelMm, c.firstLabelMm) << c.width << " page " << c.page;
        EXPECT_EQ(plan.firstLabel, c.firstLabel) << c.width << " page " << c.page;
    }
    // The start follows the print range in the ECG data, then the pages.
    PrintJob().ecgSampleLimit = 60000;
    // The range runs backwards and its lower end counts. 60000 ECG samples over 3000 chart samples
    // make 20 for each, so 750 becomes 15000.
    PrintSettings().printRangeStart = 1500, PrintSettings().printRangeEnd = 750;
    TEcgStrip e;
    e.right = 1800, e.dotsPerCmX = e.dotsPerCmY = 100, e.page = 2, e.sampleCount = 3000;
    const TEcgStripPlan plan = PlanEcgStrip(e);
    EXPECT_EQ(plan.samplesPerStrip, 3600);  // 18 cm at 25 mm/s: 7.2 s of 500 samples
    // Pages count from 0, so page 2 skips two whole strips: 15000 + 7200 = 22200.
    EXPECT_EQ(plan.firstSample, 15000 + 2 * 3600);
}

TEST_F(PageLayers, TheEcgStripDrawsItsGridAndKeepsItsTraceInTheBox) {
    TTestRecording r(3000);
    // Grid colours keep red in the lowest byte and blue in the highest, the reverse of Qt's QRgb.
    r.options.ecgGridColor1 = 0x0000FF;  // red
    r.options.ecgGridColor2 = 0x00FF00;  // green
    auto dialog = Open(r);
    PrintSettings().ECGSpeed = 2;
    PrintJob().ecgSampleLimit = 7000;
    // The grid's red and green each have one full channel and fail this test, so the trace and the
    // second labels can be told from the grid.
    auto black = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
    TEcgStrip e;
    e.top = 200, e.left = 0, e.right = 1800, e.dotsPerCmX = e.dotsPerCmY = 100, e.sampleCount = 3000;
    {
        const QImage image = Draw(2000, [&](TPageCanvas& canvas) { DrawMaternalEcgStrip(canvas, e); });
        EXPECT_EQ(Count(image, 0, 200, 1800, 600, black), 0) << "no strip file: the grid only";
        EXPECT_EQ(QColor(image.pixel(5, 200)), QColor(Qt::red)) << "the bold line every 5 mm";
        EXPECT_EQ(QColor(image.pixel(5, 210)), QColor(Qt::green));
        EXPECT_EQ(QColor(image.pixel(1799, 300)), QColor(Qt::red)) << "the closing line";
    }
    // 16-bit samples without header, 30 units a cm: first within the box
    // around the zero line 1 cm below its top, then 5 to 8 cm below it.
    const std::string path = HostFolder() + "/Dat32/Dat/strip.ecg";
    {
        // The inner block closes the stream, so all samples are on disk before the file is opened
        // again for reading.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 7000; ++i) {
            // The first part runs from -25 to 34, at most 0.83 cm above the zero line and 1.13 cm
            // below it. From sample 3500 on the values would fall at 5 cm and more below the line,
            // outside the 4 cm box, if they were not held back.
            const int16_t v = static_cast<int16_t>(i < 3500 ? (i % 60) - 25 : 150 + (i % 80));
            out.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    e.file = file, e.dataKind = kEcgHeaderless;
    const QImage image = Draw(2000, [&](TPageCanvas& canvas) { DrawMaternalEcgStrip(canvas, e); });
    // The strip holds a bare FILE pointer, so the file has to stay open until the drawing is done.
    std::fclose(file);
    EXPECT_GT(Count(image, 0, 200, 1800, 601, black), 100) << "the trace near its zero line";
    // The box ends at y 600. The 40 px below it are left out of the check because the second
    // labels stand there.
    EXPECT_EQ(Count(image, 0, 640, 2000, 1100, black), 0) << "nothing below the 4 cm and its seconds";
    EXPECT_EQ(Count(image, 0, 0, 2000, 200, black), 0) << "nothing above it";
}
