// Speed of the vital-sign printouts: a respiration page at 6.25 mm/s (5
// strips of 3600 samples, one block read a strip) to PDF and on a 300 dpi
// image, the selection dialog's preview redrawn on a scroll step, an ECG
// page at 25 mm/s and 500 Hz to PDF, and 1000 blood-pressure results into
// the list's grid and to PDF. Each reports its ratio to the target time
// (below 1 is within target).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "uEcgData.h"
#include "uFmPrnECG.h"
#include "uFmPrnNIBP.h"
#include "uFmPrnResp.h"
#include "uNibpData.h"
#include "uNibpResultModel.h"
#include "uFmSelResp.h"
#include "uImageView.h"
#include "uJobPrinter.h"
#include "uOffscreenScreen.h"
#include "uPdfDocument.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

// Samples on a page. The wave files that main writes hold 100 samples more, so a range ending here
// still lies inside them.
constexpr int kSamples = 18000;

// Averages a time summed over all iterations, so it has to be called after the loop, when
// state.iterations() is the full count. For example, 1600 ms over 20 iterations is 80 ms, which
// against a target of 80 gives the ratio 1.
void Report(benchmark::State& state, std::chrono::steady_clock::duration elapsed, double targetMs) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / state.iterations();
    state.counters["ms"] = ms;
    state.counters["ratio_to_target"] = ms / targetMs;
}

// The path depends on the program folder, so main must have called SetHostProgramFolder and
// written the file before a benchmark asks for these arguments.
TVitalPageArgs PageArgs() {
    TVitalPageArgs a;
    a.filePath = DataFilePath("B12.ire");
    a.rangeStart = 0, a.rangeStop = kSamples, a.sampleCount = kSamples;
    a.pageCount = 1, a.gain = 20;
    return a;
}

// Sums only the time of the print click. Building the form is left out of "ms", but the library's
// own time column includes it, so the two figures differ.
void BM_RespirationPagePdf(benchmark::State& state) {
    PrintJob().respSpeedIndex = 2;
    PrintSettings().PrintType = true;
    TPdfDocument pdf;
    pdfDocument() = &pdf;
    TJobPrinter printer;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        TfrmPrnResp form(PageArgs(), &printer);
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintThisClick();
        total += std::chrono::steady_clock::now() - t0;
    }
    // pdfDocument() points at a local object, so it is cleared before that object goes. PrintType
    // is shared by all benchmarks too and is put back for the next one.
    pdfDocument() = nullptr;
    PrintSettings().PrintType = false;
    Report(state, total, 80.0);
}
BENCHMARK(BM_RespirationPagePdf)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RespirationPage300Dpi(benchmark::State& state) {
    PrintJob().respSpeedIndex = 2;
    TJobPrinter printer;
    TfrmPrnResp form(PageArgs(), &printer);
    // A4 at 300 dpi: 210 / 25.4 * 300 is about 2480 pixels and 297 / 25.4 * 300 about 3508.
    // RenderInto is given the same resolution in dots per centimetre, 300 / 2.54 = 118.1.
    QImage image(2480, 3508, QImage::Format_RGB32);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) form.RenderInto(image, 300 / 2.54);
    Report(state, std::chrono::steady_clock::now() - t0, 50.0);
}
BENCHMARK(BM_RespirationPage300Dpi)->Unit(benchmark::kMillisecond);

void BM_PreviewScrollStep(benchmark::State& state) {
    TfrmSelResp dialog;
    dialog.resize(1920, 700);
    dialog.show();
    // Lets the pending show and resize events run now, so that the first layout is not charged to
    // the first scroll step.
    QApplication::processEvents();
    dialog.SpeedClick(0);  // one sample a pixel: a line a column
    dialog.ScrollBarECG->setValue(1);
    int position = 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Runs 2, 3 ... 10000, 1, 2 and so on. Each value differs from the one before, which
        // matters because a Qt scroll bar signals no change when it is set to the value it already
        // has.
        position = position % 10000 + 1;
        dialog.ScrollBarECG->setValue(position);
    }
    Report(state, std::chrono::steady_clock::now() - t0, 5.0);
    state.counters["columns"] = dialog.Img_ECG->width();
}
BENCHMARK(BM_PreviewScrollStep)->Unit(benchmark::kMillisecond);

void BM_EcgPagePdf(benchmark::State& state) {
    // The header is shared state and not part of the page arguments, so it is set before the first
    // form is built.
    ecgHeader() = TECGDataHeader{0, 500, 0, kEcgHeaderless, 0, 0, 0, 0};
    PrintSettings().ECGSpeed = 2;
    PrintSettings().PrintType = true;
    TPdfDocument pdf;
    pdfDocument() = &pdf;
    TJobPrinter printer;
    TVitalPageArgs a;
    a.filePath = DataFilePath("B12.ecg");
    a.rangeStop = a.sampleCount = kSamples;
    a.gain = 10;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        TfrmPrnECG form(a, &printer);
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintThisClick();
        total += std::chrono::steady_clock::now() - t0;
    }
    pdfDocument() = nullptr;
    PrintSettings().PrintType = false;
    Report(state, total, 80.0);
}
BENCHMARK(BM_EcgPagePdf)->Unit(benchmark::kMillisecond)->Iterations(20);

// Fills the result list to its limit for both blood-pressure benchmarks. Systolic values run from
// 100 to 139 and start again, so result 40 has 100 like result 0.
void GiveNibpResults() {
    std::vector<TNIBPResult> results(kNibpMaxResults);
    for (int i = 0; i < kNibpMaxResults; ++i) {
        TNIBPResult& r = results[static_cast<size_t>(i)];
        r.sample = 75 * i;
        r.systolic = static_cast<int16_t>(100 + i % 40), r.diastolic = 80, r.mean = 95;
        r.pulseRate = 88, r.spo2 = 98, r.respRate = 18, r.temperature1 = 368, r.temperature2 = 371;
    }
    const TNIBPDataHeader h{kNibpMaxResults, 1, 0, 0, 0};
    const TPrintPatientInfo p = PrintJob().Header();
    TakeNIBPData(&p, &h, results.data(), nullptr);
}

void BM_NibpListPdf(benchmark::State& state) {
    GiveNibpResults();
    PrintSettings().PrintType = true;
    PrintSettings().paperIsA4 = true;
    TPdfDocument pdf;
    pdfDocument() = &pdf;
    TJobPrinter printer;
    TNibpPageArgs a;
    a.rangeStart = 1;
    a.rangeStop = kNibpMaxResults;
    a.unitIndex = 1;
    std::chrono::steady_clock::duration total{};
    int pages = 0;
    for (auto _ : state) {
        TfrmPrnNIBP form(a, &printer);
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintClick();
        total += std::chrono::steady_clock::now() - t0;
        // Read after the clock has stopped, so counting pages adds nothing to the total.
        pages = form.PageCount();
    }
    pdfDocument() = nullptr;
    PrintSettings().PrintType = false;
    Report(state, total, 1500.0);
    state.counters["pages"] = pages;
}
BENCHMARK(BM_NibpListPdf)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NibpGridFill(benchmark::State& state) {
    GiveNibpResults();
    TNibpResultModel model;
    TDateTime start = 0;
    ParseRecordingStart("2024-3-7", "8:00:00", start);
    const auto t0 = std::chrono::steady_clock::now();
    // The model is built once, so from the second iteration on Fill works on a model that was
    // filled before.
    for (auto _ : state) model.Fill(NibpState().results, kNibpMaxResults, true, start, false);
    Report(state, std::chrono::steady_clock::now() - t0, 50.0);
}
BENCHMARK(BM_NibpGridFill)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    // Qt chooses its platform plugin while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kvtest::UseOffscreenScreen(folder.path(), 1920, 1080);
    QApplication app(argc, argv);
    SetHostProgramFolder(folder.path().toStdString());
    PreparePDFFolder();
    // QFile creates a file but not the folders above it.
    QDir(folder.path()).mkpath("Dat32/Dat");
    QFile wave(QString::fromStdString(DataFilePath("B12.ire")));
    if (wave.open(QIODevice::WriteOnly)) {
        QByteArray bytes(kSamples + 100, 0);
        // One signed byte a sample, from -60 to 60, with a period of 2 * pi * 90, about 565
        // samples.
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(60 * std::sin(i / 90.0));
        wave.write(bytes);
    }
    // Closing writes out what QFile still buffers, so the benchmarks find the whole file.
    wave.close();
    QFile ecg(QString::fromStdString(DataFilePath("B12.ecg")));
    if (ecg.open(QIODevice::WriteOnly)) {
        for (int i = 0; i < kSamples + 100; ++i) {
            // Two bytes a sample in the machine's byte order, from -32 to 88. The period is about
            // 251 samples, half a second at 500 Hz.
            const int16_t v = static_cast<int16_t>(28 + 60 * std::sin(i / 40.0));
            ecg.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    ecg.close();
    TPrintPatientInfo patient{};
    std::strcpy(patient.docNo, "B1");
    patient.checkNo = 2;
    patient.sampleCount = kSamples;
    std::strcpy(patient.startDate, "2024-3-7");
    std::strcpy(patient.startTime, "8:00:00");
    TakeVitalSignPatient(patient, false);
    // The factory returns a null pointer, so no real QPrinter comes from it. It is set before the
    // benchmarks run because they create their TJobPrinter objects themselves.
    TJobPrinter::SetFactory([] { return std::unique_ptr<QPrinter>(); });
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
