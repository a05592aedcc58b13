/*
 * Lays out on disk, below a temporary folder, what the list maker works on, so that each test
 * starts from the same known files. The root also holds a hidden library and a versioned one,
 * which the copy step has to leave alone.
 */
#pragma once
// A server folder with its update folder: libraries above, the seed list,
// the tool's settings pointing the backup folder into the test folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "uFrameworkTestSupport.h"
#include "uUpdateList.h"

class THashListFolder {
public:
    THashListFolder() {
        namespace fs = std::filesystem;
        // Other users may enter and list the root, since the program test can run the tool as an
        // unprivileged user.
        fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(Own() / "sub");
        fs::copy_file(fs::path(KV_SOURCE_DIR) / "resources" / "updatefile" / kUpdateListName, List());
        Put(Root() / "b.so", "library b");
        Put(Root() / "a.so", "library a");
        Put(Root() / ".c.so", "hidden");
        Put(Root() / "d.so.1", "not a match");
        Put(Own() / "x", "x");
        Put(Own() / "sub" / "y", "y");
        // The stream is a temporary and closes with this statement, so the settings are complete
        // on disk afterwards. The backup folder itself is not made here; the tests check whether
        // the tool makes it.
        std::ofstream(Own() / "HashListMaker.ini") << "[System]\nBackupFolder=" << Backup().string() << "\n";
    }
    std::filesystem::path Root() const { return m_Dir.Path(); }
    std::filesystem::path Own() const { return m_Dir.Path() / "UpdateFile"; }
    std::filesystem::path List() const { return Own() / kUpdateListName; }
    std::filesystem::path Backup() const { return m_Dir.Path() / "backups" / "KorvanDatabaseBackUp"; }
    static void Put(const std::filesystem::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    fwtest::TempDir m_Dir;
};
