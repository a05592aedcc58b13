#pragma once
// Small helpers many client windows use. Packed streams are unpacked with the
// framework's DecompressStream (uCommon.h).
#include <QByteArray>
#include <QString>

class QImage;
class QLabel;
class QPainter;
class TMemoryStream;

// A new empty file "kv_XXXXXX" in the temporary folder, made for the caller
// alone (0600); its full path. Empty (and logged) when none could be made.
// Any thread.
QString GetTempFile();

// The stream receives the bytes of a dataset's Data or Delta (the binary data
// packet): size = the packet's size, position 0. Nothing without a stream.
void VariantToStream(const QByteArray& packet, TMemoryStream* stream);

// Draws the whole picture stretched into the rectangle (x1, y1)-(x2, y2).
void StretchDrawBitmap(QPainter& canvas, int x1, int y1, int x2, int y2, const QImage& bitmap);
// The picture file stretched into the rectangle. False without drawing when
// the file does not exist; a file that cannot be read as a picture is shown
// in an error box and answers false.
bool DrawPictureFile(QPainter& canvas, int x1, int y1, int x2, int y2, const QString& fileName);
// The label's picture at the label's size, stretched into the rectangle; true.
bool DrawImageStretched(QPainter& canvas, int x1, int y1, int x2, int y2, const QLabel* image);

class TClientDataSet;
// Posts a row being edited, then appends the dataset's change set packed
// (the 4-byte unpacked size and zlib) to message. False, message unchanged,
// when nothing is to save; a dataset error raises.
bool AppendPackedChangeSet(QByteArray& message, TClientDataSet& dataSet);
