/*
 * Turns a text into 16-bit samples with espeak-ng and hands them to the sink. Speak works on the
 * calling thread: it sets voice, rate and volume and synthesises under the process-wide lock, then
 * plays with the lock released. SpeakAsync runs the same Speak on a thread owned by the object,
 * one text after another. The first object made starts espeak-ng, and later ones share the
 * outcome.
 */
#include "uTavrinTTS.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "uLog.h"

namespace {

// espeak-ng's state is the process's: one synthesis at a time.
std::mutex g_EspeakLock;
int g_EspeakRate = 0;  // sample rate; 0 not yet started, -1 failed

// Each chunk goes to the vector whose address Speak passed as user data; returning 0 tells
// espeak-ng to carry on. A call without samples marks the end of the synthesis.
int EspeakCollect(short* wav, int count, espeak_EVENT* events) {
    if (!wav || count <= 0 || !events) return 0;
    auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
    if (out) out->insert(out->end(), wav, wav + count);
    return 0;
}

// Under g_EspeakLock.
bool EspeakStarted() {
    // Tried once a process: a failure is kept as -1, so later objects neither retry nor warn
    // again.
    if (g_EspeakRate == 0) {
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        g_EspeakRate = rate > 0 ? rate : -1;
        if (rate > 0)
            espeak_SetSynthCallback(EspeakCollect);
        else
            KV_LOG_WARN("TTavrinTTS", "espeak-ng did not start (%d): nothing is spoken", rate);
    }
    return g_EspeakRate > 0;
}

}  // namespace

TTavrinTTS::TTavrinTTS(std::shared_ptr<ISpeechSink> sink) : m_Sink(std::move(sink)) {
    {
        // The block frees the lock before LoadVoices takes it again; one thread must not lock a
        // std::mutex twice.
        std::lock_guard<std::mutex> guard(g_EspeakLock);
        m_HasVoice = EspeakStarted();
        m_LastResult = m_HasVoice ? 0 : -1;
    }
    if (!m_Sink) m_Sink = std::make_shared<TNullSpeechSink>();
    LoadVoices();
}

TTavrinTTS::~TTavrinTTS() {
    // The thread works on this object, and destroying a joinable std::thread ends the program.
    JoinAsync();
}

void TTavrinTTS::LoadVoices() {
    m_DefaultVoiceId.clear();
    m_Voices.clear();
    if (!m_HasVoice) return;
    std::lock_guard<std::mutex> guard(g_EspeakLock);
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    for (int i = 0; voices && voices[i]; ++i)
        m_Voices.push_back({QString::fromUtf8(voices[i]->identifier), QString::fromUtf8(voices[i]->name)});
    if (const espeak_VOICE* current = espeak_GetCurrentVoice(); current && current->identifier)
        m_DefaultVoiceId = QString::fromUtf8(current->identifier);
    m_LastResult = m_Voices.empty() ? -1 : 0;
}

QString TTavrinTTS::GetVoiceId() const {
    std::lock_guard<std::mutex> guard(m_VoiceLock);
    return m_VoiceId;
}

void TTavrinTTS::SetVoice(const QString& id) {
    if (!m_HasVoice || id == GetVoiceId()) return;
    const bool known = std::any_of(m_Voices.begin(), m_Voices.end(), [&](const TTavrinTokenItem& v) { return v.id == id; });
    // An unknown id is refused: the voice stays as it was and LastResult reads -1.
    m_LastResult = known ? 0 : -1;
    if (!known) return;
    std::lock_guard<std::mutex> guard(m_VoiceLock);
    m_VoiceId = id;
}

void TTavrinTTS::SetRate(int rate) {
    m_Rate = std::clamp(rate, -10, 10);
}

void TTavrinTTS::SetVolume(int volume) {
    m_Volume = std::clamp(volume, 0, 100);
}

void TTavrinTTS::SetPaused(bool paused) {
    m_Paused = paused;
}

void TTavrinTTS::JoinAsync() {
    if (m_Async.joinable()) m_Async.join();
}

bool TTavrinTTS::SpeakAsync(const QString& text) {
    if (!m_HasVoice) return false;
    SetPaused(false);
    // Waits for the previous text to finish, since assigning to a joinable std::thread would end
    // the program.
    JoinAsync();
    if (text.isEmpty()) return true;
    m_Async = std::thread([this, text] { Speak(text); });
    return true;
}

bool TTavrinTTS::Speak(const QString& text) {
    if (!m_HasVoice) return false;
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    const QString voiceId = GetVoiceId();
    {
        std::lock_guard<std::mutex> guard(g_EspeakLock);
        sampleRate = g_EspeakRate;
        // espeak-ng takes a voice by the file part of its identifier ("sit/cmn" -> "cmn").
        if (!voiceId.isEmpty()) {
            const QByteArray name = voiceId.section(QLatin1Char('/'), -1).toUtf8();
            if (espeak_SetVoiceByName(name.constData()) != EE_OK)
                KV_LOG_WARN("TTavrinTTS::Speak", "voice %s not taken", voiceId.toUtf8().constData());
        }
        // Rate 4 gives 175 + 15 x 4 = 235; the last argument 0 makes the value absolute, not an
        // offset.
        espeak_SetParameter(espeakRATE, 175 + 15 * m_Rate.load(), 0);
        espeak_SetParameter(espeakVOLUME, m_Volume.load(), 0);
        const QByteArray utf8 = text.toUtf8();
        // The size counts the closing zero byte. EspeakCollect gets &samples as user_data, so the
        // vector has to outlive the synthesis.
        const espeak_ERROR result = espeak_Synth(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0,
                                                 POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
        espeak_Synchronize();
        m_LastResult = result;
        if (result != EE_OK) {
            KV_LOG_WARN("TTavrinTTS::Speak", "espeak-ng refused a text (%d)", static_cast<int>(result));
            return false;
        }
    }
    // Outside the lock, so another object can synthesise while this text is playing.
    return m_Sink->Play(text, samples, sampleRate);
}
