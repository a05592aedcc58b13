// A controller that sends nothing but bad packets: the log stays small (the
// first line of each kind, then a count a minute), and another controller is
// still served and logged as usual.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "uLog.h"
#include "uLogCapture.h"
#include "uMonitorLinkRig.h"

using namespace kvmlt;

namespace {

// This program logs into a folder of its own, so its growth can be measured.
const auto* const kFloodEnv = kvtest::LogIntoTempFolder(LOG_INFO);

// A controller on a loopback address of its own (127.0.0.x).
class TFloodPeer {
public:
    TFloodPeer(const char* from, int port) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_Ok = m_Fd >= 0 && ::bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               ::connect(m_Fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~TFloodPeer() {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    bool Ok() const { return m_Ok; }
    bool Send(const Bytes& b) {
        size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::send(m_Fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_Fd = -1;
    bool m_Ok = false;
};

// Framed as it should be, but from a machine id no bed has.
Bytes FloodBadMachine(std::uint8_t bed) {
    Bytes p = RealTimePacket(bed, 0, {kvmon::FhrItem({140})});
    p[5] = 250;
    return p;
}

TEST(MonitorFlood, HundredThousandBadPacketsFromOneAddressLeaveTheLogSmall) {
    TMonitorLinkRig rig;
    const int port = rig.StartSocket();
    TFloodPeer bad("127.0.0.2", port), good("127.0.0.3", port);
    ASSERT_TRUE(bad.Ok() && good.Ok());
    ASSERT_TRUE(
        WaitUntil([&] { return kvtest::CapturedLogText().find("ip:127.0.0.3") != std::string::npos; }, 10000))
        << TLog::GetInstance()->GetLogFolder() << "\n"
        << kvtest::CapturedLogText();
    const std::uintmax_t before = kvtest::CapturedLogBytes();

    Bytes burst;
    const Bytes one = FloodBadMachine(5);
    for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), one.begin(), one.end());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(bad.Send(burst));
    // Served in order: once its good packet has made bed 14, every bad one was read.
    for (std::uint8_t i = 0; i < 8; ++i)
        ASSERT_TRUE(bad.Send(RealTimePacket(14, i, {kvmon::FhrItem({140})})));
    ASSERT_TRUE(WaitUntil([&] { return rig.Doc(14) != nullptr; }, 60000));

    // The other controller: its packet is handled, its own bad packet logged.
    for (std::uint8_t i = 0; i < 8; ++i)
        ASSERT_TRUE(good.Send(RealTimePacket(12, i, {kvmon::FhrItem({140})})));
    ASSERT_TRUE(good.Send(FloodBadMachine(12)));
    EXPECT_TRUE(WaitUntil([&] { return rig.Doc(12) != nullptr; }, 10000));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string log = kvtest::CapturedLogText();
            size_t n = 0;
            for (size_t at = log.find("outside 1..201"); at != std::string::npos;
                 at = log.find("outside 1..201", at + 1))
                ++n;
            return n == 2;  // the first of each controller
        },
        10000))
        << [] {
               std::string t = kvtest::CapturedLogText();
               return t.size() > 3000 ? t.substr(t.size() - 3000) : t;
           }();
    EXPECT_LT(kvtest::CapturedLogBytes() - before, 100u * 1024u);
}

}  // namespace
