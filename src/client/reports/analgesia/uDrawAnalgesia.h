#pragma once
// The three labour-analgesia channels of a record as a strip chart on a
// client window's chart image: one point a pixel column, three stacked
// bands of 0 to 100 over 360 value units, a 25-point grid column (20 s),
// clock and elapsed-time labels between the lower two bands. Every change
// of the shown stretch is a full redraw into an image of its own that
// replaces the chart's image in one step. Main thread only.
#include <QColor>
#include <QFont>
#include <QString>
#include <vector>

class IChartCanvas;
class QImage;
class QPainter;
class TBedDocument;
class TClientConfig;
class TLanguageTable;

class TDrawAnalgesia {
public:
    static constexpr int kTopMargin = 5;
    static constexpr int kValueRange = 360;
    static constexpr int kGridLevels = 11;
    static constexpr int kColumnPoints = 25;
    static constexpr int kPointsPerMinute = 75;
    static constexpr int kFontPointSize = 10;

    // config (the owner form's) gives the trace colour, language the unit
    // words under "TDrawAnalgesia"; either may be null (no colour of its
    // own: the default trace colour; no words).
    TDrawAnalgesia(const TClientConfig* config, TLanguageTable* language, IChartCanvas* image,
                   TBedDocument* document);

    // The first point shown; redraws.
    void SetStartPos(int position);
    int StartPos() const { return m_StartPos; }
    // The point shown at column x (a column left of the area: the start).
    int PosAtX(int x) const;

    // The geometry of the picture last drawn.
    int LeftMargin() const { return m_LeftMargin; }
    int RightMargin() const { return m_RightMargin; }
    double Scale() const { return m_Scale; }
    const QString& MinuteText() const { return m_MinuteText; }
    const QString& SecondText() const { return m_SecondText; }
    // The time labels of the picture last drawn, left to right.
    struct TLabel {
        int X = 0, Y = 0;
        QString Text;
    };
    const std::vector<TLabel>& TimeLabels() const { return m_TimeLabels; }
    // The font of the labels (font size 10).
    static QFont LabelFont();

    static constexpr unsigned kDarkGridColour = 0xB49F90;   // 0x00BBGGRR
    static constexpr unsigned kLightGridColour = 0xEDE6DD;  // 0x00BBGGRR

private:
    void Redraw();
    void DrawGrid(QPainter& painter, int width, int height);
    void DrawTraces(QPainter& painter, int width);

    const TClientConfig* m_Config = nullptr;
    IChartCanvas* m_Image = nullptr;
    TBedDocument* m_Document = nullptr;
    int m_TopMargin = kTopMargin;
    int m_LeftMargin = 25;
    int m_RightMargin = 25;
    double m_Scale = 0;
    QString m_MinuteText;
    QString m_SecondText;
    int m_StartPos = 0;
    std::vector<TLabel> m_TimeLabels;
};
