/*
 * Reads the name as UTF-8 and passes the rectangle to the painter's own overload.
 */
#include "uPictureFile.h"

#include <QString>

#include "uPageCanvas.h"
#include "uPictureDraw.h"

bool DrawPictureFile(TPageCanvas& canvas, int x1, int y1, int x2, int y2, const std::string& fileName) {
    return DrawPictureFile(canvas.Painter(), x1, y1, x2, y2, QString::fromStdString(fileName));
}
