// The configuration tables come from the database and give the recording
// times; a failed load keeps what the datasets held.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "uDataBasePool.h"
#include "uServerConfig.h"
#include "uTestDatabase.h"

namespace {

// Runs one settings object through three loads from a scratch database: a full one, one with a
// sys_config row missing and one with a table gone. LoadDataSets fills the datasets and derives
// the recording times from the sys_config rows. Each load works on what the SQL before it left
// behind, so the order of the steps matters.
TEST(ServerConfigTables, LoadTheThreeTablesAndDeriveTheRecordingTimes) {
    kvtest::ScratchDatabase db("srvcfg");
    const kvtest::DbServer& s = kvtest::DbServer::Get();
    TDbSettings settings;
    settings.Host = s.host;
    settings.Port = s.port;
    settings.User = s.user;
    settings.Password = s.password;
    settings.Database = db.Name();
    TDataBasePool pool(settings);
    ASSERT_TRUE(
        pool.ExecSQL("UPDATE sys_config SET `value` = ? WHERE definition = ?", {"30", "AutoBeginTime"}));

    const std::string ini =
        (std::filesystem::temp_directory_path() / ("kv_srvcfgdb_" + std::to_string(::getpid()) + ".ini"))
            .string();
    TServerConfig cfg(ini);
    TDbStatus st = cfg.LoadDataSets(pool);
    ASSERT_TRUE(st) << st.Describe();
    EXPECT_TRUE(cfg.dic_warn.Active());
    EXPECT_GT(cfg.dic_warn.RecordCount(), 0);
    EXPECT_NE(cfg.dic_warn.FindField("warn_value"), nullptr);
    EXPECT_TRUE(cfg.param_dic_warn.Active());
    // Times are the seconds times 1.25 with the fraction cut off: 30 gives 37.5 and so 37, 120
    // gives exactly 150.
    EXPECT_EQ(cfg.AutoBeginTime, 37);  // 30 s
    EXPECT_EQ(cfg.AutoStopTime, 150);  // 120 s
    EXPECT_EQ(cfg.sys_config.RecNo(), 1);

    // A reload without the rows leaves the values; a failed one the datasets.
    ASSERT_TRUE(pool.ExecSQL("DELETE FROM sys_config WHERE definition = ?", {"AutoStopTime"}));
    ASSERT_TRUE(
        pool.ExecSQL("UPDATE sys_config SET `value` = ? WHERE definition = ?", {"1", "AutoBeginTime"}));
    ASSERT_TRUE(cfg.LoadDataSets(pool));
    EXPECT_EQ(cfg.AutoBeginTime, 1);
    EXPECT_EQ(cfg.AutoStopTime, 150);
    const int warnRows = cfg.dic_warn.RecordCount();
    ASSERT_TRUE(pool.ExecSQL("DROP TABLE param_dic_warn"));
    // A missing table counts as a lasting error. dic_warn keeps its row count as well, although
    // its own table is still there.
    EXPECT_TRUE(cfg.LoadDataSets(pool).Lasting());
    EXPECT_TRUE(cfg.param_dic_warn.Active());
    EXPECT_EQ(cfg.dic_warn.RecordCount(), warnRows);
    EXPECT_EQ(pool.InUseCount(), 0);
}

}  // namespace
