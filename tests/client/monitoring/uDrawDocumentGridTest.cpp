/*
 * Measures the empty chart paper on the canvas: margins, horizontal rows, labels, vertical columns
 * and coloured bands. The main test runs for a table of sizes, FHR scales and paper speeds and
 * works out from these where each line must be. The band tests change limits or colours in the
 * configuration before Make(), then read single pixels between the grid lines.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

#include "uChartTestSupport.h"

struct TGridCase {
    int Width;
    int Height;
    int Standard;
    int Speed;
};

class DrawDocumentGrid : public ::testing::TestWithParam<TGridCase> {};

namespace {

// Whether any dark text pixel lies in the rectangle.
bool HasInk(TChartFixture& f, int x1, int x2, int y1, int y2) {
    // Grey below 110 counts as ink, which leaves out light lines and backgrounds. The rectangle is
    // clipped to the canvas.
    for (int y = std::max(0, y1); y <= y2 && y < f.Canvas().height(); ++y)
        for (int x = std::max(0, x1); x <= x2 && x < f.Canvas().width(); ++x)
            if (qGray(f.Pixel(x, y)) < 110) return true;
    return false;
}

}  // namespace

// Qt resolves Arial through the system's font substitution, so the result depends on the fonts of
// the machine and not on the chart code.
TEST(DrawDocumentFont, ArialIsLiberationSans) {
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"))).family(), QStringLiteral("Liberation Sans"));
}

TEST_P(DrawDocumentGrid, MarginsLinesLabelsColumnsAndBands) {
    const TGridCase c = GetParam();
    TChartFixture f(c.Width, c.Height);
    f.config->CTGStandard = c.Standard;
    f.config->PaperSpeed = c.Speed;
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const int W = c.Width;
    const int H = c.Height;
    const int L = d.GetLeftMargin();
    const int R = d.GetRightMargin();

    // Equal margins that take half the remainder each.
    EXPECT_EQ(L, R);
    EXPECT_GE(L, 20);
    // Columns are 25 pixels wide. Starting from margins of 20, a width of 1013 leaves 973, which
    // is 23 too many; 11 more on each side make 31 and leave 951, one pixel over.
    EXPECT_LE((W - 2 * L) % 25, 1);
    // At a height of 600 the first scale has 598 / 340 = 1.76 pixels per unit.
    EXPECT_NEAR(d.GetScaleY(), double(H - 2) / (c.Standard == 0 ? 340 : 290), 1e-9);

    const QRgb solid = ChartRgb(f.config->CTGChartSolidColor);
    const QRgb regular = ChartRgb(f.config->RegularColor);
    const int top = c.Standard == 0 ? 240 : 210;
    const int bottom = c.Standard == 0 ? 30 : 50;
    const int lines = c.Standard == 0 ? 22 : 17;
    const int midColumn = L + 25 * 2 + 12;  // between two columns

    for (int i = 0; i < lines; ++i) {
        const int value = top - 10 * i;
        const int y = static_cast<int>(10 * d.GetScaleY() * i + 1);
        // On the first scale each third row from 240 is solid, so both end rows, 240 and 30, are
        // solid. On the second it is each second row from 200 to 60, and the end rows are dotted.
        const bool isSolid = c.Standard == 0 ? i % 3 == 0 : i % 2 == 1;
        // A solid row is unbroken between the columns, a dotted one every other pixel.
        int on = 0;
        for (int x = L + 1; x < L + 25; ++x) on += f.Pixel(x, y) == solid ? 1 : 0;
        if (isSolid)
            EXPECT_EQ(on, 24) << "row " << value;
        else
            EXPECT_NEAR(on, 12, 1) << "row " << value;
        // Labels in both margins on the solid rows except the first and the last.
        const bool labelled = isSolid && i != 0 && i != lines - 1;
        // Rows lie at least 17 pixels apart, so this strip of eight rows does not reach the next
        // one.
        EXPECT_EQ(HasInk(f, 0, L - 2, y - 3, y + 4), labelled) << "left label " << value;
        EXPECT_EQ(HasInk(f, W - R + 2, W - 1, y - 3, y + 4), labelled) << "right label " << value;
    }

    // 2-pixel columns every 5, 10 or 15 columns; others 1 pixel wide.
    const int every = c.Speed == 1 ? 5 : c.Speed == 2 ? 10 : 15;
    // Lies halfway between two rows, so no horizontal line is taken for a column.
    const int yProbe = f.FhrY(top - 15);
    for (int k = 1; 25 * k <= W - L - R; ++k) {
        const int x = L + 25 * k;
        int width = 0;
        for (int dx = -3; dx <= 3; ++dx) {
            // Two rows are tested, so a column dotted at every other pixel is still found.
            const bool on = f.Pixel(x + dx, yProbe) == solid || f.Pixel(x + dx, yProbe + 1) == solid;
            width += on ? 1 : 0;
        }
        // The scan covers both sides of x, so it does not matter on which side the second pixel of
        // a wide column lies.
        EXPECT_EQ(width, k % every == 0 ? 2 : 1) << "column " << k;
    }

    // Without settings only the normal band (120 to 160 until table 21 arrives) is coloured.
    EXPECT_EQ(f.Pixel(midColumn, f.FhrY(125)), regular);
    // The probed values end in 5 to keep clear of the rows at each 10.
    EXPECT_EQ(f.Pixel(midColumn, f.FhrY(155)), regular);
    EXPECT_EQ(f.Pixel(midColumn, f.FhrY(165)), 0xFFFFFFu);
    EXPECT_EQ(f.Pixel(midColumn, f.FhrY(115)), 0xFFFFFFu);
    EXPECT_EQ(f.Pixel(midColumn, f.FhrY(bottom + 5)), 0xFFFFFFu);
    EXPECT_EQ(f.Pixel(midColumn, f.FhrY(top - 5)), 0xFFFFFFu);
}

// The seven cases cover both scales at all three speeds, with widths that leave different
// remainders for the margins.
INSTANTIATE_TEST_SUITE_P(Sizes, DrawDocumentGrid,
                         ::testing::Values(TGridCase{1000, 600, 0, 3}, TGridCase{1013, 640, 0, 1},
                                           TGridCase{1013, 640, 0, 2}, TGridCase{1000, 600, 1, 1},
                                           TGridCase{1000, 600, 1, 2}, TGridCase{737, 520, 1, 3},
                                           TGridCase{1920, 1080, 0, 3}));

// The probes at 165 and 115 are white with the default limits of 120 and 160, so their colour
// shows that the band follows the configuration.
TEST(DrawDocumentGridBand, FollowsTheAlarmTable) {
    TChartFixture f;
    f.config->fhr_high = 170;
    f.config->fhr_low = 110;
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const int x = d.GetLeftMargin() + 37;
    const QRgb regular = ChartRgb(f.config->RegularColor);
    EXPECT_EQ(f.Pixel(x, f.FhrY(165)), regular);
    EXPECT_EQ(f.Pixel(x, f.FhrY(115)), regular);
    EXPECT_EQ(f.Pixel(x, f.FhrY(175)), 0xFFFFFFu);
    EXPECT_EQ(f.Pixel(x, f.FhrY(105)), 0xFFFFFFu);
}

TEST(DrawDocumentGridBand, WarningBandsAndTocoBackground) {
    TChartFixture f;
    // These colours hold blue in the high byte and red in the low one, so 0x00FFFF appears as
    // pixel 0xFFFF00.
    f.config->CTGChartLowWarnColor = 0x00FFFF;   // yellow
    f.config->CTGChartHighWarnColor = 0x0000FF;  // red
    f.config->TOCOChartBackColor = 0xFFFF00;     // cyan
    TDrawDocument2& d = f.Make();
    d.SetStartPos(0);
    const int x = d.GetLeftMargin() + 37;
    EXPECT_EQ(f.Pixel(x, f.FhrY(175)), 0xFFFF00u);  // between 160 and FhrHigherNum 180
    EXPECT_EQ(f.Pixel(x, f.FhrY(105)), 0xFFFF00u);  // between FhrLowerNum 100 and 120
    EXPECT_EQ(f.Pixel(x, f.FhrY(195)), 0xFF0000u);
    EXPECT_EQ(f.Pixel(x, f.FhrY(85)), 0xFF0000u);
    // TOCO level 15 lies between two grid rows.
    const int tocoY = static_cast<int>(f.Canvas().height() - 1 - 15 * d.GetScaleY());
    EXPECT_EQ(f.Pixel(x, tocoY), 0x00FFFFu);
    EXPECT_EQ(d.GetToco100Y(), static_cast<int>(f.Canvas().height() - 1 - 100 * d.GetScaleY()));
    EXPECT_EQ(d.GetTocoBaseY(), f.Canvas().height() - 1);
}
