// Marks, event buttons and analysis overlays of the chart renderer.
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "uChartCanvas.h"
#include "uChartDocument.h"
#include "uChartRules.h"
#include "uDrawDocument.h"
#include "uDrawDocumentPass.h"
#include "uLanguageTable.h"

namespace {
QFont MarkChartFont(int pointSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(std::max(1, pointSize));
    return font;
}

// Both reaches are exclusive: the searches run from key - reach + 1 to key + reach - 1, which is
// 24 and 49 samples to either side.
constexpr int kMarkClickReach = 25;  // removal and TOCO-mark reach, in samples
constexpr int kMarkFreeReach = 50;   // no new FHR mark this close to another
}  // namespace

// Speeds 1 and 2 leave out samples, so a target on one of those would never equal a drawn sample.
// At speed 1 target 100 matches both 99 and 102; at speed 3 the match is exact.
bool TDrawDocument2::IsNearSample(int target, int a) const {
    const int reach = m_PaperSpeed == 1 ? 2 : m_PaperSpeed == 2 ? 1 : 0;
    return std::abs(target - a) <= reach;
}

// True only with a document and a stored sample, so callers may use m_Document and read the
// channels once this has passed.
bool TDrawDocument2::IsClickSample(int sample) const {
    return m_Document && sample >= 0 && sample < kChartMaxSamples && sample < m_Document->SampleCount();
}

// Rebuilds the events and automatic marks from the document. Clearing m_Events invalidates
// m_NextEvent, which is why it is set again after the merge, even when reading fails and the map
// stays empty.
void TDrawDocument2::RefreshMarkList() {
    if (!m_Document) return;
    if (IChartImage* image = Image()) image->HideEventButtons();
    m_Events.clear();
    std::vector<TChartEvent> rows;
    if (m_Document->ReadEvents(rows)) {
        for (const TChartEvent& row : rows)
            m_Events[row.DocPos] = {row.HappenTime + QLatin1Char(' ') + row.EventName};
        int lastKept = -100;
        auto kept = m_Events.end();
        for (auto it = m_Events.begin(); it != m_Events.end();) {
            // Events within 74 samples of the last kept one join its button, with their texts on
            // new lines. The distance counts from the kept event, not the last merged one: of 100,
            // 150 and 180, 150 joins 100 while 180 is 80 away and stands alone.
            if (it->first - lastKept > 74 || kept == m_Events.end()) {
                lastKept = it->first;
                kept = it++;
                continue;
            }
            kept->second.Multiple = true;
            kept->second.Hint += QLatin1Char('\n') + it->second.Hint;
            it = m_Events.erase(it);
        }
    }
    // Events left of the visible start are skipped, as their columns are not drawn.
    m_NextEvent = m_Events.lower_bound(m_StartPos);

    // Switching the events off stops the reload only; automatic marks already loaded stay until
    // ClearAutoMarks.
    if (!m_ShowAnalyseEvents) return;
    m_AutoMarks.clear();
    std::vector<TChartAnalyseEvent> marks;
    if (!m_Document->ReadAnalyseEvents(marks)) return;
    // FhrNo serves as a 1-based index, so the loop takes the rows ValidChartAnalyseEvents returns,
    // not the raw ones. Marks of hidden channels are not loaded, and for two rows on one key the
    // first wins.
    for (const TChartAnalyseEvent& row : ValidChartAnalyseEvents(marks, "TDrawDocument2::RefreshMarkList"))
        if (m_FhrVisible[row.FhrNo - 1]) m_AutoMarks.emplace(MarkKey(row.FhrNo, row.DocPos), row.EventType);
}

// Compares only the next event, because samples and map keys both rise during a redraw. Advancing
// after placement keeps an event that is near two drawn samples from getting a second button.
void TDrawDocument2::PlaceEventButton(int a) {
    if (m_NextEvent == m_Events.end() || !IsNearSample(m_NextEvent->first, a) || !Image()) return;
    const TEventEntry& entry = m_NextEvent->second;
    Image()->PlaceEventButton(m_NextEvent->first, QPoint(m_PenX - 18, m_Label60Y - 5), entry.Hint,
                              entry.Multiple);
    ++m_NextEvent;
}

// ---- click tests ----

void TDrawDocument2::AddMark(int channel, int start, int x, int type) {
    // Counts one pixel as one sample: start 1000, margin 37 and x 137 give sample 1100. The other
    // click tests do the same.
    const int sample = start + (x - m_LeftMargin);
    if (!IsClickSample(sample) || !IsChartMarkPlace(channel, sample) || !Image()) return;
    const int key = MarkKey(channel, sample);
    // emplace keeps a mark that is already at this sample, so the stored type, not the requested
    // one, decides what is drawn.
    const int stored = m_ManualMarks.emplace(key, type).first->second;
    int y = 0;
    // Type 7 sits on the TOCO curve and the types in the next branch on the FHR curve. Any other
    // type stays in the map but draws nothing.
    if (stored == 7) {
        y = TocoY(m_CanvasHeight, m_Document->Channel(TChartChannel::Toco)[sample]);
    } else if (stored == 2 || (stored >= 4 && stored <= 6) || stored == 8) {
        static constexpr TChartChannel kFhr[3] = {TChartChannel::Fhr1, TChartChannel::Fhr2,
                                                  TChartChannel::Fhr3};
        y = FhrY(m_Document->Channel(kFhr[channel - 1])[sample]);
    } else {
        return;
    }
    QPainter painter(&Image()->Canvas());
    QRect dirty;
    DrawManualMark(painter, channel, sample, x, y, TMarkPass::AddMark, dirty);
    painter.end();
    Image()->Repaint(dirty);
}

// Removes one mark near the click and returns its key times 10 plus its type, or 0 if there was
// none. Channel 1, sample 1500, type 2 gives 100015002. The image is not repainted here.
int TDrawDocument2::RemoveMarkAt(int channel, int start, int x, int y) {
    const int sample = start + (x - m_LeftMargin);
    if (!IsClickSample(sample) || !IsChartMarkPlace(channel, sample)) return 0;
    const int key = MarkKey(channel, sample);
    const bool outsideFhr =
        y < m_TopMargin || y > m_TopMargin + (m_ChartScale.FhrTop - m_ChartScale.FhrBottom) * m_Scale;
    // Runs in rising sample order, so the earliest matching mark in reach goes, not the nearest.
    for (auto it = m_ManualMarks.lower_bound(key - kMarkClickReach + 1);
         it != m_ManualMarks.end() && it->first < key + kMarkClickReach; ++it) {
        const int type = it->second;
        // A click outside the FHR area can remove only type 7; inside it, types 1 and 7 are passed
        // over.
        if (outsideFhr ? type != 7 : (type == 1 || type == 7)) continue;
        const int result = it->first * 10 + type;
        m_ManualMarks.erase(it);
        return result;
    }
    return 0;
}

bool TDrawDocument2::HasTocoMarkAt(int channel, int start, int x) const {
    const int sample = start + (x - m_LeftMargin);
    if (!IsClickSample(sample) || !IsChartMarkPlace(channel, sample)) return false;
    const int key = MarkKey(channel, sample);
    for (auto it = m_ManualMarks.lower_bound(key - kMarkClickReach + 1);
         it != m_ManualMarks.end() && it->first < key + kMarkClickReach; ++it)
        if (it->second == 7) return true;
    return false;
}

// Tells which mark a click would set: 2 above the curve, 3 on or below it, the same numbers that
// DrawAutoMark shows as plus and minus. 0 means that no mark can go there.
int TDrawDocument2::HitTestFhr(int channel, int start, int x, int y) const {
    const int sample = start + (x - m_LeftMargin);
    if (!IsClickSample(sample) || !IsChartMarkPlace(channel, sample)) return 0;
    if (!(y > m_TopMargin && y < m_TopMargin + (m_ChartScale.FhrTop - m_ChartScale.FhrBottom) * m_Scale))
        return 0;
    if (!IsMarkFree(channel, sample)) return 0;
    static constexpr TChartChannel kFhr[3] = {TChartChannel::Fhr1, TChartChannel::Fhr2, TChartChannel::Fhr3};
    return y < FhrY(m_Document->Channel(kFhr[channel - 1])[sample]) ? 2 : 3;
}

// Expects a channel and sample that the caller has already checked, as it reads the document
// directly. The value must lie within the scale, and no automatic or manual mark may be in reach;
// types 1 and 7 do not count.
bool TDrawDocument2::IsMarkFree(int channel, int sample) const {
    static constexpr TChartChannel kFhr[3] = {TChartChannel::Fhr1, TChartChannel::Fhr2, TChartChannel::Fhr3};
    const int value = m_Document->Channel(kFhr[channel - 1])[sample];
    if (value < m_ChartScale.FhrBottom || value > m_ChartScale.FhrTop) return false;
    const int key = MarkKey(channel, sample);
    for (const auto* marks : {&m_AutoMarks, &m_ManualMarks})
        for (auto it = marks->lower_bound(key - kMarkFreeReach + 1);
             it != marks->end() && it->first < key + kMarkFreeReach; ++it)
            if (it->second != 1 && it->second != 7) return false;
    return true;
}

// ---- marks and overlays in the per-sample pass ----

void TDrawDocument2::DrawAutoMark(TSamplePass& pass, int channel, int x) {
    const auto found = m_AutoMarks.find(MarkKey(channel, pass.A));
    if (found == m_AutoMarks.end() || (found->second != 2 && found->second != 3)) return;
    static constexpr TChartChannel kFhr[3] = {TChartChannel::Fhr1, TChartChannel::Fhr2, TChartChannel::Fhr3};
    const int offsets[3] = {0, m_Fhr2Offset, m_Fhr3Offset};
    const int c = channel - 1;
    // On a gap in the curve the mark takes the last valid value, so it stays level with the curve.
    const int value = m_FhrDrawn[c] ? m_Document->Channel(kFhr[c])[pass.A] : m_FhrLastValue[c];
    const int y = FhrY(value, offsets[c]);
    QPainter& painter = pass.Painter;
    const QPen pen = painter.pen();
    painter.setFont(MarkChartFont(Settings().FontSize + 10));
    painter.setPen(m_CurrentFontColor);
    if (found->second == 2)
        pass.Dirty |= ChartTextOut(painter, x, y - 20, QStringLiteral("+"));
    else
        pass.Dirty |= ChartTextOut(painter, x, y - 10, QStringLiteral("-"));
    painter.setPen(pen);
}

// Draws the mark stored at exactly this sample, if its type belongs to the calling pass. The FHR
// pass leaves out type 7, the TOCO pass takes nothing else, and AddMark allows both. The caller's
// pen is restored.
void TDrawDocument2::DrawManualMark(QPainter& painter, int channel, int sample, int x, int y, TMarkPass kind,
                                    QRect& dirty) {
    const auto found = m_ManualMarks.find(MarkKey(channel, sample));
    if (found == m_ManualMarks.end()) return;
    const int type = found->second;
    const bool fhrKind = kind != TMarkPass::Toco;
    const bool tocoKind = kind != TMarkPass::Fhr;
    QString text;
    int size = Settings().FontSize + 10;
    int rise = 20;
    if (fhrKind && type == 2) {
        text = QStringLiteral("+");
    } else if (fhrKind && ((type >= 4 && type <= 6) || type == 8)) {
        // Indexed by type - 4, so 4, 5, 6 and 8 give E, L, V and P. The empty entry fills the
        // place of type 7, which this branch does not admit.
        static const char* const kLetters[] = {"E", "L", "V", "", "P"};
        text = QString::fromLatin1(kLetters[type - 4]);
        size = Settings().FontSize + 5;
        rise = 10;
    } else if (tocoKind && type == 7) {
        text = QStringLiteral("+");
        rise = 10;
    } else {
        return;
    }
    const QPen pen = painter.pen();
    painter.setFont(MarkChartFont(size));
    painter.setPen(Qt::black);
    dirty |= ChartTextOut(painter, x, y - rise, text);
    painter.setPen(pen);
}

// Keeps the pointer without copying, so the array must outlive its use here. The change shows with
// the samples drawn next.
void TDrawDocument2::SetBaselineCurve(bool show, const int* baseline) {
    m_ShowBaseline = show;
    m_Baseline = baseline;
}

void TDrawDocument2::SetAnalyseRange(int startSample, int endSample) {
    m_AnalyseStart = startSample;
    m_AnalyseEnd = endSample;
}

void TDrawDocument2::DrawBaseline(TSamplePass& pass) {
    if (!m_ShowBaseline || !m_Baseline) return;
    // The array is relative to m_StartPos, with element 0 for the sample just before it. At speed
    // 3 with start 1000, sample 1000 joins elements 0 and 1. After a change of start the array has
    // to match the new one.
    const int iPrev = pass.Prev - m_StartPos + 1;
    const int iCur = pass.A - m_StartPos + 1;
    if (iPrev < 0 || iCur < 0) return;
    const int bPrev = m_Baseline[iPrev];
    const int bCur = m_Baseline[iCur];
    // Zero stands for no baseline, so a segment touching it is left out.
    if (bPrev == 0 || bCur == 0) return;
    pass.Painter.setPen(ChartSolidPen(Qt::red, 1));
    pass.Painter.drawLine(pass.X1, FhrY(bPrev), pass.X2, FhrY(bCur));
}

void TDrawDocument2::DrawAnalyseLines(TSamplePass& pass) {
    auto line = [&](const QColor& color, const char* key, const QString& defaultText) {
        QPainter& painter = pass.Painter;
        painter.setPen(ChartSolidPen(color, 2));
        painter.drawLine(m_PenX, m_TopMargin, m_PenX, pass.Height - m_TopMargin);
        painter.setFont(MarkChartFont(Settings().FontSize + 5));
        painter.setPen(color);
        const QString text =
            m_Language ? m_Language->GetLanguageText(m_OwnerClass, QString::fromLatin1(key), defaultText)
                       : defaultText;
        // The caption reaches well beyond the sample's own column, so the dirty area grows to
        // cover it; otherwise a live repaint would cut it off.
        pass.Dirty |= ChartTextOut(painter, m_PenX + 5, m_TopMargin, text);
        pass.Dirty |= QRect(m_PenX - 2, 0, 4, pass.Height);
        painter.setPen(ChartSolidPen(color, 1));
    };
    if (m_ShowAnalyseStart && IsNearSample(m_AnalyseStart, pass.A))
        line(Qt::red, "AnalyseStartTime", QStringLiteral("分析开始时间."));
    if (m_ShowAnalyseEnd && IsNearSample(m_AnalyseEnd, pass.A))
        line(QColor(128, 0, 128), "AnalyseEndTime", QStringLiteral("分析结束时间."));
}
