#pragma once
// Access to the private MariaDB that the test run starts (scripts/db, CTest
// fixture kv_database). Each test program makes its own scratch databases in
// it, so programs can run side by side.
#include <mysql.h>

#include <string>
#include <vector>

namespace kvtest {

// Where the test server listens and the accounts it was given.
struct DbServer {
    std::string host = "127.0.0.1";
    unsigned port = 0;
    std::string socket;
    std::string user, password;          // the server's account
    std::string readUser, readPassword;  // the read-only account

    // Read once from the fixture's folder and the default settings file.
    static const DbServer& Get();
};

// A database of its own, named kvtest_<tag>_<pid>_<n>, optionally filled from
// the schema and seed files, with the read-only account's rights on its
// tables; dropped again when the object goes.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::string& tag, bool withSchema = true);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& Name() const { return m_Name; }
    // A new connection to this database with the server's account; the caller
    // closes it with mysql_close. Fails the current test when it cannot connect.
    MYSQL* Connect() const;

private:
    bool GrantReader(MYSQL* conn, std::string* error) const;

    std::string m_Name;
};

// Runs a script of several statements on a connection; false with the error
// in *error on the first failing statement.
bool RunScript(MYSQL* conn, const std::string& script, std::string* error);
// Runs one query and returns its rows as text (NULL as "<null>").
std::vector<std::vector<std::string>> QueryRows(MYSQL* conn, const std::string& sql);
std::string ReadTextFile(const std::string& path);
std::string SourcePath(const std::string& relative);

}  // namespace kvtest
