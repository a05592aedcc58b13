#pragma once
// What the CTG renderers read of the client's settings, under the settings'
// own names: colours as the settings files store them (uColor.h), font sizes
// in points. A renderer asks its source afresh at each drawing step, so a
// changed setting shows at the next redraw as it always has.
#include <functional>

struct TChartSettings {
    // [CTGChart]
    int CTGStandard = 0;
    int PaperSpeed = 0;
    int FontSize = 0;
    int FontColor = 0;
    int BackColor = 0;
    int RegularColor = 0;
    int ColorFhrLine1 = 0;
    int ColorFhrLine2 = 0;
    int ColorFhrLine3 = 0;
    int ColorUCLine = 0;
    int Double_FHR_Y_SUB = 0;
    int Triple_FHR_Y_SUB = 0;
    int FhrHigherNum = 0;
    int FhrLowerNum = 0;
    int CTGChartLowWarnColor = 0;
    int CTGChartHighWarnColor = 0;
    int CTGChartSolidColor = 0;
    int CTGChartDotColor = 0;
    int TOCOChartBackColor = 0;
    int CTGLineWidthNum = 0;
    // [ECGDraw]
    int Monitor = 0;
    int Speed = 0;
    // [PrintConfig]
    int LineSize = 0;
    int Grid1CM = 0;
    int Grid2CM = 0;
    int Grid3CM = 0;
    bool PrintTocoAcc = false;
    bool ReportAccDecMark = false;
    bool ReportELVPmark = false;
    // From the configuration tables.
    int fhr_high = 160;
    int fhr_low = 120;
};

// The settings as they stand now; an empty source gives every default.
using TChartSettingsSource = std::function<TChartSettings()>;
