/*
 * Prepares the served update folder and acts as the access policy of the FTP server it owns. The
 * constructor makes the folders and a first update list, then creates the server with this object
 * as its policy; Open starts it. The server asks this object about logins, writes and protected
 * files, and reports each session's end. When an upload session ends, the update list is rebuilt
 * from the folder.
 */
#include "uFtpService.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "uLog.h"
#include "uUpdateList.h"

namespace {

const char* const kFtpServiceTag = "TFtpService";
// The folder the clients write their reports into is the one the update list leaves out.
static_assert(std::string_view(TFtpService::kReportFolder) == kUpdateReportFolder);

void MakeFtpFolder(const std::string& path) {
    // An existing folder is fine; any other failure throws and so stops the construction of the
    // service.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error(path + ": " + std::strerror(errno));
}

}  // namespace

TFtpService::TFtpService(const std::string& programFolder, TFtpAccounts accounts,
                         const TFtpServerOptions& options)
    : m_Root(programFolder + "/" + kRootName), m_Accounts(std::move(accounts)) {
    // The root comes first because mkdir creates just one level.
    MakeFtpFolder(m_Root);
    MakeFtpFolder(m_Root + "/" + kReportFolder);
    const std::string list = m_Root + "/" + kUpdateListName;
    struct stat st {};
    // Only a missing list is written, so a restart keeps the one that is there.
    if (::stat(list.c_str(), &st) != 0) {
        std::ofstream out(list, std::ios::binary);
        out << SeedUpdateList();
        // A stream reports write errors only through its state, so a full disk is noticed here.
        if (!out.flush()) throw std::runtime_error(list + ": cannot be written");
        KV_LOG_INFO(kFtpServiceTag, "fresh update folder %s: empty update list written", m_Root.c_str());
    }
    // Just a warning: the service still starts, and Login refuses this account.
    if (m_Accounts.UpPassword.empty())
        KV_LOG_WARN(kFtpServiceTag, "[FTP] UpPassword is empty: the upload account is closed");
    if (m_Accounts.DownPassword.empty())
        KV_LOG_WARN(kFtpServiceTag, "[FTP] DownPassword is empty: the download account is closed");
    // Created last, when the folders and accounts its policy calls rely on are ready.
    m_Server = std::make_unique<TFtpServer>(m_Root, *this, options);
}

TFtpService::~TFtpService() {
    // Ends the session threads before the members they use through the policy calls are destroyed.
    Close();
}

bool TFtpService::Open(int port, std::string* why) {
    return m_Server->Open(port, why);
}

void TFtpService::Close() {
    if (m_Server) m_Server->Close();
}

bool TFtpService::RebuildUpdateList() {
    // Two upload sessions can end at the same moment; their rebuilds of the one list file run one
    // after the other.
    std::lock_guard lock(m_RebuildLock);
    try {
        const int records = ::RebuildUpdateList(m_Root, {kUpdateListName});
        KV_LOG_INFO(kFtpServiceTag, "update list rebuilt: %d files", records);
        return true;
    } catch (const std::exception& e) {
        // The failure becomes a log line and false, so SessionEnded can ignore the result.
        KV_LOG_ERROR(kFtpServiceTag, "update list not rebuilt: %s", e.what());
        return false;
    }
}

int TFtpService::Login(const std::string& user, const std::string& password) {
    // Exact comparison, letter case included; an empty password opens nothing.
    if (password.empty()) return -1;
    // The upload account is tested first, so it wins if both accounts have the same name and
    // password.
    if (!m_Accounts.UpPassword.empty() && user == m_Accounts.UpUser && password == m_Accounts.UpPassword)
        return kUpload;
    if (!m_Accounts.DownPassword.empty() && user == m_Accounts.DownUser &&
        password == m_Accounts.DownPassword)
        return kDownload;
    return -1;
}

bool TFtpService::MayWrite(int account, const std::string& served) {
    if (account == kUpload) return true;
    // Every client holds the download password: its writes stay in the
    // report folder, away from the files the updater installs.
    const std::string inside = std::string("/") + kReportFolder + "/";
    // The strict size test leaves out the folder path itself, and the closing slash leaves out
    // folders whose names merely begin alike. The prefix test relies on a normalised path, since
    // ".." could otherwise lead out again.
    return account == kDownload && served.size() > inside.size() &&
           served.compare(0, inside.size(), inside) == 0;
}

bool TFtpService::IsSystemFile(const std::string& served) {
    const auto slash = served.rfind('/');
    const std::string name = slash == std::string::npos ? served : served.substr(slash + 1);
    const auto dot = name.rfind('.');
    // Only the last extension counts, in lower case: "a.exe.md5str" is protected, "a.md5str.bak"
    // is not.
    return dot != std::string::npos && name.substr(dot) == ".md5str";
}

void TFtpService::SessionEnded(int account) {
    // Other sessions can write only in the report folder, which the list leaves out, so it needs
    // no rebuild.
    if (account == kUpload) RebuildUpdateList();
}
