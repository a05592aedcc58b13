// Speed of the print module: the fetal activity curve of 48 hours, the
// dialog of a 48-hour twin record from the call to its first overview,
// the overview itself, the status line, the upright, turned and simple pages, the evaluation sheet and
// page four's checklist. Each reports its ratio to the
// target time (below 1 is within target).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "uAfmCurve.h"
#include "uFmSelCTG.h"
#include "uImageView.h"
#include "uJobPrinter.h"
#include "uOffscreenScreen.h"
#include "uPrintJob.h"
#include "uAnalysisFile.h"
#include "uLandscapeCTG.h"
#include "uReportSheet.h"
#include "uPortraitCTG.h"
#include "uSimpleCTG.h"
#include "uSimpleCTG4.h"
#include "uSimpleHeader.h"
#include "uPageCanvas.h"
#include <QPdfWriter>
#include <QPainter>
#include "uPrintSettings.h"

namespace {

// The full length of a record. By the page counts below, 320 pages of 675 samples, that is 216,000
// samples in 48 hours, or 75 a minute.
constexpr int kSamples = kPrintMaxSamples;

// A made-up twin record, the same in each run. All curves have one entry per sample, so one index
// means the same moment in each of them. Dialog hands out raw pointers into these vectors, so they
// must not be resized while a dialog uses them.
struct TBenchRecording {
    std::vector<TPrintSample> samples;
    std::vector<uint8_t> fhr2;
    std::vector<TPrintEvent> events;
    std::vector<TPrintMaternal> maternal;
    TPrintOptions options{};
    TPrintPatientInfo patient{};

    // The vectors get their full size here, before the body writes to them by index.
    TBenchRecording() : samples(kSamples), fhr2(kSamples), events(600), maternal(kSamples) {
        uint32_t seed = 7;
        for (int i = 0; i < kSamples; ++i) {
            // A simple generator whose unsigned arithmetic wraps at 32 bits. The curves below take
            // their noise from its high bits, which vary better than the low ones.
            seed = seed * 1664525u + 1013904223u;
            auto& s = samples[static_cast<size_t>(i)];
            // The wave runs from 130 to 150 and the top four bits add 0 to 15, so the values reach
            // up to 165. Some therefore leave the shaded band of 110 to 160 set below.
            s.fhr1 = static_cast<uint8_t>(140 + 10 * std::sin(i / 50.0) + (seed >> 28));
            // A level of 20 with a half sine of 150 samples every 900: at 75 samples a minute, a
            // two-minute rise every 12 minutes. At sample 75 it peaks at 70 plus noise of 0 to 3.
            s.toco = static_cast<uint8_t>(20 + ((i % 900) < 150 ? 50 * std::sin((i % 900) * 3.14159 / 150) : 0) +
                                          ((seed >> 20) & 3));
            s.markFlags = (i % 400 == 0) ? 0x80 : 0;
            // Stays between 122 and 138, so the second curve runs apart from most of the first.
            fhr2[static_cast<size_t>(i)] = static_cast<uint8_t>(130 + 8 * std::cos(i / 40.0));
            // The values are given by position, so they depend on the order of the members of
            // TPrintMaternal.
            maternal[static_cast<size_t>(i)] =
                TPrintMaternal{static_cast<int16_t>(85 + 5 * std::sin(i / 30.0)),
                               static_cast<int16_t>(90 + 4 * std::cos(i / 45.0)), 0,
                               static_cast<int16_t>(97 + (i / 200) % 2), {}};
        }
        // 40 events on the first page, the others over the record.
        for (size_t e = 0; e < events.size(); ++e) {
            events[e].kind = 1;
            // The first 40 events lie 67 samples apart and end at 39 x 67 = 2613, before the 2700
            // samples of an upright page are over. The others start at 2700, and the last one
            // falls at 2700 + 559 x 380 = 215,120, still inside the record.
            events[e].sample = static_cast<uint32_t>(e < 40 ? e * 67 : 2700 + (e - 40) * 380);
            // Long and short texts take turns, so labels of both widths have to be placed. strcpy
            // checks no length, so a longer text must still fit the event's array.
            std::strcpy(events[e].text, e % 2 ? "EVENT" : "E");
        }
        // Options not named here keep the zero from their initializer.
        options.sampleCount = kSamples;
        options.eventCount = static_cast<int>(events.size());
        options.fetusMode = 1;
        options.shadeFhrBand = 1;
        options.fhrBandHigh = 160;
        options.fhrBandLow = 110;
        std::strcpy(patient.docNo, "B1");
        std::strcpy(patient.startDate, "2024-3-7");
        std::strcpy(patient.startTime, "8:00:00");
    }

    // Makes a new dialog over the shared record. The options are passed to the constructor first
    // and the curves follow through LoadRecording; the page benchmarks need both steps before they
    // borrow the dialog's jobPrinter.
    std::unique_ptr<TfrmSelCTG> Dialog() const {
        const TPrintOptions& o = options;
        auto d = std::make_unique<TfrmSelCTG>(nullptr, patient, o, o.fhrScale50, o.singleFhrArea,
                                              o.analysisAllowed, o.shadeFhrBand, o.fetusMode);
        d->LoadRecording(samples.data(), fhr2.data(), nullptr, events.data(), maternal.data());
        return d;
    }
};

// Built at the first call and kept until the program ends, so the pointers given to the dialogs
// stay valid.
const TBenchRecording& Recording() {
    static const TBenchRecording r;
    return r;
}

// Expects the time of all iterations together and divides it. A mean of 45 ms against a target of
// 30 ms gives 1.5, which is over the target.
void Report(benchmark::State& state, std::chrono::steady_clock::duration elapsed, double targetMs) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / state.iterations();
    state.counters["ms"] = ms;
    state.counters["ratio_to_target"] = ms / targetMs;
}

void BM_ComputeAfm48Hours(benchmark::State& state) {
    // ComputeAFM gets a pointer it may write through, so it works on a copy and the shared record
    // stays as it is.
    std::vector<TPrintSample> samples = Recording().samples;
    std::vector<int8_t> curve(kSamples);
    TAFMSummary summary{};
    auto table = std::make_unique<TAFMPeak[]>(kAFMTableEntries);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeAFM(curve.data(), &summary, table.get(), samples.data(), kSamples, 0));
    Report(state, std::chrono::steady_clock::now() - t0, 30.0);
}
BENCHMARK(BM_ComputeAfm48Hours)->Unit(benchmark::kMillisecond);

// The clock covers the constructor, the loading, the maximizing and the first events, as a user
// would wait for them.
void BM_DialogShown48HourTwins(benchmark::State& state) {
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto d = Recording().Dialog();
        d->setWindowState(Qt::WindowMaximized);
        d->show();
        // show only queues part of the work; layout and painting run when the events are handled.
        // Without this call the first overview could be missing from the time.
        QApplication::processEvents();
        total += std::chrono::steady_clock::now() - t0;
        // On a smaller screen the overview would have fewer pixels to draw and the time would look
        // better than it is, so a narrow image makes the run fail.
        if (d->ImageSelCTG->width() < 1800) state.SkipWithError("the dialog was not laid out at 1920 x 1080");
        // Hiding, and destroying the dialog at the end of the loop body, are not part of the
        // measured time.
        d->hide();
    }
    Report(state, total, 150.0);
}
BENCHMARK(BM_DialogShown48HourTwins)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DrawOverview48Hours(benchmark::State& state) {
    auto d = Recording().Dialog();
    // This dialog is never shown, so no layout gives it its size. The image is set to 1920 x 900
    // by hand, in a panel 16 pixels higher.
    d->PanelSelCTG->resize(1920, 900 + 16);
    d->ImageSelCTG->resize(1920, 900);
    // PrintSettings is shared by the whole program and keeps these values after the benchmark. A
    // benchmark that depends on a setting should set it itself.
    PrintSettings().ViewSpeed = static_cast<int>(state.range(0));
    PrintSettings().PrintAFM = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) d->DrawOverview();
    Report(state, std::chrono::steady_clock::now() - t0, 20.0);
}
BENCHMARK(BM_DrawOverview48Hours)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// The target is half a millisecond. The library prints microseconds here, while the ms counter
// from Report stays in milliseconds.
void BM_UpdatePrintStatus(benchmark::State& state) {
    auto d = Recording().Dialog();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) d->UpdatePrintStatus();
    Report(state, std::chrono::steady_clock::now() - t0, 0.5);
}
BENCHMARK(BM_UpdatePrintStatus)->Unit(benchmark::kMicrosecond);

// The upright page of the twin record (AFM, 40 events, shaded band, the
// maternal curves) on one canvas: a 300 dpi image, a 96 dpi preview, one
// PDF page, and a 48-hour job at 1 cm/min to PDF.
TPageFormArgs PortraitArgs(int pages) {
    // The range is always the whole record and only the page count varies: 80 pages of 2700
    // samples cover all 216,000, while a count of 1 asks for one page of the same record. Callers
    // change single members afterwards, such as the paper speed.
    TPageFormArgs a;
    a.rangeStart = 0, a.rangeEnd = kSamples, a.sampleCount = kSamples, a.paperSpeed = 0;
    a.fhrScale50 = 1, a.singleFhrArea = 1, a.shadeFhrBand = 1, a.fetusMode = 1, a.pageCount = pages;
    return a;
}

// Switches on the shared settings for the activity curve and the maternal curves. Nothing here
// switches them off again, so they stay on for the benchmarks that follow.
void MaternalCurvesOn() {
    PrintSettings().PrintAFM = true;
    PrintSettings().PrintMPR = PrintSettings().PrintSPO2 = PrintSettings().PrintMHR = true;
}

void BM_PortraitPageImage(benchmark::State& state) {
    auto d = Recording().Dialog();
    MaternalCurvesOn();
    // The form keeps working with the dialog's printer object, so the dialog must outlive it;
    // being declared first, it is destroyed last.
    TfrmPortraitCTG form(PortraitArgs(80), &d->jobPrinter());
    const double dpi = static_cast<double>(state.range(0));
    // Dots per inch over 2.54 are dots per centimetre, here for an A4 sheet of 21 x 29.7 cm. At
    // 300 dpi this gives 2480 x 3507 pixels, at 96 dpi 793 x 1122, both cut to whole numbers.
    QImage image(static_cast<int>(dpi * 21 / 2.54), static_cast<int>(dpi * 29.7 / 2.54), QImage::Format_RGB32);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) form.RenderInto(image, dpi / 2.54);
    // The 300 dpi image is allowed 40 ms and the 96 dpi preview 20 ms.
    Report(state, std::chrono::steady_clock::now() - t0, dpi > 100 ? 40.0 : 20.0);
}
BENCHMARK(BM_PortraitPageImage)->Arg(300)->Arg(96)->Unit(benchmark::kMillisecond);

void BM_PortraitPdf(benchmark::State& state) {
    auto d = Recording().Dialog();
    MaternalCurvesOn();
    // Sends the print click to a PDF file, whose name is read back below. It is set back to false
    // at the end so that later benchmarks do not inherit it.
    PrintSettings().PrintType = true;
    const int pages = static_cast<int>(state.range(0));
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        // A new form for each iteration, made before the clock starts: only the click that prints
        // is measured.
        TfrmPortraitCTG form(PortraitArgs(pages), &d->jobPrinter());
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintClick();
        total += std::chrono::steady_clock::now() - t0;
    }
    // The size of the last file written, shared out over its pages. A job of 80 pages with 8000 kB
    // gives 100 kB a page, a ratio of 0.67 to the 150 kB target.
    const double kb = QFileInfo(QString::fromStdString(PrintJob().lastPdfFileName)).size() / 1024.0 / pages;
    state.counters["kB_per_page"] = kb;
    state.counters["kB_ratio_to_target"] = kb / 150.0;
    Report(state, total, pages == 1 ? 60.0 : 5000.0);
    PrintSettings().PrintType = false;
}
BENCHMARK(BM_PortraitPdf)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
// The whole record takes far longer than one page, so it runs once only and the ms counter is the
// time of that single job.
BENCHMARK(BM_PortraitPdf)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(1);

// The turned page of the twin record at 3 cm/min on A4 (675 samples a
// page): one page, and the whole 48 hours (320 pages) to PDF.
void BM_LandscapePdf(benchmark::State& state) {
    auto d = Recording().Dialog();
    MaternalCurvesOn();
    PrintSettings().PrintType = true;
    const int pages = static_cast<int>(state.range(0));
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        TPageFormArgs a = PortraitArgs(pages);
        // The speed is an index, not centimetres: 2 selects 3 cm/min and 0 selects 1 cm/min. The
        // 675 samples of a page are 9 minutes, so 27 cm of trace.
        a.paperSpeed = 2;
        TfrmLandscapeCTG form(a, &d->jobPrinter());
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintClick();
        total += std::chrono::steady_clock::now() - t0;
    }
    const double kb = QFileInfo(QString::fromStdString(PrintJob().lastPdfFileName)).size() / 1024.0 / pages;
    state.counters["kB_per_page"] = kb;
    state.counters["kB_ratio_to_target"] = kb / 150.0;
    // The target grows with the job: 50 ms for one page, 16 s for 320.
    Report(state, total, 50.0 * pages);
    PrintSettings().PrintType = false;
}
BENCHMARK(BM_LandscapePdf)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LandscapePdf)->Arg(320)->Unit(benchmark::kMillisecond)->Iterations(1);

// One analysis page to PDF (table, values, strip): the turned page (0) and
// the report sheet (1), over a KREBS result file written beside the record.
void BM_AnalysisPagePdf(benchmark::State& state) {
    auto d = Recording().Dialog();
    MaternalCurvesOn();
    TAnalysisResult result{};
    result.waveType = 2, result.testClass = 1;
    std::strcpy(result.conclusion, "NST reactive");
    TAnalysisParams params{};
    params.baseline = 140, params.amplitude = 12, params.frequency = 5, params.scoreMethod = kScoreKrebs;
    params.fhrChannel = 1, params.totalScore = 9;
    // The path comes from the header of the current print job, so the file is written where that
    // job's analysis is expected. The folder may not exist yet and is made first.
    const std::string path = AnalysisFilePath(PrintJob().Header());
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly)) {
        // The file is the two structs as raw bytes, the result before the parameters, with nothing
        // between them. A change to either struct or to this order changes the file format.
        file.write(reinterpret_cast<const char*>(&result), sizeof result);
        file.write(reinterpret_cast<const char*>(&params), sizeof params);
    }
    // Closing writes out the buffer before the forms below look for the file.
    file.close();
    PrintSettings().PrintType = true;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        TPageFormArgs a = PortraitArgs(1);
        // Narrows the range to the first 2000 samples, a little under 27 minutes, and asks for the
        // analysis on the page.
        a.rangeEnd = 2000, a.analysisReport = 1;
        std::unique_ptr<TPageForm> form;
        // The argument picks the form. Both are used through TPageForm, so the check and the timed
        // click are the same for either.
        if (state.range(0) == 0) form = std::make_unique<TfrmLandscapeCTG>(a, &d->jobPrinter());
        else form = std::make_unique<TfrmReport>(a, &d->jobPrinter());
        // Without the analysis there would be no table or values to draw, and a short time would
        // mean nothing.
        if (!form->AnalysisReport()) state.SkipWithError("the analysis file was not read");
        const auto t0 = std::chrono::steady_clock::now();
        form->sbnPrintClick();
        total += std::chrono::steady_clock::now() - t0;
    }
    Report(state, total, 60.0);
    PrintSettings().PrintType = false;
}
BENCHMARK(BM_AnalysisPagePdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The simple page of the twin record (two 27-cm strips, AFM, events, the
// shaded band): one page on a 300 dpi image and to PDF, and the 48 hours at
// 1 cm/min (54 pages of 4050 samples) to PDF.
void BM_SimplePageImage(benchmark::State& state) {
    auto d = Recording().Dialog();
    MaternalCurvesOn();
    TfrmSimpleCTG2 form(PortraitArgs(54), &d->jobPrinter());
    // The sheet lies on its side, so the long edge gives the width: 3507 x 2480 pixels at 300 dpi.
    QImage image(static_cast<int>(300 * 29.7 / 2.54), static_cast<int>(300 * 21 / 2.54), QImage::Format_RGB32);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) form.RenderInto(image, 300 / 2.54, false);
    Report(state, std::chrono::steady_clock::now() - t0, 40.0);
}
BENCHMARK(BM_SimplePageImage)->Unit(benchmark::kMillisecond);

void BM_SimplePagePdf(benchmark::State& state) {
    auto d = Recording().Dialog();
    MaternalCurvesOn();
    PrintSettings().PrintType = true;
    const int pages = static_cast<int>(state.range(0));
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        TfrmSimpleCTG2 form(PortraitArgs(pages), &d->jobPrinter());
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintClick();
        total += std::chrono::steady_clock::now() - t0;
    }
    // One page may take 60 ms, but 54 pages only 4000 ms, about 74 ms each with everything the job
    // does once.
    Report(state, total, pages == 1 ? 60.0 : 4000.0);
    PrintSettings().PrintType = false;
}
BENCHMARK(BM_SimplePagePdf)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SimplePagePdf)->Arg(54)->Unit(benchmark::kMillisecond)->Iterations(1);

// The NST evaluation page to PDF (its header and sheet), and page four's
// header block with the NST checklist drawn on PDF pages.
void BM_EvaluationPagePdf(benchmark::State& state) {
    auto d = Recording().Dialog();
    PrintSettings().PrintType = true;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        TfrmSimpleCTG form(PortraitArgs(2), &d->jobPrinter());
        // The sheet, the mode and the page are chosen before the clock starts. Only the printing
        // of the page then current is measured, not the whole job.
        form.SetEvalSheet(1);
        form.SetPrintMode(4);
        form.sbnLastClick();
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintThisClick();
        total += std::chrono::steady_clock::now() - t0;
    }
    Report(state, total, 30.0);
    PrintSettings().PrintType = false;
}
BENCHMARK(BM_EvaluationPagePdf)->Unit(benchmark::kMillisecond)->Iterations(10);

// Draws the block straight onto a PDF painter, without a form. The dialog only provides the print
// job the block belongs to.
void BM_ChecklistBlockPdf(benchmark::State& state) {
    auto d = Recording().Dialog();
    QTemporaryDir folder;
    QPdfWriter writer(folder.filePath("checklist.pdf"));
    writer.setResolution(96);
    writer.setPageOrientation(QPageLayout::Landscape);
    // The painter starts the first page, so resolution and orientation have to be set before it.
    // It is declared after the writer and is therefore destroyed first, while the writer can still
    // finish the file.
    QPainter painter(&writer);
    // About 37.8 dots per centimetre, the same 96 dpi as set on the writer. If the two differ, the
    // drawing has the wrong size on the page.
    const double dpc = 96 / 2.54;
    TPageCanvas canvas(painter, dpc, dpc, false);
    canvas.SetFontName(QStringLiteral("宋体"));
    TAnalysisBlockPage page;
    page.originX = 34, page.originY = 11, page.dotsPerCmX = page.dotsPerCmY = dpc;
    const double columns[4] = {0, 7, 14, 21};
    std::copy(columns, columns + 4, page.headerColumnCm);
    page.speedCmPerMin[0] = 1, page.traceLengthCm[0] = 27;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DrawChecklistBlock(canvas, page);
        // Each block gets an empty page, so the drawings do not pile up. The page change is part
        // of the measured time, and 20 iterations leave an empty page 21 at the end.
        writer.newPage();
    }
    Report(state, std::chrono::steady_clock::now() - t0, 30.0);
}
BENCHMARK(BM_ChecklistBlockPdf)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    // The platform and the screen of 1920 x 1080 have to be set up before QApplication is made.
    // The width check in BM_DialogShown48HourTwins relies on this size.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kvtest::UseOffscreenScreen(folder.path(), 1920, 1080);
    QApplication app(argc, argv);
    // Points the print module at the temporary folder, so the benchmarks do not read or write the
    // files of an installed program.
    SetHostProgramFolder(folder.path().toStdString());
    // The fetal activity curve is computed with every dialog.
    QFile settings(QDir(folder.path()).filePath("730Config.ini"));
    if (settings.open(QIODevice::WriteOnly)) settings.write("[Display]\nAllowAFM=1\n");
    settings.close();
    // The factory returns an empty pointer, so no QPrinter comes from it and the results do not
    // depend on the printers of the machine.
    TJobPrinter::SetFactory([] { return std::unique_ptr<QPrinter>(); });
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
