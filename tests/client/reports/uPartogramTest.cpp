// The partogram window on a hand-filled record: the chart's geometry and
// drawing, point entry through the menu, the observation table and its
// entry panel, the key filters, a new record and the save offers.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include "uClientDataSet.h"
#include "uDataSetTableModel.h"
#include "uClientTestSupport.h"
#include "uPartogramRig.h"

namespace {

// qGray weights the channels, so pure red gives 87 and pure blue 39: coloured marks count as dark
// here as well as black lines.
bool Dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 100;
}

// The limits on green and blue keep out white and pale edge pixels, which also have a high red
// value.
bool Reddish(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

// Dark pixels in a small square around (x, y).
int DarkAround(const QImage& image, int x, int y, int r = 1) {
    // Looks at (2r + 1) squared pixels, 9 by default. Nothing clips the square, so the centre must
    // lie at least r pixels inside the image.
    int n = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) n += Dark(image, x + dx, y + dy);
    return n;
}

bool RightClick(TFrmPartogram& form, int x, int y) {
    return RightClickChart(form, x, y);
}

// Enters a point of the type at (x, y) through the menu.
void Enter(TFrmPartogram& form, QAction* item, int x, int y) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. The menu is already
    // hidden when the item is triggered, so the form must have remembered the clicked position.
    ASSERT_TRUE(RightClick(form, x, y)) << x << "," << y;
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
}

int PointCount(TBedDocument& doc, int type) {
    TClientDataSet* p = doc.CdsGraphPartogramPoint();
    int n = 0;
    // Drawing leaves the dataset filtered on one type, which would hide the others from the count.
    // The filter stays off and the cursor ends behind the last row, so callers select again with
    // FilterPoints before reading fields.
    p->SetFiltered(false);
    for (p->First(); !p->Eof(); p->Next()) n += p->FieldByName(QStringLiteral("type"))->AsInteger() == type;
    return n;
}

}  // namespace

TEST(PartogramChart, GeometryGridAndLinesAt1000x600) {
    TPartogramRig rig;
    rig.AddPoint(1, 1, 2, 4);
    TFrmPartogram& form = rig.Open();
    rig.SizeChart(1000, 600);
    const Partogram::TScreenGeometry g = form.Geometry();
    // The grid starts at (50, 25). 24 hours of 37 px end at x = 938 and 10 rows of 55 px at y =
    // 575, the far corner in the cases below.
    ASSERT_EQ(g.HourWidth(), 37);
    ASSERT_EQ(g.RowHeight(), 55);
    struct {
        int x, y;
        float px, py;
    } const cases[] = {{50, 25, 0, 0}, {124, 245, 2, 4}, {938, 575, 24, 10}, {87, 80, 1, 1}};
    // Converts both ways, so that a pixel on a grid crossing comes back without a rounding shift.
    // (124, 245) gives (124 - 50) / 37 = 2 and (245 - 25) / 55 = 4.
    for (const auto& c : cases) {
        float px = -1, py = -1;
        form.PixelToChart(c.x, c.y, px, py);
        EXPECT_FLOAT_EQ(px, c.px);
        EXPECT_FLOAT_EQ(py, c.py);
        int x = 0, y = 0;
        form.ChartToPixel(px, py, x, y);
        EXPECT_EQ(x, c.x) << "back to the pixel";
        EXPECT_EQ(y, c.y);
    }
    const QImage& image = form.Image1->Picture();
    EXPECT_EQ(image.size(), QSize(1000, 600));
    // x = 700 falls between two hour lines, so the colour found there belongs to the horizontal
    // line. Row 5 lies at 25 + 5 * 55 = 300.
    EXPECT_TRUE(Reddish(image, 700, 300)) << "the 5-cm line is red";
    EXPECT_TRUE(Dark(image, 700, 245)) << "the others black";
    EXPECT_TRUE(Dark(image, 700, 575));
    EXPECT_TRUE(Dark(image, 900 + 5, 300 - 20) == false);
    // The start boundary: 4 px along the 3-cm line to hour 9, then down.
    int thick = 0;
    // The 3-cm line lies at y = 25 + 7 * 55 = 410, in the middle of the scanned rows. Hour 9 is at
    // x = 383, so column 300 crosses the thick part and column 600 the plain grid line.
    for (int y = 404; y <= 416; ++y) thick += Dark(image, 300, y);
    EXPECT_GE(thick, 4);
    EXPECT_LE(thick, 5);
    thick = 0;
    for (int y = 404; y <= 416; ++y) thick += Dark(image, 600, y);
    EXPECT_EQ(thick, 1) << "only the grid line beyond hour 9";
    // The square holds 25 pixels. A one-pixel grid line would darken just 5 of them, so 8 or more
    // shows the thicker boundary.
    EXPECT_GE(DarkAround(image, 383, 500, 2), 8) << "down hour 9";
    // The first dilatation point at (2, 4) = (124, 245): the alert line meets
    // the 3-cm line 3 hw 4/7 = 63.4 px left of it, 10 cm four hours later.
    const double xa = 124 - 3.0 * 37 * 4 / 7;
    // Half way between y = 410 and y = 25 is about 218, reached after 2 hours at x = 134. The
    // action line runs 4 hours to the right and passes that height at x = 282.
    EXPECT_GT(DarkAround(image, static_cast<int>(xa + 2 * 37), 218), 0) << "alert line half way";
    // Checked at y = 27 and not at 25, because the dark top line of the grid would otherwise
    // satisfy the test by itself.
    EXPECT_GT(DarkAround(image, static_cast<int>(xa + 4 * 37), 27), 0) << "alert line at 10 cm";
    EXPECT_GT(DarkAround(image, static_cast<int>(xa + 6 * 37), 218), 0) << "action line half way";
    EXPECT_GT(DarkAround(image, static_cast<int>(xa + 8 * 37), 27), 0) << "action line at 10 cm";
    EXPECT_EQ(DarkAround(image, static_cast<int>(xa + 3 * 37), 218), 0) << "nothing between them";
    EXPECT_TRUE(Reddish(image, 124, 245)) << "the red dot";

    // A panel too small keeps the image at 124 x 60: hour and row never 0.
    rig.SizeChart(40, 10);
    EXPECT_EQ(form.Image1->Picture().size(), QSize(124, 60));
    EXPECT_EQ(form.Geometry().HourWidth(), 1);
    EXPECT_EQ(form.Geometry().RowHeight(), 1);
}

TEST(PartogramChart, MarksAndThePrintButtonFollowThePoints) {
    TPartogramRig rig;
    TFrmPartogram& form = rig.Open();
    rig.SizeChart(1000, 600);
    EXPECT_FALSE(form.ButtonPrint->isEnabled()) << "no points: grid only";
    // An own copy of the empty grid, kept for comparison after later redraws have changed the
    // picture.
    const QImage blank = form.Image1->Picture().copy();

    rig.AddPoint(1, 1, 2, 4);
    form.RedrawChart();
    EXPECT_FALSE(form.ButtonPrint->isEnabled()) << "one dilatation point";
    // The same half-way spot of the alert line as in the geometry test, 60.6 + 2 * 37 = 134. The
    // blank picture is light there, so the darkness comes from the point.
    EXPECT_GT(DarkAround(form.Image1->Picture(), 134, 218), 0) << "its alert line";
    EXPECT_EQ(DarkAround(blank, 134, 218), 0);

    rig.AddPoint(1, 2, 4, 3);
    rig.AddPoint(2, 1, 1, 8);
    form.RedrawChart();
    EXPECT_FALSE(form.ButtonPrint->isEnabled()) << "one descent point";
    rig.AddPoint(2, 2, 3, 6);
    form.RedrawChart();
    // Printing needs two dilatation and two descent points; three points with a single descent
    // were not enough a step earlier.
    EXPECT_TRUE(form.ButtonPrint->isEnabled()) << "two of each";

    // Only the first birth point is drawn.
    rig.AddPoint(3, 1, 20, 2);
    rig.AddPoint(3, 2, 14, 2);
    form.RedrawChart();
    const QImage& image = form.Image1->Picture();
    // Counts strongly blue pixels in a box 15 wide and 17 high that reaches further to the right
    // than to the left. Black and red fail the blue limit, and white fails the red and green ones.
    auto blueNear = [&](int cx, int cy) {
        int n = 0;
        for (int y = cy - 8; y <= cy + 8; ++y)
            for (int x = cx - 4; x <= cx + 10; ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.blue() > 150 && c.red() < 100 && c.green() < 100;
            }
        return n;
    };
    EXPECT_GT(blueNear(20 * 37 + 50, 2 * 55 + 25), 0) << "the first birth point";
    EXPECT_EQ(blueNear(14 * 37 + 50, 2 * 55 + 25), 0) << "a second one is not drawn";
    EXPECT_GT(blueNear(1 * 37 + 50, 8 * 55 + 25), 0) << "the descent X";
}

TEST(PartogramChart, ReadOutOnTheOuterLinesAndNoMenuOutside) {
    TPartogramRig rig;
    TFrmPartogram& form = rig.Open();
    rig.SizeChart(1000, 600);
    struct {
        QPoint at;
        const char* dilatation;
        const char* station;
    } const cases[] = {{{50, 25}, "10.0", "5.0"}, {{938, 575}, "0.0", "-5.0"}, {{400, 300}, "5.0", "0.0"}};
    // Both values fall by one per row: dilatation is 10 minus the row, station 5 minus the row. y
    // = 300 is row 5 and reads 5.0 and 0.0. The outer grid lines still count as inside.
    for (const auto& c : cases) {
        // The handler is also called directly, so the read-out does not depend on the move event
        // having been delivered.
        QTest::mouseMove(form.Image1, c.at);
        form.Image1MouseMove(c.at);
        EXPECT_TRUE(form.Panel4->isVisible());
        EXPECT_EQ(form.Panel4->pos(), c.at + QPoint(15, 5));
        EXPECT_EQ(form.Label6->text(), QString::fromLatin1(c.dilatation));
        EXPECT_EQ(form.Label7->text(), QString::fromLatin1(c.station));
        EXPECT_EQ(form.Image1->PopupMenu(), form.PopupMenu1);
        EXPECT_EQ(form.Image1->cursor().shape(), Qt::CrossCursor);
    }
    // One point just beyond each side of the grid: left of 50, right of 938, above 25 and below
    // 575. Taking the popup menu away is what keeps a right click from opening it.
    for (QPoint outside : {QPoint(49, 300), QPoint(939, 300), QPoint(400, 24), QPoint(400, 576)}) {
        form.Image1MouseMove(outside);
        EXPECT_FALSE(form.Panel4->isVisible());
        EXPECT_EQ(form.Image1->PopupMenu(), nullptr);
        EXPECT_FALSE(RightClick(form, outside.x(), outside.y())) << "a right click outside opens nothing";
    }
}

TEST(PartogramWindow, PointEntryRulesAndUndo) {
    TPartogramRig rig;
    TFrmPartogram& form = rig.Open();
    rig.SizeChart(1000, 600);
    // With no points yet the three undo items are off, while a birth point can be entered.
    ASSERT_TRUE(RightClick(form, 400, 300));
    EXPECT_FALSE(form.MenuItem5->isEnabled());
    EXPECT_FALSE(form.MenuItem6->isEnabled());
    EXPECT_FALSE(form.MenuItem7->isEnabled());
    EXPECT_TRUE(form.MenuItem3->isEnabled());

    // A first dilatation point: hours 1 to 9 first, then 3 to 6 cm.
    struct {
        int x, y;
        const char* message;
    } const first[] = {
        {60, 100, "超出范围，请重新输入(1-9小时)！"},  // outside both
        {388, 300, "超出范围，请重新输入(1-9小时)！"},
        {124, 244, "超出范围，请重新输入(3-6厘米)！"},
        {124, 411, "超出范围，请重新输入(3-6厘米)！"},
    };
    for (const auto& c : first) {
        // The recorder keeps earlier messages and some texts repeat, so the count proves that this
        // entry raised a box of its own.
        const size_t before = rig.boxes.Boxes().size();
        Enter(form, form.MenuItem1, c.x, c.y);
        ASSERT_EQ(rig.boxes.Boxes().size(), before + 1) << c.x << "," << c.y;
        EXPECT_EQ(rig.LastBoxText(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(PointCount(rig.doc, 1), 0);
    // Exactly on the 6-cm line, one pixel below the refused 244: the limits themselves are
    // allowed.
    Enter(form, form.MenuItem1, 124, 245);
    ASSERT_EQ(PointCount(rig.doc, 1), 1);
    // A further dilatation point must lie at least one full hour after the previous one. 36 px is
    // refused and 37 px accepted, while y = 200, above 6 cm, is fine because the 3 to 6 cm rule
    // holds for the first point.
    Enter(form, form.MenuItem1, 124 + 36, 200);
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("超出范围，请重新输入！")) << "hw - 1 to the right";
    Enter(form, form.MenuItem1, 124 + 37, 200);
    EXPECT_EQ(PointCount(rig.doc, 1), 2) << "exactly hw to the right";

    // Descent and birth anywhere inside the grid.
    const size_t boxes = rig.boxes.Boxes().size();
    // Both lie close to opposite corners of the grid, where a first dilatation point would be
    // refused.
    Enter(form, form.MenuItem2, 52, 574);
    Enter(form, form.MenuItem3, 930, 26);
    EXPECT_EQ(rig.boxes.Boxes().size(), boxes);
    EXPECT_EQ(PointCount(rig.doc, 2), 1);
    EXPECT_EQ(PointCount(rig.doc, 3), 1);

    // The stored rows: the order within the type, texts, coordinates as the
    // shortest text of the single-precision value.
    TClientDataSet* p = rig.doc.CdsGraphPartogramPoint();
    // PointCount switched the filter off, so type 1 is selected again before the last row is read.
    form.FilterPoints(1);
    p->Last();
    EXPECT_EQ(p->FieldByName(QStringLiteral("order_id"))->AsInteger(), 2);
    EXPECT_EQ(p->FieldByName(QStringLiteral("doc_id"))->AsString(), QStringLiteral("4711"));
    EXPECT_EQ(p->FieldByName(QStringLiteral("description"))->AsString(), QStringLiteral("宫口开张"));
    // The second point was entered at (161, 200): 161 - 50 = 111 and 200 - 25 = 175. The field
    // returns a double, so it is cast back to float before the exact comparison.
    EXPECT_EQ(static_cast<float>(p->FieldByName(QStringLiteral("point_x"))->AsFloat()), 111.0f / 37.0f);
    EXPECT_EQ(static_cast<float>(p->FieldByName(QStringLiteral("point_y"))->AsFloat()), 175.0f / 55.0f);
    form.FilterPoints(3);
    EXPECT_EQ(p->FieldByName(QStringLiteral("description"))->AsString(), QStringLiteral("胎儿娩出"));
    EXPECT_TRUE(p->Filtered()) << "the selection stays";

    // The undo items follow the types; one birth point a record.
    ASSERT_TRUE(RightClick(form, 400, 300));
    EXPECT_TRUE(form.MenuItem5->isEnabled());
    EXPECT_TRUE(form.MenuItem6->isEnabled());
    EXPECT_TRUE(form.MenuItem7->isEnabled());
    EXPECT_FALSE(form.MenuItem3->isEnabled());
    form.MenuItem7->trigger();
    EXPECT_EQ(PointCount(rig.doc, 3), 0);
    ASSERT_TRUE(RightClick(form, 400, 300));
    EXPECT_FALSE(form.MenuItem7->isEnabled());
    EXPECT_TRUE(form.MenuItem3->isEnabled()) << "back after its undo";
    form.MenuItem5->trigger();
    EXPECT_EQ(PointCount(rig.doc, 1), 1) << "the last dilatation point goes";
    // The order left is 1, which shows that undo took the newer point and kept the first.
    form.FilterPoints(1);
    EXPECT_EQ(p->FieldByName(QStringLiteral("order_id"))->AsInteger(), 1);
}

TEST(PartogramWindow, FloatTextReadsBackAsTheSameValue) {
    // 18/37 and 175/55 are quotients as a click produces them. 23.999998f is the float just below
    // 24, which a text of six digits would round up to 24.
    for (float v : {2.0f, 18.0f / 37.0f, 175.0f / 55.0f, 0.1f, 23.999998f, 1e-7f}) {
        const QString text = Partogram::FloatText(v);
        EXPECT_EQ(text.toFloat(), v) << text.toStdString();
        EXPECT_LE(text.size(), 13);
    }
    EXPECT_EQ(Partogram::FloatText(2.0f), QStringLiteral("2"));
}

TEST(PartogramWindow, CellClickFillsThePanelAndConfirmWritesTheColumn) {
    TPartogramRig rig;
    rig.SetCell(2, 0, QStringLiteral("110/70"));
    rig.SetCell(5, 0, QStringLiteral("未破"));
    rig.SetCell(7, 0, QStringLiteral("1,3,"));
    TFrmPartogram& form = rig.Open();
    // One description column and 24 hours, so column c stands for hour c - 1 and field t(c - 1).
    EXPECT_EQ(form.DBGrid1->model()->columnCount(), 25);
    EXPECT_EQ(form.DBGrid1->columnWidth(5), 88);
    EXPECT_EQ(form.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);

    form.DBGrid1CellClick(0);
    EXPECT_FALSE(form.Panel1->isVisible()) << "the description column";

    // A click on the title of hour 0 acts as a cell click.
    QHeaderView* header = form.DBGrid1->horizontalHeader();
    // The pointer is placed over the title before the real click, 30 px into column 1. The panel
    // then opens at that column's left edge, x = 88, and shows hour 0.
    form.DBGrid1MouseMove(header->sectionViewportPosition(1) + 30);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 30, 5));
    ASSERT_TRUE(form.Panel1->isVisible());
    EXPECT_EQ(form.Panel1->pos(), QPoint(88, form.DBGrid1->y()));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("0"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(form.Edit2->text()).hasMatch())
        << "an empty time proposes the current time: " << form.Edit2->text().toStdString();
    EXPECT_EQ(form.Edit3->text(), QStringLiteral("110/70"));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("未破"));
    // The stored "1,3," is split into its numbers, and each is shown as the name of that
    // treatment.
    ASSERT_EQ(form.ListBox1->count(), 2);
    EXPECT_EQ(form.ListBox1->item(0)->text(), QStringLiteral("阴查"));
    EXPECT_EQ(form.ListBox1->item(1)->text(), QStringLiteral("吸氧"));
    // Kept before confirming, because the proposal comes from the clock and could not be worked
    // out again later.
    const QString proposed = form.Edit2->text();
    form.SpeedButtonConfirmClick();
    EXPECT_FALSE(form.Panel1->isVisible());
    TClientDataSet* t = rig.doc.CdsGraphPartogramTime();
    // Record numbers start at 1, while the model's rows start at 0: row 0, column 1 below is the
    // time item at hour 0.
    t->SetRecNo(7);
    EXPECT_EQ(t->FieldByName(QStringLiteral("t0"))->AsString(), QStringLiteral("1,3,")) << "unchanged back";
    t->SetRecNo(1);
    EXPECT_EQ(t->FieldByName(QStringLiteral("t0"))->AsString(), proposed) << "the proposed time is written";
    EXPECT_EQ(form.TimeModel()->Text(0, 1), proposed) << "the table shows it";

    // Treatments added in list order are written in the order of their numbers.
    form.DBGrid1MouseMove(88 * 4 + 40);
    form.DBGrid1CellClick(4);
    ASSERT_TRUE(form.Panel1->isVisible());
    EXPECT_EQ(form.Panel1->x(), 88 * 4);
    // The handler takes a 0-based index and the cell stores 1-based numbers, so 6 and 1 become 7
    // and 2. Written in ascending order they give "2,7,", and the repeated 6 adds nothing.
    form.ComboBox2Change(6);  // 剖宫产
    form.ComboBox2Change(1);  // 人工破膜
    form.ComboBox2Change(6);
    EXPECT_EQ(form.ListBox1->count(), 2) << "listed once";
    form.Edit15->setText(QStringLiteral("140"));
    form.SpeedButtonConfirmClick();
    t->SetRecNo(7);
    EXPECT_EQ(t->FieldByName(QStringLiteral("t3"))->AsString(), QStringLiteral("2,7,"));
    t->SetRecNo(4);
    EXPECT_EQ(t->FieldByName(QStringLiteral("t3"))->AsString(), QStringLiteral("140"));

    // A click while the panel is shown only hides it; clear empties it.
    form.DBGrid1CellClick(2);
    form.DBGrid1CellClick(3);
    EXPECT_FALSE(form.Panel1->isVisible());
    form.DBGrid1CellClick(3);
    ASSERT_TRUE(form.Panel1->isVisible());
    form.SpeedButtonClearClick();
    EXPECT_TRUE(form.Edit2->text().isEmpty());
    EXPECT_EQ(form.ListBox1->count(), 0);
    form.SpeedButtonCancelClick();
    EXPECT_FALSE(form.Panel1->isVisible());
}

TEST(PartogramWindow, KeyFiltersDropLettersAndStopTypedChoices) {
    TPartogramRig rig;
    TFrmPartogram& form = rig.Open();
    for (QLineEdit* e : {form.Edit3, form.Edit4, form.Edit15, form.Edit14, form.Edit16, form.Edit17, form.Edit18}) {
        e->clear();
        e->setFocus();
        // The slash sits between the point and the digit 0 in character order, so it shows whether
        // the filter accepts a loose range. Of the seven keys 1, 2, the point and 5 remain; fields
        // limited to three characters lose the 5.
        QTest::keyClicks(e, QStringLiteral("1a2/.5x"));
        EXPECT_EQ(e->text(), e->maxLength() == 3 ? QStringLiteral("12.") : QStringLiteral("12.5"))
            << e->objectName().toStdString();
        QTest::keyClick(e, Qt::Key_Backspace);
        EXPECT_EQ(e->text().size(), e->maxLength() == 3 ? 2 : 3) << "backspace goes through";
    }
    // These fields refuse digits as well as letters, so their values come from the form or from a
    // list choice and not from typing.
    for (QWidget* w : std::initializer_list<QWidget*>{form.Edit1, form.ComboBox1->lineEdit(),
                                                      form.ComboBox3->lineEdit(), form.ComboBox2->lineEdit()}) {
        QTest::keyClicks(w, QStringLiteral("7a"));
        auto* edit = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty()) << w->objectName().toStdString();
    }
    QTest::keyClicks(form.ComboBox4->lineEdit(), QStringLiteral("Dr Li"));
    EXPECT_EQ(form.ComboBox4->currentText(), QStringLiteral("Dr Li")) << "the signature is free text";
}

TEST(PartogramWindow, NewRecordGetsItsRowsAndNothingIsSentBeforeSave) {
    TPartogramRig rig;
    TFrmPartogram& form = rig.Open();
    TClientDataSet* g = rig.doc.CdsGraphPartogram();
    TClientDataSet* t = rig.doc.CdsGraphPartogramTime();
    // The rig left the three partogram datasets empty, so this row and the eight below were
    // created while the document was being bound.
    ASSERT_EQ(g->RecordCount(), 1);
    EXPECT_EQ(g->FieldByName(QStringLiteral("doc_id"))->AsString(), QStringLiteral("4711"));
    EXPECT_EQ(g->FieldByName(QStringLiteral("due_date"))->AsString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_FALSE(g->FieldByName(QStringLiteral("begin_time"))->AsString().isEmpty());
    ASSERT_EQ(t->RecordCount(), 8);
    const char* names[] = {"时间", "血压", "宫缩", "胎心", "胎膜", "羊水", "处理", "签名"};
    int r = 0;
    for (t->First(); !t->Eof(); t->Next(), ++r) {
        EXPECT_EQ(t->FieldByName(QStringLiteral("item_id"))->AsInteger(), r + 1);
        EXPECT_EQ(t->FieldByName(QStringLiteral("description"))->AsString(), QString::fromUtf8(names[r]));
    }
    EXPECT_EQ(form.TimeModel()->rowCount(), 8);
    EXPECT_TRUE(rig.offers.empty()) << "nothing sent before 保存";

    // The header line.
    EXPECT_TRUE(form.Label9->text().startsWith(QStringLiteral("档案号：4711    姓名：王芳       年龄：30   G/P：2/1   预产期：")))
        << form.Label9->text().toStdString();
    // 39+3 are the 276 days since the last menses, 39 * 7 + 3, counted to the fixed start of the
    // record and not to today.
    EXPECT_TRUE(form.Label51->text().startsWith(QStringLiteral(" 孕周：39+3   床号：7   住院号：ZY0815")))
        << form.Label51->text().toStdString();
    EXPECT_EQ(form.DateTimePicker1->x(), form.Label9->width());

    form.Edit14->setText(QStringLiteral("24"));
    form.DateTimePicker1->setDate(QDate(2026, 4, 1));
    form.DateTimePicker2->setTime(QTime(6, 15, 0));
    form.ButtonSaveClick();
    // Tables are offered in the order 27, 28, 29, and one without changes is passed over. The
    // eight new observation rows count as eight changes.
    ASSERT_EQ(rig.offers.size(), 2u) << "the points are unchanged and not offered";
    EXPECT_EQ(rig.offers[0].Table, 27);
    EXPECT_EQ(rig.offers[1].Table, 28);
    EXPECT_EQ(rig.offers[1].Changes, 8);
    EXPECT_EQ(rig.doc.PendingSaves(), 2) << "counts only the datasets offered";
    // An accepted offer merges the log at once, although its answer is still pending, so a second
    // save would not send the same rows again.
    EXPECT_EQ(g->ChangeCount(), 0) << "saved: the change log is merged";
    EXPECT_EQ(g->FieldByName(QStringLiteral("interspinal_diameter"))->AsString(), QStringLiteral("24"));
    EXPECT_EQ(g->FieldByName(QStringLiteral("due_date"))->AsString(), QStringLiteral("2026-04-01"));
    EXPECT_EQ(g->FieldByName(QStringLiteral("begin_time"))->AsString(), QStringLiteral("06:15:00"));
}

TEST(PartogramWindow, RefusedSaveStopsTheOffersAndKeepsTheChanges) {
    TPartogramRig rig;
    rig.AddPoint(1, 1, 2, 4);
    rig.AddPoint(2, 1, 1, 8);
    TFrmPartogram& form = rig.Open();
    rig.refuseTable = 27;
    // Two leftover saves are put in first. Saving starts the counter again at zero, so the refused
    // offer gives 1; without the reset it would be 3.
    rig.doc.AddPendingSave();
    rig.doc.AddPendingSave();
    form.ButtonSaveClick();
    ASSERT_EQ(rig.offers.size(), 1u);
    EXPECT_EQ(rig.doc.PendingSaves(), 1) << "reset, then the one offered";
    EXPECT_GT(rig.doc.CdsGraphPartogram()->ChangeCount(), 0);
    // The refusal of 27 ends the round before 28 and 29 are reached, and their changes stay for
    // the next attempt.
    EXPECT_EQ(rig.doc.CdsGraphPartogramTime()->ChangeCount(), 8) << "28 not offered, still changed";
    EXPECT_EQ(rig.doc.CdsGraphPartogramPoint()->ChangeCount(), 2);

    // Saved: the point dataset is left filtered on type 2 by the chart and
    // still offers its type-1 point.
    rig.refuseTable = 0;
    rig.offers.clear();
    ASSERT_TRUE(rig.doc.CdsGraphPartogramPoint()->Filtered());
    // Only the descent point passes the filter, yet the change set offered below holds both added
    // points.
    EXPECT_EQ(rig.doc.CdsGraphPartogramPoint()->RecordCount(), 1);
    form.ButtonSaveClick();
    ASSERT_EQ(rig.offers.size(), 3u);
    EXPECT_EQ(rig.offers[2].Table, 29);
    EXPECT_EQ(rig.offers[2].DeltaRows, 2) << "the change set holds every change whatever the filter";
    // The counter starts afresh here too: three offers give 3, and the 1 from the refused round is
    // not carried over.
    EXPECT_EQ(rig.doc.PendingSaves(), 3);
}

TEST(PartogramWindow, FailedPreparationOpensWithoutData) {
    TPartogramRig rig;
    // A closed table without field definitions cannot be opened again, which makes preparing the
    // record fail. The other two datasets, intact until then, must end up closed as well.
    rig.doc.CdsGraphPartogramTime()->Close();
    rig.doc.CdsGraphPartogramTime()->FieldDefs().Clear();
    TFrmPartogram& form = rig.Open();
    EXPECT_FALSE(rig.doc.CdsGraphPartogram()->Active());
    EXPECT_FALSE(rig.doc.CdsGraphPartogramPoint()->Active());
    EXPECT_EQ(form.TimeModel()->rowCount(), 0);
    EXPECT_FALSE(form.ButtonPrint->isEnabled());
    EXPECT_FALSE(form.ButtonPrintView->isEnabled());
    EXPECT_EQ(form.Image1->Picture().size(), QSize(1000, 600)) << "the grid only";
    // The menu may or may not open without data, so both outcomes are accepted; what counts is
    // that the point dataset stays closed.
    if (RightClick(form, 400, 300)) form.MenuItem1->trigger();
    EXPECT_FALSE(rig.doc.CdsGraphPartogramPoint()->Active()) << "no point without data";
    form.ButtonSaveClick();
    // Saving without open datasets makes no offer and tells the user that it failed.
    EXPECT_TRUE(rig.offers.empty());
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("保存失败！"));
}
