// The user administration's waiting saves against the scripted server peer,
// where the order of the requests, a silent server, a late answer and a lost
// connection are in the test's hand. Answers come over the wire, through the
// client's dispatcher, as the real server sends them.
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "uClientDataSet.h"
#include "uDBControls.h"
#include "uDataSetTableModel.h"
#include "uSysUser.h"
#include "uSettingsFormsFixture.h"
#include "uUserEditForm.h"
#include "uUserManager.h"
#include "uUserManagerDialogs.h"
#include "uRoleActions.h"
#include <QListWidget>
#include <optional>

#include "uDataProcessorUser.h"
#include "uPendingRequests.h"

namespace {

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;
using kvtest::WhenShown;

std::unique_ptr<TClientDataSet> Table(const std::vector<QString>& fields, const std::vector<std::vector<QString>>& rows) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const QString& f : fields) ds->FieldDefs().Add(f, f == QLatin1String("sys_id") ? ftInteger : ftString, 64);
    ds->CreateDataSet();
    for (const auto& row : rows) {
        ds->Append();
        for (size_t i = 0; i < fields.size(); ++i) ds->FieldByName(fields[i])->SetAsString(row[i]);
        ds->Post();
    }
    ds->MergeChangeLog();
    return ds;
}

class UserManagerPeer : public kvtest::TSettingsFormsTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TSettingsFormsTest::SetUp());
        // Replies reach the forms only after a login.
        m_Peer.SetAnswer([this](const TPeerBytes& m) {
            static const std::uint8_t tag[3] = {15, 1, 1};
            if (m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1) return TScriptedServerPeer::LoginReplies(true, tag);
            if (m_SaveAnswer && m.size() >= 4 && m[1] == 5 && m[2] == 2) return m_SaveAnswer(m);
            return std::vector<TPeerBytes>{};
        });
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
        m_Form = Open<TFrmUserManager>("TFrmUserManager");
        ASSERT_NE(m_Form, nullptr);
        ASSERT_TRUE(WaitReceived({2, 5, 1}, 9));
        LoadReply(m_Form, 2, *Table({"sys_id", "name", "comment"}, {{"1", "系统管理员", ""}, {"2", "护士", ""}}));
        LoadReply(m_Form, 1,
                  *Table({"sys_id", "user_name", "emp_name", "role_id", "deleted"}, {{"1", "admin", "", "1", "0"}, {"2", "bob", "", "2", "0"}}));
    }
    // An edit of bob's row, which a save then sends.
    void EditBob(const QString& name) {
        TClientDataSet* users = m_Form->CdsUser();
        ASSERT_TRUE(users->Locate(QStringLiteral("sys_id"), 2));
        users->Edit();
        users->FieldByName(QStringLiteral("emp_name"))->SetAsString(name);
        users->Post();
    }
    size_t Saves(std::uint8_t tableId) { return Received({2, 5, 2, tableId}).size(); }
    // SaveUsers with its end waited for; false also when it did not end.
    bool SaveUsersAndWait() {
        std::optional<bool> saved;
        m_Form->SaveUsers([&](bool ok) { saved = ok; });
        return PumpUntil([&] { return saved.has_value(); }, 10000) && *saved;
    }
    std::size_t PendingRequests() const { return m_Main->Dispatcher()->PendingRequests()->Count(); }
    bool HasBox(const QString& text) {
        for (const QString& t : BoxTexts())
            if (t == text) return true;
        return false;
    }

    TFrmUserManager* m_Form = nullptr;
    std::function<std::vector<TPeerBytes>(const TPeerBytes&)> m_SaveAnswer;  // none: silent
};

TEST_F(UserManagerPeer, RefreshAllAsksForTheTablesInOrder) {
    std::vector<int> tables;
    for (const TPeerBytes& request : Received({2, 5, 1})) tables.push_back(request.at(3));
    EXPECT_EQ(tables, (std::vector<int>{22, 7, 6, 2, 3, 4, 1, 37, 20}));
}

TEST_F(UserManagerPeer, OneSaveAtATimeUntilItsAnswerOrANewConnection) {
    // Two quick role saves: one change set.
    ASSERT_TRUE(m_Form->CdsRole()->Locate(QStringLiteral("sys_id"), 2));
    m_Form->CdsRole()->Edit();
    m_Form->CdsRole()->FieldByName(QStringLiteral("comment"))->SetAsString(QStringLiteral("夜班"));
    m_Form->actRoleSave->trigger();
    m_Form->actRoleSave->trigger();
    Barrier(20);
    EXPECT_EQ(Saves(2), 1u);
    EXPECT_TRUE(m_Form->m_SavePending);

    // The answer frees saving; a silent server makes the waiting save give up
    // and the dialog stay open.
    ASSERT_TRUE(m_Peer.SendMessage({2, 5, 2, 2, 1}));
    ASSERT_TRUE(PumpUntil([&] { return !m_Form->m_SavePending; }, 10000));
    EXPECT_TRUE(HasBox(QStringLiteral("保存成功，重启系统生效")));
    ASSERT_TRUE(m_Form->CdsUser()->Locate(QStringLiteral("sys_id"), 2));
    m_Form->DBGrid2->selectRow(m_Form->CdsUser()->RecNo() - 1);
    bool stayed = false;
    WhenShown<TFrmUserEdit>([&](TFrmUserEdit* d) {
        QTest::keyClicks(d->DBEdit4, QStringLiteral("B"));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        // The window goes on while the save awaits its answer, until the wait runs out.
        EXPECT_TRUE(PumpUntil([&] { return PendingRequests() == 0; }, 10000));
        stayed = d->isVisible();
        d->close();
    });
    m_Form->actUserEdit->trigger();
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(m_Form->m_SavePending);
    EXPECT_EQ(Saves(1), 1u);
    EditBob(QStringLiteral("丙"));
    EXPECT_FALSE(SaveUsersAndWait());
    Barrier(20);
    EXPECT_EQ(Saves(1), 1u) << "refused while the answer is awaited";

    // A late answer: handled as any other, and saving works again.
    ASSERT_TRUE(m_Peer.SendMessage({2, 5, 2, 1, 1}));
    ASSERT_TRUE(PumpUntil([&] { return !m_Form->m_SavePending; }, 10000));
    LoadReply(m_Form, 1,
              *Table({"sys_id", "user_name", "emp_name", "role_id", "deleted"}, {{"1", "admin", "", "1", "0"}, {"2", "bob", "", "2", "0"}}));
    EditBob(QStringLiteral("丁"));
    ASSERT_TRUE(m_Form->SaveTable(1, m_Form->CdsUser()));
    ASSERT_TRUE(WaitReceived({2, 5, 2, 1}, 2));

    // The connection goes before the answer: the new one frees saving.
    EXPECT_TRUE(m_Form->m_SavePending);
    m_Peer.DropConnection();
    ASSERT_TRUE(m_Peer.WaitConnections(2, 15000));
    EXPECT_TRUE(PumpUntil([&] { return !m_Form->m_SavePending; }, 15000));
}

TEST_F(UserManagerPeer, AnAnswerWithRefusedRowsIsNoSave) {
    // A second user named as the first, say: the database refused row 0.
    m_SaveAnswer = [](const TPeerBytes& m) -> std::vector<TPeerBytes> {
        return {{2, 5, 2, m[3], 1, 1, 0, 0, 0, 0, 0, 0, 0}};
    };
    EditBob(QStringLiteral("戊"));
    const size_t loads = Received({2, 5, 1, 1}).size();
    EXPECT_FALSE(SaveUsersAndWait());
    EXPECT_EQ(m_Form->m_SaveResult, 2);
    EXPECT_FALSE(m_Form->m_SavePending);
    EXPECT_TRUE(HasBox(QStringLiteral("保存失败")));
    EXPECT_GT(m_Form->CdsUser()->ChangeCount(), 0) << "the changes stay";
    Barrier(20);
    EXPECT_EQ(Received({2, 5, 1, 1}).size(), loads) << "no reload";
}

TEST_F(UserManagerPeer, TheRoleEditorKeepsWhatTheActionsNoLongerHold) {
    LoadReply(m_Form, 6, *Table({"sys_id", "description"}, {{"101", "系统设置"}, {"103", "退出"}}));
    LoadReply(m_Form, 3, *Table({"role_sysid", "action_sysid"}, {{"1", "103"}, {"2", "101"}, {"2", "999"}}));
    m_Form->DBGrid1->selectRow(1);
    ASSERT_EQ(m_Form->RoleActionModel->rowCount(), 2);
    EXPECT_EQ(m_Form->RoleActionModel->Text(1, QStringLiteral("action_sysid")), QString()) << "999 has no name";
    auto lists = [](QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    };
    // "取消" after moving: nothing changed.
    WhenShown<TFrmRoleActions>([&](TFrmRoleActions* d) {
        EXPECT_EQ(lists(d->lstSelectTree), (QStringList{QStringLiteral("系统设置"), QStringLiteral("999")}));
        EXPECT_EQ(lists(d->lstUnSelectTree), QStringList{QStringLiteral("退出")});
        QTest::mouseClick(d->Button8, Qt::LeftButton);
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    m_Form->actRoleActions->trigger();
    EXPECT_EQ(m_Form->CdsRoleActions()->ChangeCount(), 0);

    // OK as loaded: the unknown action is saved again under its number.
    m_SaveAnswer = [](const TPeerBytes& m) -> std::vector<TPeerBytes> { return {{2, 5, 2, m[3], 1}}; };
    WhenShown<TFrmRoleActions>([&](TFrmRoleActions* d) { QTest::mouseClick(d->Button5, Qt::LeftButton); });
    m_Form->actRoleActions->trigger();
    ASSERT_EQ(Saves(3), 1u);
    TClientDataSet changes;
    ASSERT_TRUE(ReadChangeSet(Received({2, 5, 2, 3}).back(), changes));
    QStringList inserted;
    int deleted = 0;
    for (changes.First(); !changes.Eof(); changes.Next()) {
        if (changes.UpdateStatus() == usInserted)
            inserted << changes.FieldByName(QStringLiteral("role_sysid"))->AsString() + QLatin1Char('/') +
                            changes.FieldByName(QStringLiteral("action_sysid"))->AsString();
        deleted += changes.UpdateStatus() == usDeleted;
    }
    EXPECT_EQ(inserted, (QStringList{QStringLiteral("2/101"), QStringLiteral("2/999")}));
    EXPECT_EQ(deleted, 2);

    // ">>" then OK: only deletions.
    LoadReply(m_Form, 3, *Table({"role_sysid", "action_sysid"}, {{"1", "103"}, {"2", "101"}, {"2", "999"}}));
    WhenShown<TFrmRoleActions>([&](TFrmRoleActions* d) {
        QTest::mouseClick(d->Button8, Qt::LeftButton);
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    m_Form->actRoleActions->trigger();
    ASSERT_EQ(Saves(3), 2u);
    TClientDataSet removal;
    ASSERT_TRUE(ReadChangeSet(Received({2, 5, 2, 3}).back(), removal));
    int rows = 0;
    for (removal.First(); !removal.Eof(); removal.Next(), ++rows) EXPECT_EQ(removal.UpdateStatus(), usDeleted);
    EXPECT_EQ(rows, 2);
}

}  // namespace
