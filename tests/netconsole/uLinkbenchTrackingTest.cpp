// Device lists, registries, status packets, the tree, panels and warnings.
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "uLinkbenchTestSupport.h"

namespace {

using kvmon::Bytes;
using Colour = TfrmLinkbench::TPanelColour;

// Counts the Show events of the widget it is installed on. Returning false lets each event go on
// to the widget, so its behaviour does not change.
struct TShowCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++count;
        return false;
    }
};

class LinkbenchTracking : public TLinkbenchTest {
protected:
    QString Csv() const { return ReadTextFile(m_Form->NetworkLogPath()); }
    // Counts over the whole log, which is read again from disk at each call, so the numbers add up
    // over a test rather than tell what the last packet did.
    int CsvCount(const QString& part) const { return Csv().count(part); }
};

TEST_F(LinkbenchTracking, DeviceListsBuildTheTree) {
    TfrmLinkbench& form = Open();
    Feed(kvmon::BuildDeviceList(3, true, {}));
    EXPECT_EQ(Tree(), QStringList{"Collector:3"});
    EXPECT_EQ(CsvCount("3,Network collector,"), 1);

    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x48, 1}}));
    EXPECT_EQ(Tree(), (QStringList{"Collector:3", "  Device:17"}));
    // The packet carried 0x48 and the record holds 0x40, so the 0x08 bit is not kept in the stored
    // type.
    EXPECT_EQ(form.Record(17).type, 0x40);
    EXPECT_EQ(form.Record(17).collector, 3);
    EXPECT_EQ(form.PanelColour(17), Colour::Lime);
    // The line breaks at both ends pin one whole line; the two middle fields may hold anything but
    // must not be empty, and the last field must be empty.
    EXPECT_TRUE(Csv().contains(QRegularExpression("\n3,Monitoring device,[^,]+,[^,]+,Online,\n")));

    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x48, 1}}));
    EXPECT_EQ(Tree().count("  Device:17"), 2);  // the same list twice: two nodes
}

TEST_F(LinkbenchTracking, SubMonitorGoingOffLineTakesItsBedsAlong) {
    TfrmLinkbench& form = Open();
    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x48, 1}, {21, 0x10, 1}, {22, 0x10, 1}}));
    // sub-monitor 17 reports beds 21 and 22
    const Bytes list = kvmon::BuildRealTimeMessage({{21, 0xAA}, {22, 0xBB}});
    // The beds become children of 17, while 21 and 22 keep their own device nodes from the list,
    // so both numbers stand in the tree twice.
    Feed(kvmon::BuildConsoleData(1, 17, 0, 0, 0, 4, list));
    EXPECT_EQ(Tree(), (QStringList{"Collector:3", "  Device:17", "    Bed:21", "    Bed:22", "  Device:21",
                                   "  Device:22"}));
    EXPECT_EQ(form.Record(17).bedCount, 2);
    Feed(kvmon::BuildConsoleData(0, 17, 1, 0, 0, 4));  // the row is active
    // Only 17 is listed as off line. Its node goes with the two beds below it, and the beds'
    // records and panels go off line too, but the device nodes 21 and 22 directly under the
    // collector stay.
    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x48, 0}}));
    EXPECT_EQ(Tree(), (QStringList{"Collector:3", "  Device:21", "  Device:22"}));
    EXPECT_EQ(form.Record(21).online, 0);
    EXPECT_EQ(form.PanelColour(21), Colour::Grey);
    EXPECT_EQ(form.PanelColour(17), Colour::Grey);
    EXPECT_EQ(Edit("EditError17"), "1");
    // Going off line leaves the first flag of 17's sequence state set, although packets 0 and 1
    // had already arrived.
    EXPECT_TRUE(form.Sequence(17).first);
    EXPECT_EQ(CsvCount("3,Monitoring device,"), 4);  // three on line, one off line
}

TEST_F(LinkbenchTracking, ChineseBedsGoingOffLineAreWarned) {
    // Has to come before Open, which writes its own Options.ini only when there is none.
    WriteOptions(2052);
    Open();
    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x48, 1}}));
    Feed(kvmon::BuildConsoleData(1, 17, 0, 0, 0, 4, kvmon::BuildRealTimeMessage({{21}})));
    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x48, 0}}));
    // The first field of a bed's line is the sub-monitor that reported it, 17, and not collector
    // 3.
    EXPECT_TRUE(Csv().contains(QString::fromUtf8("17,子机 床位21,"))) << Csv().toStdString();
    EXPECT_TRUE(Csv().contains(QString::fromUtf8(",离线,\n")));
}

TEST_F(LinkbenchTracking, CollectorOffLineRemovesItsBranch) {
    Open();
    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x10, 1}}));
    Feed(kvmon::BuildDeviceList(4, true, {{18, 0x10, 1}}));
    // An off-line collector needs no device entries: its node goes with device 17 below it, and
    // collector 4 keeps its branch.
    Feed(kvmon::BuildDeviceList(3, false, {}));
    EXPECT_EQ(Tree(), (QStringList{"Collector:4", "  Device:18"}));
    EXPECT_TRUE(Csv().contains(QRegularExpression("\n3,Network collector,[^,]+,[^,]+,Offline,\n")));
}

TEST_F(LinkbenchTracking, RegistryBitmapAndRepeatedRegistry) {
    TfrmLinkbench& form = Open();
    // Bit n of byte k stands for number 8 * k + n. 0x07 sets bits 0, 1 and 2, but number 0 is no
    // device, so only 1 and 2 appear and panel 3 stays grey.
    Feed(kvmon::BuildRegistry(5, 2, {0x07}));
    EXPECT_EQ(Tree(), (QStringList{"Collector:2", "  Device:1", "  Device:2"}));
    EXPECT_EQ(form.Record(1).online, 1);
    EXPECT_EQ(form.Record(2).collector, 2);
    EXPECT_EQ(form.PanelColour(3), Colour::Grey);
    EXPECT_EQ(form.CollectorAddress(), 5);
    Feed(kvmon::BuildRegistry(6, 2, {0xFF}));  // collector already known: only the address changes
    EXPECT_EQ(Tree().size(), 3);
    EXPECT_EQ(form.CollectorAddress(), 6);
    // Collector number 0 is shown as a node of its own text instead of "Collector:0".
    Feed(kvmon::BuildRegistry(6, 0, {}));
    EXPECT_TRUE(Tree().contains("No collector"));
}

TEST_F(LinkbenchTracking, RegistryOfTwentySixBytesReportsDevice200) {
    Open();
    // 26 bytes reach up to number 207, and 200 is the highest device number: 8 * 25 + 0.
    Bytes bitmap(26, 0x00);
    bitmap[25] = 0x01;  // bit 0 of byte 25: sub-monitor 200
    Feed(kvmon::BuildRegistry(5, 1, bitmap));
    EXPECT_EQ(Edit("Edit_EngineerTest"), "200");
    EXPECT_TRUE(Tree().contains("  Device:200"));
}

TEST_F(LinkbenchTracking, AddressConflictWarnsAndBlinksThreeTimes) {
    TfrmLinkbench& form = Open();
    // Qt sends a child its Show event only when its window is visible, so without this the counter
    // would stay at 0.
    form.show();
    auto* picture = Find<QLabel>("ImageMachine");
    // Every showing of the picture, however the timer's ticks fall.
    TShowCounter shown;
    // Installed after the window is shown, so that only the blinking is counted. The counter is a
    // local object, and Qt drops the filter when it is destroyed at the end of the test.
    picture->installEventFilter(&shown);
    Feed(kvmon::BuildNetStatusPacket(1, 2, 9));
    // The state text and the detail text stand side by side here; in the log they are the last two
    // fields of the line.
    EXPECT_TRUE(Memo().contains("Address repeated Address repeated9"));
    EXPECT_TRUE(Csv().contains(
        QRegularExpression("\n9,Monitoring device,[^,]+,[^,]+,Address repeated,Address repeated9\n")));
    // WaitUntil runs the event loop, which is what lets the blink timer tick; the timer stopping
    // by itself marks the end of the blinking.
    ASSERT_TRUE(WaitUntil([&] { return !Find<QTimer>("TimerAglimmer")->isActive(); }, 15000));
    EXPECT_EQ(shown.count, 3);
    EXPECT_FALSE(picture->isVisibleTo(&form));
    const int after = form.BlinkMachine();
    Feed(kvmon::BuildNetStatusPacket(1, 3, 9));  // other kinds do nothing
    EXPECT_EQ(form.BlinkMachine(), after);
}

TEST_F(LinkbenchTracking, ShowAllOffKeepsTheMemoForWatchedSubMonitors) {
    TfrmLinkbench& form = Open();
    // The box starts checked, so one click turns it off.
    Find<QCheckBox>("CB_ShowAll")->click();
    EXPECT_FALSE(Find<QCheckBox>("CB_ShowAll")->isChecked());
    // Drops the lines written so far, so that the emptiness checked below is about the two packets
    // that follow.
    Find<QPlainTextEdit>("MemoRecv")->clear();
    Feed(kvmon::BuildDeviceList(3, true, {{17, 0x10, 1}, {18, 0x10, 1}}));
    Feed(kvmon::BuildNetStatusPacket(1, 2, 17));
    // Nothing is watched yet, so the memo stays empty, yet the log file still gets the warning:
    // the box limits the memo and not the log.
    EXPECT_TRUE(Memo().isEmpty());
    EXPECT_EQ(CsvCount(",Address repeated,"), 1);

    form.Panel1Click(17);  // lime -> aqua: watched
    EXPECT_EQ(form.PanelColour(17), Colour::Aqua);
    Feed(kvmon::BuildNetStatusPacket(1, 2, 17));
    Feed(kvmon::BuildNetStatusPacket(1, 2, 18));
    // One and not two: the warning sent before 17 was watched is not added afterwards.
    EXPECT_EQ(Memo().count("Address repeated17"), 1);
    EXPECT_FALSE(Memo().contains("Address repeated18"));
    // A second click on a watched panel ends the watching and gives the on-line colour back.
    form.Panel1Click(17);
    EXPECT_EQ(form.PanelColour(17), Colour::Lime);
    EXPECT_FALSE(form.IsWatched(17));
    form.Panel1Click(40);  // grey: nothing
    EXPECT_EQ(form.PanelColour(40), Colour::Grey);

    form.Panel1Click(18);
    Find<QCheckBox>("CB_ShowAll")->click();  // either state clears the marks
    EXPECT_EQ(form.PanelColour(18), Colour::Lime);
    EXPECT_FALSE(form.IsWatched(18));
    form.Panel1Click(18);  // with every warning shown, a click does not watch
    EXPECT_EQ(form.PanelColour(18), Colour::Lime);
}

TEST_F(LinkbenchTracking, PanelClickByMouse) {
    TfrmLinkbench& form = Open();
    form.show();
    // A click marks a panel only while this box is off.
    Find<QCheckBox>("CB_ShowAll")->click();
    Feed(kvmon::BuildDeviceList(3, true, {{5, 0x10, 1}}));
    QTest::mouseClick(Find<QLabel>("PanelNo5"), Qt::LeftButton);
    EXPECT_EQ(form.PanelColour(5), Colour::Aqua);
    SaveShot("watched_panel");
}

TEST_F(LinkbenchTracking, KindFilters) {
    TfrmLinkbench& form = Open();
    // The last argument is the kind that the filter boxes go by: 8 falls under CB_SubType1 and 12
    // does not.
    Feed(kvmon::BuildConsoleData(0, 10, 0, 0, 0, 8));
    Feed(kvmon::BuildConsoleData(0, 11, 0, 0, 0, 12));
    EXPECT_TRUE(form.IsRowActive(10));
    // Each byte is written as two hex digits and a blank, so the text ends in a blank.
    EXPECT_EQ(Edit("EditData10"), "00 00 00 ");
    Find<QCheckBox>("CB_SubTypeAll")->click();  // unchecked: the three boxes become usable
    EXPECT_TRUE(Find<QCheckBox>("CB_SubType1")->isEnabled());
    Find<QCheckBox>("CB_SubType1")->click();  // RS485 off
    // The filter works at once on rows already shown: row 10 is emptied and turns grey without a
    // new packet, while row 11 stays active.
    EXPECT_FALSE(form.IsRowActive(10));
    EXPECT_EQ(Edit("EditData10"), "");
    EXPECT_EQ(form.PanelColour(10), Colour::Grey);
    EXPECT_TRUE(form.IsRowActive(11));
    Feed(kvmon::BuildConsoleData(0, 10, 1, 0, 0, 8));  // filtered out, still numbered
    EXPECT_FALSE(form.IsRowActive(10));
    // The dropped packet had number 1, so 2 is expected next, just as if it had been shown.
    EXPECT_EQ(form.Sequence(10).expected, 2);
    Find<QCheckBox>("CB_SubTypeAll")->click();
    // Checking the common box ticks CB_SubType1 again and locks it, whatever was chosen before.
    EXPECT_TRUE(Find<QCheckBox>("CB_SubType1")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("CB_SubType1")->isEnabled());
}

TEST_F(LinkbenchTracking, ViewersOpenTheFilesOrSayWhy) {
    TfrmLinkbench& form = Open();
    form.mmoRecvDblClick();
    ASSERT_EQ(m_Opened.size(), 1u);
    EXPECT_EQ(m_Opened[0], form.NetworkLogPath());
    // The opener now reports failure, which has to reach the user as a message box.
    m_OpenerAnswer = false;
    form.GBAlarmDblClick();
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, "Load Notepad Error!");
    EXPECT_EQ(m_Boxes.Boxes()[0].Caption, "Operation Tips");
    QFile::remove(form.NetworkLogPath());
    form.mmoRecvDblClick();
    // The opener would still answer false here, so the different text shows that the missing file
    // is noticed before the opener's answer counts.
    EXPECT_EQ(m_Boxes.Boxes().back().Text, "Can't find the log file!");
}

TEST_F(LinkbenchTracking, HostileNumbersAndShortPacketsAreDropped) {
    TfrmLinkbench& form = Open();
    // Device numbers run from 1 to 200; 0 and 201 lie just outside, and 255 is the highest a byte
    // can hold. The collector node still appears, so only the bad entries are dropped and not the
    // whole list.
    Feed(kvmon::BuildDeviceList(3, true, {{0, 0x10, 1}, {201, 0x10, 1}, {255, 0x10, 0}}));
    EXPECT_EQ(Tree(), QStringList{"Collector:3"});
    Feed(kvmon::BuildConsoleData(0, 0, 0, 0, 0, 8));
    Feed(kvmon::BuildConsoleData(0, 201, 0, 0, 0, 8));
    Feed(kvmon::BuildSignalReply(0, 1, 1));
    Feed(kvmon::BuildSignalReply(201, 1, 1));
    Feed(kvmon::BuildNetStatusPacket(255, 2, 255));
    // short packets of every kind, as far as their length byte says
    for (uint8_t variant : {0x00, 0x01, 0x13, 0x1B, 0x1C, 0x1E}) {
        for (int L = 3; L <= 9; ++L) {
            Bytes p = {static_cast<uint8_t>(L), 0xFE, 0x01, 0x84, 0xFE, 0x05, variant, 0x07, 0x02, 0x05};
            // The first byte has to match the true length, so the packet is cut to L + 1 bytes.
            // With L = 3 four bytes remain; the variant, at index 6, is present only from L = 6
            // on.
            p.resize(static_cast<size_t>(L) + 1);
            form.DispatchCommand(p.data(), L);
        }
    }
    // A list packet that ends right after its fourth byte, with nothing of the list itself.
    Bytes list = {3, 0x01, 0xFE, 0x83};
    form.DispatchCommand(list.data(), 3);
    // A dropped packet leaves a trace in the run log.
    EXPECT_TRUE(ReadTextFile(QString::fromStdString(form.Log().RunLogPath()))
                    .contains("short status packet dropped"));
    // The cut packets contain the byte 5, yet no arrival may be counted for device 5.
    EXPECT_EQ(form.Arrival(5).count, 0);
}

}  // namespace
