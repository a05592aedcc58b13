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
#include "uDocManager.h"
#include "uDrawDocument.h"
#include "uMeasureRulers.h"
#include "uMessageBoxRecorder.h"

using namespace archivetest;

namespace {

void SendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(type, QPointF(at), to->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// A small assessment-like form: the chart above its scroll bar, the lower
// panel under it, the chart menu with its tools entry, and a renderer.
struct TRulerForm {
    TRulerForm() {
        config = std::make_unique<TClientConfig>(QDir::temp().filePath(QStringLiteral("NoSuchRulerConfig.ini")));
        form.resize(900, 700);
        auto* root = new QVBoxLayout(&form);
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(0);
        chartPanel = new QWidget(&form);
        root->addWidget(chartPanel, 1);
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
        draw->SetStartPos(0);
        const double units = (image->height() - 2 * draw->GetTopMargin()) / draw->GetScaleY();
        image->resize(image->width(), static_cast<int>(s * units + 0.5) + 2 * draw->GetTopMargin());
        draw->SetStartPos(0);
        ASSERT_DOUBLE_EQ(draw->GetScaleY(), s);
    }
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
        const QLabel* ruler = c.Item < 2 ? rulers.ImgAcceleration : c.Item < 4 ? rulers.ImgDeceleration
                                                                              : rulers.ImgVariability;
        EXPECT_EQ(ruler->geometry(), c.Expected);
        EXPECT_TRUE(ruler->isVisible());
    }

    // The 15-bpm acceleration over a shown 10-bpm one: the same ruler, back at its start; the others stay.
    f.draw->SetPaperSpeed(3);
    f.SetScale(1.25);
    rulers.Choose(TMeasureTemplate::Acceleration10);
    rulers.ImgAcceleration->move(300, 200);
    const QRect deceleration = rulers.ImgDeceleration->geometry();
    rulers.Choose(TMeasureTemplate::Acceleration15);
    EXPECT_EQ(rulers.ImgAcceleration->geometry(), QRect(50, 50, 38, 18));
    EXPECT_EQ(rulers.ImgDeceleration->geometry(), deceleration);
    EXPECT_TRUE(rulers.ImgVariability->isVisible());

    // Not enlarged: the notice every time, no ruler changes.
    rulers.HideAll();
    enlarged = false;
    TMessageBoxRecorder boxes;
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
    SendMouse(band, QEvent::MouseMove, {10 + 700, 5 + 30}, Qt::RightButton);
    EXPECT_EQ(band->pos(), QPoint(150 + 700, 50 + 30)) << "past the chart's right edge";
    SendMouse(band, QEvent::MouseMove, {10 - 1000, 5}, Qt::RightButton);
    EXPECT_EQ(band->pos(), QPoint(-150, 80));
    SendMouse(band, QEvent::MouseButtonRelease, {10, 5}, Qt::RightButton);
    SendMouse(band, QEvent::MouseMove, {60, 60});
    EXPECT_EQ(band->pos(), QPoint(-150, 80)) << "no button, no drag";
    SendMouse(band, QEvent::MouseButtonDblClick, {10, 5});
    EXPECT_FALSE(band->isVisible());
}

TEST(MeasureRulers, PicturesAreGreyAtTheFormsOpacity) {
    const QImage accel = TMeasureRulers::RulerPicture(TMeasureShape::Acceleration, 178);
    ASSERT_EQ(accel.size(), QSize(401, 601));
    EXPECT_EQ(accel.pixelColor(200, 5).rgba(), qRgba(126, 126, 126, 178)) << "apex at the top middle";
    EXPECT_EQ(accel.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(accel.pixelColor(2, 599).rgba(), qRgba(126, 126, 126, 178)) << "base along the bottom";
    const QImage decel = TMeasureRulers::RulerPicture(TMeasureShape::Deceleration, 124);
    EXPECT_EQ(decel.pixelColor(2, 1).rgba(), qRgba(126, 126, 126, 124));
    EXPECT_EQ(decel.pixelColor(5, 595).alpha(), 0);
    const QImage band = TMeasureRulers::RulerPicture(TMeasureShape::Variability, 124);
    ASSERT_EQ(band.size(), QSize(554, 47));
    EXPECT_EQ(band.pixelColor(0, 0).rgba(), qRgba(126, 126, 126, 124));
    EXPECT_EQ(band.pixelColor(553, 46).rgba(), qRgba(126, 126, 126, 124));
}

TEST(MeasureRulers, AnAssessmentChartDoubleClickEnlargesAndRestores) {
    TRulerForm f;
    // The chart fills its panel.
    auto* box = new QVBoxLayout(f.chartPanel);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(f.image, 1);
    box->addWidget(f.scrollBar);
    static const char* const kNames[6] = {"MenuItem5", "MenuItem6", "MenuItem7", "MenuItem8", "MenuItem9", "MenuItem10"};
    TMeasureRulers* rulers = TMeasureRulers::ForAnalysisForm(&f.form, f.image, f.lower, f.scrollBar, f.tools,
                                                             [&f] { return f.draw.get(); }, kNames);
    EXPECT_EQ(f.tools->actions()[5]->objectName(), "MenuItem10");
    f.form.show();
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
    EXPECT_EQ(rulers->ImgAcceleration->height(), static_cast<int>(10 * f.draw->GetScaleY()));
    EXPECT_TRUE(rulers->ImgAcceleration->isVisible());

    SendMouse(f.image, QEvent::MouseButtonDblClick, {300, 100});
    EXPECT_FALSE(f.lower->isHidden());
    EXPECT_EQ(f.image->height(), small);
    EXPECT_DOUBLE_EQ(f.draw->GetScaleY(), smallScale);
    EXPECT_FALSE(rulers->AnyShown()) << "hidden either way";
}

// ---- the archive window's family ----

class ArchiveRulers : public ::testing::Test {
protected:
    void SetUp() override {
        m_Form = std::make_unique<TFrmDocManager>(nullptr);
        m_Form->resize(1280, 900);
        m_Form->show();
    }
    void Reply(const TBytes& bytes) { m_Form->ProcessServerReply(bytes.data(), static_cast<int>(bytes.size())); }
    void ListRecord(TDateTime lastMenses) {
        Reply(Packed({2, 4, 1},
                     *RecordList({{"71", "1001", "张三", 1000, EncodeDateTime(2026, 3, 4, 10), lastMenses}})));
    }
    std::unique_ptr<TFrmDocManager> m_Form;
};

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
    const std::pair<const char*, TChange> changes[] = {
        {"paper speed", [&] { m_Form->SetPaperSpeed(2); }},
        {"scale standard", [&] { m_Form->SetCTGStandard(0); }},
        {"leaving full screen", [&] { m_Form->btnExitAllClientClick(); }},
        {"entering full screen", [&] { m_Form->btnAllClientClick(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        if (!m_Form->FullScreen()) m_Form->btnAllClientClick();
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
    const std::pair<int, const char*> cases[] = {{0, ""}, {1, "0+1"}, {268, "38+2"}, {364, "52+0"}, {365, ""}};
    for (const auto& [days, text] : cases) {
        SCOPED_TRACE(days);
        ListRecord(start - days);
        m_Form->RefreshChartInfo();
        EXPECT_EQ(m_Form->lbLastMenses->text(), QString::fromUtf8(text));
    }
}

TEST_F(ArchiveRulers, Screenshot) {
    ListRecord(EncodeDateTime(2025, 6, 10));
    auto document = ParamTable({{"doc_id", ftString}, {"monitor_dots", ftInteger}, {"times", ftInteger}},
                               {{"71", 1000, 1}});
    Reply(Packed({2, 4, 3, 11}, *document));
    QByteArray fhr(1000, char(0)), toco(1000, char(0));
    for (int i = 0; i < 1000; ++i) {
        fhr[i] = static_cast<char>(135 + (i / 40) % 3 * 8 - (i / 7) % 4);
        toco[i] = static_cast<char>(15 + (i / 9) % 30);
    }
    Reply(Packed({2, 4, 3, 12}, *DataBlocks("71", fhr, toco)));
    ASSERT_TRUE(PumpUntil([&] { return m_Form->Document()->DocWritePos() == 1000; }, 5000));
    m_Form->btnAllClientClick();
    for (QAction* item : m_Form->popAnalysisTool->actions()) item->trigger();
    m_Form->Rulers->ImgAcceleration->move(260, 120);
    m_Form->Rulers->ImgDeceleration->move(420, 200);
    m_Form->Rulers->ImgVariability->move(560, 140);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/archive");
    QDir().mkpath(folder);
    EXPECT_TRUE(m_Form->grab().save(QDir(folder).filePath(QStringLiteral("rulers.png"))));
}
