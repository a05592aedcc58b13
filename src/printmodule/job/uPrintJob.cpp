/*
 * Keeps the state of the current print job and the helpers the printouts share. The Take functions
 * copy the host's records into static storage, so later steps read the job and not the host's
 * memory. File paths are built from exeDir, which SetExeDirFromHost or a function calling it must
 * have set first, and PDF names also need PreparePDFFolder. The rest guards against nested jobs,
 * posts the PDF notification and finds the TOCO gain for a sample.
 */
#include "uPrintJob.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cstring>

#include "uCodePage.h"
#include "uIniFile.h"

namespace {

TPrintBuffers g_Buffers;
TPrintJobState g_Job;
bool g_JobRunning = false;

struct TPdfNotify {
    // QPointer turns null when the window is destroyed, which NotifyPDFDone relies on.
    QPointer<QObject> window;
    unsigned message = 0;
};
TPdfNotify& PdfNotify() {
    static TPdfNotify notify;
    return notify;
}

}  // namespace

TPrintBuffers& PrintBuffers() {
    return g_Buffers;
}
TPrintJobState& PrintJob() {
    return g_Job;
}

uint8_t SingleFhrAreaFor(const TPrintOptions& options, bool tripletExport) {
    // Only the combination of a triplet export and fetusMode 2 forces area 1; otherwise the host's
    // value passes through.
    return tripletExport && options.fetusMode == 2 ? 1 : options.singleFhrArea;
}

int ClipSampleCount(int count) {
    return std::clamp(count, 0, kPrintMaxSamples);
}
int ClipEventCount(int count) {
    return std::clamp(count, 0, kPrintMaxEvents);
}

void TakeJobRecords(const TPrintOptions& options, const TPrintPatientInfo& patient) {
    TPrintJobState& j = g_Job;
    j.jobOptions = options;
    // The clipped counts overwrite the copied ones, so readers of jobOptions get values that fit
    // the buffers. A negative count becomes 0.
    j.jobOptions.sampleCount = ClipSampleCount(options.sampleCount);
    j.jobOptions.eventCount = ClipEventCount(options.eventCount);
    j.jobPatient = patient;
    // The same record is kept a second time as raw bytes, which Header() reads. Both copies must
    // be set together or the printouts would disagree about the patient.
    std::memcpy(j.patientHeader, &patient, kPatientHeaderBytes);
    j.printLogo = options.printLogo != 0;
    j.eventCount = j.jobOptions.eventCount;
    j.ecgSampleLimit = options.ecgSampleLimit;
    j.textParentWindow = options.hostWindow;
    j.ecgGridColor1 = options.ecgGridColor1;
    j.ecgGridColor2 = options.ecgGridColor2;
    j.fhr1Colour = options.fhr1Colour;
    j.fhr2Colour = options.fhr2Colour;
    j.tocoColour = options.tocoColour;
    j.mhrColour = options.mhrColour;
    j.spo2Colour = options.spo2Colour;
    j.mprColour = options.mprColour;
    j.recordingStartValid = ParseRecordingStart(KV_FIELD_BYTES(patient, startDate),
                                                KV_FIELD_BYTES(patient, startTime), j.recordingStart);
    // An unreadable start leaves 0 here, so recordingStartValid has to be checked to tell it from
    // a real value.
    if (!j.recordingStartValid) j.recordingStart = 0;
}

void TakeVitalSignPatient(const TPrintPatientInfo& patient, bool printLogo) {
    g_Job.jobPatient = patient;
    std::memcpy(g_Job.patientHeader, &patient, kPatientHeaderBytes);
    g_Job.printLogo = printLogo;
    SetExeDirFromHost();
}

void TakeRespDataHeader(const void* header) {
    // The mode is read alone first, because it decides how many bytes of the caller's header may
    // be read.
    int32_t mode = 0;
    std::memcpy(&mode, header, sizeof mode);
    TRespDataHeader& copy = g_Job.respHeader;
    if (mode > 1) {
        std::memcpy(&copy, header, sizeof copy);
        return;
    }
    int32_t fields[3];
    std::memcpy(fields, header, sizeof fields);
    // The short form's second and third values move to the end: {1, 1, 0} becomes {1, 125, 5, 0,
    // 3, 1, 0}.
    copy = TRespDataHeader{fields[0], 125, 5, 0, 3, fields[1], fields[2]};
}

TPrintJobScope::TPrintJobScope() {
    if (g_JobRunning) return;
    g_JobRunning = m_Entered = true;
}
TPrintJobScope::~TPrintJobScope() {
    // Only the scope that set the flag clears it. A turned-away inner scope must leave the outer
    // job marked as running.
    if (m_Entered) g_JobRunning = false;
}
bool TPrintJobScope::Running() {
    return g_JobRunning;
}

std::string FieldBytes(const char* field, std::size_t width) {
    // A field filled to its full width has no terminator, so the search stops at width and the
    // whole field is used.
    const void* end = std::memchr(field, 0, width);
    return std::string(field, end ? static_cast<const char*>(end) - field : width);
}

QString FieldText(const char* field, std::size_t width) {
    return QString::fromStdString(CodePage::AnsiToUtf8(FieldBytes(field, width)));
}

std::string TrimBlanks(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

std::string SafeFileNamePart(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
        // The pair 0x81 0x5C is kept whole, while a 0x5C on its own becomes '_'. A lead byte at
        // the very end sees next = 0 and is not taken as a pair.
        if (c >= 0x81 && c <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
            ++i;  // a GBK character: its trail byte may be '\' and stays
            continue;
        }
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) out[i] = '_';
    }
    return out;
}

std::string RecordingFileStem(const TPrintPatientInfo& patient, bool trimDocNo) {
    std::string doc = KV_FIELD_BYTES(patient, docNo);
    if (trimDocNo) doc = TrimBlanks(doc);
    // There is no separator between the parts: document number "A/1" with checkNo 25 gives
    // "A_125".
    return SafeFileNamePart(doc + std::to_string(patient.checkNo));
}

std::string DataFilePath(const std::string& name) {
    return g_Job.exeDir + "/Dat32/Dat/" + name;
}

std::string AnalysisFilePath(const TPrintPatientInfo& patient) {
    // The number is left untrimmed here, unlike in PdfFileNameFor, so blanks in docNo stay part of
    // this file's name.
    return DataFilePath(RecordingFileStem(patient, false) + ".nns");
}

bool ParseRecordingStart(const std::string& date, const std::string& time, TDateTime& value) {
    static const QRegularExpression dateRe(
        QStringLiteral("^\\s*(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})\\s*$"));
    // The hour may have one digit but minutes and seconds need two: "9:05" matches, "9:5" does
    // not.
    static const QRegularExpression timeRe(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*$"));
    const auto d = dateRe.match(QString::fromStdString(date));
    const auto t = timeRe.match(QString::fromStdString(time));
    if (!d.hasMatch() || !t.hasMatch()) return false;
    const int y = d.captured(1).toInt(), mo = d.captured(2).toInt(), da = d.captured(3).toInt();
    const int h = t.captured(1).toInt(), mi = t.captured(2).toInt();
    const int s = t.captured(3).isEmpty() ? 0 : t.captured(3).toInt();
    // The patterns check only the digit counts; this rejects values such as February 30 or 24:00.
    // On failure value is left as it was.
    if (!QDate::isValid(y, mo, da) || h > 23 || mi > 59 || s > 59) return false;
    value = EncodeDateTime(y, mo, da, h, mi, s);
    return true;
}

std::string& HostProgramFolder() {
    static std::string folder;
    return folder;
}

void SetHostProgramFolder(const std::string& folder) {
    HostProgramFolder() = folder;
}

void SetExeDirFromHost() {
    // Paths are built by adding "/...", so trailing slashes are removed, except that a lone "/"
    // stays.
    std::string folder = HostProgramFolder().empty() ? ProgramFolder() : HostProgramFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    g_Job.exeDir = folder;
}

void PreparePDFFolder() {
    SetExeDirFromHost();
    const std::string parent = g_Job.exeDir + "/PDFFile";
    g_Job.pdfMonthDir = parent + "/" + QDate::currentDate().toString(QStringLiteral("yyyyMM")).toStdString();
    // Single-level creates; a failure shows later when the PDF cannot open.
    ::mkdir(parent.c_str(), 0755);
    ::mkdir(g_Job.pdfMonthDir.c_str(), 0755);
}

std::string PdfFileNameFor(const TPrintPatientInfo& patient, const std::string& suffix) {
    return g_Job.pdfMonthDir + "/" + RecordingFileStem(patient, true) + suffix + ".pdf";
}

void RegisterPdfNotification(QObject* window, unsigned message) {
    // There is one registration, so a new one replaces the last; a null window or message 0 turns
    // the notification off.
    PdfNotify().window = window;
    PdfNotify().message = message;
}

void NotifyPDFDone(int, int) {
    TPdfNotify& n = PdfNotify();
    if (!n.window || n.message == 0) return;
    // The event queue takes ownership of the event, so it is not deleted here.
    QCoreApplication::postEvent(n.window.data(), new QEvent(static_cast<QEvent::Type>(n.message)));
}

bool CopyLastPdfFileName(char* dest) {
    if (!dest) return false;
    const std::string& name = g_Job.lastPdfFileName;
    // dest must have room for PATH_MAX bytes; a longer name is cut to leave space for the
    // terminator.
    const std::size_t n = std::min<std::size_t>(name.size(), PATH_MAX - 1);
    std::memcpy(dest, name.data(), n);
    dest[n] = '\0';
    struct stat st {};
    // The name is copied in either case; the result says whether a file of that name exists now.
    return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

int ResolveTocoGain(const char* baseCode, int enable, uint32_t sample, const TPrintEvent* events, int count) {
    // Looking at up to three bytes shows whether the code is exactly two characters long. Anything
    // but "21", "22" or "23" gives 22, whatever the events say.
    if (!baseCode || strnlen(baseCode, 3) != 2 || baseCode[0] != '2' || baseCode[1] < '1' ||
        baseCode[1] > '3')
        return 22;
    int result = 20 + (baseCode[1] - '0');
    if (sample == 0 || enable == 0 || !events || count <= 0) return result;
    for (int i = 0; i < count; ++i) {
        // The early stop needs events in ascending sample order. With base "21", kind 23 at sample
        // 100 and kind 22 at 500, sample 300 gives 23.
        if (events[i].sample > sample) break;
        if (events[i].kind >= 21 && events[i].kind <= 23) result = events[i].kind;
    }
    return result;
}

void StoreBaseTocoGain(const char* baseCode, int) {
    // A code of any other length is stored as empty, which ResolveTocoGain answers with 22.
    g_Job.baseTocoGainCode = baseCode && strnlen(baseCode, 3) == 2 ? std::string(baseCode) : std::string();
}
