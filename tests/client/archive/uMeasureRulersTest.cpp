// The measuring rulers, offscreen: their sizes from the renderer's scale and
// paper speed, the enlarged-chart rule, dragging and hiding, the assessment
// forms' chart double-click, and the archive window's family with its
// information line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>

#include "uArchiveTestSupport.h"
#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientTestSupport.h"
#include "uColor.h"
#include "KVImagePanel.h"
#include <QSlider>
#include "uDocManager.h"
#include "uDrawDocument.h"
#include "uMeasureRulers.h"
#include "uMessageBoxRecorder.h"

using namespace archivetest;

namespace {

// Delivers the event synchronously, so a test can check the result on the next line. The point is
// local to the widget where it stands now. A release reports no button held; the other types,
// moves included, report the given button as held, which is the left one by default.
void SendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(type, QPointF(at), to->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// A small assessment-like form: the chart above its scroll bar, the lower
// panel under it, the chart menu with its tools entry, and a renderer.
struct TRulerForm {
    TRulerForm() {
        // A path where no file is expected, so the renderer works from default settings.
        config = std::make_unique<TClientConfig>(QDir::temp().filePath(QStringLiteral("NoSuchRulerConfig.ini")));
        form.resize(900, 700);
        auto* root = new QVBoxLayout(&form);
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(0);
        chartPanel = new QWidget(&form);
        root->addWidget(chartPanel, 1);
        // Placed by hand and not in a layout, so SetScale can give it a height of its own. A test
        // that adds a layout to chartPanel hands that control over.
        image = new TChartImage(chartPanel);
        image->setObjectName(QStringLiteral("ImageCTG"));
        image->setGeometry(0, 0, 800, 400);
        scrollBar = new QScrollBar(Qt::Horizontal, chartPanel);
        scrollBar->setRange(0, 1000);
        lower = new QWidget(&form);
        lower->setFixedHeight(250);
        root->addWidget(lower);
        menu = new QMenu(&form);
        tools = menu->addMenu(QStringLiteral("辅助分析工具"));
        draw = std::make_unique<TDrawDocument2>(ChartSettingsSource(*config), nullptr, QStringLiteral("TFrmAnalyse"),
                                                nullptr, image, nullptr);
    }
    // The chart's height for s pixels a bpm.
    void SetScale(double s) {
        // Redrawing makes the renderer take its scale from the current height; the same call after
        // the resize picks up the new one.
        draw->SetStartPos(0);
        // The bpm span of the plot: its height without the two margins, divided by pixels per bpm.
        // The new height is that span at the wanted scale, rounded to the nearest pixel, plus the
        // margins. A span of 200 at 1.25 would need 250 pixels between the margins.
        const double units = (image->height() - 2 * draw->GetTopMargin()) / draw->GetScaleY();
        image->resize(image->width(), static_cast<int>(s * units + 0.5) + 2 * draw->GetTopMargin());
        draw->SetStartPos(0);
        // Holds when s times the span is a whole number of pixels; otherwise the rounding shifts
        // the scale. A failed ASSERT returns from this helper, not from the calling test, which
        // goes on.
        ASSERT_DOUBLE_EQ(draw->GetScaleY(), s);
    }
    // Order matters on destruction: draw goes first, while the image it paints on and the settings
    // it reads still exist, then the form with its child widgets, then config.
    std::unique_ptr<TClientConfig> config;
    TBaseForm form;
    QWidget* chartPanel;
    TChartImage* image;
    QScrollBar* scrollBar;
    QWidget* lower;
    QMenu* menu;
    QMenu* tools;
    std::unique_ptr<TDrawDocument2> draw;
};

}  // namespace

// Runs each menu item at several scales and speeds and compares the ruler's full geometry. Drawer
// and Enlarged are callbacks, so the rulers see the scale, the speed and the flag as they are when
// an item is chosen, not as they were at construction.
TEST(MeasureRulers, SizedFromTheScaleAndPaperSpeedAtTheirStart) {
    TRulerForm f;
    bool enlarged = true;
    TMeasureRulers::TSetup setup;
    setup.Form = &f.form;
    setup.Chart = f.image;
    setup.Drawer = [&f] { return f.draw.get(); };
    setup.Enlarged = [&enlarged] { return enlarged; };
    setup.Tools = f.tools;
    TMeasureRulers rulers(setup);
    ASSERT_EQ(f.tools->actions().size(), 6);
    EXPECT_EQ(f.tools->actions()[1]->objectName(), "pupAcceleration15");
    EXPECT_EQ(f.tools->actions()[1]->text(), "加速【15bpm*15s】");
    EXPECT_EQ(rulers.ImgAcceleration->parentWidget(), f.chartPanel) << "beside the chart, above it";
    f.form.show();

    struct TCase {
        double Scale;
        int Speed;
        int Item;  // menu order
        QRect Expected;
    };
    // Heights are the bpm times the scale, cut to whole pixels: 15 bpm at 1.25 is 18.75, so 18,
    // and 25 bpm at 0.75 is 18.75, so 18 again. Widths depend on the paper speed and not on the
    // scale: the variability band is 50 pixels per speed step, hence 150, 100 and 50. The left
    // edge, 50, 100 or 150, tells the three kinds apart.
    const TCase cases[] = {
        {1.25, 3, 0, {50, 50, 26, 12}},  {1.25, 3, 1, {50, 50, 38, 18}},   {1.25, 3, 2, {100, 50, 26, 12}},
        {1.25, 3, 3, {100, 50, 38, 18}}, {1.25, 3, 4, {150, 50, 150, 6}},  {1.25, 3, 5, {150, 50, 150, 31}},
        {1.25, 2, 1, {50, 50, 26, 18}},  {1.25, 2, 0, {50, 50, 18, 12}},   {1.25, 1, 0, {50, 50, 10, 12}},
        {1.25, 1, 3, {100, 50, 14, 18}}, {1.25, 1, 4, {150, 50, 50, 6}},   {1.25, 2, 5, {150, 50, 100, 31}},
        {0.75, 3, 0, {50, 50, 26, 7}},   {0.75, 3, 3, {100, 50, 38, 11}},  {0.75, 1, 5, {150, 50, 50, 18}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Scale) + " " + std::to_string(c.Speed) + " item " + std::to_string(c.Item));
        f.draw->SetPaperSpeed(c.Speed);
        f.SetScale(c.Scale);
        f.tools->actions()[c.Item]->trigger();
        // Six items share three labels: 0 and 1 size the acceleration ruler, 2 and 3 the
        // deceleration one, 4 and 5 the variability band.
        const QLabel* ruler = c.Item < 2 ? rulers.ImgAcceleration : c.Item < 4 ? rulers.ImgDeceleration
                                                                              : rulers.ImgVariability;
        EXPECT_EQ(ruler->geometry(), c.Expected);
        EXPECT_TRUE(ruler->isVisible());
    }

    // The 15-bpm acceleration over a shown 10-bpm one: the same ruler, back at its start; the others stay.
    f.draw->SetPaperSpeed(3);
    f.SetScale(1.25);
    rulers.Choose(TMeasureTemplate::Acceleration10);
    // Moved away first, so that the return to (50, 50) below can be told from a ruler that merely
    // stayed where it was.
    rulers.ImgAcceleration->move(300, 200);
    const QRect deceleration = rulers.ImgDeceleration->geometry();
    rulers.Choose(TMeasureTemplate::Acceleration15);
    EXPECT_EQ(rulers.ImgAcceleration->geometry(), QRect(50, 50, 38, 18));
    EXPECT_EQ(rulers.ImgDeceleration->geometry(), deceleration);
    EXPECT_TRUE(rulers.ImgVariability->isVisible());

    // Not enlarged: the notice every time, no ruler changes.
    rulers.HideAll();
    // The rulers read this through the captured reference at the next choice. HideAll came first,
    // so AnyShown at the end can be false only if the refused choices showed nothing.
    enlarged = false;
    TMessageBoxRecorder boxes;
    // Twice, to prove that the notice is not limited to the first refusal.
    for (int i = 0; i < 2; ++i) f.tools->actions()[4]->trigger();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.Caption, "提示");
        EXPECT_EQ(box.Text, "必须放大CTG图才能使用工具");
        EXPECT_EQ(box.Buttons, QMessageBox::Ok);
        EXPECT_FALSE(box.HasOwner);
    }
    EXPECT_FALSE(rulers.AnyShown());
}

// Choose is called directly, so this setup leaves Tools unset. The band starts at (150, 50), and
// the expected positions below are counted from there.
TEST(MeasureRulers, DraggedWithoutBoundsAndHiddenByADoubleClick) {
    TRulerForm f;
    TMeasureRulers::TSetup setup;
    setup.Form = &f.form;
    setup.Chart = f.image;
    setup.Drawer = [&f] { return f.draw.get(); };
    setup.Enlarged = [] { return true; };
    TMeasureRulers rulers(setup);
    f.form.show();
    f.SetScale(1.25);
    rulers.Choose(TMeasureTemplate::Variability25);
    QLabel* band = rulers.ImgVariability;
    EXPECT_EQ(band->cursor().shape(), Qt::SizeAllCursor);
    // Pressed at (10, 5); the point under the mouse stays the press point.
    SendMouse(band, QEvent::MouseButtonPress, {10, 5}, Qt::RightButton);
    // A move is local to the band, so the shift is the move point minus the press point: (710, 35)
    // minus (10, 5) adds (700, 30) to the position.
    SendMouse(band, QEvent::MouseMove, {10 + 700, 5 + 30}, Qt::RightButton);
    EXPECT_EQ(band->pos(), QPoint(150 + 700, 50 + 30)) << "past the chart's right edge";
    // Local to the band where it now stands, at (850, 80): the shift of -1000 gives x = -150.
    // Counting from the original place would give -850.
    SendMouse(band, QEvent::MouseMove, {10 - 1000, 5}, Qt::RightButton);
    EXPECT_EQ(band->pos(), QPoint(-150, 80));
    SendMouse(band, QEvent::MouseButtonRelease, {10, 5}, Qt::RightButton);
    SendMouse(band, QEvent::MouseMove, {60, 60});
    EXPECT_EQ(band->pos(), QPoint(-150, 80)) << "no button, no drag";
    SendMouse(band, QEvent::MouseButtonDblClick, {10, 5});
    EXPECT_FALSE(band->isVisible());
}

// Checks the unscaled pictures. The second argument is the alpha of the painted area, and pixels
// outside the shape have alpha 0.
TEST(MeasureRulers, PicturesAreGreyAtTheFormsOpacity) {
    const QImage accel = TMeasureRulers::RulerPicture(TMeasureShape::Acceleration, 178);
    ASSERT_EQ(accel.size(), QSize(401, 601));
    EXPECT_EQ(accel.pixelColor(200, 5).rgba(), qRgba(126, 126, 126, 178)) << "apex at the top middle";
    EXPECT_EQ(accel.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(accel.pixelColor(2, 599).rgba(), qRgba(126, 126, 126, 178)) << "base along the bottom";
    const QImage decel = TMeasureRulers::RulerPicture(TMeasureShape::Deceleration, 124);
    // The deceleration is the acceleration upside down: the top left corner is painted and the
    // bottom left one is clear.
    EXPECT_EQ(decel.pixelColor(2, 1).rgba(), qRgba(126, 126, 126, 124));
    EXPECT_EQ(decel.pixelColor(5, 595).alpha(), 0);
    const QImage band = TMeasureRulers::RulerPicture(TMeasureShape::Variability, 124);
    ASSERT_EQ(band.size(), QSize(554, 47));
    // Opposite corners are both painted, so the band reaches the edges of its picture.
    EXPECT_EQ(band.pixelColor(0, 0).rgba(), qRgba(126, 126, 126, 124));
    EXPECT_EQ(band.pixelColor(553, 46).rgba(), qRgba(126, 126, 126, 124));
}

// Follows one chart through both double-clicks. The first hides the lower panel, which lets the
// chart grow, and redraws it at a larger scale; the second has to bring back the height and the
// scale exactly.
TEST(MeasureRulers, AnAssessmentChartDoubleClickEnlargesAndRestores) {
    TRulerForm f;
    // The chart fills its panel.
    auto* box = new QVBoxLayout(f.chartPanel);
    // Here a layout sizes the chart, unlike in the tests that call SetScale, so the height set
    // free by the lower panel goes to the chart.
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(f.image, 1);
    box->addWidget(f.scrollBar);
    // Object names in menu order: entry 5 names the last of the six actions.
    static const char* const kNames[6] = {"MenuItem5", "MenuItem6", "MenuItem7", "MenuItem8", "MenuItem9", "MenuItem10"};
    TMeasureRulers* rulers = TMeasureRulers::ForAnalysisForm(&f.form, f.image, f.lower, f.scrollBar, f.tools,
                                                             [&f] { return f.draw.get(); }, kNames);
    EXPECT_EQ(f.tools->actions()[5]->objectName(), "MenuItem10");
    f.form.show();
    // The scroll bar and the renderer are set apart on purpose, 120 against 0. The start position
    // found after the double-click then shows that the redraw read the scroll bar.
    f.scrollBar->setValue(120);
    f.draw->SetStartPos(0);
    const int small = f.image->height();
    const double smallScale = f.draw->GetScaleY();
    TMessageBoxRecorder boxes;
    rulers->Choose(TMeasureTemplate::Acceleration10);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "not enlarged while the lower panel shows";

    SendMouse(f.image, QEvent::MouseButtonDblClick, {300, 100});
    EXPECT_TRUE(f.lower->isHidden());
    EXPECT_GT(f.image->height(), small);
    EXPECT_EQ(f.image->Canvas().size(), f.image->size()) << "the bitmap follows the chart";
    EXPECT_EQ(f.draw->GetStartPos(), 120) << "redrawn from the scroll bar";
    EXPECT_GT(f.draw->GetScaleY(), smallScale);
    rulers->Choose(TMeasureTemplate::Acceleration10);
    // The scale comes from the layout here, so the expected height is worked out from the renderer
    // instead of being a fixed number.
    EXPECT_EQ(rulers->ImgAcceleration->height(), static_cast<int>(10 * f.draw->GetScaleY()));
    EXPECT_TRUE(rulers->ImgAcceleration->isVisible());

    // A shown ruler was sized for the larger scale and would measure wrongly on the restored
    // chart, so it has to be gone afterwards.
    SendMouse(f.image, QEvent::MouseButtonDblClick, {300, 100});
    EXPECT_FALSE(f.lower->isHidden());
    EXPECT_EQ(f.image->height(), small);
    EXPECT_DOUBLE_EQ(f.draw->GetScaleY(), smallScale);
    EXPECT_FALSE(rulers->AnyShown()) << "hidden either way";
}

// ---- the archive window's family ----

class ArchiveRulers : public ::testing::Test {
protected:
    // The form is made without a main window and gets its data through Reply, so no server is
    // needed.
    void SetUp() override {
        m_Form = std::make_unique<TFrmDocManager>(nullptr);
        m_Form->resize(1280, 900);
        m_Form->show();
    }
    // Hands the bytes straight to the form's reply handler, as though they had come from the
    // server.
    void Reply(const TBytes& bytes) { m_Form->ProcessServerReply(bytes.data(), static_cast<int>(bytes.size())); }
    void ListRecord(TDateTime lastMenses) {
        // A list of one record, "71", with 1000 points. The later replies in LoadChart use the
        // same id and point count, so these have to change together.
        Reply(Packed({2, 4, 1},
                     *RecordList({{"71", "1001", "张三", 1000, EncodeDateTime(2026, 3, 4, 10), lastMenses}})));
    }
    // A loaded record of 1000 points; flat FHR: every point at fhr.
    void LoadChart(int fhr = -1) {
        // The replies go in order: the list entry, the document's row, then the data blocks for
        // the same record.
        ListRecord(EncodeDateTime(2025, 6, 10));
        auto document = ParamTable({{"doc_id", ftString}, {"monitor_dots", ftInteger}, {"times", ftInteger}},
                                   {{"71", 1000, 1}});
        Reply(Packed({2, 4, 3, 11}, *document));
        QByteArray fhrs(1000, char(0)), toco(1000, char(0));
        for (int i = 0; i < 1000; ++i) {
            // A positive fhr gives a flat line. Otherwise the value climbs by 8 every 40 points
            // over three levels, less a ripple of 0 to 3, and stays between 132 and 151: point 100
            // is 135 + 16 - 2 = 149. Values above 127 still fit, as the cast to char keeps the
            // byte.
            fhrs[i] = static_cast<char>(fhr > 0 ? fhr : 135 + (i / 40) % 3 * 8 - (i / 7) % 4);
            toco[i] = static_cast<char>(15 + (i / 9) % 30);
        }
        Reply(Packed({2, 4, 3, 12}, *DataBlocks("71", fhrs, toco)));
        // The reply handler can return before the points are in the document, so events are pumped
        // until the write position reaches 1000.
        ASSERT_TRUE(PumpUntil([&] { return m_Form->Document()->DocWritePos() == 1000; }, 5000));
    }
    // Full screen with s pixels a bpm, through the chart's height.
    void FullScreenAtScale(double s) {
        // Full screen comes first because the chart's height is measured in that layout.
        m_Form->btnAllClientClick();
        TDrawDocument2* draw = m_Form->Drawer();
        const double units = (m_Form->ImageCTG->height() - 2 * draw->GetTopMargin()) / draw->GetScaleY();
        const int wanted = static_cast<int>(s * units + 0.5) + 2 * draw->GetTopMargin();
        // The form grows or shrinks by as much as the chart is off the wanted height: a chart 20
        // pixels too low makes the form 20 pixels taller.
        m_Form->resize(m_Form->width(), m_Form->height() + wanted - m_Form->ImageCTG->height());
        // Full screen is requested again after the resize; the asserts then check that the chart
        // got the height and the renderer the scale.
        m_Form->btnAllClientClick();
        ASSERT_EQ(m_Form->ImageCTG->height(), wanted);
        ASSERT_DOUBLE_EQ(draw->GetScaleY(), s);
    }
    // Opens the glass at a press on the chart.
    void OpenGlassAt(QPoint at) {
        // The press leaves the point at which the menu handler opens the glass. A popup still open
        // from the right click is hidden before the handler is called directly.
        SendMouse(m_Form->ImageCTG, QEvent::MouseButtonPress, at, Qt::RightButton);
        SendMouse(m_Form->ImageCTG, QEvent::MouseButtonRelease, at, Qt::RightButton);
        m_Form->PopupMenu3->hide();
        m_Form->popMagnifyingGlassToolClick();
    }
    // The glass's top-left over the chart.
    QPoint GlassAt() const { return m_Form->PanelGlass->pos() - m_Form->ImageCTG->pos(); }
    std::unique_ptr<TFrmDocManager> m_Form;
};

// A listed record is enough here, as the rulers need no trace. Each change is tried with the three
// rulers shown, so one that stopped hiding them is named by the trace message.
TEST_F(ArchiveRulers, OnlyInFullScreenAndHiddenByEveryChartChange) {
    ListRecord(EncodeDateTime(2025, 6, 10));
    TMeasureRulers* rulers = m_Form->Rulers;
    ASSERT_EQ(m_Form->popAnalysisTool->actions().size(), 6);
    EXPECT_EQ(m_Form->popAnalysisTool->actions()[0]->objectName(), "pupAcceleration10");
    EXPECT_EQ(rulers->ImgAcceleration->parentWidget(), m_Form->ImageCTG->parentWidget());
    {
        TMessageBoxRecorder boxes;
        m_Form->popAnalysisTool->actions()[0]->trigger();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].Text, "必须放大CTG图才能使用工具");
    }
    EXPECT_FALSE(rulers->AnyShown());
    using TChange = std::function<void()>;
    // Order is free: the loop goes back to full screen when the step before has left it. The last
    // entry therefore presses the full-screen button while already in full screen, and that must
    // hide the rulers too.
    const std::pair<const char*, TChange> changes[] = {
        {"paper speed", [&] { m_Form->SetPaperSpeed(2); }},
        {"scale standard", [&] { m_Form->SetCTGStandard(0); }},
        {"leaving full screen", [&] { m_Form->btnExitAllClientClick(); }},
        {"entering full screen", [&] { m_Form->btnAllClientClick(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        if (!m_Form->FullScreen()) m_Form->btnAllClientClick();
        // Triggering all six leaves three rulers shown, since the second item of each pair resizes
        // the label of the first.
        for (QAction* item : m_Form->popAnalysisTool->actions()) item->trigger();
        EXPECT_TRUE(rulers->ImgAcceleration->isVisible());
        // The press on the chart is the rulers' press point.
        SendMouse(m_Form->ImageCTG, QEvent::MouseButtonPress, {321, 123});
        SendMouse(m_Form->ImageCTG, QEvent::MouseButtonRelease, {321, 123});
        EXPECT_EQ(rulers->PressPoint(), QPoint(321, 123));
        change();
        EXPECT_FALSE(rulers->AnyShown());
    }
    // The archive's pictures at their opacity.
    EXPECT_EQ(rulers->ImgVariability->pixmap().toImage().pixelColor(3, 3).alpha(), 178);
}

TEST_F(ArchiveRulers, InformationLineWeeksAndDays) {
    const TDateTime start = EncodeDateTime(2026, 3, 4, 10);
    // Days since the last menses with the expected text: 268 is 38 * 7 + 2, so "38+2". 1 and 364
    // are the outermost days that give a text; 0 and 365 leave the label empty.
    const std::pair<int, const char*> cases[] = {{0, ""}, {1, "0+1"}, {268, "38+2"}, {364, "52+0"}, {365, ""}};
    for (const auto& [days, text] : cases) {
        SCOPED_TRACE(days);
        // A date counts in days, so subtracting the integer moves it back by whole days. The new
        // list entry is shown once the information line is refreshed.
        ListRecord(start - days);
        m_Form->RefreshChartInfo();
        EXPECT_EQ(m_Form->lbLastMenses->text(), QString::fromUtf8(text));
    }
}

// Checks that the picture could be written, not how it looks.
TEST_F(ArchiveRulers, Screenshot) {
    LoadChart();
    m_Form->btnAllClientClick();
    for (QAction* item : m_Form->popAnalysisTool->actions()) item->trigger();
    // The rulers start 50 pixels apart and overlap, so they are spread out for the picture.
    m_Form->Rulers->ImgAcceleration->move(260, 120);
    m_Form->Rulers->ImgDeceleration->move(420, 200);
    m_Form->Rulers->ImgVariability->move(560, 140);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/archive");
    QDir().mkpath(folder);
    EXPECT_TRUE(m_Form->grab().save(QDir(folder).filePath(QStringLiteral("rulers.png"))));
}

// ---- the archive's magnifier ----

TEST_F(ArchiveRulers, GlassOpensOnlyInFullScreenAtThePressPoint) {
    // Goes through the life of the glass: refused outside full screen, opened around the press
    // point, zoomed, reopened and closed.
    LoadChart();
    {
        TMessageBoxRecorder boxes;
        OpenGlassAt({400, 200});
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].Text, "必须放大CTG图才能使用工具");
    }
    EXPECT_FALSE(m_Form->PanelGlass->isVisible());
    m_Form->btnAllClientClick();
    OpenGlassAt({400, 200});
    ASSERT_TRUE(m_Form->PanelGlass->isVisible());
    EXPECT_EQ(m_Form->PanelGlass->size(), QSize(371, 371));
    // A 5-pixel rim on each side: 361 + 2 * 5 = 371. Half of 371, cut to 185, is what puts the
    // glass's middle on the press point below.
    EXPECT_EQ(m_Form->PanelTBarGlass->geometry(), QRect(5, 5, 361, 361));
    EXPECT_EQ(m_Form->imgMagnifyingGlass->geometry(), QRect(0, 0, 361, 361));
    EXPECT_EQ(m_Form->imgMagnifyingGlass->Canvas().size(), QSize(361, 361));
    EXPECT_EQ(GlassAt(), QPoint(400 - 185, 200 - 185));
    // The side of the chart square that fills the 361-pixel glass: 181 enlarges about twice, 271
    // about 1.33 times, and 361 shows it at its own size.
    EXPECT_EQ(m_Form->GlassSource(), 181);
    EXPECT_FALSE(m_Form->PanelGlass->mask().isEmpty()) << "round";
    EXPECT_FALSE(m_Form->PanelGlass->mask().contains(QPoint(4, 4)));
    // The slider has no height and so is not seen, yet it holds the focus and can take the keys
    // for the zoom.
    EXPECT_EQ(m_Form->tBarGlass->height(), 0);
    EXPECT_EQ(m_Form->focusWidget(), m_Form->tBarGlass);
    // The cross: x = 181 from 168 to 192, y = 181 from 168 to 192.
    const QImage& glass = m_Form->imgMagnifyingGlass->Canvas();
    for (int i = 168; i <= 192; ++i) {
        EXPECT_EQ(glass.pixelColor(181, i), QColor(Qt::red)) << i;
        EXPECT_EQ(glass.pixelColor(i, 181), QColor(Qt::red)) << i;
    }
    // Just above the upper arm, so the cross is short and does not run through the whole glass.
    EXPECT_NE(glass.pixelColor(181, 166), QColor(Qt::red));
    // The zoom steps.
    for (const auto& [position, side] : {std::pair{1, 271}, std::pair{2, 361}, std::pair{0, 181}}) {
        // The slider stands at 0 when the glass opens. Qt reports a value only when it changes, so
        // the steps begin with 1 and come back to 0 last.
        m_Form->tBarGlass->setValue(position);
        EXPECT_EQ(m_Form->GlassSource(), side);
    }
    // Opened again elsewhere: moved, S back to 181 whatever the zoom says.
    m_Form->tBarGlass->setValue(2);
    OpenGlassAt({600, 250});
    EXPECT_EQ(GlassAt(), QPoint(600 - 185, 250 - 185));
    EXPECT_EQ(m_Form->GlassSource(), 181);
    // A double-click closes it; the chart tools' reset does too.
    SendMouse(m_Form->imgMagnifyingGlass, QEvent::MouseButtonDblClick, {100, 100});
    EXPECT_FALSE(m_Form->PanelGlass->isVisible());
    OpenGlassAt({600, 250});
    m_Form->SetPaperSpeed(2);
    EXPECT_FALSE(m_Form->PanelGlass->isVisible());
}

// A flat trace at 140 makes the right reading known. The glass is set on the row where that value
// is drawn and then well below it.
TEST_F(ArchiveRulers, GlassReadsTheTraceUnderItsCross) {
    LoadChart(140);
    FullScreenAtScale(1.25);
    TDrawDocument2* draw = m_Form->Drawer();
    // The row of 140 bpm: its distance below the top of the scale, in pixels, plus the top margin.
    // With a top of 240, for example, it is 100 * 1.25 = 125 pixels under the margin.
    const int traceY = static_cast<int>((draw->GetFhrTop() - 140) * draw->GetScaleY() + draw->GetTopMargin());
    OpenGlassAt({500, traceY});
    const QColor fhr1 = ColorFromTColor(m_Form->m_ClientConfig ? m_Form->m_ClientConfig->ColorFhrLine1
                                                                : TClientConfig::GetInstance()->ColorFhrLine1);
    QStringList readings;
    // The drawn line and the computed row can differ by a pixel or so, so seven neighbouring rows
    // are tried. At least one has to read 140, and a label that shows must have the trace's
    // colour.
    for (int dy = -3; dy <= 3; ++dy) {
        m_Form->PanelGlass->move(m_Form->ImageCTG->pos() + QPoint(500 - 185, traceY - 185 + dy));
        // The panel is moved by code and not by a drag, so the picture and then the value are
        // refreshed by hand.
        m_Form->RefreshGlass();
        m_Form->RefreshGlassValue();
        if (!m_Form->lbGlassPos->isVisible()) continue;
        readings << m_Form->lbGlassPos->text();
        EXPECT_EQ(m_Form->lbGlassPos->palette().color(QPalette::WindowText).rgb(), fhr1.rgb());
    }
    EXPECT_TRUE(readings.contains(" 140 ")) << readings.join('|').toStdString();
    // The label's click hides it.
    SendMouse(m_Form->lbGlassPos, QEvent::MouseButtonPress, {2, 2});
    SendMouse(m_Form->lbGlassPos, QEvent::MouseButtonRelease, {2, 2});
    EXPECT_FALSE(m_Form->lbGlassPos->isVisible());
    // Off the trace: no label.
    m_Form->PanelGlass->move(m_Form->ImageCTG->pos() + QPoint(500 - 185, traceY - 185 + 60));
    // 60 pixels lower is 48 bpm at 1.25 pixels a bpm, far from the flat line.
    m_Form->RefreshGlass();
    m_Form->RefreshGlassValue();
    EXPECT_FALSE(m_Form->lbGlassPos->isVisible());
}

// Opening may leave the glass partly outside the chart, but dragging keeps its middle within
// limits. The huge moves below run into those limits in both directions.
TEST_F(ArchiveRulers, GlassDragStaysOverTheChart) {
    LoadChart();
    m_Form->btnAllClientClick();
    OpenGlassAt({10, 10});
    EXPECT_EQ(GlassAt(), QPoint(10 - 185, 10 - 185)) << "no bound when opened";
    QWidget* glass = m_Form->imgMagnifyingGlass;
    SendMouse(glass, QEvent::MouseButtonPress, {180, 180});
    SendMouse(glass, QEvent::MouseMove, {180 - 3000, 180 - 3000});
    // The middle stops at x = 30 and y = 1; subtracting 185 gives the panel's corner.
    EXPECT_EQ(GlassAt(), QPoint(30 - 185, 1 - 185));
    SendMouse(glass, QEvent::MouseMove, {180 + 5000, 180 + 5000});
    const int w = m_Form->ImageCTG->width(), h = m_Form->ImageCTG->height();
    // At the far end the middle stops 33 pixels before the right edge and 1 pixel before the
    // bottom.
    EXPECT_EQ(GlassAt(), QPoint(w - 185 - 33, h - 185 - 1));
    SendMouse(glass, QEvent::MouseButtonRelease, {180, 180});
    const QPoint kept = GlassAt();
    SendMouse(glass, QEvent::MouseMove, {10, 10});
    EXPECT_EQ(GlassAt(), kept) << "released";
}

// Rulers in the glass follow the chart's scale, the paper speed and the zoom together, so the
// first two are fixed before any size is compared.
TEST_F(ArchiveRulers, GlassRulersAtTheMagnificationAndTheZoom) {
    LoadChart();
    FullScreenAtScale(1.25);
    ASSERT_EQ(m_Form->Drawer()->GetPaperSpeed(), 3);
    OpenGlassAt({500, 200});
    QMenu* menu = m_Form->GlassPopupMenu;
    // The six templates in the same order as on the chart, then the item that closes them.
    ASSERT_EQ(menu->actions().size(), 7);
    menu->actions()[0]->trigger();  // 加速【10bpm*10s】
    // The chart's 12.5 pixels for 10 bpm, enlarged by 361 / 181, give about 24.9, cut to 24.
    EXPECT_EQ(m_Form->ImgGlassAcc->geometry(), QRect(181, 181, 50, 24));
    menu->actions()[3]->trigger();  // 减速【15bpm*15s】
    EXPECT_FALSE(m_Form->ImgGlassAcc->isVisible()) << "one glass ruler at a time";
    const QRect before = m_Form->ImgGlassDec->geometry();
    // QRect::bottom() is the last row inside, so one more is the edge itself. The deceleration
    // ends at this edge, while the acceleration above begins at 181.
    EXPECT_EQ(before.bottom() + 1, 180) << "stands on the cross's line";
    // Less enlargement must shrink the shown ruler: 15 bpm go from about 37 pixels to about 25,
    // with the lower edge kept in place.
    m_Form->tBarGlass->setValue(1);
    const QRect after = m_Form->ImgGlassDec->geometry();
    EXPECT_TRUE(m_Form->ImgGlassDec->isVisible());
    EXPECT_EQ(after, MeasureTools::GlassTemplate(TMeasureTemplate::Deceleration15, 3, 1.25, 361, 271, 0)) << "still 15 bpm";
    EXPECT_LT(after.height(), before.height());
    EXPECT_EQ(after.bottom() + 1, 180);
    // Dragged like the chart rulers, hidden by a double-click, all closed by the last item.
    SendMouse(m_Form->ImgGlassDec, QEvent::MouseButtonPress, {3, 3}, Qt::RightButton);
    SendMouse(m_Form->ImgGlassDec, QEvent::MouseMove, {3 + 40, 3 + 20}, Qt::RightButton);
    // The drag starts from the place the zoom gave the ruler, and the move adds (40, 20) to it.
    EXPECT_EQ(m_Form->ImgGlassDec->pos(), after.topLeft() + QPoint(40, 20));
    SendMouse(m_Form->ImgGlassDec, QEvent::MouseButtonRelease, {3, 3}, Qt::RightButton);
    SendMouse(m_Form->ImgGlassDec, QEvent::MouseButtonDblClick, {3, 3});
    EXPECT_FALSE(m_Form->ImgGlassDec->isVisible());
    menu->actions()[5]->trigger();
    EXPECT_TRUE(m_Form->ImgGlassVar->isVisible());
    menu->actions()[6]->trigger();
    EXPECT_FALSE(m_Form->ImgGlassVar->isVisible());
    // A ruler is shown again and the glass raised, so that both are in the picture.
    menu->actions()[1]->trigger();
    m_Form->PanelGlass->raise();
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/archive");
    QDir().mkpath(folder);
    EXPECT_TRUE(m_Form->grab().save(QDir(folder).filePath(QStringLiteral("magnifier.png"))));
}
