#pragma once
// The speech thread: a queue of texts spoken one after the other, each to
// its end, in the order they were added.
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "uClientViews.h"

class ISpeechSink;
class TTavrinTTS;

class TSpeakThread : public ISpeechQueue {
public:
    // The voice speaks into sink (the client's sink when none is given);
    // the Mandarin voice when it is installed, else the first one.
    explicit TSpeakThread(std::shared_ptr<ISpeechSink> sink = {});
    // Asks the thread to end, wakes it and waits for it.
    ~TSpeakThread() override;
    TSpeakThread(const TSpeakThread&) = delete;
    TSpeakThread& operator=(const TSpeakThread&) = delete;

    void AddText(const QString& text) override;
    // The voice of that description (display name); the last of equal ones
    // wins; none leaves the voice as it is.
    void SetVoiceByName(const QString& description);
    void SetRate(int rate);
    void SetVolume(int volume);

    TTavrinTTS* Voice() const { return m_Voice.get(); }
    // Texts waiting, the one being spoken not counted.
    size_t Queued() const;
    // True from taking a text until it has been spoken.
    bool Speaking() const;

private:
    void Execute();

    std::unique_ptr<TTavrinTTS> m_Voice;
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<QString> m_Queue;
    bool m_Terminated = false;
    bool m_Speaking = false;
    std::thread m_Thread;
};
