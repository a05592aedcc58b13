#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "uMessageBoxRecorder.h"

int main(int argc, char** argv) {
    // One offscreen screen of 1920 x 1080, the size the dialog is laid out
    // for on the ward's stations.
    QTemporaryDir config;
    const QString file = QDir(config.path()).filePath("screen.json");
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(R"({"screens":[{"name":"ward","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,)"
                R"("logicalBpi":96,"dpr":1}]})");
    f.close();
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toLocal8Bit());
    QApplication app(argc, argv);
    TMessageBoxRecorder boxes;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
