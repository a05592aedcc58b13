#include "uClientFormPrompts.h"

#include "uClientBaseForm.h"
#include "uMessageBoxService.h"

void TClientFormPrompts::ShowWarning(const QString& caption, const QString& text) {
    ShowMessageBox(nullptr, caption, text, QMessageBox::Warning, QMessageBox::Ok);
}

bool TClientFormPrompts::WaitFor(const std::function<bool()>& done, int rounds, int sleepMs) {
    return TClientBaseForm::WaitPumping(done, rounds, sleepMs);
}
