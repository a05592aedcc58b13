/*
 * Builds complete YMODEM blocks as byte vectors: three leading bytes, a data field of fixed size
 * and a two-byte CRC. Each builder fills the data field first and then calls YmodemCloseBlock,
 * which has to come last because it sums that field and appends the result.
 */
#include "uYmodem.h"

#include <algorithm>
#include <cstring>

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte) {
    for (int i = 0; i < 8; ++i) {
        // The top bit is read before the shift loses it; it decides whether the polynomial is
        // applied.
        const bool top = (crc & 0x8000) != 0;
        crc = static_cast<std::uint16_t>((crc << 1) | ((byte >> (7 - i)) & 1));
        if (top) crc ^= 0x1021;
    }
    return crc;
}

std::uint16_t Crc16(const std::uint8_t* bytes, int n) {
    std::uint16_t crc = 0;
    for (int i = 0; i < n; ++i) crc = Crc16Update(crc, bytes[i]);
    // Sixteen zero bits push the last message bits through the register, so that they too are
    // divided.
    crc = Crc16Update(crc, 0);
    return Crc16Update(crc, 0);
}

namespace {

void YmodemCloseBlock(std::vector<std::uint8_t>& block, int dataSize) {
    // Skips the three leading bytes; the fill bytes count.
    const std::uint16_t crc = Crc16(block.data() + 3, dataSize);
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    block.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> YmodemHeaderBlock(const QByteArray& name, int size) {
    // What does not fit the 128 data bytes is cut at their end.
    std::vector<std::uint8_t> block(3 + 128, 0);
    block[0] = kYmodemSoh;
    block[2] = 0xFF;
    QByteArray data = name;
    data.append('\0');
    if (size > 0) data.append(QByteArray::number(size));
    std::copy_n(data.constData(), std::min<qsizetype>(data.size(), 128), block.begin() + 3);
    YmodemCloseBlock(block, 128);
    return block;
}

std::vector<std::uint8_t> YmodemDataBlock(int number, const std::uint8_t* data, int count, int blockSize) {
    std::vector<std::uint8_t> block(3 + static_cast<size_t>(blockSize), kYmodemFill);
    block[0] = blockSize == 1024 ? kYmodemStx : kYmodemSoh;
    block[1] = static_cast<std::uint8_t>(number & 0xFF);
    // Number 1 gives 01 FE; after 255 the number goes on at 0.
    block[2] = static_cast<std::uint8_t>(~number & 0xFF);
    std::copy_n(data, std::min(count, blockSize), block.begin() + 3);
    YmodemCloseBlock(block, blockSize);
    return block;
}

std::vector<std::uint8_t> YmodemClosingBlock() {
    std::vector<std::uint8_t> block(3 + 128, 0);
    block[0] = kYmodemSoh;
    block[2] = 0xFF;
    YmodemCloseBlock(block, 128);
    return block;
}
