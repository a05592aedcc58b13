/*
 * Starts the client's test program and supplies the helpers its tests share. main makes one
 * temporary program folder and points both the client and the log at it before any test runs; the
 * log helper then reads from that same folder. The folder lasts for the whole run, so what one
 * test writes there is still present for the next, until main returns and it is deleted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>

#include "uClientBaseForm.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uDataSetStream.h"
#include "uLog.h"
#include "uMemoryStream.h"
#include "uMessageBoxRecorder.h"

namespace {
QString g_ClientTestFolder;
}

QString ClientTestFolder() {
    return g_ClientTestFolder;
}

void WriteTextFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

QByteArray ReadTextFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers cannot tell the two apart.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

std::vector<unsigned char> ConfigTableReply(int tableId, const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    // Four bytes of header come before the packed data: a stream of 100 bytes makes a reply of
    // 104.
    std::vector<unsigned char> reply(static_cast<size_t>(stream.Size()) + 4);
    reply[0] = 2;
    reply[1] = 1;
    reply[2] = 2;
    // The id has a single byte in the header, so only values from 0 to 255 survive.
    reply[3] = static_cast<unsigned char>(tableId);
    std::copy(stream.Memory(), stream.Memory() + stream.Size(), reply.begin() + 4);
    return reply;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    // The limit is divided into steps of 10 ms: 10000 gives 1000 steps, and anything below 10
    // gives none, because the division drops the remainder.
    return TClientBaseForm::WaitPumping(done, timeoutMs / 10, 10);
}

QString ClientLogText() {
    // Lines the logger still holds must reach the files before these are read.
    TLog::GetInstance()->Flush();
    QString text;
    QDirIterator it(QDir(g_ClientTestFolder).filePath(QStringLiteral("Log")), {QStringLiteral("*.txt")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) text += QString::fromUtf8(ReadTextFile(it.next()));
    return text;
}

QString SaveClientScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/client");
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    widget.grab().save(file);
    return file;
}

int main(int argc, char** argv) {
    // Must be set before the QApplication is made, which picks its platform in the constructor. A
    // value from the environment wins, so the tests can also be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) return 3;
    g_ClientTestFolder = folder.path();
    SetClientProgramFolder(folder.path());
    // The pictures the program ships in Images/.
    QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("Images")));
    for (const QString& name : QDir(QStringLiteral(KV_SOURCE_DIR "/resources/Images")).entryList(QDir::Files))
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/Images/") + name,
                    QDir(folder.path()).filePath(QStringLiteral("Images/") + name));
    TLogOptions options;
    options.baseFolder = folder.path().toStdString();
    options.appTitle = "client_test";
    TLog::Configure(options);
    // No test may wait on a box.
    TMessageBoxRecorder boxes;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
