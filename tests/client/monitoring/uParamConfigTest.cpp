// The multi-parameter settings: ParamConfig.ini and the alarm dictionary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "uChartTestSupport.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uParamConfig.h"
#include "uParamMessages.h"

// Checks that the settings object reads its file on construction and on Reload, falls back to 4
// monitors when there is no usable number, and writes the file through Save. The alarm dictionary
// takes another path: it stays null until a reply with table number 106 arrives through
// ReceiveTable, and later replies refill that same dataset.
TEST(ParamConfig, TheFileLivesInTheProgramFolderAndIsMadeOnlyBySave) {
    const QString file = ClientFilePath(QStringLiteral("ParamConfig.ini"));
    // A file left by an earlier run would hide the default, because the constructor reads whatever
    // is there.
    QFile::remove(file);
    TParamConfig config;
    EXPECT_EQ(config.FileName(), file);
    EXPECT_EQ(config.MonitorCount, 4);
    EXPECT_FALSE(QFile::exists(file)) << "a missing file leaves the default";
    config.MonitorCount = 9;
    ASSERT_TRUE(config.Save());
    TParamConfig again;
    EXPECT_EQ(again.MonitorCount, 9);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("; kept\n[Display]\nMonitorCount=six\n");
    f.close();
    // The count was 9 before this call, so 4 shows that an unreadable number resets the value
    // instead of keeping the old one.
    again.Reload();
    EXPECT_EQ(again.MonitorCount, 4) << "no number: the default";
    QFile::remove(file);
    EXPECT_EQ(GetParamConfig(), GetParamConfig());
}

TEST(ParamConfig, AnUnwritableFileIsLoggedAndReported) {
    TParamConfig config(QStringLiteral("/proc/kv_no_such_folder/ParamConfig.ini"));
    EXPECT_FALSE(config.Save());
}

TEST(ParamConfig, OnlyTable106ReplacesTheDictionary) {
    TParamConfig config(QDir(ChartTestFolder()).filePath(QStringLiteral("none.ini")));
    // The rows are the same as in the accepted reply below, so the table number alone decides the
    // refusal.
    const TParamBytes other = ParamConfigReply(21, *ParamDefaultDicWarn());
    EXPECT_FALSE(config.ReceiveTable(other.data(), static_cast<int>(other.size())));
    EXPECT_EQ(config.DicWarn(), nullptr);
    const TParamBytes table = ParamConfigReply(106, *ParamDefaultDicWarn());
    ASSERT_TRUE(config.ReceiveTable(table.data(), static_cast<int>(table.size())));
    TClientDataSet* dic = config.DicWarn();
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(dic->RecordCount(), 14);
    // A damaged stream leaves the rows as they were.
    TParamBytes damaged = table;
    damaged.resize(damaged.size() / 2);
    EXPECT_FALSE(config.ReceiveTable(damaged.data(), static_cast<int>(damaged.size())));
    EXPECT_EQ(config.DicWarn(), dic);
    EXPECT_EQ(dic->RecordCount(), 14);
    const TParamBytes small = ParamConfigReply(106, *ParamDicWarn({{"hr_high", 130, "a", "b", 3}}));
    ASSERT_TRUE(config.ReceiveTable(small.data(), static_cast<int>(small.size())));
    // Callers may hold the pointer across replies; going from 14 rows to 1 shows that rows are
    // replaced, not appended.
    EXPECT_EQ(config.DicWarn(), dic) << "the same dataset, new rows";
    EXPECT_EQ(dic->RecordCount(), 1);
}
