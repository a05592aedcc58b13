/*
 * Describes the small-data respiration wave to the shared selection dialog through one row, built
 * on first use.
 */
#include "uFmSelSmallResp.h"

#include "uFmPrnSmallResp.h"
#include "uPrintJob.h"

const TVitalSelectRow& TfrmSelSmallResp::Row() {
    static const TVitalSelectRow row = [] {
        TVitalSelectRow r;
        r.caption = QStringLiteral("呼吸波选择");
        r.gainCaption = QStringLiteral("呼吸波增益");
        // Same section and gain key as TfrmSelResp, so both dialogs name one stored gain; renaming
        // either here would part them.
        r.section = "PrintResp";
        r.gainKey = "RespGain";  // RespSpeed stays as the standard dialog left it
        r.extension = ".rsp";
        r.headBytes = 16;
        r.samplesPerSecond = 60;
        // One second of samples, like samplesPerSecond above.
        r.largeChange = 60;
        r.previewColour = Qt::red;
        r.previewRule = TVitalSelectRow::kAboutMiddleBy10;
        r.makePage = [](const TVitalPageArgs& a, TJobPrinter* p) -> std::unique_ptr<TPageForm> {
            return std::make_unique<TfrmPrnSmallResp>(a, p);
        };
        return r;
    }();
    return row;
}

TfrmSelSmallResp::TfrmSelSmallResp() : TVitalSelectDialog(Row(), PrintJob().respHeader.fixedFile != 0) {}
