// The page text and picture helpers: the patient header cell by cell, the
// comment's two lines, a picture stretched into its box and the mark arrow.

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "uCodePage.h"
#include "uDialogTestSupport.h"
#include "uPageCanvas.h"
#include "uPatientHeader.h"
#include "uPictureFile.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

// The page texts are held in the ANSI code page, so expected texts are converted before they are
// compared byte by byte.
std::string Gbk(const char* utf8) { return CodePage::Utf8ToAnsi(utf8); }

struct TCell {
    int row;
    int column;  // -1: the left edge (a comment line)
    std::string text;
    bool operator==(const TCell& o) const { return row == o.row && column == o.column && text == o.text; }
};

// Lets gtest print a failing cell readably: the code-page bytes go back to UTF-8. It sits in the
// namespace of TCell, where the lookup by argument finds it.
std::ostream& operator<<(std::ostream& out, const TCell& c) {
    return out << "{" << c.row << "," << c.column << ",\"" << CodePage::AnsiToUtf8(c.text) << "\"}";
}

// The header as a page lays it out: cells 0..10 until a cell beyond the
// first row finds nothing.
std::vector<TCell> Header(int columns) {
    std::vector<TCell> cells;
    // Both are carried from call to call: the helper moves item on past fields it skips and sets
    // the row, so the calls must run in order from cell 0.
    int item = 0, row = 0;
    std::string text;
    for (int i = 0; i <= 10; ++i) {
        const bool found = columns == 3 ? GetPatientLine3(i, item, row, text) : GetPatientLine4(i, item, row, text);
        // An item of 9 or more after the call is a comment line, which starts at the left edge
        // whatever i is; the other cells take their column from i, so with three columns i = 4 is
        // column 1.
        if (found) cells.push_back({row, item < 9 ? i % columns : -1, text});
        // A miss within the first row is passed over, since the date in its last cell may still
        // come; from there on a miss means nothing is left.
        if (!found && i >= columns - 1) break;
    }
    return cells;
}

// Only the number, the name and the date are filled; each case adds the fields it is about.
TPrintPatientInfo Patient() {
    TPrintPatientInfo p{};
    std::strcpy(p.docNo, "D1");
    p.checkNo = 2;
    std::strcpy(p.name, Gbk("李娜").c_str());
    std::strcpy(p.startDate, "2024-3-7");
    return p;
}

}  // namespace

TEST(PageHelpers, PatientHeaderCells) {
    const std::string date = Gbk("监护时间：2024-3-7");
    // The check number follows the document number in brackets.
    const std::string doc = Gbk("档 案 号：D1(2)"), name = Gbk("姓    名：李娜");
    struct Case {
        const char* what;
        std::function<void(TPrintPatientInfo&)> fill;
        std::string comment1, comment2;
        bool printSpace;
        int columns;
        std::vector<TCell> expected;
    };
    // An age of three blanks counts as empty unless blank fields are printed. With four columns
    // the age comes before the date in row 1, and a single blank holds its place when it is
    // missing. The ten blanks before the second comment line match the ten bytes of the label
    // above it.
    const Case cases[] = {
        {"document number and name only", [](TPrintPatientInfo& p) { std::strcpy(p.age, "   "); }, "", "", false, 3,
         {{1, 0, doc}, {1, 1, name}, {1, 2, date}}},
        {"only the comment", [](TPrintPatientInfo&) {}, Gbk("备注一"), Gbk("备注二"), false, 3,
         {{1, 0, doc}, {1, 1, name}, {1, 2, date}, {2, -1, Gbk("备    注：备注一")},
          {3, -1, std::string(10, ' ') + Gbk("备注二")}}},
        {"every field, three columns",
         [](TPrintPatientInfo& p) {
             std::strcpy(p.age, "28"), std::strcpy(p.weeks, "39"), std::strcpy(p.gp, "1/0");
             std::strcpy(p.outpatientNo, "M1"), std::strcpy(p.inpatientNo, "Z2"), std::strcpy(p.bedNo, "12");
         },
         Gbk("c1"), Gbk("c2"), false, 3,
         {{1, 0, doc}, {1, 1, name}, {1, 2, date}, {2, 0, Gbk("年    龄：28 岁")}, {2, 1, Gbk("孕    周：39")},
          {2, 2, Gbk("G  /  P ：1/0")}, {3, 0, Gbk("门 诊 号：M1")}, {3, 1, Gbk("住 院 号：Z2")},
          {3, 2, Gbk("床    号：12")}, {4, -1, Gbk("备    注：c1")}, {5, -1, std::string(10, ' ') + Gbk("c2")}}},
        {"every field, four columns",
         [](TPrintPatientInfo& p) {
             std::strcpy(p.age, "28"), std::strcpy(p.weeks, "39"), std::strcpy(p.gp, "1/0");
             std::strcpy(p.outpatientNo, "M1"), std::strcpy(p.inpatientNo, "Z2"), std::strcpy(p.bedNo, "12");
         },
         Gbk("c1"), Gbk("c2"), false, 4,
         {{1, 0, doc}, {1, 1, name}, {1, 2, Gbk("年    龄：28 岁")}, {1, 3, date}, {2, 0, Gbk("孕    周：39")},
          {2, 1, Gbk("G  /  P ：1/0")}, {2, 2, Gbk("门 诊 号：M1")}, {2, 3, Gbk("住 院 号：Z2")},
          {3, 0, Gbk("床    号：12")}, {4, -1, Gbk("备    注：c1")}, {5, -1, std::string(10, ' ') + Gbk("c2")}}},
        {"four columns without age to bed number: a blank cell", [](TPrintPatientInfo&) {}, Gbk("c1"), "", false, 4,
         {{1, 0, doc}, {1, 1, name}, {1, 2, " "}, {1, 3, date}, {2, -1, Gbk("备    注：c1")}}},
        {"blank fields printed", [](TPrintPatientInfo& p) { std::strcpy(p.weeks, "39"); }, "", "", true, 3,
         {{1, 0, doc}, {1, 1, name}, {1, 2, date}, {2, 0, Gbk("年    龄：   岁")}, {2, 1, Gbk("孕    周：39")},
          {2, 2, Gbk("G  /  P ：")}, {3, 0, Gbk("门 诊 号：")}, {3, 1, Gbk("住 院 号：")}, {3, 2, Gbk("床    号：")},
          {4, -1, Gbk("备    注：")}, {5, -1, std::string(10, ' ')}}},
    };
    for (const Case& c : cases) {
        TPrintPatientInfo p = Patient();
        c.fill(p);
        TakeJobRecords(TPrintOptions{}, p);
        // Set directly, after the record has gone in, so the case and not the wrapping decides
        // where the comment splits.
        PrintJob().commentLine1 = c.comment1;
        PrintJob().commentLine2 = c.comment2;
        PrintSettings().PrintSpace = c.printSpace;
        EXPECT_EQ(Header(c.columns), c.expected) << c.what;
    }
    // The settings are shared by the whole program, so the last case's value must not reach other
    // tests.
    PrintSettings().PrintSpace = false;
    // The date cell whatever the item: row 1, the item left alone.
    int item = 7, row = 4;
    std::string text;
    EXPECT_TRUE(GetPatientLine3(2, item, row, text));
    EXPECT_EQ(text, date);
    EXPECT_EQ(item, 7);
    EXPECT_EQ(row, 1);
}

TEST(PageHelpers, CommentsWrapAtTheirWidth) {
    std::string l1, l2;
    WrapTextTwoLines("alpha beta gamma delta epsilon zeta eta theta iota kappa", 120, l1, l2);
    EXPECT_EQ(l1.back(), ' ') << "Latin text breaks at a blank: " << l1;
    EXPECT_FALSE(l2.empty());
    // The text has 56 characters, so a sum below 55 means that some of it fitted on neither line.
    EXPECT_LT(l1.size() + l2.size(), 55u) << "the third line is dropped";
    // Both strings still hold text from the call before, so this also shows that they are emptied.
    WrapTextTwoLines("", 450, l1, l2);
    EXPECT_TRUE(l1.empty() && l2.empty());
}

TEST(PageHelpers, PicturesAreStretchedAndMarksAreInvertedVs) {
    QTemporaryDir dir;
    // Red on the left half and blue on the right, so the place where the colours meet shows how
    // far the picture was stretched.
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
    ASSERT_TRUE(picture.save(dir.filePath("Korvan.BMP"), "BMP"));
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        TPageCanvas canvas(painter, 100, 100, false);
        // 10 x 10 pixels into a box of 40 x 20: four times as wide and twice as high. A file that
        // does not exist gives false.
        EXPECT_TRUE(DrawPictureFile(canvas, 0, 0, 40, 20, dir.filePath("Korvan.BMP").toStdString()));
        EXPECT_FALSE(DrawPictureFile(canvas, 0, 0, 40, 20, dir.filePath("none.bmp").toStdString()));
        canvas.SetPenColor(Qt::black);
        // The fractions show when the cut to whole pixels happens: 10.9 - 3.5 = 7.4 gives 7 and
        // 10.9 + 3.5 = 14.4 gives 14, whereas cutting 10.9 first would give 6 and 13. The tip at y
        // = 20 lies just below the picture.
        DrawMarkArrow(canvas, 10.9f, 20.9f, 3.5f);
    }
    // The square stretched twice as wide: its left half covers 20 pixels.
    EXPECT_EQ(QColor(image.pixel(19, 10)), QColor(Qt::red));
    // Five red source pixels at four each fill columns 0 to 19, so blue starts at 20.
    EXPECT_EQ(QColor(image.pixel(20, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(39, 19)), QColor(Qt::blue));
    // The first column outside the box must still be the white background.
    EXPECT_EQ(QColor(image.pixel(40, 10)), QColor(Qt::white));
    // From (10, 20) to (7, 24) and to (14, 24), the end pixels left out.
    for (const QPoint p : {QPoint(11, 21), QPoint(12, 22), QPoint(13, 23)})
        EXPECT_EQ(qGray(image.pixel(p)), 0) << p.x() << "," << p.y();
    EXPECT_EQ(qGray(image.pixel(14, 24)), 255);
    EXPECT_EQ(qGray(image.pixel(7, 24)), 255);
    // This leg goes three pixels across and four down, so the column it has at row 23 depends on
    // the line drawing. The test asks only for exactly one black pixel there.
    int left = 0;
    for (int x = 7; x < 10; ++x) left += qGray(image.pixel(x, 23)) == 0;
    EXPECT_EQ(left, 1);
}
