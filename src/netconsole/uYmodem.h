#pragma once
// YMODEM blocks with CRC-16/XMODEM (polynomial 0x1021, initial 0, no
// reflection, no final XOR; check value 0x31C3 over "123456789").
#include <QByteArray>
#include <cstdint>
#include <vector>

constexpr std::uint8_t kYmodemSoh = 0x01;
constexpr std::uint8_t kYmodemStx = 0x02;
constexpr std::uint8_t kYmodemEot = 0x04;
constexpr std::uint8_t kYmodemAck = 0x06;
constexpr std::uint8_t kYmodemNak = 0x15;
constexpr std::uint8_t kYmodemFill = 0x1A;

// Shifts the byte's bits in from the top.
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);
// The CRC of the bytes, closed by two zero bytes.
std::uint16_t Crc16(const std::uint8_t* bytes, int n);

// Block 0: SOH 00 FF, the name, NUL, the size in decimal (none for 0), zero
// fill to 128 bytes; then the CRC high byte first (133 bytes in all).
std::vector<std::uint8_t> YmodemHeaderBlock(const QByteArray& name, int size);
// A data block: STX for 1024 bytes, SOH for 128, the number and its
// complement, the data filled with 0x1A, the CRC high byte first.
std::vector<std::uint8_t> YmodemDataBlock(int number, const std::uint8_t* data, int count, int blockSize);
// The closing block: SOH 00 FF, 128 zero bytes, their CRC.
std::vector<std::uint8_t> YmodemClosingBlock();
