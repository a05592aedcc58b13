// The print preview's hand-over of a printed report: page bitmaps, the PDF,
// its upload to the server's FTP service, the report upload notice and the
// wait dialog; and the FIGO report's PDF into a folder the user picks. The
// PDF and the transfer run on a worker thread, so the alarms and the live
// charts go on meanwhile; the boxes and the record row stay on this thread.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <memory>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uFtp.h"
#include "uLoadForm.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uPdf.h"
#include "uPrintViewBase.h"
#include "uReportNotice.h"
#include "uReportResult.h"
#include "uReportUpload.h"
#include "uSaveFileChooser.h"

namespace {

const char* const kExportTag = "TFrmPrintViewBase::ExportAndUpload";

// Gives null when there is no document, or its data set is closed or empty, so callers test one
// pointer instead of each condition.
TField* DocumentField(TBedDocument* document, const char* name) {
    TClientDataSet* doc = document ? document->CdsDocument() : nullptr;
    if (!doc || !doc->Active() || doc->IsEmpty()) return nullptr;
    return doc->FindField(QString::fromLatin1(name));
}

}  // namespace

// The flag is shared by worker and waiter, so it stays valid if the worker is still running after
// the time limit, which does not stop it. A worker that throws also sets it: finished means ended,
// not succeeded, and work has to report success by itself.
void TFrmPrintViewBase::RunOffThread(std::function<void()> work, int boundMs, std::function<void(bool)> end) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([work = std::move(work), done] {
        try {
            work();
        } catch (const std::exception& e) {
            KV_LOG_ERROR(kExportTag, "the worker failed: %s", e.what());
        }
        done->store(true);
    });
    AwaitServer(
        {}, boundMs, 20, [done] { return done->load(); }, std::move(end));
}

QString TFrmPrintViewBase::ExportDocId() const {
    TField* field = DocumentField(m_BedDocument, "doc_id");
    return field && !field->IsNull() ? field->AsString().trimmed() : QString();
}

bool TFrmPrintViewBase::SavePageBitmap(const QString& path) {
    if (PageImage().save(path, "BMP")) return true;
    KV_LOG_ERROR(kExportTag, "the page bitmap %s cannot be written", path.toUtf8().constData());
    return false;
}

bool TFrmPrintViewBase::SendUploadNotice(const QString& text, std::uint8_t kind) {
    return SendReportNotice(m_SocketClient, kind, text);
}

// Checks whether the record is to be uploaded, asks for a result if configured, and goes on to
// ExportPages and ShowWaitDialog. The checks that end early still run then, and m_Exporting is not
// yet set at that point.
void TFrmPrintViewBase::ExportAndUpload(std::function<void()> then) {
    // An empty function in place of none lets the later steps call it without a test.
    if (!then) then = [] {};
    TField* isHis = DocumentField(m_BedDocument, "IsHis");
    if (!isHis || isHis->IsNull()) {
        then();
        return;
    }
    TField* posted = DocumentField(m_BedDocument, "post_status");
    const bool again = m_Config && m_Config->UploadReportAgain;
    // A post_status of 1 means no second upload, unless UploadReportAgain is set.
    if (!again && posted && !posted->IsNull() && posted->AsInteger() == 1) {
        ShowMessageBox(nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                       QStringLiteral("His已有该档案信息，本次打印不上传至His"), QMessageBox::Warning,
                       QMessageBox::Ok, QMessageBox::NoButton);
        then();
        return;
    }
    const QString docId = ExportDocId();
    // The id becomes part of the file names, so it is checked before one is built.
    if (!IsPlainDocId(docId)) {
        KV_LOG_ERROR(kExportTag, "the report is not uploaded: the record id \"%s\" is no number",
                     docId.left(40).toUtf8().constData());
        then();
        return;
    }
    QDir(ClientProgramFolder()).mkdir(QStringLiteral("Doc"));
    // Stays set through the dialogs and the upload; the refused branch in ExportPages or the end
    // of the wait dialog clears it.
    m_Exporting = true;
    if (m_Config && m_Config->ReportResult) {
        auto* dialog = new TReportResultForm(this);
        // The callback holds copies of docId and then, because it may run after this method has
        // returned.
        dialog->ShowModalThen([this, dialog, docId, then] {
            const QString result = dialog->GetResult();
            dialog->deleteLater();
            ExportPages(docId, result, then);
        });
        return;
    }
    ExportPages(docId, QString(), then);
}

void TFrmPrintViewBase::ExportPages(const QString& docId, const QString& result, std::function<void()> then) {
    const QString folder = ClientProgramFolder();
    const QString doc = QDir(folder).filePath(QStringLiteral("Doc"));
    auto bitmap = [&doc, &docId](int i) {
        return QDir(doc).filePath(docId + QStringLiteral("_%1.bmp").arg(i));
    };
    int pages = 1;
    if (m_PageCount != 0) {
        // Draws page 1 by stepping back from 2, as btnPrevClick does nothing on page 1. The loop
        // then saves before it steps: 3 pages give the files _0, _1 and _2, and the last
        // btnNextClick has no effect.
        m_CurPage = 2;
        btnPrevClick();
        for (int i = 0; i < m_PageCount; ++i) {
            (void)SavePageBitmap(bitmap(i));
            btnNextClick();
        }
        pages = m_PageCount;
    } else {
        (void)SavePageBitmap(bitmap(0));
    }
    TReportUpload job;
    job.DocId = docId;
    job.LastIndex = pages - 1;
    job.Result = result;
    job.Kind = kNoticeKindHis;
    job.LogTag = kExportTag;
    UploadReport(*this, m_BedDocument, job, [this, then](const TReportUploadResult& done) {
        if (done.Refused) {
            m_Exporting = false;
            return;
        }
        ShowWaitDialog(done.NoticeText, then);
    });
}

void TFrmPrintViewBase::ShowWaitDialog(const QString& text, std::function<void()> then) {
    auto* dialog = new TFrmLoadForm(this);
    dialog->SetBedDocument(m_BedDocument);
    dialog->SetNoticeKind(kNoticeKindHis);
    dialog->SetNoticeText(text);
    dialog->ShowModalThen([this, dialog, then] {
        dialog->deleteLater();
        // Has to be cleared before then runs: FigoExport may be that continuation and sets it
        // again for its own worker.
        m_Exporting = false;
        if (m_CloseAfterUpload) close();
        then();
    });
}

void TFrmPrintViewBase::FigoExport() {
    const QString docId = ExportDocId();
    if (!IsPlainDocId(docId)) {
        KV_LOG_ERROR("TFrmPrintViewBase::FigoExport", "no FIGO PDF: the record id \"%s\" is no number",
                     docId.left(40).toUtf8().constData());
        return;
    }
    const QString folder = ClientProgramFolder();
    m_CurPage = 1;
    const int language = m_Config ? m_Config->FIGOLanguage : 0;
    ShowPage(QDir(folder).filePath(QStringLiteral("fr3/") +
                                   PageTemplate(1, true, m_IsTwins, language, m_AnalyseKind)),
             1);
    UpdatePageLabels();
    QDir(folder).mkdir(QStringLiteral("FIGO"));
    const QString name = QStringLiteral("FIGO") + docId;
    auto bitmap = [&folder, &name](int i) {
        return QDir(folder).filePath(QStringLiteral("FIGO/") + name + QStringLiteral("_%1.bmp").arg(i));
    };
    (void)SavePageBitmap(bitmap(0));
    // The page count is 0 without a report source, but one bitmap has been saved even so.
    const int pages = std::max(m_PageCount, 1);
    for (int i = 1; i < pages; ++i) {
        btnNextClick();
        (void)SavePageBitmap(bitmap(i));
    }
    const QString chosen = ChooseSaveFile(this, QString(), QStringLiteral("|*.pdf"));
    if (chosen.isEmpty()) return;
    // Only the folder of the chosen file is used; the PDF is named after the record. When the user
    // cancels, the bitmaps already saved remain.
    const QString target = QFileInfo(chosen).absolutePath();
    m_Exporting = true;
    auto written = std::make_shared<bool>(false);
    // The worker gets copies and no pointer to the form, so it can outlast the window. The limit
    // grows with the pages: 3 pages allow 63 seconds.
    RunOffThread(
        [name, pages, target, written] { *written = TPdf().SavePDFToFolder(name, pages - 1, target); },
        pages * 1000 + 60000,
        [this, name, target, written](bool finished) {
            m_Exporting = false;
            // written is a plain bool, so it is read only once finished is true; after a timeout
            // the worker might still be writing it.
            if (!finished || !*written)
                KV_LOG_ERROR("TFrmPrintViewBase::FigoExport", "%s.pdf was not written into %s",
                             name.toUtf8().constData(), target.toUtf8().constData());
        });
}
