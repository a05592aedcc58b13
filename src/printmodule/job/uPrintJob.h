#pragma once

// The state of one print job: what the host handed over, copied into the
// module, and the helpers every printout shares (file names, the PDF
// folder and its notification, the TOCO gain in force).

#include <QString>
#include <cstdint>
#include <string>

#include "uDateTime.h"
#include "uPrintModuleApi.h"

class QObject;

// The module's copy of one recording, in static storage.
struct TPrintBuffers {
    TPrintSample samples[kPrintMaxSamples];
    uint8_t fhr2[kPrintMaxSamples];
    uint8_t fhr3[kPrintMaxSamples];
    TPrintEvent events[kPrintMaxEvents];
    TPrintMaternal maternal[kPrintMaxSamples];
    int8_t afmCurve[kPrintMaxSamples];
    TAFMSummary afmSummary;
    TAFMPeak afmTable[kAFMTableEntries];
};
TPrintBuffers& PrintBuffers();

inline constexpr int kPatientHeaderBytes = 902;

struct TPrintJobState {
    TPrintOptions jobOptions{};
    TPrintPatientInfo jobPatient{};
    uint8_t patientHeader[kPatientHeaderBytes]{};  // laid out like TPrintPatientInfo
    int eventCount = 0;
    bool printLogo = false;
    std::string exeDir;       // without a trailing '/'
    std::string pdfMonthDir;  // exeDir/PDFFile/yyyymm
    std::string lastPdfFileName;
    int ecgSampleLimit = 0;
    int ecgGridColor1 = 0, ecgGridColor2 = 0;
    int fhr1Colour = 0, fhr2Colour = 0, tocoColour = 0, mhrColour = 0, spo2Colour = 0, mprColour = 0;
    int textParentWindow = 0;
    std::string baseTocoGainCode;
    // The patient comment in two lines as the page form wrapped it (GBK).
    std::string commentLine1, commentLine2;
    // The FHR range the simple pages draw, set by their page form.
    int DefaultFhrTop = 0, DefaultFhrBottom = 0;
    // The recording's start from startDate and startTime, parsed once per job.
    TDateTime recordingStart = 0;
    bool recordingStartValid = false;
    // "(胎心率分离)", "(胎心率不分离)" or empty, as the last CTG print left it;
    // the vital-sign pages print it after their paper speed.
    QString fhrSeparationText;
    // The vital-sign jobs' data headers as the exports copied them, and the
    // respiration paper speed (0 25, 1 12.5, 2 6.25 mm/s) dialog and page share.
    TRespDataHeader respHeader{};
    TPlethDataHeader plethHeader{};
    int respSpeedIndex = 2;

    const TPrintPatientInfo& Header() const { return *reinterpret_cast<const TPrintPatientInfo*>(patientHeader); }
};
TPrintJobState& PrintJob();

// Copies the host's records into the job (both patient copies, the option
// copies) and parses the recording's start.
void TakeJobRecords(const TPrintOptions& options, const TPrintPatientInfo& patient);

// What every vital-sign export copies first: the patient record into both
// copies, the logo flag, and exeDir from the host program.
void TakeVitalSignPatient(const TPrintPatientInfo& patient, bool printLogo);
// The respiration header into respHeader: the full 28 bytes for modes above
// 1; for modes 0 and 1 the host passes only mode, logo flag and fixed-file
// flag (12 bytes), and the fields between read 125, 5, 0, 3.
void TakeRespDataHeader(const void* header);

// The singleFhrArea a CTG export hands the dialog: the triplet export
// draws triplets in one area; the options record stays as it is.
uint8_t SingleFhrAreaFor(const TPrintOptions& options, bool tripletExport);

// Clipped to the buffers' capacity: hosts' counts reach fixed buffers.
int ClipSampleCount(int count);
int ClipEventCount(int count);

// One printing job at a time: a printing export called while one runs
// (a host timer during the modal dialog) is turned away.
class TPrintJobScope {
public:
    TPrintJobScope();
    ~TPrintJobScope();
    TPrintJobScope(const TPrintJobScope&) = delete;
    TPrintJobScope& operator=(const TPrintJobScope&) = delete;
    bool Entered() const { return m_Entered; }
    static bool Running();

private:
    bool m_Entered = false;
};

// Texts of the records: the bytes up to the terminator or the field's
// width, and the same decoded from the code page for display.
std::string FieldBytes(const char* field, std::size_t width);
QString FieldText(const char* field, std::size_t width);
#define KV_FIELD_BYTES(record, field) FieldBytes((record).field, sizeof((record).field))
#define KV_FIELD_TEXT(record, field) FieldText((record).field, sizeof((record).field))
std::string TrimBlanks(const std::string& text);

// A document number made safe for a file name: '/', '\' and control
// characters become '_' (the bytes of a two-byte GBK character are kept).
std::string SafeFileNamePart(const std::string& text);
// docNo (trimmed or as stored) followed by checkNo, made safe.
std::string RecordingFileStem(const TPrintPatientInfo& patient, bool trimDocNo);
// exeDir/Dat32/Dat/<name>
std::string DataFilePath(const std::string& name);
// The recording's analysis result: its document number as stored.
std::string AnalysisFilePath(const TPrintPatientInfo& patient);

// "yyyy-M-d" (with '-', '/' or '.') and "H:mm:ss" or "H:mm".
bool ParseRecordingStart(const std::string& date, const std::string& time, TDateTime& value);

// exeDir from the host program; exeDir/PDFFile and its month folder made.
void PreparePDFFolder();
// exeDir from the host program only.
void SetExeDirFromHost();
// The host program's folder; empty (the default) means the running
// program's. Lets a test give each case a folder of its own.
void SetHostProgramFolder(const std::string& folder);
// The name of the PDF of this job: pdfMonthDir/<docNo><checkNo><suffix>.pdf.
std::string PdfFileNameFor(const TPrintPatientInfo& patient, const std::string& suffix);

// The host's PDF notification: a QEvent of the registered type posted to
// the host object while it lives.
void RegisterPdfNotification(QObject* window, unsigned message);
void NotifyPDFDone(int wParam = 0, int lParam = 0);
bool CopyLastPdfFileName(char* dest);

int ResolveTocoGain(const char* baseCode, int enable, uint32_t sample, const TPrintEvent* events, int count);
void StoreBaseTocoGain(const char* baseCode, int enable);
