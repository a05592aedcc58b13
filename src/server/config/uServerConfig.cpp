/*
 * Fills the server's settings from two sources and writes part of them back. LoadConfig reads the
 * ini file in the constructor; LoadDataSets later fills three tables from the database and passes
 * the last one through SysConfigAfterOpen to ApplySysConfigRow, which sets the two recording
 * times. Until that has run, the times hold the constructor's values. SaveConfig writes a group of
 * members in one update, while the log level and recovery interval bypass the members and go to
 * the file on each call.
 */
#include "uServerConfig.h"

#include <climits>

#include "uDataBasePool.h"
#include "uDbDataSet.h"
#include "uIniFile.h"
#include "uLog.h"

namespace {

const char* const kCfgConnection = "Connection";
const char* const kCfgSystem = "System";
const char* const kCfgEnergy = "EnergyConfig";
const char* const kCfgQnv = "QNVHISSet";

// Reads one key with its default, and says so when the default had to stand in.
class TConfigReader {
public:
    // Keeps a reference, so the ini object must outlive the reader.
    explicit TConfigReader(const TIniFile& ini) : m_Ini(ini) {}

    // A missing key is logged by Present, an unreadable number here; both give the default. The
    // text is read and parsed apart from each other so that the warning can quote what the file
    // really holds.
    int Integer(const char* section, const char* key, int defaultValue) const {
        if (!Present(section, key, std::to_string(defaultValue).c_str())) return defaultValue;
        int v = 0;
        const std::string text = m_Ini.ReadString(section, key, "");
        if (TIniFile::ParseInteger(text, v)) return v;
        KV_LOG_WARN("TServerConfig::LoadConfig", "[%s] %s=\"%s\" in %s is no number, using %d", section, key,
                    text.c_str(), m_Ini.FileName().c_str(), defaultValue);
        return defaultValue;
    }
    // Goes through Integer, so 2 counts as true just as 1 does, and a word such as "yes" is no
    // number and gives the default with a warning.
    bool Flag(const char* section, const char* key, bool defaultValue) const {
        return Integer(section, key, defaultValue ? 1 : 0) != 0;
    }
    std::string Text(const char* section, const char* key, const char* defaultValue) const {
        if (!Present(section, key, defaultValue)) return defaultValue;
        return m_Ini.ReadString(section, key, defaultValue);
    }

private:
    bool Present(const char* section, const char* key, const char* defaultValue) const {
        if (m_Ini.ValueExists(section, key)) return true;
        KV_LOG_WARN("TServerConfig::LoadConfig", "[%s] %s missing in %s, using \"%s\"", section, key,
                    m_Ini.FileName().c_str(), defaultValue);
        return false;
    }
    const TIniFile& m_Ini;
};

}  // namespace

TServerConfig::TServerConfig(std::string iniPath)
    : m_IniPath(iniPath.empty() ? PathBesideProgram("ServerConfig.ini") : std::move(iniPath)) {
    LoadConfig();
    // LoadConfig does not touch these two. At 800 ms a cycle, 99999 cycles are about 22 hours and
    // 150 cycles are 120 seconds.
    AutoBeginTime = 99999;
    AutoStopTime = 150;
}

TServerConfig::~TServerConfig() = default;

// Stores the members one after another, so a thread reading during a later reload can see new
// values beside old ones.
void TServerConfig::LoadConfig() {
    TIniFile ini(m_IniPath);
    // Without the file every key takes its default: a server on port 0 would
    // be unreachable.
    if (!ini.FileExists())
        KV_LOG_WARN("TServerConfig::LoadConfig", "%s missing, every setting takes its default",
                    m_IniPath.c_str());
    const TConfigReader r(ini);
    machine_port = r.Integer(kCfgConnection, "machine_port", 24680);
    client_port = r.Integer(kCfgConnection, "client_port", 9999);
    LogActive = r.Integer(kCfgSystem, "LogActive", 0);
    WebPostHost = r.Text(kCfgSystem, "WebPostHost", "");
    WebGetInfoHost = r.Text(kCfgSystem, "WebGetInfoHost", "");
    WebGetDocHost = r.Text(kCfgSystem, "WebGetDocHost", "");
    WebPostHeartHost = r.Text(kCfgSystem, "WebPostHeartHost", "");
    WebPostCoreVersion = r.Text(kCfgSystem, "WebPostCoreVersion", "");
    WebUploadStartFlag = r.Text(kCfgSystem, "WebUploadStartFlag", "");
    ReadTimeout = r.Integer(kCfgSystem, "ReadTimeout", 3000);
    RequestQNVData = r.Flag(kCfgSystem, "RequestQNVData", false);
    WebIP = r.Text(kCfgSystem, "WebIP", "127.0.0.1");
    WebPort = r.Text(kCfgSystem, "WebPort", "8090");
    ServerNo = r.Text(kCfgSystem, "ServerNo", "1");
    AnsiCodePage = r.Text(kCfgSystem, "AnsiCodePage", "GBK");
    EnergyRaise = r.Integer(kCfgEnergy, "EnergyRaise", 1);
    EnergyTime = r.Integer(kCfgEnergy, "EnergyTime", 1);
    EnergyLimit = r.Integer(kCfgEnergy, "EnergyLimit", 20);
    QNVHISAutoRequestData = r.Flag(kCfgQnv, "QNVHISAutoRequestData", false);
    QNVHISReportPost = r.Flag(kCfgQnv, "QNVHISReportPost", false);
    HISListAutoRequestData = r.Flag(kCfgQnv, "HISListAutoRequestData", false);
    QNVAutoRequestData = r.Flag(kCfgQnv, "QNVAutoRequestData", false);
}

// The connection is held for all three selects and given back by conn's destructor on every
// return. The load is not undone as a whole: if the second select fails, dic_warn already holds
// its new rows and sys_config is not queried.
TDbStatus TServerConfig::LoadDataSets(TDataBasePool& pool) {
    static const char* const kTag = "TServerConfig::LoadDataSets";
    TPooledConnection conn(pool);
    if (!conn) return conn.Why();
    struct {
        const char* sql;
        TClientDataSet* dataset;
    } const loads[] = {{"select * from dic_warn", &dic_warn},
                       {"select * from param_dic_warn", &param_dic_warn},
                       {"select * from sys_config", &sys_config}};
    for (const auto& load : loads) {
        TDbStatus st = QueryDataSet(*conn.Get(), load.sql, *load.dataset);
        if (!st) {
            if (st.ConnectionLost()) conn.Reconnect();
            KV_LOG_ERROR(kTag, "%s: %s", load.sql, st.Describe().c_str());
            return st;
        }
        // Just the system settings feed derived values, so the two dictionaries need no step after
        // loading.
        if (load.dataset == &sys_config) SysConfigAfterOpen(&sys_config);
    }
    return {};
}

// Locate moves the dataset's cursor, hence the First at the end for whoever reads it next. A
// dataset error is logged and goes no further; a time applied before the error keeps its new
// value.
void TServerConfig::SysConfigAfterOpen(TClientDataSet* dataset) {
    if (!dataset || !dataset->Active()) return;
    try {
        for (const char* definition : {"AutoBeginTime", "AutoStopTime"}) {
            if (dataset->Locate("definition", QString::fromLatin1(definition)))
                ApplySysConfigRow(definition, dataset->FieldByName("value")->AsString().toStdString());
        }
        dataset->First();
    } catch (const EDataSetError& e) {
        KV_LOG_ERROR("TServerConfig::SysConfigAfterOpen", "%s", e.what());
    }
}

void TServerConfig::ApplySysConfigRow(const std::string& definition, const std::string& value) {
    // Points at the member to set, so both settings share the parsing and conversion below. It
    // stays untouched until the value has proved to be a number.
    std::atomic<int>* target = nullptr;
    if (definition == "AutoBeginTime")
        target = &AutoBeginTime;
    else if (definition == "AutoStopTime")
        target = &AutoStopTime;
    else
        return;
    // With "120" the result is 120 * 1000 / 800 = 150 cycles; "1" gives 1.25, stored as 1. The
    // product is formed in long long because an int would overflow. The result can still be too
    // big: 2147483647 seconds make 2684354558 cycles, which is stored as INT_MAX.
    int seconds = 0;
    if (!TIniFile::ParseInteger(value, seconds)) {
        KV_LOG_WARN("TServerConfig::SysConfigAfterOpen", "sys_config %s=\"%s\" is no number, kept %d",
                    definition.c_str(), value.c_str(), target->load());
        return;
    }
    // Seconds become cycles of 800 ms, truncated towards zero.
    const long long cycles = static_cast<long long>(seconds) * 1000 / 800;
    *target = static_cast<int>(cycles > INT_MAX ? INT_MAX : cycles < INT_MIN ? INT_MIN : cycles);
}

void TServerConfig::SaveConfig() {
    TIniFile ini(m_IniPath);
    // Writes are collected from here until EndUpdate puts them into the file together. Leaving by
    // an exception before EndUpdate therefore drops them. The members are read one by one, so a
    // change made by another thread meanwhile may be saved in part.
    ini.BeginUpdate();
    try {
        ini.WriteString(kCfgSystem, "WebIP", WebIP);
        ini.WriteString(kCfgSystem, "WebPort", WebPort);
        ini.WriteString(kCfgSystem, "ServerNo", ServerNo);
        ini.WriteInteger(kCfgEnergy, "EnergyRaise", EnergyRaise);
        ini.WriteInteger(kCfgEnergy, "EnergyTime", EnergyTime);
        ini.WriteInteger(kCfgEnergy, "EnergyLimit", EnergyLimit);
        ini.WriteBool(kCfgQnv, "QNVHISAutoRequestData", QNVHISAutoRequestData);
        ini.WriteBool(kCfgQnv, "QNVHISReportPost", QNVHISReportPost);
        ini.WriteBool(kCfgQnv, "HISListAutoRequestData", HISListAutoRequestData);
        ini.WriteBool(kCfgQnv, "QNVAutoRequestData", QNVAutoRequestData);
    } catch (...) {
        // Nothing of a half-done save reaches the file.
        KV_LOG_ERROR("TServerConfig::SaveConfig", "cannot save %s", m_IniPath.c_str());
        throw;
    }
    try {
        ini.EndUpdate();
    } catch (const EIniFileException& e) {
        // Logged here and raised again, so the caller still learns that the settings were not
        // saved.
        KV_LOG_ERROR("TServerConfig::SaveConfig", "%s", e.what());
        throw;
    }
}

// The caller gets no sign of a failed write; a later GetLogLevel reads whatever the file then
// holds.
void TServerConfig::SetLogLevel(int level) {
    try {
        TIniFile(m_IniPath).WriteInteger(kCfgSystem, "LogLevel", level);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerConfig::SetLogLevel", "%s", e.what());
    }
}

// Gives 2 when the key is absent but 0 when reading raises an exception.
int TServerConfig::GetLogLevel() {
    try {
        return TIniFile(m_IniPath).ReadInteger(kCfgSystem, "LogLevel", 2);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerConfig::GetLogLevel", "%s", e.what());
        return 0;
    }
}

void TServerConfig::SetRecoveryInterval(int minutes) {
    try {
        TIniFile(m_IniPath).WriteInteger(kCfgSystem, "reInterval", minutes);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerConfig::SetRecoveryInterval", "%s", e.what());
    }
}

// Gives 10 when the key is absent and 0 when reading raises an exception, so callers must be ready
// for 0.
int TServerConfig::GetRecoveryInterval() {
    try {
        return TIniFile(m_IniPath).ReadInteger(kCfgSystem, "reInterval", 10);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerConfig::GetRecoveryInterval", "%s", e.what());
        return 0;
    }
}
