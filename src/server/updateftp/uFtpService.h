#pragma once
// The update FTP service: serves UpdateFile/ beside the server to the
// upload account (engineers putting update files in) and the download
// account (the clients' report uploads into FTP/, the client updater), and
// rebuilds the update list whenever an upload-account session ends.
//
// Threads: Open and Close on the engine's thread; the policy calls (Login,
// MayWrite, IsSystemFile, SessionEnded) on the sessions' own threads, several
// at once. The accounts and the root are set at construction and only read
// after; m_RebuildLock lets one rebuild of the list run at a time.
#include <memory>
#include <mutex>
#include <string>

#include "uFtpServer.h"

struct TFtpAccounts {
    std::string UpUser = "korvan_up";
    std::string DownUser = "korvan_down";
    // No built-in value: an empty password closes its account.
    std::string UpPassword;
    std::string DownPassword;
};

class TFtpService : public IFtpPolicy {
public:
    enum TAccount { kUpload = 0, kDownload = 1 };
    static constexpr const char* kRootName = "UpdateFile";
    static constexpr const char* kReportFolder = "FTP";

    // Makes `programFolder`/UpdateFile/ and its FTP/ when missing and gives a
    // fresh folder the empty update list. Throws std::runtime_error when the
    // folder cannot be made.
    TFtpService(const std::string& programFolder, TFtpAccounts accounts,
                const TFtpServerOptions& options = {});
    ~TFtpService() override;
    TFtpService(const TFtpService&) = delete;
    TFtpService& operator=(const TFtpService&) = delete;

    [[nodiscard]] bool Open(int port, std::string* why = nullptr);
    void Close();
    int Port() const { return m_Server ? m_Server->Port() : 0; }
    const std::string& Root() const { return m_Root; }

    // Rebuilds korvan_update.md5str; one rebuild at a time. False (the old
    // list kept, the reason logged) when it fails.
    bool RebuildUpdateList();

    // IFtpPolicy
    int Login(const std::string& user, const std::string& password) override;
    bool MayWrite(int account, const std::string& served) override;
    bool IsSystemFile(const std::string& served) override;
    void SessionEnded(int account) override;

private:
    std::string m_Root;
    TFtpAccounts m_Accounts;
    std::mutex m_RebuildLock;
    std::unique_ptr<TFtpServer> m_Server;
};

// The empty update list shipped for a fresh update folder.
const std::string& SeedUpdateList();
