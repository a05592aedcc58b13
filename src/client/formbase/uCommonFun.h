#pragma once
// Small helpers many client windows use. Packed streams are unpacked with the
// framework's DecompressStream (uCommon.h).
#include <QByteArray>
#include <QString>

#include "uPictureDraw.h"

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

// The label's picture at the label's size, stretched into the rectangle; true.
bool DrawImageStretched(QPainter& canvas, int x1, int y1, int x2, int y2, const QLabel* image);

class TClientDataSet;
// Posts a row being edited, then appends the dataset's change set packed
// (the 4-byte unpacked size and zlib) to message. False, message unchanged,
// when nothing is to save; a dataset error raises.
bool AppendPackedChangeSet(QByteArray& message, TClientDataSet& dataSet);
