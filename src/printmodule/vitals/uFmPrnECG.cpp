/*
 * Supplies what sets the ECG page apart from the other vital pages: a constant row of texts,
 * speeds and strip settings, and overrides that depend on the recording. The overrides read the
 * shared ECG header and print settings at each call, so the header must describe the chosen file
 * before a page is laid out. StripStyle joins the two, completing the row's strip with the data
 * kind, rate and mark spacing.
 */
#include "uFmPrnECG.h"

#include <algorithm>

#include "uEcgData.h"
#include "uPrintSettings.h"

const TVitalPageRow& TfrmPrnECG::Row() {
    static const TVitalPageRow row = [] {
        TVitalPageRow r;
        r.form.caption = QStringLiteral("心电图预览");
        r.form.printerTitle = QStringLiteral("心电图");
        r.form.pdfSuffix = "_ECG";
        r.title = QStringLiteral("    母 亲 心 电 图    ");
        const double speeds[5] = {100, 50, 25, 12.5, 9};
        const char* texts[5] = {"100毫米/秒", "50毫米/秒", "25毫米/秒", "12.5毫米/秒", "9毫米/秒"};
        std::copy(speeds, speeds + 5, r.speedMmPerSecond);
        std::copy(texts, texts + 5, r.speedText);
        r.strip.colour = QColor(0, 128, 0);
        r.strip.gridCm = 0.1;
        r.strip.gridRows = 41;
        r.strip.snapGridToFive = true;
        r.strip.gapOutsideBand = true;
        return r;
    }();
    return row;
}

TfrmPrnECG::TfrmPrnECG(const TVitalPageArgs& args, TJobPrinter* printer) : TVitalPageForm(args, Row(), printer) {}

int TfrmPrnECG::SpeedIndex() const {
    // Keeps a stored index inside the five-entry speed tables of the row.
    return std::clamp(PrintSettings().ECGSpeed, 0, 4);
}

int TfrmPrnECG::SamplesPerSecond() const {
    const int rate = ecgHeader().sampleRate;
    // A missing rate counts as 500, so labelDivisor in StripStyle is never zero.
    return rate > 0 ? rate : 500;
}

double TfrmPrnECG::YFactor(double dotsPerCmY) const {
    const double k = m_Gain * dotsPerCmY * 0.00232;
    // With gain 10 and 40 dots per cm a sample unit is 0.928 dots high, or 0.058 in layout 3.
    return ecgHeader().layout == 3 ? k / 16 : k;
}

int TfrmPrnECG::MarkSpacing() const {
    const int rate = SamplesPerSecond();
    if (ecgHeader().dataKind == kEcgOldLayout) return 3 * rate;
    // At 12.5 mm/s one second is only 12.5 mm wide, so marks come every 500 samples, 25 mm apart.
    if (rate == 250 && SpeedIndex() == 3) return 2 * rate;
    return rate;
}

TWaveStripStyle TfrmPrnECG::StripStyle() const {
    // Works on a copy; the static row is shared by all ECG pages.
    TWaveStripStyle s = Row().strip;
    switch (ecgHeader().dataKind) {
        case kEcgHeaded:
            s.format = TWaveStripStyle::kInt16;
            s.headBytes = 16;
            break;
        case kEcgHeaderless:
            s.format = TWaveStripStyle::kInt16;
            s.sampleOffset = 28;
            break;
        case kEcgOldLayout:
            s.format = TWaveStripStyle::kSignMagnitudeByte;
            s.headBytes = 4;
            break;
        default:
            s.format = TWaveStripStyle::kNoSamples;
            break;
    }
    s.sign = ecgHeader().layout == 3 ? -1 : 1;
    s.markEvery = MarkSpacing();
    s.labelDivisor = SamplesPerSecond();
    s.markFromSecond = SamplesPerSecond() == 500;
    return s;
}
