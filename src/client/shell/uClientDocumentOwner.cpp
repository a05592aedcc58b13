/*
 * Passes window messages and text lookups from the bed documents to the main window. Without a
 * window a post reports false and a text comes back as its default, so the documents need no check
 * of their own.
 */
#include "uClientDocumentOwner.h"

#include "uBaseForm.h"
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

