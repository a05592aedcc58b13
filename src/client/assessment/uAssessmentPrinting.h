#pragma once
// What every assessment report does around its page: the checks before a
// print and the record marked printed afterwards.
class IReportPrinter;
class TBaseForm;
class TBedDocument;

// The printer for a report of the record: null, after the form's box, when
// the record is not filed under a patient ("请先建档!") or no printer is
// installed ("检查是否安装了打印机").
IReportPrinter* AssessmentPrinter(TBaseForm& form, TBedDocument& document);
// print_status 1 in the record's document row, posted (the monitoring window
// that opened the form saves the row); a failure is logged under tag.
void MarkRecordPrinted(TBedDocument& document, const char* tag);
