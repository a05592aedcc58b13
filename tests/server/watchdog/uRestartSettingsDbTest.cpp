/*
 * Runs the restart settings code against real databases. Two tests create a scratch database, open
 * a pool on it and check what loading reads and what saving the startup time writes. The third
 * points the pool at a port where no server is expected and checks that a failed load reports
 * false and leaves the caller's fields alone.
 */
#include <gtest/gtest.h>

#include "uDataBasePool.h"
#include "uRestartSettings.h"
#include "uTestDatabase.h"

namespace {

TDbSettings RestartDbSettings(const std::string& database) {
    const kvtest::DbServer& s = kvtest::DbServer::Get();
    TDbSettings settings;
    settings.Host = s.host;
    settings.Port = s.port;
    settings.User = s.user;
    settings.Password = s.password;
    settings.Database = database;
    return settings;
}

TEST(RestartSettingsDb, LoadsTheScheduleAndKeepsFieldsWithoutRow) {
    kvtest::ScratchDatabase db("restart");
    TDataBasePool pool(RestartDbSettings(db.Name()));
    ASSERT_TRUE(
        pool.ExecSQL("UPDATE startup_config SET `value` = ? WHERE definition = ?", {"2", "restartMode"}));
    ASSERT_TRUE(pool.ExecSQL("UPDATE startup_config SET `value` = ? WHERE definition = ?",
                             {"04:30:00", "restartSysTime"}));
    // With its row gone, CircleSys must keep the value set before the load, so a missing row does
    // not blank a field.
    ASSERT_TRUE(pool.ExecSQL("DELETE FROM startup_config WHERE definition = ?", {"CircleSys"}));
    TRestartSettings s;
    s.CircleSys = "kept";
    ASSERT_TRUE(LoadRestartSettings(pool, s));
    EXPECT_EQ(s.restartMode, "2");
    EXPECT_EQ(s.restartTime, "03:00:00");
    EXPECT_EQ(s.restartSysTime, "04:30:00");
    EXPECT_EQ(s.Interval, "7");
    EXPECT_EQ(s.AutostartMoitor, "0");
    EXPECT_EQ(s.CircleSys, "kept");
}

TEST(RestartSettingsDb, StartupTimeIsWrittenInItsForm) {
    kvtest::ScratchDatabase db("startup");
    TDataBasePool pool(RestartDbSettings(db.Name()));
    const QDateTime t =
        QDateTime::fromString(QStringLiteral("2026-12-17 05:06:07"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(SaveStartupTime(pool, t));
    // The row is read back over a separate connection, so the check does not depend on the pool.
    MYSQL* conn = db.Connect();
    const auto rows =
        kvtest::QueryRows(conn, "SELECT `value` FROM startup_config WHERE definition = 'startupTime'");
    mysql_close(conn);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "2026-12-17 05:06:07");
}

TEST(RestartSettingsDb, UnreachableDatabaseLeavesTheFields) {
    TDbSettings settings = RestartDbSettings("kvtest_none");
    settings.Port = 1;
    TDataBasePool pool(settings);
    TRestartSettings s;
    // Set before the failing load to show that it overwrites nothing.
    s.restartMode = "1";
    EXPECT_FALSE(LoadRestartSettings(pool, s));
    EXPECT_EQ(s.restartMode, "1");
}

}  // namespace
