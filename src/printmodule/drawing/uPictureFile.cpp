#include "uPictureFile.h"

#include <QFileInfo>
#include <QImage>

#include "uPageCanvas.h"

bool DrawPictureFile(TPageCanvas& canvas, int x1, int y1, int x2, int y2, const std::string& fileName) {
    const QString name = QString::fromStdString(fileName);
    if (!QFileInfo(name).isFile()) return false;
    QImage picture(name);
    if (picture.isNull()) {
        qWarning("page picture %s cannot be read", fileName.c_str());
        return true;
    }
    picture = picture.convertToFormat(QImage::Format_RGB888);
    canvas.Painter().drawImage(QRect(x1, y1, x2 - x1, y2 - y1), picture);
    return true;
}
