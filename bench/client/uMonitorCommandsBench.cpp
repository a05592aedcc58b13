// The monitoring window's commands on a 48-hour record: one drag step of an
// enlarged 1900 x 900 window (scroll position, full chart redraw, repaint;
// target 12 ms) and the stop that keeps the window's own copy of the record
// (copy, new renderer, redraw, without the wait for its table; target 60 ms).
// Each prints its figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uMemPool.h"
#include "uMonitorForm.h"

namespace {

// Times two commands of the monitoring window on a long synthetic record, without server or
// database. Both benchmarks build the same filled document, bind a window on a plain page to it
// and call the window's handlers directly. The drag runs on a simulated clock with synthetic mouse
// events. The stop is measured with a clock of its own, since the window has to be bound again
// before each round. Each forces a repaint, so the painting is part of the figure.
constexpr int kCommandBenchPoints = 215000;

// Static, so the pool outlives the documents of both benchmarks, which hold a pointer to it.
TMemPool& CommandBenchPool() {
    static TMemPool pool;
    return pool;
}

std::unique_ptr<TBedDocument> CommandBenchDocument() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &CommandBenchPool());
    doc->SetBedNo(1);
    if (!doc->StartRecord()) throw std::runtime_error("bench setup failed: doc->StartRecord()");
    doc->SetFhrCount(2);
    for (int i = 0; i < kCommandBenchPoints; ++i) {
        // The cast cuts towards zero, so the first curve stays within 129 to 151, and the second
        // runs 8 above it. TOCO climbs from 15 to 42 and drops back every 220 points: i = 219
        // gives 15 + 27 = 42, i = 220 gives 15.
        const int v = 140 + static_cast<int>(12 * std::sin(i / 45.0));
        doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(v));
        doc->Channels().SetPoint(kChannelFhr1 + 1, i, static_cast<std::uint16_t>(v + 8));
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint16_t>(15 + (i % 220) / 8));
    }
    // The points went straight into the channels, so the write position has to be set by hand to
    // mark how far the record reaches.
    doc->SetDocWritePos(kCommandBenchPoints);
    // The analysis events are there: the stop does not wait for them.
    TClientDataSet* events = doc->CdsDocumentAnalyseEvent();
    // One column is enough for an open table without rows; it has to be defined before the data
    // set is created.
    events->FieldDefs().Add(QStringLiteral("doc_id"), ftString, 32);
    events->CreateDataSet();
    return doc;
}

// Follows Qt's rules: a move names no changed button but has the left one held, a release names
// the left button with none held. sendEvent returns after the handler has run, so its work falls
// inside the timed step.
void CommandBenchMouse(QWidget* widget, QEvent::Type type, int x) {
    const QPointF local(x, 100);
    const QPointF global(widget->mapToGlobal(QPoint(x, 100)));
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void BM_DragStepOfAnEnlargedWindow(benchmark::State& state) {
    QWidget page;
    page.resize(1900, 900);
    auto doc = CommandBenchDocument();
    TfrmMonitorForm window(nullptr, &page);
    window.setGeometry(0, 0, 400, 250);
    page.show();
    window.MonitorBed(doc.get());
    // The window starts small at 400 x 250 and is enlarged by its own handler; the events are then
    // processed so the new layout is settled before the drag.
    window.ImageCTGDblClick();
    QCoreApplication::processEvents();
    std::int64_t now = 1000;
    // Replaced before the press, so the whole drag reads the simulated time. Its steps then look
    // equally fast on a quick and on a slow machine.
    window.Chart->m_Drag = TChartDrag([&] { return now; });
    CommandBenchMouse(window.Chart->ImageCTG, QEvent::MouseButtonPress, 800);
    int x = 800;
    bool right = true;
    TimeEach(state, 12000.0, "ms", [&] {
        // The pointer swings to and fro: from 800 it reaches 1520 at step 12, turns, comes down to
        // 260 after 21 more steps and turns again. The first step back is inside the limits, so it
        // does not turn twice.
        now += 150;
        x += right ? 60 : -60;
        if (x > 1500 || x < 300) right = !right;
        CommandBenchMouse(window.Chart->ImageCTG, QEvent::MouseMove, x);
        // repaint draws at once, while update would leave the drawing to a later event outside the
        // timing.
        window.Chart->ImageCTG->repaint();
    });
    CommandBenchMouse(window.Chart->ImageCTG, QEvent::MouseButtonRelease, x);
}
BENCHMARK(BM_DragStepOfAnEnlargedWindow)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_StopKeepsTheStoppedCopy(benchmark::State& state) {
    QWidget page;
    page.resize(1900, 900);
    auto doc = CommandBenchDocument();
    TfrmMonitorForm window(nullptr, &page);
    window.setGeometry(0, 0, 950, 450);
    page.show();
    double total = 0;
    for (auto _ : state) {
        // The stop leaves the window on its own copy, so each round binds it to the document
        // again. That and the pending events are kept out of the timing.
        state.PauseTiming();
        window.MonitorBed(doc.get());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        window.ShowMonitorStopped();
        window.Chart->ImageCTG->repaint();
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    // The counters come from the separate clock: a mean of 45000 microseconds shows as 45 ms and a
    // ratio of 0.75.
    const double micros = total / static_cast<double>(state.iterations());
    state.counters["ms"] = micros / 1000.0;
    state.counters["ratio_to_target"] = micros / 60000.0;
}
BENCHMARK(BM_StopKeepsTheStoppedCopy)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Takes effect only if set before QApplication is made; a platform given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
