// The language table of 20,000 rows: the editor's load to the shown grid,
// its filter and its save (target 1 s each), and the ten missing keys a form
// adds when it opens, each merged into the file as it stands (target 1 s).
// Each prints its figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <stdexcept>

#include "uBenchTiming.h"
#include "uClientFolder.h"
#include "uClientProgramFolder.h"
#include "uDataSetTableModel.h"
#include "uFrmLanguageConfig.h"
#include "uLanguageTable.h"

namespace {

constexpr int kRows = 20000;

QString TableFile() { return ClientFilePath(QStringLiteral("LanguageData.xml")); }

void WriteBigTable() {
    QFile::remove(TableFile());
    TLanguageTable table(TableFile());
    for (int i = 0; i < kRows; ++i)
        table.AddRow({QStringLiteral("TForm%1").arg(i % 200), QStringLiteral("Control%1").arg(i),
                      QStringLiteral("显示文本%1").arg(i), QStringLiteral("提示%1").arg(i), 0});
    if (!table.Save()) throw std::runtime_error("bench setup failed: the language table was not written");
}

void BM_EditorLoad(benchmark::State& state) {
    TFrmLanguageConfig form(nullptr);
    form.resize(1200, 900);
    TimeEach(state, 1000000, "ms", [&] { form.RzToolButtonRefreshClick(); });
    if (form.Model()->rowCount() < kRows) state.SkipWithError("the grid does not show the rows");
}
BENCHMARK(BM_EditorLoad)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EditorFilter(benchmark::State& state) {
    TFrmLanguageConfig form(nullptr);
    form.RadioButton1->setChecked(true);
    int i = 0;
    TimeEach(state, 1000000, "ms", [&] {
        form.Edit1->setText(QStringLiteral("文本1%1").arg(i++ % 10));
        form.ButtonSearchClick();
    });
    if (form.Model()->rowCount() == 0) state.SkipWithError("nothing matched");
}
BENCHMARK(BM_EditorFilter)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_EditorSave(benchmark::State& state) {
    TFrmLanguageConfig form(nullptr);
    TimeEach(state, 1000000, "ms", [&] { form.RzToolButtonSaveClick(); });
}
BENCHMARK(BM_EditorSave)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TenMissingKeysMerged(benchmark::State& state) {
    TLanguageTable table(TableFile());
    int round = 0;
    TimeEach(state, 1000000, "ms", [&] {
        for (int k = 0; k < 10; ++k)
            table.GetLanguageText(QStringLiteral("TFrmNew%1").arg(round), QStringLiteral("Key%1").arg(k),
                                  QStringLiteral("新文本"));
        ++round;
    });
}
BENCHMARK(BM_TenMissingKeysMerged)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    WriteBigTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
