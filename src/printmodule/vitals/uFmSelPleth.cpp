/*
 * Describes the plethysmogram to the shared selection dialog, which gets this row of captions, ini
 * keys and preview rules and makes the page form through it.
 */
#include "uFmSelPleth.h"

#include "uFmPrnPleth.h"
#include "uPrintJob.h"

// Static, so the constructor can pass it before the base exists; built once, on the first call.
const TVitalSelectRow& TfrmSelPleth::Row() {
    static const TVitalSelectRow row = [] {
        TVitalSelectRow r;
        r.caption = QStringLiteral("血容积波选择");
        r.gainCaption = QStringLiteral("血容积波增益");
        r.section = "PrintPleth";
        r.gainKey = "PlethGain";
        r.speedKey = "PlethSpeed";
        r.extension = ".spo";
        r.samplesPerSecond = 60;
        // One second of samples.
        r.largeChange = 60;
        r.previewColour = Qt::red;
        r.previewRule = TVitalSelectRow::kAboveBottom;
        r.makePage = [](const TVitalPageArgs& a, TJobPrinter* p) -> std::unique_ptr<TPageForm> {
            return std::make_unique<TfrmPrnPleth>(a, p);
        };
        return r;
    }();
    return row;
}

TfrmSelPleth::TfrmSelPleth() : TVitalSelectDialog(Row(), PrintJob().plethHeader.fixedFile != 0) {}
