#pragma once
// Text helpers of the monitor link's log lines.
#include <cstdint>
#include <string>

// Each byte as two hexadecimal digits and a blank; at most maxBytes of them.
std::string MonitorLinkHex(const std::uint8_t* data, int count, bool upperCase = true,
                           int maxBytes = 1 << 30);
