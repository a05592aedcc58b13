// The members of the table editing family with their own rules: the alarm
// limits applied at once, the action list's typing window, the device groups
// with their local display settings, the devices with the group dialog.
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "uDeviceGroup.h"
#include "uFetalAlarmConfig.h"
#include "uMaintainAction.h"
#include "uMaintainDevice.h"
#include "uMaintainGroup.h"
#include "uSettingsFormsFixture.h"

namespace {

using kvtest::TPeerBytes;

// One column of a table built by Table(); a row's values are matched to these by position, not by
// name.
struct TTestField {
    const char* Name;
    TFieldType Type;
};

// A table of the given fields and rows (text values; "" is null).
std::unique_ptr<TClientDataSet> Table(std::initializer_list<TTestField> fields,
                                      std::initializer_list<std::vector<const char*>> rows) {
    auto table = std::make_unique<TClientDataSet>();
    TClientDataSet& ds = *table;
    // String columns get a width of 64, while other types pass 0 as their size.
    for (const TTestField& f : fields) ds.FieldDefs().Add(QString::fromLatin1(f.Name), f.Type, f.Type == ftString ? 64 : 0);
    ds.CreateDataSet();
    for (const auto& row : rows) {
        ds.Append();
        // The loop runs over the row's own values, so a row shorter than the field list leaves its
        // remaining columns null.
        for (size_t c = 0; c < row.size(); ++c)
            if (*row[c]) ds.Fields(static_cast<int>(c))->SetAsString(QString::fromUtf8(row[c]));
        ds.Post();
    }
    // Each Append and Post is logged as an insert. Merging the log turns the rows into plain
    // original data, like a table just fetched, so that later edits are the only changes in it.
    ds.MergeChangeLog();
    return table;
}

// The current values (160 and 110) differ from the defaults (155 and 100), so a test can tell
// which column a shown limit came from. With withLow false the fhr_low row is taken out again.
std::unique_ptr<TClientDataSet> WarnTable(bool withLow) {
    auto table = Table({{"sys_id", ftString}, {"warn_type", ftString}, {"warn_info", ftString}, {"warn_level", ftInteger},
                        {"warn_value", ftInteger}, {"comment", ftString}, {"warn_def_level", ftInteger},
                        {"warn_def_value", ftInteger}},
                       {{"fhr_high", "胎心", "上限", "2", "160", "", "2", "155"},
                        {"fhr_low", "胎心", "下限", "2", "110", "", "2", "100"}});
    if (!withLow && table->Locate(QStringLiteral("sys_id"), QStringLiteral("fhr_low"))) {
        table->Delete();
        // The delete is merged as well, or the table would carry it as a pending change.
        table->MergeChangeLog();
    }
    return table;
}

class SettingsFormsTest : public kvtest::TSettingsFormsTest {};

TEST_F(SettingsFormsTest, TheAlarmLimitsApplyAtTheSaveWhateverTheServerSays) {
    auto* form = Open<TFrmFetalAlarmConfig>("TFrmFetalAlarmConfig");
    ASSERT_NE(form, nullptr);
    // A frame starts with 2, the form's command, an operation and the table id. Operation 1 loads,
    // 2 saves a change set and 3 asks for a new id; here command 12 loads table 21.
    ASSERT_TRUE(WaitReceived({2, 12, 1, 21}, 1));
    LoadReply(form, 21, *WarnTable(true));
    TClientConfig& config = *m_Main->m_ClientConfig;
    // Values that appear nowhere in the table, so 160 and 110 can only get here through the save
    // below.
    config.fhr_high = 1;
    config.fhr_low = 2;
    config.ChartSettingsChanged = false;
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(config.fhr_high, 160);
    EXPECT_EQ(config.fhr_low, 110);
    EXPECT_TRUE(config.ChartSettingsChanged);
    // An empty list proves nothing while a frame may still be on its way. The request for table 26
    // leaves after anything the click sent, so once it has arrived a save frame would have arrived
    // too.
    Barrier(26);
    EXPECT_TRUE(Received({2, 12, 2}).empty()) << "nothing changed, nothing sent";

    // An edited limit goes out and is kept on a failed answer.
    const QModelIndex value = form->Model()->index(0, form->Model()->ColumnOf(QStringLiteral("warn_value")));
    ASSERT_TRUE(form->Model()->setData(value, QStringLiteral("170"), Qt::EditRole));
    config.ChartSettingsChanged = false;
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 12, 2, 21}, 1));
    // Result 0 is a refusal, 1 a success. The limit of 170 must already be in the config by then,
    // since the save applies it without waiting for this answer.
    SaveAnswer(form, 21, 0);
    EXPECT_EQ(config.fhr_high, 170);
    EXPECT_TRUE(config.ChartSettingsChanged);
    // The whole record is compared, so this also shows that the first save, which had nothing to
    // send, raised no box.
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("保存失败")}));

    // Defaults, then a refresh: the server's values come back.
    QTest::mouseClick(form->RzToolButtonDefault, Qt::LeftButton);
    EXPECT_EQ(form->Model()->Text(0, QStringLiteral("warn_value")), QStringLiteral("155"));
    QTest::mouseClick(form->RzToolButtonRefresh, Qt::LeftButton);
    // The peer keeps all frames, so the count includes the request made when the form opened; the
    // refresh is the second.
    ASSERT_TRUE(WaitReceived({2, 12, 1, 21}, 2));
    LoadReply(form, 21, *WarnTable(true));
    EXPECT_EQ(form->Model()->Text(0, QStringLiteral("warn_value")), QStringLiteral("160"));

    // Without an fhr_low row that limit stays.
    LoadReply(form, 21, *WarnTable(false));
    // A marker again: 99 survives only if the save leaves a limit without a row alone. That
    // fhr_high goes from 170 back to 160 shows the same save did apply the row that is there.
    config.fhr_low = 99;
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(config.fhr_low, 99);
    EXPECT_EQ(config.fhr_high, 160);
    EXPECT_FALSE(form->DBGrid3()->isColumnHidden(1));
    EXPECT_TRUE(form->DBGrid3()->isColumnHidden(0)) << "sys_id is not shown";
    EXPECT_EQ(form->DBGrid3()->columnWidth(2), 287);
    SaveClientScreenshot(*form, QStringLiteral("settings_alarm_form"));
}

TEST_F(SettingsFormsTest, TheActionListTakesTypingOnlyFromAddToSave) {
    auto* form = Open<TFrmMaintainAction>("TFrmMaintainAction");
    ASSERT_NE(form, nullptr);
    LoadReply(form, 6, *Table({{"sys_id", ftInteger}, {"name", ftString}, {"description", ftString}, {"type", ftString}},
                             {{"101", "actSysConfig", "系统设置", "main"}}));
    // The index stands for the first cell throughout, and its flags are asked for anew at each
    // step, so the checks follow the form's typing state and not a change of cell.
    const QModelIndex cell = form->Model()->index(0, 0);
    EXPECT_FALSE(form->Model()->flags(cell) & Qt::ItemIsEditable);
    QTest::mouseClick(form->RzToolButtonAdd, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 15, 3, 6}, 1));
    EXPECT_TRUE(form->Model()->flags(cell) & Qt::ItemIsEditable);
    // The id that Add asked for has not been delivered yet, so this save is refused with a box.
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("保存失败,错误ID")}));
    EXPECT_FALSE(form->Model()->flags(cell) & Qt::ItemIsEditable) << "read-only again after a refused save";
    NewId(form, 6, 130);
    EXPECT_EQ(form->CdsAction()->State(), dsBrowse) << "posted as its id arrives";
    // The refused save closed the typing but kept the new record, so with the id in place a second
    // click sends it without another Add.
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 15, 2, 6}, 1));
    SaveAnswer(form, 6, 1);
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("保存成功，重启系统生效"));
    // The first load request came from opening the form; the second follows the successful save.
    ASSERT_TRUE(WaitReceived({2, 15, 1, 6}, 2));
}

class GroupFormTest : public SettingsFormsTest {
protected:
    // The base must run first, as the config is reached through the main window it creates. The
    // local entry says 0 where the server's table says 1 for the same group, so the two sources
    // can be told apart.
    void SetUp() override {
        SettingsFormsTest::SetUp();
        m_Config = m_Main->m_ClientConfig;
        m_Config->SaveGroupInfo({{QStringLiteral("产房A"), QStringLiteral("0")}});
    }
    // The stored groups outlive the window, so they are emptied for the next test. This has to
    // come before the base teardown, which destroys the window the config was taken from.
    void TearDown() override {
        if (m_Config) m_Config->SaveGroupInfo({});
        SettingsFormsTest::TearDown();
    }
    static std::unique_ptr<TClientDataSet> Groups() {
        return Table({{"sys_id", ftInteger}, {"device_group_name", ftString}, {"use_status", ftInteger}},
                     {{"1000", "默认", "1"}, {"1001", "产房A", "1"}, {"1002", "产房B", "0"}});
    }
    TClientConfig::TGroupMap Ini() const {
        TClientConfig::TGroupMap map;
        m_Config->LoadGroupInfo(map);
        return map;
    }
    // Borrowed from the main window and null until SetUp has got that far, which TearDown checks.
    TClientConfig* m_Config = nullptr;
};

TEST_F(GroupFormTest, TheLocalDisplaySettingsOverTheServersAndBackToIt) {
    auto* form = Open<TFrmMaintainGroup>("TFrmMaintainGroup");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitReceived({2, 17, 1, 22}, 1));
    LoadReply(form, 22, *Groups());
    ASSERT_EQ(form->Model()->rowCount(), 2) << "ids up to 1000 are not shown";
    EXPECT_EQ(form->Model()->Text(0, 0), QStringLiteral("产房A"));
    // The server sent 1 for this group and the ini holds 0, so a "no" here can only be the local
    // value. The second group has no ini entry and shows the server's own 0.
    EXPECT_EQ(form->Model()->Text(0, 1), QStringLiteral("否")) << "the local value";
    EXPECT_EQ(form->Model()->Text(1, 1), QStringLiteral("否"));

    // Nothing was typed, yet there is something to send: the local 0 laid over the server's 1
    // counts as a change.
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 17, 2, 22}, 1));
    TClientDataSet changes;
    ASSERT_TRUE(ReadChangeSet(Received({2, 17, 2, 22}).front(), changes));
    ASSERT_TRUE(changes.Locate(QStringLiteral("use_status"), 0));
    EXPECT_EQ(Ini(), (TClientConfig::TGroupMap{{QStringLiteral("产房A"), QStringLiteral("0")},
                                               {QStringLiteral("产房B"), QStringLiteral("0")}}));
    SaveClientScreenshot(*form, QStringLiteral("settings_group_form"));

    // A new unnamed group: refused, the ini and the wire untouched.
    QTest::mouseClick(form->RzToolButtonAdd, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 17, 3, 22}, 1));
    // Row 2 is the new group, after the two shown ones; it starts as switched on.
    EXPECT_EQ(form->Model()->Text(2, 1), QStringLiteral("是"));
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("保存失败,分组名称不能为空!"));
    Barrier(26);
    // Still the one frame from the first save; the barrier before it makes the count final.
    EXPECT_EQ(Received({2, 17, 2, 22}).size(), 1u);
    EXPECT_EQ(Ini().size(), 2u);

    // A delete takes its line out even when the server then refuses.
    m_Boxes.SetAnswer(QMessageBox::Ok);
    // Loading afresh drops the unnamed row, so the delete starts from the server's three groups.
    // Row 1 is then id 1002, because id 1000 takes no row in the grid.
    LoadReply(form, 22, *Groups());
    form->DBGrid7()->selectRow(1);
    QTest::mouseClick(form->RzToolButtonDel, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 17, 2, 22}, 2));
    SaveAnswer(form, 22, 0);
    EXPECT_EQ(Ini(), (TClientConfig::TGroupMap{{QStringLiteral("产房A"), QStringLiteral("0")}}));

    // An empty table erases the section.
    LoadReply(form, 22, *Table({{"sys_id", ftInteger}, {"device_group_name", ftString}, {"use_status", ftInteger}}, {}));
    EXPECT_FALSE(form->DBGrid7()->isEnabled());
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(Ini().empty());
}

TEST_F(GroupFormTest, ASavedGroupReloadsAnOpenDeviceForm) {
    auto* devices = Open<TFrmMaintainDevice>("TFrmMaintainDevice");
    auto* groups = Open<TFrmMaintainGroup>("TFrmMaintainGroup");
    ASSERT_TRUE(devices && groups);
    ASSERT_TRUE(WaitReceived({2, 16, 1, 22}, 1));
    LoadReply(groups, 22, *Groups());
    QTest::mouseClick(groups->RzToolButtonSave, Qt::LeftButton);
    // Command 16 belongs to the device form, 17 to the group form. No answer to the save is handed
    // over, so the reload does not wait for one; the device form asks for its devices (7) and then
    // the groups (22).
    ASSERT_TRUE(WaitReceived({2, 16, 1}, 4));
    const auto asked = Received({2, 16, 1});
    EXPECT_EQ(std::vector<TPeerBytes>(asked.end() - 2, asked.end()),
              (std::vector<TPeerBytes>{{2, 16, 1, 7}, {2, 16, 1, 22}}));
}

class DeviceFormTest : public SettingsFormsTest {
protected:
    // Devices 1 and 2 are in group 1001 and device 3 in 1002. Device 4 has group 0 and device 5 a
    // null group, two cases the form and the dialog treat differently.
    static std::unique_ptr<TClientDataSet> Devices() {
        return Table({{"sys_id", ftInteger}, {"bed_no", ftInteger}, {"name", ftString}, {"fhr_num", ftInteger},
                      {"stop_minutes", ftInteger}, {"hospital_bed_no", ftString}, {"group_sysid", ftInteger},
                      {"deleted", ftInteger}},
                     {{"1", "1", "床1", "1", "60", "A1", "1001", "0"},
                      {"2", "2", "床2", "1", "60", "A2", "1001", "0"},
                      {"3", "3", "床3", "2", "60", "B1", "1002", "0"},
                      {"4", "4", "床4", "1", "60", "", "0", "0"},
                      {"5", "5", "床5", "1", "60", "", "", "0"}});
    }
    static std::unique_ptr<TClientDataSet> Groups() {
        return Table({{"sys_id", ftInteger}, {"device_group_name", ftString}},
                     {{"1000", "默认"}, {"1001", "产房A"}, {"1002", "产房B"}});
    }
    // The texts come in list order, so comparing them checks the order of the entries too.
    static std::vector<QString> Items(QListWidget* list) {
        std::vector<QString> items;
        for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text());
        return items;
    }
    static std::vector<QString> Ids(std::initializer_list<const char*> ids) {
        std::vector<QString> out;
        for (const char* id : ids) out.push_back(QString::fromLatin1(id));
        return out;
    }
};

TEST_F(DeviceFormTest, GroupNamesShowOnceTheGroupsArriveAndAreAskedForAgain) {
    auto* form = Open<TFrmMaintainDevice>("TFrmMaintainDevice");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitReceived({2, 16, 1, 22}, 1));
    LoadReply(form, 7, *Devices());
    EXPECT_EQ(form->Model()->Text(0, QStringLiteral("group_sysid")), QString()) << "no groups yet";
    // Three requests in all: the one at opening and two repeats, made while no groups have been
    // handed over.
    ASSERT_TRUE(WaitReceived({2, 16, 1, 22}, 3)) << "asked again after 1 s and 2 s";
    LoadReply(form, 22, *Groups());
    EXPECT_EQ(form->Model()->Text(0, QStringLiteral("group_sysid")), QStringLiteral("产房A"));
    EXPECT_EQ(form->Model()->Text(4, QStringLiteral("group_sysid")), QString()) << "null group";
    EXPECT_EQ(form->GroupIds(), (std::vector<std::int32_t>{1001, 1002})) << "the default group is not offered";
    EXPECT_TRUE(form->DBGrid6()->isColumnHidden(form->Model()->ColumnOf(QStringLiteral("deleted"))));
    SaveClientScreenshot(*form, QStringLiteral("settings_device_form"));
}

TEST_F(DeviceFormTest, TheGroupDialogAssignsAndSavesThroughTheForm) {
    auto* form = Open<TFrmMaintainDevice>("TFrmMaintainDevice");
    ASSERT_NE(form, nullptr);
    // Without devices the button does nothing (a dialog would block here).
    QTest::mouseClick(form->RzToolButtonAdd, Qt::LeftButton);
    LoadReply(form, 22, *Groups());
    LoadReply(form, 7, *Devices());

    // The dialog is never executed, so no modal loop blocks the test and its widgets can be driven
    // directly.
    TFrmDeviceGroup dialog(form);
    EXPECT_EQ(Items(dialog.lstGroup), (std::vector<QString>{QStringLiteral("产房A"), QStringLiteral("产房B")}));
    EXPECT_EQ(Items(dialog.lstSelectDevice), Ids({"1", "2"}));
    EXPECT_EQ(Items(dialog.lstUnSelectDevice), Ids({"3", "4"})) << "group 0 unselected, null in neither";
    // Device 2 leaves A; B takes device 4; A's choice stays when B is shown.
    dialog.lstSelectDevice->item(1)->setSelected(true);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    // Called directly with the list position: 1 is the second group, B.
    dialog.lstGroupClick(1);
    EXPECT_EQ(Items(dialog.lstSelectDevice), Ids({"3"}));
    // Devices of another group are offered too: 1 is still in A, 2 was just taken out of it, and 4
    // had no group.
    EXPECT_EQ(Items(dialog.lstUnSelectDevice), Ids({"1", "2", "4"}));
    dialog.lstUnSelectDevice->item(2)->setSelected(true);
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    dialog.lstGroupClick(0);
    EXPECT_EQ(Items(dialog.lstSelectDevice), Ids({"1"}));
    QTest::mouseClick(dialog.Button4, Qt::LeftButton);  // ">>": all of A, then back
    QTest::mouseClick(dialog.Button3, Qt::LeftButton);
    // After the two bulk moves device 1 is at the top of the unselected list and must be taken
    // into A again, or it would lose its group in the save.
    dialog.lstUnSelectDevice->item(0)->setSelected(true);  // device 1 again
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    SaveClientScreenshot(dialog, QStringLiteral("settings_device_group_dialog"));
    QTest::mouseClick(dialog.Button5, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 16, 2, 7}, 1));
    EXPECT_EQ(Received({2, 16, 2}).size(), 1u) << "one change set";

    // The form's own data set is read here, with no server answer given, so the assignments are
    // already in it when the change set goes out.
    TClientDataSet* ds = form->CdsDevice();
    std::map<int, QString> groups;
    for (ds->First(); !ds->Eof(); ds->Next())
        groups[ds->FieldByName(QStringLiteral("sys_id"))->AsInteger()] =
            ds->FieldByName(QStringLiteral("group_sysid"))->AsString();
    // Device 2 left A and joined nothing, so it gets 0 and not null. Devices 3 and 4 keep B
    // although A was emptied and refilled afterwards, and device 5, which was in neither list,
    // stays null.
    EXPECT_EQ(groups, (std::map<int, QString>{{1, QStringLiteral("1001")},
                                              {2, QStringLiteral("0")},
                                              {3, QStringLiteral("1002")},
                                              {4, QStringLiteral("1002")},
                                              {5, QString()}}));
}

}  // namespace
