// The serial port, the jobs and the firmware transfer over a pty pair, with
// the scripted adapter on the far end.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <random>
#include <thread>

#include "uAdapterConfigThread.h"
#include "uAdapterTestSupport.h"
#include "uComWin32.h"

namespace {

using kvadapter::Bytes;
using namespace std::chrono_literals;

// Polls every 10 ms. The condition is tested before the clock, so it runs at least once, and it
// may do work of its own, such as the reading in WriteTextSendsCrLf.
bool WaitFor(const std::function<bool()>& condition, int boundMs = 15000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > boundMs) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class AdapterLine : public TAdapterLineTest {
protected:
    // Runs one job to its end (or the bound) and gives what it showed.
    std::shared_ptr<TRecordingAdapterView> RunJob(AdapterParamer p, int job, int boundMs = 15000) {
        // The view is shared with the thread and handed back after the thread object is gone, so
        // the caller can still read what the job showed.
        auto view = std::make_shared<TRecordingAdapterView>();
        p.PortName = ConsolePort();
        p.Job = job;
        AdapterConfigThread thread(view, p, m_Timings, m_Lock);
        thread.start();
        // An overrun is recorded but doesn't leave the function, since a return value is still
        // due; the caller's own checks then run on whatever the view holds.
        EXPECT_TRUE(thread.wait(boundMs)) << "job " << job << " did not end";
        return view;
    }
    TAdapterTimings m_Timings = ShortAdapterTimings();
    // One lock for the whole test: every job thread made in it gets this same mutex along with its
    // settings.
    std::shared_ptr<std::timed_mutex> m_Lock = std::make_shared<std::timed_mutex>();
};

TEST_F(AdapterLine, PortReadsWritesAndTexts) {
    ComWin32 port(ConsolePort(), 4096, 2048, true, true);
    ASSERT_TRUE(port.IsOpen());
    std::uint8_t buf[16];
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(port.Read(buf, 16), 0);
    // With nothing received, Read has to come back with 0 almost at once instead of waiting for
    // bytes.
    EXPECT_LT(t.elapsed(), 50);
    std::vector<std::uint8_t> big(1027, 0x5A);
    EXPECT_EQ(port.Write(big.data(), 1027), 1027);
    EXPECT_EQ(port.WriteText("AT", -3), 4);
    m_Adapter.Send({0x41, 0x42, 0x55});
    std::uint32_t mask = 0;
    // 0x55 is the last of the three bytes sent, and the read after the wait expects all three to
    // be there.
    port.SetEventChar(0x55);
    port.ArmEvent(ComWin32::kEventRxChar);
    EXPECT_EQ(port.WaitEvent(mask, 3000), 1);
    EXPECT_EQ(port.Read(buf, 16), 3);
    // The bytes have been read and none follow, so the wait runs out its 50 ms and gives 0.
    EXPECT_EQ(port.WaitEvent(mask, 50), 0);
}

TEST_F(AdapterLine, WriteTextSendsCrLf) {
    // Read what the console sends on the adapter's end directly.
    m_Adapter.Close();
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    const int fd = ::open(m_Pty->Adapter().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ComWin32 port(ConsolePort(), 4096, 2048, true, true);
    port.WriteText("AT", -3);
    std::uint8_t got[8] = {};
    size_t n = 0;
    ASSERT_TRUE(WaitFor([&] {
        // The text may come in pieces, so each read goes in behind the bytes already held, and a
        // failed or empty read leaves the count alone.
        const ssize_t r = ::read(fd, got + n, sizeof got - n);
        if (r > 0) n += static_cast<size_t>(r);
        return n >= 4;
    }));
    EXPECT_EQ(Bytes(got, got + 4), (Bytes{0x41, 0x54, 0x0D, 0x0A}));
    ::close(fd);
}

TEST_F(AdapterLine, MissingDeviceLeavesThePortClosed) {
    ComWin32 port("/nonexistent/tty", 4096, 2048, true, true);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(port.LastError(), 0);
}

TEST_F(AdapterLine, SetJobSendsTheThreeCommandsAndEndsAfterTheAcks) {
    AdapterParamer p;
    p.Mode = 5;
    p.BaudIndex = 8;
    p.SubId = 1;
    p.DestAddr = 254;
    QElapsedTimer t;
    t.start();
    auto view = RunJob(p, kJobSet);
    const auto frames = m_Adapter.Frames();
    ASSERT_EQ(frames.size(), 3u);
    // Each command carries its own part of the settings: 'Q' the mode and baud index, 'R' the
    // SubId, and 'S' the DestAddr, where 254 is 0xFE.
    EXPECT_EQ(frames[0], kvadapter::Command('Q', 5, 8));
    EXPECT_EQ(frames[1], kvadapter::Command('R', 1, 0));
    EXPECT_EQ(frames[2], kvadapter::Command('S', 0xFE, 0));
    EXPECT_EQ(view->Label24(), QString::fromUtf8("串口已打开!"));
    EXPECT_EQ(view->Send().size(), 4);
    EXPECT_TRUE(view->Send()[0].startsWith(QString::fromUtf8("通信--AA 09 80 FE 84 80 FE 51 05 08 E7 55")));
    EXPECT_EQ(view->Rev().count(QString()), 1);
}

TEST_F(AdapterLine, FourthAcknowledgementKeepsTheJobWaiting) {
    // Byte 7 of a command frame is its letter, and the reply acknowledges that same letter. 'S'
    // comes last, so the extra 'U' is the fourth acknowledgement the job gets.
    m_Adapter.SetResponder([](const Bytes& f) {
        std::vector<kvadapter::Step> s = {{kvadapter::Ack(static_cast<char>(f[7])), 0}};
        if (f[7] == 'S') s.push_back({kvadapter::Ack('U'), 0});  // one more before the silence
        return s;
    });
    auto view = std::make_shared<TRecordingAdapterView>();
    AdapterParamer p;
    p.PortName = ConsolePort();
    AdapterConfigThread thread(view, p, m_Timings, m_Lock);
    thread.start();
    EXPECT_FALSE(thread.wait(1500));  // done flag cleared again: waits for the form
    thread.requestInterruption();
    EXPECT_TRUE(thread.wait(1000));
}

TEST_F(AdapterLine, QueryWithoutReportIsRepeated) {
    // Acknowledges the query but never sends the report. The acknowledgement alone must not end
    // the job, so the same command has to come again.
    m_Adapter.SetResponder([](const Bytes& f) {
        return std::vector<kvadapter::Step>{{kvadapter::Ack(static_cast<char>(f[7])), 0}};
    });
    auto view = std::make_shared<TRecordingAdapterView>();
    AdapterParamer p;
    p.PortName = ConsolePort();
    p.Job = kJobQuery;
    AdapterConfigThread thread(view, p, m_Timings, m_Lock);
    thread.start();
    // One query sends one 'V' frame, so three frames mean at least two repeats.
    EXPECT_TRUE(m_Adapter.WaitForFrames(3, 10s));
    for (const Bytes& f : m_Adapter.Frames()) EXPECT_EQ(f[7], 'V');
    thread.requestInterruption();
    EXPECT_TRUE(thread.wait(1000));
}

TEST_F(AdapterLine, QueryReportFillsTheControls) {
    m_Adapter.SetResponder([](const Bytes&) {
        // the report arrives in three pieces
        return kvadapter::SplitReply(kvadapter::Report(3, 0, 0, 254, 1, 7), {5, 11}, 40);
    });
    auto view = RunJob({}, kJobQuery);
    EXPECT_EQ(view->Mode(), 3);
    EXPECT_EQ(view->SubId(), "0");
    EXPECT_EQ(view->RevEdit(), "254");
    // The last two numbers of the report, 1 and 7, are joined by a dot.
    EXPECT_EQ(view->Label26(), "1.7");
}

TEST_F(AdapterLine, MissingPortGivesUp) {
    auto view = std::make_shared<TRecordingAdapterView>();
    AdapterParamer p;
    p.PortName = "/nonexistent/tty";
    AdapterConfigThread thread(view, p, m_Timings, m_Lock);
    thread.start();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_EQ(view->Label24(), QString::fromUtf8("串口不可用，请重新选择"));
    // The job ends before any command is logged, since the port never opened.
    EXPECT_TRUE(view->Send().isEmpty());
}

// One firmware size for the transfer test; the name becomes the suffix of the test's name, so it
// may hold only letters, digits and underscores.
struct TUpgradeCase {
    const char* name;
    int size;
};
// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const TUpgradeCase& c, std::ostream* out) {
    *out << c.name;
}

class AdapterUpgrade : public AdapterLine, public ::testing::WithParamInterface<TUpgradeCase> {};

Bytes RandomFirmware(int size) {
    // The seed depends on the size alone, so a given size yields the same bytes in every run and a
    // failure can be repeated.
    std::mt19937 gen(static_cast<unsigned>(size) + 11);
    Bytes b(static_cast<size_t>(size));
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

AdapterParamer FirmwareSettings(const Bytes& file) {
    AdapterParamer p;
    p.FileName = "fw.bin";
    p.FileSize = static_cast<int>(file.size());
    // QByteArray copies the bytes here, so the job doesn't depend on the caller's vector staying
    // alive.
    p.FileData = std::make_shared<QByteArray>(reinterpret_cast<const char*>(file.data()),
                                              static_cast<int>(file.size()));
    return p;
}

TEST_P(AdapterUpgrade, FileArrivesExact) {
    const Bytes file = RandomFirmware(GetParam().size);
    auto view = RunJob(FirmwareSettings(file), kJobUpgrade, 60000);
    // The received file is complete only once the adapter has booted, so this wait must come
    // before File and FileName are read.
    ASSERT_TRUE(m_Adapter.WaitForBoot(5s)) << view->Rev().join("\n").toStdString();
    // Equal length is part of this check: the filling bytes of a short last block must not end up
    // in the file.
    EXPECT_EQ(m_Adapter.File(), file);
    EXPECT_EQ(m_Adapter.FileName(), "fw.bin");
    const QStringList rev = view->Rev();
    EXPECT_TRUE(rev.contains(QString::fromUtf8("在线升级成功!"))) << rev.join("\n").toStdString();
    EXPECT_TRUE(rev.contains(QString::fromUtf8("文件名：fw.bin")));
    EXPECT_TRUE(rev.contains(QString::fromUtf8("文件大小：") + QString::number(file.size()) + "bytes"));
}

// The sizes sit on the edges of the block split: no data at all, one byte in a padded block,
// exactly one small block, exactly one large block, a mix of both, and 64 large blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, AdapterUpgrade,
                         ::testing::Values(TUpgradeCase{"empty", 0}, TUpgradeCase{"one", 1},
                                           TUpgradeCase{"block", 128}, TUpgradeCase{"kilobyte", 1024},
                                           TUpgradeCase{"three_thousand", 3000},
                                           TUpgradeCase{"sixty_four_k", 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterLine, ThreeThousandBytesGoAsTwoLargeAndEightSmallBlocks) {
    const Bytes file = RandomFirmware(3000);
    RunJob(FirmwareSettings(file), kJobUpgrade, 60000);
    ASSERT_TRUE(m_Adapter.WaitForBoot(5s));
    const auto blocks = m_Adapter.Blocks();
    ASSERT_EQ(blocks.size(), 10u);
    // Two large blocks take 2048 bytes and leave 952, which is 7 * 128 + 56, hence eight small
    // ones. YMODEM marks a 1024-byte block with 0x02 and a 128-byte block with 0x01.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(blocks[i].first, i < 2 ? 0x02 : 0x01) << i;
    const Bytes last = m_Adapter.LastBlockData();
    ASSERT_EQ(last.size(), 128u);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 56), Bytes(file.end() - 56, file.end()));
    // The last small block holds 56 file bytes, so 128 - 56 = 72 bytes of 0x1A fill it up.
    EXPECT_EQ(std::count(last.begin() + 56, last.end(), 0x1A), 72);
}

TEST_F(AdapterLine, OneBadBlockIsSentAgain) {
    kvadapter::BootFaults f;
    f.nakBlockOnce = 2;
    m_Adapter.SetBootFaults(f);
    const Bytes file = RandomFirmware(3000);
    auto view = RunJob(FirmwareSettings(file), kJobUpgrade, 60000);
    ASSERT_TRUE(m_Adapter.WaitForBoot(5s));
    // Together with the single NAK this shows that the repeated block is stored once, neither lost
    // nor doubled.
    EXPECT_EQ(m_Adapter.File(), file);
    EXPECT_EQ(m_Adapter.Naks(), 1);
}

TEST_F(AdapterLine, ReceiverThatRefusesOrFallsSilentFails) {
    // Round 0 refuses each block, round 1 goes quiet after the header; both must end with the same
    // failure line and error code.
    for (int fault = 0; fault < 2; ++fault) {
        kvadapter::BootFaults f;
        f.nakEveryBlock = fault == 0;
        f.silentAfterHeader = fault == 1;
        m_Adapter.Close();
        m_Adapter.SetBootFaults(f);
        ASSERT_TRUE(m_Adapter.Open(m_Pty->Adapter()));
        auto view = RunJob(FirmwareSettings(RandomFirmware(3000)), kJobUpgrade, 60000);
        const QStringList rev = view->Rev();
        EXPECT_TRUE(rev.contains(QString::fromUtf8("在线升级失败!"))) << fault;
        EXPECT_TRUE(rev.contains(QString::fromUtf8("错误代码:0A"))) << fault;
    }
}

TEST_F(AdapterLine, StopEndsTheWaitForTheBootLoaderAndTheTransfer) {
    for (int when = 0; when < 2; ++when) {
        m_Adapter.Close();
        kvadapter::BootFaults f;
        f.cIntervalMs = when == 0 ? 1000000 : 100;  // never a 'C', or a transfer under way
        m_Adapter.SetBootFaults(f);
        ASSERT_TRUE(m_Adapter.Open(m_Pty->Adapter()));
        TAdapterTimings slow = m_Timings;
        // The file makes 64 blocks of 1024 bytes, so pausing between them keeps the transfer going
        // well past the moment it is stopped.
        slow.blockPauseMs = 300;
        auto view = std::make_shared<TRecordingAdapterView>();
        AdapterParamer p = FirmwareSettings(RandomFirmware(65536));
        p.PortName = ConsolePort();
        p.Job = kJobUpgrade;
        AdapterConfigThread thread(view, p, slow, m_Lock);
        thread.start();
        // While the boot loader is awaited there is no progress line to watch for, so round 0 just
        // gives the job time to get there. Round 1 waits until progress shows.
        if (when == 0)
            std::this_thread::sleep_for(1500ms);
        else
            ASSERT_TRUE(WaitFor([&] { return view->Rev().contains(QString::fromUtf8("升级过程：")); }));
        QElapsedTimer t;
        t.start();
        thread.requestInterruption();
        EXPECT_TRUE(thread.wait(1000)) << when;
        EXPECT_LT(t.elapsed(), 1000);
        // A stopped upgrade reports neither outcome: an interruption counts as neither failure nor
        // success.
        EXPECT_FALSE(view->Rev().contains(QString::fromUtf8("在线升级失败!")));
        EXPECT_FALSE(view->Rev().contains(QString::fromUtf8("在线升级成功!")));
    }
}

}  // namespace
