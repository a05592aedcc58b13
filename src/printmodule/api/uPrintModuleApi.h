/*
 * Fixes the memory layout that a host and the print module must agree on, through packed structs,
 * compile-time checks, buffer limits and function pointer types. Packing to one byte removes
 * padding, and the static_asserts stop the build when a size or a checked offset moves. The
 * sample, fhr2, fhr3 and maternal arrays run in parallel, so one index means the same sample in
 * each, while events form an array of their own and name their sample by number. Reserved fields
 * hold their place so that the fields after them keep their offsets.
 */
#pragma once

// The boundary of the print module: the packed little-endian records a host
// passes and the types of the functions it looks up by name. Every size and
// offset is part of the interface.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Fourteen 32-bit fields fill bytes 0 to 55 and twelve single bytes fill 56 to 67. Inserting a
// field would shift whatever follows it and break a host built against this layout.
struct TPrintOptions {
    int32_t fhrBandHigh;
    int32_t fhrBandLow;
    int32_t eventCount;
    // The print dialog clips this count and then copies that many entries from each per-sample
    // array it takes, so those arrays must be at least that long.
    int32_t sampleCount;
    int32_t ecgSampleLimit;
    int32_t hostWindow;  // copied, unused here
    int32_t ecgGridColor1;
    int32_t ecgGridColor2;
    int32_t fhr1Colour;
    int32_t fhr2Colour;
    int32_t tocoColour;
    int32_t mhrColour;
    int32_t spo2Colour;
    int32_t mprColour;
    uint8_t fhrScale50;
    uint8_t singleFhrArea;
    uint8_t analysisAllowed;
    uint8_t shadeFhrBand;
    uint8_t fetusMode;
    // Non-zero also makes the print dialog switch to a single FHR area, whatever was asked for
    // separately.
    uint8_t ecgStripShown;
    uint8_t reserved62;
    uint8_t printLogo;
    uint8_t reserved64[3];
    uint8_t fixedECGFile;
};

// Text fields have fixed widths, so widening one moves everything behind it. The first number
// starts at byte 388, which is 20 + 20 + 12 + 20 + 20 + 3 x 32 + 200.
struct TPrintPatientInfo {
    char docNo[20];
    char name[20];
    char age[12];
    char weeks[20];
    char gp[20];
    char bedNo[32];
    char inpatientNo[32];
    char outpatientNo[32];
    char comment[200];
    // The dialog's m_SampleCount comes from TPrintOptions.sampleCount, not from this field.
    int32_t sampleCount;
    int32_t reserved392;
    int32_t checkNo;
    char startTime[32];
    char startDate[32];
    char hospitalTitle[204];
    char telephone[30];
    char address[204];
    // Brings the record from 902 to 904 bytes. With one-byte packing the compiler adds no tail
    // padding, so it has to be spelled out.
    uint8_t reserved902[2];
};

// The fields add up to 4 + 4 + 52 + 4 = 64 bytes, so event i starts at byte 64 x i of the host's
// array.
struct TPrintEvent {
    int32_t kind;  // 21..23: TOCO gain changed to this code; 3: clock gap
    uint32_t sample;
    char text[52];
    int32_t gapSeconds;
};

// Arrays of this record are copied as raw bytes, so it must stay plain data without pointers or
// constructors.
struct TPrintSample {
    uint8_t fhr1;
    uint8_t toco;
    uint16_t markFlags;
};

// mpr, mhr and spo2 sit at offsets 0, 2 and 6. The unused word at 4 has to stay, or spo2 would be
// read from the wrong place.
struct TPrintMaternal {
    int16_t mpr;
    int16_t mhr;
    int16_t reserved4;
    int16_t spo2;
    uint8_t reserved8[4];
};

// The fetal activity results of GetAFM.
struct TAFMSummary {
    int32_t MovementCount;
    int32_t TocoBaseline;
    int32_t SampleCount;
    int32_t MaxValue;
    int32_t MinValue;
    // Brings the five results, 20 bytes, to the fixed 128. TGetAFM takes the summary as void*, so
    // the compiler cannot check that a caller's buffer has the full size.
    uint8_t reserved20[108];
};

struct TAFMPeak {
    int32_t Start;
    int32_t End;
    int32_t Peak;
};

// Vital-sign hand-over records.
struct TNIBPDataHeader {
    int32_t count;
    int32_t mode;
    int32_t reserved8;
    int32_t showDialog;
    int32_t printLogo;
};

// A 4-byte sample number, ten 16-bit values and 8 reserved bytes make 32.
struct TNIBPResult {
    int32_t sample;
    int16_t systolic;
    int16_t mean;
    int16_t diastolic;
    int16_t pulseRate;
    int16_t spo2;
    int16_t reserved14;
    int16_t respRate;
    int16_t temperature1;
    int16_t temperature2;
    int16_t reserved22;
    uint8_t reserved24[8];
};

struct TNIBPMeasure {
    // The index is (offset - 4) / 2: systolic at 4 is values[0], spo2 at 12 is values[4] and
    // respRate at 16 is values[6].
    int16_t values[10];  // TNIBPResult offsets 4..23, in order
    char timeText[20];
};

struct TECGDataHeader {
    int32_t layout;
    int32_t sampleRate;
    int32_t blockCount;
    int32_t dataKind;
    int32_t reserved16;
    int32_t printLogo;
    // The two full-form fields come last, from offset 24, so the six before them keep their
    // offsets in either form.
    int32_t ecgChannel;  // full form only
    int32_t fixedFile;   // full form only
};

struct TPlethDataHeader {
    int32_t reserved0;
    int32_t printLogo;
    int32_t fixedFile;
};

struct TRespDataHeader {
    int32_t mode;
    int32_t reserved4;
    int32_t reserved8;
    int32_t reserved12;
    int32_t reserved16;
    int32_t printLogo;
    int32_t fixedFile;
};

#pragma pack(pop)

// A size check alone would miss two fields of equal size changing places, which is why offsets are
// checked as well.
static_assert(sizeof(TPrintOptions) == 68);
static_assert(offsetof(TPrintOptions, eventCount) == 8 && offsetof(TPrintOptions, sampleCount) == 12);
static_assert(offsetof(TPrintOptions, ecgSampleLimit) == 16 && offsetof(TPrintOptions, hostWindow) == 20);
static_assert(offsetof(TPrintOptions, ecgGridColor1) == 24 && offsetof(TPrintOptions, ecgGridColor2) == 28);
static_assert(offsetof(TPrintOptions, fhr1Colour) == 32 && offsetof(TPrintOptions, mprColour) == 52);
static_assert(offsetof(TPrintOptions, fhrScale50) == 56 && offsetof(TPrintOptions, singleFhrArea) == 57);
static_assert(offsetof(TPrintOptions, analysisAllowed) == 58 && offsetof(TPrintOptions, shadeFhrBand) == 59);
static_assert(offsetof(TPrintOptions, fetusMode) == 60 && offsetof(TPrintOptions, ecgStripShown) == 61);
static_assert(offsetof(TPrintOptions, printLogo) == 63 && offsetof(TPrintOptions, fixedECGFile) == 67);

static_assert(sizeof(TPrintPatientInfo) == 904);
static_assert(offsetof(TPrintPatientInfo, name) == 20 && offsetof(TPrintPatientInfo, age) == 40);
static_assert(offsetof(TPrintPatientInfo, weeks) == 52 && offsetof(TPrintPatientInfo, gp) == 72);
static_assert(offsetof(TPrintPatientInfo, bedNo) == 92 && offsetof(TPrintPatientInfo, inpatientNo) == 124);
static_assert(offsetof(TPrintPatientInfo, outpatientNo) == 156 && offsetof(TPrintPatientInfo, comment) == 188);
static_assert(offsetof(TPrintPatientInfo, sampleCount) == 388 && offsetof(TPrintPatientInfo, checkNo) == 396);
static_assert(offsetof(TPrintPatientInfo, startTime) == 400 && offsetof(TPrintPatientInfo, startDate) == 432);
static_assert(offsetof(TPrintPatientInfo, hospitalTitle) == 464 && offsetof(TPrintPatientInfo, telephone) == 668);
static_assert(offsetof(TPrintPatientInfo, address) == 698 && offsetof(TPrintPatientInfo, reserved902) == 902);

static_assert(sizeof(TPrintEvent) == 64);
static_assert(offsetof(TPrintEvent, sample) == 4 && offsetof(TPrintEvent, text) == 8);
static_assert(offsetof(TPrintEvent, gapSeconds) == 60);
static_assert(sizeof(TPrintSample) == 4 && offsetof(TPrintSample, toco) == 1 && offsetof(TPrintSample, markFlags) == 2);
static_assert(sizeof(TPrintMaternal) == 12);
static_assert(offsetof(TPrintMaternal, mhr) == 2 && offsetof(TPrintMaternal, spo2) == 6);

static_assert(sizeof(TAFMSummary) == 128);
static_assert(offsetof(TAFMSummary, SampleCount) == 8 && offsetof(TAFMSummary, MinValue) == 16);
static_assert(sizeof(TAFMPeak) == 12);

static_assert(sizeof(TNIBPDataHeader) == 20 && offsetof(TNIBPDataHeader, showDialog) == 12);
static_assert(offsetof(TNIBPDataHeader, printLogo) == 16);
static_assert(sizeof(TNIBPResult) == 32 && offsetof(TNIBPResult, systolic) == 4);
static_assert(offsetof(TNIBPResult, respRate) == 16 && offsetof(TNIBPResult, temperature2) == 20);
static_assert(sizeof(TNIBPMeasure) == 40 && offsetof(TNIBPMeasure, timeText) == 20);
static_assert(sizeof(TECGDataHeader) == 32 && offsetof(TECGDataHeader, dataKind) == 12);
static_assert(offsetof(TECGDataHeader, printLogo) == 20 && offsetof(TECGDataHeader, fixedFile) == 28);
static_assert(sizeof(TPlethDataHeader) == 12 && offsetof(TPlethDataHeader, fixedFile) == 8);
static_assert(sizeof(TRespDataHeader) == 28 && offsetof(TRespDataHeader, printLogo) == 20);
static_assert(offsetof(TRespDataHeader, fixedFile) == 24);

// Capacities of the module's buffers: 48 hours at 75 samples a minute plus four.
inline constexpr int kPrintMaxSamples = 216004;
inline constexpr int kPrintMaxEvents = 1000;
inline constexpr int kAFMTableEntries = 8640;
// sizeof yields an unsigned size_t; the cast keeps the product an int like the other limits.
inline constexpr int kAFMTableBytes = kAFMTableEntries * static_cast<int>(sizeof(TAFMPeak));
// Ties the table to 8640 x 12 bytes, so a change of the entry count or of TAFMPeak stops the build
// here.
static_assert(kAFMTableBytes == 103680);

// The exported functions, looked up by these names. Window and message of
// ProcessPDFFileMsg are a host QObject* and an event type of
// QEvent::registerEventType.
extern "C" {
using TGetPDFFileName = bool (*)(char* dest);
using TProcessPDFFileMsg = void (*)(void* window, unsigned message);
using TReportModelShow = void (*)(const TPrintSample* samples, const uint8_t* fhr2, const TPrintEvent* events,
                                  const TPrintMaternal* maternal, const TPrintOptions* options,
                                  const TPrintPatientInfo* patient);
using TReportModelShowTrd = void (*)(const TPrintSample* samples, const uint8_t* fhr2, const uint8_t* fhr3,
                                     const TPrintEvent* events, const TPrintMaternal* maternal,
                                     const TPrintOptions* options, const TPrintPatientInfo* patient);
using TReportModelShowForQuick = void (*)(const TPrintSample* samples, const uint8_t* fhr2,
                                          const TPrintEvent* events, const TPrintMaternal* maternal,
                                          const TPrintOptions* options, const TPrintPatientInfo* patient,
                                          int startSample, int minutes);
using TReportModelShowForQuickTrd = void (*)(const TPrintSample* samples, const uint8_t* fhr2,
                                             const uint8_t* fhr3, const TPrintEvent* events,
                                             const TPrintMaternal* maternal, const TPrintOptions* options,
                                             const TPrintPatientInfo* patient, int startSample, int minutes);
using TGetTocoGain = int (*)(const char* baseCode, int enable, uint32_t sample, const TPrintEvent* events,
                             int count);
using TSetBaseTocoGain = void (*)(const char* baseCode, int enable);
using TSetNIBPData = void (*)(const TPrintPatientInfo* patient, const TNIBPDataHeader* header,
                              TNIBPResult* results, const TNIBPMeasure* measures);
using TCheckECGMode = int (*)(const void* data, int length);
using TPrintOnlyECGCurve = int (*)(const TPrintPatientInfo* patient, const TECGDataHeader* header);
using TPrintPlethCurve = int (*)(const TPrintPatientInfo* patient, const TPlethDataHeader* header);
using TPrintRespCurve = int (*)(const TPrintPatientInfo* patient, const TRespDataHeader* header);
using TGetAFM = bool (*)(int8_t* curve, void* summary, void* table, TPrintSample* samples, int length,
                         int writeBack);
}
