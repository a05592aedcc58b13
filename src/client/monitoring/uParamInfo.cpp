/*
 * Shows the record and the alarm list of one document and lets the user create, change and save
 * the record. ShowDocument sets m_Document, asks for its tables and, once the record's table is
 * open, has FillDocument load the controls and set the buttons. Typed text goes straight into the
 * document's own dataset, but is posted only on saving. Saving first asks the server for missing
 * numbers, waits for them to appear in the row, then posts and passes the dataset to the Save
 * callback. The waits end in callbacks, which check that m_Document is still the same.
 */
#include "uParamInfo.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uLog.h"
#include "uParamDocument.h"
#include "uDataSetTableModel.h"
#include "uSocketClient.h"

namespace {

// The label gets the name "Label_" plus that of the edit; BuildComponents relies on this to find
// and hide the label of edComment.
QLineEdit* ParamInfoEdit(QWidget* parent, const char* name, const char* caption, int left, int top,
                         bool editable) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QStringLiteral("Label_") + QString::fromLatin1(name));
    label->setGeometry(left, top, 70, 24);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left + 74, top, 220, 24);
    edit->setReadOnly(!editable);
    return edit;
}

QPushButton* ParamInfoButton(QWidget* parent, const char* name, const char* caption, int left) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 8, 90, 30);
    return button;
}

QWidget* ParamInfoPage(QTabWidget* pages, const char* name, const char* caption) {
    auto* page = new QWidget(pages);
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, QString::fromUtf8(caption));
    return page;
}

}  // namespace

TFrmParamInfo::TFrmParamInfo(QWidget* owner) : TClientBaseForm(owner, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmParamInfo"));
    BuildComponents();
    ClientBaseFormCreate();
    RegisterTexts();
}

TFrmParamInfo::~TFrmParamInfo() = default;

void TFrmParamInfo::BuildComponents() {
    setFixedSize(839, 449);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x3A, 0x56, 0x76));
    setPalette(palette);
    PanelTiltle = new QFrame(this);
    PanelTiltle->setObjectName(QStringLiteral("PanelTiltle"));
    PanelTiltle->setGeometry(0, 0, 839, 36);
    Label6 = new QLabel(QStringLiteral("档案信息"), PanelTiltle);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(10, 6, 90, 24);
    LabelInfo = new QLabel(PanelTiltle);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setGeometry(110, 6, 600, 24);
    RzButton1 = new QPushButton(QStringLiteral("返回"), PanelTiltle);
    RzButton1->setObjectName(QStringLiteral("RzButton1"));
    RzButton1->setGeometry(749, 4, 80, 28);

    PageControlMain = new QTabWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    PageControlMain->setGeometry(4, 40, 831, 405);
    TabSheet1 = ParamInfoPage(PageControlMain, "TabSheet1", "档案资料");
    TabSheet3 = ParamInfoPage(PageControlMain, "TabSheet3", "报警记录");
    // Designed pages without behaviour.
    for (const auto& [name, caption] :
         {std::pair{"TabSheet2", "事件操作"}, std::pair{"TabSheet4", "血压列表"},
          std::pair{"TabSheet5", "监护设置"}}) {
        QWidget* page = ParamInfoPage(PageControlMain, name, caption);
        PageControlMain->setTabVisible(PageControlMain->indexOf(page), false);
    }

    // The inner pages: their tabs stay out of view, only the first is used.
    PageControlDocument = new QTabWidget(TabSheet1);
    PageControlDocument->setObjectName(QStringLiteral("PageControlDocument"));
    PageControlDocument->setGeometry(0, 0, 825, 370);
    PageControlDocument->tabBar()->hide();
    QWidget* editPage = ParamInfoPage(PageControlDocument, "TabSheetEdit", "编辑档案");
    ParamInfoPage(PageControlDocument, "TabSheetLoad", "调入档案");
    Panel10 = new QWidget(editPage);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setGeometry(0, 0, 820, 300);
    // The read-only edits show doc_id, times and net_id, which btnNewClick presets and the user
    // doesn't type.
    DBEdit1 = ParamInfoEdit(Panel10, "DBEdit1", "档案号", 20, 20, false);
    DBEdit2 = ParamInfoEdit(Panel10, "DBEdit2", "次   数", 420, 20, false);
    DBEdit2->setAlignment(Qt::AlignLeft);
    DBEdit5 = ParamInfoEdit(Panel10, "DBEdit5", "床   号", 20, 70, true);
    DBEdit3 = ParamInfoEdit(Panel10, "DBEdit3", "编   号", 420, 70, false);
    edName = ParamInfoEdit(Panel10, "edName", "姓   名", 20, 120, true);
    edInpatient = ParamInfoEdit(Panel10, "edInpatient", "住院号", 420, 120, true);
    auto* ageLabel = new QLabel(QStringLiteral("年   龄"), Panel10);
    ageLabel->setObjectName(QStringLiteral("Label_edBirthday"));
    ageLabel->setGeometry(20, 170, 70, 24);
    edBirthday = new QSpinBox(Panel10);
    edBirthday->setObjectName(QStringLiteral("edBirthday"));
    edBirthday->setGeometry(94, 170, 220, 24);
    // An age outside 0 to 100 is shown as the nearest end of the range. Loading doesn't write that
    // back, because m_Loading is set meanwhile.
    edBirthday->setRange(0, 100);
    edOutpatient = ParamInfoEdit(Panel10, "edOutpatient", "门诊号", 420, 170, true);
    edComment = ParamInfoEdit(Panel10, "edComment", "备   注", 20, 220, true);
    edComment->hide();
    Panel10->findChild<QLabel*>(QStringLiteral("Label_edComment"))->hide();
    // This list drives both directions: FieldsToControls fills the edits from it, and the
    // connections below write typed text back. A new edit needs an entry here and no further code.
    // The age is handled apart because it has a spin box.
    m_Bound = {{DBEdit1, QStringLiteral("doc_id")},
               {DBEdit2, QStringLiteral("times")},
               {DBEdit5, QStringLiteral("bed_no")},
               {DBEdit3, QStringLiteral("net_id")},
               {edName, QStringLiteral("name")},
               {edInpatient, QStringLiteral("inpatient_id")},
               {edOutpatient, QStringLiteral("outpatient_id")},
               {edComment, QStringLiteral("comment")}};
    for (const TBoundEdit& bound : m_Bound) {
        // A copy, because the connected lambda outlives the loop. textEdited fires for typing and
        // not for setText, so loading a record can't echo into the dataset.
        const QString field = bound.Field;
        connect(bound.Edit, &QLineEdit::textEdited, this,
                [this, field](const QString& text) { ControlToField(field, text); });
    }
    // Unlike textEdited, valueChanged also fires when code sets the value; the m_Loading test in
    // ControlToField stops that echo.
    connect(edBirthday, &QSpinBox::valueChanged, this,
            [this](int age) { ControlToField(QStringLiteral("age"), QString::number(age)); });
    Panel11 = new QWidget(editPage);
    Panel11->setObjectName(QStringLiteral("Panel11"));
    Panel11->setGeometry(0, 310, 820, 48);
    btnNew = ParamInfoButton(Panel11, "btnNew", "新建", 420);
    btnModify = ParamInfoButton(Panel11, "btnModify", "修改", 520);
    btnOk = ParamInfoButton(Panel11, "btnOk", "保存", 620);
    btnGet = ParamInfoButton(Panel11, "btnGet", "调入", 320);
    btnGet->hide();
    connect(btnNew, &QPushButton::clicked, this, &TFrmParamInfo::btnNewClick);
    connect(btnModify, &QPushButton::clicked, this, &TFrmParamInfo::btnModifyClick);
    connect(btnOk, &QPushButton::clicked, this, &TFrmParamInfo::btnOkClick);
    connect(RzButton1, &QPushButton::clicked, this, &TFrmParamInfo::RzButton1Click);

    Panel9 = new QWidget(TabSheet3);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    Panel9->setGeometry(0, 0, 825, 40);
    edBeginTime = new QLineEdit(Panel9);
    edBeginTime->setObjectName(QStringLiteral("edBeginTime"));
    edBeginTime->setGeometry(10, 8, 100, 24);
    edEndTime = new QLineEdit(Panel9);
    edEndTime->setObjectName(QStringLiteral("edEndTime"));
    edEndTime->setGeometry(120, 8, 100, 24);
    Button4 = new QPushButton(QStringLiteral("刷新"), Panel9);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setGeometry(230, 6, 80, 28);
    connect(Button4, &QPushButton::clicked, this, &TFrmParamInfo::Button4Click);
    Panel9->hide();
    m_WarnModel =
        new TDataSetTableModel({{QStringLiteral("begin_time"), QStringLiteral("开始时间")},
                             {QStringLiteral("warn_type"), QStringLiteral("报警事件")},
                             {QStringLiteral("warn_info"), QStringLiteral("事件参数")},
                             {QStringLiteral("span_time"), QStringLiteral("持续时间")},
                             {QStringLiteral("doc_id"), QStringLiteral("doc_id"), false},
                             {QStringLiteral("doc_pos_begin"), QStringLiteral("doc_pos_begin"), false},
                             {QStringLiteral("doc_pos_end"), QStringLiteral("doc_pos_end"), false},
                             {QStringLiteral("warn_level"), QStringLiteral("warn_level"), false},
                             {QStringLiteral("warn_sysid"), QStringLiteral("warn_sysid"), false}},
                            this);
    m_WarnModel->SetReadOnly(true);
    DBGrid3 = MakeDataSetGrid(TabSheet3, "DBGrid3", m_WarnModel);
    DBGrid3->setGeometry(0, 0, 825, 370);
    // Widths go by position: 0 is begin_time, 1 warn_type and 2 warn_info. They have to move along
    // when the column list above is reordered.
    DBGrid3->setColumnWidth(0, 180);
    DBGrid3->setColumnWidth(1, 160);
    DBGrid3->setColumnWidth(2, 240);
}

// The results are dropped; the calls are made for their effect on the text store. The same keys
// and defaults stand again where the messages are shown, so a changed default has to be changed in
// both places.
void TFrmParamInfo::RegisterTexts() {
    static const char* const keys[][2] = {{"OutOfTime", "系统超时，请重新操作！"},
                                          {"Bed", "编号:"},
                                          {"Name", "  姓名:"},
                                          {"DocumentID", "  档案号:"},
                                          {"PatientNameError", "姓名填写不正确！"},
                                          {"PatientIDError0", "孕妇号不正确,请退出当前界面重新进入"},
                                          {"PatientIDError1000", "孕妇号不正确,请退出当前界面重新进入"},
                                          {"SaveFailureCreateNo", "保存失败，无法生成编号"},
                                          {"SaveOK", "保存成功"},
                                          {"SaveFailure", "保存失败"}};
    for (const auto& key : keys) GetText(QString::fromLatin1(key[0]), QString::fromUtf8(key[1]));
}

int TFrmParamInfo::DocumentBedNo() const {
    return m_Document ? m_Document->BedNo() : 0;
}

// This is the document's own dataset and no copy: what the form edits here is seen at once by
// other code that uses the document.
TClientDataSet* TFrmParamInfo::Records() const {
    return m_Document ? m_Document->CdsParamDocument() : nullptr;
}

bool TFrmParamInfo::HasRow() const {
    TClientDataSet* records = Records();
    return records && records->Active() && !records->IsEmpty();
}

// An empty result can mean no document, a closed or empty table, an unknown field or an empty
// value. btnOkClick uses this and takes an empty p_id as "no usable record".
QString TFrmParamInfo::RowText(const QString& field) const {
    if (!HasRow()) return {};
    TField* f = Records()->FindField(field);
    return f ? f->AsString() : QString();
}

// The flag keeps the age's change signal from writing the value just read back into the row, which
// would put the dataset in edit state without any typing.
void TFrmParamInfo::FieldsToControls() {
    m_Loading = true;
    for (const TBoundEdit& bound : m_Bound) bound.Edit->setText(RowText(bound.Field));
    // Text that is no number, the empty text included, becomes 0.
    edBirthday->setValue(RowText(QStringLiteral("age")).toInt());
    m_Loading = false;
}

// Runs on every change the user makes. Without a row the text stays in the control alone. The row
// is left unposted, so SaveRecord decides when the changes count.
void TFrmParamInfo::ControlToField(const QString& field, const QString& text) {
    if (m_Loading || !HasRow()) return;
    TClientDataSet* records = Records();
    TField* f = records->FindField(field);
    if (!f) return;
    try {
        // Edit is called from browse state only: a row already being edited or inserted just takes
        // the next value. A value the field refuses is logged, and the control goes on showing it
        // until the next FieldsToControls.
        if (records->State() == dsBrowse) records->Edit();
        f->SetAsString(text);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmParamInfo", "%s not taken: %s", field.toUtf8().constData(), e.what());
    }
}

// Returns without the data. A caller that needs the table has to wait for it, as ShowDocument does
// with AwaitServer.
void TFrmParamInfo::RequestTable(int tableId, std::int32_t key) {
    if (!m_Callbacks.Load) {
        ShowInfo(QStringLiteral("can not found GetDocumentTable.！"));
        return;
    }
    m_Callbacks.Load(tableId, key);
}

// Without a Save callback the result is false, which SaveRecord reports as a failed save.
bool TFrmParamInfo::SaveTable(int tableId, TClientDataSet* dataSet) {
    return m_Callbacks.Save ? m_Callbacks.Save(tableId, dataSet) : false;
}

// Sends the request and doesn't wait; the number is expected in the record's row, where btnOkClick
// polls for it. Bed number and kind travel in one byte each, so they must lie within 0 to 255. A
// failed send is just logged, and the wait in btnOkClick then runs out.
void TFrmParamInfo::RequestNewId(int kind) {
    if (!m_Document) return;
    const unsigned char message[5] = {2, 11, 3, static_cast<unsigned char>(m_Document->BedNo()),
                                      static_cast<unsigned char>(kind)};
    if (!m_SocketClient || !m_SocketClient->Send(message, 5))
        KV_LOG_WARN("TFrmParamInfo::RequestNewId", "bed %d: id %d not asked (no link)", m_Document->BedNo(),
                    kind);
}

// The clone shares the rows of the document's warn dataset but has its own cursor and filter.
// Loading the grid therefore doesn't move the cursor that UpdateWarn and CloseWarnEpisode work
// with. The clone is made once and attached again on later calls.
void TFrmParamInfo::CloneWarnList() {
    TClientDataSet* warn = m_Document ? m_Document->CdsParamWarn() : nullptr;
    if (warn && warn->Active()) {
        if (!m_CdsWarn) m_CdsWarn = std::make_unique<TClientDataSet>();
        m_CdsWarn->CloneCursor(warn, true, true);
        // Without this a filter in force on the clone would hide rows from the list.
        m_CdsWarn->SetFiltered(false);
        m_WarnModel->Load(m_CdsWarn.get());
    } else {
        m_WarnModel->Load(nullptr);
    }
}

// The form keeps a plain pointer, so the document has to outlive its use here, the wait included.
// A null document leaves the form as it was.
void TFrmParamInfo::ShowDocument(TParamDocument* document, std::function<void()> shown) {
    if (!document) return;
    m_Document = document;
    TClientDataSet* records = document->CdsParamDocument();
    // Closing comes before the request because the wait takes an open table as the answer: a table
    // still open from an earlier load would end it at once with old data.
    records->Close();
    // A document id that is no number gives key 0.
    const auto key = static_cast<std::int32_t>(document->GetDocId().toLongLong());
    RequestTable(TParamDocument::kTableWarn, key);
    // Asked last and the only one waited for. The alarm list shows whatever the warn table holds
    // when FillDocument runs.
    RequestTable(TParamDocument::kTableDocument, key);
    // The record's table, 2.002 s at most.
    AwaitServer({}, kTableWaitMs, kCheckEveryMs, [records] { return records->Active(); },
                [this, document, shown = std::move(shown)](bool answered) {
                    if (!answered) {
                        ShowInfo(GetText(QStringLiteral("OutOfTime"), QStringLiteral("系统超时，请重新操作！")));
                        return;
                    }
                    if (m_Document != document) return;  // another record was asked for meanwhile
                    FillDocument(document);
                    if (shown) shown();
                });
}

// Expects the record's table to be open and sets the whole form back to its viewing state: a
// pending m_NewRecord is dropped and the entry panel stays locked until New or Modify is pressed.
void TFrmParamInfo::FillDocument(TParamDocument* document) {
    QString info = GetText(QStringLiteral("Bed"), QStringLiteral("编号:")) +
                   QString::number(document->BedNo()) + QStringLiteral("  ");
    if (HasRow())
        info += GetText(QStringLiteral("Name"), QStringLiteral("  姓名:")) + RowText(QStringLiteral("name")) +
                GetText(QStringLiteral("DocumentID"), QStringLiteral("  档案号:")) +
                RowText(QStringLiteral("doc_id"));
    LabelInfo->setText(info);
    m_NewRecord = false;
    if (QWidget* page = TabPageAt(PageControlMain, document->Tag())) PageControlMain->setCurrentWidget(page);
    CloneWarnList();
    FieldsToControls();
    Panel10->setEnabled(false);
    const bool row = HasRow();
    // p_id "1000" marks a row that stands for no real patient. With no row, New, Get and Save are
    // enabled; with the placeholder, New and Get; with a real row, Modify and Save.
    const bool placeholder = row && RowText(QStringLiteral("p_id")) == QStringLiteral("1000");
    btnNew->setEnabled(!row || placeholder);
    btnModify->setEnabled(row && !placeholder);
    btnGet->setEnabled(!row || placeholder);
    btnOk->setEnabled(!placeholder);
    PageControlDocument->setCurrentIndex(0);
    // Centred on the owner only while still hidden, so a window already open stays where the user
    // moved it. With the owner's centre at 960, 540 and this form's at 419, 224, the form goes to
    // 541, 316.
    if (!isVisible() && !parentWidget()) {
        if (QWidget* owner = Owner()) move(owner->geometry().center() - rect().center());
    }
}

// Prepares an empty record for typing. The buttons change before the checks, so Save is the one
// left enabled even when no table is open and nothing else happens.
void TFrmParamInfo::btnNewClick() {
    btnNew->setEnabled(false);
    btnModify->setEnabled(false);
    btnGet->setEnabled(false);
    btnOk->setEnabled(true);
    TClientDataSet* records = Records();
    if (!records || !records->Active()) return;
    Panel10->setEnabled(true);
    PageControlDocument->setCurrentIndex(0);
    // A row that already has a p_id other than "0" is opened for typing but keeps its values; the
    // presets below are for an empty table or a row still without a number.
    if (HasRow() && RowText(QStringLiteral("p_id")) != QStringLiteral("0")) return;
    m_NewRecord = true;
    try {
        // An existing row is reused, so no second record is added to the table.
        if (records->IsEmpty())
            records->Append();
        else if (records->State() == dsBrowse)
            records->Edit();
        // "0" in doc_id and p_id means that no number has been given yet; the wait in btnOkClick
        // lasts until neither field holds it.
        records->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("0"));
        records->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("0"));
        records->FieldByName(QStringLiteral("times"))->SetAsString(QStringLiteral("1"));
        records->FieldByName(QStringLiteral("deleted"))->SetAsString(QStringLiteral("0"));
        records->FieldByName(QStringLiteral("net_id"))->SetAsString(QString::number(m_Document->BedNo()));
        records->FieldByName(QStringLiteral("start_time"))->SetAsDateTime(m_Document->StartTime());
        // Posted at once: the new ids that the save asks for find the row.
        records->Post();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmParamInfo::btnNewClick", "bed %d: %s", m_Document->BedNo(), e.what());
        ShowError(QString::fromUtf8(e.what()));
    }
    // Brings the presets into the controls; the read-only edits have no other way to get them.
    FieldsToControls();
}

void TFrmParamInfo::btnModifyClick() {
    btnModify->setEnabled(false);
    Panel10->setEnabled(true);
}

// Checks the name and p_id, asks for missing numbers and leaves the actual save to SaveRecord
// after the wait. The checks run before the buttons change, so a refused save leaves the form as
// it was.
void TFrmParamInfo::btnOkClick() {
    if (!m_Document) return;
    if (edName->text().trimmed().isEmpty()) {
        ShowInfo(GetText(QStringLiteral("PatientNameError"), QStringLiteral("姓名填写不正确！")));
        return;
    }
    const QString pId = RowText(QStringLiteral("p_id"));
    if (pId.isEmpty()) {
        ShowInfo(GetText(QStringLiteral("PatientIDError0"),
                         QStringLiteral("孕妇号不正确,请退出当前界面重新进入")));
        return;
    }
    if (pId == QStringLiteral("1000")) {
        ShowInfo(GetText(QStringLiteral("PatientIDError1000"),
                         QStringLiteral("孕妇号不正确,请退出当前界面重新进入")));
        return;
    }
    btnModify->setEnabled(true);
    // Disabled during the wait so that a second click can't ask for further numbers. It is enabled
    // again when the numbers fail to come or when SaveRecord ends.
    btnOk->setEnabled(false);
    // The two numbers are asked for separately: a known patient with a new document needs just the
    // document's. If the row has both, no request goes out and the condition below already holds.
    if (m_Document->GetDocId() == QStringLiteral("0")) RequestNewId(TParamDocument::kIdDocument);
    if (m_Document->GetPatientId() == QStringLiteral("0")) RequestNewId(TParamDocument::kIdPatient);
    // The new ids, 3 s at most.
    auto ids = [this] {
        return RowText(QStringLiteral("p_id")) != QStringLiteral("0") &&
               RowText(QStringLiteral("doc_id")) != QStringLiteral("0");
    };
    TParamDocument* document = m_Document;
    // The answered flag is ignored and ids() is tested again, so numbers that arrive at the last
    // moment still count.
    AwaitServer({}, kIdWaitMs, kCheckEveryMs, ids, [this, ids, document](bool) {
        if (m_Document != document) return;
        // Shows the new numbers, and also resets a control whose text the field had refused, so
        // what is seen is what will be saved.
        FieldsToControls();
        if (!ids()) {
            ShowInfo(GetText(QStringLiteral("SaveFailureCreateNo"), QStringLiteral("保存失败，无法生成编号")));
            btnOk->setEnabled(true);
            return;
        }
        SaveRecord();
    });
}

void TFrmParamInfo::SaveRecord() {
    TClientDataSet* records = Records();
    bool result = true;
    try {
        if (m_NewRecord) {
            // btnNewClick has already posted the new row, so it is put back into edit state here
            // before the final post.
            if (records->State() == dsBrowse) records->Edit();
            m_NewRecord = false;
        }
        m_Document->SetPendingSaves(1);
        // The post must come before the ChangeCount test, since a row still being edited isn't in
        // the change log yet.
        if (records->State() == dsEdit || records->State() == dsInsert) records->Post();
        // Without changes nothing is passed on, result stays true and the user is told the save
        // succeeded.
        if (records->ChangeCount() > 0) {
            result = SaveTable(TParamDocument::kTableDocument, records);
            // Adds to the current count instead of setting 2, so a change the callback made to it
            // is kept.
            m_Document->SetPendingSaves(m_Document->PendingSaves() + 1);
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmParamInfo::btnOkClick", "bed %d: %s", m_Document->BedNo(), e.what());
        result = false;
    }
    if (result)
        ShowInfo(GetText(QStringLiteral("SaveOK"), QStringLiteral("保存成功")));
    else
        ShowInfo(GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败")));
    btnOk->setEnabled(true);
    Panel10->setEnabled(false);
}

// For a document still without a number, the table is requested again with key 0, and the form
// doesn't wait for it. The form is hidden and not deleted, so ShowDocument can use it again.
void TFrmParamInfo::RzButton1Click() {
    if (m_Document && m_Document->GetDocId() == QStringLiteral("0"))
        RequestTable(TParamDocument::kTableDocument, 0);
    hide();
}

// The two times are for display and don't narrow the list, which CloneWarnList loads in full.
void TFrmParamInfo::Button4Click() {
    if (!m_Document) return;
    const QString format = QStringLiteral("HH:mm:ss");
    edBeginTime->setText(DateTimeToQDateTime(m_Document->StartTime()).toString(format));
    // Once monitoring has stopped the end time isn't touched and keeps its last text.
    if (m_Document->Monitoring()) edEndTime->setText(QDateTime::currentDateTime().toString(format));
    CloneWarnList();
}
