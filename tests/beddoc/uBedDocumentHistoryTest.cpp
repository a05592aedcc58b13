// The history block: its layout byte for byte and a 48-hour block packed.
#include <gtest/gtest.h>

#include "uBedDocTestSupport.h"
#include "uCommon.h"
#include "uMemoryStream.h"

using namespace beddoctest;

TEST(BedDocumentHistory, ExampleLayoutByteForByte) {
    TMemPool pool;
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &pool);
    ASSERT_TRUE(doc->StartRecord());
    MemNode* out = nullptr;
    // A recording without points gives no block, and the caller's pointer stays null, so there is
    // nothing to free.
    EXPECT_FALSE(doc->SaveToBuffer(out)) << "no points, no block";
    EXPECT_EQ(out, nullptr);
    doc->SetStartTime(EncodeDateTime(2023, 6, 5, 8, 9, 10));
    doc->SetFhrCount(2);
    for (int i = 0; i < 3; ++i) {
        doc->Channels().SetPoint(1, i, static_cast<std::uint8_t>(140 + i));
        doc->Channels().SetPoint(2, i, static_cast<std::uint8_t>(150 + i));
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint8_t>(10 + i));
        doc->Channels().SetPoint(kChannelMarks, i, i == 1 ? 0x90 : 0);
        // Values above 255 show the byte order: 0x0102 must appear in the block as 0x02, 0x01.
        doc->Channels().SetPoint(kChannelHR, i, static_cast<std::uint16_t>(0x0100 + i));
        doc->Channels().SetPoint(kChannelPR, i, i == 2 ? 0xFFFF : 80);
    }
    doc->SetDocWritePos(3);
    ASSERT_TRUE(doc->SaveToBuffer(out));
    ASSERT_NE(out, nullptr);
    // Twelve head bytes, then 3 points of 2 + 6 bytes: 12 + 24 = 36. The year 2023 is stored as
    // 23.
    const std::vector<std::uint8_t> expected = {
        1,  2,  3,  0, 0,    0, 23,   6,    5,    8,    9,    10,   140, 141, 142, 150, 151,  152,
        10, 11, 12, 0, 0x90, 0, 0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 80,  0,   80,  0,   0xFF, 0xFF};
    ASSERT_EQ(out->use_size, 36);
    EXPECT_EQ(std::vector<std::uint8_t>(out->buffer, out->buffer + 36), expected);
    pool.FreeMemNode(out);

    // The FHR count must lie between 1 and 3; just outside that range no block is made, even
    // though points are there.
    for (int bad : {0, 4}) {
        doc->SetFhrCount(bad);
        MemNode* none = nullptr;
        EXPECT_FALSE(doc->SaveToBuffer(none)) << bad;
        EXPECT_EQ(none, nullptr);
    }
}

TEST(BedDocumentHistory, FortyEightHourBlockPacked) {
    TMemPool pool;
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &pool);
    ASSERT_TRUE(doc->StartRecord());
    for (int i = 0; i < kDocMaxPoints; ++i) {
        doc->Channels().SetPoint(1, i, static_cast<std::uint8_t>(130 + i % 20));
        // TOCO changes only every 75 points, and FHR above repeats every 20, so the block is
        // regular enough to pack to less than a quarter.
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint8_t>(i / 75 % 100));
    }
    doc->SetDocWritePos(kDocMaxPoints);
    MemNode* out = nullptr;
    ASSERT_TRUE(doc->SaveToBuffer(out));
    // The write position ends at the last index instead of one past it, so the block carries one
    // point fewer than the channels can hold.
    EXPECT_EQ(doc->DocWritePos(), kDocMaxPoints - 1);
    const int n = kDocMaxPoints - 1;
    // The FHR count was not set here and is 1, which makes 1 + 6 = 7 bytes for each point.
    ASSERT_EQ(out->use_size, 12 + 7 * n);
    EXPECT_EQ(out->buffer[2] | (out->buffer[3] << 8) | (out->buffer[4] << 16), n);
    TMemoryStream stream;
    stream.Write(out->buffer, out->use_size);
    CompressStream(&stream, 1);
    std::printf("48-hour history block: %d bytes, packed %lld bytes\n", out->use_size,
                static_cast<long long>(stream.Size()));
    EXPECT_LT(stream.Size(), out->use_size / 4);
    // Unpacks in place; the result is compared with the node's buffer, which must therefore stay
    // allocated until the end.
    DecompressStream(&stream);
    ASSERT_EQ(stream.Size(), out->use_size);
    EXPECT_EQ(std::memcmp(stream.Memory(), out->buffer, static_cast<size_t>(out->use_size)), 0);
    pool.FreeMemNode(out);
}
