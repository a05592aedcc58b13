/*
 * Checks how a form and the language table file work together, using a sample form with known
 * controls. Creating the form writes a row for each text it was designed with; edited rows are
 * then applied as new texts and as offsets to position, size and font, in a child program or after
 * the table singleton is reloaded. Further tests cover message boxes, messages posted between
 * threads, tabs drawn from bitmaps and the notice shown when the allocator fails. The table file,
 * the singleton, the images folder and the address-space limit are shared by the process, so tests
 * that change the last two put them back.
 */
#include <sys/resource.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <thread>

#include "uFormsTestFixture.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uSampleForm.h"

namespace {

const QString kSample = QStringLiteral("TFrmSampleForm");

// The new contents of one row. The numbers are offsets added to the designed geometry and font
// size, not final values, so 0 leaves a property as designed.
struct TRowEdit {
    const char* Control;
    QString Text;
    QString Hint;
    int Left, Top, Width, Height, Font;
};

// Changes rows of the table file as the language editor would.
void EditRows(TClientDataSet& data, const std::vector<TRowEdit>& edits) {
    for (const TRowEdit& e : edits) {
        // A row is found by language, form and control together, because a control name alone can
        // occur on several forms. A failed ASSERT leaves this helper but not the test that called
        // it.
        ASSERT_TRUE(data.Locate("sys_language;frm_name;ctl_name", QVariantList{1, kSample, e.Control}))
            << e.Control;
        data.Edit();
        data.FieldByName("ctl_text")->SetAsString(e.Text);
        data.FieldByName("ctl_hint")->SetAsString(e.Hint);
        data.FieldByName("ctl_left")->SetAsInteger(e.Left);
        data.FieldByName("ctl_top")->SetAsInteger(e.Top);
        data.FieldByName("ctl_width")->SetAsInteger(e.Width);
        data.FieldByName("ctl_height")->SetAsInteger(e.Height);
        data.FieldByName("ctl_font")->SetAsInteger(e.Font);
        data.Post();
    }
    // Folds the edits into the data and empties the change log, so the file is saved with the
    // edited rows as its plain contents.
    data.MergeChangeLog();
}

}  // namespace

using BaseForm = TFormsTest;

TEST_F(BaseForm, FirstCreationRecordsTheDesignedTextsAndSavesTheFile) {
    TFrmSampleForm form;
    EXPECT_EQ(form.FormClassName(), kSample);
    ASSERT_TRUE(QFile::exists(FormsTestTableFile()));
    EXPECT_TRUE(IsBinaryPacket(FormsTestTableFile()));
    auto file = ReadTableFile();

    // HintSet tells a null hint from an empty one, which AsString alone cannot do since both read
    // as an empty string. Controls have a hint field even when it is empty; captions, grid columns
    // and actions leave it null.
    struct TExpected {
        const char* Control;
        QString Text;
        bool HintSet;
        QString Hint;
    };
    const TExpected expected[] = {
        {"TFrmSampleForm", "示例窗口", false, ""},  // the caption
        {"LabelName", "姓名", true, "病人姓名"},
        {"ButtonOk", "确定", true, "保存并关闭"},
        {"CheckBoxAlarm", "报警", true, ""},
        {"GroupBoxBed", "床位", true, ""},
        {"RadioButtonA", "A床", true, ""},  // inside the group box
        {"EditName", "", true, ""},
        {"TabSheetMonitor", "监护", true, ""},
        {"TabSheetSettings", "设置", true, ""},
        {"GridRecords", "GridRecords", true, ""},  // inside a tab page
        {"GridRecords_0", "床号", false, ""},
        {"GridRecords_2", "开始时间", false, ""},
        {"ActionPrint", "打印", false, ""},  // no control: no hint
    };
    for (const TExpected& e : expected) {
        SCOPED_TRACE(e.Control);
        // Checks for exactly one row first, since LocateRow would also succeed on a duplicate.
        ASSERT_EQ(CountRows(*file, kSample, e.Control), 1);
        ASSERT_TRUE(LocateRow(*file, kSample, e.Control));
        EXPECT_EQ(file->FieldByName("ctl_text")->AsString(), e.Text);
        EXPECT_EQ(!file->FieldByName("ctl_hint")->IsNull(), e.HintSet);
        EXPECT_EQ(file->FieldByName("ctl_hint")->AsString(), e.Hint);
        for (const char* offset : {"ctl_left", "ctl_top", "ctl_width", "ctl_height", "ctl_font"})
            EXPECT_EQ(file->FieldByName(offset)->AsInteger(), 0) << offset;
    }
    // Unnamed components and Qt's inner parts get no row.
    for (file->First(); !file->Eof(); file->Next()) {
        const QString key = file->FieldByName("ctl_name")->AsString();
        EXPECT_FALSE(key.isEmpty());
        EXPECT_FALSE(key.startsWith("qt_")) << key.toStdString();
    }
    // The form shows what it was designed with.
    EXPECT_EQ(form.windowTitle(), "示例窗口");
    EXPECT_EQ(form.LabelName->text(), "姓名");
    EXPECT_EQ(form.LabelName->geometry(), QRect(10, 10, 80, 22));
    EXPECT_NE(form.LabelName->font().family(), "Times New Roman");
    EXPECT_EQ(form.DateEditBirth->text(), "1990-05-17");
}

// Runs the restart test once for each stream format, to show that the table can be read from
// either.
class BaseFormRestart : public TFormsTest, public ::testing::WithParamInterface<TDataPacketFormat> {};

TEST_P(BaseFormRestart, ANewProgramStartShowsTheEditedRows) {
    { TFrmSampleForm first; }
    auto file = ReadTableFile();
    EditRows(*file, {
                        {"LabelName", "Name", "Patient name", 5, 0, 20, 0, 2},
                        {"ButtonOk", "OK", "Save and close", 0, -3, 0, 4, 0},
                        {"GroupBoxBed", "Bed", "", 0, 0, 0, 0, 1},
                        {"TabSheetArchive", "Archive", "", 0, 0, 0, 0, 0},
                        {"GridRecords_1", "Name", "", 0, 0, 15, 0, 2},
                        {"ActionPrint", "Print", "Print the record", 0, 0, 0, 0, 0},
                        {"TFrmSampleForm", "Sample", "", 0, 0, 0, 0, 0},
                    });
    file->SaveToFile(FormsTestTableFile(), GetParam());

    // A new key makes the child save: whatever it read, it writes the binary form.
    const auto shown = DescribeSampleFormInChild(FormsTestTableFile(), "ChildKey");
    ASSERT_FALSE(shown.isEmpty()) << "the child program failed";
    EXPECT_EQ(shown["Form"], "Sample");
    // The fields are text, hint, geometry and font. The designed 10,10,80,22 plus the offsets
    // 5,0,20,0 gives 15,10,100,22, and font size 10 plus 2 gives 12.
    EXPECT_EQ(shown["LabelName"], "Name|Patient name|15,10,100,22|12|Times New Roman");
    // Offsets may be negative: the top moves up by 3 to 332, while the height grows by 4 to 34.
    EXPECT_EQ(shown["ButtonOk"], "OK|Save and close|10,332,90,34|10|Times New Roman");
    EXPECT_EQ(shown["GroupBoxBed"], "Bed||270,70,220,60|11|Times New Roman");
    // A row that holds the designed values changes nothing but the font name.
    EXPECT_EQ(shown["CheckBoxAlarm"], "报警||270,10,90,22|10|Times New Roman");
    // Inside the group box the font follows the group's size.
    EXPECT_EQ(shown["RadioButtonA"], "A床||10,25,80,22|11|Times New Roman");
    EXPECT_EQ(shown["TabSheetArchive"], "Archive");
    EXPECT_EQ(shown["TabSheetMonitor"], "监护");
    // The width offset 15 makes the column 115 wide, and a font offset gives it a font of its own.
    // GridRecords_0 has no font offset and stays with the font of the grid.
    EXPECT_EQ(shown["GridRecords_1"], "Name|115|own font");
    EXPECT_EQ(shown["GridRecords_0"], "床号|60|grid font");
    EXPECT_EQ(shown["ActionPrint"], "Print|Print the record");
    // Components without a row in a kind that has no text stay as they are.
    EXPECT_EQ(shown["LabelUnnamed"].section('|', 0, 2), "无名||10,40,80,22");

    // For the XML run this also proves that the child wrote the file, as it was XML when the child
    // started.
    EXPECT_TRUE(IsBinaryPacket(FormsTestTableFile()));
    auto after = ReadTableFile();
    ASSERT_TRUE(LocateRow(*after, kSample, "ChildKey"));
    ASSERT_TRUE(LocateRow(*after, kSample, "LabelName"));
    // The child's save must carry the edited offset through unchanged. Writing back the final
    // width of 100 would make the label grow again at each start.
    EXPECT_EQ(after->FieldByName("ctl_width")->AsInteger(), 20);
}

INSTANTIATE_TEST_SUITE_P(BothStreamForms, BaseFormRestart, ::testing::Values(dfBinary, dfXML),
                         [](const auto& info) { return info.param == dfBinary ? "Binary" : "Xml"; });

TEST_F(BaseForm, MessageBoxesGoThroughTheServiceWithTranslatedCaptions) {
    TMessageBoxRecorder boxes;
    TFrmSampleForm form;
    form.ShowError("保存失败");
    form.ShowInfo("已保存");
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Caption, "错误");
    EXPECT_EQ(shown[0].Text, "保存失败");
    EXPECT_EQ(shown[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].Buttons, QMessageBox::Ok);
    EXPECT_FALSE(shown[0].HasOwner);
    EXPECT_EQ(shown[1].Caption, "提示");
    EXPECT_EQ(shown[1].Icon, QMessageBox::Warning);

    // The captions are rows of the form like any message text.
    auto file = ReadTableFile();
    // The caption of ShowError is stored under the key Prompt, in the rows of this form.
    EditRows(*file, {{"Prompt", "Error", "", 0, 0, 0, 0, 0}});
    file->SaveToFile(FormsTestTableFile());
    // The form already exists here, so the test also shows that a caption is looked up when the
    // box is shown and not kept from the form's creation.
    TLanguageTable::GetInstance()->Reload();
    form.ShowError("x");
    EXPECT_EQ(boxes.Boxes().back().Caption, "Error");
}

TEST_F(BaseForm, TheStandardBoxServiceDoesNotWaitWithoutAScreen) {
    TMessageBoxService standard;
    EXPECT_EQ(standard.Show(nullptr, "提示", "无屏幕", QMessageBox::Question,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    // With NoButton as the default there is no answer to fall back on, and the service returns Ok
    // from the offered buttons.
    EXPECT_EQ(standard.Show(nullptr, "提示", "无屏幕", QMessageBox::Warning,
                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton),
              QMessageBox::Ok);
}

TEST_F(BaseForm, AMessagePostedFromAWorkerReachesTheFormOnTheGuiThread) {
    TFrmSampleForm form;
    // The handle is taken on the GUI thread and copied into the worker, which therefore posts
    // without touching the form object.
    const TWindowHandle handle = form.Handle();
    std::thread worker([handle] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(PostMessage(handle, WM_BED_NEW_DATA, static_cast<WPARAM>(i), 7));
    });
    // Joining before any event is processed means that all 50 posts must succeed while nobody
    // receives them. A post that waited for the form would hang here.
    worker.join();
    QElapsedTimer timer;
    // The time limit turns a lost message into a failed size check instead of an endless loop.
    timer.start();
    while (form.m_Received.size() < 50 && timer.elapsed() < 10000) QCoreApplication::processEvents();
    ASSERT_EQ(form.m_Received.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // The index doubles as the expected WParam, so this checks that messages arrive in the
        // order they were posted.
        EXPECT_EQ(form.m_Received[i].Message.WParam, static_cast<WPARAM>(i));
        EXPECT_EQ(form.m_Received[i].Message.LParam, 7);
        EXPECT_EQ(form.m_Received[i].Thread, QCoreApplication::instance()->thread());
    }
    // Unlike a post, a send runs the handler at once and hands back its result.
    EXPECT_EQ(SendMessage(&form, WM_BED_NEW_DATA, 99, 0), 1);
}

namespace {

// The tab bar as it is on the screen.
QImage GrabTabBar(QTabWidget* tabs) {
    // Both images to be compared use RGB32, so differences in alpha or pixel format cannot count
    // as differences in drawing.
    return tabs->tabBar()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The bounds are inclusive because QRect::bottom() and right() name the last row and column
// inside: a height of 26 from 0 ends at 25. The region must lie within both images.
bool RegionDiffers(const QImage& a, const QImage& b, const QRect& region) {
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return true;
    return false;
}

}  // namespace

TEST_F(BaseForm, TabsAreDrawnWithTheBitmapsAndShowThePageCaptions) {
    TFrmSampleForm form;
    form.show();
    QTabWidget* tabs = form.PageControlMain;
    QTabBar* bar = tabs->tabBar();
    const QImage withCaptions = GrabTabBar(tabs);

    // The same bar with the captions removed, tab sizes kept.
    const QStringList captions{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)};
    // The rectangles are taken while the captions are still there, since a tab without text would
    // be laid out narrower and the two images would no longer line up.
    std::vector<QRect> rects;
    for (int i = 0; i < 3; ++i) rects.push_back(bar->tabRect(i));
    bar->setUsesScrollButtons(false);
    for (int i = 0; i < 3; ++i) tabs->setTabText(i, QString());
    // Draws the tabs straight into a blank image at the saved positions, with the first one active
    // as on the shown form. Whatever then differs from the earlier grab within a tab is its
    // caption.
    const QImage withoutCaptions = [&] {
        QImage image(withCaptions.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(form.DrawTab(painter, tabs, i, rects[i], i == 0));
        return image;
    }();
    // Puts the captions back so that the screenshot saved below shows the form complete.
    for (int i = 0; i < 3; ++i) tabs->setTabText(i, captions[i]);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(rects[i].isEmpty());
        EXPECT_TRUE(RegionDiffers(withCaptions, withoutCaptions, rects[i])) << "caption drawn";
        // Left of the caption the tab shows its bitmap: blue for the active
        // tab, grey for the others.
        const QColor c = withCaptions.pixelColor(rects[i].left() + 3, rects[i].center().y());
        if (i == 0)
            EXPECT_GT(c.blue() - c.red(), 15) << c.name().toStdString();
        else
            EXPECT_LT(std::abs(c.blue() - c.red()), 15) << c.name().toStdString();
        EXPECT_EQ(withCaptions.pixelColor(rects[i].left() + 3, rects[i].center().y()),
                  withoutCaptions.pixelColor(rects[i].left() + 3, rects[i].center().y()));
    }

    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/forms");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(form.grab().save(folder + "/TFrmSampleForm.png"));
}

TEST_F(BaseForm, ATabIndexCountsOnlyVisibleTabs) {
    TFrmSampleForm form;
    QTabWidget* tabs = form.PageControlMain;
    const QRect rect(0, 0, 90, 26);
    auto draw = [&](int index) {
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        form.DrawTab(painter, tabs, index, rect, false);
        return image;
    };
    const QImage archive = draw(1);
    const QImage settings = draw(2);
    // Hiding page 1 shifts the numbering: index 1 now means the settings page, which was index 2,
    // and index 2 is past the end and yields null.
    tabs->setTabVisible(1, false);
    EXPECT_EQ(TBaseForm::TabPageAt(tabs, 1), form.TabSheetSettings);
    EXPECT_EQ(TBaseForm::TabPageAt(tabs, 2), nullptr);
    EXPECT_EQ(draw(1), settings);
    EXPECT_NE(draw(1), archive);
}

TEST_F(BaseForm, WithoutTabBitmapsTheTabsKeepTheStandardLook) {
    QTemporaryDir empty;
    // The folder is a static setting that other forms use too, so it is saved here and put back
    // below. The checks in between are EXPECTs, which do not leave the test before that happens.
    const QString images = TBaseForm::ImagesFolder();
    TBaseForm::SetImagesFolder(empty.path());
    TFrmSampleForm form;
    form.show();
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_FALSE(form.DrawTab(painter, form.PageControlMain, 0, QRect(0, 0, 10, 10), true));
    painter.end();
    const QImage bar = GrabTabBar(form.PageControlMain);
    TBaseForm::SetImagesFolder(images);
    EXPECT_FALSE(bar.isNull());
}

TEST(FormImages, TheBuildCopiesTheTabBitmapsBesideTheProgram) {
    const QDir images(QCoreApplication::applicationDirPath() + "/Images");
    EXPECT_FALSE(QImage(images.filePath("tab_a.bmp")).isNull());
    EXPECT_FALSE(QImage(images.filePath("tab_b.bmp")).isNull());
}

namespace {

// The process's address-space size now, in bytes.
long long FormsTestAddressSpace() {
    // The first number in statm is the total program size in pages, so it is multiplied by the
    // page size. If the file cannot be read, the result is 0.
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

}  // namespace

TEST_F(BaseForm, AnAllocatorOutOfMemoryShowsTheTranslatedNoticeLater) {
    TMessageBoxRecorder boxes;
    TFrmSampleForm form;  // the first form installs the notice
    TMemPool pool;
    auto file = ReadTableFile();
    file->Append();
    file->FieldByName("sys_language")->SetAsInteger(1);
    // The row is filed under TMemPool instead of a form name, as the notice belongs to the
    // allocator.
    file->FieldByName("frm_name")->SetAsString("TMemPool");
    file->FieldByName("ctl_name")->SetAsString("MemoryNotEnough");
    file->FieldByName("ctl_text")->SetAsString("Out of memory, restart");
    file->Post();
    file->MergeChangeLog();
    file->SaveToFile(FormsTestTableFile());
    TLanguageTable::GetInstance()->Reload();

    // Leave room for small allocations only, so the big request fails.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    // The headroom is 256 MiB above the present size, while the request below is 1 << 30 bytes, or
    // 1 GiB. Only the soft limit is lowered, so the process may raise it again.
    tight.rlim_cur = static_cast<rlim_t>(FormsTestAddressSpace() + (256LL << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    MemNode* node = pool.GetMemNode(1 << 30);
    // The limit is restored before the result is checked. A failed ASSERT returns at once and
    // would otherwise leave the following tests short of memory.
    setrlimit(RLIMIT_AS, &old);
    ASSERT_EQ(node, nullptr);
    EXPECT_TRUE(boxes.Boxes().empty()) << "the thread that ran out does not wait for the box";

    // The notice arrives through the event loop, so events are processed until it shows up or five
    // seconds have passed.
    QElapsedTimer timer;
    timer.start();
    while (boxes.Boxes().empty() && timer.elapsed() < 5000) QCoreApplication::processEvents();
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "提示");
    EXPECT_EQ(shown[0].Text, "Out of memory, restart");
    EXPECT_EQ(shown[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
}
