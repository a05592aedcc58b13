/*
 * Builds a filled bed document and opens a real partogram window on it, so tests can drive the
 * form without a server. Constructing the rig lays down the template, registers the report forms
 * and creates five datasets. Points and cells go in before or after the window opens, and a redraw
 * picks up later points. The rows belong together through document id 4711, and the patient's
 * dates are counted back from one fixed start time. Opening installs a save callback that logs
 * offers and can refuse one table, then binds the document.
 */
#include "uPartogramRig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uReportForms.h"

namespace {

// Strings get a width of 64 and other types 0. The table is closed and its old definitions cleared
// first, so it ends up with just the columns listed here.
void MakeTable(TClientDataSet& table, const std::vector<std::pair<QString, TFieldType>>& fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(name, type, type == ftString ? 64 : 0);
    table.CreateDataSet();
}

const double kHappen = EncodeDateTime(2026, 3, 5, 8, 30);

}  // namespace

bool RightClickChart(TFrmPartogram& form, int x, int y) {
    // The pointer moves first because its position decides whether Image1 has a popup menu at all.
    // The click must return with the menu still open, so this works only while the menu does not
    // block.
    QTest::mouseMove(form.Image1, QPoint(x, y));
    QTest::mouseClick(form.Image1, Qt::RightButton, {}, QPoint(x, y));
    const bool open = form.PopupMenu1->isVisible();
    form.PopupMenu1->hide();
    return open;
}

void TPartogramRig::InstallTemplate() {
    const QDir folder(ClientTestFolder());
    QDir().mkpath(folder.filePath(QStringLiteral("fr3")));
    // QFile::copy refuses to overwrite, so a template left by an earlier run has to go first;
    // removing a missing file merely returns false.
    QFile::remove(folder.filePath(QStringLiteral("fr3/BirthProcessGraph.fr3")));
    QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/BirthProcessGraph.fr3"),
                folder.filePath(QStringLiteral("fr3/BirthProcessGraph.fr3")));
}

TPartogramRig::TPartogramRig() {
    InstallTemplate();
    RegisterReportForms();
    MakeTable(*doc.CdsPatient(), {{QStringLiteral("p_id"), ftString},
                                  {QStringLiteral("name"), ftString},
                                  {QStringLiteral("birthday"), ftDateTime},
                                  {QStringLiteral("last_menses"), ftDateTime},
                                  {QStringLiteral("inpatient_id"), ftString}});
    doc.CdsPatient()->Append();
    doc.CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("27"));
    doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
    doc.CdsPatient()->FieldByName(QStringLiteral("inpatient_id"))->SetAsString(QStringLiteral("ZY0815"));
    doc.CdsPatient()->Post();
    // Needs the patient row posted just above, since it edits the first record. 10967.5 days make
    // the patient 30 with about ten days to spare, and 276 days are 39 weeks and 3 days.
    SetAges(30 * 365.25 + 10, 276);
    MakeTable(*doc.CdsDocument(), {{QStringLiteral("doc_id"), ftString},
                                   {QStringLiteral("happen_time"), ftDateTime},
                                   {QStringLiteral("gp"), ftString},
                                   {QStringLiteral("bed_no"), ftString}});
    doc.CdsDocument()->Append();
    doc.CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
    doc.CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(kHappen);
    doc.CdsDocument()->FieldByName(QStringLiteral("gp"))->SetAsString(QStringLiteral("2/1"));
    doc.CdsDocument()->FieldByName(QStringLiteral("bed_no"))->SetAsString(QStringLiteral("7"));
    doc.CdsDocument()->Post();
    std::vector<std::pair<QString, TFieldType>> partogram;
    for (const char* f : {"doc_id", "interspinal_diameter", "intercristal_diameter", "external_conjugate",
                          "intertuberal_diameter", "due_date", "begin_time"})
        partogram.push_back({QString::fromLatin1(f), ftString});
    MakeTable(*doc.CdsGraphPartogram(), partogram);
    std::vector<std::pair<QString, TFieldType>> time = {{QStringLiteral("doc_id"), ftString},
                                                        {QStringLiteral("item_id"), ftInteger},
                                                        {QStringLiteral("description"), ftString}};
    // Columns t0 to t23, one text cell per hour; with the description they give the grid its 25
    // columns.
    for (int h = 0; h < 24; ++h) time.push_back({QStringLiteral("t%1").arg(h), ftString});
    MakeTable(*doc.CdsGraphPartogramTime(), time);
    MakeTable(*doc.CdsGraphPartogramPoint(), {{QStringLiteral("order_id"), ftInteger},
                                              {QStringLiteral("doc_id"), ftString},
                                              {QStringLiteral("type"), ftInteger},
                                              {QStringLiteral("description"), ftString},
                                              {QStringLiteral("point_x"), ftFloat},
                                              {QStringLiteral("point_y"), ftFloat}});
}

TPartogramRig::~TPartogramRig() {
    // The form goes first, while the document and the offer list still exist. Left to member
    // order, offers would be destroyed before the form whose callback writes to it.
    form.reset();
    TClientFormRegistry::Unregister(QStringLiteral("TFrmPartogram"));
    TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintViewBase"));
}

void TPartogramRig::SetAges(double birthdayDays, double mensesDays) {
    TClientDataSet* p = doc.CdsPatient();
    p->First();
    p->Edit();
    // Date values count in days, so a plain subtraction moves them back and fractions shift the
    // time of day.
    p->FieldByName(QStringLiteral("birthday"))->SetAsDateTime(kHappen - birthdayDays);
    p->FieldByName(QStringLiteral("last_menses"))->SetAsDateTime(kHappen - mensesDays);
    p->Post();
}

// x is in hours and y in rows down from the 10-cm line, so y = 4 means 6 cm. The caller picks the
// order number within the type; nothing here checks for duplicates.
void TPartogramRig::AddPoint(int type, int order, double x, double y) {
    TClientDataSet* p = doc.CdsGraphPartogramPoint();
    p->Append();
    p->FieldByName(QStringLiteral("order_id"))->SetAsInteger(order);
    p->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
    p->FieldByName(QStringLiteral("type"))->SetAsInteger(type);
    p->FieldByName(QStringLiteral("point_x"))->SetAsFloat(x);
    p->FieldByName(QStringLiteral("point_y"))->SetAsFloat(y);
    p->Post();
}

void TPartogramRig::SetCell(int row, int hour, const QString& text) {
    TClientDataSet* t = doc.CdsGraphPartogramTime();
    // The first cell creates all eight rows, so that row can serve directly as a 1-based record
    // number afterwards.
    if (t->IsEmpty()) {
        const char* names[] = {"时间", "血压", "宫缩", "胎心", "胎膜", "羊水", "处理", "签名"};
        for (int r = 1; r <= 8; ++r) {
            t->Append();
            t->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
            t->FieldByName(QStringLiteral("item_id"))->SetAsInteger(r);
            t->FieldByName(QStringLiteral("description"))->SetAsString(QString::fromUtf8(names[r - 1]));
            t->Post();
        }
    }
    t->SetRecNo(row);
    t->Edit();
    t->FieldByName(QStringLiteral("t%1").arg(hour))->SetAsString(text);
    t->Post();
}

TFrmPartogram& TPartogramRig::Open() {
    form = std::make_unique<TFrmPartogram>(nullptr);
    // The offer is logged before the answer is given, so a refused table shows up in offers too.
    // The callback captures this, which ties the form to the rig's lifetime.
    form->SetDatasetSaveEvent([this](int table, TClientDataSet* dataset) {
        offers.push_back({table, dataset->ChangeCount(), dataset->Delta()->RecordCount()});
        return table != refuseTable;
    });
    form->resize(1000, 600 + 64 + 265 + 52);
    form->show();
    EXPECT_TRUE(PumpUntil([&] { return form->isVisible(); }, 5000));
    // Sized before the document is bound, so that the first drawing already has the 1000 x 600
    // geometry the tests calculate with.
    form->Panel3->resize(1000, 600);
    form->SetBedDocument(&doc);
    return *form;
}

void TPartogramRig::SizeChart(int width, int height) {
    form->Panel3->resize(width, height);
    form->RedrawChart();
}

QString TPartogramRig::LastBoxText() {
    const auto all = boxes.Boxes();
    return all.empty() ? QString() : all.back().Text;
}
