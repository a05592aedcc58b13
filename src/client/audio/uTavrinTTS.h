#pragma once
// Speech synthesis: a voice of espeak-ng with its rate and volume, the list
// of installed voices, and speaking a text into a sink. espeak-ng keeps one
// synthesiser a process, so every object takes it in turn.
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "uSpeechSink.h"

struct TTavrinTokenItem {
    QString id;           // the voice's identifier ("sit/cmn")
    QString description;  // its name ("Chinese_(Mandarin)")
};

class TTavrinTTS {
public:
    explicit TTavrinTTS(std::shared_ptr<ISpeechSink> sink = MakeSpeechSink());
    virtual ~TTavrinTTS();
    TTavrinTTS(const TTavrinTTS&) = delete;
    TTavrinTTS& operator=(const TTavrinTTS&) = delete;

    // False when espeak-ng could not start: nothing is spoken then.
    bool HasVoice() const { return m_HasVoice; }
    void LoadVoices();
    const std::vector<TTavrinTokenItem>& Voices() const { return m_Voices; }
    QString DefaultVoiceId() const { return m_DefaultVoiceId; }
    QString GetVoiceId() const;
    void SetVoice(const QString& id);
    // The voice, rate and volume may change on any thread while a text is
    // spoken: the next text takes them.
    // -10..10: 175 + 15 x rate words a minute.
    void SetRate(int rate);
    // 0..100.
    void SetVolume(int volume);
    int Rate() const { return m_Rate; }
    int Volume() const { return m_Volume; }
    // Speaks in the background; an empty text only ends what was speaking.
    bool SpeakAsync(const QString& text);
    // Returns when the text has been spoken.
    bool Speak(const QString& text);
    void SetPaused(bool paused);
    bool Paused() const { return m_Paused; }
    int LastResult() const { return m_LastResult; }

private:
    void JoinAsync();

    std::shared_ptr<ISpeechSink> m_Sink;
    bool m_HasVoice = false;
    mutable std::mutex m_VoiceLock;  // m_VoiceId
    QString m_VoiceId;
    QString m_DefaultVoiceId;
    std::vector<TTavrinTokenItem> m_Voices;
    std::atomic<int> m_Rate{0};
    std::atomic<int> m_Volume{100};
    std::atomic<int> m_LastResult{0};
    bool m_Paused = false;
    std::thread m_Async;
};
