// The exported functions of the print module, found by name by the host.
// They run on the host's QApplication; each printing job builds its
// dialog, runs it and deletes it before returning.
#include <QApplication>
#include <QPushButton>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>

#include "uAfmCurve.h"
#include "uEcgData.h"
#include "uNibpData.h"
#include "uFmSelCTG.h"
#include "uFmSelECG.h"
#include "uFmSelNIBP.h"
#include "uFmSelPleth.h"
#include "uFmSelResp.h"
#include "uFmSelSmallResp.h"
#include "uPrintJob.h"
#include "uPrintModuleApi.h"

// C linkage keeps the plain function name that the host looks up, and default visibility keeps the
// symbol exported even when the module is built with hidden symbols.
#define TRACEPRESS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The cast gives null both when no application object exists and when it is a plain
// QCoreApplication, which cannot show widgets. The callers then return without starting a job.
bool HostApplicationRunning(const char* what) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    std::fprintf(stderr, "Tracepress: %s needs the host's QApplication; nothing done\n", what);
    return false;
}

// Builds the dialog without a parent, so the returned pointer is its sole owner, and loads the
// recording before anyone can show it or print from it. singleFhrArea is a separate argument
// because the interactive and the quick path choose it differently.
std::unique_ptr<TfrmSelCTG> BuildCtgDialog(const TPrintSample* samples, const uint8_t* fhr2, const uint8_t* fhr3,
                                           const TPrintEvent* events, const TPrintMaternal* maternal,
                                           const TPrintOptions& o, const TPrintPatientInfo& patient,
                                           uint8_t singleFhrArea) {
    auto dialog = std::make_unique<TfrmSelCTG>(nullptr, patient, o, o.fhrScale50, singleFhrArea, o.analysisAllowed,
                                               o.shadeFhrBand, o.fetusMode);
    dialog->LoadRecording(samples, fhr2, fhr3, events, maternal);
    return dialog;
}

// Runs the interactive CTG dialog and returns when it is closed.
void ShowCtgDialog(const char* what, const TPrintSample* samples, const uint8_t* fhr2, const uint8_t* fhr3,
                   const TPrintEvent* events, const TPrintMaternal* maternal, const TPrintOptions* options,
                   const TPrintPatientInfo* patient, bool tripletsInOneArea) {
    // The pointers are tested first, so the message about the application appears just for calls
    // that are otherwise complete. The second and third channels are not tested: the exports
    // without a third channel pass null for it.
    if (!samples || !options || !patient || !HostApplicationRunning(what)) return;
    // Declared before the dialog, so it is destroyed after it and the job is still held while the
    // dialog cleans up.
    TPrintJobScope job;
    if (!job.Entered()) return;  // a job runs already: it stays untouched
    ClearNibpUnlessGiven();
    // The Trd export passes true here, the plain one false; the helper decides from that and the
    // options.
    const uint8_t single = SingleFhrAreaFor(*options, tripletsInOneArea);
    auto dialog = BuildCtgDialog(samples, fhr2, fhr3, events, maternal, *options, *patient, single);
    dialog->setWindowState(dialog->windowState() | Qt::WindowMaximized);
    dialog->exec();
}

// Prints a range without running the dialog: the dialog is built as a holder of the recording and
// settings, and its print handler is called directly. The checks and the job scope work as in
// ShowCtgDialog, but the single-area setting is taken straight from the options.
void QuickCtgJob(const char* what, const TPrintSample* samples, const uint8_t* fhr2, const uint8_t* fhr3,
                 const TPrintEvent* events, const TPrintMaternal* maternal, const TPrintOptions* options,
                 const TPrintPatientInfo* patient, int startSample, int minutes) {
    if (!samples || !options || !patient || !HostApplicationRunning(what)) return;
    TPrintJobScope job;
    if (!job.Entered()) return;
    ClearNibpUnlessGiven();
    auto dialog = BuildCtgDialog(samples, fhr2, fhr3, events, maternal, *options, *patient, options->singleFhrArea);
    // The range must be in place before the print handler runs on the next line.
    dialog->SetQuickRange(startSample, minutes);
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
}

// The waveform exports make the host's folder the current directory and
// leave it so.
void EnterHostFolder() {
    // A failed change is reported and the job goes on with the old folder current. The current
    // directory belongs to the whole process, so the host's own relative paths are affected too.
    if (::chdir(PrintJob().exeDir.c_str()) != 0)
        std::fprintf(stderr, "Tracepress: cannot enter %s\n", PrintJob().exeDir.c_str());
}

// Shows a dialog that takes no arguments, so callers must store the patient and the header data
// before calling. The dialog is gone when this returns, which is still inside the caller's job
// scope.
template <class TDialog>
void ShowVitalSignDialog() {
    TDialog dialog;
    dialog.exec();
}

}  // namespace

TRACEPRESS_EXPORT bool GetPDFFileName(char* dest) { return CopyLastPdfFileName(dest); }

// A cast from void* neither checks nor adjusts the address, so the host must pass a pointer to the
// QObject itself.
TRACEPRESS_EXPORT void ProcessPDFFileMsg(void* window, unsigned message) {
    RegisterPdfNotification(static_cast<QObject*>(window), message);
}

// For one or two channels: the third is passed as null and the triplet flag as false.
TRACEPRESS_EXPORT void ReportModelShow(const TPrintSample* samples, const uint8_t* fhr2, const TPrintEvent* events,
                                       const TPrintMaternal* maternal, const TPrintOptions* options,
                                       const TPrintPatientInfo* patient) {
    ShowCtgDialog("ReportModelShow", samples, fhr2, nullptr, events, maternal, options, patient, false);
}

TRACEPRESS_EXPORT void ReportModelShowTrd(const TPrintSample* samples, const uint8_t* fhr2, const uint8_t* fhr3,
                                          const TPrintEvent* events, const TPrintMaternal* maternal,
                                          const TPrintOptions* options, const TPrintPatientInfo* patient) {
    ShowCtgDialog("ReportModelShowTrd", samples, fhr2, fhr3, events, maternal, options, patient, true);
}

TRACEPRESS_EXPORT void ReportModelShowForQuick(const TPrintSample* samples, const uint8_t* fhr2,
                                               const TPrintEvent* events, const TPrintMaternal* maternal,
                                               const TPrintOptions* options, const TPrintPatientInfo* patient,
                                               int startSample, int minutes) {
    QuickCtgJob("ReportModelShowForQuick", samples, fhr2, nullptr, events, maternal, options, patient, startSample,
                minutes);
}

TRACEPRESS_EXPORT void ReportModelShowForQuickTrd(const TPrintSample* samples, const uint8_t* fhr2,
                                                  const uint8_t* fhr3, const TPrintEvent* events,
                                                  const TPrintMaternal* maternal, const TPrintOptions* options,
                                                  const TPrintPatientInfo* patient, int startSample,
                                                  int minutes) {
    QuickCtgJob("ReportModelShowForQuickTrd", samples, fhr2, fhr3, events, maternal, options, patient, startSample,
                minutes);
}

// This and the next exports up to GetAFM open no dialog, so they ask for neither a QApplication
// nor a job scope.
TRACEPRESS_EXPORT int GetTocoGain(const char* baseCode, int enable, uint32_t sample, const TPrintEvent* events,
                                  int count) {
    return ResolveTocoGain(baseCode, enable, sample, events, ClipEventCount(count));
}

TRACEPRESS_EXPORT void SetBaseTocoGain(const char* baseCode, int enable) { StoreBaseTocoGain(baseCode, enable); }

TRACEPRESS_EXPORT int CheckECGMode(const void* data, int length) { return ClassifyECGData(data, length); }

TRACEPRESS_EXPORT bool GetAFM(int8_t* curve, void* summary, void* table, TPrintSample* samples, int length,
                              int writeBack) {
    // curve and summary are required; table and samples are passed on as they come. The length is
    // capped at kPrintMaxSamples in the call below.
    if (!curve || !summary) return false;
    return ComputeAFM(curve, static_cast<TAFMSummary*>(summary), static_cast<TAFMPeak*>(table), samples,
                      std::min(length, kPrintMaxSamples), writeBack);
}

// The result is 0 whether the dialog was shown or the call was refused, so the host cannot tell
// the two apart from it.
TRACEPRESS_EXPORT int PrintPlethCurve(const TPrintPatientInfo* patient, const TPlethDataHeader* header) {
    if (!patient || !header || !HostApplicationRunning("PrintPlethCurve")) return 0;
    TPrintJobScope job;
    if (!job.Entered()) return 0;
    TakeVitalSignPatient(*patient, header->printLogo != 0);
    // Stored in the job before the dialog is built, as the dialog is given no arguments.
    PrintJob().plethHeader = *header;
    EnterHostFolder();
    ShowVitalSignDialog<TfrmSelPleth>();
    return 0;
}

TRACEPRESS_EXPORT int PrintRespCurve(const TPrintPatientInfo* patient, const TRespDataHeader* header) {
    if (!patient || !header || !HostApplicationRunning("PrintRespCurve")) return 0;
    TPrintJobScope job;
    if (!job.Entered()) return 0;
    TakeRespDataHeader(header);
    // From here on the job's stored header is read and not the host's; its mode picks the small
    // dialog for 2 and the normal one for any other value.
    const TRespDataHeader& copy = PrintJob().respHeader;
    TakeVitalSignPatient(*patient, copy.printLogo != 0);
    EnterHostFolder();
    if (copy.mode == 2)
        ShowVitalSignDialog<TfrmSelSmallResp>();
    else
        ShowVitalSignDialog<TfrmSelResp>();
    return 0;
}

TRACEPRESS_EXPORT void SetNIBPData(const TPrintPatientInfo* patient, const TNIBPDataHeader* header,
                                   TNIBPResult* results, const TNIBPMeasure* measures) {
    // The data is taken before the application check and outside the job scope, so this step runs
    // even when no dialog can be shown or another job is under way. Its result says whether a
    // dialog is wanted.
    const bool showDialog = TakeNIBPData(patient, header, results, measures);
    if (!showDialog || !HostApplicationRunning("SetNIBPData")) return;
    TPrintJobScope job;
    if (!job.Entered()) return;
    ShowVitalSignDialog<TfrmSelNIBP>();
}

TRACEPRESS_EXPORT int PrintOnlyECGCurve(const TPrintPatientInfo* patient, const TECGDataHeader* header) {
    if (!patient || !header || !HostApplicationRunning("PrintOnlyECGCurve")) return 0;
    TPrintJobScope job;
    if (!job.Entered()) return 0;
    TECGDataHeader& copy = ecgHeader();
    // A reference to the shared header: filling it here is what hands the data to the dialog,
    // which is built without arguments.
    if (header->layout > 1) {
        copy = *header;
    } else {
        // The short form: the host passes 24 bytes.
        copy = TECGDataHeader{};
        // Copies just the fields before ecgChannel, as reading a whole structure would run past
        // the end of the host's short block. The assignment above resets the remaining fields
        // first, so none keeps a value from an earlier job.
        std::memcpy(&copy, header, offsetof(TECGDataHeader, ecgChannel));
    }
    // Reading printLogo from the copy keeps clear of bytes that the short form does not supply.
    TakeVitalSignPatient(*patient, copy.printLogo != 0);
    EnterHostFolder();
    ShowVitalSignDialog<TfrmSelECG>();
    return 0;
}
