/*
 * Builds the surroundings the form needs: templates on disk, a registered test renderer, a
 * synthetic record copied into the document's channels, and one patient and one document row. The
 * constructor prepares the data, and Open() then makes the form, configures it and binds the
 * document, in that order. The position helpers and LastBoxText() let tests aim at samples and
 * read messages. XOf(), FhrY() and TocoY() use the form and need Open() first.
 */
#include "uThreeAnalyseRig.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uDrawDocument.h"
#include "uTestReportRenderer.h"

namespace {

// Redefines the table from scratch: it is closed and its old fields are cleared before the new
// ones are created. The size 60 is passed for every field, whatever its type.
void MakeRecordTable(TClientDataSet& table, std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(QString::fromLatin1(name), type, 60);
    table.CreateDataSet();
}

}  // namespace

void TThreeAnalyseRig::InstallTemplates() {
    const QDir folder(ClientTestFolder());
    QDir().mkpath(folder.filePath(QStringLiteral("fr3")));
    const QDir source(QStringLiteral(KV_SOURCE_DIR "/resources/fr3"));
    for (const QString& name : source.entryList({QStringLiteral("*.fr3")}, QDir::Files)) {
        // QFile::copy() does not overwrite, so without the removal an older template would stay in
        // use.
        QFile::remove(folder.filePath(QStringLiteral("fr3/") + name));
        QFile::copy(source.filePath(name), folder.filePath(QStringLiteral("fr3/") + name));
    }
}

TThreeAnalyseRig::TThreeAnalyseRig(int samples, int channels) {
    InstallTemplates();
    TReportRenderers::Register(QStringLiteral("PrintFrxReport"), [] { return std::make_unique<TTestReportRenderer>(); });
    record.fhrCount = channels;
    // Each further channel lies 10 bpm lower, at 140, 130 and 120, so the traces can be told
    // apart.
    for (int c = 0; c < channels; ++c) record.Baseline(0, samples, 140 - 10 * c, c);
    record.Tone(0, samples, 10);
    // Copies the record into the document, so the record has to be complete by now.
    Fill(samples);
    doc.SetFhrCount(channels);
    doc.SetDocId(QStringLiteral("4711"));
    MakeRecordTable(*doc.CdsPatient(), {{"p_id", ftString}, {"name", ftString}, {"last_menses", ftDateTime},
                                  {"birthday", ftDateTime}});
    doc.CdsPatient()->Append();
    doc.CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("27"));
    doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
    // 277 days before the recording of 5 March 2026, which makes 39 weeks and 4 days; tests that
    // depend on the 32-week limit rely on it.
    doc.CdsPatient()->FieldByName(QStringLiteral("last_menses"))->SetAsDateTime(EncodeDateTime(2025, 6, 1));
    doc.CdsPatient()->FieldByName(QStringLiteral("birthday"))->SetAsDateTime(EncodeDateTime(1995, 3, 4));
    doc.CdsPatient()->Post();
    MakeRecordTable(*doc.CdsDocument(), {{"doc_id", ftString}, {"happen_time", ftDateTime}, {"print_status", ftInteger}});
    doc.CdsDocument()->Append();
    doc.CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
    doc.CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(EncodeDateTime(2026, 3, 5, 8, 30));
    doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->SetAsInteger(0);
    doc.CdsDocument()->Post();
}

TThreeAnalyseRig::~TThreeAnalyseRig() {
    // The form goes first, while the renderer registration and the document it is bound to still
    // exist.
    form.reset();
    TReportRenderers::Unregister(QStringLiteral("PrintFrxReport"));
}

void TThreeAnalyseRig::Fill(int samples) {
    for (int i = 0; i < samples; ++i) {
        // Writes three FHR channels whatever the channel count, so the record must hold samples
        // for all three.
        for (int c = 0; c < 3; ++c) doc.Channels().SetPoint(kChannelFhr1 + c, i, record.fhr[c][static_cast<size_t>(i)]);
        doc.Channels().SetPoint(kChannelToco, i, record.toco[static_cast<size_t>(i)]);
        doc.Channels().SetPoint(kChannelMarks, i, record.marks[static_cast<size_t>(i)]);
    }
    // Set last, once the samples are there. The last valid index is samples - 1.
    doc.SetDocWritePos(samples);
}

TFrmThreeAnalyse& TThreeAnalyseRig::Open(const std::function<void(TClientConfig&)>& configure) {
    form = std::make_unique<TFrmThreeAnalyse>(nullptr);
    // Reads now on every call, so a test moves the form's time by changing the field.
    form->SetClock([this] { return now; });
    form->SetWaitPassMs(1);
    TClientConfig& config = *form->m_ClientConfig;
    // Sets these fields explicitly so that a case starts from the same values and configure()
    // names only its differences. This must precede SetBedDocument(), as binding places the window
    // and fills the pages from them.
    config.PaperSpeed = 3;
    config.AnalyseTime = 0;
    config.CSTNo = 0;
    config.ThreeAnalyseType = 0;
    config.ThreeAnalysePaperSpeed = 1;
    config.ThreeReportStander = 0;
    config.ThreeReportResult = 0;
    config.FIGOLanguage = 1;
    config.ReportLogoPath.clear();
    if (configure) configure(config);
    form->SetBedDocument(&doc);
    form->resize(1600, 1000);
    form->show();
    return *form;
}

TTestReportRenderer* TThreeAnalyseRig::Renderer() const {
    return TTestReportRenderer::Last;
}

QString TThreeAnalyseRig::LastBoxText() {
    const auto all = boxes.Boxes();
    // No box yet gives an empty string instead of an access to a missing element.
    return all.empty() ? QString() : all.back().Text;
}

int TThreeAnalyseRig::XOf(int sample) const {
    // One pixel per sample: with the chart scrolled to 0, sample 1000 lies 1000 pixels right of
    // the margin. A sample scrolled out of view gives an x outside the chart.
    return form->DrawDocument()->GetLeftMargin() + sample - form->ChartScrollBar()->value();
}

int TThreeAnalyseRig::FhrY() const {
    return form->DrawDocument()->GetTopMargin() + 20;
}

int TThreeAnalyseRig::TocoY() const {
    // Halfway between the TOCO 100 line and the base line, clear of both borders of the area.
    return (form->DrawDocument()->GetToco100Y() + form->DrawDocument()->GetTocoBaseY()) / 2;
}
