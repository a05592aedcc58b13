// The bed monitoring command as bytes and as the struct the commands work on.
#include <gtest/gtest.h>

#include <vector>

#include "uBedCommandRequest.h"
#include "uMemPool.h"

namespace {

// The node only points at the vector's buffer, so the vector must outlive it and must not grow
// while the node is in use. The non-const reference keeps a temporary from being passed.
MemNode NodeOf(std::vector<std::uint8_t>& bytes) {
    return MemNode{bytes.data(), static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size()), 1,
                   nullptr};
}

TEST(BedCommandRequest, ShortRequestsAreNotCommands) {
    for (std::vector<std::uint8_t> bytes :
         {std::vector<std::uint8_t>{}, {2, 3, 5}, {2, 3, 5, 7}, {2, 3, 5, 7, 1}}) {
        MemNode m = NodeOf(bytes);
        EXPECT_FALSE(TBedCommandRequest::Decode(m)) << bytes.size() << " bytes";
        // The command is byte 4, so five bytes are enough to read it. Decode also needs the flag
        // in byte 5 and refuses all four lengths.
        EXPECT_EQ(TBedCommandRequest::CommandOf(m).has_value(), bytes.size() >= 5)
            << bytes.size() << " bytes";
    }
}

TEST(BedCommandRequest, ChangeOfBedCarriesItsSourceAndDocumentId) {
    // "D7" in UTF-16LE, and one odd byte that is no part of it.
    std::vector<std::uint8_t> bytes{2, 3, 5, 12, 10, 0, 4, 'D', 0, '7', 0, 0x55};
    MemNode m = NodeOf(bytes);
    auto r = TBedCommandRequest::Decode(m);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Bed, 12);
    EXPECT_EQ(r->Command, ProtocolByte(TBedCommand::ChangeBed));
    EXPECT_EQ(r->Flag, 0);
    // Byte 6 holds the bed the record comes from; the id starts at byte 7.
    EXPECT_EQ(r->SourceBed, 4);
    EXPECT_EQ(r->DocId, QString("D7"));
    EXPECT_EQ(r->Bytes, bytes);
    // Rewrites the command in the stored bytes from 10 to 1.
    r->EchoAsStart();
    EXPECT_EQ(r->Bytes[4], 1);

    std::vector<std::uint8_t> plain{2, 3, 5, 12, 1, 1};
    MemNode p = NodeOf(plain);
    auto start = TBedCommandRequest::Decode(p);
    ASSERT_TRUE(start);
    // Six bytes end at the flag, so no source bed is given; -1 stands for that.
    EXPECT_EQ(start->SourceBed, -1);
    EXPECT_TRUE(start->DocId.isEmpty());
}

TEST(BedCommandRequest, TheServersOwnCommandHasTheClientsForm) {
    // A bed above 127 would come back negative if its byte were read as signed.
    const TBedCommandRequest r = TBedCommandRequest::Make(201, TBedCommand::Stop, 1);
    EXPECT_EQ(r.Bytes, (std::vector<std::uint8_t>{2, 3, 5, 201, 0, 1}));
    std::vector<std::uint8_t> bytes = r.Bytes;
    MemNode m = NodeOf(bytes);
    auto back = TBedCommandRequest::Decode(m);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Bed, 201);
    EXPECT_EQ(back->Command, 0);
    EXPECT_EQ(back->Flag, 1);
}

}  // namespace
