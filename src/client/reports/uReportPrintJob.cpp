/*
 * Drives a caller's printer and page renderer through a single print job. Everything that may
 * throw sits in one guarded block, and the code after it ends the job and undoes the settings on
 * success and failure alike.
 */
#include "uReportPrintJob.h"

#include <exception>
#include <stdexcept>

#include "uClientReports.h"
#include "uLog.h"
#include "uPrintDocument.h"
#include "uReportPages.h"

bool PrintReportPageJob(IReportPrinter& printer, IReportPageRenderer& report, const TReportPageJob& job) {
    const QPageLayout::Orientation old = printer.Orientation();
    TPrintDocument& trace = report.Trace();
    bool failed = false;
    try {
        // Has to come before the orientation is read, since that comes from the template loaded
        // here.
        if (job.Prepare) job.Prepare();
        printer.SetOrientation(report.TemplateOrientation());
        const int px = ReportPixelsPerCm(printer.ResolutionX());
        const int py = ReportPixelsPerCm(printer.ResolutionY());
        if (job.ScreenPixelsPerCm > 0)
            trace.SetPixelScale(px, py, job.ScreenPixelsPerCm, job.ScreenPixelsPerCm);
        printer.SetTitle(job.Title);
        if (!printer.BeginDoc()) throw std::runtime_error("the print job cannot begin");
        report.SetScale(px, py);
        report.DrawPage(*printer.Painter(), job.Document);
    } catch (const std::exception& e) {
        failed = true;
        KV_LOG_ERROR(job.Tag, "%s Print Error: %s", job.What, e.what());
        // A failure before BeginDoc has succeeded leaves no job to abort.
        if (printer.Printing()) printer.Abort();
    }
    if (!failed && printer.Printing()) printer.EndDoc();
    printer.SetOrientation(old);
    // Undone only if it was set above; a job with 0 leaves the trace's scale untouched throughout.
    if (job.ScreenPixelsPerCm > 0) trace.SetPixelScale(1, 1, 1, 1);
    return !failed;
}
