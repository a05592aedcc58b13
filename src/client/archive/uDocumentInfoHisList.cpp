// The editor's queue list of the hospital system (the patients the HIS queued
// for examination, kept by the server) and the local input (a patient stored
// here taken into a HIS record); both end in the find-or-new-patient step.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <execinfo.h>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoHisFields.h"
#include "uLog.h"
#include "uMessageBoxService.h"

namespace {

constexpr char kTakeTag[] = "TFrmDocumentInfo::btnInputHisInfoClick";
constexpr char kLocalTag[] = "TFrmDocumentInfo::InputLocalHisInfo";
// Sets the field order of the list set and the column order of the grid, and has to match the four
// widths in BuildHisControls. The "margin" field is never filled and only gives a narrow empty
// column.
const char* const kListFields[] = {"margin", "queueNo", "name", "id"};

QString ListRowText(TClientDataSet* set, const char* name) {
    if (!set || !set->Active() || set->IsEmpty()) return {};
    TField* field = set->FindField(QString::fromLatin1(name));
    return field ? field->AsString() : QString();
}

// The current call stack at ERROR, one line an entry.
void LogStack(const char* tag) {
    void* frames[48];
    const int count = backtrace(frames, 48);
    char** lines = backtrace_symbols(frames, count);
    // backtrace_symbols returns null when it cannot allocate, in which case nothing is logged.
    for (int n = 0; lines && n < count; ++n) KV_LOG_ERROR(tag, "%s", lines[n]);
    // The array and its strings are one allocation, so a single free releases them all.
    free(lines);
}

}  // namespace

// Creates the queue grid with its data set and buttons on TabSheet9 and connects the HIS controls.
// The data set and the model must exist before InitHisListGrid runs, as it fills the one and loads
// it into the other.
void TFrmDocumentInfo::BuildHisControls() {
    m_CdsHisList = std::make_unique<TClientDataSet>();
    m_CdsHisList->SetName(QStringLiteral("m_CdsHisList"));
    GrdHisList->setVisible(false);
    strGridHisInfoList = new QTableView(TabSheet9);
    strGridHisInfoList->setObjectName(QStringLiteral("strGridHisInfoList"));
    strGridHisInfoList->setSelectionBehavior(QAbstractItemView::SelectRows);
    strGridHisInfoList->setSelectionMode(QAbstractItemView::SingleSelection);
    strGridHisInfoList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The headings are shown as the first data row instead, which InitHisListGrid writes.
    strGridHisInfoList->horizontalHeader()->setVisible(false);
    const int widths[] = {10, 96, 128, 256};
    std::vector<TDataSetTableModel::TColumn> columns;
    for (int n = 0; n < 4; ++n) columns.push_back({QString::fromLatin1(kListFields[n]), QString(), true, widths[n]});
    DsHisList = new TDataSetTableModel(columns, strGridHisInfoList);
    DsHisList->SetReadOnly(true);
    strGridHisInfoList->setModel(DsHisList);
    DsHisList->BindView(strGridHisInfoList);
    btnInputHisInfo = new QPushButton(QStringLiteral("调入信息"), TabSheet9);
    btnInputHisInfo->setObjectName(QStringLiteral("btnInputHisInfo"));
    btnCancelInputHISInfo = new QPushButton(QStringLiteral("取消调入"), TabSheet9);
    btnCancelInputHISInfo->setObjectName(QStringLiteral("btnCancelInputHISInfo"));
    if (auto* page = qobject_cast<QVBoxLayout*>(TabSheet9->layout())) {
        page->insertWidget(0, strGridHisInfoList);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(btnInputHisInfo);
        buttons->addWidget(btnCancelInputHISInfo);
        page->addLayout(buttons);
    }
    InitHisListGrid();
    connect(ButtonHis, &QPushButton::clicked, this, &TFrmDocumentInfo::ButtonHisClick);
    // Return in the key box starts the same query as the button, which also suits a scanner that
    // ends its input with Return.
    connect(EditCheckID, &QLineEdit::returnPressed, this, &TFrmDocumentInfo::ButtonHisClick);
    // toggled also fires for setChecked in code, so the mode handlers run for changes the program
    // makes as well as for clicks.
    connect(CheckBoxHis, &QCheckBox::toggled, this, &TFrmDocumentInfo::CheckBoxHisClick);
    connect(CheckBoxAdd, &QCheckBox::toggled, this, &TFrmDocumentInfo::CheckBoxAddClick);
    connect(cbBoxHIS, &QComboBox::currentIndexChanged, this, &TFrmDocumentInfo::cbBoxHISChange);
    connect(btnInputHisInfo, &QPushButton::clicked, this, &TFrmDocumentInfo::btnInputHisInfoClick);
    connect(strGridHisInfoList, &QTableView::doubleClicked, this, &TFrmDocumentInfo::btnInputHisInfoClick);
    connect(btnCancelInputHISInfo, &QPushButton::clicked, this, &TFrmDocumentInfo::btnCancelInputHISInfoClick);
    connect(btnInputLinfo, &QPushButton::clicked, this, &TFrmDocumentInfo::btnInputLinfoClick);
}

void TFrmDocumentInfo::ShowHisQueueList() {
    PageControl1->setCurrentIndex(2);
    // Empties the grid down to its headings before the request, so an old list is not on show
    // while the new one is on its way.
    InitHisListGrid();
    (void)RequestHisQueueList();
}

// Rebuilds the list set with nothing but the heading row. Because that row is an ordinary data
// row, patients start at grid row 1, and grid row n belongs to m_HisList[n - 1]; DecodeHisList and
// btnInputHisInfoClick both depend on this.
void TFrmDocumentInfo::InitHisListGrid() {
    m_CdsHisList->Close();
    // The definitions are added anew on each call, so the previous ones have to go first or every
    // field would be defined twice.
    m_CdsHisList->FieldDefs().Clear();
    for (const char* name : kListFields) m_CdsHisList->FieldDefs().Add(QString::fromLatin1(name), ftString, 256);
    m_CdsHisList->CreateDataSet();
    m_CdsHisList->Append();
    m_CdsHisList->FieldByName(QStringLiteral("queueNo"))
        ->SetAsString(GetText(QStringLiteral("HisPatientListNum"), QStringLiteral("排队号")));
    m_CdsHisList->FieldByName(QStringLiteral("name"))->SetAsString(GetText(QStringLiteral("HisName"), QStringLiteral("姓名")));
    m_CdsHisList->FieldByName(QStringLiteral("id"))
        ->SetAsString(GetText(QStringLiteral("HisRetCheckID"), QStringLiteral("检查单号")));
    m_CdsHisList->Post();
    DsHisList->Load(m_CdsHisList.get());
    // The heading row is selected, so no patient is chosen in advance; an import without a further
    // click is refused.
    strGridHisInfoList->selectRow(0);
}

bool TFrmDocumentInfo::RequestHisQueueList() {
    QByteArray bytes;
    // The bytes 2, 20, 4 ask for the list; unlike the patient query no kind or key follows. The
    // answer reaches ReceiveHisData with 4 as its third byte.
    bytes.append(char(2)).append(char(20)).append(char(4));
    return SendRequest(bytes);
}

void TFrmDocumentInfo::DecodeHisList() {
    std::vector<THisMembers> list;
    // Parsed into a local list first, so after a bad answer m_HisList and the grid still belong
    // together.
    if (!ParseHisList(m_HisListText, list)) {
        KV_LOG_WARN("TFrmDocumentInfo", "HIS queue list does not parse: the grid stays");
        return;
    }
    m_HisList = std::move(list);
    InitHisListGrid();
    // One row for each element, in list order and even when members are missing, because the grid
    // row is later turned back into a list index.
    for (const THisMembers& element : m_HisList) {
        const auto member = [&element](const char* key) {
            const auto found = element.find(QString::fromLatin1(key));
            return found == element.end() ? QString() : found->second;
        };
        m_CdsHisList->Append();
        // Cut to 10 characters for the grid only; the element in m_HisList keeps the full text.
        m_CdsHisList->FieldByName(QStringLiteral("queueNo"))->SetAsString(member("queueNo").left(10));
        m_CdsHisList->FieldByName(QStringLiteral("name"))->SetAsString(member("name"));
        m_CdsHisList->FieldByName(QStringLiteral("id"))->SetAsString(member("id"));
        m_CdsHisList->Post();
    }
    DsHisList->Load(m_CdsHisList.get());
    strGridHisInfoList->selectRow(0);
    KV_LOG_INFO("TFrmDocumentInfo", "HIS queue list of %zu patients", m_HisList.size());
}

// Takes the chosen queue patient into the HIS fields, sends the stored-patient search and leaves
// the rest to FindOrNewPatient, whose callback ends the input. The method returns while the search
// is still running.
void TFrmDocumentInfo::btnInputHisInfoClick() {
    // The button and a double click both lead here, so a second request during a running search is
    // dropped.
    if (m_HisFindWaiting || !m_BedDocument) return;
    KV_LOG_INFO(kTakeTag, "IntputHisInfoClick,%s", "Debug");
    try {
        // The list is also emptied at the end of each import, so a further one needs a newly
        // fetched list.
        if (m_HisList.empty()) {
            ShowInfo(GetText(QStringLiteral("CanNotInputInfoWithEmptyGrid"),
                             QStringLiteral("表中没有信息，不能进行导入")));
            KV_LOG_INFO(kTakeTag, "ListSize<1,%s", "Debug");
            return;
        }
        const QModelIndex current = strGridHisInfoList->currentIndex();
        const int row = current.isValid() ? current.row() : 0;
        // Row 0 holds the headings and no selection counts as row 0 too, so both are refused. With
        // 5 patients the rows 1 to 5 are accepted.
        if (row <= 0 || row > int(m_HisList.size())) {
            ShowInfo(GetText(QStringLiteral("CanNotInputInfoWithoutChooseInfo"),
                             QStringLiteral("没有正确信息，不能进行导入")));
            KV_LOG_INFO(kTakeTag, "ListSize<1,%s", "Debug");
            return;
        }
        ClearHisFields();
        KV_LOG_INFO(kTakeTag, "ListInputBegin,%s", "Debug");
        // Minus one for the heading row: grid row 1 is element 0.
        const THisMembers& element = m_HisList[row - 1];
        const auto take = [&element](const char* key, QString& member) {
            const auto found = element.find(QString::fromLatin1(key));
            if (found != element.end()) member = found->second;
        };
        take("id", m_HisCheckId);
        take("outpatientCode", m_HisOutpatientCode);
        take("inpatientCode", m_HisInpatientCode);
        take("sickbedCode", m_HisWardBed);
        take("name", m_HisName);
        const auto birthday = element.find(QStringLiteral("birthday"));
        const bool hasBirthday = birthday != element.end();
        // A birthday that is present but empty becomes 1899-12-30, day zero of TDateTime, and is
        // written as such. An absent one leaves the member empty, and the merge then does not
        // touch the stored birthday.
        if (hasBirthday)
            m_HisBirthday = birthday->second.isEmpty() ? QStringLiteral("1899-12-30") : HisBirthdayText(birthday->second, false);
        take("gp", m_HisGp);
        take("gestationalAge", m_HisGestationalAge);
        take("phone", m_HisPhone);
        take("socialId", m_HisSocialId);
        // Copied into the callback, so the closing message names this patient whatever m_HisName
        // holds by then.
        const QByteArray name = m_HisName.toUtf8();
        KV_LOG_TRACE(kTakeTag, "ListInputEnd,Name:%s", name.constData());
        (void)SendHisPatientSearch();
        KV_LOG_TRACE(kTakeTag, "DecodeFinish,FindOrNewPatientInit,Name:%s", name.constData());
        FindOrNewPatient(
            [this, name] {
                KV_LOG_TRACE(kTakeTag, "FindOrNewPatientEnd,Name:%s", name.constData());
                // Runs after the search has been answered or has timed out, and after any merge,
                // so the page changes back only when the rows are final.
                EndListInput();
                m_HisList.clear();
                std::vector<THisMembers> again;
                // The second parse serves the log alone; its result is thrown away.
                if (ParseHisList(m_HisListText, again))
                    KV_LOG_INFO(kTakeTag, "ReadHisJsonSucceed,%s", "Debug");
                else
                    KV_LOG_INFO(kTakeTag, "ReadHisJsonFail,%zu characters", size_t(m_HisListText.size()));
            },
            hasBirthday, true);
    } catch (const std::exception& e) {
        // Covers the steps up to the start of the wait. A failing merge happens later and is
        // caught inside FindOrNewPatient.
        KV_LOG_ERROR(kTakeTag, "%s", e.what());
        LogStack(kTakeTag);
    }
}

// Common end of the queue import and the local input: returns to the first page with the panel
// open and OK as the one enabled button of the four, so that the imported data gets saved or left.
void TFrmDocumentInfo::EndListInput() {
    m_CdsHis->Close();
    Panel10->setEnabled(true);
    for (QPushButton* b : {btnNew, btnModify, btnGet}) b->setEnabled(false);
    btnOk->setEnabled(true);
    m_HisResult = 0;
    UnlockEmptyFields();
    PageControl1->setCurrentIndex(0);
}

void TFrmDocumentInfo::btnCancelInputHISInfoClick() { PageControl1->setCurrentIndex(0); }

void TFrmDocumentInfo::btnInputLinfoClick() {
    // Local input belongs to the queue list mode, key type 3; the other types look a patient up by
    // key.
    if (cbBoxHIS->currentIndex() != 3) {
        ShowInfo(GetText(QStringLiteral("ThisOperationCannotBePerformed"), QStringLiteral("不能进行此操作")));
        return;
    }
    if (!m_BedDocument) return;
    btnNew->setEnabled(false);
    btnGet->setEnabled(true);
    btnOk->setEnabled(true);
    for (const char* name : {"Button2", "Button3"}) {
        auto* button = findChild<QPushButton*>(QString::fromLatin1(name));
        // The lookup by name covers the whole dialog, so the parent is checked to leave alone a
        // button of the same name on another page.
        if (!button || button->parentWidget() != TabSheet5) continue;
        // The seventh character is the digit of the name: '2' gets the text for taking the record,
        // '3' the one for cancelling.
        button->setText(name[6] == '2' ? GetText(QStringLiteral("UseDocument"), QStringLiteral("调入档案"))
                                       : GetText(QStringLiteral("CancelUseDocument"), QStringLiteral("取消调档")));
    }
    // The search on this page is started from here with today's date, so its own controls are
    // hidden.
    for (const char* name : {"pnlSearch", "btnSearch", "Button1"})
        if (auto* w = TabSheet5->findChild<QWidget*>(QString::fromLatin1(name))) w->setVisible(false);
    PageControl1->setCurrentIndex(1);
    if (OnGetDocumentTable) {
        (void)OnGetDocumentTable(10, m_BedDocument->GetPId().toInt());
        (void)OnGetDocumentTable(11, m_BedDocument->GetDocId().toInt());
    }
    (void)SearchePatient(11, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

// Fills the HIS fields from two rows instead of an answer: the person comes from the chosen stored
// patient, while check id, bed, HIS id and gp come from the current document. The merge therefore
// writes the document's own values back and exchanges just the patient.
void TFrmDocumentInfo::InputLocalHisInfo() {
    if (m_HisFindWaiting || !m_BedDocument) return;
    TClientDataSet* chosen = m_CdsSearchPatient.get();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    if (!chosen->Active() || chosen->IsEmpty()) return;
    m_HisCheckId = ListRowText(document, "p_HIS_check_id");
    m_HisOutpatientCode = ListRowText(chosen, "outpatient_id");
    m_HisInpatientCode = ListRowText(chosen, "inpatient_id");
    m_HisName = ListRowText(chosen, "name");
    TField* born = chosen->FindField(QStringLiteral("birthday"));
    // Also passed on as alwaysBirthday: a patient without a birthday gives an empty text, and the
    // merge then skips the field.
    const bool hasBirthday = born && !born->IsNull();
    m_HisBirthday = hasBirthday ? DateTimeToQDateTime(born->AsDateTime()).toString(QStringLiteral("yyyy-MM-dd"))
                                : QString();
    m_HisPhone = ListRowText(chosen, "phone");
    m_HisSocialId = ListRowText(chosen, "social_id");
    m_HisWardBed = ListRowText(document, "hospital_bed_no");
    m_HisPatientId = ListRowText(document, "p_HIS_id");
    m_HisGp = ListRowText(document, "gp");
    m_HisGestationalAge.clear();
    KV_LOG_INFO(kLocalTag, "local input: DocID:%s,PID:%s,NewPID:%s", qPrintable(ListRowText(document, "doc_id")),
                qPrintable(ListRowText(document, "p_id")), qPrintable(ListRowText(chosen, "p_id")));
    // Logged before the merge, while the document still has its old p_id, so the line shows both
    // the replaced and the new patient.
    KV_LOG_TRACE(kLocalTag, "【HIS档案修改】DocID:%s,PID:%s,Name:%s,NewPID:%s,NewName:%s",
                 qPrintable(ListRowText(document, "doc_id")), qPrintable(ListRowText(document, "p_id")),
                 qPrintable(ListRowText(m_BedDocument->CdsPatient(), "name")), qPrintable(ListRowText(chosen, "p_id")),
                 qPrintable(m_HisName));
    // Closed for the same reason as in SendHisPatientSearch, which is not used here: this
    // condition is built from the outpatient and inpatient ids whatever HISInfoMatch says.
    m_CdsHis->Close();
    (void)SearchePatient(12, HisConditionTerm(QStringLiteral("outpatient_id"), m_HisOutpatientCode, true) +
                                 HisConditionTerm(QStringLiteral("inpatient_id"), m_HisInpatientCode, false));
    // The last two arguments turn off the step log and the last-menses calculation, for which this
    // input has no gestational age.
    FindOrNewPatient([this] { EndListInput(); }, hasBirthday, false, false);
}

// Decides what a stored patient chosen on the search page is used for in HIS mode. For key types 0
// and 2 it only lends its key to a new HIS query; for type 3 its data is imported after a
// confirmation. Other types do nothing.
void TFrmDocumentInfo::TakeSearchedPatientForHis() {
    if (!CheckBoxHis->isChecked() || !m_BedDocument) return;
    TClientDataSet* chosen = m_CdsSearchPatient.get();
    if (!chosen->Active() || chosen->IsEmpty()) return;
    const int keyType = cbBoxHIS->currentIndex();
    if (keyType == 0 || keyType == 2) {
        const QString key = ListRowText(chosen, keyType == 0 ? "social_id" : "inpatient_id");
        if (key.isEmpty()) {
            ShowMessageBox(this, windowTitle(),
                           keyType == 0 ? GetText(QStringLiteral("DocumentWithoutSocialID."),
                                                  QStringLiteral("所选档案没有身份证信息记录."))
                                        : GetText(QStringLiteral("DocumentWithoutInpatientID."),
                                                  QStringLiteral("所选档案没有住院信息记录.")),
                           QMessageBox::NoIcon, QMessageBox::Ok);
            return;
        }
        // The key goes in before the click handler, which reads it from the box; as the box is
        // then filled, the card reader is not tried.
        EditCheckID->setText(key);
        PageControl1->setCurrentIndex(0);
        ButtonHisClick();
        return;
    }
    if (keyType != 3) return;
    // Importing the record's own patient would replace the patient with itself, so equal ids are
    // turned away before the question.
    if (ListRowText(chosen, "p_id") == ListRowText(m_BedDocument->CdsPatient(), "p_id")) {
        ShowInfo(GetText(QStringLiteral("CannotBeModifiedWithSameID"), QStringLiteral("不能调入与档案一致的病人信息")));
        return;
    }
    if (ShowMessageBox(this, windowTitle(),
                       GetText(QStringLiteral("SureToImport"), QStringLiteral("是否确定调入档案：")) +
                           ListRowText(chosen, "name"),
                       QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Ok) == QMessageBox::Ok)
        InputLocalHisInfo();
}
