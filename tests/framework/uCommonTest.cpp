/*
 * Pins down the packed stream format, the small text helpers and the memory pool. CompressStream
 * turns a stream into a four-byte length prefix followed by a zlib body, and DecompressStream
 * restores it; both leave the position at 0. A bad packed stream raises EStreamPackError and keeps
 * its bytes. The pool tests cover nodes taken and returned by hand, handles that own one node
 * each, and the layout of the reserve list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "uCommon.h"
#include "uFrameworkTestSupport.h"
#include "uMemPool.h"
#include "uMemoryStream.h"

namespace {

TMemoryStream StreamOf(const std::vector<unsigned char>& bytes) {
    TMemoryStream s;
    s.Write(bytes.data(), static_cast<int>(bytes.size()));
    return s;
}

std::vector<unsigned char> Packed(const std::vector<unsigned char>& bytes) {
    TMemoryStream s = StreamOf(bytes);
    CompressStream(&s, 1);
    return s.Bytes();
}

}  // namespace

TEST(Packing, AbcAtLevelOne) {
    TMemoryStream s = StreamOf({'a', 'b', 'c'});
    // The result is packed size divided by original size: 4 prefix bytes and 11 zlib bytes make
    // 15, and 15 / 3 is 5.0. Small input therefore grows, and a ratio above 1 is no error.
    EXPECT_DOUBLE_EQ(CompressStream(&s, 1), 5.0);
    ASSERT_EQ(s.Size(), 15);
    EXPECT_EQ(s.Position(), 0);
    // The prefix is the unpacked length, lowest byte first.
    EXPECT_EQ(std::vector<unsigned char>(s.Bytes().begin(), s.Bytes().begin() + 4),
              (std::vector<unsigned char>{3, 0, 0, 0}));
    EXPECT_EQ(s.Bytes()[4], 0x78) << "a zlib stream follows the prefix";
}

TEST(Packing, EmptyOrNullStreamIsNotPacked) {
    TMemoryStream s;
    EXPECT_EQ(CompressStream(&s, 1), -1.0);
    EXPECT_EQ(s.Size(), 0);
    // -1.0 marks that nothing was packed, for a null pointer as for an empty stream. Unpacking
    // null simply returns.
    EXPECT_EQ(CompressStream(nullptr, 1), -1.0);
    DecompressStream(nullptr);
}

TEST(Packing, RoundTripAtEveryLevel) {
    // A fixed seed gives the same noise in each run. Noise hardly compresses and the repeating
    // data compresses well, so both extremes pass through all four levels.
    std::mt19937 rng(7);
    std::vector<std::vector<unsigned char>> payloads = {{0}, {'a', 'b', 'c'}};
    std::vector<unsigned char> noise(100000);
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    payloads.push_back(noise);
    std::vector<unsigned char> repetitive(1 << 20);
    for (size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<unsigned char>(i % 97);
    payloads.push_back(repetitive);
    for (uint8_t level = 0; level <= 3; ++level) {
        for (const auto& payload : payloads) {
            TMemoryStream s = StreamOf(payload);
            s.SetPosition(1);  // packing takes the whole stream whatever its position
            const double ratio = CompressStream(&s, level);
            EXPECT_GT(ratio, 0.0);
            DecompressStream(&s);
            EXPECT_EQ(s.Position(), 0);
            EXPECT_TRUE(s.Bytes() == payload) << "level " << int(level) << " size " << payload.size();
        }
    }
}

TEST(Packing, ZeroPrefixGivesAnEmptyStream) {
    std::vector<unsigned char> packed = Packed({'x'});
    // The prefix of a one-byte payload is 1, 0, 0, 0, so clearing its first byte makes the length
    // zero. The body that still follows is ignored.
    packed[0] = 0;
    TMemoryStream s = StreamOf(packed);
    DecompressStream(&s);
    EXPECT_EQ(s.Size(), 0);
}

TEST(Packing, BadPackedStreamsAreErrorsAndLeaveTheStreamAlone) {
    std::vector<unsigned char> payload(5000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 7 % 251);
    const std::vector<unsigned char> good = Packed(payload);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool throws;
    };
    // Replaces the length and keeps the good body. The true length is 5000, so 5010 promises ten
    // bytes that the body cannot deliver, and 0x80000000 is negative when read as a signed 32-bit
    // number.
    auto withPrefix = [&](uint32_t n) {
        auto b = good;
        std::memcpy(b.data(), &n, 4);
        return b;
    };
    auto corrupt = good;
    // Starts behind the prefix and the zlib header and stops before the last four bytes, the
    // checksum, so the damage lies in the compressed data itself.
    for (size_t i = 8; i < corrupt.size() - 4; i += 3) corrupt[i] ^= 0x5A;
    auto cut = good;
    cut.resize(good.size() / 2);
    const Case cases[] = {
        {"corrupt body", corrupt, true},
        {"body cut short", cut, true},
        {"prefix larger than the body yields", withPrefix(5010), true},
        {"prefix above 64 MiB", withPrefix(64u * 1024 * 1024 + 1), true},
        {"negative prefix", withPrefix(0x80000000u), true},
        {"shorter than the prefix", {1, 0}, false},
    };
    for (const Case& c : cases) {
        TMemoryStream s = StreamOf(c.bytes);
        if (c.throws)
            EXPECT_THROW(DecompressStream(&s), EStreamPackError) << c.name;
        else
            EXPECT_NO_THROW(DecompressStream(&s)) << c.name;
        // Holds for the throwing rows and for the row that is too short to have a prefix: in each
        // case the stream keeps its bytes.
        EXPECT_TRUE(s.Bytes() == c.bytes) << c.name;
    }
}

TEST(CommonFunctions, IPLastNumber) {
    struct Case {
        const char* text;
        int expect;
    };
    // Exactly four parts are needed, otherwise the result is 0. The last number is reduced to a
    // byte, so 300 gives 300 - 256 = 44. A space can separate parts as a dot does, a space after a
    // dot adds no part, and a quoted "1.2" counts as one.
    const Case cases[] = {{"192.168.1.23", 23}, {"192.168.1", 0}, {"192.168.1.23.5", 0},
                          {"10.0.0.300", 44},   {"", 0},          {"10.0.0.0", 0},
                          {"10.0 0.5", 5},      {"1.2.3. 4", 4},  {"\"1.2\".3.4.9", 9}};
    for (const Case& c : cases) EXPECT_EQ(GetIPLastNumber(c.text), c.expect) << c.text;
    EXPECT_THROW(GetIPLastNumber("1.2.3.x"), std::invalid_argument);
    // The trailing dot creates a fourth part that is empty, and an empty part is not a number.
    EXPECT_THROW(GetIPLastNumber("1.2.3."), std::invalid_argument);
}

TEST(CommonFunctions, BuildDateAndVersionText) {
    EXPECT_EQ(BuildDateText("Aug 13 2019"), "20190813");
    // The compiler's date format pads a one-digit day with a second space, which must become a
    // zero. Text without three parts gives a single space.
    EXPECT_EQ(BuildDateText("Jan  5 2021"), "20210105");
    EXPECT_EQ(BuildDateText("Dec 31 1999"), "19991231");
    EXPECT_EQ(BuildDateText("Aug 2019"), " ");

    char text[64];
    EXPECT_TRUE(GetVersionText("/proc/self/exe", text));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(text).rfind("Version: V", 0), 0u) << text;
    EXPECT_NE(std::string(text).find(BuildDateText(__DATE__)), std::string::npos) << text;
    EXPECT_LE(std::strlen(text), 36u);

    fwtest::TempDir dir;
    const std::string plain = (dir.Path() / "plain.txt").string();
    TMemoryStream s = StreamOf({'h', 'i'});
    s.SaveToFile(plain);
    // On failure the buffer is still written, so the text of the earlier successful call does not
    // remain in it.
    EXPECT_FALSE(GetVersionText(plain.c_str(), text));
    EXPECT_STREQ(text, "No Version.");
    EXPECT_FALSE(GetVersionText((dir.Path() / "missing").c_str(), text));
    EXPECT_STREQ(text, "No Version.");
}

// The handle is the node's one owner: a move hands it on, a release hands it
// out, and an empty pool or a refused size gives an empty handle.
TEST(MemPool, HandleHasOneOwner) {
    // Declared before the handles, so it is destroyed after them and they can still give their
    // nodes back.
    TMemPool pool;
    TMemNodeHandle a = TakeMemNode(&pool, 16);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->use_size, 16);
    MemNode* node = a.Get();
    TMemNodeHandle b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), node);
    TMemNodeHandle c = TakeMemNode(&pool, 8);
    c = std::move(b);  // c's own node goes back here
    EXPECT_EQ(c.Get(), node);
    // After a release the caller owns the node and has to free it, as the FreeMemNode call below
    // does.
    MemNode* out = c.Release();
    EXPECT_FALSE(c);
    EXPECT_TRUE(pool.FreeMemNode(out));
    EXPECT_FALSE(TakeMemNode(nullptr, 8));
    EXPECT_FALSE(TakeMemNode(&pool, -1));
}

TEST(MemPool, NodesAndReserveList) {
    TMemPool pool;
    // Size zero is a valid request and yields a node with a real buffer; only a negative size is
    // refused, further down.
    MemNode* empty = pool.GetMemNode(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->buffer, nullptr);
    EXPECT_EQ(empty->size, 0);
    EXPECT_EQ(empty->use_size, 0);
    EXPECT_EQ(empty->use_flag, 1);
    EXPECT_EQ(empty->next, nullptr);
    EXPECT_TRUE(pool.FreeMemNode(empty));

    MemNode* node = pool.GetMemNode(4000);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->size, 4000);
    EXPECT_EQ(node->use_size, 4000);
    // Writes the full requested size, so a buffer that is too small can be caught by a memory
    // checker.
    std::memset(node->buffer, 0xAB, 4000);
    EXPECT_TRUE(pool.FreeMemNode(node));

    EXPECT_EQ(pool.GetMemNode(-1), nullptr);
    EXPECT_FALSE(pool.FreeMemNode(nullptr));
    MemNode bare{nullptr, 0, 0, 1, nullptr};
    EXPECT_FALSE(pool.FreeMemNode(&bare));

    // The 19 reserve nodes share one block and lie back to back. The four 1024-byte nodes put the
    // fifth at offset 4096, and all the sizes add up to 256000, which must equal
    // kReserveBlockSize.
    const int sizes[] = {1024,  1024,  1024,  1024,  2048,  2048,  2048,  4096,  4096, 4096,
                         10240, 10240, 10240, 16384, 16384, 16384, 51200, 51200, 51200};
    int i = 0;
    int offset = 0;
    const unsigned char* base = pool.GetReserveList()->buffer;
    for (const MemNode* n = pool.GetReserveList(); n; n = n->next, ++i) {
        // Stops the test before sizes is read past its end if the list is longer than expected.
        ASSERT_LT(i, 19);
        EXPECT_EQ(n->size, sizes[i]);
        EXPECT_EQ(n->buffer - base, offset);
        EXPECT_EQ(n->use_size, 0);
        EXPECT_EQ(n->use_flag, 0);
        offset += n->size;
    }
    EXPECT_EQ(i, 19);
    EXPECT_EQ(offset, TMemPool::kReserveBlockSize);
}
