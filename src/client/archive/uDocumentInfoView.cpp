// The editor's patient and document fields, its title line and the
// remaining time to the record's stop.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientDataSet.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoFields.h"
#include "uDocumentInfoRows.h"
#include "uRecordDates.h"
#include "uLog.h"

using docrows::HasRow;
using docrows::Text;

namespace {

// last_menses: the document's when it carries one, else the patient's (the
// stored document row has none).
TField* LastMensesField(TClientDataSet* document, TClientDataSet* patient) {
    // The choice rests on the field being present, not on its value. When neither table has a row
    // with the field, the result is null.
    if (TField* field = HasRow(document) ? document->FindField(QStringLiteral("last_menses")) : nullptr) return field;
    return HasRow(patient) ? patient->FindField(QStringLiteral("last_menses")) : nullptr;
}

}  // namespace

// Fills the input fields from the patient and document rows and keeps the age and gestation shown
// as the values before any edit. The birthday has its own inner try so that a bad date does not
// stop the other fields from being filled.
void TFrmDocumentInfo::RefreshDocInfoUI() {
    if (!m_BedDocument) return;
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    try {
        try {
            TField* birthday = HasRow(patient) ? patient->FindField(QStringLiteral("birthday")) : nullptr;
            if (birthday && !birthday->IsNull()) {
                TField* happen = HasRow(document) ? document->FindField(QStringLiteral("happen_time")) : nullptr;
                const TDateTime born = birthday->AsDateTime();
                // The age is that at the record's happen_time, not today's, so an old record keeps
                // the age the patient had then. Without a document row 0 is passed instead of a
                // time.
                const int age = PatientAgeYears(born, happen ? happen->AsDateTime() : 0);
                // The box takes 0 to 99 while m_PreAge keeps the computed value: an age of 120 is
                // set as 99 but remembered as 120.
                edBirthday->setValue(std::clamp(age, 0, 99));
                m_PreAge = age;
                if (PatientAgeShown(age)) {
                    const TDateTimeParts parts = DecodeDateTime(born);
                    {
                        // Year and month are written silently, and both blockers end with this
                        // block. The day is set after that, so its change signal goes out when
                        // year and month already fit.
                        const QSignalBlocker y(edBirthY);
                        const QSignalBlocker m(edBirthM);
                        edBirthY->setText(QString::number(parts.Year));
                        edBirthM->setText(QString::asprintf("%02d", parts.Month));
                    }
                    edBirthD->setText(QString::asprintf("%02d", parts.Day));
                } else {
                    edBirthday->setValue(edBirthday->minimum());
                }
            }
        } catch (const std::exception& e) {
            // a damaged birthday leaves the age as it was
            KV_LOG_WARN("TFrmDocumentInfo", "birthday not shown: %s", e.what());
        }
        TDateTime menses = 0, happen = 0;
        // Both dates are needed to work out the gestation. If one is missing or unreadable, weeks
        // and days go back to their first values and nothing from the previous record remains.
        if (HasRow(document) && docrows::DateOf(LastMensesField(document, patient), menses) &&
            docrows::DateOf(document->FindField(QStringLiteral("happen_time")), happen)) {
            // The difference is in days and its fraction is cut off: 100.6 days count as 100,
            // which is 14 weeks and 2 days.
            const TGestationFields gestation = GestationFields(static_cast<int>(happen - menses));
            SpinEdit1->setValue(gestation.Weeks.isEmpty() ? SpinEdit1->minimum() : gestation.Weeks.toInt());
            // findText gives -1 for a text that is not in the list, and max turns that into the
            // first entry.
            ComboBox3->setCurrentIndex(std::max(0, ComboBox3->findText(gestation.Days)));
        } else {
            SpinEdit1->setValue(SpinEdit1->minimum());
            ComboBox3->setCurrentIndex(0);
        }
        // Taken from the widgets after they were set, so it has the form the user sees: 14 weeks
        // with "+2" is kept as "14+2".
        m_PreGestation = SpinEdit1->text().trimmed() + ComboBox3->currentText();
        EditCheckID->setText(Text(document, "check_id"));
        if (HasRow(document)) {
            const TGpFields gp = SplitGp(Text(document, "gp"));
            EditG->setText(gp.G);
            EditP->setText(gp.P);
        }
        edName->setText(Text(patient, "name"));
        DBEdit5->setText(Text(document, "hospital_bed_no"));
        edInpatient->setText(Text(patient, "inpatient_id"));
        edOutpatient->setText(Text(patient, "outpatient_id"));
        edComment->setText(Text(document, "comment"));
        DBEdit3->setText(Text(patient, "phone"));
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmDocumentInfo", "TFrmDocumentInfo::RefreshDocInfoUI 抛出异常%s", e.what());
    }
}

// Builds the title from whatever is there: the bed part is always written, the name (cut to 10
// characters) only with a patient row, and the record number and time only with a document row.
void TFrmDocumentInfo::RefreshTitle() {
    QString text = GetText(QStringLiteral("Bed"), QStringLiteral("编号:")) +
                   (m_BedDocument ? ViewState(m_BedDocument).BedName() : QString()) + QStringLiteral("  ");
    TClientDataSet* patient = m_BedDocument ? m_BedDocument->CdsPatient() : nullptr;
    TClientDataSet* document = m_BedDocument ? m_BedDocument->CdsDocument() : nullptr;
    if (HasRow(patient)) text += GetText(QStringLiteral("Name"), QStringLiteral("姓名:")) + Text(patient, "name").left(10);
    if (HasRow(document))
        text += GetText(QStringLiteral("DocumentID"), QStringLiteral("  档案号:")) + Text(document, "doc_id") +
                GetText(QStringLiteral("Time"), QStringLiteral("  时间：")) + Text(document, "happen_time");
    LabelInfo->setText(text);
}

// Zero minutes means no stop is set, and the label is left alone. The remaining time is worked out
// from the bed's point count, not from counting ticks, so a missed tick does not shift it. An
// empty text keeps what the label last showed.
void TFrmDocumentInfo::TimerStopMonitorTimer() {
    try {
        if (!m_BedDocument || AutoStopMinutes->value() == 0) return;
        const QString text =
            RemainingTimeText(AutoStopMinutes->value(), m_BedDocument->PointCount(),
                              GetText(QStringLiteral("Minute"), QStringLiteral("分")),
                              GetText(QStringLiteral("Second"), QStringLiteral("秒")));
        if (!text.isEmpty()) LabelStopMonitor->setText(m_StopLabelPrefix + text);
    } catch (const std::exception& e) {
        // the countdown tries again at the next tick
        KV_LOG_WARN("TFrmDocumentInfo", "monitoring countdown not shown: %s", e.what());
    }
}
