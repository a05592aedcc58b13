#include "uClientDocumentOwner.h"

#include <QCoreApplication>

#include "uBaseForm.h"
#include "uMessageBoxService.h"
#include "uWindowMessage.h"

bool TClientDocumentOwner::PostOwnerMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return m_Window && PostMessage(m_Window, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

std::string TClientDocumentOwner::GetText(const std::string& formKey, const std::string& controlKey,
                                          const std::string& defaultText) {
    if (!m_Window) return defaultText;
    return m_Window
        ->GetLanguageText(QString::fromStdString(formKey), QString::fromStdString(controlKey),
                          QString::fromStdString(defaultText))
        .toStdString();
}

void TClientDocumentOwner::ShowBox(const std::string& caption, const std::string& text, bool topmost) {
    // Without an owner the box is application-modal and on top; the owned one for topmost too.
    ShowMessageBox(topmost ? nullptr : m_Window, QString::fromStdString(caption),
                   QString::fromStdString(text), QMessageBox::Information);
}

void TClientDocumentOwner::PumpMessages() {
    QCoreApplication::processEvents();
}
