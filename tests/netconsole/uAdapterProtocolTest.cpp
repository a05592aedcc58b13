// The adapter protocol without a port: frames in, lines and controls out.
#include "uAdapterTestSupport.h"
#include "uYmodem.h"

namespace {

using kvadapter::Bytes;

class AdapterProtocol : public ::testing::Test {
protected:
    // Every frame the bytes complete, handled for the job.
    int Receive(const Bytes& bytes, int job = kJobSet) {
        m_Protocol.AppendToRing(bytes.data(), static_cast<int>(bytes.size()));
        int frames = 0;
        // ExtractFrame gives the size of the next whole frame, or 0 when the ring holds none.
        // HandleReply takes that size before the next frame is cut. Frames it ignores are counted
        // too, so the result tells how many were cut, not how many were accepted.
        while (const int size = m_Protocol.ExtractFrame()) {
            m_Protocol.HandleReply(size, job);
            ++frames;
        }
        return frames;
    }
    // Declared before the protocol, which keeps its address: members are built in this order and
    // destroyed in reverse.
    TRecordingAdapterView m_View;
    TAdapterProtocol m_Protocol{&m_View};
};

TEST_F(AdapterProtocol, CommandFramesCarryTheSettings) {
    AdapterParamer p;
    p.Mode = 5;
    p.BaudIndex = 8;
    // The byte before 0x55 is the low byte of the sum from 0x09 up to the settings. Here the sum
    // is 0x3E7, so 0xE7 is sent.
    EXPECT_EQ(
        TAdapterProtocol::BuildCommand('Q', p),
        (std::vector<std::uint8_t>{0xAA, 0x09, 0x80, 0xFE, 0x84, 0x80, 0xFE, 0x51, 0x05, 0x08, 0xE7, 0x55}));
    // A query carries no settings: both bytes are 0 although p still holds 5 and 8.
    EXPECT_EQ(
        TAdapterProtocol::BuildCommand('V', p),
        (std::vector<std::uint8_t>{0xAA, 0x09, 0x80, 0xFE, 0x84, 0x80, 0xFE, 0x56, 0x00, 0x00, 0xDF, 0x55}));
    p.Mode = 3;
    EXPECT_EQ(TAdapterProtocol::BuildCommand('Q', p)[9], 0x00);  // the baud only in mode 5
    EXPECT_EQ(TAdapterProtocol::LogPrefix('Q'), QString::fromUtf8("通信--"));
}

TEST_F(AdapterProtocol, FramesAreCutFromTheStream) {
    Bytes two = {0x00, 0x00};
    const Bytes ack = kvadapter::Ack('Q');
    two.insert(two.end(), ack.begin(), ack.end());
    EXPECT_EQ(Receive(two), 1);
    // The two zero bytes in front of the frame are used up along with it.
    EXPECT_EQ(m_Protocol.Unread(), 0);
    EXPECT_EQ(m_Protocol.AckCount(), 1);
    // split over two receipts
    const Bytes r = kvadapter::Ack('R');
    // Seven bytes are no whole frame; they stay in the ring until the rest arrives.
    EXPECT_EQ(Receive(Bytes(r.begin(), r.begin() + 7)), 0);
    EXPECT_EQ(Receive(Bytes(r.begin() + 7, r.end())), 1);
    // two in one: the third acknowledgement of the set job ends it
    Bytes pair = kvadapter::Ack('V');
    const Bytes s = kvadapter::Ack('S');
    pair.insert(pair.end(), s.begin(), s.end());
    EXPECT_EQ(Receive(pair), 2);
    // 'Q', 'R' and 'S' make three. Reaching three sets the done flag and puts the count back to 0.
    EXPECT_TRUE(m_Protocol.Done());
    EXPECT_EQ(m_Protocol.AckCount(), 0);
    const QStringList rev = m_View.Rev();
    // Four acknowledgement lines, then one blank line for the finished job.
    ASSERT_EQ(rev.size(), 5);
    EXPECT_TRUE(rev[0].endsWith(QString::fromUtf8("-- 通信模式设置成功")));
    EXPECT_TRUE(rev[2].endsWith(QString::fromUtf8("-- 参数查询成功")));  // 'V' shows but does not count
    EXPECT_EQ(rev[4], "");
    EXPECT_TRUE(rev[0].startsWith("AA 09 80 FE C5 51 "));
    // a fourth acknowledgement clears the done flag again
    Receive(kvadapter::Ack('Q'));
    EXPECT_FALSE(m_Protocol.Done());
}

TEST_F(AdapterProtocol, WrongSumsAndUnknownKindsAreConsumedQuietly) {
    // The flag spoils the checksum. The frame is still cut from the stream, but it neither counts
    // nor shows a line.
    EXPECT_EQ(Receive(kvadapter::Ack('Q', true)), 1);
    EXPECT_EQ(m_Protocol.AckCount(), 0);
    EXPECT_TRUE(m_View.Rev().isEmpty());
    // 0x77 stands where an acknowledgement has 0xC5.
    EXPECT_EQ(Receive(kvadapter::ReplyFrame({0x80, 0xFE, 0x77, 0x51, 0, 0, 0, 0})), 1);
    EXPECT_TRUE(m_View.Rev().isEmpty());
    EXPECT_EQ(Receive(kvadapter::Ack('Z')), 1);  // an unknown letter: its hex line alone
    ASSERT_EQ(m_View.Rev().size(), 1);
    EXPECT_EQ(m_View.Rev()[0],
              "AA 09 80 FE C5 5A 80 FE 00 00 " + QString::asprintf("%02X", kvadapter::Ack('Z')[10]) + " 55 ");
    EXPECT_EQ(m_Protocol.AckCount(), 0);
    EXPECT_EQ(Receive(kvadapter::Report(5, 4, 1, 254, 1, 0, true)), 1);
    EXPECT_FALSE(m_Protocol.ReportSeen());
}

TEST_F(AdapterProtocol, NoiseThenAFrame) {
    Bytes noise(600);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 % 0xA9);  // never 0xAA
    EXPECT_EQ(Receive(noise), 0);
    // 600 bytes are more than the ring takes. One place always stays free, so that a full ring can
    // be told from an empty one.
    EXPECT_LE(m_Protocol.Unread(), TAdapterProtocol::kRingSize - 1);
    // A start job is done after its first acknowledgement, unlike the set job, which needs three.
    EXPECT_EQ(Receive(kvadapter::Ack('U'), kJobStart), 1);
    EXPECT_TRUE(m_Protocol.Done());
}

TEST_F(AdapterProtocol, ReportsShowTheSettings) {
    EXPECT_EQ(Receive(kvadapter::Report(5, 4, 17, 254, 2, 3), kJobQuery), 1);
    EXPECT_TRUE(m_Protocol.ReportSeen());
    const QStringList rev = m_View.Rev();
    ASSERT_GE(rev.size(), 7);
    EXPECT_EQ(rev[0], QString::fromUtf8("当前设置："));
    EXPECT_EQ(rev[1], QString::fromUtf8("无线透传模式"));
    EXPECT_EQ(rev[2], QString::fromUtf8("波特率：38400 bps"));
    EXPECT_EQ(rev[3], QString::fromUtf8("子机号：17"));
    EXPECT_EQ(rev[4], QString::fromUtf8("目的地址：254"));
    EXPECT_EQ(rev[5], QString::fromUtf8("版本信息：2.3"));
    // The list position is one below the reported number: 4 arrives, entry 3 is selected.
    EXPECT_EQ(m_View.Baud(), 3);
    EXPECT_EQ(m_View.Mode(), 5);
    EXPECT_EQ(m_View.SubId(), "17");
    EXPECT_EQ(m_View.RevEdit(), "254");
    EXPECT_EQ(m_View.Label26(), "2.3");

    // A fresh view and protocol, so that line numbers start from 0 again.
    TRecordingAdapterView other;
    TAdapterProtocol protocol(&other);
    const Bytes seven = kvadapter::Report(7, 0, 9, 1, 1, 0);
    protocol.AppendToRing(seven.data(), static_cast<int>(seven.size()));
    protocol.HandleReply(protocol.ExtractFrame(), kJobQuery);
    ASSERT_GE(other.Rev().size(), 2);
    // With mode 7 the sub number stands at index 1, where mode 5 shows its mode name.
    EXPECT_EQ(other.Rev()[1], QString::fromUtf8("子机号：9"));
}

TEST_F(AdapterProtocol, FirstUpgradeAcknowledgementShowsZero) {
    Receive(kvadapter::Ack('T'), kJobUpgrade);
    EXPECT_EQ(m_View.Label24(), "ACK --0");
    EXPECT_FALSE(m_Protocol.Done());
}

TEST_F(AdapterProtocol, RingOverrunDropsTheOldestUnreadBytes) {
    Bytes noise(450, 0x11);
    Receive(noise);
    EXPECT_EQ(m_Protocol.Unread(), 450);
    Receive(Bytes(100, 0x22));  // 550 would not fit: 51 of the oldest go
    EXPECT_EQ(m_Protocol.Unread(), 499);
    // The frame's 12 bytes push out 12 more old ones, and it must still be found behind the
    // remaining noise.
    EXPECT_EQ(Receive(kvadapter::Ack('S')), 1);
}

TEST(AdapterCrc, CheckValueAndBlocks) {
    const char* check = "123456789";
    // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits.
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(check), 9), 0x31C3);
    const auto header = YmodemHeaderBlock("fw.bin", 3000);
    // Three leading bytes, 128 of data and two of CRC make 133.
    ASSERT_EQ(header.size(), 133u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 3)), "fw.bin");
    // The name fills 3 to 8 and its closing zero sits at 9, so the size begins at 10.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 10)), "3000");
    EXPECT_EQ(YmodemHeaderBlock("e", 0)[5], 0);  // no digits for an empty file
    const std::vector<std::uint8_t> data(56, 0x33);
    const auto last = YmodemDataBlock(10, data.data(), 56, 128);
    EXPECT_EQ(last[0], 0x01);
    EXPECT_EQ(last[1], 10);
    // The block number is followed by its complement, 255 - 10 = 245.
    EXPECT_EQ(last[2], 0xF5);
    EXPECT_EQ(last[3 + 55], 0x33);
    EXPECT_EQ(last[3 + 56], 0x1A);
    EXPECT_EQ(last[3 + 127], 0x1A);
    // The CRC covers all 128 data bytes, filling included, but not the three before them, and goes
    // out high byte first.
    const std::uint16_t crc = kvadapter::Crc16Xmodem(last.data() + 3, 128);
    EXPECT_EQ(last[131], crc >> 8);
    EXPECT_EQ(last[132], crc & 0xFF);
}

}  // namespace
