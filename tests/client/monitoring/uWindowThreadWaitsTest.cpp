// The waits for the server's replies against a server that never answers:
// while each is outstanding the alarm tick and a live chart go on, and at
// its time-out it does what a silent server calls for.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <ostream>
#include <memory>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uDataProcessorUser.h"
#include "uDateTime.h"
#include "uDrawDocument.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uMonitorAnalgesiaPanel.h"
#include "uMonitorChartPane.h"
#include "uMonitorForm.h"
#include "uParamDocument.h"
#include "uParamInfo.h"
#include "uParamMessages.h"
#include "uPendingRequests.h"
#include "uScriptedServerPeer.h"
#include "uSysUser.h"
#include "uWarnProcessor.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

namespace {

const std::uint8_t kWaitsTag[3] = {15, 1, 1};
// The bed whose commands wait. It is the fourth byte of the bed's frames that the checks count,
// such as {2, 3, 1, 3, 18}; the live window takes the next number, 4.
constexpr int kWaitsBed = 3;

bool WaitsIsLogin(const TPeerBytes& m) {
    return m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1;
}

// Exactly four bytes, because the last one, the table's number, is read as m[3] to build the
// reply. The size test comes first so that the indexing stays in range.
bool WaitsIsTableRequest(const TPeerBytes& m) {
    return m.size() == 4 && m[0] == 2 && m[1] == 1 && m[2] == 2;
}

// Replaces the dataset's content with a single row and derives the fields from the values: an int
// such as {"print_status", 0} gives an ftInteger field of size 0, anything else a string field of
// 40. The old definitions are cleared first, and the new ones must be complete before
// CreateDataSet builds the columns.
void WaitsFillRow(TClientDataSet* ds, const std::vector<std::pair<const char*, QVariant>>& values) {
    ds->Close();
    ds->FieldDefs().Clear();
    for (const auto& [name, value] : values)
        ds->FieldDefs().Add(QString::fromLatin1(name), value.typeId() == QMetaType::Int ? ftInteger : ftString,
                            value.typeId() == QMetaType::Int ? 0 : 40);
    ds->CreateDataSet();
    ds->Append();
    for (const auto& [name, value] : values) ds->FieldByName(QString::fromLatin1(name))->SetAsVariant(value);
    ds->Post();
    // Merged so that the row counts as loaded data and not as a pending insert.
    ds->MergeChangeLog();
}

}  // namespace

class WindowThreadWaits;

// One former wait of the window thread: how to start it, when it has
// ended, and what its end must have done.
struct TWaitSite {
    // Also the suffix of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* Name;
    // The least time from Start to the end, in ms: 101 * 20 means 2020. The test allows 30 seconds
    // on top before it gives up.
    int BoundMs;
    // False leaves the main window connected but logged out, for a site that logs in itself;
    // StartupTables then has no effect.
    bool LogIn = true;
    // Runs before the clock starts, so waits made in here do not count towards BoundMs.
    std::function<void(WindowThreadWaits&)> Prepare = [](WindowThreadWaits&) {};
    std::function<void(WindowThreadWaits&)> Start;
    // Polled from the event loop, and required to be false right after Start returns.
    std::function<bool(WindowThreadWaits&)> Ended;
    std::function<void(WindowThreadWaits&)> Check;
    bool StartupTables = true;  // loaded once logged in
};

// Found by GoogleTest through the argument's type; without it a failing site would be printed as
// raw bytes instead of its name.
void PrintTo(const TWaitSite& site, std::ostream* out) {
    *out << site.Name;
}

// The main window logged in to a scripted server that answers the login and
// the start-up tables and nothing else; the monitoring window of bed 3 whose
// commands wait, and a live one of bed 4 fed with points every 20 ms.
class WindowThreadWaits : public ::testing::TestWithParam<TWaitSite> {
public:
    void SetUp() override {
        // The two flags are read again for each frame, so a site can silence the login or the
        // tables after the peer is set up. An empty list means no reply at all.
        m_Peer.SetAnswer([this](const TPeerBytes& m) {
            if (WaitsIsLogin(m) && m_AnswerLogin) return TScriptedServerPeer::LoginReplies(true, kWaitsTag);
            if (WaitsIsTableRequest(m) && m_AnswerTables)
                return std::vector<TPeerBytes>{TScriptedServerPeer::TableReply(m[3])};
            return std::vector<TPeerBytes>{};
        });
        // Has to come before the main window is made, since the window connects to this port.
        PointMainWindowsAt(m_Peer.Port());
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
        if (GetParam().LogIn) {
            ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
            if (GetParam().StartupTables) LoadStartupTables(*m_Main);
        }
        // Room for both windows side by side: the second starts at 820 and is 800 wide, so it ends
        // at 1620.
        m_Page.resize(1640, 520);
        m_Doc = Bind(m_Window, kWaitsBed, 0);
        m_LiveDoc = Bind(m_LiveWindow, kWaitsBed + 1, 820);
        m_Page.show();
        m_Feed.setInterval(20);
        QObject::connect(&m_Feed, &QTimer::timeout, [this] {
            // The points go straight into the document; the posted message then tells the window
            // that there is something new to draw.
            for (int i = 0; i < 4; ++i) AppendPoint(*m_LiveDoc);
            if (m_LiveWindow) m_LiveWindow->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
        });
        m_Feed.start();
    }
    // A window at x on the page showing a recording of 800 points of the bed.
    std::unique_ptr<TBedDocument> Bind(QPointer<TfrmMonitorForm>& window, int bed, int x) {
        // The page owns the window as its parent, while the caller owns the returned document. The
        // window is handed the bare document pointer, so the document is kept in the fixture until
        // after TearDown has deleted the window.
        window = new TfrmMonitorForm(m_Main.get(), &m_Page);
        window->setGeometry(x, 0, 800, 500);
        auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, m_Main->m_MemPool);
        doc->SetBedNo(bed);
        doc->StartRecord();
        doc->SetPId(QStringLiteral("1001"));
        doc->SetDocId(QStringLiteral("55"));
        WaitsFillRow(doc->CdsPatient(), {{"p_id", QStringLiteral("1001")}, {"name", QStringLiteral("王芳")}});
        WaitsFillRow(doc->CdsDocument(),
                     {{"doc_id", QStringLiteral("55")}, {"p_id", QStringLiteral("1001")}, {"print_status", 0}});
        for (int i = 0; i < 800; ++i) AppendPoint(*doc);
        window->MonitorBed(doc.get());
        window->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
        return doc;
    }
    void TearDown() override {
        // The feed stops first so that no further points are sent while things are taken down. The
        // forms go before the main window they were constructed with, and the parameter form
        // before its document, which is released with the fixture.
        m_Feed.stop();
        m_ParamForm.reset();
        delete m_Window;
        delete m_LiveWindow;
        m_Main.reset();
        ResetMainWindowLink();
    }

    // The rate follows the write position through 130 to 149, then starts over: position 37 gives
    // 130 + 17 = 147. The value is set as current before it is appended at that position.
    static void AppendPoint(TBedDocument& doc) {
        doc.SetCurFhr(0, static_cast<std::uint8_t>(130 + doc.DocWritePos() % 20));
        doc.AppendPoint(doc.DocWritePos());
    }
    // Looks through all boxes recorded so far, not just the latest, and wants the whole text to
    // match.
    bool BoxShown(const char* text) {
        for (const auto& box : m_Boxes.Boxes())
            if (box.Text == QString::fromUtf8(text)) return true;
        return false;
    }
    std::size_t PendingRequests() const { return m_Main->Dispatcher()->PendingRequests()->Count(); }
    // Counts the frames received since the peer started, set-up included, whose payload begins
    // with the prefix. {2, 9} therefore also matches longer frames; a payload shorter than the
    // prefix is ruled out before std::equal reads it.
    int FramesLike(const TPeerBytes& prefix) const {
        int n = 0;
        for (const auto& f : m_Peer.Frames())
            n += f.Payload.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), f.Payload.begin());
        return n;
    }
    // The multi-parameter record form over a document of bed 12 whose
    // record the callbacks load at once, or never.
    TFrmParamInfo* ParamForm(bool recordComes) {
        // Bed 12 returns as the last byte of the {2, 11, 3, 12} frames. The first callback reports
        // success whether or not the record comes; when it comes, the data is set inside the call,
        // so the record is there before the callback returns.
        m_ParamDoc = std::make_unique<TParamDocument>(nullptr, m_Main->m_MemPool);
        m_ParamDoc->SetBedNo(12);
        m_ParamForm = std::make_unique<TFrmParamInfo>(m_Main.get());
        m_ParamForm->SetTableCallbacks({[this, recordComes](int table, std::int32_t) {
                                            if (recordComes && table == TParamDocument::kTableDocument)
                                                m_ParamDoc->CdsParamDocument()->SetData(
                                                    ParamDocumentTable(QStringLiteral("0"), QStringLiteral("0"))
                                                        ->Data());
                                            return true;
                                        },
                                        [](int, TClientDataSet*) { return true; }});
        return m_ParamForm.get();
    }

    TScriptedServerPeer m_Peer;
    bool m_AnswerLogin = true;
    bool m_AnswerTables = true;
    TMessageBoxRecorder m_Boxes{QMessageBox::Ok};
    std::unique_ptr<TFrmClientMain> m_Main;
    QWidget m_Page;
    QPointer<TfrmMonitorForm> m_Window, m_LiveWindow;
    std::unique_ptr<TBedDocument> m_Doc, m_LiveDoc;
    std::unique_ptr<TParamDocument> m_ParamDoc;
    std::unique_ptr<TFrmParamInfo> m_ParamForm;
    QTimer m_Feed;
    bool m_Ended = false;
    // Starts true so that a false proves a callback ran: Login stores its result here, and
    // ParamRecord clears it if the form is filled after all.
    bool m_Answer = true;
};

TEST_P(WindowThreadWaits, TheAlarmTickAndALiveChartGoOnUntilTheTimeOutDoesItsPart) {
    const TWaitSite& site = GetParam();
    site.Prepare(*this);
    TWarnProcessor* processor = m_Main->Dispatcher()->WarnProcessor();
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(m_LiveWindow->DrawDocument(), nullptr);
    // Started before the action, so time spent inside Start is part of the measured wait.
    QElapsedTimer clock;
    clock.start();
    site.Start(*this);
    EXPECT_FALSE(site.Ended(*this)) << "the action waited for its reply before it returned";
    int ticks = 0, pens = 0;
    // Both starting values are taken after Start, so movement during the action itself is not
    // counted.
    int phase = processor->BlinkPhase();
    int pen = m_LiveWindow->DrawDocument()->GetPenX();
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (site.Ended(*this)) return true;
            // The comma keeps both updates under the if: a change is counted once and becomes the
            // new value to compare with.
            if (processor->BlinkPhase() != phase) ++ticks, phase = processor->BlinkPhase();
            if (m_LiveWindow->DrawDocument()->GetPenX() != pen) ++pens, pen = m_LiveWindow->DrawDocument()->GetPenX();
            return false;
        },
        site.BoundMs + 30000));
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, site.BoundMs) << "ended before its time-out";
    // The alarm tick comes every 250 ms; the chart moves with the points fed every 20 ms.
    EXPECT_GE(ticks, 2) << waited << " ms";
    // Two is a low bar on purpose of the shortest site: 2000 ms hold about 8 alarm ticks and 100
    // feeds, so a slow machine still passes while a blocked event loop does not.
    EXPECT_GE(pens, 2) << waited << " ms";
    site.Check(*this);
}

// The values stand in the order of the TWaitSite members: name, bound, log-in, Prepare, Start,
// Ended, Check, and last the start-up tables, which a row may leave out.
const TWaitSite kWaitSites[] = {
    {"Login", 2000, false,
     [](WindowThreadWaits& t) {
         t.m_AnswerLogin = false;
         // The 2000 ms of this row belong to this setting; change the two together.
         t.m_Main->m_SysUser->SetLoginRounds(200);
     },
     [](WindowThreadWaits& t) {
         t.m_Main->m_SysUser->Login(QStringLiteral("admin"), QStringLiteral("admin"), [&t](bool loggedIn) {
             t.m_Answer = loggedIn;
             t.m_Ended = true;
         });
     },
     [](WindowThreadWaits& t) { return t.m_Ended; },
     [](WindowThreadWaits& t) {
         EXPECT_FALSE(t.m_Answer);
         EXPECT_FALSE(t.m_Main->m_SysUser->LoggedIn());
         EXPECT_TRUE(t.BoxShown("连接超时"));
     }},
    {"StartupTables", 101 * 20, true, [](WindowThreadWaits& t) { t.m_AnswerTables = false; },
     [](WindowThreadWaits& t) { t.m_Main->RequestStartupTables([&t] { t.m_Ended = true; }); },
     [](WindowThreadWaits& t) { return t.m_Ended; },
     [](WindowThreadWaits&) {
         // Set-up logs in here but skips the tables, so this request is what asks for them. The
         // log line is matched with its numbers in this order, so a change to the start-up tables
         // shows up here.
         EXPECT_TRUE(ClientLogText().contains(QStringLiteral("tables not received in time: 20, 6, 7, 21, 106, 22, 4, 26")));
     },
     false},
    {"ParamRecord", 1001 * 2, true, [](WindowThreadWaits&) {},
     [](WindowThreadWaits& t) {
         // The callback would run once the record is shown. The site ends on the message box
         // instead, and m_Answer still being true shows that the callback did not run.
         t.ParamForm(false)->ShowDocument(t.m_ParamDoc.get(), [&t] { t.m_Answer = false; });
     },
     [](WindowThreadWaits& t) { return t.BoxShown("系统超时，请重新操作！"); },
     [](WindowThreadWaits& t) { EXPECT_TRUE(t.m_Answer) << "the form was filled without its record"; }},
    {"ParamNewIds", 30 * 100, true,
     [](WindowThreadWaits& t) {
         // The record has to be loaded and opened for changes before OK can ask for new ids; the
         // peer leaves those requests unanswered.
         TFrmParamInfo* form = t.ParamForm(true);
         bool shown = false;
         form->ShowDocument(t.m_ParamDoc.get(), [&shown] { shown = true; });
         ASSERT_TRUE(PumpUntil([&] { return shown; }, 10000));
         form->btnModifyClick();
     },
     [](WindowThreadWaits& t) { t.m_ParamForm->btnOkClick(); },
     [](WindowThreadWaits& t) { return t.BoxShown("保存失败，无法生成编号"); },
     [](WindowThreadWaits& t) {
         // The button is usable after the failure, so the save can be tried again.
         EXPECT_TRUE(t.m_ParamForm->btnOk->isEnabled());
         EXPECT_EQ(t.FramesLike({2, 11, 3, 12}), 2) << "both ids asked for";
     }},
    {"StoppedCopy", 101 * 20, true, [](WindowThreadWaits&) {},
     [](WindowThreadWaits& t) { t.m_Window->ShowMonitorStopped(); },
     [](WindowThreadWaits& t) { return t.m_Window->StoppedDocument() != nullptr; },
     [](WindowThreadWaits& t) {
         EXPECT_FALSE(t.m_Window->Chart->LabelStopInfo->isHidden());
         EXPECT_EQ(t.m_Window->Document(), nullptr);
         // A null dataset and a closed one both mean that the events are not there; the copy is
         // shown without them.
         TClientDataSet* events = t.m_Window->StoppedDocument()->CdsDocumentAnalyseEvent();
         EXPECT_FALSE(events && events->Active()) << "the copy lacks the events that never came";
     }},
    {"LiveDataset", 302 * 10, true, [](WindowThreadWaits&) {},
     [](WindowThreadWaits& t) { t.m_Window->Image12Click(); },
     [](WindowThreadWaits& t) { return t.BoxShown("获取数据超时!"); },
     [](WindowThreadWaits& t) { EXPECT_EQ(t.FramesLike({2, 3, 1, kWaitsBed, 18}), 1); }},
    {"StoppedDataset", 302 * 10, true,
     [](WindowThreadWaits& t) {
         t.m_Window->ShowMonitorStopped();
         // This goes through the silent wait of the StoppedCopy site, about 2 seconds, before the
         // clock starts. Closing the patient data afterwards leaves the click with nothing local
         // to use, so it has to ask the server.
         ASSERT_TRUE(PumpUntil([&] { return t.m_Window->StoppedDocument() != nullptr; }, 10000));
         t.m_Window->StoppedDocument()->CdsPatient()->Close();
     },
     [](WindowThreadWaits& t) { t.m_Window->Image12Click(); },
     [](WindowThreadWaits& t) { return t.BoxShown("无法获取档案，请从档案管理界面进行操作"); },
     [](WindowThreadWaits& t) { EXPECT_EQ(t.FramesLike({2, 9}), 1) << "the copy's patient asked for"; }},
    {"BaseAnalysisSave", 400 * 10, true,
     [](WindowThreadWaits& t) {
         // Gives the save a row to send. The end is then read from the pending requests, which
         // drop to none when the save is given up.
         WaitsFillRow(t.m_Doc->CdsDocumentBaseAnalyse(), {{"doc_id", QStringLiteral("55")}});
     },
     [](WindowThreadWaits& t) { EXPECT_TRUE(t.m_Window->SaveBaseAnalysis()); },
     [](WindowThreadWaits& t) { return t.PendingRequests() == 0; },
     [](WindowThreadWaits& t) {
         EXPECT_EQ(t.FramesLike({2, 3, 1, kWaitsBed, 19}), 0) << "a save never answered reloads nothing";
     }},
    {"AnalgesiaStart", 101 * 50, true, [](WindowThreadWaits& t) { t.m_Doc->StopRecord(); },
     [](WindowThreadWaits& t) { t.m_Window->ImageStartClick(); },
     [](WindowThreadWaits& t) { return t.PendingRequests() == 0; },
     [](WindowThreadWaits& t) {
         EXPECT_TRUE(t.BoxShown("开始镇痛需要同时开始胎监!"));
         EXPECT_FALSE(t.m_Window->Analgesia->TimerCheckSave->isActive()) << "monitoring never started: given up";
         EXPECT_FALSE(ViewState(*t.m_Doc).AnalgesiaStartWanted());
     }},
    {"AlarmPause", 32 * 100, true,
     [](WindowThreadWaits& t) {
         // The bed number to the unit when the window took the bed, then the first pause.
         t.m_Window->Image19Click();
         // Both frames must have arrived before the second click, or the count of 3 expected
         // afterwards would not show which click sent the last one.
         ASSERT_TRUE(PumpUntil([&] { return t.FramesLike({2, 3, 5, kWaitsBed}) == 2; }, 10000))
             << t.FramesLike({2, 3, 5, kWaitsBed});
     },
     [](WindowThreadWaits& t) { t.m_Window->Image19Click(); },
     [](WindowThreadWaits& t) { return t.PendingRequests() == 0; },
     [](WindowThreadWaits& t) {
         // The unit's state never changed: the pause goes out all the same.
         EXPECT_TRUE(PumpUntil([&] { return t.FramesLike({2, 3, 5, kWaitsBed}) == 3; }, 10000))
             << t.FramesLike({2, 3, 5, kWaitsBed});
     }},
};

INSTANTIATE_TEST_SUITE_P(Sites, WindowThreadWaits, ::testing::ValuesIn(kWaitSites),
                         [](const ::testing::TestParamInfo<TWaitSite>& info) {
                             // Gives names such as
                             // Sites/WindowThreadWaits.TheAlarmTickAndALiveChartGoOnUntilTheTimeOutDoesItsPart/Login
                             // in place of a plain index.
                             return std::string(info.param.Name);
                         });
