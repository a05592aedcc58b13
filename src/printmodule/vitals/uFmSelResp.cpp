/*
 * Describes the respiration wave with its three paper speeds to the shared selection dialog, whose
 * constructor receives the row.
 */
#include "uFmSelResp.h"

#include "uFmPrnResp.h"
#include "uPrintJob.h"

const TVitalSelectRow& TfrmSelResp::Row() {
    static const TVitalSelectRow row = [] {
        TVitalSelectRow r;
        r.caption = QStringLiteral("呼吸波选择");
        r.gainCaption = QStringLiteral("呼吸波增益");
        r.section = "PrintResp";
        r.gainKey = "RespGain";
        r.speedKey = "RespSpeed";
        r.speedRead = true;
        r.extension = ".ire";
        r.samplesPerSecond = 125;
        r.largeChange = 125;
        // One entry a speed, from 25 mm/s down. On A4, 4500 samples at 125 a second last 36 s, or
        // 900 mm at 25 mm/s: five strips of 18 cm. 3000 make 600 mm, four strips of 15 cm. Halving
        // the speed doubles the samples.
        const int a4[3] = {4500, 9000, 18000}, b5[3] = {3000, 6000, 12000};
        std::copy(a4, a4 + 3, r.samplesPerPageA4);
        std::copy(b5, b5 + 3, r.samplesPerPageB5);
        r.speedGroupCaption = QStringLiteral("呼吸波速度");
        r.speedGroupName = "GroupBoxECG250";
        r.speedRadioName[0] = "RadioButton250", r.speedRadioName[1] = "RadioButton125";
        r.speedRadioName[2] = "RadioButton625";
        r.speedRadioCaption[0] = QStringLiteral("25mm/S"),
        r.speedRadioCaption[1] = QStringLiteral("12.5mm/S");
        r.speedRadioCaption[2] = QStringLiteral("6.25mm/S");
        r.previewBytesPerPixel = 4;
        // Grows as the speed falls, in the same 1, 2, 4 ratio as the samples a page.
        r.previewStep[0] = 1, r.previewStep[1] = 2, r.previewStep[2] = 4;
        r.previewColour = Qt::blue;
        r.previewRule = TVitalSelectRow::kAboutMiddleBy15;
        r.makePage = [](const TVitalPageArgs& a, TJobPrinter* p) -> std::unique_ptr<TPageForm> {
            return std::make_unique<TfrmPrnResp>(a, p);
        };
        return r;
    }();
    return row;
}

TfrmSelResp::TfrmSelResp() : TVitalSelectDialog(Row(), PrintJob().respHeader.fixedFile != 0) {}
