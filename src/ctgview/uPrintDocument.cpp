/*
 * Draws one stretch of a fetal heart rate and contraction record into a box on a painter, at a
 * chosen paper speed. Draw works out the box geometry, then lays down the grids, the time axis and
 * the curves, handing a TBox with one snapshot of the settings from step to step. DrawCurves goes
 * through the samples one by one and adds marks, channel numbers, movement bars and notes. The
 * start position lives in the object and moves on with each box, so a caller that wants the same
 * stretch again must set it back first.
 */
#include "uPrintDocument.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "uChartRules.h"
#include "uLanguageTable.h"
#include "uLog.h"

namespace {
constexpr std::uint32_t kPrintLabelColor = 0x484848;
constexpr TChartChannel kPrintFhr[3] = {TChartChannel::Fhr1, TChartChannel::Fhr2, TChartChannel::Fhr3};

// QFont accepts only sizes above zero, so a small or negative setting ends as one point.
void SetPrintFontSize(QPainter& painter, int pointSize) {
    QFont font = painter.font();
    font.setPointSize(std::max(1, pointSize));
    painter.setFont(font);
}
}  // namespace

// Lives for one Draw call. What must outlast the box, such as the start position and the last
// drawn heart rates, is kept in TPrintDocument instead.
struct TPrintDocument::TBox {
    TBox(QPainter& painter, int l, int t, int r, int b, double q, double p)
        : Painter(painter), L(l), T(t), R(r), B(b), Q(q), P(p), Ink(painter.pen().color()) {}
    QPainter& Painter;
    int L, T, R, B;
    // Q is pixels per centimetre of paper width; P sets the vertical scale for standard 3 alone.
    double Q, P;
    TChartSettings Settings;  // as they stand at this Draw
    QColor Ink;               // the caller's pen colour
    int InkWidth = 1;         // the caller's pen width
    double Column = 0;        // FHR grid column
    int Heavy = 3;
    int Columns = 0;
    double TocoColumn = 0;
    int TocoHeavy = 3;
    int TocoColumns = 0;
    double BaseColumn = 0;  // a third of a minute of paper
    double G = 0;           // pixels per sample
    int T2 = 0;             // top of the second FHR grid
    int T2Curve = 0;        // grid top of FHR2's curve and marks
    bool HaveSegmentY = false;
    int SegmentY = 0;
    // Keyed by sample number, so DrawOneSample finds the notes of its sample without a scan.
    std::multimap<int, TChartEvent> Events;
    std::multimap<int, TChartBpReading> Readings;
    bool EventsOpen = false;
    bool ReadingsOpen = false;
};

// Paper speed and CTG standard are taken from the settings once, here; later changes to them
// arrive through SetPaperSpeed and SetCTGStandard, not through Draw. Without a language table the
// minute text is "min".
TPrintDocument::TPrintDocument(TChartSettingsSource settings, TLanguageTable* language)
    : m_Settings(std::move(settings)), m_Marks(std::make_unique<std::uint8_t[]>(3 * kChartMaxSamples)) {
    std::memset(m_Marks.get(), 0, 3 * kChartMaxSamples);
    m_MinuteText = language ? language->GetLanguageText(QStringLiteral("TPrintDocument"),
                                                        QStringLiteral("Minute"), QStringLiteral("min"))
                            : QStringLiteral("min");
    m_PaperSpeed = Settings().PaperSpeed;
    SetCTGStandard(Settings().CTGStandard);
}

TPrintDocument::~TPrintDocument() = default;

TChartSettings TPrintDocument::Settings() const {
    // An empty settings source gives default settings.
    return m_Settings ? m_Settings() : TChartSettings{};
}

// The document is held as a plain pointer and not deleted here, so it must outlive its use by
// Draw. Call SetTwinsSeparate after this, because that choice depends on the new document's number
// of heart rates.
void TPrintDocument::SetBedDocument(IChartDocument* document) {
    m_Document = document;
    // With marks kept, the array stays as the caller left it and the stored analysis is not read,
    // so SetPrintMarks has to come before this call.
    if (!m_KeepMarks) {
        std::memset(m_Marks.get(), 0, 3 * kChartMaxSamples);
        std::vector<TChartAnalyseEvent> rows;
        if (m_Document && m_Document->ReadAnalyseEvents(rows))
            for (const TChartAnalyseEvent& row :
                 ValidChartAnalyseEvents(rows, "TPrintDocument::SetBedDocument"))
                m_Marks[static_cast<size_t>((row.FhrNo - 1) * kChartMaxSamples + row.DocPos)] =
                    static_cast<std::uint8_t>(row.EventSysId & 0xFF);
    }
    // A mark that comes before any drawn segment of its channel then sits at the bottom of the
    // scale.
    for (int c = 0; c < 3; ++c) {
        m_FhrDrawn[c] = false;
        m_FhrLastValue[c] = m_ChartScale.FhrBottom;
    }
}

// Channels count from 1 here, while the drawing loops count from 0.
void TPrintDocument::SetMark(int channel, int sample, int value) {
    if (!IsChartMarkPlace(channel, sample)) {
        KV_LOG_WARN("TPrintDocument::SetMark", "mark outside the record skipped: channel %d, sample %d",
                    channel, sample);
        return;
    }
    // The three channels lie one after another: channel 2, sample 10 is at kChartMaxSamples + 10.
    // Only the low byte of the value is kept.
    m_Marks[static_cast<size_t>((channel - 1) * kChartMaxSamples + sample)] =
        static_cast<std::uint8_t>(value);
}

void TPrintDocument::ClearMark(int channel, int sample) {
    if (IsChartMarkPlace(channel, sample))
        m_Marks[static_cast<size_t>((channel - 1) * kChartMaxSamples + sample)] = 0;
}

int TPrintDocument::GetMark(int channel, int sample) const {
    // A place outside the record reads as 0, the same as no mark.
    if (!IsChartMarkPlace(channel, sample)) return 0;
    return m_Marks[static_cast<size_t>((channel - 1) * kChartMaxSamples + sample)];
}

void TPrintDocument::SetCTGStandard(int standard) {
    m_ChartScale.SetStandard(standard, 4);
    // The twin layout is settled again because Units depends on both the standard and the
    // separation.
    SetTwinsSeparate(m_TwinsSeparate);
}

// Two separate grids need standard 0 or 1 and a document with exactly two heart rates. In other
// cases a request for them leaves the curves on one grid.
void TPrintDocument::SetTwinsSeparate(bool separate) {
    m_TwinsSeparate = false;
    if (m_ChartScale.Standard != 0 && m_ChartScale.Standard != 1) return;
    if (m_Document && m_Document->FhrCount() == 2) m_TwinsSeparate = separate;
    m_ChartScale.Units = m_ChartScale.TwinUnits(m_TwinsSeparate);
}

void TPrintDocument::SelectFhr(int channel) {
    // A channel outside 1 to 3 deselects all three curves.
    for (int c = 0; c < 3; ++c) m_Selected[c] = c + 1 == channel;
}

void TPrintDocument::SelectAllFhr() {
    for (bool& s : m_Selected) s = true;
}

void TPrintDocument::SetPixelScale(int a, int b, int c, int d) {
    if (c <= 0 || d <= 0) return;  // keeps the factors rather than divide by zero
    // Whole-number ratios: 250 over 100 gives 2.
    m_MarkerX = a / c;
    m_MarkerY = b / d;
}

bool TPrintDocument::IsSpeed135() const {
    // An exact comparison, so the speed must be set as the literal 1.35 and not as a computed near
    // value.
    return m_PaperSpeed == 1.35;
}

// Speeds between the three ranges take the nearest one.
int TPrintDocument::SpeedRange() const {
    // A speed of 1.35 falls in range 1 here, which is why the callers test IsSpeed135 first.
    if (m_PaperSpeed >= 2.5) return 3;
    if (m_PaperSpeed >= 1.5) return 2;
    return 1;
}

// Counted in grid columns, not in minutes. With the default column of a third of a minute, 12
// columns put four minutes between labels.
int TPrintDocument::LabelStep() const {
    if (IsSpeed135()) return 14;
    return SpeedRange() == 3 ? 12 : SpeedRange() == 2 ? 24 : 36;
}

// ---- drawing ----

void TPrintDocument::Draw(QPainter& painter, int left, int top, int right, int bottom, double q, double p) {
    // The pen's colour and width as the caller set them become the ink of the grids and curves, so
    // they are read before any step changes the pen.
    TBox box(painter, left, top, right, bottom, q, p);
    box.InkWidth = std::max(1, painter.pen().width());
    box.Settings = Settings();
    // Pixels per chart unit. Standard 3 takes it from p whatever the box height; the others
    // stretch their units over the box, so 1000 pixels over 250 units give 4.
    m_Scale = m_ChartScale.Standard == 3 ? p / 20.0 : static_cast<double>(bottom - top) / m_ChartScale.Units;
    const int range = m_ChartScale.FhrTop - m_ChartScale.FhrBottom;
    // The second grid starts 20 units below the end of the first.
    box.T2 = ChartTrunc(top + (range + 20) * m_Scale);
    // Without separate grids the second heart rate shares the first grid.
    box.T2Curve = m_TwinsSeparate ? box.T2 : top;
    // A minute is m_PaperSpeed centimetres long: 40 pixels per centimetre at speed 3 make a minute
    // of 120 pixels and a base column of 40.
    box.BaseColumn = q * m_PaperSpeed * 25.0 / 75.0;
    // In each option column times heavy equals three base columns, so heavy lines stand one minute
    // apart whatever the column width.
    auto columns = [&box](int option, double& column, int& heavy, int& count) {
        const double c = box.BaseColumn;
        switch (option) {
            case 0:
                column = c / 2, heavy = 6;
                break;
            case 1:
                column = 3 * c / 4, heavy = 4;
                break;
            case 3:
                column = 3 * c / 2, heavy = 2;
                break;
            default:
                column = c, heavy = 3;
                break;
        }
        // Rounded down to a multiple of heavy so that the grid ends on a heavy line: 1000 pixels
        // at 40 per column give 25, cut to 24. A zero column gives no columns instead of a
        // division by zero.
        count = column > 0 ? static_cast<int>(std::ceil((box.R - box.L) / column)) / heavy * heavy : 0;
    };
    const int range3 = SpeedRange();
    // Speed 1.35 uses the option for 2 cm, although SpeedRange would place it in range 1.
    const int option = IsSpeed135()  ? box.Settings.Grid2CM
                       : range3 == 3 ? box.Settings.Grid3CM
                       : range3 == 2 ? box.Settings.Grid2CM
                                     : box.Settings.Grid1CM;
    columns(option, box.Column, box.Heavy, box.Columns);
    // At speed 1.35 the contraction grid has wide columns of its own, so its column count can
    // differ from that of the heart rate grid.
    columns(IsSpeed135() ? 3 : option, box.TocoColumn, box.TocoHeavy, box.TocoColumns);

    const QPen callerPen = painter.pen();
    const QFont callerFont = painter.font();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The order matters: curves go over the grids, and the time axis must read m_StartPos before
    // DrawCurves moves it to the end of the box.
    DrawFhrGrid(box);
    DrawTocoGrid(box);
    DrawTimeAxis(box);
    DrawCurves(box);
    painter.setPen(callerPen);
    painter.setFont(callerFont);
}

// The grey band goes down first so that the grid lines stay visible on it.
void TPrintDocument::DrawFhrGrid(TBox& box) {
    QPainter& painter = box.Painter;
    const int range = m_ChartScale.FhrTop - m_ChartScale.FhrBottom;
    // Higher rates lie nearer the top: with FhrTop 240 and scale 2, a rate of 140 is 200 pixels
    // below the grid's top.
    auto y1 = [&](double v) { return ChartTrunc(box.T + (m_ChartScale.FhrTop - v) * m_Scale); };
    auto y2 = [&](double v) { return ChartTrunc(box.T2 + (m_ChartScale.FhrTop - v) * m_Scale); };
    const QColor band(0xE6, 0xE6, 0xE6);
    ChartFillBox(painter, box.L, y1(box.Settings.fhr_high), box.R, y1(box.Settings.fhr_low), band);
    if (m_TwinsSeparate)
        ChartFillBox(painter, box.L, y2(box.Settings.fhr_high), box.R, y2(box.Settings.fhr_low), band);

    const QPen solid = ChartSolidPen(box.Ink, box.InkWidth);
    const QPen dotted = ChartDottedPen(box.Ink);
    for (int i = 0; i <= box.Columns; ++i) {
        const int x = ChartTrunc(box.L + i * box.Column);
        painter.setPen(i % box.Heavy == 0 ? solid : dotted);
        painter.drawLine(x, box.T, x, y1(m_ChartScale.FhrBottom));
        if (m_TwinsSeparate) painter.drawLine(x, box.T2, x, ChartTrunc(box.T2 + range * m_Scale));
    }
    int solidIndex = 0;
    for (int i = 0; i < m_ChartScale.FhrLines; ++i) {
        // Rows are 10 units apart. Standard 1 makes the odd rows solid, 20 units apart; the others
        // make each third row solid, 30 apart, beginning with the top line.
        const bool isDotted = m_ChartScale.Standard == 1 ? i % 2 == 0 : i % 3 != 0;
        painter.setPen(isDotted ? dotted : solid);
        const int ya = ChartTrunc(box.T + 10 * i * m_Scale);
        painter.drawLine(box.L, ya, box.R, ya);
        const int yb = ChartTrunc(box.T2 + 10 * i * m_Scale);
        if (m_TwinsSeparate) painter.drawLine(box.L, yb, box.R, yb);
        if (isDotted) continue;
        // With two grids, every second solid line gets a label, beginning with the second one.
        const bool labelled = !m_TwinsSeparate || solidIndex % 2 == 1;
        ++solidIndex;
        if (!labelled) continue;
        const QString text = QString::number(m_ChartScale.FhrTop - 10 * i);
        // Centred with the caller's font, written in the label font.
        const QFontMetrics callerMetrics(painter.font(), painter.device());
        const double halfWidth = callerMetrics.horizontalAdvance(text) / 2.0;
        const double halfHeight = callerMetrics.height() / 2.0;
        const QFont keep = painter.font();
        SetPrintFontSize(painter, m_ChartScale.Standard == 4 ? 8 : 6);
        painter.setPen(QColor::fromRgb(kPrintLabelColor));
        const int step = LabelStep();
        for (int k = 6; k < box.Columns; k += step)
            ChartTextOut(painter, ChartTrunc(box.L + k * box.Column - halfWidth + 5),
                         ChartTrunc(box.T + 10 * i * m_Scale - halfHeight), text);
        // The second grid's labels start at column 12 instead of 6; with a step of 12 they fall
        // midway between those of the first grid.
        if (m_TwinsSeparate)
            for (int k = 12; k < box.Columns; k += step)
                ChartTextOut(painter, ChartTrunc(box.L + k * box.Column - halfWidth + 5),
                             ChartTrunc(box.T2 + 10 * i * m_Scale - halfHeight), text);
        // The next labelled row measures its text with the painter's font and expects the caller's
        // font there.
        painter.setFont(keep);
    }
    // Standard 3 gets an extra dotted line halfway between rows, at 5 units.
    if (m_ChartScale.Standard == 3) {
        painter.setPen(dotted);
        for (int i = 0; i + 1 < m_ChartScale.FhrLines; ++i) {
            const int y = ChartTrunc(box.T + (10 * i + 5) * m_Scale);
            painter.drawLine(box.L, y, box.R, y);
        }
    }
    painter.setPen(solid);
}

// Measured up from the bottom of the box, so the contraction scale keeps its zero on the bottom
// edge whatever lies above it.
void TPrintDocument::DrawTocoGrid(TBox& box) {
    QPainter& painter = box.Painter;
    const QPen solid = ChartSolidPen(box.Ink, box.InkWidth);
    const QPen dotted = ChartDottedPen(box.Ink);
    const int top = ChartTrunc(box.B - 100 * m_Scale);
    for (int i = 0; i <= box.TocoColumns; ++i) {
        const int x = ChartTrunc(box.L + i * box.TocoColumn);
        painter.setPen(i % box.TocoHeavy == 0 ? solid : dotted);
        painter.drawLine(x, top, x, box.B);
    }
    const QFont keep = painter.font();
    for (int i = 0; i < m_ChartScale.TocoLines; ++i) {
        const int y = ChartTrunc(box.B - 10 * i * m_Scale);
        // Solid, labelled lines are 20 units apart.
        const bool isDotted = i % 2 == 1;
        painter.setPen(isDotted ? dotted : solid);
        painter.drawLine(box.L, y, box.R, y);
        if (isDotted) continue;
        SetPrintFontSize(painter, m_ChartScale.Standard == 4 ? 8 : 6);
        painter.setPen(QColor::fromRgb(kPrintLabelColor));
        const QString text = QString::number(10 * i);
        // Measured after the size change, so unlike the heart rate labels these are centred by
        // their own font.
        const QFontMetrics metrics(painter.font(), painter.device());
        const double halfWidth = metrics.horizontalAdvance(text) / 2.0;
        const double halfHeight = metrics.height() / 2.0;
        for (int k = m_ChartScale.Standard == 4 ? 12 : 6; k < box.TocoColumns; k += LabelStep())
            ChartTextOut(painter, ChartTrunc(box.L + k * box.TocoColumn - halfWidth),
                         ChartTrunc(box.B - 10 * i * m_Scale - halfHeight), text);
        painter.setFont(keep);
    }
    painter.setPen(solid);
}

// Ticks alternate between clock time and minutes counted, beginning with clock time at the left
// edge. The texts may move m_StartPos, and DrawCurves then starts from the moved position.
void TPrintDocument::DrawTimeAxis(TBox& box) {
    QPainter& painter = box.Painter;
    const int range = m_ChartScale.FhrTop - m_ChartScale.FhrBottom;
    // If the units leave more than 100 besides the heart rate range, the axis goes right under the
    // heart rate grid; otherwise it goes 3 pixels below the full height.
    const double r1 = range + 100 < m_ChartScale.Units ? range * m_Scale : m_ChartScale.Units * m_Scale + 3;
    const int sep = m_TwinsSeparate ? 1 : 0;
    const int y0 = box.T + ChartTrunc(ChartTrunc(r1) + sep * (range + 20) * m_Scale);
    const QFont keep = painter.font();
    SetPrintFontSize(painter, 8);
    // Steps are thirds of a minute: 6 is two minutes, 9 is three and 18 is six.
    const int step = IsSpeed135() ? 18 : SpeedRange() == 3 ? 6 : SpeedRange() == 2 ? 9 : 18;
    // Without a document the clock texts count from the present time.
    const TDateTime base = m_Document ? m_Document->ChartStartTime() : NowDateTime();
    const double count = box.BaseColumn > 0 ? (box.R - box.L) / box.BaseColumn : 0;
    const int hf = m_MarkerX;
    const int vf = m_MarkerY;
    for (int i = 0; i < count; i += step) {
        const int x = ChartTrunc(box.L + i * box.BaseColumn);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // A black triangle pointing up at the tick, sized by the factors from SetPixelScale.
        painter.drawPolygon(QPolygon(
            {QPoint(x, y0 + 3 * vf), QPoint(x + 2 * hf, y0 + 6 * vf), QPoint(x - 2 * hf, y0 + 6 * vf)}));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::black);
        QString text;
        if ((i / step) % 2 == 1) {
            // A negative range end means no range is set, and minutes then count from the left
            // edge plus the draw offset.
            if (m_RangeEnd < 0) {
                text = QString::number(i / 3 + m_DrawOffset) + m_MinuteText;
            } else {
                // Counted from the range start, from the first sample of a minute on.
                if (m_StartPos % 75 > 1)
                    m_StartPos = m_StartPos / 75 * 75 + 76;
                else if (m_StartPos % 75 == 0)
                    m_StartPos += 1;
                // A start of 100 has been moved to 151, the first sample after two full minutes.
                // With the range starting at 76, the tick at i = 6 then gives (150 + 151 - 76) /
                // 75 = 3.
                text = QString::number((i / 3 * 75 + m_StartPos - m_RangeStart) / 75) + m_MinuteText;
            }
        } else {
            // There are 75 samples to a minute: a start of 150 and a tick at i = 12 give 2 + 4 = 6
            // minutes after the chart start.
            const int minutes = ChartTrunc(i / 3.0 + m_StartPos / 75);
            text = ChartClockText(base, minutes, i == 0);
        }
        ChartTextOut(painter, ChartTrunc(box.L + i * box.BaseColumn + 5 * hf), y0 + vf, text);
    }
    painter.setFont(keep);
    // Whole minutes that fit the box: 1000 pixels at a base column of 40 give 8.
    m_DrawnCount = box.BaseColumn > 0 ? ChartTrunc((box.R - box.L) / box.BaseColumn / 3) : 0;
}

void TPrintDocument::DrawCurves(TBox& box) {
    QPainter& painter = box.Painter;
    // Y grows downwards, so a positive setting lifts the curve to keep it apart from the first
    // one. A curve drawn alone, or on its own twin grid, needs no lift and stays true to the
    // scale.
    m_Fhr2Offset = -box.Settings.Double_FHR_Y_SUB * m_Scale;
    m_Fhr3Offset = -box.Settings.Triple_FHR_Y_SUB * m_Scale;
    if ((m_Selected[1] && !m_Selected[0] && !m_Selected[2]) || m_TwinsSeparate) m_Fhr2Offset = 0;
    if (m_Selected[2] && !m_Selected[0] && !m_Selected[1]) m_Fhr3Offset = 0;
    // The line size setting applies above 100 pixels per centimetre; coarser targets keep the
    // caller's pen width.
    const int width = box.Q > 100 ? std::max(1, box.Settings.LineSize) : box.InkWidth;
    painter.setPen(ChartSolidPen(box.Ink, width));
    box.G = m_PaperSpeed * box.Q / 75.0;
    // Samples that would fit at one centimetre a minute; the next line divides by the real speed.
    // 1000 pixels at 40 per centimetre give 1875, which at speed 3 is 625 samples of 1.6 pixels.
    const int n = box.Q > 0 ? ChartTrunc((box.R - box.L) * 75 / box.Q) : 0;
    const int end = static_cast<int>(std::ceil(n / m_PaperSpeed + m_StartPos));
    if (m_Document) {
        std::vector<TChartEvent> events;
        box.EventsOpen = m_Document->ReadEvents(events);
        for (const TChartEvent& e : events) box.Events.emplace(e.DocPos, e);
        std::vector<TChartBpReading> readings;
        box.ReadingsOpen = m_Document->ReadBpReadings(readings);
        for (const TChartBpReading& r : readings) box.Readings.emplace(r.DocPos, r);
        // The end is exclusive, and the cap at kChartMaxSamples keeps samples within the mark
        // arrays.
        const int last = std::min({m_Document->SampleCount(), end, m_EndPos, kChartMaxSamples});
        for (int a = m_StartPos; a < last; ++a) DrawOneSample(box, a);
    }
    // Moves on by the full box even if the record ended earlier or there is no document, so the
    // next box continues at the right time.
    m_StartPos = end;
    painter.setPen(ChartSolidPen(box.Ink, box.InkWidth));
}

// Channels count from 0 here. Curves, marks and channel numbers take their height from this one
// formula, so a mark stays on its curve when the offsets change.
double TPrintDocument::FhrValueY(const TBox& box, int channel, int value) const {
    const double y = (m_ChartScale.FhrTop - value) * m_Scale;
    if (channel == 1) return y + m_Fhr2Offset + box.T2Curve;
    if (channel == 2) return box.T + (y + m_Fhr3Offset);
    return box.T + y;
}

void TPrintDocument::DrawOneSample(TBox& box, int a) {
    // The range end is itself still drawn.
    if (m_RangeEnd >= 0 && a > m_RangeEnd) return;
    QPainter& painter = box.Painter;
    // Subtracting the pixel position of the start sample puts that sample on the left edge; its
    // segment begins one sample further left and so joins the previous box.
    const int shift = ChartTrunc(m_StartPos * box.G);
    const int x1 = ChartTrunc(box.L + (a - 1) * box.G - shift);
    const int x2 = ChartTrunc(a * box.G + box.L - shift);
    // Sample 0 has no predecessor and is joined to itself.
    const int prev = std::max(a - 1, 0);
    const int fhrCount = std::min(m_Document->FhrCount(), 3);
    const QPen curvePen = painter.pen();
    box.HaveSegmentY = false;
    for (int c = 0; c < fhrCount; ++c) {
        const TByteChannelView values = m_Document->Channel(kPrintFhr[c]);
        const int pv = values[prev];
        const int cv = values[a];
        // Both ends of a segment must be valid, so a bad value leaves a gap instead of a line to a
        // false height.
        if (m_Selected[c] &&
            IsFhrSegmentValid(c, pv, cv, m_ChartScale.FhrTop, m_ChartScale.FhrBottom,
                              box.Settings.Double_FHR_Y_SUB, box.Settings.Triple_FHR_Y_SUB)) {
            const int ya = ChartTrunc(FhrValueY(box, c, pv));
            const int yb = ChartTrunc(FhrValueY(box, c, cv));
            painter.drawLine(x1, ya, x2, yb);
            box.HaveSegmentY = true;
            box.SegmentY = yb;
            DrawChannelNumber(box, c + 1, a, x2, yb);
            // Kept for DrawMarks, which must run after this for the same sample.
            m_FhrDrawn[c] = true;
            m_FhrLastValue[c] = cv;
        } else {
            m_FhrDrawn[c] = false;
        }
        // Called even where the curve has a gap, so a mark there is still drawn at the last drawn
        // height.
        DrawMarks(box, c + 1, a, x2, box.SegmentY, false);
    }
    const TByteChannelView toco = m_Document->Channel(TChartChannel::Toco);
    // Values above 100 are off the contraction scale and leave a gap, and the contraction mark is
    // left out with them.
    if (toco[prev] <= 100 && toco[a] <= 100) {
        const int yb = ChartTrunc(box.B - toco[a] * m_Scale);
        painter.drawLine(x1, ChartTrunc(box.B - toco[prev] * m_Scale), x2, yb);
        DrawMarks(box, 1, a, x2, yb, true);
    }
    const TByteChannelView marks = m_Document->Channel(TChartChannel::Mark);
    // Both kinds of movement share m_LastBar, so one kind also holds back the other: after a bar
    // at sample 100, sample 105 gets none and 106 can.
    for (std::uint8_t bits : {kMonitorMovementBits, kAnalysedMovementBits}) {
        if (!IsMovementAt(marks, a, SpeedRange(), bits) || std::abs(a - m_LastBar) <= 5) continue;
        m_LastBar = a;
        const int yTop = ChartTrunc(box.B - 105 * m_Scale);
        const int yEnd = ChartTrunc(yTop - 5 * m_Scale);
        const QPen keep = painter.pen();
        painter.setPen(ChartSolidPen(box.Ink, 1));
        // Five lines side by side make a solid bar, from 105 to 110 units above the bottom and so
        // just over the contraction grid.
        for (int d = 0; d < 5; ++d) painter.drawLine(x2 + d, yTop, x2 + d, yEnd);
        painter.setPen(keep);
    }
    const auto reading = box.ReadingsOpen ? box.Readings.find(a) : box.Readings.end();
    // A failed read counts as no notes, like a sample without an entry.
    const auto event = box.EventsOpen ? box.Events.find(a) : box.Events.end();
    if (reading != box.Readings.end() || event != box.Events.end()) {
        const QFont keepFont = painter.font();
        const QPen keepPen = painter.pen();
        SetPrintFontSize(painter, 6);
        painter.setPen(box.Ink);
        // Notes go 8 units below the box, so the caller must leave room there.
        const int y = ChartTrunc(box.B + 8 * m_Scale);
        if (reading != box.Readings.end())
            ChartTextOut(painter, x2, y,
                         QStringLiteral("*NIBP(S/D/M):") + reading->second.Sbp + QLatin1Char('/') +
                             reading->second.Dbp + QLatin1Char('/') + reading->second.Mbp +
                             QStringLiteral(" mmHg"));
        if (event != box.Events.end())
            ChartTextOut(painter, x2, y, QLatin1Char('*') + event->second.EventName);
        painter.setFont(keepFont);
        painter.setPen(keepPen);
    }
}

// Runs once per heart rate and once more for the contractions, which use the marks of channel 1.
// Code 7 belongs to the contraction pass and the other drawn codes to the heart rate pass, so no
// mark is drawn twice.
void TPrintDocument::DrawMarks(TBox& box, int channel, int a, int x, int y, bool tocoPass) {
    const int mark = GetMark(channel, a);
    if (mark == 0) return;
    QPainter& painter = box.Painter;
    const QFont keepFont = painter.font();
    // DrawCurves sets the curve pen once for the whole box, so the pen must be put back or the
    // following segments would change width.
    const QPen keepPen = painter.pen();
    SetPrintFontSize(painter, box.Settings.FontSize + 10);
    painter.setPen(box.Ink);
    const int h = QFontMetrics(painter.font(), painter.device()).height();
    if (!tocoPass) {
        const int c = channel - 1;
        // In a gap the current value may be invalid, so the mark takes the height of the last
        // drawn one.
        const int value = m_FhrDrawn[c] ? m_Document->Channel(kPrintFhr[c])[a] : m_FhrLastValue[c];
        y = ChartTrunc(FhrValueY(box, c, value));
        if (box.Settings.ReportAccDecMark && mark == 2)
            ChartTextOut(painter, x, y - h + 10, QStringLiteral("+"));
        if (box.Settings.ReportAccDecMark && mark == 3) ChartTextOut(painter, x, y - h, QStringLiteral("-"));
        // Indexed by mark minus 4: code 4 gives E and 8 gives P. The empty entry keeps the place
        // of code 7.
        static const char* const kLetters[] = {"E", "L", "V", "", "P"};
        if (box.Settings.ReportELVPmark && mark >= 4 && mark <= 8 && mark != 7)
            ChartTextOut(painter, x, y - h, QString::fromLatin1(kLetters[mark - 4]));
    } else if (mark == 7 && box.Settings.PrintTocoAcc) {
        const int toco = m_Document->Channel(TChartChannel::Toco)[a];
        // From 91 units up the plus is set 10 pixels lower.
        ChartTextOut(painter, x, y - h + (toco < 91 ? 10 : 20), QStringLiteral("+"));
    }
    painter.setFont(keepFont);
    painter.setPen(keepPen);
}

// Called for drawn segments only. The number appears at the samples IsChannelNumberDue picks, and
// is dropped where the curves run too close together for it to be read.
void TPrintDocument::DrawChannelNumber(TBox& box, int channel, int a, int x, int y) {
    const int count = m_Document->FhrCount();
    if (!IsChannelNumberDue(a, count)) return;
    const int f1 = m_Document->Channel(TChartChannel::Fhr1)[a];
    const int f2 = m_Document->Channel(TChartChannel::Fhr2)[a];
    const int f3 = m_Document->Channel(TChartChannel::Fhr3)[a];
    const bool all = m_Selected[0] && m_Selected[1] && m_Selected[2];
    if (IsChannelNumberCrowded(f1, f2, f3, box.Settings.Double_FHR_Y_SUB, box.Settings.Triple_FHR_Y_SUB,
                               m_Selected[1] && count == 2, count == 3 && all))
        return;
    QPainter& painter = box.Painter;
    const QFont keepFont = painter.font();
    const QPen keepPen = painter.pen();
    SetPrintFontSize(painter, box.Settings.FontSize);
    painter.setPen(box.Ink);
    const QString text = QString::number(channel);
    // Raised by the text height so that the digit stands above the curve.
    ChartTextOut(painter, x, y - QFontMetrics(painter.font(), painter.device()).height(), text);
    painter.setFont(keepFont);
    painter.setPen(keepPen);
}
