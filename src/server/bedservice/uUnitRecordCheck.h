#pragma once
// Checks of what a client asks the server to pass on to a bedside unit. A
// unit acts on what it receives, so only well-formed records of the kinds the
// clients compose go out, and analgesia intensities and energy settings stay
// in the ranges the stations offer.
#include <cstdint>

// Highest intensity of an analgesia output channel.
constexpr int kAnalgesiaMaxIntensity = 100;

// Null when the record may be relayed, else why not. A unit record:
// 0x81, kind, bed, 16-bit length of what follows it, item count, items
// (tag, length of one byte below tag 0x80 else two, value), 8-bit sum of the
// bytes from the item count on. Relayed kinds: 0x13 bed status items (zeros
// may pad the last), 0x14 unit commands (length and sum checked only), 0x15
// analgesia unit items (item 0x10 holds the unit's own frame).
const char* CheckClientUnitRecord(const std::uint8_t* record, int length);

// Null when the energy setting (item 1 time, 2 raise, 3 limit) may be stored.
const char* CheckEnergySetting(int item, int value);
