/*
 * Runs TClientConfig against a real ini file in a temporary directory, in both directions. A test
 * writes the text first, because the constructor loads it, and then checks the members. Saving
 * tests change members, write them back and compare the raw bytes of the file, and some load it
 * again to prove the round trip. Together they fix which values fall back to defaults, which keys
 * a save may change and which text it must leave alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include "uClientConfig.h"
#include "uClientTestSupport.h"
#include "uLog.h"

class ClientConfigFile : public ::testing::Test {
protected:
    QString Path() const { return m_Dir.filePath(QStringLiteral("ClientConfig.ini")); }
    void Write(const QByteArray& text) { WriteTextFile(Path(), text); }
    QByteArray Read() const { return ReadTextFile(Path()); }

    QTemporaryDir m_Dir;
};

TEST_F(ClientConfigFile, OnlyTheHostGivesEveryOtherDefault) {
    Write("[Connection]\nhost=10.0.0.5\n");
    TClientConfig config(Path());
    EXPECT_EQ(config.host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(config.port, 9999);
    EXPECT_EQ(config.MonitorCount, 9);
    EXPECT_EQ(config.PaperSpeed, 3);
    EXPECT_EQ(config.ChooseCTGBackColor, -1);
    // The literal does not fit in a signed int, so it is cast to compare with the int member,
    // where it reads as -2147483647.
    EXPECT_EQ(config.FontColor, static_cast<int>(0x80000001u));
    EXPECT_EQ(config.RegularColor, 0xE9DDCF);
    EXPECT_EQ(config.CheckName, QStringLiteral("检查单号"));
    EXPECT_EQ(config.MonitorFontSize, 33);
    EXPECT_EQ(config.FontSize, 9);
    EXPECT_EQ(config.CTGFhrWarnNum[7], 240);
    EXPECT_TRUE(config.CheckIDActive);
    EXPECT_TRUE(config.ShowBed);
    EXPECT_EQ(config.FhrScaleTop, 240);
    EXPECT_EQ(config.FhrScaleBottom, 30);
    // Bed numbers index these arrays directly, from 1 up to and including 201. ASSERT stops at the
    // first wrong bed instead of reporting hundreds.
    for (int bed = 1; bed <= 201; ++bed) {
        ASSERT_EQ(config.BedEnergyRaise[bed], 1) << bed;
        ASSERT_EQ(config.BedEnergyTime[bed], 1) << bed;
        ASSERT_EQ(config.BedEnergyLimit[bed], 20) << bed;
    }
}

TEST_F(ClientConfigFile, NoFileGivesTheDefaultsWritesNothingAndWarns) {
    TClientConfig config(Path());
    EXPECT_EQ(config.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(config.port, 9999);
    EXPECT_EQ(config.LogActive, 0);
    EXPECT_EQ(config.UserName, QStringLiteral("0"));
    EXPECT_EQ(config.ReportLogoPath, QStringLiteral("报告Logo路径"));
    // Loading must not create the file as a side effect.
    EXPECT_FALSE(QFileInfo::exists(Path()));
    // The full path includes this test's own temporary directory, so a warning logged by another
    // test cannot satisfy the check.
    EXPECT_TRUE(ClientLogText().contains(Path() + QStringLiteral(" not found")));
}

// Standard 0 gives a scale of 30 to 240, while 1 and 2 share 50 to 210.
TEST_F(ClientConfigFile, CtgStandardSetsTheFhrScale) {
    const struct {
        const char* Value;
        int Top, Bottom;
    } cases[] = {{"0", 240, 30}, {"1", 210, 50}, {"2", 210, 50}};
    for (const auto& c : cases) {
        Write(QByteArray("[CTGChart]\nCTGStandard=") + c.Value + "\n");
        TClientConfig config(Path());
        EXPECT_EQ(config.FhrScaleTop, c.Top) << c.Value;
        EXPECT_EQ(config.FhrScaleBottom, c.Bottom) << c.Value;
    }
}

TEST_F(ClientConfigFile, ValuesTheProgramCannotUseTakeTheirDefaultWithAWarning) {
    const struct {
        const char* Text;
        // A pointer to member lets one loop check different fields: config.*c.Member reads
        // whichever field the row names.
        int TClientConfig::*Member;
        int Expected;
        const char* Warned;  // key named in the log, or null
    } cases[] = {
        {"[Connection]\nport=70000\n", &TClientConfig::port, 9999, "port 70000"},
        {"[Connection]\nport=0\n", &TClientConfig::port, 9999, "port 0"},
        {"[Connection]\nport=abc\n", &TClientConfig::port, 9999, nullptr},
        {"[Connection]\nport=65535\n", &TClientConfig::port, 65535, nullptr},
        {"[System]\nMonitorCount2=3\n", &TClientConfig::MonitorCount2, 9, "MonitorCount2 3"},
        {"[System]\nMonitorCount2=16\n", &TClientConfig::MonitorCount2, 16, nullptr},
        {"[System]\nMonitorCount=0\n", &TClientConfig::MonitorCount, 9, "MonitorCount 0"},
        {"[System]\nBottomMonitorHeight=0\n", &TClientConfig::BottomMonitorHeight, 2,
         "BottomMonitorHeight 0"},
        {"[System]\nBottomMonitorHeight=-3\n", &TClientConfig::BottomMonitorHeight, 2,
         "BottomMonitorHeight -3"},
    };
    for (const auto& c : cases) {
        Write(c.Text);
        TClientConfig config(Path());
        EXPECT_EQ(config.*c.Member, c.Expected) << c.Text;
        // A null Warned only skips the check; it does not assert that the log stays quiet. The
        // text holds key and rejected value, such as "port 70000".
        if (c.Warned) {
            EXPECT_TRUE(ClientLogText().contains(QString::fromLatin1(c.Warned))) << c.Text;
        }
    }
}

// The flag is a bool in memory, so the 5 in the file loads as true and is saved as 1, not as 5.
TEST_F(ClientConfigFile, AnIntStoredFlagReadsAnyNumberAndIsWrittenAsOne) {
    Write("[Login]\nShowBed=5\nShowAnalgesia=0\n");
    TClientConfig config(Path());
    EXPECT_TRUE(config.ShowBed);
    EXPECT_FALSE(config.ShowAnalgesia);
    config.SaveConfig();
    const QByteArray text = Read();
    EXPECT_TRUE(text.contains("ShowBed=1\n"));
    EXPECT_TRUE(text.contains("ShowAnalgesia=0\n"));
}

TEST_F(ClientConfigFile, SaveKeepsTypedKeysCommentsAndOrder) {
    Write(
        "; station 3\n[System]\nCenterNo=7\nFIGOLanguage=3\n; chosen by the ward\nMonitorCount=4\n"
        "EvaluateNo=5\n[Login]\nUserName=张三\n[GroupInfo]\nWard 1=0\n");
    TClientConfig config(Path());
    EXPECT_EQ(config.CenterNo, 7);
    EXPECT_EQ(config.UserName, QStringLiteral("张三"));
    config.MonitorCount = 16;
    // CenterNo, FIGOLanguage and EvaluateNo are changed in memory to show that SaveConfig does not
    // write them over typed keys: the file keeps 7, 3 and 5, while MonitorCount goes from 4 to 16.
    config.CenterNo = 1;
    config.FIGOLanguage = 1;
    config.EvaluateNo = 1;
    // The last valid bed. Its section is not in the file yet, so the save has to add it with all
    // three keys, the two untouched ones at their default of 1.
    config.BedEnergyLimit[201] = 35;
    config.host = QStringLiteral("10.1.2.3");
    config.SaveConfig();
    const QByteArray text = Read();
    // An exact prefix check, so a moved key, a lost comment or an added line in this part fails
    // it.
    EXPECT_TRUE(
        text.startsWith("; station 3\n[System]\nCenterNo=7\nFIGOLanguage=3\n; chosen by the ward\n"
                        "MonitorCount=16\nEvaluateNo=5\n"))
        << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("UserName=张三\n"));
    EXPECT_TRUE(text.contains("[GroupInfo]\nWard 1=0\n"));
    EXPECT_TRUE(text.contains("[EnergyConfig201]\nEnergyRaise=1\nEnergyTime=1\nEnergyLimit=35\n"));

    TClientConfig again(Path());
    EXPECT_EQ(again.MonitorCount, 16);
    // The value comes from the file, so the 1 set in memory before the save is gone.
    EXPECT_EQ(again.CenterNo, 7);
    EXPECT_EQ(again.BedEnergyLimit[201], 35);
    EXPECT_EQ(again.host, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(again.CheckName, QStringLiteral("检查单号"));
}

// The two setters differ in memory. SaveUserName changes only the file, and the member stays
// "admin" until LoadConfig runs; SetEvaluateNo shows in both at once. It also writes a key that
// SaveConfig leaves alone when it is already there.
TEST_F(ClientConfigFile, UserNameAndEvaluateNoAreWrittenAtOnce) {
    Write("[Login]\nUserName=admin\n");
    TClientConfig config(Path());
    config.SaveUserName(QStringLiteral("李四"));
    EXPECT_EQ(config.UserName, QStringLiteral("admin"));
    config.SetEvaluateNo(4);
    EXPECT_EQ(config.GetEvaluateNo(), 4);
    const QByteArray text = Read();
    EXPECT_TRUE(text.contains("UserName=李四\n"));
    EXPECT_TRUE(text.contains("EvaluateNo=4\n"));
    config.LoadConfig();
    EXPECT_EQ(config.UserName, QStringLiteral("李四"));
}

TEST_F(ClientConfigFile, GroupInfoIsReadAndReplaced) {
    Write("[GroupInfo]\nWard 1=0\nWard 2=1\n[System]\nMonitorCount=4\n");
    TClientConfig config(Path());
    EXPECT_EQ(config.GroupMap().at(QStringLiteral("Ward 1")), QStringLiteral("0"));
    TClientConfig::TGroupMap groups{{QStringLiteral("产房"), QStringLiteral("1")}};
    // Replaces the whole section: Ward 1 and Ward 2 disappear because they are not in the new map,
    // while the other sections stay.
    config.SaveGroupInfo(groups);
    TClientConfig::TGroupMap read;
    config.LoadGroupInfo(read);
    EXPECT_EQ(read, groups);
    EXPECT_TRUE(Read().contains("[System]\nMonitorCount=4\n"));
}
