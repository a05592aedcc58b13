// The partogram window: the chart redrawn at 1920 x 600 with 24 dilatation
// and 24 descent points (every entry and undo redraws; target 5 ms), and
// the printed page of BirthProcessGraph.fr3 at 118 px/cm, 300 dpi, from the
// template load to the drawn page (target 200 ms). Prints the means and
// their ratios to the targets (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uClientReports.h"
#include "uMessageBoxRecorder.h"
#include "uPartogram.h"
#include "uReportForms.h"

namespace {

// Fills a bed document in memory and times TFrmPartogram over it in two ways: RedrawChart alone,
// and the full printing path of template load, report variables, scale and page draw. BenchRecord
// builds the tables with MakeTable and posts the rows before a form is bound to them. Each
// benchmark declares its document ahead of its form, so the form is destroyed while the document
// still exists. main sets the program folder and copies the template there before the benchmarks
// run, because BM_PrintedPage builds its path from that folder.
void MakeTable(TClientDataSet& table, const std::vector<std::pair<QString, TFieldType>>& fields) {
    table.Close();
    table.FieldDefs().Clear();
    // String columns get a size of 64, and the other types take 0.
    for (const auto& [name, type] : fields) table.FieldDefs().Add(name, type, type == ftString ? 64 : 0);
    table.CreateDataSet();
}

// A record 24 hours into labour: a point of each kind an hour, a full table.
std::unique_ptr<TBedDocument> BenchRecord() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    MakeTable(*doc->CdsPatient(), {{QStringLiteral("name"), ftString}, {QStringLiteral("birthday"), ftDateTime},
                                   {QStringLiteral("last_menses"), ftDateTime}});
    doc->CdsPatient()->Append();
    doc->CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
    doc->CdsPatient()->FieldByName(QStringLiteral("birthday"))->SetAsDateTime(35000);
    // Date values count days, so the 46000 of happen_time below lies 276 days after this one, or
    // 39 weeks and 3 days.
    doc->CdsPatient()->FieldByName(QStringLiteral("last_menses"))->SetAsDateTime(45724);
    doc->CdsPatient()->Post();
    MakeTable(*doc->CdsDocument(), {{QStringLiteral("doc_id"), ftString}, {QStringLiteral("happen_time"), ftDateTime}});
    doc->CdsDocument()->Append();
    doc->CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
    doc->CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(46000);
    doc->CdsDocument()->Post();
    std::vector<std::pair<QString, TFieldType>> partogram;
    for (const char* f : {"doc_id", "interspinal_diameter", "intercristal_diameter", "external_conjugate",
                          "intertuberal_diameter", "due_date", "begin_time"})
        partogram.push_back({QString::fromLatin1(f), ftString});
    // This table gets its columns but no row.
    MakeTable(*doc->CdsGraphPartogram(), partogram);
    std::vector<std::pair<QString, TFieldType>> time = {{QStringLiteral("doc_id"), ftString},
                                                        {QStringLiteral("item_id"), ftInteger},
                                                        {QStringLiteral("description"), ftString}};
    // One text column an hour, t0 to t23.
    for (int h = 0; h < 24; ++h) time.push_back({QStringLiteral("t%1").arg(h), ftString});
    MakeTable(*doc->CdsGraphPartogramTime(), time);
    TClientDataSet* t = doc->CdsGraphPartogramTime();
    const char* cells[] = {"08:00", "120/80", "3/5", "140", "已破", "清", "1,3,7,", "李"};
    for (int r = 1; r <= 8; ++r) {
        t->Append();
        t->FieldByName(QStringLiteral("item_id"))->SetAsInteger(r);
        // Row r takes cells[r - 1] in all 24 hour columns, which makes 8 x 24 = 192 filled cells.
        // The texts are UTF-8 and have to go through fromUtf8.
        for (int h = 0; h < 24; ++h) t->FieldByName(QStringLiteral("t%1").arg(h))->SetAsString(QString::fromUtf8(cells[r - 1]));
        t->Post();
    }
    MakeTable(*doc->CdsGraphPartogramPoint(),
              {{QStringLiteral("order_id"), ftInteger}, {QStringLiteral("doc_id"), ftString},
               {QStringLiteral("type"), ftInteger}, {QStringLiteral("description"), ftString},
               {QStringLiteral("point_x"), ftFloat}, {QStringLiteral("point_y"), ftFloat}});
    TClientDataSet* p = doc->CdsGraphPartogramPoint();
    for (int type = 1; type <= 2; ++type)
        for (int i = 0; i < 24; ++i) {
            p->Append();
            // The numbering restarts for each type, so order_id runs from 1 to 24 twice.
            p->FieldByName(QStringLiteral("order_id"))->SetAsInteger(i + 1);
            p->FieldByName(QStringLiteral("type"))->SetAsInteger(type);
            p->FieldByName(QStringLiteral("point_x"))->SetAsFloat(i + 0.5);
            // Both curves fall steadily over x = 0.5 to 23.5: type 1 from 7 to 7 - 23 * 0.29 =
            // 0.33, type 2 from 9 to 9 - 23 * 0.33 = 1.41.
            p->FieldByName(QStringLiteral("point_y"))->SetAsFloat(type == 1 ? 7 - i * 0.29 : 9 - i * 0.33);
            p->Post();
        }
    return doc;
}

void BM_RedrawChart(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = BenchRecord();
    TFrmPartogram form;
    form.resize(1920, 600 + 64 + 265 + 52);
    form.Panel3->resize(1920, 600);
    form.SetBedDocument(doc.get());
    // Sets the size again after the binding, so that the timed redraws start at 1920 x 600
    // whatever the binding did to the layout.
    form.Panel3->resize(1920, 600);
    // The target is passed in microseconds, 5000 for 5 ms; the unit text does not scale it.
    TimeEach(state, 5000.0, "ms", [&] { form.RedrawChart(); });
    state.counters["width"] = form.Image1->Picture().width();
}
BENCHMARK(BM_RedrawChart)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_PrintedPage(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = BenchRecord();
    TFrmPartogram form;
    form.SetBedDocument(doc.get());
    IReportPageRenderer* report = form.Report();
    // A4 landscape; the casts drop the fraction, so 29.7 * 118 = 3504.6 gives 3504 px by 2478 px.
    QImage image(static_cast<int>(29.7 * 118), static_cast<int>(21.0 * 118), QImage::Format_RGB32);
    // 300 dpi is 300 / 0.0254 = 11811 dots a metre, slightly more than the 118 px/cm used for the
    // scale.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    const QString path = QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/BirthProcessGraph.fr3"));
    TimeEach(state, 200000.0, "ms", [&] {
        report->LoadTemplate(path);
        form.SetReportVariables();
        report->SetScale(118, 118);
        // The painter lives for one pass. It must end before the next pass opens another on the
        // same image, as a QImage takes one painter at a time.
        QPainter painter(&image);
        report->DrawPage(painter, doc.get());
    });
}
BENCHMARK(BM_PrintedPage)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when QApplication is constructed, so the default must be in place
    // before that; a value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    // QFile::copy does not create directories, so fr3 has to exist first.
    QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("fr3")));
    QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/BirthProcessGraph.fr3"),
                QDir(folder.path()).filePath(QStringLiteral("fr3/BirthProcessGraph.fr3")));
    RegisterReportForms();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
