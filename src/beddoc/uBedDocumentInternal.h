#pragma once
// Helpers shared by the bed document's source files.
#include <cstdint>
#include <string>

// Millisecond tick count of the system (steady clock).
std::uint32_t BedDocTickCount();
// "0x%02x " for each byte (or "%02X " when upperCase), at most maxBytes of
// them; a longer run ends in "... (<n> bytes)" so a line stays bounded.
std::string BedDocHexText(const std::uint8_t* data, int count, int maxBytes, bool upperCase = false);
