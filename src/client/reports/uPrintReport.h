#pragma once
// Hands a record to the print module (libTracepress.so) for its own CTG
// print dialog: fills the module's sample array, the second FHR channel
// for twins, an empty event table and its two records from the bed
// document and the client configuration, and calls ReportModelShow, which
// returns when the dialog closes. The module is opened once for the process
// by its full path in the program folder, else by name through the loader;
// never by a relative path. Main thread only.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "uPrintModuleApi.h"

class QWidget;
class TBaseForm;
class TBedDocument;
class TClientConfig;

class TPrintReport {
public:
    static constexpr int kSamples = 216000;
    static constexpr int kHeaderBytes = 438;
    static constexpr const char* kModuleFile = "libTracepress.so";

    // config gives the alarm limits, colours, scale and hospital texts;
    // owner (may be null) the host window handed to the module and the
    // form of the message box.
    TPrintReport(const TClientConfig& config, TBaseForm* owner);
    ~TPrintReport();
    TPrintReport(const TPrintReport&) = delete;
    TPrintReport& operator=(const TPrintReport&) = delete;

    // Fills everything and calls the module; nothing without a document. A
    // module or export that cannot be found shows "找不到ReportModelShow".
    void ShowReportModel(TBedDocument* document);
    // The fill alone (ShowReportModel's first steps).
    void Fill(TBedDocument& document);

    const TPrintOptions& Options() const { return m_Options; }
    const TPrintPatientInfo& Patient() const { return m_Patient; }
    const TPrintSample* Samples() const { return m_Samples.data(); }
    const std::uint8_t* Fhr2() const { return m_Fhr2.data(); }
    const std::uint8_t* HeaderTexts() const { return m_HeaderTexts; }
    bool Twins() const { return m_Twins; }

    // The export of the module, loaded on the first call that finds it and
    // kept; null when the module or the export is missing (logged).
    static TReportModelShow ReportModelShowFunction();
    // The module file the next first load opens: the program folder's, or
    // the bare name for the loader when there is none.
    static QString ModulePath();

private:
    void FillHeaderTexts();
    void FillOptions(TBedDocument& document);
    void FillPatient(TBedDocument& document);
    void FillSamples(TBedDocument& document);

    const TClientConfig& m_Config;
    TBaseForm* m_Owner = nullptr;
    std::vector<TPrintSample> m_Samples;
    std::vector<std::uint8_t> m_Fhr2;
    std::vector<TPrintEvent> m_Events;
    std::uint8_t m_HeaderTexts[kHeaderBytes] = {};
    TPrintOptions m_Options{};
    TPrintPatientInfo m_Patient{};
    bool m_Twins = false;
};

// The text in the system's code page, cut at a whole character so that it
// fits size bytes with its terminating zero, written into field (zeros after).
void CopyAnsiField(char* field, std::size_t size, const QString& text);
