/*
 * Checks how ECG data is sorted into kinds 0 to 3 and how signed strip samples are read from an
 * open file. The inputs are small byte blocks built here. The classifier also leaves its parsed
 * header for ecgHeader(), so that value belongs to the latest call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "uEcgData.h"

namespace {
std::vector<uint8_t> Block(int length, int32_t first) {
    std::vector<uint8_t> d(static_cast<size_t>(length), 0);
    if (length >= 4) std::memcpy(d.data(), &first, 4);
    return d;
}
// The length must be at least 16, because the four int32 values are copied without a check; kind
// lands in bytes 12 to 15.
std::vector<uint8_t> Headed(int layout, int rate, int blocks, int kind, int length) {
    std::vector<uint8_t> d(static_cast<size_t>(length), 0);
    const int32_t h[4] = {layout, rate, blocks, kind};
    std::memcpy(d.data(), h, sizeof h);
    return d;
}
}  // namespace

TEST(EcgData, ClassificationByHeaderLengthAndFirstCount) {
    // The old layout expects count - 2 + 3 bytes. For 1000 that is 1001, so 1010 is 9 off and
    // still kind 1, while 1011 is 10 off and becomes 2.
    struct TCase {
        const char* what;
        std::vector<uint8_t> data;
        int expected;
    } cases[] = {
        {"50 zero bytes", Block(50, 0), 0},
        {"old layout: 1000 - 2 + 3", Block(1001, 1000), 1},
        {"old layout within 9 bytes", Block(1010, 1000), 1},
        {"10 bytes off", Block(1011, 1000), 2},
        {"negative first count", Block(1000, -5), 2},
        {"full header, 4 blocks", Headed(3, 500, 4, 3, 40), 3},
        {"full header, 5 blocks", Headed(3, 500, 5, 3, 40), 0},
        {"short header, 10 blocks", Headed(1, 250, 10, 3, 40), 3},
        {"short header, 7 blocks", Headed(2, 250, 7, 3, 400), 2},
        {"wrong rate", Headed(3, 300, 1, 3, 40), 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ClassifyECGData(c.data.data(), static_cast<int>(c.data.size())), c.expected) << c.what;
    EXPECT_EQ(ClassifyECGData(nullptr, 500), 0);
    // Fewer than 32 bytes: the missing header bytes count as zero.
    const auto head = Headed(3, 500, 4, 3, 40);
    EXPECT_EQ(ClassifyECGData(head.data(), 12), 0);
    EXPECT_EQ(ecgHeader().dataKind, 0);
}

TEST(EcgData, SignMagnitudeBytesAndStripReadsStayInsideTheFile) {
    // The top bit is the sign and the other seven the size, so 0x80 is a negative zero and reads
    // as 0.
    EXPECT_EQ(SignMagnitudeSample(0x85), -5);
    EXPECT_EQ(SignMagnitudeSample(0x05), 5);
    EXPECT_EQ(SignMagnitudeSample(0x80), 0);

    std::FILE* f = std::tmpfile();
    const uint8_t bytes[] = {9, 9, 9, 9, 0x85, 0x03, 0xFF};
    std::fwrite(bytes, 1, sizeof bytes, f);
    int16_t buffer[kEcgStripSamples];
    // Samples of this kind start at byte 4, so 7 bytes give 3. The buffer starts uninitialised, so
    // the zero in buffer[3] has to come from the read.
    ASSERT_EQ(ReadEcgStripSamples(f, kEcgTooShort, 0, buffer, kEcgStripSamples), 3);
    EXPECT_EQ(buffer[0], -5);
    EXPECT_EQ(buffer[1], 3);
    EXPECT_EQ(buffer[2], -127);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(ReadEcgStripSamples(f, kEcgHeaderless, 10, buffer, kEcgStripSamples), 0);
    EXPECT_EQ(ReadEcgStripSamples(nullptr, kEcgHeaderless, 0, buffer, kEcgStripSamples), 0);
    std::fclose(f);
}
