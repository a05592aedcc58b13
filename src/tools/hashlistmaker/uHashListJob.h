#pragma once
// The update-list maker's job, run once from the update folder: copy the
// server's libraries from the folder above, rebuild the update list, make
// sure the backup folder exists.
#include <functional>
#include <string>

inline constexpr const char* kHashListMakerName = "HashListMaker";
inline constexpr const char* kDefaultBackupFolder = "/var/backups/KorvanDatabaseBackUp";

struct THashListJobOptions {
    std::string OwnFolder;     // the update folder, where the tool lies
    std::string BackupFolder;  // created with its parents when missing
    // Each memo line as it comes.
    std::function<void(const std::string& line)> MemoLine;
    // Called between files of the list, so a window stays responsive.
    std::function<void()> Progress;
};

// [System] BackupFolder of HashListMaker.ini in the folder, or the default.
std::string ReadBackupFolder(const std::string& ownFolder);

class THashListJob {
public:
    explicit THashListJob(THashListJobOptions options);

    // The three steps; the first failure ends the run with its message, the
    // later steps skipped. Empty text when all went well.
    std::string Run();

    // Every *.so of the parent folder (hidden ones skipped, by name) over the
    // file of that name here: memo lines source, destination, "-". A copy
    // goes through a temporary file renamed over the old one, so a failed
    // copy leaves the old library; a failure is noted and the step goes on.
    void CopyServerLibraries();
    // Raises on failure.
    int RebuildList();
    void EnsureBackupFolder();

private:
    void Memo(const std::string& line);

    THashListJobOptions m_Options;
};
