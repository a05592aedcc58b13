#pragma once
// The bedside unit's status message as the server copies it to the client
// ([1,4]): from the start position, the bed, a 16-bit value, the item count,
// then the items (kind; length in 1 byte below kind 0x80, else 2 bytes LE;
// the content). A unit's message is outside input: every byte is read only
// inside the message and inside its own item, and an item whose kind or
// length runs past the message ends the walk.
#include <cstdint>
#include <vector>

struct TUnitStatusItem {
    std::uint8_t Kind = 0;
    int ContentStart = 0;  // offset in the message
    int Length = 0;        // as the item claims it
};

struct TUnitStatus {
    bool Valid = false;  // the header lay inside the message
    std::uint8_t Bed = 0;
    std::uint16_t Value = 0;
    int Count = 0;
    std::vector<TUnitStatusItem> Items;  // the items walked, in order
};

// What an item asks of the window.
struct TUnitItemEffect {
    enum TKind { None, SettingsVolume, UnitVolume, TocoZeroDone };
    TKind Kind = None;
    int Volume = 0;
};

class TUnitStatusReader {
public:
    static constexpr std::uint8_t kItemSettings = 1;
    static constexpr std::uint8_t kItemVolume = 21;
    static constexpr std::uint8_t kItemTocoZero = 35;
    // Content byte of the fetal heart sound volume in a settings item.
    static constexpr int kSettingsVolumeByte = 7;

    static TUnitStatus Read(const std::uint8_t* message, int size, int from);
    // The item's effect; a volume byte outside the item or the message gives None.
    static TUnitItemEffect Effect(const std::uint8_t* message, int size, const TUnitStatusItem& item);
};
