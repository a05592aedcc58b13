#pragma once
// The scoring form on a hand-filled bed document: synthetic CTG of the
// analysis tests copied into the record, the patient and document rows, the
// scoring tables and report template in the program folder, the test
// renderer registered as "PrintFrxReport" and a settable clock.
#include <QString>
#include <cstdint>
#include <memory>

#include "uBedDocument.h"
#include "uCtgTraces.h"
#include "uFrmBaseAnalyse.h"
#include "uMessageBoxRecorder.h"

class TTestReportRenderer;

struct TBaseAnalyseRig {
    // samples: the record's length; channels: FHR channels (0 = none).
    explicit TBaseAnalyseRig(int samples, int channels = 1, bool withRenderer = true);
    ~TBaseAnalyseRig();

    // Copies the synthetic record into the bed document (samples written).
    void Fill(const kvtest::TCtgRecord& record, int samples);
    // Makes and shows the form (1600 x 1000) and waits for its first layout.
    TFrmBaseAnalyse& Open();
    TTestReportRenderer* Renderer() const;
    QString LastBoxText();
    void Advance(int ms) { now += ms; }

    // Puts the shipped tables and template into the program folder.
    static void InstallAssessmentFiles();

    TMessageBoxRecorder boxes;
    TBedDocument doc{nullptr, nullptr, nullptr};
    kvtest::TCtgRecord record;
    std::unique_ptr<TFrmBaseAnalyse> form;
    std::int64_t now = 1000000;
};
