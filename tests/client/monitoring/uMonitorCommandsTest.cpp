// The monitoring window's commands offscreen on hand-filled bed documents,
// without a server: toolbars, the unit's status, enlarging, looking back,
// the close rules and the forms the window opens (test forms registered
// under the later subsystems' class names record what they get).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <memory>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedDocumentForm.h"
#include "uBedViewState.h"
#include "uChartTestSupport.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uDataSetStream.h"
#include "uDrawDocument.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uMonitorForm.h"
#include "uPumpUntil.h"

namespace {

// One row of the named fields (texts, integers, date-times) as the server's replies hold them.
void CommandsFillRow(TClientDataSet* ds, const std::vector<std::pair<const char*, QVariant>>& row) {
    // Closing and clearing the field definitions first lets one data set be filled again and
    // again, each time with other columns; the tests reuse CdsDocument and CdsDocumentAnalyseEvent
    // this way.
    ds->Close();
    ds->FieldDefs().Clear();
    for (const auto& [name, value] : row) {
        // The C++ type of the value picks the column type: an int becomes ftInteger, a double is
        // taken for a date-time, and the rest becomes text of width 40. So "55" passed as a
        // QString gives a text column, while a plain number with a fraction would end up as a
        // date-time.
        const int type = value.typeId();
        ds->FieldDefs().Add(QString::fromLatin1(name),
                            type == QMetaType::Int      ? ftInteger
                            : type == QMetaType::Double ? ftDateTime
                                                        : ftString,
                            type == QMetaType::QString ? 40 : 0);
    }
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
    // Merged so that the row counts as loaded data and not as a pending insert.
    ds->MergeChangeLog();
}

// What a test form was given; the patient-document form is the main window's,
// recorded where the window asks for it.
constexpr const char* kDocumentForm = "patient-document form";
// The -1 defaults mean "never told": a form that gets no SetSaveMode call keeps SaveMode -1, which
// the expected values of the command table below rely on.
struct TFormVisit {
    QString ClassName;
    TBedDocument* Doc = nullptr;
    int SaveMode = -1;
    int Page = -1;
    int NewEventPos = -1;
    bool HasEvents = false;
};
// One list for the whole program run, so SetUp clears it. Entries come from two places: a
// recording form adds its own when it is destroyed, and the OpenDocument event adds one at the
// moment of the call.
std::vector<TFormVisit>& Visits() {
    static std::vector<TFormVisit> visits;
    return visits;
}
// The test forms file their result while they are up: the record's print_status becomes 1.
bool& FormsFileTheirResult() {
    // Returned by reference so that a test can assign to it. The flag outlives the test that sets
    // it, which is why SetUp puts it back to false.
    static bool file = false;
    return file;
}

// Collects what the window hands over in m_Visit and publishes it once, from the destructor. A
// form released through deleteLater therefore shows up in Visits() only after its deferred delete
// has run.
class TRecordingForm : public QWidget, public IBedDocumentForm {
public:
    explicit TRecordingForm(const QString& name) { m_Visit.ClassName = name; }
    ~TRecordingForm() override { Visits().push_back(m_Visit); }
    void SetBedDocument(TBedDocument* doc) override {
        m_Visit.Doc = doc;
        // Page and event position are copied here because the view state belongs to the document
        // and may be reset once the form is done; one test expects NewEventPos to be 0 again
        // afterwards.
        m_Visit.Page = ViewState(*doc).Tag();
        m_Visit.NewEventPos = ViewState(*doc).NewEventPos();
    }
    void SetSaveMode(int mode) override { m_Visit.SaveMode = mode; }
    // Only the presence of a callback is noted. This setter and the next write the same flag, so
    // the later call decides.
    void SetReloadEvent(TEvent event) override { m_Visit.HasEvents = static_cast<bool>(event); }
    void SetDatasetSaveEvent(TDatasetSaveEvent event) override {
        m_Visit.HasEvents = static_cast<bool>(event);
    }
    // Returns at once without an event loop of its own. With the filing flag set it first writes
    // print_status 1 into the record it was given, so the document data set must be open and hold
    // a row with that field.
    int ShowModal() override {
        TClientDataSet* document = m_Visit.Doc ? m_Visit.Doc->CdsDocument() : nullptr;
        if (FormsFileTheirResult() && document) {
            document->Edit();
            document->FieldByName(QStringLiteral("print_status"))->SetAsInteger(1);
            document->Post();
        }
        return 1;
    }

private:
    TFormVisit m_Visit;
};

// SetUp registers and TearDown unregisters from this one list, so a name added here is handled on
// both sides.
const char* const kLaterForms[] = {"TFrmBaseAnalyse", "TFrmAdvancedAnalyse", "TFrmThreeAnalyse",
                                   "TFrmPrintReportForm", "TFrmPartogram"};

// A move carries no button of its own, and a release reports nothing as held any more. Events go
// out through sendEvent, so the widget's handler has finished when this returns and a test can
// check the result without pumping.
void SendChartMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Each test gets a fresh window on a shown page and a filled document that is not yet bound.
// Binding is left to the test, so that it can swap in a document with another patient id or length
// first.
class MonitorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Minutes and seconds of the window's timers become milliseconds.
        TMonitorTimers::SetHook([](const char* timer, int ms) {
            // Only these four timers are cut to 60 ms; others keep the interval they ask for, such
            // as the 300 ms delay of the volume slider. The hook is installed before the window is
            // built, so it is in place from the window's first timer on.
            for (const char* shortened :
                 {"TimerDisplayToolBar", "TimerReduce", "TimerClose", "TimerSendData"})
                if (std::strcmp(timer, shortened) == 0) return 60;
            return ms;
        });
        for (const char* name : kLaterForms)
            TClientFormRegistry::Register(QString::fromLatin1(name), [name](QWidget*, QWidget*) {
                // The form is made without a parent, so whoever asked for it has to delete it, and
                // that deletion is what records the visit. Capturing the name pointer is fine
                // because the names are string literals.
                return new TRecordingForm(QString::fromLatin1(name));
            });
        Visits().clear();
        FormsFileTheirResult() = false;
        m_Config = TClientConfig::GetInstance();
        m_Window = std::make_unique<TfrmMonitorForm>(nullptr, &m_Page);
        m_Page.resize(820, 520);
        m_Window->setGeometry(0, 0, 800, 500);
        // The window was created before the page is shown, so Qt shows it together with the page
        // and no separate show call is needed.
        m_Page.show();
        m_Window->SetWindowEvents(MainWindowEvents());
        m_Doc = NewDoc(QStringLiteral("1001"));
    }
    void TearDown() override {
        // The window goes first, while its document, the page, the timer hook and the registered
        // forms still exist.
        m_Window.reset();
        for (const char* name : kLaterForms) TClientFormRegistry::Unregister(QString::fromLatin1(name));
        TMonitorTimers::SetHook({});
        // The configuration is a shared instance, and adding an event sets this flag, so it must
        // not leak into the next test.
        m_Config->ChartSettingsChanged = false;
    }
    // The main window's part of the window's events: its patient-document form and the tiles.
    IPlacedWindow::TWindowEvents MainWindowEvents() {
        // The callbacks hold a pointer to the fixture and write into its counters, so a window
        // carrying them must not outlive the fixture.
        IPlacedWindow::TWindowEvents events;
        events.OpenDocument = [](TBedDocument* doc) {
            // No form is built here, so the visit is written straight away and keeps SaveMode -1
            // and HasEvents false.
            TFormVisit visit;
            visit.ClassName = QString::fromLatin1(kDocumentForm);
            visit.Doc = doc;
            visit.Page = ViewState(*doc).Tag();
            visit.NewEventPos = ViewState(*doc).NewEventPos();
            Visits().push_back(visit);
        };
        events.ReopenDocInfo = [this](TBedDocument* doc) {
            m_Reopened.push_back(doc);
            // The answer tells the window whether the document form could load the record; tests
            // switch it to drive both outcomes of the close query.
            return m_ReopenSucceeds;
        };
        events.ShowDocInfo = [this] { ++m_DocInfoShown; };
        events.MarkDocInfoForm = [this] { ++m_DocInfoMarked; };
        events.ClearBedPanel = [this](int bed) { m_ClearedTiles.push_back(bed); };
        return events;
    }
    // The tests use patient id 1001 for a filed record and 1000 for an unfiled one. The default of
    // 800 samples lies above the 750 that the analyses demand, so only tests about the length need
    // to pass a number.
    std::unique_ptr<TBedDocument> NewDoc(const QString& pid, int points = 800) {
        auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
        doc->SetBedNo(3);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a document.
        EXPECT_TRUE(doc->StartRecord());
        doc->SetPId(pid);
        doc->SetDocId(QStringLiteral("55"));
        CommandsFillRow(doc->CdsPatient(), {{"p_id", pid}, {"name", QStringLiteral("王芳")}});
        CommandsFillRow(doc->CdsDocument(), {{"doc_id", QStringLiteral("55")},
                                             {"p_id", pid},
                                             {"happen_time", EncodeDateTime(2026, 12, 17, 6, 0)},
                                             {"print_status", 0}});
        // One event is there from the start, so tests on added events must compare with the count
        // taken beforehand and not with zero.
        CommandsFillRow(doc->CdsDocumentEvent(), {{"doc_id", QStringLiteral("55")},
                                                  {"doc_pos", 1},
                                                  {"event_type", QStringLiteral("2")},
                                                  {"event_sysid", QStringLiteral("9")},
                                                  {"fhr_no", 0},
                                                  {"event_name", QStringLiteral("x")},
                                                  {"local_time", QStringLiteral("")},
                                                  {"happen_time", EncodeDateTime(2026, 12, 17, 6, 0)}});
        for (int i = 0; i < points; ++i) {
            // The rate cycles through 130 to 139, which gives the chart a moving line that is the
            // same in every run.
            doc->SetCurFhr(0, static_cast<std::uint8_t>(130 + i % 10));
            doc->AppendPoint(i);
        }
        return doc;
    }
    void Bind() {
        m_Window->MonitorBed(m_Doc.get());
        Data();
    }
    // Sends exactly one new-data message however many samples are added, and handles it before
    // returning. With 0 it only makes the window look at the document again; Data(1) in a loop
    // counts messages one by one.
    void Data(int points = 0) {
        for (int i = 0; i < points; ++i) m_Doc->AppendPoint(m_Doc->DocWritePos());
        m_Window->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
        QCoreApplication::processEvents();
    }
    void ClickChart(QPoint at = {200, 100}) {
        SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonPress, at, Qt::LeftButton);
        SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    }
    bool Pump(const std::function<bool()>& done, int ms) {
        return kvtest::PumpEventsUntil(done, ms);
    }
    // The stop's echo: the window keeps its copy once the wait for the
    // analysis events (2 s, nobody answers here) is over.
    void ShowStopped() {
        // An ASSERT in a helper leaves only the helper, so callers wrap this in
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null stopped copy.
        m_Window->ShowMonitorStopped();
        ASSERT_TRUE(Pump([&] { return m_Window->StoppedDocument() != nullptr; }, 10000));
    }
    bool BoxCame(const QString& text) {
        // Looks at the newest box only. If that box already has the text, this succeeds at once,
        // so it cannot tell a second box with the same text from the first.
        return Pump([&] { return LastBox() == text; }, 10000);
    }
    QString LastBox() {
        const auto boxes = m_Boxes.Boxes();
        return boxes.empty() ? QString() : boxes.back().Text;
    }
    // A [1,4] unit status of bed 3 with the items.
    TMemNodeHandle Status(const std::vector<std::uint8_t>& items, int count) {
        // The bed number sits at index 4, which is the offset the tests pass to ReceiveUnitStatus,
        // and the items start at index 8. The count is given separately from the items so that a
        // test can make the two disagree.
        std::vector<std::uint8_t> m = {1, 4, 0x81, 0x13, 3, 0, 0, static_cast<std::uint8_t>(count)};
        m.insert(m.end(), items.begin(), items.end());
        TMemNodeHandle node = TakeMemNode(&m_Pool, static_cast<int>(m.size()));
        std::copy(m.begin(), m.end(), node->buffer);
        return node;
    }

    TClientConfig* m_Config = nullptr;
    TMemPool m_Pool;
    // Questions are answered with Cancel unless a test sets another answer.
    TMessageBoxRecorder m_Boxes{QMessageBox::Cancel};
    // Must stay declared before m_Window. Members are destroyed in reverse order, and a page
    // destroyed first would delete its child window, which the unique_ptr would then delete a
    // second time.
    QWidget m_Page;
    std::unique_ptr<TfrmMonitorForm> m_Window;
    std::unique_ptr<TBedDocument> m_Doc;
    std::vector<TBedDocument*> m_Reopened;
    bool m_ReopenSucceeds = true;
    int m_DocInfoShown = 0;
    int m_DocInfoMarked = 0;
    std::vector<int> m_ClearedTiles;
};

TEST_F(MonitorCommands, ToolbarsFollowTheTabAndHideByThemselves) {
    Bind();
    ClickChart();
    EXPECT_FALSE(m_Window->Toolbar->PanelToolbar->isHidden());
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
    // Nothing is clicked here: the toolbar goes away through TimerDisplayToolBar, which the hook
    // has cut to 60 ms.
    EXPECT_TRUE(Pump([&] { return m_Window->Toolbar->PanelToolbar->isHidden(); }, 5000));
    // An analgesia bed on its analgesia tab: the analgesia toolbar.
    m_Window->SetPanelAnalgesiaVisible(true);
    // The tab change toggles the toolbars too: no click is pending for it here.
    m_Window->Chart->m_Drag.SetClickPending(false);
    m_Window->RzPageControl1->setCurrentWidget(m_Window->TabSheetAnalgesia);
    // The two clicks form a pair: the first shows the analgesia toolbar while the main one stays
    // hidden, the second hides it again. This also leaves both hidden before the second-screen
    // check.
    ClickChart();
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbar->isHidden());
    EXPECT_FALSE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
    ClickChart();
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
    // A second-screen window shows none.
    m_Window->SetSecondScreen(true);
    ClickChart();
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbarAnalgesia->isHidden());
    EXPECT_TRUE(m_Window->Toolbar->PanelToolbar->isHidden());
}

TEST_F(MonitorCommands, TheBedButtonShowsInTheMiddleAndItsClickGoesOut) {
    int clicks = 0;
    IPlacedWindow::TWindowEvents events;
    events.BedButtonClick = [&] { ++clicks; };
    m_Window->SetWindowEvents(std::move(events));
    m_Window->ToggleBedButtonPanel();
    ASSERT_FALSE(m_Window->Toolbar->PanelDisplayBedButton->isHidden());
    // For the 800 by 500 window this is the point (368, 218).
    EXPECT_EQ(m_Window->Toolbar->PanelDisplayBedButton->pos(), QPoint(800 / 2 - 32, 500 / 2 - 32));
    SendChartMouse(m_Window->Toolbar->PanelDisplayBedButton, QEvent::MouseButtonPress, {10, 10},
                   Qt::LeftButton);
    SendChartMouse(m_Window->Toolbar->PanelDisplayBedButton, QEvent::MouseButtonRelease, {10, 10},
                   Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    m_Window->ToggleBedButtonPanel();
    EXPECT_TRUE(m_Window->Toolbar->PanelDisplayBedButton->isHidden());
}

TEST_F(MonitorCommands, CommandsRefuseWithoutABedOrSamples) {
    m_Window->Image12Click();
    EXPECT_EQ(LastBox(), QStringLiteral("请先绑定床位."));
    // A bed is bound now but has no samples, so the refusal changes from the missing bed to
    // monitoring that has not started.
    m_Doc = NewDoc(QStringLiteral("1001"), 0);
    m_Window->MonitorBed(m_Doc.get());
    m_Window->Image15Click();
    EXPECT_EQ(LastBox(), QStringLiteral("请先开始监护."));
    EXPECT_TRUE(m_Window->Toolbar->Image15->isEnabled());
}

TEST_F(MonitorCommands, TheUnitsStatusIsReadInsideItsItemsOnly) {
    Bind();
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> Items;
        int Count;
        int Volume;      // the slider after the message
        bool SendsBack;  // the volume goes back to the unit 300 ms later
    };
    // The cases share one slider and run in order, so a case that must change nothing expects the
    // value left by the one before: the short settings item keeps the 4, the missing volume byte
    // keeps the 6.
    const TCase cases[] = {
        {"unit volume", {21, 1, 7}, 1, 7, false},
        {"settings volume", {1, 8, 0, 0, 0, 0, 0, 0, 0, 8}, 1, 8, true},
        {"long kind skipped, then the volume",
         [] {
             // The two bytes after 0x85 hold the length, low byte first: 0x34, 0x12 is 0x1234, or
             // 4660 bytes. The filler is 21, the kind of the volume item, so a reader that stopped
             // skipping too early would pick up a volume of 21 instead of reaching the real 4.
             std::vector<std::uint8_t> items = {0x85, 0x34, 0x12};
             items.resize(items.size() + 0x1234, 21);
             items.insert(items.end(), {21, 1, 4});
             return items;
         }(),
         2, 4, false},
        {"short settings item", {1, 2, 0, 9}, 1, 4, false},
        {"count beyond the message", {21, 1, 6}, 9, 6, false},
        {"volume byte missing", {21, 1}, 1, 6, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Stopped before each case, so that a timer started by an earlier one cannot pass for this
        // one's.
        m_Window->TimerFhrVolume->stop();
        TMemNodeHandle message = Status(c.Items, c.Count);
        m_Window->ReceiveUnitStatus(message.Get(), 4);
        EXPECT_EQ(m_Window->TrackBarFhrVolume->value(), c.Volume);
        EXPECT_EQ(m_Window->TimerFhrVolume->isActive(), c.SendsBack);
    }
    EXPECT_EQ(m_Window->PanelVoice->Caption(), QStringLiteral("6"));
}

TEST_F(MonitorCommands, TwoTocoZeroConfirmationsAtOnePointAddOneEvent) {
    m_Doc = NewDoc(QStringLiteral("1001"), 4576);
    Bind();
    const int rows = m_Doc->CdsDocumentEvent()->RecordCount();
    // Two items of kind 35 with length 0 in one message. With the direct call below that makes
    // three confirmations at sample 4576, and still only one row may be added.
    TMemNodeHandle message = Status({35, 0, 35, 0}, 2);
    m_Window->ReceiveUnitStatus(message.Get(), 4);
    m_Window->AddTocoZeroEvent();  // the echo of the relay
    TClientDataSet* events = m_Doc->CdsDocumentEvent();
    ASSERT_EQ(events->RecordCount(), rows + 1);
    // Locate also moves the data set to the row found, so the field read next belongs to the new
    // event and not to the one every document starts with.
    ASSERT_TRUE(events->Locate(QStringLiteral("doc_pos"), QVariant(4576)));
    // 750 samples make ten minutes, so there are 1.25 samples a second: 4576 / 1.25 = 3660.8
    // seconds, shown as 1 hour, 1 minute, 0 seconds with the fraction dropped.
    EXPECT_EQ(events->FieldByName(QStringLiteral("local_time"))->AsString(), QStringLiteral("1时1分0秒"));
    EXPECT_TRUE(m_Config->ChartSettingsChanged);
}

TEST_F(MonitorCommands, ADoubleClickEnlargesAndTheTimerReturnsTheTile) {
    Bind();
    const QRect tile = m_Window->geometry();
    // Made smaller than the 820 by 520 page, so that filling the page and going back to this exact
    // rectangle can both be told apart.
    m_Window->setGeometry(0, 0, 400, 250);
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonDblClick, {100, 100}, Qt::LeftButton);
    EXPECT_TRUE(m_Window->AlignClient());
    EXPECT_EQ(m_Window->geometry(), m_Page.rect());
    // Checked before events are pumped: with its interval cut to 60 ms the timer would soon fire
    // and shrink the window again.
    EXPECT_TRUE(m_Window->Chart->TimerReduce->isActive());
    SaveMonitoringScreenshot(m_Window->grab().toImage(), QStringLiteral("monitor_enlarged"));
    EXPECT_TRUE(Pump([&] { return !m_Window->AlignClient(); }, 5000));
    EXPECT_EQ(m_Window->geometry(), QRect(0, 0, 400, 250));
    EXPECT_FALSE(m_Window->Chart->TimerReduce->isActive());
    (void)tile;
}

TEST_F(MonitorCommands, ALookBackPausesLiveDrawingUntilTheTwentySecondMessage) {
    m_Doc = NewDoc(QStringLiteral("1001"), 6000);
    Bind();
    std::int64_t now = 1000;
    // The drag gets a clock the test moves by hand, so the 200 ms between press and move are exact
    // and do not depend on how fast the machine runs.
    m_Window->Chart->m_Drag = TChartDrag([&] { return now; });
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    now += 200;
    // Far to the right: well back in time.
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseMove, {500, 100}, Qt::NoButton);
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonRelease, {500, 100}, Qt::LeftButton);
    ASSERT_FALSE(m_Window->Chart->PanelCTGScroll->isHidden());
    EXPECT_EQ(m_Window->Chart->m_LiveDrawDelay, 0);
    int messages = 0;
    // The limit of 40 ends the loop if live drawing never comes back, and the count check below
    // then fails instead of the test hanging.
    while (!m_Window->Chart->PanelCTGScroll->isHidden() && messages < 40) {
        Data(1);
        ++messages;
    }
    EXPECT_EQ(messages, 22);
    // Scrolled to the end: live drawing takes over at the second message.
    now += 200;
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonPress, {500, 100}, Qt::LeftButton);
    now += 200;
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseMove, {480, 100}, Qt::NoButton);
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonRelease, {480, 100}, Qt::LeftButton);
    ASSERT_FALSE(m_Window->Chart->PanelCTGScroll->isHidden());
    // A drag of 20 pixels only brings the scroll panel up; the bar is set to its end directly so
    // that the short wait of two messages applies instead of the long one of 22.
    m_Window->Chart->scrlbrFHR->setValue(m_Window->Chart->scrlbrFHR->maximum());
    Data(1);
    EXPECT_FALSE(m_Window->Chart->PanelCTGScroll->isHidden());
    Data(1);
    EXPECT_TRUE(m_Window->Chart->PanelCTGScroll->isHidden());
}

TEST_F(MonitorCommands, CloseRules) {
    Bind();
    // A second-screen window refuses every close, also one without the close question.
    m_Window->SetSecondScreen(true);
    EXPECT_FALSE(m_Window->FormCloseQuery());
    m_Window->CloseWithoutQuestion();
    EXPECT_FALSE(m_Window->isHidden());
    EXPECT_TRUE(m_Boxes.Boxes().empty());
    // Switched on by hand, since the close just before was one without the question.
    m_Window->m_ConfirmOnClose = true;
    m_Window->SetSecondScreen(false);
    // A filed recording window asks before it stops; Cancel keeps it.
    EXPECT_FALSE(m_Window->FormCloseQuery());
    EXPECT_EQ(LastBox(), QStringLiteral("确定停止监护"));
    EXPECT_TRUE(m_Window->m_CloseAfterStop);
    // The close box of a live window asks first.
    m_Boxes.SetAnswer(QMessageBox::No);
    m_Window->imgCloseClick();
    EXPECT_EQ(LastBox(), QStringLiteral("是否关闭窗口?"));
    EXPECT_FALSE(m_Window->isHidden());
    // History requests end after the sixth reply.
    for (int i = 0; i < 6; ++i) m_Window->ShowNewestPoint(true);
    // The sixth reply does not stop the timer on the spot: it is still active here and ends at a
    // later tick, which the hook brings down to 60 ms.
    EXPECT_TRUE(m_Window->TimerSendData->isActive());
    EXPECT_TRUE(Pump([&] { return !m_Window->TimerSendData->isActive(); }, 5000));
}

TEST_F(MonitorCommands, AFiledStoppedWindowClosesByItsTimer) {
    m_Config->UseTimeClose = true;
    Bind();
    ASSERT_NO_FATAL_FAILURE(ShowStopped());
    // Started by the test because no result is filed here. The record has patient id 1001 and
    // counts as filed, so the close needs no answer to a question.
    m_Window->TimerClose->start();
    EXPECT_TRUE(Pump([&] { return m_Window->isHidden(); }, 5000));
}

TEST_F(MonitorCommands, AnalysesNeedAFiledRecordOfTenMinutes) {
    // One sample short of the limit: 749 is refused, while the 750 used below passes the length
    // check.
    m_Doc = NewDoc(QStringLiteral("1001"), 749);
    Bind();
    m_Window->Image12Click();
    EXPECT_EQ(LastBox(), QStringLiteral("档案时间不足10分钟，不能分析."));
    m_Window->Image16Click();
    EXPECT_EQ(LastBox(), QStringLiteral("档案时间不足10分钟，不能分析."));
    m_Doc = NewDoc(QStringLiteral("1000"), 750);
    Bind();
    m_Window->Image12Click();
    EXPECT_EQ(LastBox(), QStringLiteral("请先建立档案."));
    // 750 samples: table 18 is asked for; nobody answers here.
    m_Doc = NewDoc(QStringLiteral("1001"), 750);
    Bind();
    m_Window->Image12Click();
    EXPECT_TRUE(BoxCame(QStringLiteral("获取数据超时!")));
    EXPECT_TRUE(Visits().empty());
    // The reply opens the table within the wait: the scoring form gets the live record.
    QTimer::singleShot(50, [&] {
        CommandsFillRow(m_Doc->CdsDocumentAnalyseEvent(), {{"doc_id", QStringLiteral("55")}});
    });
    m_Window->Image12Click();
    ASSERT_TRUE(Pump([&] { return !Visits().empty(); }, 10000));
    ASSERT_EQ(Visits().size(), 1u);
    EXPECT_EQ(Visits()[0].ClassName, QStringLiteral("TFrmBaseAnalyse"));
    EXPECT_EQ(Visits()[0].Doc, m_Doc.get());
    EXPECT_EQ(Visits()[0].SaveMode, 0);
    EXPECT_TRUE(Visits()[0].HasEvents);
    EXPECT_TRUE(m_Window->Toolbar->Image12->isEnabled());
}

TEST_F(MonitorCommands, AResultFiledByItsFormShowsTheButtonsDonePicture) {
    Bind();
    FormsFileTheirResult() = true;
    // Nothing in this fixture grants rights, so the print action is switched on by hand for
    // Image3Click.
    m_Window->Toolbar->actMonitorPrint->setVisible(true);
    m_Window->Toolbar->actMonitorPrint->setEnabled(true);
    struct TCase {
        QLabel* Button;
        void (TfrmMonitorForm::*Click)();
        const char* Picture;
    };
    const TCase cases[] = {{m_Window->Toolbar->Image12, &TfrmMonitorForm::Image12Click, "basesuccess.png"},
                           {m_Window->Toolbar->Image16, &TfrmMonitorForm::Image16Click, "highsuccess.png"},
                           {m_Window->Toolbar->Image3, &TfrmMonitorForm::Image3Click, "printsuccess.png"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Picture);
        // Filled anew in each round, because the form of the round before has set print_status to
        // 1.
        CommandsFillRow(m_Doc->CdsDocument(), {{"doc_id", QStringLiteral("55")},
                                               {"p_id", QStringLiteral("1001")},
                                               {"print_status", 0}});
        // The tables the forms wait for come within their waits.
        QTimer::singleShot(50, [&] {
            CommandsFillRow(m_Doc->CdsDocumentAnalyseEvent(), {{"doc_id", QStringLiteral("55")}});
        });
        (m_Window.get()->*c.Click)();
        EXPECT_TRUE(Pump([&] { return c.Button->property("Picture").toString() == QString::fromLatin1(c.Picture); },
                         10000));
        EXPECT_FALSE(c.Button->pixmap().isNull());
    }
    // The two toolbars one above the other, as a midwife sees them in turn.
    const QImage main = m_Window->Toolbar->PanelToolbar->grab().toImage();
    const QImage analysis = m_Window->Toolbar->PanelToolbar3->grab().toImage();
    QImage both(std::max(main.width(), analysis.width()), main.height() + analysis.height(),
                QImage::Format_ARGB32);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(0, 0, main);
    painter.drawImage(0, main.height(), analysis);
    // The painter has to be finished before the image it draws on is used.
    painter.end();
    SaveMonitoringScreenshot(both, QStringLiteral("monitor_results_done"));
}

TEST_F(MonitorCommands, FormsOpenedFromTheToolbars) {
    m_Doc = NewDoc(QStringLiteral("1000"));
    Bind();
    // An unfiled record's print opens the document form instead.
    m_Window->Toolbar->actMonitorPrint->setVisible(true);
    m_Window->Toolbar->actMonitorPrint->setEnabled(true);
    m_Window->Image3Click();
    // Runs pending deferred deletes, so that a report form opened by mistake would add its visit
    // and break the count of one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Visits().size(), 1u);
    EXPECT_EQ(Visits()[0].ClassName, QString::fromLatin1(kDocumentForm));
    EXPECT_EQ(Visits()[0].Page, 0);
    // "增加事件" after a right click at x: the events page at the sample under x.
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonPress, {300, 80}, Qt::RightButton);
    SendChartMouse(m_Window->Chart->ImageCTG, QEvent::MouseButtonRelease, {300, 80}, Qt::RightButton);
    // Worked out before the menu action runs, while the chart still stands as it did at the right
    // click.
    const int under = m_Window->DrawDocument()->XToPos(300);
    m_Window->Chart->N1->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Visits().size(), 2u);
    EXPECT_EQ(Visits()[1].Page, 1);
    EXPECT_EQ(Visits()[1].NewEventPos, under);
    EXPECT_EQ(ViewState(*m_Doc).NewEventPos(), 0);
    // The partogram waits for its tables; nobody answers.
    m_Window->actMonitorPartogramExecute();
    // The command has returned and the button is still disabled, so the waiting goes on in the
    // event loop; the button comes back with the timeout box.
    EXPECT_FALSE(m_Window->Toolbar->Image10->isEnabled()) << "disabled while it waits";
    // This text ends in a full-width exclamation mark, unlike the timeout text of the scoring
    // command, and the comparison is exact.
    EXPECT_TRUE(BoxCame(QStringLiteral("获取数据超时！")));
    EXPECT_TRUE(m_Window->Toolbar->Image10->isEnabled());
    // Without the main window no patient-document form of the window's own.
    m_Window->SetWindowEvents({});
    // With the events emptied, Image7Click must open nothing and show no box, yet still leave its
    // button usable.
    const size_t boxes = m_Boxes.Boxes().size();
    m_Window->Image7Click();
    EXPECT_EQ(Visits().size(), 2u);
    EXPECT_EQ(m_Boxes.Boxes().size(), boxes);
    EXPECT_TRUE(m_Window->Toolbar->Image7->isEnabled());
}

// Every command of the record acts on the record the window shows, live or
// its stopped copy: the form gets that record with the save mode of its kind,
// a filed result shows the button's done picture and closes only the copy's
// window by its timer.
TEST_F(MonitorCommands, TheRecordCommandsActOnTheLiveRecordAndOnItsStoppedCopy) {
    // Click and Button are pointers to members, not to objects, because each round builds its own
    // window and applies them to that one. A save mode of -1 means the form must not be told any.
    struct TCommand {
        const char* What;
        void (TfrmMonitorForm::*Click)();
        QLabel* TMonitorToolbar::*Button;
        const char* ClassName;  // the form opened
        int Page;               // of the patient-document form; -1 another form
        int LiveSaveMode, StoppedSaveMode;
        const char* Picture;  // after a filed result; null none
    };
    const TCommand commands[] = {
        {"scoring", &TfrmMonitorForm::Image12Click, &TMonitorToolbar::Image12, "TFrmBaseAnalyse", -1, 0, 1,
         "basesuccess.png"},
        {"expert analysis", &TfrmMonitorForm::Image16Click, &TMonitorToolbar::Image16, "TFrmAdvancedAnalyse",
         -1, -1, -1, "highsuccess.png"},
        {"three categories", &TfrmMonitorForm::ImageThreeClick, &TMonitorToolbar::ImageThree,
         "TFrmThreeAnalyse", -1, 0, 1, "Threesuccess.png"},
        {"report", &TfrmMonitorForm::Image3Click, &TMonitorToolbar::Image3, "TFrmPrintReportForm", -1, -1, -1,
         "printsuccess.png"},
        {"document", &TfrmMonitorForm::Image2Click, &TMonitorToolbar::Image2, kDocumentForm, 0, -1, -1,
         nullptr},
        {"events", &TfrmMonitorForm::Image5Click, &TMonitorToolbar::Image5, kDocumentForm, 1, -1, -1,
         nullptr},
    };
    m_Config->UseTimeClose = true;
    for (const bool stopped : {false, true})
        for (const TCommand& c : commands) {
            SCOPED_TRACE(std::string(stopped ? "stopped copy, " : "live record, ") + c.What);
            // The new window is built before the old one is destroyed, and the old one goes while
            // its document still exists, since m_Doc is replaced only further down.
            m_Window = std::make_unique<TfrmMonitorForm>(nullptr, &m_Page);
            m_Window->setGeometry(0, 0, 800, 500);
            // The page is already visible by now, and Qt does not show a child added to a visible
            // parent by itself.
            m_Window->show();
            m_Window->SetWindowEvents(MainWindowEvents());
            m_Window->Toolbar->actMonitorPrint->setVisible(true);
            m_Window->Toolbar->actMonitorPrint->setEnabled(true);
            m_Doc = NewDoc(QStringLiteral("1001"));
            Bind();
            TBedDocument* record = m_Doc.get();
            if (stopped) {
                // The analysed events the stop asks for are there.
                CommandsFillRow(m_Doc->CdsDocumentAnalyseEvent(), {{"doc_id", QStringLiteral("55")}});
                ASSERT_NO_FATAL_FAILURE(ShowStopped());
                // After the stop the window's Document() is null and its commands work on this
                // copy, so the expected record changes from m_Doc to the copy.
                record = m_Window->StoppedDocument();
                ASSERT_EQ(m_Window->Document(), nullptr);
                CommandsFillRow(record->CdsPatient(), {{"p_id", QStringLiteral("1001")}});
                CommandsFillRow(record->CdsDocument(), {{"doc_id", QStringLiteral("55")},
                                                        {"p_id", QStringLiteral("1001")},
                                                        {"print_status", 0}});
            }
            ASSERT_FALSE(m_Window->TimerClose->isActive());
            // The tables a command waits for come within its wait.
            bool answered = false;
            // The callback refers to record and answered, both locals of this round. That is why
            // the round ends by waiting for answered: the timer must have fired before they go out
            // of scope.
            QTimer::singleShot(50, [&] {
                CommandsFillRow(record->CdsDocumentAnalyseEvent(), {{"doc_id", QStringLiteral("55")}});
                if (!record->CdsPatient()->Active())
                    CommandsFillRow(record->CdsPatient(), {{"p_id", QStringLiteral("1001")}});
                answered = true;
            });
            Visits().clear();
            FormsFileTheirResult() = true;
            QLabel* button = m_Window->Toolbar->*c.Button;
            // Remembered for the two commands without a result picture, whose button must look the
            // same afterwards.
            const QString picture = button->property("Picture").toString();
            (m_Window.get()->*c.Click)();
            // The form opens once what the command waits for has come.
            ASSERT_TRUE(Pump([&] { return !Visits().empty(); }, 10000));
            // Lets any further form finish its deletion too, so that the count of one also rules
            // out a second form.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(Visits().size(), 1u);
            EXPECT_EQ(Visits()[0].ClassName, QString::fromLatin1(c.ClassName));
            EXPECT_EQ(Visits()[0].Doc, record);
            if (c.Page >= 0) EXPECT_EQ(Visits()[0].Page, c.Page);
            EXPECT_EQ(Visits()[0].SaveMode, stopped ? c.StoppedSaveMode : c.LiveSaveMode);
            EXPECT_EQ(button->property("Picture").toString(),
                      c.Picture ? QString::fromLatin1(c.Picture) : picture);
            // Only a stopped copy with a filed result starts the closing timer; a live record
            // never does, nor do the document and events commands, whose Picture is null.
            EXPECT_EQ(m_Window->TimerClose->isActive(), stopped && c.Picture);
            EXPECT_TRUE(button->isEnabled());
            // Otherwise the timer could close the window while the events are pumped below.
            m_Window->TimerClose->stop();
            ASSERT_TRUE(Pump([&] { return answered; }, 5000));
        }
}

TEST_F(MonitorCommands, RepliesAboutTheStoppedCopy) {
    Bind();
    ASSERT_NO_FATAL_FAILURE(ShowStopped());
    TBedDocument* copy = m_Window->StoppedDocument();
    TClientDataSet idRow;
    CommandsFillRow(&idRow, {{"table_name", QStringLiteral("patient")}, {"max_id", 4711}});
    TMemoryStream stream;
    SaveToPackedStream(idRow, stream);
    // The packed table follows five leading bytes. The row in it carries max_id 4711, and the copy
    // must take that number over as its patient id.
    std::vector<std::uint8_t> reply = {2, 9, 1, 5, 13};
    reply.insert(reply.end(), stream.Memory(), stream.Memory() + stream.Size());
    TMemNodeHandle node = TakeMemNode(&m_Pool, static_cast<int>(reply.size()));
    std::copy(reply.begin(), reply.end(), node->buffer);
    m_Window->ReceiveDatasetReply(node.Get());
    EXPECT_EQ(copy->GetPId(), QStringLiteral("4711"));
    // A reply of the other form, with no table behind it: six bytes that the window has to report
    // as a failed save.
    const std::uint8_t failed[6] = {2, 9, 2, 5, 11, 0};
    TMemNodeHandle result = TakeMemNode(&m_Pool, 6);
    std::copy(failed, failed + 6, result->buffer);
    m_Window->ReceiveDatasetReply(result.Get());
    EXPECT_EQ(LastBox(), QStringLiteral("保存失败"));
}

}  // namespace

namespace {

TEST_F(MonitorCommands, StoppingARecordWithoutItsDocumentRowOffersTheDocumentForm) {
    Bind();
    // With the data set closed there is no document row, and the record counts as unfiled although
    // its patient id is 1001.
    m_Doc->CdsDocument()->Close();
    m_Boxes.SetAnswer(QMessageBox::Yes);
    m_Window->actMonitorStartExecute();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Exactly one box: after Yes the second question, about deleting the data, must not come.
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(LastBox(), QStringLiteral("您还没有建立档案，系统将删除当前数据，是否建档保存？"));
    ASSERT_EQ(Visits().size(), 1u);
    EXPECT_EQ(Visits()[0].ClassName, QString::fromLatin1(kDocumentForm));
    EXPECT_EQ(Visits()[0].Doc, m_Doc.get());
    EXPECT_EQ(Visits()[0].Page, 0);
    // The window changes only with the server's echo.
    EXPECT_EQ(m_Window->Document(), m_Doc.get());
    EXPECT_EQ(m_Window->StoppedDocument(), nullptr);
}

TEST_F(MonitorCommands, ClosingGoesThroughTheMainWindowsDocumentForm) {
    Bind();
    m_Boxes.SetAnswer(QMessageBox::Ok);
    // A filed recording window stops: the open document form is marked, the tile shows the stop.
    EXPECT_FALSE(m_Window->FormCloseQuery());
    EXPECT_EQ(m_DocInfoMarked, 1);
    EXPECT_EQ(m_ClearedTiles, std::vector<int>{3});
    // The stopped copy of an unfiled record, YES to filing it: the main window's form for the copy.
    m_Doc = NewDoc(QStringLiteral("1000"));
    Bind();
    // The close query above left this set. Cleared so that the stop does not start a close of its
    // own and the queries below are the ones that ask.
    m_Window->m_CloseAfterStop = false;
    ASSERT_NO_FATAL_FAILURE(ShowStopped());
    TBedDocument* copy = m_Window->StoppedDocument();
    m_Boxes.SetAnswer(QMessageBox::Yes);
    // Shown and Marked are running totals of the fixture, not counts per case. Marked stood at 1
    // before: the case that loads raises it to 2 and shows the form once, and the case that fails
    // to load adds nothing to either.
    const struct {
        bool Loads;    // the form loaded the record
        bool Closes;   // the result of the close query
        int Shown;     // the form shown modally
        int Marked;    // and marked
    } cases[] = {{true, false, 1, 2}, {false, true, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Loads);
        m_ReopenSucceeds = c.Loads;
        m_Reopened.clear();
        EXPECT_EQ(m_Window->FormCloseQuery(), c.Closes);
        EXPECT_EQ(LastBox(), QStringLiteral("未建档，是否新建档案？"));
        EXPECT_EQ(m_Reopened, std::vector<TBedDocument*>{copy});
        EXPECT_EQ(m_DocInfoShown, c.Shown);
        EXPECT_EQ(m_DocInfoMarked, c.Marked);
    }
    // Without the main window's form the window goes, as after NO.
    m_Window->SetWindowEvents({});
    EXPECT_TRUE(m_Window->FormCloseQuery());
}

}  // namespace
