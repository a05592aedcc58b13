// The labour-analgesia record: the chart redrawn at 1920 x 400 (every scroll
// step redraws it whole; target 10 ms), a page of Analgesia.fr3 at 236 px/cm
// (600 dpi) from the template load to the drawn page (target 300 ms), and
// the print-module bridge's fill of 216000 points and both records (target
// 10 ms). Prints the means and their ratios to the targets (below 1 is
// better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDrawAnalgesia.h"
#include "uLanguageTable.h"
#include "uMessageBoxRecorder.h"
#include "uPrintAnalgesia.h"
#include "uPrintFrxReport.h"
#include "uPrintReport.h"
#include "uSampleChannels.h"

namespace {

// Closes the table and clears its fields first, so it also works on a data set that already has a
// layout. Strings get a width of 64; other types are added with size 0.
void MakeTable(TClientDataSet& table, const std::vector<std::pair<QString, TFieldType>>& fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(name, type, type == ftString ? 64 : 0);
    table.CreateDataSet();
}

// A 48-hour record: three analgesia channels, twin FHR, TOCO and marks.
std::unique_ptr<TBedDocument> BenchRecord() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    for (int i = 0; i < kDocMaxPoints; ++i) {
        // The divisors 30, 31 and 32 give the three curves slightly different periods, so they
        // drift apart instead of lying on top of each other. The values stay between 10 and 90.
        for (int c = 0; c < 3; ++c)
            doc->Channels().SetPoint(kChannelAnalgesia1 + c, i, 50 + static_cast<int>(40 * std::sin(i / (30.0 + c))));
        doc->Channels().SetPoint(kChannelFhr1, i, 140);
        doc->Channels().SetPoint(kChannelFhr1 + 1, i, 130);
        // Points 0, 11, 22 and so on hold 255 in place of the steady 20, so the curve is broken up
        // at short, regular intervals.
        doc->Channels().SetPoint(kChannelToco, i, i % 11 == 0 ? 255 : 20);
    }
    // SetPoint was given explicit indexes, so the write position is set here to cover all the
    // points just filled.
    doc->SetDocWritePos(kDocMaxPoints);
    doc->SetFhrCount(2);
    doc->SetHasAnalgesia(true);
    MakeTable(*doc->CdsPatient(), {{QStringLiteral("name"), ftString}, {QStringLiteral("birthday"), ftDateTime},
                                   {QStringLiteral("last_menses"), ftDateTime}});
    doc->CdsPatient()->Append();
    doc->CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
    doc->CdsPatient()->FieldByName(QStringLiteral("birthday"))->SetAsDateTime(35000);
    doc->CdsPatient()->FieldByName(QStringLiteral("last_menses"))->SetAsDateTime(45724);
    doc->CdsPatient()->Post();
    MakeTable(*doc->CdsDocument(), {{QStringLiteral("doc_id"), ftString}, {QStringLiteral("happen_time"), ftDateTime},
                                    {QStringLiteral("times"), ftInteger}});
    doc->CdsDocument()->Append();
    doc->CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
    // The dates are day numbers: 46000 - 45724 = 276 days since the last menses, or 39 weeks and 3
    // days.
    doc->CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(46000);
    doc->CdsDocument()->Post();
    return doc;
}

// Built on the first call and then shared by all three benchmarks, which therefore must not change
// it in a way that alters another's work.
TBedDocument& Record() {
    static std::unique_ptr<TBedDocument> doc = BenchRecord();
    return *doc;
}

void BM_ChartRedraw(benchmark::State& state) {
    TClientConfig config{QString()};
    TChartImage image;
    image.resize(1920, 400);
    TDrawAnalgesia chart(&config, TLanguageTable::GetInstance(), &image, &Record());
    int start = 0;
    // The target is given in microseconds: 10000 stands for 10 ms.
    TimeEach(state, 10000.0, "ms", [&] {
        chart.SetStartPos(start);
        // Every pass moves the window, so no pass repeats the position of the one before. The wrap
        // at 200000 leaves at least 16000 of the 216000 points after the start.
        start = (start + 40) % 200000;
    });
}
BENCHMARK(BM_ChartRedraw)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_PrintedPage(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    TClientConfig config{QString()};
    PrintFrxReport report(config);
    // A landscape A4 page of 29.7 x 21.0 cm at 236 pixels per cm: 7009 x 4956 pixels.
    QImage image(static_cast<int>(29.7 * 236), static_cast<int>(21.0 * 236), QImage::Format_RGB32);
    // 600 dots per inch divided by 0.0254 m per inch is 23622 dots per metre. This resolution has
    // to agree with the scale of 236 set below.
    image.setDotsPerMeterX(23622);
    image.setDotsPerMeterY(23622);
    const QString path = QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/Analgesia.fr3"));
    TimeEach(state, 300000.0, "ms", [&] {
        // Loading is part of the timed work, so the variables, start position and scale are set
        // again after it in each pass.
        report.LoadTemplate(path);
        report.SetVariable(QStringLiteral("[Page]"), QStringLiteral("3"));
        report.SetVariable(QStringLiteral("[PageTotal]"), QStringLiteral("6"));
        report.Analgesia().SetStartPos(1200);
        report.SetScale(236, 236);
        // Made inside the pass, the painter is finished when the pass ends, which frees the image
        // for the next one; an image takes only one active painter at a time.
        QPainter painter(&image);
        report.DrawPage(painter, &Record());
    });
}
BENCHMARK(BM_PrintedPage)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_BridgeFill(benchmark::State& state) {
    TClientConfig config{QString()};
    config.HospitalName = QStringLiteral("市妇幼保健院");
    TPrintReport bridge(config, nullptr);
    TimeEach(state, 10000.0, "ms", [&] { bridge.Fill(Record()); });
    // Reads the last of the 216000 samples, so the fill has a visible use that the compiler cannot
    // drop.
    benchmark::DoNotOptimize(bridge.Samples()[215999]);
}
BENCHMARK(BM_BridgeFill)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while the application object is built, so it must be set before that.
    // A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // BM_PrintedPage looks for its template under this folder, so the folder must be set and
    // filled before the benchmarks run. The folder is deleted when main returns.
    SetClientProgramFolder(folder.path());
    // QFile::copy does not create folders, so without this step the copy below would fail.
    QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("fr3")));
    QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/Analgesia.fr3"),
                QDir(folder.path()).filePath(QStringLiteral("fr3/Analgesia.fr3")));
    // Builds the shared record now, so that no benchmark includes the time for filling 216000
    // points.
    Record();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
