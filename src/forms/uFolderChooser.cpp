/*
 * Asks for a folder through one replaceable function kept for the whole program run, with Qt's
 * directory dialog in use while that function is empty.
 */
#include "uFolderChooser.h"

#include <QFileDialog>

namespace {

TFolderChooser& FolderChooser() {
    static TFolderChooser chooser;
    return chooser;
}

}  // namespace

QString ChooseFolder(QWidget* parent, const QString& title) {
    if (FolderChooser()) return FolderChooser()(parent, title);
    return QFileDialog::getExistingDirectory(parent, title);
}

TFolderChooser SetFolderChooser(TFolderChooser chooser) {
    TFolderChooser before = std::move(FolderChooser());
    FolderChooser() = std::move(chooser);
    return before;
}
