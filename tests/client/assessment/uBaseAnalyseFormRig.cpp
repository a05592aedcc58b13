/*
 * Builds the world that the scoring form needs without a server: it installs the tables and the
 * template, registers or removes the test renderer, and writes a flat synthetic CTG and one
 * patient and one document row into the bed document. A test may then change the record or the
 * rows, and calls Open last, because the form takes up the document there. A changed record
 * reaches the form only through another Fill.
 */
#include "uBaseAnalyseFormRig.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uTestReportRenderer.h"

namespace {

// Rebuilds the table with just these fields and no rows; the old definitions are cleared first, so
// none carries over.
void MakeTable(TClientDataSet& table, std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(QString::fromLatin1(name), type, 60);
    table.CreateDataSet();
}

}  // namespace

void TBaseAnalyseRig::InstallAssessmentFiles() {
    const QDir folder(ClientTestFolder());
    // Each target is removed before the copy, since QFile::copy fails on an existing file. This
    // also brings back a table that an earlier test deleted.
    for (const char* name : {"KrebsDB.dat", "Fischer2DB.dat", "FischerDB.dat", "CSTDB.dat"}) {
        const QString target = folder.filePath(QString::fromLatin1(name));
        QFile::remove(target);
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/scoring/") + QString::fromLatin1(name), target);
    }
    QDir().mkpath(folder.filePath(QStringLiteral("fr3")));
    QFile::remove(folder.filePath(QStringLiteral("fr3/BaseAnalyse.fr3")));
    QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/BaseAnalyse.fr3"),
                folder.filePath(QStringLiteral("fr3/BaseAnalyse.fr3")));
}

TBaseAnalyseRig::TBaseAnalyseRig(int samples, int channels, bool withRenderer) {
    InstallAssessmentFiles();
    if (withRenderer)
        TReportRenderers::Register(QStringLiteral("PrintFrxReport"),
                                   [] { return std::make_unique<TTestReportRenderer>(); });
    else
        TReportRenderers::Unregister(QStringLiteral("PrintFrxReport"));
    record.fhrCount = channels;
    // Even with 0 channels the record gets one baseline; only the document's channel count then
    // says that there is no FHR. The channels differ by 10 bpm: 140, 130, 120.
    for (int c = 0; c < std::max(channels, 1); ++c) record.Baseline(0, samples, 140 - 10 * c, c);
    record.Tone(0, samples, 10);
    Fill(record, samples);
    doc.SetFhrCount(channels);

    MakeTable(*doc.CdsPatient(), {{"p_id", ftString}, {"name", ftString}, {"last_menses", ftDateTime},
                                  {"birthday", ftDateTime}});
    doc.CdsPatient()->Append();
    doc.CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("27"));
    doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
    doc.CdsPatient()->Post();
    MakeTable(*doc.CdsDocument(), {{"doc_id", ftString}, {"happen_time", ftDateTime}, {"print_status", ftInteger},
                                   {"IsHis", ftString}});
    doc.CdsDocument()->Append();
    doc.CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
    doc.CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(EncodeDateTime(2026, 3, 5, 8, 30));
    doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->SetAsInteger(0);
    doc.CdsDocument()->Post();
}

TBaseAnalyseRig::~TBaseAnalyseRig() {
    // The form goes first, while the renderer is still registered and the document still exists.
    form.reset();
    TReportRenderers::Unregister(QStringLiteral("PrintFrxReport"));
}

// Copies three FHR channels whatever the channel count is, so the record must hold at least this
// many samples in each. The write position is set last, once the data is there.
void TBaseAnalyseRig::Fill(const kvtest::TCtgRecord& r, int samples) {
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < 3; ++c) doc.Channels().SetPoint(kChannelFhr1 + c, i, r.fhr[c][static_cast<size_t>(i)]);
        doc.Channels().SetPoint(kChannelToco, i, r.toco[static_cast<size_t>(i)]);
        doc.Channels().SetPoint(kChannelMarks, i, r.marks[static_cast<size_t>(i)]);
    }
    doc.SetDocWritePos(samples);
}

TFrmBaseAnalyse& TBaseAnalyseRig::Open() {
    form = std::make_unique<TFrmBaseAnalyse>(nullptr);
    // The form reads the rig's own time, so Advance moves its clock without any waiting.
    form->SetClock([this] { return now; });
    form->SetBedDocument(&doc);
    form->show();
    form->resize(1600, 1000);
    // A record below 750 samples is refused by the form, so the wait ends at once for it. A
    // timeout is not reported here.
    PumpUntil([this] { return form->TypeLen() != 0 || doc.DocWritePos() < 750; }, 5000);
    return *form;
}

TTestReportRenderer* TBaseAnalyseRig::Renderer() const {
    return TTestReportRenderer::Last;
}

QString TBaseAnalyseRig::LastBoxText() {
    const auto all = boxes.Boxes();
    return all.empty() ? QString() : all.back().Text;
}
