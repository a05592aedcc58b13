// The user and role administration against the real server on its private
// database: what the form and its dialogs make lands in MariaDB as made,
// passwords only as the digest the login checks, and the server refuses
// what the client's rights or checks would let through.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "uActionList.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientOnServer.h"
#include "uDBControls.h"
#include "uDataSetTableModel.h"
#include "uRoleActions.h"
#include "uRoleDevices.h"
#include "uScriptedClient.h"
#include "uSettingsForms.h"
#include "uTestDatabase.h"
#include "uUserEditForm.h"
#include "uUserManager.h"
#include "uUserManagerDialogs.h"

namespace {

using kvtest::TScriptedClient;
using kvtest::WhenShown;
using Rows = std::vector<std::vector<std::string>>;

// Each test has a server on seeded users, roles and beds, and a client logged in as admin. The
// forms are worked through their controls, m_Conn reads what the database then holds, and a
// TScriptedClient speaks to the same server without the form's own checks, so refusals by the form
// and by the server are tested apart.
class UserManagerOnServer : public TClientOnServer {
protected:
    // Role 2 may use actions 101 and 103 and bed 2; user ghost points at role 99, which has no
    // row. Passwords are seeded as upper-case MD5, the form the login compares. The counters are
    // set to the highest seeded ids, 3 and 2, so new rows are numbered after them.
    void SetUp() override {
        RegisterSettingsForms();
        ASSERT_NO_FATAL_FAILURE(StartServer(
            "usermanager",
            "INSERT INTO sys_role (sys_id, `name`, `comment`) VALUES (2, '护士', '');"
            "INSERT INTO sys_role_action (role_sysid, action_sysid) VALUES (2, 101), (2, 103);"
            "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, stop_minutes, group_sysid, deleted) VALUES "
            "(1, 1, '床1', 1, 60, 1, 0), (2, 2, '床2', 1, 60, 1, 0), (3, 3, '床3', 1, 60, 1, 0);"
            "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (2, 2);"
            "INSERT INTO sys_user (sys_id, user_name, pass_word, emp_code, emp_name, role_id, deleted) VALUES "
            "(2, 'nurse', UPPER(MD5('nurse')), '0002', '护士甲', '2', 0),"
            "(3, 'ghost', UPPER(MD5('ghost')), '0003', '无角色', '99', 0);"
            "UPDATE sys_id_create SET max_id = 3 WHERE table_name = 'sys_user';"
            "UPDATE sys_id_create SET max_id = 2 WHERE table_name = 'sys_role';"));
        ASSERT_NO_FATAL_FAILURE(StartClient("UserName=admin\n", QSize(1200, 800)));
        m_Conn = m_Db->Connect();
    }
    // Runs after a failed SetUp too, when there may be no connection to close.
    void TearDown() override {
        if (m_Conn) mysql_close(m_Conn);
        StopAll();
    }
    // Returns the form only when all eight tables are active, because names in the grids come from
    // other tables than the grid's own. One table missing after 15 seconds gives null, as does a
    // page of another class.
    TFrmUserManager* Open() {
        auto* form = qobject_cast<TFrmUserManager*>(
            m_Main->OpenFormInPage(QStringLiteral("TFrmUserManager"), m_Main->TabSheetConfig, {}));
        if (!form) return nullptr;
        const bool loaded = PumpUntil([&] {
            for (TClientDataSet* ds : {form->CdsUser(), form->CdsRole(), form->CdsRoleActions(),
                                       form->CdsRoleDevices(), form->CdsAction(), form->CdsDevice(),
                                       form->CdsHospital(), form->CdsDeviceGroup()})
                if (!ds->Active()) return false;
            return true;
        }, 15000);
        return loaded ? form : nullptr;
    }
    Rows Query(const std::string& sql) { return kvtest::QueryRows(m_Conn, sql); }
    bool WaitRows(const std::string& sql, const Rows& rows) {
        return PumpUntil([&] { return Query(sql) == rows; }, 15000);
    }
    static std::vector<std::string> Column(TDataSetTableModel* model, const char* field) {
        std::vector<std::string> texts;
        for (int r = 0; r < model->rowCount(); ++r)
            texts.push_back(model->Text(r, QString::fromLatin1(field)).toStdString());
        return texts;
    }
    // Gives -1 when no row matches, which selects no row in a grid, so after a reload the tests
    // wait for the name to appear before they select it.
    static int RowOf(TDataSetTableModel* model, const char* field, const QString& text) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->Text(r, QString::fromLatin1(field)) == text) return r;
        return -1;
    }
    // Looks through all the boxes recorded so far, not just the latest. A text shown earlier in
    // the same test satisfies it at once, so it proves a new box only for a text not used before.
    bool WaitBox(const QString& text) {
        return PumpUntil([&] {
            for (const auto& box : m_Boxes.Boxes())
                if (box.Text == text) return true;
            return false;
        }, 15000);
    }
    int Port() const { return m_Server->Settings().ClientPort; }
    static std::string Md5(const std::string& text) { return TScriptedClient::Md5Hex(text); }

    MYSQL* m_Conn = nullptr;
};

TEST_F(UserManagerOnServer, PagesShowTheTablesWithTheirNames) {
    TFrmUserManager* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->RzPageControl1->currentWidget(), form->TabSheetHospital);
    EXPECT_FALSE(form->RzPageControl1->isTabVisible(form->RzPageControl1->indexOf(form->TabSheet6)));
    // role_id shows the role's name. The rows come as admin, ghost, nurse although nurse has id 2
    // and ghost 3, so the grid is not in sys_id order.
    ASSERT_TRUE(PumpUntil([&] { return Column(form->UserModel, "role_id") ==
                                       std::vector<std::string>{"系统管理员", "", "护士"}; }, 15000))
        << "admin, ghost (role 99, not loaded), nurse";
    // A result of -1 means the grid has no column for the digest at all.
    EXPECT_EQ(form->UserModel->ColumnOf(QStringLiteral("pass_word")), -1);

    // No hospital row yet: the grid is off until "新增" appends one.
    EXPECT_FALSE(form->DBGrid9->isEnabled());
    QTest::mouseClick(form->RzToolButton9, Qt::LeftButton);
    EXPECT_TRUE(form->DBGrid9->isEnabled());
    ASSERT_EQ(form->HospitalModel->rowCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return form->CdsHospital()->FieldByName(QStringLiteral("sys_id"))->AsInteger() > 0; },
                          15000));
    ASSERT_TRUE(form->HospitalModel->setData(form->HospitalModel->index(0, 0), QStringLiteral("妇幼保健院"), Qt::EditRole));
    QTest::mouseClick(form->RzToolButton27, Qt::LeftButton);
    EXPECT_TRUE(WaitRows("SELECT name FROM dic_hospital", {{"妇幼保健院"}}));
    SaveClientScreenshot(*m_Main, QStringLiteral("user_manager_hospital"));

    form->RzPageControl1->setCurrentWidget(form->TabSheet3);
    SaveClientScreenshot(*m_Main, QStringLiteral("user_manager_users"));

    // The right-hand grids follow the current role.
    form->RzPageControl1->setCurrentWidget(form->TabSheet4);
    form->DBGrid1->selectRow(1);
    ASSERT_TRUE(PumpUntil([&] { return Column(form->RoleActionModel, "action_sysid") ==
                                       std::vector<std::string>{"系统设置", "退出"}; }, 15000));
    EXPECT_EQ(Column(form->RoleDeviceModel, "device_sysid"), std::vector<std::string>{"床2"});
    form->DBGrid1->selectRow(0);
    ASSERT_TRUE(PumpUntil([&] { return form->RoleActionModel->rowCount() > 20; }, 5000));
    // The one sys_role_device row seeded belongs to role 2, so the administrator's role lists no
    // bed.
    EXPECT_EQ(form->RoleDeviceModel->rowCount(), 0);
    SaveClientScreenshot(*m_Main, QStringLiteral("user_manager_roles"));
}

// One user goes through adding, renaming, an empty password, a mismatch and disabling, and each
// step starts from the row the step before left. Between steps the test waits for the name to be
// in the grid and selects it again, since the dialog edits the current row.
TEST_F(UserManagerOnServer, TheUserDialogStoresTheDigestTheLoginChecks) {
    TFrmUserManager* form = Open();
    ASSERT_NE(form, nullptr);
    const std::string user = "SELECT pass_word, role_id, deleted FROM sys_user WHERE user_name = ";

    // Add: "abc" with "pw1" twice; the dialog closes after the server's answer.
    bool added = false;
    // The handler is armed first because trigger does not return until the modal dialog closes;
    // the poll then runs inside that wait. The captured locals outlive it for the same reason.
    WhenShown<TFrmUserEdit>([&](TFrmUserEdit* d) {
        QTest::keyClicks(d->DBEdit1, QStringLiteral("abc"));
        QTest::keyClicks(d->Edit2, QStringLiteral("pw1"));
        QTest::keyClicks(d->Edit1, QStringLiteral("pw1"));
        // The new id comes while the dialog is open.
        PumpUntil([&] { return !form->CdsUser()->Locate(QStringLiteral("sys_id"), -1); }, 15000);
        SaveClientScreenshot(*d, QStringLiteral("user_edit_dialog"));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        added = true;
    });
    form->actUserAdd->trigger();
    // Without a dialog the handler would not run and its checks would be skipped unnoticed; this
    // flag shows that it did.
    EXPECT_TRUE(added);
    // No waiting here: the dialog closed after the answer, so the row is already stored. Role 1
    // and deleted 0 were not entered; they come with a new user.
    EXPECT_EQ(Query(user + "'abc'"), (Rows{{Md5("pw1"), "1", "0"}}));
    {
        // A real login proves that the server accepts the stored digest, not merely that it equals
        // the one the test computes.
        TScriptedClient peer;
        ASSERT_TRUE(peer.Connect(Port()));
        EXPECT_TRUE(peer.Login("abc", "pw1"));
    }
    ASSERT_TRUE(PumpUntil([&] { return RowOf(form->UserModel, "user_name", QStringLiteral("abc")) >= 0; }, 15000));

    struct Case {
        const char* What;
        QString Name, Password, Repeat;
        bool ClearBoxes;
        Rows Stored;  // of the renamed or kept user
    };
    // Edit the name only: the placeholder stays and so does the digest.
    form->DBGrid2->selectRow(RowOf(form->UserModel, "user_name", QStringLiteral("abc")));
    WhenShown<TFrmUserEdit>([&](TFrmUserEdit* d) {
        // The box holds a placeholder, not the password. As long as it stays, the save must not
        // take it for a new one, or pass_word would change below.
        EXPECT_EQ(d->Edit2->text(), TFrmUserEdit::PasswordPlaceholder());
        d->DBEdit1->selectAll();
        QTest::keyClicks(d->DBEdit1, QStringLiteral("abd"));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    form->actUserEdit->trigger();
    EXPECT_TRUE(WaitRows(user + "'abd'", {{Md5("pw1"), "1", "0"}}));

    // Both boxes cleared: the digest of the empty text.
    ASSERT_TRUE(PumpUntil([&] { return RowOf(form->UserModel, "user_name", QStringLiteral("abd")) >= 0; }, 15000));
    form->DBGrid2->selectRow(RowOf(form->UserModel, "user_name", QStringLiteral("abd")));
    WhenShown<TFrmUserEdit>([&](TFrmUserEdit* d) {
        d->Edit2->clear();
        d->Edit1->clear();
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    form->actUserEdit->trigger();
    // An emptied box is a new password, in contrast to the untouched placeholder, so the digest
    // changes from that of pw1 to that of the empty text.
    EXPECT_TRUE(WaitRows(user + "'abd'", {{Md5(""), "1", "0"}}));

    // One box changed: the mismatch message, nothing sent; then "可用状态"
    // unticked in the same dialog: deleted "1", the login refused.
    ASSERT_TRUE(PumpUntil([&] { return RowOf(form->UserModel, "user_name", QStringLiteral("abd")) >= 0; }, 15000));
    form->DBGrid2->selectRow(RowOf(form->UserModel, "user_name", QStringLiteral("abd")));
    WhenShown<TFrmUserEdit>([&](TFrmUserEdit* d) {
        d->Edit2->setText(QStringLiteral("new"));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        // Checks in this handler use EXPECT: an ASSERT would return with the dialog still open,
        // and trigger below would go on waiting.
        EXPECT_TRUE(WaitBox(QStringLiteral("两次密码输入不一致，请重新输入！")));
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Query(user + "'abd'"), (Rows{{Md5(""), "1", "0"}}));
        // With the placeholder back in both boxes they match again and count as unchanged, so the
        // digest stays while deleted changes.
        d->Edit2->setText(TFrmUserEdit::PasswordPlaceholder());
        EXPECT_TRUE(d->DBCheckBox1->isChecked());
        QTest::mouseClick(d->DBCheckBox1, Qt::LeftButton);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    form->actUserEdit->trigger();
    EXPECT_TRUE(WaitRows(user + "'abd'", {{Md5(""), "1", "1"}}));
    {
        TScriptedClient peer;
        ASSERT_TRUE(peer.Connect(Port()));
        // The stored digest is that of the empty text, so the password is right and the refusal
        // comes from deleted being 1.
        EXPECT_FALSE(peer.Login("abd", ""));
    }

    // "取消" after an add: the row goes and the users are loaded again.
    const int users = form->UserModel->rowCount();
    WhenShown<TFrmUserEdit>([&](TFrmUserEdit* d) {
        QTest::keyClicks(d->DBEdit1, QStringLiteral("gone"));
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    form->actUserAdd->trigger();
    EXPECT_TRUE(PumpUntil([&] { return form->UserModel->rowCount() == users &&
                                       RowOf(form->UserModel, "user_name", QStringLiteral("gone")) < 0; }, 15000));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sys_user WHERE user_name = 'gone'"), (Rows{{"0"}}));
}

TEST_F(UserManagerOnServer, NobodyDeletesTheUserLoggedIn) {
    TFrmUserManager* form = Open();
    ASSERT_NE(form, nullptr);
    form->RzPageControl1->setCurrentWidget(form->TabSheet3);
    // The [Login] user: refused on the client.
    form->DBGrid2->selectRow(RowOf(form->UserModel, "user_name", QStringLiteral("admin")));
    QTest::mouseClick(form->RzToolButtonUserDel, Qt::LeftButton);
    EXPECT_TRUE(WaitBox(QStringLiteral("不能删除已登录的用户！")));

    // Another user: gone at once, saved and reloaded.
    form->DBGrid2->selectRow(RowOf(form->UserModel, "user_name", QStringLiteral("ghost")));
    QTest::mouseClick(form->RzToolButtonUserDel, Qt::LeftButton);
    EXPECT_TRUE(WaitRows("SELECT user_name FROM sys_user ORDER BY sys_id", {{"admin"}, {"nurse"}}));
    EXPECT_TRUE(WaitBox(QStringLiteral("保存成功，重启系统生效")));
    EXPECT_TRUE(PumpUntil([&] { return form->UserModel->rowCount() == 2; }, 15000));

    // Without the client's settings file nothing is deleted.
    const QString ini = ClientFilePath(QStringLiteral("ClientConfig.ini"));
    ASSERT_TRUE(QFile::rename(ini, ini + QStringLiteral(".away")));
    form->DBGrid2->selectRow(RowOf(form->UserModel, "user_name", QStringLiteral("nurse")));
    QTest::mouseClick(form->RzToolButtonUserDel, Qt::LeftButton);
    // The file is put back before the checks, so the rest of the test finds it again under its own
    // name.
    ASSERT_TRUE(QFile::rename(ini + QStringLiteral(".away"), ini));
    EXPECT_TRUE(WaitBox(QStringLiteral("找不到ClientConfig.ini文件.")));
    EXPECT_EQ(form->UserModel->rowCount(), 2);

    // A client that skips the check is refused by the server, in any case of the name.
    for (const char* self : {"admin", "ADMIN"}) {
        TScriptedClient peer;
        ASSERT_TRUE(peer.Connect(Port()));
        ASSERT_TRUE(peer.Login("admin", "admin"));
        // The deletion's key as the client writes it, in either case.
        TClientDataSet own;
        own.FieldDefs().Add(QStringLiteral("user_name"), ftString, 64);
        own.CreateDataSet();
        own.Append();
        own.FieldByName(QStringLiteral("user_name"))->SetAsString(QString::fromLatin1(self));
        own.Post();
        // Merging first makes the row count as loaded, so Delete is logged as a deletion. Without
        // it the insert and the delete would cancel out and the request would carry no change.
        own.MergeChangeLog();
        own.Delete();
        ASSERT_TRUE(peer.Send(TScriptedClient::SaveRequest(5, 1, own)));
        auto answer = peer.WaitForPrefix({2, 5, 2, 1}, 10000);
        ASSERT_TRUE(answer);
        // The answer starts with the four bytes waited for; the fifth is the result, 0 for a
        // refusal.
        EXPECT_EQ(answer->Bytes.at(4), 0) << self;
    }
    EXPECT_EQ(Query("SELECT user_name FROM sys_user ORDER BY sys_id"), (Rows{{"admin"}, {"nurse"}}));
}

TEST_F(UserManagerOnServer, RoleEditorsGrantCommandsAndBeds) {
    TFrmUserManager* form = Open();
    ASSERT_NE(form, nullptr);
    form->RzPageControl1->setCurrentWidget(form->TabSheet4);
    // A role not saved yet gets nothing.
    form->actRoleAdd->trigger();
    // The new role has its server number before the grant is tried, so the refusal below is due to
    // the role not being saved and not to a missing id.
    ASSERT_TRUE(PumpUntil([&] { return !form->CdsRole()->Locate(QStringLiteral("sys_id"), -1); }, 15000));
    const std::string roleId = form->CdsRole()->FieldByName(QStringLiteral("sys_id"))->AsString().toStdString();
    ASSERT_TRUE(form->RoleModel->setData(form->RoleModel->index(form->RoleModel->rowCount() - 1, 0),
                                         QStringLiteral("助产士"), Qt::EditRole));
    form->actRoleActions->trigger();
    EXPECT_TRUE(WaitBox(QStringLiteral("请先保存角色.")));
    form->actRoleSave->trigger();
    ASSERT_TRUE(WaitRows("SELECT name FROM sys_role WHERE sys_id = " + roleId, {{"助产士"}}));
    // An active table, no pending changes and three rows together mark the finished save: row 0 is
    // the administrators' role, row 1 the nurses', row 2 the new one.
    ASSERT_TRUE(PumpUntil([&] { return form->CdsRole()->Active() && form->CdsRole()->ChangeCount() == 0 &&
                                       form->RoleModel->rowCount() == 3; }, 15000));
    form->DBGrid1->selectRow(2);

    // "<<" then OK: every action, in the table's order.
    const Rows all = Query("SELECT sys_id FROM sys_action ORDER BY sys_id");
    WhenShown<TFrmRoleActions>([&](TFrmRoleActions* d) {
        EXPECT_EQ(d->lstSelectTree->count(), 0);
        EXPECT_EQ(d->lstUnSelectTree->count(), static_cast<int>(all.size()));
        QTest::mouseClick(d->Button7, Qt::LeftButton);
        SaveClientScreenshot(*d, QStringLiteral("role_actions_editor"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    form->actRoleActions->trigger();
    EXPECT_TRUE(WaitRows("SELECT action_sysid FROM sys_role_action WHERE role_sysid = " + roleId +
                             " ORDER BY action_sysid",
                         all));

    // Beds: the nurse's role gets beds 1 and 3 in place of 2.
    ASSERT_TRUE(PumpUntil([&] { return form->CdsRoleActions()->ChangeCount() == 0; }, 15000));
    form->DBGrid1->selectRow(1);
    WhenShown<TFrmRoleDevices>([&](TFrmRoleDevices* d) {
        EXPECT_EQ(d->lstSelectTree->count(), 1);
        // Button8 moves the granted 床2 back behind 床1 and 床3, so items 0 and 1 are beds 1 and 3; a
        // list sorted by bed would have 床2 at index 1.
        QTest::mouseClick(d->Button8, Qt::LeftButton);
        d->lstUnSelectTree->item(0)->setSelected(true);
        d->lstUnSelectTree->item(1)->setSelected(true);  // 床1, 床3, then 床2 moved back
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        EXPECT_EQ(d->lstSelectTree->item(0)->text(), QStringLiteral("床1"));
        EXPECT_EQ(d->lstSelectTree->item(1)->text(), QStringLiteral("床3"));
        SaveClientScreenshot(*d, QStringLiteral("role_devices_editor"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    form->actRoleDevices->trigger();
    EXPECT_TRUE(WaitRows("SELECT device_sysid FROM sys_role_device WHERE role_sysid = 2 ORDER BY device_sysid",
                         {{"1"}, {"3"}}));
    // The nurse, logged in again, sees exactly those beds.
    m_Main.reset();
    ASSERT_NO_FATAL_FAILURE(StartClient("UserName=nurse\n", QSize(1000, 700), QStringLiteral("nurse")));
    TClientConfig* config = TClientConfig::GetInstance();
    // Waiting for bed 1 to be allowed shows that the new grants are loaded. Until then a false for
    // bed 2 would say nothing about them. The second argument is the role id.
    ASSERT_TRUE(PumpUntil([&] { return config->IsBedAllowed(1, QStringLiteral("2")); }, 15000));
    EXPECT_FALSE(config->IsBedAllowed(2, QStringLiteral("2")));
    EXPECT_TRUE(config->IsBedAllowed(3, QStringLiteral("2")));
}

TEST_F(UserManagerOnServer, WithoutTheRightTheServerRefuses) {
    // The nurse's role lacks actUserManager: no command on the client ...
    m_Main.reset();
    ASSERT_NO_FATAL_FAILURE(StartClient("UserName=nurse\n", QSize(1000, 700), QStringLiteral("nurse")));
    QAction* userManager = m_Main->findChild<QAction*>(QStringLiteral("actUserManager"));
    ASSERT_NE(userManager, nullptr);
    m_Main->ApplyUserRights();
    // The rights may arrive after the window is up, so the command is given time to disappear.
    EXPECT_TRUE(PumpUntil([&] { return !userManager->isVisible(); }, 15000));
    // ... and a client that asks anyway gets nothing, and its save is refused.
    TScriptedClient peer;
    ASSERT_TRUE(peer.Connect(Port()));
    // The nurse's login succeeds, so what follows is refused for the missing right and not for a
    // failed login.
    ASSERT_TRUE(peer.Login("nurse", "nurse"));
    TClientDataSet changes;
    changes.FieldDefs().Add(QStringLiteral("user_name"), ftString, 64);
    changes.CreateDataSet();
    // Logging is switched on before Append so that the new row is recorded as an insert for the
    // save request.
    changes.SetLogChanges(true);
    changes.Append();
    changes.FieldByName(QStringLiteral("user_name"))->SetAsString(QStringLiteral("intruder"));
    changes.Post();
    ASSERT_TRUE(peer.Send(TScriptedClient::SaveRequest(5, 1, changes)));
    auto answer = peer.WaitForPrefix({2, 5, 2, 1}, 10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Bytes.at(4), 0);
    ASSERT_TRUE(peer.Send({2, 5, 1, 1}));
    // A refused load gets no reply, unlike a refused save, so a passing test waits the full 1.5
    // seconds here.
    EXPECT_FALSE(peer.WaitForPrefix({2, 5, 1, 1}, 1500)) << "a load for one without the right";
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sys_user WHERE user_name = 'intruder'"), (Rows{{"0"}}));
}

}  // namespace
