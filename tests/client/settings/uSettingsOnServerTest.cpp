// The settings forms against the real server on its private database: the
// grids show the tables as stored, and what is made in the forms lands in
// MariaDB as made, replies coming through the client's dispatcher.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "uClientDataSet.h"
#include "uClientOnServer.h"
#include "uDeviceGroup.h"
#include "uFetalAlarmConfig.h"
#include "uFetalEventConfig.h"
#include "uFetalMonitorConfig.h"
#include "uFrmCTGConfig.h"
#include "uMaintainAction.h"
#include "uMaintainDevice.h"
#include "uMaintainGroup.h"
#include "uSettingsForms.h"
#include "uTestDatabase.h"

namespace {

// Runs each test against a server started on seeded tables and a client window of its own; the
// tests work the forms through their buttons and models. m_Conn is a further connection straight
// to the database, so what a save leaves is read from the tables and not from the client's
// datasets.
class SettingsOnServer : public TClientOnServer {
protected:
    // The forms are registered before the client starts because Open asks for them by class name.
    // The last statement lifts the group counter to at least 1002, the highest seeded id, so a
    // group added later is numbered past 1001 and 1002 instead of colliding; GREATEST leaves a
    // counter that is already higher alone.
    void SetUp() override {
        RegisterSettingsForms();
        ASSERT_NO_FATAL_FAILURE(StartServer(
            "settingsroad",
            "INSERT INTO dic_device_group (sys_id, device_group_name, use_status) VALUES (1001, '产房A', 1), "
            "(1002, '产房B', 1);"
            "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, stop_minutes, group_sysid, deleted) VALUES "
            "(1, 1, '床1', 1, 60, 1001, 0), (2, 2, '床2', 1, 60, 1001, 0), (3, 3, '床3', 1, 60, 1002, 0);"
            "UPDATE sys_id_create SET max_id = GREATEST(max_id, 1002) WHERE table_name = 'dic_device_group';"));
        ASSERT_NO_FATAL_FAILURE(StartClient("", QSize(1200, 800)));
        m_Conn = m_Db->Connect();
    }
    // Also runs when SetUp stopped at a failed assertion, so m_Conn may still be null here.
    void TearDown() override {
        if (m_Conn) mysql_close(m_Conn);
        StopAll();
    }
    // Null when the page cannot be cast to TForm, so callers assert on the result before using it.
    template <class TForm>
    TForm* Open(const char* className) {
        return qobject_cast<TForm*>(
            m_Main->OpenFormInPage(QString::fromLatin1(className), m_Main->TabSheetConfig, {}));
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return kvtest::QueryRows(m_Conn, sql); }
    // Compares the whole result, row order included, so a query for several rows needs its ORDER
    // BY. Saves are answered later, hence the repeated query; false comes after 15 seconds without
    // a match.
    bool WaitRows(const std::string& sql, const std::vector<std::vector<std::string>>& rows) {
        return PumpUntil([&] { return Rows(sql) == rows; }, 15000);
    }
    // The grid's texts of one column, top to bottom.
    static std::vector<std::string> Column(TDataSetTableModel* model, const char* field) {
        std::vector<std::string> texts;
        for (int r = 0; r < model->rowCount(); ++r)
            texts.push_back(model->Text(r, QString::fromLatin1(field)).toStdString());
        return texts;
    }
    static std::vector<std::string> Flat(const std::vector<std::vector<std::string>>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.at(0));
        return out;
    }
    // Writes through the model's edit role, the way a cell editor does. A failed ASSERT leaves
    // just this function, and the calling test runs on.
    static void Type(TDataSetTableModel* model, int row, const char* field, const QString& text) {
        ASSERT_TRUE(model->setData(model->index(row, model->ColumnOf(QString::fromLatin1(field))), text, Qt::EditRole));
    }

    MYSQL* m_Conn = nullptr;
};

TEST_F(SettingsOnServer, EventsAlarmLevelsSettingsAndActionsLandAsMade) {
    auto* events = Open<TFrmFetalEventConfig>("TFrmFetalEventConfig");
    ASSERT_NE(events, nullptr);
    const auto names = Flat(Rows("SELECT event_name FROM dic_event ORDER BY sys_id"));
    ASSERT_TRUE(PumpUntil([&] { return Column(events->Model(), "event_name") == names; }, 15000));
    QTest::mouseClick(events->RzToolButtonAdd, Qt::LeftButton);
    // The click adds the row at once, the number follows from the server. Until it is above 0
    // there is no id to save under, nor one for the query below.
    ASSERT_TRUE(PumpUntil([&] { return events->CdsDicEvent()->FieldByName(QStringLiteral("sys_id"))->AsInteger() > 0; },
                          15000));
    const std::string id = events->CdsDicEvent()->FieldByName(QStringLiteral("sys_id"))->AsString().toStdString();
    Type(events->Model(), events->Model()->rowCount() - 1, "event_name", QStringLiteral("人工破膜"));
    QTest::mouseClick(events->RzToolButtonSave, Qt::LeftButton);
    // Only the name was typed: out_id takes the same number as sys_id, and event_type 1 comes with
    // the new row.
    EXPECT_TRUE(WaitRows("SELECT out_id, event_type, event_name FROM dic_event WHERE sys_id = " + id,
                         {{id, "1", "人工破膜"}}));

    auto* alarms = Open<TFrmFetalAlarmConfig>("TFrmFetalAlarmConfig");
    ASSERT_NE(alarms, nullptr);
    const auto kinds = Flat(Rows("SELECT warn_type FROM dic_warn"));
    // The query above has no ORDER BY, so the row counts are compared and not the texts.
    ASSERT_TRUE(PumpUntil([&] { return Column(alarms->Model(), "warn_type").size() == kinds.size(); }, 15000));
    ASSERT_TRUE(alarms->CdsDicWarn()->Locate(QStringLiteral("sys_id"), QStringLiteral("fhr_high")));
    // RecNo counts from 1 and model rows from 0: a record with RecNo 1 is row 0.
    Type(alarms->Model(), alarms->CdsDicWarn()->RecNo() - 1, "warn_level", QStringLiteral("3"));
    QTest::mouseClick(alarms->RzToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(WaitRows("SELECT warn_level FROM dic_warn WHERE sys_id = 'fhr_high'", {{"3"}}));

    auto* settings = Open<TFrmFetalMonitorConfig>("TFrmFetalMonitorConfig");
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return settings->Model()->rowCount() == 2; }, 15000));
    ASSERT_TRUE(settings->CdsSysConfig()->Locate(QStringLiteral("definition"), QStringLiteral("AutoStopTime")));
    Type(settings->Model(), settings->CdsSysConfig()->RecNo() - 1, "value", QStringLiteral("300"));
    QTest::mouseClick(settings->RzToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(WaitRows("SELECT `value` FROM sys_config WHERE definition = 'AutoStopTime'", {{"300"}}));

    auto* actions = Open<TFrmMaintainAction>("TFrmMaintainAction");
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return actions->Model()->rowCount() > 0; }, 15000));
    QTest::mouseClick(actions->RzToolButtonAdd, Qt::LeftButton);
    // A new row carries sys_id -1 until its number arrives, so a failing Locate means the number
    // is in. dsBrowse must hold as well, so that the row is not still being inserted or edited.
    ASSERT_TRUE(PumpUntil([&] { return actions->CdsAction()->State() == dsBrowse &&
                                       !actions->CdsAction()->Locate(QStringLiteral("sys_id"), -1); }, 15000));
    const int last = actions->Model()->rowCount() - 1;
    Type(actions->Model(), last, "name", QStringLiteral("actPartogram"));
    Type(actions->Model(), last, "description", QStringLiteral("产程图"));
    QTest::mouseClick(actions->RzToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(WaitRows("SELECT description FROM sys_action WHERE `name` = 'actPartogram'", {{"产程图"}}));
    SaveClientScreenshot(*m_Main, QStringLiteral("settings_on_server"));
}

TEST_F(SettingsOnServer, GroupsAndTheDevicesOfAGroupLandAsMade) {
    auto* groups = Open<TFrmMaintainGroup>("TFrmMaintainGroup");
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Column(groups->Model(), "device_group_name") ==
                                       std::vector<std::string>{"产房A", "产房B"}; }, 15000));
    QTest::mouseClick(groups->RzToolButtonAdd, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !groups->CdsDeviceGroup()->Locate(QStringLiteral("sys_id"), -1); }, 15000));
    Type(groups->Model(), 2, "device_group_name", QStringLiteral("产房C"));
    QTest::mouseClick(groups->RzToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(WaitRows("SELECT device_group_name FROM dic_device_group WHERE sys_id > 1000 ORDER BY sys_id",
                         {{"产房A"}, {"产房B"}, {"产房C"}}));
    // Selecting waits for all three rows, since row 1 has to be 产房B, id 1002.
    ASSERT_TRUE(PumpUntil([&] { return groups->Model()->rowCount() == 3; }, 15000));
    groups->DBGrid7()->selectRow(1);
    QTest::mouseClick(groups->RzToolButtonDel, Qt::LeftButton);
    // No save is clicked here: the delete button alone has to reach the table.
    EXPECT_TRUE(WaitRows("SELECT device_group_name FROM dic_device_group WHERE sys_id > 1000 ORDER BY sys_id",
                         {{"产房A"}, {"产房C"}}));

    auto* devices = Open<TFrmMaintainDevice>("TFrmMaintainDevice");
    ASSERT_NE(devices, nullptr);
    // The column shows the group's name looked up by its id: 1001 gives 产房A for devices 1 and 2,
    // while 1002 no longer has a row and gives an empty text.
    ASSERT_TRUE(PumpUntil([&] { return Column(devices->Model(), "group_sysid") ==
                                       std::vector<std::string>{"产房A", "产房A", ""}; }, 15000))
        << "device 3's group is gone";
    TFrmDeviceGroup dialog(devices);
    ASSERT_EQ(dialog.lstSelectDevice->count(), 2);
    dialog.lstSelectDevice->item(0)->setSelected(true);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QTest::mouseClick(dialog.Button5, Qt::LeftButton);
    // Taking device 1 out of the group stores 0 for it. Device 3 keeps 1002 although that group is
    // deleted, so neither the delete nor this save clears it.
    EXPECT_TRUE(WaitRows("SELECT sys_id, group_sysid FROM sys_device ORDER BY sys_id",
                         {{"1", "0"}, {"2", "1001"}, {"3", "1002"}}));
}

TEST_F(SettingsOnServer, CtgFormAlarmLimitChangesTheRowAndLeavesTheOthers) {
    const auto before = Rows("SELECT sys_id, warn_value FROM dic_warn WHERE sys_id LIKE 'fhr%' ORDER BY sys_id");
    // The limits the client loaded after login are what the form opens with.
    ASSERT_TRUE(PumpUntil([&] { return m_Main->m_ClientConfig->WarnTable() && m_Main->m_ClientConfig->WarnTable()->Active(); },
                          15000));
    auto* form = Open<TFrmCTGConfig>("TFrmCTGConfig");
    ASSERT_NE(form, nullptr);
    const std::string high = Flat(Rows("SELECT warn_value FROM dic_warn WHERE sys_id = 'fhr_high'")).at(0);
    EXPECT_EQ(std::to_string(form->seFhrHigh->value()), high);
    // The new limit must differ from the loaded one, or the save would have no change to make: 160
    // becomes 161, anything else becomes 160.
    const int wanted = form->seFhrHigh->value() == 160 ? 161 : 160;
    form->seFhrHigh->setValue(wanted);
    form->cbb4->setCurrentIndex(0);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    // The main window's timer hands the display settings on and lowers the flag.
    EXPECT_TRUE(PumpUntil([&] { return !m_Main->m_ClientConfig->ChartSettingsChanged; }, 10000));
    // The expected rows are the earlier snapshot with fhr_high alone replaced, so a save that
    // altered another fhr limit would fail here.
    auto after = before;
    for (auto& row : after)
        if (row.at(0) == "fhr_high") row.at(1) = std::to_string(wanted);
    EXPECT_TRUE(WaitRows("SELECT sys_id, warn_value FROM dic_warn WHERE sys_id LIKE 'fhr%' ORDER BY sys_id", after));
}

}  // namespace
