/*
 * Draws the event marks, the maternal curves and the maternal ECG strip from the shared print
 * buffers, job state and settings. The first two map samples to 0.04 cm columns and values to
 * heights through TColumns. The ECG strip has its own scale, worked out by PlanEcgStrip from the
 * box width, the page index and the chosen speed. Each layer sets the pens and colours it needs
 * and does not put the earlier ones back.
 */
#include "uPageLayers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "uCodePage.h"
#include "uColor.h"
#include "uEcgData.h"
#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPatientHeader.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

constexpr int kMaxEventsRead = 1000;
constexpr int kEcgReadSamples = 7000;

// Outside the buffer an empty sample stands in; it is static so that the returned reference stays
// valid.
const TPrintSample& SampleAt(long long s) {
    static const TPrintSample none{};
    return s >= 0 && s < kPrintMaxSamples ? PrintBuffers().samples[s] : none;
}

struct TColumns {
    const TCtgStrip& st;
    // 25 columns make a centimetre: column 50 at 40 dots a cm lies 80 dots from originX.
    int X(double column) const { return Trunc(st.originX + column * st.dotsPerCmX * 0.04); }
    // Higher rates give smaller y: with the top at 210 and a scale of 2, a rate of 150 lies 120
    // dots below fhrTopY.
    int FhrY(double u) const { return Trunc(st.fhrTopY + (st.fhrTopBpm - u) * st.fhrScale); }
    // Measured up from the chart's bottom, with the same scale as the FHR.
    int TocoY(double t) const { return Trunc(st.fhrTopY + st.fhrHeightPx - t * st.fhrScale); }
};

}  // namespace

void DrawEventMarks(TPageCanvas& c, const TCtgStrip& st, int rightMarginColumns) {
    c.SetBrushClear(true);
    c.SetFontSize(10);
    c.SetDotted(false);
    c.SetPenColor(Qt::blue);
    c.SetFontColor(Qt::blue);
    const TColumns at{st};
    const TPrintBuffers& b = PrintBuffers();
    const int count = std::min({PrintJob().eventCount, kMaxEventsRead, kPrintMaxEvents});
    const double v = st.cmPerMinute;
    // A minute holds 75 samples, so 18 cm at 3 cm a minute cover 18 * 75 / 3 = 450 samples.
    const double stripEnd = st.stripStartSample + st.traceLengthCm * 75 / v;
    const int columns = st.traceLengthCm * 25;
    // Event texts are compared as bytes, so the UTF-8 literal is first brought to the code page.
    const std::string zeroing = CodePage::Utf8ToAnsi("调零");
    // Far enough below 0 that a zeroing at sample 0 still passes the distance test and gets its
    // text.
    long long lastZeroing = -100;
    for (int i = 0; i < count; ++i) {
        const TPrintEvent& e = b.events[i];
        const long long s = e.sample;
        if (st.printOnlySelection && s > st.rangeEnd) break;
        if (s > stripEnd) break;  // the events are in sample order
        if (s < st.stripStartSample) continue;
        const std::string text = FieldBytes(e.text, sizeof e.text);
        if (TrimBlanks(text).empty()) continue;
        // 75 samples a minute against 25 columns a cm gives 3 samples a column at 1 cm a minute:
        // 90 samples at 2 cm a minute are column 60.
        int column = Trunc((s - st.stripStartSample) * v / 3);
        const int x = at.X(column);
        c.Line(x, Trunc(st.fhrTopY - 0.4 * st.dotsPerCmY), x, st.fhrTopY);
        const double reach = column * st.dotsPerCmX * 0.04;
        const int wingY = Trunc(st.fhrTopY - 0.15 * st.dotsPerCmY);
        c.Line(Trunc(st.originX + reach + 0.15 * st.dotsPerCmX), wingY, x, st.fhrTopY);
        c.Line(Trunc(st.originX + reach - 0.15 * st.dotsPerCmX), wingY, x, st.fhrTopY);
        if (text == zeroing) {
            // The text keeps clear of the TOCO trace: under a high one, above a low one.
            const int height = SampleAt(s).toco >= 60 ? 50 : 80;
            column = std::min(column, columns - 15);
            // The distance counts from the last text written, not the last mark: of zeroings at 0,
            // 40 and 60 the second gets just its arrow and the third is written again.
            if (s - lastZeroing > 50) {
                c.TextOut(at.X(column), at.TocoY(height), GbkText(text));
                lastZeroing = s;
            }
        } else if (e.kind < 21 || e.kind > 23) {
            const int fhr = SampleAt(s).fhr1;
            // Puts the text off the trace: a rate of 140 places it at 170, one above 170 sends it
            // down to 100, and one below 110, also a missing 0, up to 170.
            const int level = fhr > 170 ? 100 : fhr < 110 ? 170 : fhr + 30;
            const int length = static_cast<int>(text.size());
            // Eight columns are allowed for each byte. On 450 columns with a margin of 15, a text
            // of 6 bytes at column 400 moves back to 435 - 48 = 387. The arrow, drawn already,
            // stays at the true time.
            if (column + 8 * length > columns - rightMarginColumns) column = columns - rightMarginColumns - 8 * length;
            c.TextOut(at.X(column), at.FhrY(level), GbkText(text));
        }
    }
}

void DrawMaternalCurves(TPageCanvas& c, const TCtgStrip& st) {
    const TPrintSettings& set = PrintSettings();
    const TPrintJobState& job = PrintJob();
    const TPrintBuffers& b = PrintBuffers();
    const TColumns at{st};
    // The lower limit of 1 lets values under the chart's bottom be drawn, yet still keeps out 0.
    const int low = set.ecgStripShown ? 1 : st.fhrBottomBpm;
    auto valuesAt = [&](long long d) {
        static const TPrintMaternal none{};
        return d >= 0 && d < kPrintMaxSamples ? b.maternal[d] : none;
    };
    c.SetDotted(false);
    const QColor spo2 = ColorFromTColor(job.spo2Colour), mpr = ColorFromTColor(job.mprColour),
                 mhr = ColorFromTColor(job.mhrColour);
    // Starting from the strip's own first sample makes the first segment flat rather than joined
    // to a value outside the strip.
    TPrintMaternal prev = valuesAt(st.stripStartSample);
    const int columns = st.traceLengthCm * 25;
    auto segment = [&](bool shown, int from, int to, int high, const QColor& colour, int x0, int x1) {
        // A step of more than 30 leaves a gap: 80 to 110 is joined, 80 to 111 is not.
        if (!shown || from < low || from > high || to < low || to > high || std::abs(to - from) > 30) return;
        c.SetPenColor(colour);
        c.Line(x0, at.FhrY(from), x1, at.FhrY(to));
    };
    for (int i = 0; i < columns; ++i) {
        // Computed afresh from the strip start, so truncation does not add up along the strip.
        const int d = Trunc(st.stripStartSample + 3.0 * i / st.cmPerMinute);
        if ((st.printOnlySelection && d >= st.rangeEnd) || d >= st.sampleCount) break;
        const TPrintMaternal cur = valuesAt(d);
        const int x0 = at.X(i), x1 = at.X(i + 1);
        segment(set.PrintSPO2, prev.spo2, cur.spo2, 100, spo2, x0, x1);
        segment(set.PrintMPR, prev.mpr, cur.mpr, st.fhrTopBpm, mpr, x0, x1);
        segment(set.PrintMHR, prev.mhr, cur.mhr, st.fhrTopBpm, mhr, x0, x1);
        // Moves on even when nothing was drawn, so a curve resumes after a gap.
        prev = cur;
    }
}

namespace {

struct TEcgSpeed {
    int mmPerSecond;
    double cmPerSecond;
};

// Gives the same speed in both units; a setting other than 0 or 1 means 25 mm a second.
TEcgSpeed EcgSpeed() {
    switch (PrintSettings().ECGSpeed) {
        case 0: return {100, 10};
        case 1: return {50, 5};
        default: return {25, 2.5};
    }
}

}  // namespace

TEcgStripPlan PlanEcgStrip(const TEcgStrip& es) {
    TEcgStripPlan plan;
    const int w = es.right - es.left;
    // Narrowed to float just as in DrawMaternalEcgStrip, so count and line positions rest on the
    // same millimetre.
    const float mm = static_cast<float>(0.1 * es.dotsPerCmX);
    int n = Trunc(w / static_cast<double>(mm));
    // One off a multiple of 5 is pulled onto it, so the grid ends on a bold line: 179 and 181
    // become 180, while 178 stays.
    if ((n + 1) % 5 == 0) {
        ++n;
    } else if ((n - 1) % 5 == 0) {
        --n;
    }
    plan.millimetres = n;
    const TEcgSpeed speed = EcgSpeed();
    plan.secondsStep = speed.mmPerSecond;
    const int offset = es.page * n;
    for (int k = 0; k <= n; ++k) {
        if (k + offset > 0 && (k + offset) % speed.mmPerSecond == 0) {
            plan.firstLabelMm = k;
            plan.firstLabel = (k + offset) / speed.mmPerSecond;
            break;
        }
    }
    // A sample lasts 0.002 s, so at 2.5 cm a second it takes 0.005 cm and 18 cm hold about 3600
    // samples.
    const double xs = es.dotsPerCmX * speed.cmPerSecond * 0.002;
    plan.samplesPerStrip = Trunc(w / xs);
    // Guards the division below; without a recording firstSample stays 0.
    if (es.sampleCount > 0) {
        const TPrintSettings& set = PrintSettings();
        const int low = std::min(set.printRangeStart, set.printRangeEnd);
        // The selection's start is carried over as a share of the recording: 1500 of 6000 samples
        // with an ECG limit of 40000 gives 10000, and every further page adds one strip's samples.
        plan.firstSample = Trunc(static_cast<double>(low) / es.sampleCount * PrintJob().ecgSampleLimit +
                                 static_cast<double>(es.page) * plan.samplesPerStrip);
    }
    return plan;
}

void DrawMaternalEcgStrip(TPageCanvas& c, const TEcgStrip& es) {
    const TPrintJobState& job = PrintJob();
    const int w = es.right - es.left;
    const int h = Trunc(4.0 * es.dotsPerCmY);
    const double mm = static_cast<float>(0.1 * es.dotsPerCmX);
    const QColor bold = ColorFromTColor(job.ecgGridColor1), fine = ColorFromTColor(job.ecgGridColor2);
    c.SetDotted(false);
    c.SetBrushClear(false);
    c.SetBrushColor(Qt::white);
    // The white box goes down first, since it would cover the grid and trace.
    c.FillRect(es.left, es.top, es.left + w, es.top + h);
    c.SetFontSize(4);
    for (int k = 0; k <= 40; ++k) {
        c.SetPenColor(k % 5 == 0 ? bold : fine);
        const int y = Trunc(es.top + k * mm);
        c.Line(es.left, y, es.left + w, y);
    }
    const TEcgStripPlan plan = PlanEcgStrip(es);
    const int p = plan.secondsStep;
    const int offset = es.page * plan.millimetres;
    for (int k = 0; k <= plan.millimetres; ++k) {
        c.SetPenColor(k % 5 == 0 ? bold : fine);
        const int x = Trunc(es.left + k * mm);
        c.Line(x, es.top, x, es.top + h);
        c.SetPenColor(bold);
        c.Line(es.left + w - 1, es.top, es.left + w - 1, es.top + h);
        if (k + offset > 0 && (k + offset) % p == 0) {
            DrawMarkArrow(c, static_cast<float>(es.left + k * mm), static_cast<float>(es.top + h + 1), 4);
            c.TextOut(Trunc(es.left + k * mm + 4), es.top + h + 1, QString::number((k + offset) / p));
        }
    }
    // Without data the empty grid and its seconds marks still print.
    if (es.sampleCount == 0 || !es.file) return;
    if (plan.firstSample >= job.ecgSampleLimit) return;
    const double xs = es.dotsPerCmX * EcgSpeed().cmPerSecond * 0.002;
    double ys = es.dotsPerCmY / 30;
    std::array<int16_t, kEcgReadSamples> data{};
    const int read = ReadEcgStripSamples(es.file, es.dataKind, plan.firstSample, data.data(), kEcgReadSamples);
    // One centimetre stands for 30 units, or for 480 in this layout.
    if (es.dataKind == kEcgHeaded && ecgHeader().layout == 3) ys /= 16;
    // If nothing was read the count is -1 and the loop does not run; the zero-filled array keeps
    // data[0] defined.
    const int count = read - 1;
    c.SetPenColor(Qt::black);
    const double limit = w / xs;
    const double cm = es.dotsPerCmY;
    int previous = data[0];
    for (int k = 1; k <= limit && k < count; ++k) {
        const int current = data[static_cast<std::size_t>(k)];
        const int x0 = Trunc(es.left + (k - 1) * xs), x1 = Trunc(es.left + k * xs);
        if (es.dataKind == kEcgHeaderless) {
            // The zero line 1 cm below the top: the segment stays inside the 4 cm box.
            const int y0 = Trunc(es.top + cm + previous * ys), y1 = Trunc(es.top + cm + current * ys);
            if (y0 >= es.top && y0 <= es.top + h && y1 >= es.top && y1 <= es.top + h) c.Line(x0, y0, x1, y1);
        } else {
            const int yp = Trunc(previous * ys), yc = Trunc(current * ys);
            // The zero line is the middle of the 4 cm box and positive values run down the page. A
            // segment with an end outside is left out, not clipped.
            if (yp >= -2 * cm && yp <= 2 * cm && yc >= -2 * cm && yc <= 2 * cm) {
                c.Line(x0, Trunc(es.top + 2 * cm + yp), x1, Trunc(es.top + 2 * cm + yc));
            }
        }
        previous = current;
    }
}
