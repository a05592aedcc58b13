/*
 * Checks what is laid over the curves: event buttons, marks set by hand, automatic marks, the
 * baseline and the lines of the analysis range. A click is given as a start position and an x,
 * from which the renderer works out the sample; the y tells whether it falls above or below the
 * curve or outside the FHR band. The tests read the result from return values, from the buttons on
 * the image and from pixels.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QToolButton>

#include "uChartTestSupport.h"
#include "uLanguageTable.h"

namespace {

void FillFlat(TChartRecord& record, int n) {
    for (int i = 0; i < n; ++i) record.SetSample(i, 150, 0, 0, 30);
    record.SetSampleCount(n);
}

}  // namespace

TEST(DrawDocumentMarks, EventsCloserThan75SamplesShareOneButton) {
    TChartFixture f;
    FillFlat(f.record, 600);
    // The events are out of order on purpose; the tooltip must sort them. 174 is 74 after 100 and
    // shares its button, while 249 is 75 after 174 and gets its own.
    f.record.Events = {{150, QStringLiteral("08:32"), QStringLiteral("宫缩")},
                       {100, QStringLiteral("08:31"), QStringLiteral("胎动")},
                       {174, QStringLiteral("08:33"), QStringLiteral("翻身")},
                       {249, QStringLiteral("08:34"), QStringLiteral("吸氧")}};
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const auto& buttons = f.image->EventButtons();
    // The checks on size and keys stop the test before at() could throw on a missing button.
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(buttons.count(100));
    ASSERT_TRUE(buttons.count(249));
    QToolButton* multiple = buttons.at(100);
    EXPECT_EQ(multiple->toolTip(), QStringLiteral("08:31 胎动\n08:32 宫缩\n08:33 翻身"));
    EXPECT_EQ(buttons.at(249)->toolTip(), QStringLiteral("08:34 吸氧"));
    EXPECT_EQ(multiple->parentWidget(), &f.parent);
    EXPECT_EQ(multiple->size(), QSize(32, 32));
    EXPECT_FALSE(multiple->icon().isNull());
    EXPECT_TRUE(multiple->isVisibleTo(&f.parent));
    // Left of the button: pen x of the sample minus 18, inside the image's parent.
    EXPECT_EQ(multiple->x(), f.image->x() + d.GetLeftMargin() + 99 - 18);

    // A redraw that shows the same keeps the buttons; a scroll past them hides them.
    d.SetStartPos(0);
    // The same pointer means that the button was reused and not built again.
    EXPECT_EQ(f.image->EventButtons().at(100), multiple);
    d.SetStartPos(300);
    EXPECT_TRUE(f.image->EventButtons().empty());
    // The button has left the map but is still read here, so a scroll must hide it and not delete
    // it at once.
    EXPECT_FALSE(multiple->isVisibleTo(&f.parent));
}

TEST(DrawDocumentMarks, ClickOperations) {
    TChartFixture f;
    FillFlat(f.record, 3000);
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const int L = d.GetLeftMargin();
    const int inside = f.FhrY(200);  // above the curve at 150
    const int below = f.FhrY(100);
    const int outside = f.FhrY(20);  // below the FHR band
    struct TCase {
        const char* What;
        int Sample;
        int Expected;
    };
    // Deceleration mark at 1000: removal reaches 24 samples, not 25.
    d.AddMark(1, 0, L + 1000, 5);
    // The result packs position and type: 10001000 * 10 + 5 is the mark at sample 1000 with type
    // 5, and 0 means nothing was removed. The x may lie beyond the canvas, as it is only converted
    // to a sample.
    for (const TCase c : {TCase{"24 after", 1024, 10001000 * 10 + 5}, TCase{"25 after", 1025, 0},
                          TCase{"25 before", 975, 0}}) {
        EXPECT_EQ(d.RemoveMarkAt(1, 0, L + c.Sample, inside), c.Expected) << c.What;
        // Puts the mark back after a hit; after a miss it is still there and the call changes
        // nothing.
        d.AddMark(1, 0, L + 1000, 5);
    }
    // Another channel's mark is never near.
    EXPECT_EQ(d.RemoveMarkAt(2, 0, L + 1000, inside), 0);
    // An existing mark keeps its type.
    d.AddMark(1, 0, L + 1000, 6);
    // The last digit is the type: still 5, so the second AddMark did not replace the first.
    EXPECT_EQ(d.RemoveMarkAt(1, 0, L + 1000, inside) % 10, 5);

    // The free place test: 49 samples from an acceleration is taken, 50 is free.
    d.AddMark(1, 0, L + 2000, 2);
    for (const TCase c : {TCase{"49 after", 2049, 0}, TCase{"50 after", 2050, 2}, TCase{"49 before", 1951, 0},
                          TCase{"50 before", 1950, 2}})
        EXPECT_EQ(d.HitTestFhr(1, 0, L + c.Sample, inside), c.Expected) << c.What;
    EXPECT_EQ(d.HitTestFhr(1, 0, L + 2100, below), 3);
    EXPECT_EQ(d.HitTestFhr(1, 0, L + 2100, outside), 0);

    // A TOCO mark blocks no FHR mark and goes only with a click outside the FHR band.
    d.AddMark(1, 0, L + 500, 7);
    // TOCO marks reach less far than the 49 samples of the FHR test: 20 away is a hit, 25 away is
    // not.
    EXPECT_TRUE(d.HasTocoMarkAt(1, 0, L + 520));
    EXPECT_FALSE(d.HasTocoMarkAt(1, 0, L + 525));
    EXPECT_EQ(d.HitTestFhr(1, 0, L + 500, inside), 2);
    EXPECT_EQ(d.RemoveMarkAt(1, 0, L + 500, inside), 0);
    EXPECT_EQ(d.RemoveMarkAt(1, 0, L + 500, outside), 10000500 * 10 + 7);

    // Beyond the stored record or the 48 hours: nothing answers, nothing is stored.
    for (int sample : {3000, 5000, 216000, 250000}) {
        d.AddMark(1, 0, L + sample, 2);
        EXPECT_EQ(d.HitTestFhr(1, 0, L + sample, inside), 0) << sample;
        EXPECT_FALSE(d.HasTocoMarkAt(1, 0, L + sample)) << sample;
        EXPECT_EQ(d.RemoveMarkAt(1, 0, L + sample, inside), 0) << sample;
    }
    f.record.SetSampleCount(0);
    TDrawDocument2 none(ChartSettingsSource(*f.config), nullptr, QStringLiteral("TFrmAnalyse"), nullptr,
                        f.image, nullptr);
    // Without a record the hit test and the removal must answer 0 instead of reading samples.
    EXPECT_EQ(none.HitTestFhr(1, 0, 100, inside), 0);
    EXPECT_EQ(none.RemoveMarkAt(1, 0, 100, inside), 0);
}

TEST(DrawDocumentMarks, AutomaticMarksSkipRowsOutsideTheRecord) {
    TChartFixture f;
    FillFlat(f.record, 600);
    // Only the first row can be drawn. The others have 4 or 0 in the first field, or a position of
    // 300000 or -5 in a record of 600 samples.
    f.record.AnalyseEvents = {
        {1, 200, 2, 2}, {4, 210, 2, 2}, {0, 220, 2, 2}, {1, 300000, 2, 2}, {1, -5, 3, 3}};
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    // The "+" of sample 200 stands 20 pixels over the curve.
    const int x = d.GetLeftMargin() + 199;
    bool ink = false;
    // The strip ends four rows above the curve, which has the same colour and would otherwise
    // count as the sign.
    for (int dx = 0; dx < 12; ++dx)
        ink =
            ink || f.ColumnHas(x + dx, f.FhrY(150) - 22, f.FhrY(150) - 4, ChartRgb(f.config->ColorFhrLine1));
    EXPECT_TRUE(ink);
    // The automatic acceleration takes the place of a new mark.
    EXPECT_EQ(d.HitTestFhr(1, 0, d.GetLeftMargin() + 230, f.FhrY(200)), 0);
    d.ClearAutoMarks();
    // Sample 230 is 30 away from the automatic mark at 200, inside the 49 it blocks, so the place
    // becomes free only once that mark is cleared.
    EXPECT_EQ(d.HitTestFhr(1, 0, d.GetLeftMargin() + 230, f.FhrY(200)), 2);
}

TEST(DrawDocumentMarks, BaselineLeavesItsHoles) {
    TChartFixture f;
    FillFlat(f.record, 600);
    std::vector<int> baseline(700, 130);
    // A baseline value of 0 means no baseline there, so samples 300 to 339 must stay empty.
    for (int i = 300; i < 340; ++i) baseline[size_t(i)] = 0;
    TDrawDocument2& d = f.Make();
    d.SetBaselineCurve(true, baseline.data());
    d.SetStartPos(0);
    const int y = f.FhrY(130);
    const QRgb red = 0xFF0000;
    EXPECT_TRUE(f.ColumnHas(d.GetLeftMargin() + 200, y - 1, y + 1, red));
    // The probes end at 336, clear of the place where the line starts again.
    for (int a = 300; a < 338; a += 3)
        EXPECT_FALSE(f.ColumnHas(d.GetLeftMargin() + a - 1, 0, f.FhrY(30), red)) << a;
    EXPECT_TRUE(f.ColumnHas(d.GetLeftMargin() + 360, y - 1, y + 1, red));
}

TEST(DrawDocumentMarks, AnalysisWindowLines) {
    TChartFixture f;
    FillFlat(f.record, 600);
    TLanguageTable language(QDir(ChartTestFolder()).filePath(QStringLiteral("LanguageLines.xml")));
    // Built by hand because Make() passes no language table, and the captions of the two lines are
    // looked up in one.
    TDrawDocument2 d(ChartSettingsSource(*f.config), &language, QStringLiteral("TFrmAnalyse"), nullptr,
                     f.image, &f.record);
    d.SetAnalyseRange(100, 400);
    d.SetShowAnalyseStart(true);
    d.SetShowAnalyseEnd(true);
    d.SetStartPos(0);
    const int h = f.Canvas().height();
    // Each line is one column at its sample's place, 99 pixels from the margin for sample 100, and
    // is probed at half height.
    EXPECT_TRUE(f.ColumnHas(d.GetLeftMargin() + 99, h / 2, h / 2, 0xFF0000));
    EXPECT_TRUE(f.ColumnHas(d.GetLeftMargin() + 399, h / 2, h / 2, 0x800080));
    EXPECT_EQ(d.GetAnalyseEnd(), 400);
    TLanguageRow row;
    // The test adds no rows itself, yet expects the captions with their default texts in the table
    // once the chart is drawn.
    ASSERT_TRUE(language.Find(QStringLiteral("TFrmAnalyse"), QStringLiteral("AnalyseStartTime"), &row));
    EXPECT_EQ(row.Text, QStringLiteral("分析开始时间."));
    ASSERT_TRUE(language.Find(QStringLiteral("TFrmAnalyse"), QStringLiteral("AnalyseEndTime"), &row));
    EXPECT_EQ(row.Text, QStringLiteral("分析结束时间."));
    ASSERT_TRUE(language.Find(QStringLiteral("TDrawDocument2"), QStringLiteral("Minute"), &row));
    EXPECT_EQ(row.Text, QStringLiteral("分"));
}
