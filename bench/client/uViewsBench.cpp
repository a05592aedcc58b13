// The bed tiles and the second screen: the list layout of 201 tiles, one
// blink step posted to 201 tiles, and a second-screen rotation over 16
// windows that each unbind, bind with a new renderer and redraw fully. Each
// prints its figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uBedPanel.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientProgramFolder.h"
#include "uClientSecondForm.h"
#include "uClientViews.h"
#include "uDrawDocument.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uTestMonitorWindow.h"

namespace {

// Sets up 201 recording beds once and lets three benchmarks draw on them through tiles or
// second-screen windows. The beds, and the pool they take memory from, are function statics built
// at first use, so whichever benchmark runs first pays for them in its untimed setup. Each
// benchmark then calls the timer handler or posts the message itself, so that no pass waits for a
// real timer. The tiles and windows hold plain pointers to the shared beds and do not own them.
TMemPool& BenchViewsPool() {
    static TMemPool pool;
    return pool;
}

// 201 recording beds with an hour of samples each.
std::vector<std::unique_ptr<TBedDocument>>& BenchViewsDocs() {
    static std::vector<std::unique_ptr<TBedDocument>> docs = [] {
        // One entry more than there are beds: index 0 stays null so that the bed number is the
        // index.
        std::vector<std::unique_ptr<TBedDocument>> made(202);
        for (int bed = 1; bed <= 201; ++bed) {
            // The pool is first called for in here, so it is complete before the list is. Statics
            // are destroyed in reverse order, hence the beds go before the pool they use.
            auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &BenchViewsPool());
            doc->SetBedNo(static_cast<std::uint8_t>(bed));
            doc->SetOnLine(true);
            if (!doc->StartRecord()) throw std::runtime_error("bench setup failed: doc->StartRecord()");
            doc->SetFhrCount(2);
            for (int i = 0; i < 4500; ++i) {
                // The current values are set first and then stored by AppendPoint. The first heart
                // rate swings between 130 and 150, the second between 120 and 140, and the toco
                // climbs from 20 to 49 every 300 points; all of them fit a byte.
                doc->SetCurFhr(0, static_cast<std::uint8_t>(140 + 10 * std::sin(i / 40.0)));
                doc->SetCurFhr(1, static_cast<std::uint8_t>(130 + 10 * std::sin(i / 50.0)));
                doc->SetCurToco(static_cast<std::uint8_t>(20 + (i % 300) / 10));
                doc->AppendPoint(i);
            }
            // A high alarm: the blink changes the colour at every phase.
            doc->AddWarn(1, QStringLiteral("W"), QString());
            made[bed] = std::move(doc);
        }
        return made;
    }();
    return docs;
}

// The body is the Qt parent of the tiles and deletes them; the vector only keeps them in bed
// order.
struct TBenchTiles {
    QWidget body;
    std::vector<TBedPanel*> tiles;
    TBenchTiles() {
        body.resize(230, 12000);
        for (int bed = 1; bed <= 201; ++bed) {
            auto* tile = new TBedPanel(&body, nullptr, nullptr);
            tile->BindBed(BenchViewsDocs()[bed].get(), bed, 0);
            tile->setObjectName(QStringLiteral("ABedPanel%1").arg(bed));
            tiles.push_back(tile);
        }
        body.show();
        // Deals with the show and the first layout now, so that they stay out of the first timed
        // pass.
        QCoreApplication::processEvents();
    }
};

void BM_TileListLayout201(benchmark::State& state) {
    TBenchTiles rig;
    int width = 230;
    // Every pass moves and sizes every tile (the list's width changes).
    TimeEach(state, 20000.0, "ms", [&] {
        // Alternates between two widths, so each pass finds a size different from the last; with a
        // constant width there might be nothing to lay out.
        width = width == 230 ? 232 : 230;
        rig.body.resize(width, rig.body.height());
        // The handler of a single tile is called, once a pass.
        rig.tiles.back()->Timer1Timer();
    });
}
BENCHMARK(BM_TileListLayout201)->Unit(benchmark::kMillisecond);

void BM_BlinkStep201(benchmark::State& state) {
    TBenchTiles rig;
    int phase = 0;
    TimeEach(state, 2000.0, "ms", [&] {
        for (TBedPanel* tile : rig.tiles) tile->PostWindowMessage(WM_BED_BLINK_PHASE, phase, 0);
        // Delivers the 201 posted messages within the pass. Without it only the posting would be
        // timed and the queue would grow from pass to pass.
        QCoreApplication::sendPostedEvents();
        // The phases run from 0 to 7 and start over.
        phase = (phase + 1) % 8;
    });
}
BENCHMARK(BM_BlinkStep201)->Unit(benchmark::kMillisecond);

// A second-screen window: bound, it draws its bed with a renderer of its own.
class TBenchSecondWindow : public TStubMonitorWindow {
public:
    TBenchSecondWindow(QWidget* parent, TClientConfig& config)
        : TStubMonitorWindow(parent), m_Config(config) {
        m_Image = new TChartImage(this);
        m_Image->setGeometry(0, 0, 470, 260);
        m_Wave = new TWaveBox(this);
        // The wave box has no height: the renderer needs one, but the chart takes up the whole
        // window.
        m_Wave->setGeometry(0, 260, 470, 0);
    }
    TBedDocument* Document() const override { return m_Doc; }
    bool IsSecondScreen() const override { return true; }
    bool IsShownNow() const override { return m_Bound; }
    // The renderer gets a plain pointer to the chart, so the chart is made first. A bed already
    // bound must be released with UnbindBed before this, as replacing the chart would leave the
    // old renderer pointing to a deleted one. The bound flag is not touched here;
    // SetSecondScreenBound sets it.
    void MonitorBed(TBedDocument* doc) override {
        m_Doc = doc;
        m_Chart = std::make_unique<TBedChartDocument>(*doc);
        m_Draw = std::make_unique<TDrawDocument2>(ChartSettingsSource(m_Config), nullptr,
                                                  QStringLiteral("TfrmMonitorForm"), m_Wave, m_Image,
                                                  m_Chart.get());
        // Scrolling to the newest point redraws the whole chart.
        m_Draw->ScrollToNewest();
    }
    void UnbindBed() override {
        // The renderer goes before the chart it points to.
        m_Draw.reset();
        m_Chart.reset();
        m_Doc = nullptr;
        m_Bound = false;
    }
    void SetSecondScreenBound(bool on) override { m_Bound = on; }

private:
    TClientConfig& m_Config;
    TChartImage* m_Image;
    TWaveBox* m_Wave;
    TBedDocument* m_Doc = nullptr;
    bool m_Bound = false;
    std::unique_ptr<TBedChartDocument> m_Chart;
    // Declared after the chart so that it is destroyed first, the same order as in UnbindBed.
    std::unique_ptr<TDrawDocument2> m_Draw;
};

void BM_SecondScreenRotation16(benchmark::State& state) {
    TFrmClientSecond form(nullptr);
    // Leaves the rotation to the direct calls below; a timer firing as well would add rotations.
    form.TimerAutoChang->stop();
    form.SetDocumentSource([](int bed) -> TBedDocument* {
        return bed >= 1 && bed <= 201 ? BenchViewsDocs()[bed].get() : nullptr;
    });
    form.resize(1920, 1080);
    for (int i = 0; i < 16; ++i) {
        auto* window = new TBenchSecondWindow(form.PanelMonitor, *TClientConfig::GetInstance());
        // A 4 x 4 grid with gaps of 5: window 6 is in column 2, row 1, at (950, 265). The last one
        // ends at (1895, 1055), inside the form's 1920 x 1080.
        window->setGeometry((i % 4) * 475, (i / 4) * 265, 470, 260);
    }
    form.show();
    QCoreApplication::processEvents();
    TimeEach(state, 100000.0, "ms", [&] { form.TimerAutoChangTimer(); });
}
BENCHMARK(BM_SecondScreenRotation16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a QApplication, so it exists before any benchmark builds its tiles or windows.
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
