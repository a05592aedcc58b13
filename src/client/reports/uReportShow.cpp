/*
 * Opens user-defined reports: lists them, fetches a report's template, statements and parameters,
 * runs the statements and previews the result for printing or export. Requests only send; replies
 * come in through ReceiveServerData and open datasets, while AwaitServer watches for the ones a
 * step needs. OpenReport leads through parameters, devices and queries to the preview, and the
 * waiting steps carry the run number taken at its start, so callbacks of an older opening stop.
 * Query results live in m_Slots by statement number and are registered with the engine under the
 * slot's name.
 */
#include "uReportShow.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <exception>

#include "uActionList.h"
#include "uClientReports.h"
#include "uDataSetStream.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uReportEngine.h"
#include "uReportExports.h"
#include "uReportMessages.h"
#include "uReportOpen.h"
#include "uReportParameter.h"
#include "uReportPreview.h"
#include "uReportSql.h"
#include "uSaveFileChooser.h"
#include "uSocketClient.h"

namespace {

const char* const kShowTag = "TFrmReportShow";

using reportmsg::InSlotRange;
using reportmsg::OpenDataFailure;
using reportmsg::SlotName;
using reportmsg::kLookup;
using reportmsg::kRunStatement;
using reportmsg::kTableLoad;

// The button's name swaps the action's three-letter prefix: "actReportOpen" gives "btnReportOpen".
QToolButton* ActionButton(QWidget* toolbar, QAction* action) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

}  // namespace

TFrmReportShow::TFrmReportShow(QWidget* owner, QWidget* parent) : TSettingsTabForm(owner, parent) {
    setObjectName(QStringLiteral("FrmReportShow"));
    setWindowTitle(QStringLiteral("报表查看"));
    cdsReportList.SetName(QStringLiteral("cdsReportList"));
    cdsReport.SetName(QStringLiteral("cdsReport"));
    cdsReportSql.SetName(QStringLiteral("cdsReportSql"));
    cdsReportParam.SetName(QStringLiteral("cdsReportParam"));
    cdsUser.SetName(QStringLiteral("cdsUser"));
    cdsDeviceGroup.SetName(QStringLiteral("cdsDeviceGroup"));
    cdsDevice.SetName(QStringLiteral("cdsDevice"));

    Label2 = new QLabel(QStringLiteral("分组:  "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    Label1 = new QLabel(QStringLiteral("操作者:  "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);

    // The runner's commands are not in the actions table: they stay out of
    // the rights (Tag 1), as the window itself is granted by "actReportShow".
    ActionList1 = new TActionList(QStringLiteral("ActionList1"), 1, this);
    actReportOpen = ActionList1->AddAction(QStringLiteral("actReportOpen"), QStringLiteral("打开报表"));
    actReportPrint = ActionList1->AddAction(QStringLiteral("actReportPrint"), QStringLiteral("打印报表"));
    actReportExport = ActionList1->AddAction(QStringLiteral("actReportExport"), QStringLiteral("导出报表"));
    actClose = ActionList1->AddAction(QStringLiteral("actClose"), QStringLiteral("关闭"));
    PopupMenuExport = new QMenu(this);
    PopupMenuExport->setObjectName(QStringLiteral("PopupMenuExport"));
    // Binds a menu entry to a member function, so that each export format has its own handler
    // while the wiring is written once.
    auto item = [this](const char* name, const char* caption, void (TFrmReportShow::*handler)()) {
        QAction* action = PopupMenuExport->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    item("N1", "导出excel", &TFrmReportShow::N1Click);
    item("N2", "导出bmp", &TFrmReportShow::N2Click);
    item("jpg1", "导出jpg", &TFrmReportShow::jpg1Click);
    item("txt1", "导出txt", &TFrmReportShow::txt1Click);
    actReportExport->setMenu(PopupMenuExport);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    int left = 4;
    for (QAction* action : {actReportOpen, actReportPrint, actReportExport, actClose}) {
        QToolButton* button = ActionButton(ToolBar1, action);
        if (action == actReportExport) {
            btnReportExport = button;
            // A press opens the export menu straight away, which is why actReportExport itself has
            // no handler connected below.
            button->setPopupMode(QToolButton::InstantPopup);
        }
        button->setGeometry(left, 4, 84, 32);
        // Buttons 84 wide in steps of 88 leave a gap of 4: they start at 4, 92, 180 and 268.
        left += 88;
    }
    connect(actReportOpen, &QAction::triggered, this, [this] { actReportOpenExecute(); });
    connect(actReportPrint, &QAction::triggered, this, [this] { actReportPrintExecute(); });
    connect(actClose, &QAction::triggered, this, [this] { actCloseExecute(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) {
        // The id comes from the row clicked, not from the selection as in actReportOpenExecute.
        if (row) OpenReport(row->text(0));
    });

    frxReport = new TReportEngine(this);
    frxPreview1 = new TReportPreview(this);
    frxXLSExport1 = MakeXlsxExport();
    frxBMPExport1 = MakeBmpExport();
    frxJPEGExport1 = MakeJpegExport();
    frxSimpleTextExport1 = MakeSimpleTextExport();

    ClientBaseFormCreate();
    (void)GetText(QStringLiteral("ReportNo"), QStringLiteral("编号"));
    (void)GetText(QStringLiteral("ReprotName"), QStringLiteral("名称"));
    FrmParameterSetting = new TFrmParameterSetting(this);
    LayOut();
    // Sends the first requests, so it comes last, when the datasets, list and boxes that the
    // replies fill are set up.
    RefreshReportList();
}

TFrmReportShow::~TFrmReportShow() {
    // Takes each query dataset out of the engine before it is freed, so the engine keeps no
    // pointer to a dead one while the form is torn down. Empty slots are passed over.
    for (int n = 0; n < kSlots; ++n) ResetSlot(n);
}

// The left column keeps its 420 pixels and the preview takes the rest. The lower bound of 0
// matters in a small window: a height of 50 would give the list 50 - 72 = -22.
void TFrmReportShow::LayOut() {
    constexpr int kLeftWidth = 420;
    Label2->setGeometry(8, 10, 60, 22);
    ComboBox2->setGeometry(70, 8, kLeftWidth - 78, 24);
    Label1->setGeometry(8, 40, 60, 22);
    ComboBox1->setGeometry(70, 38, kLeftWidth - 78, 24);
    ListView1->setGeometry(4, 68, kLeftWidth - 4, std::max(0, height() - 72));
    ToolBar1->setGeometry(kLeftWidth + 4, 0, std::max(0, width() - kLeftWidth - 4), 40);
    frxPreview1->setGeometry(kLeftWidth + 4, 40, std::max(0, width() - kLeftWidth - 8), std::max(0, height() - 44));
}

bool TFrmReportShow::SendMessage(const QByteArray& message) {
    return reportmsg::Send(m_MemPool, m_SocketClient, message, kShowTag);
}

// A failed send is only logged here; the user hears of it when the wait that follows runs out.
void TFrmReportShow::RequestTable(int tableId, int flag, int reportId) {
    if (!SendMessage(reportmsg::TableRequest(kCommand, tableId, flag, reportId)))
        KV_LOG_WARN(kShowTag, "table %d of report %d not requested", tableId, reportId);
}

// Four bytes: the pair 2 and kCommand that the waits of this form also name, then the kind of
// request and the table.
void TFrmReportShow::RequestLookup(int tableId) {
    QByteArray m(4, '\0');
    m[0] = 2;
    m[1] = static_cast<char>(kCommand);
    m[2] = static_cast<char>(kLookup);
    m[3] = static_cast<char>(tableId);
    if (!SendMessage(m)) KV_LOG_WARN(kShowTag, "lookup table %d not requested", tableId);
}

void TFrmReportShow::RequestQuery(int sortNo, const QString& text) {
    if (text.isEmpty()) return;
    if (!SendMessage(reportmsg::QueryRequest(kCommand, sortNo, text))) KV_LOG_WARN(kShowTag, "statement %d not sent", sortNo);
}

void TFrmReportShow::LoadReply(TClientDataSet& dataSet, const MemNode* message, int from) {
    reportmsg::LoadReply(dataSet, message, from, kShowTag);
}

// Byte 2 tells the kind of reply and byte 3 the table or statement number. A table load has one
// more byte in front of its data, so its data starts at 5 and that of the other kinds at 4;
// shorter messages are dropped before those bytes are read.
void TFrmReportShow::ReceiveServerData(const MemNode* message) {
    if (!message || message->use_size < 4) return;
    const int table = message->buffer[3];
    switch (message->buffer[2]) {
        case kTableLoad:
            if (message->use_size < 5) return;
            // Both the list and a single report come as tiReport; a byte 4 other than 0 marks the
            // single report with its template.
            if (table == tiReport)
                LoadReply(message->buffer[4] != 0 ? cdsReport : cdsReportList, message, 5);
            else if (table == tiReportSql)
                LoadReply(cdsReportSql, message, 5);
            else if (table == tiReportParam)
                LoadReply(cdsReportParam, message, 5);
            break;
        case kRunStatement:
            if (!InSlotRange(table)) {
                KV_LOG_WARN(kShowTag, "a result for statement %d, outside 1 to 99, is dropped", table);
                return;
            }
            // No slot exists for a number that no opened report has used; such a result is dropped
            // without a log entry.
            if (TClientDataSet* query = QueryDataSet(table)) LoadReply(*query, message, 4);
            break;
        case kLookup:
            if (table == tiUser)
                LoadReply(cdsUser, message, 4);
            else if (table == tiDevice)
                LoadReply(cdsDevice, message, 4);
            else if (table == tiDeviceGroup)
                LoadReply(cdsDeviceGroup, message, 4);
            break;
        default:
            break;
    }
}

void TFrmReportShow::RefreshReportList() {
    // The wait below tests Active(), so a list still open from an earlier load would end it before
    // the new one has come.
    cdsReportList.Close();
    RequestTable(tiReport, 0, 0);
    RequestLookup(tiUser);
    RequestLookup(tiDeviceGroup);
    SetReportListColumns(ListView1, GetText(QStringLiteral("ReportNo"), QStringLiteral("编号")),
                         GetText(QStringLiteral("ReprotName"), QStringLiteral("名称")));
    // Waits for all three sets, but the callback ignores whether they came: ListLoaded tests the
    // list itself, so missing users or groups do not keep the reports from being shown.
    AwaitServer(
        {2, kCommand}, kReplyWaitMs, 0,
        [this] { return cdsReportList.Active() && cdsUser.Active() && cdsDeviceGroup.Active(); },
        [this](bool) { ListLoaded(); });
}

// Only the report list is required. If the users or groups have not come, their box holds just the
// entry for all.
void TFrmReportShow::ListLoaded() {
    if (!cdsReportList.Active()) {
        ShowInfo(OpenDataFailure());
        return;
    }
    try {
        for (cdsReportList.First(); !cdsReportList.Eof(); cdsReportList.Next()) {
            auto* row = new QTreeWidgetItem(ListView1);
            row->setText(0, cdsReportList.FieldByName(QStringLiteral("sys_id"))->AsString());
            row->setText(1, cdsReportList.FieldByName(QStringLiteral("name"))->AsString());
        }
        const QString all = GetText(QStringLiteral("All"), QStringLiteral("-- All --"));
        // Filled only while empty, so refreshing the list keeps the operator the user has chosen;
        // the group box below works the same way.
        if (ComboBox1->count() == 0) {
            ComboBox1->addItem(all);
            if (cdsUser.Active())
                for (cdsUser.First(); !cdsUser.Eof(); cdsUser.Next())
                    ComboBox1->addItem(cdsUser.FieldByName(QStringLiteral("emp_name"))->AsString());
            ComboBox1->setCurrentIndex(0);
        }
        if (ComboBox2->count() == 0) {
            ComboBox2->addItem(all);
            // m_GroupIds runs parallel to the entries of ComboBox2. Index 0 stands for all groups
            // and keeps the id 0.
            m_GroupIds.fill(0);
            bool dropped = false;
            if (cdsDeviceGroup.Active())
                for (cdsDeviceGroup.First(); !cdsDeviceGroup.Eof(); cdsDeviceGroup.Next()) {
                    const int id = cdsDeviceGroup.FieldByName(QStringLiteral("sys_id"))->AsInteger();
                    if (id <= 1000) continue;
                    // The count includes the entry for all, so it exceeds kMaxGroups once that
                    // many groups are listed. This keeps the highest index written to m_GroupIds
                    // at kMaxGroups.
                    if (ComboBox2->count() > kMaxGroups) {
                        dropped = true;
                        continue;
                    }
                    // The count before adding is the index the new entry will get: with only the
                    // entry for all present it is 1, so the first group's id goes to index 1.
                    // Storing after addItem would shift the ids by one.
                    m_GroupIds[static_cast<size_t>(ComboBox2->count())] = id;
                    ComboBox2->addItem(cdsDeviceGroup.FieldByName(QStringLiteral("device_group_name"))->AsString());
                }
            if (dropped) KV_LOG_WARN(kShowTag, "more than %d device groups: the others are not listed", kMaxGroups);
            ComboBox2->setCurrentIndex(0);
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN(kShowTag, "the report list is not shown: %s", e.what());
    }
}

// Null means either a number out of range or a slot not in use, so callers need just the one test.
TClientDataSet* TFrmReportShow::QueryDataSet(int sortNo) const {
    return sortNo >= 0 && sortNo < kSlots ? m_Slots[static_cast<size_t>(sortNo)].get() : nullptr;
}

void TFrmReportShow::ResetSlot(int sortNo) {
    auto& slot = m_Slots[static_cast<size_t>(sortNo)];
    if (!slot) return;
    // The engine holds a plain pointer to the dataset, so it has to let go before the slot frees
    // it.
    frxReport->SetDataSet(SlotName(sortNo), nullptr);
    slot.reset();
}

void TFrmReportShow::OpenFailed() {
    ShowInfo(OpenDataFailure());
}

void TFrmReportShow::actReportOpenExecute() {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (!selected.isEmpty()) OpenReport(selected.front()->text(0));
}

void TFrmReportShow::OpenReport(const QString& reportId) {
    // Raising the number makes the callbacks of an opening still under way return without effect.
    const int run = ++m_OpenRun;
    // Text that is not a number gives 0.
    const int id = reportId.trimmed().toInt();
    frxPreview1->Clear();
    // Closed because the wait below ends when this set is open; parameters of the previous report
    // would otherwise pass for the new ones.
    cdsReportParam.Close();
    RequestTable(tiReport, 1, id);
    RequestTable(tiReportSql, 0, id);
    RequestTable(tiReportParam, 0, id);
    RequestLookup(tiDevice);
    // Watches only the parameters, the last of the three report tables requested. The statements
    // and the template are tested with Active() where they are used, and the devices have a wait
    // of their own.
    AwaitServer({2, kCommand}, kReplyWaitMs, 0, [this] { return cdsReportParam.Active(); },
                [this, run](bool answered) {
                    if (run != m_OpenRun) return;
                    if (!answered) {
                        OpenFailed();
                        return;
                    }
                    OpenStepParameters(run);
                });
}

// Makes an empty dataset for each statement before any is sent, because ReceiveServerData finds a
// result's target through its slot. Then it asks for the parameters, or goes straight on when the
// report has none.
void TFrmReportShow::OpenStepParameters(int run) {
    try {
        if (cdsReportSql.Active())
            for (cdsReportSql.First(); !cdsReportSql.Eof(); cdsReportSql.Next()) {
                const int n = cdsReportSql.FieldByName(QStringLiteral("sort_no"))->AsInteger();
                if (!InSlotRange(n)) {
                    KV_LOG_WARN(kShowTag, "statement %d lies outside 1 to 99 and is left out", n);
                    continue;
                }
                // Frees the result a previous report left under this number, and takes it out of
                // the engine first.
                ResetSlot(n);
                auto query = std::make_unique<TClientDataSet>();
                query->SetName(SlotName(n));
                frxReport->SetDataSet(SlotName(n), query.get());
                // Only the ownership moves; the dataset stays at its address, so the pointer given
                // to the engine above remains valid.
                m_Slots[static_cast<size_t>(n)] = std::move(query);
            }
    } catch (const std::exception& e) {
        KV_LOG_WARN(kShowTag, "the statements are not read: %s", e.what());
        OpenFailed();
        return;
    }
    if (cdsReportParam.IsEmpty()) {
        OpenStepDevices(run);
        return;
    }
    // The dialog runs from the window's own loop, not inside a reply's handling.
    QTimer::singleShot(0, this, [this, run] {
        // Another report may have been opened between queueing this call and its run.
        if (run != m_OpenRun) return;
        // ShowModal returns only when the dialog has closed, and this form can be destroyed in the
        // meantime. The guarded pointer is tested before any member is touched.
        QPointer<TFrmReportShow> self(this);
        FrmParameterSetting->SetParamDataSet(&cdsReportParam);
        const int result = FrmParameterSetting->ShowModal();
        if (!self || result != 1) return;  // the window may have closed meanwhile
        // Tested once more, as another opening may have started while the dialog was up.
        // Cancelling gives 0 and has ended the opening above without a message.
        if (run == m_OpenRun) OpenStepDevices(run);
    });
}

// The devices were requested in OpenReport, so if they came while the parameter dialog was open
// the condition already holds here.
void TFrmReportShow::OpenStepDevices(int run) {
    AwaitServer({2, kCommand}, kReplyWaitMs, 0, [this] { return cdsDevice.Active(); },
                [this, run](bool answered) {
                    if (run != m_OpenRun) return;
                    if (!answered) {
                        OpenFailed();
                        return;
                    }
                    OpenStepQueries(run);
                });
}

// Builds the device condition once for the chosen group, sends every statement with a valid number
// and waits for the last one. PrepareSql reads the condition from m_DeviceCondition, so it has to
// be set before the sending loop.
void TFrmReportShow::OpenStepQueries(int run) {
    // With all groups chosen nothing is assigned below, and the condition of an earlier opening
    // would remain.
    m_DeviceCondition.clear();
    const int group = ComboBox2->currentIndex();
    int lastSlot = 0;
    try {
        if (group > 0) {
            const int groupId = m_GroupIds[static_cast<size_t>(std::min(group, kMaxGroups))];
            std::vector<int> beds;
            // A filter left on the set would hide devices of the group from the loop.
            cdsDevice.SetFiltered(false);
            for (cdsDevice.First(); !cdsDevice.Eof(); cdsDevice.Next())
                if (cdsDevice.FieldByName(QStringLiteral("group_sysid"))->AsInteger() == groupId)
                    beds.push_back(cdsDevice.FieldByName(QStringLiteral("sys_id"))->AsInteger());
            m_DeviceCondition = ReportDeviceCondition(beds);
        }
        if (cdsReportSql.Active())
            for (cdsReportSql.First(); !cdsReportSql.Eof(); cdsReportSql.Next()) {
                const int n = cdsReportSql.FieldByName(QStringLiteral("sort_no"))->AsInteger();
                if (!InSlotRange(n)) continue;
                // The number in the last valid row, not the highest one: rows numbered 1, 3, 2
                // give 2. The wait below watches this slot alone and so relies on results coming
                // in the order the statements were sent.
                lastSlot = n;
                RequestQuery(n, PrepareSql(cdsReportSql.FieldByName(QStringLiteral("sql_str"))->AsString()));
            }
    } catch (const std::exception& e) {
        KV_LOG_WARN(kShowTag, "the statements are not sent: %s", e.what());
        OpenFailed();
        return;
    }
    // Valid numbers start at 1, so 0 means no statement was sent and there is no result to wait
    // for.
    if (lastSlot == 0) {
        OpenStepShow();
        return;
    }
    AwaitServer({2, kCommand, kRunStatement}, kReplyWaitMs, 0,
                [this, lastSlot] {
                    // Looked up by number at each check instead of keeping the pointer, since
                    // opening another report may free the dataset in this slot.
                    TClientDataSet* last = QueryDataSet(lastSlot);
                    return last && last->Active();
                },
                [this, run](bool answered) {
                    if (run != m_OpenRun) return;
                    if (!answered) {
                        OpenFailed();
                        return;
                    }
                    OpenStepShow();
                });
}

// Loads the template only now, when the query datasets it draws on are registered and the awaited
// result is in. OpenReport has already cleared the preview, so it stays that way if PrepareReport
// fails.
void TFrmReportShow::OpenStepShow() {
    frxReport->Clear();
    QByteArray xml;
    try {
        if (cdsReport.Active() && !cdsReport.IsEmpty())
            xml = cdsReport.FieldByName(QStringLiteral("rp_data"))->AsBytes();
    } catch (const std::exception& e) {
        KV_LOG_WARN(kShowTag, "the report template is not read: %s", e.what());
    }
    if (!xml.isEmpty()) frxReport->LoadFromBytes(xml);
    if (frxReport->PrepareReport()) frxPreview1->ShowReport(frxReport->Prepared());
}

// Builds the text to send from a stored statement, the parameter rows and the operator and group
// chosen. The parameters are read anew for each statement; if that fails, the failure is logged
// and the statement goes on with the list empty.
QString TFrmReportShow::PrepareSql(const QString& stored) {
    std::vector<TReportSqlParameter> parameters;
    try {
        parameters = ReportSqlParameters(cdsReportParam);
    } catch (const std::exception& e) {
        KV_LOG_WARN(kShowTag, "the parameters are not read: %s", e.what());
    }
    // Index 0 is the entry for all and -1 a box not filled yet; neither counts as a choice. With
    // no choice in either box the filter is empty text.
    const bool operatorChosen = ComboBox1->currentIndex() > 0;
    const bool groupChosen = ComboBox2->currentIndex() > 0;
    const QString filter =
        operatorChosen || groupChosen
            ? ReportFilterText(operatorChosen, ComboBox1->currentText(), groupChosen, m_DeviceCondition)
            : QString();
    return PrepareReportSql(stored, parameters, filter);
}

void TFrmReportShow::actReportPrintExecute() {
    if (frxReport->PageCount() == 0) {
        ShowError(GetText(QStringLiteral("NullReport"), QStringLiteral("没有打开报表!")));
        return;
    }
    IReportPrinter& printer = ReportPrinter();
    if (!printer.Present()) {
        ShowInfo(QStringLiteral("检查是否安装了打印机"));
        return;
    }
    const QTreeWidgetItem* row = ListView1->currentItem();
    // The job's title is the name in the current row, or the window title when no row is current.
    if (!frxReport->Print(printer, row ? row->text(1) : windowTitle()))
        KV_LOG_WARN(kShowTag, "the report is not printed");
}

// Shared path of the four export entries. It needs both a loaded report and its prepared pages,
// and a cancelled file choice ends it without a message.
void TFrmReportShow::ExportReport(TReportExport& filter, bool spreadsheet) {
    if (frxReport->CurrentObjectName().isEmpty() || !frxReport->Prepared()) {
        ShowError(GetText(QStringLiteral("NullReport"), QStringLiteral("没有打开报表!")));
        return;
    }
    QString file = ChooseSaveFile(this, filter.Title(), filter.Filter(), false);
    if (file.isEmpty()) return;
    // A name typed without a suffix gets the filter's own; a name with any suffix is kept, even if
    // it belongs to another format.
    if (QFileInfo(file).suffix().isEmpty()) file += QLatin1Char('.') + filter.Suffix();
    if (filter.Export(*frxReport->Prepared(), file, this)) {
        // The engine is cleared only after a successful export; after a failure the report stays
        // loaded for another try.
        frxReport->Clear();
        return;
    }
    // The flag changes nothing in the export itself, it only picks the error message.
    if (spreadsheet)
        ShowError(GetText(QStringLiteral("ExcelError"), QStringLiteral("Error:没有安装Excel")));
    else
        ShowError(GetText(QStringLiteral("ExportError"), QStringLiteral("导出失败")));
}

void TFrmReportShow::N1Click() {
    ExportReport(*frxXLSExport1, true);
}

void TFrmReportShow::N2Click() {
    ExportReport(*frxBMPExport1, false);
}

void TFrmReportShow::jpg1Click() {
    ExportReport(*frxJPEGExport1, false);
}

void TFrmReportShow::txt1Click() {
    ExportReport(*frxSimpleTextExport1, false);
}

void TFrmReportShow::actCloseExecute() {
    CloseSettingsForm();
}
