/*
 * Sounds alarm wave files through QSoundEffect, or merely times them with a QTimer when there is
 * no output device. MakeAlarmPlayer chooses the implementation; the caller then loads a file,
 * whose header ReadWaveInfo must accept, and starts it once or looped. Both players report a play
 * that runs out through Finished and stay quiet when it is stopped. The factory and the
 * process-wide event list sit behind one mutex, while a player's own fields have no lock and
 * belong to its thread.
 */
#include "uAlarmPlayer.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <mutex>

#include "uLog.h"
#include "uWaveFile.h"

namespace {

std::mutex g_PlayerLock;
TAlarmPlayerFactory g_PlayerFactory;
std::vector<TNullAlarmPlayer::TEvent> g_NullEvents;
std::atomic<bool> g_NoDeviceLogged{false};

}  // namespace

std::int64_t AlarmPlayerClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TNullAlarmPlayer::TNullAlarmPlayer(QObject* parent) : QObject(parent), m_End(new QTimer(this)) {
    m_End->setSingleShot(true);
    // For a looped file of 1200 ms this records an End and a new Start about every 1200 ms and
    // never reaches Finished. A single play records its End before Finished runs, so a callback
    // that starts the next play finds the events in order.
    connect(m_End, &QTimer::timeout, this, [this] {
        Record(TKind::End);
        if (m_Looping) {
            Record(TKind::Start);
            // At least 1 ms, because a zero interval would fire on every pass of the event loop
            // while looping.
            m_End->start(static_cast<int>(std::max<std::int64_t>(m_LengthMs, 1)));
            return;
        }
        Finished();
    });
}

TNullAlarmPlayer::~TNullAlarmPlayer() = default;

bool TNullAlarmPlayer::Load(const QString& path) {
    // Stops the timer directly, so a play cut off by a load leaves no Stop event, unlike one cut
    // off by Stop or Play.
    m_End->stop();
    m_Looping = false;
    TWaveInfo info;
    if (!ReadWaveInfo(path, info)) {
        m_File.clear();
        m_LengthMs = 0;
        return false;
    }
    m_File = path;
    m_LengthMs = info.DurationMs();
    return true;
}

void TNullAlarmPlayer::Play() {
    if (m_File.isEmpty()) return;
    // Stop also clears m_Looping, so a plain Play after PlayLooped ends after one pass.
    if (m_End->isActive()) Stop();
    Record(TKind::Start);
    m_End->start(static_cast<int>(std::max<std::int64_t>(m_LengthMs, 1)));
}

void TNullAlarmPlayer::PlayLooped() {
    Play();
    // Set after Play, whose Stop would clear it again. With no file loaded the timer is idle and
    // the flag stays false.
    m_Looping = m_End->isActive();
}

void TNullAlarmPlayer::Stop() {
    m_Looping = false;
    if (!m_End->isActive()) return;
    m_End->stop();
    Record(TKind::Stop);
}

bool TNullAlarmPlayer::Playing() const {
    return m_End->isActive();
}

void TNullAlarmPlayer::Record(TKind kind) {
    TEvent event{AlarmPlayerClockMs(), kind, m_File};
    m_Events.push_back(event);
    std::lock_guard<std::mutex> guard(g_PlayerLock);
    g_NullEvents.push_back(event);
}

std::vector<TNullAlarmPlayer::TEvent> TNullAlarmPlayer::AllEvents() {
    std::lock_guard<std::mutex> guard(g_PlayerLock);
    return g_NullEvents;
}

void TNullAlarmPlayer::ClearAllEvents() {
    std::lock_guard<std::mutex> guard(g_PlayerLock);
    g_NullEvents.clear();
}

TSoundEffectPlayer::TSoundEffectPlayer(QObject* parent) : QObject(parent), m_Effect(new QSoundEffect(this)) {
    connect(m_Effect, &QSoundEffect::playingChanged, this, [this] {
        // Playing falls back on its own at the end of the file; Stop clears m_Started first.
        if (!m_Effect->isPlaying() && m_Started) {
            // Cleared before Finished, since the callback may start the next play, which sets the
            // flag again.
            m_Started = false;
            Finished();
        }
    });
    connect(m_Effect, &QSoundEffect::statusChanged, this, [this] {
        if (m_Effect->status() != QSoundEffect::Error) return;
        // A file the device cannot play: nothing sounds, and no end will come.
        KV_LOG_WARN("TSoundEffectPlayer", "%s cannot be played", m_File.toUtf8().constData());
        m_Started = false;
    });
}

TSoundEffectPlayer::~TSoundEffectPlayer() {
    m_Started = false;
}

bool TSoundEffectPlayer::Load(const QString& path) {
    Stop();
    TWaveInfo info;
    if (!ReadWaveInfo(path, info)) {
        m_File.clear();
        m_Effect->setSource(QUrl());
        return false;
    }
    m_File = path;
    m_Effect->setSource(QUrl::fromLocalFile(path));
    return true;
}

void TSoundEffectPlayer::Play() {
    Start(1);
}

void TSoundEffectPlayer::PlayLooped() {
    Start(QSoundEffect::Infinite);
}

void TSoundEffectPlayer::Start(int loops) {
    if (m_File.isEmpty()) return;
    Stop();
    m_Effect->setLoopCount(loops);
    // Set after Stop, which clears it, and before play, so that the end of even a very short file
    // is recognised.
    m_Started = true;
    // A play asked for while the file still loads starts when it has loaded.
    m_Effect->play();
}

void TSoundEffectPlayer::Stop() {
    m_Started = false;
    if (m_Effect->isPlaying()) m_Effect->stop();
}

bool TSoundEffectPlayer::Playing() const {
    // m_Started covers the time in which the effect is still loading and isPlaying is false.
    return m_Started || m_Effect->isPlaying();
}

std::unique_ptr<IAlarmPlayer> MakeAlarmPlayer() {
    TAlarmPlayerFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_PlayerLock);
        // Copied under the lock and called outside it: a factory that calls SetAlarmPlayerFactory
        // or ClearAllEvents would otherwise deadlock on the mutex.
        factory = g_PlayerFactory;
    }
    if (factory) return factory();
    if (QMediaDevices::audioOutputs().isEmpty()) {
        if (!g_NoDeviceLogged.exchange(true))
            KV_LOG_INFO("MakeAlarmPlayer", "no audio output device: alarm sounds are not heard");
        return std::make_unique<TNullAlarmPlayer>();
    }
    return std::make_unique<TSoundEffectPlayer>();
}

void SetAlarmPlayerFactory(TAlarmPlayerFactory factory) {
    std::lock_guard<std::mutex> guard(g_PlayerLock);
    g_PlayerFactory = std::move(factory);
}
