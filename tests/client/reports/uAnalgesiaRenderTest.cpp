// The labour-analgesia chart on a window's chart image and the same
// channels in a page box: margins, grid, labels, dropouts, where the traces
// stop, the pen of the canvas and the boxes continuing the record.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "uAnalgesiaChannels.h"
#include "uAnalgesiaRig.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uColor.h"
#include "uDrawAnalgesia.h"
#include "uLanguageTable.h"
#include "uPrintAnalgesia.h"

using analgesiatest::TAnalgesiaRecord;

namespace {

const QColor kTrace = ColorFromTColor(0xFE0000);

struct TChartRig {
    explicit TChartRig(int points, int width = 600, int height = 370) : record(points) {
        config.ColorFhrLine1 = 0xFE0000;
        image.resize(width, height);
    }
    TDrawAnalgesia& Chart(bool withDocument = true) {
        chart = std::make_unique<TDrawAnalgesia>(&config, TLanguageTable::GetInstance(), &image,
                                                 withDocument ? &record.doc : nullptr);
        return *chart;
    }
    // The y of value v in band k (0 the first channel, at the top).
    int Y(int k, int v) const {
        return static_cast<int>((100 - v) * chart->Scale() + TDrawAnalgesia::kTopMargin + 130 * k * chart->Scale());
    }
    bool TraceAt(int x, int y) { return image.Canvas().pixelColor(x, y) == kTrace; }
    // Trace pixels in column x over band k.
    int TraceInColumn(int x, int k) {
        int n = 0;
        for (int y = Y(k, 100); y <= Y(k, 0); ++y) n += TraceAt(x, y) ? 1 : 0;
        return n;
    }

    TAnalgesiaRecord record;
    TClientConfig config{QString()};
    TChartImage image;
    std::unique_ptr<TDrawAnalgesia> chart;
};

}  // namespace

TEST(AnalgesiaChart, MarginsColumnsAndLabelsOfA600By370Image) {
    TChartRig rig(3000);
    TDrawAnalgesia& chart = rig.Chart();
    chart.SetStartPos(0);
    QImage probe(1, 1, QImage::Format_RGB32);
    const int digits = QFontMetrics(TDrawAnalgesia::LabelFont(), &probe).horizontalAdvance(QStringLiteral("000"));
    const int m0 = digits + 5;
    const int m = m0 + ((600 - 2 * m0) % 25) / 2;  // 37 for digits of 21 pixels
    EXPECT_EQ(chart.LeftMargin(), m) << digits;
    EXPECT_EQ(chart.RightMargin(), m);
    EXPECT_DOUBLE_EQ(chart.Scale(), 360.0 / 360);
    const int columns = (600 - 2 * m) / 25;
    // Column lines: dark every minute, light between, none at the right edge.
    const QColor dark = ColorFromTColor(static_cast<int>(TDrawAnalgesia::kDarkGridColour));
    const QColor light = ColorFromTColor(static_cast<int>(TDrawAnalgesia::kLightGridColour));
    const int yBetween = rig.Y(2, 45);  // between the levels, in the lowest band
    for (int c = 0; c < columns; ++c)
        EXPECT_EQ(rig.image.Canvas().pixelColor(m + 25 * c, yBetween), c % 3 == 0 ? dark : light) << c;
    EXPECT_EQ(rig.image.Canvas().pixelColor(m + 25 * columns, yBetween + 2), QColor(Qt::white));
    // The time labels: clock at columns 3, 15 ..., elapsed time at 9, 21 ...
    ASSERT_GE(chart.TimeLabels().size(), 2u);
    const TDrawAnalgesia::TLabel& clock = chart.TimeLabels()[0];
    EXPECT_EQ(clock.X, m + 75);
    EXPECT_EQ(clock.Text, QStringLiteral("8:31"));
    EXPECT_EQ(chart.TimeLabels()[1].X, m + 225);
    EXPECT_EQ(chart.TimeLabels()[1].Text, QStringLiteral("3分0秒"));
    chart.SetStartPos(40);
    EXPECT_EQ(chart.TimeLabels()[1].Text, QStringLiteral("3分31秒"));
    EXPECT_EQ(chart.TimeLabels()[0].Text, QStringLiteral("8:31")) << "1.53 minutes in";
    // Left of the area the start; inside one point a column.
    EXPECT_EQ(chart.PosAtX(m - 10), 40);
    EXPECT_EQ(chart.PosAtX(m + 7), 47);
}

TEST(AnalgesiaChart, TracesBridgeLoneDropoutsStopAtTheRecordsEndAndLeaveGaps) {
    TChartRig rig(100);
    // Channel 0: a lone 0 at point 10, two zeros at 20 and 21; channel 1: no value at 30.
    rig.record.Set(0, 10, 0);
    rig.record.Set(0, 20, 0);
    rig.record.Set(0, 21, 0);
    rig.record.Set(1, 30, 255);
    TDrawAnalgesia& chart = rig.Chart();
    chart.SetStartPos(0);
    const int m = chart.LeftMargin();
    EXPECT_TRUE(rig.TraceAt(m + 5, rig.Y(0, 45)));
    EXPECT_TRUE(rig.TraceAt(m + 5, rig.Y(1, 65)));
    EXPECT_TRUE(rig.TraceAt(m + 5, rig.Y(2, 85)));
    EXPECT_TRUE(rig.TraceAt(m + 10, rig.Y(0, 45))) << "a lone 0 drawn at its neighbours' level";
    EXPECT_FALSE(rig.TraceAt(m + 10, rig.Y(0, 0)));
    EXPECT_TRUE(rig.TraceAt(m + 21, rig.Y(0, 0))) << "two zeros are zeros";
    EXPECT_EQ(rig.TraceInColumn(m + 30, 1), 0) << "no value: a gap";
    EXPECT_GT(rig.TraceInColumn(m + 31, 1), 0);
    // 100 points: 100 columns of trace, then nothing; the grid goes on.
    EXPECT_GT(rig.TraceInColumn(m + 99, 2), 0);
    for (int x = m + 100; x < 600 - m; ++x) ASSERT_EQ(rig.TraceInColumn(x, 2), 0) << x;
    EXPECT_NE(rig.image.Canvas().pixelColor(m + 25 * 18, rig.Y(2, 45)), QColor(Qt::white));

    // A start at or past the count: the grid only.
    for (int start : {100, 150}) {
        chart.SetStartPos(start);
        int traced = 0;
        for (int x = m; x < 600 - m; ++x) traced += rig.TraceInColumn(x, 0) + rig.TraceInColumn(x, 1);
        EXPECT_EQ(traced, 0) << start;
    }
}

TEST(AnalgesiaChart, WithoutADocumentGridAndClockFromNow) {
    TChartRig rig(10);
    const TDateTime before = NowDateTime();
    TDrawAnalgesia& chart = rig.Chart(false);
    chart.SetStartPos(0);
    const TDateTime after = NowDateTime();
    ASSERT_FALSE(chart.TimeLabels().empty());
    const QString clock = chart.TimeLabels()[0].Text;
    EXPECT_TRUE(clock == ClockText(before, 1) || clock == ClockText(after, 1)) << clock.toStdString();
    EXPECT_NE(rig.image.Canvas().pixelColor(chart.LeftMargin(), rig.Y(0, 45)), QColor(Qt::white));
}

namespace {

// A page box on a white canvas whose pen is red: grid and traces take it.
struct TBoxRig {
    TBoxRig(int points, int pixelsPerCm, int width, int height)
        : record(points), canvas(width, height, QImage::Format_RGB32), page(TLanguageTable::GetInstance()) {
        canvas.fill(Qt::white);
        page.SetBedDocument(&record.doc);
    }
    void Draw(int left, int top, int right, int bottom, int cm) {
        QPainter painter(&canvas);
        painter.setPen(QPen(Qt::red, 0));
        page.Draw(painter, left, top, right, bottom, cm, cm);
    }
    bool Red(int x, int y) const { return canvas.pixelColor(x, y) == QColor(Qt::red); }

    TAnalgesiaRecord record;
    QImage canvas;
    TPrintAnalgesia page;
};

}  // namespace

TEST(AnalgesiaPage, GridLabelsAndStretchOfA24Point3CentimetreBox) {
    // 24.3 cm at 37 pixels a centimetre: 899 pixels, 360 high (one pixel a unit).
    TBoxRig rig(5000, 37, 960, 420);
    const int left = 20, top = 10, right = left + 899, bottom = top + 360;
    rig.page.SetMinuteOffset(5);
    rig.Draw(left, top, right, bottom, 37);
    // 25 column lines, solid every minute, dotted between; none past column 24.
    const int probeY = bottom - 5;  // between levels 0 and 10 of the lowest band
    for (int c = 0; c <= 24; ++c) {
        if (c == 12) continue;  // the value labels stand on it
        int red = 0;
        for (int y = bottom - 9; y < bottom; ++y) red += rig.Red(left + c * 37, y) ? 1 : 0;
        if (c % 3 == 0)
            EXPECT_EQ(red, 9) << c;
        else
            EXPECT_TRUE(red >= 3 && red <= 6) << c << " dotted: " << red;
    }
    EXPECT_FALSE(rig.Red(left + 25 * 37, probeY));
    EXPECT_FALSE(rig.Red(left + 24 * 37 + 3, bottom)) << "levels end at column 24";
    EXPECT_TRUE(rig.Red(left + 24 * 37 - 3, bottom));
    // Value labels at column 12 only, on the solid levels of the three bands.
    EXPECT_EQ(rig.page.ValueLabels().size(), 6u * 3u);
    for (const TPrintAnalgesia::TLabel& l : rig.page.ValueLabels())
        EXPECT_NEAR(l.X + QFontMetrics(QFont(), &rig.canvas).horizontalAdvance(l.Text) / 2, left + 12 * 37, 1)
            << l.Text.toStdString();
    // Time labels every 2 minutes: clock, elapsed (+ offset), clock, elapsed, clock.
    const auto& t = rig.page.TimeLabels();
    ASSERT_EQ(t.size(), 5u);
    const QString minute = rig.page.MinuteText();
    const QString expected[] = {QStringLiteral("8:30"), QStringLiteral("7") + minute, QStringLiteral("8:34"),
                                QStringLiteral("11") + minute, QStringLiteral("8:38")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t[static_cast<size_t>(i)].X, left + 6 * i * 37) << i;
        EXPECT_EQ(t[static_cast<size_t>(i)].Text, expected[i]) << i;
        EXPECT_GT(t[static_cast<size_t>(i)].Y, bottom);
    }
    EXPECT_EQ(rig.page.GetDrawnCount(), 8);
    EXPECT_EQ(rig.page.StartPos(), 607);
    // The traces: channel values 45, 65, 85 in the canvas's pen.
    EXPECT_TRUE(rig.Red(left + 100, top + 55));
    EXPECT_TRUE(rig.Red(left + 100, top + 130 + 35));
    EXPECT_TRUE(rig.Red(left + 100, top + 260 + 15));
}

TEST(AnalgesiaPage, StartEndAndTheSegmentBeforeTheBox) {
    TBoxRig rig(5000, 37, 960, 420);
    const int left = 20, top = 10, right = left + 899, bottom = top + 360;
    // Start 100 (1 min 20 s in): the clock shows start + 1 minute, the elapsed label 2 + offset.
    rig.page.SetStartPos(100);
    rig.page.SetMinuteOffset(3);
    rig.Draw(left, top, right, bottom, 37);
    EXPECT_EQ(rig.page.TimeLabels()[0].Text, QStringLiteral("8:31"));
    EXPECT_EQ(rig.page.TimeLabels()[1].Text, QStringLiteral("5") + rig.page.MinuteText());
    // The first segment starts one point width (1.48 px) left of the box.
    EXPECT_TRUE(rig.Red(left - 1, top + 55));
    EXPECT_EQ(rig.page.StartPos(), 707);

    // End 300 from 0: points 0 to 299; the next box still starts at 607.
    TBoxRig limited(5000, 37, 960, 420);
    limited.page.SetStartPos(0);
    limited.page.SetEndPos(300);
    limited.Draw(left, top, right, bottom, 37);
    const int x299 = static_cast<int>(299 * 1.48) + left;
    EXPECT_TRUE(limited.Red(x299 - 1, top + 55));
    EXPECT_FALSE(limited.Red(x299 + 8, top + 55));
    EXPECT_EQ(limited.page.StartPos(), 607);
    limited.page.SetEndPos(0);
    EXPECT_EQ(limited.page.EndPos(), TPrintAnalgesia::kNoEnd);

    // Past the record's end: grid and labels only.
    TBoxRig past(200, 37, 960, 420);
    past.page.SetStartPos(400);
    past.Draw(left, top, right, bottom, 37);
    EXPECT_FALSE(past.Red(left + 100, top + 55));
    EXPECT_EQ(past.page.TimeLabels().size(), 5u);
}

TEST(AnalgesiaPage, PrinterScaleDrawsTheTraceFourPixelsWide) {
    // The same box at 600 dpi (236 pixels a centimetre).
    const int cm = 236, width = static_cast<int>(24.3 * cm), height = 720;
    TBoxRig rig(5000, cm, width + 40, height + 200);
    const int left = 20, top = 10;
    rig.Draw(left, top, left + width, top + height, cm);
    // Value 45 of the first channel at 2 pixels a unit (y 120), between the levels at 110 and 130.
    const int x = left + 300;
    int thick = 0;
    for (int y = 112; y <= 128; ++y) thick += rig.Red(x, y) ? 1 : 0;
    EXPECT_GE(thick, 4);
    EXPECT_LE(thick, 5);
    // The grid in printer pixels: a solid minute line at column 3, one pixel wide.
    int line = 0;
    for (int dx = -3; dx <= 3; ++dx) line += rig.Red(left + 3 * cm + dx, top + height - 5) ? 1 : 0;
    EXPECT_EQ(line, 1);
    EXPECT_EQ(rig.page.GetDrawnCount(), 8);
    EXPECT_EQ(rig.page.StartPos(), (width * 75 / cm) / 3);
}
