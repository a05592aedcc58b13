/*
 * Asks for a file to write through a replaceable chooser or, while none is set, through Qt's save
 * dialog.
 */
#include "uSaveFileChooser.h"

#include <QFileDialog>

#include "uOpenFileChooser.h"

namespace {

TSaveFileChooser& SaveChooser() {
    static TSaveFileChooser chooser;
    return chooser;
}

}  // namespace

QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter, bool askOverwrite) {
    // A replacement is not told askOverwrite; only Qt's dialog acts on it.
    if (SaveChooser()) return SaveChooser()(parent, title, filter);
    return QFileDialog::getSaveFileName(parent, title, QString(), DialogFilter(filter), nullptr,
                                        askOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

TSaveFileChooser SetSaveFileChooser(TSaveFileChooser chooser) {
    // A moved-from std::function has an unspecified state, so the next line must assign it, even
    // when the new chooser is empty.
    TSaveFileChooser before = std::move(SaveChooser());
    SaveChooser() = std::move(chooser);
    return before;
}
