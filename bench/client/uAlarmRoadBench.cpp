// A bedside alarm to the alarm sound on loopback: a scripted monitor sends a
// high FHR alarm of its bed to the real CMX730T_Server (private MariaDB); a
// logged-in client dispatcher with its alarm processor hands the level to the
// annunciator, which starts the (null) player with the sound file of the installed
// client folder (the build's install step into a scratch prefix, which is
// also the client's program folder here). Latency runs from the send of the
// first alarm message to the player's start (target: p99 of 30 alarms at most
// 1 s). Between alarms the bed goes quiet until the sound has stopped.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "uAlarmAnnunciator.h"
#include "uAlarmPlayer.h"
#include "uBedDocument.h"
#include "uBenchClientOwner.h"
#include "uClientFolder.h"
#include "uClientProgramFolder.h"
#include "uMessageNumbers.h"
#include "uMonitorConnection.h"
#include "uPrivateDbServer.h"
#include "uRecordingRig.h"
#include "uScratchInstall.h"
#include "uServerProgram.h"

namespace {

using AlarmClock = std::chrono::steady_clock;

// The main window's part: the annunciator starts the level's sound.
class TSoundOwner : public TBenchOwner {
public:
    explicit TSoundOwner(int port) : TBenchOwner(port) {
        // The alarm dictionary (table 21): without its limits every point would count as high.
        TClientDataSet dictionary;
        dictionary.FieldDefs().Add("sys_id", ftString, 40);
        dictionary.FieldDefs().Add("warn_type", ftString, 40);
        dictionary.FieldDefs().Add("warn_info", ftString, 40);
        dictionary.FieldDefs().Add("warn_level", ftInteger);
        dictionary.FieldDefs().Add("warn_value", ftInteger);
        dictionary.CreateDataSet();
        const struct {
            const char* Id;
            int Level, Value;
        } rows[] = {{"fhr_high", 3, 160}, {"fhr_low", 3, 110}, {"fhr_high_times", 2, 10}, {"fhr_low_times", 2, 10}};
        for (const auto& row : rows) {
            dictionary.Append();
            dictionary.FieldByName("sys_id")->SetAsString(QString::fromLatin1(row.Id));
            dictionary.FieldByName("warn_type")->SetAsString(QStringLiteral("胎心报警"));
            dictionary.FieldByName("warn_info")->SetAsString(QString::fromLatin1(row.Id));
            dictionary.FieldByName("warn_level")->SetAsInteger(row.Level);
            dictionary.FieldByName("warn_value")->SetAsInteger(row.Value);
            dictionary.Post();
        }
        const auto reply = BenchTableReply(21, dictionary);
        OwnerConfig()->ReceiveTable(reply.data(), static_cast<int>(reply.size()));
        QObject::connect(&m_Annunciator, &TAlarmAnnunciator::LevelStarted,
                         [this] { Started.push_back(AlarmClock::now()); });
    }
    IAlarmSound* OwnerAlarmSound() override { return &m_Annunciator; }
    int Level() const { return m_Annunciator.Level(); }
    std::vector<AlarmClock::time_point> Started;

private:
    // Made after the program folder is set: the sounds of the installed client.
    TAlarmAnnunciator m_Annunciator{ClientFilePath(QStringLiteral("Wave")),
                                    std::make_unique<TNullAlarmPlayer>()};
};

double AlarmPercentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

void BM_MonitorAlarmToSound(benchmark::State& state) {
    // KV_ALARM_ROUNDS in the environment asks for fewer (a quick look).
    const int rounds = qEnvironmentVariableIntValue("KV_ALARM_ROUNDS");
    const int alarms = rounds > 0 ? rounds : static_cast<int>(state.range(0));
    kvtest::TScratchInstall install;
    QString output;
    if (!install.Install(&output)) {
        std::fprintf(stderr, "%s\n", output.toUtf8().constData());
        state.SkipWithError("the install step failed");
        return;
    }
    SetClientProgramFolder(install.Folder(QStringLiteral("client")));
    if (!TNullAlarmPlayer().Load(ClientFilePath(QStringLiteral("Wave/fileh.wav")))) {
        state.SkipWithError("the installed client folder holds no Wave/fileh.wav");
        return;
    }
    kvtest::PrivateDbServer db("benchclientalarm");
    if (!db.Ok()) {
        state.SkipWithError("the private database did not start");
        return;
    }
    kvsrv::TServerProgram server("benchclientalarm");
    server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
    if (server.Start() <= 0 || !server.WaitListening()) {
        state.SkipWithError("the server did not start");
        return;
    }
    TSoundOwner owner(server.Settings().ClientPort);
    TDataProcessorUser dispatcher(&owner, TDataProcessorUser::THeartbeat{3600000, 1000, 0});
    if (!owner.LogIn(&dispatcher, QStringLiteral("admin"), QStringLiteral("admin"))) {
        state.SkipWithError("no login");
        return;
    }
    kvsrv::TScriptedBeds beds(1, 1, 31);
    kvmon::TMonitorConnection monitor;
    if (!monitor.Connect("127.0.0.1", server.Settings().MachinePort)) {
        state.SkipWithError("no monitor link");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        // The server records from the 20th status item on; a few cycles more for the client.
        enum { Warming, Quiet, Alarming } phase = Warming;
        AlarmClock::time_point sentAt;
        bool alarmSent = false;
        auto next = AlarmClock::now();
        // Bounded: at most 20 s a round.
        for (int k = 0; k < 30 + alarms * 25 && static_cast<int>(ms.size()) < alarms; ++k) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(800);
            if (phase == Warming && k >= 26 && dispatcher.BedDocument(1) && dispatcher.BedDocument(1)->IsRecording())
                phase = Quiet;
            if (phase == Quiet && owner.Level() == 0) {
                beds.SetAlarms(1, {kvmon::FhrAlarmItem({0x01})});
                phase = Alarming;
                alarmSent = false;
            }
            const size_t startedBefore = owner.Started.size();
            if (phase == Alarming && !alarmSent) {
                sentAt = AlarmClock::now();
                alarmSent = true;
            }
            monitor.Send(beds.Cycle(1));
            monitor.TakeReceived();
            while (AlarmClock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                if (phase == Alarming && owner.Started.size() > startedBefore && owner.Level() > 0) {
                    ms.push_back(std::chrono::duration<double, std::milli>(owner.Started.back() - sentAt).count());
                    std::fprintf(stderr, "alarm %zu: %.0f ms\n", ms.size(), ms.back());
                    beds.SetAlarms(1, {});
                    phase = Quiet;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    const double p99 = AlarmPercentile(ms, 0.99);
    state.counters["alarms"] = static_cast<double>(ms.size());
    state.counters["p50_ms"] = AlarmPercentile(ms, 0.50);
    state.counters["p99_ms"] = p99;
    state.counters["ratio_to_1000ms"] = p99 / 1000.0;
    if (static_cast<int>(ms.size()) < alarms) {
        TBedDocument* doc = dispatcher.BedDocument(1);
        std::fprintf(stderr, "%zu of %d alarms sounded; level %d; document %s, recording %d, alarms %d\n", ms.size(),
                     alarms, owner.Level(), doc ? "made" : "none", doc && doc->IsRecording(), doc ? doc->WarnActive() : -1);
        state.SkipWithError("not every alarm sounded");
    }
    monitor.Close();
    server.Signal(SIGTERM);
    server.WaitExit(30000);
}
BENCHMARK(BM_MonitorAlarmToSound)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
