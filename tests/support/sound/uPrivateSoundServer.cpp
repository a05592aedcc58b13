/*
 * Runs a pulseaudio process in a scratch folder, records its null sink with parec, and measures
 * the level of one pitch band in the recording. The server's unix socket ties the processes
 * together: WaitStarted waits for its file, and parec and pactl get its path through PULSE_SERVER.
 * The calls go in order: server, WaitStarted, recording, WaitAttached, the sound to test, Stop,
 * then ToneTrack on the wave file. ToneTrack reduces the file to one RMS value per frame, and the
 * track's methods work on those values alone.
 */
#include "uPrivateSoundServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace kvsound {

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (done()) return true;
        QThread::msleep(50);
    }
    // A last check after the deadline: it catches a condition that came true during the final
    // sleep, and gives a timeout of 0 one try.
    return done();
}

QProcessEnvironment SoundEnvironment(const QString& address) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address);
    return env;
}

}  // namespace

QString TPrivateSoundServer::MissingTools() {
    QStringList missing;
    for (const char* tool : {"pulseaudio", "parec", "pactl", "sox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing.join(QStringLiteral(", "));
}

TPrivateSoundServer::TPrivateSoundServer(const QString& parentFolder)
    : m_Folder(parentFolder + QStringLiteral("/pulse-XXXXXX")) {
    if (!m_Folder.isValid()) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With both paths in the scratch folder, the server keeps its state apart from that of a sound
    // server the user already runs.
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_Folder.path());
    env.insert(QStringLiteral("HOME"), m_Folder.path());
    m_Server.setProcessEnvironment(env);
    // The log on stderr joins stdout here, so the readAll in WaitStarted can return it as the
    // reason.
    m_Server.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the default startup script, so only the two modules named here load. --daemonize=no
    // keeps pulseaudio a direct child that the destructor can end, and an idle time of -1 stops it
    // from exiting while no client is connected.
    m_Server.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=kvnull"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1")
             .arg(FilePath(QStringLiteral("native")))});
}

TPrivateSoundServer::~TPrivateSoundServer() {
    if (m_Server.state() == QProcess::NotRunning) return;
    m_Server.terminate();
    // The process must be gone before the members are destroyed, because m_Folder then removes the
    // directory that holds its socket. The second wait reaps it after a kill.
    if (!m_Server.waitForFinished(10000)) m_Server.kill();
    m_Server.waitForFinished(5000);
}

bool TPrivateSoundServer::WaitStarted(int timeoutMs, QString* why) {
    // With an invalid folder the constructor returned before starting anything, so there is no
    // process to wait for.
    if (!m_Folder.isValid() || !m_Server.waitForStarted(10000)) {
        if (why) *why = QStringLiteral("pulseaudio did not start");
        return false;
    }
    if (WaitFor([&] { return QFileInfo::exists(FilePath(QStringLiteral("native"))); }, timeoutMs))
        return true;
    if (why) *why = QString::fromUtf8(m_Server.readAll());
    return false;
}

QString TPrivateSoundServer::Address() const {
    return QStringLiteral("unix:") + FilePath(QStringLiteral("native"));
}

QString TPrivateSoundServer::FilePath(const QString& name) const {
    return m_Folder.filePath(name);
}

TSinkRecording::TSinkRecording(const TPrivateSoundServer& server, const QString& file)
    : m_Address(server.Address()), m_File(file) {
    m_Parec.setProcessEnvironment(SoundEnvironment(m_Address));
    // A short latency: what parec still buffers when it is ended is lost.
    m_Parec.start(QStringLiteral("parec"),
                  {QStringLiteral("-d"), QStringLiteral("kvnull.monitor"),
                   QStringLiteral("--latency-msec=20"), QStringLiteral("--file-format=wav"), file});
}

TSinkRecording::~TSinkRecording() {
    Stop();
}

bool TSinkRecording::WaitAttached(int timeoutMs) {
    if (!m_Parec.waitForStarted(5000)) return false;
    // PulseAudio clients publish their pid as this property. The closing quote belongs to the
    // pattern: without it pid 12 would also match 123.
    const QString mine = QStringLiteral("application.process.id = \"%1\"").arg(m_Parec.processId());
    return WaitFor(
        [&] {
            // Each poll runs a new pactl that may take up to 10 s, so the whole wait can last
            // longer than timeoutMs.
            QProcess pactl;
            pactl.setProcessEnvironment(SoundEnvironment(m_Address));
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
            return pactl.waitForFinished(10000) &&
                   QString::fromUtf8(pactl.readAllStandardOutput()).contains(mine);
        },
        timeoutMs);
}

QString TSinkRecording::Stop() {
    // A second call, such as the destructor's after an explicit Stop, finds the process ended and
    // only returns the path.
    if (m_Parec.state() != QProcess::NotRunning) {
        m_Parec.terminate();
        if (!m_Parec.waitForFinished(5000)) m_Parec.kill();
        m_Parec.waitForFinished(5000);
    }
    return m_File;
}

double TToneTrack::Rms(double fromSeconds, double toSeconds) const {
    double sum = 0;
    int frames = 0;
    for (size_t i = 0; i < FrameRms.size(); ++i) {
        const double at = static_cast<double>(i) * FrameMs / 1000.0;
        // A frame belongs to the range its start time falls in, and the end is exclusive, so
        // adjoining ranges share no frame. With 10 ms frames, 0.1 to 0.2 s takes frames 10 to 19.
        if (at < fromSeconds || at >= toSeconds) continue;
        sum += FrameRms[i] * FrameRms[i];
        ++frames;
    }
    return frames ? std::sqrt(sum / frames) : 0;
}

// With 10 ms frames the defaults become 4 loud frames and 3 quiet ones. Five loud, two quiet, five
// loud is one beep, since the gap is too short; with three quiet frames between them it is two.
int TToneTrack::Beeps(double threshold, int minMs, int minGapMs) const {
    const size_t minFrames = static_cast<size_t>(std::max(1, minMs / FrameMs));
    const size_t minGapFrames = static_cast<size_t>(std::max(1, minGapMs / FrameMs));
    int beeps = 0;
    // Starting with a full gap lets a beep begin on the very first frame.
    size_t loud = 0, quiet = minGapFrames;
    bool counted = false;
    for (double rms : FrameRms) {
        if (rms >= threshold) {
            if (quiet >= minGapFrames) {
                loud = 0;
                counted = false;
            }
            quiet = 0;
            // The loud count survives dips shorter than the gap: two loud, one quiet, two loud
            // reaches 4 and counts. The flag keeps a long beep from counting again on each further
            // frame.
            if (++loud >= minFrames && !counted) {
                ++beeps;
                counted = true;
            }
        } else {
            ++quiet;
        }
    }
    return beeps;
}

int TToneTrack::LongestQuietMs(double threshold) const {
    int longest = 0, run = 0;
    bool begun = false;
    for (double rms : FrameRms) {
        if (rms >= threshold) {
            // A quiet run counts only when a loud frame closes it, and only after an earlier loud
            // one, so silence at either end is left out. Quiet 5, loud, quiet 3, loud, quiet 9
            // gives 3 frames, or 30 ms.
            if (begun) longest = std::max(longest, run);
            begun = true;
            run = 0;
        } else {
            ++run;
        }
    }
    return longest * FrameMs;
}

TToneTrack ToneTrack(const QString& file, int lowHz, int highHz, int frameMs) {
    constexpr int kRate = 8000;
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {file, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
               QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
               QStringLiteral("1"), QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-"),
               QStringLiteral("sinc"), QStringLiteral("%1-%2").arg(lowHz).arg(highHz)});
    TToneTrack track;
    track.FrameMs = frameMs;
    // The track returned on failure has no frames, so its Rms, Beeps and LongestQuietMs all give
    // 0, just as for silence.
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0) return track;
    const QByteArray raw = sox.readAllStandardOutput();
    const size_t samples = static_cast<size_t>(raw.size()) / 2;
    // At 8000 samples a second a 10 ms frame holds 80 samples. frameMs must be at least 1, or the
    // loop below would not advance. Samples too few to fill a last frame are dropped.
    const size_t perFrame = static_cast<size_t>(kRate * frameMs / 1000);
    for (size_t start = 0; start + perFrame <= samples; start += perFrame) {
        double sum = 0;
        for (size_t i = start; i < start + perFrame; ++i) {
            std::int16_t v;
            // The bytes are copied because a char buffer may not be read through an int16 pointer.
            std::memcpy(&v, raw.constData() + 2 * i, 2);
            const double x = v / 32768.0;
            sum += x * x;
        }
        track.FrameRms.push_back(std::sqrt(sum / static_cast<double>(perFrame)));
    }
    return track;
}

}  // namespace kvsound
