// The engine's side of the thread watchdog (the restart schedule it holds,
// the main thread's heartbeat) and the update FTP service it opens.
#include <QTimer>
#include <algorithm>

#include "uCommandRunner.h"
#include "uDataBasePool.h"
#include "uFtpService.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMonitorThread.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"
#include "uServerEngine.h"

namespace {

// Short enough that a hanging keeper command holds the stop only briefly.
constexpr auto kKeeperCommandLimit = std::chrono::seconds(20);

class TEngineWatchdogHost : public IWatchdogHost {
public:
    explicit TEngineWatchdogHost(TServerEngine& engine) : m_Engine(engine) {}
    bool WatchdogReady() override { return m_Engine.Assembled(); }
    void SaveStartupTime(const QDateTime& time) override { m_Engine.SaveStartupTime(time); }
    void LoadRestartSettings() override { m_Engine.LoadRestartSettings(); }
    TRestartSettings RestartSettings() override { return m_Engine.RestartSettings(); }
    int BedsOnLine() override { return m_Engine.BedsOnLine(); }
    void SaveUnsavedSamples() override { m_Engine.SaveUnsavedSamples(); }

private:
    TServerEngine& m_Engine;
};

}  // namespace

// Before any worker exists, so every named worker finds it.
void TServerEngine::StartWatchdog() {
    TIniFile ini(m_Config->IniPath());
    auto command = [&](const char* key, const char* defaultText) {
        return WatchdogCommandFromText(ini.ReadString("Watchdog", key, defaultText), kKeeperCommandLimit);
    };
    m_CommandRunner = std::make_unique<TProcessRunner>();
    m_WatchdogHost = std::make_unique<TEngineWatchdogHost>(*this);
    TMonitorThreadOptions o;
    o.Host = m_WatchdogHost.get();
    o.Runner = m_CommandRunner.get();
    o.Commands.KeeperCheck = command("KeeperCheckCommand", "systemctl cat wardkeeper.service");
    o.Commands.KeeperInstall = command("KeeperInstallCommand", "");
    o.Commands.KeeperStart = command("KeeperStartCommand", "systemctl start wardkeeper.service");
    o.Commands.Reboot = command("RebootCommand", "shutdown -r +1");
    m_Watchdog = std::make_unique<TMonitorThread>(o);
    SetThreadWatchdog(m_Watchdog.get());
    m_Watchdog->Start();

    // The engine's thread beats too: a blocked event loop shows in the record.
    m_Watchdog->Register("ListenMainThread", 3000);
    m_HeartbeatTimer = new QTimer(this);
    m_HeartbeatTimer->setInterval(2000);
    connect(m_HeartbeatTimer, &QTimer::timeout, this, [this] {
        if (m_Watchdog) m_Watchdog->Heartbeat("ListenMainThread");
        // The count of a flood that has stopped is written all the same.
        TLogLimiter::Shared().Sweep();
    });
    m_HeartbeatTimer->start();
}

void TServerEngine::StopWatchdog() {
    if (m_HeartbeatTimer) m_HeartbeatTimer->stop();
    if (m_Watchdog) m_Watchdog->Stop();
}

void TServerEngine::LoadRestartSettings() {
    if (!m_DataModule) return;
    TRestartSettings settings = RestartSettings();
    if (!::LoadRestartSettings(m_DataModule->DataBasePool(), settings)) return;
    std::lock_guard lock(m_RestartLock);
    m_Restart = settings;
}

void TServerEngine::SaveStartupTime(const QDateTime& time) {
    if (m_DataModule)
        (void)::SaveStartupTime(m_DataModule->DataBasePool(), time);  // a failure is logged there
}

TRestartSettings TServerEngine::RestartSettings() const {
    std::lock_guard lock(m_RestartLock);
    return m_Restart;
}

// The update service is no condition of the server: without it the server runs on.
void TServerEngine::OpenUpdateFtp() {
    static const char* const kTag = "TFtpService";
    TIniFile ini(m_Config->IniPath());
    TFtpAccounts accounts;
    accounts.UpUser = ini.ReadString("FTP", "UpUser", accounts.UpUser);
    accounts.DownUser = ini.ReadString("FTP", "DownUser", accounts.DownUser);
    accounts.UpPassword = ini.ReadString("FTP", "UpPassword", "");
    accounts.DownPassword = ini.ReadString("FTP", "DownPassword", "");
    TFtpServerOptions options;
    options.MaxSessions = std::max(1, ini.ReadInteger("FTP", "MaxSessions", options.MaxSessions));
    const int port = m_Config->client_port.load() + 1;
    try {
        auto ftp = std::make_unique<TFtpService>(m_Folder, accounts, options);
        std::string why;
        if (port > 65535 || !ftp->Open(port, &why)) {
            KV_LOG_ERROR(kTag, "port %d cannot be opened (%s): the server runs without the update service",
                         port, why.c_str());
            return;
        }
        m_Ftp = std::move(ftp);
        KV_LOG_INFO(kTag, "update service on port %d over %s", m_Ftp->Port(), m_Ftp->Root().c_str());
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s: the server runs without the update service", e.what());
    }
}

void TServerEngine::CloseUpdateFtp() {
    if (m_Ftp) m_Ftp->Close();
    m_Ftp.reset();
}

int TServerEngine::UpdateFtpPort() const {
    return m_Ftp ? m_Ftp->Port() : 0;
}
