#pragma once
// A private MariaDB of its own in a temporary folder, for tests and benchmarks
// that stop and start their database; the shared server of the test run is
// never touched. Runs scripts/db.
#include <filesystem>
#include <string>

namespace kvtest {

class PrivateDbServer {
public:
    // Starts a new server in <temp>/kv_<tag>_<pid> on a free port.
    explicit PrivateDbServer(const std::string& tag);
    // Stops the server and removes its folder.
    ~PrivateDbServer();
    PrivateDbServer(const PrivateDbServer&) = delete;
    PrivateDbServer& operator=(const PrivateDbServer&) = delete;

    bool Ok() const { return m_Ok; }
    unsigned Port() const { return m_Port; }
    const std::filesystem::path& Dir() const { return m_Dir; }
    bool Stop();
    // Starts it again on the same port with the same data.
    bool Start();

private:
    bool Run(const std::string& args) const;

    std::filesystem::path m_Dir;
    bool m_Ok = false;
    unsigned m_Port = 0;
};

}  // namespace kvtest
