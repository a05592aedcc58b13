// The table editing protocol as the event dictionary speaks it on the wire:
// loads, new ids, saves with their change sets, refused and failed saves,
// deletions; the settings tab's close rule.
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "uFetalEventConfig.h"
#include "uFetalMonitorConfig.h"
#include "uSettingsFormsFixture.h"

namespace {

using kvtest::TPeerBytes;

// Builds the table a load reply carries. out_id repeats the id, and event_type is 2, which differs
// from the 1 the form gives a new row. MergeChangeLog turns the appended rows into plain loaded
// data; left in the log they would count as pending inserts.
std::unique_ptr<TClientDataSet> EventTable(std::initializer_list<std::pair<int, const char*>> rows) {
    auto table = std::make_unique<TClientDataSet>();
    TClientDataSet& ds = *table;
    ds.FieldDefs().Add(QStringLiteral("sys_id"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("out_id"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("event_type"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("event_name"), ftString, 64);
    ds.CreateDataSet();
    for (const auto& [id, name] : rows) {
        ds.Append();
        ds.Fields(0)->SetAsInteger(id);
        ds.Fields(1)->SetAsInteger(id);
        ds.Fields(2)->SetAsInteger(2);
        ds.Fields(3)->SetAsString(QString::fromUtf8(name));
        ds.Post();
    }
    ds.MergeChangeLog();
    return table;
}

// Plays the server at the level of frames: a test waits for what the form sends, then hands it the
// reply. In the four-byte prefixes the third byte is the request, 1 to load, 2 to save and 3 for a
// new id, and the fourth, 16, is the event table's number.
class TableEditingTest : public kvtest::TSettingsFormsTest {
protected:
    // Answers the load request once it has come, leaving event 101 in row 0 and 102 in row 1; the
    // tests rely on these positions.
    void OpenEvents() {
        m_Form = Open<TFrmFetalEventConfig>("TFrmFetalEventConfig");
        ASSERT_NE(m_Form, nullptr);
        ASSERT_TRUE(WaitReceived({2, 13, 1, 16}, 1));
        LoadReply(m_Form, 16, *EventTable({{101, "宫缩"}, {102, "胎动"}}));
        ASSERT_EQ(m_Form->Model()->rowCount(), 2);
    }
    size_t Saves() const { return Received({2, 13, 2, 16}).size(); }

    TFrmFetalEventConfig* m_Form = nullptr;
};

TEST_F(TableEditingTest, ANewEventIsNumberedByTheServerAndSavedAsOneInsert) {
    OpenEvents();
    // The shorter prefix matches saves and id requests too, so this also shows that none of them
    // went out on opening.
    EXPECT_EQ(Received({2, 13}), (std::vector<TPeerBytes>{{2, 13, 1, 16}})) << "the load request is 4 bytes";
    QTest::mouseClick(m_Form->RzToolButtonAdd, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 13, 3, 16}, 1));
    EXPECT_EQ(Received({2, 13, 3}).front(), (TPeerBytes{2, 13, 3, 16}));
    ASSERT_EQ(m_Form->Model()->rowCount(), 3);
    EXPECT_EQ(m_Form->Model()->Text(2, QStringLiteral("event_type")), QStringLiteral("1"));

    // The name typed into the new row, then a save before the id: refused, nothing sent.
    QTableView* grid = m_Form->DBGrid2();
    const QModelIndex name = m_Form->Model()->index(2, m_Form->Model()->ColumnOf(QStringLiteral("event_name")));
    ASSERT_TRUE(m_Form->Model()->setData(name, QStringLiteral("破膜"), Qt::EditRole));
    QTest::mouseClick(m_Form->RzToolButtonSave, Qt::LeftButton);
    // That something was not sent can be judged only after the traffic before it has come through,
    // so the barrier precedes the count.
    Barrier(26);
    EXPECT_EQ(Saves(), 0u);
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QStringLiteral("保存失败,获取ID失败！"));
    EXPECT_EQ(m_Boxes.Boxes()[0].Icon, QMessageBox::Critical);

    NewId(m_Form, 16, 1234);
    TClientDataSet* ds = m_Form->CdsDicEvent();
    EXPECT_EQ(ds->State(), dsEdit) << "the numbered row waits for the next save";
    EXPECT_EQ(ds->FieldByName(QStringLiteral("sys_id"))->AsInteger(), 1234);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("out_id"))->AsInteger(), 1234);

    // This save has to post the row still in edit, otherwise id 1234 would not be in the change
    // set.
    QTest::mouseClick(m_Form->RzToolButtonSave, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 13, 2, 16}, 1));
    const TPeerBytes frame = Received({2, 13, 2, 16}).front();
    TClientDataSet changes;
    ASSERT_TRUE(ReadChangeSet(frame, changes));
    // The added row, its typed name and its late id have to fold into one insert, not an insert
    // followed by edits.
    ASSERT_EQ(changes.RecordCount(), 1);
    changes.First();
    EXPECT_EQ(changes.UpdateStatus(), usInserted);
    EXPECT_EQ(changes.FieldByName(QStringLiteral("sys_id"))->AsInteger(), 1234);
    EXPECT_EQ(changes.FieldByName(QStringLiteral("event_name"))->AsString(), QStringLiteral("破膜"));
    EXPECT_EQ(changes.FieldByName(QStringLiteral("event_type"))->AsInteger(), 1);
    (void)grid;

    // Answer 0: the changes stay and go again with a newer edit.
    SaveAnswer(m_Form, 16, 0);
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("保存失败"));
    ASSERT_TRUE(m_Form->Model()->setData(m_Form->Model()->index(0, 1), QStringLiteral("宫缩2"), Qt::EditRole));
    QTest::mouseClick(m_Form->RzToolButtonSave, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 13, 2, 16}, 2));
    TClientDataSet again;
    ASSERT_TRUE(ReadChangeSet(Received({2, 13, 2, 16}).back(), again));
    // The refused insert is still pending: 1 record for it plus 2 for the edited row 101 make 3.
    EXPECT_EQ(again.RecordCount(), 3) << "the insert and the old and new values of the edit";

    // Answer 1: reloaded without a box.
    const size_t boxes = m_Boxes.Boxes().size();
    SaveAnswer(m_Form, 16, 1);
    ASSERT_TRUE(WaitReceived({2, 13, 1, 16}, 2));
    EXPECT_EQ(m_Boxes.Boxes().size(), boxes);
}

// Both rows are waiting before the first number comes, so each reply must go to the oldest row
// without one: 501 to the first added, 502 to the second.
TEST_F(TableEditingTest, TwoQuickAdditionsAreNumberedInOrder) {
    OpenEvents();
    m_Form->RzToolButtonAddClick();
    m_Form->RzToolButtonAddClick();
    ASSERT_TRUE(WaitReceived({2, 13, 3, 16}, 2));
    NewId(m_Form, 16, 501);
    NewId(m_Form, 16, 502);
    TClientDataSet* ds = m_Form->CdsDicEvent();
    // The row numbered last is still in edit, so it is posted before the walk through the records.
    ds->Post();
    std::vector<int> ids;
    for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName(QStringLiteral("sys_id"))->AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{101, 102, 501, 502}));
}

TEST_F(TableEditingTest, ASaveTheLinkDoesNotTakeFailsAndTellsTheUser) {
    OpenEvents();
    // A change set far over the link's limit (45000 bytes): random names do not pack small.
    TClientDataSet* ds = m_Form->CdsDicEvent();
    std::uint32_t seed = 7;
    for (int i = 0; i < 400; ++i) {
        ds->Last();
        ds->Append();
        // The ids are set by hand, so the save fails on its size and not on a missing number.
        ds->FieldByName(QStringLiteral("sys_id"))->SetAsInteger(2000 + i);
        QString name;
        for (int c = 0; c < 60; ++c) {
            // The fixed seed gives the same names on every run. The product wraps at 32 bits, as
            // unsigned arithmetic does, and the shift drops the low bits, which repeat soonest.
            // Characters run from U+4E00 to U+9C1F; 400 names of 60 make 24000 of them, 48000
            // bytes at two each before packing.
            seed = seed * 1103515245u + 12345u;
            name += QChar(0x4E00 + static_cast<int>((seed >> 8) % 20000));
        }
        ds->FieldByName(QStringLiteral("event_name"))->SetAsString(name);
        ds->Post();
    }
    EXPECT_FALSE(m_Form->SaveTable(16, ds));
    Barrier(26);
    EXPECT_EQ(Saves(), 0u);
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("保存失败")}));
    EXPECT_GT(ds->ChangeCount(), 0) << "the changes stay";

    // Nothing changed: nothing sent, nothing shown, success.
    LoadReply(m_Form, 16, *EventTable({{101, "宫缩"}}));
    // The reply has replaced the rows and with them the 400 pending inserts. The one box counted
    // below is the earlier failure's.
    EXPECT_TRUE(m_Form->SaveTable(16, m_Form->CdsDicEvent()));
    Barrier(26);
    EXPECT_EQ(Saves(), 0u);
    EXPECT_EQ(m_Boxes.Boxes().size(), 1u);
}

TEST_F(TableEditingTest, RowsTheDatabaseRefusedReloadAndAreReported) {
    OpenEvents();
    ASSERT_TRUE(m_Form->Model()->setData(m_Form->Model()->index(0, 1), QStringLiteral("x"), Qt::EditRole));
    ASSERT_TRUE(m_Form->SaveTable(16, m_Form->CdsDicEvent()));
    // The fifth byte, 1, accepts the save as a whole and makes the form reload; the non-zero byte
    // after it is what brings the message box.
    Reply(m_Form, {2, 13, 2, 16, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitReceived({2, 13, 1, 16}, 2)) << "reloaded as a success";
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("保存失败")}));
}

TEST_F(TableEditingTest, ADeleteAsksFirstAndSendsAtOnce) {
    OpenEvents();
    m_Boxes.SetAnswer(QMessageBox::Cancel);
    QTest::mouseClick(m_Form->RzToolButtonDel, Qt::LeftButton);
    Barrier(26);
    EXPECT_EQ(Saves(), 0u);
    EXPECT_EQ(m_Form->CdsDicEvent()->RecordCount(), 2);
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Caption, QStringLiteral("提示"));
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QStringLiteral("确定删除事件"));
    EXPECT_EQ(m_Boxes.Boxes()[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);

    m_Boxes.SetAnswer(QMessageBox::Ok);
    // Row 1 is event 102, so a delete that took the first record instead of the selected one would
    // show.
    m_Form->DBGrid2()->selectRow(1);
    QTest::mouseClick(m_Form->RzToolButtonDel, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived({2, 13, 2, 16}, 1));
    TClientDataSet changes;
    ASSERT_TRUE(ReadChangeSet(Received({2, 13, 2, 16}).front(), changes));
    ASSERT_EQ(changes.RecordCount(), 1);
    changes.First();
    EXPECT_EQ(changes.UpdateStatus(), usDeleted);
    EXPECT_EQ(changes.FieldByName(QStringLiteral("sys_id"))->AsInteger(), 102) << "the row shown current";
    SaveClientScreenshot(*m_Form, QStringLiteral("settings_event_form"));
}

TEST_F(TableEditingTest, TheLastSettingsFormClosedHidesTheTab) {
    OpenEvents();
    auto* monitor = Open<TFrmFetalMonitorConfig>("TFrmFetalMonitorConfig");
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(SettingsTabVisible());
    // The QPointer turns null when the form is destroyed, whereas m_Form would keep the old
    // address.
    QPointer<TFrmFetalEventConfig> events(m_Form);
    QTest::mouseClick(m_Form->RzToolButtonClose, Qt::LeftButton);
    EXPECT_TRUE(SettingsTabVisible()) << "another settings form is still there";
    // The closed form is deleted through a posted event, which is delivered here by hand because
    // no event loop runs between the click and the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(events.isNull()) << "the closed form is freed";
    QTest::mouseClick(monitor->RzToolButtonClose, Qt::LeftButton);
    EXPECT_FALSE(SettingsTabVisible());
    const int current = m_Main->PageControlMain->currentIndex();
    EXPECT_TRUE(m_Main->PageControlMain->isTabVisible(current));
    // No tab before the current page may be visible, so the page shown afterwards is the first
    // visible one.
    for (int i = 0; i < current; ++i) EXPECT_FALSE(m_Main->PageControlMain->isTabVisible(i));
}

}  // namespace
