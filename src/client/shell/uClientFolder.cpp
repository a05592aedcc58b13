/*
 * Holds the client's folder behind a lock and resolves file paths against it; until a folder is
 * set, the executable's own folder serves.
 */
#include "uClientFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <mutex>

#include "uBaseForm.h"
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

void SetClientProgramFolder(const QString& folder) {
    {
        std::lock_guard<std::mutex> guard(g_ClientFolderLock);
        g_ClientFolder = QDir::cleanPath(folder);
    }
    // Outside the lock's block on purpose: ClientFilePath takes the same mutex through
    // ClientProgramFolder, and locking it twice on one thread would hang.
    TLanguageTable::SetFileName(ClientFilePath(QString::fromLatin1(TLanguageTable::kFileName)));
    TBaseForm::SetImagesFolder(ClientFilePath(QStringLiteral("Images")));
}

QString ClientFilePath(const QString& relativePath) {
    return QDir(ClientProgramFolder()).filePath(relativePath);
}
