#pragma once
// One report page as one print job on the client's printer: the printer
// turned to the template's orientation for the job and back afterwards, the
// renderer scaled to the printer's pixels per centimetre, the page drawn. A
// failure is logged at ERROR ("<what> Print Error: …") and aborts the job;
// otherwise the job ends, which sends the page to the printer.
#include <QString>
#include <functional>

class IReportPageRenderer;
class IReportPrinter;
class TBedDocument;

struct TReportPageJob {
    // Runs first, inside the job's guard: loads the template and sets the
    // page's start and variables (may throw).
    std::function<void()> Prepare;
    QString Title;
    // Log tag and the word before "Print Error".
    const char* Tag = "";
    const char* What = "BaseAnalyse";
    TBedDocument* Document = nullptr;
    // The trace renderer's marks and labels scaled from the screen's pixels
    // per centimetre to the printer's for the job (0: left as they are).
    int ScreenPixelsPerCm = 0;
};

// True when the page went to the printer.
bool PrintReportPageJob(IReportPrinter& printer, IReportPageRenderer& report, const TReportPageJob& job);
