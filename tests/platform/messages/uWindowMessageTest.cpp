/*
 * Checks that messages posted or sent to a target from other threads are handled on the thread the
 * target lives on, in posting order, and that a target's handle stops working once the target is
 * gone. A recorder owns a target and notes each message together with the handling thread. Worker
 * threads post or send by handle, and the tests run the main event loop until the expected count
 * or flag appears. Nothing queued for the main thread is delivered until that loop runs, which
 * several tests rely on.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "uMessageNumbers.h"
#include "uWindowMessage.h"

namespace {

struct TReceived {
    TMessage Message;
    QThread* Thread;
};

// Records every message with the thread that handled it.
class TRecorder {
public:
    // The lock is needed because the handler may run on a message thread while the test reads the
    // list. The message is stored before Result is set, so the recorded copy lacks the answer.
    // Doubling WParam gives the sender a value to recognise: 21 returns 42.
    TRecorder()
        : m_Target([this](TMessage& m) {
              std::lock_guard<std::mutex> guard(m_Lock);
              m_Received.push_back({m, QThread::currentThread()});
              m.Result = static_cast<LRESULT>(m.WParam) * 2;
          }) {}

    TMessageTarget& Target() { return m_Target; }

    // Returns a copy, so the caller can walk it without holding the lock.
    std::vector<TReceived> Received() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Received;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Received.size();
    }

private:
    std::mutex m_Lock;
    std::vector<TReceived> m_Received;
    // Declared last so that it is destroyed first: the handler uses the lock and the list, which
    // must outlive it.
    TMessageTarget m_Target;
};

// Runs the main thread's event loop until `done` holds or 10 s pass.
template <typename F>
bool PumpUntil(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asks once more, so a condition met just as the time ran out still counts.
    return done();
}

constexpr int kPostCount = 2000;

// Joins the worker before returning, so all posts have been made when the caller goes on. A failed
// ASSERT only leaves the worker's lambda.
void PostFromWorker(TWindowHandle handle) {
    std::thread worker([handle] {
        for (int i = 0; i < kPostCount; ++i) {
            // Three message numbers take turns, so i = 5 posts WM_BED_NEW_DATA + 2. This shows
            // that order also holds between different messages.
            ASSERT_TRUE(PostMessage(handle, WM_BED_NEW_DATA + (i % 3), static_cast<WPARAM>(i),
                                    static_cast<LPARAM>(-i)));
        }
    });
    worker.join();
}

void ExpectInOrderOn(const std::vector<TReceived>& received, QThread* thread) {
    ASSERT_EQ(received.size(), static_cast<size_t>(kPostCount));
    for (int i = 0; i < kPostCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].Message.Msg, WM_BED_NEW_DATA + (i % 3));
        EXPECT_EQ(received[i].Message.WParam, static_cast<WPARAM>(i));
        EXPECT_EQ(received[i].Message.LParam, static_cast<LPARAM>(-i));
        EXPECT_EQ(received[i].Thread, thread);
        // Stops at the first mismatch instead of reporting up to 2000 of them.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace

TEST(WindowMessage, PostsFromAWorkerArriveOnTheTargetsThreadInOrder) {
    TRecorder recorder;
    PostFromWorker(recorder.Target().Handle());
    EXPECT_EQ(recorder.Count(), 0u) << "a post must not run the handler on the posting thread";
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count() >= kPostCount; }));
    ExpectInOrderOn(recorder.Received(), QThread::currentThread());
}

TEST(WindowMessage, PostsReachATargetLivingOnAMessageThread) {
    QThread messageThread;
    messageThread.start();
    auto recorder = std::make_unique<TRecorder>();
    // Qt lets an object be moved only from the thread it currently lives on, so the main thread
    // does it before anything is posted.
    recorder->Target().moveToThread(&messageThread);
    PostFromWorker(recorder->Target().Handle());
    ASSERT_TRUE(PumpUntil([&] { return recorder->Count() >= kPostCount; }));
    ExpectInOrderOn(recorder->Received(), &messageThread);
    // The target is deleted on its own thread, then the thread ends.
    QMetaObject::invokeMethod(
        &recorder->Target(), [&] { recorder.reset(); }, Qt::BlockingQueuedConnection);
    // Comes after the blocking call, which needs the thread's event loop still running to delete
    // the target.
    messageThread.quit();
    ASSERT_TRUE(messageThread.wait(10000));
}

TEST(WindowMessage, ATargetThatHasGoneTakesNoMoreMessages) {
    TWindowHandle handle = 0;
    {
        TRecorder recorder;
        handle = recorder.Target().Handle();
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(handle, recorder.Target().Handle());
        // Queued but never delivered: deleting the target drops it.
        EXPECT_TRUE(PostMessage(handle, WM_BED_RECORD, 3, 1));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(PostMessage(handle, WM_BED_RECORD, 3, 1));
    // A handled message would have returned 6, so 0 means that no handler ran.
    EXPECT_EQ(SendMessage(handle, WM_BED_RECORD, 3, 1), 0);
    EXPECT_FALSE(PostMessage(TWindowHandle{0}, WM_BED_RECORD));
    EXPECT_FALSE(PostMessage(static_cast<QObject*>(nullptr), WM_BED_RECORD));

    // A new target never gets the old handle.
    TRecorder next;
    EXPECT_NE(next.Target().Handle(), handle);
}

TEST(WindowMessage, SendReturnsTheHandlersResult) {
    TRecorder recorder;
    // Same thread: handled at once.
    EXPECT_EQ(SendMessage(&recorder.Target(), WM_ALARM_SOUND, 21, 0), 42);
    EXPECT_EQ(recorder.Count(), 1u);

    // From a worker: the worker waits while the main thread handles it.
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> finished{false};
    TWindowHandle handle = recorder.Target().Handle();
    std::thread worker([&] {
        result = SendMessage(handle, WM_ALARM_SOUND, 5, 0);
        finished = true;
    });
    // The worker is blocked in SendMessage until this loop handles its message, so joining it
    // first would deadlock.
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 10);
    auto received = recorder.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].Thread, QThread::currentThread());
}

TEST(WindowMessage, ASenderIsReleasedWhenTheTargetDiesBeforeHandling) {
    auto recorder = std::make_unique<TRecorder>();
    TWindowHandle handle = recorder->Target().Handle();
    // Starts at -1, so the final 0 must have come from SendMessage.
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = SendMessage(handle, WM_ALARM_SOUND, 5, 0); });
    // Give the worker time to queue its message, then delete the target
    // without running the event loop: either way the sender gets 0.
    QThread::msleep(50);
    recorder.reset();
    // Returns only if deleting the target released the sender.
    worker.join();
    EXPECT_EQ(result.load(), 0);
}

int main(int argc, char** argv) {
    // Must exist before the tests run, as they process events on the main thread.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
