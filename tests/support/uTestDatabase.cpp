/*
 * Connects tests to the running database server and gives them throwaway databases in it. The port
 * and socket come from files in the fixture's folder and the accounts from the default settings
 * file, read once and shared by all connections made here. A scratch database is created, filled
 * and granted over one short-lived connection and dropped over another; tests open their own
 * through Connect. Setup failures are thrown as std::runtime_error, while QueryRows reports a
 * failing query to the running test.
 */
#include "uTestDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvtest {
namespace {

// A missing or empty file gives an empty string, which the port parsing in DbServer::Get turns
// into 0.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Minimal reader for the [Database] section of the default settings file.
std::string DatabaseSetting(const std::string& iniText, const std::string& key) {
    std::istringstream in(iniText);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        // ReadTextFile reads in binary mode, so a file with Windows line ends keeps its '\r',
        // which would otherwise become the last character of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            inSection = line.rfind("[Database]", 0) == 0;
            continue;
        }
        auto eq = line.find('=');
        // Only the first '=' splits the line, so a value may contain more of them: k=a=b gives a=b
        // for the key k. The key must match exactly, without spaces around it.
        if (inSection && eq != std::string::npos && line.substr(0, eq) == key) return line.substr(eq + 1);
    }
    return {};
}

std::string DbDir() {
    // A non-empty environment variable wins over the path compiled in; an empty one counts as
    // unset.
    if (const char* env = std::getenv("KV_TEST_DB_DIR"); env && *env) return env;
    return KV_TEST_DB_DIR;
}

}  // namespace

std::string SourcePath(const std::string& relative) {
    if (const char* env = std::getenv("KV_SOURCE_DIR"); env && *env) return std::string(env) + "/" + relative;
    return std::string(KV_SOURCE_DIR) + "/" + relative;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const DbServer& DbServer::Get() {
    // The static runs the lambda once, even when several threads arrive together. If the settings
    // file cannot be read, the exception leaves the static unset and the next call tries again.
    static const DbServer server = [] {
        DbServer s;
        const std::string dir = DbDir();
        s.port = static_cast<unsigned>(std::strtoul(FirstLine(dir + "/port").c_str(), nullptr, 10));
        s.socket = FirstLine(dir + "/socket");
        const std::string ini = ReadTextFile(SourcePath("resources/config/ServerConfig.ini"));
        s.user = DatabaseSetting(ini, "DbUser");
        s.password = DatabaseSetting(ini, "DbPassword");
        s.readUser = DatabaseSetting(ini, "DbReadUser");
        s.readPassword = DatabaseSetting(ini, "DbReadPassword");
        return s;
    }();
    return server;
}

namespace {

MYSQL* ConnectTo(const std::string& database) {
    const DbServer& s = DbServer::Get();
    MYSQL* conn = mysql_init(nullptr);
    mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(conn, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                            database.empty() ? nullptr : database.c_str(), s.port, nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
        // The message belongs to the connection handle, so it is copied before mysql_close frees
        // it.
        std::string err = mysql_error(conn);
        mysql_close(conn);
        throw std::runtime_error("cannot connect to the test database server on port " +
                                 std::to_string(s.port) + ": " + err);
    }
    return conn;
}

}  // namespace

bool RunScript(MYSQL* conn, const std::string& script, std::string* error) {
    if (mysql_real_query(conn, script.data(), script.size()) != 0) {
        if (error) *error = mysql_error(conn);
        return false;
    }
    // Each statement has its own result, and all of them must be taken before the connection
    // accepts another command. mysql_next_result gives 0 when another result follows, -1 at the
    // end and a positive value when a later statement failed; the statements before that one have
    // already run.
    for (;;) {
        if (MYSQL_RES* res = mysql_store_result(conn)) mysql_free_result(res);
        int next = mysql_next_result(conn);
        if (next == -1) return true;
        if (next > 0) {
            if (error) *error = mysql_error(conn);
            return false;
        }
    }
}

std::vector<std::vector<std::string>> QueryRows(MYSQL* conn, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
        ADD_FAILURE() << sql << ": " << mysql_error(conn);
        return rows;
    }
    MYSQL_RES* res = mysql_store_result(conn);
    // A statement without a result set, such as an INSERT, ends here with no rows.
    if (!res) return rows;
    const unsigned n = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // The lengths keep cells with embedded zero bytes whole.
        unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<std::string> cells;
        for (unsigned i = 0; i < n; ++i)
            cells.push_back(row[i] ? std::string(row[i], lengths[i]) : std::string("<null>"));
        rows.push_back(std::move(cells));
    }
    mysql_free_result(res);
    return rows;
}

bool ScratchDatabase::GrantReader(MYSQL* conn, std::string* error) const {
    // The read-only account's rights as the installation gives them.
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        // A quote inside the text is doubled, as SQL literals need it: o'k becomes 'o''k'.
        for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    };
    const std::string account = quoted(DbServer::Get().readUser) + "@'127.0.0.1'";
    return RunScript(conn,
                     "SET @kv_reader = " + quoted(account) + ";\n" +
                         ReadTextFile(SourcePath("resources/sql/reader-grants.sql")),
                     error);
}

ScratchDatabase::ScratchDatabase(const std::string& tag, bool withSchema) {
    static std::atomic<int> counter{0};
    // The pid keeps programs running side by side apart, the counter the databases within one
    // program: kvtest_a_100_0, then kvtest_a_100_1.
    m_Name = "kvtest_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    MYSQL* conn = ConnectTo("");
    std::string error;
    // The closing USE selects the new database for the schema, seed and grant scripts that follow
    // on this connection.
    const std::string create = "DROP DATABASE IF EXISTS `" + m_Name + "`; CREATE DATABASE `" + m_Name +
                               "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci; USE `" + m_Name + "`";
    bool ok = RunScript(conn, create, &error);
    if (ok && withSchema) {
        ok = RunScript(conn, ReadTextFile(SourcePath("resources/sql/schema.sql")), &error) &&
             RunScript(conn, ReadTextFile(SourcePath("resources/sql/seed.sql")), &error) &&
             GrantReader(conn, &error);
    }
    mysql_close(conn);
    if (!ok) throw std::runtime_error("cannot prepare test database " + m_Name + ": " + error);
}

ScratchDatabase::~ScratchDatabase() {
    // ConnectTo throws when the server cannot be reached, and an exception leaving a destructor
    // would end the program.
    try {
        MYSQL* conn = ConnectTo("");
        std::string drop = "DROP DATABASE IF EXISTS `" + m_Name + "`";
        mysql_real_query(conn, drop.data(), drop.size());
        mysql_close(conn);
    } catch (...) {
    }
}

MYSQL* ScratchDatabase::Connect() const {
    return ConnectTo(m_Name);
}

}  // namespace kvtest
