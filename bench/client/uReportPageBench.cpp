// The report page renderer on an A4 CTG page (two trace boxes of 9 cm, 30
// memos, the logo) of a 48-hour record: the page drawn at screen scale
// (37 px/cm, target 30 ms) and printer scale (236 px/cm, 600 dpi, target
// 600 ms), and the template load that precedes every draw (target 2 ms).
// Prints the means and their ratios to the targets (below 1 is better).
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
#include "uClientConfig.h"
#include "uClientProgramFolder.h"
#include "uMessageBoxRecorder.h"
#include "uPrintDocument.h"
#include "uPrintFrxReport.h"

namespace {

// Writes a report template and a logo to a temporary folder, then times PrintFrxReport loading
// that template and drawing it from a synthetic trace record. DrawAt holds the drawing run shared
// by the screen and printer benchmarks, which differ in pixels per centimetre and target.
// BM_LoadTemplate times the load alone, so its share of a draw can be seen. main must set g_Folder
// and call WriteFixture before the benchmarks, as they find both files through it.
constexpr int kRecordSamples = 216000;  // 48 hours
QString g_Folder;

QString TemplatePath() {
    return QDir(g_Folder).filePath(QStringLiteral("page.fr3"));
}

void WriteFixture() {
    QString views;
    // Lays the memos out in 3 columns and 10 rows: i = 29 lands at Left 2 * 240 = 480 and Top 700
    // + 9 * 22 = 898. %1 occurs twice, so the same number goes into the view's name and its
    // variable.
    for (int i = 0; i < 30; ++i)
        views += QStringLiteral("<TfrxMemoView Name=\"M%1\" Left=\"%2\" Top=\"%3\" Width=\"230\" Height=\"20\" "
                                "Font.Name=\"宋体\" Font.Height=\"-13\" HAlign=\"haLeft\" VAlign=\"vaCenter\" "
                                "Frame.Typ=\"15\" Text=\"项目[Var%1]：[Page]/[PageTotal]\"/>")
                     .arg(i)
                     .arg((i % 3) * 240)
                     .arg(700 + (i / 3) * 22);
    views += QStringLiteral("<TfrxPictureView Name=\"LogoImg\" Left=\"0\" Top=\"0\" Width=\"64\" Height=\"48\" Tag=\"6\"/>");
    // At 96 units an inch, 340.16 is 9 cm (9 / 2.54 * 96).
    views += QStringLiteral("<TfrxPictureView Name=\"C1\" Left=\"0\" Top=\"60\" Width=\"340.16\" Height=\"600\" Tag=\"1\"/>");
    views += QStringLiteral("<TfrxPictureView Name=\"C2\" Left=\"360\" Top=\"60\" Width=\"340.16\" Height=\"600\" Tag=\"1\"/>");
    QFile file(TemplatePath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxDataPage Name=\"Data\"/>"
                              "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                              "TopMargin=\"10\">%1</TfrxReportPage></TfrxReport>")
                   .arg(views)
                   .toUtf8());
    // Twice the size of the logo view in each direction, with the same 4:3 shape.
    QImage logo(128, 96, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    logo.save(QDir(g_Folder).filePath(QStringLiteral("logo.png")));
}

std::unique_ptr<TBedDocument> BenchRecord() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    doc->SetFhrCount(1);
    for (int i = 0; i < kRecordSamples; ++i) {
        // 216000 samples in 48 hours are 75 a minute. The cast cuts the sine to -5 to 5, giving
        // 135 to 145, and every 900 samples (12 minutes) a rise of 20 lasts 25 samples, or 20
        // seconds.
        const int fhr = 140 + static_cast<int>(6 * std::sin(i / 3.0)) + (i % 900 < 25 ? 20 : 0);
        doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(fhr));
        // Every 225 samples (3 minutes) the value stands at 50 for 60 samples (48 seconds), and
        // otherwise at 10.
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint16_t>(10 + (i % 225 < 60 ? 40 : 0)));
    }
    doc->SetDocWritePos(kRecordSamples);
    return doc;
}

void DrawAt(benchmark::State& state, int cm, double targetMicros) {
    TMessageBoxRecorder boxes;
    auto doc = BenchRecord();
    PrintFrxReport report(*TClientConfig::GetInstance());
    // The names carry their brackets, as in the memo texts of the template.
    for (int i = 0; i < 30; ++i) report.SetVariable(QStringLiteral("[Var%1]").arg(i), QStringLiteral("值%1").arg(i));
    report.SetVariable(QStringLiteral("[PageTotal]"), QStringLiteral("80"));
    report.SetLogo(QDir(g_Folder).filePath(QStringLiteral("logo.png")), 0, 0, 0);
    report.Trace().SetPaperSpeed(1);
    // A4 portrait with the fraction dropped: 777 x 1098 px at 37 px/cm, 4956 x 7009 px at 236.
    QImage image(static_cast<int>(21.0 * cm), static_cast<int>(29.7 * cm), QImage::Format_RGB32);
    image.setDotsPerMeterX(cm * 100);
    image.setDotsPerMeterY(cm * 100);
    int page = 1;
    TimeEach(state, targetMicros, "ms", [&] {
        report.LoadTemplate(TemplatePath());
        report.SetVariable(QStringLiteral("[Page]"), QString::number(page));
        // Each page starts 18 minutes, or 1350 samples, after the one before. Page 80 starts at 79
        // * 1350 = 106650, well inside the record.
        report.Trace().SetStartPos((page - 1) * 18 * 75);
        report.SetScale(cm, cm);
        QPainter painter(&image);
        report.DrawPage(painter, doc.get());
        // Runs from 1 to 80 and back to 1, in step with the PageTotal set above.
        page = page % 80 + 1;
    });
}

void BM_DrawPageScreen(benchmark::State& state) {
    DrawAt(state, 37, 30000.0);
}
BENCHMARK(BM_DrawPageScreen)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_DrawPagePrinter(benchmark::State& state) {
    DrawAt(state, 236, 600000.0);
}
BENCHMARK(BM_DrawPagePrinter)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_LoadTemplate(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    PrintFrxReport report(*TClientConfig::GetInstance());
    // 2000 microseconds is the 2 ms target.
    TimeEach(state, 2000.0, "us", [&] { report.LoadTemplate(TemplatePath()); });
    // The fixture writes 33 views: 30 memos, the logo and two trace boxes.
    state.counters["views"] = static_cast<double>(report.Report().Views.size());
}
BENCHMARK(BM_LoadTemplate)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    g_Folder = folder.path();
    SetClientProgramFolder(folder.path());
    // Needs g_Folder, and must run before the benchmarks open the template.
    WriteFixture();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
