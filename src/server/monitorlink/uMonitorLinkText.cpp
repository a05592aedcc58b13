/*
 * Turns bytes into log text through a digit table, high half first, so 0x3F becomes "3F " and the
 * last byte keeps its blank too.
 */
#include "uMonitorLinkText.h"

std::string MonitorLinkHex(const std::uint8_t* data, int count, bool upperCase, int maxBytes) {
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const char* digits = upperCase ? kUpper : kLower;
    if (!data || count <= 0) return {};
    // Capped before the reserve, so a huge count allocates no more than maxBytes needs.
    if (count > maxBytes) count = maxBytes;
    std::string text;
    text.reserve(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
        text += ' ';
    }
    return text;
}
