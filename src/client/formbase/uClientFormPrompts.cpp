/*
 * Shows warnings as message boxes that offer only an OK button.
 */
#include "uClientFormPrompts.h"

#include "uMessageBoxService.h"

void TClientFormPrompts::ShowWarning(const QString& caption, const QString& text) {
    ShowMessageBox(nullptr, caption, text, QMessageBox::Warning, QMessageBox::Ok);
}
