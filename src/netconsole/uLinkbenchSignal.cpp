// Signal quality of the sub-monitors, the engineering test and the two
// reports of the statistics page.
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>

#include "uConsoleLog.h"
#include "uConsoleTexts.h"
#include "uLinkbench.h"
#include "uMessageBoxService.h"
#include "uStatGridModel.h"
#include "uTickCount.h"

// ---- signal ----

int TfrmLinkbench::SignalDbm(std::uint8_t rssi) {
    // The byte is taken as signed and halved, then shifted by 74: 0x20 is 32 and gives 16 - 74 =
    // -58, 0xE0 is -32 and gives -16 - 74 = -90. The division cuts toward zero, so 0x01 and 0xFF
    // both give -74.
    return static_cast<std::int8_t>(rssi) / 2 - 74;
}

void TfrmLinkbench::CB_SignalClick() {
    // The first request goes out one full interval after the box is ticked, not at once.
    if (CB_Signal->isChecked())
        Timer_GetSignal->start();
    else
        Timer_GetSignal->stop();
}

void TfrmLinkbench::Timer_GetSignalTimer() {
    if (m_Links.empty()) return;
    // Every request goes out over the first link, even for a sub-monitor of another collector; the
    // fifth byte names the collector it is meant for.
    QTcpSocket* first = m_Links.front().socket;
    for (int n = 1; n <= kSubMonitorCount; ++n) {
        if (!m_Info[n].online) continue;
        // The leading 7 counts the bytes after it, the same convention as L in the handlers. The
        // number n travels in one byte, so kSubMonitorCount may not exceed 255. The casts are
        // needed because values above 0x7F do not fit a signed char in a braced list.
        const char request[8] = {0x07,
                                 static_cast<char>(m_CollectorAddress),
                                 static_cast<char>(0xFE),
                                 static_cast<char>(0x84),
                                 static_cast<char>(m_Info[n].collector),
                                 static_cast<char>(0xFE),
                                 0x1D,
                                 static_cast<char>(n)};
        first->write(request, 8);
    }
}

void TfrmLinkbench::HandleSignalReply(const std::uint8_t* p, int L) {
    // L does not count the length byte p[0], so p[L] is the last valid byte. Reading p[9] below
    // needs L to be at least 9.
    if (L < 9) {
        DropShort("signal reply", p, L);
        return;
    }
    const int n = p[7];
    // The number comes from the wire and indexes several arrays, so it is checked before its first
    // use.
    if (n < 1 || n > kSubMonitorCount) return;
    const int dbm = SignalDbm(p[8]);
    m_Info[n].rssi = p[8];
    m_Info[n].power = p[9];
    // Only the visible fields depend on m_Active; m_Info and the ring are updated either way, so
    // the statistics also cover rows that are not shown.
    if (m_Active[n]) {
        m_RowSignal[n]->setText(QString::number(dbm));
        m_RowPower[n]->setText(QString::number(p[9]));
    }
    SignalRing& ring = m_Signal[n];
    // The count runs on past the ring's size, and its remainder is the slot to write. That is how
    // LinkbenchSpans can tell a ring that has wrapped.
    const int slot = ring.count % kSignalRingSize;
    ring.power[slot] = p[9];
    ring.dbm[slot] = dbm;
    ring.tick[slot] = ConsoleTickCount();
    // Keeps the count from growing forever without moving the write position. With a size of 100,
    // 1000 becomes 100: both have remainder 0, and the ring still counts as full.
    if (++ring.count == 10 * kSignalRingSize) ring.count = kSignalRingSize;
}

// ---- engineering test ----

void TfrmLinkbench::ResetTestFields() {
    // Clears the display alone. The counters behind it are zeroed by HandleTestPacket while
    // m_FirstTest is set.
    Edit_EngineerTest->clear();
    for (QLineEdit* e :
         {Edit_Packets, Edit_Bytes, Edit_Errors, Edit_Losts, Edit_ErrorRate, Edit_LostRate, Edit_Speed})
        e->setText("0");
    if (IsChinese()) FillMemoNote();
}

void TfrmLinkbench::FillMemoNote() {
    static const char* const kLines[9] = {
        "误码率 = （错误包个数/收到包个数）*100% ",
        "（\"错误包个数\"和\"收到包个数\"，从工程测试开始计数一直到工程测试结束） ",
        "",
        "丢包率 = （丢失包个数/收到包个数）*100% ",
        "（\"丢失包个数\"和\"收到包个数\"，从工程测试开始计数一直到工程测试结束） ",
        "",
        "网  速 = (收到字节数/时间段) ",
        "（收到字节数：当前\"时间段\"收到的字节数；时间段：当前3s） ",
        "",
    };
    QString text;
    for (const char* line : kLines) text += QString::fromUtf8(line) + "\n";
    Memo_Note->setPlainText(text);
}

void TfrmLinkbench::HandleTestPacket(const std::uint8_t* p, int L) {
    // The first packet of a test starts the speed timer; the check keeps later packets from
    // restarting its period.
    if (!Timer_TestRefresh->isActive()) Timer_TestRefresh->start();
    if (m_FirstTest) m_TestPackets = m_TestBytes = m_TestErrors = m_TestLost = m_TestPeriodBytes = 0;
    ++m_TestPackets;
    // The 1 adds the length byte, which L leaves out.
    m_TestBytes += L + 1;
    m_TestPeriodBytes += L + 1;
    if (L < 15) {
        // Too short for its sequence number and sum: an error, and the numbering is left alone.
        ++m_TestErrors;
        m_Log->WriteRunLog("test packet of " + std::to_string(L + 1) + " bytes counted as an error", 1023, p,
                           L + 1);
    } else {
        std::uint8_t sum = 0;
        // The sum covers the eight bytes 7 to 14 modulo 256 and must equal byte 15, hence the
        // minimum of 15 for L. Eight bytes of 0x30 add up to 384, which leaves 0x80.
        for (int i = 7; i <= 14; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
        if (sum != p[15]) ++m_TestErrors;
        // The sequence number is sent with its low byte first. The top byte is widened before the
        // shift, since a shift by 24 could otherwise reach the sign bit of an int.
        const std::uint32_t sequence =
            p[7] | (p[8] << 8) | (p[9] << 16) | (static_cast<std::uint32_t>(p[10]) << 24);
        if (!m_FirstTest) {
            // The signed difference allows for packets out of order and for the wrap at 32 bits.
            // After 5, the arrivals 7, 6, 8 add 1, -2 and 1, so nothing is lost in the end.
            // Expecting 0xFFFFFFFF and getting 1 adds 2.
            m_TestLost += static_cast<std::int32_t>(sequence - m_TestExpected);
            Edit_Losts->setText(QString::number(m_TestLost));
        }
        m_TestExpected = sequence + 1;
        m_FirstTest = false;
    }
    Edit_Packets->setText(QString::number(m_TestPackets));
    Edit_Bytes->setText(QString::number(m_TestBytes));
    Edit_Errors->setText(QString::number(m_TestErrors));
    if (m_TestPackets > 0) {
        // Both rates are percentages of the packets received, not of those sent: 2 errors in 8
        // packets show as 25.00.
        Edit_ErrorRate->setText(QString::number(double(m_TestErrors) / m_TestPackets * 100.0, 'f', 2));
        Edit_LostRate->setText(QString::number(double(m_TestLost) / m_TestPackets * 100.0, 'f', 2));
    }
}

void TfrmLinkbench::Timer_TestRefreshTimer() {
    const double seconds = m_Timings.testRefreshMs / 1000.0;
    // Gives bytes per second over the last period: 4500 bytes in 3000 ms show as 1500. As the
    // period's count is then cleared, a silent period shows 0.
    Edit_Speed->setText(QString::number(std::llround(m_TestPeriodBytes / seconds)));
    m_TestPeriodBytes = 0;
}

// ---- reports ----

namespace {

// The samples of one ring to report: its first slot and count.
struct TLinkbenchRingSpan {
    int n, start, count;
};

// Rings with at least `least` samples; a full ring from its oldest slot on.
template <typename Ring>
std::vector<TLinkbenchRingSpan> LinkbenchSpans(const Ring* rings, int size, int least) {
    std::vector<TLinkbenchRingSpan> spans;
    for (int n = 1; n <= kSubMonitorCount; ++n) {
        const int c = rings[n].count;
        if (c <= size) {
            if (c >= least) spans.push_back({n, 0, c});
        } else {
            // In a wrapped ring the next slot to be written holds the oldest sample. With a size
            // of 100 and a count of 250 the span starts at slot 50 and covers all 100.
            spans.push_back({n, c % size, size});
        }
    }
    return spans;
}

}  // namespace

void TfrmLinkbench::BitBtn_StatisticsClick() {
    PageControl1->setCurrentWidget(TabSheetStat);
    TStatGridModel& g = *m_GridModel;
    // Fewer than 60 samples are less than three minutes of 3-s requests.
    const std::vector<TLinkbenchRingSpan> spans = LinkbenchSpans(m_Signal.get(), kSignalRingSize, 60);
    int rows = 2;
    for (const TLinkbenchRingSpan& span : spans) rows = std::max(rows, span.count + 2);
    // Each sub-monitor gets a block of five columns: titles in row 0, its averages in row 1 and
    // its samples from row 2 on. The row count follows the longest span, so shorter blocks end in
    // empty cells.
    g.BeginFill();
    g.Reset(rows, spans.empty() ? 1 : static_cast<int>(spans.size()) * 5);
    const QString titles[5] = {m_Texts->Main("m_StatTitle00"), m_Texts->Main("m_StatTitle01"),
                               m_Texts->Main("m_StatTitle02"), m_Texts->Main("m_StatTitle03"),
                               m_Texts->Main("m_StatTitle04")};
    for (size_t i = 0; i < spans.size(); ++i) {
        const int n = spans[i].n, start = spans[i].start, s = spans[i].count;
        const SignalRing& ring = m_Signal[n];
        const int a = static_cast<int>(i) * 5;
        for (int t = 0; t < 5; ++t) g.SetCell(0, a + t, titles[t]);
        long long powerSum = 0, dbmSum = 0;
        for (int k = 0; k < s; ++k) {
            // Wraps round the end of the ring, so the rows run from the oldest sample to the
            // newest.
            const int slot = (start + k) % kSignalRingSize;
            powerSum += ring.power[slot];
            dbmSum += ring.dbm[slot];
            // Numbers only every fifth row: 1, 6, 11 and so on.
            if (k % 5 == 0) g.SetCell(k + 2, a + 1, QString::number(k + 1));
            g.SetCell(k + 2, a + 2, QString::number(ring.power[slot]));
            g.SetCell(k + 2, a + 3, QString::number(ring.dbm[slot]));
            g.SetCell(k + 2, a + 4, QString::number(ring.tick[slot]));
        }
        // The average is held in whole hundredths. Powers 3, 4 and 4 give 1100 / 3 = 366, shown as
        // 3.66; the added zero below turns 305 into 3.05 and not 3.5.
        const long long P = powerSum * 100 / s;
        // Time from the oldest to the newest sample in milliseconds, plus 800. Ticks 200200 apart
        // give 201000, shown as 3 minutes 21 seconds.
        const long long D = ring.tick[(start + s - 1) % kSignalRingSize] - ring.tick[start] + 800;
        g.SetCell(1, a, QString::number(n));
        // The error count is copied from the row's field, so the report shows what the page shows
        // at this moment.
        g.SetCell(1, a + 1, m_RowError[n]->text());
        g.SetCell(1, a + 2,
                  QString::number(P / 100) + "." + (P % 100 < 10 ? "0" : "") + QString::number(P % 100));
        g.SetCell(1, a + 3, QString::number(dbmSum / s));
        g.SetCell(1, a + 4,
                  IsChinese() ? QString::number(D / 60000) + QString::fromUtf8("分") +
                                    QString::number(D / 1000 % 60) + QString::fromUtf8("秒:") +
                                    QString::number(s) + QString::fromUtf8("次")
                              : QString::number(D / 60000) + " Min " + QString::number(D / 1000 % 60) +
                                    " Sec " + QString::number(s) + " Times");
    }
    g.EndFill();
    for (size_t i = 0; i < spans.size(); ++i) StringGrid1->setColumnWidth(static_cast<int>(i) * 5 + 4, 100);
    // A single qualifying span makes at least 62 rows, so 2 rows mean that none was found.
    if (IsChinese() && g.rowCount() <= 2)
        ShowMessageBox(this, windowTitle(),
                       QString::fromUtf8("没有任何一台子机满足连续 3 分钟的信号强度数据。"),
                       QMessageBox::Information);
}

void TfrmLinkbench::BitBtn_TimeClick() {
    PageControl1->setCurrentWidget(TabSheetStat);
    TStatGridModel& g = *m_GridModel;
    const std::vector<TLinkbenchRingSpan> spans = LinkbenchSpans(m_Arrival.get(), kArrivalRingSize, 5);
    int rows = 2;
    for (const TLinkbenchRingSpan& span : spans) rows = std::max(rows, span.count + 1);
    g.BeginFill();
    // Three columns per sub-monitor: its number, the arrival ticks and the intervals. There is no
    // row of averages, so samples begin in row 1, beside the number.
    g.Reset(rows, spans.empty() ? 1 : static_cast<int>(spans.size()) * 3);
    for (size_t i = 0; i < spans.size(); ++i) {
        const int n = spans[i].n, start = spans[i].start, s = spans[i].count;
        const ArrivalRing& ring = m_Arrival[n];
        const bool full = ring.count > kArrivalRingSize;
        const int a = static_cast<int>(i) * 3;
        g.SetCell(0, a, m_Texts->Main("m_StatTitle10"));
        g.SetCell(0, a + 1, m_Texts->Main("m_StatTitle11"));
        g.SetCell(0, a + 2, m_Texts->Main("m_StatTitle12"));
        g.SetCell(1, a, QString::number(n));
        for (int k = 0; k < s; ++k) {
            const int slot = (start + k) % kArrivalRingSize;
            // Adding the size before taking the remainder keeps the index from going negative at
            // slot 0, where the slot before is the last one.
            const int before = (slot + kArrivalRingSize - 1) % kArrivalRingSize;
            // The first entry of a ring not yet full has no arrival before it
            // (the slot before holds a sample older than the last reset).
            const std::int64_t interval = (!full && k == 0) ? 0 : ring.tick[slot] - ring.tick[before];
            g.SetCell(k + 1, a + 1, QString::number(ring.tick[slot]));
            g.SetCell(k + 1, a + 2, QString::number(interval));
        }
    }
    g.EndFill();
    for (size_t i = 0; i < spans.size(); ++i) {
        StringGrid1->setColumnWidth(static_cast<int>(i) * 3 + 1, 100);
        StringGrid1->setColumnWidth(static_cast<int>(i) * 3 + 2, 100);
    }
    // The empty grid has 1 column and a single span already makes 3, so this asks whether anything
    // was found.
    if (IsChinese() && g.columnCount() <= 2)
        ShowMessageBox(this, windowTitle(), QString::fromUtf8("没有任何一台子机满足连续 3 分钟的联网数据。"),
                       QMessageBox::Information);
}
