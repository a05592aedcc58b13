// The client shell's hot spots: reading ClientConfig.ini (every form made
// reads it again), the allowed-bed test (every device data message of 201
// beds) and the image panel's gradient face. Each prints its time and the
// ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>

#include "KVImagePanel.h"
#include "uBenchTiming.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uMemoryStream.h"

namespace {

void BM_LoadConfigFullFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("ClientConfig.ini"));
    {
        // SaveConfig writes every key, the 201 per-bed sections among them.
        TClientConfig writer(file);
        writer.SaveConfig();
    }
    TClientConfig config(file);
    TimeEach(state, 5000.0, "ms", [&] { config.LoadConfig(); });
}
BENCHMARK(BM_LoadConfigFullFile)->Iterations(200)->Unit(benchmark::kMillisecond);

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
        for (int bed = 1; bed <= 201; ++bed)
            allowed += config.IsBedAllowed(static_cast<std::uint8_t>(bed), role);
    });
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
    panel.Face();
    TimeEach(state, 1000.0, "ms", [&] {
        // A changed property makes the next paint draw the whole face again.
        panel.SetGradientType(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(panel.Face().constBits());
    });
}
BENCHMARK(BM_GradientPanelFace)->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
