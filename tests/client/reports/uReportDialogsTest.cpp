// The parameter dialog and the report chooser of the user-defined reports,
// offscreen, with the message boxes recorded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uMessageBoxRecorder.h"
#include "uReportOpen.h"
#include "uReportParameter.h"

namespace {

struct TParam {
    const char* Name;
    const char* Value;
    const char* Type;
};

// Closes and rebuilds the dataset on each call, so one test can load several parameter lists into
// the same object. The caption repeats the name, and logic_name is left unset.
void FillParams(TClientDataSet& ds, const std::vector<TParam>& rows) {
    ds.Close();
    ds.FieldDefs().Clear();
    for (const char* f : {"rp_sysid", "name", "caption", "logic_name", "default_value", "data_type"})
        ds.FieldDefs().Add(QString::fromLatin1(f), ftString, 255);
    ds.CreateDataSet();
    for (const TParam& p : rows) {
        ds.Append();
        ds.FieldByName(QStringLiteral("rp_sysid"))->SetAsString(QStringLiteral("1"));
        ds.FieldByName(QStringLiteral("name"))->SetAsString(QString::fromUtf8(p.Name));
        ds.FieldByName(QStringLiteral("caption"))->SetAsString(QString::fromUtf8(p.Name));
        ds.FieldByName(QStringLiteral("default_value"))->SetAsString(QString::fromUtf8(p.Value));
        ds.FieldByName(QStringLiteral("data_type"))->SetAsString(QString::fromUtf8(p.Type));
        ds.Post();
    }
    ds.MergeChangeLog();
}

// Walks the dataset itself, so the cursor ends behind the last row. A check of the current record
// has to come before a call to this.
QStringList Values(TClientDataSet& ds) {
    QStringList values;
    for (ds.First(); !ds.Eof(); ds.Next()) values << ds.FieldByName(QStringLiteral("default_value"))->AsString();
    return values;
}

// Counts back from today, as the pickers do, in the text form they write: Day(0) is today and
// Day(7) is a week ago.
QString Day(int daysBack) {
    return QDate::currentDate().addDays(-daysBack).toString(QStringLiteral("yyyy-MM-dd"));
}

// Members are destroyed in reverse order, so the dialog goes before the dataset whose address it
// was given, and the message box recorder outlives both.
class ParameterDialogTest : public ::testing::Test {
protected:
    TMessageBoxRecorder m_Boxes;
    TClientDataSet m_Params;
    TFrmParameterSetting m_Dialog{nullptr};
    // The rows have to be in place before the dialog is shown, because showing it already writes
    // the pickers' dates into them. Values passed for the first and last row are therefore gone
    // when this returns.
    void Show(const std::vector<TParam>& rows) {
        FillParams(m_Params, rows);
        m_Dialog.SetParamDataSet(&m_Params);
        m_Dialog.show();
    }
};

// With a single row, the first and the last row are the same one, and the week-old date is what
// stays in it.
TEST_F(ParameterDialogTest, ThePickersWriteTheFirstRowAWeekBackAndTheLastRowToday) {
    Show({{"begin", "", "11"}});
    EXPECT_EQ(Values(m_Params), QStringList{Day(7)});
    m_Dialog.close();

    // The rule goes by position and not by data type: the ward row has type "0" and a value of its
    // own, yet it receives the date because it is first. The middle row keeps its "x".
    Show({{"ward", "产房", "0"}, {"middle", "x", "0"}, {"end", "", "11"}});
    EXPECT_EQ(Values(m_Params), (QStringList{Day(7), QStringLiteral("x"), Day(0)}));
    EXPECT_EQ(m_Dialog.GridModel->rowCount(), 3);
    EXPECT_EQ(m_Dialog.GridModel->Text(0, QStringLiteral("default_value")), Day(7));
    // The pickers lie over the value cells of the first two rows.
    const int column = m_Dialog.GridModel->ColumnOf(QStringLiteral("default_value"));
    EXPECT_EQ(m_Dialog.DateTimePicker1->pos(),
              m_Dialog.DBGridParamSetting->visualRect(m_Dialog.GridModel->index(0, column)).topLeft());
    // The second picker lies over row index 1 although the value it wrote went to the last row,
    // index 2 here. Its place on the grid does not tell which row it changes.
    EXPECT_EQ(m_Dialog.DateTimePicker2->pos(),
              m_Dialog.DBGridParamSetting->visualRect(m_Dialog.GridModel->index(1, column)).topLeft());
    EXPECT_EQ(m_Dialog.DateTimePicker1->size(), QSize(251, 19));
    // A picker the user moves writes its row.
    m_Dialog.DateTimePicker1->setDate(QDate(2026, 3, 1));
    EXPECT_EQ(Values(m_Params).front(), QStringLiteral("2026-03-01"));
    // Here the last row holds today and is the only one of type "11", so the date check passes and
    // the dialog closes with result 1.
    m_Dialog.btnExcute->click();
    EXPECT_EQ(m_Dialog.ModalResult(), 1);
    EXPECT_FALSE(m_Dialog.isVisible());
    EXPECT_TRUE(m_Boxes.Boxes().empty());
}

TEST_F(ParameterDialogTest, ADateParameterThatIsNoDateKeepsTheDialogOpen) {
    // "1900-01-01" is a well-formed date but is refused just like text and an empty value.
    for (const char* bad : {"1900-01-01", "abc", ""}) {
        Show({{"begin", "", "11"}, {"end", "", "11"}});
        const int column = m_Dialog.GridModel->ColumnOf(QStringLiteral("default_value"));
        // The bad value goes in through the grid model after the dialog is shown, since a value
        // given to Show would be overwritten by the picker. Row 0 keeps its valid date, so the
        // check must stop at row 1.
        ASSERT_TRUE(m_Dialog.GridModel->setData(m_Dialog.GridModel->index(1, column), QString::fromUtf8(bad),
                                                Qt::EditRole));
        // The recorder keeps the boxes of earlier rounds, so each round counts from here and
        // expects exactly one more.
        const size_t before = m_Boxes.Boxes().size();
        m_Dialog.btnExcute->click();
        ASSERT_EQ(m_Boxes.Boxes().size(), before + 1) << bad;
        EXPECT_EQ(m_Boxes.Boxes().back().Text, QStringLiteral("输入的日期无效"));
        EXPECT_TRUE(m_Dialog.isVisible()) << bad;
        // Record numbers start at 1, so 2 is the row at index 1: the cursor is left on the
        // parameter that was refused.
        EXPECT_EQ(m_Params.RecNo(), 2);
        m_Dialog.close();
    }
    // Other value forms that read as dates pass.
    for (const char* good : {"2026-1-5", "2026/01/05", "2026-01-05 08:30:00"})
        EXPECT_EQ(TFrmParameterSetting::ReadDate(QString::fromLatin1(good)), QDate(2026, 1, 5)) << good;
}

// The 2020 dates are replaced as soon as the dialog is shown. Cancelling reports result 0 but does
// not bring them back, so a caller that cancels finds the dataset changed.
TEST_F(ParameterDialogTest, CancelKeepsWhatThePickersWrote) {
    Show({{"begin", "2020-01-01", "11"}, {"end", "2020-01-02", "11"}});
    m_Dialog.btnCancel->click();
    EXPECT_EQ(m_Dialog.ModalResult(), 0);
    EXPECT_FALSE(m_Dialog.isVisible());
    EXPECT_EQ(Values(m_Params), (QStringList{Day(7), Day(0)}));
}

// Can be called again on a dataset the chooser already holds, which is how the tests change the
// list under an open dialog. The out_id field exists but stays unset.
void FillList(TClientDataSet& ds, const std::vector<std::pair<int, const char*>>& rows) {
    ds.Close();
    ds.FieldDefs().Clear();
    ds.FieldDefs().Add(QStringLiteral("sys_id"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("out_id"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("name"), ftString, 128);
    ds.CreateDataSet();
    for (const auto& [id, name] : rows) {
        ds.Append();
        ds.FieldByName(QStringLiteral("sys_id"))->SetAsInteger(id);
        ds.FieldByName(QStringLiteral("name"))->SetAsString(QString::fromUtf8(name));
        ds.Post();
    }
}

// Joins both columns as "id|name", so one comparison covers the content, the order and the number
// of rows.
QStringList Shown(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
    return rows;
}

TEST(ReportChooser, ListsTheRowsUnderItsTwoColumnsAtEveryShowing) {
    TClientDataSet list;
    FillList(list, {{11, "月统计"}, {12, "工作量"}});
    // The cursor is put on the second row to show that filling the list view leaves it there.
    list.SetRecNo(2);
    TFrmReportOpen chooser(nullptr);
    chooser.SetReportDataSet(&list);
    // The second round catches what the first leaves behind: the chosen id must go from "12" back
    // to "0", and neither columns nor rows may be added twice.
    for (int showing = 0; showing < 2; ++showing) {
        chooser.show();
        EXPECT_EQ(chooser.ChosenId(), QStringLiteral("0"));
        ASSERT_EQ(chooser.ListView1->columnCount(), 2);
        EXPECT_EQ(chooser.ListView1->headerItem()->text(0), QStringLiteral("编号"));
        EXPECT_EQ(chooser.ListView1->headerItem()->text(1), QStringLiteral("名称"));
        EXPECT_EQ(chooser.ListView1->columnWidth(1), 300);
        EXPECT_EQ(Shown(chooser.ListView1), (QStringList{QStringLiteral("11|月统计"), QStringLiteral("12|工作量")}));
        EXPECT_EQ(list.RecNo(), 2);
        // Nothing selected: OK does nothing.
        chooser.btnOpenReportOk->click();
        EXPECT_TRUE(chooser.isVisible());
        chooser.ListView1->setCurrentItem(chooser.ListView1->topLevelItem(1));
        chooser.btnOpenReportOk->click();
        EXPECT_FALSE(chooser.isVisible());
        EXPECT_EQ(chooser.ModalResult(), 1);
        EXPECT_EQ(chooser.ChosenId(), QStringLiteral("12"));
    }
}

// The dataset is still closed when the chooser opens, so it starts with an empty list and has to
// pick the rows up later, while events are processed.
TEST(ReportChooser, ListsAListThatComesWhileItIsOpenOnceAndKeepsIt) {
    TClientDataSet list;
    TFrmReportOpen chooser(nullptr);
    chooser.SetReportDataSet(&list);
    chooser.show();
    EXPECT_EQ(chooser.ListView1->topLevelItemCount(), 0);
    FillList(list, {{21, "A"}});
    ASSERT_TRUE(PumpUntil([&] { return chooser.ListView1->topLevelItemCount() == 1; }, 10000));
    FillList(list, {{21, "A"}, {22, "B"}, {23, "C"}});
    // Several passes of the event loop give a second refresh the chance to happen. The list must
    // still show one row although the dataset now has three.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(Shown(chooser.ListView1), QStringList{QStringLiteral("21|A")});
    chooser.btnOpenReportCancel->click();
    EXPECT_EQ(chooser.ModalResult(), 0);
    EXPECT_EQ(chooser.ChosenId(), QStringLiteral("0"));
}

}  // namespace
