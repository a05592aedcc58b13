/*
 * Copies the chart-related fields of the client configuration into a separate settings value, and
 * wraps that copy in a callable for renderers that need fresh values.
 */
#include "uClientChartSettings.h"

#include "uClientConfig.h"

// The result is a snapshot: later changes to config do not reach it. A new chart setting has to be
// copied here too, or callers will not see its configured value.
TChartSettings ChartSettingsOf(const TClientConfig& config) {
    TChartSettings s;
    s.CTGStandard = config.CTGStandard;
    s.PaperSpeed = config.PaperSpeed;
    s.FontSize = config.FontSize;
    s.FontColor = config.FontColor;
    s.BackColor = config.BackColor;
    s.RegularColor = config.RegularColor;
    s.ColorFhrLine1 = config.ColorFhrLine1;
    s.ColorFhrLine2 = config.ColorFhrLine2;
    s.ColorFhrLine3 = config.ColorFhrLine3;
    s.ColorUCLine = config.ColorUCLine;
    s.Double_FHR_Y_SUB = config.Double_FHR_Y_SUB;
    s.Triple_FHR_Y_SUB = config.Triple_FHR_Y_SUB;
    s.FhrHigherNum = config.FhrHigherNum;
    s.FhrLowerNum = config.FhrLowerNum;
    s.CTGChartLowWarnColor = config.CTGChartLowWarnColor;
    s.CTGChartHighWarnColor = config.CTGChartHighWarnColor;
    s.CTGChartSolidColor = config.CTGChartSolidColor;
    s.CTGChartDotColor = config.CTGChartDotColor;
    s.TOCOChartBackColor = config.TOCOChartBackColor;
    s.CTGLineWidthNum = config.CTGLineWidthNum;
    s.Monitor = config.Monitor;
    s.Speed = config.Speed;
    s.LineSize = config.LineSize;
    s.Grid1CM = config.Grid1CM;
    s.Grid2CM = config.Grid2CM;
    s.Grid3CM = config.Grid3CM;
    s.PrintTocoAcc = config.PrintTocoAcc;
    s.ReportAccDecMark = config.ReportAccDecMark;
    s.ReportELVPmark = config.ReportELVPmark;
    s.fhr_high = config.fhr_high;
    s.fhr_low = config.fhr_low;
    return s;
}

TChartSettingsSource ChartSettingsSource(const TClientConfig& config) {
    // Captured by reference, so a changed colour or paper speed shows at the next call; a capture
    // by value would freeze the configuration as it was here.
    return [&config] { return ChartSettingsOf(config); };
}
