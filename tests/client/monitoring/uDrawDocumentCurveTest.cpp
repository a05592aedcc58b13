/*
 * Checks the curves pixel by pixel: a test fills a record, lets the renderer draw it and looks for
 * a curve's colour in the column where a sample must lie. SetStartPos redraws from a position,
 * while DrawSample adds one sample to what is already drawn and needs the sample count raised
 * first. Both ways must lead to the same pen position and picture. The last test only saves
 * screenshots for viewing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "uChartTestSupport.h"

namespace {

// A steady record of n samples: FHR1 150, FHR2 145, FHR3 140, TOCO 20.
void FillSteady(TChartRecord& record, int n, int fhrCount) {
    record.SetFhrCount(fhrCount);
    for (int i = 0; i < n; ++i) record.SetSample(i, 150, 145, 140, 20);
    // The count is set last, when the samples it makes visible are already in place.
    record.SetSampleCount(n);
}

// Column of sample a at speed 3 after SetStartPos(start): start is taken as drawn.
int SampleX(const TDrawDocument2& d, int start, int a) {
    // Holds at one pixel per sample. With start 0, which each caller passes, sample 1 lies on the
    // left margin and sample 40 lies 39 pixels right of it.
    return d.GetLeftMargin() + (a - start - 1);
}

}  // namespace

TEST(DrawDocumentCurve, GapsAtNoSignalOffScaleAndJumps) {
    TChartFixture f;
    FillSteady(f.record, 300, 1);
    std::uint8_t* fhr1 = f.record.MutableChannel(TChartChannel::Fhr1);
    fhr1[40] = 0;
    // Above the top of the scale, so it must leave a gap and not a line clipped at the edge.
    fhr1[80] = 250;
    fhr1[120] = 185;  // a 35 bpm jump in and out
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const QRgb blue = ChartRgb(f.config->ColorFhrLine1);
    const int y1 = f.FhrY(250);
    const int y2 = f.FhrY(30);
    // Searches from row 0, so that a stroke running off the top of the chart would be found as
    // well. The second loop shows that the curve goes on between the gaps.
    for (int a : {40, 80, 120}) EXPECT_FALSE(f.ColumnHas(SampleX(d, 0, a), 0, y2, blue)) << a;
    for (int a : {30, 60, 100, 200}) EXPECT_TRUE(f.ColumnHas(SampleX(d, 0, a), y1, y2, blue)) << a;
    SaveMonitoringScreenshot(f.Canvas(), QStringLiteral("ctg_gaps"));
}

TEST(DrawDocumentCurve, TwinShiftsAndSingleVisibleChannel) {
    struct TCase {
        bool Fhr1Visible;
        int Fhr2Value;
        int ExpectedValue;  // where FHR2 shows; 0 = not drawn
    };
    // Beside a visible FHR1, FHR2 is drawn 20 lower, so 150 appears at 130. Alone it stands at its
    // true value, and a value of 45 is not drawn at all.
    for (const TCase c : {TCase{true, 150, 130}, TCase{false, 150, 150}, TCase{false, 45, 0}}) {
        TChartFixture f;
        FillSteady(f.record, 200, 2);
        for (int i = 0; i < 200; ++i)
            f.record.MutableChannel(TChartChannel::Fhr2)[i] = std::uint8_t(c.Fhr2Value);
        TDrawDocument2& d = f.Make();
        // Channels 1 and 3 are switched together, so that in the hidden cases FHR2 is the only
        // curve left.
        d.SetFhrVisible(1, c.Fhr1Visible);
        d.SetFhrVisible(3, c.Fhr1Visible);
        d.SetStartPos(0);
        const QRgb red = ChartRgb(f.config->ColorFhrLine2);
        const int x = SampleX(d, 0, 100);
        if (c.ExpectedValue == 0) {
            EXPECT_FALSE(f.ColumnHas(x, 0, f.Canvas().height() - 1, red));
            continue;
        }
        const int y = f.FhrY(c.ExpectedValue);
        EXPECT_TRUE(f.ColumnHas(x, y - 1, y + 1, red)) << c.ExpectedValue;
        // Nothing may be red from three rows off the expected one, which rules out a second,
        // unshifted curve. The rows exactly two off are left unjudged for the thickness of the
        // line.
        EXPECT_FALSE(f.ColumnHas(x, 0, y - 3, red));
        EXPECT_FALSE(f.ColumnHas(x, y + 3, f.FhrY(30), red));
    }
}

TEST(DrawDocumentCurve, PaperSpeedPicksTheSamples) {
    // Samples that the speed skips hold no signal: the curve stays whole.
    struct TCase {
        int Speed;
        int Skipped;  // a mod 3 values left empty
    };
    for (const TCase c : {TCase{1, 1}, TCase{1, 2}, TCase{2, 1}}) {
        TChartFixture f;
        f.config->PaperSpeed = c.Speed;
        FillSteady(f.record, 900, 1);
        // At speed 1 just the samples with i % 3 == 0 keep a value, at speed 2 those with
        // remainder 0 or 2. If the renderer took any other sample, its zero would tear a gap into
        // the curve.
        for (int i = 0; i < 900; ++i)
            if (i % 3 == c.Skipped || (c.Speed == 1 && i % 3 != 0))
                f.record.MutableChannel(TChartChannel::Fhr1)[i] = 0;
        TDrawDocument2& d = f.Make();
        d.SetStartPos(0);
        const QRgb blue = ChartRgb(f.config->ColorFhrLine1);
        // Of 900 samples speed 1 draws 300 and speed 2 draws 600; less the one at 0 this puts the
        // pen 299 or 599 pixels from the margin.
        const int drawn = c.Speed == 1 ? 900 / 3 - 1 : 900 * 2 / 3 - 1;  // sample 0 counts as drawn
        EXPECT_EQ(d.GetPenX(), d.GetLeftMargin() + drawn) << c.Speed;
        const int y = f.FhrY(150);
        // A step of 7 shares no factor with 2 or 3, so the probes do not keep hitting the same
        // place in the sampling pattern.
        for (int x = d.GetLeftMargin() + 1; x < d.GetPenX(); x += 7)
            EXPECT_TRUE(f.ColumnHas(x, y - 1, y + 1, blue)) << "speed " << c.Speed << " x " << x;
    }
}

TEST(DrawDocumentCurve, StartPositionCountsAsDrawn) {
    TChartFixture f;
    FillSteady(f.record, 300, 1);
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    EXPECT_EQ(d.GetPenX(), d.GetLeftMargin() + 299);
    d.SetStartPos(100);
    // From 100 the pen stands at 300 - 100 = 200, while from 0 it stands at 299, one less than the
    // count.
    EXPECT_EQ(d.GetPenX(), d.GetLeftMargin() + 200);
    EXPECT_EQ(d.m_LastDrawnPos, 299);
    EXPECT_EQ(d.XToPos(d.GetLeftMargin() + 30), 130);
    // An x left of the margin gives the start position and not a smaller one.
    EXPECT_EQ(d.XToPos(0), 100);
}

TEST(DrawDocumentCurve, MovementTicksAtTheirTocoLevels) {
    TChartFixture f;
    FillSteady(f.record, 300, 1);
    f.record.MutableChannel(TChartChannel::Mark)[50] = 0x80;
    f.record.MutableChannel(TChartChannel::Mark)[150] = 0x40;
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const QRgb green = ChartRgb(f.config->ColorUCLine);
    const int h = f.Canvas().height();
    // TOCO levels count upwards from the bottom row, so the higher level gives the smaller y and
    // is passed first to ColumnHas.
    auto tocoY = [&](int v) { return static_cast<int>(h - 1 - v * d.GetScaleY()); };
    EXPECT_TRUE(f.ColumnHas(SampleX(d, 0, 50), tocoY(110), tocoY(105), green));
    // The two ticks occupy neighbouring ranges, 105 to 110 for 0x80 and 111 to 116 for 0x40. The
    // shift by one row keeps the shared edge out of the range that must be empty.
    EXPECT_FALSE(f.ColumnHas(SampleX(d, 0, 50), tocoY(116), tocoY(111) - 1, green));
    EXPECT_TRUE(f.ColumnHas(SampleX(d, 0, 150), tocoY(116), tocoY(111), green));
    EXPECT_FALSE(f.ColumnHas(SampleX(d, 0, 150), tocoY(110) + 1, tocoY(105), green));
    EXPECT_FALSE(f.ColumnHas(SampleX(d, 0, 100), tocoY(116), tocoY(105), green));
}

// The samples are the same on both sides, with signal losses, marks and analysis events mixed in.
// The 700 samples fit into the 1000 pixel chart, so the live side never has to scroll.
TEST(DrawDocumentLive, SampleBySampleEqualsFullRedraw) {
    const int n = 700;
    TChartFixture live(1000, 600);
    TChartFixture full(1000, 600);
    for (TChartFixture* f : {&live, &full}) {
        f->record.SetFhrCount(3);
        for (int i = 0; i < n; ++i) {
            const int v = 140 + int(15 * std::sin(i / 25.0));
            f->record.SetSample(i, i % 97 == 5 ? 0 : v, v - 5, v + 10, 10 + (i / 7) % 60,
                                i % 111 == 3 ? 0x80 : 0);
        }
        f->record.AnalyseEvents = {{1, 200, 2, 2}, {2, 400, 3, 3}};
    }
    full.record.SetSampleCount(n);
    TDrawDocument2& a = live.Make();
    TDrawDocument2& b = full.Make();
    a.SetStartPos(0);
    for (int i = 0; i < n; ++i) {
        // DrawSample works on the record as it stands, so the count has to include sample i before
        // the call.
        live.record.SetSampleCount(i + 1);
        a.DrawSample(nullptr, i);
    }
    b.SetStartPos(0);
    EXPECT_EQ(a.GetPenX(), b.GetPenX());
    EXPECT_TRUE(live.Canvas() == full.Canvas());
    SaveMonitoringScreenshot(live.Canvas(), QStringLiteral("ctg_live"));
}

TEST(DrawDocumentLive, RightEdgeRedrawsFromTheNewest) {
    TChartFixture f(500, 300);
    FillSteady(f.record, 2000, 1);
    // The samples stay filled in; raising the count one by one then plays their arrival.
    f.record.SetSampleCount(0);
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const int chartWidth = d.GetChartWidth();
    int trigger = -1;
    for (int i = 0; i < 2000 && trigger < 0; ++i) {
        f.record.SetSampleCount(i + 1);
        d.DrawSample(nullptr, i);
        if (d.GetStartPos() != 0) trigger = i;
    }
    ASSERT_GT(trigger, 0);
    // The new start leaves 75 free columns to the right of the newest sample. With a chart width
    // of 450, a trigger at 449 would give 449 + 1 - 450 + 75 = 75.
    EXPECT_EQ(d.GetStartPos(), trigger + 1 - chartWidth + 75);
    // The next sample performs the redraw and is not drawn twice.
    f.record.SetSampleCount(trigger + 2);
    d.DrawSample(nullptr, trigger + 1);
    // A sample drawn both by the redraw and on its own would put the pen one pixel further.
    EXPECT_EQ(d.GetPenX(), d.GetLeftMargin() + (trigger + 2) - d.GetStartPos());
    f.record.SetSampleCount(trigger + 3);
    d.DrawSample(nullptr, trigger + 2);
    EXPECT_EQ(d.GetPenX(), d.GetLeftMargin() + (trigger + 3) - d.GetStartPos());
}

TEST(DrawDocumentLive, SkipLostSamplesMovesByTheGap) {
    TChartFixture f;
    FillSteady(f.record, 100, 1);
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const int pen = d.GetPenX();
    d.SkipLostSamples(7);
    EXPECT_EQ(d.GetPenX(), pen + 7);
    // The position moves on past the last stored sample, 99, to 106, so later samples keep their
    // place in time.
    EXPECT_EQ(d.m_LastDrawnPos, 99 + 7);
}

TEST(DrawDocumentLive, ScrollToNewestAndNoDocument) {
    TChartFixture f(800, 400);
    FillSteady(f.record, 5000, 1);
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    d.ScrollToNewest();
    // The same 75 free columns as at the right edge: with margins of 25 the start would be 5000 -
    // 750 + 75 = 4325.
    EXPECT_EQ(d.GetStartPos(), 5000 + d.GetLeftMargin() + d.GetRightMargin() - 800 + 75);
    // Has neither a record nor a wave box; the calls below must return without touching either.
    TDrawDocument2 empty(ChartSettingsSource(*f.config), nullptr, QStringLiteral("TFrmAnalyse"), nullptr,
                         f.image, nullptr);
    empty.ScrollToNewest();
    EXPECT_EQ(empty.GetStartPos(), 0);
    empty.DrawSample(nullptr, 5);  // nothing to draw: no record
    empty.UpdateWave();
}

TEST(DrawDocumentScreens, TwinsAtThreeAndScaleOneAtOne) {
    TChartFixture twins(1400, 700);
    twins.record.SetFhrCount(2);
    for (int i = 0; i < 3000; ++i) {
        const int v = 138 + int(12 * std::sin(i / 40.0)) + (i % 600 > 500 ? 20 : 0);
        twins.record.SetSample(i, v, v - 8 + int(6 * std::cos(i / 30.0)), 0,
                               15 + int(35 * std::pow(std::sin(i / 180.0), 8)),
                               i % 230 == 10 ? 0x80 : (i % 410 == 7 ? 0x40 : 0));
    }
    twins.record.SetSampleCount(3000);
    twins.record.Events = {{1850, QStringLiteral("2026-03-05 08:55"), QStringLiteral("胎动")},
                           {1900, QStringLiteral("2026-03-05 08:56"), QStringLiteral("宫缩")},
                           {2300, QStringLiteral("2026-03-05 09:01"), QStringLiteral("翻身")}};
    twins.record.AnalyseEvents = {{1, 1950, 2, 2}, {1, 2500, 3, 3}};
    TDrawDocument2& d = twins.Make();
    // The position comes from the start handed over and the x: 1800 + 400 = 2200. The repeated
    // call after the redraw meets the same place again.
    d.AddMark(1, 1800, d.GetLeftMargin() + 400, 5);
    d.SetStartPos(1800);
    d.AddMark(1, 1800, d.GetLeftMargin() + 400, 5);
    d.AddMark(1, 1800, d.GetLeftMargin() + 600, 7);
    // Grabs the parent, because the event buttons are widgets beside the image and do not appear
    // on its canvas.
    QImage shot = twins.parent.grab().toImage();
    SaveMonitoringScreenshot(shot, QStringLiteral("ctg_twins_3cm"));

    TChartFixture scale1(1400, 700);
    scale1.config->CTGStandard = 1;
    scale1.config->PaperSpeed = 1;
    scale1.record.SetFhrCount(1);
    for (int i = 0; i < 6000; ++i)
        scale1.record.SetSample(i, 135 + int(10 * std::sin(i / 60.0)), 0, 0,
                                20 + (i % 900 < 120 ? (i % 900) / 3 : 0));
    scale1.record.SetSampleCount(6000);
    scale1.Make().SetStartPos(0);
    SaveMonitoringScreenshot(scale1.Canvas(), QStringLiteral("ctg_scale1_1cm"));
}
