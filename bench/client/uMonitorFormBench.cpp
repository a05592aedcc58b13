// The monitoring window's hot paths: one window's refresh for a data message
// at point 215000 of a 48-hour record (target 0.3 ms), sixteen windows'
// refresh (target 5 ms), and a page of sixteen windows resized with their
// re-layout and full chart redraws (target 80 ms). Each prints its figure and
// the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "uBedDocument.h"
#include "uBenchPictures.h"
#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uMemPool.h"
#include "uMonitorForm.h"

namespace {

constexpr int kBenchPoints = 215000;

TMemPool& BenchPool() {
    static TMemPool pool;
    return pool;
}

std::unique_ptr<TBedDocument> BenchDocument(int bed) {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &BenchPool());
    doc->SetBedNo(static_cast<std::uint8_t>(bed));
    if (!doc->StartRecord()) throw std::runtime_error("bench setup failed: doc->StartRecord()");
    doc->SetFhrCount(2);
    for (int i = 0; i < kBenchPoints; ++i) {
        const int v = 140 + static_cast<int>(12 * std::sin(i / 45.0));
        doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(v));
        doc->Channels().SetPoint(kChannelFhr1 + 1, i, static_cast<std::uint16_t>(v + 8));
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint16_t>(15 + (i % 220) / 8));
        if (i % 300 == 17) doc->Channels().SetPoint(kChannelMarks, i, 0x90);
    }
    doc->SetDocWritePos(kBenchPoints);
    doc->SetCurFhr(0, 141);
    doc->SetCurFhr(1, 149);
    doc->SetCurToco(22);
    doc->SetHasMaternal(true);
    doc->SetCurSpO2(98);
    doc->SetCurTemp1(365);
    doc->SetCurTemp2(370);
    return doc;
}

struct TBenchPage {
    explicit TBenchPage(int count) {
        page.resize(1900, 1000);
        const int columns = count > 1 ? 4 : 1;
        const int rows = count > 1 ? count / columns : 1;
        for (int i = 0; i < count; ++i) {
            docs.push_back(BenchDocument(i + 1));
            auto window = std::make_unique<TfrmMonitorForm>(nullptr, &page);
            window->setGeometry((i % columns) * (1900 / columns), (i / columns) * (1000 / rows),
                                1900 / columns - 4, 1000 / rows - 4);
            windows.push_back(std::move(window));
        }
        page.show();
        for (int i = 0; i < count; ++i) windows[i]->MonitorBed(docs[i].get());
        QCoreApplication::processEvents();
        // The first message after binding shows the maternal panel and lays the chart out
        // again (a full redraw, once); the figures are those of every later message.
        Refresh();
        QCoreApplication::processEvents();
    }
    // One new point in every document, then each window's refresh.
    void Refresh() {
        for (size_t i = 0; i < windows.size(); ++i) {
            TBedDocument& doc = *docs[i];
            const int at = doc.DocWritePos() < 215999 ? doc.DocWritePos() : kBenchPoints;
            doc.Channels().SetPoint(kChannelFhr1, at, 142);
            doc.SetDocWritePos(at + 1);
            // The number changes as it does on most messages.
            doc.SetCurFhr(0, static_cast<std::uint8_t>(doc.CurFhr(0) == 141 ? 142 : 141));
            windows[i]->OnRealData();
        }
    }
    QWidget page;
    std::vector<std::unique_ptr<TBedDocument>> docs;
    std::vector<std::unique_ptr<TfrmMonitorForm>> windows;
};

void BM_OneWindowRefresh(benchmark::State& state) {
    TBenchPage page(1);
    TimeEach(state, 300.0, "us", [&] { page.Refresh(); });
}
BENCHMARK(BM_OneWindowRefresh)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_SixteenWindowsRefresh(benchmark::State& state) {
    TBenchPage page(16);
    TimeEach(state, 5000.0, "ms", [&] { page.Refresh(); });
}
BENCHMARK(BM_SixteenWindowsRefresh)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_SixteenWindowsResized(benchmark::State& state) {
    TBenchPage page(16);
    bool large = false;
    TimeEach(state, 80000.0, "ms", [&] {
        large = !large;
        for (size_t i = 0; i < page.windows.size(); ++i) {
            TfrmMonitorForm& w = *page.windows[i];
            w.resize(large ? 470 : 460, large ? 245 : 240);
        }
    });
}
BENCHMARK(BM_SixteenWindowsResized)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A program folder of its own, with the window's pictures as installed.
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    CopyFormPictures(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
