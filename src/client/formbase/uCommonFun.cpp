/*
 * Small helpers for temporary files, stretched pictures and packed change sets.
 * AppendPackedChangeSet passes a dataset's delta through VariantToStream and compresses it; the
 * others stand alone.
 */
#include "uCommonFun.h"

#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "uClientDataSet.h"
#include "uCommon.h"
#include "uLog.h"
#include "uMemoryStream.h"

QString GetTempFile() {
    // mkstemp makes the name and the file in one step: no other process can
    // take the name between the two, and no lock is needed between threads.
    QByteArray path = QDir(QDir::tempPath()).filePath(QStringLiteral("kv_XXXXXX")).toLocal8Bit();
    // mkstemp writes the chosen name over the X's in path's own buffer, so path holds the real
    // name afterwards.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        KV_LOG_ERROR("GetTempFile", "%s: %s", path.constData(), std::strerror(errno));
        return {};
    }
    ::close(fd);
    return QString::fromLocal8Bit(path);
}

void VariantToStream(const QByteArray& packet, TMemoryStream* stream) {
    if (!stream) return;
    stream->Clear();
    stream->Write(packet.constData(), static_cast<int>(packet.size()));
    stream->SetPosition(0);
}

bool DrawImageStretched(QPainter& canvas, int x1, int y1, int x2, int y2, const QLabel* image) {
    if (!image) return true;
    const QPixmap picture = image->pixmap();
    if (picture.isNull()) return true;
    // scaled ignores the aspect ratio by default: a 100x50 picture on a 200x200 label becomes
    // 200x200 before it is stretched into the rectangle.
    const QImage bitmap = picture.toImage().scaled(image->size()).convertToFormat(QImage::Format_RGB888);
    StretchDrawBitmap(canvas, x1, y1, x2, y2, bitmap);
    return true;
}

bool AppendPackedChangeSet(QByteArray& message, TClientDataSet& dataSet) {
    // A row still being edited is not in the change set until posted, so this must come before the
    // count.
    if (dataSet.State() == dsEdit || dataSet.State() == dsInsert) dataSet.Post();
    if (dataSet.ChangeCount() == 0) return false;
    TMemoryStream stream;
    VariantToStream(dataSet.DeltaPacket(), &stream);
    // Packs the stream in place; the append below then takes its whole content.
    CompressStream(&stream, 1);
    message.append(reinterpret_cast<const char*>(stream.Memory()), static_cast<qsizetype>(stream.Size()));
    return true;
}
