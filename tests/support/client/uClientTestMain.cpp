/*
 * Runs the client's GoogleTest tests in a QApplication whose program folder is a temporary
 * directory, and gives those tests helpers for files, replies, waiting, logs, menus and pictures.
 * main fills the folder, sets up the log and the application, and swaps sound, volume and speech
 * for silent versions before the tests start. The folder's path is kept in one global, which main
 * sets and the log reader searches. Helpers that wait pump Qt events until a flag changes or the
 * time is up, so callbacks can run meanwhile.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "uAlarmPlayer.h"
#include "uAlarmSoundCheck.h"
#include "uClientApplication.h"
#include "uClientBaseForm.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uClientTestSupport.h"
#include "uDataSetStream.h"
#include "uLog.h"
#include "uMainBaseForm.h"
#include "uMasterVolume.h"
#include "uMemoryStream.h"
#include "uMessageBoxRecorder.h"
#include "uPumpUntil.h"
#include "uShownTexts.h"
#include "uSpeechSink.h"
#include "uSysUser.h"

namespace {
// Empty until main sets it. The directory behind it is removed when main returns, so the path is
// good just while tests run.
QString g_ClientTestFolder;
}

QString ClientTestFolder() {
    return g_ClientTestFolder;
}

// Returns nothing because ASSERT_TRUE needs a void function. A file that can't be opened fails the
// test but leaves this helper only, so the caller carries on.
void WriteTextFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

// A file that can't be opened gives the same empty result as an empty file.
QByteArray ReadTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

std::vector<unsigned char> ConfigTableReply(int tableId, const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    // Four header bytes come before the stream, so a 100-byte stream makes a 104-byte reply with
    // its data from index 4.
    std::vector<unsigned char> reply(static_cast<size_t>(stream.Size()) + 4);
    reply[0] = 2;
    reply[1] = 1;
    reply[2] = 2;
    reply[3] = static_cast<unsigned char>(tableId);
    std::copy(stream.Memory(), stream.Memory() + stream.Size(), reply.begin() + 4);
    return reply;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    return kvtest::PumpEventsUntil(done, timeoutMs);
}

bool LogInAndWait(TSysUser& user, const QString& name, const QString& password, int timeoutMs) {
    // Shared: a login that ends after the bound finds its answer still there.
    auto answer = std::make_shared<int>(-1);
    // The answer has three states: -1 while waiting, 0 for refused, 1 for logged in. Waiting for 0
    // or more ends on either outcome, and a timeout leaves -1, which also returns false.
    user.Login(name, password, [answer](bool loggedIn) { *answer = loggedIn ? 1 : 0; });
    PumpUntil([&] { return *answer >= 0; }, timeoutMs);
    return *answer == 1;
}

// A timeout returns just as a finished load does. The flag is shared with the callback, so one
// that runs late still writes to live memory.
void LoadStartupTables(TMainBaseForm& main, int timeoutMs) {
    auto loaded = std::make_shared<bool>(false);
    main.RequestStartupTables([loaded] { *loaded = true; });
    PumpUntil([&] { return *loaded; }, timeoutMs);
}

QString ClientLogText() {
    // Flushed first so that lines the log still holds are in the files before they are read.
    TLog::GetInstance()->Flush();
    QString text;
    // The iterator promises no sorted order, so the order of text from different files says
    // nothing about time.
    QDirIterator it(QDir(g_ClientTestFolder).filePath(QStringLiteral("Log")), {QStringLiteral("*.txt")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) text += QString::fromUtf8(ReadTextFile(it.next()));
    return text;
}

// The text must match exactly, including any & that marks a shortcut letter: "&Open" is not found
// as "Open". With duplicates the first one found wins. The bar must not be null.
QAction* MenuEntry(QMenuBar* bar, const QString& text) {
    for (QMenu* menu : bar->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
    return nullptr;
}

void PointMainWindowsAt(int port) {
    WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                  "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(port) + "\n");
    TSocketClient::TOptions link;
    link.RetryPauseMs = 200;
    TDataProcessorUser::THeartbeat heartbeat;
    heartbeat.FirstDelayMs = 3600 * 1000;
    // The timing is set through a static call, so it outlives the test that asked for it and stays
    // until ResetMainWindowLink.
    TMainBaseForm::SetLinkTiming(link, heartbeat);
}

void ResetMainWindowLink() {
    TMainBaseForm::SetLinkTiming({}, {});
    WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
}

TSoxStat SoxStat(const QString& file, const std::vector<QString>& effects) {
    QStringList arguments{file, QStringLiteral("-n")};
    for (const QString& effect : effects) arguments << effect;
    // sox applies effects in the order given, so stat comes last to measure the sound the others
    // leave.
    arguments << QStringLiteral("stat");
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    TSoxStat stat;
    // A sox that can't be started, or runs past 20 seconds, leaves all three readings at -1.
    if (!sox.waitForFinished(20000)) return stat;
    // stat reports on standard error, not on standard output.
    const QString out = QString::fromUtf8(sox.readAllStandardError());
    // The name is used as a pattern, so its parentheses are escaped and a run of spaces is written
    // as \s+. A line "Maximum amplitude:  0.5" gives 0.5; a missing line gives -1.
    auto value = [&](const char* name) {
        const auto m =
            QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?[0-9.]+)")).match(out);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    stat.Seconds = value("Length \\(seconds\\)");
    stat.MaxAmplitude = value("Maximum amplitude");
    stat.Rms = value("RMS\\s+amplitude");
    return stat;
}

QString SaveClientScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/client");
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    QDir().mkpath(QFileInfo(file).path());  // a name may hold a folder
    widget.grab().save(file);
    // Checked after the save, so a failing test still leaves its picture. EXPECT is used because
    // ASSERT can't be in a function that returns a value.
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(widget).isEmpty())
        << name.toStdString() << ": "
        << kvtest::ControlsShowingTheirNames(widget).join(QLatin1Char(' ')).toStdString();
    return file;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application so that it is destroyed after it, and the files last as long
    // as the program's objects.
    QTemporaryDir folder;
    if (!folder.isValid()) return 3;
#ifdef KV_CLIENT_TEST_TWO_SCREENS
    // Two offscreen monitors side by side, the second with a task bar.
    const QString screens = QDir(folder.path()).filePath(QStringLiteral("screens.json"));
    WriteTextFile(screens, R"({"screens": [
        {"name": "one", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1},
        {"name": "two", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1}]})");
    // Replaces even a platform chosen in the environment. It has to come before QApplication,
    // which reads the variable when it is constructed.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
#endif
    // As the program runs its window thread.
    UseQtEventDispatcher();
    // Qt takes its own options out of argc and argv here; GoogleTest takes out its own further
    // down.
    QApplication app(argc, argv);
    g_ClientTestFolder = folder.path();
    SetClientProgramFolder(folder.path());
    // The pictures the program ships in Images/.
    QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("Images")));
    for (const QString& name : QDir(QStringLiteral(KV_SOURCE_DIR "/resources/Images")).entryList(QDir::Files))
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/Images/") + name,
                    QDir(folder.path()).filePath(QStringLiteral("Images/") + name));
    TLogOptions options;
    // The same folder that ClientLogText searches, so tests can read what they caused to be
    // logged.
    options.baseFolder = folder.path().toStdString();
    options.appTitle = "client_test";
    TLog::Configure(options);
    // As the program sets itself up with the delivered settings.
    SetUpClientApplication(QStringLiteral("chinese_language"));
    // The alarm tones the program ships in Wave/.
    QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("Wave")));
    for (const char* name : {"filel.wav", "filem.wav", "fileh.wav"})
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/Wave/") + QString::fromLatin1(name),
                    QDir(folder.path()).filePath(QStringLiteral("Wave/") + QString::fromLatin1(name)));
    // No test hears a sound or changes the machine's volume: null players,
    // no mixer and silent speech unless a test puts its own in.
    SetAlarmPlayerFactory([] { return std::make_unique<TNullAlarmPlayer>(); });
    // The null player is the output: the alarms count as able to sound.
    SetAlarmOutputProbe([] { return true; });
    SetMasterVolumeFactory([] { return std::unique_ptr<IMasterVolume>(); });
    SetSpeechSinkFactory([] { return std::make_shared<TNullSpeechSink>(); });
    // No test may wait on a box.
    TMessageBoxRecorder boxes;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
