/*
 * Turns a record's page bitmaps into a PDF, transfers it and tells the outcome. UploadReport reads
 * the FTP target on the calling thread, then hands WritePdfAndSend to the thread pool; the two
 * sides share a TUploadJob and an atomic flag. When the flag is set or the wait runs out, Conclude
 * does what needs the window or the record: boxes, status and notice. Code added to the worker
 * must therefore stay away from the form and the document.
 */
#include "uReportUpload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <memory>

#include "uBedDocument.h"
#include "uClientBaseForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uFtp.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uPdf.h"
#include "uReportNotice.h"

namespace {

// What the worker found; read on the window thread once it has finished.
struct TUploadJob {
    bool PdfWritten = false;
    bool Tried = false;
    // Starts as a failure, so a worker that throws after setting Tried is reported as a failed
    // transfer.
    TFtp::TResult Result = TFtp::TResult::TransferFailed;
    QString Why;
};

QString PdfPath(const QString& name) {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("PDFFile/") + name);
}

void WritePdfAndSend(TUploadJob& out, const TReportUpload& job, const TFtp::TTarget& target, bool haveTarget) {
    const QString name = job.DocId + QStringLiteral(".pdf");
    const QString pdf = PdfPath(name);
    // An earlier report of the record must never go out as this one.
    QFile::remove(pdf);
    TPdf().SavePDF(job.DocId, job.LastIndex);
    QDir(QFileInfo(pdf).absolutePath()).mkpath(QStringLiteral("."));
    // This test relies on the removal above: a file found here is taken for the one just written.
    out.PdfWritten = QFileInfo::exists(pdf);
    if (!out.PdfWritten) return;
    if (job.LogPdfSize)
        KV_LOG_INFO(job.LogTag, "HISpdfDocID:%s,HISpdfSize:%lld", job.DocId.toUtf8().constData(),
                    static_cast<long long>(QFileInfo(pdf).size()));
    out.Tried = true;
    if (!haveTarget) {
        out.Result = TFtp::TResult::NoConnection;
        out.Why = QStringLiteral("ClientConfig.ini not found");
        return;
    }
    out.Result = TFtp::Transfer(target, pdf, name, &out.Why);
}

TReportUploadResult Conclude(TClientBaseForm& form, TBedDocument* document, const TReportUpload& job,
                             const TUploadJob& found, const TFtp::TTarget& target, bool finished) {
    TReportUploadResult result;
    result.Finished = finished;
    result.PdfWritten = found.PdfWritten;
    const QString name = job.DocId + QStringLiteral(".pdf");
    // Stays false when the worker ended without a PDF: nothing was tried, so no box appears, and a
    // given document still gets its notice.
    bool failed = false;
    if (!finished) {
        KV_LOG_ERROR(job.LogTag, "the PDF of record %s and its upload did not end in time",
                     job.DocId.toUtf8().constData());
        failed = true;
    } else if (found.Tried) {
        try {
            result.Sent = TFtp::ReportResult(found.Result, name, target, found.Why);
        } catch (const std::exception& e) {
            // A refused folder ends here, before the status and the notice, so post_status keeps
            // its value.
            result.Refused = true;
            form.ShowError(QString::fromStdString(e.what()));
            return result;
        }
        failed = !result.Sent;
    }
    // A sent PDF is deleted; after a failed transfer the file stays in PDFFile.
    if (result.Sent) QFile::remove(PdfPath(name));
    if (failed) {
        SetRecordPostStatus(document, 2, job.LogTag);
        ShowMessageBox(&form, QCoreApplication::applicationName(),
                       form.GetText(QStringLiteral("FTP Failure"), QStringLiteral("FTP发送失败")),
                       QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::NoButton);
    }
    if (document) {
        result.NoticeText = JoinNoticeFields(ReportNoticeFields(*document, job.Result));
        (void)SendReportNotice(form.m_SocketClient, job.Kind, result.NoticeText);
    }
    return result;
}

}  // namespace

bool IsPlainDocId(const QString& id) {
    if (id.isEmpty() || id.size() > 32) return false;
    // The comparison is with the ASCII digits, so digits of other scripts, dots and slashes fail;
    // an id has 1 to 32 characters.
    for (QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

void SetRecordPostStatus(TBedDocument* document, int status, const char* tag) {
    TClientDataSet* doc = document ? document->CdsDocument() : nullptr;
    // No document, a closed data set or no row: nothing is set and nothing is logged.
    if (!doc || !doc->Active() || doc->IsEmpty()) return;
    try {
        doc->Edit();
        doc->FieldByName(QStringLiteral("post_status"))->SetAsInteger(status);
        doc->Post();
    } catch (const std::exception& e) {
        KV_LOG_ERROR(tag, "post_status %d not set: %s", status, e.what());
    }
}

void UploadReport(TClientBaseForm& form, TBedDocument* document, const TReportUpload& job,
                  std::function<void(const TReportUploadResult&)> end) {
    TFtp::TTarget target;
    TClientConfig* config = form.m_ClientConfig ? form.m_ClientConfig : TClientConfig::GetInstance();
    const bool haveTarget = config && TFtp::TargetFromConfig(*config, target);
    auto found = std::make_shared<TUploadJob>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([found, done, job, target, haveTarget] {
        try {
            WritePdfAndSend(*found, job, target, haveTarget);
        } catch (const std::exception& e) {
            KV_LOG_ERROR(job.LogTag, "the worker failed: %s", e.what());
        }
        // Set last, and after an exception too, so a wait that ends through the flag finds the
        // fields of found complete.
        done->store(true);
    });
    TClientBaseForm* at = &form;
    // The bound grows with the pages: LastIndex 4 means five bitmaps, so 5 * 3000 + 60000 = 75000.
    // The document is held as a bare pointer and must live until Conclude has run.
    form.AwaitServer(
        {}, (job.LastIndex + 1) * 3000 + 60000, 20, [done] { return done->load(); },
        [at, document, job, found, target, end](bool finished) {
            const TReportUploadResult result = Conclude(*at, document, job, *found, target, finished);
            if (end) end(result);
        });
}
