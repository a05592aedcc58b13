/*
 * Delivers announcements given as 16-bit mono samples to the sound device, to numbered wave files,
 * or to nowhere when there is no device. MakeSpeechSink picks the sink, a set factory coming
 * first. Playing on the device blocks the caller in a local event loop until the sound has ended
 * or a time limit passes. The file sink keeps a list of what was spoken, guarded by its own mutex
 * so that other threads can read it.
 */
#include "uSpeechSink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>
#include <atomic>

#include "uAlarmPlayer.h"
#include "uLog.h"
#include "uWaveFile.h"

namespace {

std::mutex g_SinkFactoryLock;
TSpeechSinkFactory g_SinkFactory;
std::atomic<bool> g_NoSpeechDeviceLogged{false};

}  // namespace

bool TNullSpeechSink::Play(const QString&, const std::vector<std::int16_t>&, int) {
    // Exchange returns the earlier value, so only the first announcement of the process is logged.
    // Returning true lets the caller treat the text as spoken.
    if (!g_NoSpeechDeviceLogged.exchange(true))
        KV_LOG_INFO("TNullSpeechSink::Play", "no audio output device: announcements are not heard");
    return true;
}

bool TAudioOutputSpeechSink::Play(const QString&, const std::vector<std::int16_t>& samples, int sampleRate) {
    if (samples.empty()) return true;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format)) {
        KV_LOG_WARN("TAudioOutputSpeechSink::Play", "the output device takes no %d Hz mono sound", sampleRate);
        return false;
    }
    // Copies the samples, two bytes each. The buffer reads from this array and the sink from the
    // buffer, so the order of declaration matters: they are destroyed in reverse, the sink first.
    QByteArray data(reinterpret_cast<const char*>(samples.data()), static_cast<int>(samples.size() * 2));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QAudioSink sink(device, format);
    QEventLoop loop;
    // Idle means the buffer has been played out; Stopped covers a device that gives up.
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) loop.quit();
    });
    // Bounded: the text's length and two seconds more.
    QTimer::singleShot(static_cast<int>(samples.size() * 1000 / sampleRate) + 2000, &loop, &QEventLoop::quit);
    sink.start(&buffer);
    if (sink.error() != QAudio::NoError) return false;
    // For 32000 samples at 16000 Hz the timer ends this wait after about 4000 ms, 2000 for the
    // sound and 2000 spare, even if no state change comes.
    loop.exec();
    sink.stop();
    return true;
}

bool TWaveFileSpeechSink::Play(const QString& text, const std::vector<std::int16_t>& samples, int sampleRate) {
    TSpoken spoken{text, QString(), AlarmPlayerClockMs(), 0};
    std::function<void(const QString&)> started;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // The number is the count of entries so far, padded to three digits: the first file is
        // speech-000.wav, the thirteenth speech-012.wav.
        spoken.Path = QDir(m_Folder).filePath(QStringLiteral("speech-%1.wav").arg(m_Spoken.size(), 3, 10, QLatin1Char('0')));
        started = m_OnStart;
    }
    // Runs before the file is written and outside the lock, so the callback may call Spoken or
    // SetOnStart.
    if (started) started(text);
    const bool written = WriteWaveFile(spoken.Path, samples, sampleRate);
    spoken.EndMs = AlarmPlayerClockMs();
    std::lock_guard<std::mutex> guard(m_Lock);
    // The entry is kept even when writing failed; only the return value tells of that.
    m_Spoken.push_back(spoken);
    return written;
}

std::vector<TWaveFileSpeechSink::TSpoken> TWaveFileSpeechSink::Spoken() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Spoken;
}

void TWaveFileSpeechSink::SetOnStart(std::function<void(const QString&)> started) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_OnStart = std::move(started);
}

std::shared_ptr<ISpeechSink> MakeSpeechSink() {
    TSpeechSinkFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_SinkFactoryLock);
        // Copied under the lock and called after it is released, so a factory may set another one.
        factory = g_SinkFactory;
    }
    if (factory) return factory();
    if (QMediaDevices::audioOutputs().isEmpty()) return std::make_shared<TNullSpeechSink>();
    return std::make_shared<TAudioOutputSpeechSink>();
}

void SetSpeechSinkFactory(TSpeechSinkFactory factory) {
    std::lock_guard<std::mutex> guard(g_SinkFactoryLock);
    g_SinkFactory = std::move(factory);
}
