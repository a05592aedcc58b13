// The multi-parameter core's hot paths: one ECG second through a document,
// 64 beds at their real pace through the intake, the memory of 64
// documents, one drawing step of a window's five strips, and a 24-hour trend
// view. Each prints its figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>

#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDataProcessorUser.h"
#include "uDrawParam.h"
#include "uMemPool.h"
#include "uParamDocument.h"
#include "uParamIntake.h"
#include "uParamMessages.h"

namespace {

// One pool for the documents of this program. Being static, it outlives the documents, which are
// locals of the benchmarks.
TMemPool& ParamBenchPool() {
    static TMemPool pool;
    return pool;
}

void ParamBenchFeed(TParamDocument& doc, const TParamBytes& m) {
    doc.AddRealData(m.data(), static_cast<int>(m.size()), 2);
}

// A monitoring document with its alarm list and the dictionary.
std::unique_ptr<TParamDocument> ParamBenchDocument(TClientDataSet* dic, int bed) {
    // The caller keeps ownership of dic, which has to outlive the document, and may pass null as
    // the wave benchmark does. The bed is set and monitoring started before the alarm table is
    // handed over.
    auto doc = std::make_unique<TParamDocument>(dic, &ParamBenchPool());
    doc->SetBedNo(bed);
    doc->StartMonitor();
    const TParamBytes warn = ParamTableReply(bed, 107, *ParamWarnTable());
    doc->ReceiveDataset(warn.data(), static_cast<int>(warn.size()));
    return doc;
}

// First, before other benchmarks leave freed memory for the documents to reuse.
long ParamBenchResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // Uses the system's own page size. If the file cannot be read the counts stay 0 and so does
    // the result.
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Registered ahead of the others because benchmarks run in the order of registration, and memory
// freed by an earlier one could hide part of the growth measured here.
void BM_Param64DocumentsResident(benchmark::State& state) {
    auto dic = ParamDefaultDicWarn();
    double mb = 0;
    for (auto _ : state) {
        const long before = ParamBenchResidentKb();
        std::vector<std::unique_ptr<TParamDocument>> docs;
        for (int bed = 1; bed <= 64; ++bed) {
            docs.push_back(ParamBenchDocument(dic.get(), bed));
            TEcgItem item;
            // Built once a bed and fed 600 times, so the messages themselves add next to nothing
            // to the memory measured.
            const TParamBytes ecg = ParamEcgMessage(bed, item);
            const TParamBytes spo2 = ParamSpO2Message(bed, 97, 76);
            // Ten minutes, so every ring page is touched.
            for (int s = 0; s < 600; ++s) {
                ParamBenchFeed(*docs.back(), ecg);
                ParamBenchFeed(*docs.back(), spo2);
            }
        }
        // Read while docs is still in scope; after the closing brace the documents would already
        // be freed.
        mb = static_cast<double>(ParamBenchResidentKb() - before) / 1024.0;
        benchmark::DoNotOptimize(docs.data());
    }
    state.counters["resident_mb"] = mb;
    // This is the size of the object alone, without what it allocates; resident_mb covers both.
    state.counters["document_kb"] = static_cast<double>(sizeof(TParamDocument)) / 1024.0;
    // The target is 64 MB for the 64 documents, that is 1 MB each.
    state.counters["ratio_to_target"] = mb / 64.0;
}
BENCHMARK(BM_Param64DocumentsResident)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParamEcgItem(benchmark::State& state) {
    auto dic = ParamDefaultDicWarn();
    auto doc = ParamBenchDocument(dic.get(), 1);
    TEcgItem item;
    item.HR = 130;  // one episode open all along: limits and ageing both run
    const TParamBytes ecg = ParamEcgMessage(1, item);
    TimeEach(state, 5.0, "us", [&] { ParamBenchFeed(*doc, ecg); });
}
BENCHMARK(BM_ParamEcgItem)->Iterations(200000)->Unit(benchmark::kMicrosecond);

// The smallest owner the intake can be given: it hands out the shared pool and returns null for
// the user, socket, config and components. Code reached from these messages has to cope with those
// nulls.
class TParamBenchOwner : public IDataProcessorOwner {
public:
    TSysUser* OwnerUser() override { return nullptr; }
    TSocketClient* OwnerSocketClient() override { return nullptr; }
    TClientConfig* OwnerConfig() override { return nullptr; }
    TMemPool* OwnerMemPool() override { return &ParamBenchPool(); }
    QObject* OwnerComponent(const QString&) override { return nullptr; }
};

// 64 beds x (ECG, SpO2, NIBP, temperature) a second, as the dispatcher hands them on.
void BM_Param64BedsASecond(benchmark::State& state) {
    // Declared before the intake, which holds on to its address, so it is destroyed after it.
    TParamBenchOwner owner;
    TParamIntake intake(nullptr, &owner, nullptr);
    std::vector<TParamBytes> second;
    for (int bed = 1; bed <= 64; ++bed) {
        TEcgItem item;
        // Varies the rate from bed to bed between 70 and 109: bed 39 gets 109 and bed 40 is back
        // at 70.
        item.HR = 70 + bed % 40;
        second.push_back(ParamEcgMessage(bed, item));
        second.push_back(ParamSpO2Message(bed, 97, 76));
        second.push_back(ParamNibpMessage(bed, 2026, 3, 5, 9, 15, 0, 120, 80, 93));
        second.push_back(ParamTempMessage(bed, 36.8f));
    }
    auto feed = [&] {
        for (TParamBytes& m : second) {
            // The node is a local that points straight at the message's bytes and does not own
            // them. Both stay valid for the call, and the same 256 messages are sent again on the
            // next pass.
            MemNode node{m.data(), static_cast<int32_t>(m.size()), static_cast<int32_t>(m.size()), 1,
                         nullptr};
            intake.ProcessParamData(&node);
        }
    };
    // An untimed pass before the alarm tables are delivered, so the extra work of a bed's first
    // messages stays out of the figure.
    feed();
    for (int bed = 1; bed <= 64; ++bed) {
        TParamBytes warn = ParamTableReply(bed, 107, *ParamWarnTable());
        MemNode node{warn.data(), static_cast<int32_t>(warn.size()), static_cast<int32_t>(warn.size()), 1,
                     nullptr};
        intake.ProcessParamReply(&node);
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        feed();
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    const double micros = total / static_cast<double>(state.iterations());
    // One pass is one second of data, so 1000 microseconds are 0.1 percent of a core and, against
    // the target of 0.2, a ratio of 0.5.
    const double percent = micros / 1e6 * 100.0;
    state.counters["core_percent"] = percent;
    state.counters["ratio_to_target"] = percent / 0.2;
}
BENCHMARK(BM_Param64BedsASecond)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_ParamDrawWaves(benchmark::State& state) {
    auto doc = ParamBenchDocument(nullptr, 1);
    TDrawParam draw(doc.get());
    QWidget window;
    window.resize(1000, 5 * 110);
    TWaveBox* boxes[5];
    for (int c = 0; c < 5; ++c) {
        boxes[c] = new TWaveBox(&window);
        boxes[c]->setGeometry(0, c * 110, 1000, 100);
        draw.SetWaveBox(boxes[c], c);
    }
    window.show();
    for (int c = 0; c < 5; ++c) draw.SetChannelSpeed(c, 2);
    TEcgItem item;
    TParamBytes ecg = ParamEcgMessage(1, item);
    // Writes a sine over the 768 bytes from offset 10, so the strips have a moving line to draw.
    // The values stay between 68 and 188 and fit a byte.
    for (int i = 0; i < 768; ++i)
        ecg[static_cast<size_t>(10 + i)] = static_cast<std::uint8_t>(128 + 60 * std::sin(i / 9.0));
    const TParamBytes spo2 = ParamSpO2Message(1, 97, 76, 90);
    // Each message is taken by the drawer right after the document receives it, before the next
    // one is fed.
    auto refill = [&] {
        // Five seconds waiting: every strip draws its budget of 80.
        for (int s = 0; s < 5; ++s) {
            ParamBenchFeed(*doc, ecg);
            draw.TakeRealData(20);
            ParamBenchFeed(*doc, spo2);
            draw.TakeRealData(21);
        }
    };
    double total = 0;
    for (auto _ : state) {
        // Refills when channel 4 is empty or channel 0 has 1024 points or fewer waiting. Adding
        // the ring size before the modulo keeps the count right after a wrap: a write position of
        // 10 with the read position 20 before the end gives 30.
        if (draw.Channel(4).WritePos == draw.Channel(4).ReadPos ||
            (draw.Channel(0).WritePos - draw.Channel(0).ReadPos + TDrawParam::kRingSize) %
                    TDrawParam::kRingSize <=
                1024) {
            // Empty the rings first: the next five seconds are the whole backlog.
            for (int c = 0; c < 5; ++c)
                while (draw.Channel(c).ReadPos != draw.Channel(c).WritePos) draw.DrawChannel(c);
            // Both the emptying and the refill happen before t0, so the figure holds drawing steps
            // alone. The emptying loop relies on DrawChannel moving ReadPos forward on each call.
            refill();
        }
        const auto t0 = std::chrono::steady_clock::now();
        draw.DrawWaves();
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    const double micros = total / static_cast<double>(state.iterations());
    state.counters["ms"] = micros / 1000.0;
    // The target is 500 microseconds for one step of the five strips.
    state.counters["ratio_to_target"] = micros / 500.0;
}
BENCHMARK(BM_ParamDrawWaves)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Builds 24 hourly blocks for each of six data types, 144 rows, and passes them to the document as
// one table reply. Only loading and drawing the trends is timed.
void BM_ParamTrends24Hours(benchmark::State& state) {
    auto doc = std::make_unique<TParamDocument>(nullptr, &ParamBenchPool());
    auto data = ParamDataTable();
    for (int block = 0; block < 24; ++block)
        for (int type : {1, 2, 3, 4, 5, 99}) {
            QByteArray blob;
            for (int s = 0; s < 3600; ++s) {
                // Values climb from 60 to 119 and start again each minute. As 3600 is a multiple
                // of 60, the pattern runs on smoothly from block to block.
                const int v = type == 99 ? 0 : 60 + (block * 3600 + s) % 60;
                // Low byte first. Type 99 has one byte a second, so its block is 3600 bytes long;
                // the others have two and take 7200.
                blob.append(char(v & 0xFF));
                if (type != 99) blob.append(char(v >> 8));
            }
            data->Append();
            data->FieldByName("doc_id")->SetAsString(QStringLiteral("1"));
            data->FieldByName("data_type")->SetAsInteger(type);
            data->FieldByName("order_no")->SetAsInteger(block);
            data->FieldByName("doc_data")->SetAsBytes(blob);
            data->Post();
        }
    const TParamBytes reply = ParamTableReply(1, 102, *data);
    doc->ReceiveDataset(reply.data(), static_cast<int>(reply.size()));
    auto draw = std::make_unique<TDrawParam>(doc.get());
    QWidget window;
    window.resize(960, 5 * 200);
    for (int t = 0; t < 5; ++t) {
        auto* image = new TChartImage(&window);
        image->setGeometry(0, t * 200, 960, 200);
        draw->SetTrendImage(image, t);
    }
    window.show();
    // Both steps run each time, so the figure covers reading the blocks again as well as painting
    // the five images.
    TimeEach(state, 40000.0, "ms", [&] {
        draw->LoadTrends();
        draw->DrawTrends(0);
    });
    // Lets a reader check that the whole record was loaded: the table holds 24 * 3600 = 86400
    // seconds.
    state.counters["seconds"] = draw->TrendLength();
}
BENCHMARK(BM_ParamTrends24Hours)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Lets the benchmark run on a machine without a display, unless the caller has already chosen
    // a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
