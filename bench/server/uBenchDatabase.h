#pragma once
// The database of a benchmark: with KV_BENCH_DB_DIR set, the server already
// running for that folder (scripts/db start <dir>); otherwise a private
// MariaDB of its own in a temporary folder, stopped when this object goes.
// Header only; the program defines KV_SOURCE_DIR.
#include <cstdlib>
#include <optional>
#include <string>

#include "uDataBasePool.h"
#include "uIniFile.h"
#include "uPrivateDbServer.h"
#include "uTestDatabase.h"

class TBenchDatabase {
public:
    explicit TBenchDatabase(const std::string& tag) {
        if (const char* env = std::getenv("KV_BENCH_DB_DIR"); env && *env) {
            m_Port = static_cast<unsigned>(std::stoul(kvtest::ReadTextFile(std::string(env) + "/port")));
        } else {
            m_Own.emplace(tag);
            if (m_Own->Ok()) m_Port = m_Own->Port();
        }
    }
    bool Ok() const { return m_Port != 0; }
    // The private server's folder (empty for one started by hand).
    std::string Folder() const { return m_Own ? m_Own->Dir().string() : std::string(); }
    // The server's account of the delivered settings, on that server.
    TDbSettings Settings() const {
        TIniFile ini(std::string(KV_SOURCE_DIR) + "/resources/config/ServerConfig.ini");
        TDbSettings settings = TDataBasePool::SettingsFromIni(ini);
        settings.Host = "127.0.0.1";
        settings.Port = m_Port;
        return settings;
    }

private:
    std::optional<kvtest::PrivateDbServer> m_Own;
    unsigned m_Port = 0;
};
