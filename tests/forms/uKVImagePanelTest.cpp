/*
 * Checks the image panel by painting it off screen and reading single pixels back. Each test sets
 * up a panel through its setters, grabs it into an image and compares chosen points with colours
 * worked out by hand, so sizes and sample points belong together and must be changed together. The
 * last test goes through a form instead, to show that an edited language table row moves and
 * resizes a panel. Two tests also save screenshots, which no assertion reads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>

#include "KVImagePanel.h"
#include "uBaseForm.h"
#include "uColor.h"
#include "uFormsTestFixture.h"

namespace {

// The face and the four sides all differ in colour, so a line drawn on the wrong side or in the
// wrong place fails the comparison.
const QColor kFace(255, 255, 255);
const QColor kUp(200, 0, 0);
const QColor kDown(0, 160, 0);
const QColor kLeft(0, 0, 210);
const QColor kRight(230, 200, 0);

// The fixed format has no alpha channel, so pixels compare equal to opaque colours and two grabs
// can be compared as whole images.
QImage PanelPixels(TKVImagePanel& panel) {
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The result of saving is not checked: a folder that cannot be written costs the picture, not the
// test.
void SavePanelScreenshot(TKVImagePanel& panel, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/forms");
    QDir().mkpath(folder);
    panel.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Makes the 40 by 20 panel that the sample points of the border tests rely on, with every side
// switched on in its own colour.
void BorderedPanel(TKVImagePanel& panel, int borderWidth) {
    panel.resize(40, 20);
    panel.SetColor(kFace);
    panel.SetBorderWidth(borderWidth);
    const std::pair<TKVImagePanel::TSide, QColor> sides[] = {{TKVImagePanel::UpSide, kUp},
                                                             {TKVImagePanel::DownSide, kDown},
                                                             {TKVImagePanel::LeftSide, kLeft},
                                                             {TKVImagePanel::RightSide, kRight}};
    for (const auto& [side, color] : sides) {
        panel.SetBorderColor(side, color);
        panel.SetBorderDraw(side, true);
    }
}

}  // namespace

// A form holding a panel, as the client's forms do.
class TFrmPanelForm : public TBaseForm {
public:
    // The panel gets its name and geometry before BaseFormCreate, because the table test expects
    // that call to have stored a row named PanelTitle and to apply the row's values to this
    // geometry.
    TFrmPanelForm() {
        Panel = new TKVImagePanel(this);
        Panel->setObjectName(QStringLiteral("PanelTitle"));
        Panel->setGeometry(10, 10, 200, 30);
        BaseFormCreate();
    }
    TKVImagePanel* Panel;
};

TEST(KVImagePanel, BorderLinesSitWhereASolidPenOfTheirWidthDrawsThem) {
    // The bottom line ends on row 19 and begins at 20 minus the width, so width 4 covers rows 16
    // to 19.
    const struct {
        int Width;
        int FirstRow, LastRow;  // of the bottom line; the right line likewise in columns
    } cases[] = {{1, 19, 19}, {2, 18, 19}, {4, 16, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        TKVImagePanel panel;
        BorderedPanel(panel, c.Width);
        const QImage image = PanelPixels(panel);
        // Every sample below counts in unscaled pixels, so an image of another size ends the test
        // here.
        ASSERT_EQ(image.size(), QSize(40, 20));
        // Shift is -20, and subtracting it turns a row into a column: for width 2, rows 18 and 19
        // become columns 38 and 39, with the face colour expected at row 17 and column 37.
        // Horizontal lines are sampled at column 20 and vertical ones at row 10, away from the
        // corners where two sides meet.
        const int shift = 20 - 40;  // columns of the right line: rows + 20
        for (int y = c.FirstRow; y <= c.LastRow; ++y) EXPECT_EQ(image.pixelColor(20, y), kDown) << y;
        EXPECT_EQ(image.pixelColor(20, c.FirstRow - 1), kFace);
        for (int x = c.FirstRow - shift; x <= c.LastRow - shift; ++x)
            EXPECT_EQ(image.pixelColor(x, 10), kRight) << x;
        EXPECT_EQ(image.pixelColor(c.FirstRow - shift - 1, 10), kFace);
        for (int y = 0; y < c.Width; ++y) EXPECT_EQ(image.pixelColor(20, y), kUp);
        for (int x = 0; x < c.Width; ++x) EXPECT_EQ(image.pixelColor(x, 10), kLeft);
        EXPECT_EQ(image.pixelColor(20, c.Width), kFace);
        EXPECT_EQ(image.pixelColor(20, 10), kFace);
        if (c.Width == 4) SavePanelScreenshot(panel, QStringLiteral("panel_borders_4"));
    }
}

// Shows which setting wins. The bottom line vanishes when its own flag is cleared, returns in its
// own colour under the all-borders option although the flag is still off, and vanishes again at
// width 0 despite that option.
TEST(KVImagePanel, SideFlagsOrTheAllBordersOption) {
    TKVImagePanel panel;
    BorderedPanel(panel, 1);
    panel.SetBorderDraw(TKVImagePanel::DownSide, false);
    EXPECT_EQ(PanelPixels(panel).pixelColor(20, 19), kFace);
    panel.SetAllBorders(true);  // the print module's panel: every side
    EXPECT_EQ(PanelPixels(panel).pixelColor(20, 19), kDown);
    panel.SetBorderWidth(0);
    EXPECT_EQ(PanelPixels(panel).pixelColor(20, 19), kFace);
}

TEST(KVImagePanel, GradientRowsFollowTheirFactors) {
    const QColor start(10, 20, 30);
    const QColor end(250, 200, 100);
    // Mixes each channel separately and rounds down. With d = 2/7, red is (10 * 5 + 250 * 2) / 7 =
    // 78.57, giving 78, and green is 71.43, giving 71.
    auto mixed = [&](double d) {
        return QColor(static_cast<int>(std::floor(start.red() * (1 - d) + end.red() * d)),
                      static_cast<int>(std::floor(start.green() * (1 - d) + end.green() * d)),
                      static_cast<int>(std::floor(start.blue() * (1 - d) + end.blue() * d)));
    };
    // In type 1 the factor climbs by 2/rows to the middle, jumps close to 1 and falls back to 0.5.
    // Seven rows have a middle row at exactly 1.0; eight rows have none and peak at 3/16 + 0.75 =
    // 0.9375. Type 0 climbs by 1/rows, so the last of seven rows stops at 6/7, short of the end
    // colour.
    const struct {
        int Type;
        std::vector<double> Factors;  // one a row, top to bottom
    } cases[] = {
        // To the middle (end colour on the odd middle row) and half-way back.
        {1, {0.0, 2.0 / 7, 4.0 / 7, 1.0, 2.0 / 14 + 0.75, 1.0 / 14 + 0.75, 0.5}},
        {1, {0.0, 2.0 / 8, 4.0 / 8, 6.0 / 8, 3.0 / 16 + 0.75, 2.0 / 16 + 0.75, 3.0 / 16 + 0.5, 0.5}},
        {0, {0.0, 1.0 / 7, 2.0 / 7, 3.0 / 7, 4.0 / 7, 5.0 / 7, 6.0 / 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << ", rows " << c.Factors.size());
        TKVImagePanel panel;
        // One pixel row for each factor, so the index into the factors is also the y coordinate.
        panel.resize(30, static_cast<int>(c.Factors.size()));
        panel.SetFillPanelMode(TKVImagePanel::GradientMode);
        panel.SetGradientType(c.Type);
        panel.SetGradientStartColor(start);
        panel.SetGradientEndColor(end);
        const QImage image = PanelPixels(panel);
        for (size_t r = 0; r < c.Factors.size(); ++r) {
            // Both ends of the row are read, since the colour may change only from top to bottom.
            EXPECT_EQ(image.pixelColor(0, static_cast<int>(r)), mixed(c.Factors[r])) << r;
            EXPECT_EQ(image.pixelColor(29, static_cast<int>(r)), mixed(c.Factors[r])) << r;
        }
    }
}

TEST(KVImagePanel, APictureIsHeldAsABitmapOfItsSize) {
    QImage png(13, 7, QImage::Format_ARGB32);
    png.fill(QColor(10, 200, 30, 255));
    const QString file = QDir(FormsTestFolder()).filePath(QStringLiteral("plate.png"));
    ASSERT_TRUE(png.save(file, "PNG"));
    TKVImagePanel panel;
    // The picture arrives from a PNG with an alpha format and must come out as RGB32; a null image
    // afterwards clears it.
    panel.SetPicture(QImage(file));
    EXPECT_EQ(panel.Picture().size(), QSize(13, 7));
    EXPECT_EQ(panel.Picture().format(), QImage::Format_RGB32);
    panel.SetPicture(QImage());
    EXPECT_TRUE(panel.Picture().isNull());
}

TEST(KVImagePanel, PictureModeWithoutAPictureLooksLikeNormalMode) {
    TKVImagePanel normal;
    normal.resize(30, 12);
    normal.SetColor(QColor(12, 34, 56));
    normal.SetCaption(QStringLiteral("床位"));
    TKVImagePanel picture;
    picture.resize(30, 12);
    picture.SetColor(QColor(12, 34, 56));
    picture.SetCaption(QStringLiteral("床位"));
    picture.SetFillPanelMode(TKVImagePanel::PictureMode);
    EXPECT_EQ(PanelPixels(normal), PanelPixels(picture));
}

TEST(KVImagePanel, PicturesTiledStretchedOrPlain) {
    // Columns 0 and 1 are red, 2 and 3 blue, so the column within the tile decides the expected
    // colour.
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Qt::red);
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x) tile.setPixelColor(x, y, Qt::blue);
    TKVImagePanel panel;
    panel.resize(10, 6);
    panel.SetColor(Qt::white);
    panel.SetFillPanelMode(TKVImagePanel::PictureMode);
    panel.SetPicture(tile);

    // Tiles repeat every four pixels: column 6 is tile column 2, blue, while 8 and 9 are tile
    // columns 0 and 1, red. Row 5 lies in the second row of tiles.
    panel.SetDrawStyle(TKVImagePanel::Tile);
    QImage image = PanelPixels(panel);
    EXPECT_EQ(image.pixelColor(4, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(6, 0), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(8, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(9, 5), QColor(Qt::red));

    // Ten pixels for four columns make each 2.5 wide, so red ends and blue begins at column 5.
    panel.SetDrawStyle(TKVImagePanel::Stretch);
    image = PanelPixels(panel);
    EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(4, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(9, 5), QColor(Qt::blue));

    // Drawn once at its own size in the top left corner, so column 5 shows the panel's colour.
    panel.SetDrawStyle(TKVImagePanel::Normal);
    image = PanelPixels(panel);
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 0), QColor(Qt::white));
}

TEST(KVImagePanel, TransparentShowsTheParentsBackground) {
    QWidget parent;
    parent.resize(60, 40);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(90, 120, 150));
    parent.setPalette(palette);
    auto* panel = new TKVImagePanel(&parent);
    panel->setGeometry(10, 10, 30, 20);
    // Black would show at the sampled centre if the panel still painted its own colour.
    panel->SetColor(Qt::black);
    panel->SetTransparent(true);
    EXPECT_EQ(PanelPixels(*panel).pixelColor(15, 10), QColor(90, 120, 150));
}

// The lowest byte is red and the third is blue, so 0xE9DDCF becomes CF, DD, E9. A value with the
// top bit set is not read that way: its bytes would give red 1, but black is expected.
TEST(KVImagePanel, ColoursOfTheSettingsFiles) {
    EXPECT_EQ(ColorFromTColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromTColor(0xE9DDCF), QColor(0xCF, 0xDD, 0xE9));
    EXPECT_EQ(ColorFromTColor(static_cast<int>(0x80000001u)), QColor(Qt::black));
}

TEST(KVImagePanel, AGradientTitleBarAsTheFormsShowIt) {
    TKVImagePanel panel;
    panel.resize(480, 40);
    panel.SetFillPanelMode(TKVImagePanel::GradientMode);
    panel.SetGradientType(1);
    panel.SetGradientStartColor(QColor(0x3A, 0x6E, 0xA5));
    panel.SetGradientEndColor(QColor(0xC8, 0xDC, 0xF0));
    panel.SetCaption(QStringLiteral("中央胎儿监护系统"));
    panel.SetBorderWidth(1);
    panel.SetBorderColor(TKVImagePanel::DownSide, QColor(0x20, 0x40, 0x60));
    panel.SetBorderDraw(TKVImagePanel::DownSide, true);
    SavePanelScreenshot(panel, QStringLiteral("panel_gradient_title"));
    const QImage image = PanelPixels(panel);
    EXPECT_EQ(image.pixelColor(0, 39), QColor(0x20, 0x40, 0x60));
    // The caption is drawn about the centre.
    bool captionInk = false;
    // Searches the 120 by 20 pixels around the centre (240, 20). Both gradient colours have a
    // lightness above 100, so a value below 60 can come only from the caption.
    for (int x = 180; x < 300 && !captionInk; ++x)
        for (int y = 10; y < 30 && !captionInk; ++y) captionInk = image.pixelColor(x, y).lightness() < 60;
    EXPECT_TRUE(captionInk);
}

using KVImagePanelForm = TFormsTest;

// The row's numbers are added to the form's own geometry: left 10 + 5 = 15, width 200 + 40 = 240,
// height 30 - 10 = 20. The top is not edited and stays 10. The first form exists only to get its
// row written.
TEST_F(KVImagePanelForm, TheLanguageTableSetsPositionAndSize) {
    { TFrmPanelForm first; }
    auto file = ReadTableFile();
    ASSERT_TRUE(LocateRow(*file, QStringLiteral("TFrmPanelForm"), QStringLiteral("PanelTitle")));
    file->Edit();
    file->FieldByName("ctl_left")->SetAsInteger(5);
    file->FieldByName("ctl_width")->SetAsInteger(40);
    file->FieldByName("ctl_height")->SetAsInteger(-10);
    file->Post();
    // Folds the edit into the rows, so the saved file carries no change log.
    file->MergeChangeLog();
    file->SaveToFile(FormsTestTableFile());
    // The process table still holds the old row in memory, so it must read the file again before
    // the second form is built.
    TLanguageTable::GetInstance()->Reload();
    TFrmPanelForm second;
    EXPECT_EQ(second.Panel->geometry(), QRect(15, 10, 240, 20));
}
