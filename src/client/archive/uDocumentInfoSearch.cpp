// Whose record it is: a new patient for a record without one, the record
// opened for changes, the search of stored patients and the taking of one
// into the record, and the record's outpatient doctor.
#include "uDocumentInfoSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uDataSetTableModel.h"
#include "uDocRequests.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoRows.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uSysUser.h"

using namespace docrows;

namespace {

constexpr char kSearchTag[] = "TFrmDocumentInfo";

// Search bounds go out as the bare day, such as 2024-03-05, without a time part.
QString SearchDateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

// Turns the ticked radio button into one search. The switch picks the kind, the column and the box
// to search in. The column stays null when there is no box to search, and that null is what later
// selects the plain list of newest patients. A Name search with an empty box ends there too, while
// a name made of blanks still counts as kind 7.
TEditorSearch EditorPatientSearch(TEditorSearchRadio radio, const TEditorSearchBoxes& boxes, TDateTime now) {
    TEditorSearch search;
    const char* column = nullptr;
    QString text;
    switch (radio) {
        case TEditorSearchRadio::Date:
            search.Kind = 2;
            // One day is added to the end so that the last chosen day is searched as well: from
            // 2024-03-01 to 2024-03-05 the bounds are 2024-03-01 and 2024-03-06. This search
            // returns at once with Send still true, because it needs nothing typed in the four
            // boxes.
            search.Criteria = LastTimeBetweenCondition(SearchDateText(boxes.Begin), SearchDateText(boxes.End.addDays(1)));
            return search;
        case TEditorSearchRadio::Phone:
            search.Kind = 10;
            column = "phone";
            text = boxes.Phone;
            break;
        case TEditorSearchRadio::OutPatient:
            search.Kind = 6;
            column = "outpatient_id";
            text = boxes.OutPatient;
            break;
        case TEditorSearchRadio::InPatient:
            search.Kind = 5;
            column = "inpatient_id";
            text = boxes.InPatient;
            break;
        case TEditorSearchRadio::Name:
            if (!boxes.Name.isEmpty()) {
                search.Kind = 7;
                column = "name";
                text = boxes.Name;
            }
            break;
        case TEditorSearchRadio::None:
            break;
    }
    if (!column) {
        search.Criteria = QStringLiteral("order by last_time desc limit 100");
        return search;
    }
    search.Send = !(boxes.Name.trimmed().isEmpty() && boxes.OutPatient.trimmed().isEmpty() &&
                    boxes.InPatient.trimmed().isEmpty() && boxes.Phone.trimmed().isEmpty());
    // A TDateTime counts days, so subtracting 365 goes back that many days and keeps the time of
    // day: 2023-06-10 10:00 becomes 2022-06-10 10:00. The typed text is trimmed here, so the
    // condition does not depend on the caller having tidied the boxes.
    search.Criteria = ContainsCondition(QString::fromLatin1(column), text.trimmed()) +
                      QStringLiteral(" and create_time > ") + QuotedValue(DateTimeToText(now - 365));
    return search;
}

// Ties the buttons and the result grid to their handlers. Call it once, after the widgets exist,
// since a second call would make each click run its handler twice. The two get buttons share one
// handler, and a double-click in the grid has its own, which differs from Button2 in asking no
// question.
void TFrmDocumentInfo::ConnectPatientButtons() {
    connect(btnNew, &QPushButton::clicked, this, &TFrmDocumentInfo::btnNewClick);
    connect(btnModify, &QPushButton::clicked, this, &TFrmDocumentInfo::btnModifyClick);
    connect(btnGet, &QPushButton::clicked, this, &TFrmDocumentInfo::btnGetClick);
    connect(btnLocalInfoHIS, &QPushButton::clicked, this, &TFrmDocumentInfo::btnGetClick);
    connect(btnSearch, &QPushButton::clicked, this, &TFrmDocumentInfo::btnSearchClick);
    connect(Button1, &QPushButton::clicked, this, &TFrmDocumentInfo::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmDocumentInfo::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFrmDocumentInfo::Button3Click);
    connect(GrdSearch, &QTableView::doubleClicked, this, &TFrmDocumentInfo::DBGridDbClick);
    connect(Button5, &QPushButton::clicked, this, &TFrmDocumentInfo::Button5Click);
    connect(btnOk, &QPushButton::clicked, this, &TFrmDocumentInfo::btnOkClick);
}

// ------------------------------------------------------------------ new patient, changes

void TFrmDocumentInfo::btnNewClick() {
    // Starts a new patient for the record on this bed. The patient row is added first, then a
    // document row is appended or the present one is opened for editing, and at the end the input
    // fields are emptied. The buttons are switched before the checks, so they change even when one
    // of the checks below ends the method early.
    btnNew->setEnabled(false);
    btnModify->setEnabled(false);
    btnGet->setEnabled(false);
    btnOk->setEnabled(true);
    if (!m_BedDocument) return;
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    if (!patient->Active()) return;
    Panel10->setEnabled(true);
    PageControl1->setCurrentIndex(0);
    const bool hasDocument = HasRow(document);
    // A p_id of 1000 marks a record that has no patient yet. With any other value the panel is
    // only opened for editing and no rows are added.
    if (hasDocument && Text(document, "p_id") != QLatin1String("1000")) return;  // filed already
    if (!document->Active()) return;  // nothing to file the patient in

    // Set after the last check and before the first Append, so it is already true if one of the
    // following steps throws.
    m_RowsAdded = true;
    const TDateTime now = NowDateTime();
    const QString user = m_SysUser ? m_SysUser->GetUserSysId() : QString();
    patient->Append();
    SetText(patient, "p_id", QStringLiteral("0"));
    SetDateTime(patient, "create_time", now);
    SetDateTime(patient, "last_time", now);
    // Birthday and last_menses start at today as fill-in values, so neither is empty. The matching
    // input fields are put back to their minimum below and do not show these dates.
    SetDate(patient, "birthday", now);
    SetDate(patient, "last_menses", now);
    SetInteger(patient, "max_times", 1);
    SetText(patient, "create_operator", user);
    patient->Post();
    m_BedDocument->SetPId(QStringLiteral("0"));
    if (hasDocument) {
        // A row that is already there keeps its number, time and bed. Only its comment is cleared
        // below.
        EditRow(document);
    } else {
        document->Append();
        SetText(document, "doc_id", QStringLiteral("0"));
        SetText(document, "p_id", QStringLiteral("0"));
        // Matches the max_times of 1 given to the new patient: this is the patient's first record.
        SetText(document, "times", QStringLiteral("1"));
        SetText(document, "operator_id", user);
        // The record's time comes from the bed document's StartTime, not from the moment the
        // patient is entered, which goes into create_time and last_time.
        SetDateTime(document, "happen_time", m_BedDocument->StartTime());
        SetText(document, "deleted", QStringLiteral("0"));
        SetInteger(document, "bed_no", m_BedDocument->BedNo());
        if (m_ClientConfig) SetText(document, "hospital_bed_no", m_ClientConfig->GetHospitalBedNo(m_BedDocument->BedNo()));
    }
    SetText(document, "comment", QString());
    PostRow(document);

    edBirthday->setValue(edBirthday->minimum());  // a birthday of today is no age
    // The fields are emptied directly because RefreshDocInfoUI is not called here; otherwise the
    // name and numbers shown for an earlier patient would stay in them.
    edName->clear();
    edInpatient->clear();
    edOutpatient->clear();
    SpinEdit1->setValue(SpinEdit1->minimum());
    ComboBox3->setCurrentIndex(0);
    // A patient typed in anew was not taken from the search; UseSearchedPatient sets this flag to
    // true.
    m_PatientTaken = false;
}

void TFrmDocumentInfo::btnModifyClick() {
    try {
        TClientDataSet* document = m_BedDocument ? m_BedDocument->CdsDocument() : nullptr;
        // Only a record opened from DocManager with a stored alter_times is limited. With 0 the
        // patient may still be changed, with 1 no longer. Text that is not a number converts to 0
        // and so allows the change.
        if (m_Origin == QLatin1String("DocManager") && !IsNull(document, "alter_times"))
            m_CanAlterPatient = Text(document, "alter_times").toInt() <= 0;
        else
            m_CanAlterPatient = true;
        btnModify->setEnabled(false);
        Panel10->setEnabled(true);
        m_Modifying = true;
        // What the HIS gave stays as it came.
        if (Text(document, "IsHis") == QLatin1String("1"))
            LockFields({edName, edBirthday, edInpatient, edOutpatient, DBEdit3});
    } catch (const std::exception& e) {
        // A failure is only logged, and whatever was enabled before it stays enabled.
        KV_LOG_WARN(kSearchTag, "TFrmDocumentInfo::btnModifyClick: %s", e.what());
    }
}

// ------------------------------------------------------------------ search

void TFrmDocumentInfo::btnGetClick() {
    KV_LOG_DEBUG(kSearchTag, "enter TFrmDocumentInfo::btnGetClick");
    if (!m_BedDocument) return;
    if (CheckBoxHis->isChecked()) {
        // The question comes before any caption or page is changed, so every answer except Ok
        // leaves the editor as it was. Cancel is the default button, and a record still under 1000
        // is not asked about.
        if (Text(m_BedDocument->CdsPatient(), "p_id") != QLatin1String("1000") &&
            ShowMessageBox(this, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                           GetText(QStringLiteral("IsContinueWithPatientInformationAlreadyExists"),
                                   QStringLiteral("已存在病人信息，是否继续进行获取")),
                           QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                           QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        const QString his = m_ClientConfig ? m_ClientConfig->HisName : QString();
        Button2->setText(GetText(QStringLiteral("In"), QStringLiteral("从")) + his +
                         GetText(QStringLiteral("Get"), QStringLiteral("获取")));
        Button3->setText(GetText(QStringLiteral("CancelGetHisDocument"), QStringLiteral("取消获取")));
    }
    // Runs after the HIS part, so with both boxes ticked these captions win. That agrees with
    // Button2Click, which also tests CheckBoxAdd first.
    if (CheckBoxAdd->isChecked()) {
        btnNew->setEnabled(false);
        btnGet->setEnabled(true);
        btnOk->setEnabled(true);
        Button2->setText(GetText(QStringLiteral("UseDocument"), QStringLiteral("调入档案")));
        Button3->setText(GetText(QStringLiteral("CancelUseDocument"), QStringLiteral("取消调档")));
    }
    pnlSearch->setVisible(true);
    btnSearch->setVisible(true);
    Button1->setVisible(true);
    PageControl1->setCurrentIndex(1);
    DBEdit2->setAlignment(Qt::AlignLeft);
    (void)RequestTable(10, m_BedDocument->GetPId().toInt());
    (void)RequestTable(11, m_BedDocument->GetDocId().toInt());
    // The search runs at once with whatever the boxes already hold. If a box search is ticked and
    // all four are blank, nothing is sent and the page simply waits for input.
    btnSearchClick();
    KV_LOG_DEBUG(kSearchTag, "leave TFrmDocumentInfo::btnGetClick");
}

// Reads the radio buttons and boxes, lets EditorPatientSearch work out the search and sends it.
// With no button ticked the radio stays None, which lists the newest patients.
void TFrmDocumentInfo::btnSearchClick() {
    TEditorSearchRadio radio = TEditorSearchRadio::None;
    if (rdDate->isChecked())
        radio = TEditorSearchRadio::Date;
    else if (rdPhone->isChecked())
        radio = TEditorSearchRadio::Phone;
    else if (rdOutPID->isChecked())
        radio = TEditorSearchRadio::OutPatient;
    else if (rdInPID->isChecked())
        radio = TEditorSearchRadio::InPatient;
    else if (rdName->isChecked())
        radio = TEditorSearchRadio::Name;
    const TEditorSearchBoxes boxes{dtBegin->date(),         dtEnd->date(),          edSearchName->text(),
                                   edSearchOutPID->text(), edSearchInPID->text(), edSearchPhone->text()};
    const TEditorSearch search = EditorPatientSearch(radio, boxes, NowDateTime());
    // Kinds 2 and 8 use no typed text, so the boxes are left alone for them. For the others this
    // only makes the boxes show the text that was searched, as the criteria were trimmed on their
    // own. It happens before the Send test, so boxes holding only blanks become empty even when
    // nothing goes out.
    if (search.Kind != 2 && search.Kind != 8)
        for (QLineEdit* box : {edSearchPhone, edSearchOutPID, edSearchInPID, edSearchName})
            box->setText(box->text().trimmed());
    if (!search.Send) return;
    (void)SearchePatient(search.Kind, search.Criteria);  // logged when not sent
}

// Empties the four text boxes but keeps the dates and the ticked radio button. The name box takes
// the focus only when it is visible and enabled.
void TFrmDocumentInfo::Button1Click() {
    for (QLineEdit* box : {edSearchName, edSearchOutPID, edSearchInPID, edSearchPhone}) box->clear();
    if (edSearchName->isVisible() && edSearchName->isEnabled()) edSearchName->setFocus();
}

// Leaves the search without taking a patient. RefreshDocInfoUI fills the fields from the current
// rows again, which replaces anything typed into them but not stored in a row.
void TFrmDocumentInfo::Button3Click() {
    btnNew->setEnabled(true);
    btnOk->setEnabled(false);
    PageControl1->setCurrentIndex(0);
    RefreshDocInfoUI();
}

// ------------------------------------------------------------------ taking a searched patient

void TFrmDocumentInfo::Button2Click() {
    if (!HasRow(m_CdsSearchPatient.get()) || !m_BedDocument) return;
    if (!CheckBoxAdd->isChecked()) {
        TakeSearchedPatientForHis();  // does nothing unless the HIS source is ticked
        return;
    }
    // Ok must be chosen on purpose, since Cancel is the default and closing the box counts as a
    // refusal. The patient's name in the text lets the user check the selected line.
    if (ShowMessageBox(this, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                       GetText(QStringLiteral("SureToImport"), QStringLiteral("是否确定调入档案：")) +
                           Text(m_CdsSearchPatient.get(), "name"),
                       QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    TakeSearchedRow();
}

// Does what Button2Click does but without the question: the double-click itself counts as the
// confirmation.
void TFrmDocumentInfo::DBGridDbClick() {
    if (!HasRow(m_CdsSearchPatient.get()) || !m_BedDocument) return;
    if (!CheckBoxAdd->isChecked()) {
        TakeSearchedPatientForHis();  // does nothing unless the HIS source is ticked
        return;
    }
    TakeSearchedRow();
}

// Chooses by the state of the document row: none yet means a new record under the searched
// patient, a row under 1000 is given that patient, and a row with another patient is refused with
// a message. Callers must have checked that m_BedDocument is set and a search row is selected,
// because the bed document is used here without a test.
void TFrmDocumentInfo::TakeSearchedRow() {
    TClientDataSet* document = m_BedDocument->CdsDocument();
    if (!HasRow(document))
        ImportIntoNewRecord();
    else if (Text(document, "p_id") == QLatin1String("1000"))
        UseSearchedPatient();
    else
        ShowInfo(GetText(QStringLiteral("DocumentExists"), QStringLiteral("档案已经存在")));
}

// Runs the given step once both the patient and the document table are open again. Callers must
// close the table they request beforehand; a table left open would count as answered and the step
// would work on the old rows. The wait lasts at most kImportPasses passes of m_ImportPassMs each.
void TFrmDocumentInfo::AwaitPatientTable(std::function<void()> then) {
    TBedDocument* doc = m_BedDocument;
    AwaitServer(
        {}, kImportPasses * m_ImportPassMs, m_ImportPassMs,
        [this, doc] { return m_BedDocument == doc && doc->CdsPatient()->Active() && doc->CdsDocument()->Active(); },
        [this, doc, then = std::move(then)](bool answered) {
            if (!answered || m_BedDocument != doc) return;  // ends without a word
            // The step runs later, outside the click handler that asked for it, so an exception
            // has to be caught here. Changes the step made before throwing are not undone.
            try {
                then();
            } catch (const std::exception& e) {
                KV_LOG_WARN(kSearchTag, "the searched patient was not taken in: %s", e.what());
            }
        });
}

// A record without document row gets a new one under the searched patient.
void TFrmDocumentInfo::ImportIntoNewRecord() {
    btnGet->setEnabled(false);
    // The needed values are copied out of the search row now, because the step below runs only
    // after the server's answer and the search table may hold other rows by then.
    TClientDataSet* found = m_CdsSearchPatient.get();
    const QString pId = Text(found, "p_id");
    const QString gp = Text(found, "gp");
    const QString hospitalBed = Text(found, "hospital_bed_no");
    // Both tables are closed before the requests so that AwaitPatientTable waits for fresh rows.
    m_BedDocument->CdsPatient()->Close();
    m_BedDocument->CdsDocument()->Close();
    (void)RequestTable(11, 0);
    (void)RequestTable(10, pId.toInt());
    AwaitPatientTable([this, pId, gp, hospitalBed] {
        TClientDataSet* patient = m_BedDocument->CdsPatient();
        TClientDataSet* document = m_BedDocument->CdsDocument();
        if (!HasRow(patient)) return;
        const TDateTime now = NowDateTime();
        // The new record is one more than the patient's count so far: max_times 2 gives 3, which
        // goes into the patient, into the document's times and into the comment. A count that is
        // not a number converts to 0 and gives 1.
        const int times = Text(patient, "max_times").toInt() + 1;
        EditRow(patient);
        SetInteger(patient, "max_times", times);
        // A patient without last_menses gets the same moment as happen_time below, so the
        // gestation worked out from their difference is 0 days.
        if (Text(patient, "last_menses").isEmpty()) SetDateTime(patient, "last_menses", now);
        patient->Post();
        document->Append();
        SetText(document, "doc_id", QStringLiteral("0"));
        SetText(document, "p_id", Text(patient, "p_id"));
        SetInteger(document, "times", times);
        SetDateTime(document, "happen_time", now);
        // These two values come from the search row, not from the patient row just fetched.
        SetText(document, "gp", gp);
        SetText(document, "hospital_bed_no", hospitalBed);
        SetText(document, "operator_id", m_SysUser ? m_SysUser->GetUserSysId() : QString());
        SetText(document, "comment", GetText(QStringLiteral("TimesA"), QStringLiteral("第")) + QString::number(times) +
                                         GetText(QStringLiteral("TimesB"), QStringLiteral("次")));
        SetText(document, "deleted", QStringLiteral("0"));
        SetInteger(document, "bed_no", m_BedDocument->BedNo());
        document->Post();
        // Follows the two posts, so the bed document takes the new patient's id only when both
        // rows are complete. The reload and the refresh of the fields then work on finished rows.
        m_BedDocument->SetPId(Text(patient, "p_id"));
        dsPatient->Load(patient);
        dsDocument->Load(document);
        RefreshDocInfoUI();
        m_RowsAdded = true;
        Panel10->setEnabled(true);
        PageControl1->setCurrentIndex(0);
    });
}

// Gives the record that is already there to the searched patient. Unlike ImportIntoNewRecord it
// keeps the document table open and fetches only the patient, so the document's doc_id and
// happen_time stay as they are.
void TFrmDocumentInfo::UseSearchedPatient() {
    if (!HasRow(m_CdsSearchPatient.get()) || !m_BedDocument) return;
    TClientDataSet* found = m_CdsSearchPatient.get();
    const QString pId = Text(found, "p_id");
    const QString gp = Text(found, "gp");
    const QString hospitalBed = Text(found, "hospital_bed_no");
    // While the answer is awaited the record counts as having no patient. The taken id replaces
    // this at the end, and if no patient arrives the value stays 1000.
    m_BedDocument->SetPId(QStringLiteral("1000"));
    m_BedDocument->CdsPatient()->Close();
    (void)RequestTable(10, pId.toInt());
    AwaitPatientTable([this, gp, hospitalBed] {
        TClientDataSet* patient = m_BedDocument->CdsPatient();
        TClientDataSet* document = m_BedDocument->CdsDocument();
        if (!HasRow(patient) || !HasRow(document)) return;
        // The identity values are kept as they were fetched, before the panel lets the user edit
        // them. A birthday that cannot be read is kept as an empty QDateTime.
        m_PreName = Text(patient, "name");
        m_PreOutpatientId = Text(patient, "outpatient_id");
        m_PreInpatientId = Text(patient, "inpatient_id");
        TDateTime born = 0;
        m_PreBirthday = DateOf(patient, "birthday", born) ? DateTimeToQDateTime(born) : QDateTime();
        const int times = Text(patient, "max_times").toInt() + 1;
        EditRow(patient);
        SetInteger(patient, "max_times", times);
        patient->Post();
        // Read once after the post and used for both the document row and the bed document, so the
        // two name the same patient.
        const QString taken = Text(patient, "p_id");
        EditRow(document);
        SetText(document, "p_id", taken);
        SetInteger(document, "times", times);
        SetText(document, "gp", gp);
        SetText(document, "operator_id", m_SysUser ? m_SysUser->GetUserSysId() : QString());
        SetText(document, "comment", GetText(QStringLiteral("No:"), QStringLiteral("第")) + QString::number(times) +
                                         GetText(QStringLiteral("Times"), QStringLiteral("次")));
        SetText(document, "hospital_bed_no", hospitalBed);
        SetText(document, "deleted", QStringLiteral("0"));
        document->Post();
        m_BedDocument->SetPId(taken);
        dsPatient->Load(patient);
        dsDocument->Load(document);
        RefreshDocInfoUI();
        m_RowsAdded = true;
        Panel10->setEnabled(true);
        // Reached only when both rows were found and posted; an early return or an exception
        // leaves the flag as it was.
        m_PatientTaken = true;
        PageControl1->setCurrentIndex(0);
    });
}

// ------------------------------------------------------------------ doctor

void TFrmDocumentInfo::Button5Click() {
    if (!m_BedDocument) return;
    if (!HasRow(m_BedDocument->CdsPatient())) {
        ShowInfo(GetText(QStringLiteral("PleaseCreateDocument"), QStringLiteral("请先建立档案.")));
        return;
    }
    // The position in the list is also the position in m_DoctorIds, so both must be filled in the
    // same order. Nothing chosen gives -1 and ends the method.
    const int chosen = ComboBoxDoctor->currentIndex();
    TClientDataSet* dispatch = m_BedDocument->CdsDispatch();
    if (chosen < 0 || chosen >= static_cast<int>(m_DoctorIds.size()) || !dispatch->Active()) return;
    const QString docId = m_BedDocument->GetDocId();
    const std::int32_t doctor = m_DoctorIds[static_cast<size_t>(chosen)];
    // Folds earlier edits into the data, so that ChangeCount below counts only what this click
    // changes. Choosing the doctor already stored then gives 0 and nothing is sent.
    dispatch->MergeChangeLog();
    const bool same = HasRow(dispatch) && Text(dispatch, "doc_id") == docId &&
                      Text(dispatch, "doctorid") == QString::number(doctor);
    if (!same) {
        // The table is used as a single row: an empty one gets its first row, otherwise the
        // current row is overwritten.
        if (dispatch->IsEmpty())
            dispatch->Append();
        else
            dispatch->Edit();
        SetText(dispatch, "doc_id", docId);
        SetInteger(dispatch, "doctorid", doctor);
        dispatch->Post();
    }
    m_BedDocument->ClearPendingSaves();
    if (dispatch->ChangeCount() == 0) return;
    // A pending save is counted only when the handler accepted the row. A missing handler is
    // reported like a failed save.
    if (OnSaveDataSet && OnSaveDataSet(38, dispatch))
        m_BedDocument->AddPendingSave();
    else
        ShowInfo(GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败")));
    // toInt returns 0 for text that is no number, and 0 is also the id of a new record, so the
    // flag is needed to tell them apart. After a failed save the table is requested as well.
    bool isNumber = false;
    const std::int32_t key = docId.toInt(&isNumber);
    if (!isNumber) {
        KV_LOG_ERROR(kSearchTag, "TFrmDocumentInfo::Button5Click: the record's id %s is not a number", qPrintable(docId));
        return;
    }
    (void)RequestTable(38, key);
}
