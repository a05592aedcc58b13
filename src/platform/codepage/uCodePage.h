#pragma once
// The system's ANSI code page: the 8-bit text of the monitor wire, the legacy
// fields and the web service's JSON. Converted with iconv; the code page is a
// process-wide setting ([System] AnsiCodePage, "GBK" unless it says otherwise).
// Characters the target cannot hold and bytes that are not text in the source
// become "?" and are counted, so nothing stops a conversion half-way.
#include <cstddef>
#include <string>
#include <string_view>

namespace CodePage {

inline constexpr const char* kDefault = "GBK";

// Any thread; an empty name or one iconv does not know keeps the current one
// (false then).
bool SetAnsiCodePage(const std::string& name);
std::string AnsiCodePage();

// UTF-8 to the ANSI code page. replaced (when given) receives the number of
// characters that became "?".
std::string Utf8ToAnsi(std::string_view utf8, int* replaced = nullptr);
// The same, cut to at most maxBytes at a whole character.
std::string Utf8ToAnsi(std::string_view utf8, std::size_t maxBytes, int* replaced);
// The ANSI code page to UTF-8; bytes that are no character become "?".
std::string AnsiToUtf8(std::string_view ansi, int* replaced = nullptr);

}  // namespace CodePage
