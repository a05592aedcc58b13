// The patient-document editor's alarm page over a 48-hour record with
// frequent alarms (10,000): the filter lists filled (target 20 ms), the
// refresh of the whole page and one filter change, run on every exit of a
// date or time field (20 ms each). Each
// prints its figure and the ratio to its target.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDataSetStream.h"
#include "uDateTime.h"
#include "uDocumentInfo.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uParamMessages.h"

namespace {

constexpr int kAlarms = 10000;

struct TAlarmRecord {
    TMemPool Pool;
    TBedDocument Doc{nullptr, nullptr, &Pool};
    TFrmDocumentInfo Form{nullptr};
    TAlarmRecord() {
        const TDateTime start = EncodeDateTime(2026, 3, 4, 8, 0, 0);
        const char* types[] = {"胎心过高", "胎心过低", "胎动", "宫缩过强", "信号丢失"};
        const char* infos[] = {"FHR1>160", "FHR1<110", "FHR2>160", "FHR2<110", "TOCO>80", "FM", "LOST"};
        std::vector<std::vector<QVariant>> rows;
        rows.reserve(kAlarms);
        for (int i = 0; i < kAlarms; ++i) {
            const double minutes = i * 48.0 * 60.0 / kAlarms;
            rows.push_back({QStringLiteral("9001"), start + minutes / 1440.0, QString::fromUtf8(types[i % 5]),
                            QString::fromUtf8(infos[i % 7]), QStringLiteral("12秒"), int(minutes * 75),
                            int(minutes * 75) + 15, 1, i % 30});
        }
        auto table = ParamTable({{"doc_id", ftString}, {"begin_time", ftDateTime}, {"warn_type", ftString},
                                 {"warn_info", ftString}, {"span_time", ftString}, {"doc_pos_begin", ftInteger},
                                 {"doc_pos_end", ftInteger}, {"warn_level", ftInteger}, {"warn_sysid", ftInteger}},
                                rows);
        TMemoryStream stream;
        SaveToPackedStream(*table, stream);
        stream.SetPosition(0);
        LoadFromPackedStream(*Doc.CdsDocumentWarn(), stream);
        Doc.SetStartTime(start);
        Form.m_BedDocument = &Doc;
        Form.Button4Click();
        Form.EditEndTime->setText(QStringLiteral("23:59:59"));
    }
};

TAlarmRecord& Record() {
    static TAlarmRecord record;
    return record;
}

void BM_DocInfoFillAlarmList(benchmark::State& state) {
    TAlarmRecord& r = Record();
    TimeEach(state, 20000, "ms", [&] { r.Form.FillAlarmList(); });
}
BENCHMARK(BM_DocInfoFillAlarmList)->Iterations(30)->Unit(benchmark::kMillisecond);

// "刷新全部": a fresh clone, the lists and the whole grid again (20 ms).
void BM_DocInfoRefreshAll(benchmark::State& state) {
    TAlarmRecord& r = Record();
    TimeEach(state, 20000, "ms", [&] { r.Form.Button4Click(); });
    r.Form.EditEndTime->setText(QStringLiteral("23:59:59"));
}
BENCHMARK(BM_DocInfoRefreshAll)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_DocInfoAlarmFilterChange(benchmark::State& state) {
    TAlarmRecord& r = Record();
    r.Form.FillAlarmList();
    int n = 0;
    TimeEach(state, 20000, "ms", [&] {
        r.Form.ComboBox1->setCurrentIndex(n++ % 3);  // "--全部--" and two types in turn
        r.Form.ApplyAlarmFilter();
    });
}
BENCHMARK(BM_DocInfoAlarmFilterChange)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
