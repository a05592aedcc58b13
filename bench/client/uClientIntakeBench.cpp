// The client's live-data intake: one 800 ms cycle of 201 beds through the
// dispatcher into the bed documents (target: 5 % of the main thread, 40 ms a
// cycle), and a 48-hour history block with three FHR channels unpacked and
// loaded into a fresh document (target 30 ms), and the resident size of 201
// recording documents (target 1.2 GB). Each prints its figure and the ratio to
// its target (below 1 is better).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "uBedDocument.h"
#include "uBenchClientOwner.h"
#include "uBenchTiming.h"
#include "uClientBaseForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uDataProcessorUser.h"
#include "uDataSetStream.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uScriptedServerPeer.h"
#include "uSocketClient.h"
#include "uSysUser.h"

namespace {

// A fetal 'c' record: FHR 140, TOCO 20 as the demo monitors send it.
std::vector<unsigned char> BenchRealTime(int bed, std::uint32_t dots) {
    // The count goes in as its low 24 bits, lowest byte first: 300 becomes 44, 1, 0. The bed
    // number stands twice, each time as one byte. After the 3 come three groups of a code, a 1 and
    // a value, the first two holding 140 and 20.
    std::vector<unsigned char> m = {1,
                                    1,
                                    static_cast<unsigned char>(dots),
                                    static_cast<unsigned char>(dots >> 8),
                                    static_cast<unsigned char>(dots >> 16),
                                    0,
                                    'c',
                                    0,
                                    static_cast<unsigned char>(bed),
                                    0x10,
                                    0,
                                    0,
                                    static_cast<unsigned char>(bed),
                                    3,
                                    0x11,
                                    1,
                                    140,
                                    0x12,
                                    1,
                                    20,
                                    0x13,
                                    1,
                                    0};
    return m;
}

void BM_CycleOf201Beds(benchmark::State& state) {
    TBenchOwner owner;
    TDataProcessorUser dispatcher(&owner, TDataProcessorUser::THeartbeat{3600000, 1000, 0});
    if (!owner.LogIn(&dispatcher)) {
        state.SkipWithError("no login");
        return;
    }
    // Each node only points into its message, so the buffers are kept here until the same bed's
    // record of the next cycle replaces them.
    std::vector<std::vector<unsigned char>> messages(kIntakeBeds);
    std::uint32_t dots = 0;
    double worstMs = 0, firstMs = 0;
    // The records go straight to the dispatcher, so neither the socket nor the event loop is in
    // the figure. The key starts with m, which makes TimeEach show milliseconds; the target stays
    // in microseconds, 40000 for 40 ms.
    TimeEach(state, 40000.0, "ms_per_cycle", [&] {
        ++dots;
        // TimeEach keeps only a total, so the longest cycle needs a clock of its own.
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 1; b <= kIntakeBeds; ++b) {
            messages[b - 1] = BenchRealTime(b, dots);
            auto& m = messages[b - 1];
            MemNode node{m.data(), static_cast<int32_t>(m.size()), static_cast<int32_t>(m.size()), 1,
                         nullptr};
            dispatcher.ProcessServerMessage(&node);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The first cycle makes the 201 documents.
        if (dots == 1)
            firstMs = ms;
        else
            worstMs = std::max(worstMs, ms);
    });
    // Only the last bed is looked at, and a missing document is reported as -1. Without this
    // check, records that were dropped would show as a fast cycle.
    if (!dispatcher.BedDocument(kIntakeBeds) || dispatcher.BedDocument(kIntakeBeds)->DocWritePos() < 100)
        state.SkipWithError(("the records did not reach the documents: " +
                             std::to_string(dispatcher.BedDocument(kIntakeBeds)
                                                ? dispatcher.BedDocument(kIntakeBeds)->DocWritePos()
                                                : -1))
                                .c_str());
    state.counters["first_cycle_ms"] = firstMs;
    state.counters["worst_cycle_ms"] = worstMs;
    // The first cycle is left out of the worst one but still counts in the mean. A worst cycle of
    // 10 ms gives 0.5 here.
    state.counters["worst_ratio_to_20ms"] = worstMs / 20.0;
}
BENCHMARK(BM_CycleOf201Beds)->Iterations(200)->Unit(benchmark::kMillisecond);

// The reply [2, 3, 4, bed] with a packed 48-hour block of three FHR channels.
std::vector<unsigned char> BenchFullHistoryReply(int bed) {
    const int n = 3;
    const int c = kDocMaxPoints - 1;
    // Twelve head bytes, then n + 6 bytes for each of the c points, which is nine with three
    // channels.
    std::vector<unsigned char> plain(12 + static_cast<size_t>(c) * (n + 6));
    plain[0] = 1, plain[1] = n;
    // The count is written lowest byte first: 1000 would be E8 03 00 00 in hex.
    for (int i = 0; i < 4; ++i) plain[2 + i] = static_cast<unsigned char>(c >> (8 * i));
    plain[6] = 24, plain[7] = 1, plain[8] = 2, plain[9] = 3;
    for (size_t i = 12; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(120 + i % 40);
    TMemoryStream packed;
    packed.Write(plain.data(), static_cast<int>(plain.size()));
    CompressStream(&packed, 1);
    // These four bytes stay outside the compressed part; the last is the bed number, cut to one
    // byte.
    std::vector<unsigned char> reply = {2, 3, 4, static_cast<unsigned char>(bed)};
    reply.insert(reply.end(), packed.Memory(), packed.Memory() + packed.Size());
    return reply;
}

double BenchResidentMb() {
    long pages = 0, resident = 0;
    // The second number in statm is the resident size in pages: 25600 pages of 4096 bytes make 100
    // MB. If the file cannot be opened or parsed, the result is 0.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_FortyEightHourHistoryBlock(benchmark::State& state) {
    const int c = kDocMaxPoints - 1;
    std::vector<unsigned char> reply = BenchFullHistoryReply(5);
    // The node points into reply and serves every pass, so each pass has to find those bytes
    // unchanged.
    MemNode node{reply.data(), static_cast<int32_t>(reply.size()), static_cast<int32_t>(reply.size()), 1,
                 nullptr};
    // Declared before docs, so that it outlives the documents that were given its address.
    TMemPool pool;
    std::vector<std::unique_ptr<TBedDocument>> docs;
    TimeEach(state, 30000.0, "ms_per_block", [&] {
        auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &pool);
        doc->SetBedNo(5);
        // A block taken only in part fails too: the write position must equal the c points that
        // were packed.
        if (!doc->ReceiveHistoryBlock(&node) || doc->DocWritePos() != c) state.SkipWithError("block refused");
        docs.push_back(std::move(doc));  // freed after the timing
    });
}
BENCHMARK(BM_FortyEightHourHistoryBlock)->Iterations(20)->Unit(benchmark::kMillisecond);

// 201 beds recording through the dispatcher, each document then filled to its
// last point by a full history reply: the resident size of the whole client
// (target 1.2 GB).
void BM_ResidentOf201RecordingDocuments(benchmark::State& state) {
    // Taken before the owner exists, so documents_mb also includes the owner, the dispatcher and
    // the link, not only the documents.
    const double before = BenchResidentMb();
    TBenchOwner owner;
    TDataProcessorUser dispatcher(&owner, TDataProcessorUser::THeartbeat{3600000, 1000, 0});
    if (!owner.LogIn(&dispatcher)) {
        state.SkipWithError("no login");
        return;
    }
    // Two bytes a point, enough for the word channels; the byte channels use only the first half.
    const std::vector<std::uint8_t> filler(2 * kDocMaxPoints, 0x55);
    for (auto _ : state) {
        for (int b = 1; b <= kIntakeBeds; ++b) {
            std::vector<unsigned char> m = BenchRealTime(b, 1);
            MemNode live{m.data(), static_cast<int32_t>(m.size()), static_cast<int32_t>(m.size()), 1,
                         nullptr};
            dispatcher.ProcessServerMessage(&live);
            // Built anew for each bed because the bed number is in its head.
            std::vector<unsigned char> reply = BenchFullHistoryReply(b);
            MemNode block{reply.data(), static_cast<int32_t>(reply.size()),
                          static_cast<int32_t>(reply.size()), 1, nullptr};
            dispatcher.ProcessServerMessage(&block);
            // A 48-hour live record has written every channel, not only those of the block.
            if (TBedDocument* doc = dispatcher.BedDocument(b))
                for (int type = kChannelFhr1; type <= kChannelLast; ++type)
                    if (IsSampleChannel(type))
                        doc->Channels().WriteStored(type, 0, filler.data(),
                                                    (IsWordChannel(type) ? 2 : 1) * (kDocMaxPoints - 1));
        }
    }
    // The memory figure counts only if each bed's document is recording and stands at
    // kDocMaxPoints - 1, the number of points in the block; otherwise the run is marked as failed.
    int full = 0;
    for (int b = 1; b <= kIntakeBeds; ++b)
        if (TBedDocument* doc = dispatcher.BedDocument(b);
            doc && doc->IsRecording() && doc->DocWritePos() == kDocMaxPoints - 1)
            ++full;
    if (full != kIntakeBeds)
        state.SkipWithError(("only " + std::to_string(full) + " documents recording and full").c_str());
    // Read while the dispatcher and its documents are still alive. The ratio below uses this whole
    // size, not the growth since the start.
    const double after = BenchResidentMb();
    state.counters["resident_mb"] = after;
    state.counters["documents_mb"] = after - before;
    state.counters["ratio_to_1200mb"] = after / 1200.0;
}
BENCHMARK(BM_ResidentOf201RecordingDocuments)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // No program folder is set here: TBenchOwner gives its configuration a file in a temporary
    // folder of its own.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
