/*
 * Sets up the patient and document rows that the analysis form reads, opens the form on them and
 * repeats the analysis at a chosen position. The constructor writes default values, which a test
 * can replace field by field before calling Open. Open has to come before AnalyseAt, which works
 * on the form it created. The form takes its time from the rig and not from the system clock.
 */
#include "uAdvancedAnalyseRig.h"

#include <QScrollBar>
#include <QVariant>

#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"

namespace {

void MakeRowTable(TClientDataSet& table, std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(QString::fromLatin1(name), type, 250);
    table.CreateDataSet();
}

// The variant's type picks the setter: null clears the field, a double is stored as a date and
// time, an int as an integer, and the rest as text.
void SetRowField(TClientDataSet& table, const char* field, const QVariant& value) {
    table.Edit();
    TField* f = table.FieldByName(QString::fromLatin1(field));
    if (value.isNull())
        f->Clear();
    else if (value.typeId() == QMetaType::Double)
        f->SetAsDateTime(value.toDouble());
    else if (value.typeId() == QMetaType::Int)
        f->SetAsInteger(value.toInt());
    else
        f->SetAsString(value.toString());
    table.Post();
}

}  // namespace

TAdvancedAnalyseRig::TAdvancedAnalyseRig(int samples, int channels) : base(samples, channels, false) {
    TClientDataSet& patient = *base.doc.CdsPatient();
    MakeRowTable(patient, {{"p_id", ftString}, {"name", ftString}, {"last_menses", ftDateTime}, {"birthday", ftDateTime},
                        {"outpatient_id", ftString}, {"inpatient_id", ftString}});
    // An empty row has to exist first, because SetPatient edits the current one.
    patient.Append();
    patient.Post();
    SetPatient("p_id", QStringLiteral("27"));
    SetPatient("name", QStringLiteral("王芳"));
    SetPatient("outpatient_id", QStringLiteral("MZ778"));
    SetPatient("inpatient_id", QStringLiteral("ZY991"));
    TClientDataSet& document = *base.doc.CdsDocument();
    MakeRowTable(document, {{"doc_id", ftString}, {"happen_time", ftDateTime}, {"print_status", ftInteger},
                         {"gp", ftString}, {"hospital_bed_no", ftString}, {"comment", ftString}, {"p_id", ftString}});
    document.Append();
    document.Post();
    SetDocument("doc_id", QStringLiteral("4711"));
    SetDocument("happen_time", EncodeDateTime(2026, 3, 5, 8, 30));
    SetDocument("print_status", 0);
    SetDocument("gp", QStringLiteral("2/1"));
    SetDocument("hospital_bed_no", QStringLiteral("B12"));
}

TAdvancedAnalyseRig::~TAdvancedAnalyseRig() {
    // The form holds a pointer to the rig's document and a clock that reads the rig, so it goes
    // first.
    form.reset();
}

void TAdvancedAnalyseRig::SetPatient(const char* field, const QVariant& value) {
    SetRowField(*base.doc.CdsPatient(), field, value);
}

void TAdvancedAnalyseRig::SetDocument(const char* field, const QVariant& value) {
    SetRowField(*base.doc.CdsDocument(), field, value);
}

TFrmAdvancedAnalyse& TAdvancedAnalyseRig::Open() {
    // A second call replaces the form and invalidates the reference returned before.
    form = std::make_unique<TFrmAdvancedAnalyse>(nullptr);
    form->SetClock([this] { return base.now; });
    form->SetBedDocument(&base.doc);
    form->show();
    form->resize(1600, 1000);
    return *form;
}

void TAdvancedAnalyseRig::AnalyseAt(int position) {
    form->ChartScrollBar()->setValue(position);
    form->SpeedButtonExpertClick();
}

int PixelsPerCm(int dpi) {
    // Drops the fraction: 96 dpi gives 37, not 37.8.
    return static_cast<int>(dpi * 0.3937007874015748);
}
