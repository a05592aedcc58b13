/*
 * Rebuilds the update list by walking the folder tree and adding one row per accepted file, with
 * its relative path and MD5 digest. The existing list is loaded first because it brings the field
 * definitions, then emptied in memory and written back after the whole walk has succeeded. Folders
 * wait in a queue, so the files of one folder are listed before those of its sub-folders.
 */
#include "uUpdateList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "uClientDataSet.h"
#include "uLog.h"
#include "uMD5.h"

namespace {

// No second slash is added, so the relative folders with their trailing "/" can be joined again
// with a file name.
std::string UpdateListJoin(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The error number comes in by value, taken before building the message could change errno.
[[noreturn]] void UpdateListFail(const std::string& path, int error) {
    throw EUpdateListError(path + ": " + std::strerror(error));
}

// Why an entry that is neither a folder nor a regular file stays out.
const char* UpdateListSkipReason(const std::string& path, const struct stat& own) {
    if (!S_ISLNK(own.st_mode)) return "not a regular file";
    struct stat target {};
    // stat follows the link, whereas `own` describes the link itself.
    if (::stat(path.c_str(), &target) != 0) return "a link that leads nowhere";
    return S_ISDIR(target.st_mode) ? "a link to a folder" : "a link";
}

}  // namespace

int RebuildUpdateList(const std::string& root, const std::vector<std::string>& excludedNames,
                      const TUpdateListProgress& progress) {
    const QString listPath = QString::fromStdString(UpdateListJoin(root, kUpdateListName));
    TClientDataSet list;
    list.LoadFromFile(listPath);
    // Rows are filled by position, 0 and 1, so a list with fewer fields is refused before anything
    // is emptied.
    if (list.FieldCount() < 2)
        throw EUpdateListError(listPath.toStdString() + ": the update list needs two fields, it has " +
                               std::to_string(list.FieldCount()));
    list.EmptyDataSet();

    TMD5 md5;
    int records = 0;
    // Relative folders still to visit, "/"-separated with a trailing "/".
    std::deque<std::string> folders{""};
    while (!folders.empty()) {
        const std::string relative = folders.front();
        folders.pop_front();
        const std::string folder = UpdateListJoin(root, relative);
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
        if (!dir) UpdateListFail(folder, errno);
        for (;;) {
            // readdir returns null both at the end and on an error; a cleared errno tells the two
            // apart. Without this, a folder read halfway could pass as complete.
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0) UpdateListFail(folder, errno);
                break;
            }
            const std::string name = entry->d_name;
            // Also drops "." and "..", which would otherwise send the walk round in circles or out
            // of the tree.
            if (name.empty() || name[0] == '.') continue;
            const std::string path = UpdateListJoin(folder, name);
            struct stat own {};
            // Links are not followed, so a link to a folder is not taken for a folder and cannot
            // lead the walk into a loop.
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                UpdateListFail(path, errno);
            if (S_ISDIR(own.st_mode)) {
                // Reports of the clients, written by every client: never handed out as updates.
                if (relative.empty() && name == kUpdateReportFolder) continue;
                // "img/" and "icons" give "img/icons/", ready to be put before the names found
                // there.
                folders.push_back(relative + name + "/");
                continue;
            }
            // Folders have been dealt with above, so an excluded name does not stop a folder of
            // that name from being walked. Coming before the type check, it also keeps an excluded
            // link from being logged.
            if (std::find(excludedNames.begin(), excludedNames.end(), name) != excludedNames.end()) continue;
            if (!S_ISREG(own.st_mode)) {
                // A link may lead out of the tree or nowhere, a pipe or device would block.
                KV_LOG_WARN("RebuildUpdateList", "%s left out of the update list: %s", path.c_str(),
                            UpdateListSkipReason(path, own));
                continue;
            }
            std::string listed = relative + name;
            // "img/icons/a.png" is stored as "img\icons\a.png"; `path` keeps the form needed to
            // open the file.
            std::replace(listed.begin(), listed.end(), '/', '\\');
            if (progress) progress(listed);
            // Computed before Append, so a failure here leaves no half-filled row.
            const std::string digest = md5.GetFileMD5(path);
            list.Append();
            list.Fields(0)->SetAsString(QString::fromStdString(listed));
            list.Fields(1)->SetAsString(QString::fromStdString(digest));
            list.Post();
            ++records;
        }
    }
    // Plain rows: the updater reads a list, not a change set.
    list.MergeChangeLog();
    list.SaveToFile(listPath, dfBinary);
    return records;
}
