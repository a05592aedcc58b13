/*
 * Maintains user-defined reports: loads a report's row, SQL statements and parameters from the
 * server, edits, runs and saves them. Requests go out as messages and return at once;
 * ReceiveServerData later fills the datasets, and AwaitServer continues a command when the
 * parameter table, asked for last, is open. A statement number from 1 to 99 ties together a row of
 * cdsReportSql, a tab page and a result slot that the engine knows by name. New, open and query
 * raise m_Run, so a continuation overtaken by a newer command stops.
 */
#include "uReportManager.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "uActionList.h"
#include "uCommonFun.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uReportDataQuery.h"
#include "uReportDesigner.h"
#include "uReportEngine.h"
#include "uReportMessages.h"
#include "uReportOpen.h"
#include "uReportParameter.h"
#include "uReportPreview.h"
#include "uReportSql.h"

namespace {

const char* const kManagerTag = "TFrmReportManager";
// Name of the dynamic property that holds a tab page's statement number. The preview page carries
// 0, so a number above 0 marks a statement page.
const char* const kPageTag = "Tag";

using reportmsg::InSlotRange;
using reportmsg::OpenDataFailure;
using reportmsg::SlotName;
using reportmsg::kRunStatement;
using reportmsg::kSaveChanges;
using reportmsg::kTableLoad;

// AddStatementPage gives this name to the frame and QueryFrame searches for it, so both must build
// it here. Statement 3 gives fram_Query_3.
QString FrameName(int sortNo) {
    return QStringLiteral("fram_Query_%1").arg(sortNo);
}

// A null page and a page without the property both give 0, which callers treat as no statement.
int PageTag(const QWidget* page) {
    return page ? page->property(kPageTag).toInt() : 0;
}

// Typed values belong to the row only after Post, so this runs before changes are counted or sent.
// Outside edit and insert state there is nothing to post.
void PostPending(TClientDataSet& dataSet) {
    if (dataSet.State() == dsEdit || dataSet.State() == dsInsert) dataSet.Post();
}

// A row of a dataset with the field sys_id still holds the new row's -1.
bool HasUnnumbered(TClientDataSet& dataSet) {
    const TField* id = dataSet.FindField(QStringLiteral("sys_id"));
    if (!id) return false;
    // The scan moves the dataset's cursor, so the record number is kept and set again afterwards.
    // A caller looping over the same rows would otherwise lose its place. A null sys_id does not
    // count as unnumbered.
    const int keep = dataSet.RecNo();
    bool unnumbered = false;
    for (dataSet.First(); !dataSet.Eof() && !unnumbered; dataSet.Next())
        unnumbered = !id->IsNull() && id->AsInteger() == -1;
    if (keep > 0) dataSet.SetRecNo(keep);
    return unnumbered;
}

}  // namespace

TFrmReportManager::TFrmReportManager(QWidget* owner, QWidget* parent) : TSettingsTabForm(owner, parent) {
    setObjectName(QStringLiteral("FrmReportManager"));
    setWindowTitle(QStringLiteral("报表管理"));
    cdsReportList.SetName(QStringLiteral("cdsReportList"));
    cdsReport.SetName(QStringLiteral("cdsReport"));
    cdsReportSql.SetName(QStringLiteral("cdsReportSql"));
    cdsReportParam.SetName(QStringLiteral("cdsReportParam"));

    Label1 = new QLabel(QStringLiteral("报表名称："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    dbedt1 = new QLineEdit(this);
    dbedt1->setObjectName(QStringLiteral("dbedt1"));
    connect(dbedt1, &QLineEdit::textEdited, this, [this](const QString& text) { NameEdited(text); });

    // The window is granted by "actReportManager"; its own commands stay out of the rights (Tag 1).
    ActionList1 = new TActionList(QStringLiteral("ActionList1"), 1, this);
    // Creates an action and ties it to a member function, so each command below needs just its
    // name, caption and handler.
    auto action = [this](const char* name, const char* caption, void (TFrmReportManager::*handler)()) {
        QAction* a = ActionList1->AddAction(QString::fromLatin1(name), QString::fromUtf8(caption));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    actReportNew = action("actReportNew", "新建", &TFrmReportManager::actReportNewExecute);
    actReportOpen = action("actReportOpen", "打开", &TFrmReportManager::actReportOpenExecute);
    actSqlAdd = action("actSqlAdd", "增加数据", &TFrmReportManager::actSqlAddExecute);
    actSqlDelete = action("actSqlDelete", "删除数据", &TFrmReportManager::actSqlDeleteExecute);
    actReportQuery = action("actReportQuery", "查询", &TFrmReportManager::actReportQueryExecute);
    actReportDesign = action("actReportDesign", "设计", &TFrmReportManager::actReportDesignExecute);
    actReportPreview = action("actReportPreview", "预览", &TFrmReportManager::actReportPreviewExecute);
    actReportSave = action("actReportSave", "保存", &TFrmReportManager::actReportSaveExecute);
    actClose = action("actClose", "退出", &TFrmReportManager::actCloseExecute);
    PopupMenuData = new QMenu(this);
    PopupMenuData->setObjectName(QStringLiteral("PopupMenuData"));
    PopupMenuData->addAction(actSqlAdd);
    PopupMenuData->addAction(actSqlDelete);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // Buttons are placed from left to right, 72 wide with a gap of 4. The first starts at 4, the
    // second at 80, and the eighth at 536, ending at 608.
    int left = 4;
    auto place = [this, &left](QToolButton* button) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setGeometry(left, 4, 72, 32);
        left += 76;
    };
    for (QAction* a : {actReportNew, actReportOpen}) {
        auto* button = new QToolButton(ToolBar1);
        // Dropping the first three letters turns actReportNew into btnReportNew, so action names
        // must keep a prefix of three letters.
        button->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        button->setDefaultAction(a);
        place(button);
    }
    btnData = new QToolButton(ToolBar1);
    btnData->setObjectName(QStringLiteral("btnData"));
    btnData->setText(QStringLiteral("数据"));
    btnData->setMenu(PopupMenuData);
    btnData->setPopupMode(QToolButton::InstantPopup);  // a click on the button drops the menu down too
    place(btnData);
    for (QAction* a : {actReportQuery, actReportDesign, actReportPreview, actReportSave, actClose}) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        button->setDefaultAction(a);
        place(button);
    }

    PageControlMain = new QTabWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    TabSheetPreView = new QWidget;
    TabSheetPreView->setObjectName(QStringLiteral("TabSheetPreView"));
    // The 0 keeps this page when the statement pages are freed, and it stays the first tab.
    TabSheetPreView->setProperty(kPageTag, 0);
    frxReport = new TReportEngine(this);
    frxPreview1 = new TReportPreview(TabSheetPreView);
    auto* previewLayout = new QVBoxLayout(TabSheetPreView);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(frxPreview1);
    PageControlMain->addTab(TabSheetPreView, QString());

    ClientBaseFormCreate();
    (void)Text("TabSheetPreViewCaption", "报表预览");
    (void)Text("EnterReportName", "请输入报表名称!");
    (void)Text("DataSearch", "数据查询");
    (void)Text("SaveFailureErrorID", "保存失败,错误ID");
    FrmReportOpen = new TFrmReportOpen(this);
    FrmParameterSetting = new TFrmParameterSetting(this);
    // The lookup asks the engine at each call instead of keeping a list, so a check in the
    // designer sees the slots registered at that moment.
    FrmReportDesigner =
        new TFrmReportDesigner(this, [this](const QString& userName) { return frxReport->DataSet(userName); });
    PageControlMain->setCurrentWidget(TabSheetPreView);
    PageControlMain->setTabText(0, Text("TabSheetPreViewCaption", "报表预览"));
    UpdateDataActions();
    LayOut();
}

// The pages go first because their grids show the slots' datasets. Each slot is then taken out of
// the engine before it is freed: the engine is a child object that Qt deletes only after the
// members are gone.
TFrmReportManager::~TFrmReportManager() {
    FreeStatementPages();
    for (int n = 0; n < kSlots; ++n) ResetSlot(n);
}

QString TFrmReportManager::Text(const char* key, const char* text) {
    return GetText(QString::fromLatin1(key), QString::fromUtf8(text));
}

// Sizes are held at 0 or more. At a width of 300 the toolbar would otherwise get 300 - 420 = -120.
void TFrmReportManager::LayOut() {
    Label1->setGeometry(8, 10, 80, 22);
    dbedt1->setGeometry(90, 8, 320, 24);
    ToolBar1->setGeometry(420, 0, std::max(0, width() - 420), 40);
    PageControlMain->setGeometry(4, 42, std::max(0, width() - 8), std::max(0, height() - 46));
}

bool TFrmReportManager::SendMessage(const QByteArray& message) {
    return reportmsg::Send(m_MemPool, m_SocketClient, message, kManagerTag);
}

// A failed request is only logged. The command that waits for the table learns of it when its wait
// ends without an answer.
void TFrmReportManager::RequestTable(int tableId, int flag, int reportId) {
    if (!SendMessage(reportmsg::TableRequest(kCommand, tableId, flag, reportId)))
        KV_LOG_WARN(kManagerTag, "table %d of report %d not requested", tableId, reportId);
}

void TFrmReportManager::RequestQuery(int sortNo, const QString& text) {
    if (text.isEmpty()) return;
    if (!SendMessage(reportmsg::QueryRequest(kCommand, sortNo, text)))
        KV_LOG_WARN(kManagerTag, "statement %d not sent", sortNo);
}

// Returns true only when a message went out. False covers a closed dataset, no changes, an
// unnumbered row and a failed send alike, so a caller that must tell them apart has to look at the
// dataset beforehand.
bool TFrmReportManager::SendChanges(int tableId, TClientDataSet& dataSet) {
    if (!dataSet.Active()) return false;
    PostPending(dataSet);
    if (dataSet.ChangeCount() == 0) return false;
    // A row still at -1 has no identity the server could store it under, so the whole table is
    // held back and its changes remain.
    if (HasUnnumbered(dataSet)) {
        ShowInfo(Text("SaveFailureErrorID", "保存失败,错误ID"));
        return false;
    }
    // The four leading bytes end with the operation and the table number, in the places where
    // ReceiveServerData reads them from a reply. The packed changes follow from byte 4.
    QByteArray m(4, '\0');
    m[0] = 2;
    m[1] = static_cast<char>(kCommand);
    m[2] = static_cast<char>(kSaveChanges);
    m[3] = static_cast<char>(tableId);
    if (!AppendPackedChangeSet(m, dataSet)) return false;
    if (!SendMessage(m)) {
        // Its reply never comes: not counted, and the changes stay for the next save.
        KV_LOG_WARN(kManagerTag, "the changes of table %d are not sent", tableId);
        ShowInfo(QStringLiteral("Save Failure."));
        return false;
    }
    // Counted only once the message is on its way, because SaveReplied takes one off for each
    // reply.
    ++m_PendingSaves;
    return true;
}

void TFrmReportManager::LoadReply(TClientDataSet& dataSet, const MemNode* message, int from) {
    reportmsg::LoadReply(dataSet, message, from, kManagerTag);
}

// Byte 2 tells the kind of reply and byte 3 the table or, for a query result, the statement
// number. The length test comes first because both are read before the kind is known. The data
// starts at byte 5 for a table and at byte 4 for a query result.
void TFrmReportManager::ReceiveServerData(const MemNode* message) {
    if (!message || message->use_size < 4) return;
    const int table = message->buffer[3];
    switch (message->buffer[2]) {
        case kTableLoad:
            if (message->use_size < 5) return;
            if (table == tiReport) {
                // The flag matches the one sent by RequestTable: 0 brings the list of reports,
                // anything else the single report being edited. Only the latter changes the name
                // shown.
                const bool one = message->buffer[4] != 0;
                LoadReply(one ? cdsReport : cdsReportList, message, 5);
                if (one) ShowName();
            } else if (table == tiReportSql) {
                LoadReply(cdsReportSql, message, 5);
            } else if (table == tiReportParam) {
                LoadReply(cdsReportParam, message, 5);
            }
            break;
        case kSaveChanges:
            // A reply of just four bytes carries no result and is treated as 0, not stored.
            SaveReplied(table, message->use_size >= 5 ? message->buffer[4] : 0);
            break;
        case kRunStatement:
            if (!InSlotRange(table)) {
                KV_LOG_WARN(kManagerTag, "a result for statement %d, outside 1 to 99, is dropped", table);
                return;
            }
            // A result is taken only if the statement's slot still exists. The page is looked up
            // separately, since a deleted statement can leave a slot without one.
            if (TClientDataSet* query = QueryDataSet(table)) {
                LoadReply(*query, message, 4);
                if (TFrameReportDataQuery* frame = QueryFrame(table)) frame->ShowRows(query);
            }
            break;
        default:
            break;
    }
}

// Accounts for one save reply. With three tables sent, the count goes from 3 to 0 and a message
// appears only at 0, so the user gets one message for the whole save.
void TFrmReportManager::SaveReplied(int tableId, int result) {
    if (m_PendingSaves <= 0) {
        KV_LOG_WARN(kManagerTag, "a save reply for table %d that nothing waits for", tableId);
        return;
    }
    --m_PendingSaves;
    // An unknown table number gives null here: its reply still lowers the count but touches no
    // dataset.
    TClientDataSet* saved = tableId == tiReport      ? &cdsReport
                            : tableId == tiReportSql ? &cdsReportSql
                            : tableId == tiReportParam ? &cdsReportParam
                                                       : nullptr;
    // What the server stored is not sent again; a refused table keeps its changes.
    if (result == 1 && saved && saved->Active() && saved->State() == dsBrowse) saved->MergeChangeLog();
    if (result != 1) KV_LOG_WARN(kManagerTag, "the server did not store the changes of table %d", tableId);
    if (m_PendingSaves == 0) ShowInfo(result == 1 ? QStringLiteral("Save OK") : QStringLiteral("Save Failure."));
}

// If the parameters cannot be read, the list stays empty and the statement is still prepared and
// returned.
QString TFrmReportManager::PrepareSql(const QString& stored) {
    std::vector<TReportSqlParameter> parameters;
    try {
        parameters = ReportSqlParameters(cdsReportParam);
    } catch (const std::exception& e) {
        KV_LOG_WARN(kManagerTag, "the parameters are not read: %s", e.what());
    }
    return PrepareReportSql(stored, parameters, std::nullopt);
}

// Collects the names after colons; a space or a carriage return ends a name. In "a = :x and b =
// :y" the first colon at 4 gives x, ending at 6, and the next at 15 gives y, which runs to the
// end. A name with no parameter row yet gets one.
void TFrmReportManager::CollectParams(const QString& text) {
    const qsizetype length = text.size();
    qsizetype from = 0;
    while (from < length) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'), from);
        if (colon < 0) return;
        const qsizetype start = colon + 1;
        qsizetype end = start;
        while (end < length && text.at(end) != QLatin1Char(' ') && text.at(end) != QLatin1Char('\r')) ++end;
        const QString name = text.mid(start, end - start);
        if (!name.isEmpty()) {
            // Known names are listed too, because the query command deletes every parameter whose
            // name is not in this list.
            m_Names << name;
            bool known = false;
            if (cdsReportParam.Active()) {
                for (cdsReportParam.First(); !cdsReportParam.Eof() && !known; cdsReportParam.Next())
                    known = cdsReportParam.FieldByName(QStringLiteral("name"))->AsString() == name;
                if (!known) {
                    cdsReportParam.Append();
                    // Ties the new row to the open report. For an unsaved report this is -1, which
                    // the save replaces later.
                    if (cdsReport.Active() && !cdsReport.IsEmpty())
                        cdsReportParam.FieldByName(QStringLiteral("rp_sysid"))
                            ->SetAsInteger(cdsReport.FieldByName(QStringLiteral("sys_id"))->AsInteger());
                    for (const char* field : {"name", "logic_name", "caption"})
                        cdsReportParam.FieldByName(QString::fromLatin1(field))->SetAsString(name);
                    cdsReportParam.Post();
                }
            }
        }
        if (end >= length - 1) return;  // the name ran to the end, or its terminator is the last character
        // The search resumes right after the colon and not after the name, so a colon within a
        // name is found as well: ":a:b and" gives "a:b" and then "b". As start lies beyond the old
        // position, the loop still moves forward.
        from = start;
    }
}

QWidget* TFrmReportManager::StatementPage(int sortNo) const {
    // Without this test a 0 would match the preview page, whose tag is 0.
    if (sortNo <= 0) return nullptr;
    for (int i = 0; i < PageControlMain->count(); ++i)
        if (PageTag(PageControlMain->widget(i)) == sortNo) return PageControlMain->widget(i);
    return nullptr;
}

TFrameReportDataQuery* TFrmReportManager::QueryFrame(int sortNo) const {
    QWidget* page = StatementPage(sortNo);
    return page ? page->findChild<TFrameReportDataQuery*>(FrameName(sortNo)) : nullptr;
}

TClientDataSet* TFrmReportManager::QueryDataSet(int sortNo) const {
    return sortNo >= 0 && sortNo < kSlots ? m_Slots[static_cast<size_t>(sortNo)].get() : nullptr;
}

// Callers must have checked the number, as the index is used unchecked. An existing slot is left
// as it is, with its rows, so the pointer held by the engine stays good.
void TFrmReportManager::EnsureSlot(int sortNo) {
    auto& slot = m_Slots[static_cast<size_t>(sortNo)];
    if (slot) return;
    slot = std::make_unique<TClientDataSet>();
    slot->SetName(SlotName(sortNo));
    frxReport->SetDataSet(SlotName(sortNo), slot.get());
}

// The engine holds a plain pointer to the dataset, so it is told to forget it before the dataset
// is freed. Pages showing the slot must be gone by then.
void TFrmReportManager::ResetSlot(int sortNo) {
    auto& slot = m_Slots[static_cast<size_t>(sortNo)];
    if (!slot) return;
    frxReport->SetDataSet(SlotName(sortNo), nullptr);
    slot.reset();
}

void TFrmReportManager::FreeStatementPages() {
    // Runs from the last tab to the first because removing one shifts those after it. removeTab
    // only takes the page out of the control, so the page has to be deleted separately.
    for (int i = PageControlMain->count() - 1; i >= 0; --i) {
        QWidget* page = PageControlMain->widget(i);
        if (PageTag(page) <= 0) continue;
        PageControlMain->removeTab(i);
        delete page;
    }
}

// The slot should exist before this call, since the grid is bound to whatever QueryDataSet returns
// now; without a slot it starts empty. The tab control takes over the page, and the new tab goes
// to the end.
void TFrmReportManager::AddStatementPage(int sortNo, const QString& text) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet%1").arg(sortNo));
    page->setProperty(kPageTag, sortNo);
    auto* frame = new TFrameReportDataQuery(page);
    frame->setObjectName(FrameName(sortNo));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    frame->SetSqlText(text);
    frame->ShowRows(QueryDataSet(sortNo));
    PageControlMain->addTab(page, Text("DataSearch", "数据查询") + QString::number(sortNo));
}

// Rebuilds pages and slots from the rows of cdsReportSql, discarding earlier query results. Pages
// are freed before slots, for the grids point at the slots' datasets.
void TFrmReportManager::BuildQueryPages() {
    FreeStatementPages();
    for (int n = 0; n < kSlots; ++n) ResetSlot(n);
    if (!cdsReportSql.Active()) return;
    for (cdsReportSql.First(); !cdsReportSql.Eof(); cdsReportSql.Next()) {
        const int n = cdsReportSql.FieldByName(QStringLiteral("sort_no"))->AsInteger();
        if (!InSlotRange(n)) {
            KV_LOG_WARN(kManagerTag, "statement %d lies outside 1 to 99 and is left out", n);
            continue;
        }
        EnsureSlot(n);
        AddStatementPage(n, cdsReportSql.FieldByName(QStringLiteral("sql_str"))->AsString());
    }
    UpdateDataActions();
}

// Copies the editors' texts into their rows, finding each row by its statement number. The query
// command does this before it reads the statements, so it runs what is on screen.
void TFrmReportManager::StoreQueryTexts() {
    if (!cdsReportSql.Active()) return;
    for (int i = PageControlMain->count() - 1; i >= 0; --i) {
        const int n = PageTag(PageControlMain->widget(i));
        if (n <= 0) continue;
        TFrameReportDataQuery* frame = QueryFrame(n);
        if (!frame || !cdsReportSql.Locate(QStringLiteral("sort_no"), n)) continue;
        const QString text = frame->SqlText();
        // An unchanged text is skipped: editing and posting it would enter the row as a change to
        // be sent.
        if (cdsReportSql.FieldByName(QStringLiteral("sql_str"))->AsString() == text) continue;
        cdsReportSql.Edit();
        cdsReportSql.FieldByName(QStringLiteral("sql_str"))->SetAsString(text);
        cdsReportSql.Post();
    }
}

// setText does not raise textEdited, so showing a loaded name does not reach NameEdited and leaves
// the row out of edit state.
void TFrmReportManager::ShowName() {
    QString name;
    try {
        if (cdsReport.Active() && !cdsReport.IsEmpty())
            name = cdsReport.FieldByName(QStringLiteral("name"))->AsString();
    } catch (const std::exception& e) {
        KV_LOG_WARN(kManagerTag, "the report name is not read: %s", e.what());
    }
    dbedt1->setText(name);
}

// The first keystroke puts the row into edit state, where it stays while typing goes on. Query and
// save post it.
void TFrmReportManager::NameEdited(const QString& text) {
    if (!cdsReport.Active() || cdsReport.IsEmpty()) return;
    if (cdsReport.State() == dsBrowse) cdsReport.Edit();
    cdsReport.FieldByName(QStringLiteral("name"))->SetAsString(text);
}

// Adding is allowed while at least one number from 1 to 99 has no page.
void TFrmReportManager::UpdateDataActions() {
    bool free = false;
    for (int n = 1; n < kSlots && !free; ++n) free = !StatementPage(n);
    actSqlAdd->setEnabled(free);
}

// Starts an empty report. Its datasets are closed first, since the wait below ends as soon as the
// parameter table is open and an old one would end it at once.
void TFrmReportManager::actReportNewExecute() {
    const int run = ++m_Run;
    PageControlMain->setCurrentWidget(TabSheetPreView);
    FreeStatementPages();
    frxReport->Clear();
    frxPreview1->Clear();
    cdsReport.Close();
    cdsReportParam.Close();
    cdsReportSql.Close();
    dbedt1->clear();
    // The list is fetched as well because saving derives the new report's number from the largest
    // one in it.
    RequestTable(tiReport, 0, 0);
    RequestTable(tiReport, 1, 0);
    RequestTable(tiReportSql, 0, 0);
    RequestTable(tiReportParam, 0, 0);
    AwaitServer({2, kCommand}, kReplyWaitMs, 0, [this] { return cdsReportParam.Active(); },
                [this, run](bool answered) {
                    if (run != m_Run) return;
                    // The wait watches only the parameter table, so the other two that a new
                    // report needs are checked here.
                    if (!answered || !cdsReport.Active() || !cdsReportSql.Active()) {
                        ShowInfo(OpenDataFailure());
                        return;
                    }
                    try {
                        cdsReport.Append();
                        // Marks the report as not yet numbered; saving looks for this value and
                        // replaces it.
                        cdsReport.FieldByName(QStringLiteral("sys_id"))->SetAsInteger(-1);
                        cdsReport.FieldByName(QStringLiteral("name"))
                            ->SetAsString(Text("New Report", "新建报表") +
                                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
                        cdsReport.Post();
                    } catch (const std::exception& e) {
                        KV_LOG_WARN(kManagerTag, "no new report: %s", e.what());
                        ShowInfo(OpenDataFailure());
                        return;
                    }
                    ShowName();
                    actSqlAddExecute();
                });
}

void TFrmReportManager::actReportOpenExecute() {
    const int run = ++m_Run;
    cdsReportList.Close();  // the chooser waits for the list as it stands now
    RequestTable(tiReport, 0, 0);
    FrmReportOpen->SetReportDataSet(&cdsReportList);
    // The modal dialog runs its own event loop, in which this window can be destroyed. The guard
    // is therefore tested before any member is touched, and the run number after it.
    QPointer<TFrmReportManager> self(this);
    const int result = FrmReportOpen->ShowModal();
    if (!self || result != 1 || run != m_Run) return;
    const int id = FrmReportOpen->ChosenId().toInt();
    // Must be closed before the requests, or the wait would take the previous report's parameters
    // for the answer.
    cdsReportParam.Close();
    RequestTable(tiReport, 1, id);
    RequestTable(tiReportSql, 0, id);
    RequestTable(tiReportParam, 0, id);
    AwaitServer({2, kCommand}, kReplyWaitMs, 0, [this] { return cdsReportParam.Active(); },
                [this, run](bool answered) {
                    if (run != m_Run) return;
                    if (!answered) {
                        ShowInfo(OpenDataFailure());
                        return;
                    }
                    OpenLoaded();
                });
}

// Each part has its own catch, so a failure in the pages or in the template still leaves the rest
// of the report shown.
void TFrmReportManager::OpenLoaded() {
    try {
        BuildQueryPages();
    } catch (const std::exception& e) {
        KV_LOG_WARN(kManagerTag, "the statement pages are not built: %s", e.what());
    }
    frxReport->Clear();
    frxPreview1->Clear();
    QByteArray xml;
    try {
        if (cdsReport.Active() && !cdsReport.IsEmpty())
            xml = cdsReport.FieldByName(QStringLiteral("rp_data"))->AsBytes();
    } catch (const std::exception& e) {
        KV_LOG_WARN(kManagerTag, "the report template is not read: %s", e.what());
    }
    // A report without a template leaves the engine as Clear left it.
    if (!xml.isEmpty()) frxReport->LoadFromBytes(xml);
    ShowName();
    // Tab 0 is the preview, so index 1 is the first statement page.
    if (PageControlMain->count() > 1) PageControlMain->setCurrentIndex(1);
}

// Takes the lowest number without a row: with 1, 2 and 4 in use the new statement becomes 3. Rows
// outside the range are ignored, so they block no number.
void TFrmReportManager::actSqlAddExecute() {
    if (!cdsReportSql.Active()) return;
    std::array<bool, kSlots> used{};
    for (cdsReportSql.First(); !cdsReportSql.Eof(); cdsReportSql.Next()) {
        const int n = cdsReportSql.FieldByName(QStringLiteral("sort_no"))->AsInteger();
        if (InSlotRange(n)) used[static_cast<size_t>(n)] = true;
    }
    int n = 1;
    while (n < kSlots && used[static_cast<size_t>(n)]) ++n;
    if (n >= kSlots) return;  // statements 1 to 99 all exist
    int reportId = -1;
    if (cdsReport.Active() && !cdsReport.IsEmpty())
        reportId = cdsReport.FieldByName(QStringLiteral("sys_id"))->AsInteger();
    const QString text = QStringLiteral("select 1");
    cdsReportSql.Append();
    cdsReportSql.FieldByName(QStringLiteral("sort_no"))->SetAsInteger(n);
    cdsReportSql.FieldByName(QStringLiteral("rp_sysid"))->SetAsInteger(reportId);
    cdsReportSql.FieldByName(QStringLiteral("sql_str"))->SetAsString(text);
    cdsReportSql.Post();
    EnsureSlot(n);
    // The slot may still hold rows of an earlier statement with the same number; closing it keeps
    // them out of the new page's grid.
    QueryDataSet(n)->Close();
    if (QWidget* stale = StatementPage(n)) {  // a page left without its row
        PageControlMain->removeTab(PageControlMain->indexOf(stale));
        delete stale;
    }
    AddStatementPage(n, text);
    PageControlMain->setCurrentWidget(StatementPage(n));
    UpdateDataActions();
}

// Acts on the page in front. The preview has tag 0 and so cannot be deleted this way.
void TFrmReportManager::actSqlDeleteExecute() {
    QWidget* page = PageControlMain->currentWidget();
    const int n = PageTag(page);
    if (n <= 0) return;
    if (cdsReportSql.Active() && cdsReportSql.Locate(QStringLiteral("sort_no"), n)) cdsReportSql.Delete();
    PageControlMain->removeTab(PageControlMain->indexOf(page));
    delete page;
    UpdateDataActions();
}

// The editors' texts are stored first, then the parameter names are read from the stored rows,
// then unused parameters are dropped, and only then are values asked for. A failure on the way
// sends nothing.
void TFrmReportManager::actReportQueryExecute() {
    if (!cdsReport.Active() || cdsReport.IsEmpty()) return;
    const int run = ++m_Run;
    try {
        PostPending(cdsReport);
        m_Names.clear();
        StoreQueryTexts();
        if (cdsReportSql.Active())
            for (cdsReportSql.First(); !cdsReportSql.Eof(); cdsReportSql.Next()) {
                if (TClientDataSet* query =
                        QueryDataSet(cdsReportSql.FieldByName(QStringLiteral("sort_no"))->AsInteger()))
                    query->Close();
                CollectParams(cdsReportSql.FieldByName(QStringLiteral("sql_str"))->AsString());
            }
        m_Names.sort(Qt::CaseInsensitive);
        if (cdsReportParam.Active()) {
            cdsReportParam.First();
            // Delete makes the following row current, so Next is called only when a row is kept;
            // calling it after both would skip rows.
            while (!cdsReportParam.Eof()) {
                if (m_Names.contains(cdsReportParam.FieldByName(QStringLiteral("name"))->AsString(),
                                     Qt::CaseInsensitive))
                    cdsReportParam.Next();
                else
                    cdsReportParam.Delete();
            }
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN(kManagerTag, "the statements are not prepared: %s", e.what());
        return;
    }
    // The closed slots are shown again so that the grids do not keep old rows while new results
    // are on their way.
    for (int n = 1; n < kSlots; ++n)
        if (TFrameReportDataQuery* frame = QueryFrame(n)) frame->ShowRows(QueryDataSet(n));
    // With no parameters left there is nothing to ask, and the statements run at once.
    if (cdsReportParam.Active() && !cdsReportParam.IsEmpty()) {
        QPointer<TFrmReportManager> self(this);
        FrmParameterSetting->SetParamDataSet(&cdsReportParam);
        const int result = FrmParameterSetting->ShowModal();
        if (!self || result != 1 || run != m_Run) return;
    }
    RunStatements();
}

// Sends the statements one after another without waiting for results. Each result carries its
// statement number back, so the order of arrival does not matter.
void TFrmReportManager::RunStatements() {
    if (!cdsReportSql.Active()) return;
    try {
        for (cdsReportSql.First(); !cdsReportSql.Eof(); cdsReportSql.Next()) {
            const int n = cdsReportSql.FieldByName(QStringLiteral("sort_no"))->AsInteger();
            if (!InSlotRange(n)) continue;
            RequestQuery(n, PrepareSql(cdsReportSql.FieldByName(QStringLiteral("sql_str"))->AsString()));
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN(kManagerTag, "the statements are not sent: %s", e.what());
    }
}

// The designer works on a copy of the engine's template. OK puts the edited text into the engine
// only; it reaches the report row when the report is saved.
void TFrmReportManager::actReportDesignExecute() {
    FrmReportDesigner->SetTemplate(frxReport->SaveToBytes());
    QPointer<TFrmReportManager> self(this);
    const int result = FrmReportDesigner->ShowModal();
    if (!self || result != 1) return;
    const QByteArray xml = FrmReportDesigner->Template();
    if (!frxReport->LoadFromBytes(xml)) KV_LOG_WARN(kManagerTag, "the designed template is not taken");
}

void TFrmReportManager::actReportPreviewExecute() {
    // If the report cannot be prepared, the preview keeps the pages it already shows.
    if (frxReport->PrepareReport()) frxPreview1->ShowReport(frxReport->Prepared());
    PageControlMain->setCurrentWidget(TabSheetPreView);
}

// Works in two stages: first the rows are completed in memory with number, links and template,
// then the changed tables are sent one by one.
void TFrmReportManager::actReportSaveExecute() {
    if (!cdsReport.Active() || cdsReport.IsEmpty()) return;
    try {
        PostPending(cdsReport);
        if (cdsReport.FieldByName(QStringLiteral("name"))->AsString().trimmed().isEmpty()) {
            ShowInfo(Text("EnterReportName", "请输入报表名称!"));
            return;
        }
        if (cdsReport.Locate(QStringLiteral("sys_id"), -1)) {
            // With reports 3 and 7 in the list the new one becomes 8. An empty or closed list
            // gives 1.
            int largest = 0;
            if (cdsReportList.Active())
                for (cdsReportList.First(); !cdsReportList.Eof(); cdsReportList.Next())
                    largest = std::max(largest, cdsReportList.FieldByName(QStringLiteral("sys_id"))->AsInteger());
            // At least 1: New asks for report 0 to get empty datasets.
            const int id = std::max(1, largest + 1);
            cdsReport.Edit();
            cdsReport.FieldByName(QStringLiteral("sys_id"))->SetAsInteger(id);
            cdsReport.Post();
            // Statements and parameters point to their report through rp_sysid. They were added
            // under the temporary number, so each row is moved to the new one before anything is
            // sent.
            for (TClientDataSet* rows : {&cdsReportParam, &cdsReportSql}) {
                if (!rows->Active()) continue;
                PostPending(*rows);
                for (rows->First(); !rows->Eof(); rows->Next()) {
                    rows->Edit();
                    rows->FieldByName(QStringLiteral("rp_sysid"))->SetAsInteger(id);
                    rows->Post();
                }
            }
        }
        cdsReport.First();
        cdsReport.Edit();
        cdsReport.FieldByName(QStringLiteral("rp_data"))->SetAsBytes(frxReport->SaveToBytes());
        cdsReport.Post();
    } catch (const std::exception& e) {
        KV_LOG_WARN(kManagerTag, "the report is not prepared for saving: %s", e.what());
        ShowInfo(QStringLiteral("Save Failure."));
        return;
    }
    // A table the link does not take ends the save: the rest would be stored without it.
    const std::pair<int, TClientDataSet*> tables[] = {
        {tiReport, &cdsReport}, {tiReportSql, &cdsReportSql}, {tiReportParam, &cdsReportParam}};
    bool sent = false;
    for (const auto& [table, rows] : tables) {
        // Worked out before SendChanges, whose false can also mean that there was nothing to send.
        // With changes present and all rows numbered, false can only mean that packing or sending
        // failed.
        const bool linkRefuses = rows->Active() && rows->ChangeCount() > 0 && !HasUnnumbered(*rows);
        const bool went = SendChanges(table, *rows);
        if (!went && linkRefuses) return;
        sent = sent || went;
    }
    // An unchanged report (its template as stored) has nothing to send: it stands saved.
    if (!sent && m_PendingSaves == 0 && !HasUnnumbered(cdsReportSql) && !HasUnnumbered(cdsReportParam))
        ShowInfo(QStringLiteral("Save OK"));
}

void TFrmReportManager::actCloseExecute() {
    CloseSettingsForm();
}
