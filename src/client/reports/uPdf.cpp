/*
 * Joins a numbered series of page bitmaps into one PDF. Both public methods check the page limit,
 * prepare the output folder and hand over to Write, each with its own bitmap folder. Write checks
 * the bitmaps, adds them page by page to a ".part" file and renames that to the final name at the
 * end. The logged flag also decides whether Write waits for bitmaps that are not there yet.
 */
#include "uPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QThread>

#include "uClientProgramFolder.h"
#include "uLog.h"
#include "uPdfImageWriter.h"

namespace {

const char* const kTag = "TPdf::SavePDF";

// Waits up to 30 x 100 ms for a bitmap that another thread may still be writing.
bool WaitForBitmap(const QString& path, bool logged) {
    // The first look comes without delay; a bitmap that never appears costs about three seconds.
    for (int attempt = 0; attempt < 30; ++attempt) {
        const QFileInfo info(path);
        if (info.exists()) {
            if (logged)
                KV_LOG_INFO(kTag, "Found File:%s,File Size:%lld", info.fileName().toUtf8().constData(),
                            static_cast<long long>(info.size()));
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace

bool TPdf::SavePDF(const QString& docId, int lastIndex) {
    const QString folder = ClientProgramFolder();
    // lastIndex counts from 0, so 2 means three pages. The refusal comes before any file is
    // touched, and an earlier PDF stays in place.
    if (lastIndex >= kMaxPages) {
        KV_LOG_ERROR(kTag, "SavePDF of %s refused: %d pages are more than %d", docId.toUtf8().constData(),
                     lastIndex + 1, kMaxPages);
        return false;
    }
    KV_LOG_INFO(kTag, "SavePDF_Init,id:%s,index:%d", docId.toUtf8().constData(), lastIndex);
    // The result is ignored because mkdir also reports failure when the folder already exists.
    QDir(folder).mkdir(QStringLiteral("PDFFile"));
    return Write(QDir(folder).filePath(QStringLiteral("Doc")), docId, lastIndex,
                 QDir(folder).filePath(QStringLiteral("PDFFile/") + docId + QStringLiteral(".pdf")), true);
}

bool TPdf::SavePDFToFolder(const QString& name, int lastIndex, const QString& folder) {
    if (lastIndex >= kMaxPages) {
        KV_LOG_ERROR("TPdf::SavePDFToFolder", "%s refused: %d pages are more than %d", name.toUtf8().constData(),
                     lastIndex + 1, kMaxPages);
        return false;
    }
    // Unlike mkdir, mkpath also creates missing parent folders.
    QDir().mkpath(folder);
    return Write(QDir(ClientProgramFolder()).filePath(QStringLiteral("FIGO")), name, lastIndex,
                 QDir(folder).filePath(name + QStringLiteral(".pdf")), false);
}

bool TPdf::Write(const QString& bitmapFolder, const QString& name, int lastIndex, const QString& output,
                 bool logged) {
    const char* tag = logged ? kTag : "TPdf::SavePDFToFolder";
    // An earlier PDF goes first: QFile::rename does not overwrite, and a failed run should not
    // leave the old report looking like the new one.
    QFile::remove(output);
    if (lastIndex < 0) {
        KV_LOG_ERROR(tag, "no page to write for %s", name.toUtf8().constData());
        return false;
    }
    // The pages are written one by one as they are read, so every bitmap is
    // looked at first: a report with one missing gets no page at all.
    TPdfImageWriter pdf;
    const void* p = &pdf;
    if (logged) {
        KV_LOG_INFO(kTag, "SavePDF_Set_Parameter,p_addr:%p", p);
        KV_LOG_INFO(kTag, "SavePDF_TRY,p_addr:%p", p);
        KV_LOG_INFO(kTag, "SavePDF_SET_FINISH,p_addr:%p", p);
    }
    // Page 2 of "A1" is "A1_2.bmp".
    auto bitmap = [&](int i) { return QDir(bitmapFolder).filePath(name + QStringLiteral("_%1.bmp").arg(i)); };
    int failed = -1;
    QString reason;
    for (int i = 0; i <= lastIndex; ++i) {
        const QString path = bitmap(i);
        // The result of the wait is not needed, since a bitmap still missing fails the reader's
        // check below.
        if (logged) WaitForBitmap(path, true);
        QImageReader reader(path);
        // Asks for format and size without decoding the picture. The first failure is kept, though
        // the loop still goes through the remaining pages.
        if (failed < 0 && (!reader.canRead() || !reader.size().isValid())) {
            failed = i;
            reason = path + QStringLiteral(": ") + reader.errorString();
        }
    }
    if (logged) KV_LOG_INFO(kTag, "SavePDF_LOAD_FINISH,p_addr:%p", p);
    // Pages go to a temporary name, so the final name appears only once the PDF is complete.
    const QString partial = output + QStringLiteral(".part");
    QFile::remove(partial);
    // Nothing is opened if the check above found a bad page.
    if (failed < 0 && !pdf.Open(partial)) {
        KV_LOG_ERROR(tag, "SavePDF_Error:%s,p_addr:%p", pdf.Error().toUtf8().constData(), p);
        return false;
    }
    // Decodes one page at a time, so the pages are not held in memory together. A bitmap can pass
    // the first check and still fail here; the loop then stops.
    for (int i = 0; failed < 0 && i <= lastIndex; ++i) {
        QImageReader reader(bitmap(i));
        const QImage page = reader.read();
        if (page.isNull()) {
            failed = i;
            reason = bitmap(i) + QStringLiteral(": ") + reader.errorString();
        } else if (!pdf.AddPage(page)) {
            failed = i;
            reason = pdf.Error();
        }
    }
    if (failed >= 0) {
        KV_LOG_ERROR(tag, "SavePDF_IMG_ERROR: %s,IMG_NO:%d", reason.toUtf8().constData(), failed);
        QFile::remove(partial);
        return false;
    }
    // The order matters: Close finishes the file, and the rename is tried only if it succeeded.
    if (!pdf.Close({QStringLiteral("image.c"), QStringLiteral("Korvan"), QStringLiteral("image sample (C)")}) ||
        !QFile::rename(partial, output)) {
        KV_LOG_ERROR(tag, "SavePDF_Error:%s,p_addr:%p (%s)", pdf.Error().toUtf8().constData(), p,
                     output.toUtf8().constData());
        QFile::remove(partial);
        return false;
    }
    if (logged) KV_LOG_INFO(kTag, "SavePDF_OUT_TRY,p_addr:%p", p);
    return true;
}
