#pragma once
// One offscreen screen of a given size for a program about to make its
// QApplication: the platform's configuration file goes into folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace kvtest {

inline void UseOffscreenScreen(const QString& folder, int width, int height) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return;
    const QString file = QDir(folder).filePath("screen.json");
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringLiteral(R"({"screens":[{"name":"ward","x":0,"y":0,"width":%1,"height":%2,)"
                               R"("logicalDpi":96,"logicalBpi":96,"dpr":1}]})")
                    .arg(width)
                    .arg(height)
                    .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toLocal8Bit());
}

}  // namespace kvtest
