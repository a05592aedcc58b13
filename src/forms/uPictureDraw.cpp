/*
 * Loads a picture file and draws it stretched into a rectangle of the given canvas, reporting a
 * file it cannot decode in the log and in a box.
 */
#include "uPictureDraw.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "uLog.h"
#include "uMessageBoxService.h"

void StretchDrawBitmap(QPainter& canvas, int x1, int y1, int x2, int y2, const QImage& bitmap) {
    if (bitmap.isNull()) return;
    // QRect takes a width and a height, so (10, 20)-(110, 70) fills 100 by 50 pixels and column x2
    // and row y2 stay free.
    canvas.drawImage(QRect(x1, y1, x2 - x1, y2 - y1), bitmap);
}

bool DrawPictureFile(QPainter& canvas, int x1, int y1, int x2, int y2, const QString& fileName) {
    if (!QFileInfo::exists(fileName)) return false;
    QImageReader reader(fileName);
    // Read through a QImageReader rather than QImage's own loading, because the reader keeps the
    // error text used below.
    const QImage picture = reader.read();
    if (picture.isNull()) {
        KV_LOG_ERROR("DrawPictureFile", "%s: %s", fileName.toUtf8().constData(),
                     reader.errorString().toUtf8().constData());
        ShowMessageBox(nullptr, QCoreApplication::applicationName(),
                       fileName + QStringLiteral(": ") + reader.errorString(), QMessageBox::Critical);
        return false;
    }
    // A 24-bit copy of the picture, as a device-independent bitmap holds it.
    StretchDrawBitmap(canvas, x1, y1, x2, y2, picture.convertToFormat(QImage::Format_RGB888));
    return true;
}
