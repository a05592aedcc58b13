// The editor's HIS import on the real server (private MariaDB) over
// loopback, the HTTP fake answering at once as the hospital system: from the
// query to the answer merged into the record's fields (target 1 s).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "uBenchTiming.h"
#include "uClientProgramFolder.h"
#include "uHisServerRig.h"

namespace {

constexpr double kTargetMicros = 1000000;
std::unique_ptr<hisrig::THisServerRig> g_Rig;

void BM_HisQueryToMergedFields(benchmark::State& state) {
    if (!g_Rig) g_Rig = std::make_unique<hisrig::THisServerRig>();
    hisrig::THisServerRig& rig = *g_Rig;
    if (!rig.ok) {
        state.SkipWithError("no server");
        return;
    }
    rig.Web.SetBody("/info", R"({"code":0,"data":{"id":"C9","name":"王五","socialId":"110","phone":"139"}})");
    bool merged = true;
    TimeEach(state, kTargetMicros, "ms", [&] {
        rig.EmptyRecord();
        merged = rig.Query(QStringLiteral("110")) && rig.form->edName->text() == QStringLiteral("王五") && merged;
    });
    if (!merged) state.SkipWithError("the answer was not merged");
}
BENCHMARK(BM_HisQueryToMergedFields)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    g_Rig.reset();
    ::benchmark::Shutdown();
    return 0;
}
