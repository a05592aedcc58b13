// The server's settings: defaults for what the file lacks (and a warning that
// names it), values written in the file as they stand, the derived recording
// times, and saves that leave the rest of the file alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "uIniFile.h"
#include "uLog.h"
#include "uLogCapture.h"
#include "uServerConfig.h"

namespace fs = std::filesystem;

namespace {

// Checks the settings object against small ini files that the tests write for themselves. The
// fixture gives each test a folder under this root, and Put and Get move the file's raw bytes. A
// TServerConfig takes its fields from the file when it is built, so Put has to come first unless a
// missing file is the point. Warnings are looked up in the captured process log. The process id
// keeps test programs that run at once apart.
fs::path TestRoot() {
    return fs::temp_directory_path() / ("kv_srvcfg_" + std::to_string(::getpid()));
}

// The process logger writes into a folder of the test's own.
const auto* const kLogEnv = kvtest::LogIntoTempFolder(LOG_TRACE);

class ServerConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name makes the folder, so the path, and with it a warning that quotes
        // it, belongs to one test.
        m_Dir = TestRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_Dir);
        m_Ini = (m_Dir / "ServerConfig.ini").string();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overloads keep a failed cleanup from throwing out of TearDown.
        fs::remove_all(m_Dir, ec);
        fs::remove(TestRoot(), ec);  // once empty
    }
    // Binary mode keeps line ends as given, so a comparison with Get is byte for byte. The
    // temporary stream closes at the end of the statement, before anything reads the file.
    void Put(const std::string& text) { std::ofstream(m_Ini, std::ios::binary | std::ios::trunc) << text; }
    std::string Get() const {
        std::ifstream in(m_Ini, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path m_Dir;
    std::string m_Ini;
};

TEST_F(ServerConfigTest, OnlyClientPortGivenTakesEveryOtherDefault) {
    Put("[Connection]\nclient_port=7000\n");
    TServerConfig cfg(m_Ini);
    EXPECT_EQ(cfg.client_port, 7000);
    EXPECT_EQ(cfg.client_port + 1, 7001) << "the FTP port";
    EXPECT_EQ(cfg.machine_port, 24680);
    EXPECT_EQ(cfg.ReadTimeout, 3000);
    EXPECT_EQ(cfg.WebIP.Get(), "127.0.0.1");
    EXPECT_EQ(cfg.WebPort.Get(), "8090");
    EXPECT_EQ(cfg.ServerNo.Get(), "1");
    EXPECT_EQ(cfg.EnergyRaise, 1);
    EXPECT_EQ(cfg.EnergyTime, 1);
    EXPECT_EQ(cfg.EnergyLimit, 20);
    EXPECT_EQ(cfg.LogActive, 0);
    EXPECT_EQ(cfg.WebPostHost.Get(), "");
    EXPECT_FALSE(cfg.QNVHISAutoRequestData);
    // No sys_config row has been applied yet, so both times hold their starting values; 150 is
    // what 120 s would give.
    EXPECT_EQ(cfg.AutoBeginTime, 99999);
    EXPECT_EQ(cfg.AutoStopTime, 150);
    const std::string log = kvtest::CapturedLogText();
    EXPECT_NE(log.find("[Connection] machine_port missing in " + m_Ini), std::string::npos) << log;
    EXPECT_NE(log.find("[QNVHISSet] QNVHISReportPost missing"), std::string::npos);
    // client_port was given, so no warning may name it. The path limits the search to this test's
    // file.
    EXPECT_EQ(log.find("client_port missing in " + m_Ini), std::string::npos);
}

TEST_F(ServerConfigTest, MissingFileTakesDefaultsNotZeroPorts) {
    TServerConfig cfg(m_Ini);
    EXPECT_EQ(cfg.client_port, 9999);
    EXPECT_EQ(cfg.machine_port, 24680);
    EXPECT_EQ(cfg.ReadTimeout, 3000);
    EXPECT_EQ(cfg.EnergyLimit, 20);
    EXPECT_NE(kvtest::CapturedLogText().find(m_Ini + " missing, every setting takes its default"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(m_Ini)) << "reading creates no file";
}

TEST_F(ServerConfigTest, WrittenValuesStandZeroIncludedAndBadNumbersFallBack) {
    Put("[Connection]\nmachine_port=0\nclient_port=0\n[System]\nLogActive=1\nReadTimeout=abc\nWebIP=10.1.2."
        "3\n"
        "WebPostHost=http://@:$/post\nRequestQNVData=1\n[EnergyConfig]\nEnergyRaise=0\nEnergyTime=-3\n"
        "EnergyLimit=0x10\n[QNVHISSet]\nQNVHISAutoRequestData=2\nQNVHISReportPost=0\n");
    TServerConfig cfg(m_Ini);
    EXPECT_EQ(cfg.machine_port, 0);
    EXPECT_EQ(cfg.client_port, 0);
    EXPECT_EQ(cfg.LogActive, 1);
    // "abc" is no number, so the default applies. The zeros and the -3 around it are numbers and
    // are kept as they are.
    EXPECT_EQ(cfg.ReadTimeout, 3000);
    EXPECT_EQ(cfg.WebIP.Get(), "10.1.2.3");
    EXPECT_EQ(cfg.WebPostHost.Get(), "http://@:$/post");
    EXPECT_TRUE(cfg.RequestQNVData);
    EXPECT_EQ(cfg.EnergyRaise, 0);
    EXPECT_EQ(cfg.EnergyTime, -3);
    // The 0x prefix is read as hexadecimal: 0x10 is 16.
    EXPECT_EQ(cfg.EnergyLimit, 16);
    EXPECT_TRUE(cfg.QNVHISAutoRequestData);
    EXPECT_FALSE(cfg.QNVHISReportPost);
    EXPECT_NE(kvtest::CapturedLogText().find("[System] ReadTimeout=\"abc\" in " + m_Ini +
                                             " is no number, using 3000"),
              std::string::npos);
}

TEST_F(ServerConfigTest, SystemSettingsGiveRecordingTimesInCycles) {
    TServerConfig cfg(m_Ini);
    struct Case {
        const char* definition;
        const char* value;
        int begin, stop;  // afterwards
    } cases[] = {
        {"AutoStopTime", "120", 99999, 150},
        {"AutoBeginTime", "1", 1, 150},
        {"AutoBeginTime", "0", 0, 150},
        {"AutoStopTime", "7", 0, 8},
        {"AutoStopTime", "x", 0, 8},
        {"AutoStopTime", "", 0, 8},
        {"OtherSetting", "5", 0, 8},
        {"AutoBeginTime", "-9", -11, 8},
        {"AutoStopTime", "2147483647", -11, INT32_MAX},
    };
    // One cfg goes through all rows, so each row lists both times as the rows before it left them.
    // A value is multiplied by 1.25 and cut towards zero: 7 gives 8.75 and so 8, -9 gives -11.25
    // and so -11. Text, an empty value and an unknown definition change nothing. 2147483647 would
    // give about 2.68 billion, past the int range, so it stops at INT32_MAX.
    for (const auto& c : cases) {
        cfg.ApplySysConfigRow(c.definition, c.value);
        EXPECT_EQ(cfg.AutoBeginTime, c.begin) << c.definition << "=" << c.value;
        EXPECT_EQ(cfg.AutoStopTime, c.stop) << c.definition << "=" << c.value;
    }
}

TEST_F(ServerConfigTest, SaveConfigWritesItsKeysAndLeavesTheRest) {
    const std::string original =
        "; station settings\n[Connection]\nmachine_port=24680\nclient_port=9999\n\n[System]\nLogActive=1\n"
        "LogLevel=3\nWebIP=127.0.0.1\n; web port below\nWebPort=8090\nServerNo=1\nreInterval=20\n\n"
        "[Database]\nDbPassword=secret\n";
    Put(original);
    TServerConfig cfg(m_Ini);
    cfg.WebIP = "192.168.1.5";
    cfg.WebPort = "9090";
    cfg.ServerNo = "2";
    cfg.EnergyLimit = 30;
    cfg.SaveConfig();
    const std::string saved = Get();
    std::string expected = original;
    expected.replace(expected.find("WebIP=127.0.0.1"), 15, "WebIP=192.168.1.5");
    expected.replace(expected.find("WebPort=8090"), 12, "WebPort=9090");
    expected.replace(expected.find("ServerNo=1"), 10, "ServerNo=2");
    // Only the front is compared because the missing sections are appended behind it. Comments,
    // blank lines, LogLevel and the database section must come back unchanged.
    EXPECT_EQ(saved.substr(0, expected.size()), expected);
    TIniFile ini(m_Ini);
    EXPECT_EQ(ini.ReadInteger("EnergyConfig", "EnergyLimit", 0), 30);
    EXPECT_EQ(ini.ReadInteger("EnergyConfig", "EnergyRaise", 0), 1);
    EXPECT_EQ(ini.ReadString("QNVHISSet", "QNVAutoRequestData", ""), "0");
    EXPECT_EQ(ini.ReadSections(),
              (std::vector<std::string>{"Connection", "System", "Database", "EnergyConfig", "QNVHISSet"}));

    TServerConfig again(m_Ini);
    EXPECT_EQ(again.WebIP.Get(), "192.168.1.5");
    EXPECT_EQ(again.EnergyLimit, 30);

    // The parent folder does not exist, so the file cannot be created, and SaveConfig reports that
    // by throwing.
    TServerConfig nowhere((m_Dir / "missing-folder" / "ServerConfig.ini").string());
    EXPECT_THROW(nowhere.SaveConfig(), EIniFileException);
}

TEST_F(ServerConfigTest, LogLevelAndRecoveryIntervalLiveInTheFile) {
    TServerConfig cfg(m_Ini);
    EXPECT_EQ(cfg.GetLogLevel(), 2);
    EXPECT_EQ(cfg.GetRecoveryInterval(), 10);
    Put("[System]\nLogLevel=5\nreInterval=40\nWebIP=1.2.3.4\n");
    EXPECT_EQ(cfg.GetLogLevel(), 5) << "read anew on each call";
    EXPECT_EQ(cfg.GetRecoveryInterval(), 40);
    cfg.SetLogLevel(0);
    cfg.SetRecoveryInterval(5);
    EXPECT_EQ(cfg.GetLogLevel(), 0);
    EXPECT_EQ(cfg.GetRecoveryInterval(), 5);
    // Each setter replaces its own line in place, leaving the order and WebIP as they were.
    EXPECT_EQ(Get(), "[System]\nLogLevel=0\nreInterval=5\nWebIP=1.2.3.4\n");

    TServerConfig nowhere((m_Dir / "missing-folder" / "ServerConfig.ini").string());
    // Unlike SaveConfig, these setters swallow the failed write. Nothing was stored, so the level
    // read afterwards is still the default 2.
    EXPECT_NO_THROW(nowhere.SetLogLevel(1));
    EXPECT_NO_THROW(nowhere.SetRecoveryInterval(1));
    EXPECT_EQ(nowhere.GetLogLevel(), 2);
}

}  // namespace
