#pragma once
// Pictures drawn stretched onto any canvas: the screen, a preview image, the
// printer or a PDF page.
#include <QString>

class QImage;
class QPainter;

// Draws the whole picture stretched into the rectangle (x1, y1)-(x2, y2);
// the aspect ratio is not kept.
void StretchDrawBitmap(QPainter& canvas, int x1, int y1, int x2, int y2, const QImage& bitmap);
// The picture file stretched into the rectangle. False without drawing when
// the file does not exist; a file that cannot be read as a picture is shown
// in an error box and answers false.
bool DrawPictureFile(QPainter& canvas, int x1, int y1, int x2, int y2, const QString& fileName);
