// The monitoring window offscreen on hand-filled bed documents: the
// proportional base, the values of a data message, the alarm panels, the
// stopped state and the panels' geometry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uChartTestSupport.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uColor.h"
#include "uDrawDocument.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uMonitorBaseForm.h"
#include "uMonitorForm.h"
#include "uMonitoringForms.h"
#include "uPumpUntil.h"

namespace {

// Runs the event loop until done() holds or the time is up, so timers and posted messages get
// their turn while a test waits. The result tells the two endings apart: a test that wraps the
// call in ASSERT_TRUE fails on a timeout.
bool MonitorPump(const std::function<bool()>& done, int timeoutMs) {
    return kvtest::PumpEventsUntil(done, timeoutMs);
}

// ---- the proportional base ----

class TTestMonitorBase : public TMonitorBaseForm {
public:
    // Builds one control per scaling rule. The order counts: names, geometry, tags and font
    // heights are set first, and RememberLayout comes last, with the form back at 400 x 200. That
    // size is therefore scale 1 for both axes, and the factors in the test cases are relative to
    // it.
    TTestMonitorBase() {
        resize(400, 200);
        Panel = Add(new TKVImagePanel(this), "PanelA", {10, 20, 100, 50}, 0);
        Image = Add(new QLabel(this), "Image100", {50, 40, 30, 30}, 100);
        Warn = Add(new TKVImagePanel(this), "Warn98", {0, 0, 80, 30}, 98);
        Plain = Add(new QLabel(QStringLiteral("x"), this), "Label13", {0, 100, 40, 20}, 0);
        Tag1 = Add(new QLabel(QStringLiteral("x"), this), "Label13Tag1", {0, 130, 40, 20}, 1);
        Voice = Add(new TKVImagePanel(this), "PanelTag2", {300, 100, 50, 50}, 2);
        for (QWidget* w : {static_cast<QWidget*>(Plain), static_cast<QWidget*>(Tag1)}) SetFontHeight(w, -13);
        SetFontHeight(Voice, 42);
        MonitorBaseFormCreate();
        resize(400, 200);
        RememberLayout();
    }
    // Gives a child its object name, design geometry and tag in one go and hands back the same
    // pointer with its own type. The name matters as well as the tag, because layout values are
    // looked up by keys such as "PanelA->Left".
    template <class T>
    T* Add(T* w, const char* name, QRect r, int tag) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(r);
        SetTag(w, tag);
        return w;
    }
    // The form is not shown in these tests, and Qt holds back the resize event of a hidden widget
    // until it is shown. Relayout is therefore called by hand; without it the controls would keep
    // their design geometry.
    void SizeTo(int w, int h) {
        resize(w, h);
        Relayout();
    }
    // Plain pointers, since each control is created with the form as its parent and Qt deletes it
    // together with the form.
    TKVImagePanel* Panel;
    QLabel* Image;
    TKVImagePanel* Warn;
    QLabel* Plain;
    QLabel* Tag1;
    TKVImagePanel* Voice;
};

// One window size and the check to run on a form laid out at that size; What names the case in a
// failure.
struct TBaseCase {
    const char* What;
    QSize Size;
    std::function<void(TTestMonitorBase&)> Check;
};

// Each case changes the window size from 400 x 200 and checks one rule. An untagged panel scales
// on both axes: doubled, (10, 20, 100, 50) becomes (20, 40, 200, 100). Tag 100 moves without
// growing: at twice the width its left edge goes from 50 to 100 and its size stays 30 x 30. Tag 98
// does not simply halve: 30 would give 15, but 20 is expected.
TEST(MonitorBaseForm, ScalesEveryControlByItsTag) {
    const TBaseCase cases[] = {
        {"design size",
         {400, 200},
         [](TTestMonitorBase& f) { EXPECT_EQ(f.Panel->geometry(), QRect(10, 20, 100, 50)); }},
        {"double size",
         {800, 400},
         [](TTestMonitorBase& f) { EXPECT_EQ(f.Panel->geometry(), QRect(20, 40, 200, 100)); }},
        {"tag 100 twice as wide",
         {800, 200},
         [](TTestMonitorBase& f) { EXPECT_EQ(f.Image->geometry(), QRect(100, 40, 30, 30)); }},
        {"tag 98 at half height", {400, 100}, [](TTestMonitorBase& f) { EXPECT_EQ(f.Warn->height(), 20); }},
        {"font -13 x 1.5",
         {400, 300},
         [](TTestMonitorBase& f) {
             // -13 x 1.5 is -19.5, which rounds up to -19. The label with tag 1 starts from the
             // same -13 and still ends at a positive 24, so its font height does not come from the
             // plain scaling.
             EXPECT_EQ(TMonitorBaseForm::FontHeight(f.Plain), -19);
             EXPECT_EQ(TMonitorBaseForm::FontHeight(f.Tag1), 24);
         }},
        {"tag 2 panel at half height",
         {400, 100},
         [](TTestMonitorBase& f) {
             // The font height halves from 42 to 21. The panel's width also becomes 21, although
             // the window's width has not changed, so for tag 2 the width does not follow the
             // horizontal scale.
             EXPECT_EQ(TMonitorBaseForm::FontHeight(f.Voice), 21);
             EXPECT_EQ(f.Voice->width(), 21);
         }},
    };
    for (const TBaseCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh form for each case, so that rounding left over from one size cannot reach the
        // next.
        TTestMonitorBase form;
        form.SizeTo(c.Size.width(), c.Size.height());
        c.Check(form);
    }
    // Halves go up towards zero here, not away from it: std::round would give -20. The font case
    // above depends on this.
    EXPECT_EQ(TMonitorBaseForm::RoundHalf(-19.5), -19);
    TTestMonitorBase form;
    // An unknown control yields -1 instead of a failure. A caller cannot tell this from a control
    // that really lies at -1.
    EXPECT_EQ(form.LayoutValue(QStringLiteral("NoSuch->Left")), -1);
}

// ---- the window on a hand-filled document ----

void MonitorFillRow(TClientDataSet* ds, const std::vector<std::pair<const char*, QVariant>>& row) {
    ds->Close();
    ds->FieldDefs().Clear();
    for (const auto& [name, value] : row)
        ds->FieldDefs().Add(QString::fromLatin1(name),
                            value.typeId() == QMetaType::Int
                                ? ftInteger
                                : (value.typeId() == QMetaType::Double ? ftDateTime : ftString),
                            value.typeId() == QMetaType::QString ? 40 : 0);
    // The dataset is created only after all fields are defined, because the row is then filled by
    // looking the fields up by name.
    ds->CreateDataSet();
    ds->Append();
    for (const auto& [name, value] : row) {
        TField* field = ds->FieldByName(QString::fromLatin1(name));
        // The same test on double as in the field definitions above; the two must stay in step, or
        // a date value would be written through the wrong setter.
        if (value.typeId() == QMetaType::Double)
            field->SetAsDateTime(value.toDouble());
        else
            field->SetAsVariant(value);
    }
    ds->Post();
}

// A shown page with one monitoring window on it and one recording document, not yet bound to each
// other. A test calls Bind to join them, then changes the document and calls Data to let the
// window read it.
class MonitorForm : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration is one shared instance that outlives the test, which is why TearDown
        // puts back the settings a test may have changed.
        m_Config = TClientConfig::GetInstance();
        m_Window = std::make_unique<TfrmMonitorForm>(nullptr, &m_Page);
        m_Page.resize(820, 520);
        m_Window->setGeometry(0, 0, 800, 500);
        m_Page.show();
        m_Doc = NewDoc(3, QStringLiteral("1001"), QStringLiteral("55"));
    }
    // Restores the shared configuration even when an ASSERT has ended the test early, since
    // googletest still runs TearDown then. Otherwise a CTGStandard of 1 would carry over and turn
    // an FHR of 240 into "00" in a later test.
    void TearDown() override {
        m_Config->CTGStandard = 0;
        m_Config->UseTimeClose = true;
    }
    // Makes a document that is recording, on line and has one FHR channel, with a patient, a
    // document and an analysis row. The caller owns it. The defaults matter to other tests: the
    // last menses and the happen time give the gestational age, and the print status lets a
    // stopped window close by itself.
    std::unique_ptr<TBedDocument> NewDoc(int bed, const QString& pid, const QString& docId) {
        auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
        doc->SetBedNo(static_cast<std::uint8_t>(bed));
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile
        // in a function that returns a document.
        EXPECT_TRUE(doc->StartRecord());
        doc->SetPId(pid);
        doc->SetDocId(docId);
        doc->SetFhrCount(1);
        doc->SetOnLine(true);
        MonitorFillRow(
            doc->CdsPatient(),
            {{"p_id", pid}, {"name", QStringLiteral("王芳")}, {"last_menses", QStringLiteral("2026-01-01")}});
        // The happen time goes in as a double and so becomes a date column, while the print status
        // is an int and becomes an integer column.
        MonitorFillRow(doc->CdsDocument(), {{"doc_id", docId},
                                            {"hospital_bed_no", QStringLiteral("12")},
                                            {"happen_time", EncodeDateTime(2026, 8, 29, 8, 0)},
                                            {"print_status", 1}});
        MonitorFillRow(doc->CdsDocumentAnalyseEvent(), {{"doc_id", docId}});
        return doc;
    }
    // Appends points and posts one data message.
    void Data(int points = 1) {
        // The write position moves before the message is posted, so the handler already finds the
        // new points. No sample values are written here; a test sets those itself.
        for (int i = 0; i < points; ++i) m_Doc->SetDocWritePos(m_Doc->DocWritePos() + 1);
        // Posting only queues the message. The window handles it during processEvents, so the
        // labels can be checked as soon as Data returns.
        m_Window->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
        QCoreApplication::processEvents();
    }
    // Binds the fixture's document and sends a first data message, so that a test starts with
    // labels already filled. That message counts as an update for whatever the window counts.
    void Bind() {
        m_Window->MonitorBed(m_Doc.get());
        Data();
    }

    // Members are destroyed in reverse order: the document first, then the window, then its page,
    // and the pool last, because the documents were given a pointer to it. The window must go
    // before the page, or Qt would delete it as a child and the unique_ptr would delete it again.
    TClientConfig* m_Config = nullptr;
    TMemPool m_Pool;
    QWidget m_Page;
    std::unique_ptr<TfrmMonitorForm> m_Window;
    std::unique_ptr<TBedDocument> m_Doc;
};

// The names are a contract: layout keys and lookups use them, so a renamed control fails here.
// findChild also checks the type, so a name on an object of another class counts as not found.
TEST_F(MonitorForm, BuildsEveryComponentUnderItsName) {
    for (const char* name : {"PanelBevel",
                             "PanelBackground",
                             "PanelLeft",
                             "PanelCTG",
                             "ImageCTG",
                             "LabelFHR1",
                             "LabelFHR2",
                             "LabelFHR3",
                             "LabelToco",
                             "LabelStopInfo",
                             "PanelECG",
                             "PanelMaternal",
                             "PanelSPO2",
                             "PanelPRHR",
                             "PanelRR",
                             "PanelTemp",
                             "panelBPLable",
                             "LabelBP1",
                             "LabelBP2",
                             "Panel10",
                             "WavePaintBox",
                             "WarnPanelHigh",
                             "WarnLabelHigh",
                             "WarnPanelLow",
                             "WarnLabelLow",
                             "ImageWarn",
                             "KVImagePanel2",
                             "Label14",
                             "DBTextDocID",
                             "LabelPaperSpeed",
                             "LabelTime",
                             "DBTextHappenTime",
                             "Panel1",
                             "KVImagePanel1",
                             "LabelBed",
                             "DBTextHospitalBedNo",
                             "Label12",
                             "DBTextName",
                             "Label20",
                             "DBTextGP",
                             "Label25",
                             "DBTextBedNo",
                             "Label13",
                             "DBTextInID",
                             "imgClose",
                             "PanelAnalgesia",
                             "RzPageControl1",
                             "TabSheetAnalgesia",
                             "TabSheetFetal",
                             "PanelC",
                             "PanelA",
                             "PanelB",
                             "LabelChannelC",
                             "LabelChannelA",
                             "LabelChannelB",
                             "TrackBarFhrVolume",
                             "PanelVoice",
                             "LabelUC",
                             "LabelTD",
                             "FHR1Label",
                             "FHR2Label",
                             "FHR3Label",
                             "Panel26",
                             "Panel27",
                             "Panel28",
                             "PanelCTGScroll",
                             "scrlbrFHR",
                             "m_Panel_monitor_time",
                             "m_Label_monitor_time",
                             "m_Panel_analgesia_time",
                             "m_Label_analgesia_time",
                             "PanelToolbar",
                             "PanelToolbar2",
                             "PanelToolbar3",
                             "PanelToolbarAnalgesia",
                             "PanelDisplayBedButton",
                             "Image4",
                             "Label4",
                             "ImageStart",
                             "LabelStart",
                             "cbMoveSecScreen",
                             "ImgAcceleration",
                             "PanelGlass"})
        EXPECT_NE(m_Window->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name :
         {"actMonitorStart", "actMonitorPrint", "actMonitorMachineControl", "actMonitorAnalyse",
          "actMonitorSet", "actMonitorPartogram", "N25mms1", "pmPrintResp"})
        EXPECT_NE(m_Window->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    // Intervals in milliseconds, from 50 for drawing the wave up to 300000, which is five minutes.
    const std::pair<const char*, int> timers[] = {{"TimerDrawWave", 50},   {"TimerCheckWarnColor", 500},
                                                  {"TimerSendData", 5000}, {"TimerDisplayToolBar", 20000},
                                                  {"TimerClose", 60000},   {"TimerReduce", 300000}};
    for (const auto& [name, interval] : timers) {
        auto* timer = m_Window->findChild<QTimer*>(QString::fromLatin1(name));
        // ASSERT, because the next line reads through the pointer.
        ASSERT_NE(timer, nullptr) << name;
        EXPECT_EQ(timer->interval(), interval) << name;
    }
    // Before a bed is bound the drawing timer already runs, while the closing timer waits for a
    // stopped record.
    EXPECT_TRUE(m_Window->TimerDrawWave->isActive());
    EXPECT_FALSE(m_Window->TimerClose->isActive());
    EXPECT_TRUE(m_Window->PanelECG->isHidden());
    EXPECT_TRUE(m_Window->PanelAnalgesia->isHidden());
    // The fallback passed in is empty, so the text that comes back is the window's own.
    EXPECT_EQ(m_Window->GetText(QStringLiteral("NoDocument"), QString()),
              QStringLiteral("无法获取档案，请从档案管理界面进行操作"));
    // Registration has to come before Create, which finds the window class by its name.
    RegisterMonitoringForms();
    std::unique_ptr<QWidget> made(
        TClientFormRegistry::Create(QStringLiteral("TfrmMonitorForm"), nullptr, &m_Page));
    // The registry returns a plain QWidget, so its callers reach both interfaces by dynamic_cast.
    // This guards that the window keeps implementing them.
    EXPECT_NE(dynamic_cast<IMonitorWindow*>(made.get()), nullptr);
    EXPECT_NE(dynamic_cast<IPlacedWindow*>(made.get()), nullptr);
}

// Showing a side panel takes room from the chart and hiding it gives the room back. The two panels
// are shown and hidden overlapping, not nested, so each must return just what it took, whatever
// else is visible.
TEST_F(MonitorForm, ShowingThenHidingAPanelRestoresTheGeometryExactly) {
    // An odd width on purpose: the left panel loses 201, but the warning panel moves by half, and
    // 201 / 2 is 100 in integers. If hiding rounded differently from showing, the geometry would
    // drift by one pixel.
    m_Window->SetLayoutValue(QStringLiteral("PanelAnalgesia->Width"), 201);
    const QStringList keys = {"PanelLeft->Width",      "PanelCTG->Width",      "ImageCTG->Width",
                              "PanelCTGScroll->Width", "WarnPanelHigh->Width", "WarnPanelLow->Width",
                              "WarnPanelHigh->Left",   "WarnPanelLow->Left",   "ImageCTG->Height",
                              "PanelCTG->Height",      "PanelCTGScroll->Top"};
    std::map<QString, int> before;
    for (const QString& key : keys) before[key] = m_Window->LayoutValue(key);
    m_Window->SetPanelAnalgesiaVisible(true);
    EXPECT_EQ(m_Window->LayoutValue(QStringLiteral("PanelLeft->Width")), before["PanelLeft->Width"] - 201);
    EXPECT_EQ(m_Window->LayoutValue(QStringLiteral("WarnPanelLow->Left")),
              before["WarnPanelLow->Left"] - 100);
    m_Window->SetPanelECGVisible(true);
    m_Window->SetPanelAnalgesiaVisible(false);
    m_Window->SetPanelECGVisible(false);
    for (const QString& key : keys) EXPECT_EQ(m_Window->LayoutValue(key), before[key]) << key.toStdString();
    // A tile without leave shows no maternal panel.
    m_Window->SetECGPanelAllowed(false);
    m_Window->SetPanelECGVisible(true);
    EXPECT_TRUE(m_Window->PanelECG->isHidden());
}

// One reading under one CTG standard, with the text and colour expected both on the chart and on
// the voice panel.
struct TFhrCase {
    int Standard;
    int Value;
    const char* Text;
    int Colour;  // TColor; -1 the line colour
};

// The rows sit on both sides of each limit: below 100 red, 100 to 109 orange, 110 to 159 the line
// colour, 160 to 179 orange, from 180 red. A TColor keeps red in its lowest byte, so 255 is pure
// red and 33023 (0x80FF) is orange.
TEST_F(MonitorForm, ADataMessageShowsTheValuesByTheirRules) {
    Bind();
    // Text and colour are decided separately. 255 shows "00" in the line colour, while 240 under
    // standard 1 also shows "00" but in red.
    const TFhrCase fhr[] = {{0, 255, "00", -1},     {0, 240, "240", 255},   {1, 240, "00", 255},
                            {0, 99, "99", 255},     {0, 100, "100", 33023}, {0, 109, "109", 33023},
                            {0, 110, "110", -1},    {0, 159, "159", -1},    {0, 160, "160", 33023},
                            {0, 179, "179", 33023}, {0, 180, "180", 255}};
    for (const TFhrCase& c : fhr) {
        SCOPED_TRACE(c.Value);
        // Changed while the bed is bound: the new standard takes effect with the next data
        // message, without binding again.
        m_Config->CTGStandard = c.Standard;
        m_Doc->SetCurFhr(0, static_cast<std::uint8_t>(c.Value));
        Data();
        EXPECT_EQ(m_Window->Chart->LabelFHR1->text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(m_Window->FHR1Label->text(), QString::fromLatin1(c.Text));
        // The line colour is read from the configuration, so the test does not depend on which
        // colour is set there.
        const QColor colour = ColorFromTColor(c.Colour < 0 ? m_Config->ColorFhrLine1 : c.Colour);
        EXPECT_EQ(m_Window->Chart->LabelFHR1->palette().color(QPalette::WindowText), colour);
        EXPECT_EQ(m_Window->FHR1Label->palette().color(QPalette::WindowText), colour);
    }
    m_Config->CTGStandard = 0;
    // A TOCO of 101 is treated differently in two places: the chart shows "00", the voice panel
    // the number itself.
    m_Doc->SetCurToco(101);
    m_Doc->SetCurTemp1(0xFFFF);
    // Temperatures are in tenths of a degree. 501 is 50.1 and just over the limit, so it shows
    // "-"; 500 below is still accepted and shows as "50".
    m_Doc->SetCurTemp2(501);
    Data();
    EXPECT_EQ(m_Window->Chart->LabelToco->text(), QStringLiteral("00"));
    EXPECT_EQ(m_Window->LabelUC->text(), QStringLiteral("101"));
    EXPECT_EQ(m_Window->PanelTemp->Caption(), QStringLiteral("-/-"));
    m_Doc->SetCurTemp1(500);
    m_Doc->SetCurTemp2(365);
    Data();
    EXPECT_EQ(m_Window->PanelTemp->Caption(), QStringLiteral("50/36.5"));
    // A whole number of degrees loses its decimal: 370 gives "37", not "37.0".
    EXPECT_EQ(MonitorTemperatureText(370), QStringLiteral("37"));
    EXPECT_EQ(MonitorTimeText(216001), QStringLiteral(" 48:00:00"));
}

// Every value of the maternal panel and of FHR/TOCO by the one rule: the
// monitor's no-value mark, a value out of range and a bed off line show a
// blank, never a number; 0 is a reading while the link stands.
TEST_F(MonitorForm, InvalidAndOffLineValuesShowNoNumber) {
    Bind();
    // Pointers to members let one loop cover six values: which setter to call, which panel to read
    // and which half of its caption to compare.
    struct TValueCase {
        const char* Value;
        void (TBedDocument::*Set)(std::uint16_t);
        TKVImagePanel* TfrmMonitorForm::*Panel;
        int Slash;  // -1: the whole caption; 0/1: the part before/after "/"
    };
    const TValueCase values[] = {
        {"SpO2", &TBedDocument::SetCurSpO2, &TfrmMonitorForm::PanelSPO2, -1},
        {"pulse rate", &TBedDocument::SetCurPR, &TfrmMonitorForm::PanelPRHR, 0},
        {"heart rate", &TBedDocument::SetCurHR, &TfrmMonitorForm::PanelPRHR, 1},
        {"respiration", &TBedDocument::SetCurResp, &TfrmMonitorForm::PanelRR, -1},
        {"temperature 1", &TBedDocument::SetCurTemp1, &TfrmMonitorForm::PanelTemp, 0},
        {"temperature 2", &TBedDocument::SetCurTemp2, &TfrmMonitorForm::PanelTemp, 1},
    };
    // One raw value run through all six setters. Text holds for the rates, TempText for the same
    // number read as tenths: 98 is "98" as a rate and "9.8" as a temperature. Zero is "0" for a
    // rate but "-" for a temperature.
    struct TInputCase {
        int Value;
        bool OnLine;
        const char* Text;        // SpO2, rates
        const char* TempText;    // temperatures (tenths)
    } inputs[] = {
        {0xFFFF, true, "-", "-"}, {0, true, "0", "-"},   {501, true, "-", "-"}, {500, true, "500", "50"},
        {98, true, "98", "9.8"},  {98, false, "-", "-"}, {0, false, "-", "-"},  {101, true, "101", "10.1"},
    };
    for (const TValueCase& v : values)
        for (const TInputCase& in : inputs) {
            SCOPED_TRACE(std::string(v.Value) + " " + std::to_string(in.Value) + (in.OnLine ? " on" : " off"));
            // All six values go back to a valid 10 first. Two of the panels show a pair, so an
            // invalid value left from the previous case could otherwise affect the caption under
            // test.
            for (auto set : {&TBedDocument::SetCurSpO2, &TBedDocument::SetCurPR, &TBedDocument::SetCurHR,
                             &TBedDocument::SetCurResp, &TBedDocument::SetCurTemp1, &TBedDocument::SetCurTemp2})
                (m_Doc.get()->*set)(10);
            (m_Doc.get()->*v.Set)(static_cast<std::uint16_t>(in.Value));
            // Set in each round, because an earlier case may have left the bed off line.
            m_Doc->SetOnLine(in.OnLine);
            Data();
            QString shown = (m_Window.get()->*v.Panel)->Caption();
            // value() returns an empty string when there is no such part, so a caption without "/"
            // ends in a failed comparison and not in an out-of-range access.
            if (v.Slash >= 0) shown = shown.split(QLatin1Char('/')).value(v.Slash);
            const bool temperature = v.Set == &TBedDocument::SetCurTemp1 || v.Set == &TBedDocument::SetCurTemp2;
            // SpO2 is a percentage: above 100 it is no reading, and 0 % is none sent.
            const bool spo2 = v.Set == &TBedDocument::SetCurSpO2;
            // Temperatures take their own column. SpO2 on line replaces the common text by "-" for
            // 0 and for values above 100: 500 is a valid rate but no saturation. Off line the
            // common column already holds "-".
            const char* expected = temperature                                          ? in.TempText
                                   : spo2 && in.OnLine && (in.Value > 100 || in.Value == 0) ? "-"
                                                                                            : in.Text;
            EXPECT_EQ(shown.toStdString(), expected);
        }
    // On line, an FHR of 0 reads "00" and a TOCO of 0 reads "0". The mark 255 gives "00" on the
    // chart but "-" in the voice panel. Off line all three labels show "-".
    struct TFetalCase {
        int Fhr, Toco;
        bool OnLine;
        const char *FhrText, *TocoText, *UCText;
    } fetal[] = {
        {140, 20, true, "140", "20", "20"}, {0, 0, true, "00", "0", "0"},   {255, 255, true, "00", "00", "-"},
        {140, 101, true, "140", "00", "101"}, {140, 20, false, "-", "-", "-"}, {255, 255, false, "-", "-", "-"},
    };
    for (const TFetalCase& c : fetal) {
        SCOPED_TRACE("FHR " + std::to_string(c.Fhr) + " TOCO " + std::to_string(c.Toco) + (c.OnLine ? " on" : " off"));
        m_Doc->SetCurFhr(0, static_cast<std::uint8_t>(c.Fhr));
        m_Doc->SetCurToco(static_cast<std::uint8_t>(c.Toco));
        m_Doc->SetOnLine(c.OnLine);
        Data();
        EXPECT_EQ(m_Window->Chart->LabelFHR1->text().toStdString(), c.FhrText);
        EXPECT_EQ(m_Window->FHR1Label->text().toStdString(), c.FhrText);
        EXPECT_EQ(m_Window->Chart->LabelToco->text().toStdString(), c.TocoText);
        EXPECT_EQ(m_Window->LabelUC->text().toStdString(), c.UCText);
    }
}

// Both pairs of marks lie six points apart, yet the first counts once and the second twice. So
// where the marks lie in the record decides the count, not the distance between them.
TEST_F(MonitorForm, MovementsAndGestationalAge) {
    struct TMarkCase {
        std::vector<int> Marks;
        int Count;
    } marks[] = {{{3, 9}, 1}, {{10, 16}, 2}};
    for (const TMarkCase& c : marks) {
        // A new document in each round, so that marks from the previous case are not counted
        // again.
        m_Doc = NewDoc(3, QStringLiteral("1001"), QStringLiteral("55"));
        for (int at : c.Marks) m_Doc->Channels().SetPoint(kChannelMarks, at, 0x90);
        // The write position is put past the last mark, so all the marks lie inside the recorded
        // part.
        m_Doc->SetDocWritePos(20);
        Bind();
        EXPECT_EQ(m_Window->LabelTD->text(), QString::number(c.Count));
    }
    // The age runs from the last menses to the happen time, 29 August 2026. From 1 January that is
    // 240 days: 34 weeks make 238, and 2 days remain, hence "34+2". A start on the same day and a
    // date with month 13 both give an empty text.
    struct TAgeCase {
        const char* Menses;
        const char* Text;
    } ages[] = {{"2026-01-01", "34+2"}, {"2026-08-29", ""}, {"2026-13-45", ""}};
    for (const TAgeCase& c : ages) {
        SCOPED_TRACE(c.Menses);
        // The row already exists, so it is opened with Edit, and Post stores the change before
        // Data makes the window read it.
        m_Doc->CdsPatient()->Edit();
        m_Doc->CdsPatient()
            ->FieldByName(QStringLiteral("last_menses"))
            ->SetAsString(QString::fromLatin1(c.Menses));
        m_Doc->CdsPatient()->Post();
        m_Doc->SetCurToco(44);
        Data();
        EXPECT_EQ(m_Window->Header->DBTextGP->text(), QString::fromLatin1(c.Text));
        // The later steps ran all the same.
        EXPECT_EQ(m_Window->LabelUC->text(), QStringLiteral("44"));
        m_Doc->SetCurToco(0);
    }
}

// The second FHR appears only after six updates in a row with a value. The first three are
// cancelled by the 0 at index 3; indexes 4 to 9 make six, so the label shows at index 9.
TEST_F(MonitorForm, TheSecondFhrShowsAfterSixUpdatesOfATwinUnit) {
    m_Doc->SetDeviceType(0x41);
    m_Doc->SetFhrCount(2);
    Bind();
    const int sequence[] = {130, 130, 130, 0, 130, 130, 130, 130, 130, 130};
    const bool shown[] = {false, false, false, false, false, false, false, false, false, true};
    for (size_t i = 0; i < std::size(sequence); ++i) {
        // Index 1 is the second channel; the FHR label in the other tests reads index 0.
        m_Doc->SetCurFhr(1, static_cast<std::uint8_t>(sequence[i]));
        Data();
        EXPECT_EQ(!m_Window->Chart->LabelFHR2->isHidden(), shown[i]) << "update " << i;
    }
    // Another record starts the count again.
    auto other = NewDoc(4, QStringLiteral("1002"), QStringLiteral("56"));
    other->SetDeviceType(0x41);
    other->SetFhrCount(2);
    // Data works on the fixture's document, so for this one the message is posted by hand. One
    // update with 130 must not show the label, which proves that the count did not carry over from
    // the first record.
    m_Window->MonitorBed(other.get());
    other->SetCurFhr(1, 130);
    m_Window->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Window->Chart->LabelFHR2->isHidden());
    // The second document is local and is destroyed at the end of the test, before the fixture's
    // window, so the window has to let go of it first.
    m_Window->UnbindBed();
}

TEST_F(MonitorForm, UnboundAndStoppedWindowsChangeNothing) {
    // A data message with no bed bound must pass without effect: the FHR label stays hidden.
    m_Window->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Window->Chart->LabelFHR1->isHidden());
    Bind();
    m_Doc->SetCurFhr(0, 140);
    Data();
    EXPECT_EQ(m_Window->Chart->LabelFHR1->text(), QStringLiteral("140"));
    // Stopping does not finish in this call. The document moves from Document() to
    // StoppedDocument() later, from the event loop, so the checks have to wait for that.
    m_Window->ShowMonitorStopped();
    // Kept after the wait for the analysis events (2 s, nobody answers here).
    ASSERT_TRUE(MonitorPump([&] { return m_Window->StoppedDocument() != nullptr; }, 10000));
    EXPECT_EQ(m_Window->Document(), nullptr);
    // The document's view state gives up its window slot as well, so the bed no longer counts as
    // shown in a window.
    EXPECT_EQ(ViewState(*m_Doc).WindowSlot(), 0);
    // The document still accepts values after the stop, but the window no longer reads them: the
    // label stays hidden instead of showing 150.
    m_Doc->SetCurFhr(0, 150);
    Data();
    EXPECT_TRUE(m_Window->Chart->LabelFHR1->isHidden());
    EXPECT_FALSE(m_Window->Chart->LabelStopInfo->isHidden());
    EXPECT_EQ(m_Window->Chart->LabelStopInfo->palette().color(QPalette::WindowText),
              ColorFromTColor(m_Config->CTGStopFontColor));
    EXPECT_FALSE(m_Window->Toolbar->actMonitorStart->isEnabled());
    EXPECT_FALSE(m_Window->Toolbar->actMonitorSet->isEnabled());
    EXPECT_FALSE(m_Window->Toolbar->actMonitorMachineControl->isEnabled());
    // Filed and printed: the stopped window closes by itself later.
    EXPECT_TRUE(m_Window->TimerClose->isActive());
}

// Apart from the document number, the record differs from the fixture's only in the patient
// number, "1000" instead of "1001". The same stop starts the closing timer for that one and must
// not for this one, so an unfiled record stays on screen.
TEST_F(MonitorForm, AnUnfiledStoppedRecordNeverClosesByItself) {
    m_Doc = NewDoc(3, QStringLiteral("1000"), QStringLiteral("57"));
    Bind();
    m_Window->ShowMonitorStopped();
    ASSERT_TRUE(MonitorPump([&] { return m_Window->StoppedDocument() != nullptr; }, 10000));
    EXPECT_FALSE(m_Window->TimerClose->isActive());
}

// The badge has two layouts and the rows sit on both sides of the switch: up to a chart height of
// 275 it uses factor 29 and an offset of 3, from 276 on factor 20 and an offset of 7.
TEST_F(MonitorForm, TheTimeBadgeFollowsTheChartHeightAndSettingsApply) {
    Bind();
    struct TBadgeCase {
        int Height;
        int Factor;
        int Right;
    } cases[] = {{275, 29, 3}, {276, 20, 7}};
    for (const TBadgeCase& c : cases) {
        SCOPED_TRACE(c.Height);
        m_Window->Chart->ImageCTG->resize(m_Window->Chart->ImageCTG->width(), c.Height);
        m_Window->DrawDocument()->ScrollToNewest();
        // The layout is called directly and the expected numbers are then read from the same
        // drawing document, so the check holds for whatever scale that height produces.
        m_Window->LayoutMonitorTimePanel();
        TDrawDocument2* draw = m_Window->DrawDocument();
        // The product is cut off, not rounded: a scale of 1.5 with factor 29 gives 43.5 and so a
        // height of 43.
        EXPECT_EQ(m_Window->Chart->m_Panel_monitor_time->height(),
                  static_cast<int>(draw->GetScaleY() * c.Factor));
        EXPECT_EQ(m_Window->Chart->m_Panel_monitor_time->x(), draw->GetGridLeft() + c.Right);
    }
    m_Config->CTGStandard = 1;
    // Changing the configuration alone does not reach the chart; this call passes the new standard
    // on to the drawing document.
    m_Window->ApplyChartSettings();
    EXPECT_EQ(m_Window->DrawDocument()->GetCTGStandard(), 1);
    // The selection frame, and the mouse over the chart takes it away.
    m_Window->Highlight();
    EXPECT_TRUE(m_Window->IsHighlighted());
    m_Window->ImageCTGMouseEnter();
    EXPECT_FALSE(m_Window->IsHighlighted());
}

// One text sent to the window, which of the two panels has to react, and whether that panel is
// visible afterwards.
struct TWarnCase {
    int Level;
    const char* Key;
    bool High;  // which panel
    bool Shown;
};

// Takes the alarm panels through a whole life: the start-up flash, texts by level, alarm off and
// on, blinking, and at last a stopped record. Each part starts from the panel state the previous
// one left, so the order of the steps matters.
TEST_F(MonitorForm, AlarmTextsGoToTheirPanels) {
    Bind();
    // The start-up flash first: red and yellow, white, then gone.
    ASSERT_TRUE(MonitorPump(
        [&] {
            // Both conditions are needed: a hidden panel alone could also mean that the flash has
            // not begun, and its later steps would then disturb the checks below.
            return m_Window->Alarms->WarnPanelHigh->isHidden() &&
                   !m_Window->Alarms->TimerCheckWarnColor->isActive();
        },
        5000));
    // Levels 0 and 3 go to the red panel, 1 and 2 to the yellow one. The key "0" hides the panel
    // of its level; these rows come last so that there is something to hide.
    const TWarnCase cases[] = {{0, "1fhr_high", true, true}, {3, "1fhr_high", true, true},
                               {1, "1fhr_low", false, true}, {2, "2fhr_low", false, true},
                               {3, "0", true, false},        {2, "0", false, false}};
    for (const TWarnCase& c : cases) {
        SCOPED_TRACE(c.Level);
        m_Window->ShowWarnText(c.Level, QString::fromLatin1(c.Key), QStringLiteral("胎心过快"));
        QLabel* label = c.High ? m_Window->Alarms->WarnLabelHigh : m_Window->Alarms->WarnLabelLow;
        QWidget* panel = c.High ? m_Window->Alarms->WarnPanelHigh : m_Window->Alarms->WarnPanelLow;
        EXPECT_EQ(!panel->isHidden(), c.Shown);
        if (c.Shown) {
            // The level is also coded in the text as leading spaces: level 3 puts three before the
            // words, level 0 none. The tooltip keeps the key of the alarm.
            EXPECT_EQ(label->text(), QString(c.Level, QLatin1Char(' ')) + QStringLiteral("胎心过快"));
            EXPECT_EQ(label->toolTip(), QString::fromLatin1(c.Key));
        }
    }
    // Hint "0" of the red group leaves the yellow panel alone.
    m_Window->ShowWarnText(1, QStringLiteral("1fhr_low"), QStringLiteral("胎心过缓"));
    m_Window->ShowWarnText(3, QStringLiteral("0"), QString());
    EXPECT_FALSE(m_Window->Alarms->WarnPanelLow->isHidden());
    // Alarm off hides the panel directly, without a text with key "0" for it.
    m_Window->PostWindowMessage(WM_BED_ALARM_STATE, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Window->Alarms->WarnPanelLow->isHidden());
    EXPECT_FALSE(m_Window->AlarmActive());
    // An alarm-on message alone shows nothing; the text does.
    m_Window->PostWindowMessage(WM_BED_ALARM_STATE, 1, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Window->AlarmActive());
    EXPECT_TRUE(m_Window->Alarms->WarnPanelHigh->isHidden());
    m_Window->ShowWarnText(3, QStringLiteral("1fhr_high"), QStringLiteral("胎心过快"));
    // The blink message sets the colour phase: after phase 1 the red panel is red. The text has to
    // come first, since the panel is still hidden without it.
    m_Window->PostWindowMessage(WM_BED_BLINK_PHASE, 1, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_Window->Alarms->WarnPanelHigh->isHidden());
    EXPECT_EQ(m_Window->Alarms->WarnPanelHigh->Color(), QColor(Qt::red));
    // No blink message lies between this text and the check: the yellow panel has its colour as
    // soon as the text arrives.
    m_Window->ShowWarnText(1, QStringLiteral("1fhr_low"), QStringLiteral("胎心信号弱"));
    EXPECT_EQ(m_Window->Alarms->WarnPanelLow->Color(), QColor(Qt::yellow));
    m_Doc->SetCurFhr(0, 185);
    Data();
    SaveMonitoringScreenshot(m_Window->grab().toImage(), QStringLiteral("monitor_alarm"));
    // A stopped window takes no texts or blinks, but the alarm-off message hides.
    m_Window->ShowMonitorStopped();
    ASSERT_TRUE(MonitorPump([&] { return m_Window->StoppedDocument() != nullptr; }, 10000));
    // Painted white by hand to have a known colour, which the blink message after it must leave
    // alone.
    m_Window->Alarms->WarnPanelHigh->SetColor(Qt::white);
    m_Window->PostWindowMessage(WM_BED_BLINK_PHASE, 2, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Window->Alarms->WarnPanelHigh->Color(), QColor(Qt::white));
    const QString before = m_Window->Alarms->WarnLabelLow->text();
    m_Window->ShowWarnText(1, QStringLiteral("2fhr_low"), QStringLiteral("胎心过缓"));
    EXPECT_EQ(m_Window->Alarms->WarnLabelLow->text(), before);
    // Alarm off is still obeyed after the stop. Otherwise the last warning would stay on a window
    // that takes no new texts to replace it.
    m_Window->PostWindowMessage(WM_BED_ALARM_STATE, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Window->Alarms->WarnPanelHigh->isHidden());
    EXPECT_TRUE(m_Window->Alarms->WarnPanelLow->isHidden());
}

// Follows the flash phase by phase. Each wait is an ASSERT, because once a phase is missed the
// later ones say nothing. The yellow panel is checked without a wait of its own, so both panels
// have to change in the same step.
TEST_F(MonitorForm, TheFlashAfterBindingIsRedAndYellowThenWhiteThenGone) {
    // Waits until the warning timer is idle before binding, so that the flash seen below belongs
    // to this MonitorBed call.
    ASSERT_TRUE(MonitorPump([&] { return !m_Window->Alarms->TimerCheckWarnColor->isActive(); }, 5000));
    m_Window->MonitorBed(m_Doc.get());
    ASSERT_TRUE(MonitorPump([&] { return !m_Window->Alarms->WarnPanelHigh->isHidden(); }, 2000));
    EXPECT_EQ(m_Window->Alarms->WarnPanelHigh->Color(), QColor(Qt::red));
    EXPECT_EQ(m_Window->Alarms->WarnPanelLow->Color(), QColor(Qt::yellow));
    ASSERT_TRUE(
        MonitorPump([&] { return m_Window->Alarms->WarnPanelHigh->Color() == QColor(Qt::white); }, 2000));
    EXPECT_EQ(m_Window->Alarms->WarnPanelLow->Color(), QColor(Qt::white));
    ASSERT_TRUE(MonitorPump([&] { return m_Window->Alarms->WarnPanelHigh->isHidden(); }, 2000));
    EXPECT_TRUE(m_Window->Alarms->WarnPanelLow->isHidden());
}

// Nine beds on one page, each with its own document and window, to show that values do not get
// mixed up between windows and to leave a picture of the full page.
TEST_F(MonitorForm, ANineWindowPageReadsRight) {
    QWidget page;
    page.resize(1500, 900);
    // The windows are declared after the page and so are destroyed before it, which keeps the page
    // from deleting them a second time as its children.
    std::vector<std::unique_ptr<TfrmMonitorForm>> windows;
    std::vector<std::unique_ptr<TBedDocument>> docs;
    for (int i = 0; i < 9; ++i) {
        auto doc = NewDoc(i + 1, QStringLiteral("100%1").arg(i + 1), QString::number(60 + i));
        // Windows 0, 3 and 6, the left column, get two FHR channels and the others one.
        doc->SetFhrCount(i % 3 == 0 ? 2 : 1);
        doc->SetDeviceType(0x31);
        for (int p = 0; p < 900; ++p) {
            // A stepped line of 12 levels, shifted by three for each bed so that the curves
            // differ. For bed index 1 and point 14: 14 / 7 is 2, plus 3 is 5, so the value is 140.
            doc->Channels().SetPoint(kChannelFhr1, p, static_cast<std::uint16_t>(135 + (p / 7 + i * 3) % 12));
            doc->Channels().SetPoint(kChannelFhr1 + 1, p, static_cast<std::uint16_t>(150 + (p / 5) % 9));
            // A repeating contraction of 180 points: TOCO climbs from 10 to 69 over the first 60,
            // then rests at 10 for 120.
            doc->Channels().SetPoint(kChannelToco, p,
                                     static_cast<std::uint16_t>(10 + (p % 180 < 60 ? p % 60 : 0)));
        }
        // Set once the samples are in place, so the record counts as 900 points long.
        doc->SetDocWritePos(900);
        doc->SetCurFhr(0, static_cast<std::uint8_t>(140 + i));
        doc->SetCurFhr(1, 152);
        doc->SetCurToco(18);
        auto window = std::make_unique<TfrmMonitorForm>(nullptr, &page);
        // Three columns with left edges at 0, 496 and 996 and three rows 300 apart. The last
        // window ends at 1492 x 896, inside the 1500 x 900 page.
        window->setGeometry((i % 3) * 500 - (i % 3 ? 4 : 0), (i / 3) * 300, 496, 296);
        windows.push_back(std::move(window));
        docs.push_back(std::move(doc));
    }
    page.show();
    for (int i = 0; i < 9; ++i) {
        windows[i]->MonitorBed(docs[i].get());
        windows[i]->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
    }
    QCoreApplication::processEvents();
    // The result is not checked: the wait only lets the flash pass so that the warning panels do
    // not cover the picture. After 3 seconds the test goes on either way.
    MonitorPump([&] { return !windows[0]->Alarms->TimerCheckWarnColor->isActive(); }, 3000);
    for (int i = 0; i < 9; ++i) {
        // A different FHR for each bed, 140 to 148, so a window that reads another bed's document
        // fails here.
        EXPECT_EQ(windows[i]->Chart->LabelFHR1->text(), QString::number(140 + i));
        EXPECT_EQ(windows[i]->Header->DBTextBedNo->text(), QString::number(i + 1));
    }
    SaveMonitoringScreenshot(page.grab().toImage(), QStringLiteral("monitor_page9"));
}

}  // namespace
