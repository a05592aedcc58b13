/*
 * Controls one private database server through the script scripts/db: each operation is a shell
 * command, and exit status zero counts as success. The constructor lets the script choose a port
 * and reads it back from the folder's port file, so that a later Start can ask for that same port.
 */
#include "uPrivateDbServer.h"

#include <unistd.h>

#include <cstdlib>

#include "uTestDatabase.h"

namespace kvtest {

PrivateDbServer::PrivateDbServer(const std::string& tag)
    : m_Dir(std::filesystem::temp_directory_path() / ("kv_" + tag + "_" + std::to_string(::getpid()))) {
    // A folder left by an earlier process with the same tag and pid would otherwise bring its old
    // data along.
    std::filesystem::remove_all(m_Dir);
    m_Ok = Run("start " + m_Dir.string() + " --port auto --test");
    if (m_Ok) m_Port = static_cast<unsigned>(std::stoul(ReadTextFile((m_Dir / "port").string())));
}

PrivateDbServer::~PrivateDbServer() {
    Run("stop " + m_Dir.string());
    std::error_code ignored;
    std::filesystem::remove_all(m_Dir, ignored);
}

bool PrivateDbServer::Stop() {
    return Run("stop " + m_Dir.string());
}

bool PrivateDbServer::Start() {
    return Run("start " + m_Dir.string() + " --port " + std::to_string(m_Port) + " --test");
}

bool PrivateDbServer::Run(const std::string& args) const {
    const std::string cmd = SourcePath("scripts/db") + " " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace kvtest
