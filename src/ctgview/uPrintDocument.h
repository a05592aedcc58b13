#pragma once
// The CTG of one record on printed and previewed report pages at true paper
// speed: grids, time axis, curves, channel numbers, analysis marks, movement
// bars and the notes under the chart. Each Draw continues the record where
// the previous box ended. Works in the device pixels of whatever the painter
// draws on (QImage preview, printer, PDF writer); a QImage target should carry
// q x 100 dots per metre so that the point sizes of the texts match paper.
#include <QColor>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "uChartDocument.h"
#include "uChartScale.h"
#include "uChartSettings.h"

class QPainter;
class TLanguageTable;

class TPrintDocument {
public:
    // settings are read at every Draw.
    TPrintDocument(TChartSettingsSource settings, TLanguageTable* language);
    ~TPrintDocument();
    TPrintDocument(const TPrintDocument&) = delete;
    TPrintDocument& operator=(const TPrintDocument&) = delete;

    void SetBedDocument(IChartDocument* document);
    void SetPrintMarks(bool keep) { m_KeepMarks = keep; }
    void SetMark(int channel, int sample, int value);
    void ClearMark(int channel, int sample);
    int GetMark(int channel, int sample) const;
    void SetCTGStandard(int standard);
    int GetCTGStandard() const { return m_ChartScale.Standard; }
    int GetUnits() const { return m_ChartScale.Units; }
    void SetTwinsSeparate(bool separate);
    bool GetTwinsSeparate() const { return m_TwinsSeparate; }
    void SelectFhr(int channel);
    void SelectAllFhr();
    void SetPaperSpeed(double speed) { m_PaperSpeed = speed; }
    double GetPaperSpeed() const { return m_PaperSpeed; }
    void SetStartPos(int sample) { m_StartPos = sample; }
    int GetStartPos() const { return m_StartPos; }
    void SetEndPos(int sample) { m_EndPos = sample <= 0 ? 999999 : sample; }
    void SetRangeStart(int sample) { m_RangeStart = sample; }
    void SetRangeEnd(int sample) { m_RangeEnd = sample; }
    void SetDrawOffset(int minutes) { m_DrawOffset = minutes; }
    void SetPixelScale(int a, int b, int c, int d);
    int GetMarkerFactorX() const { return m_MarkerX; }
    int GetMarkerFactorY() const { return m_MarkerY; }
    void Draw(QPainter& painter, int left, int top, int right, int bottom, double q, double p);
    int GetDrawnCount() const { return m_DrawnCount; }

private:
    struct TBox;  // the geometry of the box being drawn

    void DrawFhrGrid(TBox& box);
    void DrawTocoGrid(TBox& box);
    void DrawTimeAxis(TBox& box);
    void DrawCurves(TBox& box);
    void DrawOneSample(TBox& box, int a);
    void DrawMarks(TBox& box, int channel, int a, int x, int y, bool tocoPass);
    void DrawChannelNumber(TBox& box, int channel, int a, int x, int y);
    int SpeedRange() const;
    bool IsSpeed135() const;
    int LabelStep() const;
    double FhrValueY(const TBox& box, int channel, int value) const;
    TChartSettings Settings() const;

    TChartSettingsSource m_Settings;
    IChartDocument* m_Document = nullptr;
    QString m_MinuteText;
    bool m_Selected[3] = {true, true, true};
    double m_PaperSpeed = 3;
    int m_StartPos = 0;
    int m_EndPos = 999999;
    int m_RangeStart = 0;
    int m_RangeEnd = -1;
    int m_DrawOffset = 0;
    int m_DrawnCount = 0;
    TChartScale m_ChartScale;
    bool m_TwinsSeparate = false;
    double m_Scale = 1;
    double m_Fhr2Offset = 0;
    double m_Fhr3Offset = 0;
    bool m_FhrDrawn[3] = {false, false, false};
    int m_FhrLastValue[3] = {0, 0, 0};
    int m_LastBar = 0;
    std::unique_ptr<std::uint8_t[]> m_Marks;  // three arrays of kChartMaxSamples
    bool m_KeepMarks = false;
    int m_MarkerX = 1;
    int m_MarkerY = 1;
};
