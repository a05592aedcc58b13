#pragma once
// The main window as the owner of the client's bed documents: their window
// messages and language texts.
#include "uBedDocumentOwner.h"

class TBaseForm;

class TClientDocumentOwner : public IBedDocumentOwner {
public:
    explicit TClientDocumentOwner(TBaseForm* window) : m_Window(window) {}

    [[nodiscard]] bool PostOwnerMessage(std::uint32_t msg, std::uintptr_t wParam,
                                        std::intptr_t lParam) override;
    std::string GetText(const std::string& formKey, const std::string& controlKey,
                        const std::string& defaultText) override;
    std::string FormName() const override { return "TFrmClientMain"; }
    bool IsServer() const override { return false; }

private:
    TBaseForm* m_Window;
};
