#pragma once
// The record's dates as the analysis reads them: a date-time field of the
// current row of a document or patient dataset, text or date-time alike.
class TClientDataSet;

// 0 (no date) when the dataset or field is missing, null or unreadable.
double RecordDateOf(const TClientDataSet* ds, const char* name);
