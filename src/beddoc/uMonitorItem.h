#pragma once
// The items of a monitor or unit record: a tag, a length of one byte (tag
// below 0x80) or two (little-endian), then the value. The bed document, the
// monitor link and the unit commands all walk records this way.
#include <cstdint>

// Tag, length and value position of the item at p in the n bytes at r; false
// when the tag or its length lies beyond them (the value itself is not checked).
inline bool MonitorItemAt(const std::uint8_t* r, int n, int p, int& tag, int& length, int& value) {
    if (p >= n) return false;
    tag = r[p];
    if (tag < 0x80) {
        if (p + 1 >= n) return false;
        length = r[p + 1];
        value = p + 2;
    } else {
        if (p + 2 >= n) return false;
        length = r[p + 1] | (r[p + 2] << 8);
        value = p + 3;
    }
    return true;
}
