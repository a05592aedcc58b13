#pragma once
// Settings of the private test server for one scratch database.
#include "uDbConnection.h"
#include "uTestDatabase.h"

inline TDbSettings DbTestSettings(const kvtest::ScratchDatabase& db) {
    const kvtest::DbServer& s = kvtest::DbServer::Get();
    TDbSettings settings;
    settings.Host = s.host;
    settings.Port = s.port;
    settings.User = s.user;
    settings.Password = s.password;
    settings.Database = db.Name();
    return settings;
}
