/*
 * Draws the recorded curves of one strip over its chart paper, with curve numbers, time labels and
 * event marks. DrawCTGCurves walks the strip either sample by sample or in steps of 1/25 cm,
 * passes each pair of prepared values to TTracer, and remembers in drawn how far it came, which
 * decides the later time labels. The labels all go through TimeLabelText, which adds recording
 * gaps to the clock. The marks come last, in a pass of their own, since they change the pen width
 * and font size that the labels rely on.
 */
#include "uCtgTraces.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uDateTime.h"
#include "uPageCanvas.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

struct TValues {
    int f1 = 0, f2 = 0, f3 = 0, toco = 0, afm = 0;
};

// Reads the shared print buffers at index s without a range check, so callers test s first. TOCO
// is cut at 100 to stay on its grid, and the AFM curve is raised to a zero level of 30 or 70, away
// from the TOCO baseline.
TValues Prepare(const TCtgStrip& st, int s) {
    const TPrintBuffers& b = PrintBuffers();
    const TPrintSettings& set = PrintSettings();
    TValues v;
    v.f1 = b.samples[s].fhr1;
    v.toco = std::min<int>(b.samples[s].toco, 100);
    v.f2 = b.fhr2[s];
    v.f3 = b.fhr3[s];
    const int afmOffset = b.afmSummary.TocoBaseline >= 50 ? 30 : 70;
    v.afm = std::clamp(b.afmCurve[s] + afmOffset, 0, 100);
    // On a shared grid the curves are spread by 20 bpm, the second down and the third up, stopping
    // at the scale's edge: on 50 to 210, a second value of 60 becomes 50. A value turned to 0 is
    // below the scale, so Fhr leaves a gap there.
    if (st.sharedGrid && set.SeparateCTG) {
        if (v.f2 < st.fhrBottomBpm) {
            v.f2 = 0;
        } else {
            v.f2 = std::max(v.f2 - 20, st.fhrBottomBpm);
        }
        if (v.f3 < st.fhrBottomBpm || v.f3 > st.fhrTopBpm) {
            v.f3 = 0;
        } else {
            v.f3 = std::min(v.f3 + 20, st.fhrTopBpm);
        }
    }
    return v;
}

// The range end is exclusive, and it counts only when just the selection is printed.
bool Stops(const TCtgStrip& st, int s) {
    return s >= st.sampleCount || (st.printOnlySelection && s >= st.rangeEnd);
}

class TTracer {
public:
    TTracer(TPageCanvas& canvas, const TCtgStrip& st) : c(canvas), st(st) {}

    int FhrY(double f, bool secondGrid) const {
        double units = st.fhrTopBpm - f;
        if (secondGrid) units += st.fhrTopBpm - st.fhrBottomBpm + 20;
        return Trunc(st.fhrTopY + st.fhrScale * units);
    }
    int TocoY(double t) const { return Trunc(st.fhrTopY + st.fhrHeightPx - st.fhrScale * t); }

    void Fhr(int prev, int cur, int x0, int x1, bool secondGrid) {
        // A jump of 30 bpm or more is left as a gap: 140 to 169 is joined, 140 to 170 is not.
        if (std::abs(cur - prev) >= 30) return;
        if (prev < st.fhrBottomBpm || prev > st.fhrTopBpm || cur < st.fhrBottomBpm || cur > st.fhrTopBpm) return;
        if (PrintSettings().DrawFHRStyle) {
            // Step style: the vertical change at x0 first, then level to x1.
            c.MoveTo(x0, FhrY(prev, secondGrid));
            c.LineTo(x0, FhrY(cur, secondGrid));
            c.LineTo(x1, FhrY(cur, secondGrid));
        } else {
            c.Line(x0, FhrY(prev, secondGrid), x1, FhrY(cur, secondGrid));
        }
    }

    void Segment(const TValues& p, const TValues& v, int x0, int x1) {
        Fhr(p.f1, v.f1, x0, x1, false);
        Fhr(p.f2, v.f2, x0, x1, !st.sharedGrid);
        if (st.sharedGrid) Fhr(p.f3, v.f3, x0, x1, false);
        c.Line(x0, TocoY(p.toco), x1, TocoY(v.toco));
        const TPrintBuffers& b = PrintBuffers();
        if (b.afmSummary.SampleCount != 0 && PrintSettings().PrintAFM) {
            c.Line(x0, TocoY(p.afm), x1, TocoY(v.afm));
        }
    }

    int Fy(int v) const { return Trunc(st.fhrTopY + st.fhrScale * (st.fhrTopBpm - v)); }
    // The number sits 10 bpm over the curve, or 2 under the top edge when there is no room: with a
    // top of 210, 195 gives 205 and 200 gives 208. Below does the same at the bottom with 3 bpm.
    int Above(int v) const { return v + 10 < st.fhrTopBpm ? Fy(v + 10) : Fy(st.fhrTopBpm - 2); }
    int Below(int v) const { return v - 3 > st.fhrBottomBpm ? Fy(v - 3) : Fy(st.fhrBottomBpm + 2); }

    void Numbers(const TValues& v, int x) {
        // Curves closer than 10 bpm get no numbers, as the digits could not tell them apart. The
        // third curve is compared with the first only.
        if (v.f1 - v.f2 >= 10) {
            c.TextOut(x, Above(v.f1), QStringLiteral("1"));
            c.TextOut(x, Below(v.f2), QStringLiteral("2"));
        } else if (v.f2 - v.f1 >= 10) {
            c.TextOut(x, Above(v.f2), QStringLiteral("2"));
            c.TextOut(x, Below(v.f1), QStringLiteral("1"));
        }
        if (st.fetusMode == 2) {
            if (v.f1 - v.f3 >= 10) c.TextOut(x, Below(v.f3), QStringLiteral("3"));
            if (v.f3 - v.f1 >= 10) c.TextOut(x, Above(v.f3), QStringLiteral("3"));
        }
    }

    TPageCanvas& c;
    const TCtgStrip& st;
};

void Label(TPageCanvas& canvas, const TCtgStrip& st, int sample, int step, int gapLimit, bool forceFull) {
    DrawTimeLabel(canvas, st, TTimeLabel{sample, step, gapLimit, forceFull});
}

void GridStyleLabels(TPageCanvas& canvas, const TCtgStrip& st, bool decimating, int drawn) {
    const double v = st.cmPerMinute;
    const TPrintSettings& set = PrintSettings();
    // Label spacing in samples, at 75 a minute, widens as the paper slows: 450 samples at 1 cm/min
    // are 6 minutes and 6 cm.
    const int interval = v < 1 ? 675 : v < 1.35 ? 450 : v < 2 ? 300 : 225;
    const int mode = set.PrintModeTag;
    if (st.timeStyle == 2 && (mode == 4 || mode == 5 || mode == 7)) {
        const int m = set.PrintSpeedTag == 3 ? 10 : 15;
        int n = 0;
        if (decimating) {
            const int cnt = Trunc(st.traceLengthCm * 75 / v);
            n = set.PrintSpeedTag == 3 ? (cnt / 25) / 3 : (cnt / 25) / 2;
        } else {
            n = drawn / 75;
        }
        // One clock label a minute, running one past the whole minutes counted but staying under
        // m: 600 samples drawn sample by sample give n = 8 and labels 0 to 9.
        for (int q = 0; q <= n + 1 && q < m && n > 0; ++q) {
            const int s = st.stripStartSample + 75 * q;
            Label(canvas, st, s, Trunc(25 * v * q + 0.5), s, true);
        }
        return;
    }
    // When decimating, drawn counts steps of 1/25 cm, each worth 3 / v samples: 450 steps at 1
    // cm/min are 1350 samples.
    const double samplesDrawn = decimating ? 3.0 * drawn / v : drawn;
    for (int q = 0; q <= 3; ++q) {
        if (q == 2 && !(samplesDrawn > interval)) break;
        if (q == 3 && !(samplesDrawn > 2 * interval && st.traceLengthCm >= 20)) break;
        const int s = st.stripStartSample + q * interval;
        const double step = v * q * interval / 3.0;
        Label(canvas, st, s, decimating ? Trunc(step + 0.5) : Trunc(step), s, q % 2 == 0);
    }
}

}  // namespace

void DrawCTGCurves(TPageCanvas& canvas, const TCtgStrip& st) {
    const TPrintSettings& set = PrintSettings();
    const TPrintBuffers& b = PrintBuffers();
    canvas.SetFontColor(Qt::black);
    canvas.SetFontSize(7);
    canvas.SetBrushClear(true);
    canvas.SetPenColor(Qt::black);
    canvas.SetDotted(false);
    if (canvas.IsPrinter()) canvas.SetPenWidth(set.CurvePenWidth);
    TTracer t(canvas, st);
    const int steps = st.traceLengthCm * 25;
    // At 3 cm/min one step of 1/25 cm is exactly one sample, so there is nothing to thin out.
    const bool decimating = set.DrawCompress && std::fabs(st.cmPerMinute - 3) > 0.01;
    const bool numbers = st.sharedGrid && st.fetusMode != 0;
    int drawn = 0;
    {
        // The first segment joins the start sample to itself, so no line comes in from outside the
        // strip.
        TValues prev = st.stripStartSample < st.sampleCount && st.stripStartSample >= 0
                           ? Prepare(st, st.stripStartSample) : TValues{};
        if (decimating) {
            for (int k = 0; k < steps; ++k) {
                const int s = Trunc(st.stripStartSample + 3.0 * k / st.cmPerMinute);
                if (Stops(st, s)) break;
                const TValues cur = Prepare(st, s);
                const int x0 = Trunc(st.originX + st.dotsPerCmX * k / 25);
                const int x1 = Trunc(st.originX + st.dotsPerCmX * (k + 1) / 25);
                t.Segment(prev, cur, x0, x1);
                prev = cur;
                // A label every 6 cm, if at least 3 cm remain for its text: 18 cm is 450 steps and
                // gives labels at 0, 150 and 300.
                if (st.gridStyle == 0 && k % 150 == 0 && steps - k >= 75) Label(canvas, st, s, k, s, false);
                if (numbers && k % 150 == 60) t.Numbers(cur, x1);
                drawn = k + 1;
            }
        } else {
            const double limit = st.traceLengthCm * 75 / st.cmPerMinute;
            for (int j = 0; j < limit; ++j) {
                const int s = st.stripStartSample + j;
                if (Stops(st, s)) break;
                const TValues cur = Prepare(st, s);
                const int x0 = Trunc(st.originX + st.dotsPerCmX * st.cmPerMinute * j / 75);
                const int x1 = Trunc(st.originX + st.dotsPerCmX * st.cmPerMinute * (j + 1) / 75);
                t.Segment(prev, cur, x0, x1);
                prev = cur;
                if (numbers && j % 150 == 60) t.Numbers(cur, x1);
                drawn = j + 1;
            }
        }
    }
    const double v = st.cmPerMinute;
    if (st.gridStyle == 0) {
        if (decimating) {
            // With 150 steps or fewer the loop never reached step 150, so the label at 6 cm is
            // added here.
            if (drawn > 0 && drawn <= 150) {
                Label(canvas, st, Trunc(st.stripStartSample + 450 / v + 0.5), 150, st.rangeEnd, false);
            }
        } else {
            const int s0 = st.stripStartSample;
            Label(canvas, st, s0, 0, s0, false);
            const int s1 = Trunc(s0 + 450 / v);
            Label(canvas, st, s1, 150, s1, false);
            // v * drawn / 3 is the drawn length in steps of 1/25 cm; a later label appears only
            // once the curve has passed the label before it.
            if (v * drawn / 3 > 150) {
                const int s2 = Trunc(s0 + 900 / v);
                Label(canvas, st, s2, 300, s2, false);
            }
            if (v * drawn / 3 > 300 && st.traceLengthCm >= 20) {
                const int s3 = Trunc(s0 + 1350 / v);
                Label(canvas, st, s3, 450, s3, false);
            }
        }
    } else {
        GridStyleLabels(canvas, st, decimating, drawn);
    }

    // Movement marks above the TOCO grid.
    if (canvas.IsPrinter()) canvas.SetPenWidth(2);
    canvas.SetFontSize(8);
    const bool afm = b.afmSummary.SampleCount != 0 && set.PrintAFM;
    int from = st.stripStartSample;
    for (int k = 0; k < steps; ++k) {
        const int end = Trunc(st.stripStartSample + 3.0 * (k + 1) / v + 0.5);
        unsigned flags = 0;
        // Flags of all samples in the step are combined, so a mark on a sample the thinned curve
        // skips still prints: at 1 cm/min each step covers three samples.
        for (int s = std::max(from, 0); s < end && !Stops(st, s); ++s) flags |= b.samples[s].markFlags;
        const double x = st.originX + st.dotsPerCmX * k / 25;
        if (flags & 0x90) {
            const int lo = st.preview ? -2 : -8, hi = st.preview ? 2 : 7;
            for (int d = lo; d <= hi; ++d) canvas.Line(Trunc(x + d), t.TocoY(108), Trunc(x + d), t.TocoY(103));
        }
        if ((flags & 0x40) && afm) {
            for (int d = 0; d <= 7; ++d) canvas.Line(Trunc(x + d), t.TocoY(118), Trunc(x + d), t.TocoY(113));
        }
        if (Stops(st, end)) break;
        from = end;
    }
}

QString RelativeTimeText(int r) {
    if (r < 3600) return QStringLiteral("%1分%2秒").arg(r / 60).arg(r % 60);
    return QStringLiteral("%1小时%2分%3秒").arg(r / 3600).arg((r / 60) % 60).arg(r % 60);
}

TTimeLabelText TimeLabelText(const TCtgStrip& st, const TTimeLabel& label, bool zeroBased) {
    const TPrintBuffers& b = PrintBuffers();
    const int events = std::min({PrintJob().eventCount, 1000, kPrintMaxEvents});
    long gap = 0;
    // The break relies on events sorted by sample. Only gaps up to the label's limit sample count.
    for (int i = 0; i < events; ++i) {
        if (static_cast<long long>(b.events[i].sample) > label.gapLimitSample) break;
        if (b.events[i].kind == 3) gap += b.events[i].gapSeconds;
    }
    // A sample lasts 0.8 s and a gap counts in full seconds: sample 75 after a 10 s gap is (300 +
    // 50) * 0.2 = 70 s.
    const double clockSeconds = (4.0 * label.sample + 5.0 * gap) * 0.2;
    const QDateTime clock =
        DateTimeToQDateTime(PrintJob().recordingStart).addMSecs(std::llround(clockSeconds * 1000.0));
    const int r = Trunc((4.0 * (label.sample - st.rangeStart) + 5.0 * gap) * 0.2 + 0.5);
    const int base = zeroBased ? st.fhrTopBpm : st.fhrTopBpm - st.fhrBottomBpm;
    TTimeLabelText out;
    if (st.simpleLayout) {
        out.y = Trunc(st.fhrTopY + st.fhrScale * (base + 105));
    } else if (st.sharedGrid) {
        out.y = Trunc(st.fhrTopY + st.fhrScale * (base + 5));
    } else {
        // Two areas and the 20 units between them, then 5 units of clearance.
        out.y = Trunc(st.fhrTopY + st.fhrScale * (2 * base + 25));
    }
    const int whole = Trunc(st.dotsPerCmX);
    const int x0 = st.originX + (label.step * whole) / 25;
    // Three steps to the left, to bring the arrow that opens the full text nearer the marked
    // position.
    const int x3 = st.originX + ((label.step - 3) * whole) / 25;
    if (st.timeStyle == 2) {
        out.x = x0;
        out.text = clock.toString(QStringLiteral("h:mm"));
    } else if (st.timeStyle == 0 && label.step % 300 != 0 && !label.forceFull) {
        out.x = st.simpleLayout ? x3 : x0;
        out.text = RelativeTimeText(r);
    } else {
        out.x = x3;
        out.text = QStringLiteral("↓") + clock.toString(QStringLiteral("yyyy-M-d h:mm:ss"));
    }
    return out;
}

void DrawTimeLabel(TPageCanvas& canvas, const TCtgStrip& strip, const TTimeLabel& label) {
    const TTimeLabelText t = TimeLabelText(strip, label, PrintSettings().ecgStripShown);
    canvas.TextOut(t.x, t.y, t.text);
}
