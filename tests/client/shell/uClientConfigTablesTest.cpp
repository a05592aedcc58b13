/*
 * Builds small in-memory tables, packs each one as a reply and feeds it to
 * TClientConfig::ReceiveTable, then checks the values and lookups that depend on them. The config
 * keeps its tables between replies, so lookups can join beds with role devices or groups, and a
 * later reply with the same id replaces the earlier rows. Every test starts from a fresh config,
 * read from an ini file in its own temporary directory.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"

namespace {

struct TBedRow {
    int SysId, BedNo;
    const char* HospitalBedNo;
    int FhrNum;
    const char* Name;
    const char* Group;
};

std::unique_ptr<TClientDataSet> BedsTable(std::initializer_list<TBedRow> rows) {
    auto beds = std::make_unique<TClientDataSet>();
    beds->FieldDefs().Add("sys_id", ftInteger);
    beds->FieldDefs().Add("bed_no", ftInteger);
    beds->FieldDefs().Add("hospital_bed_no", ftString, 20);
    beds->FieldDefs().Add("fhr_num", ftInteger);
    beds->FieldDefs().Add("name", ftString, 40);
    beds->FieldDefs().Add("group_sysid", ftString, 20);
    beds->CreateDataSet();
    for (const TBedRow& r : rows) {
        beds->Append();
        beds->FieldByName("sys_id")->SetAsInteger(r.SysId);
        beds->FieldByName("bed_no")->SetAsInteger(r.BedNo);
        beds->FieldByName("hospital_bed_no")->SetAsString(QString::fromUtf8(r.HospitalBedNo));
        beds->FieldByName("fhr_num")->SetAsInteger(r.FhrNum);
        beds->FieldByName("name")->SetAsString(QString::fromUtf8(r.Name));
        beds->FieldByName("group_sysid")->SetAsString(QString::fromUtf8(r.Group));
        beds->Post();
    }
    // Folds the appended rows into the base data instead of leaving them as pending changes. The
    // other builders leave this step out, so the tests send tables made both ways.
    beds->MergeChangeLog();
    return beds;
}

// Each pair is {role, device}, where the device is a bed's sys_id and not its bed_no: {1, 115}
// gives role 1 the bed with bed_no 15.
std::unique_ptr<TClientDataSet> RoleDevices(std::initializer_list<std::pair<int, int>> rows) {
    auto table = std::make_unique<TClientDataSet>();
    table->FieldDefs().Add("role_sysid", ftInteger);
    table->FieldDefs().Add("device_sysid", ftInteger);
    table->CreateDataSet();
    for (const auto& [role, device] : rows) {
        table->Append();
        table->FieldByName("role_sysid")->SetAsInteger(role);
        table->FieldByName("device_sysid")->SetAsInteger(device);
        table->Post();
    }
    return table;
}

// A table of text columns: the first row gives the names.
std::unique_ptr<TClientDataSet> TextTable(std::initializer_list<std::vector<const char*>> rows) {
    auto table = std::make_unique<TClientDataSet>();
    // The list must hold at least this header row. Later rows need as many entries as there are
    // names, because the fill loop counts by names; a null entry leaves its field unset.
    const std::vector<const char*>& names = *rows.begin();
    for (const char* name : names) table->FieldDefs().Add(name, ftString, 60);
    table->CreateDataSet();
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
        table->Append();
        for (size_t i = 0; i < names.size(); ++i)
            if ((*row)[i]) table->Fields(static_cast<int>(i))->SetAsString(QString::fromUtf8((*row)[i]));
        table->Post();
    }
    return table;
}

// Always makes the one group g1, "Ward 1". A null useStatus leaves the integer field unset, which
// is a different case from passing "0".
std::unique_ptr<TClientDataSet> GroupsTable(const char* useStatus) {
    auto groups = std::make_unique<TClientDataSet>();
    groups->FieldDefs().Add("sys_id", ftString, 20);
    groups->FieldDefs().Add("device_group_name", ftString, 40);
    groups->FieldDefs().Add("use_status", ftInteger);
    groups->CreateDataSet();
    groups->Append();
    groups->FieldByName("sys_id")->SetAsString("g1");
    groups->FieldByName("device_group_name")->SetAsString("Ward 1");
    if (useStatus) groups->FieldByName("use_status")->SetAsString(QString::fromLatin1(useStatus));
    groups->Post();
    return groups;
}

}  // namespace

class ClientConfigTables : public ::testing::Test {
protected:
    // The ini text is written and parsed here in one go, so a derived fixture has to change m_Ini
    // before it calls this.
    void SetUp() override {
        WriteTextFile(m_Dir.filePath("ClientConfig.ini"), m_Ini);
        m_Config = std::make_unique<TClientConfig>(m_Dir.filePath("ClientConfig.ini"));
    }
    // The id decides how the config reads the rows. The tests use 7 for beds, 4 for role devices,
    // 22 for groups, 21 for warning limits, 20 for the hospital, 26 for system values and 6 for
    // actions.
    void Receive(int tableId, const TClientDataSet& table) {
        const auto reply = ConfigTableReply(tableId, table);
        m_Config->ReceiveTable(reply.data(), static_cast<int>(reply.size()));
    }

    // Declared before m_Config, so the config is destroyed first and its directory outlives it.
    QTemporaryDir m_Dir;
    QByteArray m_Ini = "[Connection]\nhost=127.0.0.1\n";
    std::unique_ptr<TClientConfig> m_Config;
};

class ClientConfigGroups : public ClientConfigTables {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which writes m_Ini to disk and loads it.
        m_Ini = "[GroupInfo]\nWard 1=0\n";
        ClientConfigTables::SetUp();
    }
};

TEST_F(ClientConfigTables, TheRoleSeesTheBedsOfItsDevices) {
    Receive(7, *BedsTable({{101, 1, "A-1", 2, "一床", "g1"},
                           {102, 2, "A-2", 1, "二床", "g1"},
                           {115, 15, "B-5", 3, "十五床", ""},
                           {111, 11, "B-1", 1, "十一床", ""},
                           {105, 5, "A-5", 1, "五床", ""}}));
    Receive(4, *RoleDevices({{1, 101}, {1, 102}, {1, 115}, {2, 105}, {2, 111}}));
    EXPECT_TRUE(m_Config->IsBedAllowed(1, "1"));
    EXPECT_TRUE(m_Config->IsBedAllowed(15, "1"));
    EXPECT_FALSE(m_Config->IsBedAllowed(5, "1"));
    EXPECT_FALSE(m_Config->IsBedAllowed(11, "1"));  // "b1," does not match inside "b11,"
    // AllowedBeds takes no role, so it is checked while role 1 is still the last one asked about.
    // Devices 101, 102 and 115 lead to beds 1, 2 and 15, and each entry ends in a comma so that a
    // search for "b1," cannot hit "b15,".
    EXPECT_EQ(m_Config->AllowedBeds(), QStringLiteral("b1,b2,b15,"));
    // Another role gets its own beds.
    EXPECT_TRUE(m_Config->IsBedAllowed(5, "2"));
    EXPECT_TRUE(m_Config->IsBedAllowed(11, "2"));
    EXPECT_FALSE(m_Config->IsBedAllowed(1, "2"));
    // A role id is a value, never part of a filter text.
    EXPECT_FALSE(m_Config->IsBedAllowed(1, "1' or '1'='1"));
    // New role devices arrive: the list is built again.
    Receive(4, *RoleDevices({{1, 105}}));
    // The second reply replaces the role table rather than adding to it: role 1 now has device 105
    // alone, so it gains bed 5 and loses bed 1.
    EXPECT_TRUE(m_Config->IsBedAllowed(5, "1"));
    EXPECT_FALSE(m_Config->IsBedAllowed(1, "1"));

    EXPECT_EQ(m_Config->GetBedFhrCount(15), 3);
    // Bed 77 has no row, so the count falls back to 1 and the name below to an empty string.
    EXPECT_EQ(m_Config->GetBedFhrCount(77), 1);
    EXPECT_EQ(m_Config->GetHospitalBedNo(2), QStringLiteral("A-2"));
    EXPECT_EQ(m_Config->GetBedName(1), QStringLiteral("一床"));
    EXPECT_EQ(m_Config->GetBedName(77), QString());
}

// The lookups must work with no table received: access is denied, the count is 1 and the group
// name is empty.
TEST_F(ClientConfigTables, BeforeTheTablesNoBedIsAllowed) {
    EXPECT_FALSE(m_Config->IsBedAllowed(1, "1"));
    EXPECT_EQ(m_Config->GetBedFhrCount(1), 1);
    EXPECT_EQ(m_Config->GetBedGroupName(1), QString());
}

TEST_F(ClientConfigTables, DictionaryHospitalAndSystemRows) {
    Receive(21, *TextTable({{"sys_id", "warn_value"}, {"fhr_high", "170"}}));
    EXPECT_EQ(m_Config->fhr_high, 170);
    EXPECT_EQ(m_Config->fhr_low, 120);  // no fhr_low row
    Receive(20, *TextTable({{"name", "address", "telephone"}, {"A", "路1号", "123"}}));
    // Each hospital text comes out with one blank added at its end, so "A" is read back as "A ".
    EXPECT_EQ(m_Config->HospitalName, QStringLiteral("A "));
    EXPECT_EQ(m_Config->HospitalAddress, QStringLiteral("路1号 "));
    EXPECT_EQ(m_Config->HospitalTelephone, QStringLiteral("123 "));
    Receive(26, *TextTable({{"definition", "value"}, {"other", "5"}}));
    // A table without a report_model row leaves the value at 1; the next reply shows that the row
    // does set it.
    EXPECT_EQ(m_Config->ReportModel, 1);
    Receive(26, *TextTable({{"definition", "value"}, {"report_model", "3"}}));
    EXPECT_EQ(m_Config->ReportModel, 3);
    Receive(6, *TextTable({{"name", "sys_id"}, {"actSysConfig", "9"}}));
    ASSERT_NE(m_Config->ActionsTable(), nullptr);
    EXPECT_EQ(m_Config->ActionsTable()->RecordCount(), 1);
}

TEST_F(ClientConfigTables, ADamagedStreamChangesNothing) {
    Receive(7, *BedsTable({{101, 1, "A-1", 2, "一床", "g1"}}));
    Receive(4, *RoleDevices({{1, 101}}));
    Receive(21, *TextTable({{"sys_id", "warn_value"}, {"fhr_high", "170"}}));
    ASSERT_TRUE(m_Config->IsBedAllowed(1, "1"));
    // Ids 7, 4 and 21 already hold good data that must survive, while 20 and 22 have received
    // nothing and must stay empty.
    for (int tableId : {7, 4, 21, 20, 22}) {
        auto reply = ConfigTableReply(tableId, *BedsTable({{201, 9, "X", 1, "九床", ""}}));
        // Bytes flipped in the zlib body, and a stream cut short of its length.
        auto damaged = reply;
        // XOR with a nonzero value changes every byte it touches, here one in seven. The first 12
        // and last 4 bytes are left as they are.
        for (size_t i = 12; i < damaged.size() - 4; i += 7) damaged[i] ^= 0x5A;
        m_Config->ReceiveTable(damaged.data(), static_cast<int>(damaged.size()));
        auto cut = reply;
        cut.resize(cut.size() / 2);
        m_Config->ReceiveTable(cut.data(), static_cast<int>(cut.size()));
    }
    EXPECT_EQ(m_Config->BedsTable()->RecordCount(), 1);
    EXPECT_EQ(m_Config->GetBedName(1), QStringLiteral("一床"));
    EXPECT_TRUE(m_Config->IsBedAllowed(1, "1"));
    EXPECT_EQ(m_Config->fhr_high, 170);
    EXPECT_EQ(m_Config->HospitalName, QString());
    EXPECT_EQ(m_Config->DeviceGroupsTable(), nullptr);
}

// Three results are kept apart: the name for status 1, a single blank for status 0 or an unset
// status, and an empty string when no group row matches, as with g9.
TEST_F(ClientConfigTables, GroupNameFollowsUseStatus) {
    Receive(7, *BedsTable({{101, 1, "A-1", 1, "一床", "g1"}, {102, 2, "A-2", 1, "二床", "g9"}}));
    Receive(22, *GroupsTable("1"));
    EXPECT_EQ(m_Config->GetBedGroupName(1), QStringLiteral("Ward 1"));
    EXPECT_EQ(m_Config->GetBedGroupName(2), QString());  // no group row
    Receive(22, *GroupsTable("0"));
    EXPECT_EQ(m_Config->GetBedGroupName(1), QStringLiteral(" "));
    Receive(22, *GroupsTable(nullptr));
    EXPECT_EQ(m_Config->GetBedGroupName(1), QStringLiteral(" "));
}

// The reply says the group is in use, but the fixture's "Ward 1=0" entry overrides it, so the
// blank is shown instead of the name.
TEST_F(ClientConfigGroups, AGroupSwitchedOffInTheFileShowsABlank) {
    Receive(7, *BedsTable({{101, 1, "A-1", 1, "一床", "g1"}}));
    Receive(22, *GroupsTable("1"));
    EXPECT_EQ(m_Config->GetBedGroupName(1), QStringLiteral(" "));
}
