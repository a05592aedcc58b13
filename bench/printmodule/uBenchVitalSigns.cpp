// Speed of the waveform printouts: a respiration page at 6.25 mm/s (5
// strips of 3600 samples, one block read a strip) to PDF and on a 300 dpi
// image, and the selection dialog's preview redrawn on a scroll step. Each
// reports its ratio to the target time (below 1 is within target).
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

#include "uFmPrnResp.h"
#include "uFmSelResp.h"
#include "uImageView.h"
#include "uJobPrinter.h"
#include "uOffscreenScreen.h"
#include "uPdfDocument.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

constexpr int kSamples = 18000;

void Report(benchmark::State& state, std::chrono::steady_clock::duration elapsed, double targetMs) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / state.iterations();
    state.counters["ms"] = ms;
    state.counters["ratio_to_target"] = ms / targetMs;
}

TVitalPageArgs PageArgs() {
    TVitalPageArgs a;
    a.filePath = DataFilePath("B12.ire");
    a.rangeStart = 0, a.rangeStop = kSamples, a.sampleCount = kSamples;
    a.pageCount = 1, a.gain = 20;
    return a;
}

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
    pdfDocument() = nullptr;
    PrintSettings().PrintType = false;
    Report(state, total, 80.0);
}
BENCHMARK(BM_RespirationPagePdf)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RespirationPage300Dpi(benchmark::State& state) {
    PrintJob().respSpeedIndex = 2;
    TJobPrinter printer;
    TfrmPrnResp form(PageArgs(), &printer);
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
    QApplication::processEvents();
    dialog.SpeedClick(0);  // one sample a pixel: a line a column
    dialog.ScrollBarECG->setValue(1);
    int position = 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        position = position % 10000 + 1;
        dialog.ScrollBarECG->setValue(position);
    }
    Report(state, std::chrono::steady_clock::now() - t0, 5.0);
    state.counters["columns"] = dialog.Img_ECG->width();
}
BENCHMARK(BM_PreviewScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kvtest::UseOffscreenScreen(folder.path(), 1920, 1080);
    QApplication app(argc, argv);
    SetHostProgramFolder(folder.path().toStdString());
    PreparePDFFolder();
    QDir(folder.path()).mkpath("Dat32/Dat");
    QFile wave(QString::fromStdString(DataFilePath("B12.ire")));
    if (wave.open(QIODevice::WriteOnly)) {
        QByteArray bytes(kSamples + 100, 0);
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(60 * std::sin(i / 90.0));
        wave.write(bytes);
    }
    wave.close();
    TPrintPatientInfo patient{};
    std::strcpy(patient.docNo, "B1");
    patient.checkNo = 2;
    patient.sampleCount = kSamples;
    TakeVitalSignPatient(patient, false);
    TJobPrinter::SetFactory([] { return std::unique_ptr<QPrinter>(); });
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
