/*
 * Draws the FHR and TOCO chart of a record, either whole into an off-screen bitmap or sample by
 * sample on the visible image. A full redraw sets the scale, margins and pen, lays the grids,
 * reloads the events and then feeds stored samples to DrawSampleOn, which live samples also go
 * through. Both paths share m_PenX, the next free pixel column, and m_StartPos, the sample at the
 * left edge, so live samples match the grid only after a redraw. When the pen nears the right
 * edge, a pending flag makes the next live sample redraw the shifted chart first.
 */
#include "uDrawDocument.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <exception>
#include <vector>

#include "uChartCanvas.h"
#include "uChartDocument.h"
#include "uChartRules.h"
#include "uColor.h"
#include "uDrawDocumentPass.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uLogLimiter.h"

namespace {
// Language-table section for the texts fetched through Text(); the analysis captions use
// m_OwnerClass instead.
const char* const kDrawDocumentClass = "TDrawDocument2";

// The chart's text face; "Arial" resolves to the metric-compatible Liberation Sans.
QFont DrawChartFont(int pointSize) {
    QFont font(QStringLiteral("Arial"));
    // Qt rejects point sizes of zero or less, so a zero or negative setting becomes 1.
    font.setPointSize(std::max(1, pointSize));
    return font;
}
}  // namespace

TDrawDocument2::TDrawDocument2(TChartSettingsSource settings, TLanguageTable* language,
                               const QString& ownerClass, IChartCanvas* wave, IChartImage* image,
                               IChartDocument* document, QObject* parent)
    : QObject(parent),
      m_Settings(std::move(settings)),
      m_Language(language),
      m_OwnerClass(ownerClass),
      m_Wave(wave),
      m_WaveObject(wave ? wave->CanvasObject() : nullptr),
      m_Image(image),
      m_ImageObject(image ? image->CanvasObject() : nullptr),
      m_Document(document) {
    // Old wave data is not replayed: the wave starts from what comes next.
    if (m_Document) m_WaveReadPos = std::clamp(m_Document->Wave().WritePos, 0, kChartWaveRingSize - 1);
    m_MinuteText = Text(QStringLiteral("Minute"), QStringLiteral("分"));
    m_SecondText = Text(QStringLiteral("Second"), QStringLiteral("秒"));
    // A stored speed outside 1 to 3 is ignored and the member default of 3 stays.
    SetPaperSpeed(Settings().PaperSpeed);
    // Has to precede the loop below, which takes FhrBottom from the scale chosen here.
    SetCTGStandard(Settings().CTGStandard);
    ResetState();
    SetWaveSpeed(Settings().Speed);
    m_ManualMarks.clear();
    for (int c = 0; c < 3; ++c) {
        m_FhrDrawn[c] = false;
        // Until a channel has its first valid segment, its marks sit at the bottom of the FHR
        // scale.
        m_FhrLastValue[c] = m_ChartScale.FhrBottom;
    }
    m_ShowAnalyseStart = m_ShowAnalyseEnd = false;
    m_ShowAnalyseEvents = true;
    // Gives the iterator a comparable value before RefreshMarkList first sets it, because
    // PlaceEventButton tests it against end().
    m_NextEvent = m_Events.end();
}

// The buttons stay with the image for the next renderer on it, hidden.
TDrawDocument2::~TDrawDocument2() {
    if (IChartImage* image = Image()) image->HideEventButtons();
}

// Calls the source anew each time and returns its result by value, so two calls in one drawing
// step may differ if the settings change between them. Without a source the defaults apply.
TChartSettings TDrawDocument2::Settings() const {
    return m_Settings ? m_Settings() : TChartSettings{};
}

// m_ImageObject is a QPointer and turns null when the image's QObject is destroyed, while the raw
// m_Image would dangle. Go through this accessor and test the result rather than using m_Image
// directly.
IChartImage* TDrawDocument2::Image() const {
    return m_ImageObject ? m_Image : nullptr;
}

IChartCanvas* TDrawDocument2::WaveBox() const {
    return m_WaveObject ? m_Wave : nullptr;
}

QString TDrawDocument2::Text(const QString& key, const QString& defaultText) const {
    if (!m_Language) return defaultText;
    return m_Language->GetLanguageText(QString::fromLatin1(kDrawDocumentClass), key, defaultText);
}

QColor TDrawDocument2::Color(int tcolor) const {
    return ColorFromTColor(tcolor);
}

// Returns the pen, the live bookkeeping and the wave ring to their starting values. The -1
// positions mean that no sample has been drawn yet. m_StartPos, the right margin and the marks are
// left as they are, and nothing is repainted.
void TDrawDocument2::ResetState() {
    m_TopMargin = 1;
    m_LeftMargin = m_PenX = 25;
    for (bool& v : m_FhrVisible) v = true;
    m_ShowBaseline = false;
    m_LiveOverflow = 0;
    m_RedrawPending = false;
    m_RedrawnUpTo = -1;
    m_LastDrawnPos = -1;
    m_WaveWriteIndex = m_WaveDrawIndex = 0;
    std::fill(std::begin(m_WaveRing), std::end(m_WaveRing), std::int16_t{0});
}

// The screen draws the first two standards only.
void TDrawDocument2::SetCTGStandard(int standard) {
    m_ChartScale.SetStandard(standard, 1);
}

int TDrawDocument2::GetChartWidth() const {
    return Image() ? Image()->CanvasSize().width() - m_RightMargin - m_LeftMargin : 0;
}

// Uses the height and scale of the last drawing, so the result means nothing before the first
// redraw, while m_CanvasHeight is still 0.
int TDrawDocument2::GetToco100Y() const {
    return ChartTrunc(m_CanvasHeight - m_TopMargin - 100 * m_Scale);
}

int TDrawDocument2::GetTocoBaseY() const {
    return m_CanvasHeight - m_TopMargin;
}

int TDrawDocument2::CanvasHeight() const {
    return m_CanvasHeight;
}

// Channels count from 1 and other numbers are ignored. Later samples follow the new state at once,
// but curves already on the image stay until a redraw.
void TDrawDocument2::SetFhrVisible(int channel, bool visible) {
    if (channel >= 1 && channel <= 3) m_FhrVisible[channel - 1] = visible;
}

void TDrawDocument2::SetPaperSpeed(int speed) {
    if (speed >= 1 && speed <= 3) m_PaperSpeed = speed;
}

// Shows the chart from the given sample. The drawing positions are reset before Redraw, which then
// leaves m_LastDrawnPos at the last sample it handled; DrawSample depends on that value.
void TDrawDocument2::SetStartPos(int sample) {
    m_StartPos = sample;
    m_LastDrawnPos = 0;
    m_RedrawnUpTo = -1;
    Redraw();
}

void TDrawDocument2::ScrollToNewest() {
    const int stored = m_Document ? m_Document->SampleCount() : 0;
    const int width = Image() ? Image()->CanvasSize().width() : 0;
    // Leaves 75 columns free for live samples at paper speed 3. With 2000 samples, width 800 and
    // margins of 30, the start is 2000 + 60 - 800 + 75 = 1335, so 665 of the 740 columns are
    // filled. A short record starts at 0.
    SetStartPos(std::max(0, stored + m_LeftMargin + m_RightMargin - width + 75));
}

// Inverse of the column layout: a pixel covers 3 samples at speed 1, 1.5 at speed 2 and 1 at speed
// 3. Ten pixels right of the margin at speed 1 give m_StartPos + 30. An x left of the margin
// counts as the margin.
int TDrawDocument2::XToPos(int x) const {
    return (std::max(x, m_LeftMargin) - m_LeftMargin) * 3 / m_PaperSpeed + m_StartPos;
}

// Leaves a gap of one column per lost sample by moving the pen without drawing. If the gap reaches
// the right edge, only the new start and the pending flag are set; the redraw itself happens in
// the next live DrawSample.
void TDrawDocument2::SkipLostSamples(int count) {
    m_PenX += count;
    m_LastDrawnPos += count;
    const int width = Image() ? Image()->CanvasSize().width() : 0;
    if (m_PenX > width - m_RightMargin - 5) {
        const int stored = m_Document ? m_Document->SampleCount() : 0;
        m_StartPos = std::max(0, stored - (width - m_LeftMargin - m_RightMargin) + 75);
        m_RedrawPending = true;
    }
}

// Higher values lie further up, at smaller y. With a top of 240, scale 2 and margin 1, value 140
// gives (240 - 140) * 2 + 1 = 201. A negative offset lifts the curve.
int TDrawDocument2::FhrY(double value, int offset) const {
    return ChartTrunc((m_ChartScale.FhrTop - value) * m_Scale + m_TopMargin + offset);
}

// Measures upward from the bottom margin with the same m_Scale as the FHR part. Height 601, margin
// 1, scale 2 and value 50 give 600 - 100 = 500.
int TDrawDocument2::TocoY(int height, double value) const {
    return ChartTrunc(height - m_TopMargin - value * m_Scale);
}

// ---- full redraw ----

void TDrawDocument2::Redraw() {
    if (!Image()) return;
    const int width = Image()->CanvasSize().width();
    const int height = Image()->CanvasSize().height();
    QImage bitmap(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and DrawFhrGrid leaves out white bands because of this
    // fill.
    bitmap.fill(Qt::white);
    m_CanvasHeight = height;
    {
        // The enclosing block ends this painter before the bitmap is moved into the image, as a
        // QImage must not be moved away while it is being painted on.
        QPainter painter(&bitmap);
        painter.setFont(DrawChartFont(10));
        // Spreads the Units of the chosen standard over the height between the margins: 602 pixels
        // with margin 1 and 300 units give 2 pixels per unit. Everything drawn below depends on
        // it.
        m_Scale = static_cast<double>(height - 2 * m_TopMargin) / m_ChartScale.Units;
        // Channels 2 and 3 are shifted to keep overlapping curves apart: a setting of 20 at scale
        // 2 becomes -40, which is 40 pixels higher. The two lines further down drop the shift for
        // a channel shown alone.
        m_Fhr2Offset = -ChartTrunc(Settings().Double_FHR_Y_SUB * m_Scale);
        m_Fhr3Offset = -ChartTrunc(Settings().Triple_FHR_Y_SUB * m_Scale);
        if (m_FhrVisible[1] && !m_FhrVisible[0] && !m_FhrVisible[2]) m_Fhr2Offset = 0;
        if (m_FhrVisible[2] && !m_FhrVisible[0] && !m_FhrVisible[1]) m_Fhr3Offset = 0;
        // Comes first because it computes the margins and puts m_PenX back to the left edge, on
        // which the TOCO grid and the sample loop rely.
        DrawFhrGrid(painter, width, height);
        DrawTocoGrid(painter, width, height);
        // Has to precede the samples, since they look up marks and walk the event list that is
        // rebuilt here for the current m_StartPos.
        RefreshMarkList();
        if (m_Document && m_Document->SampleCount() > 0) {
            RefreshMarkList();
            try {
                const int stored = m_Document->SampleCount();
                // The pen advances only for samples that own a column, so at paper speed 1 the
                // loop passes three samples per pixel before it reaches the right margin.
                for (int i = m_StartPos; i < stored && m_PenX < width - m_RightMargin; ++i) {
                    if (i == m_LastDrawnPos) continue;
                    m_LastDrawnPos = i;
                    QRect dirty;
                    DrawSampleOn(painter, height, false, i, dirty);
                }
            } catch (const std::exception& e) {
                // A record that cannot be drawn further keeps what was drawn.
                KV_LOG_WARN("TDrawDocument2::Redraw", "chart drawn only up to sample %d: %s", m_LastDrawnPos,
                            e.what());
            }
        }
    }
    // One block transfer: the image takes the bitmap's pixels whole.
    Image()->Canvas() = std::move(bitmap);
    Image()->Repaint(QRect());
}

// Reserves room for a three-digit label on both sides, then splits what the 25-pixel columns leave
// over between the margins. With width 1000 and m0 = 30, 940 % 25 = 15 adds 7, so the margin is 37
// and the 926 pixels between hold 37 columns. It also returns the pen to the left edge.
void TDrawDocument2::ComputeMargins(QPainter& painter, int width) {
    QFont font = painter.font();
    font.setPointSize(std::max(1, Settings().FontSize));
    const QFontMetrics metrics(font, painter.device());
    const int m0 = metrics.horizontalAdvance(QStringLiteral("000")) + 5;
    const int margin = m0 + ((width - 2 * m0) % 25) / 2;
    m_LeftMargin = m_RightMargin = margin;
    m_PenX = margin;
}

// Writes the value in both margins, padded to the three characters that ComputeMargins reserves.
void TDrawDocument2::DrawGridLabel(QPainter& painter, int width, int value, int y) {
    const QString text = QString::asprintf("%3d", value);
    ChartTextOut(painter, m_LeftMargin - 2 * Settings().FontSize - 5, y - 5, text);
    ChartTextOut(painter, width - m_RightMargin + 5, y - 5, text);
}

void TDrawDocument2::DrawFhrGrid(QPainter& painter, int width, int height) {
    ComputeMargins(painter, width);
    const int left = m_LeftMargin;
    const int right = width - m_RightMargin;
    // The bands are laid row by row in their order (later ones cover earlier
    // ones), then each run of rows is filled once: the picture of seven
    // overlapping fills at the cost of one.
    const TChartSettings c = Settings();
    const int areaTop = std::max(0, FhrY(m_ChartScale.FhrTop));
    const int areaBottom = std::min(height, FhrY(m_ChartScale.FhrBottom));
    // One entry per pixel row of the FHR area; -1 marks a row that no band has covered, and the
    // fill loop passes over it.
    std::vector<int> rowColor(static_cast<size_t>(std::max(0, areaBottom - areaTop)), -1);
    // The high value gives the upper row and the low value the first row below the band. Rows are
    // clipped to the area, and a band whose high is not above its low lays nothing.
    auto band = [&](int high, int low, int tcolor) {
        for (int y = std::max(FhrY(high), areaTop); y < std::min(FhrY(low), areaBottom); ++y)
            rowColor[static_cast<size_t>(y - areaTop)] = tcolor;
    };
    band(m_ChartScale.FhrTop, c.fhr_high, c.BackColor);
    band(c.fhr_low, m_ChartScale.FhrBottom, c.BackColor);
    band(c.fhr_high, c.fhr_low, c.RegularColor);
    band(c.FhrHigherNum, c.fhr_high, c.CTGChartLowWarnColor);
    band(c.fhr_low, c.FhrLowerNum, c.CTGChartLowWarnColor);
    // With limits 180, 160, 110 and 100, the rows above 180 and below 100 get the high warning
    // colour, 180 to 160 and 110 to 100 the low one, and 160 to 110 the regular colour.
    band(m_ChartScale.FhrTop, c.FhrHigherNum, c.CTGChartHighWarnColor);
    band(c.FhrLowerNum, m_ChartScale.FhrBottom, c.CTGChartHighWarnColor);
    for (size_t y = 0; y < rowColor.size();) {
        size_t end = y + 1;
        while (end < rowColor.size() && rowColor[end] == rowColor[y]) ++end;
        // the bitmap starts white: white runs need no fill
        if (rowColor[y] >= 0 && Color(rowColor[y]) != QColor(Qt::white))
            ChartFillBox(painter, left, areaTop + int(y), right, areaTop + int(end), Color(rowColor[y]));
        y = end;
    }

    painter.setFont(DrawChartFont(c.FontSize));
    const QColor fontColor = Color(c.FontColor);
    const QColor solid = Color(c.CTGChartSolidColor);
    const QColor dotted = Color(c.CTGChartDotColor);
    // A line every 10 units from the top. Standard 1 has every second line solid, the others every
    // third: with a top of 240, i = 3 is solid and labelled 210. The first and last lines carry no
    // label.
    for (int i = 0; i < m_ChartScale.FhrLines; ++i) {
        const int y = ChartTrunc(10 * m_Scale * i + m_TopMargin);
        const bool isDotted = m_ChartScale.Standard == 1 ? i % 2 == 0 : i % 3 != 0;
        painter.setPen(isDotted ? ChartDottedPen(dotted) : ChartSolidPen(solid));
        painter.drawLine(left, y, right, y);
        if (isDotted || i == 0 || i == m_ChartScale.FhrLines - 1) continue;
        const int value = m_ChartScale.FhrTop - 10 * i;
        painter.setPen(fontColor);
        DrawGridLabel(painter, width, value, y);
        // Kept as the height for the event buttons, which PlaceEventButton sets beside this label
        // row.
        if (value == 60) m_Label60Y = y - 5;
    }
    DrawColumns(painter, width, m_TopMargin, FhrY(m_ChartScale.FhrBottom));
    DrawTimeLabels(painter, width);
}

// A minute spans as many 25-pixel columns as the paper speed, so 1, 2 or 3. Whole minutes are
// solid, the columns between them dotted, and every fifth minute is wide: k = 5, 10 or 15
// depending on the speed.
void TDrawDocument2::DrawColumns(QPainter& painter, int width, int yTop, int yBottom) {
    const QColor solid = Color(Settings().CTGChartSolidColor);
    const QColor dotted = Color(Settings().CTGChartDotColor);
    const int span = width - m_LeftMargin - m_RightMargin;
    for (int k = 0; 25 * k <= span; ++k) {
        bool isDotted = false;
        bool wide = false;
        switch (m_PaperSpeed) {
            case 1:
                wide = k % 5 == 0;
                break;
            case 2:
                isDotted = k % 2 == 1;
                wide = k % 10 == 0;
                break;
            default:
                isDotted = k % 3 != 0;
                wide = k % 15 == 0;
                break;
        }
        painter.setPen(isDotted ? ChartDottedPen(dotted) : ChartSolidPen(solid, wide ? 2 : 1));
        const int x = m_LeftMargin + 25 * k;
        painter.drawLine(x, yTop, x, yBottom);
    }
    painter.setPen(ChartSolidPen(solid, 1));
}

void TDrawDocument2::DrawTimeLabels(QPainter& painter, int width) {
    const int span = width - m_LeftMargin - m_RightMargin;
    const int y = ChartTrunc((m_ChartScale.FhrTop - m_ChartScale.FhrBottom) * m_Scale + 2);
    // Columns between two elapsed-time labels, with a clock time halfway. At speed 3 elapsed time
    // stands at columns 0 and 12, four minutes apart, and the clock at column 6.
    const int period = m_PaperSpeed == 1 ? 10 : m_PaperSpeed == 2 ? 8 : 12;
    TDateTime base = NowDateTime();
    if (m_Document) base = m_Document->ChartStartTime();
    painter.setPen(Color(Settings().FontColor));
    for (int k = 0; 25 * k <= span; ++k) {
        const int phase = k % period;
        const bool clock = phase == period / 2;
        if (!clock && phase != 0) continue;
        // A minute is 75 samples. At speed 3 with m_StartPos 750, column 12 stands for 12 / 3 +
        // 750 / 75 = 14 minutes.
        const float minutes =
            static_cast<float>(k) / static_cast<float>(m_PaperSpeed) + static_cast<float>(m_StartPos) / 75.0f;
        const int x = m_LeftMargin + 25 * k;
        if (clock) {
            ChartTextOut(painter, x, y, ChartClockText(base, minutes, false));
        } else {
            ChartTextOut(painter, x, y, ChartElapsedText(minutes, m_MinuteText, m_SecondText));
            // Only ever grows here, so scrolling back does not lower it; a label at 14 minutes
            // raises it to at least 16.
            m_LabelledMinutes = std::max(m_LabelledMinutes, static_cast<int>(minutes) + 2);
        }
    }
}

// Needs the margins and scale already set by the FHR part. Lines count upward from the base, every
// second one solid, so i = 2 is labelled 20; the base and the top line have no label.
void TDrawDocument2::DrawTocoGrid(QPainter& painter, int width, int height) {
    const int left = m_LeftMargin;
    const int right = width - m_RightMargin;
    const int top = TocoY(height, 100);
    ChartFillBox(painter, left, top, right, height - m_TopMargin, Color(Settings().TOCOChartBackColor));
    const QColor solid = Color(Settings().CTGChartSolidColor);
    const QColor dotted = Color(Settings().CTGChartDotColor);
    const QColor fontColor = Color(Settings().FontColor);
    painter.setFont(DrawChartFont(Settings().FontSize));
    for (int i = 0; i < m_ChartScale.TocoLines; ++i) {
        const int y = ChartTrunc(height - m_TopMargin - 10 * i * m_Scale);
        const bool isDotted = i % 2 == 1;
        painter.setPen(isDotted ? ChartDottedPen(dotted) : ChartSolidPen(solid));
        painter.drawLine(left, y, right, y);
        if (isDotted || i == 0 || i == m_ChartScale.TocoLines - 1) continue;
        painter.setPen(fontColor);
        DrawGridLabel(painter, width, 10 * i, y);
    }
    DrawColumns(painter, width, top, height - m_TopMargin);
}

// ---- one sample ----

void TDrawDocument2::DrawSample(QImage* bitmap, int a) {
    // A repeat of the sample handled last is dropped, otherwise the pen would move on twice for
    // it.
    if (a == m_LastDrawnPos) return;
    m_LastDrawnPos = a;
    if (!bitmap && !Image()) return;
    try {
        if (bitmap) {
            m_CanvasHeight = bitmap->height();
            QPainter painter(bitmap);
            QRect dirty;
            DrawSampleOn(painter, bitmap->height(), false, a, dirty);
            return;
        }
        m_CanvasHeight = Image()->CanvasSize().height();
        if (m_RedrawPending) {
            m_RedrawPending = false;
            // SetStartPos clears m_RedrawnUpTo and leaves m_LastDrawnPos at the last sample drawn,
            // so the next line must follow it.
            SetStartPos(m_StartPos);
            // The redraw drew every stored sample: those must not be drawn twice.
            m_RedrawnUpTo = m_LastDrawnPos;
            if (a <= m_RedrawnUpTo) return;
            // The redraw overwrote the position set on entry; this puts it back for the sample
            // about to be drawn.
            m_LastDrawnPos = a;
        } else if (a <= m_RedrawnUpTo) {
            return;
        }
        const int width = Image()->CanvasSize().width();
        // Reached without a pending redraw when the chart is already full, for instance after
        // scrolling back. The next 75 live samples are passed over so the view holds still; the
        // 76th goes through, and once drawn it moves the start to the newest data.
        if (m_PenX > width - m_RightMargin - 5) {
            if (++m_LiveOverflow <= 75) return;
            m_LiveOverflow = 0;
        }
        QImage& canvas = Image()->Canvas();
        QPainter painter(&canvas);
        QRect dirty;
        DrawSampleOn(painter, canvas.height(), true, a, dirty);
        // The painter has to let go of the canvas before the image is repainted from it.
        painter.end();
        if (!dirty.isEmpty()) Image()->Repaint(dirty);
    } catch (const std::exception& e) {
        // Drawing never raises to the caller; a live chart draws every point, so one line a minute.
        KV_LOG_WARN_LIMITED("chart", "live sample", "TDrawDocument2::DrawSample", "sample %d not drawn: %s",
                            a, e.what());
    }
}

// Draws everything belonging to sample a in the column at m_PenX and advances the pen by one.
// Returns false, with pen and dirty untouched, when a is out of range or has no column at this
// paper speed. The grid must already be there.
bool TDrawDocument2::DrawSampleOn(QPainter& painter, int height, bool live, int a, QRect& dirty) {
    int prev = a - 1;
    // Finds the previous sample that has a column, so the segments join up. Speed 1 draws 0, 3, 6
    // and links 6 to 3; speed 2 draws 0, 2, 3, 5 and links 5 to 3 but 3 to 2.
    if (m_PaperSpeed == 1)
        prev = a - 3;
    else if (m_PaperSpeed == 2)
        prev = a % 3 == 2 ? a - 2 : a - 1;
    prev = std::max(prev, 0);
    // Must stay ahead of the channel reads below, which index with a and prev.
    if (a < 0 || a >= kChartMaxSamples) return false;
    if ((m_PaperSpeed == 1 && a % 3 != 0) || (m_PaperSpeed == 2 && a % 3 == 1)) return false;

    // X1 is held at the left margin, so the first column's segment has no width and does not run
    // into the labels.
    TSamplePass pass{painter, height, live, a, prev, std::max(m_PenX - 1, m_LeftMargin), m_PenX, {}};
    pass.Dirty = QRect(pass.X1 - 2, 0, pass.X2 - pass.X1 + 5, height);
    const TChartSettings c = Settings();
    const int lineWidth = std::max(1, c.CTGLineWidthNum);
    const int fhrCount = m_Document ? std::min(m_Document->FhrCount(), 3) : 0;
    static constexpr TChartChannel kFhr[3] = {TChartChannel::Fhr1, TChartChannel::Fhr2, TChartChannel::Fhr3};
    const int offsets[3] = {0, m_Fhr2Offset, m_Fhr3Offset};
    const int colors[3] = {c.ColorFhrLine1, c.ColorFhrLine2, c.ColorFhrLine3};
    for (int ch = 0; ch < fhrCount; ++ch) {
        const TByteChannelView values = m_Document->Channel(kFhr[ch]);
        const int pv = values[prev];
        const int cv = values[a];
        if (m_FhrVisible[ch]) {
            if (IsFhrSegmentValid(ch, pv, cv, m_ChartScale.FhrTop, m_ChartScale.FhrBottom, c.Double_FHR_Y_SUB,
                                  c.Triple_FHR_Y_SUB)) {
                const QColor color = Color(colors[ch]);
                painter.setPen(ChartSolidPen(color, lineWidth));
                // Also the colour of the channel number and the automatic marks drawn after this.
                m_CurrentFontColor = color;
                const int y2 = FhrY(cv, offsets[ch]);
                painter.drawLine(pass.X1, FhrY(pv, offsets[ch]), pass.X2, y2);
                pass.HaveSegmentY = true;
                pass.SegmentY = y2;
                DrawChannelNumber(pass, ch + 1, pass.X2, y2);
                m_FhrDrawn[ch] = true;
                // Survives gaps in the curve, so a mark on an invalid sample can still be placed
                // at the last drawn height.
                m_FhrLastValue[ch] = cv;
            } else {
                m_FhrDrawn[ch] = false;
            }
        }
        DrawAutoMark(pass, ch + 1, pass.X2);
        // The height of a drawn segment takes precedence over the remembered value.
        const int markY = pass.HaveSegmentY ? pass.SegmentY : FhrY(m_FhrLastValue[ch], offsets[ch]);
        DrawManualMark(painter, ch + 1, a, pass.X2, markY, TMarkPass::Fhr, pass.Dirty);
    }

    if (m_Document) {
        const TByteChannelView toco = m_Document->Channel(TChartChannel::Toco);
        const int pv = toco[prev];
        const int cv = toco[a];
        // Values above 100 are off the TOCO scale; if either end is, the segment and the TOCO mark
        // at this sample are left out.
        if (pv <= 100 && cv <= 100) {
            painter.setPen(ChartSolidPen(Color(c.ColorUCLine), lineWidth));
            const int y2 = TocoY(height, cv);
            painter.drawLine(pass.X1, TocoY(height, pv), pass.X2, y2);
            // TOCO marks are looked up under channel 1.
            DrawManualMark(painter, 1, a, pass.X2, y2, TMarkPass::Toco, pass.Dirty);
        }
    }

    DrawBaseline(pass);

    if (m_Document) {
        const TByteChannelView marks = m_Document->Channel(TChartChannel::Mark);
        const QPen tick = ChartSolidPen(Color(c.ColorUCLine), 1);
        // The two kinds of movement tick use separate ranges above the TOCO area, 105 to 110 and
        // 111 to 116, so both stay visible on the same sample.
        if (IsMovementAt(marks, a, m_PaperSpeed, kMonitorMovementBits)) {
            painter.setPen(tick);
            painter.drawLine(pass.X2, TocoY(height, 110), pass.X2, TocoY(height, 105));
        }
        if (IsMovementAt(marks, a, m_PaperSpeed, kAnalysedMovementBits)) {
            painter.setPen(tick);
            painter.drawLine(pass.X2, TocoY(height, 116), pass.X2, TocoY(height, 111));
        }
    }

    // This and the event button take their x from m_PenX, so they have to come before the pen
    // advances.
    DrawAnalyseLines(pass);
    // Live samples place no buttons; a new event shows up with the next full redraw.
    if (!live) PlaceEventButton(a);
    m_PenX += 1;
    dirty = pass.Dirty;

    // The pen has come within 5 pixels of the right margin. The redraw is left to the next live
    // sample, with a start that frees 75 columns at speed 3.
    if (live && Image() && m_PenX > Image()->CanvasSize().width() - m_RightMargin - 5) {
        const int stored = m_Document ? m_Document->SampleCount() : 0;
        m_StartPos =
            std::max(0, stored - (Image()->CanvasSize().width() - m_LeftMargin - m_RightMargin) + 75);
        m_RedrawPending = true;
    }
    return true;
}

// Labels a curve with its channel number on the samples that the rules pick, unless the curves are
// too close together. Called from the channel loop of DrawSampleOn, which runs only with a
// document.
void TDrawDocument2::DrawChannelNumber(TSamplePass& pass, int channel, int x, int y) {
    const int fhrCount = m_Document ? m_Document->FhrCount() : 0;
    if (!IsChannelNumberDue(pass.A, fhrCount)) return;
    const int f1 = m_Document->Channel(TChartChannel::Fhr1)[pass.A];
    const int f2 = m_Document->Channel(TChartChannel::Fhr2)[pass.A];
    const int f3 = m_Document->Channel(TChartChannel::Fhr3)[pass.A];
    if (IsChannelNumberCrowded(f1, f2, f3, Settings().Double_FHR_Y_SUB, Settings().Triple_FHR_Y_SUB,
                               m_FhrVisible[1], m_FhrVisible[2]))
        return;
    pass.Painter.setFont(DrawChartFont(Settings().FontSize));
    pass.Painter.setPen(m_CurrentFontColor);
    pass.Dirty |= ChartTextOut(pass.Painter, x, y - 20, QString::number(channel));
    // Setting the text colour replaced the curve's pen, so its width and colour are put back.
    pass.Painter.setPen(ChartSolidPen(m_CurrentFontColor, std::max(1, Settings().CTGLineWidthNum)));
}
