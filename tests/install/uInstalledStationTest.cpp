// The station as installed: the server and the client started from the
// program folders of the install step, on a private database, the client on
// a virtual display and a private sound server whose null sink is recorded
// back. A bed's high alarm is heard; while the server is stopped (SIGSTOP)
// the offline alarm loops, and it goes quiet once the server runs again.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "uPrivateSoundServer.h"
#include "uRecordingRig.h"
#include "uScratchInstall.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

// fileh.wav: five beeps of 988 Hz in one second.
constexpr int kHighLow = 900, kHighTop = 1080;
// Beeps and LongestQuietMs both get this level, so counting tones and measuring pauses follow one
// threshold.
constexpr double kBeepLevel = 0.02;

}  // namespace

// Brings up the whole chain for a test: install, database, server, bed monitor and sound server.
// The client is left to the test body, which starts it with StartClient and then calls LogIn.
class InstalledStation : public ::testing::Test {
protected:
    // The checks for tools and display come first, so a machine without them skips before anything
    // is installed or started. After a skip or a failed ASSERT the test body does not run but
    // TearDown does, with some of the pointers still null.
    void SetUp() override {
        const QString missing = kvsound::TPrivateSoundServer::MissingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed (scripts/setup-deps)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool not installed (scripts/setup-deps)";
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display (xvfb-run)";
        QString output;
        ASSERT_TRUE(m_Install.Install(&output)) << output.toStdString();

        m_Db = std::make_unique<kvtest::ScratchDatabase>("installed");
        // The demo devices are loaded before the server starts, over a connection used for this
        // script only.
        MYSQL* c = m_Db->Connect();
        std::string error;
        ASSERT_TRUE(kvtest::RunScript(
            c, kvtest::ReadTextFile(kvtest::SourcePath("resources/sql/demo-devices.sql")), &error))
            << error;
        mysql_close(c);
        m_Server = std::make_unique<kvsrv::TServerProgram>(
            kvsrv::TServerProgram::TInFolder{m_Install.Folder(QStringLiteral("server")).toStdString()});
        // The settings have to be written before Start, and the monitor connects only once the
        // server listens on its ports.
        m_Server->WriteConfig(kvsrv::TServerProgram::ForDatabase(m_Db->Name()));
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
        m_Monitor = std::make_unique<kvsrv::TMonitorPlayer>(m_Beds, m_Server->Settings().MachinePort, 600);
        ASSERT_TRUE(m_Monitor->Connected());

        m_Sound = std::make_unique<kvsound::TPrivateSoundServer>(QStringLiteral(KV_BUILD_DIR));
        ASSERT_TRUE(m_Sound->WaitStarted(15000, &output)) << output.toStdString();
    }
    void TearDown() override {
        // A process halted by SIGSTOP does not act on SIGTERM until it is continued. m_Stopped is
        // still true here when a check failed while the server was halted.
        if (m_Server && m_Stopped) m_Server->Signal(SIGCONT);
        // The client goes first, while its server still runs. It has 20 s to end by itself and is
        // then killed; the last wait collects it.
        if (m_Client.state() != QProcess::NotRunning) {
            m_Client.terminate();
            if (!m_Client.waitForFinished(20000)) m_Client.kill();
            m_Client.waitForFinished(5000);
        }
        if (m_Monitor) m_Monitor->Stop();
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            m_Server->WaitExit(30000);
        }
    }

    QString ClientFolder() const { return m_Install.Folder(QStringLiteral("client")); }

    // The installed client, pointed at this server in its installed settings.
    void StartClient() {
        // Edits the installed settings in place, so the client reads its usual file and only the
        // port differs from the delivered one.
        const QString ini = QDir(ClientFolder()).filePath(QStringLiteral("ClientConfig.ini"));
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        text.replace("port=9999", "port=" + QByteArray::number(m_Server->Settings().ClientPort));
        // Truncate matters when the new text is shorter than the old, whose tail would otherwise
        // remain.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A real X window is needed, because xdotool finds and operates the login window through
        // the X display. PULSE_SERVER sends the sound to the private server that is recorded.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PULSE_SERVER"), m_Sound->Address());
        m_Client.setProcessEnvironment(env);
        m_Client.setProcessChannelMode(QProcess::MergedChannels);
        // Started from an unrelated folder, so the client must find its settings, sounds and Log
        // folder without help from the working directory.
        m_Client.setWorkingDirectory(QDir::tempPath());
        m_Client.start(QDir(ClientFolder()).filePath(QStringLiteral("CMX730T_client")), {});
        ASSERT_TRUE(m_Client.waitForStarted(10000));
    }

    // Reads all log files afresh on each call, day folders included, and gives an empty text while
    // there is no log yet. Files come in no fixed order, so the text is good for searching but not
    // for judging sequence.
    QString ClientLog() const {
        QString text;
        QDirIterator it(QDir(ClientFolder()).filePath(QStringLiteral("Log")), {QStringLiteral("*.txt")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    // Searches the whole log, so a line written before the call also counts. Wait only for lines
    // that cannot have appeared earlier in the test.
    bool WaitForClientLog(const QString& line, int timeoutMs) const {
        return kvtest::WaitUntil([&] { return ClientLog().contains(line); }, timeoutMs);
    }

    // An empty result means no output, a failed start or a timeout alike; LogIn simply asks again
    // while it is empty.
    static QString Xdotool(const QStringList& arguments) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), arguments);
        if (!xdotool.waitForFinished(20000)) return {};
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }
    // Types the administrator's name and password into the login window.
    void LogIn() {
        QString window;
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                // The search prints one window id per line and the first is taken. The title only
                // has to begin with these characters.
                window = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QStringLiteral("^登陆")})
                             .section(QLatin1Char('\n'), 0, 0);
                return !window.isEmpty();
            },
            60000))
            << ClientLog().toStdString();
        // The key and type commands below name no window and go to whichever has the focus, so
        // --sync waits until the focus has really moved.
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // The fields of the login window (440 x 300): user name, then password.
        for (const auto& [y, text] : {std::pair{113, "admin"}, std::pair{153, "admin"}}) {
            Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("250"),
                     QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
            // Empties the field first, so a name already filled in does not run together with the
            // typed one.
            Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                     QString::fromLatin1(text)});
        }
        Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(WaitForClientLog(QStringLiteral("main window shown"), 60000))
            << ClientLog().toStdString();
    }

    // What the sink carries for ms milliseconds, in the high tone's band.
    kvsound::TToneTrack Listen(const QString& name, int ms) {
        // Each call makes its own recording and waits until the recorder is attached; otherwise
        // part of the ms would pass unrecorded.
        kvsound::TSinkRecording recording(*m_Sound, m_Sound->FilePath(name + QStringLiteral(".wav")));
        EXPECT_TRUE(recording.WaitAttached(30000)) << "parec did not attach";
        // The condition is never true, so this is a plain pause of ms.
        kvtest::WaitUntil([] { return false; }, ms);
        return kvsound::ToneTrack(recording.Stop(), kHighLow, kHighTop);
    }
    // Listens in slices of ms until one satisfies heard; false after timeoutMs.
    bool ListenUntil(const QString& name, int ms, int timeoutMs,
                     const std::function<bool(const kvsound::TToneTrack&)>& heard) {
        // The time is checked only between slices, so the last one may run past timeoutMs by its
        // own length. Slices are numbered, as in bed-alarm0 and bed-alarm1, and each keeps its own
        // file.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (int slice = 0; std::chrono::steady_clock::now() < end; ++slice)
            if (heard(Listen(name + QString::number(slice), ms))) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the order here counts: the monitor goes before
    // its beds, the server before its database, and the install folder last.
    kvtest::TScratchInstall m_Install;
    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    kvsrv::TScriptedBeds m_Beds{1, 1, 43};
    std::unique_ptr<kvsrv::TMonitorPlayer> m_Monitor;
    std::unique_ptr<kvsound::TPrivateSoundServer> m_Sound;
    QProcess m_Client;
    bool m_Stopped = false;
};

TEST_F(InstalledStation, BedAlarmIsHeardAndTheOfflineAlarmLoopsWhileTheServerIsStopped) {
    StartClient();
    LogIn();

    // The bed's FHR alarm from its monitor: the high tone from the client's own Wave/.
    m_Beds.SetAlarms(1, {kvmon::FhrAlarmItem({0x01})});
    // One play of the file has five beeps, so a 3 s slice with a single whole play is enough.
    EXPECT_TRUE(ListenUntil(QStringLiteral("bed-alarm"), 3000, 90000, [](const kvsound::TToneTrack& t) {
        return t.Beeps(kBeepLevel) >= 5;
    })) << ClientLog().toStdString();
    m_Beds.SetAlarms(1, {});
    // Both alarms use the same high tone. Silence has to be heard first, or beeps left from the
    // bed could pass for the offline alarm.
    ASSERT_TRUE(ListenUntil(QStringLiteral("bed-quiet"), 2000, 60000, [](const kvsound::TToneTrack& t) {
        return t.Beeps(kBeepLevel) == 0;
    })) << "the bed's alarm did not end";

    // The server falls silent: after its minute the offline window loops the high sound.
    ASSERT_TRUE(m_Server->Signal(SIGSTOP));
    // Set at once, so that TearDown continues the server even if a check below ends the test
    // early.
    m_Stopped = true;
    ASSERT_TRUE(WaitForClientLog(QStringLiteral("the offline alarm is shown"), 240000))
        << ClientLog().toStdString();
    const kvsound::TToneTrack offline = Listen(QStringLiteral("offline"), 6000);
    // Three plays of the file at least; looped without a pause, some six.
    EXPECT_GE(offline.Beeps(kBeepLevel), 15) << "played " << offline.Beeps(kBeepLevel) << " beeps in 6 s";
    // Five beeps a second start about 200 ms apart, so 300 ms allows the normal gaps but not a
    // break between two plays.
    EXPECT_LE(offline.LongestQuietMs(kBeepLevel), 300) << "a pause between the plays";
    std::printf("offline alarm: %d beeps in 6 s, longest quiet %d ms\n", offline.Beeps(kBeepLevel),
                offline.LongestQuietMs(kBeepLevel));

    ASSERT_TRUE(m_Server->Signal(SIGCONT));
    m_Stopped = false;
    ASSERT_TRUE(WaitForClientLog(QStringLiteral("the offline alarm ends"), 60000))
        << ClientLog().toStdString();
    // Recorded only after the log reports the end of the alarm. Besides counting no beeps, the Rms
    // limit also catches sound that does not register as a beep.
    const kvsound::TToneTrack after = Listen(QStringLiteral("after"), 3000);
    EXPECT_EQ(after.Beeps(kBeepLevel), 0);
    EXPECT_LT(after.Rms(), 0.002);
}

// A QCoreApplication is enough, since this program shows no window itself; the client runs as a
// process of its own.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
