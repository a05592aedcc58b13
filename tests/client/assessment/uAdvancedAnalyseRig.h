#pragma once
// The expert analysis form on a hand-filled bed document: the synthetic CTG
// of the analysis tests (through the scoring form's rig, which fills the
// record and keeps the message boxes and the clock), the patient and
// document rows that the report prints.
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

#include "uBaseAnalyseFormRig.h"
#include "uFrmAdvancedAnalyse.h"
#include "uPdfReadBack.h"

struct TAdvancedAnalyseRig {
    // samples: the record's length; channels: FHR channels.
    explicit TAdvancedAnalyseRig(int samples, int channels = 1);
    ~TAdvancedAnalyseRig();

    TBedDocument& Doc() { return base.doc; }
    kvtest::TCtgRecord& Record() { return base.record; }
    void Fill(int samples) { base.Fill(base.record, samples); }
    // Makes the form (1600 x 1000) and binds the record, which analyses it.
    TFrmAdvancedAnalyse& Open();
    // Scrolls to position and presses "分析".
    void AnalyseAt(int position);
    QString LastBoxText() { return base.LastBoxText(); }
    void Advance(int ms) { base.Advance(ms); }
    // One field of the current patient or document row.
    void SetPatient(const char* field, const QVariant& value);
    void SetDocument(const char* field, const QVariant& value);

    TBaseAnalyseRig base;
    std::unique_ptr<TFrmAdvancedAnalyse> form;
};

int PixelsPerCm(int dpi);
