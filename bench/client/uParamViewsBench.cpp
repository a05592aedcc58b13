// The multi-parameter views: a page of nine monitoring windows at their
// real pace (one second of data a second each, twenty drawing steps a
// second), and one scroll step of the record manager over a 24-hour record.
// Each prints its figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>
#include <memory>
#include <vector>

#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDrawParam.h"
#include "uMemPool.h"
#include "uParamDocument.h"
#include "uParamManager.h"
#include "uParamMessages.h"
#include "uParamMonitorForm.h"

namespace {

// Static, so it is still there when the documents made by the benchmark are destroyed.
TMemPool& ViewsBenchPool() {
    static TMemPool pool;
    return pool;
}

// Processor time of the whole process, with its threads added up. Time spent waiting does not
// count, so the result can be read as a load and not as elapsed time.
double ViewsBenchCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Puts head in place of the first 5 bytes of a table reply. The reply must be at least 5 bytes
// long, or the copy would start past its end. The head may have another length: the callers below
// pass 4 and 5 bytes.
TParamBytes ViewsBenchPrefixed(std::initializer_list<std::uint8_t> head, const TParamBytes& tableReply) {
    TParamBytes m(head);
    m.insert(m.end(), tableReply.begin() + 5, tableReply.end());
    return m;
}

void BM_ParamNineWindowsASecond(benchmark::State& state) {
    QWidget page;
    page.resize(1800, 1000);
    std::vector<std::unique_ptr<TParamDocument>> docs;
    std::vector<TfrmParamMonitorForm*> windows;
    for (int bed = 1; bed <= 9; ++bed) {
        docs.push_back(std::make_unique<TParamDocument>(nullptr, &ViewsBenchPool()));
        docs.back()->SetBedNo(bed);
        docs.back()->StartMonitor();
        const TParamBytes warn = ParamTableReply(bed, 107, *ParamWarnTable());
        docs.back()->ReceiveDataset(warn.data(), static_cast<int>(warn.size()));
        auto* window = new TfrmParamMonitorForm(nullptr, &page);
        // Three columns by three rows: bed 5 gives column 1, row 1, so x 600 and y 333.
        window->setGeometry(((bed - 1) % 3) * 600, ((bed - 1) / 3) * 333, 600, 333);
        window->MonitorBed(docs.back().get());
        windows.push_back(window);
    }
    page.show();
    QCoreApplication::processEvents();
    std::vector<TParamBytes> seconds;
    // Two versions of the ECG second, one flat at 80 and one flat at 180. Sending them in turn
    // makes the lines jump each second, so the strips have something new to draw.
    for (int s = 0; s < 2; ++s) {
        TEcgItem item;
        for (auto& e : item.Ecg) e = static_cast<std::uint8_t>(s ? 180 : 80);
        seconds.push_back(ParamEcgMessage(1, item));
    }
    double cpu = 0;
    int n = 0;
    for (auto _ : state) {
        const double t0 = ViewsBenchCpuMs();
        for (size_t w = 0; w < windows.size(); ++w) {
            TParamBytes ecg = seconds[static_cast<size_t>(n % 2)];
            // The template was built for bed 1, so the bed number in byte 4 of the copy is changed
            // to the window's own. Window index w shows bed w + 1.
            ecg[4] = static_cast<std::uint8_t>(w + 1);
            TParamBytes spo2 = ParamSpO2Message(static_cast<int>(w + 1), 97, 76, 90);
            TParamBytes temp = ParamTempMessage(static_cast<int>(w + 1), 36.8f);
            for (const TParamBytes* m : {&ecg, &spo2, &temp}) {
                docs[w]->AddRealData(m->data(), static_cast<int>(m->size()), 2);
                // The document must have the data before its window is told, since the window is
                // given no more than byte 8 of the message.
                windows[w]->OnRealData((*m)[8]);
            }
        }
        // Twenty steps stand for one second of the page. Events are processed in each step, so the
        // repaints fall inside the measured time.
        for (int step = 0; step < 20; ++step) {
            for (TfrmParamMonitorForm* window : windows) window->Drawer()->DrawWaves();
            QCoreApplication::processEvents();
        }
        cpu += ViewsBenchCpuMs() - t0;
        ++n;
    }
    // CPU time of one second of the page, as a share of one core.
    const double percent = cpu / static_cast<double>(n) / 1000.0 * 100.0;
    // 50 ms of processor time for one second of the page is 5 percent of a core, which is half the
    // target of 10.
    state.counters["core_percent"] = percent;
    state.counters["ratio_to_target"] = percent / 10.0;
}
BENCHMARK(BM_ParamNineWindowsASecond)->Iterations(30)->Unit(benchmark::kMillisecond);

// Loads the manager in two replies, first the list with one record and then that record's data
// blocks, and after that times moves of the scroll bar.
void BM_ParamManagerScrollStep(benchmark::State& state) {
    auto manager = std::make_unique<TFrmParamManager>(nullptr);
    manager->resize(1100, 900);
    manager->show();
    auto list = ParamTable(
        {{"doc_id", ftString}, {"p_id", ftString}, {"monitor_dots", ftInteger}, {"net_id", ftString}},
        {{QStringLiteral("1"), QStringLiteral("1"), 86399, QStringLiteral("1")}});
    const TParamBytes listReply = ViewsBenchPrefixed({2, 10, 0, 0}, ParamTableReply(0, 0, *list));
    manager->ReceiveServerData(listReply.data(), static_cast<int>(listReply.size()));
    manager->Timer1->stop();  // the record's own data comes below
    auto data = ParamDataTable();
    for (int block = 0; block < 24; ++block)
        for (int type : {1, 2, 3, 4, 5, 99}) {
            QByteArray blob;
            // The last block is one second short: 23 * 3600 + 3599 = 86399, the same as
            // monitor_dots in the list above.
            for (int s = 0; s < 3600 - (block == 23 ? 1 : 0); ++s) {
                const int v = type == 99 ? 0 : 60 + (block * 3600 + s) % 60;
                blob.append(char(v & 0xFF));
                if (type != 99) blob.append(char(v >> 8));
            }
            data->Append();
            data->FieldByName("doc_id")->SetAsString(QStringLiteral("1"));
            data->FieldByName("data_type")->SetAsInteger(type);
            data->FieldByName("order_no")->SetAsInteger(block);
            data->FieldByName("doc_data")->SetAsBytes(blob);
            data->Post();
        }
    const TParamBytes dataReply = ViewsBenchPrefixed({2, 10, 1, 102, 1}, ParamTableReply(0, 0, *data));
    manager->ReceiveServerData(dataReply.data(), static_cast<int>(dataReply.size()));
    // The top value leaves 200 of the 86399 seconds after it, and the positions set below stay
    // under 86000, inside this range.
    manager->ScrollBar1->setRange(0, 86199);
    int position = 0;
    TimeEach(state, 30000.0, "ms", [&] {
        // Each step moves on by 60, because setting a scroll bar to the value it already has sends
        // no change signal and nothing would be redrawn.
        position = (position + 60) % 86000;
        manager->ScrollBar1->setValue(position);
        // Delivers the repaint the scroll asked for, so that it is part of the timed step.
        QCoreApplication::processEvents();
    });
    state.counters["seconds"] = manager->Drawer()->TrendLength();
}
BENCHMARK(BM_ParamManagerScrollStep)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Gives this run a program folder of its own, which is removed when main returns.
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
