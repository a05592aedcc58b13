/*
 * Keeps the folder override behind a mutex and resolves client paths against it, or against the
 * application's directory.
 */
#include "uClientFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <mutex>

#include "uLanguageTable.h"

namespace {
std::mutex g_ClientFolderLock;
QString g_ClientFolder;
}  // namespace

QString ClientProgramFolder() {
    std::lock_guard<std::mutex> guard(g_ClientFolderLock);
    if (!g_ClientFolder.isEmpty()) return g_ClientFolder;
    return QCoreApplication::applicationDirPath();
}

void SetClientFolder(const QString& folder) {
    {
        // The lock must end with this block: ClientFilePath below takes the same non-recursive
        // mutex through ClientProgramFolder.
        std::lock_guard<std::mutex> guard(g_ClientFolderLock);
        g_ClientFolder = QDir::cleanPath(folder);
    }
    TLanguageTable::SetFileName(ClientFilePath(QString::fromLatin1(TLanguageTable::kFileName)));
}

QString ClientFilePath(const QString& relativePath) {
    return QDir(ClientProgramFolder()).filePath(relativePath);
}
