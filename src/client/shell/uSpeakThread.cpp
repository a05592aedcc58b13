/*
 * Speaks queued texts one at a time on a thread of its own. AddText puts a text in the queue and
 * wakes Execute, which takes it out and speaks it with the lock released. m_Lock guards the queue
 * and both flags.
 */
#include "uSpeakThread.h"

#include "uLog.h"
#include "uTavrinTTS.h"

namespace {

const QString kSpeakMandarin = QStringLiteral("cmn");

}  // namespace

TSpeakThread::TSpeakThread(std::shared_ptr<ISpeechSink> sink)
    : m_Voice(std::make_unique<TTavrinTTS>(sink ? std::move(sink) : MakeSpeechSink())) {
    const auto& voices = m_Voice->Voices();
    if (!voices.empty()) {
        QString chosen = voices.front().id;
        // The ward's announcements are Mandarin.
        for (const TTavrinTokenItem& v : voices)
            if (v.id.section(QLatin1Char('/'), -1) == kSpeakMandarin) {
                chosen = v.id;
                break;
            }
        m_Voice->SetVoice(chosen);
    }
    m_Voice->SetVolume(99);
    m_Voice->SpeakAsync(QString());
    // Started last, when the voice is set up and the members Execute uses exist.
    m_Thread = std::thread([this] { Execute(); });
}

TSpeakThread::~TSpeakThread() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Terminated = true;
    }
    m_Wake.notify_all();
    // A text being spoken is finished first, so this can block for its length; texts still queued
    // are dropped.
    if (m_Thread.joinable()) m_Thread.join();
}

void TSpeakThread::AddText(const QString& text) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Queue.push_back(text);
    }
    m_Wake.notify_one();
}

void TSpeakThread::SetVoiceByName(const QString& description) {
    QString id;
    for (const TTavrinTokenItem& v : m_Voice->Voices())
        if (v.description == description) id = v.id;
    if (!id.isEmpty()) m_Voice->SetVoice(id);
}

void TSpeakThread::SetRate(int rate) {
    m_Voice->SetRate(rate);
}

void TSpeakThread::SetVolume(int volume) {
    m_Voice->SetVolume(volume);
}

size_t TSpeakThread::Queued() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Queue.size();
}

bool TSpeakThread::Speaking() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Speaking;
}

void TSpeakThread::Execute() {
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Terminated) {
        // Tested again under the lock before each wait: no wake-up is lost.
        m_Wake.wait(lock, [this] { return m_Terminated || !m_Queue.empty(); });
        while (!m_Terminated && !m_Queue.empty()) {
            const QString text = m_Queue.front();
            m_Queue.pop_front();
            // Set under the same lock as the removal, so an observer never finds a text neither
            // queued nor being spoken.
            m_Speaking = true;
            // Speak blocks until the text ends. Holding the lock would stall AddText, Queued and
            // Speaking for that time.
            lock.unlock();
            if (!m_Voice->Speak(text))
                KV_LOG_DEBUG("TSpeakThread::Execute", "a text was not spoken");
            lock.lock();
            m_Speaking = false;
        }
    }
}
