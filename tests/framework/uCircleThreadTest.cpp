/*
 * Checks the timing, error handling and shutdown of TMyThread with real threads and short periods.
 * A global test environment points the process logger at a temporary folder and installs a fake
 * watchdog before the tests run, so they can look up heartbeats and log text by worker name. Most
 * workers live in an inner block, because the destructor waits for a running event and the results
 * can be read after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "uCircleThread.h"
#include "uFrameworkTestSupport.h"
#include "uLog.h"

using fwtest::WaitFor;

namespace {

struct FakeWatchdog : IThreadWatchdog {
    std::mutex mutex;
    std::map<std::string, int> registered;
    std::map<std::string, int> beats;
    void Register(const std::string& name, int intervalMs) override {
        std::lock_guard<std::mutex> guard(mutex);
        registered[name] = intervalMs;
    }
    void Heartbeat(const std::string& name) override {
        std::lock_guard<std::mutex> guard(mutex);
        ++beats[name];
    }
    int Beats(const std::string& name) {
        std::lock_guard<std::mutex> guard(mutex);
        // A name that never beat yields 0, which is what the throwing worker's test expects.
        return beats[name];
    }
};

// The process logger of this test program writes into a folder of its own.
class WorkerTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir = std::make_unique<fwtest::TempDir>();
        TLog::Configure(TLogOptions{dir->Path().string(), "app_server", 30});
        SetThreadWatchdog(&watchdog);
    }
    // Takes the watchdog out of use before this environment, which owns it, is destroyed.
    void TearDown() override { SetThreadWatchdog(nullptr); }
    std::unique_ptr<fwtest::TempDir> dir;
    FakeWatchdog watchdog;
};

// Registered during static initialization, before the tests start. The framework takes ownership
// and deletes the object, so this pointer is just for access.
WorkerTestEnvironment* g_WorkerEnv =
    static_cast<WorkerTestEnvironment*>(::testing::AddGlobalTestEnvironment(new WorkerTestEnvironment));

}  // namespace

TEST(MyThread, RunsOncePerSlotAfterTheFirstPeriodAndBeats) {
    // Started before the worker, so the first run cannot be measured as earlier than it was.
    TimeStamp clock;
    std::mutex mutex;
    std::vector<double> runs;
    {
        TMyThread worker(0, 200, 10);
        worker.SetOnExecute([&] {
            std::lock_guard<std::mutex> guard(mutex);
            runs.push_back(clock.ElapsedMs());
        });
        worker.SetName("SlotWorker");
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> guard(mutex);
            return runs.size() >= 3;
        }));
    }
    ASSERT_GE(runs.size(), 3u);
    EXPECT_GE(runs[0], 195.0) << "never at start";
    // Half a period is enough, because a late run shortens the gap to the next one: runs at 270
    // and 400 ms are 130 ms apart yet belong to different slots.
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i] - runs[i - 1], 100.0) << "one run per slot";
    EXPECT_EQ(g_WorkerEnv->watchdog.registered["SlotWorker"], 200);
    EXPECT_GE(g_WorkerEnv->watchdog.Beats("SlotWorker"), 3);
}

TEST(MyThread, AThrowingEventIsLoggedWithoutHeartbeatAndTheThreadGoesOn) {
    std::atomic<int> calls{0};
    {
        TMyThread worker(0, 50, 5);
        worker.SetName("Thrower");
        worker.SetOnExecute([&] {
            ++calls;
            throw std::runtime_error("disk gone");
        });
        EXPECT_TRUE(WaitFor([&] { return calls.load() >= 3; }));
    }
    EXPECT_EQ(g_WorkerEnv->watchdog.Beats("Thrower"), 0);
    // Log text may still be waiting to be written, so it is flushed before the files are read.
    TLog::GetInstance()->Flush();
    std::string text;
    for (auto& day : std::filesystem::directory_iterator(g_WorkerEnv->dir->Path() / "Log"))
        for (auto& f : std::filesystem::directory_iterator(day.path())) text += fwtest::ReadFile(f.path());
    EXPECT_NE(text.find("] ERROR:TMyThread::ThreadEx Thrower:disk gone\r\n"), std::string::npos);
}

TEST(MyThread, DestroyingWakesASleepingWorkerAtOnceAndWaitsForARun) {
    {
        TimeStamp clock;
        { TMyThread idle(0, 10000, 5000); }
        EXPECT_LT(clock.ElapsedMs(), 1000.0);
    }
    std::atomic<bool> started{false}, finished{false};
    {
        TMyThread busy(0, 20, 5);
        busy.SetOnExecute([&] {
            // Only the first run does the slow work. WaitFor returns while that run is still
            // sleeping, so finished can be true after the block only if the destructor waited for
            // it.
            if (started.exchange(true)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            finished = true;
        });
        ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished);
}
