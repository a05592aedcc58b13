/*
 * Decides sample by sample what the charts draw and builds their time texts. The functions keep no
 * state: scale, shifts and marks come in with each call, and the one side effect is the log line
 * for dropped analysis rows.
 */
#include "uChartRules.h"

#include <QDateTime>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "uLog.h"

namespace {
bool OnChartScale(int v, int top, int bottom) {
    return v >= bottom && v <= top;
}
}  // namespace

bool IsFhrSegmentValid(int channel, int prev, int cur, int fhrTop, int fhrBottom, int shift2, int shift3) {
    if (channel < 0 || channel > 2) return false;
    if (!OnChartScale(prev, fhrTop, fhrBottom) || !OnChartScale(cur, fhrTop, fhrBottom)) return false;
    if (channel > 0) {
        const int shift = channel == 1 ? shift2 : shift3;
        // With fhrBottom 50 and a shift of -20, a value of 60 lands on 40 and the segment is
        // dropped. Both ends move by the same shift, so the jump below can be measured on the raw
        // values.
        if (!OnChartScale(prev + shift, fhrTop, fhrBottom) || !OnChartScale(cur + shift, fhrTop, fhrBottom))
            return false;
    }
    return std::abs(prev - cur) <= 30;
}

bool IsChannelNumberCrowded(int fhr1, int fhr2, int fhr3, int shift2, int shift3, bool checkSecond,
                            bool checkThird) {
    // FHR1 is the unshifted reference: 140 against an FHR2 of 155 shifted by -20 compares 140 with
    // 135, which is crowded. A distance of exactly 10 is not.
    const int f2 = fhr2 + shift2;
    const int f3 = fhr3 + shift3;
    if (checkSecond && std::abs(fhr1 - f2) < 10) return true;
    return checkThird && (std::abs(fhr1 - f3) < 10 || std::abs(f2 - f3) < 10);
}

bool IsMovementAt(TByteChannelView marks, int a, int speedRange, std::uint8_t bits) {
    if (!marks.Base || a < 0 || a >= kChartMaxSamples) return false;
    const bool m0 = (marks[a] & bits) != 0;
    const bool m1 = (marks[a > 0 ? a - 1 : 0] & bits) != 0;
    const bool m2 = a >= 2 && (marks[a - 2] & bits) != 0;
    switch (speedRange) {
        case 1:
            return m0 || m1 || m2;
        case 2:
            // Each group of three samples has two places to show a mark, its first and its last. A
            // mark on the middle one, say sample 4, is reported at sample 5.
            return (a % 3 == 0 && m0) || (a % 3 == 2 && (m0 || m1));
        default:
            return m0;
    }
}

QString ChartClockText(TDateTime base, double minutes, bool withDate) {
    const QDateTime time = DateTimeToQDateTime(base).addMSecs(std::llround(minutes * 60000.0));
    return time.toString(withDate ? QStringLiteral("yyyy-MM-dd hh:mm") : QStringLiteral("h:mm"));
}

QString ChartElapsedText(float minutes, const QString& minuteText, const QString& secondText) {
    const int whole = static_cast<int>(minutes);
    // Hundredths of a minute become seconds, multiplying before dividing so the integer division
    // keeps them: 12.5 gives 50 * 60 / 100 = 30.
    const int seconds = static_cast<int>(minutes * 100.0f) % 100 * 60 / 100;
    return QString::number(whole) + minuteText + QString::number(seconds) + secondText;
}

std::vector<TChartAnalyseEvent> ValidChartAnalyseEvents(const std::vector<TChartAnalyseEvent>& rows,
                                                        const char* tag) {
    std::vector<TChartAnalyseEvent> valid;
    valid.reserve(rows.size());
    int skipped = 0;
    for (const TChartAnalyseEvent& row : rows) {
        if (IsChartMarkPlace(row.FhrNo, row.DocPos))
            valid.push_back(row);
        else
            ++skipped;
    }
    if (skipped > 0)
        KV_LOG_WARN(tag, "%d analysis event rows skipped: fhr_no outside 1..3 or doc_pos outside 0..215999",
                    skipped);
    return valid;
}
