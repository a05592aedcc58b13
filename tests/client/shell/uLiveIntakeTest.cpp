// The dispatcher's live-data intake against the scripted server peer: bed
// documents, requests, gaps, status, echoes and hostile messages; views and
// placement are recording fakes.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <memory>

#include "uBedDocument.h"
#include "uBedDocumentOwner.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormPrompts.h"
#include "uClientTestSupport.h"
#include "uCommon.h"
#include "uDataProcessorUser.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMessageBoxRecorder.h"
#include "uNullMonitorWindow.h"
#include "uScriptedServerPeer.h"
#include "uSpeakThread.h"
#include "uSpeechSink.h"
#include "uSysUser.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

namespace {

// Lies at namespace scope because the peer keeps the scripted answer after SetUp has returned, and
// that lambda captures nothing.
const std::uint8_t kIntakeTag[3] = {15, 1, 1};

// Stands in for a monitoring window: a test sets the state the dispatcher asks for and reads back
// what it was told. The dispatcher is given a plain pointer to a local object, so each test
// unregisters its windows before they leave scope; the dispatcher itself lives on until TearDown.
struct TFakeWindow : TNullMonitorWindow {
    int No = 1;
    TBedDocument* Doc = nullptr;
    TBedDocument* Stopped = nullptr;
    bool SecondScreen = false;
    bool Shown = true;
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> Posted;
    std::vector<std::string> Calls;
    // One tick may cover several records, so the number of ticks depends on timing while the sum
    // in Records does not. Tests compare Records exactly and Redraws just within bounds.
    int Redraws = 0;  // repaint ticks
    int Records = 0;  // records they redrew

    int MonitorNo() const override { return No; }
    TBedDocument* Document() const override { return Doc; }
    TBedDocument* StoppedDocument() const override { return Stopped; }
    bool IsSecondScreen() const override { return SecondScreen; }
    bool IsShownNow() const override { return Shown; }
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t) override {
        Posted.push_back({msg, w});
    }
    void RedrawNewData(int records) override {
        ++Redraws;
        Records += records;
    }
    // Also takes over the document, so that Document() answers with the new bed from then on, as
    // the dispatcher would expect after binding a window.
    void MonitorBed(TBedDocument* doc) override {
        Doc = doc;
        Calls.push_back("MonitorBed");
    }
    void ShowMonitorStopped() override { Calls.push_back("ShowMonitorStopped"); }
    void UnbindBed() override { Calls.push_back("UnbindBed"); }
    void RefreshStatePictures() override { Calls.push_back("RefreshStatePictures"); }
    void ReceiveUnitStatus(const MemNode*, int) override { Calls.push_back("ReceiveUnitStatus"); }
    void ReloadDocumentDatasets() override { Calls.push_back("ReloadDocumentDatasets"); }
    // Folds the flag into the recorded name, so a comparison of strings also tells the two kinds
    // of call apart.
    void ShowNewestPoint(bool history) override {
        Calls.push_back(history ? "ShowNewestPoint+1" : "ShowNewestPoint");
    }
    void AddTocoZeroEvent() override { Calls.push_back("AddTocoZeroEvent"); }
    void BedCommandIgnored() override { Calls.push_back("BedCommandIgnored"); }
    void StartAnalgesiaLoopTimers() override { Calls.push_back("StartAnalgesiaLoopTimers"); }
    void StopAnalgesiaLoopTimers() override { Calls.push_back("StopAnalgesiaLoopTimers"); }
    void ReceiveDatasetReply(const MemNode*) override { Calls.push_back("ReceiveDatasetReply"); }
    void CloseWithoutQuestion() override { Calls.push_back("CloseWithoutQuestion"); }
    int Count(std::uint32_t msg) const {
        int n = 0;
        for (const auto& p : Posted) n += p.first == msg;
        return n;
    }
};

// Keeps a tile map beside the call log, because the dispatcher can ask for the kind of a bed's
// tile through BedTileKind and needs an answer that fits the earlier calls.
struct TFakePlacement : IMonitorPlacement {
    std::map<int, int> Tiles;
    std::vector<std::string> Calls;
    // Logs the call just when the bed has no tile yet; a repeated add updates the stored kind
    // without a new entry. After a removal the next add is logged again.
    void AddBedToPanel(int bed, bool analgesia) override {
        if (!Tiles.count(bed)) Calls.push_back("AddBedToPanel " + std::to_string(bed));
        Tiles[bed] = analgesia ? 1 : 0;
    }
    void RemoveBedFromPanel(int bed) override {
        Calls.push_back("RemoveBedFromPanel " + std::to_string(bed));
        Tiles.erase(bed);
    }
    void AddMonitorForm(int bed, bool) override { Calls.push_back("AddMonitorForm " + std::to_string(bed)); }
    // Gives -1 for a bed without a tile, since 0 already means an ordinary tile and 1 an analgesia
    // tile.
    int BedTileKind(int bed) const override {
        auto it = Tiles.find(bed);
        return it == Tiles.end() ? -1 : it->second;
    }
};

struct TFakeSpeech : ISpeechQueue {
    std::vector<QString> Texts;
    void AddText(const QString& text) override { Texts.push_back(text); }
};

// Returns the default text for each lookup, so texts in the tests do not depend on a language
// file.
struct TTextOwner : IBedDocumentOwner {
    bool PostOwnerMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return true; }
    std::string GetText(const std::string&, const std::string&, const std::string& d) override { return d; }
    std::string FormName() const override { return "TFrmClientMain"; }
    bool IsServer() const override { return false; }
};

std::unique_ptr<TClientDataSet> IntakeTable(const std::vector<std::pair<const char*, TFieldType>>& columns,
                                            const std::vector<std::vector<QVariant>>& rows) {
    // Builds the table in memory: string columns get a size of 40, the other types a size of 0.
    // The final merge folds the inserted rows into the base data, so the table carries no pending
    // changes when it is packed into a reply.
    auto ds = std::make_unique<TClientDataSet>();
    for (const auto& [name, type] : columns) ds->FieldDefs().Add(name, type, type == ftString ? 40 : 0);
    ds->CreateDataSet();
    for (const auto& row : rows) {
        ds->Append();
        // Values are matched to columns by position, so a row must follow the order of the column
        // list and must not be longer than it. A shorter row leaves its last fields unset.
        for (size_t i = 0; i < row.size(); ++i) ds->Fields(static_cast<int>(i))->SetAsVariant(row[i]);
        ds->Post();
    }
    ds->MergeChangeLog();
    return ds;
}

// [1,1, curDots, 'a', status, x, FHR, TOCO, bed, FHR2]
TPeerBytes RealA(int bed, std::uint32_t curDots, std::uint8_t fhr = 140) {
    // The counter goes out low byte first: 300 becomes 44, 1, 0, 0. The FHR value is at index 9
    // and the bed at index 11. The counter starts at 1, so a first message with counter 1 fills
    // point 0 and moves the write position to 1.
    return {1,
            1,
            static_cast<std::uint8_t>(curDots),
            static_cast<std::uint8_t>(curDots >> 8),
            static_cast<std::uint8_t>(curDots >> 16),
            static_cast<std::uint8_t>(curDots >> 24),
            'a',
            0,
            0,
            fhr,
            20,
            static_cast<std::uint8_t>(bed),
            0};
}

}  // namespace

// The fixture is itself the dispatcher's owner, so the dispatcher reaches the user, link, pool and
// fakes through the Owner methods below. Incoming messages bypass the network: Dispatch hands them
// over directly and a test can check the result on the next line. Outgoing requests do travel over
// the real link to m_Peer, which is why Requests has to wait for them.
class LiveIntake : public ::testing::Test, public IDataProcessorOwner {
protected:
    void SetUp() override {
        m_Config = std::make_unique<TClientConfig>(m_Dir.filePath("ClientConfig.ini"));
        m_Config->host = QStringLiteral("127.0.0.1");
        m_Config->port = m_Peer.Port();
        m_Config->WarnActive = 1;
        // The periods are given here instead of being left at their defaults, because Requests
        // waits for a number of frames of whatever kind, and a heartbeat among them would end the
        // wait too early.
        m_Dispatcher =
            std::make_unique<TDataProcessorUser>(this, TDataProcessorUser::THeartbeat{3600000, 1000, 0});
        // Wired before the first message is dispatched, since tiles and windows are announced
        // through the dispatcher's notices and the tests read them from m_Placement.
        ConnectPlacement(*m_Dispatcher->Notices(), m_Placement);
        m_Link = std::make_unique<TSocketClient>(&m_Pool, m_Dispatcher.get(), m_Config.get());
        m_User.SetSocketClient(m_Link.get());
        m_User.SetMemPool(&m_Pool);
        m_User.SetPrompts(&m_Prompts);
        ASSERT_TRUE(PumpUntil([&] { return m_Link->IsConnected(); }, 10000));
        // Must be in place before the login below, which waits for this reply. Everything else
        // stays unanswered, so no data from the peer can change a document in the middle of a
        // test.
        m_Peer.SetAnswer([](const TPeerBytes& m) {
            if (m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1)
                return TScriptedServerPeer::LoginReplies(true, kIntakeTag);
            return std::vector<TPeerBytes>{};
        });
        ASSERT_TRUE(LogInAndWait(m_User, QStringLiteral("nurse"), QStringLiteral("pw")));
        // Beds 1-10 belong to the user's role "1"; bed 50 exists but is not the role's.
        std::vector<std::vector<QVariant>> beds, devices;
        // A bed's sys_id is its number plus 100, and the devices table refers to that id: bed 5
        // becomes row 105, and the row {1, 105} gives it to role 1. The third column is the
        // fhr_num of 2 that StatusAndEchoes later expects as the FHR count.
        for (int b = 1; b <= 10; ++b) {
            beds.push_back({100 + b, b, 2, QString("B%1").arg(b)});
            devices.push_back({1, 100 + b});
        }
        beds.push_back({150, 50, 1, QString("B50")});
        Table(7,
              *IntakeTable(
                  {{"sys_id", ftInteger}, {"bed_no", ftInteger}, {"fhr_num", ftInteger}, {"name", ftString}},
                  beds));
        Table(4, *IntakeTable({{"role_sysid", ftInteger}, {"device_sysid", ftInteger}}, devices));
        // Taken last, so that frames the peer has received up to here, the login among them, are
        // left out of what Requests returns.
        m_Login = m_Peer.Frames().size();
    }
    // The dispatcher goes first, while the link and the owner it may call are still whole. Left to
    // member destruction the order would be reversed, because m_Link is declared after
    // m_Dispatcher.
    void TearDown() override {
        m_Dispatcher.reset();
        m_Link.reset();
    }
    void Table(int id, const TClientDataSet& table) { Dispatch(ConfigTableReply(id, table)); }
    // Takes the message by value because the node points into its buffer without owning it. Buffer
    // and node last just until the call returns.
    void Dispatch(TPeerBytes message) {
        MemNode node{message.data(), static_cast<int32_t>(message.size()),
                     static_cast<int32_t>(message.size()), 1, nullptr};
        m_Dispatcher->ProcessServerMessage(&node);
    }
    // The requests sent since login, each as its first five bytes.
    std::vector<TPeerBytes> Requests(size_t n) {
        // The wait counts all frames since login, while the loop keeps those with at least four
        // bytes and a second byte of 3. It returns everything found, not just n entries, so a
        // surplus request shows up in the comparison. Longer requests are cut to five bytes; the
        // four-byte refresh request stays as it is.
        EXPECT_TRUE(m_Peer.WaitFrames(m_Login + n, 10000));
        std::vector<TPeerBytes> out;
        const auto frames = m_Peer.Frames();
        for (size_t i = m_Login; i < frames.size(); ++i)
            if (frames[i].Payload.size() >= 4 && frames[i].Payload[1] == 3)
                out.emplace_back(frames[i].Payload.begin(),
                                 frames[i].Payload.begin() + std::min<size_t>(5, frames[i].Payload.size()));
        return out;
    }

    TSysUser* OwnerUser() override { return &m_User; }
    TSocketClient* OwnerSocketClient() override { return m_Link.get(); }
    TClientConfig* OwnerConfig() override { return m_Config.get(); }
    TMemPool* OwnerMemPool() override { return &m_Pool; }
    QObject* OwnerComponent(const QString&) override { return nullptr; }
    IBedDocumentOwner* OwnerDocumentOwner() override { return &m_Texts; }
    IMonitorPlacement* OwnerPlacement() override { return &m_Placement; }
    // Lets a test replace the recording fake by a real queue. The pointer is not owned, so the
    // test has to clear it before its queue is destroyed.
    ISpeechQueue* OwnerSpeech() override { return m_SpeechQueue ? m_SpeechQueue : &m_Speech; }
    void HideDocInfoOfBed(int bed) override { m_DocInfoHidden.push_back(bed); }

    QTemporaryDir m_Dir;
    TScriptedServerPeer m_Peer;
    TMemPool m_Pool;
    TMessageBoxRecorder m_Boxes;
    TClientFormPrompts m_Prompts;
    TSysUser m_User;
    TTextOwner m_Texts;
    TFakePlacement m_Placement;
    TFakeSpeech m_Speech;
    std::vector<int> m_DocInfoHidden;       // beds whose patient-document form was to go
    ISpeechQueue* m_SpeechQueue = nullptr;  // a real speech thread, when a test puts one in
    std::unique_ptr<TClientConfig> m_Config;
    std::unique_ptr<TDataProcessorUser> m_Dispatcher;
    std::unique_ptr<TSocketClient> m_Link;
    size_t m_Login = 0;
};

TEST_F(LiveIntake, FirstMessagesMakeTheDocumentTheRequestsTheTileAndTheWindow) {
    Dispatch(RealA(5, 1));
    TBedDocument* doc = m_Dispatcher->BedDocument(5);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsRecording());
    EXPECT_EQ(ViewState(*doc).BedName(), QString("B5"));
    // The fourth byte is the bed and the fifth the number of the dataset asked for. The datasets
    // 14, 10 and 11 are each requested twice, the second time in another order, and the comparison
    // holds that exact sequence.
    const std::vector<TPeerBytes> want = {{2, 3, 1, 5, 14}, {2, 3, 1, 5, 10}, {2, 3, 1, 5, 11},
                                          {2, 3, 1, 5, 14}, {2, 3, 1, 5, 11}, {2, 3, 1, 5, 10}};
    EXPECT_EQ(Requests(6), want);
    EXPECT_EQ(m_Placement.Calls, std::vector<std::string>{"AddBedToPanel 5"});

    m_Dispatcher->Repaint()->Flush();  // the first record's tick, before the windows came
    TFakeWindow shown, hidden, second;
    shown.No = 1, hidden.No = 2, second.No = 3;
    hidden.Shown = false;
    second.SecondScreen = true;
    for (TFakeWindow* w : {&shown, &hidden, &second}) {
        w->Doc = doc;
        m_Dispatcher->RegisterMonitorWindow(w);
    }
    for (std::uint32_t i = 2; i <= 4; ++i) Dispatch(RealA(5, i));
    EXPECT_EQ(m_Placement.Calls.size(), 1u) << "no window before the fifth message";
    // The fake placement records AddMonitorForm without opening anything, so nothing else in the
    // test gives the document a window slot.
    ViewState(*doc).SetWindowSlot(0);
    Dispatch(RealA(5, 5));
    EXPECT_EQ(m_Placement.Calls.back(), "AddMonitorForm 5");
    m_Dispatcher->Repaint()->Flush();
    // Records 2 to 5 make four. The first one was flushed before the windows were registered and
    // must not be counted here.
    EXPECT_EQ(shown.Records, 4) << "each record redrawn once";
    EXPECT_GE(shown.Redraws, 1);
    EXPECT_LE(shown.Redraws, shown.Records);
    EXPECT_EQ(second.Records, 4);
    EXPECT_EQ(hidden.Redraws, 0) << "only visible windows";
    EXPECT_EQ(shown.Count(32868), 0) << "no message a record";
    EXPECT_EQ(doc->DocWritePos(), 5);
    // The fifth message carries counter 5 and therefore fills index 4 of channel 1.
    EXPECT_EQ(doc->Channels().Point(1, 4), 140);
    m_Dispatcher->UnregisterMonitorWindow(&shown);
    m_Dispatcher->UnregisterMonitorWindow(&hidden);
    m_Dispatcher->UnregisterMonitorWindow(&second);
}

// Messages after the first carry FHR values of their own, so a point read back tells which message
// wrote it. The three windows show the same bed and differ in visibility and screen, which
// separates who is told about a gap from how the document moves.
TEST_F(LiveIntake, GapsKeepTheServersIndexes) {
    Dispatch(RealA(5, 1));
    Dispatch(RealA(6, 1));
    TBedDocument* doc = m_Dispatcher->BedDocument(5);
    TFakeWindow shown, hidden, second;
    shown.No = 1, hidden.No = 2, second.No = 3;
    hidden.Shown = false;
    second.SecondScreen = true;
    for (TFakeWindow* w : {&shown, &hidden, &second}) {
        w->Doc = doc;
        m_Dispatcher->RegisterMonitorWindow(w);
    }
    Dispatch(RealA(5, 2, 141));  // +1: nothing
    EXPECT_EQ(doc->DocWritePos(), 2);
    Dispatch(RealA(5, 4, 142));  // +2: the point at 2, the next at 4
    EXPECT_EQ(doc->Channels().Point(1, 2), 142);
    // The counter went from 2 to 4. The new value took the old write position, index 2, and the
    // skipped index 3 holds 255, so the write position agrees with the server's 4 again.
    EXPECT_EQ(doc->Channels().Point(1, 3), 255);
    EXPECT_EQ(doc->DocWritePos(), 4);
    // The message is posted to the visible main-screen window alone, with the number of lost
    // points as its parameter: 4 - 2 - 1 = 1.
    ASSERT_EQ(shown.Count(32878), 1);
    EXPECT_EQ(shown.Posted.back(), (std::pair<std::uint32_t, std::uintptr_t>{32878, 1u})) << "one lost point";
    EXPECT_EQ(hidden.Count(32878), 0);
    EXPECT_EQ(second.Count(32878), 0);
    // A bed without a window moves the same way.
    Dispatch(RealA(6, 3, 150));
    EXPECT_EQ(m_Dispatcher->BedDocument(6)->Channels().Point(1, 1), 150);
    EXPECT_EQ(m_Dispatcher->BedDocument(6)->DocWritePos(), 3);
    // +11: one refresh request, the point at the old position.
    const size_t before = 12;  // six for each bed
    // The counter jumps from 4 to 15, a step of 11. Here the document does not follow the server's
    // index: it stores the point at index 4, moves on by one to 5 and leaves the missing part to
    // the requested refresh.
    Dispatch(RealA(5, 15, 143));
    EXPECT_EQ(doc->Channels().Point(1, 4), 143);
    EXPECT_EQ(doc->DocWritePos(), 5);
    const auto requests = Requests(before + 1);
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back(), (TPeerBytes{2, 3, 4, 5}));
    for (TFakeWindow* w : {&shown, &hidden, &second}) m_Dispatcher->UnregisterMonitorWindow(w);
}

// Follows one bed through tile status, stop, restart and two further commands. The order matters,
// since later checks read the last recorded call and count requests from the start of the test.
TEST_F(LiveIntake, StatusAndEchoes) {
    Dispatch({1, 113, 7, 1, 0});
    Dispatch({1, 113, 7, 1, 0});
    EXPECT_EQ(m_Placement.Calls, std::vector<std::string>{"AddBedToPanel 7"}) << "the second is ignored";
    // The fourth byte of a 113 message is the state: 1 brings the tile, 0 takes it away.
    Dispatch({1, 113, 7, 0, 0});
    EXPECT_EQ(m_Placement.Calls.back(), "RemoveBedFromPanel 7");
    EXPECT_NE(m_Dispatcher->BedDocument(7), nullptr) << "the document stays";

    Dispatch(RealA(5, 1));
    TBedDocument* doc = m_Dispatcher->BedDocument(5);
    TFakeWindow main, second;
    main.No = 1, second.No = 2;
    second.SecondScreen = true;
    for (TFakeWindow* w : {&main, &second}) {
        w->Doc = doc;
        m_Dispatcher->RegisterMonitorWindow(w);
    }
    // In these echoes the fourth byte is the bed and the fifth the command: 0 stops, 1 starts, 2
    // sets the TOCO zero mark and 3 sets the automatic stop.
    Dispatch({2, 3, 5, 5, 0, 0});
    EXPECT_FALSE(doc->IsRecording());
    // The two screens part here: the main window keeps the bed and shows it as stopped, whereas
    // the second-screen window lets go of it.
    EXPECT_EQ(main.Calls.back(), "ShowMonitorStopped");
    EXPECT_EQ(second.Calls.back(), "UnbindBed");
    ASSERT_EQ(m_Speech.Texts.size(), 1u);
    EXPECT_EQ(m_Speech.Texts[0], QString::fromUtf8("第5床监护时间到"));

    const size_t before = 6;
    // Waits for the six requests caused by the first record before the restart is sent. Otherwise
    // they could not be told from the five that the restart adds, and the erase below removes them
    // by position.
    EXPECT_EQ(Requests(before).size(), before);
    Dispatch({2, 3, 5, 5, 1, 0});
    EXPECT_TRUE(doc->IsRecording());
    EXPECT_EQ(doc->FhrCount(), 2) << "from the beds table";
    auto requests = Requests(before + 5);
    requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
    const std::vector<TPeerBytes> want = {
        {2, 3, 1, 5, 11}, {2, 3, 1, 5, 10}, {2, 3, 1, 5, 17}, {2, 3, 1, 5, 14}, {2, 3, 1, 5, 15}};
    EXPECT_EQ(requests, want);
    EXPECT_EQ(main.Calls.back(), "MonitorBed");
    EXPECT_EQ(second.Calls.back(), "MonitorBed");
    EXPECT_EQ(m_DocInfoHidden, std::vector<int>{5}) << "only the start hides the bed's document form";

    Dispatch({2, 3, 5, 5, 2, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(main.Calls.back(), "AddTocoZeroEvent");
    EXPECT_EQ(second.Calls.back(), "MonitorBed") << "main-screen windows only";
    Dispatch({2, 3, 5, 5, 3, 60, 0, 0, 0});
    // The value after the command is stored low byte first, so it reads 60; the document turns it
    // into 4500 cycles, which is 60 times 75.
    EXPECT_EQ(doc->AutoStopCycles(), 4500);
    for (TFakeWindow* w : {&main, &second}) m_Dispatcher->UnregisterMonitorWindow(w);
}

TEST_F(LiveIntake, ShortAnalgesiaRecordStopsAfterTheTileStep) {
    // Builds a 'c' record, where the bed is at index 12 and not at 11 as in an 'a' record. Just
    // the low byte of the counter is filled, so it must stay below 256. The size pads with zeros
    // and has to be at least 13 to keep the bed.
    auto recordC = [](std::uint32_t dots, int size) {
        TPeerBytes m = {1, 1, static_cast<std::uint8_t>(dots), 0, 0, 0, 'c', 0, 9, 0x41, 0, 0, 8};
        m.resize(static_cast<size_t>(size), 0);
        return m;
    };
    for (std::uint32_t i = 1; i <= 4; ++i) Dispatch(recordC(i, 20));
    m_Dispatcher->Repaint()->Flush();  // their tick, before the window came
    TBedDocument* doc = m_Dispatcher->BedDocument(8);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ViewState(*doc).DataMsgCount(), 4);
    TFakeWindow w;
    w.No = 4;
    w.Doc = doc;
    m_Dispatcher->RegisterMonitorWindow(&w);
    ViewState(*doc).SetWindowSlot(4);
    // Fourteen bytes still hold the bed number but not a complete record. The message counter
    // stays at 4 and no redraw reaches the window, although the bed's tile is kept as an analgesia
    // tile.
    Dispatch(recordC(5, 14));
    m_Dispatcher->Repaint()->Flush();
    EXPECT_EQ(ViewState(*doc).DataMsgCount(), 4);
    EXPECT_EQ(w.Records, 0);
    EXPECT_EQ(m_Placement.BedTileKind(8), 1) << "an analgesia tile";
    Dispatch(recordC(6, 20));
    m_Dispatcher->Repaint()->Flush();
    // Counter 6 is the fifth complete record, so the short one has left no trace in the count.
    EXPECT_EQ(ViewState(*doc).DataMsgCount(), 5);
    EXPECT_EQ(w.Records, 1);
    m_Dispatcher->UnregisterMonitorWindow(&w);
}

TEST_F(LiveIntake, HistoryBlockItemsLandInTheirChannels) {
    Dispatch(RealA(5, 1));
    TBedDocument* doc = m_Dispatcher->BedDocument(5);
    // [1,116,bed,items,offset,length, (type, bytes)...]
    Dispatch({1, 116, 5, 3, 10, 0, 0, 0, 2, 0, 0, 0, 22, 1, 2, 17, 150, 151, 20, 30, 31});
    // The block has three items with offset 10 and length 2, so each type byte is followed by two
    // values for the indexes 10 and 11. Type 17 goes to channel 1 and type 20 to TOCO. The leading
    // item of type 22 shows that later items are found behind it.
    EXPECT_EQ(doc->Channels().Point(1, 10), 150);
    EXPECT_EQ(doc->Channels().Point(1, 11), 151);
    EXPECT_EQ(doc->Channels().Point(kChannelToco, 11), 31);
    // Offset + length past the channel: cut at the channel's end.
    const std::uint32_t offset = kDocMaxPoints - 1;
    Dispatch({1, 116, 5, 1, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
              static_cast<std::uint8_t>(offset >> 16), 0, 3, 0, 0, 0, 18, 160, 161, 162});
    // The offset is the last index of the channel, so of the three values 160, 161 and 162 just
    // the first has a place. The other two must not be written past the end.
    EXPECT_EQ(doc->Channels().Point(2, kDocMaxPoints - 1), 160);
}

TEST_F(LiveIntake, HostileMessagesAreDroppedAndTheNextIsHandled) {
    Dispatch(RealA(5, 1));
    TBedDocument* doc = m_Dispatcher->BedDocument(5);
    // Messages with a bed or window number that cannot be used, or with fewer bytes than their
    // kind needs. Bed 5 already has one point, which serves as the witness that a dropped message
    // changes nothing.
    const struct {
        const char* Name;
        TPeerBytes Message;
    } cases[] = {
        {"bed 0", RealA(0, 1)},
        {"bed 202", {1, 113, 202, 1, 0}},
        {"bed not allowed", RealA(50, 1)},
        {"truncated alarms", {1, 3, 0, 0, 5}},
        {"truncated unit reply", {1, 4, 0, 0}},
        {"truncated record position", {1, 117, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"short dataset reply", {2, 3, 1, 5}},
        {"window 250", {2, 9, 1, 250, 0}},
        {"analgesia paused bed 255", {1, 146, 255}},
        {"truncated real-time", {1, 1, 2, 0, 0, 0, 'a', 0, 0}},
        {"history bed 0", {1, 116, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 17, 1}},
    };
    for (const auto& c : cases) {
        Dispatch(c.Message);
        EXPECT_EQ(doc->DocWritePos(), 1) << c.Name;
    }
    // Bed 50 is in the beds table but has no row in the devices table, so a record for it must not
    // even create a document.
    EXPECT_EQ(m_Dispatcher->BedDocument(50), nullptr);
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("message dropped")));
    // An ordinary record after the whole series shows that the dispatcher still works and that bed
    // 5 goes on from where it was.
    Dispatch(RealA(5, 2));
    EXPECT_EQ(doc->DocWritePos(), 2);
}

TEST_F(LiveIntake, LateDictionaryGivesTheFhrLimits) {
    Dispatch(RealA(5, 1));
    TBedDocument* doc = m_Dispatcher->BedDocument(5);
    // The fixture sends no warning dictionary, so a document made now starts with a limit of 0.
    EXPECT_EQ(doc->FhrHigh(), 0);
    // The document already exists when the dictionary arrives. The limits have to reach it
    // afterwards, not just documents made later.
    Table(21, *IntakeTable({{"sys_id", ftString},
                            {"warn_type", ftString},
                            {"warn_info", ftString},
                            {"warn_level", ftInteger},
                            {"warn_value", ftInteger}},
                           {{QString("fhr_high"), QString("FHR"), QString("high"), 2, 160},
                            {QString("fhr_low"), QString("FHR"), QString("low"), 2, 110}}));
    EXPECT_EQ(doc->FhrHigh(), 160);
    // Runs 38 more records at 140, which lies between the new limits of 110 and 160, so that an
    // alarm needing several points in a row would also have time to open.
    for (std::uint32_t i = 2; i < 40; ++i) Dispatch(RealA(5, i, 140));
    EXPECT_EQ(doc->OpenWarnCount(0) + doc->OpenWarnCount(1) + doc->OpenWarnCount(2), 0u) << "140 is no alarm";
}

TEST_F(LiveIntake, APointTheHistoryBlockHoldsGoesToItsOwnIndex) {
    Dispatch(RealA(5, 1));
    TBedDocument* doc = m_Dispatcher->BedDocument(5);
    // A history reply of 10 points, then the relayed tenth point again.
    std::vector<std::uint8_t> block = {1, 1, 10, 0, 0, 0, 24, 3, 9, 10, 11, 12};
    block.insert(block.end(), 10, 130);  // FHR
    block.insert(block.end(), 10, 20);   // TOCO
    block.insert(block.end(), 10, 0);    // marks
    block.insert(block.end(), 40, 0);    // HR, PR
    // The block goes out compressed behind the four bytes 2, 3, 4 and the bed, the same head that
    // the refresh request carries.
    TMemoryStream packed;
    packed.Write(block.data(), static_cast<int>(block.size()));
    CompressStream(&packed, 1);
    TPeerBytes reply = {2, 3, 4, 5};
    reply.insert(reply.end(), packed.Bytes().begin(), packed.Bytes().end());
    Dispatch(reply);
    ASSERT_TRUE(doc->HistoryLoaded());
    ASSERT_EQ(doc->DocWritePos(), 10);
    // The write position is already 10, and counter 10 stands for index 9. The value replaces the
    // 130 from the block instead of being appended, so the position stays; counter 11 is then the
    // first new point.
    Dispatch(RealA(5, 10, 150));
    EXPECT_EQ(doc->Channels().Point(1, 9), 150);
    EXPECT_EQ(doc->DocWritePos(), 10);
    Dispatch(RealA(5, 11, 151));
    EXPECT_EQ(doc->Channels().Point(1, 10), 151);
    EXPECT_EQ(doc->DocWritePos(), 11);
}

TEST_F(LiveIntake, AStoppedBedIsAnnouncedAloudInWhole) {
    QTemporaryDir folder;
    // Shared between the speech thread and the test, because the test reads the spoken entries
    // while the thread is still running.
    auto sink = std::make_shared<TWaveFileSpeechSink>(folder.path());
    TSpeakThread speech(sink);
    speech.SetRate(m_Config->SpeakRate);
    speech.SetVoiceByName(m_Config->TokenID);
    speech.SetVolume(m_Config->SpeakVolume);
    m_SpeechQueue = &speech;
    Dispatch(RealA(5, 1));
    Dispatch({2, 3, 5, 5, 0, 0});
    // Kept in a variable and not asserted at once: a failed assertion would leave the test with
    // m_SpeechQueue still pointing at a local object that is being destroyed.
    const bool spoken = PumpUntil([&] { return !sink->Spoken().empty(); }, 30000);
    m_SpeechQueue = nullptr;
    ASSERT_TRUE(spoken);
    EXPECT_EQ(sink->Spoken().front().Text, QString::fromUtf8("第5床监护时间到"));
    // Measures the written file, since an entry in the list alone would not prove sound. The
    // length rules out a cut-off announcement and the amplitude a silent one.
    const TSoxStat stat = SoxStat(sink->Spoken().front().Path);
    EXPECT_GT(stat.Seconds, 0.5);
    EXPECT_GT(stat.MaxAmplitude, 0.05);
}
