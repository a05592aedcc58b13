/*
 * Keeps the settings for the pooled connections and reads such settings from the [Database]
 * section of an ini file, with a logged fallback for a missing key or an unusable port.
 */
#include "uADOConnectionPool.h"

#include "uIniFile.h"
#include "uLog.h"

TADOConnectionPool::TADOConnectionPool(TDataBasePool* owner)
    : m_Owner(owner), m_Collect(std::make_unique<TADOConnectionCollect>(this)) {
    // Set in time although the list already exists: it opens no connection before the first
    // GetConnection, and each item reads the settings when it is created.
    m_Settings.ConnectTimeoutSeconds = 5;
    m_Settings.CommandTimeoutSeconds = 30;
}

TADOConnectionPool::~TADOConnectionPool() = default;

TDbSettings TADOConnectionPool::SettingsFromIni(const TIniFile& ini, bool readOnlyAccount) {
    static const char* const kTag = "TADOConnectionPool::SettingsFromIni";
    static const char* const kSection = "Database";
    auto text = [&](const char* key, const char* fallback) {
        if (!ini.ValueExists(kSection, key)) {
            KV_LOG(LOG_WARN, kTag, "[%s] %s missing in %s, using \"%s\"", kSection, key,
                   ini.FileName().c_str(), fallback);
            return std::string(fallback);
        }
        return ini.ReadString(kSection, key, fallback);
    };
    TDbSettings s;
    s.Host = text("DbHost", "127.0.0.1");
    s.Database = text("DbName", "kvdb");
    const std::string port = text("DbPort", "3307");
    int p = 0;
    // Text that is no integer and numbers outside 0 to 65535 end in the fallback: "70000" parses
    // but is too large, so 3307 is used. The check also makes the cast to unsigned below lossless.
    if (!TIniFile::ParseInteger(port, p) || p < 0 || p > 65535) {
        KV_LOG(LOG_WARN, kTag, "[%s] DbPort \"%s\" is no port, using 3307", kSection, port.c_str());
        p = 3307;
    }
    s.Port = static_cast<unsigned>(p);
    s.User = text(readOnlyAccount ? "DbReadUser" : "DbUser", readOnlyAccount ? "kvreader" : "kvserver");
    // The password is never logged, nor given a built-in value.
    const char* passwordKey = readOnlyAccount ? "DbReadPassword" : "DbPassword";
    if (!ini.ValueExists(kSection, passwordKey))
        KV_LOG(LOG_WARN, kTag, "[%s] %s missing in %s", kSection, passwordKey, ini.FileName().c_str());
    s.Password = ini.ReadString(kSection, passwordKey, "");
    return s;
}
