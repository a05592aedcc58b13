#pragma once
// The end of every report's road to the server: the page bitmaps Doc/<id>_<i>.bmp
// bound into PDFFile/<id>.pdf (an earlier one removed first) and put on the
// server's FTP service on a worker thread, so the alarms and the live charts
// go on meanwhile; then, on the window thread, the transfer's boxes, the
// record's post_status 2 after a failure and the report upload notice.
#include <QString>
#include <cstdint>
#include <functional>

class TBedDocument;
class TClientBaseForm;

struct TReportUploadResult {
    bool Finished = false;  // the worker ended within its bound
    bool PdfWritten = false;
    bool Sent = false;      // the PDF reached the FTP folder
    bool Refused = false;   // the FTP service refused its folder (shown as an error)
    QString NoticeText;     // the notice that went out (empty when none)
};

struct TReportUpload {
    QString DocId;
    int LastIndex = 0;     // the last page bitmap
    QString Result;        // the report result text, the notice's last field
    std::uint8_t Kind = 2; // the notice kind (kNoticeKindHis, kNoticeKindCloud)
    const char* LogTag = "ReportUpload";
    bool LogPdfSize = true;  // the INFO line "HISpdfDocID:…,HISpdfSize:…"
};

// A record id names files here and on the server: digits only.
bool IsPlainDocId(const QString& id);
// The record's post_status set and posted in its document row; a failure is logged.
void SetRecordPostStatus(TBedDocument* document, int status, const char* tag);

// The upload of job for document, waited for by form; end runs on the form's
// thread when it is over (not when the form goes first). A refused FTP folder
// is shown as an error box and sends no notice.
void UploadReport(TClientBaseForm& form, TBedDocument* document, const TReportUpload& job,
                  std::function<void(const TReportUploadResult&)> end);
