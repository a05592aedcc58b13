/*
 * Runs scripted operations on a CycleBuffer of letters and compares each result, and then the
 * final state, with a table row. Written letters continue through the alphabet, so the text left
 * in the ring shows which elements survived and in what order. The final checks have a fixed
 * order: size and flags first, then the read regions, and last a Read, because that one consumes
 * the content. A second test stores structs to show that counts are in elements, not bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CycleBuffer.h"

namespace {

// W n: write the next n letters; R n: read n; D n: discard n; P i: peek at i (expect a char code).
struct RingOp {
    char kind;
    int n;
    int expect;
};

struct RingCase {
    const char* name;
    int capacity;
    std::vector<RingOp> ops;
    int size;
    bool empty;
    bool full;
    const char* content;  // what a final read of everything returns
};

}  // namespace

TEST(CycleBuffer, EdgeCases) {
    // The flags lag behind the fill level. Eight letters in a ring of eight leave full false; the
    // next write returns 0 and sets it, and the write after that returns -2. In the same way, a
    // read that takes exactly what is held leaves empty false until another read comes back short.
    const RingCase cases[] = {
        {"write exactly the capacity, then full",
         8,
         {{'W', 8, 8}, {'W', 1, 0}, {'W', 1, -2}},
         8,
         false,
         true,
         "abcdefgh"},
        {"capacity written before the full flag is set", 8, {{'W', 8, 8}}, 8, false, false, "abcdefgh"},
        {"read ending at the capacity with write at 0",
         8,
         {{'W', 8, 8}, {'W', 1, 0}, {'R', 8, 8}},
         0,
         false,
         false,
         ""},
        {"the next read sets the empty flag",
         8,
         {{'W', 8, 8}, {'W', 1, 0}, {'R', 8, 8}, {'R', 1, 0}},
         0,
         true,
         false,
         ""},
        {"write of more than the free space",
         8,
         {{'W', 5, 5}, {'R', 2, 2}, {'W', 7, 5}},
         8,
         false,
         true,
         "cdefghij"},
        {"read of more than is held", 8, {{'W', 3, 3}, {'R', 10, 3}}, 0, true, false, ""},
        {"zero and negative counts",
         8,
         {{'W', 0, -1}, {'R', 0, -1}, {'R', -3, -1}, {'W', 2, 2}},
         2,
         false,
         false,
         "ab"},
        {"read from an empty ring", 8, {{'R', 4, 0}}, 0, true, false, ""},
        {"wrap around keeps order", 8, {{'W', 6, 6}, {'R', 4, 4}, {'W', 5, 5}}, 7, false, false, "efghijk"},
        {"peek beyond the data size sees old storage",
         8,
         {{'W', 8, 8}, {'R', 8, 8}, {'W', 3, 3}, {'P', 0, 'i'}, {'P', 4, 'e'}},
         3,
         false,
         false,
         "ijk"},
        {"discard keeps the rest in order",
         8,
         {{'W', 8, 8}, {'R', 3, 3}, {'W', 3, 3}, {'D', 6, 6}},
         2,
         false,
         false,
         "jk"},
        {"discard of more than is held", 8, {{'W', 4, 4}, {'D', 9, 4}}, 0, true, false, ""},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        CycleBuffer<unsigned char> ring(c.capacity);
        char next = 'a';
        for (const RingOp& op : c.ops) {
            // Holds at least one element, so zero and negative counts still come with a valid
            // pointer and the count alone decides the result.
            std::vector<unsigned char> buf(static_cast<size_t>(op.n > 0 ? op.n : 1));
            int result = 0;
            switch (op.kind) {
                case 'W':
                    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(next + i);
                    result = ring.Write(buf.data(), op.n);
                    // Moves on by the accepted count only. With 'f' next and {'W', 7, 5}, the ring
                    // takes fghij, and a later write would start again at k.
                    if (result > 0) next = static_cast<char>(next + result);
                    break;
                case 'R':
                    result = ring.Read(buf.data(), op.n);
                    break;
                case 'D':
                    result = ring.Discard(op.n);
                    break;
                case 'P':
                    result = ring.PeekAt(op.n);
                    break;
            }
            EXPECT_EQ(result, op.expect) << op.kind << op.n;
        }
        EXPECT_EQ(ring.GetDataSize(), c.size);
        EXPECT_EQ(ring.IsEmpty(), c.empty);
        EXPECT_EQ(ring.IsFull(), c.full);

        const unsigned char* first;
        const unsigned char* second;
        int n1, n2;
        // The regions show the content without consuming it. Content that wraps past the end of
        // the storage comes in two pieces, so they are joined in order before the comparison.
        const int held = ring.GetReadRegions(first, n1, second, n2);
        std::string regions;
        if (n1 > 0) regions.assign(reinterpret_cast<const char*>(first), static_cast<size_t>(n1));
        if (n2 > 0) regions.append(reinterpret_cast<const char*>(second), static_cast<size_t>(n2));
        EXPECT_EQ(held, c.size);
        EXPECT_EQ(regions, c.content);

        std::vector<unsigned char> out(static_cast<size_t>(c.capacity));
        const int got = ring.Read(out.data(), c.capacity);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(got > 0 ? got : 0)),
            c.content);
    }
}

TEST(CycleBuffer, HoldsStructElements) {
    struct Req {
        int bed;
        char code;
    };
    CycleBuffer<Req> ring(128);
    Req in[3] = {{1, 'a'}, {2, 'b'}, {201, 'c'}};
    EXPECT_EQ(ring.Write(in, 3), 3);
    Req out[3] = {};
    EXPECT_EQ(ring.Read(out, 3), 3);
    EXPECT_EQ(out[2].bed, 201);
    EXPECT_EQ(out[1].code, 'b');
}
