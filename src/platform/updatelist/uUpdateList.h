#pragma once
// The update list that the client updater compares its files with: a
// dataset file in the binary data-packet form, one record per file of the
// update folder tree, field 0 its path relative to the folder (sub-folders
// joined with "\", no leading separator), field 1 its MD5 digest (32
// upper-case hexadecimal digits). The field definitions come with the
// existing file, which therefore must exist before its first rebuild.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

inline constexpr const char* kUpdateListName = "korvan_update.md5str";
// The clients' report uploads below the update folder: no update files.
inline constexpr const char* kUpdateReportFolder = "FTP";

class EUpdateListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called before each file's digest with its relative path ("\" form).
using TUpdateListProgress = std::function<void(const std::string& relativePath)>;

// Loads `root`/korvan_update.md5str, empties it and lists every regular file
// below `root` breadth first, entries of a folder in the file system's order.
// Skipped: hidden entries (a leading dot), the report folder FTP/ of `root`,
// files named in `excludedNames` (exact, letter case included; at any depth)
// and whatever is neither a folder nor a regular file (links, wherever they
// lead, pipes, devices: one WARN each). Saved in the binary form through a
// temporary file, so any failure (no list, a file or folder that cannot be
// read, a failing save) raises and leaves the old list as it was. Returns the
// number of records.
int RebuildUpdateList(const std::string& root, const std::vector<std::string>& excludedNames,
                      const TUpdateListProgress& progress = {});
