#pragma once
// The main window as the owner of the client's bed documents: their window
// messages, language texts, information boxes and the event pumping of
// their bounded waits.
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
    void ShowBox(const std::string& caption, const std::string& text, bool topmost) override;
    void PumpMessages() override;

private:
    TBaseForm* m_Window;
};
