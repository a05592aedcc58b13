/*
 * Defines the respiration page by a constant row alone, with three selectable paper speeds; the
 * base page form does the drawing.
 */
#include "uFmPrnResp.h"

const TVitalPageRow& TfrmPrnResp::Row() {
    static const TVitalPageRow row = [] {
        TVitalPageRow r;
        r.form.caption = QStringLiteral("呼吸波预览");
        r.form.printerTitle = QStringLiteral("呼吸波");
        r.form.pdfSuffix = "_Resp";
        r.fontName = QStringLiteral("宋体");
        r.title = QStringLiteral("    母 亲 呼 吸 波    ");
        r.samplesPerSecond = 125;
        r.speedMmPerSecond[0] = 25, r.speedMmPerSecond[1] = 12.5, r.speedMmPerSecond[2] = 6.25;
        r.speedText[0] = "25毫米/秒", r.speedText[1] = "12.5毫米/秒", r.speedText[2] = "6.25毫米/秒";
        r.speedFromModule = true;
        r.yDivisor = 15;
        r.strip.colour = Qt::blue;
        // 375 samples at 125 per second are 3 s, so marks stand 75, 37.5 or 18.75 mm apart at the
        // three speeds.
        r.strip.markEvery = 375;
        r.strip.labelDivisor = 125;
        return r;
    }();
    return row;
}

TfrmPrnResp::TfrmPrnResp(const TVitalPageArgs& args, TJobPrinter* printer)
    : TVitalPageForm(args, Row(), printer) {}
