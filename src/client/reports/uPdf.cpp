#include "uPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QThread>
#include <cstring>
#include <hpdf.h>
#include <vector>

#include "uClientProgramFolder.h"
#include "uLog.h"

namespace {

const char* const kTag = "TPdf::SavePDF";

struct THaruError {
    HPDF_STATUS Number = HPDF_OK;
    HPDF_STATUS Detail = 0;
};

void RecordHaruError(HPDF_STATUS number, HPDF_STATUS detail, void* user) {
    auto* error = static_cast<THaruError*>(user);
    if (error->Number == HPDF_OK) {
        error->Number = number;
        error->Detail = detail;
    }
}

QString HaruText(const THaruError& error) {
    return QStringLiteral("libharu error 0x%1 (detail %2)").arg(error.Number, 4, 16, QLatin1Char('0')).arg(error.Detail);
}

// Waits up to 30 x 100 ms for a bitmap that another thread may still be writing.
bool WaitForBitmap(const QString& path, bool logged) {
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

class THaruDocument {
public:
    THaruDocument() : m_Pdf(HPDF_New(RecordHaruError, &m_Error)) {}
    ~THaruDocument() {
        if (m_Pdf) HPDF_Free(m_Pdf);
    }
    HPDF_Doc Pdf() const { return m_Pdf; }
    const THaruError& Error() const { return m_Error; }
    bool Failed() const { return m_Error.Number != HPDF_OK; }

private:
    THaruError m_Error;
    HPDF_Doc m_Pdf;
};

}  // namespace

bool TPdf::SavePDF(const QString& docId, int lastIndex) {
    const QString folder = ClientProgramFolder();
    if (lastIndex >= kMaxPages) {
        KV_LOG_ERROR(kTag, "SavePDF of %s refused: %d pages are more than %d", docId.toUtf8().constData(),
                     lastIndex + 1, kMaxPages);
        return false;
    }
    KV_LOG_INFO(kTag, "SavePDF_Init,id:%s,index:%d", docId.toUtf8().constData(), lastIndex);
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
    QDir().mkpath(folder);
    return Write(QDir(ClientProgramFolder()).filePath(QStringLiteral("FIGO")), name, lastIndex,
                 QDir(folder).filePath(name + QStringLiteral(".pdf")), false);
}

bool TPdf::Write(const QString& bitmapFolder, const QString& name, int lastIndex, const QString& output,
                 bool logged) {
    const char* tag = logged ? kTag : "TPdf::SavePDFToFolder";
    QFile::remove(output);
    THaruDocument doc;
    if (!doc.Pdf()) {
        KV_LOG_ERROR(tag, "SavePDF_OUT_OF_MEMORY: no PDF document for %s", name.toUtf8().constData());
        return false;
    }
    const void* p = doc.Pdf();
    if (logged) {
        KV_LOG_INFO(kTag, "SavePDF_Set_Parameter,p_addr:%p", p);
        KV_LOG_INFO(kTag, "SavePDF_TRY,p_addr:%p", p);
    }
    HPDF_SetCompressionMode(doc.Pdf(), HPDF_COMP_ALL);
    HPDF_SetInfoAttr(doc.Pdf(), HPDF_INFO_CREATOR, "image.c");
    HPDF_SetInfoAttr(doc.Pdf(), HPDF_INFO_AUTHOR, "Korvan");
    HPDF_SetInfoAttr(doc.Pdf(), HPDF_INFO_TITLE, "image sample (C)");
    if (logged) KV_LOG_INFO(kTag, "SavePDF_SET_FINISH,p_addr:%p", p);

    std::vector<HPDF_Image> images;
    int failed = -1;
    QString reason;
    for (int i = 0; i <= lastIndex; ++i) {
        const QString path = QDir(bitmapFolder).filePath(name + QStringLiteral("_%1.bmp").arg(i));
        if (logged) WaitForBitmap(path, true);
        QImageReader reader(path);
        QImage bitmap = reader.read();
        if (bitmap.isNull()) {
            if (failed < 0) {
                failed = i;
                reason = path + QStringLiteral(": ") + reader.errorString();
            }
            images.push_back(nullptr);
            continue;
        }
        bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
        std::vector<HPDF_BYTE> rows(static_cast<size_t>(bitmap.width()) * 3 * static_cast<size_t>(bitmap.height()));
        for (int y = 0; y < bitmap.height(); ++y)
            std::memcpy(rows.data() + static_cast<size_t>(y) * bitmap.width() * 3, bitmap.constScanLine(y),
                        static_cast<size_t>(bitmap.width()) * 3);
        HPDF_Image image = HPDF_LoadRawImageFromMem(doc.Pdf(), rows.data(), static_cast<HPDF_UINT>(bitmap.width()),
                                                    static_cast<HPDF_UINT>(bitmap.height()), HPDF_CS_DEVICE_RGB, 8);
        if (!image && failed < 0) {
            failed = i;
            reason = HaruText(doc.Error());
        }
        images.push_back(image);
    }
    if (logged) KV_LOG_INFO(kTag, "SavePDF_LOAD_FINISH,p_addr:%p", p);
    if (failed >= 0) {
        KV_LOG_ERROR(tag, "SavePDF_IMG_ERROR: %s,IMG_NO:%d", reason.toUtf8().constData(), failed);
        return false;
    }
    for (HPDF_Image image : images) {
        HPDF_Page page = HPDF_AddPage(doc.Pdf());
        const HPDF_REAL w = static_cast<HPDF_REAL>(HPDF_Image_GetWidth(image));
        const HPDF_REAL h = static_cast<HPDF_REAL>(HPDF_Image_GetHeight(image));
        HPDF_Page_SetWidth(page, w);
        HPDF_Page_SetHeight(page, h);
        HPDF_Page_DrawImage(page, image, 0, 0, w, h);
    }
    const QString partial = output + QStringLiteral(".part");
    QFile::remove(partial);
    if (doc.Failed() || HPDF_SaveToFile(doc.Pdf(), QFile::encodeName(partial).constData()) != HPDF_OK ||
        !QFile::rename(partial, output)) {
        KV_LOG_ERROR(tag, "SavePDF_Error:%s,p_addr:%p (%s)", HaruText(doc.Error()).toUtf8().constData(), p,
                     output.toUtf8().constData());
        QFile::remove(partial);
        return false;
    }
    if (logged) KV_LOG_INFO(kTag, "SavePDF_OUT_TRY,p_addr:%p", p);
    return true;
}
