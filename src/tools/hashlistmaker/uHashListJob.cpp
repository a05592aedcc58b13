/*
 * Brings the update folder up to date in three steps: copy the libraries, rebuild the list, make
 * the backup folder. The copy comes first so that the list is built from the new files. Errors of
 * single copies become memo lines, whereas exceptions from any step end the run and come back from
 * Run() as text.
 */
#include "uHashListJob.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "uIniFile.h"
#include "uUpdateList.h"

namespace fs = std::filesystem;

namespace {

// Copies through a temporary file beside the destination, renamed over it
// at the end, keeping the source's permissions; the error text or empty.
std::string HashListCopyFile(const fs::path& source, const fs::path& destination) {
    QFile in(QString::fromStdString(source.string()));
    if (!in.open(QIODevice::ReadOnly)) return in.errorString().toStdString();
    QSaveFile out(QString::fromStdString(destination.string()));
    if (!out.open(QIODevice::WriteOnly)) return out.errorString().toStdString();
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) return in.errorString().toStdString();
        if (n == 0) break;
        // A short write counts as a failure. Each return before commit() drops the temporary file
        // and leaves the destination untouched.
        if (out.write(buffer, n) != n) return out.errorString().toStdString();
    }
    // Set before commit(), so the file never appears under its final name with other permissions.
    out.setPermissions(in.permissions());
    if (!out.commit()) return out.errorString().toStdString();
    return {};
}

}  // namespace

std::string ReadBackupFolder(const std::string& ownFolder) {
    TIniFile ini((fs::path(ownFolder) / "HashListMaker.ini").string());
    return ini.ReadString("System", "BackupFolder", kDefaultBackupFolder);
}

THashListJob::THashListJob(THashListJobOptions options) : m_Options(std::move(options)) {}

void THashListJob::Memo(const std::string& line) {
    if (m_Options.MemoLine) m_Options.MemoLine(line);
}

std::string THashListJob::Run() {
    try {
        CopyServerLibraries();
        RebuildList();
        EnsureBackupFolder();
    } catch (const std::exception& e) {
        // Callers get the failure as text and need no handler of their own for standard
        // exceptions.
        return e.what();
    }
    return {};
}

void THashListJob::CopyServerLibraries() {
    const fs::path own = fs::path(m_Options.OwnFolder).lexically_normal();
    // A trailing slash leaves an empty last component that must go first: "/srv/kv/Update/"
    // becomes "/srv/kv/Update", then "/srv/kv". Without this step the parent would be the update
    // folder itself.
    const fs::path parent = (own.has_filename() ? own : own.parent_path()).parent_path();
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps a folder that cannot be read from throwing; the loop then ends with the
    // names gathered so far.
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only the last extension counts: "libx.so" is taken, "libx.so.1" has the extension ".1"
        // and is passed over.
        if (name.empty() || name[0] == '.' || it->path().extension() != ".so") continue;
        names.push_back(name);
    }
    // Directory order is unspecified; sorting gives the memo the same order on every run.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const fs::path source = parent / name;
        const fs::path destination = own / name;
        Memo(source.string());
        Memo(destination.string());
        const std::string error = HashListCopyFile(source, destination);
        if (!error.empty()) Memo("copy failed: " + error);
        Memo("-");
    }
}

int THashListJob::RebuildList() {
    return RebuildUpdateList(m_Options.OwnFolder, {kUpdateListName, kHashListMakerName},
                             [this](const std::string&) {
                                 if (m_Options.Progress) m_Options.Progress();
                             });
}

void THashListJob::EnsureBackupFolder() {
    std::error_code ec;
    // An existing folder is no error here, so repeated runs succeed.
    fs::create_directories(m_Options.BackupFolder, ec);
    if (ec) throw std::runtime_error(m_Options.BackupFolder + ": " + ec.message());
}
