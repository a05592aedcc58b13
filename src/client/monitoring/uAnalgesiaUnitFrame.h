#pragma once
// The inner frame of a command for a labour-analgesia unit, relayed to the
// unit as a kind-21 unit command: 0x10, n - 2, 0xAA, n - 4, command, the
// payload, the 8-bit sum of bytes 3 up to the last payload byte, 0x55.
#include <cstdint>

// Unit commands of the analgesia unit.
enum TAnalgesiaUnitCommand : std::uint8_t {
    kAnalgesiaStop = 1,
    kAnalgesiaStart = 8,
    kAnalgesiaIntensityA = 14,
    kAnalgesiaIntensityB = 15,
    kAnalgesiaIntensityC = 16,
    kAnalgesiaPrescription = 22,
    kAnalgesiaStateByte = 56,
    kAnalgesiaPause = 64,
};

// The window's values a frame's payload comes from.
struct TAnalgesiaValues {
    std::uint8_t IntensityA = 0;
    std::uint8_t IntensityB = 0;
    std::uint8_t IntensityC = 0;
    std::uint8_t State = 0;           // m_AnalgesiaState
    std::uint8_t StateParam[2] = {};  // the two further bytes of the unit's last state report
};

class AnalgesiaUnitFrame {
public:
    // Frame sizes: 10 for the pause, 9 for the prescription (1, its number),
    // 8 for every other command.
    static int SizeFor(std::uint8_t command) {
        return command == kAnalgesiaPause ? 10 : command == kAnalgesiaPrescription ? 9 : 8;
    }
    // Fills n bytes (n >= 7: n - 7 payload bytes taken from payload). False
    // for a buffer too small.
    static bool Fill(std::uint8_t* buffer, int n, std::uint8_t command, const std::uint8_t* payload);
    // The frame of a command with its payload from the values: 1 stop 0,
    // 8 start 4, 14/15/16 the channel intensity, 56 the state byte, 64 pause
    // 2 and the two state bytes. Bytes of the payload beyond those are 0.
    static bool Fill(std::uint8_t* buffer, int n, std::uint8_t command, const TAnalgesiaValues& values);
};
