/*
 * Defines the plethysmogram page purely by its constant row; the base page form does the drawing.
 */
#include "uFmPrnPleth.h"

const TVitalPageRow& TfrmPrnPleth::Row() {
    static const TVitalPageRow row = [] {
        TVitalPageRow r;
        r.form.caption = QStringLiteral("血容积波预览");
        r.form.printerTitle = QStringLiteral("血压容积波");
        r.form.pdfSuffix = "_Pleth";
        r.fontName = QStringLiteral("宋体");
        r.title = QStringLiteral("  母 亲 血 容 积 波    ");
        r.samplesPerSecond = 60;
        r.yDivisor = 10;
        r.strip.baseCm = 4;
        r.strip.sign = -1;
        // The band reaches from the base line at 4 cm to 4 cm on one side of it only.
        r.strip.lowCm = -4, r.strip.highCm = 0;
        r.strip.colour = Qt::red;
        // 300 samples at 60 per second are 5 s, and the divisor turns sample 300 into label 5.
        r.strip.markEvery = 300;
        r.strip.labelDivisor = 60;
        r.strip.stopBeforeLastByte = true;
        return r;
    }();
    return row;
}

TfrmPrnPleth::TfrmPrnPleth(const TVitalPageArgs& args, TJobPrinter* printer)
    : TVitalPageForm(args, Row(), printer) {}
