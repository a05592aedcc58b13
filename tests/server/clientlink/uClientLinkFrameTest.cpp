// The client link frame: sizes, cutting out of a ring (junk, pieces, short
// length fields), and the socket server on loopback with a recording handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "CellClient.h"
#include "uClientLinkFrame.h"
#include "uMemPool.h"
#include "uScriptedClient.h"
#include "uSocketServerClient.h"

namespace {

// The pattern repeats every 256 bytes, because 7 is odd. A 45000-byte frame ends 200 bytes into a
// repeat, so the next frame starts at a different value. Frames joined in the wrong order
// therefore fail the comparison with the original message.
std::vector<unsigned char> FrameMessageBytes(int n) {
    std::vector<unsigned char> msg(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) msg[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 3);
    return msg;
}

// One row of the size table. When Sent is false the call must return -1, and the test reads
// neither Frames nor LastPayload.
struct FrameCase {
    int Size;
    bool Sent;
    int Frames;
    int LastPayload;
};

// The rows sit on the edges of the 45000-byte payload. 1048346 bytes make 23 full frames and one
// of 13346, since 23 * 45000 = 1035000. One byte more is refused as a whole, not cut short.
TEST(ClientLinkFrame, SizeTable) {
    const FrameCase cases[] = {
        {1, true, 1, 1},        {45000, true, 1, 45000},    {45001, true, 2, 1},
        {90005, true, 3, 5},    {1048346, true, 24, 13346}, {1048347, false, 0, 0},
        {1048575, false, 0, 0}, {1048576, false, 0, 0},     {0, false, 0, 0},
    };
    std::vector<unsigned char> out(ClientLink::kSendBufferSize);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.Size);
        const auto msg = FrameMessageBytes(c.Size);
        int reached = -1;
        const int n =
            FrameClientMessage(msg.data(), c.Size, out.data(), static_cast<int>(out.size()), &reached);
        if (!c.Sent) {
            EXPECT_EQ(n, -1);
            continue;
        }
        // Each frame adds 10 bytes, 8 of header and 2 of trailer: 45001 bytes go out as two frames
        // and 45021 bytes.
        ASSERT_EQ(n, c.Size + 10 * c.Frames);
        // Walk the frames: marker, count, index, length, payload, trailer.
        int pos = 0;
        std::vector<unsigned char> joined;
        for (int i = 1; i <= c.Frames; ++i) {
            ASSERT_EQ(out[pos], 0xFD);
            ASSERT_EQ(out[pos + 3], 0xFD);
            EXPECT_EQ(out[pos + 4], c.Frames);
            EXPECT_EQ(out[pos + 5], i);
            // The length field is little-endian and counts the two trailer bytes along with the
            // payload, hence the l - 2 below.
            const int l = out[pos + 6] | (out[pos + 7] << 8);
            EXPECT_EQ(l - 2, i == c.Frames ? c.LastPayload : 45000);
            joined.insert(joined.end(), out.begin() + pos + 8, out.begin() + pos + 8 + (l - 2));
            EXPECT_EQ(out[pos + 8 + l - 2], 0x00);
            EXPECT_EQ(out[pos + 8 + l - 1], 0x0D);
            // l already covers payload and trailer, so only the 8 header bytes are added to reach
            // the next marker.
            pos += l + 8;
        }
        EXPECT_EQ(pos, n);
        EXPECT_EQ(joined, msg);
    }
    // 45000 bytes: one frame whose length field says 45002.
    const auto m = FrameMessageBytes(45000);
    FrameClientMessage(m.data(), 45000, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(out[6] | (out[7] << 8), 45002);
}

// Cuts what the ring holds; the payloads of the frames cut.
std::vector<std::vector<unsigned char>> CutAll(TClientFrameCutter& cutter, CycleBuffer<unsigned char>& ring,
                                               std::vector<std::pair<int, int>>* countIndex = nullptr) {
    std::vector<std::vector<unsigned char>> got;
    cutter.Cut(ring, [&](const TClientFrame& f) {
        // The payload is copied inside the callback, so the result does not depend on how long the
        // frame's pointer stays valid.
        got.emplace_back(f.Payload, f.Payload + f.Length);
        if (countIndex) countIndex->push_back({f.Count, f.Index});
    });
    return got;
}

TEST(ClientLinkFrame, CutterSkipsJunkAndShortLengthsAndWaitsForWholeFrames) {
    std::vector<unsigned char> packet(ClientLink::kMaxFramePayload);
    // The cutter is given a pointer into packet, so packet must stay alive and keep its size while
    // the cutter is in use.
    TClientFrameCutter cutter(packet.data(), static_cast<int>(packet.size()));
    CycleBuffer<unsigned char> ring(1 << 20);
    const std::vector<unsigned char> msg = {2, 19, 5, 6};
    std::vector<unsigned char> frame(64);
    const int fl = FrameClientMessage(msg.data(), 4, frame.data(), 64);
    frame.resize(static_cast<size_t>(fl));

    // Junk, a marker with length 0 and with length 1, then a frame.
    std::vector<unsigned char> stream = {0x11, 0xFD, 0x22};
    // A length counts the two trailer bytes, so 0 and 1 cannot belong to a real frame. The cutter
    // has to pass over them and still find the frames behind.
    for (int l : {0, 1}) {
        const unsigned char bad[] = {0xFD, 0xFD, 0xFD, 0xFD, 1, 1, static_cast<unsigned char>(l),
                                     0,    0x00, 0x0D};
        stream.insert(stream.end(), bad, bad + sizeof bad);
    }
    stream.insert(stream.end(), frame.begin(), frame.end());
    stream.insert(stream.end(), frame.begin(), frame.end());
    ring.Write(stream.data(), static_cast<int>(stream.size()));
    auto got = CutAll(cutter, ring);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], msg);
    // The 3 stray bytes and both 10-byte frames with short lengths count as junk; the two good
    // frames add nothing.
    EXPECT_EQ(cutter.JunkBytes(), 3 + 20);
    EXPECT_TRUE(ring.IsEmpty());

    // Split anywhere: nothing before the last byte, exactly one frame after it.
    for (int split = 1; split < fl; ++split) {
        // The 4-byte message makes a 14-byte frame, so 13 splits are tried. Ring and cutter are
        // reused, so bytes left over from one split would spoil the next.
        ring.Write(frame.data(), split);
        EXPECT_TRUE(CutAll(cutter, ring).empty()) << split;
        ring.Write(frame.data() + split, fl - split);
        auto whole = CutAll(cutter, ring);
        ASSERT_EQ(whole.size(), 1u) << split;
        EXPECT_EQ(whole[0], msg);
    }

    // The joiner of the client side takes fragments in order only.
    TClientMessageAssembler joiner;
    // 90005 bytes give payloads of 45000, 45000 and 5, which is 90035 bytes with the framing.
    const auto big = FrameMessageBytes(90005);
    std::vector<unsigned char> framed(100000);
    const int bl = FrameClientMessage(big.data(), 90005, framed.data(), 100000);
    ring.Write(framed.data(), bl);
    std::vector<std::pair<int, int>> ci;
    std::vector<std::vector<unsigned char>> done;
    cutter.Cut(ring, [&](const TClientFrame& f) {
        ci.push_back({f.Count, f.Index});
        // Add returns true only for the fragment that completes the message, here the third, so
        // done ends with one entry.
        if (joiner.Add(f)) done.push_back(joiner.Message());
    });
    EXPECT_EQ(ci, (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}, {3, 3}}));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], big);
}

// Keeps a copy of each message the server delivers and can send it back to its sender. Lock guards
// Messages only; Server and Echo are read without their own protection against writes, so set them
// before the server starts.
class RecordingHandler : public IClientMessageHandler {
public:
    void DoClientDataProcess(CellClient* client, MemNode* m) override {
        std::lock_guard g(Lock);
        Messages.emplace_back(m->buffer, m->buffer + m->use_size);
        if (Echo && Server) Server->SendPacketToClient(client, m);
    }
    std::vector<std::vector<unsigned char>> Take() {
        // The returned vector is built before the guard is released, and Messages is left empty,
        // so a later Count starts again from zero.
        std::lock_guard g(Lock);
        return std::move(Messages);
    }
    size_t Count() {
        std::lock_guard g(Lock);
        return Messages.size();
    }
    std::mutex Lock;
    std::vector<std::vector<unsigned char>> Messages;
    TSocketServerClient* Server = nullptr;
    bool Echo = false;
};

// The condition is tested before the deadline, so it runs at least once even with ms = 0.
bool WaitUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The pool, handler, postLock and posts are declared before the server, so they outlive it and its
// callback never refers to a destroyed object.
TEST(SocketServerClient, CutsJunkPiecesAndDropsFragmentsOnLoopback) {
    TMemPool pool;
    RecordingHandler handler;
    std::mutex postLock;
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
    TSocketServerClient server(&pool, &handler, [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
        std::lock_guard g(postLock);
        if (msg == TSocketServerClient::WM_CONNECTION_COUNT) posts.push_back({w, l});
    });
    handler.Server = &server;
    handler.Echo = true;
    ASSERT_TRUE(server.InitSocket());
    // Port 0 lets the system choose a free port, which the clients then ask for with GetPort.
    ASSERT_TRUE(server.Bind("127.0.0.1", 0));
    ASSERT_TRUE(server.Listen(64));
    server.StartServer(1);

    kvtest::TScriptedClient a, b;
    ASSERT_TRUE(a.Connect(server.GetPort()));
    // Waiting for each connection before opening the next fixes the order of the counts compared
    // at the end.
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientMap().size() == 1; }));
    ASSERT_TRUE(b.Connect(server.GetPort()));
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientMap().size() == 2; }));

    const std::vector<unsigned char> m1 = {2, 19}, m2 = {2, 1, 2, 10};
    std::vector<unsigned char> f1(32), f2(32);
    f1.resize(static_cast<size_t>(FrameClientMessage(m1.data(), 2, f1.data(), 32)));
    f2.resize(static_cast<size_t>(FrameClientMessage(m2.data(), 4, f2.data(), 32)));
    // Two junk bytes, a frame cut inside its last 8 bytes, a fragment 1 of 2, a fragment 2 of 2.
    const unsigned char junk[] = {0x55, 0x0D};
    ASSERT_TRUE(a.SendRaw(junk, 2));
    // f1 is 12 bytes long, so this sends the header and the first payload byte; 19 and the trailer
    // follow later.
    ASSERT_TRUE(a.SendRaw(f1.data(), static_cast<int>(f1.size()) - 3));
    // The pause gives the server time to read the piece; without it, a count of 0 could just mean
    // that nothing had arrived yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(handler.Count(), 0u);
    ASSERT_TRUE(a.SendRaw(f1.data() + f1.size() - 3, 3));
    // A well-formed fragment with the same payload as m1: if the server passed it on, an extra {2,
    // 19} would show up in the recorded messages.
    unsigned char frag[12] = {0xFD, 0xFD, 0xFD, 0xFD, 2, 1, 4, 0, 2, 19, 0x00, 0x0D};
    ASSERT_TRUE(a.SendRaw(frag, 12));
    frag[5] = 2;
    ASSERT_TRUE(a.SendRaw(frag, 12));
    // This frame follows the fragments on the same connection, so its arrival shows that they were
    // already dealt with and did not stop the cutting.
    ASSERT_TRUE(a.SendRaw(f2.data(), static_cast<int>(f2.size())));
    ASSERT_TRUE(WaitUntil([&] { return handler.Count() >= 2; }));
    // Leaves time for an unwanted third message to arrive before the list is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(handler.Take(), (std::vector<std::vector<unsigned char>>{m1, m2}));

    // The echo reaches the sender only.
    EXPECT_TRUE(a.WaitForPrefix({2, 19}, 2000));
    EXPECT_TRUE(a.WaitForPrefix({2, 1, 2, 10}, 2000));
    EXPECT_TRUE(b.Collect(50).empty());

    // A message too long for the send buffer is not sent; one that fits arrives whole.
    MemNode* big = pool.GetMemNode(1048347);
    big->use_size = 1048347;
    EXPECT_FALSE(server.SendPacket(big));
    // The same node is reused with a smaller use_size. 200000 bytes need five frames, four of
    // 45000 and one of 20000, so each client has to join them again.
    big->use_size = 200000;
    for (int i = 0; i < big->use_size; ++i) big->buffer[i] = static_cast<unsigned char>(i);
    server.SendPacketToAllClient(big);
    for (kvtest::TScriptedClient* c : {&a, &b}) {
        auto got = c->WaitFor([](const kvtest::TBytes& m) { return m.size() == 200000; }, 3000);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Bytes[199999], static_cast<unsigned char>(199999 & 0xFF));
    }
    // Sending leaves the node with the test, which took it from the pool and gives it back once
    // both clients have the message.
    pool.FreeMemNode(big);

    a.Close();
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientMap().size() == 1; }));
    b.Close();
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientMap().empty(); }));
    // This guard is declared after the server and so is released before the server is destroyed; a
    // callback during shutdown can still take postLock.
    std::lock_guard g(postLock);
    // The second value of each pair is the number of connections: 1 and 2 as a and b connect, then
    // 1 and 0 as they close.
    EXPECT_EQ(posts, (std::vector<std::pair<std::uintptr_t, std::intptr_t>>{{2, 1}, {2, 2}, {2, 1}, {2, 0}}));
}

}  // namespace
