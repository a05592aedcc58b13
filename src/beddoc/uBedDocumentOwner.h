#pragma once
// What a bed document needs of the window that owns it: the server's main
// window in the server, the main form in the client. Tests use a recording
// fake.
#include <cstdint>
#include <string>

class IBedDocumentOwner {
public:
    virtual ~IBedDocumentOwner() = default;

    // Queues a window message to the owner window; never waits.
    [[nodiscard]] virtual bool PostOwnerMessage(std::uint32_t msg, std::uintptr_t wParam,
                                                std::intptr_t lParam) = 0;
    // The language table's text of formKey / controlKey, or defaultText.
    virtual std::string GetText(const std::string& formKey, const std::string& controlKey,
                                const std::string& defaultText) = 0;
    // Class name of the owner form.
    virtual std::string FormName() const = 0;
    // True in the server program: only the server writes TOCO-zero events.
    virtual bool IsServer() const = 0;
    // An information box (the client's main window); the server logs it.
    virtual void ShowBox(const std::string& caption, const std::string& text, bool topmost) {
        (void)caption;
        (void)text;
        (void)topmost;
    }
    // Handles pending window messages during a bounded wait; nothing in the server.
    virtual void PumpMessages() {}
};
