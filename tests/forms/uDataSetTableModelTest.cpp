// The grid model over a client dataset: what it shows (filter, hooks, a row
// being typed), edits through the dataset, the view's row as the cursor.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableView>

#include "uClientDataSet.h"
#include "uDataSetTableModel.h"

namespace {

// Four rows with sys_id 10 to 40, names b1 to b4 and fhr_num 1, 0, 1, 0. Merging the log makes
// ChangeCount start at 0, so tests count their own edits alone.
std::unique_ptr<TClientDataSet> Beds() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("sys_id"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("name"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("fhr_num"), ftInteger);
    ds->CreateDataSet();
    for (int i = 1; i <= 4; ++i) {
        ds->Append();
        ds->Fields(0)->SetAsInteger(i * 10);
        ds->Fields(1)->SetAsString(QStringLiteral("b%1").arg(i));
        ds->Fields(2)->SetAsInteger(i % 2);
        ds->Post();
    }
    ds->MergeChangeLog();
    return ds;
}

std::vector<QString> Column(const TDataSetTableModel& model, int column) {
    std::vector<QString> texts;
    for (int r = 0; r < model.rowCount(); ++r) texts.push_back(model.Text(r, column));
    return texts;
}

TEST(DataSetTableModel, ShowsTheFilteredRowsTheirHookTextsAndARowBeingTyped) {
    auto ds = Beds();
    TDataSetTableModel model({{QStringLiteral("name"), QStringLiteral("名称"), true, 80},
                              {QStringLiteral("fhr_num"), QStringLiteral("胎心数")},
                              {QStringLiteral("missing"), QStringLiteral("x")}});
    // The hook's text replaces the field's own: nonzero shows a word and 0 shows nothing. The rows
    // left by the filter hold 1, 1, 0, hence two words and an empty text.
    model.SetGetText(QStringLiteral("fhr_num"), [](TField& f) { return f.AsInteger() ? QStringLiteral("是") : QString(); });
    ds->SetFilter([](TClientDataSet& d) { return d.FieldByName(QStringLiteral("sys_id"))->AsInteger() != 20; });
    ds->SetFiltered(true);
    // Record numbers count filtered rows from 1. With sys_id 20 hidden, record 2 is b3, which is
    // the row edited below.
    ds->SetRecNo(2);
    model.Load(ds.get());
    EXPECT_EQ(Column(model, 0), (std::vector<QString>{"b1", "b3", "b4"}));
    EXPECT_EQ(Column(model, 1), (std::vector<QString>{QStringLiteral("是"), QStringLiteral("是"), QString()}));
    EXPECT_EQ(model.Text(0, 2), QString()) << "a field the table lacks shows nothing";
    EXPECT_EQ(ds->RecNo(), 2) << "the cursor stays";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("名称"));

    // A row in insert and one in edit state show as typed and stay so.
    ds->Edit();
    ds->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("b3x"));
    // Reading all rows must neither post nor cancel the pending edit: the typed text shows in row
    // 1 and the dataset is still in edit state.
    model.Reload();
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(model.Text(1, 0), QStringLiteral("b3x"));
    ds->Post();
    ds->Append();
    // The value -1 passes the filter, which rejects 20 alone, so the unposted row can appear at
    // the end.
    ds->FieldByName(QStringLiteral("sys_id"))->SetAsInteger(-1);
    ds->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("new"));
    model.Reload();
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(Column(model, 0), (std::vector<QString>{"b1", "b3x", "b4", "new"}));
    ds->Cancel();

    model.Load(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(DataSetTableModel, EditsGoThroughTheDatasetAndTheViewRowIsTheCursor) {
    auto ds = Beds();
    TDataSetTableModel model({{QStringLiteral("name"), QStringLiteral("名称")},
                              {QStringLiteral("sys_id"), QStringLiteral("id"), true, -1, true}});
    QTableView* grid = MakeDataSetGrid(nullptr, "DBGrid1", &model);
    model.BindView(grid);
    model.Load(ds.get());
    // The spy is attached after Load, so it counts just the move made on the next line.
    QSignalSpy moved(&model, &TDataSetTableModel::CurrentRowChanged);
    grid->setCurrentIndex(model.index(2, 0));
    // View rows count from 0 and record numbers from 1, so row 2 is record 3.
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(moved.count(), 1);

    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable) << "a read-only column";
    // The cursor stands on record 3 while row 1 is edited. setData moves it to the edited row,
    // writes and posts, which leaves browse state, one logged change and the cursor on b2x.
    ASSERT_TRUE(model.setData(model.index(1, 0), QStringLiteral("b2x"), Qt::EditRole));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->ChangeCount(), 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("b2x"));
    EXPECT_EQ(model.Text(1, 0), QStringLiteral("b2x"));

    // A value the field cannot take: nothing changes.
    TDataSetTableModel numbers({{QStringLiteral("fhr_num"), QStringLiteral("n")}});
    numbers.Load(ds.get());
    // An integer field cannot take this text. The failed edit has to be abandoned too, or the
    // dataset would stay in edit state and the next move could post it.
    EXPECT_FALSE(numbers.setData(numbers.index(0, 0), QStringLiteral("abc"), Qt::EditRole));
    EXPECT_EQ(ds->ChangeCount(), 1);
    EXPECT_EQ(ds->State(), dsBrowse);

    model.SetReadOnly(true);
    // Read-only is enforced in setData itself, so a caller that skips the item flags is refused as
    // well.
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("no"), Qt::EditRole));
    // The grid was made without a parent, so the test has to delete it, and does so while the
    // model it shows still exists.
    delete grid;
}

TEST(DataSetTableModel, WithoutColumnsEveryFieldUnderItsName) {
    auto ds = Beds();
    // With no column list the columns follow the dataset's fields in the order they were defined,
    // so column 2 is fhr_num and column 1 is name.
    TDataSetTableModel model;
    model.Load(ds.get());
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("fhr_num"));
    EXPECT_EQ(model.Text(3, 1), QStringLiteral("b4"));
}

}  // namespace
