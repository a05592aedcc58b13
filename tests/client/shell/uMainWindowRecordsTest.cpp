// The main window's record operations against the scripted server: the
// patient-document form and its table callbacks, the records archive, the
// maintenance forms' reload messages, the chart settings timer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientFormRegistry.h"
#include "uClientFormViews.h"
#include "uClientTestSupport.h"
#include "uClientViews.h"
#include "uDataSetStream.h"
#include "uFrmClientMain.h"
#include "uGroupBar.h"
#include "uMainWindowTestViews.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMessageNumbers.h"
#include "uMonitorPlacement.h"
#include "uScriptedServerPeer.h"
#include "uWindowMessage.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

namespace {

// The patient-document form as the main window drives it.
class TTestDocumentInfo : public QWidget, public IDocumentInfoForm {
public:
    // Created as a window of its own, yet still a child of the owner, which therefore deletes it
    // and can find it by object name.
    explicit TTestDocumentInfo(QWidget* owner) : QWidget(owner, Qt::Window) {}
    TRecordTableCallbacks Callbacks;
    QString Origin;
    // Starts as true so that a later false proves that the main window cleared the mark.
    bool Marked = true;
    TBedDocument* Shown = nullptr;
    int Modal = 0;
    // Runs inside ShowModal and takes the place of what a user could do while the dialog is up.
    std::function<void()> WhileModal;
    void SetTableCallbacks(TRecordTableCallbacks callbacks) override { Callbacks = std::move(callbacks); }
    void SetOrigin(const QString& origin) override { Origin = origin; }
    void SetMarked(bool marked) override { Marked = marked; }
    bool ShowDocument(TBedDocument* document) override {
        Shown = document;
        return true;
    }
    // Returns at once instead of waiting for a user, so the code of the main window after the
    // dialog runs immediately.
    void ShowModal() override {
        ++Modal;
        if (WhileModal) WhileModal();
    }
};

// Stands in for the archive page. It keeps the callback the main window gives it, so a test can
// act as the user who opens a record from the list.
class TTestDocManager : public QWidget, public IDocManagerForm, public IReportRequestReceiver {
public:
    explicit TTestDocManager(QWidget* parent) : QWidget(parent) {}
    std::function<void(TBedDocument*)> Open;
    int Searches = 0;
    void SetOpenRecordCallback(std::function<void(TBedDocument*)> open) override { Open = std::move(open); }
    void SearchRecentRecords() override { ++Searches; }
    // Both callbacks report success and send nothing. If a record opened from the archive used the
    // bed requests by mistake, the peer would see a frame that these callbacks cannot have caused.
    TRecordTableCallbacks TableCallbacks() override {
        return {[](int, std::int32_t) { return true; }, [](int, TClientDataSet*) { return true; }};
    }
    void PrintRequestedReport(const MemNode*) override {}
};

// A bed tile that counts the stopped-state refreshes the main window asks of it.
class TTestTile : public QWidget, public IBedTile {
public:
    explicit TTestTile(QWidget* parent) : QWidget(parent) {}
    int Refreshed = 0;
    void PostWindowMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    void ReceiveServerData(const MemNode*) override {}
    void RefreshState() override { ++Refreshed; }
    void RefreshPatient() override {}
    void ResetWarnColor() override {}
    void SetWarnText(int, const QString&, const QString&) override {}
    QString GetWarnText(int) const override { return {}; }
    bool AlarmOn() const override { return false; }
};

// The form factory runs deep inside the main window, so it leaves its result in these globals. The
// pointer does not own the form and is valid just as long as the main window keeps it.
TTestDocumentInfo* g_LastDocInfo = nullptr;
int g_DocInfosMade = 0;
// Copied into a form when the form is made, so it has to be set before the call that opens the
// form.
std::function<void()> g_WhileModal;

// A table with one changed row, as a form leaves it.
void MakeTable(TClientDataSet& table) {
    // Gives the table two text fields and no rows. The tests append a row themselves, which lets
    // them try an empty save and a row that has not been posted yet.
    table.FieldDefs().Add(QStringLiteral("doc_id"), ftString, 20);
    table.FieldDefs().Add(QStringLiteral("note"), ftString, 64);
    table.CreateDataSet();
}

// The change set of a [2,x,2,target,table] message read back.
std::unique_ptr<TClientDataSet> ChangeSetOf(const TPeerBytes& message) {
    // Skips the five head bytes and unpacks the rest, so the message must have at least five
    // bytes. The result holds the changed rows, not the whole table.
    TMemoryStream stream;
    stream.Bytes().assign(message.begin() + 5, message.end());
    auto delta = std::make_unique<TClientDataSet>();
    LoadFromPackedStream(*delta, stream);
    return delta;
}

// Runs a real main window against the scripted peer, with test forms supplied by the form
// registry. Both documents have bed number 7, but the stopped copy also has window slot 4, so the
// fourth byte of a request tells which way it went: 7 for the live bed, 4 for the stopped record.
class MainWindowRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // The port and the form classes have to be set before the main window is made below,
        // because it connects and looks up its windows through them.
        PointMainWindowsAt(m_Peer.Port());
        RegisterTestWindows();
        TClientFormRegistry::Register(QStringLiteral("TFrmDocumentInfo"), [](QWidget* owner, QWidget*) {
            ++g_DocInfosMade;
            g_LastDocInfo = new TTestDocumentInfo(owner);
            g_LastDocInfo->WhileModal = g_WhileModal;
            return g_LastDocInfo;
        });
        m_Main = std::make_unique<TFrmClientMain>();
        // The peer accepting the connection and the client noticing it are two events, so both
        // sides are awaited before a test sends something.
        ASSERT_TRUE(m_Peer.WaitConnections(1, 10000));
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
        m_Live.SetBedNo(7);
        m_Stopped.SetBedNo(7);
        ViewState(m_Stopped).SetStoppedCopy(true);
        ViewState(m_Stopped).SetWindowSlot(4);
    }
    void TearDown() override {
        // Destroys the window first, together with the forms it owns. The globals would then point
        // at deleted forms, so they are cleared next. The registry is shared by the tests of the
        // process, and names left in it would let the next test find forms it expects to be
        // absent.
        m_Main.reset();
        g_LastDocInfo = nullptr;
        g_DocInfosMade = 0;
        g_WhileModal = nullptr;
        for (const char* name :
             {"TFrmDocumentInfo", "TFrmDocManager", "TFrmMaintainDevice", "TFrmFetalEventConfig"})
            TClientFormRegistry::Unregister(QString::fromLatin1(name));
        TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
        ResetMainWindowLink();
    }
    // The frames the peer got whose first bytes are these.
    std::vector<TPeerBytes> Received(const TPeerBytes& head) const { return m_Peer.Received(head); }
    // Runs the event loop while waiting, which the client needs to get its data out. It is
    // satisfied by n or more frames, so a test that wants an exact number compares it afterwards.
    bool WaitReceived(const TPeerBytes& head, size_t n) const {
        return PumpUntil([&] { return Received(head).size() >= n; }, 10000);
    }
    // Everything sent before has reached the peer once this request has.
    void Barrier(int tableId) {
        // Rests on the order of a single connection and is used to prove that something was not
        // sent. The id must fit in a byte and must not have been asked for before in the same
        // test, or the older frame would end the wait at once.
        ASSERT_TRUE(m_Main->RequestConfigTable(tableId));
        ASSERT_TRUE(WaitReceived({2, 1, 2, static_cast<std::uint8_t>(tableId)}, 1));
    }

    TScriptedServerPeer m_Peer;
    TMemPool m_Pool;
    // Declared after the pool they use, so both documents are destroyed before it.
    TBedDocument m_Live{nullptr, nullptr, &m_Pool};
    TBedDocument m_Stopped{nullptr, nullptr, &m_Pool};
    std::unique_ptr<TFrmClientMain> m_Main;
};

}  // namespace

TEST_F(MainWindowRecords, TheLiveRecordsFormLoadsAndSavesThroughTheBedsRequests) {
    m_Main->OpenDocInfo(&m_Live);
    ASSERT_NE(g_LastDocInfo, nullptr);
    TTestDocumentInfo& form = *g_LastDocInfo;
    EXPECT_EQ(m_Main->DocInfoForm(), &form);
    EXPECT_EQ(form.objectName(), QStringLiteral("FrmDocInfo")) << "the dispatcher finds it by this name";
    EXPECT_EQ(form.Origin, QStringLiteral("Monitor"));
    EXPECT_EQ(form.Shown, &m_Live);
    EXPECT_FALSE(form.Marked);
    EXPECT_EQ(form.Modal, 1);

    ASSERT_TRUE(form.Callbacks.Load(10, 0x01020304));
    ASSERT_TRUE(WaitReceived({2, 3, 1}, 1));
    // Bed 7 and table 10 are followed by the document id with its low byte first, so 0x01020304
    // ends the request as 4, 3, 2, 1.
    EXPECT_EQ(Received({2, 3, 1})[0], (TPeerBytes{2, 3, 1, 7, 10, 4, 3, 2, 1}));

    TClientDataSet table;
    MakeTable(table);
    EXPECT_TRUE(form.Callbacks.Save(11, &table)) << "nothing to save is a success";
    // The row is filled in but deliberately not posted, as when a user saves with the cursor still
    // in the row. Without a post inside the save it would be missing from the change set.
    table.Append();
    table.FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("123"));
    table.FieldByName(QStringLiteral("note"))->SetAsString(QStringLiteral("胎动良好"));
    // Still being inserted: the save posts it first.
    ASSERT_TRUE(form.Callbacks.Save(11, &table));
    EXPECT_EQ(table.State(), dsBrowse);
    ASSERT_TRUE(WaitReceived({2, 3, 2}, 1));
    const auto saves = Received({2, 3, 2});
    ASSERT_EQ(saves.size(), 1u) << "the empty save sent nothing";
    // The head names bed 7 and table 11; the packed change set begins right behind it.
    EXPECT_EQ(TPeerBytes(saves[0].begin(), saves[0].begin() + 5), (TPeerBytes{2, 3, 2, 7, 11}));
    auto delta = ChangeSetOf(saves[0]);
    ASSERT_EQ(delta->RecordCount(), 1);
    EXPECT_EQ(delta->FieldByName(QStringLiteral("note"))->AsString(), QStringLiteral("胎动良好"));
}

// Uses the same form and callbacks as the live case, but the requests have 9 as their second byte
// and name the window slot instead of the bed, since the live bed 7 may by then belong to another
// recording.
TEST_F(MainWindowRecords, AStoppedCopyGoesThroughTheStoppedRecordRequests) {
    m_Main->OpenDocInfo(&m_Stopped);
    ASSERT_NE(g_LastDocInfo, nullptr);
    TTestDocumentInfo& form = *g_LastDocInfo;
    EXPECT_EQ(form.Origin, QStringLiteral("Monitor"));
    ASSERT_TRUE(form.Callbacks.Load(12, 300));
    ASSERT_TRUE(WaitReceived({2, 9, 1}, 1));
    // The id 300 is 1 * 256 + 44 and is sent as 44, 1, 0, 0; one more zero byte ends this request.
    EXPECT_EQ(Received({2, 9, 1})[0], (TPeerBytes{2, 9, 1, 4, 12, 44, 1, 0, 0, 0}));
    TClientDataSet table;
    MakeTable(table);
    table.Append();
    table.FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("9"));
    table.Post();
    ASSERT_TRUE(form.Callbacks.Save(11, &table));
    ASSERT_TRUE(WaitReceived({2, 9, 2}, 1));
    const TPeerBytes save = Received({2, 9, 2})[0];
    EXPECT_EQ(TPeerBytes(save.begin(), save.begin() + 5), (TPeerBytes{2, 9, 2, 4, 11}));
    EXPECT_EQ(ChangeSetOf(save)->RecordCount(), 1);
}

TEST_F(MainWindowRecords, TheFormIsMadeAnewButNotWhileOneIsOpen) {
    TBedDocument other(nullptr, nullptr, &m_Pool);
    // Making and showing are separate steps on this path, so a caller can load a form first and
    // decide later whether it appears.
    ASSERT_TRUE(m_Main->ReopenDocInfo(&m_Live));
    TTestDocumentInfo* first = g_LastDocInfo;
    EXPECT_EQ(first->Modal, 0) << "made and loaded, not shown";
    m_Main->MarkDocInfoForm();
    EXPECT_TRUE(first->Marked);
    m_Main->ShowDocInfo();
    EXPECT_EQ(first->Modal, 1);
    EXPECT_FALSE(first->Marked);
    // Each open makes the form anew; an open while it is up makes none.
    int madeInside = -1;
    // Calls OpenDocInfo again from within the modal form. Making a new form at this point would
    // replace the one whose ShowModal is still running, so the count of forms made must not
    // change.
    g_WhileModal = [&] {
        const int before = g_DocInfosMade;
        m_Main->OpenDocInfo(&m_Live);
        madeInside = g_DocInfosMade - before;
    };
    m_Main->OpenDocInfo(&other);
    EXPECT_NE(g_LastDocInfo, first);
    EXPECT_EQ(g_LastDocInfo->Shown, &other);
    EXPECT_EQ(madeInside, 0);
    g_WhileModal = nullptr;
    // The replaced form may remain for a while after the new one is up, so the events are pumped
    // until a single child with this name is left. The dispatcher looks the form up by that name
    // and two of them would be ambiguous.
    PumpUntil([&] { return m_Main->findChildren<QWidget*>(QStringLiteral("FrmDocInfo")).size() == 1; },
              10000);
    EXPECT_EQ(m_Main->findChildren<QWidget*>(QStringLiteral("FrmDocInfo")).size(), 1);
}

TEST_F(MainWindowRecords, WithoutTheFormClassTheNoticeNamesIt) {
    // Removes what SetUp registered. The archive class is not registered in this test at all, so
    // both lookups fail and each leaves its own class name in the status bar.
    TClientFormRegistry::Unregister(QStringLiteral("TFrmDocumentInfo"));
    m_Main->OpenDocInfo(&m_Live);
    EXPECT_EQ(m_Main->DocInfoForm(), nullptr);
    EXPECT_EQ(m_Main->StatusBar->currentMessage(), QStringLiteral("此功能尚未提供：TFrmDocumentInfo"));
    EXPECT_EQ(m_Main->EnsureDocManager(), nullptr);
    EXPECT_EQ(m_Main->StatusBar->currentMessage(), QStringLiteral("此功能尚未提供：TFrmDocManager"));
}

TEST_F(MainWindowRecords, TheArchiveOpensOnceOnItsPageAndItsFormsUseItsOperations) {
    TTestDocManager* made = nullptr;
    // Captures the local pointer by reference, so the factory must not run after the test body has
    // ended; TearDown takes it out of the registry.
    TClientFormRegistry::Register(QStringLiteral("TFrmDocManager"), [&](QWidget*, QWidget* parent) {
        return made = new TTestDocManager(parent);
    });
    m_Main->actDocManagerExecute();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parentWidget(), m_Main->TabSheetDocManage);
    EXPECT_EQ(made->Searches, 1);
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetDocManage);
    TTestDocManager* first = made;
    // The receiver interface may lie at another address inside the object than its first base, so
    // the cast brings both sides to the same pointer type before they are compared.
    EXPECT_EQ(m_Main->EnsureDocManager(), static_cast<IReportRequestReceiver*>(first));
    EXPECT_EQ(made, first) << "found again, not made twice";
    // A second call finds the existing page and searches again, which takes the count from 1 to 2
    // without a new form.
    EXPECT_EQ(first->Searches, 2);
    // A record opened from the archive page: the archive's own load and save.
    first->Open(&m_Live);
    ASSERT_NE(g_LastDocInfo, nullptr);
    EXPECT_EQ(g_LastDocInfo->Origin, QStringLiteral("DocManager"));
    // Succeeds through the archive's own callback, which sends nothing. The barrier request that
    // follows makes the missing bed request certain and not just late.
    EXPECT_TRUE(g_LastDocInfo->Callbacks.Load(10, 0));
    Barrier(97);
    EXPECT_TRUE(Received({2, 3, 1}).empty());
}

TEST_F(MainWindowRecords, ReloadMessagesAskForTheTablesOfEachOpenForm) {
    // Posting succeeds whether or not a form is open; the decision is made when the message is
    // handled.
    EXPECT_TRUE(PostMessage(m_Main.get(), WM_REFRESH_DEVICE_FORM));
    EXPECT_TRUE(PostMessage(m_Main.get(), WM_RELOAD_EVENT_DICTIONARY));
    // Delivers the posted messages now, so that requests they might cause would be sent ahead of
    // the barrier.
    QCoreApplication::sendPostedEvents();
    Barrier(98);
    EXPECT_TRUE(Received({2, 16}).empty()) << "no form open, nothing asked";
    EXPECT_TRUE(Received({2, 13}).empty());
    for (const char* name : {"TFrmMaintainDevice", "TFrmFetalEventConfig"})
        TClientFormRegistry::Register(QString::fromLatin1(name),
                                      [](QWidget*, QWidget* parent) { return new QWidget(parent); });
    // Plain widgets are enough here, because the main window merely has to find an open form of
    // the class before it asks for the tables.
    QWidget* device = TClientFormRegistry::Create(QStringLiteral("TFrmMaintainDevice"), m_Main.get(),
                                                  m_Main->TabSheetConfig);
    QWidget* events = TClientFormRegistry::Create(QStringLiteral("TFrmFetalEventConfig"), m_Main.get(),
                                                  m_Main->TabSheetConfig);
    ASSERT_TRUE(device && events);
    EXPECT_TRUE(PostMessage(m_Main.get(), WM_REFRESH_DEVICE_FORM));
    EXPECT_TRUE(PostMessage(m_Main.get(), WM_RELOAD_EVENT_DICTIONARY));
    ASSERT_TRUE(WaitReceived({2, 16, 1}, 2));
    ASSERT_TRUE(WaitReceived({2, 13, 1}, 1));
    // The device form needs the two tables 7 and 22, in this order, while the event form needs
    // table 16 alone.
    EXPECT_EQ(Received({2, 16, 1}), (std::vector<TPeerBytes>{{2, 16, 1, 7}, {2, 16, 1, 22}}));
    EXPECT_EQ(Received({2, 13, 1}), (std::vector<TPeerBytes>{{2, 13, 1, 16}}));
}

TEST_F(MainWindowRecords, DocumentsOfTheWindowsAreFoundAndStopped) {
    m_Main->PanelMonitorForm0->resize(600, 400);
    // The layout makes two windows, numbered 0 and 1. One gets the live document and the other
    // just a stopped copy, so that the search by document id has both kinds to look at.
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorForm0, 2);
    auto* one = TestWindow(m_Main->Placement()->Window(1));
    ASSERT_NE(one, nullptr);
    m_Live.SetDocId(QStringLiteral("4711"));
    m_Stopped.SetDocId(QStringLiteral("815"));
    one->Doc = &m_Live;
    TestWindow(m_Main->Placement()->Window(0))->Stopped = &m_Stopped;
    EXPECT_TRUE(m_Main->IsDocumentMonitored(4711));
    EXPECT_FALSE(m_Main->IsDocumentMonitored(815)) << "a stopped copy is not monitored";
    m_Main->StopMonitorBed(1);
    // There is no window 150, so this call must do nothing; the count of 1 belongs to the call
    // before it.
    m_Main->StopMonitorBed(150);
    EXPECT_EQ(one->StopAsked, 1);
}

TEST_F(MainWindowRecords, AMonitoringWindowsDocumentEventsGoThroughTheMainWindow) {
    // Registered in this test alone and therefore removed again at its end, as TearDown does not
    // know this class.
    TClientFormRegistry::Register(QString::fromLatin1(TMonitorPlacement::kBedPanelClass),
                                  [](QWidget*, QWidget* parent) { return new TTestTile(parent); });
    m_Main->RzGroupBar1->AddGroup(QStringLiteral("默认"));
    m_Main->Placement()->AddBedToPanel(7, false);
    m_Main->PanelMonitorForm0->resize(600, 400);
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorForm0, 2);
    TTestMonitorWindow* window = TestWindow(m_Main->Placement()->Window(1));
    ASSERT_NE(window, nullptr);
    const IPlacedWindow::TWindowEvents& events = window->Events;
    // Checked first because the test goes on to call each of these handlers itself, in place of
    // the window.
    ASSERT_TRUE(events.OpenDocument && events.ReopenDocInfo && events.ShowDocInfo && events.MarkDocInfoForm &&
                events.ClearBedPanel);
    // A toolbar's document page: the form of OpenDocInfo, shown modally.
    events.OpenDocument(&m_Live);
    ASSERT_NE(g_LastDocInfo, nullptr);
    EXPECT_EQ(g_LastDocInfo->Shown, &m_Live);
    EXPECT_EQ(g_LastDocInfo->Origin, QStringLiteral("Monitor"));
    EXPECT_EQ(g_LastDocInfo->Modal, 1);
    // A stopped copy filed on closing: made and loaded, then shown, then marked.
    ASSERT_TRUE(events.ReopenDocInfo(&m_Stopped));
    TTestDocumentInfo* reopened = g_LastDocInfo;
    EXPECT_EQ(reopened->Shown, &m_Stopped);
    EXPECT_EQ(reopened->Modal, 0);
    events.ShowDocInfo();
    EXPECT_EQ(reopened->Modal, 1);
    EXPECT_FALSE(reopened->Marked);
    events.MarkDocInfoForm();
    EXPECT_TRUE(reopened->Marked);
    // The tile of the stopped bed shows the stop.
    auto* tile = dynamic_cast<TTestTile*>(m_Main->Placement()->TileView(7));
    ASSERT_NE(tile, nullptr);
    // Remembers the count so far, since the tile may have been refreshed while it was placed; the
    // check then concerns ClearBedPanel alone.
    const int before = tile->Refreshed;
    events.ClearBedPanel(7);
    EXPECT_EQ(tile->Refreshed, before + 1);
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kBedPanelClass));
}

// Four windows cover the cases: 0 lies outside the page panels, 1 shows a live document, 2 a
// stopped copy and 3 is on a hidden tab. Window numbers follow the order of the layout calls, so
// that order must not change.
TEST_F(MainWindowRecords, ChangedChartSettingsReachTheWindowsOfShownPagesOnce) {
    m_Main->PanelMonitorForm0->resize(600, 400);
    m_Main->PanelMonitorSecond->resize(600, 400);
    TClientConfig& config = *m_Main->m_ClientConfig;
    TTestMonitorWindow* w[4];
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PM4, 1);                 // 0: not on a page panel
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorForm0, 2);   // 1, 2
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorSecond, 1);  // 3: its tab is hidden
    for (int no = 0; no < 4; ++no) ASSERT_NE(w[no] = TestWindow(m_Main->Placement()->Window(no)), nullptr);
    w[1]->Doc = &m_Live;
    w[2]->Doc = w[2]->Stopped = &m_Stopped;
    // The main window finds the label by its object name among the children of the window. The
    // window owns it and deletes it.
    auto* label = new QLabel(w[1]);
    label->setObjectName(QStringLiteral("LabelPaperSpeed"));
    // Read before the settings change, to prove afterwards that the stopped copy kept the limits
    // it was recorded with.
    const int stoppedHigh = m_Stopped.FhrHigh();
    config.fhr_high = 170;
    config.fhr_low = 105;
    config.PaperSpeed = 1;
    // The timer method is called directly, so the test does not have to wait for a tick.
    m_Main->TimerUpdateCTGTimer();
    EXPECT_EQ(w[1]->ChartSettingsApplied, 0) << "nothing while the flag is clear";
    config.ChartSettingsChanged = true;
    m_Main->TimerUpdateCTGTimer();
    EXPECT_EQ(w[0]->ChartSettingsApplied, 0);
    EXPECT_EQ(w[1]->ChartSettingsApplied, 1);
    EXPECT_EQ(w[2]->ChartSettingsApplied, 1);
    EXPECT_EQ(w[3]->ChartSettingsApplied, 0);
    EXPECT_EQ(m_Live.FhrHigh(), 170);
    EXPECT_EQ(m_Live.FhrLow(), 105);
    EXPECT_EQ(m_Stopped.FhrHigh(), stoppedHigh) << "only live documents take the limits";
    EXPECT_EQ(label->text(), QStringLiteral("1cm/Min"));
    // Clearing the flag is what makes the settings apply once; the next tick finds it clear and
    // leaves the windows alone.
    EXPECT_FALSE(config.ChartSettingsChanged);
    m_Main->TimerUpdateCTGTimer();
    EXPECT_EQ(w[1]->ChartSettingsApplied, 1) << "applied once";
}
