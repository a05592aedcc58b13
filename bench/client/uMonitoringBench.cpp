// The CTG renderers' hot paths: a live sample on a full-HD chart with its
// repaint, a full redraw, sixteen live charts at real pace, paging a 48-hour
// record, and an A4 page of two 20-minute boxes to an image and to PDF. Each
// prints its figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "uBenchTiming.h"
#include "uChartRecord.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientProgramFolder.h"
#include "uDrawDocument.h"
#include "uPrintDocument.h"

namespace {

using TBenchClock = std::chrono::steady_clock;

// Both statics are built on the first call, the folder before the file path that needs it, and are
// destroyed in reverse order. The benchmarks share this one config.
TClientConfig& BenchConfig() {
    static QTemporaryDir dir;
    static TClientConfig config(QDir(dir.path()).filePath(QStringLiteral("ClientConfig.ini")));
    return config;
}

// A varied record: twins or triplets, contractions, movements, events and analysis marks.
void FillBenchRecord(TChartRecord& record, int samples, int fhrCount, int events, int marks) {
    // Needs fhrCount of at least 1 when marks are asked for, because the mark loop takes m %
    // fhrCount. The benchmarks that reveal a record step by step fill it completely here and then
    // lower the sample count.
    record.SetFhrCount(fhrCount);
    record.SetStartTime(EncodeDateTime(2026, 3, 5, 8, 0));
    for (int i = 0; i < samples; ++i) {
        // The first curve swings between 128 and 152, the second lies 6 below it and the third 8
        // above. The eighth power flattens the last curve near 15 and leaves narrow peaks of up to
        // 55, one about every 691 samples.
        const int v = 140 + int(12 * std::sin(i / 45.0));
        record.SetSample(i, v, v - 6, v + 8, 15 + int(40 * std::pow(std::sin(i / 220.0), 8)),
                         i % 300 == 17 ? 0x80 : 0);
    }
    record.SetSampleCount(samples);
    record.Events.clear();
    // Events are spread evenly by integer division: 20 events over 1500 samples fall at 0, 74, 149
    // and so on up to 1424.
    for (int e = 0; e < events; ++e)
        record.Events.push_back({std::max(0, samples - 1) * e / std::max(1, events), QStringLiteral("08:00"),
                                 QStringLiteral("胎动")});
    record.AnalyseEvents.clear();
    // Marks go round the curves in turn, 1 to fhrCount, and alternate between 2 and 3 in the third
    // field.
    for (int m = 0; m < marks; ++m)
        record.AnalyseEvents.push_back(
            {1 + m % fhrCount, std::max(0, samples - 1) * m / std::max(1, marks), 2 + m % 2, 2});
}

// Member order matters on destruction: draw goes first, while the record and the image it was
// given still exist, and window goes last and deletes the image as its child.
struct TBenchChart {
    TBenchChart(int width, int height) {
        window.resize(width, height);
        image = new TChartImage(&window);
        image->setGeometry(0, 0, width, height);
        window.show();
    }
    QWidget window;
    TChartImage* image;
    TChartRecord record;
    std::unique_ptr<TDrawDocument2> draw;
    // Has to be called before draw is used, since the pointer is empty until then. The drawer gets
    // plain pointers to image and record, so this struct must outlive it.
    void Make() {
        draw = std::make_unique<TDrawDocument2>(ChartSettingsSource(BenchConfig()), nullptr,
                                                QStringLiteral("TFrmMonitor"), nullptr, image, &record);
    }
};

// The second number in statm is the resident size in pages; the first is read only to get to it.
// If the file cannot be opened or parsed the result is 0.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // Counts a page as 4 KiB.
    return resident * 4;
}

// With argument 0 the timed step is the drawing call alone; with 1 it also includes the repaint
// that the call asks for.
void BM_LiveDrawSample(benchmark::State& state) {
    TBenchChart chart(1920, 1080);
    FillBenchRecord(chart.record, 216000, 3, 20, 40);
    // The samples stay filled and only the count drops to 1, so the loop can reveal them one by
    // one. 5000 iterations stay far inside the 216000 filled.
    chart.record.SetSampleCount(1);
    chart.Make();
    chart.draw->SetStartPos(0);
    int next = 1;
    double total = 0;
    for (auto _ : state) {
        // When the pen comes within 10 pixels of the right margin the chart starts again at the
        // next sample. Its redraw and repaint are handled here, before t0 is taken, so they do not
        // fall on the next sample's figure.
        if (chart.draw->GetPenX() > 1920 - chart.draw->GetRightMargin() - 10) {
            state.PauseTiming();
            chart.draw->SetStartPos(next);
            QApplication::processEvents();
            state.ResumeTiming();
        }
        const auto t0 = TBenchClock::now();
        // The count is raised first, so that index next is already part of the record when it is
        // drawn.
        chart.record.SetSampleCount(next + 1);
        chart.draw->DrawSample(nullptr, next++);
        if (state.range(0)) QApplication::processEvents();  // paints the segment's update
        total += std::chrono::duration<double, std::micro>(TBenchClock::now() - t0).count();
    }
    const double micros = total / static_cast<double>(state.iterations());
    state.counters["ms"] = micros / 1000.0;
    // The target is 200 microseconds a sample: an average of 150 gives a ratio of 0.75.
    state.counters["ratio_to_target"] = micros / 200.0;
}
BENCHMARK(BM_LiveDrawSample)->Arg(0)->Arg(1)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw20Minutes(benchmark::State& state) {
    TBenchChart chart(1920, 1080);
    FillBenchRecord(chart.record, 1500, 2, 20, 0);
    chart.Make();
    // Added after Make(), because the marks belong to the drawer. They stand 35 pixels apart, the
    // last one 1395 pixels after the first, and alternate between curves 1 and 2.
    for (int m = 0; m < 40; ++m)
        chart.draw->AddMark(1 + m % 2, 0, chart.draw->GetLeftMargin() + 30 + m * 35, 2 + m % 5);
    TimeEach(state, 8000.0, "ms", [&] { chart.draw->SetStartPos(0); });
}
BENCHMARK(BM_FullRedraw20Minutes)->Iterations(200)->Unit(benchmark::kMillisecond);

// Sixteen beds of a 4x4 page: a sample per bed every 800 ms, wave steps every
// 50 ms, repaint 10 times a second. Simulated minutes run as fast as they can;
// the CPU share is the work over the simulated time.
void BM_SixteenLiveCharts(benchmark::State& state) {
    constexpr int kBeds = 16;
    QWidget page;
    page.resize(1920, 1080);
    std::vector<std::unique_ptr<TChartRecord>> records;
    std::vector<std::unique_ptr<TDrawDocument2>> draws;
    std::vector<TChartImage*> images;
    std::vector<TWaveBox*> waves;
    for (int b = 0; b < kBeds; ++b) {
        auto* image = new TChartImage(&page);
        // Each cell is 480 by 270, a chart of 230 over a wave strip of 40. Bed index 5 lands in
        // column 1, row 1, at x 480, y 270.
        image->setGeometry((b % 4) * 480, (b / 4) * 270, 480, 230);
        auto* wave = new TWaveBox(&page);
        wave->setGeometry((b % 4) * 480, (b / 4) * 270 + 230, 480, 40);
        auto record = std::make_unique<TChartRecord>();
        FillBenchRecord(*record, 216000, 2, 0, 0);
        // Each bed starts with 40 samples more than the one before, from 0 to 600, so the pens
        // stand at different places. Three simulated minutes add 225 samples a bed, well within
        // the filled 216000.
        record->SetSampleCount(b * 40);
        record->HasWave = true;
        record->WaveFormat = 2;
        auto draw =
            std::make_unique<TDrawDocument2>(ChartSettingsSource(BenchConfig()), nullptr,
                                             QStringLiteral("TFrmMonitor"), wave, image, record.get());
        draw->SetStartPos(0);
        images.push_back(image);
        waves.push_back(wave);
        // The drawer holds a plain pointer to the record. Moving the unique_ptr into the vector,
        // or growing the vector, leaves the record itself at the same address.
        records.push_back(std::move(record));
        draws.push_back(std::move(draw));
    }
    page.show();
    QApplication::processEvents();
    const std::vector<std::uint8_t> waveStep(50 * 2, 3);  // 50 ms of wave at 500 Hz, two bytes a point
    double work = 0;
    double worstFrame = 0;
    // Runs on across iterations. A minute is exactly 75 periods of 800 ms, so the sample rhythm
    // has no break between them.
    int simulatedMs = 0;
    for (auto _ : state) {
        // one simulated minute in 50 ms ticks
        for (int tick = 0; tick < 1200; ++tick) {
            simulatedMs += 50;
            const auto t0 = TBenchClock::now();
            for (int b = 0; b < kBeds; ++b) {
                records[size_t(b)]->PutWaveBytes(waveStep);
                draws[size_t(b)]->UpdateWave();
                // True on each 16th tick and for the sixteen beds at once. 800 is also a multiple
                // of 100, so these samples share their tick with a repaint, which makes it the
                // heaviest kind of frame.
                if (simulatedMs % 800 == 0) {
                    TChartRecord& r = *records[size_t(b)];
                    // The old count is the index of the new sample, so it is read before the count
                    // goes up.
                    const int n = r.SampleCount();
                    r.SetSampleCount(n + 1);
                    draws[size_t(b)]->DrawSample(nullptr, n);
                }
            }
            if (simulatedMs % 100 == 0) QApplication::processEvents();
            const double ms = std::chrono::duration<double, std::milli>(TBenchClock::now() - t0).count();
            work += ms;
            // Ticks without a repaint are left out of the worst frame but still count as work.
            if (simulatedMs % 100 == 0) worstFrame = std::max(worstFrame, ms);
        }
    }
    // Three iterations simulate 180000 ms, so 9000 ms of work would be 5 percent and, against the
    // target of 25, a ratio of 0.2.
    const double share = work / simulatedMs * 100.0;
    state.counters["cpu_percent"] = share;
    state.counters["worst_frame_ms"] = worstFrame;
    state.counters["ratio_to_target"] = share / 25.0;
    state.counters["worst_ratio"] = worstFrame / 100.0;
}
BENCHMARK(BM_SixteenLiveCharts)->Iterations(3)->Unit(benchmark::kMillisecond);

// 216000 samples at 800 ms each are 172800 s, which is 48 hours.
void BM_Page48HourRecord(benchmark::State& state) {
    TBenchChart chart(1920, 1080);
    FillBenchRecord(chart.record, 216000, 2, 500, 1000);
    chart.Make();
    chart.draw->SetStartPos(0);
    // The chart's width in pixels serves as the step in samples. It must be above 0, or the walk
    // below would not end.
    const int pageSamples = chart.draw->GetChartWidth();
    auto walk = [&] {
        int pages = 0;
        for (int start = 0; start < 216000; start += pageSamples, ++pages) chart.draw->SetStartPos(start);
        return pages;
    };
    // One untimed walk first, so that memory taken on first use is already in the starting value
    // and does not show up as growth.
    walk();
    const long before = ResidentKiB();
    double total = 0;
    int pages = 0;
    for (auto _ : state) {
        const auto t0 = TBenchClock::now();
        pages += walk();
        total += std::chrono::duration<double, std::milli>(TBenchClock::now() - t0).count();
    }
    const double perPage = total / pages;
    state.counters["ms_per_page"] = perPage;
    state.counters["ratio_to_target"] = perPage / 10.0;
    state.counters["resident_growth_KiB"] = double(ResidentKiB() - before);
}
BENCHMARK(BM_Page48HourRecord)->Iterations(2)->Unit(benchmark::kMillisecond);

// A4 portrait at 300 dpi: two 20-minute boxes at 1 cm/min, 20 cm wide.
constexpr double kBenchQ = 300 / 2.54;
// Draws two boxes with one print object, the second starting where the first stopped. The offset
// is set back to 0 at the start because the timed loops reuse the same object for page after page.
void DrawBenchPage(QPainter& painter, TPrintDocument& print) {
    print.SetStartPos(0);
    print.SetDrawOffset(0);
    // One centimetre is about 118.11 pixels, so the boxes run from x 59 to 2421 on a page 2480
    // wide, the first from y 236 to 1299 and the second from 1535 to 2598.
    const int left = int(0.5 * kBenchQ);
    const int right = left + int(20 * kBenchQ);
    print.Draw(painter, left, int(2 * kBenchQ), right, int(11 * kBenchQ), kBenchQ, kBenchQ);
    // Must follow the first Draw and come before the second: it takes the number of samples the
    // first box used as the offset of the next.
    print.SetDrawOffset(print.GetDrawnCount());
    print.Draw(painter, left, int(13 * kBenchQ), right, int(22 * kBenchQ), kBenchQ, kBenchQ);
}

void BM_PrintPageImage(benchmark::State& state) {
    TChartRecord record;
    // 3000 samples at 800 ms are 40 minutes, enough for both boxes.
    FillBenchRecord(record, 3000, 2, 20, 40);
    TPrintDocument print(ChartSettingsSource(BenchConfig()), nullptr);
    print.SetBedDocument(&record);
    print.SetPaperSpeed(1);
    QImage page(2480, 3508, QImage::Format_RGB32);
    // Gives the image its 300 dpi (11811 dots per metre), which Qt uses to turn font sizes in
    // points into pixels.
    page.setDotsPerMeterX(int(kBenchQ * 100));
    page.setDotsPerMeterY(int(kBenchQ * 100));
    TimeEach(state, 200000.0, "ms", [&] {
        // The same image is reused, so without the fill each page would be drawn over the last
        // one.
        page.fill(Qt::white);
        QPainter painter(&page);
        DrawBenchPage(painter, print);
    });
}
BENCHMARK(BM_PrintPageImage)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_PrintPagePdf(benchmark::State& state) {
    TChartRecord record;
    FillBenchRecord(record, 3000, 2, 20, 40);
    TPrintDocument print(ChartSettingsSource(BenchConfig()), nullptr);
    print.SetBedDocument(&record);
    print.SetPaperSpeed(1);
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("page.pdf"));
    TimeEach(state, 300000.0, "ms", [&] {
        // A new writer for each run replaces the same file. The painter is declared after it and
        // is destroyed first, so the document is finished while the writer still exists and inside
        // the timed step.
        QPdfWriter writer(file);
        // Matches the 300 dpi that the box coordinates are worked out for; the zero margins below
        // put the origin at the corner of the sheet, as on the image.
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        DrawBenchPage(painter, print);
    });
}
BENCHMARK(BM_PrintPagePdf)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    // Runs after QApplication has taken its own options out of argc and argv, so the benchmark
    // library sees what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
