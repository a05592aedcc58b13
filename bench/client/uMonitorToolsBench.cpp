// The magnifier of an enlarged 1900 x 900 monitoring window: one drag step
// (move, stretched copy of the chart square, cross-hair, FHR reading and the
// magnifier's repaint; target 3 ms) at each zoom position (source square of
// 181, 271 and 361 px). Prints the figure and its ratio to the target.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientProgramFolder.h"
#include "uMemPool.h"
#include "uMonitorForm.h"

namespace {

// Times one drag step of the magnifier over the chart of an enlarged monitoring window, without
// server or database. A document is filled point by point, a window is bound to it and enlarged,
// and the magnifier is opened and gripped with the mouse. The button stays down through all timed
// moves and is released after them. The run is repeated for three slider positions, each with a
// new document and window.
constexpr int kToolsBenchPoints = 20000;

// The global position is worked out anew for each event, so it fits wherever the widget stands at
// that moment.
void ToolsBenchMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void BM_MagnifierDragStep(benchmark::State& state) {
    // Declared before the document that uses it, so it is destroyed later.
    TMemPool pool;
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &pool);
    doc->SetBedNo(1);
    if (!doc->StartRecord()) throw std::runtime_error("bench setup failed: doc->StartRecord()");
    for (int i = 0; i < kToolsBenchPoints; ++i) {
        // AppendPoint is given only the position, so the current value is set before it. The curve
        // stays within 129 to 151.
        doc->SetCurFhr(0, static_cast<std::uint8_t>(140 + static_cast<int>(12 * std::sin(i / 45.0))));
        doc->AppendPoint(i);
    }
    QWidget page;
    page.resize(1900, 900);
    TfrmMonitorForm window(nullptr, &page);
    window.setGeometry(0, 0, 400, 250);
    page.show();
    window.MonitorBed(doc.get());
    window.ImageCTGDblClick();
    QCoreApplication::processEvents();
    // Press and release at the same point, a plain click on the chart, before the magnifier is
    // opened.
    ToolsBenchMouse(window.Chart->ImageCTG, QEvent::MouseButtonPress, {900, 400});
    ToolsBenchMouse(window.Chart->ImageCTG, QEvent::MouseButtonRelease, {900, 400});
    window.popGlassToolClick();
    // The benchmark's argument, 0 to 2, is the slider position itself; it is set once the
    // magnifier is open.
    window.Chart->tBarGlass->setValue(static_cast<int>(state.range(0)));
    QWidget* glass = window.Chart->imgMagnifyingGlass;
    ToolsBenchMouse(glass, QEvent::MouseButtonPress, {180, 180});
    int dx = 7;
    int steps = 0;
    TimeEach(state, 3000.0, "ms", [&] {
        // Turns every 100 steps, so the drag does not run off to one side: steps 1 to 99 go 7 px
        // right of the grip point, 100 to 199 go 7 px left. Over 400 steps the sideways offsets
        // add up to 0.
        if (++steps % 100 == 0) dx = -dx;
        ToolsBenchMouse(glass, QEvent::MouseMove, {180 + dx, 181});
        // Draws at once, so that the magnifier's painting counts in the step.
        glass->repaint();
    });
    ToolsBenchMouse(glass, QEvent::MouseButtonRelease, {180, 180});
}
BENCHMARK(BM_MagnifierDragStep)->Arg(0)->Arg(1)->Arg(2)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Read when QApplication is made, so it comes first; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // Points the client's folder at a temporary one before any benchmark makes a window.
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
