#pragma once
// The server's settings: the values of ServerConfig.ini next to the program,
// and the configuration tables loaded from the database at start (the FHR
// alarm dictionary, the parameter alarm dictionary and the system settings)
// with the two values derived from the system settings.
//
// Members are read by many threads without a lock and written by the window
// and the client service: numbers and flags are atomic, texts are copied in
// and out under a lock of their own.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "uClientDataSet.h"
#include "uDbConnection.h"

class TDataBasePool;

// A text member that may be written while other threads read it.
class TLockedText {
public:
    TLockedText() = default;
    explicit TLockedText(std::string value) : m_Value(std::move(value)) {}
    TLockedText(const TLockedText&) = delete;
    TLockedText& operator=(const TLockedText&) = delete;
    TLockedText& operator=(std::string value) {
        std::lock_guard g(m_Lock);
        m_Value = std::move(value);
        return *this;
    }
    std::string Get() const {
        std::lock_guard g(m_Lock);
        return m_Value;
    }
    operator std::string() const { return Get(); }
    bool operator==(const std::string& other) const { return Get() == other; }

private:
    mutable std::mutex m_Lock;
    std::string m_Value;
};

class TServerConfig {
public:
    // Reads the ini file at iniPath (default: ServerConfig.ini in the
    // program's folder); AutoBeginTime and AutoStopTime start at 99999 and
    // 150 cycles until the system settings are opened.
    explicit TServerConfig(std::string iniPath = {});
    ~TServerConfig();
    TServerConfig(const TServerConfig&) = delete;
    TServerConfig& operator=(const TServerConfig&) = delete;

    const std::string& IniPath() const { return m_IniPath; }

    // Reads every key but LogLevel and reInterval into the members. A
    // missing file or key, or a number that is none, takes the default and
    // is logged as a warning naming it; a value written in the file,
    // 0 included, is taken as it stands.
    void LoadConfig();
    // Loads "select * from dic_warn", "select * from param_dic_warn" and
    // "select * from sys_config" into the three datasets, in this order, and
    // derives the recording times. Stops at the first failure; a dataset
    // whose select failed keeps what it held.
    TDbStatus LoadDataSets(TDataBasePool& pool);
    // After every opening of sys_config: AutoBeginTime and AutoStopTime from
    // its rows "AutoBeginTime" and "AutoStopTime"; a missing row leaves the
    // member as it was.
    void SysConfigAfterOpen(TClientDataSet* dataset);
    // Derives AutoBeginTime / AutoStopTime from a system setting row
    // (definition, value in seconds): cycles of 800 ms. Other definitions and
    // values that are no number change nothing.
    void ApplySysConfigRow(const std::string& definition, const std::string& value);
    // Writes WebIP, WebPort, ServerNo, the energy settings and the four
    // [QNVHISSet] switches; other keys stay as they are. Raises
    // EIniFileException when the file cannot be written.
    void SaveConfig();

    // Read from and written to the file on each call; failures are logged.
    void SetLogLevel(int level);
    int GetLogLevel();
    void SetRecoveryInterval(int minutes);
    int GetRecoveryInterval();

    // Configuration tables. dic_warn is cloned by every new bed document.
    TClientDataSet dic_warn, param_dic_warn, sys_config;

    // [Connection]
    std::atomic<int> client_port{0};  // the FTP service listens on client_port + 1
    std::atomic<int> machine_port{0};
    // Cycles of 800 ms after which the monitor link starts / stops a recording.
    std::atomic<int> AutoBeginTime{99999};
    std::atomic<int> AutoStopTime{150};
    // [System]
    std::atomic<int> LogActive{0};
    TLockedText WebPostHost, WebGetInfoHost, WebGetDocHost, WebPostHeartHost, WebPostCoreVersion,
        WebUploadStartFlag;
    std::atomic<int> ReadTimeout{0};  // ms
    std::atomic<bool> RequestQNVData{false};
    TLockedText WebIP, WebPort, ServerNo;
    // Code page of the monitor wire, the legacy 8-bit fields and the web service's JSON.
    TLockedText AnsiCodePage;
    // [EnergyConfig]
    std::atomic<int> EnergyRaise{0}, EnergyTime{0}, EnergyLimit{0};
    // [QNVHISSet]
    std::atomic<bool> QNVHISAutoRequestData{false}, QNVHISReportPost{false}, HISListAutoRequestData{false},
        QNVAutoRequestData{false};

private:
    std::string m_IniPath;
};
