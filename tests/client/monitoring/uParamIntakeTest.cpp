// The dispatcher's multi-parameter intake with recording views: documents,
// the hold for the alarm list, status, replies, the dictionary read again
// and the alarm processor's slots.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataProcessorUser.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uParamIntake.h"
#include "uParamMessages.h"
#include "uScriptedServerPeer.h"
#include "uSocketClient.h"

// Feeds a TParamIntake with data, status and reply messages built in memory and checks what
// reaches its documents and views. The fakes only record: messages posted to a view go to Posted,
// direct calls go to Calls, and tests compare both lists in order. The dispatcher is real and
// takes the fixture as its owner, so it reaches the pool and the optional link through the Owner
// methods. The link stays null until ParamIntakeLinkTest connects one to a scripted peer and
// counts the requests arriving there. Views are test locals registered by pointer, and the intake
// must be destroyed before the dispatcher it was built on.
struct TRecordingView {
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> Posted;
    std::vector<std::string> Calls;
};

struct TFakeParamTile : IParamTile, TRecordingView {
    bool AlarmOn() const override { return false; }
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t) override {
        // The third parameter is dropped, so expectations compare just the message number and w.
        Posted.push_back({msg, w});
    }
    void ReceiveServerData(const MemNode* m) override {
        // Byte 4 of a table reply [2, 11, 1, bed, table] is the table number, so the alarm list is
        // recorded as "ReceiveServerData 107".
        Calls.push_back("ReceiveServerData " + std::to_string(m->buffer[4]));
    }
    void ClearValues() override { Calls.push_back("ClearValues"); }
};

struct TFakeParamWindow : IParamWindow, TRecordingView {
    // Borrowed, not owned. A test sets it before registering the window, and MonitorBed replaces
    // it.
    TParamDocument* Doc = nullptr;
    bool AlarmOn() const override { return false; }
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t) override {
        Posted.push_back({msg, w});
    }
    TParamDocument* Document() const override { return Doc; }
    void MonitorBed(TParamDocument* doc) override {
        Doc = doc;
        Calls.push_back("MonitorBed");
    }
    void UnbindBed() override { Calls.push_back("UnbindBed"); }
    void ShowDisconnected() override { Calls.push_back("ShowDisconnected"); }
};

// Adding and removing go into one list, so a test can compare their order as well as the bed
// numbers.
struct TFakeParamPlacement : IParamPlacement {
    std::vector<std::string> Calls;
    void AddParamToPanel(int bed) override { Calls.push_back("AddParamToPanel " + std::to_string(bed)); }
    void RemoveParamFromPanel(int bed) override {
        Calls.push_back("RemoveParamFromPanel " + std::to_string(bed));
    }
};

namespace {

// Runs the Qt event loop while it waits, because timers and socket events are handled on this
// thread and a plain sleep would stall them. The condition is tested before the clock, so one that
// already holds succeeds at once. done() runs once a round and may have side effects.
bool ParamPumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

class ParamIntakeTest : public ::testing::Test, public IDataProcessorOwner {
protected:
    void SetUp() override {
        m_Dispatcher =
            std::make_unique<TDataProcessorUser>(this, TDataProcessorUser::THeartbeat{3600000, 1000, 0});
        // The intake takes the dispatcher's raw pointer, so the dispatcher has to exist first;
        // afterwards the dispatcher returns this intake from ParamAlarmSlots().
        m_Intake = std::make_unique<TParamIntake>(m_Dispatcher.get(), this, &m_Config);
        m_Intake->SetPlacement(&m_Placement);
    }
    void TearDown() override {
        // Reverse order of construction: the intake goes while the dispatcher it points to is
        // still alive.
        m_Intake.reset();
        m_Dispatcher.reset();
    }
    // The node points into the vector's own bytes without a copy, so m must outlive the node and
    // must not be resized meanwhile. The non-const reference also keeps a temporary from being
    // passed.
    static MemNode Node(TParamBytes& m) {
        return MemNode{m.data(), static_cast<int32_t>(m.size()), static_cast<int32_t>(m.size()), 1, nullptr};
    }
    // The bytes and the node are gone when this returns, so data that the intake holds for later
    // has to be its own copy.
    void Data(TParamBytes m) {
        MemNode node = Node(m);
        m_Intake->ProcessParamData(&node);
    }
    // Builds [1, 129, bed, status]. Beds 0 and 65 both fit into the byte unchanged, so refusing
    // them is left to the intake.
    void Status(int bed, int status) {
        TParamBytes m{1, 129, static_cast<std::uint8_t>(bed), static_cast<std::uint8_t>(status)};
        MemNode node = Node(m);
        m_Intake->ProcessParamStatus(&node);
    }
    void Reply(TParamBytes m) {
        MemNode node = Node(m);
        m_Intake->ProcessParamReply(&node);
    }
    // One second of ECG data with a chosen heart rate and TEcgItem's defaults for the rest.
    // SlotIndex starts at -1 and moves by one for each such message taken: two messages give 1.
    void Ecg(int bed, int hr) {
        TEcgItem item;
        item.HR = hr;
        Data(ParamEcgMessage(bed, item));
    }

    TSysUser* OwnerUser() override { return nullptr; }
    // Read at the time of the call, so a link assigned after the dispatcher was built is still
    // found. In the base fixture it returns null.
    TSocketClient* OwnerSocketClient() override { return m_Link.get(); }
    TClientConfig* OwnerConfig() override { return nullptr; }
    TMemPool* OwnerMemPool() override { return &m_Pool; }
    QObject* OwnerComponent(const QString&) override { return nullptr; }

    TMemPool m_Pool;
    // The path names no existing file, so no settings stored on the machine can change what the
    // tests start with.
    TParamConfig m_Config{QStringLiteral("/nonexistent/ParamConfig.ini")};
    TFakeParamPlacement m_Placement;
    std::unique_ptr<TDataProcessorUser> m_Dispatcher;
    std::unique_ptr<TSocketClient> m_Link;
    std::unique_ptr<TParamIntake> m_Intake;
};

// The same intake whose requests go over a real link to a scripted server
// that never answers them.
class ParamIntakeLinkTest : public ParamIntakeTest {
protected:
    void SetUp() override {
        ParamIntakeTest::SetUp();
        m_LinkConfig = std::make_unique<TClientConfig>(m_Dir.filePath("ClientConfig.ini"));
        m_LinkConfig->host = QStringLiteral("127.0.0.1");
        m_LinkConfig->port = m_Peer.Port();
        m_Link = std::make_unique<TSocketClient>(&m_Pool, m_Dispatcher.get(), m_LinkConfig.get());
        // Fatal, because without a link the marker requests would not arrive and RequestsFor would
        // run into its timeout.
        ASSERT_TRUE(ParamPumpUntil([&] { return m_Link->IsConnected(); }, 10000));
    }
    void TearDown() override {
        // The link was given the dispatcher's pointer, so it goes after the intake and before the
        // base class releases the dispatcher. The base's second reset of the intake does nothing.
        m_Intake.reset();
        m_Link.reset();
        ParamIntakeTest::TearDown();
    }
    static kvtest::TPeerBytes Request(int bed, int table) {
        return {2, 11, 1, static_cast<std::uint8_t>(bed), static_cast<std::uint8_t>(table), 0, 0, 0, 0};
    }
    // The bed's requests for the table that reached the peer, counted once
    // every earlier request is there: a marker request goes after them.
    int RequestsFor(int bed, int table) {
        // Differs from the tables the tests count, 101 and 107, and still fits into the request's
        // table byte.
        constexpr int kMarker = 250;
        m_Intake->RequestParamDataset(kMarker, bed);
        // The peer's frames are scanned from the start on each call, so the markers of earlier
        // calls are seen again. The third call therefore waits for three markers, not one.
        ++m_Markers;
        int count = 0;
        EXPECT_TRUE(ParamPumpUntil(
            [&] {
                int markers = 0;
                // Both counters restart with each poll; otherwise a frame would be counted once
                // for every poll that sees it.
                count = 0;
                for (const auto& f : m_Peer.Frames()) {
                    if (f.Payload == Request(bed, kMarker)) ++markers;
                    if (f.Payload == Request(bed, table)) ++count;
                }
                return markers == m_Markers;
            },
            10000));
        return count;
    }

    QTemporaryDir m_Dir;
    kvtest::TScriptedServerPeer m_Peer;
    std::unique_ptr<TClientConfig> m_LinkConfig;
    int m_Markers = 0;
};

TEST_F(ParamIntakeTest, DataIsHeldInOrderUntilTheAlarmListComes) {
    EXPECT_EQ(m_Dispatcher->ParamAlarmSlots(), m_Intake.get());
    TFakeParamTile tile;
    m_Intake->RegisterParamTile(7, &tile);
    Ecg(7, 70);
    Ecg(7, 71);
    Data(ParamSpO2Message(7, 96, 80));
    TParamDocument* doc = m_Intake->Document(7);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Monitoring());
    EXPECT_EQ(doc->SlotIndex(), -1) << "held for the alarm list";
    TFakeParamWindow window;
    // Set before registering, so the window already names bed 7's document when the held data is
    // released.
    window.Doc = doc;
    m_Intake->RegisterParamWindow(&window);
    Reply(ParamTableReply(7, 107, *ParamWarnTable()));
    // The reply releases two ECG messages and one SpO2 message. The ECG messages move the index
    // from -1 to 1; the SpO2 message does not move it.
    EXPECT_EQ(doc->SlotIndex(), 1);
    EXPECT_EQ(doc->RingValue(1, 0), 70) << "taken in the order they came";
    EXPECT_EQ(doc->SpO2(), 96);
    EXPECT_EQ(tile.Posted.size(), 3u);
    const std::vector<std::pair<std::uint32_t, std::uintptr_t>> kinds = {
        {WM_BED_NEW_DATA, 20}, {WM_BED_NEW_DATA, 20}, {WM_BED_NEW_DATA, 21}};
    EXPECT_EQ(window.Posted, kinds);
    // The same ECG message is announced differently: the window's notice carries the kind of data,
    // 20, while the tile's carries 0.
    EXPECT_EQ(tile.Posted[0], (std::pair<std::uint32_t, std::uintptr_t>{WM_BED_NEW_DATA, 0}));
    Ecg(7, 72);
    EXPECT_EQ(doc->SlotIndex(), 2) << "no hold once the list is there";
    m_Intake->UnregisterParamWindow(&window);
}

TEST_F(ParamIntakeTest, ASilentServerHoldsTheDataOnceForAtMostThreeSeconds) {
    QElapsedTimer clock;
    clock.start();
    Ecg(9, 80);
    Ecg(9, 81);
    TParamDocument* doc = m_Intake->Document(9);
    EXPECT_EQ(doc->SlotIndex(), -1) << "the calls return with the data held: the main thread never waits";
    ASSERT_TRUE(ParamPumpUntil([&] { return doc->SlotIndex() == 1; }, 10000));
    // The 200 ms leave room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), TParamIntake::kWarnHoldMs - 200) << "released by its time, not before";
    Ecg(9, 82);
    EXPECT_EQ(doc->SlotIndex(), 2) << "held only once a monitoring";
}

TEST_F(ParamIntakeTest, StatusAndRepliesReachTheDocumentAndItsViews) {
    Status(65, 1);
    Status(0, 1);
    EXPECT_TRUE(m_Placement.Calls.empty()) << "beds 1-64 only";
    Status(5, 1);
    TParamDocument* doc = m_Intake->Document(5);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Online());
    TFakeParamTile tile;
    TFakeParamWindow window;
    window.Doc = doc;
    m_Intake->RegisterParamTile(5, &tile);
    m_Intake->RegisterParamWindow(&window);
    // These five seconds are held until the reply with table 107, which then brings SlotIndex to
    // 4.
    for (int s = 0; s < 5; ++s) Ecg(5, 80);
    Reply(ParamTableReply(5, 107, *ParamWarnTable()));
    Reply(ParamTableReply(5, 101, *ParamDocumentTable(QStringLiteral("41"))));
    EXPECT_EQ(tile.Calls, std::vector<std::string>({"ReceiveServerData 107", "ReceiveServerData 101"}));
    EXPECT_EQ(doc->SlotIndex(), 4);
    EXPECT_EQ(doc->GetDocId(), QStringLiteral("41"));

    Status(5, 0);
    EXPECT_EQ(m_Placement.Calls, std::vector<std::string>({"AddParamToPanel 5", "RemoveParamFromPanel 5"}));
    EXPECT_FALSE(doc->Online());
    EXPECT_EQ(doc->HighWarns().count(QStringLiteral("machine_disconnected")), 1u) << "level 3: no dictionary";
    EXPECT_EQ(window.Calls, std::vector<std::string>{"ShowDisconnected"});
    IParamAlarmSlots::TSlotAlarm state;
    ASSERT_TRUE(m_Intake->SlotAlarm(5, state));
    EXPECT_TRUE(state.Monitoring && state.WarnActive && state.HasHigh);
    EXPECT_FALSE(m_Intake->SlotAlarm(6, state));
    EXPECT_EQ(m_Intake->SlotTile(5), &tile);
    EXPECT_EQ(m_Intake->SlotWindows(5), std::vector<IParamAlarmSlots::IView*>{&window});

    // [2, 11, 5, bed, 0, 0] stops the monitoring and a 1 in byte 4 starts it. The stop saves one
    // second less than came: 5 give 4 here, as 120 give 119 in the test through the server.
    Reply({2, 11, 5, 5, 0, 0});
    EXPECT_FALSE(doc->Monitoring());
    EXPECT_EQ(doc->SavedTotal(), 4u);
    Reply({2, 11, 5, 5, 1, 0});
    EXPECT_TRUE(doc->Monitoring());
    EXPECT_EQ(window.Calls, std::vector<std::string>({"ShowDisconnected", "UnbindBed", "MonitorBed"}));
    EXPECT_EQ(tile.Calls.back(), "ClearValues");
    Reply({2, 11, 1, 8, 101});
    EXPECT_EQ(m_Intake->Document(8), nullptr) << "a reply makes no document";
    m_Intake->UnregisterParamWindow(&window);
}

TEST_F(ParamIntakeTest, EveryDocumentReadsItsLimitsAgainWhenTheDictionaryComes) {
    Ecg(3, 80);
    TParamDocument* doc = m_Intake->Document(3);
    EXPECT_EQ(doc->Limits().HrHigh, 0);
    TParamBytes reply = ParamConfigReply(106, *ParamDefaultDicWarn());
    MemNode node = Node(reply);
    // Goes in through the dispatcher and not the intake, so the whole way from a configuration
    // reply to the limits of an existing document is covered.
    m_Dispatcher->ProcessServerReply(&node);
    ASSERT_NE(m_Config.DicWarn(), nullptr);
    EXPECT_EQ(doc->Limits().HrHigh, 120);
    // Temperatures are kept in tenths of a degree: 350 is 35.0.
    EXPECT_FLOAT_EQ(doc->Limits().TempLow, 350.0f);
    Ecg(4, 80);
    EXPECT_EQ(m_Intake->Document(4)->Limits().HrLow, 50) << "a new document reads them at once";
    // A second table replaces the rows of the same dataset.
    TParamBytes again = ParamConfigReply(106, *ParamDicWarn({{"hr_high", 140, "心率报警", "心率过高", 3}}));
    MemNode second = Node(again);
    m_Dispatcher->ProcessServerReply(&second);
    EXPECT_EQ(m_Config.DicWarn()->RecordCount(), 1);
    EXPECT_EQ(doc->Limits().HrHigh, 140);
    // The second table has no hr_low row, so the limit is 0 and does not keep the value of the
    // first table.
    EXPECT_EQ(doc->Limits().HrLow, 0);
}

TEST_F(ParamIntakeLinkTest, ASilentServerIsAskedForTheAlarmListOnceAHoldPeriod) {
    QElapsedTimer clock;
    clock.start();
    Ecg(9, 80);
    TParamDocument* doc = m_Intake->Document(9);
    ASSERT_TRUE(ParamPumpUntil([&] { return doc->SlotIndex() == 0; }, 10000)) << "the hold ends";
    // No events are processed between these messages, so they come as one burst. Index 0 plus 50
    // messages gives 50.
    for (int i = 0; i < 50; ++i) Ecg(9, 81);
    // Taken before RequestsFor, whose waiting would add to the time and loosen the upper bound
    // below.
    const long long burstEnd = clock.elapsed();
    EXPECT_EQ(doc->SlotIndex(), 50);
    const int asked = RequestsFor(9, 107);
    EXPECT_GE(asked, 1);
    // One request when the hold began, then at most one a hold period.
    EXPECT_LE(asked, 1 + burstEnd / TParamIntake::kWarnHoldMs) << "51 data messages in " << burstEnd << " ms";
    // Data that keeps coming still asks again, once its period is over.
    ASSERT_TRUE(ParamPumpUntil(
        [&] {
            // The condition acts as well as tests: each poll sends one more data message and one
            // more marker, so new requests can arise while it waits.
            Ecg(9, 82);
            return RequestsFor(9, 107) > asked;
        },
        15000));
    EXPECT_EQ(RequestsFor(9, 101), 1) << "the document table once";
}
