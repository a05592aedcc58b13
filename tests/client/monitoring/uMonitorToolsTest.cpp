// The monitoring window's measuring tools, analgesia control and shortcuts:
// their rules as tables, and the window offscreen on hand-filled bed
// documents (forms of later subsystems recorded under their class names).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>

#include "KVImagePanel.h"
#include "uAnalgesiaRamp.h"
#include "uAnalgesiaUnitFrame.h"
#include "uBedDocument.h"
#include "uBedDocumentForm.h"
#include "uBedViewState.h"
#include "uChartDrag.h"
#include "uChartTestSupport.h"
#include "uChartWidgets.h"
#include "uClientBaseForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uColor.h"
#include "uDrawDocument.h"
#include "uMeasureTools.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uMonitorForm.h"
#include "uPumpUntil.h"

namespace {

using namespace MeasureTools;
using Bytes = std::vector<std::uint8_t>;

// ---- rules ----

TEST(MeasureToolRules, ChartTemplatesBySpeed) {
    // One row gives the size and place expected at a paper speed. Width depends on the speed and
    // height on the vertical scale, while the corner is fixed per shape, 50 px apart, so that
    // templates of different shapes do not open on the same spot.
    struct TCase {
        TMeasureTemplate Tool;
        int Speed;
        int Width;
        int Amplitude;
        QPoint At;
    };
    const double scale = 1.7;
    // Variability is 50 px wide per unit of speed: 100 at speed 2 and 150 at speed 3. Speed 4 has
    // no width of its own, so the 77 passed as the last argument comes back.
    const TCase cases[] = {
        {TMeasureTemplate::Acceleration10, 1, 10, 10, {350, 50}},
        {TMeasureTemplate::Acceleration10, 3, 26, 10, {350, 50}},
        {TMeasureTemplate::Acceleration15, 2, 26, 15, {350, 50}},
        {TMeasureTemplate::Acceleration15, 3, 38, 15, {350, 50}},
        {TMeasureTemplate::Deceleration10, 2, 18, 10, {400, 50}},
        {TMeasureTemplate::Deceleration15, 1, 14, 15, {400, 50}},
        {TMeasureTemplate::Variability5, 2, 100, 5, {450, 50}},
        {TMeasureTemplate::Variability25, 2, 100, 25, {450, 50}},
        {TMeasureTemplate::Variability25, 3, 150, 25, {450, 50}},
        {TMeasureTemplate::Variability5, 4, 77, 5, {450, 50}},
    };
    for (const TCase& c : cases) {
        const QRect r = ChartTemplate(c.Tool, c.Speed, scale, 77);
        EXPECT_EQ(r.width(), c.Width) << c.Speed;
        // The height is cut to whole pixels, not rounded: 1.7 * 15 = 25.5 gives 25.
        EXPECT_EQ(r.height(), static_cast<int>(scale * c.Amplitude));
        EXPECT_EQ(r.topLeft(), c.At);
    }
}

TEST(MeasureToolRules, MagnifierTemplatesAndTheirZoom) {
    const double scale = 1.5;
    // 361 px image of a 181 px square, speed 3.
    const QRect acc = GlassTemplate(TMeasureTemplate::Acceleration15, 3, scale, 361, 181, 0);
    // The glass enlarges by 361 / 181, about 1.99. The width is 37.5 * 1.99 = 74.8, cut to 74 plus
    // 1, so 75; the height is 22.5 * 1.99 = 44.9, cut to 44. The template starts just past the
    // centre pixel 180.
    EXPECT_EQ(acc, QRect(181, 181, static_cast<int>(361.0 / 181 * 75 / 2) + 1,
                         static_cast<int>(1.5 * 15 * 361 / 181)));
    const QRect dec = GlassTemplate(TMeasureTemplate::Deceleration10, 3, scale, 361, 181, 0);
    // A deceleration is placed the other way round: its height is subtracted from the centre, so
    // the lower edge stays at the cross-hair whatever the zoom. Here 15 * 1.99 is cut to 29 and
    // the top is 151.
    EXPECT_EQ(dec.topLeft(), QPoint(181, 180 - dec.height()));
    const QRect band = GlassTemplate(TMeasureTemplate::Variability5, 2, scale, 361, 181, 0);
    EXPECT_EQ(band.width(), 361 * 100 / 181);
    EXPECT_EQ(band.center().x(), 180);
    // A 15 bpm deceleration read back at each zoom step stays a 15 bpm one.
    int source = 181;
    // The three passes measure at sources 181, 271 and 361, since each pass sets the source for
    // the next. Cutting to whole pixels loses a little: 44 px at the first zoom reads back as
    // about 14.7 bpm, so TemplateForAmplitude has to accept values slightly below the nominal one.
    for (int position : {1, 2, 0}) {
        const QRect shown = GlassTemplate(TMeasureTemplate::Deceleration15, 3, scale, 361, source, 0);
        const int a = GlassAmplitude(shown.height(), 361, source, scale);
        EXPECT_EQ(TemplateForAmplitude(TMeasureShape::Deceleration, a), TMeasureTemplate::Deceleration15)
            << a;
        source = GlassSourceFor(361, position);
    }
    // The slider positions 0, 1 and 2 take half, three quarters and all of the 361 px as source,
    // each brought up to a whole pixel. A larger source means a smaller enlargement.
    EXPECT_EQ(GlassSourceFor(361, 0), 181);
    EXPECT_EQ(GlassSourceFor(361, 1), 271);
    EXPECT_EQ(GlassSourceFor(361, 2), 361);
    EXPECT_EQ(TemplateForAmplitude(TMeasureShape::Variability, 5), TMeasureTemplate::Variability5);
    EXPECT_EQ(TemplateForAmplitude(TMeasureShape::Variability, 24), TMeasureTemplate::Variability25);
}

TEST(MeasureToolRules, ReadingAndDragLimits) {
    // 140 bpm at standard 0 with one blank each side; outside the range five blanks.
    EXPECT_EQ(GlassCaption(140, 0), QStringLiteral(" 140 "));
    // The valid range depends on the standard: 240 is readable at standard 0 but blank at standard
    // 1, and 29 is already too low at standard 0.
    EXPECT_EQ(GlassCaption(29, 0), QStringLiteral("     "));
    EXPECT_EQ(GlassCaption(240, 0), QStringLiteral(" 240 "));
    EXPECT_EQ(GlassCaption(240, 1), QStringLiteral("     "));
    EXPECT_EQ(GlassCaption(50, 1), QStringLiteral(" 50 "));
    // The glass top at -85 plus half its 371 px puts the centre at 100. Less the margin of 10 that
    // is 90 px, and at 2 px per bpm 45 bpm below the top value 240, so 195.
    EXPECT_EQ(GlassValue(100 - 185, 371, 10, 240, 2.0), 240 - 45);
    // The magnifier's centre keeps 30 px left, 33 px right, 1 px top and bottom of the panel.
    const QPoint far = GlassDragTo({0, 0}, {0, 0}, {5000, 5000}, 371, 371, 1200, 700);
    EXPECT_EQ(far, QPoint(1200 - 185 - 33, 700 - 185 - 1));
    const QPoint near = GlassDragTo({0, 0}, {0, 0}, {-5000, -5000}, 371, 371, 1200, 700);
    EXPECT_EQ(near, QPoint(30 - 185, 1 - 185));
    // Inside the limits the glass moves by the cursor's way from the press point: (30, 25) less
    // (20, 20) is (10, 5), added to (100, 100).
    EXPECT_EQ(GlassDragTo({100, 100}, {20, 20}, {30, 25}, 371, 371, 1200, 700), QPoint(110, 105));
}

// Runs a ramp without timers and returns the values in the order they would be sent. The value is
// recorded before Done is asked, so the final value is included. The limit of 300 steps keeps a
// ramp that does not finish from hanging the test.
std::vector<int> AnalgesiaRampSends(TEnergySettings energy, std::uint8_t preset) {
    TAnalgesiaRamp ramp;
    ramp.Target = preset;
    std::vector<int> sent;
    for (int i = 0; i < 300; ++i) {
        ramp.Aim(energy);
        sent.push_back(ramp.Value);
        if (ramp.Done()) break;
        ramp.Advance(energy);
    }
    return sent;
}

TEST(AnalgesiaRules, RampsEndOnTheLargerOfPresetAndLimit) {
    // Up to the limit the steps are of the raise size 5, and above it of 1: after 20 come 21 and
    // 22, not 25.
    EXPECT_EQ(AnalgesiaRampSends({1, 5, 20}, 22), (std::vector<int>{0, 5, 10, 15, 20, 21, 22}));
    std::vector<int> defaults;
    for (int v = 0; v <= 20; ++v) defaults.push_back(v);
    EXPECT_EQ(AnalgesiaRampSends({}, 0), defaults);
    // A paused output resumes toward its preset when that is above the limit.
    EXPECT_EQ(AnalgesiaRampSends({1, 10, 20}, 25).back(), 25);
    // A preset below the limit does not shorten the ramp: with preset 12 it still climbs to 20.
    EXPECT_EQ(AnalgesiaRampSends({1, 10, 20}, 12), (std::vector<int>{0, 10, 20}));
    // With preset and limit both 0 the ramp is done at its first value, but that 0 is still sent
    // once.
    EXPECT_EQ(AnalgesiaRampSends({1, 3, 0}, 0), (std::vector<int>{0}));
}

TEST(AnalgesiaRules, EnergySettingsOutsideTheServersRangesTakeTheDefaults) {
    struct TCase {
        int Time, Raise, Limit;
        bool Replaced;
    };
    // The rows stand on both sides of each bound: time 1 to 5, raise 1 to 10, limit 0 to 30. A
    // limit of 0 is valid and is not taken as unset. One value out of range is enough to get the
    // default set of 1, 1 and 20.
    const TCase cases[] = {{1, 1, 20, false}, {5, 10, 30, false}, {2, 3, 0, false},
                           {0, 1, 20, true},  {6, 1, 20, true},   {1, 0, 20, true},
                           {1, 11, 20, true}, {1, 1, -1, true},   {1, 1, 31, true}};
    for (const TCase& c : cases) {
        bool replaced = false;
        const TEnergySettings e = CheckedEnergySettings(c.Time, c.Raise, c.Limit, &replaced);
        EXPECT_EQ(replaced, c.Replaced) << c.Time << " " << c.Raise << " " << c.Limit;
        if (c.Replaced) {
            EXPECT_EQ(e.Time, 1);
            EXPECT_EQ(e.Raise, 1);
            EXPECT_EQ(e.Limit, 20);
        } else {
            EXPECT_EQ(e.Time, c.Time);
        }
    }
}

// The values differ from one another, so a frame filled from the wrong field fails. The byte
// before the last is the sum from the fourth byte on: for command 14 that is 4 + 14 + 11 = 29, for
// command 64 it is 6 + 64 + 2 + 6 + 7 = 85.
TEST(AnalgesiaRules, UnitFramesWithTheirSums) {
    TAnalgesiaValues values;
    values.IntensityA = 11;
    values.IntensityB = 12;
    values.IntensityC = 13;
    values.State = 3;
    values.StateParam[0] = 6;
    values.StateParam[1] = 7;
    struct TCase {
        std::uint8_t Command;
        Bytes Frame;
    };
    const TCase cases[] = {
        {1, {0x10, 6, 0xAA, 4, 1, 0, 5, 0x55}},
        {8, {0x10, 0x06, 0xAA, 0x04, 0x08, 0x04, 0x10, 0x55}},
        {14, {0x10, 6, 0xAA, 4, 14, 11, 29, 0x55}},
        {15, {0x10, 6, 0xAA, 4, 15, 12, 31, 0x55}},
        {16, {0x10, 6, 0xAA, 4, 16, 13, 33, 0x55}},
        {56, {0x10, 6, 0xAA, 4, 56, 3, 63, 0x55}},
        {64, {0x10, 8, 0xAA, 6, 64, 2, 6, 7, 85, 0x55}},
    };
    for (const TCase& c : cases) {
        // The buffer gets exactly the size that SizeFor reports, so a wrong size for a command
        // shows as a failed Fill or as a frame of another length.
        Bytes got(static_cast<size_t>(AnalgesiaUnitFrame::SizeFor(c.Command)));
        ASSERT_TRUE(AnalgesiaUnitFrame::Fill(got.data(), static_cast<int>(got.size()), c.Command, values));
        EXPECT_EQ(got, c.Frame) << int(c.Command);
    }
}

// ---- the window ----

void ToolsFillRow(TClientDataSet* ds, const std::vector<std::pair<const char*, QVariant>>& row) {
    // Replaces the dataset with one row whose field types follow the variants: an int becomes an
    // integer field, a double a date and time, and everything else a string of 40. A number meant
    // as a plain double would therefore be stored as a date.
    ds->Close();
    ds->FieldDefs().Clear();
    for (const auto& [name, value] : row)
        ds->FieldDefs().Add(QString::fromLatin1(name),
                            value.typeId() == QMetaType::Int      ? ftInteger
                            : value.typeId() == QMetaType::Double ? ftDateTime
                                                                  : ftString,
                            value.typeId() == QMetaType::QString ? 40 : 0);
    ds->CreateDataSet();
    ds->Append();
    for (const auto& [name, value] : row) {
        TField* f = ds->FieldByName(QString::fromLatin1(name));
        if (value.typeId() == QMetaType::Double)
            f->SetAsDateTime(value.toDouble());
        else
            f->SetAsVariant(value);
    }
    ds->Post();
    // The row is to look as if loaded from the server. Without the merge it would stay in the
    // change log as an unsaved insert.
    ds->MergeChangeLog();
}

// What a test can still check after an opened form is gone. The negative page and save mode mean
// that the form was not told them.
struct TToolsVisit {
    QString ClassName;
    TBedDocument* Doc = nullptr;
    int Page = -1;
    int SaveMode = -1;
    bool ButtonEnabled = true;  // the shortcut's control while the form opens
};
// The list is static and outlives a test, so SetUp has to clear it.
std::vector<TToolsVisit>& ToolsVisits() {
    static std::vector<TToolsVisit> visits;
    return visits;
}
// Returns a reference to the pointer so that a test can assign the control to watch; null means
// that none is watched.
QWidget*& ToolsWatchedButton() {
    static QWidget* button = nullptr;
    return button;
}

// Stands in for a registered form. It collects its visit while it is being set up and adds it to
// the list only when it is destroyed, so a test sees the visit once the form has been deleted, not
// when it is opened.
class TToolsForm : public QWidget, public IBedDocumentForm {
public:
    explicit TToolsForm(const QString& name) { m_Visit.ClassName = name; }
    ~TToolsForm() override { ToolsVisits().push_back(m_Visit); }
    void SetBedDocument(TBedDocument* doc) override {
        m_Visit.Doc = doc;
        // The page is read from the view state at this moment, because the view state belongs to
        // the document and can change after the form has closed.
        m_Visit.Page = ViewState(*doc).Tag();
        m_Visit.ButtonEnabled = !ToolsWatchedButton() || ToolsWatchedButton()->isEnabled();
    }
    void SetSaveMode(int mode) override { m_Visit.SaveMode = mode; }
    // Returns at once, so the window's click handler runs to its end without anybody closing a
    // dialog.
    int ShowModal() override { return 1; }

private:
    TToolsVisit m_Visit;
};

const char* const kToolsForms[] = {"TFrmThreeAnalyse"};
// The patient-document form is the main window's: recorded where the window asks for it.
constexpr const char* kToolsDocumentForm = "patient-document form";

// Here the visit is added at the call itself, since no form object is created. The control's state
// is taken inside the callback, which is the only time at which the window can be seen holding it
// disabled.
IPlacedWindow::TWindowEvents ToolsMainWindowEvents() {
    IPlacedWindow::TWindowEvents events;
    events.OpenDocument = [](TBedDocument* doc) {
        TToolsVisit visit;
        visit.ClassName = QString::fromLatin1(kToolsDocumentForm);
        visit.Doc = doc;
        visit.Page = ViewState(*doc).Tag();
        visit.ButtonEnabled = !ToolsWatchedButton() || ToolsWatchedButton()->isEnabled();
        ToolsVisits().push_back(visit);
    };
    return events;
}

// Sends the event directly to the widget and returns when it has been handled. Positions are local
// to the widget, which matters when the widget itself moves during a drag. Moves carry no pressed
// button, so a drag under test depends on the press and release the widget saw before.
void ToolsMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A real window on an offscreen page, with a hand-filled document for bed 4 and no server. The
// members are destroyed in reverse order, so the memory pool outlives the documents made from it.
// Message boxes are answered with Cancel unless a test sets another answer.
class MonitorTools : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kToolsForms)
            TClientFormRegistry::Register(QString::fromLatin1(name), [name](QWidget*, QWidget*) {
                return new TToolsForm(QString::fromLatin1(name));
            });
        ToolsVisits().clear();
        ToolsWatchedButton() = nullptr;
        m_Config = TClientConfig::GetInstance();
        m_Window = std::make_unique<TfrmMonitorForm>(nullptr, &m_Page);
        m_Page.resize(1400, 900);
        m_Window->setGeometry(0, 0, 800, 500);
        m_Page.show();
        m_Window->SetWindowEvents(ToolsMainWindowEvents());
        m_Doc = NewDoc(QStringLiteral("1001"));
    }
    void TearDown() override {
        // The window goes first, while the page and the bed document it is bound to still exist.
        m_Window.reset();
        for (const char* name : kToolsForms) TClientFormRegistry::Unregister(QString::fromLatin1(name));
    }
    // A started record with FHR1 steady at 140. Patient id 1001 makes it a filed record and 1000
    // one that is not filed yet. The default 800 points are 640 seconds, above the ten minutes the
    // assessment asks for.
    std::unique_ptr<TBedDocument> NewDoc(const QString& pid, int points = 800) {
        auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
        doc->SetBedNo(4);
        EXPECT_TRUE(doc->StartRecord());
        doc->SetPId(pid);
        doc->SetDocId(QStringLiteral("56"));
        ToolsFillRow(doc->CdsPatient(), {{"p_id", pid}, {"name", QStringLiteral("李娜")}});
        ToolsFillRow(doc->CdsDocument(), {{"doc_id", QStringLiteral("56")},
                                          {"p_id", pid},
                                          {"happen_time", EncodeDateTime(2026, 12, 17, 6, 0)},
                                          {"print_status", 0}});
        for (int i = 0; i < points; ++i) {
            doc->SetCurFhr(0, 140);
            doc->AppendPoint(i);
        }
        return doc;
    }
    // The new-data message is only queued by the post, so the events are processed here. Without
    // that a test would check the window before it has handled its first data.
    void Bind() {
        m_Window->MonitorBed(m_Doc.get());
        m_Window->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
        QCoreApplication::processEvents();
    }
    // The double click switches between tiled and enlarged, so it must be called on a tiled
    // window. The assertion at the end leaves only this helper: a failure is reported, but the
    // calling test goes on.
    void Enlarge() {
        m_Window->ImageCTGDblClick();
        QCoreApplication::processEvents();
        ASSERT_TRUE(m_Window->AlignClient());
    }
    QString LastBox() {
        const auto boxes = m_Boxes.Boxes();
        return boxes.empty() ? QString() : boxes.back().Text;
    }
    bool Pump(const std::function<bool()>& done, int ms) {
        return kvtest::PumpEventsUntil(done, ms);
    }

    TClientConfig* m_Config = nullptr;
    TMemPool m_Pool;
    TMessageBoxRecorder m_Boxes{QMessageBox::Cancel};
    QWidget m_Page;
    std::unique_ptr<TfrmMonitorForm> m_Window;
    std::unique_ptr<TBedDocument> m_Doc;
};

TEST_F(MonitorTools, ATiledWindowOffersNoTool) {
    Bind();
    const QPoint before = m_Window->Chart->ImgAcceleration->pos();
    m_Window->Chart->pupTemplates[1]->trigger();
    EXPECT_EQ(LastBox(), QStringLiteral("必须双击放大窗口才能使用工具"));
    EXPECT_TRUE(m_Window->Chart->ImgAcceleration->isHidden());
    EXPECT_EQ(m_Window->Chart->ImgAcceleration->pos(), before);
    m_Window->Chart->popGlassTool->trigger();
    // The second refusal shows its own box, which makes two; comparing the text alone could not
    // tell it from the first.
    EXPECT_EQ(m_Boxes.Boxes().size(), 2u);
    EXPECT_TRUE(m_Window->Chart->PanelGlass->isHidden());
}

TEST_F(MonitorTools, TemplatesOnTheEnlargedChartFollowTheMouse) {
    Bind();
    Enlarge();
    TDrawDocument2* draw = m_Window->DrawDocument();
    ASSERT_NE(draw, nullptr);
    // The 10 and 15 bpm templates of a shape share one image, as do 5 and 25 bpm variability, so
    // after the loop each image shows the template triggered last.
    for (QAction* tool : m_Window->Chart->pupTemplates) tool->trigger();
    EXPECT_TRUE(m_Boxes.Boxes().empty());
    const QRect band =
        ChartTemplate(TMeasureTemplate::Variability25, draw->GetPaperSpeed(), draw->GetScaleY(), 0);
    EXPECT_EQ(m_Window->Chart->ImgVariability->geometry(), band);
    m_Window->Chart->pupTemplates[0]->trigger();  // the acceleration image, 10 bpm again
    EXPECT_EQ(m_Window->Chart->ImgAcceleration->height(), static_cast<int>(draw->GetScaleY() * 10));
    // Dragging moves the template with the cursor; a double click hides it.
    QLabel* dec = m_Window->Chart->ImgDeceleration;
    const QPoint at = dec->pos();
    // The press holds the label at (2, 2), so a move to (32, 12) shifts it by (30, 10). Afterwards
    // the cursor is again at (2, 2) within the label, which is where the release is sent.
    ToolsMouse(dec, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton);
    ToolsMouse(dec, QEvent::MouseMove, {32, 12}, Qt::NoButton);
    ToolsMouse(dec, QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton);
    EXPECT_EQ(dec->pos(), at + QPoint(30, 10));
    // After the release the same kind of move must leave the label where it is.
    ToolsMouse(dec, QEvent::MouseMove, {50, 50}, Qt::NoButton);
    EXPECT_EQ(dec->pos(), at + QPoint(30, 10));
    SaveMonitoringScreenshot(m_Window->grab().toImage(), QStringLiteral("templates"));
    ToolsMouse(dec, QEvent::MouseButtonDblClick, {2, 2}, Qt::LeftButton);
    EXPECT_TRUE(dec->isHidden());
}

TEST_F(MonitorTools, TheMagnifierReadsTheCurveUnderItsCrossHair) {
    Bind();
    Enlarge();
    TDrawDocument2* draw = m_Window->DrawDocument();
    ASSERT_EQ(draw->GetCTGStandard(), 0);
    // A 140 bpm FHR1 line drawn across the chart.
    const int y = static_cast<int>((draw->GetFhrTop() - 140) * draw->GetScaleY());
    const int chartY = draw->GetTopMargin() + y;
    QImage& chart = m_Window->Chart->ImageCTG->Canvas();
    {
        QPainter painter(&chart);
        // The stripe is 7 px thick and in the exact colour of channel 1, so a pixel of rounding in
        // the magnifier's position still leaves its cross-hair on the line.
        painter.fillRect(QRect(0, chartY - 3, chart.width(), 7), ColorFromTColor(m_Config->ColorFhrLine1));
    }
    // Opened at the press point on the line (a right click before the menu).
    ToolsMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonPress, {400, chartY}, Qt::RightButton);
    ToolsMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonRelease, {400, chartY}, Qt::RightButton);
    m_Window->Chart->popGlassTool->trigger();
    ASSERT_FALSE(m_Window->Chart->PanelGlass->isHidden());
    EXPECT_EQ(m_Window->Chart->PanelGlass->size(), QSize(371, 371));
    // 181 is the source at slider position 0, the strongest enlargement.
    EXPECT_EQ(m_Window->Chart->m_GlassSource, 181);
    EXPECT_FALSE(m_Window->Chart->lbGlassPos->isHidden());
    EXPECT_EQ(m_Window->Chart->lbGlassPos->text(), QStringLiteral(" 140 "));
    // Round: the corners are outside its window region.
    EXPECT_FALSE(m_Window->Chart->PanelGlass->mask().contains(QPoint(2, 2)));
    // The window region is what makes the glass round: the centre of the 371 px square belongs to
    // it, its corner does not.
    EXPECT_TRUE(m_Window->Chart->PanelGlass->mask().contains(QPoint(185, 185)));
    m_Window->Chart->popGlassTemplates[3]->trigger();  // deceleration 15
    SaveMonitoringScreenshot(m_Window->grab().toImage(), QStringLiteral("magnifier"));
    EXPECT_GT(m_Window->Chart->lbGlassPos->width(), 20);
    EXPECT_FALSE(m_Window->Chart->lbGlassPos->isHidden());
    // Zooming keeps a 15 bpm deceleration at the new scale.
    m_Window->Chart->tBarGlass->setValue(2);
    // At slider position 2 source and image are both 361 px, so the glass shows the chart at its
    // own size and the template takes its plain chart height.
    EXPECT_EQ(m_Window->Chart->m_GlassSource, 361);
    EXPECT_EQ(m_Window->Chart->ImgGlassDec->geometry(),
              GlassTemplate(TMeasureTemplate::Deceleration15, draw->GetPaperSpeed(), draw->GetScaleY(), 361,
                            361, 0));
    // Dragged off the line onto the paper: no reading.
    QWidget* glass = m_Window->Chart->imgMagnifyingGlass;
    ToolsMouse(glass, QEvent::MouseButtonPress, {180, 180}, Qt::LeftButton);
    // 60 px are far more than the half thickness of the stripe, so the cross-hair is clearly on
    // paper and the reading must disappear rather than keep its old value.
    ToolsMouse(glass, QEvent::MouseMove, {180, 180 - 60}, Qt::NoButton);
    EXPECT_TRUE(m_Window->Chart->lbGlassPos->isHidden());
    // Dragging stops at the margins of the chart panel.
    ToolsMouse(glass, QEvent::MouseMove, {-5000, -5000}, Qt::NoButton);
    // The glass may leave the panel by most of its size: what stays inside is its centre, 30 px
    // from the left and 1 px from the top, which gives negative positions.
    EXPECT_EQ(m_Window->Chart->PanelGlass->pos(), QPoint(30 - 185, 1 - 185));
    ToolsMouse(glass, QEvent::MouseMove, {5000, 5000}, Qt::NoButton);
    ToolsMouse(glass, QEvent::MouseMove, {5000, 5000}, Qt::NoButton);
    EXPECT_EQ(m_Window->Chart->PanelGlass->pos(), QPoint(m_Window->Chart->PanelLeft->width() - 185 - 33,
                                                         m_Window->Chart->PanelLeft->height() - 185 - 1));
    ToolsMouse(glass, QEvent::MouseButtonRelease, {180, 180}, Qt::LeftButton);
    // The layout of a reduced window puts the tools away.
    m_Window->ImageCTGDblClick();
    m_Window->HideMeasureTools();
    EXPECT_TRUE(m_Window->Chart->PanelGlass->isHidden());
}

TEST_F(MonitorTools, IntensityButtonsNeedARunningOutputAndKeepTheirRange) {
    Bind();
    // With the output off the click ends at the message, and no timer is left that would send a
    // value later.
    m_Window->SBUpCClick();
    EXPECT_EQ(LastBox(), QStringLiteral("请先开启镇痛."));
    EXPECT_FALSE(m_Window->Analgesia->TimerC->isActive());
    m_Doc->SetAnalgesiaState(1);
    // C stands at its upper end and A at its lower one, so a step up and a step down must both
    // leave the value unchanged.
    m_Window->Analgesia->m_IntensityC = 100;
    m_Window->Analgesia->m_IntensityA = 0;
    m_Window->SBUpCClick();
    m_Window->SBDownAClick();
    EXPECT_EQ(m_Window->Analgesia->m_IntensityC, 100);
    EXPECT_EQ(m_Window->Analgesia->m_IntensityA, 0);
    EXPECT_EQ(m_Window->Analgesia->LabelChannelC->text(), QStringLiteral("100"));
    // Both still go to the unit 300 ms after the last click.
    EXPECT_TRUE(m_Window->Analgesia->TimerC->isActive());
    EXPECT_TRUE(m_Window->Analgesia->TimerA->isActive());
    EXPECT_FALSE(m_Window->Analgesia->TimerB->isActive());
    // While the hold lasts, the unit's reports must not overwrite what the user has just set.
    EXPECT_TRUE(m_Window->IntensityHold());
    EXPECT_TRUE(m_Window->m_LiveBound);
    EXPECT_TRUE(Pump(
        [&] { return !m_Window->Analgesia->TimerC->isActive() && !m_Window->Analgesia->TimerA->isActive(); },
        2000));
    // The unit's reports count again about 3.3 s after the last click.
    QElapsedTimer clock;
    // The clock starts before the click, so the measured time cannot come out shorter than the
    // hold. The lower bound of 3000 ms leaves some room below the nominal 3.3 seconds.
    clock.start();
    m_Window->SBDownCClick();
    ASSERT_TRUE(Pump([&] { return !m_Window->IntensityHold(); }, 10000));
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_EQ(m_Window->Analgesia->m_IntensityC, 99);
}

TEST_F(MonitorTools, StartPauseAndStopArmAndEndTheRamps) {
    // The settings are indexed by bed number, and the documents here are for bed 4. The
    // configuration is shared by the whole program, so the time is put back to 1 at the end of the
    // test.
    m_Config->BedEnergyTime[4] = 0;  // out of range: the defaults, with a WARN
    m_Config->BedEnergyRaise[4] = 1;
    m_Config->BedEnergyLimit[4] = 20;
    Bind();
    // A filed record not running: the start arms the three ramps from 0, and its echo leaves them.
    m_Window->ImageStartClick();
    for (QTimer* t : {m_Window->Analgesia->TimerLoopValueA, m_Window->Analgesia->TimerLoopValueB,
                      m_Window->Analgesia->TimerLoopValueC}) {
        EXPECT_TRUE(t->isActive());
        // The bad time 0 was replaced by 1, which makes one step a second. With 0 kept, the timers
        // would run without a pause between steps.
        EXPECT_EQ(t->interval(), 1000);
    }
    EXPECT_TRUE(m_Window->Analgesia->m_AnalgesiaStartedHere);
    // Lets the ramp climb a little first; at 0 a restart by the echo could not be told from a ramp
    // that was left alone.
    EXPECT_TRUE(Pump([&] { return m_Window->Analgesia->m_Ramp[0].Value >= 2; }, 5000));
    const std::uint8_t reached = m_Window->Analgesia->m_Ramp[0].Value;
    // The server reports the start back to the window that asked for it. The flag marks this first
    // report as its own: it is used up here, and the ramp keeps its value instead of starting
    // again at 0.
    m_Window->StartAnalgesiaLoopTimers();
    EXPECT_FALSE(m_Window->Analgesia->m_AnalgesiaStartedHere);
    EXPECT_GE(m_Window->Analgesia->m_Ramp[0].Value, reached);
    // Running: the start button pauses and the ramps stop.
    m_Doc->SetAnalgesiaState(1);
    m_Window->ImageStartClick();
    for (QTimer* t : {m_Window->Analgesia->TimerLoopValueA, m_Window->Analgesia->TimerLoopValueB,
                      m_Window->Analgesia->TimerLoopValueC})
        EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(m_Window->Toolbar->ImageStart->isEnabled());
    // Another window's start (the echo): the ramp climbs again toward the presets when they hold.
    m_Doc->SetAnalgesiaLoopValid(true);
    // With the flag used up, the next report counts as a start from elsewhere. The preset 25 lies
    // above the limit 20 and becomes the target, while the value begins again at 0.
    m_Doc->SetAnalgesiaLoopValue(0, 25);
    m_Window->StartAnalgesiaLoopTimers();
    EXPECT_TRUE(m_Window->Analgesia->TimerLoopValueA->isActive());
    EXPECT_EQ(m_Window->Analgesia->m_Ramp[0].Target, 25);
    EXPECT_EQ(m_Window->Analgesia->m_Ramp[0].Value, 0);
    // "停止镇痛" ends the ramps too.
    m_Window->ImageStopClick();
    for (QTimer* t : {m_Window->Analgesia->TimerLoopValueA, m_Window->Analgesia->TimerLoopValueB,
                      m_Window->Analgesia->TimerLoopValueC})
        EXPECT_FALSE(t->isActive());
    m_Config->BedEnergyTime[4] = 1;
}

TEST_F(MonitorTools, ARampEndsWhenTheRecordStopsOrTheBedGoes) {
    m_Doc->SetHasAnalgesia(true);
    // The stop and the close may ask for confirmation; the fixture's Cancel would keep them from
    // ending anything.
    m_Boxes.SetAnswer(QMessageBox::Ok);
    TfrmMonitorForm* w = m_Window.get();
    struct TCase {
        const char* What;
        std::function<void()> Do;
        bool AtOnce;  // else at the ramp's next step
    };
    // The first three end the ramps before they return. In the last two the window only loses its
    // bed, and each ramp ends itself when its timer next fires and finds no bed, so these are
    // waited for.
    const TCase cases[] = {
        {"the stop asked from outside", [w] { w->StopMonitor(); }, true},
        {"the close of the recording window", [w] { w->FormCloseQuery(); }, true},
        {"the stop's echo", [w] { w->ShowMonitorStopped(); }, true},
        {"another window takes the bed", [w] { w->ReleaseBed(); }, false},
        {"the bed unbound", [w] { w->UnbindBed(); }, false},
    };
    // One timer still running counts as running, so the check after a case passes only when all
    // three have stopped.
    auto running = [w] {
        return w->Analgesia->TimerLoopValueA->isActive() || w->Analgesia->TimerLoopValueB->isActive() ||
               w->Analgesia->TimerLoopValueC->isActive();
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The window is used again for each case. An earlier close may have left this mark set,
        // and Bind is needed because some cases take the bed away.
        w->m_CloseAfterStop = false;
        Bind();
        // Another window's start: the ramps climb here too.
        w->StartAnalgesiaLoopTimers();
        ASSERT_TRUE(running());
        c.Do();
        if (c.AtOnce)
            EXPECT_FALSE(running());
        else
            EXPECT_TRUE(Pump([&] { return !running(); }, 5000));
        EXPECT_FALSE(w->isHidden());
    }
}

TEST_F(MonitorTools, ADragOfTheChartRedrawsTheOpenMagnifier) {
    // 3000 points give the chart something to scroll back to.
    m_Doc = NewDoc(QStringLiteral("1001"), 3000);
    Bind();
    Enlarge();
    std::int64_t now = 1000;
    // The drag gets a clock that the test moves, so the 100 ms limit is passed without waiting.
    m_Window->Chart->m_Drag = TChartDrag([&] { return now; });
    ToolsMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonPress, {400, 200}, Qt::RightButton);
    ToolsMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonRelease, {400, 200}, Qt::RightButton);
    m_Window->Chart->popGlassTool->trigger();
    ASSERT_FALSE(m_Window->Chart->PanelGlass->isHidden());
    QImage& glass = m_Window->Chart->imgMagnifyingGlass->Canvas();
    // Magenta marks the old contents: if any redraw takes place, the sampled pixel changes.
    glass.fill(Qt::magenta);
    // A drag back in time under the open magnifier.
    ToolsMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonPress, {400, 200}, Qt::LeftButton);
    now += 150;
    // 120 px to the right after 150 ms passes both drag limits and scrolls back in time.
    ToolsMouse(m_Window->Chart->ImageCTG, QEvent::MouseMove, {520, 200}, Qt::NoButton);
    ASSERT_FALSE(m_Window->Chart->PanelCTGScroll->isHidden()) << "the chart scrolled";
    // A quarter of the way in from both edges is inside the round glass but away from the
    // cross-hair, so the pixel shows chart and not a drawn line of the glass.
    EXPECT_NE(glass.pixelColor(glass.width() / 4, glass.height() / 4), QColor(Qt::magenta));
    // It shows the chart as it stands now.
    const QImage shown = glass.copy();
    // A second redraw with nothing changed must give the same picture. A difference would mean
    // that the drag had drawn the glass from the chart as it was before scrolling.
    m_Window->DrawMagnifier();
    EXPECT_EQ(glass, shown);
    ToolsMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonRelease, {520, 200}, Qt::LeftButton);
}

TEST_F(MonitorTools, TheFilingStartWaitsForTheFiledMark) {
    // Patient id 1000 means the record is not filed, so the start click has to lead to the
    // document form first.
    m_Doc = NewDoc(QStringLiteral("1000"));
    Bind();
    m_Window->ImageStartClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ToolsVisits().size(), 1u);
    EXPECT_EQ(ToolsVisits()[0].ClassName, QString::fromLatin1(kToolsDocumentForm));
    EXPECT_EQ(ToolsVisits()[0].Page, 10);
    EXPECT_TRUE(ViewState(*m_Doc).AnalgesiaStartWanted());
    EXPECT_TRUE(m_Window->Analgesia->TimerCheckSave->isActive());
    // Nothing is put out yet: the ramps wait until the record is filed, and a timer looks for the
    // mark.
    EXPECT_FALSE(m_Window->Analgesia->TimerLoopValueA->isActive());
    // The document form saved the record.
    ViewState(*m_Doc).SetAnalgesiaStartWanted(false);
    // Both marks are set by hand as saving the form would leave them: the start no longer wanted,
    // the record filed.
    ViewState(*m_Doc).SetAnalgesiaFiled(true);
    ASSERT_TRUE(Pump([&] { return !m_Window->Analgesia->TimerCheckSave->isActive(); }, 5000));
    // The mark is used up when it is seen, so a later look cannot start the output a second time.
    EXPECT_FALSE(ViewState(*m_Doc).AnalgesiaFiled());
    EXPECT_FALSE(m_Window->Analgesia->m_AnalgesiaStartedHere);
    // Its echo restarts the ramp in this window too.
    m_Window->Analgesia->TimerLoopValueA->stop();
    // This window did not mark the start as its own, so the report must start the ramps even here.
    // The timer was stopped just before to make that visible.
    m_Window->StartAnalgesiaLoopTimers();
    EXPECT_TRUE(m_Window->Analgesia->TimerLoopValueA->isActive());
}

TEST_F(MonitorTools, ABedNotMonitoringAsksAndWaitsForItsStart) {
    m_Doc = NewDoc(QStringLiteral("1001"), 0);
    // The record has no points and is stopped, but the document is still bound to the window, so
    // the start has a bed and no running record.
    EXPECT_TRUE(m_Doc->StopRecord());
    Bind();
    m_Boxes.SetAnswer(QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    m_Window->ImageStartClick();
    EXPECT_LT(clock.elapsed(), 2000) << "the click waits for the start without holding the window thread";
    ASSERT_GE(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QStringLiteral("开始镇痛需要同时开始胎监!"));
    // Nobody starts the record here: given up after the 101 waits of 50 ms, silently.
    Pump([&] { return clock.elapsed() >= 101 * 50 + 500; }, 20000);
    EXPECT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_TRUE(ToolsVisits().empty());
}

TEST_F(MonitorTools, DocumentShortcutsOpenTheirPages) {
    Bind();
    struct TCase {
        const char* What;
        std::function<void()> Open;
        QWidget* Button;
        int Page;
    };
    TfrmMonitorForm* w = m_Window.get();
    // Each row gives the action, the control that must be disabled while the document is open, and
    // the page. The pressures have no button, so for them only the page and the document are
    // checked.
    const TCase cases[] = {
        {"header",
         [w] {
             ToolsMouse(w->Header->KVImagePanel1, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton);
         },
         w->Toolbar->Image2, 0},
        {"pressures",
         [w] {
             ToolsMouse(w->LabelBP1, QEvent::MouseButtonDblClick, {2, 2}, Qt::LeftButton);
         },
         nullptr, 3},
        {"doctor", [w] { w->Image11Click(); }, w->Toolbar->Image11, 5},
        {"edit", [w] { w->ImageEditDocClick(); }, w->Toolbar->ImageEditDoc, 10},
        {"prescription", [w] { w->ImageDiagnosisClick(); }, w->Toolbar->ImageDiagnosis, 15},
        {"energy", [w] { w->ImageEnergyClick(); }, w->Toolbar->ImageEnergy, 16},
    };
    // The same shortcuts run twice, first on the live record and then on the copy the window keeps
    // after the stop.
    for (bool stopped : {false, true}) {
        if (stopped) {
            w->ShowMonitorStopped();
            // Kept after the wait for the analysis events (2 s, nobody answers here).
            ASSERT_TRUE(Pump([&] { return w->StoppedDocument() != nullptr; }, 10000));
            // Destroying the live document proves that the stopped copy is independent: a shortcut
            // still using the old one would touch freed memory.
            m_Doc.reset();  // the copy needs no live bed and no started-bed check
        }
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.What);
            ToolsVisits().clear();
            ToolsWatchedButton() = c.Button;
            c.Open();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(ToolsVisits().size(), 1u);
            EXPECT_EQ(ToolsVisits()[0].Page, c.Page);
            EXPECT_EQ(ToolsVisits()[0].Doc, stopped ? w->StoppedDocument() : w->Document());
            if (c.Button) {
                // Disabled during the opening and enabled again afterwards, so a second click
                // cannot open the same document twice and the button is not left dead.
                EXPECT_FALSE(ToolsVisits()[0].ButtonEnabled);
                EXPECT_TRUE(c.Button->isEnabled());
            }
        }
    }
}

TEST_F(MonitorTools, ThreeCategoryAssessmentNeedsTenMinutes) {
    // At 0.8 seconds a point, 749 points are 599.2 seconds, just under ten minutes. The one added
    // below brings it to exactly 600, which is accepted.
    m_Doc = NewDoc(QStringLiteral("1001"), 749);
    Bind();
    m_Window->ImageThreeClick();
    EXPECT_EQ(LastBox(), QStringLiteral("档案时间不足10分钟，不能分析."));
    EXPECT_TRUE(ToolsVisits().empty());
    m_Doc->AppendPoint(749);
    m_Window->ImageThreeClick();
    ASSERT_EQ(ToolsVisits().size(), 1u);
    EXPECT_EQ(ToolsVisits()[0].ClassName, QStringLiteral("TFrmThreeAnalyse"));
    EXPECT_EQ(ToolsVisits()[0].SaveMode, 0);
    EXPECT_EQ(ToolsVisits()[0].Doc, m_Doc.get());
    // The stopped copy: save mode 1.
    m_Window->ShowMonitorStopped();
    ASSERT_TRUE(Pump([&] { return m_Window->StoppedDocument() != nullptr; }, 10000));
    m_Window->ImageThreeClick();
    ASSERT_EQ(ToolsVisits().size(), 2u);
    EXPECT_EQ(ToolsVisits()[1].SaveMode, 1);
    EXPECT_EQ(ToolsVisits()[1].Doc, m_Window->StoppedDocument());
    // Unregistered: the registry's notice.
    TClientFormRegistry::Unregister(QStringLiteral("TFrmThreeAnalyse"));
    // With no form registered the click ends in a message naming the class, not in a crash.
    m_Window->ImageThreeClick();
    EXPECT_EQ(LastBox(), QStringLiteral("此功能尚未提供：TFrmThreeAnalyse"));
}

TEST_F(MonitorTools, AStoppedRecordShowsItsGestationalAge) {
    // Replaces the patient row before the window is bound. The age is counted from last_menses to
    // the record's time, not to today, so the result does not depend on when the test runs.
    ToolsFillRow(m_Doc->CdsPatient(),
                 {{"p_id", QStringLiteral("1001")}, {"last_menses", QStringLiteral("2026-03-12")}});
    Bind();
    m_Window->ShowMonitorStopped();
    ASSERT_TRUE(Pump([&] { return m_Window->StoppedDocument() != nullptr; }, 10000));
    // Emptied first, so the text checked below can only come from the handler called next.
    m_Window->Header->DBTextGP->clear();
    m_Window->TimerSaveYzTimer();
    // 2026-03-12 to 2026-12-17 is 280 days.
    EXPECT_EQ(m_Window->Header->DBTextGP->text(), QStringLiteral("40+0"));
}

TEST_F(MonitorTools, TheTabsSwitchTheToolbars) {
    // Set before Bind so that the window already finds a bed with analgesia when it first lays
    // itself out.
    m_Doc->SetHasAnalgesia(true);
    Bind();
    m_Window->SetPanelAnalgesiaVisible(true);
    m_Window->Chart->m_Drag.SetClickPending(true);
    m_Window->RzPageControl1->setCurrentWidget(m_Window->TabSheetAnalgesia);
    EXPECT_FALSE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbar->isHidden());
    m_Doc->SetAnalgesiaState(1);
    m_Window->Analgesia->m_IntensityC = 12;
    m_Window->ShowAnalgesiaTime();
    SaveMonitoringScreenshot(m_Window->grab().toImage(), QStringLiteral("analgesia_panel"));
    // A change with a toolbar shown puts it away, as a click on the chart does.
    m_Window->RzPageControl1ScrolledTabs();
    EXPECT_EQ(m_Window->RzPageControl1->currentWidget(), m_Window->TabSheetFetal);
    EXPECT_TRUE(m_Window->TimerPageControl->isActive());
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbar->isHidden());
    m_Window->RzPageControl1ScrolledTabs();
    EXPECT_FALSE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
    // With both toolbars hidden again the next call moves on to the other one, and at no time are
    // both visible.
    m_Window->HideToolbars();
    m_Window->RzPageControl1ScrolledTabs();
    EXPECT_FALSE(m_Window->Toolbar->PanelToolbar->isHidden());
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
}

}  // namespace
