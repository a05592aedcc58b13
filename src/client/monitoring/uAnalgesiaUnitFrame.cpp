/*
 * Builds the inner frame in two stages: the overload taking values picks the payload for the
 * command, then the raw overload writes header, payload, sum and end byte around it.
 */
#include "uAnalgesiaUnitFrame.h"

#include <array>
#include <cstring>

bool AnalgesiaUnitFrame::Fill(std::uint8_t* buffer, int n, std::uint8_t command,
                              const std::uint8_t* payload) {
    // Seven bytes are framing, so n = 8 carries one payload byte; the upper limit keeps n - 2
    // within its single byte.
    if (!buffer || n < 7 || n > 255) return false;
    const int payloadLength = n - 7;
    buffer[0] = 0x10;
    buffer[1] = static_cast<std::uint8_t>(n - 2);
    buffer[2] = 0xAA;
    buffer[3] = static_cast<std::uint8_t>(n - 4);
    buffer[4] = command;
    if (payloadLength > 0) {
        if (payload)
            std::memcpy(buffer + 5, payload, static_cast<size_t>(payloadLength));
        else
            std::memset(buffer + 5, 0, static_cast<size_t>(payloadLength));
    }
    std::uint8_t sum = 0;
    // A start frame of 8 bytes sums bytes 3 to 5: 4 + 8 + 4 = 16.
    for (int i = 3; i < 5 + payloadLength; ++i) sum = static_cast<std::uint8_t>(sum + buffer[i]);
    buffer[5 + payloadLength] = sum;
    buffer[n - 1] = 0x55;
    return true;
}

bool AnalgesiaUnitFrame::Fill(std::uint8_t* buffer, int n, std::uint8_t command,
                              const TAnalgesiaValues& values) {
    if (n < 7 || n > 255) return false;
    // 248 is the largest payload, 255 - 7, so the copy stays inside the array, and bytes no case
    // sets go out as 0.
    std::array<std::uint8_t, 248> payload{};
    switch (command) {
        case kAnalgesiaStop:
            payload[0] = 0;
            break;
        case kAnalgesiaStart:
            payload[0] = 4;
            break;
        case kAnalgesiaIntensityA:
            payload[0] = values.IntensityA;
            break;
        case kAnalgesiaIntensityB:
            payload[0] = values.IntensityB;
            break;
        case kAnalgesiaIntensityC:
            payload[0] = values.IntensityC;
            break;
        case kAnalgesiaStateByte:
            payload[0] = values.State;
            break;
        case kAnalgesiaPause:
            payload[0] = 2;
            payload[1] = values.StateParam[0];
            payload[2] = values.StateParam[1];
            break;
        default:
            break;
    }
    return Fill(buffer, n, command, payload.data());
}
