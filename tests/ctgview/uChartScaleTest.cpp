/*
 * Runs SetStandard over accepted and refused standard numbers and compares the resulting ranges,
 * line counts and heights, then checks the height of a twin chart.
 */
#include <gtest/gtest.h>

#include "uChartScale.h"

TEST(ChartScale, EveryStandardAndTheRendererLimit) {
    struct TCase {
        int Standard, Last;
        bool Known;
        int Top, Bottom, Lines, Units;
        bool Twin;
    };
    // The last three cases are refused: 2 is above the limit 1, 5 is above 4, and -1 is below 0.
    // They get the figures of standard 0, yet Standard keeps the number asked for.
    const TCase cases[] = {
        {0, 4, true, 240, 30, 22, 340, false},  {1, 4, true, 210, 50, 17, 290, false},
        {2, 4, true, 210, 50, 17, 260, true},   {3, 4, true, 210, 50, 17, 290, true},
        {4, 4, true, 180, 90, 10, 190, false},  {2, 1, false, 240, 30, 22, 340, false},
        {5, 4, false, 240, 30, 22, 340, false}, {-1, 4, false, 240, 30, 22, 340, false},
    };
    for (const TCase& c : cases) {
        TChartScale scale;
        EXPECT_EQ(scale.SetStandard(c.Standard, c.Last), c.Known) << c.Standard;
        EXPECT_EQ(scale.Standard, c.Standard);
        EXPECT_EQ(scale.FhrTop, c.Top) << c.Standard;
        EXPECT_EQ(scale.FhrBottom, c.Bottom) << c.Standard;
        EXPECT_EQ(scale.FhrLines, c.Lines) << c.Standard;
        EXPECT_EQ(scale.TocoLines, 11) << c.Standard;
        EXPECT_EQ(scale.Units, c.Units) << c.Standard;
        EXPECT_EQ(scale.TwinScale, c.Twin) << c.Standard;
    }
    TChartScale twins;
    twins.SetStandard(1, 4);
    EXPECT_EQ(twins.TwinUnits(false), 290);
    // Standard 1 spans 210 - 50 = 160, so 290 + 160 leaves 20 for the gap.
    EXPECT_EQ(twins.TwinUnits(true), 470);  // a second FHR range and its gap below the first
}
