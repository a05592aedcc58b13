// The window thread's CPU while 201 beds stream and sixteen monitoring
// windows on one page show sixteen of them: the one repaint timer against
// one posted redraw message a record to every shown window of the bed, side
// by side in one run. Records come at the server's pace (one every 800 ms a
// bed), singly or four at a time (a refill after a gap). Each mode runs the
// same seconds of real time, in rounds taken in turn so that a change of the
// machine's load falls on every mode alike; the counters are the window thread's CPU in per
// cent of a core, that of the intake alone (no redraw at all) and the ratio
// timer/posted of the whole and of the redraw part above the intake (target
// at most 0.5, and the timer at most 10 % of a core).
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "uBedDocument.h"
#include "uBenchClientOwner.h"
#include "uBenchPictures.h"
#include "uClientProgramFolder.h"
#include "uDataProcessorUser.h"
#include "uMessageNumbers.h"
#include "uMonitorForm.h"
#include "uWindowMessage.h"

namespace {

constexpr int kWindows = 16;
constexpr int kPaceMs = 800;
constexpr int kRunMs = 12000;
constexpr int kRounds = 4;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

std::vector<unsigned char> LiveRecord(int bed, std::uint32_t dots, std::uint8_t fhr) {
    return {1, 1, static_cast<std::uint8_t>(dots), static_cast<std::uint8_t>(dots >> 8),
            static_cast<std::uint8_t>(dots >> 16), static_cast<std::uint8_t>(dots >> 24), 'a', 0, 0, fhr, 20,
            static_cast<std::uint8_t>(bed), 0};
}

struct TStreamRig {
    TStreamRig() : dispatcher(&owner, TDataProcessorUser::THeartbeat{3600000, 1000, 0}) {
        ok = owner.LogIn(&dispatcher);
        if (!ok) return;
        for (int bed = 1; bed <= kIntakeBeds; ++bed) Feed(bed);
        page.resize(1900, 1000);
        for (int i = 0; i < kWindows; ++i) {
            auto window = std::make_unique<TfrmMonitorForm>(nullptr, &page);
            window->setGeometry((i % 4) * 475, (i / 4) * 250, 471, 246);
            window->SetMonitorNo(i + 1);
            windows.push_back(std::move(window));
        }
        page.show();
        for (int i = 0; i < kWindows; ++i) {
            windows[i]->MonitorBed(dispatcher.BedDocument(i + 1));
            dispatcher.RegisterMonitorWindow(windows[i].get());
        }
        QCoreApplication::processEvents();
    }
    ~TStreamRig() {
        for (auto& w : windows) dispatcher.UnregisterMonitorWindow(w.get());
    }
    void Feed(int bed) {
        std::uint32_t& dots = next[static_cast<size_t>(bed)];
        ++dots;
        auto bytes = LiveRecord(bed, dots, static_cast<std::uint8_t>(130 + dots % 20));
        MemNode node{bytes.data(), static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size()), 1, nullptr};
        dispatcher.ProcessServerMessage(&node);
    }
    // The window thread's CPU and the real time of a mode, in ms.
    struct TCpu {
        double Cpu = 0;
        double Real = 0;
        double Pct() const { return Real > 0 ? 100.0 * Cpu / Real : 0; }
    };
    // Streams for runMs at the pace, batch records a bed each time.
    TCpu Stream(int batch, int runMs) {
        // Each bed's turn comes once a pace (times batch), the beds spread over it.
        const int paceMs = kPaceMs * batch;
        QElapsedTimer clock;
        clock.start();
        std::array<qint64, kIntakeBeds + 1> due{};
        for (int bed = 1; bed <= kIntakeBeds; ++bed) due[static_cast<size_t>(bed)] = bed * paceMs / kIntakeBeds;
        QTimer feeder;
        feeder.setInterval(10);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            for (int bed = 1; bed <= kIntakeBeds; ++bed) {
                qint64& at = due[static_cast<size_t>(bed)];
                if (at > now) continue;
                for (int k = 0; k < batch; ++k) Feed(bed);
                at += paceMs;
            }
        });
        const double cpu0 = ThreadCpuMs();
        feeder.start();
        QEventLoop loop;
        QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
        loop.exec();
        feeder.stop();
        return {ThreadCpuMs() - cpu0, static_cast<double>(clock.elapsed())};
    }
    // Today's path instead of the timer: one posted message a record to every
    // shown window of the bed.
    void UsePostedMessages() {
        QObject::disconnect(dispatcher.Notices(), &TClientNotices::BedDataArrived, dispatcher.Repaint(), nullptr);
        posted = QObject::connect(dispatcher.Notices(), &TClientNotices::BedDataArrived, [this](int bed, int, int) {
            for (auto& w : windows)
                if (w->Document() == dispatcher.BedDocument(bed) && w->IsShownNow())
                    (void)PostMessage(w.get(), WM_BED_NEW_DATA, 0, 0);  // the windows live as long as the bench
        });
    }
    // Neither: the intake alone.
    void UseNoRedraw() {
        QObject::disconnect(posted);
        QObject::disconnect(dispatcher.Notices(), &TClientNotices::BedDataArrived, dispatcher.Repaint(), nullptr);
    }
    void UseRepaintTimer() {
        QObject::disconnect(posted);
        QObject::connect(dispatcher.Notices(), &TClientNotices::BedDataArrived, dispatcher.Repaint(),
                         &TRepaintTimer::MarkWindows);
    }

    TBenchOwner owner;
    TDataProcessorUser dispatcher;
    bool ok = false;
    QWidget page;
    std::vector<std::unique_ptr<TfrmMonitorForm>> windows;
    std::array<std::uint32_t, kIntakeBeds + 1> next{};
    QMetaObject::Connection posted;
};

void BM_WindowThreadWhile201BedsStream(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    TStreamRig rig;
    if (!rig.ok) {
        state.SkipWithError("no login");
        return;
    }
    TStreamRig::TCpu posted, intake, timer;
    auto add = [](TStreamRig::TCpu& sum, const TStreamRig::TCpu& round) {
        sum.Cpu += round.Cpu;
        sum.Real += round.Real;
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            rig.UsePostedMessages();
            add(posted, rig.Stream(batch, kRunMs / kRounds));
            rig.UseNoRedraw();
            add(intake, rig.Stream(batch, kRunMs / kRounds));
            rig.UseRepaintTimer();
            add(timer, rig.Stream(batch, kRunMs / kRounds));
        }
    }
    const double postedPct = posted.Pct(), intakePct = intake.Pct(), timerPct = timer.Pct();
    state.counters["posted_cpu_pct"] = postedPct;
    state.counters["timer_cpu_pct"] = timerPct;
    state.counters["intake_cpu_pct"] = intakePct;
    state.counters["ratio_timer_to_posted"] = timerPct / postedPct;
    const double postedRedraw = std::max(postedPct - intakePct, 1e-6);
    state.counters["redraw_ratio_timer_to_posted"] = std::max(timerPct - intakePct, 0.0) / postedRedraw;
    state.counters["ratio_to_target"] = std::max(timerPct / postedPct / 0.5, timerPct / 10.0);
}
BENCHMARK(BM_WindowThreadWhile201BedsStream)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    CopyFormPictures(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
