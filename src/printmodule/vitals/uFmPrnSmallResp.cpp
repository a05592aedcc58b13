/*
 * Defines the page for 60-sample respiration data by a constant row alone, leaving all drawing to
 * the base page form.
 */
#include "uFmPrnSmallResp.h"

const TVitalPageRow& TfrmPrnSmallResp::Row() {
    static const TVitalPageRow row = [] {
        TVitalPageRow r;
        r.form.caption = QStringLiteral("呼吸波预览");
        r.form.printerTitle = QStringLiteral("呼吸波");
        r.form.pdfSuffix = "_Resp";
        r.title = QStringLiteral("   母  亲  呼  吸  波   ");
        r.samplesPerSecond = 60;
        r.yDivisor = 10;
        r.strip.headBytes = 16;
        r.strip.sign = -1;
        r.strip.colour = Qt::red;
        // 300 samples at 60 per second are 5 s; the divisor must match samplesPerSecond for labels
        // in seconds.
        r.strip.markEvery = 300;
        r.strip.labelDivisor = 60;
        r.strip.stopBeforeLastByte = true;
        return r;
    }();
    return row;
}

TfrmPrnSmallResp::TfrmPrnSmallResp(const TVitalPageArgs& args, TJobPrinter* printer)
    : TVitalPageForm(args, Row(), printer) {}
