// One bed document under its real sharing: one intake writer, relay and
// analysis readers taking snapshots and a saver taking chunks, all at once. Run in the
// ThreadSanitizer build too (scripts/test); KV_STRESS_SECONDS sets the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "uBedDocTestSupport.h"
#include "uCritSec.h"
#include "uDocumentChunk.h"

using namespace beddoctest;

namespace {

// The value the writer puts at point i of a channel.
std::uint16_t ThreadsTestValue(int type, int i) {
    if (IsWordChannel(type)) return static_cast<std::uint16_t>((i * 7 + type) % 60000);
    if (type == kChannelMarks) return i % 40 == 0 ? 0x90 : 0;
    return static_cast<std::uint8_t>((i + type * 13) % 250);
}

// Empty when every point of the snapshot is what the writer wrote there.
std::string ThreadsTestPrefixFault(const TChannelSnapshot& s, const std::vector<int>& types) {
    for (int type : types) {
        const size_t width = IsWordChannel(type) ? 2 : 1;
        if (s.Stored(type).size() != static_cast<size_t>(s.Count()) * width)
            return "channel " + std::to_string(type) + ": wrong length";
        for (int i = s.From; i < s.To; ++i)
            if (s.Point(type, i) != ThreadsTestValue(type, i))
                return "channel " + std::to_string(type) + " point " + std::to_string(i);
    }
    return {};
}

int ThreadsTestSeconds() {
    const char* env = std::getenv("KV_STRESS_SECONDS");
    const int s = env ? std::atoi(env) : 0;
    return s > 0 ? s : 2;
}

}  // namespace

TEST(BedDocumentThreads, SnapshotsAreAlwaysAPrefixOfWhatWasWritten) {
    RecordingOwner owner;
    TBedDocument doc(&owner, nullptr, nullptr);
    ASSERT_TRUE(doc.StartRecord());
    doc.SetFhrCount(3);
    doc.SetHasMaternal(true);
    doc.SetHasAnalgesia(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(ThreadsTestSeconds());
    std::atomic<bool> stop{false};
    std::atomic<int> faults{0}, snapshots{0};
    std::string firstFault;
    std::mutex faultLock;
    auto report = [&](const std::string& fault) {
        if (fault.empty()) return;
        std::lock_guard<std::mutex> lock(faultLock);
        if (faults++ == 0) firstFault = fault;
    };
    std::vector<int> all;
    for (int t = 1; t <= kChannelLast; ++t)
        if (IsSampleChannel(t)) all.push_back(t);

    std::vector<std::thread> threads;
    // The intake: one point at a time, the values set as a record sets them.
    threads.emplace_back([&] {
        for (int i = 0; i < kDocMaxPoints - 1 && !stop.load(); ++i) {
            for (int c = 0; c < 3; ++c)
                doc.SetCurFhr(c, static_cast<std::uint8_t>(ThreadsTestValue(1 + c, i)));
            doc.SetCurToco(static_cast<std::uint8_t>(ThreadsTestValue(kChannelToco, i)));
            doc.SetCurMark(static_cast<std::uint8_t>(ThreadsTestValue(kChannelMarks, i)));
            doc.SetCurHR(ThreadsTestValue(kChannelHR, i));
            doc.SetCurResp(ThreadsTestValue(kChannelResp, i));
            doc.SetCurPR(ThreadsTestValue(kChannelPR, i));
            doc.SetCurSpO2(ThreadsTestValue(kChannelSpO2, i));
            doc.SetCurTemp1(ThreadsTestValue(kChannelTemp1, i));
            doc.SetCurTemp2(ThreadsTestValue(kChannelTemp2, i));
            for (int c = 0; c < 3; ++c)
                doc.SetCurAnalgesia(c,
                                    static_cast<std::uint8_t>(ThreadsTestValue(kChannelAnalgesia1 + c, i)));
            doc.AppendPoint(doc.DocWritePos());
            if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Relay readers: the newest points of the FHR channels and TOCO.
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            const std::vector<int> types = {1, 2, 3, kChannelToco};
            while (!stop.load()) {
                const int pos = doc.DocWritePos();
                report(ThreadsTestPrefixFault(doc.Channels().Snapshot(pos - 20, pos + 20, types), types));
                ++snapshots;
            }
        });
    // Analysis readers: a long window of FHR, TOCO and marks.
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            const std::vector<int> types = {1, kChannelToco, kChannelMarks};
            while (!stop.load()) {
                const int pos = doc.DocWritePos();
                report(ThreadsTestPrefixFault(doc.Channels().Snapshot(pos - 4500, pos, types), types));
                ++snapshots;
            }
        });
    // The saver: the chunk of what is new since its last round, every channel.
    threads.emplace_back([&] {
        while (!stop.load()) {
            KV_AUTOLOCK(doc.DataLock());
            const int saved = doc.DocSavePos();
            TDocumentChunk chunk;
            if (doc.TakeChunk(saved, kDocMaxPoints - saved, chunk)) {
                TChannelSnapshot rows;
                rows.From = chunk.Start;
                rows.To = chunk.Start + chunk.Count;
                std::vector<int> types;
                for (const TChunkRow& row : chunk.Rows) {
                    rows.Data[row.DataType] = row.Data;
                    types.push_back(row.DataType);
                }
                if (types.size() != all.size())
                    report("saver: rows of " + std::to_string(types.size()) + " channels");
                report(ThreadsTestPrefixFault(rows, types));
                if (chunk.Start != saved) report("saver: chunk begins at " + std::to_string(chunk.Start));
                doc.ChunkStored(chunk);
            }
            ++snapshots;
        }
    });
    while (std::chrono::steady_clock::now() < until && faults.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(faults.load(), 0) << firstFault;
    EXPECT_GT(doc.DocWritePos(), 0);
    EXPECT_GT(snapshots.load(), 8);
}
