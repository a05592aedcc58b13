/*
 * Looks up the FHR grid of a standard in a fixed table and derives line counts and total heights
 * from it.
 */
#include "uChartScale.h"

namespace {
struct TChartScaleRow {
    int Top, Bottom, Extra;
    bool Twin;
};
constexpr TChartScaleRow kChartScaleRows[5] = {{240, 30, 130, false},
                                               {210, 50, 130, false},
                                               {210, 50, 100, true},
                                               {210, 50, 130, true},
                                               {180, 90, 100, false}};
}  // namespace

bool TChartScale::SetStandard(int standard, int lastStandard) {
    Standard = standard;
    // The test against 4 protects the table even when lastStandard is larger.
    if (standard < 0 || standard > lastStandard || standard > 4) return false;
    const TChartScaleRow& row = kChartScaleRows[standard];
    FhrTop = row.Top;
    FhrBottom = row.Bottom;
    // Counts both edge lines: (240 - 30) / 10 + 1 = 22.
    FhrLines = (row.Top - row.Bottom) / 10 + 1;
    TocoLines = 11;
    Units = row.Top - row.Bottom + row.Extra;
    TwinScale = row.Twin;
    return true;
}

int TChartScale::TwinUnits(bool separate) const {
    const int range = FhrTop - FhrBottom;
    // For a range of 160, separate grids need 180 + 160 + 130 = 470 units, a shared one 290.
    return (separate ? range + 20 : 0) + range + 130;
}
