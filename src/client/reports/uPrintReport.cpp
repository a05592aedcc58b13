/*
 * Converts one bed document and the client settings into the fixed C structures of the print
 * module and passes them to its dialog function. ShowReportModel runs Fill first, then looks up
 * the exported function and calls it with pointers into this object's own buffers. Fill decides
 * whether the record counts as twins before anything else, because the options and the choice of
 * arguments depend on it. The header texts are built ahead of the patient record, which takes a
 * copy of them. Text goes through CopyAnsiField, so each text field ends in a zero byte.
 */
#include "uPrintReport.h"

#include <dlfcn.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uCodePage.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uRecordDates.h"

namespace {

const char* const kBridgeTag = "TPrintReport";

// A missing or closed dataset, an empty one, an unknown field and a null value all give an empty
// string, so FillPatient needs no checks of its own.
QString BridgeFieldText(TClientDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Gives 0 in the same cases in which BridgeFieldText gives an empty string.
int BridgeFieldInt(TClientDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return 0;
    TField* f = ds->FindField(QString::fromLatin1(name));
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// Writes the low byte first whatever the machine's byte order, and needs no alignment at the
// target. For example 438 (0x1B6) becomes B6 01 00 00.
void BridgePutInt32(std::uint8_t* at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void CopyAnsiField(char* field, std::size_t size, const QString& text) {
    std::memset(field, 0, size);
    // Must come before the subtraction below: size is unsigned, so 0 - 1 would wrap to a huge
    // limit.
    if (size == 0) return;
    int replaced = 0;
    // One byte is held back for the terminating zero, so a 30-byte field takes at most 29 bytes of
    // text. The zero itself comes from the memset above.
    const std::string ansi = CodePage::Utf8ToAnsi(text.toStdString(), size - 1, &replaced);
    std::memcpy(field, ansi.data(), std::min(ansi.size(), size - 1));
}

// The buffers get their full size here and are only overwritten later, so the pointers handed out
// by Samples() and Fhr2() stay valid for the object's life.
TPrintReport::TPrintReport(const TClientConfig& config, TBaseForm* owner)
    : m_Config(config),
      m_Owner(owner),
      m_Samples(kSamples),
      m_Fhr2(kSamples),
      m_Events(static_cast<size_t>(kPrintMaxEvents)) {}

TPrintReport::~TPrintReport() = default;

QString TPrintReport::ModulePath() {
    const QString beside = QDir(ClientProgramFolder()).filePath(QString::fromLatin1(kModuleFile));
    // dlopen searches the loader's library paths only for a name without a slash; the absolute
    // path bypasses that search.
    return QFileInfo::exists(beside) ? QFileInfo(beside).absoluteFilePath() : QString::fromLatin1(kModuleFile);
}

TReportModelShow TPrintReport::ReportModelShowFunction() {
    // Loaded once and kept: the module's dialogs and settings live as long as
    // the client. A module that is missing or lacks the export is tried
    // again at the next print command.
    static TReportModelShow function = nullptr;
    if (function) return function;
    const QString path = ModulePath();
    // RTLD_NOW resolves the module's functions at once, so a missing dependency fails here with a
    // message instead of in the middle of a later call. RTLD_LOCAL keeps its symbols from being
    // used by libraries loaded afterwards.
    void* module = ::dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        KV_LOG_ERROR(kBridgeTag, "the print module %s cannot be loaded: %s", path.toUtf8().constData(), ::dlerror());
        return nullptr;
    }
    function = reinterpret_cast<TReportModelShow>(::dlsym(module, "ReportModelShow"));
    if (!function) {
        KV_LOG_ERROR(kBridgeTag, "the print module %s has no ReportModelShow", path.toUtf8().constData());
        ::dlclose(module);
    }
    return function;
}

// Packs three texts at fixed offsets: 204 bytes at 0, 30 at 204 and 202 at 234. They end at 436,
// and the last 2 of the 438 bytes stay zero.
void TPrintReport::FillHeaderTexts() {
    std::memset(m_HeaderTexts, 0, sizeof m_HeaderTexts);
    auto* h = reinterpret_cast<char*>(m_HeaderTexts);
    CopyAnsiField(h, 204, m_Config.HospitalName);
    CopyAnsiField(h + 204, 30, m_Config.HospitalTelephone);
    CopyAnsiField(h + 234, 202, m_Config.HospitalAddress);
}

// Reads m_Twins, so Fill must have set it for this document. The reset at the start keeps values
// of an earlier record out of the fields not assigned here.
void TPrintReport::FillOptions(TBedDocument& document) {
    m_Options = TPrintOptions{};
    m_Options.fhrBandHigh = m_Config.fhr_high;
    m_Options.fhrBandLow = m_Config.fhr_low;
    m_Options.eventCount = 0;
    // The count may not exceed the arrays passed beside it: a write position of 250000 is given as
    // 216000. FillPatient applies the same limit, so both structures agree.
    m_Options.sampleCount = std::clamp(document.DocWritePos(), 0, kSamples);
    QWidget* window = m_Owner ? m_Owner->window() : nullptr;
    // winId() creates the native window if there is none yet. Without an owner the handle is 0.
    m_Options.hostWindow = window ? static_cast<std::int32_t>(window->winId()) : 0;
    m_Options.fhr1Colour = m_Config.ColorFhrLine1;
    m_Options.fhr2Colour = m_Config.ColorFhrLine2;
    m_Options.tocoColour = m_Config.ColorUCLine;
    m_Options.fhrScale50 = m_Config.CTGStandard != 0 ? 1 : 0;
    m_Options.singleFhrArea = m_Twins ? 0 : 1;
    m_Options.analysisAllowed = 1;
    m_Options.shadeFhrBand = 1;
    m_Options.fetusMode = m_Twins ? 1 : 0;
    m_Options.ecgStripShown = 0;
    m_Options.reserved62 = 1;
    m_Options.printLogo = 0;
}

void TPrintReport::FillPatient(TBedDocument& document) {
    m_Patient = TPrintPatientInfo{};
    TClientDataSet* patient = document.CdsPatient();
    TClientDataSet* doc = document.CdsDocument();
    TPrintPatientInfo& p = m_Patient;
    CopyAnsiField(p.docNo, sizeof p.docNo, BridgeFieldText(doc, "doc_id"));
    CopyAnsiField(p.name, sizeof p.name, BridgeFieldText(patient, "name"));
    const double happen = RecordDateOf(doc, "happen_time");
    const double birthday = RecordDateOf(patient, "birthday");
    const double menses = RecordDateOf(patient, "last_menses");
    // A missing date gives no age and no weeks rather than years since 1899.
    const int age = birthday != 0 && happen != 0 ? TBedDocument::SafeTrunc((happen - birthday) / 365.25) : 0;
    // An age below 1 prints as two underscores, which covers missing dates as well. A span of
    // 10000 days gives 10000 / 365.25 = 27.4, so 27.
    CopyAnsiField(p.age, sizeof p.age, age >= 1 ? QString::number(age) : QStringLiteral("__"));
    // Part days are dropped before the division into weeks: 279.6 days become 279, and 279 / 7
    // gives 39. Without both dates the field stays empty from the reset above.
    if (menses != 0 && happen != 0)
        CopyAnsiField(p.weeks, sizeof p.weeks, QString::number(static_cast<int>(std::trunc(happen - menses)) / 7));
    CopyAnsiField(p.gp, sizeof p.gp, BridgeFieldText(doc, "gp"));
    CopyAnsiField(p.bedNo, sizeof p.bedNo, BridgeFieldText(doc, "hospital_bed_no"));
    CopyAnsiField(p.inpatientNo, sizeof p.inpatientNo, BridgeFieldText(patient, "inpatient_id"));
    CopyAnsiField(p.outpatientNo, sizeof p.outpatientNo, BridgeFieldText(patient, "outpatient_id"));
    CopyAnsiField(p.comment, sizeof p.comment, BridgeFieldText(doc, "comment"));
    auto* bytes = reinterpret_cast<std::uint8_t*>(&p);
    BridgePutInt32(bytes + offsetof(TPrintPatientInfo, sampleCount), std::clamp(document.DocWritePos(), 0, kSamples));
    BridgePutInt32(bytes + offsetof(TPrintPatientInfo, reserved392), 0);
    BridgePutInt32(bytes + offsetof(TPrintPatientInfo, checkNo), BridgeFieldInt(doc, "times"));
    if (happen != 0) {
        const QDateTime at = DateTimeToQDateTime(happen);
        const QString separator = m_Config.SystemDateSeparator;
        QString time = at.time().toString(QStringLiteral("hh:mm:ss"));
        QString date = at.date().toString(QStringLiteral("yyyy-MM-dd"));
        time.replace(QLatin1Char('-'), separator);
        date.replace(QLatin1Char('-'), separator);
        CopyAnsiField(p.startTime, sizeof p.startTime, time);
        CopyAnsiField(p.startDate, sizeof p.startDate, date);
    }
    // Copies the whole block in one piece, so FillHeaderTexts must run before this, and the copy
    // must follow the reset of m_Patient.
    std::memcpy(bytes + offsetof(TPrintPatientInfo, hospitalTitle), m_HeaderTexts, kHeaderBytes);
}

void TPrintReport::FillSamples(TBedDocument& document) {
    const TSampleChannels& c = document.Channels();
    const TByteChannelView fhr1 = c.ByteChannel(kChannelFhr1), fhr2 = c.ByteChannel(kChannelFhr1 + 1);
    const TByteChannelView toco = c.ByteChannel(kChannelToco), marks = c.ByteChannel(kChannelMarks);
    // Runs over all slots and not just the recorded ones, so nothing of a longer earlier record is
    // left behind the new one's end.
    for (int i = 0; i < kSamples; ++i) {
        TPrintSample& s = m_Samples[static_cast<size_t>(i)];
        s.fhr1 = fhr1[i];
        // 255 is no value; the module lowers TOCO above 100 to full scale.
        const std::uint8_t t = toco[i];
        s.toco = t == 255 ? 0 : t;
        s.markFlags = marks[i];
        m_Fhr2[static_cast<size_t>(i)] = fhr2[i];
    }
}

void TPrintReport::Fill(TBedDocument& document) {
    // Set first because FillOptions and ShowReportModel branch on it. Three fetuses also count as
    // twins here, and only the first two channels are copied.
    m_Twins = document.FhrCount() >= 2;
    FillHeaderTexts();
    FillOptions(document);
    FillPatient(document);
    FillSamples(document);
}

void TPrintReport::ShowReportModel(TBedDocument* document) {
    if (!document) return;
    Fill(*document);
    const TReportModelShow show = ReportModelShowFunction();
    if (!show) {
        ShowMessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("找不到ReportModelShow"), QMessageBox::Critical,
                       QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // The second channel is always filled but passed only for twins. The module works directly on
    // these members, so this object must stay alive until the call returns.
    show(m_Samples.data(), m_Twins ? m_Fhr2.data() : nullptr, m_Events.data(), nullptr, &m_Options, &m_Patient);
}
