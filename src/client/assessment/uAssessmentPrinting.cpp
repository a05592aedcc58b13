/*
 * Frames a report print: AssessmentPrinter runs before it and either yields the printer or
 * explains the refusal, and MarkRecordPrinted runs after it and sets the status in the document
 * row. The patient check comes before the printer check, so the user is told of an unfiled record
 * first.
 */
#include "uAssessmentPrinting.h"

#include <exception>

#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uLog.h"

IReportPrinter* AssessmentPrinter(TBaseForm& form, TBedDocument& document) {
    TClientDataSet* patient = document.CdsPatient();
    if (patient && patient->Active() && !patient->IsEmpty()) {
        TField* id = patient->FindField(QStringLiteral("p_id"));
        // The patient number 1000 stands for a record not yet filed. A missing patient row or a
        // null number does not stop the print.
        if (id && !id->IsNull() && id->AsString() == QStringLiteral("1000")) {
            form.ShowInfo(form.GetText(QStringLiteral("Please document first!"), QStringLiteral("请先建档!")));
            return nullptr;
        }
    }
    IReportPrinter& printer = ReportPrinter();
    if (!printer.Present()) {
        form.ShowInfo(form.GetText(QStringLiteral("CantFoundPrinter"), QStringLiteral("检查是否安装了打印机")));
        return nullptr;
    }
    return &printer;
}

void MarkRecordPrinted(TBedDocument& document, const char* tag) {
    TClientDataSet* row = document.CdsDocument();
    if (!row || !row->Active() || row->IsEmpty()) return;
    try {
        row->Edit();
        row->FieldByName(QStringLiteral("print_status"))->SetAsInteger(1);
        row->Post();
    } catch (const std::exception& e) {
        // A failed edit or post may leave the row open for editing, so the change is dropped. The
        // exception ends here, so the caller carries on as after a success.
        if (row->State() != dsBrowse) row->Cancel();
        KV_LOG_ERROR(tag, "print_status cannot be set: %s", e.what());
    }
}
