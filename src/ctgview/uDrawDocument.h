#pragma once
// The CTG chart of one record on screen: FHR and TOCO grids with the alarm
// bands, the time axis, the FHR1-3 and TOCO curves, movement ticks, the
// analysis marks, event buttons and analysis overlays, and the sweeping
// maternal wave. A full redraw is drawn off-screen and copied in one block;
// live samples are drawn straight on the chart image.
//
// Owns nothing it draws on: the owning window creates it on its images and
// record and frees it first. Main thread only.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "uChartScale.h"
#include "uChartSettings.h"

class IChartCanvas;
class IChartDocument;
class IChartImage;
class QPainter;
class TLanguageTable;

class TDrawDocument2 : public QObject {
    Q_OBJECT
public:
    // settings and language are read at every redraw; ownerClass is the class
    // name of the owning form (the analysis-window texts are its keys).
    TDrawDocument2(TChartSettingsSource settings, TLanguageTable* language, const QString& ownerClass,
                   IChartCanvas* wave, IChartImage* image, IChartDocument* document,
                   QObject* parent = nullptr);
    ~TDrawDocument2() override;

    void ResetState();
    void SetCTGStandard(int standard);
    int GetCTGStandard() const { return m_ChartScale.Standard; }
    int GetFhrTop() const { return m_ChartScale.FhrTop; }
    int GetFhrBottom() const { return m_ChartScale.FhrBottom; }
    double GetScaleY() const { return m_Scale; }
    int GetTopMargin() const { return m_TopMargin; }
    int GetLeftMargin() const { return m_LeftMargin; }
    int GetRightMargin() const { return m_RightMargin; }
    int GetGridLeft() const { return m_LeftMargin; }
    int GetChartWidth() const;
    int GetToco100Y() const;
    int GetTocoBaseY() const;
    int GetStartPos() const { return m_StartPos; }
    int GetPenX() const { return m_PenX; }
    void SetFhrVisible(int channel, bool visible);
    void SetPaperSpeed(int speed);
    int GetPaperSpeed() const { return m_PaperSpeed; }
    void SetStartPos(int sample);
    void ScrollToNewest();
    // One sample: into bitmap during a full redraw, on the chart image when null.
    void DrawSample(QImage* bitmap, int sample);
    void SkipLostSamples(int count);
    int XToPos(int x) const;
    void UpdateWave();
    void SetWaveSpeed(int code);
    int GetWaveSpeedMode() const { return m_WaveMode; }
    int GetWaveReadPos() const { return m_WaveReadPos; }
    int GetWaveX() const { return m_WaveX; }

    // ---- marks, event buttons, overlays ----
    void AddMark(int channel, int start, int x, int type);
    int RemoveMarkAt(int channel, int start, int x, int y);
    bool HasTocoMarkAt(int channel, int start, int x) const;
    int HitTestFhr(int channel, int start, int x, int y) const;
    void ClearMarks() { m_ManualMarks.clear(); }
    void ClearAutoMarks() { m_AutoMarks.clear(); }
    void SetShowAnalyseEvents(bool show) { m_ShowAnalyseEvents = show; }
    void RefreshMarkList();
    void SetBaselineCurve(bool show, const int* baseline);
    void SetAnalyseRange(int startSample, int endSample);
    void SetShowAnalyseStart(bool show) { m_ShowAnalyseStart = show; }
    void SetShowAnalyseEnd(bool show) { m_ShowAnalyseEnd = show; }
    int GetAnalyseEnd() const { return m_AnalyseEnd; }
    bool GetShowAnalyseEnd() const { return m_ShowAnalyseEnd; }

    int m_LastDrawnPos = -1;
    int m_LabelledMinutes = 0;

    static int MarkKey(int channel, int sample) { return channel * 10000000 + sample; }

private:
    struct TSamplePass;  // one drawn sample's canvas and state

    void Redraw();
    void ComputeMargins(QPainter& painter, int width);
    void DrawFhrGrid(QPainter& painter, int width, int height);
    void DrawTocoGrid(QPainter& painter, int width, int height);
    void DrawColumns(QPainter& painter, int width, int yTop, int yBottom);
    void DrawGridLabel(QPainter& painter, int width, int value, int y);
    void DrawTimeLabels(QPainter& painter, int width);
    bool DrawSampleOn(QPainter& painter, int height, bool live, int a, QRect& dirty);
    void DrawChannelNumber(TSamplePass& pass, int channel, int x, int y);
    void DrawAutoMark(TSamplePass& pass, int channel, int x);
    enum class TMarkPass { Fhr, Toco, AddMark };
    void DrawManualMark(QPainter& painter, int channel, int sample, int x, int y, TMarkPass kind,
                        QRect& dirty);
    void DrawBaseline(TSamplePass& pass);
    void DrawAnalyseLines(TSamplePass& pass);
    void PlaceEventButton(int a);
    int FhrY(double value, int offset = 0) const;
    int TocoY(int height, double value) const;
    int CanvasHeight() const;
    bool IsNearSample(int target, int a) const;
    bool IsMarkFree(int channel, int sample) const;
    bool IsClickSample(int sample) const;
    QColor Color(int tcolor) const;
    QString Text(const QString& key, const QString& defaultText) const;
    TChartSettings Settings() const;
    IChartImage* Image() const;
    IChartCanvas* WaveBox() const;
    void DrawWavePoint(QPainter& painter, int value, QRect& dirty);

    TChartSettingsSource m_Settings;
    TLanguageTable* m_Language;
    QString m_OwnerClass;
    IChartCanvas* m_Wave;
    QPointer<QObject> m_WaveObject;
    IChartImage* m_Image;
    QPointer<QObject> m_ImageObject;
    IChartDocument* m_Document;

    TChartScale m_ChartScale;
    bool m_FhrVisible[3] = {true, true, true};
    int m_TopMargin = 1;
    int m_LeftMargin = 25;
    int m_RightMargin = 0;
    double m_Scale = 1.0;
    int m_Fhr2Offset = 0;
    int m_Fhr3Offset = 0;
    int m_PaperSpeed = 3;
    int m_StartPos = 0;
    int m_PenX = 25;
    int m_Label60Y = 0;
    int m_CanvasHeight = 0;
    bool m_RedrawPending = false;
    int m_LiveOverflow = 0;
    int m_RedrawnUpTo = -1;  // last sample a pending redraw drew; live calls up to it draw nothing
    QColor m_CurrentFontColor = Qt::black;  // the canvas font colour last set
    bool m_FhrDrawn[3] = {false, false, false};
    int m_FhrLastValue[3] = {0, 0, 0};
    QString m_MinuteText;
    QString m_SecondText;

    // wave
    int m_WaveMode = 0;
    int m_WaveReadPos = 0;
    std::int16_t m_WaveRing[1000] = {};
    int m_WaveWriteIndex = 0;
    int m_WaveDrawIndex = 0;
    int m_WaveX = 0;
    int m_WaveLastY = 0;

    // marks and overlays
    std::map<int, int> m_ManualMarks;
    std::map<int, int> m_AutoMarks;
    struct TEventEntry {
        QString Hint;
        bool Multiple = false;
    };
    std::map<int, TEventEntry> m_Events;
    std::map<int, TEventEntry>::const_iterator m_NextEvent;
    bool m_ShowAnalyseEvents = true;
    bool m_ShowBaseline = false;
    const int* m_Baseline = nullptr;
    int m_AnalyseStart = 0;
    int m_AnalyseEnd = 0;
    bool m_ShowAnalyseStart = false;
    bool m_ShowAnalyseEnd = false;
};
