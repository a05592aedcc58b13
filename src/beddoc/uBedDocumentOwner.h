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
};
