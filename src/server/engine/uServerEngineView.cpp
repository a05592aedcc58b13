// What the engine offers its window beside the window messages: the client
// addresses, the restart page's rows, the read-only account of the SQL page
// and the forwarding switch.
#include "uDataBasePool.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"
#include "uServerEngine.h"
#include "uSocketServerClient.h"

namespace {

// The monitor link has no forwarding client yet: the switch says so.
class TForwardingNotAvailable : public IDataForwarding {
public:
    bool StartForwarding(const std::string& address, int port, std::string* why) override {
        KV_LOG_WARN("TServerEngine::StartForwarding", "forwarding to %s:%d is not available in this server",
                    address.c_str(), port);
        if (why) *why = "forwarding is not available in this server";
        return false;
    }
    void StopForwarding() override {}
};

}  // namespace

IDataForwarding& TServerEngine::Forwarding() {
    if (!m_Forwarding) m_Forwarding = std::make_unique<TForwardingNotAvailable>();
    return *m_Forwarding;
}

std::vector<std::string> TServerEngine::ClientAddresses() {
    if (!m_ClientServerOpen.load() || !m_ClientServer) return {};
    return m_ClientServer->GetClientAddresses();
}

bool TServerEngine::SaveRestartSettings(const TRestartSettings& settings) {
    if (!m_DataModule) return false;
    if (!::SaveRestartSettings(m_DataModule->DataBasePool(), settings)) return false;
    std::lock_guard lock(m_RestartLock);
    m_Restart = settings;
    return true;
}

TDataBasePool* TServerEngine::ReadOnlyPool() {
    if (!m_ReadOnlyPool) {
        const TIniFile ini(m_Config->IniPath());
        m_ReadOnlyPool = std::make_unique<TDataBasePool>(TDataBasePool::SettingsFromIni(ini, true));
    }
    return m_ReadOnlyPool.get();
}
