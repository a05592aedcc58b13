// Signal replies, the engineering test and the two reports.
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "uLinkbenchTestSupport.h"
#include "uSqQueue.h"
#include "uStatGridModel.h"

namespace {

using kvmon::Bytes;

// The byte is read as signed, halved and lowered by 74: 0x80 is -128, so -64 - 74 = -138. 0xFF is
// -1 and halves to 0, giving -74, where an arithmetic shift would give -75. 0x7F is 127, halves to
// 63 and gives -11.
TEST(LinkbenchSignalDbm, RssiByteIsSignedHalvedTowardZero) {
    EXPECT_EQ(TfrmLinkbench::SignalDbm(0x80), -138);
    EXPECT_EQ(TfrmLinkbench::SignalDbm(0x00), -74);
    EXPECT_EQ(TfrmLinkbench::SignalDbm(0xFF), -74);
    EXPECT_EQ(TfrmLinkbench::SignalDbm(0x7F), -11);
}

class LinkbenchSignal : public TLinkbenchTest {
protected:
    // Feeds count replies and goes round the list of powers. The signal byte 0x10 is 16, so each
    // sample reads 16 / 2 - 74 = -66 dBm, the value that the report test expects.
    void Samples(int n, int count, const std::vector<uint8_t>& powers) {
        for (int i = 0; i < count; ++i)
            Feed(kvmon::BuildSignalReply(static_cast<uint8_t>(n), 0x10, powers[i % powers.size()]));
    }
};

TEST_F(LinkbenchSignal, ReplyFillsTheActiveRowAndTheRing) {
    TfrmLinkbench& form = Open();
    // A data packet makes row 12 active first; without it the reply would leave the edits alone,
    // as it does for row 13.
    Feed(kvmon::BuildConsoleData(0, 12, 0, 0, 0, 12));
    Feed(kvmon::BuildSignalReply(12, 0x80, 77));
    EXPECT_EQ(Edit("EditSignal12"), "-138");
    EXPECT_EQ(Edit("EditPower12"), "77");
    Feed(kvmon::BuildSignalReply(13, 0x80, 77));  // inactive row: only the record and the ring
    EXPECT_EQ(Edit("EditSignal13"), "0");
    EXPECT_EQ(form.Record(13).power, 77);
    EXPECT_EQ(form.Signal(13).count, 1);
    EXPECT_EQ(form.Signal(13).dbm[0], -138);
}

TEST_F(LinkbenchSignal, RingCountRunsOnFromTwelveHundred) {
    TfrmLinkbench& form = Open();
    // Ten full turns of a ring of 1200 bring the count back to 1200 and the next sample makes it
    // 1201. A count of 1200 or more therefore says that the ring is full, not how many samples
    // were taken.
    Samples(9, 12000, {1});
    EXPECT_EQ(form.Signal(9).count, 1200);
    Samples(9, 1, {1});
    EXPECT_EQ(form.Signal(9).count, 1201);
}

TEST_F(LinkbenchSignal, SignalReportListsSubMonitorsWithThreeMinutes) {
    TfrmLinkbench& form = Open();
    // Sixty samples make three minutes: sub-monitor 1 has 59 and is left out, while 2 and 4 just
    // qualify.
    Samples(1, 59, {12});
    Samples(2, 60, {12, 12, 13, 13});
    Samples(3, 1300, {12, 12, 12, 13});
    Samples(4, 60, {12});
    Find<QPushButton>("BitBtn_Statistics")->click();
    TStatGridModel& g = *form.Grid();
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentWidget()->objectName(), "TabSheetStat");
    // Three sub-monitors qualify with five columns each. The 1202 rows are a heading, a summary
    // and up to 1200 samples.
    ASSERT_EQ(g.columnCount(), 15);
    EXPECT_EQ(g.rowCount(), 1202);
    EXPECT_EQ(g.Cell(0, 0), "Device");
    EXPECT_EQ(g.Cell(0, 4), "Time");
    EXPECT_EQ(g.Cell(1, 0), "2");
    // The mean of 12, 12, 13 and 13; sub-monitor 3 has one 13 in four and so 12.25.
    EXPECT_EQ(g.Cell(1, 2), "12.50");
    EXPECT_EQ(g.Cell(1, 3), "-66");
    EXPECT_EQ(g.Cell(1, 5), "3");
    EXPECT_EQ(g.Cell(1, 7), "12.25");
    EXPECT_EQ(g.Cell(1, 10), "4");
    EXPECT_EQ(g.Cell(1, 12), "12.00");
    EXPECT_TRUE(g.Cell(1, 9).endsWith(" Sec 1200 Times")) << g.Cell(1, 9).toStdString();
    // Sample numbers are not written on each row: 1 is in row 2, row 3 is blank and 6 is in row 7.
    EXPECT_EQ(g.Cell(2, 1), "1");
    EXPECT_EQ(g.Cell(3, 1), "");
    EXPECT_EQ(g.Cell(7, 1), "6");
    // Samples start at row 2, so row 61 holds the 60th, which is the fourth of its round of powers
    // and therefore 13.
    EXPECT_EQ(g.Cell(61, 2), "13");
    EXPECT_EQ(g.Cell(62, 2), "");  // sub-monitor 2 has 60 rows of samples
    // the 1200 newest of sub-monitor 3, oldest first: sample 101 has power 12 (101 mod 4 = 0)
    EXPECT_EQ(g.Cell(2, 7), "12");
    // Three samples further on, where the pattern 12, 12, 12, 13 reaches its 13.
    EXPECT_EQ(g.Cell(5, 7), "13");
    EXPECT_TRUE(m_Boxes.Boxes().empty());
    SaveShot("signal_report");
}

TEST_F(LinkbenchSignal, ChineseReportsSayWhenNothingQualifies) {
    WriteOptions(2052);
    TfrmLinkbench& form = Open();
    Samples(2, 60, {12});
    form.BitBtn_StatisticsClick();
    EXPECT_TRUE(form.Grid()->Cell(1, 4).contains(QString::fromUtf8("分")));
    EXPECT_TRUE(form.Grid()->Cell(1, 4).endsWith(QString::fromUtf8("秒:60次")));
    EXPECT_TRUE(m_Boxes.Boxes().empty());
    // Drops the collected samples, so both reports now find nobody who qualifies and each shows a
    // message box.
    form.ResetDisplay();
    form.BitBtn_StatisticsClick();
    form.BitBtn_TimeClick();
    ASSERT_EQ(m_Boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QString::fromUtf8("没有任何一台子机满足连续 3 分钟的信号强度数据。"));
    EXPECT_EQ(m_Boxes.Boxes()[1].Text, QString::fromUtf8("没有任何一台子机满足连续 3 分钟的联网数据。"));
}

TEST_F(LinkbenchSignal, ArrivalReport) {
    TfrmLinkbench& form = Open();
    // Four arrivals are too few for the report and six are enough. The 130 for sub-monitor 7
    // overfill its ring of 100.
    for (int i = 0; i < 4; ++i) Feed(kvmon::BuildConsoleData(0, 5, static_cast<uint8_t>(i), 0, 0, 8));
    for (int i = 0; i < 6; ++i) Feed(kvmon::BuildConsoleData(0, 6, static_cast<uint8_t>(i), 0, 0, 8));
    for (int i = 0; i < 130; ++i) Feed(kvmon::BuildConsoleData(0, 7, static_cast<uint8_t>(i), 0, 0, 8));
    form.BitBtn_TimeClick();
    TStatGridModel& g = *form.Grid();
    // Two sub-monitors with three columns each; the rows are a heading and the 100 ring places.
    ASSERT_EQ(g.columnCount(), 6);
    EXPECT_EQ(g.rowCount(), 101);
    EXPECT_EQ(g.Cell(0, 2), "Interval");
    EXPECT_EQ(g.Cell(1, 0), "6");
    EXPECT_EQ(g.Cell(1, 2), "0");  // no arrival before the first of a ring not full
    EXPECT_EQ(g.Cell(1, 3), "7");
    const qint64 first = g.Cell(2, 1).toLongLong(), second = g.Cell(3, 1).toLongLong();
    EXPECT_EQ(g.Cell(3, 2).toLongLong(), second - first);
    // Rows run from oldest to newest, so the last row is arrival number 130, stored at 129 mod 100
    // = 29.
    EXPECT_EQ(g.Cell(100, 4), QString::number(form.Arrival(7).tick[129 % 100]));
}

TEST_F(LinkbenchSignal, EngineeringTestCountsAndRates) {
    TfrmLinkbench& form = Open();
    // The jump from 11 to 13 is one loss. Three packets of 16 bytes make 48, and one loss to three
    // packets is 33.33 percent.
    for (uint32_t s : {10u, 11u, 13u}) Feed(kvmon::BuildTestPacket(200, s));
    EXPECT_EQ(Edit("Edit_Packets"), "3");
    EXPECT_EQ(Edit("Edit_Bytes"), "48");
    EXPECT_EQ(Edit("Edit_Losts"), "1");
    EXPECT_EQ(Edit("Edit_LostRate"), "33.33");
    EXPECT_EQ(Edit("Edit_ErrorRate"), "0.00");
    Feed(kvmon::BuildTestPacket(200, 14, 0x00));  // wrong sum
    EXPECT_EQ(Edit("Edit_Errors"), "1");
    Bytes shortTest = kvmon::BuildTestPacket(200, 15);
    // Cut to 9 bytes with the length byte set to 8 to match, so that it passes as a whole packet
    // and fails only as a test packet.
    shortTest.resize(9);
    shortTest[0] = 8;
    Feed(shortTest);  // counted and an error, the numbering left alone
    EXPECT_EQ(Edit("Edit_Packets"), "5");
    EXPECT_EQ(Edit("Edit_Errors"), "2");
    Feed(kvmon::BuildTestPacket(200, 15));
    // Still 1, so the packet with the wrong sum did move the numbering on to 14; otherwise 15
    // would have meant another loss.
    EXPECT_EQ(Edit("Edit_Losts"), "1");
    form.BitBtn_RefreshClick();
    Feed(kvmon::BuildTestPacket(200, 500));  // a fresh start: not compared
    EXPECT_EQ(Edit("Edit_Packets"), "1");
    EXPECT_EQ(Edit("Edit_Losts"), "0");
}

TEST_F(LinkbenchSignal, SpeedIsBytesOfThePeriodPerSecond) {
    TfrmLinkbench& form = Open();
    // 300 ms period: 3000 bytes give 10000 bytes a second
    auto* timer = Find<QTimer>("Timer_TestRefresh");
    ASSERT_FALSE(timer->isActive());
    // Integer division gives 187 packets, or 2992 bytes, which leaves 8 for the short packet
    // below.
    for (int i = 0; i < 3000 / 16; ++i) Feed(kvmon::BuildTestPacket(1, static_cast<uint32_t>(i)));
    Bytes rest = kvmon::BuildTestPacket(1, 9999);
    rest.resize(8);
    rest[0] = 7;
    Feed(rest);  // 187 whole packets and one of 8 bytes: 3000 bytes
    // Called by hand, so that the result does not hang on when the timer fires.
    form.Timer_TestRefreshTimer();
    EXPECT_EQ(Edit("Edit_Speed"), "10000");
    // Each period starts from zero bytes, so one without packets shows 0 rather than the last
    // speed.
    form.Timer_TestRefreshTimer();
    EXPECT_EQ(Edit("Edit_Speed"), "0");
    EXPECT_TRUE(timer->isActive());
}

TEST(LinkbenchQueue, HoldsCapacityLessOneAndRefusesWhatDoesNotFit) {
    SqQueue q(2048);
    std::vector<uint8_t> bytes(2048, 0x5A);
    // One slot stays free, so 2048 bytes do not fit. A refused push stores nothing, not even the
    // part that would fit.
    EXPECT_EQ(q.Push(bytes.data(), 2048), -1);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.Push(bytes.data(), 2047), 1);
    EXPECT_EQ(q.Count(), 2047);
    EXPECT_EQ(q.Push(bytes.data(), 1), -1);
    uint8_t out[2048];
    EXPECT_EQ(q.Pop(out, 2047), 1);
    EXPECT_EQ(q.Pop(out, 1), -1);
    EXPECT_EQ(q.Count(), 0);
    const uint8_t three[3] = {1, 2, 3};
    // After 2047 bytes in and out, a ring of 2048 has one slot left before its end, so these three
    // wrap and PeekAt has to follow them round.
    q.Push(three, 3);
    EXPECT_EQ(q.Front(), 1);
    EXPECT_EQ(q.PeekAt(2), 3);
    // Asking for more than is held takes nothing out; the three bytes stay queued.
    EXPECT_EQ(q.Pop(out, 4), -1);
    EXPECT_EQ(q.Count(), 3);
}

}  // namespace
