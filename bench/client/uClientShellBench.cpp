// The client shell's hot spots: reading ClientConfig.ini (every form made
// reads it again), the allowed-bed test (every device data message of 201
// beds) and the image panel's gradient face. Each prints its time and the
// ratio to its target (below 1 is better).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <thread>

#include "KVImagePanel.h"
#include "uBenchTiming.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uSocketClient.h"

namespace {

// The writer lives in its own scope and is gone before the timed object opens the same path, so
// each LoadConfig meets the complete file. The temporary folder must outlive both, because
// QTemporaryDir deletes it on destruction.
void BM_LoadConfigFullFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("ClientConfig.ini"));
    {
        // SaveConfig writes every key, the 201 per-bed sections among them.
        TClientConfig writer(file);
        writer.SaveConfig();
    }
    TClientConfig config(file);
    // The target is given in microseconds whatever the unit label says: 5000 stands for 5 ms.
    TimeEach(state, 5000.0, "ms", [&] { config.LoadConfig(); });
}
BENCHMARK(BM_LoadConfigFullFile)->Iterations(200)->Unit(benchmark::kMillisecond);

// Builds a table reply as ReceiveTable is fed it: four header bytes, the last being the table id,
// then the packed table from offset 4. The id is cut to one byte, so it must stay within 0 to 255.
std::vector<unsigned char> BenchTableReply(int tableId, const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    std::vector<unsigned char> reply(static_cast<size_t>(stream.Size()) + 4);
    reply[0] = 2;
    reply[1] = 1;
    reply[2] = 2;
    reply[3] = static_cast<unsigned char>(tableId);
    std::copy(stream.Memory(), stream.Memory() + stream.Size(), reply.begin() + 4);
    return reply;
}

// Two tables are joined through the device id: bed 4 has sys_id 1004, and the role row (1, 1004)
// ties it to role 1. The ids are offset by 1000 so that a bed number cannot pass for a sys_id.
void BM_IsBedAllowed(benchmark::State& state) {
    QTemporaryDir dir;
    TClientConfig config(QDir(dir.path()).filePath(QStringLiteral("ClientConfig.ini")));
    TClientDataSet beds;
    beds.FieldDefs().Add("sys_id", ftInteger);
    beds.FieldDefs().Add("bed_no", ftInteger);
    beds.CreateDataSet();
    TClientDataSet roles;
    roles.FieldDefs().Add("role_sysid", ftInteger);
    roles.FieldDefs().Add("device_sysid", ftInteger);
    roles.CreateDataSet();
    for (int bed = 1; bed <= 201; ++bed) {
        beds.Append();
        beds.FieldByName("sys_id")->SetAsInteger(1000 + bed);
        beds.FieldByName("bed_no")->SetAsInteger(bed);
        beds.Post();
        // Every bed is already in the bed table here; each third one gets no role row. That leaves
        // 134 beds with a row and 67 without, so the timed loop meets both cases.
        if (bed % 3 == 0) continue;
        roles.Append();
        roles.FieldByName("role_sysid")->SetAsInteger(1);
        roles.FieldByName("device_sysid")->SetAsInteger(1000 + bed);
        roles.Post();
    }
    for (const auto& reply : {BenchTableReply(7, beds), BenchTableReply(4, roles)})
        config.ReceiveTable(reply.data(), static_cast<int>(reply.size()));
    const QString role = QStringLiteral("1");
    int allowed = 0;
    // One call per bed of a round of device data messages.
    TimeEach(state, 201.0, "us_per_201", [&] {
        // Bed numbers end at 201, which still fits the uint8_t parameter.
        for (int bed = 1; bed <= 201; ++bed)
            allowed += config.IsBedAllowed(static_cast<std::uint8_t>(bed), role);
    });
    // Using the sum afterwards keeps the compiler from dropping the calls as dead code.
    benchmark::DoNotOptimize(allowed);
}
BENCHMARK(BM_IsBedAllowed)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_GradientPanelFace(benchmark::State& state) {
    TKVImagePanel panel;
    panel.resize(1920, 60);
    panel.SetFillPanelMode(TKVImagePanel::GradientMode);
    panel.SetGradientType(static_cast<int>(state.range(0)));
    panel.SetGradientStartColor(QColor(0x3A, 0x6E, 0xA5));
    panel.SetGradientEndColor(QColor(0xC8, 0xDC, 0xF0));
    panel.SetCaption(QStringLiteral("中央胎儿监护系统"));
    panel.SetBorderWidth(1);
    panel.SetBorderDraw(TKVImagePanel::DownSide, true);
    // One face is drawn before timing starts, so first-use costs such as loading the caption's
    // font stay out of the figure.
    panel.Face();
    TimeEach(state, 1000.0, "ms", [&] {
        // A changed property makes the next paint draw the whole face again.
        panel.SetGradientType(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(panel.Face().constBits());
    });
}
BENCHMARK(BM_GradientPanelFace)->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMillisecond);

struct TCountingSink : IServerMessageSink {
    void ProcessServerMessage(MemNode* message) override {
        ++Messages;
        Bytes += message->use_size;
    }
    long long Messages = 0;
    long long Bytes = 0;
};

// Makes one frame of payload + 10 bytes: four 0xFD, count, index, a two-byte length with the low
// byte first, the payload and two closing bytes. The length includes the closing bytes: a payload
// of 45000 gives 45002, sent as 0xCA 0xAF. Payloads above 65533 would overflow it.
std::vector<unsigned char> BenchFrame(int count, int index, int payload) {
    std::vector<unsigned char> f{0xFD,
                                 0xFD,
                                 0xFD,
                                 0xFD,
                                 static_cast<unsigned char>(count),
                                 static_cast<unsigned char>(index),
                                 static_cast<unsigned char>((payload + 2) & 0xFF),
                                 static_cast<unsigned char>((payload + 2) >> 8)};
    // The filler value differs from 0xFD, so the payload cannot look like the start of a frame.
    f.resize(f.size() + static_cast<size_t>(payload), 2);
    f.push_back(0x00);
    f.push_back(0x0D);
    return f;
}

// A link whose connection attempts go nowhere; the bench fills its ring itself.
struct TOfflineLink {
    TOfflineLink() : config(QDir(dir.path()).filePath(QStringLiteral("ClientConfig.ini"))) {
        config.host = QStringLiteral("127.0.0.1");
        config.port = 1;
        TSocketClient::TOptions options;
        // With this off, the bench decides when the ring is cut by calling CutFrames itself.
        options.CutOnArrival = false;
        link = std::make_unique<TSocketClient>(&pool, &sink, &config, options);
    }
    QTemporaryDir dir;
    TClientConfig config;
    TMemPool pool;
    TCountingSink sink;
    // Declared last and so destroyed first: the link holds pointers to the pool, the sink and the
    // config. The config in turn needs the folder declared above it.
    std::unique_ptr<TSocketClient> link;
};

// One round is 8000 × 60 = 480000 bytes, which fits the 1 MiB ring in a single OnReceive. The
// library's timer is paused during that refill and runs for CutFrames.
void BM_FrameTick8000Frames(benchmark::State& state) {
    TOfflineLink offline;
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 8000; ++i) {
        const auto f = BenchFrame(1, 1, 50);  // 60 bytes a frame
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    TimeEach(state, 20000.0, "ms", [&] {
        state.PauseTiming();
        offline.link->OnReceive(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
        state.ResumeTiming();
        offline.link->CutFrames();
    });
    // This is the total over all rounds, not the count of one.
    state.counters["messages"] = static_cast<double>(offline.sink.Messages);
}
BENCHMARK(BM_FrameTick8000Frames)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_JoinOneMebibyteOf24Fragments(benchmark::State& state) {
    TOfflineLink offline;
    std::vector<unsigned char> bytes;
    // 1048575 - 1035000 leaves 13575 bytes for fragment 24, so the joined payloads come to one
    // byte under 1 MiB.
    const int last = 1048575 - 23 * 45000;
    for (int i = 1; i <= 24; ++i) {
        const auto f = BenchFrame(24, i, i < 24 ? 45000 : last);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    // The ring holds 1 MiB: the message comes in two halves, each cut in its tick.
    const size_t half = bytes.size() / 2;
    // With 10 bytes of framing per fragment the whole is 1048815 bytes, more than the ring holds.
    // The first half, 524407 bytes, ends inside fragment 12, so the first cut has 11 whole frames
    // and a partial one that the second half completes.
    TimeEach(state, 5000.0, "ms", [&] {
        state.PauseTiming();
        offline.link->OnReceive(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(half));
        state.ResumeTiming();
        offline.link->CutFrames();
        state.PauseTiming();
        offline.link->OnReceive(reinterpret_cast<const char*>(bytes.data() + half),
                                static_cast<int>(bytes.size() - half));
        state.ResumeTiming();
        offline.link->CutFrames();
    });
    state.counters["messages"] = static_cast<double>(offline.sink.Messages);
}
BENCHMARK(BM_JoinOneMebibyteOf24Fragments)->Iterations(50)->Unit(benchmark::kMillisecond);

// The process clock adds up all threads, so the link's own thread is counted along with the event
// loop.
double BenchCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A connected link with nothing to do: its thread sleeps in poll, the frame
// timer ticks every 100 ms.
void BM_IdleConnectedClient(benchmark::State& state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one; getsockname then reads it back for the config.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    QTemporaryDir dir;
    TClientConfig config(QDir(dir.path()).filePath(QStringLiteral("ClientConfig.ini")));
    config.host = QStringLiteral("127.0.0.1");
    config.port = ntohs(addr.sin_port);
    TMemPool pool;
    TCountingSink sink;
    TSocketClient link(&pool, &sink, &config);
    // Blocks until the link connects, so the listener must be listening and the link constructed
    // before this call.
    const int accepted = ::accept(listener, nullptr, nullptr);
    for (auto _ : state) {
        const double cpu0 = BenchCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        QTimer::singleShot(5000, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Percent of one core: 0.025 s of CPU time over 5 s is 0.5, which gives a ratio of 1.
        const double share = (BenchCpuSeconds() - cpu0) / wall * 100.0;
        state.counters["core_percent"] = share;
        state.counters["ratio_to_target"] = share / 0.5;
        // Read after the wait, so a 0 tells that the figures do not describe a connected link.
        state.counters["connected"] = link.IsConnected() ? 1 : 0;
    }
    ::close(accepted);
    ::close(listener);
}
BENCHMARK(BM_IdleConnectedClient)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which reads the variable when constructed; a platform set by
    // the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
