// The table editing forms on large tables: a load reply of 10,000 events to
// the shown grid (unpack, load, model, paint; target 200 ms) and the change
// set of 1,000 edited rows packed for a save (target 50 ms). Each prints its
// figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uCommonFun.h"
#include "uDataSetStream.h"
#include "uFetalEventConfig.h"
#include "uMemPool.h"
#include "uMemoryStream.h"

namespace {

// Two benchmarks share one synthetic table of 10,000 rows built by EventTable. The load benchmark
// packs the table once into a reply held in memory, then hands the same bytes to a visible form
// again and again and paints its grid. The save benchmark edits every tenth row once, then packs
// the pending changes again in each pass. Both check after timing that there was a result, so an
// empty run is reported as an error and not as a fast one.
constexpr int kRows = 10000;

std::unique_ptr<TClientDataSet> EventTable() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("sys_id"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("out_id"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("event_type"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("event_name"), ftString, 64);
    ds->CreateDataSet();
    for (int i = 1; i <= kRows; ++i) {
        ds->Append();
        ds->Fields(0)->SetAsInteger(i);
        ds->Fields(1)->SetAsInteger(i);
        ds->Fields(2)->SetAsInteger(1 + i % 9);
        ds->Fields(3)->SetAsString(QStringLiteral("事件%1").arg(i));
        ds->Post();
    }
    // Takes the appended rows out of the change log. Otherwise all 10,000 would count as pending
    // inserts and the save benchmark would pack them along with its 1,000 edits.
    ds->MergeChangeLog();
    return ds;
}

void BM_LoadReplyToShownGrid(benchmark::State& state) {
    // Four leading bytes stand before the packed table, and the form gets both as one block.
    std::vector<unsigned char> reply = {2, 13, 1, 16};
    {
        TMemoryStream stream;
        SaveToPackedStream(*EventTable(), stream);  // the server's XML form
        reply.insert(reply.end(), stream.Memory(), stream.Memory() + stream.Size());
    }
    TFrmFetalEventConfig form(nullptr);
    form.resize(1200, 900);
    form.show();
    // Handles the events of the first show before timing, so that the first pass does not pay for
    // them.
    QApplication::processEvents();
    MemNode node{};
    // The node points into the vector's memory, so reply must not grow or go away while the form
    // reads it.
    node.buffer = reply.data();
    node.size = node.use_size = static_cast<int>(reply.size());
    TimeEach(state, 200000, "ms", [&] {
        form.ReceiveServerData(&node);
        // repaint() paints before it returns; update() would only queue the paint and leave it out
        // of the figure.
        form.DBGrid2()->viewport()->repaint();
    });
    if (form.Model()->rowCount() != kRows) state.SkipWithError("the grid does not show the rows");
}
BENCHMARK(BM_LoadReplyToShownGrid)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ThousandEditedRowsPacked(benchmark::State& state) {
    auto ds = EventTable();
    ds->First();
    for (int i = 0; i < 1000; ++i) {
        ds->Edit();
        ds->FieldByName(QStringLiteral("event_name"))->SetAsString(QStringLiteral("改%1").arg(i));
        ds->Post();
        // The cursor goes from row 1 to 11, 21 and so on; the thousandth edit falls on row 9,991,
        // so no row is edited twice.
        ds->MoveBy(10);
    }
    QByteArray message;
    TimeEach(state, 50000, "ms", [&] {
        // The message starts anew in each pass, or it would grow by one change set every time.
        message = QByteArray("\x02\x0d\x02\x10", 4);
        AppendPackedChangeSet(message, *ds);
    });
    if (message.size() <= 8) state.SkipWithError("nothing packed");
}
BENCHMARK(BM_ThousandEditedRowsPacked)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it is set first. A value given
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
