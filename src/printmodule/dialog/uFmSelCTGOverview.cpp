// The dialog's overview of the whole recording: grid, traces, marks, event
// texts, time labels, maternal curves and the marked range; the mouse
// selection and the scroll bar.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uColor.h"
#include "uFmSelCTG.h"
#include "uImageView.h"
#include "uPrintJob.h"

namespace {

constexpr int kGrey230 = 0xE6E6E6;
constexpr uint16_t kMovementMarks = 0x80 | 0x10;
constexpr uint16_t kAfmPeakMark = 0x40;

// drawText takes the baseline, so the ascent is added and y means the top edge of the text.
void TextOutAt(QPainter& p, int x, int y, const QString& text) {
    p.drawText(x, y + p.fontMetrics().ascent(), text);
}

// A sample lasts 0.8 s, so 75 make a minute and 4500 an hour. Sample 4600 gives 1 hour, 61 % 60 =
// 1 minute and 25 * 4 / 5 = 20 seconds: "1:01:20".
QString ElapsedText(int d) {
    return QString::asprintf("%d:%02d:%02d", d / 4500, (d / 75) % 60, (d % 75) * 4 / 5);
}

// The start is counted in days, so the sample's 0.8 s steps are divided by 86400. Without a valid
// start the text is empty and the label simply stays away.
QString ClockText(int d) {
    const TPrintJobState& j = PrintJob();
    if (!j.recordingStartValid) return QString();
    const TDateTimeParts t = DecodeDateTime(j.recordingStart + d * 0.8 / 86400.0);
    return QString::asprintf("%d-%d-%d %d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
}

}  // namespace

// At speed 2 a column is worth 1.5 samples; the x & 1 term rounds odd columns up, giving 0, 2, 3,
// 5, 6 for columns 0 to 4. The default case relies on m_SamplesPerPixel, which DrawOverview sets.
// The result is not limited to the recording, so callers must test or clamp it.
int TfrmSelCTG::SampleAtColumn(int x) const {
    switch (PrintSettings().ViewSpeed) {
        case 1: return m_ViewStart + 3 * x;
        case 2: return m_ViewStart + 3 * x / 2 + (x & 1);
        case 3: return m_ViewStart + x;
        default: return static_cast<int>(m_ViewStart + x * m_SamplesPerPixel);
    }
}

// Measured down from the upper edge. Area 2 starts one full scale plus 20 units lower: with a 240
// to 30 scale, 240 lies 0 units down in area 1 and 230 units down in area 2.
int TfrmSelCTG::FhrY(int v, int area) const {
    const int top = m_OverviewFhrTop, bottom = m_OverviewFhrBottom;
    const int units = area == 1 ? top - v : top - v + top - bottom + 20;
    return static_cast<int>(2 + units * m_OverviewScale);
}

int TfrmSelCTG::TocoY(int t) const {
    return static_cast<int>(ImageSelCTG->Picture().height() - 2 - t * m_OverviewScale);
}

// Reaches the FHR scale of the first area, but counts up from the lower edge. In one area the
// scale's bottom value sits 120 units up; with two areas the second band and its gap are added, so
// 30 on the 240 scale sits 350 units up.
int TfrmSelCTG::BottomY(int v) const {
    const int h = ImageSelCTG->Picture().height();
    const int top = m_OverviewFhrTop, bottom = m_OverviewFhrBottom;
    const int units = m_SingleFhrArea ? v - bottom + 120 : v + top - 2 * bottom + 140;
    return static_cast<int>(h - units * m_OverviewScale);
}

// The line inverts only because the caller has set RasterOp_NotDestination on the painter. Drawing
// the same column twice brings its pixels back.
void TfrmSelCTG::InvertColumn(QPainter& p, int x) {
    p.drawLine(x, 0, x, ImageSelCTG->Picture().height() - 1);
}

// The range is half open in samples, lo included and hi not, so equal ends touch nothing. Walking
// columns instead of samples inverts each column once even when several samples share it. The
// early break relies on samples rising with x.
void TfrmSelCTG::InvertColumns(QPainter& p, int lo, int hi) {
    const int w = ImageSelCTG->Picture().width();
    for (int x = 0; x < w; ++x) {
        const int d = SampleAtColumn(x);
        if (d >= hi) break;
        if (d >= lo) InvertColumn(p, x);
    }
}

// Repaints everything from the buffers, back to front: shaded band, grid, curves and marks, event
// texts, maternal curves, selection. On the way it sets the scale limits, m_OverviewScale and
// m_SamplesPerPixel, which the coordinate helpers, the event and maternal drawing and the mouse
// handlers use, so it has to run before them.
void TfrmSelCTG::DrawOverview() {
    const TPrintSettings& s = PrintSettings();
    const TPrintJobState& job = PrintJob();
    const TPrintBuffers& b = PrintBuffers();
    if (ImageSelCTG->width() <= 0 || ImageSelCTG->height() <= 0) return;
    ImageSelCTG->MatchPictureToControl();
    QImage& img = ImageSelCTG->Picture();
    img.fill(Qt::white);
    const int W = img.width(), H = img.height();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);

    const int N = m_SampleCount;
    // The AFM curve is lifted by an offset chosen from its baseline and capped at 100 to stay
    // inside the toco band: a value of 40 with a baseline of 20 becomes 110 and is drawn at 100.
    const int afmOffset = b.afmSummary.TocoBaseline >= 50 ? 30 : 70;
    const bool showAfm = b.afmSummary.SampleCount != 0 && s.PrintAFM;
    auto tocoAt = [&](int i) { return std::min<int>(b.samples[i].toco, 100); };
    auto afmAt = [&](int i) { return std::min(b.afmCurve[i] + afmOffset, 100); };
    // With no samples the upper limit is 0, so slot 0 is read here and the column loop below ends
    // at its first test.
    const int first = std::clamp(m_ViewStart, 0, std::max(0, N - 1));
    int prevFhr1 = b.samples[first].fhr1, prevToco = tocoAt(first);
    int prevFhr2 = b.fhr2[first], prevFhr3 = b.fhr3[first], prevAfm = afmAt(first);

    m_OverviewFhrTop = m_FhrScale50 ? 210 : 240;
    m_OverviewFhrBottom = m_FhrScale50 ? 50 : 30;
    const int top = m_OverviewFhrTop, bottom = m_OverviewFhrBottom;
    const bool twoAreas = !m_SingleFhrArea;
    // Units over the full height: each FHR band (160 or 210), 20 between two bands, and 120 for
    // toco and marks. For example 210 + 20 + 210 + 120 = 560. FhrY, TocoY and BottomY depend on
    // these same sums.
    const int units = m_FhrScale50 ? (twoAreas ? 460 : 280) : (twoAreas ? 560 : 330);
    m_OverviewScale = static_cast<double>(H - 4) / units;
    const int areas = twoAreas ? 2 : 1;

    if (m_ShadeFhrBand) {
        int low = job.jobOptions.fhrBandLow, high = job.jobOptions.fhrBandHigh;
        // The limits are pulled into the scale, and a band wholly outside it shrinks to one unit
        // at the edge: 250 to 260 on the 240 scale becomes 239 to 240.
        if (low < bottom) low = bottom;
        if (low > top) low = top - 1;
        if (high < bottom) high = bottom + 1;
        if (high > top) high = top;
        for (int a = 1; a <= areas; ++a) {
            const int y1 = FhrY(high, a), y2 = FhrY(low, a);
            p.fillRect(QRect(QPoint(0, std::min(y1, y2)), QPoint(W - 1, std::max(y1, y2))), ColorFromTColor(kGrey230));
        }
    }

    const QColor major = ColorFromTColor(s.overviewColourDark), minor = ColorFromTColor(s.overviewColourLight);
    for (int a = 1; a <= areas; ++a) {
        const int fFirst = m_FhrScale50 ? 5 : 3, fLast = m_FhrScale50 ? 21 : 24;
        for (int f = fFirst; f <= fLast; ++f) {
            // f counts grid lines from the top, one every 10 bpm. On the 50 to 210 scale the major
            // lines fall on 180, 140, 100 and 60; on the other they run every 30 from 240 to 30,
            // and 240 gets no label.
            const int v = m_FhrScale50 ? 260 - 10 * f : 270 - 10 * f;
            const bool isMajor = m_FhrScale50 ? f % 4 == 0 : f % 3 == 0;
            const int y = FhrY(v, a);
            p.setPen(isMajor ? major : minor);
            p.drawLine(0, y, W - 1, y);
            const bool text = m_FhrScale50 ? f % 2 == 0 : (f > 3 && f % 3 == 0);
            if (text) {
                p.setPen(Qt::black);
                // FHR labels start at column 69 and toco labels at 144, both repeating every 150
                // pixels, so the two sets alternate.
                for (int g = 3; g <= 45; g += 6) TextOutAt(p, 25 * g - 6, y - 6, QString::number(v));
            }
        }
    }
    for (int t = 0; t <= 100; t += 10) {
        const int y = TocoY(t);
        p.setPen((t / 10) % 2 == 0 ? major : minor);
        p.drawLine(0, y, W - 1, y);
        if (t >= 20 && t % 20 == 0) {
            p.setPen(Qt::black);
            for (int g = 6; g <= 48; g += 6) TextOutAt(p, 25 * g - 6, y - 6, QString::number(t));
        }
    }
    // Grid lines keep a fixed pixel distance, so their time changes with the view speed: 25
    // columns are 60 s at speed 1, 30 s at speed 2 and 20 s at speed 3. They are drawn band by
    // band to leave the gaps free.
    for (int x = 0; x < W; x += 25) {
        p.setPen(x % 75 == 0 ? major : minor);
        p.drawLine(x, FhrY(top, 1), x, FhrY(bottom, 1));
        p.drawLine(x, TocoY(100), x, TocoY(0));
        if (twoAreas) p.drawLine(x, FhrY(top, 2), x, FhrY(bottom, 2));
    }

    const bool separate = m_SingleFhrArea && s.SeparateCTG;
    // Pulls curves 2 and 3 apart by 20 bpm each way, held within the scale: 140 and 140 become 120
    // and 160. Values off the scale become 0, which fhrLine does not draw.
    auto separateTwins = [&](int& f2, int& f3) {
        f2 = (f2 < bottom || f2 > top) ? 0 : std::max(f2 - 20, bottom);
        f3 = (f3 < bottom || f3 > top) ? 0 : std::min(f3 + 20, top);
    };
    // The start values need the same shift, or the first segment would join an unshifted point to
    // a shifted one.
    if (separate) separateTwins(prevFhr2, prevFhr3);

    // Must agree with SampleAtColumn for speeds 1 to 3. Otherwise the whole recording is fitted,
    // with 20 spare samples at the right: 9000 samples on 1000 columns give 9.02 per column, and
    // the curve ends at column 997.
    switch (s.ViewSpeed) {
        case 1: m_SamplesPerPixel = 3.0; break;
        case 2: m_SamplesPerPixel = 1.5; break;
        case 3: m_SamplesPerPixel = 1.0; break;
        default: m_SamplesPerPixel = W < N ? static_cast<double>(N + 20) / W : 1.0; break;
    }

    const QColor fhr1Colour = ColorFromTColor(job.fhr1Colour), fhr2Colour = ColorFromTColor(job.fhr2Colour);
    const QColor fhr3Colour = ColorFromTColor(s.FHRCureveColor3), tocoColour = ColorFromTColor(job.tocoColour);
    const QColor afmColour = ColorFromTColor(s.AFMColor);
    const int fhr2Area = twoAreas ? 2 : 1;
    auto fhrLine = [&](int x, int prev, int cur, int area, const QColor& c) {
        // Jumps of 30 or more and values off the scale leave a gap instead of a line. A previous
        // value of 0 needs no test of its own: cur is at least 30 here, so the difference already
        // reaches the limit.
        if (std::abs(cur - prev) < 30 && cur >= bottom && cur <= top && prev <= top) {
            p.setPen(c);
            p.drawLine(x, FhrY(prev, area), x + 1, FhrY(cur, area));
        }
    };
    const int labelY = static_cast<int>(H - 2 - 148 * m_OverviewScale);
    int drawn = 0, lastSample = 0;
    for (int x = 0; x < W; ++x) {
        const int d = SampleAtColumn(x);
        if (d >= N || d < 0) break;
        const int fhr1 = b.samples[d].fhr1, toco = tocoAt(d), afm = afmAt(d);
        int fhr2 = b.fhr2[d], fhr3 = twoAreas ? 0 : b.fhr3[d];
        if (separate) separateTwins(fhr2, fhr3);
        fhrLine(x, prevFhr1, fhr1, 1, fhr1Colour);
        p.setPen(tocoColour);
        p.drawLine(x, TocoY(prevToco), x + 1, TocoY(toco));
        uint16_t marks = 0;
        // Curves take one sample per column, but marks are collected over all samples the column
        // spans so that none is lost. The end is inclusive: at speed 1 from sample 0, column 2
        // covers samples 6 to 9, and a mark on 9 shows in column 3 too.
        const int markEnd = std::min(N - 1, m_ViewStart + static_cast<int>((x + 1) * m_SamplesPerPixel));
        for (int i = d; i <= markEnd; ++i) marks |= b.samples[i].markFlags;
        if (marks & kMovementMarks) {
            p.setPen(Qt::black);
            p.drawLine(x, TocoY(105), x, TocoY(115));
        }
        if ((marks & kAfmPeakMark) && showAfm) {
            p.setPen(afmColour);
            p.drawLine(x, TocoY(120), x, TocoY(125));
        }
        fhrLine(x, prevFhr2, fhr2, fhr2Area, fhr2Colour);
        if (!twoAreas) fhrLine(x, prevFhr3, fhr3, 1, fhr3Colour);
        if (showAfm) {
            p.setPen(afmColour);
            p.drawLine(x, TocoY(prevAfm), x + 1, TocoY(afm));
        }
        // Taken over even where no line was drawn, so after a gap the next segment starts from the
        // latest sample.
        prevFhr1 = fhr1, prevToco = toco, prevFhr2 = fhr2, prevFhr3 = fhr3, prevAfm = afm;
        // Labels alternate every 300 columns: elapsed time at 300, clock time at 600, elapsed
        // again at 900.
        if (x > 0 && x % 600 == 0) {
            p.setPen(Qt::black);
            TextOutAt(p, x, labelY, ClockText(d));
        } else if (x > 0 && x % 300 == 0) {
            p.setPen(Qt::black);
            TextOutAt(p, x, labelY, ElapsedText(d));
        }
        ++drawn;
        lastSample = d;
    }
    // A curve of up to 300 columns ends before the first time label at column 300, so its length
    // is written at its end instead.
    if (drawn >= 1 && drawn <= 300) {
        p.setPen(Qt::black);
        TextOutAt(p, drawn - 1, 10, ElapsedText(lastSample));
    }

    DrawOverviewEvents(p);
    if ((s.PrintMPR || s.PrintSPO2 || s.PrintMHR) && GroupBoxMaternal->isEnabled()) DrawOverviewMaternal(p);

    // Comes last so that whole columns, texts included, are inverted; EraseSelection can then undo
    // it by inverting them again. The ends may be in either order during a drag.
    if (m_SelStart != -1 || m_SelEnd != -1) {
        p.setPen(Qt::black);
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        InvertColumns(p, std::min(m_SelStart, m_SelEnd), std::max(m_SelStart, m_SelEnd));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.end();
    ImageSelCTG->update();
}

// Expects the view values DrawOverview has just set. The loop stops at the shorter of the event
// table and m_EventTexts, and events left or right of the view are skipped.
void TfrmSelCTG::DrawOverviewEvents(QPainter& p) {
    const int count = std::min(PrintJob().eventCount, kPrintMaxEvents);
    if (count < 1) return;
    const TPrintBuffers& b = PrintBuffers();
    const int W = ImageSelCTG->Picture().width(), H = ImageSelCTG->Picture().height();
    static const QString kZeroAdjust = QStringLiteral("调零");
    // Far enough back that the first event passes the distance test, yet halved so that the
    // subtraction below cannot overflow.
    int64_t lastZero = INT64_MIN / 2;
    p.setPen(Qt::black);
    for (int i = 0; i < count && i < static_cast<int>(m_EventTexts.size()); ++i) {
        const TPrintEvent& e = b.events[i];
        const int64_t rel = static_cast<int64_t>(e.sample) - m_ViewStart;
        if (rel < 0) continue;
        const int x = static_cast<int>(rel / m_SamplesPerPixel);
        if (x >= W) continue;
        const int at = std::min<int64_t>(e.sample, kPrintMaxSamples - 1);
        const QString& text = m_EventTexts[i];
        if (text == kZeroAdjust) {
            // A zero adjustment within 50 samples (40 s) of the last one drawn is dropped. Dropped
            // ones do not move lastZero: of events at 0, 30 and 60, the first and third appear.
            if (static_cast<int64_t>(e.sample) - lastZero < 50) continue;
            lastZero = e.sample;
            const int level = b.samples[at].toco >= 60 ? 50 : 80;
            TextOutAt(p, x, static_cast<int>(H - level * m_OverviewScale), text);
        } else if ((e.kind < 21 || e.kind > 23) && !text.isEmpty()) {
            const int fhr = b.samples[at].fhr1;
            // The height is chosen to keep the text off the trace: at 120 bpm it goes to 200, at
            // 170 to 140, and below 80 or without a signal to 80.
            const int level = fhr < 80 ? 80 : fhr < 160 ? 200 : 140;
            TextOutAt(p, x, BottomY(level), text);
        }
    }
}

void TfrmSelCTG::DrawOverviewMaternal(QPainter& p) {
    const TPrintSettings& s = PrintSettings();
    const TPrintJobState& job = PrintJob();
    const TPrintBuffers& b = PrintBuffers();
    const int W = ImageSelCTG->Picture().width();
    const int N = m_SampleCount;
    // With the ECG strip shown, values below the FHR scale are accepted down to 1. Either way a
    // reading of 0 is below the limit and breaks the curve.
    const int low = s.ecgStripShown ? 1 : m_OverviewFhrBottom, top = m_OverviewFhrTop;
    const int first = std::clamp(m_ViewStart, 0, std::max(0, N - 1));
    TPrintMaternal prev = b.maternal[first];
    const QColor spo2 = ColorFromTColor(job.spo2Colour), mpr = ColorFromTColor(job.mprColour),
                 mhr = ColorFromTColor(job.mhrColour);
    auto line = [&](int x, int a, int c, int high, const QColor& colour) {
        if (a <= high && c <= high && a >= low && c >= low && std::abs(c - a) <= 30) {
            p.setPen(colour);
            p.drawLine(x, BottomY(a), x + 1, BottomY(c));
        }
    };
    for (int x = 0; x < W; ++x) {
        const int d = SampleAtColumn(x);
        if (d >= N || d < 0) break;
        const TPrintMaternal& cur = b.maternal[d];
        if (s.PrintSPO2) line(x, prev.spo2, cur.spo2, 100, spo2);
        if (s.PrintMPR) line(x, prev.mpr, cur.mpr, top, mpr);
        if (s.PrintMHR) line(x, prev.mhr, cur.mhr, top, mhr);
        prev = cur;
    }
}

// Inverts the same columns a second time to restore them, so it must run while the picture still
// shows this selection in the same view. Without a picture or a full selection only the ends are
// reset.
void TfrmSelCTG::EraseSelection() {
    if (m_SelStart != -1 && m_SelEnd != -1 && !ImageSelCTG->Picture().isNull()) {
        QPainter p(&ImageSelCTG->Picture());
        p.setPen(Qt::black);
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        InvertColumns(p, std::min(m_SelStart, m_SelEnd), std::max(m_SelStart, m_SelEnd));
        ImageSelCTG->update();
    }
    m_SelStart = m_SelEnd = -1;
}

void TfrmSelCTG::UpdateScrollRange() {
    const int viewSpeed = PrintSettings().ViewSpeed;
    // Width of the recording in pixels at this speed. The scroll bar moves in steps of 75 pixels:
    // 9000 samples at speed 1 need 3000, and a 1000 pixel panel gives (3000 - 1000 + 225) / 75 =
    // 29 steps. Speed 4 fits everything and needs none.
    const int needed = m_SampleCount * viewSpeed / 3;
    const int width = PanelSelCTG->width();
    const int maximum = (viewSpeed == 4 || width - 150 > needed) ? 0 : (needed - width + 225) / 75;
    QSignalBlocker block(ScrollBar1);
    ScrollBar1->setRange(0, std::max(0, maximum));
}

void TfrmSelCTG::ScrollBar1Change(int position) {
    // One step is 75 columns, that is 225, 112.5 or 75 samples at speeds 1 to 3. Multiplying
    // before dividing keeps the half samples from adding up: step 3 at speed 2 starts at 337.
    m_ViewStart = position * 225 / PrintSettings().ViewSpeed;
    DrawOverview();
}

void TfrmSelCTG::RadioButtonView1Click(QAbstractButton* sender) {
    PrintSettings().ViewSpeed = sender->property("Tag").toInt() + 1;
    UpdateScrollRange();
    DrawOverview();
}

// Selecting works by click, move, click. m_SelectState is 0 without a selection, 1 while the end
// follows the mouse and 2 once it is fixed; a further click in state 2 starts anew, and the right
// button clears it.
void TfrmSelCTG::ImageSelCTGMouseUp(Qt::MouseButton button, int x) {
    if (button == Qt::RightButton) {
        if (m_SelectState == 2) {
            EraseSelection();
            m_SelectState = 0;
        }
        SetOverviewCursor(Qt::ArrowCursor);
        UpdatePrintStatus();
        return;
    }
    if (m_SelectState == 1) {
        m_SelEnd = SampleAtColumn(x);
        // The full redraw replaces the columns inverted during the drag by exactly those of the
        // final range. It takes the ends in either order, so they can be sorted afterwards.
        DrawOverview();
        m_SelectState = 2;
        m_DragDirection = 0;
        SetOverviewCursor(Qt::ArrowCursor);
        if (m_SelEnd < m_SelStart) std::swap(m_SelStart, m_SelEnd);
        UpdatePrintStatus();
        return;
    }
    // The old columns must be restored before the new start overwrites the ends they are found by.
    if (m_SelectState == 2) EraseSelection();
    m_SelStart = m_SelEnd = SampleAtColumn(x);
    m_DragMark = x;
    m_SelectState = 1;
    m_DragDirection = 0;
    SetOverviewCursor(Qt::SizeHorCursor);
    UpdatePrintStatus();
}

// Inverts just the columns passed since the last move instead of redrawing. m_DragMark is the
// column reached so far; m_DragDirection is 1 for left, 2 for right and 0 before the first move.
void TfrmSelCTG::ImageSelCTGMouseMove(int x) {
    if (m_SelectState != 1) return;
    QImage& img = ImageSelCTG->Picture();
    if (!img.isNull()) {
        x = std::clamp(x, 0, img.width() - 1);
        QPainter p(&img);
        p.setPen(Qt::black);
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        if (x > m_DragMark) {
            // The column under the mouse is left untouched by each move, so on a turn the mark
            // steps one column to skip it. Going from 100 to 103 inverts 100 to 102; going back to
            // 101 then starts at 102 and restores that one alone.
            if (m_DragDirection == 1) ++m_DragMark;
            for (int c = m_DragMark; c <= x - 1; ++c) InvertColumn(p, c);
            m_DragMark = x;
            m_SelEnd = SampleAtColumn(x);
            m_DragDirection = 2;
        } else if (x < m_DragMark) {
            if (m_DragDirection == 2) m_DragMark = std::max(0, m_DragMark - 1);
            for (int c = m_DragMark; c >= x + 1; --c) InvertColumn(p, c);
            m_DragMark = x;
            m_SelEnd = SampleAtColumn(x);
            m_DragDirection = 1;
        }
        ImageSelCTG->update();
    }
    UpdatePrintStatus();
}
