/*
 * Keeps the administration tables as datasets, shows some of them in grids on tabbed pages, and
 * turns stored ids into names taken from the other tables. Loads are requests whose answers arrive
 * in TableLoaded, which refreshes the grids that depend on the table just loaded. Saves go through
 * SaveTable, one at a time: m_SavePending blocks a second one until TableSaved or a new connection
 * clears it. WaitingSave builds on that by watching m_SaveResult. The current role row filters the
 * role's action and device lists, so role loads, scrolling and new ids end in cdsRoleAfterScroll.
 */
#include "uUserManager.h"

#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "uActionList.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientProtocol.h"
#include "uDataSetTableModel.h"
#include "uDateTime.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uRoleActions.h"
#include "uRoleDevices.h"
#include "uSocketClient.h"
#include "uUserEditForm.h"

namespace {

using TColumns = std::vector<TDataSetTableModel::TColumn>;

TConfigTableTraits UserManagerTraits() {
    TConfigTableTraits t = ConfirmSavedTraits(ProtocolByte(TClientCommand::UserManager));
    t.RefusedRowsFail = true;
    return t;
}

void PostUserEdit(TClientDataSet& ds) {
    if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Post();
}

// The display field of the target's row whose sys_id equals the field's value.
QString LookUp(TField& field, TClientDataSet* target, const char* displayField) {
    // An empty result stands for each case without a name: a null field, a target that is missing
    // or not open, no matching row, or no such display column. For example, role_id 3 with a role
    // row whose sys_id is 3 and name is Nurse gives Nurse.
    if (field.IsNull() || !target || !target->Active()) return {};
    TClientDataSet walker;  // the target's own cursor (its grid's row) stays
    walker.CloneCursor(target, true);
    if (!walker.FindField(QStringLiteral("sys_id")) ||
        !walker.Locate(QStringLiteral("sys_id"), field.AsString()))
        return {};
    TField* shown = walker.FindField(QString::fromLatin1(displayField));
    return shown ? shown->AsString() : QString();
}

}  // namespace

TFrmUserManager::TFrmUserManager(QWidget* owner, QWidget* parent)
    : TConfigTableForm(owner, parent, UserManagerTraits()) {
    setObjectName(QStringLiteral("FrmUserManager"));
    setWindowTitle(QStringLiteral("用户管理"));
    auto make = [](const char* name) {
        auto ds = std::make_unique<TClientDataSet>();
        ds->SetName(QString::fromLatin1(name));
        return ds;
    };
    m_User = make("CdsUser");
    m_Role = make("CdsRole");
    m_RoleActions = make("CdsRoleActions");
    m_RoleDevices = make("CdsRoleDevices");
    m_Action = make("CdsAction");
    m_Device = make("CdsDevice");
    m_Hospital = make("CdsHospital");
    m_DeviceGroup = make("CdsDeviceGroup");
    m_Doctor = make("CdsDoctor");
    // BuildPages creates the models handed to AddTable below, so it has to run first.
    BuildPages();
    // The tables in the order of RefreshAll.
    AddTable(kDeviceGroups, m_DeviceGroup.get());
    AddTable(kDevices, m_Device.get());
    AddTable(kActions, m_Action.get());
    AddTable(kRoles, m_Role.get(), RoleModel);
    AddTable(kRoleActions, m_RoleActions.get(), RoleActionModel);
    AddTable(kRoleDevices, m_RoleDevices.get(), RoleDeviceModel);
    AddTable(kUsers, m_User.get(), UserModel);
    AddTable(kDoctors, m_Doctor.get(), DoctorModel);
    AddTable(kHospital, m_Hospital.get(), HospitalModel);

    // FormCreate.
    ClientBaseFormCreate();
    RegisterTexts();
    if (m_SocketClient) {
        // The connection count tells a new link from the one the form started on. If 3 was noted,
        // a Connected signal that still finds 3 is ignored, while 4 is noted and clears
        // m_SavePending; without that, a save whose answer was lost would block every later one.
        m_ConnectionsSeen = m_SocketClient->Connections();
        connect(m_SocketClient, &TSocketClient::Connected, this, [this] {
            // A connection made after this form's: the answer of the lost one never comes.
            if (m_SocketClient->Connections() <= m_ConnectionsSeen) return;
            m_ConnectionsSeen = m_SocketClient->Connections();
            if (m_SavePending) KV_LOG_INFO("TFrmUserManager", "link connected again: saving is free again");
            m_SavePending = false;
        });
    }
    RefreshAll();
    m_SaveResult = 0;
    m_SavePending = false;
    LayOut();
}

TFrmUserManager::~TFrmUserManager() = default;

void TFrmUserManager::BuildPages() {
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    RzPageControl1->setTabPosition(QTabWidget::West);
    // The captions stand upright and whole on the left-hand tabs.
    RzPageControl1->setStyleSheet(QStringLiteral("QTabBar::tab:left { min-width: 86px; min-height: 64px; }"));

    UserMangerAcitonList = new TActionList(QStringLiteral("UserMangerAcitonList"), 0, this);
    auto action = [this](const char* name, const char* caption) {
        return UserMangerAcitonList->AddAction(QString::fromLatin1(name), QString::fromUtf8(caption));
    };
    actDicHospitalRefersh = action("actDicHospitalRefersh", "刷新");
    actUserRefersh = action("actUserRefersh", "刷新");
    actUserEdit = action("actUserEdit", "编辑");
    actUserAdd = action("actUserAdd", "新增");
    actRoleRefersh = action("actRoleRefersh", "刷新");
    actRoleAdd = action("actRoleAdd", "增加");
    actRoleSave = action("actRoleSave", "保存");
    actRoleActions = action("actRoleActions", "功能");
    actRoleDevices = action("actRoleDevices", "设备");
    actDoctorRefresh = action("actDoctorRefresh", "刷新");
    actClose = action("actClose", "退出");
    connect(actDicHospitalRefersh, &QAction::triggered, this, [this] { RequestTable(kHospital); });
    connect(actUserRefersh, &QAction::triggered, this, [this] { RequestTable(kUsers); });
    connect(actUserEdit, &QAction::triggered, this, &TFrmUserManager::actUserEditExecute);
    connect(actUserAdd, &QAction::triggered, this, &TFrmUserManager::actUserAddExecute);
    connect(actRoleRefersh, &QAction::triggered, this, [this] {
        for (int id : {kRoles, kRoleActions, kRoleDevices}) RequestTable(id);
    });
    connect(actRoleAdd, &QAction::triggered, this, &TFrmUserManager::actRoleAddExecute);
    connect(actRoleSave, &QAction::triggered, this, [this] { SaveTable(kRoles, m_Role.get()); });
    connect(actRoleActions, &QAction::triggered, this, &TFrmUserManager::actRoleActionsExecute);
    connect(actRoleDevices, &QAction::triggered, this, &TFrmUserManager::actRoleDevicesExecute);
    connect(actDoctorRefresh, &QAction::triggered, this, [this] { RequestTable(kDoctors); });
    connect(actClose, &QAction::triggered, this, &TFrmUserManager::CloseSettingsForm);

    // bar is an output: each call points it at the new page's toolbar, so the buttons added after
    // a call land on that page.
    auto page = [this](const char* name, const char* caption, const char* toolbarName, QToolBar*& bar) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new QToolBar(sheet);
        bar->setObjectName(QString::fromLatin1(toolbarName));
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        layout->addWidget(bar);
        RzPageControl1->addTab(sheet, QString::fromUtf8(caption));
        return sheet;
    };
    auto plainButton = [](QToolBar* bar, const char* name, const char* caption) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QString::fromUtf8(caption));
        bar->addWidget(button);
        return button;
    };
    // model is an output as well: the new model is stored in the member passed in, with the form
    // as its parent. Users, doctors and the role's two lists are read-only; hospital and role rows
    // are typed straight into the grid.
    auto grid = [this](QWidget* parent, const char* name, TDataSetTableModel*& model, TColumns columns,
                       bool readOnly) {
        model = new TDataSetTableModel(std::move(columns), this);
        model->SetReadOnly(readOnly);
        QTableView* view = MakeDataSetGrid(parent, name, model);
        model->BindView(view);
        return view;
    };

    QToolBar* bar = nullptr;
    TabSheetHospital = page("TabSheetHospital", "医院信息", "RzToolbar9", bar);
    bar->addAction(actDicHospitalRefersh);
    RzToolButton9 = plainButton(bar, "RzToolButton9", "新增");
    RzToolButton27 = plainButton(bar, "RzToolButton27", "保存");
    bar->addAction(actClose);
    DBGrid9 = grid(TabSheetHospital, "DBGrid9", HospitalModel,
                   {{QStringLiteral("name"), QStringLiteral("医院名称"), true, 200},
                    {QStringLiteral("telephone"), QStringLiteral("医院电话"), true, 130},
                    {QStringLiteral("address"), QStringLiteral("医院地址"), true, 280}},
                   false);
    TabSheetHospital->layout()->addWidget(DBGrid9);
    connect(RzToolButton9, &QToolButton::clicked, this, &TFrmUserManager::RzToolButton9Click);
    connect(RzToolButton27, &QToolButton::clicked, this, [this] { SaveTable(kHospital, m_Hospital.get()); });

    TabSheet3 = page("TabSheet3", "用户管理", "RzToolbar3", bar);
    bar->addAction(actUserRefersh);
    bar->addAction(actUserEdit);
    bar->addAction(actUserAdd);
    RzToolButtonUserDel = plainButton(bar, "RzToolButtonUserDel", "删除");
    bar->addAction(actClose);
    DBGrid2 = grid(TabSheet3, "DBGrid2", UserModel,
                   {{QStringLiteral("user_name"), QStringLiteral("登录账号"), true, 94},
                    {QStringLiteral("emp_code"), QStringLiteral("员工工号"), true, 105},
                    {QStringLiteral("emp_name"), QStringLiteral("员工姓名"), true, 103},
                    {QStringLiteral("role_id"), QStringLiteral("角色"), true, 123},
                    {QStringLiteral("create_date"), QStringLiteral("创建日期"), true, 175},
                    {QStringLiteral("last_time"), QStringLiteral("最后登录时间"), true, 175},
                    {QStringLiteral("deleted"), QStringLiteral("可用状态"), false}},
                   true);
    TabSheet3->layout()->addWidget(DBGrid2);
    connect(RzToolButtonUserDel, &QToolButton::clicked, this, &TFrmUserManager::actUserDelExecute);
    // Double-clicking goes through the action, so a disabled actUserEdit blocks it just as it
    // blocks the toolbar button.
    connect(DBGrid2, &QTableView::doubleClicked, this, [this] {
        if (actUserEdit->isEnabled()) actUserEdit->trigger();
    });

    TabSheet4 = page("TabSheet4", "角色管理", "RzToolbar4", bar);
    for (QAction* a : {actRoleRefersh, actRoleAdd, actRoleSave, actRoleActions, actRoleDevices, actClose})
        bar->addAction(a);
    auto* groups = new QWidget(TabSheet4);
    auto* row = new QHBoxLayout(groups);
    row->setContentsMargins(0, 0, 0, 0);
    auto group = [&](const char* name, const char* title, QTableView* view) {
        auto* box = new QGroupBox(QString::fromUtf8(title), groups);
        box->setObjectName(QString::fromLatin1(name));
        auto* inside = new QVBoxLayout(box);
        view->setParent(box);
        inside->addWidget(view);
        row->addWidget(box);
    };
    DBGrid1 = grid(groups, "DBGrid1", RoleModel,
                   {{QStringLiteral("name"), QStringLiteral("角色名称"), true, 107},
                    {QStringLiteral("comment"), QStringLiteral("备注"), true, 122}},
                   false);
    DBGrid4 = grid(groups, "DBGrid4", RoleActionModel,
                   {{QStringLiteral("action_sysid"), QStringLiteral("功能名称"), true, 234}}, true);
    DBGrid5 = grid(groups, "DBGrid5", RoleDeviceModel,
                   {{QStringLiteral("device_sysid"), QStringLiteral("设备名称"), true, 200}}, true);
    group("RzGroupBox1", "角色列表", DBGrid1);
    group("RzGroupBox2", "角色功能", DBGrid4);
    group("RzGroupBox3", "角色设备", DBGrid5);
    TabSheet4->layout()->addWidget(groups);
    // Moving to another role row filters the two lists beside it again. TableLoaded and NewIdTaken
    // call the same method for changes that come without such a move.
    connect(RoleModel, &TDataSetTableModel::CurrentRowChanged, this, &TFrmUserManager::cdsRoleAfterScroll);

    TabSheet6 = page("TabSheet6", "医生列表", "RzToolbar6", bar);
    bar->addAction(actDoctorRefresh);
    bar->addAction(actClose);
    DBGrid8 = grid(TabSheet6, "DBGrid8", DoctorModel,
                   {{QStringLiteral("name"), QStringLiteral("医生姓名"), true, 100},
                    {QStringLiteral("phone"), QStringLiteral("电话"), true, 120}},
                   true);
    TabSheet6->layout()->addWidget(DBGrid8);
    RzPageControl1->setTabVisible(RzPageControl1->indexOf(TabSheet6), false);
    RzPageControl1->setCurrentWidget(TabSheetHospital);

    // These cells store ids, and the hooks supply the text shown. They depend on tables that may
    // arrive later, which is why TableLoaded reloads these models.
    RoleActionModel->SetGetText(QStringLiteral("action_sysid"), [this](TField& f) { return ActionGetText(f); });
    RoleDeviceModel->SetGetText(QStringLiteral("device_sysid"), [this](TField& f) { return DeviceGetText(f); });
    UserModel->SetGetText(QStringLiteral("role_id"), [this](TField& f) { return RoleGetText(f); });
}

void TFrmUserManager::LayOut() {
    if (RzPageControl1) RzPageControl1->setGeometry(rect());
}

QString TFrmUserManager::Text(const char* key, const char* defaultText) {
    return GetText(QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

void TFrmUserManager::RegisterTexts() {
    Text("SaveRoleFirst", "请先保存角色.");
    Text("SaveOK", "保存成功，重启系统生效");
    SaveFailureText();
    Text("SaveFailureErrorID", "保存失败,错误ID");
    Text("DeleteSameUserName", "不能删除已登录的用户！");
    // The key ends with a space, and actUserDelExecute uses the same key; changing only one of
    // them would split the text into two entries.
    Text("CannotFindFile ", "找不到ClientConfig.ini文件.");
}

void TFrmUserManager::RefreshAll() {
    // Tables that supply names are asked for before the tables that refer to them, such as actions
    // before role actions and roles before users.
    for (int id : {kDeviceGroups, kDevices, kActions, kRoles, kRoleActions, kRoleDevices, kUsers, kDoctors, kHospital})
        RequestTable(id);
}

// Returns true both when the changes were sent and when there was nothing to send; only a sent
// save sets m_SavePending. False means that another save is still awaited, the open edit could not
// be posted, or the base class did not take the table.
bool TFrmUserManager::SaveTable(int tableId, TClientDataSet* dataSet) {
    if (m_SavePending) {
        KV_LOG_DEBUG("TFrmUserManager::SaveTable", "table %d not saved: an answer is awaited", tableId);
        return false;
    }
    if (!dataSet || !dataSet->Active()) return true;
    try {
        // The row still being typed is posted first so that its values are part of the changes
        // counted and sent below.
        PostUserEdit(*dataSet);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmUserManager::SaveTable", "table %d: edit not posted: %s", tableId, e.what());
        ShowInfo(SaveFailureText());
        return false;
    }
    if (dataSet->ChangeCount() <= 0) return true;
    if (!TConfigTableForm::SaveTable(tableId, dataSet)) return false;
    m_SavePending = true;
    return true;
}

// Saves the table and reports the outcome through then. With nothing to save, then gets true at
// once; a failed post, a save still awaited or a refused send gives false, also before this
// returns. If the wait ends with no answer, m_SaveResult is still 0 and then gets false, while
// m_SavePending stays set until the late answer or a new connection.
void TFrmUserManager::WaitingSave(int tableId, TClientDataSet* dataSet, TSaved then) {
    if (!dataSet || !dataSet->Active()) {
        then(true);
        return;
    }
    try {
        PostUserEdit(*dataSet);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmUserManager::WaitingSave", "table %d: edit not posted: %s", tableId, e.what());
        then(false);
        return;
    }
    // SaveTable also returns true when nothing is sent, and then no answer would ever set
    // m_SaveResult; this check keeps such a call from waiting out kSaveWaitMs.
    if (dataSet->ChangeCount() <= 0) {
        then(true);
        return;
    }
    // Cleared before sending: a 1 left by an earlier save would end the wait at once and pass for
    // this one's success.
    m_SaveResult = 0;
    if (!SaveTable(tableId, dataSet)) {
        then(false);
        return;
    }
    // An answer after the wait is handled as any other answer.
    AwaitServer({}, kSaveWaitMs, kSaveCheckMs, [this] { return m_SaveResult != 0; },
                [this, then = std::move(then)](bool) { then(m_SaveResult == 1); });
}

void TFrmUserManager::TableSaved(int tableId, bool ok) {
    (void)tableId;
    // 1 is saved and 2 is failed; 0 is kept for no answer yet, which is what the wait in
    // WaitingSave tests. The table id is not recorded, which works because SaveTable lets only one
    // save be pending at a time.
    m_SaveResult = ok ? 1 : 2;
    m_SavePending = false;
}

void TFrmUserManager::TableLoaded(int tableId) {
    switch (tableId) {
        case kHospital:
            // A hospital table without rows leaves the grid disabled until RzToolButton9Click
            // enables it and adds a row.
            if (m_Hospital->Active() && m_Hospital->IsEmpty()) DBGrid9->setEnabled(false);
            break;
        case kRoles:
            UserModel->Reload();  // the role names
            cdsRoleAfterScroll();
            break;
        case kRoleActions:
        case kRoleDevices:
            // The link rows may arrive before or after the roles, so either load applies the
            // current role's filter again.
            cdsRoleAfterScroll();
            break;
        case kActions:
            RoleActionModel->Reload();
            break;
        case kDevices:
            RoleDeviceModel->Reload();
            break;
        default:
            break;
    }
}

void TFrmUserManager::NewIdTaken(int tableId) {
    // A new role was filtered under -1 while it had no id; once the id is known the lists must
    // follow it.
    if (tableId == kRoles) cdsRoleAfterScroll();
}

void TFrmUserManager::cdsRoleAfterScroll() {
    if (!m_Role->Active() || m_Role->IsEmpty()) return;
    TField* sysId = m_Role->FindField(QStringLiteral("sys_id"));
    // A role that has no sys_id yet gets -1, which matches no link rows as long as ids are not
    // negative. Role 5 keeps the rows whose role_sysid reads as 5; a null role_sysid never
    // matches.
    const qint64 id = (!sysId || sysId->IsNull()) ? -1 : sysId->AsString().toLongLong();
    const auto ofRole = [id](TClientDataSet& ds) {
        TField* role = ds.FindField(QStringLiteral("role_sysid"));
        return role && !role->IsNull() && role->AsString().toLongLong() == id;
    };
    for (TClientDataSet* ds : {m_RoleActions.get(), m_RoleDevices.get()}) {
        // Filtering is off while the predicate is exchanged and then on again, so the rows are
        // chosen anew for this role. The grids are reloaded after both datasets are done.
        ds->SetFiltered(false);
        ds->SetFilter(ofRole);
        ds->SetFiltered(true);
    }
    RoleActionModel->Reload();
    RoleDeviceModel->Reload();
    DBGrid5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBGrid5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QString TFrmUserManager::ActionGetText(TField& field) {
    if (m_RoleActions->IsEmpty()) return {};
    return LookUp(field, m_Action.get(), "description");
}

QString TFrmUserManager::DeviceGetText(TField& field) {
    if (m_RoleDevices->IsEmpty()) return {};
    return LookUp(field, m_Device.get(), "name");
}

QString TFrmUserManager::GroupGetText(TField& field) {
    if (m_Device->IsEmpty()) return {};
    return LookUp(field, m_DeviceGroup.get(), "device_group_name");
}

QString TFrmUserManager::RoleGetText(TField& field) {
    if (m_User->IsEmpty()) return {};
    return LookUp(field, m_Role.get(), "name");
}

void TFrmUserManager::RzToolButton9Click() {
    if (!DBGrid9->isEnabled()) DBGrid9->setEnabled(true);
    AddRow(kHospital, {});
}

void TFrmUserManager::actRoleAddExecute() { AddRow(kRoles, {}); }

void TFrmUserManager::actUserEditExecute() {
    if (!m_User->Active() || m_User->IsEmpty()) return;
    // Set before the dialog is shown: FormShow reads 2 and fills in the password placeholder. The
    // inner block destroys the dialog before the grid is reloaded.
    m_EditMode = 2;
    {
        TFrmUserEdit dialog(this);
        dialog.ShowModal();
    }
    UserModel->Reload();
}

void TFrmUserManager::actUserAddExecute() {
    if (!m_User->Active()) return;
    // The defaults go in before the dialog opens, so its controls already show them: deleted 0
    // appears as a ticked box and role_id 1 as the name of role 1, if there is one. Both dates get
    // the same instant.
    AddRow(kUsers, [](TClientDataSet& ds) {
        const TDateTime now = NowDateTime();
        ds.FieldByName(QStringLiteral("deleted"))->SetAsInteger(0);
        ds.FieldByName(QStringLiteral("login_times"))->SetAsInteger(0);
        ds.FieldByName(QStringLiteral("create_date"))->SetAsDateTime(now);
        ds.FieldByName(QStringLiteral("last_time"))->SetAsDateTime(now);
        ds.FieldByName(QStringLiteral("role_id"))->SetAsString(QStringLiteral("1"));
    });
    if (m_User->State() != dsInsert) return;  // no row was added
    // Mode 1 lets Cancel in the dialog remove the row even after it has been posted.
    m_EditMode = 1;
    {
        TFrmUserEdit dialog(this);
        dialog.ShowModal();
    }
    UserModel->Reload();
}

void TFrmUserManager::actUserDelExecute() {
    if (!m_User->Active() || m_User->IsEmpty()) return;
    // The name of the logged-in user is read from the configuration file. If the file is missing,
    // the comparison cannot be made, so nothing is deleted.
    const QString file = ClientFilePath(QStringLiteral("ClientConfig.ini"));
    if (!QFileInfo(file).isFile()) {
        ShowError(Text("CannotFindFile ", "找不到ClientConfig.ini文件."));
        return;
    }
    const TIniFile ini(file.toStdString());
    const QString loggedIn = QString::fromStdString(ini.ReadString("Login", "UserName", ""));
    if (loggedIn == m_User->FieldByName(QStringLiteral("user_name"))->AsString()) {
        ShowError(Text("DeleteSameUserName", "不能删除已登录的用户！"));
        return;
    }
    try {
        // A row still being inserted is only cancelled, as it is not in the table yet; any other
        // row is deleted, which leaves a change for SaveUsers to send.
        if (m_User->State() == dsInsert)
            m_User->Cancel();
        else
            m_User->Delete();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmUserManager::actUserDelExecute", "user not deleted: %s", e.what());
        ShowInfo(SaveFailureText());
        return;
    }
    UserModel->Reload();
    SaveUsers([](bool) {});  // the answer's box tells the user
}

void TFrmUserManager::OpenRoleEditor(bool devices) {
    if (!m_Role->Active() || m_Role->IsEmpty()) return;
    // Link rows refer to a role by its sys_id, so the role has to be saved first. dsInsert catches
    // a row still being typed, usInserted one that is posted but not yet saved.
    if (m_Role->State() == dsInsert || m_Role->UpdateStatus() == usInserted) {
        ShowInfo(Text("SaveRoleFirst", "请先保存角色."));
        return;
    }
    if (devices) {
        TFrmRoleDevices editor(this);
        editor.ShowModal();
    } else {
        TFrmRoleActions editor(this);
        editor.ShowModal();
    }
    RoleActionModel->Reload();
    RoleDeviceModel->Reload();
}
