// The save of the patient-document editor: the checks of the typed values,
// the values and dates written into the rows, the new ids, the hand-over of
// the changed rows to the opener, the move of a record to a new patient, the
// patient change record and the notices that follow a save.
#include "uDocumentInfoSave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cstring>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientFormRegistry.h"
#include "uCodePage.h"
#include "uCommon.h"
#include "uDataSetTableModel.h"
#include "uDocManager.h"
#include "uDocRequests.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoFields.h"
#include "uDocumentInfoRows.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uSocketClient.h"
#include "uSysUser.h"

using namespace docrows;

namespace {

// Takes a press of OK from the typed values to the changed rows handed to the opener. btnOkClick
// checks the input, SaveChecked writes the rows and asks for missing ids, SaveWithIds posts and
// hands over the tables, and SaveEnded sends the notices and closes the editor. Waits for a blank
// name and for the ids split this path, so each continuation first checks that the editor still
// has the same document. m_Saving shuts out a second press meanwhile; a failed check or a refused
// hand-over clears it for another try.
constexpr char kSaveTag[] = "TFrmDocumentInfo::btnOkClick";

// The month is clamped before it is used as an index, so 0 counts as January and 13 as December.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[std::clamp(month, 1, 12) - 1];
}

// Puts the head bytes before the text in UTF-16, low byte first: head 2, 2, 4 with "12" gives 2,
// 2, 4, 49, 0, 50, 0.
QByteArray Utf16Message(std::initializer_list<int> head, const QString& text) {
    QByteArray bytes;
    for (int b : head) bytes.append(static_cast<char>(b));
    for (QChar c : text) bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    return bytes;
}

}  // namespace

// Counts back whole weeks plus the extra days: 38 weeks and "3" give 7 * 38 + 3 = 269 days before
// base. Empty or non-numeric text counts as 0 days. The time of day stays in the result, and
// WriteRows drops it through SetDate.
TDateTime SaveLastMenses(TDateTime base, int weeks, const QString& extraDays) {
    return base - 7.0 * weeks - extraDays.toInt();
}

// Pulls an impossible date back to the nearest valid day: 30 February of a common year becomes the
// 28th. The month has to be clamped first because the day's limit depends on it.
TDateTime DateOfParts(int year, int month, int day) {
    month = std::clamp(month, 1, 12);
    return EncodeDate(year, month, std::clamp(day, 1, DaysInMonth(year, month)));
}

// Keeps month, day and time of day and moves only the year. From 29 February, one year back gives
// 28 February, through the clamping in DateOfParts.
TDateTime YearsBefore(TDateTime base, int years) {
    const TDateTimeParts p = DecodeDateTime(base);
    return DateOfParts(p.Year - years, p.Month, p.Day) + (base - DayOf(base));
}

// Joins the year of one date with the month and day of the other, so a birth year worked out from
// an age can keep a birthday already known. 29 February becomes the 28th when the year taken is
// not a leap year.
TDateTime WithMonthAndDay(TDateTime yearFrom, TDateTime monthDayFrom) {
    const TDateTimeParts y = DecodeDateTime(yearFrom);
    const TDateTimeParts md = DecodeDateTime(monthDayFrom);
    return DateOfParts(y.Year, md.Month, md.Day);
}

bool SameDay(TDateTime a, TDateTime b) { return DayOf(a) == DayOf(b); }

// The document and patient ids are written for every change; name, age and gestation appear only
// when their flag is set. The stream writer escapes quotes and angle brackets in the values, so a
// typed name cannot break the XML.
QString PatientAlterXml(const TPatientAlterInfo& info) {
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("AlterInfo"));
    writer.writeEmptyElement(QStringLiteral("DOCID"));
    writer.writeAttribute(QStringLiteral("docId"), info.DocId);
    writer.writeEmptyElement(QStringLiteral("PID"));
    writer.writeAttribute(QStringLiteral("prePId"), info.PrePId);
    writer.writeAttribute(QStringLiteral("afterPId"), info.AfterPId);
    if (info.Name) {
        writer.writeEmptyElement(QStringLiteral("NAME"));
        writer.writeAttribute(QStringLiteral("preName"), info.PreName);
        writer.writeAttribute(QStringLiteral("afterName"), info.AfterName);
    }
    if (info.Age) {
        writer.writeEmptyElement(QStringLiteral("AGE"));
        writer.writeAttribute(QStringLiteral("preAge"), info.PreAge);
        writer.writeAttribute(QStringLiteral("afterAge"), info.AfterAge);
    }
    if (info.Gestation) {
        writer.writeEmptyElement(QStringLiteral("YZ"));
        writer.writeAttribute(QStringLiteral("preYz"), info.PreGestation);
        writer.writeAttribute(QStringLiteral("afterYz"), info.AfterGestation);
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

// The same change as readable text, with the same optional parts as the XML; SendPatientAlterInfo
// writes it to the trace log.
QString PatientAlterSummary(const TPatientAlterInfo& info) {
    QString text = QStringLiteral("档案号:") + info.DocId + QStringLiteral(" 修改孕妇信息 ");
    text += QStringLiteral("p_id:") + info.PrePId + QStringLiteral(" 改为:") + info.AfterPId;
    if (info.Name) text += QStringLiteral(" 姓名:") + info.PreName + QStringLiteral(" 改为:") + info.AfterName;
    if (info.Age) text += QStringLiteral(" 年龄:") + info.PreAge + QStringLiteral(" 改为:") + info.AfterAge;
    if (info.Gestation)
        text += QStringLiteral(" 孕周:") + info.PreGestation + QStringLiteral(" 改为:") + info.AfterGestation;
    return text;
}

// Lays out 2, 3, 9, a four-byte length with the low byte first, the text in the ANSI code page and
// a closing zero. The length counts the converted bytes without that zero: for 300 bytes of text
// the length bytes are 44, 1, 0, 0 and the whole message has 308 bytes.
QByteArray PatientAlterMessage(const QString& xml) {
    const std::string ansi = CodePage::Utf8ToAnsi(xml.toStdString());
    const auto length = static_cast<std::uint32_t>(ansi.size());
    QByteArray bytes;
    bytes.append(char(2)).append(char(3)).append(char(9));
    for (int shift = 0; shift < 32; shift += 8) bytes.append(static_cast<char>((length >> shift) & 0xFF));
    bytes.append(ansi.data(), static_cast<qsizetype>(ansi.size()));
    bytes.append('\0');
    return bytes;
}

// ------------------------------------------------------------------ checks

void TFrmDocumentInfo::SaveFailedCheck(const char* key, const char* text) {
    ShowInfo(GetText(QString::fromLatin1(key), QString::fromUtf8(text)));
    // Undoes what btnOkClick set at its start; with m_Saving left on, the next press would return
    // at once.
    btnOk->setEnabled(true);
    m_Saving = false;
    if (OnSaveEnded) OnSaveEnded(false);
}

bool TFrmDocumentInfo::SaveFirstChecksPass() {
    // A spin box at its minimum counts as not filled in. Beyond that, 10 to 50 weeks are accepted,
    // both ends included.
    const bool weeksTyped = SpinEdit1->value() != SpinEdit1->minimum();
    if (!weeksTyped || SpinEdit1->value() < 10 || SpinEdit1->value() > 50) {
        SaveFailedCheck("GestationalError", "孕周填写不正确！");
        return false;
    }
    // The setting chooses what is required: 2 needs an age from 0 to 99, 3 needs all three parts
    // of the birth date, and 1 takes all three or none. A missing configuration acts as 0 and
    // checks neither.
    const int birthdayInfo = m_ClientConfig ? m_ClientConfig->SetBirthdayInfo : 0;
    const bool ageTyped = edBirthday->value() != edBirthday->minimum();
    if (birthdayInfo == 2 && (!ageTyped || edBirthday->value() < 0 || edBirthday->value() > 99)) {
        SaveFailedCheck("AgeError", "年龄填写不正确！");
        return false;
    }
    // Counts the filled parts. Year and month without a day make 2, which both setting 1 and
    // setting 3 refuse; three blanks make 0, which setting 1 accepts.
    const int partsTyped = (edBirthY->text().isEmpty() ? 0 : 1) + (edBirthM->text().isEmpty() ? 0 : 1) +
                           (edBirthD->text().isEmpty() ? 0 : 1);
    if ((birthdayInfo == 3 && partsTyped != 3) || (birthdayInfo == 1 && partsTyped != 0 && partsTyped != 3)) {
        SaveFailedCheck("BirthdayError", "出生日期填写不正确！");
        return false;
    }
    return true;
}

bool TFrmDocumentInfo::SaveLastChecksPass() {
    // An id of "0" passes, because it marks a patient whose number is only requested later, in
    // SaveChecked.
    const QString pId = Text(m_BedDocument->CdsPatient(), "p_id");
    if (pId.isEmpty()) {
        SaveFailedCheck("PatientIDError", "孕妇号不正确！");
        return false;
    }
    if (pId == QLatin1String("1000")) {
        SaveFailedCheck("PatientIDError1000", "孕妇号不正确,请从档案管理界面修改");
        return false;
    }
    // Comes before any row is written, so a refused change of identity leaves the stored values as
    // they were.
    if (!m_CanAlterPatient && IsPatientInfoChanged()) {
        SaveFailedCheck("Cannot be modified", "孕妇历史信息只能被修改一次,不能再被修改！");
        return false;
    }
    return true;
}

void TFrmDocumentInfo::btnOkClick() {
    if (m_Saving || !m_BedDocument) return;
    m_Saving = true;
    btnOk->setEnabled(false);
    try {
        if (!SaveFirstChecksPass()) return;
        if (!edName->text().trimmed().isEmpty()) {
            if (SaveLastChecksPass()) SaveChecked();
            return;
        }
        // A name of blanks gets a second look (an input method may still be writing it).
        TBedDocument* doc = m_BedDocument;
        // The condition never comes true, so this wait is a plain delay of m_NameLookMs before the
        // name is read again.
        AwaitServer({}, m_NameLookMs, 0, [] { return false; }, [this, doc](bool) {
            // The editor may have been given another document during the wait, and the checks and
            // the save must not run on that one.
            if (m_BedDocument != doc) return;
            // The continuation has its own handler because the outer one no longer covers it once
            // btnOkClick has returned.
            try {
                if (edName->text().trimmed().isEmpty()) {
                    SaveFailedCheck("PatientNameError", "姓名填写不正确！");
                    return;
                }
                if (SaveLastChecksPass()) SaveChecked();
            } catch (const std::exception& e) {
                KV_LOG_ERROR(kSaveTag, "%s", e.what());
                SaveFailedCheck("SaveFailure", "保存失败");
            }
        });
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kSaveTag, "%s", e.what());
        SaveFailedCheck("SaveFailure", "保存失败");
    }
}

// ------------------------------------------------------------------ the rows

void TFrmDocumentInfo::SaveChecked() {
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    // Kept in a member because SaveEnded needs the answer after the wait, to decide whether a
    // change record is sent.
    m_IdentityChanged = IsPatientInfoChanged();
    // The move has to come before WriteRows, so that the typed values land in the new patient's
    // row and the old patient keeps the former identity. The last condition stops a repeated press
    // from moving the same record twice.
    if ((m_PatientTaken || m_Modifying) && m_IdentityChanged && !m_MovedToNewPatient) MoveToNewPatient();
    KV_LOG_INFO(kSaveTag, "TFrmDocumentInfo::btnOkClick DocumentInfo btnOk Click,DocID:%s,P_ID:%s",
                qPrintable(Text(document, "doc_id")), qPrintable(Text(patient, "p_id")));
    KV_LOG_TRACE(kSaveTag, "DocumentInfo btnOk Click,Name:%s", qPrintable(edName->text()));
    btnModify->setEnabled(true);
    btnOk->setEnabled(false);
    btnGet->setEnabled(false);
    WriteRows();

    // "0" stands for an id not yet given. A record just moved to a new patient has its patient id
    // set to "0" and so asks for one here.
    if (m_BedDocument->GetPId() == QLatin1String("0")) (void)RequestNewId(10);
    if (m_BedDocument->GetDocId() == QLatin1String("0")) (void)RequestNewId(11);
    if (!m_FoundPId.isEmpty()) m_BedDocument->SetPId(m_FoundPId);
    TBedDocument* doc = m_BedDocument;
    // Reads the rows anew at each call, so it sees ids that arrive during the wait.
    auto haveIds = [doc] {
        const QString pId = Text(doc->CdsPatient(), "p_id");
        const QString docId = Text(doc->CdsDocument(), "doc_id");
        return pId != QLatin1String("0") && docId != QLatin1String("0");
    };
    // Waits at most kIdPasses times m_IdPassMs. The wait's own result is ignored and the ids are
    // looked at once more at the end, so SaveWithIds goes by what the rows hold then.
    AwaitServer({}, kIdPasses * m_IdPassMs, m_IdPassMs, haveIds, [this, doc, haveIds](bool) {
        if (m_BedDocument != doc) return;
        try {
            SaveWithIds(haveIds());
        } catch (const std::exception& e) {
            KV_LOG_ERROR(kSaveTag, "%s", e.what());
            SaveFailedCheck("SaveFailure", "保存失败");
        }
    });
}

void TFrmDocumentInfo::WriteRows() {
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    EditRow(patient);
    EditRow(document);
    SetText(patient, "name", edName->text());
    SetText(document, "hospital_bed_no", DBEdit5->text());
    SetText(patient, "inpatient_id", edInpatient->text());
    SetText(patient, "outpatient_id", edOutpatient->text());
    SetText(document, "comment", edComment->text());
    SetText(patient, "phone", DBEdit3->text());
    // SaveEnded reads this mark back to decide whether the HIS is told that monitoring started.
    if (m_HisResult == 0) SetInteger(document, "IsHis", 1);

    const TDateTime now = NowDateTime();
    // Base is the day that gestation and age are counted from: the record's happen_time where it
    // has one, otherwise now. The patient's last_time follows only in the first case.
    TDateTime base = now;
    if (!IsNull(document, "happen_time")) {
        if (Text(document, "happen_time").isEmpty()) SetDateTime(document, "happen_time", now);
        (void)DateOf(document, "happen_time", base);
        SetDateTime(patient, "last_time", base);
    }

    const TDateTime lmp = SaveLastMenses(base, SpinEdit1->value(), ComboBox3->currentText());
    // Both rows can carry the date, and a row without the column is passed over. A stored value on
    // the same day is left alone, so saving without a new gestation does not rewrite it.
    for (TClientDataSet* row : {patient, document}) {
        if (!row->FindField(QStringLiteral("last_menses"))) continue;
        TDateTime stored = 0;
        if (!DateOf(row, "last_menses", stored) || !SameDay(stored, lmp)) SetDate(row, "last_menses", lmp);
    }

    // A patient with a HIS id keeps the stored birthday; for others it is worked out from what was
    // typed.
    if (IsNull(patient, "p_HIS_id")) {
        const int birthdayInfo = m_ClientConfig ? m_ClientConfig->SetBirthdayInfo : 0;
        // Stays the birth date when neither an age nor a birth date was typed.
        TDateTime born = base;
        if (birthdayInfo == 1 || birthdayInfo == 3) {
            if (!edBirthY->text().isEmpty())
                born = DateOfParts(edBirthY->text().toInt(), edBirthM->text().toInt(), edBirthD->text().toInt());
        } else if (edBirthday->value() != edBirthday->minimum()) {
            // An age of 29 gives the day 29 years before base, so month and day are those of base,
            // not of the real birthday.
            born = YearsBefore(base, edBirthday->value());
        }
        // For a patient taken over with a known birthday, only the year comes from the typed
        // values; the known month and day are put back.
        if (m_PatientTaken && m_PreBirthday.isValid())
            born = WithMonthAndDay(born, DateTimeFromQDateTime(m_PreBirthday));
        TDateTime stored = 0;
        if (!DateOf(patient, "birthday", stored) || !SameDay(stored, born)) SetDate(patient, "birthday", born);
    }

    // Both numbers share one field: 2 and 1 are stored as "2/1". An empty first box leaves the
    // stored text unchanged.
    if (!EditG->text().isEmpty()) SetText(document, "gp", EditG->text() + QLatin1Char('/') + EditP->text());
    if (!ComboBox5->currentText().isEmpty()) SetText(document, "controller", ComboBox5->currentText());
}

// The record leaves its patient, who gets the old identity back, for a new
// patient of the typed identity.
void TFrmDocumentInfo::MoveToNewPatient() {
    try {
        TClientDataSet* patient = m_BedDocument->CdsPatient();
        TClientDataSet* document = m_BedDocument->CdsDocument();
        const QString name = edName->text();
        const QString outpatient = edOutpatient->text();
        const QString inpatient = edInpatient->text();
        const QString phone = DBEdit3->text();
        // Has to be read before Append makes the new row current; the change record reports it as
        // the former patient id.
        m_PrePId = Text(patient, "p_id");
        EditRow(patient);
        SetText(patient, "name", m_PreName);
        SetText(patient, "outpatient_id", m_PreOutpatientId);
        SetText(patient, "inpatient_id", m_PreInpatientId);
        // The old patient loses this record, so a count of 3 becomes 2.
        SetInteger(patient, "max_times", Text(patient, "max_times").toInt() - 1);
        // Posted before Append, so the old patient's restored row and the new patient's row both
        // stand as changes in the table that SaveWithIds hands over.
        patient->Post();

        const TDateTime now = NowDateTime();
        patient->Append();
        SetText(patient, "p_id", QStringLiteral("0"));
        if (!name.isEmpty()) SetText(patient, "name", name);
        // Only a first value: the new row gets no HIS id here, so WriteRows sets its birthday from
        // the typed age or date.
        SetDate(patient, "birthday", now);
        if (!outpatient.isEmpty()) SetText(patient, "outpatient_id", outpatient);
        if (!inpatient.isEmpty()) SetText(patient, "inpatient_id", inpatient);
        SetInteger(patient, "max_times", 1);
        SetDateTime(patient, "create_time", now);
        SetDateTime(patient, "last_time", now);
        SetText(patient, "create_operator", m_SysUser ? m_SysUser->GetUserSysId() : QString());
        if (!phone.isEmpty()) SetText(patient, "phone", phone);
        patient->Post();
        // The "0" makes SaveChecked ask for a new patient id right after the rows are written.
        m_BedDocument->SetPId(QStringLiteral("0"));

        const QString comment = GetText(QStringLiteral("No:"), QStringLiteral("第")) + QStringLiteral("1") +
                                GetText(QStringLiteral("Times"), QStringLiteral("次"));
        EditRow(document);
        // This is the new patient's first record, so numbering starts again at 1, in the comment
        // too.
        SetText(document, "times", QStringLiteral("1"));
        SetText(document, "comment", comment);
        if (m_Origin == QLatin1String("DocManager"))
            SetInteger(document, "alter_times", Text(document, "alter_times").toInt() + 1);
        // WriteRows copies this box into the comment field afterwards; with the old text left in
        // it, the new comment would be overwritten.
        edComment->setText(comment);
        document->Post();
        // Set only after both rows are posted. It outlasts a refused save, so the next press
        // continues with the new patient.
        m_MovedToNewPatient = true;
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmDocumentInfo::MoveToNewPatient", "%s", e.what());
    }
}

// ------------------------------------------------------------------ hand-over and what follows

void TFrmDocumentInfo::SaveWithIds(bool haveIds) {
    if (!haveIds) {
        ShowInfo(GetText(QStringLiteral("SaveFailureCreateNo"), QStringLiteral("保存失败，无法生成编号")));
        btnOk->setEnabled(true);
        m_Saving = false;
        if (OnSaveEnded) OnSaveEnded(false);
        return;
    }
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    // Freshly added rows are put into edit state and posted once more. The flag is cleared so that
    // this happens only on the first save.
    if (m_RowsAdded) {
        EditRow(patient);
        EditRow(document);
        m_RowsAdded = false;
    }
    // The count starts from zero for each attempt and grows by one for each table taken: 2 when
    // both changed, 0 when neither did, which still ends as a successful save.
    m_BedDocument->ClearPendingSaves();
    // Both rows are posted before the change counts are read, so that edits still open in a row
    // are counted.
    PostRow(document);
    PostRow(patient);

    // Saved only when every changed table was handed over; the first refusal
    // keeps the rest for the next press.
    bool saved = true;
    if (document->ChangeCount() > 0) {
        KV_LOG_INFO(kSaveTag, "TFrmDocumentInfo::btnOkClick DocumentInfo btnOk Click SaveDocument,DocID:%s,P_ID:%s",
                    qPrintable(Text(document, "doc_id")), qPrintable(Text(document, "p_id")));
        // Without a handler the save counts as refused. The document goes first, and the patient
        // table is offered only once the document was taken.
        saved = OnSaveDataSet && OnSaveDataSet(11, document);
        if (saved) m_BedDocument->AddPendingSave();
    }
    if (saved && patient->ChangeCount() > 0) {
        KV_LOG_INFO(kSaveTag, "TFrmDocumentInfo::btnOkClick DocumentInfo btnOk Click SavePatient,P_ID:%s",
                    qPrintable(Text(patient, "p_id")));
        KV_LOG_TRACE(kSaveTag, "DocumentInfo btnOk Click SavePatient,Name:%s", qPrintable(Text(patient, "name")));
        saved = OnSaveDataSet && OnSaveDataSet(10, patient);
        if (saved) m_BedDocument->AddPendingSave();
    }
    if (!saved) {
        KV_LOG_WARN(kSaveTag, "record %s not saved: the opener did not take it", qPrintable(Text(document, "doc_id")));
        ShowInfo(GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败")));
        btnOk->setEnabled(true);
        m_Saving = false;
        if (OnSaveEnded) OnSaveEnded(false);
        return;
    }
    SaveEnded(true);
}

void TFrmDocumentInfo::SaveEnded(bool saved) {
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    // The change record is built from the edit boxes and the m_Pre values, so it goes out while
    // the editor is still open and before m_PatientTaken is cleared below.
    if ((m_PatientTaken || m_Modifying) && m_IdentityChanged) (void)SendPatientAlterInfo();
    if (Text(document, "IsHis") == QLatin1String("1") && !Text(document, "p_HIS_check_id").isEmpty())
        (void)SendHisMonitorStart();
    btnOk->setEnabled(true);
    Panel10->setEnabled(false);
    RefreshTitle();
    if (m_Origin == QLatin1String("Monitor") && m_StopAfterSave && OnStopMonitorBed)
        OnStopMonitorBed(ViewState(m_BedDocument).WindowSlot());
    (void)SendUnitState(0);
    // A patient who was replaced in this record has one record fewer, so the server is asked to
    // lower that patient's count.
    if (!m_ReplacedPId.isEmpty()) (void)SendDecreaseTimes(m_ReplacedPId);
    m_CdsHis->Close();
    // The same holds for the patient the editor was opened with, when the record ends up with
    // another one. The comparison needs the final p_id, so it stands after the hand-over.
    if (!m_ShownPId.isEmpty() && m_ShownPId != Text(patient, "p_id")) (void)SendDecreaseOpenedPatientTimes();
    m_PatientTaken = false;
    RefreshOpenArchives(Text(document, "doc_id"));
    // The listener hears of the result before the editor closes.
    if (OnSaveEnded) OnSaveEnded(saved);
    close();
    KV_LOG_DEBUG(kSaveTag, "leave TFrmDocumentInfo::btnOkClick");
}

// Has each open archive window fetch this one record again, patient and document, so its lists
// show the saved values.
void TFrmDocumentInfo::RefreshOpenArchives(const QString& docId) {
    for (QWidget* form : TClientFormRegistry::OpenForms(QStringLiteral("TFrmDocManager"), parentWidget())) {
        // The cast gives null for a form of another class, which is then passed over.
        auto* archive = qobject_cast<TFrmDocManager*>(form);
        if (!archive) continue;
        const QString condition = RecordNumberCondition(docId);
        (void)archive->SendPatientRequest(TDocSearchMode::RecordNumber, condition);  // logged when not sent
        (void)archive->SendDocumentRequest(TDocSearchMode::RecordNumber, condition);
        archive->SkipNextPatientSearch();
    }
}

// ------------------------------------------------------------------ change record and notices

bool TFrmDocumentInfo::SendPatientAlterInfo() {
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TPatientAlterInfo info;
    info.DocId = Text(m_BedDocument->CdsDocument(), "doc_id");
    info.PrePId = m_PrePId;
    info.AfterPId = Text(patient, "p_id");
    info.Name = m_PreName != edName->text();
    info.PreName = m_PreName;
    info.AfterName = edName->text();
    // An age box left at its minimum means no age was typed and is not reported as a change.
    info.Age = edBirthday->value() != edBirthday->minimum() && edBirthday->value() != m_PreAge;
    info.PreAge = QString::number(m_PreAge);
    info.AfterAge = edBirthday->text().trimmed();
    // Weeks and days are joined without a separator, so 38 and "3" give "383". m_PreGestation must
    // be put together the same way, or every save would report a changed gestation.
    info.AfterGestation = QString::number(SpinEdit1->value()) + ComboBox3->currentText();
    info.PreGestation = m_PreGestation;
    info.Gestation = info.PreGestation != info.AfterGestation;
    KV_LOG_INFO("TFrmDocumentInfo::SendPatientAlterInfo", "TFrmDocumentInfo::SendPatientAlterInfo DocID:%s,P_ID:%s",
                qPrintable(info.DocId), qPrintable(info.AfterPId));
    KV_LOG_TRACE("TFrmDocumentInfo::SendPatientAlterInfo", "TFrmDocumentInfo::SendPatientAlterInfo %s",
                 qPrintable(PatientAlterSummary(info)));
    return SendNotice(PatientAlterMessage(PatientAlterXml(info)));
}

bool TFrmDocumentInfo::SendDecreaseTimes(const QString& pId) { return SendNotice(Utf16Message({2, 2, 4}, pId)); }

bool TFrmDocumentInfo::SendDecreaseOpenedPatientTimes() { return SendDecreaseTimes(m_ShownPId); }

bool TFrmDocumentInfo::SendHisMonitorStart() {
    // Sends the check id as UTF-16 text behind 2, 20, 5. SaveEnded calls this only when that id is
    // not empty.
    return SendNotice(Utf16Message({2, 20, 5}, Text(m_BedDocument->CdsDocument(), "p_HIS_check_id")));
}

// A buffer of the message's length from the pool, given back after the send.
bool TFrmDocumentInfo::SendNotice(const QByteArray& bytes) {
    // The form's own pool is preferred and the global one is the fallback.
    TMemPool* pool = m_MemPool ? m_MemPool : GetGlobalMemPool();
    TMemNodeHandle node = TakeMemNode(pool, static_cast<std::int32_t>(bytes.size()));
    if (!node || !m_SocketClient) {
        // The log reads the first three bytes, so a notice must have at least its three head
        // bytes, as those built here do.
        KV_LOG_WARN("TFrmDocumentInfo", "notice %d/%d/%d not sent (%s)", bytes.at(0), bytes.at(1), bytes.at(2),
                    node ? "no link" : "no buffer");
        return false;
    }
    std::memcpy(node->buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Tells how much of the buffer is message; ReceiveServerData takes the length of incoming
    // messages from the same field.
    node->use_size = static_cast<std::int32_t>(bytes.size());
    if (m_SocketClient->Send(node.Get())) return true;
    KV_LOG_WARN("TFrmDocumentInfo", "notice %d/%d/%d not sent (no link)", bytes.at(0), bytes.at(1), bytes.at(2));
    return false;
}
