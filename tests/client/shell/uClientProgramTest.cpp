/*
 * Runs the built client as a separate process and judges it by its exit state, its log and the
 * files it leaves. The fixture copies the executable and its configuration into a temporary
 * folder, Start launches a process from there, and WaitForLog polls the text files below Log until
 * a line turns up. The first client must have logged its start before the second is launched,
 * because the second is expected to notice it and leave.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// The program in a folder of its own, as it is installed.
class ClientProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Dir.isValid());
        m_Program = m_Dir.filePath(QStringLiteral("CMX730T_client"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KV_CLIENT_PROGRAM), m_Program));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/config/ClientConfig.ini"),
                                m_Dir.filePath(QStringLiteral("ClientConfig.ini"))));
    }
    void TearDown() override {
        // A failed assertion leaves the test body early with a client still running. The wait
        // after kill() lets the process end before its temporary folder is removed.
        for (QProcess* process : {&m_First, &m_Second}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void Start(QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        // The current directory is not the program's folder, so a log found below m_Dir also shows
        // that the client takes its paths from where the executable lies.
        process.setWorkingDirectory(QDir::tempPath());
        process.start(m_Program, {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    QString LogText() const {
        QString text;
        // Both processes write below the same folder and the iterator promises no order of files,
        // so callers search or count lines and do not rely on their sequence.
        QDirIterator it(m_Dir.filePath(QStringLiteral("Log")), {QStringLiteral("*.txt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    bool WaitForLog(const QString& line, int timeoutMs) const {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (LogText().contains(line)) return true;
            QThread::msleep(50);
        }
        // One last look after the deadline, for a line written during the final sleep.
        return LogText().contains(line);
    }

    QTemporaryDir m_Dir;
    QString m_Program;
    QProcess m_First;
    QProcess m_Second;
};

TEST_F(ClientProgram, ASecondStartEndsAtOnceAndTheFirstStopsOnSigterm) {
    Start(m_First);
    ASSERT_TRUE(WaitForLog(QStringLiteral("client started in"), 20000)) << LogText().toStdString();
    // Qt's own texts (box buttons, input boxes) in the delivered settings' Chinese.
    EXPECT_TRUE(LogText().contains(QStringLiteral("Qt's own texts from ") +
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                   QStringLiteral("/qt_zh_CN.qm")))
        << LogText().toStdString();

    QElapsedTimer clock;
    clock.start();
    Start(m_Second);
    ASSERT_TRUE(m_Second.waitForFinished(10000));
    // The time includes launching the process, since the clock starts before Start.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(m_Second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Second.exitCode(), 0);
    const QString log = LogText();
    EXPECT_EQ(log.count(QStringLiteral("INFO:CMX730T_client another client runs in")), 1)
        << log.toStdString();
    // The second start made no window.
    EXPECT_EQ(log.count(QStringLiteral("client started in")), 1);
    EXPECT_EQ(m_First.state(), QProcess::Running);

    // SIGTERM is signal 15, the number expected in the log below. A process killed by the signal
    // itself would report CrashExit, so NormalExit with code 0 means the client handled it and
    // closed down in order.
    ASSERT_EQ(::kill(static_cast<pid_t>(m_First.processId()), SIGTERM), 0);
    ASSERT_TRUE(m_First.waitForFinished(20000));
    EXPECT_EQ(m_First.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_First.exitCode(), 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral("signal 15: closing the main window")));
    EXPECT_TRUE(QFile::exists(m_Dir.filePath(QStringLiteral("LanguageData.xml"))));
}
