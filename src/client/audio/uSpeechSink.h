#pragma once
// Where synthesised speech goes: the audio output, nowhere (no device), or
// one wave file per text (tests). Play returns when the text has been heard.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ISpeechSink {
public:
    virtual ~ISpeechSink() = default;
    // 16-bit mono samples of one text; called on the speaking thread.
    virtual bool Play(const QString& text, const std::vector<std::int16_t>& samples, int sampleRate) = 0;
};

class TNullSpeechSink : public ISpeechSink {
public:
    bool Play(const QString& text, const std::vector<std::int16_t>& samples, int sampleRate) override;
};

// Qt Multimedia's default output, pulled from a buffer until it has played.
class TAudioOutputSpeechSink : public ISpeechSink {
public:
    bool Play(const QString& text, const std::vector<std::int16_t>& samples, int sampleRate) override;
};

// Writes each text as <folder>/speech-NNN.wav and keeps what it wrote.
class TWaveFileSpeechSink : public ISpeechSink {
public:
    struct TSpoken {
        QString Text;
        QString Path;
        std::int64_t StartMs;  // steady clock, when the text reached the sink
        std::int64_t EndMs;    // when its file was written
    };
    explicit TWaveFileSpeechSink(QString folder) : m_Folder(std::move(folder)) {}
    bool Play(const QString& text, const std::vector<std::int16_t>& samples, int sampleRate) override;
    std::vector<TSpoken> Spoken() const;
    // Called at the start of every text, before its file is written (tests).
    void SetOnStart(std::function<void(const QString&)> started);

private:
    QString m_Folder;
    mutable std::mutex m_Lock;
    std::vector<TSpoken> m_Spoken;
    std::function<void(const QString&)> m_OnStart;
};

// The sink of the client's speech: the factory set by SetSpeechSinkFactory,
// else the audio output when Qt Multimedia has a device, else the null sink.
using TSpeechSinkFactory = std::function<std::shared_ptr<ISpeechSink>()>;
std::shared_ptr<ISpeechSink> MakeSpeechSink();
void SetSpeechSinkFactory(TSpeechSinkFactory factory);
