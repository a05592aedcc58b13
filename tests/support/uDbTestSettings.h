#pragma once
// Settings of the private test server for one scratch database. Header only:
// the support library itself does not link the database layer.
#include <string>

#include "uDbConnection.h"
#include "uTestDatabase.h"

// port 0: the test server's own port.
inline TDbSettings DbTestSettings(const std::string& database, unsigned port = 0) {
    const kvtest::DbServer& s = kvtest::DbServer::Get();
    TDbSettings settings;
    settings.Host = s.host;
    settings.Port = port ? port : s.port;
    settings.User = s.user;
    settings.Password = s.password;
    settings.Database = database;
    return settings;
}

inline TDbSettings DbTestSettings(const kvtest::ScratchDatabase& db) {
    return DbTestSettings(db.Name());
}

// The read-only account on the same database.
inline TDbSettings DbTestReaderSettings(const std::string& database, unsigned port = 0) {
    TDbSettings settings = DbTestSettings(database, port);
    settings.User = kvtest::DbServer::Get().readUser;
    settings.Password = kvtest::DbServer::Get().readPassword;
    return settings;
}
