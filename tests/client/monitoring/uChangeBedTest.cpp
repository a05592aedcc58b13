// The change of bed of a stopped record without a server: the window's
// checks and age test, the command layouts, and the dialog driven as the
// staff would drive it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <map>

#include "uBedTileRig.h"
#include "uChangeBedForm.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uMessageBoxRecorder.h"
#include "uTestStoppedWindow.h"

namespace {

// Beds of the test and the change-bed table.
struct TChangeBedBeds {
    // One rig supplies the documents for both the table and the tests, so a bed set off line in a
    // test is seen through Table() too.
    TBedTileRig Rig;
    std::map<int, IChangeBedWindow*> Waiting;
    // The lambdas capture this, so the beds must outlive each table, window and dialog built from
    // them and must not be moved meanwhile. Only beds 5 and 12 exist for the table; other numbers
    // give null.
    TChangeBedTable Table() {
        TChangeBedTable table;
        table.Beds = [this](int bed) -> TBedDocument* {
            return bed == 5 || bed == 12 ? Rig.Doc(bed, 1, 0x10, false) : nullptr;
        };
        // The count check keeps a mere lookup from inserting an empty entry, which operator[]
        // would do.
        table.Waiting = [this](int bed) { return Waiting.count(bed) ? Waiting[bed] : nullptr; };
        table.SetWaiting = [this](int bed, IChangeBedWindow* w) { Waiting[bed] = w; };
        return table;
    }
};

// A stopped copy of bed 3 that began at 08:00:00 and holds `points` points.
void StoppedRecord(TBedTileRig& rig, int bed, const QString& happen, int points,
                   const QString& pid = "2001") {
    // The document is made on line with its patient first; then its dataset is rebuilt with just
    // the two fields the change of bed needs here.
    TBedDocument* doc = rig.Doc(bed, 1, 0x10, false);
    rig.Patient(bed, pid, QStringLiteral("王小红"));
    TClientDataSet* document = doc->CdsDocument();
    // The dataset has to be closed and its old field definitions cleared before CreateDataSet can
    // build the new layout.
    document->Close();
    document->FieldDefs().Clear();
    document->FieldDefs().Add(QStringLiteral("doc_id"), ftString, 20);
    document->FieldDefs().Add(QStringLiteral("happen_time"), ftString, 30);
    document->CreateDataSet();
    document->Append();
    document->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("123"));
    // An empty argument leaves happen_time unset, which is how the case without a start time is
    // made.
    if (!happen.isEmpty()) document->FieldByName(QStringLiteral("happen_time"))->SetAsString(happen);
    document->Post();
    // The write position stands for the record's length: 1000 points with the clock of Later()
    // make an age of 3250 - 1000 = 2250 points.
    doc->SetDocWritePos(points);
}

// 08:43:20: 2600 s, 3250 points after 08:00:00.
TDateTime Later() {
    // 43 min 20 s are 2600 s, and at 1.25 points a second that makes 3250. The limit of 30 minutes
    // is 1800 s, or 2250 points.
    return EncodeDateTime(2026, 3, 5, 8, 43, 20);
}

// Builds the server's reply to the free bed query: the five bytes of the query for bed 3, then one
// flag byte per bed. The caller owns the node and gives it back to the pool.
MemNode* Answer(TMemPool& pool, std::initializer_list<int> freeBeds, int length = 206) {
    MemNode* node = pool.GetMemNode(length);
    // Clearing the whole block first makes each bed that is not listed read as not free.
    std::fill(node->buffer, node->buffer + length, 0);
    const unsigned char head[5] = {2, 3, 5, 3, 11};
    std::copy(head, head + 5, node->buffer);
    // Bed numbers start at 1, so bed 3 sets byte 7 and bed 17 byte 21. A bed of 0 would overwrite
    // the last head byte.
    for (int bed : freeBeds) node->buffer[4 + bed] = 1;
    node->use_size = length;
    return node;
}

}  // namespace

// gtest builds a new fixture for each test, so recorded boxes and waiting windows do not carry
// over from one test to the next.
class ChangeBed : public ::testing::Test {
protected:
    void SetUp() override { TBedTileRig::Configure("BedPnlInfoChoose=0\n"); }
    TMessageBoxRecorder m_Boxes;
    TChangeBedBeds m_Beds;
    // Gives an empty text when no box was shown, since back() on an empty list is undefined.
    QString LastBox() { return m_Boxes.Boxes().empty() ? QString() : m_Boxes.Boxes().back().Text; }
};

TEST_F(ChangeBed, CommandLayouts) {
    EXPECT_EQ(TChangeBedOrder::FreeBedQuery(3), (std::vector<std::uint8_t>{2, 3, 5, 3, 11}));
    // The document id follows the head as UTF-16, low byte first and without a terminator: "1"
    // becomes 0x31 0x00.
    EXPECT_EQ(TChangeBedOrder::ChangeBedCommand(5, 3, QStringLiteral("123")),
              (std::vector<std::uint8_t>{2, 3, 5, 5, 10, 0, 3, 0x31, 0x00, 0x32, 0x00, 0x33, 0x00}));
}

TEST_F(ChangeBed, TheAgeOfTheRecordAndTheRefusals) {
    struct TCase {
        const char* what;
        QString happen;
        int points;
        QString pid;
        bool stopped;
        QString box;  // empty: the dialog opens
        bool dialog;
    };
    // The first two cases stand on either side of the limit: 3250 - 1000 = 2250 points still pass,
    // 3250 - 999 = 2251 do not. The two unusable start times are refused without a box and leave
    // only a log line.
    const std::vector<TCase> cases = {
        {"2250 points after the end", "2026-03-05 08:00:00", 1000, "2001", true, "", true},
        {"2251 points", "2026-03-05 08:00:00", 999, "2001", true, "已停止监护超过30分钟，无法转床", false},
        {"no stopped copy", "2026-03-05 08:00:00", 1000, "2001", false, "没有档案或先停止监护后再进行转床",
         false},
        {"unfiled record", "2026-03-05 08:00:00", 1000, "1000", true, "请先建档后再进行转床", false},
        {"empty start time", "", 1000, "2001", true, "", false},
        {"unreadable start time", "5th of March", 1000, "2001", true, "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own beds, so the record of the case before cannot influence it.
        TChangeBedBeds beds;
        StoppedRecord(beds.Rig, 3, c.happen, c.points, c.pid);
        TTestStoppedWindow window(beds.Table(), {}, beds.Rig.Doc(3), QStringLiteral("3"));
        if (!c.stopped) window.DropStoppedCopy();
        window.Now = Later();
        bool opened = false;
        // The hook runs in place of a user at the open dialog, so the flag tells whether the click
        // got that far.
        window.DriveDialog = [&](QWidget*) { opened = true; };
        // The recorder belongs to the fixture and keeps the boxes of earlier cases, so only the
        // growth in number counts.
        const size_t before = m_Boxes.Boxes().size();
        window.Order.ChangeBedClick();
        EXPECT_EQ(opened, c.dialog);
        if (c.box.isEmpty()) {
            EXPECT_EQ(m_Boxes.Boxes().size(), before);
        } else {
            // A missing box ends the test here; otherwise LastBox() would compare the text of an
            // earlier case.
            ASSERT_EQ(m_Boxes.Boxes().size(), before + 1);
            EXPECT_EQ(LastBox(), c.box);
        }
        // The dispatcher's check on a reserved bed coming on line agrees.
        if (c.stopped && c.pid != "1000") EXPECT_EQ(window.CanChangeBed(), c.dialog);
    }
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("start time is empty or unreadable")));
}

// Follows the dialog from no answer through an answer that is one byte short to a full one, then
// tries to confirm while a pre-change is pending.
TEST_F(ChangeBed, TheOnLineChoiceWaitsForTheAnswer) {
    StoppedRecord(m_Beds.Rig, 3, "2026-03-05 08:00:00", 1000);
    TTestStoppedWindow window(m_Beds.Table(), {}, m_Beds.Rig.Doc(3), QStringLiteral("3"));
    window.DocId = QStringLiteral("123");
    TfrmChangeBedFrom dialog(&window, &window, m_Beds.Table());
    dialog.SetChoice(0, 0);
    // No answer yet: the no-bed item and a disabled 确认.
    EXPECT_FALSE(dialog.btnSure->isEnabled());
    EXPECT_EQ(dialog.cbbTargetBedNo->currentText(), QStringLiteral("没有相应床位可转"));
    // A short message is no answer.
    MemNode* shortAnswer = Answer(m_Beds.Rig.Pool, {3}, 205);
    dialog.ReceiveFreeBeds(shortAnswer);
    EXPECT_FALSE(dialog.btnSure->isEnabled());
    MemNode* answer = Answer(m_Beds.Rig.Pool, {3, 17});
    dialog.ReceiveFreeBeds(answer);
    // The two free beds replace the no-bed item instead of joining it, and the first of them
    // becomes the current choice.
    ASSERT_EQ(dialog.cbbTargetBedNo->count(), 2);
    EXPECT_EQ(dialog.cbbTargetBedNo->itemText(1), QStringLiteral("17"));
    EXPECT_EQ(dialog.cbbTargetBedNo->currentText(), QStringLiteral("3"));
    EXPECT_TRUE(dialog.btnSure->isEnabled());
    dialog.show();
    EXPECT_FALSE(SaveMonitoringShot(dialog, QStringLiteral("change_bed")).isEmpty());
    // A pending pre-change blocks the change.
    window.PreChange = 12;
    dialog.btnSure->click();
    EXPECT_EQ(LastBox(), QStringLiteral("该床位已预转床，请取消预转床后再进行转床."));
    EXPECT_EQ(window.Closes, 0);
    // ReceiveFreeBeds leaves the node with its caller, so the test returns both to the pool.
    m_Beds.Rig.Pool.FreeMemNode(shortAnswer);
    m_Beds.Rig.Pool.FreeMemNode(answer);
}

TEST_F(ChangeBed, NoFreeBedWithThePreChangeChosen) {
    TTestStoppedWindow window(m_Beds.Table(), {}, m_Beds.Rig.Doc(3), QStringLiteral("3"));
    TfrmChangeBedFrom dialog(&window, &window, m_Beds.Table());
    dialog.SetChoice(1, 0);
    MemNode* answer = Answer(m_Beds.Rig.Pool, {});
    dialog.ReceiveFreeBeds(answer);
    EXPECT_EQ(dialog.cbbTargetBedNo->count(), 0);
    EXPECT_TRUE(dialog.btnSure->isEnabled());
    // The dialog is never shown here, so isVisible() would be false for both fields; isHidden()
    // tells which one was hidden on purpose.
    EXPECT_TRUE(dialog.cbbTargetBedNo->isHidden());
    EXPECT_FALSE(dialog.spCBOutLineNo->isHidden());
    EXPECT_EQ(dialog.spCBOutLineNo->maximum(), 200);
    m_Beds.Rig.Pool.FreeMemNode(answer);
}

// Two windows, of beds 3 and 4, compete for bed 12. The three dialogs run in order on shared
// state: the first registers, the second must be refused because of it, and the third cancels it.
TEST_F(ChangeBed, PreChangeRegistersRefusesAndCancels) {
    TTestStoppedWindow first(m_Beds.Table(), {}, m_Beds.Rig.Doc(3), QStringLiteral("3"));
    TTestStoppedWindow second(m_Beds.Table(), {}, m_Beds.Rig.Doc(4), QStringLiteral("4"));
    m_Beds.Rig.Doc(12)->SetOnLine(false);
    {
        // Bed 5 is on line.
        TfrmChangeBedFrom dialog(&first, &first, m_Beds.Table());
        dialog.SetChoice(1, 0);
        dialog.spCBOutLineNo->setValue(5);
        dialog.btnSure->click();
        EXPECT_EQ(LastBox(), QStringLiteral("该床位已在线，不能使用预转床."));
        EXPECT_EQ(first.PreChange, 0);
        // Bed 12 is not: the window waits for it.
        dialog.show();
        dialog.spCBOutLineNo->setValue(12);
        dialog.btnSure->click();
        EXPECT_EQ(m_Beds.Waiting[12], &first);
        EXPECT_EQ(first.PreChange, 12);
        EXPECT_EQ(first.StopInfo, QStringLiteral("预转床至12"));
        // The dialog was shown before the click, so this proves that the accepted pre-change
        // closed it.
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        TfrmChangeBedFrom dialog(&second, &second, m_Beds.Table());
        dialog.SetChoice(1, 0);
        dialog.spCBOutLineNo->setValue(12);
        dialog.btnSure->click();
        EXPECT_EQ(LastBox(), QStringLiteral("该床位已被床3进行预转床."));
        EXPECT_EQ(second.PreChange, 0);
        // The refusal must leave the first window's registration in place, not merely show the
        // box.
        EXPECT_EQ(m_Beds.Waiting[12], &first);
    }
    {
        TfrmChangeBedFrom dialog(&first, &first, m_Beds.Table());
        // Handing over the pending bed, 12, is what enables the cancel button; after the cancel it
        // is disabled again.
        dialog.SetChoice(1, first.PreChange);
        ASSERT_TRUE(dialog.btnCancelCBOutline->isEnabled());
        dialog.btnCancelCBOutline->click();
        EXPECT_EQ(LastBox(), QStringLiteral("成功取消预转床."));
        EXPECT_EQ(m_Beds.Waiting[12], nullptr);
        EXPECT_EQ(first.PreChange, 0);
        EXPECT_EQ(first.StopInfo, QStringLiteral("停止监护"));
        EXPECT_FALSE(dialog.btnCancelCBOutline->isEnabled());
    }
}

// Both SetChoice and a click on a radio button must reach the ini file without any confirmation,
// so the file is read straight after each.
TEST_F(ChangeBed, TheChoiceIsWrittenAtOnce) {
    TTestStoppedWindow window(m_Beds.Table(), {}, m_Beds.Rig.Doc(3), QStringLiteral("3"));
    TfrmChangeBedFrom dialog(&window, &window, m_Beds.Table());
    dialog.SetChoice(0, 0);
    EXPECT_TRUE(
        ReadTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini"))).contains("ChangeBedRdBtnChoose=0"));
    dialog.rdCBOutline->click();
    EXPECT_TRUE(
        ReadTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini"))).contains("ChangeBedRdBtnChoose=1"));
    // The next dialog opens with the last choice.
    TClientConfig::GetInstance()->LoadConfig();
    // The configuration was just loaded again, so the 1 comes from the file and not from memory.
    EXPECT_EQ(TClientConfig::GetInstance()->ChangeBedRdBtnChoose, 1);
    // Back and forth: the no-bed item once.
    dialog.rdCBOnline->click();
    dialog.rdCBOutline->click();
    dialog.rdCBOnline->click();
    EXPECT_EQ(dialog.cbbTargetBedNo->count(), 1);
}
