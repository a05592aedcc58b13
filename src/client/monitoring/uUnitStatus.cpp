/*
 * Splits a unit's status message into a header and a list of items, then tells what one item asks
 * of the window. Read stores offsets into the message, not copies of the content, so Effect must
 * be given the same message that Read walked.
 */
#include "uUnitStatus.h"

TUnitStatus TUnitStatusReader::Read(const std::uint8_t* message, int size, int from) {
    TUnitStatus status;
    if (!message || from < 0 || size < from + 4) return status;
    status.Valid = true;
    status.Bed = message[from];
    status.Value = static_cast<std::uint16_t>(message[from + 1] | (message[from + 2] << 8));
    status.Count = message[from + 3];
    int p = from + 4;
    for (int i = 0; i < status.Count && p < size; ++i) {
        TUnitStatusItem item;
        item.Kind = message[p];
        const int lengthBytes = item.Kind < 0x80 ? 1 : 2;
        if (p + 1 + lengthBytes > size) break;
        // A kind 1 item at offset 4 with length 9 has its content at 6 and the next item at 15.
        item.Length = lengthBytes == 1 ? message[p + 1] : message[p + 1] | (message[p + 2] << 8);
        item.ContentStart = p + 1 + lengthBytes;
        // The item is kept even when its claimed length runs past the message, which is why Effect
        // checks against both the item and the message size.
        status.Items.push_back(item);
        p = item.ContentStart + item.Length;
    }
    return status;
}

TUnitItemEffect TUnitStatusReader::Effect(const std::uint8_t* message, int size,
                                          const TUnitStatusItem& item) {
    TUnitItemEffect effect;
    auto contentByte = [&](int index, int& value) {
        const int at = item.ContentStart + index;
        if (index >= item.Length || at >= size) return false;
        value = message[at];
        return true;
    };
    switch (item.Kind) {
        case kItemSettings:
            if (contentByte(kSettingsVolumeByte, effect.Volume))
                effect.Kind = TUnitItemEffect::SettingsVolume;
            break;
        case kItemVolume:
            if (contentByte(0, effect.Volume)) effect.Kind = TUnitItemEffect::UnitVolume;
            break;
        case kItemTocoZero:
            effect.Kind = TUnitItemEffect::TocoZeroDone;
            break;
        default:
            break;
    }
    return effect;
}
