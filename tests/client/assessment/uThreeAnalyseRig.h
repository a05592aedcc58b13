#pragma once
// The three-category form on a hand-filled bed document: a 140 bpm trace
// with a steady tone, the patient and document rows, the templates in the
// program folder, the test renderer registered as "PrintFrxReport", a
// settable clock and the configuration the case asks for.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "uBedDocument.h"
#include "uCtgTraces.h"
#include "uFrmThreeAnalyse.h"
#include "uMessageBoxRecorder.h"

class TClientConfig;
class TTestReportRenderer;

struct TThreeAnalyseRig {
    // samples: the record's length; channels: FHR channels.
    explicit TThreeAnalyseRig(int samples, int channels = 1);
    ~TThreeAnalyseRig();

    // Makes the form, lets configure() set the configuration, binds the
    // record and shows the form (1600 x 1000).
    TFrmThreeAnalyse& Open(const std::function<void(TClientConfig&)>& configure = {});
    // Writes the record's samples again (after changing `record`).
    void Fill(int samples);
    TTestReportRenderer* Renderer() const;
    QString LastBoxText();
    // The x on the chart of a record sample (scroll position and paper speed 3).
    int XOf(int sample) const;
    // A y in the FHR area and one in the TOCO area.
    int FhrY() const;
    int TocoY() const;

    static void InstallTemplates();

    TMessageBoxRecorder boxes;
    TBedDocument doc{nullptr, nullptr, nullptr};
    kvtest::TCtgRecord record;
    std::unique_ptr<TFrmThreeAnalyse> form;
    std::int64_t now = 1000000;
};
