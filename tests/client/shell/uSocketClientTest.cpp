/*
 * Runs a TSocketClient against a scripted peer on the local machine and checks framing, joining,
 * sending and reconnecting. Bytes go from the peer into the link's pending buffer, are cut into
 * frames there, and reach a sink that keeps a copy of each message. The first fixture cuts by hand
 * through Tick, so a test can look at the pending bytes before and after; the derived one cuts on
 * arrival. Waiting goes through PumpUntil with a time limit, and the last test runs a link that
 * finds no server.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

#include "uClientBaseForm.h"
#include "uClientConfig.h"
#include "uClientFormPrompts.h"
#include "uClientTestSupport.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uScriptedServerPeer.h"
#include "uSocketClient.h"
#include "uSysUser.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

// Keeps a copy of the bytes instead of the node pointer, so a test can compare messages long after
// the call returned. Messages and Ticks grow together: entry i of one belongs to entry i of the
// other.
struct TRecordingSink : IServerMessageSink {
    void ProcessServerMessage(MemNode* message) override {
        Messages.emplace_back(message->buffer, message->buffer + message->use_size);
        Ticks.push_back(Tick);
    }
    std::vector<TPeerBytes> Messages;
    std::vector<int> Ticks;
    int Tick = 0;
};

namespace {

// Builds one frame by hand, with count, index and trailer free to be odd. The length field is
// little-endian and counts the payload plus the two trailer bytes: {2, 19} gives 4, stored as 4,
// 0, and a frame of 8 + 2 + 2 = 12 bytes.
TPeerBytes Frame(int count, int index, const TPeerBytes& payload, std::uint8_t t1 = 0x00,
                 std::uint8_t t2 = 0x0D) {
    const int l = static_cast<int>(payload.size()) + 2;
    TPeerBytes f{0xFD,
                 0xFD,
                 0xFD,
                 0xFD,
                 static_cast<std::uint8_t>(count),
                 static_cast<std::uint8_t>(index),
                 static_cast<std::uint8_t>(l & 0xFF),
                 static_cast<std::uint8_t>(l >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(t1);
    f.push_back(t2);
    return f;
}

TPeerBytes Join(std::initializer_list<TPeerBytes> parts) {
    TPeerBytes all;
    for (const TPeerBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

// The link against the scripted server; the frame tick is driven by the test.
class SocketClientLink : public ::testing::Test {
protected:
    // The host and port must be in the config before the link is built, since no separate connect
    // call follows. Both ends are awaited, because the peer may see the connection before the
    // client reports it.
    void SetUp() override {
        m_Config = std::make_unique<TClientConfig>(m_Dir.filePath("ClientConfig.ini"));
        m_Config->host = QStringLiteral("127.0.0.1");
        m_Config->port = m_Peer.Port();
        TSocketClient::TOptions options;
        // A virtual call works here because SetUp runs after the whole fixture object is
        // constructed; in the base constructor the derived answer would not be used.
        options.CutOnArrival = CutsOnArrival();
        options.RetryPauseMs = 200;
        m_Link = std::make_unique<TSocketClient>(&m_Pool, &m_Sink, m_Config.get(), options);
        ASSERT_TRUE(m_Peer.WaitConnections(1, 10000));
        ASSERT_TRUE(PumpUntil([&] { return m_Link->IsConnected(); }, 10000));
    }
    // Sends the bytes and waits until the link holds `pending` of them.
    void Deliver(const TPeerBytes& bytes, int pending) {
        // The wait is for growth over what was already pending: with 8 bytes held, 4 more are
        // complete at 12. This needs a link that cuts nothing in between, or the count would
        // shrink while it is awaited.
        const int before = m_Link->PendingBytes();
        ASSERT_TRUE(m_Peer.SendRaw(bytes));
        ASSERT_TRUE(PumpUntil(
            [&] { return m_Link->PendingBytes() >= before + static_cast<int>(bytes.size()); }, 10000));
        (void)pending;
    }
    virtual bool CutsOnArrival() const { return false; }
    void Tick() {
        // Counted before the cut, so messages delivered inside CutFrames carry the number of this
        // tick.
        ++m_Sink.Tick;
        m_Link->CutFrames();
    }

    // The link holds plain pointers to the pool, the sink and the config. It is declared last and
    // therefore destroyed first, while they still exist.
    QTemporaryDir m_Dir;
    TScriptedServerPeer m_Peer;
    TMemPool m_Pool;
    TRecordingSink m_Sink;
    std::unique_ptr<TClientConfig> m_Config;
    std::unique_ptr<TSocketClient> m_Link;
};

// A frame is 12 bytes, of which the first 8 are the header. With just those the tick must leave
// everything pending; the other 4 then complete the same frame.
TEST_F(SocketClientLink, EightBytesWaitForANinth) {
    const TPeerBytes frame = Frame(1, 1, {2, 19});
    Deliver(TPeerBytes(frame.begin(), frame.begin() + 8), 8);
    Tick();
    EXPECT_EQ(m_Link->PendingBytes(), 8);
    Deliver(TPeerBytes(frame.begin() + 8, frame.end()), 12);
    Tick();
    ASSERT_EQ(m_Sink.Messages.size(), 1u);
    EXPECT_EQ(m_Sink.Messages[0], (TPeerBytes{2, 19}));
    EXPECT_EQ(m_Link->PendingBytes(), 0);
}

TEST_F(SocketClientLink, FramingCases) {
    const TPeerBytes a{2, 1, 2, 22, 'a'};
    const TPeerBytes b{2, 19};
    const TPeerBytes c{1, 113, 5, 1, 0};
    // Each case ends with a complete message, so a link that lost its place in the stream would
    // fail to deliver it. In the restart case {7, 7} is given up when a new index 1 comes, and {2,
    // 5} + {1} is the result. Lengths 0 and 1 cannot even cover the two trailer bytes.
    const struct {
        const char* Name;
        TPeerBytes Bytes;
        std::vector<TPeerBytes> Expected;
    } cases[] = {
        {"stray bytes before a frame", Join({{0x11, 0xFD, 0xFD, 0x00, 0xFD, 0x42}, Frame(1, 1, a)}), {a}},
        {"fragments 1/3 to 3/3",
         Join({Frame(3, 1, {2, 4}), Frame(3, 2, {1, 7}), Frame(3, 3, {9})}),
         {{2, 4, 1, 7, 9}}},
        {"index 1 while incomplete starts anew",
         Join({Frame(3, 1, {7, 7}), Frame(2, 1, {2, 5}), Frame(2, 2, {1})}),
         {{2, 5, 1}}},
        {"a fragment out of sequence drops the message",
         Join({Frame(3, 1, {7}), Frame(3, 3, {8}), Frame(1, 1, b)}),
         {b}},
        {"two frames in one receive", Join({Frame(1, 1, a), Frame(1, 1, b)}), {a, b}},
        {"any trailer", Frame(1, 1, c, 0x55, 0xAA), {c}},
        {"length fields 0 and 1 skipped",
         Join({{0xFD, 0xFD, 0xFD, 0xFD, 1, 1, 0, 0}, {0xFD, 0xFD, 0xFD, 0xFD, 1, 1, 1, 0}, Frame(1, 1, b)}),
         {b}},
    };
    // The cases share one link, so bytes left over by one would spoil the next; the check for zero
    // pending bytes at the end of each round guards that.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        m_Sink.Messages.clear();
        m_Sink.Ticks.clear();
        Deliver(k.Bytes, 0);
        Tick();
        ASSERT_EQ(m_Sink.Messages.size(), k.Expected.size());
        for (size_t i = 0; i < k.Expected.size(); ++i) {
            EXPECT_EQ(m_Sink.Messages[i], k.Expected[i]);
            EXPECT_EQ(m_Sink.Ticks[i], m_Sink.Tick);  // all in the same tick
        }
        EXPECT_EQ(m_Link->PendingBytes(), 0);
    }
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("incomplete message(s) dropped")));
}

// After 23 fragments the sum is 1,035,000, still under 1,048,576; the 24th takes it to 1,080,000
// and over the limit. The short message behind it must be the only one to arrive.
TEST_F(SocketClientLink, AMessageBeyondOneMebibyteIsDroppedTheNextIsWhole) {
    // 24 fragments of 45000 bytes: 1,080,000 bytes.
    TPeerBytes big;
    for (int i = 1; i <= 24; ++i)
        big = Join({big, Frame(24, i, TPeerBytes(45000, static_cast<std::uint8_t>(i)))});
    const TPeerBytes after{2, 19};
    ASSERT_TRUE(m_Peer.SendRaw(Join({big, Frame(1, 1, after)})));
    // The ring holds 1 MiB: ticks make room while the rest comes.
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Deliver cannot be used here: it waits until all bytes are pending at once, more than
            // the ring can hold. Cutting inside the wait frees space as the stream comes in.
            Tick();
            return !m_Sink.Messages.empty();
        },
        20000));
    ASSERT_EQ(m_Sink.Messages.size(), 1u);
    EXPECT_EQ(m_Sink.Messages[0], after);
}

TEST_F(SocketClientLink, ALargeMessageOfTwentyFourFragmentsIsJoined) {
    // 23 × 45000 + 100 = 1,035,100 bytes, just below the limit of 1,048,576, with a short last
    // piece.
    TPeerBytes message(23 * 45000 + 100);
    // The pattern repeats after 256 bytes, and 45000 is no multiple of that, so pieces joined in
    // the wrong order would not compare equal.
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
    message[0] = 2;
    ASSERT_TRUE(m_Peer.SendMessage(message));
    ASSERT_TRUE(PumpUntil(
        [&] {
            Tick();
            return !m_Sink.Messages.empty();
        },
        20000));
    EXPECT_EQ(m_Sink.Messages[0], message);
}

TEST_F(SocketClientLink, OutgoingPayloadsBelow45000GoAsOneFrame) {
    // The largest payload that passes: 44999 + 8 header bytes + 2 trailer bytes = 45009 on the
    // wire. One byte more is refused below.
    const TPeerBytes largest(44999, 2);
    EXPECT_TRUE(m_Link->Send(largest.data(), static_cast<int>(largest.size())));
    ASSERT_TRUE(m_Peer.WaitFrames(1, 10000));
    const auto frames = m_Peer.Frames();
    EXPECT_EQ(frames[0].FrameBytes, 45009);
    EXPECT_EQ(frames[0].Count, 1);
    EXPECT_EQ(frames[0].Index, 1);
    EXPECT_EQ(frames[0].Payload, largest);

    const TPeerBytes tooLong(45000, 2);
    EXPECT_FALSE(m_Link->Send(tooLong.data(), static_cast<int>(tooLong.size())));
    EXPECT_TRUE(
        ClientLogText().contains(QStringLiteral("TSocketClient::PackData  无法发送！数据太长:45000")));
    const TPeerBytes heartbeat{2, 19};
    EXPECT_TRUE(m_Link->Send(heartbeat.data(), 2));
    ASSERT_TRUE(m_Peer.WaitFrames(2, 10000));
    EXPECT_EQ(m_Peer.Frames()[1].Payload, heartbeat);
    // The total is exactly the two accepted frames, which shows that the refused payload put no
    // byte on the wire.
    EXPECT_EQ(m_Peer.BytesReceived(), 45009 + 12);
}

TEST_F(SocketClientLink, ALostConnectionIsMadeAnewWithTheGreetingFirst) {
    // Set after the first connection is up, so that one sends no greeting and the first frame the
    // peer gets must come from connection 2.
    m_Link->SetConnectGreeting([] { return TPeerBytes{2, 1, 1, 15, 1, 1, 'a', 0}; });
    m_Peer.DropConnection();
    ASSERT_TRUE(m_Peer.WaitConnections(2, 10000));
    ASSERT_TRUE(m_Peer.WaitFrames(1, 10000));
    const auto frames = m_Peer.Frames();
    EXPECT_EQ(frames[0].Connection, 2);
    EXPECT_EQ(frames[0].Payload, (TPeerBytes{2, 1, 1, 15, 1, 1, 'a', 0}));
    // Close: the next attempt reads the address again.
    TScriptedServerPeer other;
    // The running connection is not touched by the new port; it takes effect when Close leads to
    // another attempt.
    m_Config->port = other.Port();
    m_Link->CutFrames();
    m_Link->Close();
    ASSERT_TRUE(other.WaitConnections(1, 10000));
}

TEST_F(SocketClientLink, AFrameThatCannotGoOutWholeClosesTheLink) {
    // The server stops reading: its buffers and ours fill up.
    m_Peer.SetReading(false);
    const TPeerBytes big(44999, 2);
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (m_Link->Send(big.data(), static_cast<int>(big.size())) && clock.elapsed() < 30000) ++sent;
    // At least one frame must have been accepted, or the refusal could come from a link that was
    // down from the start.
    EXPECT_GT(sent, 0);
    // The sends queue without waiting; a full queue refuses the next frame.
    // The socket took nothing for 3 s: the link was closed.
    EXPECT_TRUE(PumpUntil(
        [] { return ClientLogText().contains(QStringLiteral("the connection is closed and made anew")); }, 20000));
    m_Peer.SetReading(true);
    ASSERT_TRUE(m_Peer.WaitConnections(2, 10000));
    // Seen from the client's side as well, because Send fails while the link is not connected.
    ASSERT_TRUE(PumpUntil([&] { return m_Link->IsConnected(); }, 10000));
    // The new connection carries whole frames from its first byte.
    const TPeerBytes heartbeat{2, 19};
    EXPECT_TRUE(m_Link->Send(heartbeat.data(), 2));
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const auto& frame : m_Peer.Frames())
                if (frame.Connection == 2) return true;
            return false;
        },
        10000));
    // Frames from the first connection may still be in the list, so they are filtered out. On
    // connection 2 anything but the heartbeat would be a remainder of the old queue.
    for (const auto& frame : m_Peer.Frames()) {
        if (frame.Connection == 2) {
            EXPECT_EQ(frame.Payload, heartbeat);
        }
    }
}

// The link as the client runs it: frames are cut when they arrive, sends
// that the socket does not take wait in the queue.
class SocketClientLive : public SocketClientLink {
protected:
    bool CutsOnArrival() const override { return true; }
};

TEST_F(SocketClientLive, MessagesReachTheSinkAsTheyArrive) {
    ASSERT_TRUE(m_Peer.SendMessage({2, 19}));
    // No Tick is called in this fixture; the delivery has to happen while PumpUntil runs the
    // events.
    ASSERT_TRUE(PumpUntil([&] { return m_Sink.Messages.size() == 1; }, 10000));
    // A message of two fragments, the second one later: joined when it is there.
    const TPeerBytes big(60000, 7);
    ASSERT_TRUE(m_Peer.SendMessage(big));
    ASSERT_TRUE(PumpUntil([&] { return m_Sink.Messages.size() == 2; }, 10000));
    EXPECT_EQ(m_Sink.Messages[0], (TPeerBytes{2, 19}));
    EXPECT_EQ(m_Sink.Messages[1], big);
    EXPECT_EQ(m_Link->PendingBytes(), 0);
}

TEST_F(SocketClientLive, SendsToASocketThatTakesNothingQueueAndGoOutWholeOnceItReads) {
    m_Peer.SetReading(false);
    std::vector<TPeerBytes> sent;
    // Each send returns at once; the socket's buffers fill and the rest queues.
    while (m_Link->QueuedBytes() == 0 && sent.size() < 2000) {
        // The fill byte is the number of the send, modulo 256, so neighbouring payloads differ and
        // a swap would be noticed. At 40000 bytes each payload fits into one frame, which lets the
        // frames be counted against the sends.
        TPeerBytes payload(40000, static_cast<std::uint8_t>(sent.size()));
        payload[0] = 2;
        ASSERT_TRUE(m_Link->Send(payload.data(), static_cast<int>(payload.size()))) << sent.size();
        sent.push_back(payload);
    }
    // Tells the two ends of the loop apart: a queue that filled up, or 2000 sends that the socket
    // took entirely.
    ASSERT_GT(m_Link->QueuedBytes(), 0);
    m_Peer.SetReading(true);
    ASSERT_TRUE(m_Peer.WaitFrames(sent.size(), 20000));
    EXPECT_TRUE(PumpUntil([&] { return m_Link->QueuedBytes() == 0; }, 10000));
    const auto frames = m_Peer.Frames();
    ASSERT_EQ(frames.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        // Still connection 1: the backlog went out on the same link, without a reconnect in
        // between.
        EXPECT_EQ(frames[i].Connection, 1) << i;
        EXPECT_EQ(frames[i].Payload, sent[i]) << i;
    }
    EXPECT_TRUE(m_Link->IsConnected());
}

TEST(SocketClientDown, AttemptsFollowThePauseAndSendsFail) {
    QTemporaryDir dir;
    TClientConfig config(dir.filePath("ClientConfig.ini"));
    config.host = QStringLiteral("127.0.0.1");
    config.port = 1;  // nobody listens
    TMemPool pool;
    TRecordingSink sink;
    TSocketClient::TOptions options;
    options.RetryPauseMs = 300;
    TSocketClient link(&pool, &sink, &config, options);
    ASSERT_TRUE(PumpUntil([&] { return link.ConnectAttempts() >= 3; }, 10000));
    // The pause is measured between two consecutive attempts. The limit of 290 leaves 10 ms for
    // timer inaccuracy below the configured 300.
    const long long first = link.LastAttemptMs();
    ASSERT_TRUE(PumpUntil([&] { return link.LastAttemptMs() != first; }, 10000));
    EXPECT_GE(link.LastAttemptMs() - first, 290);
    EXPECT_FALSE(link.IsConnected());
    const TPeerBytes heartbeat{2, 19};
    EXPECT_FALSE(link.Send(heartbeat.data(), 2));

    // A login while the server is down.
    TMessageBoxRecorder boxes;
    TSysUser user;
    TClientFormPrompts prompts;
    user.SetSocketClient(&link);
    user.SetMemPool(&pool);
    user.SetPrompts(&prompts);
    EXPECT_FALSE(LogInAndWait(user, QStringLiteral("admin"), QStringLiteral("admin")));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("没有找到可用的服务器"));
}
