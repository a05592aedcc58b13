// The alarm sound on a real sound server: a private PulseAudio with a null
// sink (runtime folder in the build folder); what the client plays is
// recorded back from the sink's monitor with parec and measured with sox.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "uAlarmPlayer.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMasterVolume.h"

namespace {

double SoxRms(const QString& file, const std::vector<QString>& effects = {}) {
    return SoxStat(file, effects).Rms;
}

// True once the sound server lists a recording stream of that process.
bool RecorderAttached(qint64 pid) {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10000)) return false;
    return QString::fromUtf8(pactl.readAllStandardOutput())
        .contains(QStringLiteral("application.process.id = \"%1\"").arg(pid));
}

class RealSound : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            GTEST_SKIP() << "pulseaudio, parec and pactl are not installed (scripts/setup-deps)";
        m_Run = std::make_unique<QTemporaryDir>(QStringLiteral(KV_BUILD_DIR "/pulse-XXXXXX"));
        ASSERT_TRUE(m_Run->isValid());
        m_Socket = m_Run->filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_Run->path());
        env.insert(QStringLiteral("HOME"), m_Run->path());
        m_Server.setProcessEnvironment(env);
        m_Server.setProcessChannelMode(QProcess::MergedChannels);
        m_Server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                        QStringLiteral("module-null-sink sink_name=kvnull"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_Socket)});
        ASSERT_TRUE(m_Server.waitForStarted(10000));
        // Qt Multimedia and parec find the server through PULSE_SERVER.
        qputenv("PULSE_SERVER", ("unix:" + m_Socket).toUtf8());
        ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(m_Socket); }, 15000)) << m_Server.readAll().toStdString();
        SetAlarmPlayerFactory({});
    }
    void TearDown() override {
        m_Main.reset();
        SetAlarmPlayerFactory([] { return std::make_unique<TNullAlarmPlayer>(); });
        if (m_Server.state() != QProcess::NotRunning) {
            m_Server.terminate();
            if (!m_Server.waitForFinished(10000)) m_Server.kill();
            m_Server.waitForFinished(5000);
        }
    }
    // Records the sink while play() runs, until the player is quiet and ms more.
    QString Record(const QString& name, int ms, const std::function<void()>& play) {
        const QString file = m_Run->filePath(name);
        QProcess parec;
        parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("kvnull.monitor"),
                                              QStringLiteral("--file-format=wav"), file});
        EXPECT_TRUE(parec.waitForStarted(5000));
        // The play starts once parec records: none of the tone is lost.
        EXPECT_TRUE(PumpUntil([&] { return RecorderAttached(parec.processId()); }, 30000))
            << "parec did not attach to kvnull.monitor";
        play();
        PumpUntil([&] { return !m_Main->AlarmPlayer()->Playing(); }, 10000);
        PumpUntil([] { return false; }, ms);
        parec.terminate();
        parec.waitForFinished(5000);
        return file;
    }

    std::unique_ptr<QTemporaryDir> m_Run;
    QString m_Socket;
    QProcess m_Server;
    std::unique_ptr<TFrmClientMain> m_Main;
};

}  // namespace

TEST_F(RealSound, LevelThreeIsHeardAsTheHighToneAndLevelZeroIsSilence) {
    m_Main = std::make_unique<TFrmClientMain>();
    ASSERT_EQ(dynamic_cast<TNullAlarmPlayer*>(m_Main->AlarmPlayer()), nullptr) << "the real player with a device";
    const QString high = Record(QStringLiteral("high.wav"), 700, [&] { m_Main->PlayAlarmSound(3); });
    // fileh.wav is a 988 Hz tone, filel.wav one of 440 Hz.
    const double all = SoxRms(high);
    const double band = SoxRms(high, {QStringLiteral("sinc"), QStringLiteral("900-1080")});
    const double lowBand = SoxRms(high, {QStringLiteral("sinc"), QStringLiteral("400-480")});
    EXPECT_GT(all, 0.02) << high.toStdString();
    EXPECT_GT(band, 0.3 * all);
    EXPECT_GT(band, 10 * lowBand);
    const QString quiet = Record(QStringLiteral("quiet.wav"), 1000, [&] { m_Main->PlayAlarmSound(0); });
    EXPECT_LT(SoxRms(quiet), 0.001);
}
