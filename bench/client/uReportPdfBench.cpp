// The report PDF of a 48-hour record at 20 cm a page: 432 screen bitmaps
// (793 x 1122) bound by TPdf::SavePDF. Target 20 ms a page and a growth of
// the process's memory of at most 150 MB. Prints the time a page, the
// growth, the window thread's longest gap meanwhile (target 100 ms) and
// their ratios to the targets (below 1 is better). Also a 50 MB
// PDF into the server's FTP service on loopback (target 2 s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <thread>
#include <chrono>
#include <fstream>
#include <unistd.h>

#include "uClientProgramFolder.h"
#include "uFtp.h"
#include "uFtpService.h"
#include "uPdf.h"

namespace {

constexpr int kPages = 432;

long ResidentPeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_SavePdf432Pages(benchmark::State& state) {
    const QString doc = QDir(ClientProgramFolder()).filePath(QStringLiteral("Doc"));
    QDir().mkpath(doc);
    QImage page(793, 1122, QImage::Format_RGB888);
    page.fill(Qt::white);
    for (int y = 100; y < 700; y += 3)
        for (int x = 40; x < 760; ++x) page.setPixelColor(x, y, (x + y) % 7 ? Qt::white : Qt::darkGreen);
    for (int i = 0; i < kPages; ++i) page.save(QDir(doc).filePath(QStringLiteral("9001_%1.bmp").arg(i)), "BMP");
    const long before = ResidentPeakKb();
    double total = 0;
    double worstGap = 0;
    for (auto _ : state) {
        // As the preview runs it: on a worker, while the window thread goes
        // on with a 10 ms timer whose longest gap is measured.
        const auto t0 = std::chrono::steady_clock::now();
        std::atomic<bool> done{false};
        std::thread worker([&done] {
            TPdf().SavePDF(QStringLiteral("9001"), kPages - 1);
            done.store(true);
        });
        QEventLoop loop;
        QTimer tick;
        auto last = std::chrono::steady_clock::now();
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const auto now = std::chrono::steady_clock::now();
            worstGap = std::max(worstGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            if (done.load()) loop.quit();
        });
        tick.start(10);
        loop.exec();
        worker.join();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perPage = total / static_cast<double>(state.iterations()) / kPages;
    const double growthMb = (ResidentPeakKb() - before) / 1024.0;
    state.counters["ms_a_page"] = perPage;
    state.counters["ratio_to_target"] = perPage / 20.0;
    state.counters["growth_MB"] = growthMb;
    state.counters["growth_ratio"] = growthMb / 150.0;
    state.counters["main_gap_ms"] = worstGap;
    state.counters["gap_ratio"] = worstGap / 100.0;
    QDir(doc).removeRecursively();
}
BENCHMARK(BM_SavePdf432Pages)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Upload50MbPdf(benchmark::State& state) {
    const QString root = QDir(ClientProgramFolder()).filePath(QStringLiteral("server"));
    QDir().mkpath(root);
    TFtpAccounts accounts;
    accounts.DownPassword = "bench-only";
    TFtpService service(root.toStdString(), accounts);
    if (!service.Open(0)) {
        state.SkipWithError("the FTP service cannot listen");
        return;
    }
    const QString local = QDir(ClientProgramFolder()).filePath(QStringLiteral("big.pdf"));
    {
        QFile file(local);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 'p');
        for (int i = 0; i < 50; ++i) file.write(block);
    }
    TFtp::TTarget target{QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(service.Port()),
                         QStringLiteral("korvan_down"), QStringLiteral("bench-only")};
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (TFtp::Transfer(target, local, QStringLiteral("big.pdf")) != TFtp::TResult::Sent)
            state.SkipWithError("the transfer failed");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    const double ms = total / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["ratio_to_target"] = ms / 2000.0;
    QFile::remove(local);
    QDir(root).removeRecursively();
}
BENCHMARK(BM_Upload50MbPdf)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
