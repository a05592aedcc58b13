// The monitor link's own sending: one resend pass over 201 queued requests
// (target 1 ms CPU), and a 4000-point, 3-channel transferred block copied into
// the channels and relayed to the clients on the packet thread (target 50 ms;
// the database store is a no-op here); and the direct-path latency of 200
// other beds while such blocks arrive on the same link (target p99 100 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "uBenchRelayLatency.h"
#include "uDocumentTransfer.h"
#include "uMonitorLinkCommands.h"
#include "uMonitorLinkRig.h"

using namespace kvmlt;

namespace {

class TNoStore : public IDocumentTransferLinks {
public:
    // False tells the caller that no time was found; the QDateTime argument is left untouched.
    bool DocumentHappenTime(const QString&, QDateTime&) override { return false; }
    void SaveChunk(TBedDocument&, int, int) override {}
    void RewriteTransferred(TBedDocument&, int) override {}
    void StopRecordForTransfer(int) override {}
    void StartRecordForTransfer(int, const QDateTime&) override {}
};

// Both links get a callable that drops its message, so the sending code runs to its end without a
// controller connection.
TControllerLinks Quiet() {
    TControllerLinks l;
    l.SendToController = [](MemNode*, int) {};
    l.BroadcastToControllers = [](const void*, int) {};
    return l;
}

void AddBeds(TMonitorLinkRig& rig) {
    for (int bed = 1; bed <= 201; ++bed) {
        auto* doc = new TBedDocument(&rig.DocOwner, nullptr, &rig.Pool);
        doc->SetMachineNo(static_cast<std::uint8_t>(bed));
        // The slot's pointer is swapped in one step and exchange returns the document that stood
        // there before, which is deleted here. A slot that was still null is fine, since deleting
        // null does nothing.
        delete rig.Beds[bed].exchange(doc);
    }
}

void BM_ResendPass(benchmark::State& state) {
    TMonitorLinkRig rig;
    AddBeds(rig);
    TMonitorLinkTimings slow;
    // One hour between the background passes, so the ReSendPass calls in the loop are the ones
    // measured.
    slow.resendPassMs = 3600000;  // the thread stays out of the measurement
    TMonitorLinkCommands commands(&rig, Quiet(), slow);
    // Two bytes are given; the remaining 23 are zero.
    const std::uint8_t payload[25] = {0x81, 0x2D};
    for (auto _ : state) {
        // Refills with one request per bed when fewer than 201 are queued. The timer is paused
        // meanwhile, so queueing does not count towards the pass.
        if (commands.ReSendSize() < 201) {
            state.PauseTiming();
            for (int bed = 1; bed <= 201; ++bed) commands.SendCommandToMachine(bed, payload, 25, true, 9);
            state.ResumeTiming();
        }
        commands.ReSendPass();
    }
    // Stopped here while the rig, which the commands point to, still exists.
    commands.StopThreads();
}
BENCHMARK(BM_ResendPass)->Unit(benchmark::kMicrosecond);

// Appends four bytes, lowest first: 4000 (0x0FA0) becomes A0 0F 00 00.
void PutLe(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Wraps fields into a message for bed 5 with one item between 0xAA and 0x55. The length byte
// counts the type as well as the fields, so fields may hold at most 254 bytes before it overflows.
Bytes Message(std::uint8_t type, const Bytes& fields) {
    Bytes m = {0x81, 0x2D, 5, 1, 0xAA, static_cast<std::uint8_t>(fields.size() + 1), type};
    m.insert(m.end(), fields.begin(), fields.end());
    m.push_back(0x55);
    return m;
}

void BM_TransferBlock(benchmark::State& state) {
    TMonitorLinkRig rig;
    AddBeds(rig);
    TMonitorLinkCommands commands(&rig, Quiet(), TMonitorLinkTimings{});
    TNoStore store;
    commands.Transfer().SetLinks(&store);
    TBedDocument* doc = rig.Doc(5);
    // 50 chunks of 80 samples make the 4000 points. With 3 bytes a sample, 8 bytes of numbers and
    // the type byte, an item is 249 bytes long; 82 samples would just fit (255), 83 would not.
    constexpr int kChunks = 50, kSamples = 80;  // an item holds at most 255 bytes
    std::vector<Bytes> chunks;
    for (int c = 0; c < kChunks; ++c) {
        Bytes f;
        // The chunk's number comes first, then its sample count, then three channel bytes for each
        // sample.
        PutLe(f, c);
        PutLe(f, kSamples);
        for (int i = 0; i < kSamples; ++i) f.insert(f.end(), {140, 20, 0});
        chunks.push_back(Message(10, f));
    }
    Bytes end = {'R', 'E', 'C', '.', 'f', 'e', 't', 'a', 'l', 0, 0, 0};
    // MemNode takes a non-const pointer, hence the cast. The node points into the message itself,
    // which lives until the call returns.
    auto feed = [&](const Bytes& m) {
        MemNode node{const_cast<std::uint8_t*>(m.data()), static_cast<int32_t>(m.size()),
                     static_cast<int32_t>(m.size()), 1, nullptr};
        commands.ProcessTransDocData(&node);
    };
    Bytes info = {'R', 'E', 'C', 0, 0, 0, '.', 'f', 'e', 't', 'a', 'l'};
    PutLe(info, 0);
    PutLe(info, 4000);
    info.insert(info.end(), {1, 0, 0, 3, 1, 1, 2, 1, 3, 1});
    Bytes head = {'R', 'E', 'C', 0, 0, 0, '.', 'f', 'e', 't', 'a', 'l', 1};
    head.resize(head.size() + 12, 0);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration sends the same block 0, so the document has to return to its starting
        // state first. The info and head messages are also fed with the timer paused; the chunks
        // and the end message are what is timed.
        doc->ResetTransferState();
        feed(Message(5, info));
        feed(Message(7, head));
        rig.Broadcast.Take();
        state.ResumeTiming();
        for (const Bytes& c : chunks) feed(c);
        // Works on a copy, because the block number, a zero and the chunk count are appended;
        // appending to end itself would make it longer with each iteration.
        Bytes e = end;
        PutLe(e, 0);
        PutLe(e, 0);
        PutLe(e, kChunks);
        feed(Message(8, e));
    }
    // Refused messages could return quickly and look like a good time, so the document must show
    // all 4000 points after the last iteration.
    if (doc->SendToClientLen() != 4000) state.SkipWithError("block not accepted");
    commands.StopThreads();
}
BENCHMARK(BM_TransferBlock)->Unit(benchmark::kMillisecond);

// One 4000-point block for bed 201 every cycle, sent through the listener
// next to the live records of beds 1..200; every block is stored in turn.
void BM_DirectLatencyWhileBlocksStored(benchmark::State& state) {
    // One past the live beds 1 to 200, so the transfer has a document of its own on the shared
    // link.
    constexpr std::uint8_t kBed = 201;
    constexpr int kChunks = 50, kSamples = 80, kBlock = kChunks * kSamples;
    kvmlt::TMonitorLinkRig owner;  // the pool of the client listener
    kvmlt::TNoClientHandler handler;
    TSocketServerClient clients(&owner.Pool, &handler);
    if (!clients.InitSocket()) throw std::runtime_error("bench setup failed: clients.InitSocket()");
    // Port 0 lets the system choose a free port.
    if (!clients.Bind("127.0.0.1", 0))
        throw std::runtime_error("bench setup failed: clients.Bind(\"127.0.0.1\", 0)");
    if (!clients.Listen(64)) throw std::runtime_error("bench setup failed: clients.Listen(64)");
    clients.StartServer(1);

    TNoStore store;
    std::unique_ptr<TMonitorLinkCommands> commands;
    // Counts this bed's messages through the whole run and wraps from 255 to 0.
    std::uint8_t index = 0;
    int blocks = 0;
    bool stored = false;
    // Message() writes bed 5 into byte 2, so it is replaced here. The builder may return several
    // packets; they are joined into one run of bytes for the stream.
    auto packets = [&](Bytes message) {
        message[2] = kBed;
        kvmon::PacketHead h;
        h.machineId = kBed;
        h.packetIndex = index++;
        Bytes out;
        for (const Bytes& p : kvmon::BuildPacketsV2(h, message)) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    kvbench::TRelayLoad load;
    // The rig is the one the measurement passes in, so the commands can be built no earlier than
    // here. The document and the store are in place before the processor is given the commands.
    load.Setup = [&](kvmlt::TMonitorLinkRig& rig) {
        auto* doc = new TBedDocument(&rig.DocOwner, nullptr, &rig.Pool);
        doc->SetMachineNo(kBed);
        doc->SetDeviceType(kvmon::kFetalDeviceType);
        delete rig.Beds[kBed].exchange(doc);
        commands = std::make_unique<TMonitorLinkCommands>(&rig, Quiet(), TMonitorLinkTimings{});
        commands->Transfer().SetLinks(&store);
        rig.Processor->SetCommands(commands.get());
    };
    load.Cycle = [&](int) {
        Bytes all;
        auto add = [&](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };
        // The info message goes out once, ahead of block 0, and announces kDocMaxPoints as the
        // total for all the blocks that follow.
        if (blocks == 0) {
            Bytes info = {'R', 'E', 'C', 0, 0, 0, '.', 'f', 'e', 't', 'a', 'l'};
            PutLe(info, 0);
            PutLe(info, kDocMaxPoints);
            info.insert(info.end(), {1, 0, 0, 3, 1, 1, 2, 1, 3, 1});
            add(packets(Message(5, info)));
        }
        // Stops before a block that would pass the announced total. With a limit of 10000, blocks
        // 0 and 1 would go out (8000 points) and later cycles would add nothing, as a third block
        // would need 12000.
        if ((blocks + 1) * kBlock > kDocMaxPoints) return all;
        Bytes head = {'R', 'E', 'C', 0, 0, 0, '.', 'f', 'e', 't', 'a', 'l', 1};
        head.resize(head.size() + 12, 0);
        add(packets(Message(7, head)));
        for (int c = 0; c < kChunks; ++c) {
            Bytes f;
            PutLe(f, c);
            PutLe(f, kSamples);
            // The first channel runs from 120 to 159 and starts one higher with each block, so
            // neighbouring blocks differ: block 0 starts at 120, block 1 at 121.
            for (int i = 0; i < kSamples; ++i)
                f.insert(f.end(), {static_cast<std::uint8_t>(120 + (i + blocks) % 40), 20, 0});
            add(packets(Message(10, f)));
        }
        Bytes end = {'R', 'E', 'C', '.', 'f', 'e', 't', 'a', 'l', 0, 0, 0};
        // The block number, a zero and the chunk count close the block; blocks goes up only after
        // this, so numbering starts at 0.
        PutLe(end, blocks);
        PutLe(end, 0);
        PutLe(end, kChunks);
        add(packets(Message(8, end)));
        ++blocks;
        return all;
    };
    load.Finish = [&](kvmlt::TMonitorLinkRig& rig) {
        commands->StopThreads();
        TBedDocument* doc = rig.Doc(kBed);
        // Block numbers start at 0, so three blocks must leave block number 2 and an offset of
        // 12000. The result is kept in a local because the rig is not at hand when it is checked.
        stored = doc && doc->CurBlockNo() == blocks - 1 && doc->CurOffset() == blocks * kBlock;
        commands.reset();  // after the processor, which called it
    };
    kvbench::TRelayLatency r;
    for (auto _ : state) r = kvbench::MeasureRelayLatency(clients, true, 200, 40, load);
    clients.Close();
    if (!stored) state.SkipWithError("the blocks were not all stored");
    const double p99 = kvbench::RelayPercentile(r.Ms, 0.99);
    state.counters["p99_ms"] = p99;
    state.counters["p50_ms"] = kvbench::RelayPercentile(r.Ms, 0.5);
    state.counters["blocks"] = blocks;
    // The percentiles cover the samples that arrived, so received and expected are shown beside
    // them to reveal losses.
    state.counters["received"] = static_cast<double>(r.Ms.size());
    state.counters["expected"] = r.Expected;
    state.counters["ratio_to_100ms"] = p99 / 100.0;
}
// One iteration, since blocks, index and stored live outside the loop: a second pass would carry
// on numbering in the middle of a transfer on a document that never saw its start.
BENCHMARK(BM_DirectLatencyWhileBlocksStored)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
