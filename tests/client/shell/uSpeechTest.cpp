// The speech thread with the wave-file sink, each text measured with sox;
// its end with a long queue, alone and with the main window's exit.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uSpeakThread.h"
#include "uSpeechSink.h"
#include "uTavrinTTS.h"

namespace {

QString SpeechText(int bed) {
    return QStringLiteral("第%1床监护时间到").arg(bed);
}

bool WaitSpoken(const TWaveFileSpeechSink& sink, const TSpeakThread& thread, size_t n) {
    return PumpUntil([&] { return sink.Spoken().size() >= n && thread.Queued() == 0 && !thread.Speaking(); }, 60000);
}

// Fills the queue with far more than is spoken in the time of the test, holds
// the first text at its start until the speech is ended by end(), and checks
// that end() returns after that text: no other text begins, then or later.
void ExpectTheEndDropsTheQueue(TWaveFileSpeechSink& sink, ISpeechQueue& queue, const std::function<void()>& end) {
    constexpr int kQueued = 100;
    struct TGate {
        std::mutex Lock;
        std::condition_variable Opened;
        bool Open = false;
        std::atomic<int> Started{0};
        void Release() {
            {
                std::lock_guard<std::mutex> guard(Lock);
                Open = true;
            }
            Opened.notify_all();
        }
    };
    auto gate = std::make_shared<TGate>();
    const auto release = qScopeGuard([gate] { gate->Release(); });
    sink.SetOnStart([gate](const QString&) {
        if (gate->Started.fetch_add(1) > 0) return;
        std::unique_lock<std::mutex> guard(gate->Lock);
        gate->Opened.wait_for(guard, std::chrono::seconds(30), [&] { return gate->Open; });
    });
    for (int i = 0; i < kQueued; ++i) queue.AddText(SpeechText(i + 1).repeated(3));
    ASSERT_TRUE(PumpUntil([&] { return gate->Started.load() >= 1; }, 30000));
    // The first text goes on only once the end has begun, so the thread meets
    // the end request before it could take the next text.
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        gate->Release();
    });
    QElapsedTimer clock;
    clock.start();
    end();
    opener.join();
    EXPECT_LT(clock.elapsed(), 15000);
    const size_t spoken = sink.Spoken().size();
    EXPECT_EQ(spoken, static_cast<size_t>(gate->Started.load())) << "the text being spoken is finished, no other begins";
    EXPECT_LE(spoken, 2u) << "of " << kQueued << " queued";
    // Another voice speaks a whole text meanwhile; the ended one adds nothing.
    QTemporaryDir other;
    TTavrinTTS voice(std::make_shared<TWaveFileSpeechSink>(other.path()));
    EXPECT_TRUE(voice.Speak(SpeechText(202)));
    EXPECT_EQ(sink.Spoken().size(), spoken);
}

}  // namespace

TEST(Speech, ThreeTextsAreSpokenInOrderEachWhole) {
    QTemporaryDir folder;
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    TSpeakThread speech(sink);
    ASSERT_TRUE(speech.Voice()->HasVoice());
    for (int bed : {1, 12, 201}) speech.AddText(SpeechText(bed));
    ASSERT_TRUE(WaitSpoken(*sink, speech, 3));
    const auto spoken = sink->Spoken();
    ASSERT_EQ(spoken.size(), 3u);
    QTemporaryDir alone;
    auto aloneSink = std::make_shared<TWaveFileSpeechSink>(alone.path());
    TTavrinTTS reference(aloneSink);
    reference.SetVoice(speech.Voice()->GetVoiceId());
    reference.SetVolume(99);
    const int beds[] = {1, 12, 201};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(spoken[i].Text, SpeechText(beds[i]));
        if (i > 0) EXPECT_GE(spoken[i].StartMs, spoken[i - 1].EndMs) << "one after the other";
        const TSoxStat stat = SoxStat(spoken[i].Path);
        EXPECT_GT(stat.Seconds, 0.5);
        EXPECT_GT(stat.MaxAmplitude, 0.05);
        // Whole: as long as the same text spoken alone.
        ASSERT_TRUE(reference.Speak(SpeechText(beds[i])));
        EXPECT_NEAR(stat.Seconds, SoxStat(aloneSink->Spoken().back().Path).Seconds, 0.02);
    }
}

TEST(Speech, ATextAddedWhileOneIsSpokenFollowsIt) {
    QTemporaryDir folder;
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    TSpeakThread speech(sink);
    bool added = false;
    // Added on the speech thread itself while the first text is being spoken.
    sink->SetOnStart([&](const QString& text) {
        if (text == SpeechText(3) && !added) {
            added = true;
            speech.AddText(SpeechText(4));
        }
    });
    speech.AddText(SpeechText(3));
    ASSERT_TRUE(WaitSpoken(*sink, speech, 2));
    const auto spoken = sink->Spoken();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0].Text, SpeechText(3));
    EXPECT_EQ(spoken[1].Text, SpeechText(4));
    // And one more after the thread went back to waiting.
    speech.AddText(SpeechText(5));
    ASSERT_TRUE(WaitSpoken(*sink, speech, 3));
    EXPECT_EQ(sink->Spoken().back().Text, SpeechText(5));
}

TEST(Speech, VolumeZeroIsSilentAndTheQueueEmpties) {
    QTemporaryDir folder;
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    TSpeakThread speech(sink);
    speech.SetVolume(0);
    speech.AddText(SpeechText(6));
    speech.AddText(SpeechText(7));
    ASSERT_TRUE(WaitSpoken(*sink, speech, 2));
    EXPECT_EQ(speech.Queued(), 0u);
    for (const auto& each : sink->Spoken()) EXPECT_EQ(SoxStat(each.Path).MaxAmplitude, 0.0) << each.Path.toStdString();
}

TEST(Speech, TheVoiceIsChosenByItsNameAndZeroKeepsTheMandarinOne) {
    TSpeakThread speech(std::make_shared<TNullSpeechSink>());
    const auto& voices = speech.Voice()->Voices();
    ASSERT_FALSE(voices.empty());
    EXPECT_EQ(speech.Voice()->GetVoiceId(), QStringLiteral("sit/cmn")) << "Mandarin in place of the first voice";
    speech.SetVoiceByName(QStringLiteral("0"));
    EXPECT_EQ(speech.Voice()->GetVoiceId(), QStringLiteral("sit/cmn"));
    QString pinyin;
    for (const auto& v : voices)
        if (v.id == QStringLiteral("sit/cmn-Latn-pinyin")) pinyin = v.description;
    ASSERT_FALSE(pinyin.isEmpty());
    speech.SetVoiceByName(pinyin);
    EXPECT_EQ(speech.Voice()->GetVoiceId(), QStringLiteral("sit/cmn-Latn-pinyin"));
    // Rate -10..10 is kept within its range.
    speech.SetRate(15);
    EXPECT_EQ(speech.Voice()->Rate(), 10);
}

TEST(Speech, DestroyedWithALongQueueItEndsAfterTheTextItSpeaks) {
    QTemporaryDir folder;
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    auto speech = std::make_unique<TSpeakThread>(sink);
    ExpectTheEndDropsTheQueue(*sink, *speech, [&] { speech.reset(); });
}

TEST(Speech, TheMainWindowsExitEndsItsSpeech) {
    QTemporaryDir folder;
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    SetSpeechSinkFactory([sink] { return sink; });
    const auto silent = qScopeGuard([] { SetSpeechSinkFactory([] { return std::make_shared<TNullSpeechSink>(); }); });
    TMessageBoxRecorder boxes;
    auto main = std::make_unique<TFrmClientMain>();
    ISpeechQueue* speech = main->OwnerSpeech();
    ASSERT_NE(speech, nullptr);
    // As the program ends: the window closes, then it is freed.
    ExpectTheEndDropsTheQueue(*sink, *speech, [&] {
        main->close();
        main.reset();
    });
}
