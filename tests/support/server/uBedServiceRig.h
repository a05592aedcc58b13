/*
 * Builds a working server core in one object and lets tests drive it from both ends, as a client
 * and as a monitor. Monitor packets enter through the real listener; a WM_BED_RECORD post that
 * results is queued, and the relay thread turns it into a start or stop through ServerCommand.
 * Client commands reach the same TBedCommands and TUnitCommands objects through the command table
 * of the client service. TFakeFinalAnalysis stands in for the analyser. Several threads touch the
 * rig, so the order of construction and teardown matters.
 */
#pragma once
// The parts of the server that the bed and unit commands join, assembled for
// tests: the client service (data module, dispatcher, client socket server on
// a loopback port) against a scratch database, the monitor link with its real
// listener, and between them the document requests, unit commands, document
// creation and bed commands. The monitor link's recording reports go through
// a relay thread to the bed commands as the server's message thread does.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "uBedCommands.h"
#include "uBedDocumentCreate.h"
#include "uClientDataSet.h"
#include "uClientServiceRig.h"
#include "uDocumentRequests.h"
#include "uMessageNumbers.h"
#include "uMonitorConnection.h"
#include "uMonitorLinkRig.h"
#include "uScriptedClient.h"
#include "uUnitCommands.h"

namespace kvbedtest {

using Bytes = std::vector<std::uint8_t>;

// What the document analyser does at a stop: an analysis event joins the
// record's dataset, for the stop to store.
class TFakeFinalAnalysis : public IFinalAnalysis {
public:
    explicit TFakeFinalAnalysis(std::function<TBedDocument*(int)> beds) : m_Beds(std::move(beds)) {}
    // Calls and LastFinal are set before the document is looked up, so they count a request for a
    // bed without a document too. The event row is added only when the dataset is open and has a
    // doc_id column, and the document's data lock is held from there to the Post.
    void DoBedDocAnalyse(int finalRun, int bed) override {
        ++Calls;
        LastFinal = finalRun;
        TBedDocument* doc = m_Beds(bed);
        if (!doc) return;
        KV_AUTOLOCK(doc->DataLock());
        TClientDataSet* ds = doc->CdsDocumentAnalyseEvent();
        if (!ds || !ds->Active() || !ds->FindField("doc_id")) return;
        ds->Append();
        ds->FieldByName("doc_id")->SetAsString(doc->GetDocId());
        // DocWritePos is the next position to write, so the event sits on the last one written:
        // 1199 when 1200 samples are in.
        ds->FieldByName("doc_pos")->SetAsInteger(doc->DocWritePos() - 1);
        ds->FieldByName("event_sysid")->SetAsString("A1");
        ds->FieldByName("fhr_no")->SetAsInteger(1);
        ds->FieldByName("event_name")->SetAsString("final");
        ds->Post();
    }
    // Atomic because the analysis may run on the relay thread while the test reads the counters.
    std::atomic<int> Calls{0};
    std::atomic<int> LastFinal{-1};

private:
    std::function<TBedDocument*(int)> m_Beds;
};

// Plays three roles: owner of the monitor link through its base, the processor that link calls
// back, and the broadcaster it sends client packets to. The last two only forward to Units and to
// the client server.
class TBedServiceRig : public kvmlt::TMonitorLinkRig,
                       public IMonitorClientProcessor,
                       public IClientBroadcast {
public:
    // Static because the base class constructor needs the result before this object's own members
    // exist.
    static TMonitorLinkTimings FastTimings() {
        TMonitorLinkTimings t;
        t.sendPeriodMs = 40;
        t.sendStepMs = 5;
        return t;
    }

    // Db comes before Service in the member order, and so in construction, because Service
    // connects to the database by its name. In the body each command object follows the ones it is
    // given: Create needs Requests, and Commands needs Requests, Create and Units. Monitor traffic
    // is let in last.
    explicit TBedServiceRig(const std::string& dbTag)
        : kvmlt::TMonitorLinkRig(FastTimings()),
          Db(std::make_unique<kvtest::ScratchDatabase>(dbTag)),
          Service(std::make_unique<kvtest::TClientServiceRig>(kvtest::ServiceDbSettings(Db->Name()))),
          Analysis([this](int b) { return Doc(b); }) {
        // A bed outside 1 to 201 gives null here instead of reaching Doc.
        auto lookup = [this](int b) -> TBedDocument* { return b >= 1 && b <= 201 ? Doc(b) : nullptr; };
        TServerDataModule* module = Service->DataModule.get();
        Requests = std::make_unique<TDocumentRequests>(module, lookup);
        Requests->SetSocketServerClient(Service->Server.get());
        Requests->Register();
        TUnitCommandsOptions u;
        u.Pool = &Service->Pool;
        u.Beds = lookup;
        u.Sessions = &Service->Sessions;
        u.SendToController = [this](MemNode* p, int connection) {
            // Tested at each call because the destructor resets Socket while Units still exists.
            if (Socket) Socket->SendPacketToController(p, static_cast<unsigned>(connection));
        };
        u.SaveEnergyConfig = [this](int time, int raise, int limit) { SavedEnergy = {time, raise, limit}; };
        Units = std::make_unique<TUnitCommands>(u);
        Units->SetSocketServerClient(Service->Server.get());
        Units->SetAnalgesiaWaitMs(10);
        Units->Register(Service->Processor->Commands());
        Create = std::make_unique<TBedDocumentCreate>(module, Requests.get(), lookup);
        TBedCommandsOptions b;
        b.Pool = &Service->Pool;
        b.Beds = lookup;
        b.DataModule = module;
        b.Requests = Requests.get();
        b.Create = Create.get();
        b.Units = Units.get();
        b.ClearLastRealData = [this](int bed) { Processor->ClearLastRealData(bed); };
        b.Analysis = &Analysis;
        Commands = std::make_unique<TBedCommands>(b);
        Commands->SetSocketServerClient(Service->Server.get());
        Commands->SetPauseWaitMs(10);
        Commands->Register(Service->Processor->Commands());
        ClientServer = this;
        // Started only after Commands is set, since RelayLoop calls it.
        m_Relay = std::thread([this] { RelayLoop(); });
        MonitorPort = StartSocket();
        Processor->StartThreads();
    }

    // The order matters. Feeders use raw pointers into m_Monitors, so they are joined before the
    // connections go. The relay stops next, while the documents and services its commands use
    // still stand. Only then do the socket, the processor and the client service go.
    ~TBedServiceRig() override {
        m_FeedStop = true;
        // A feeder looks at the flag once per round, so a join can take about 100 ms.
        for (std::thread& t : m_Feeders) t.join();
        m_Monitors.clear();
        {
            std::lock_guard g(m_RelayMutex);
            // Set under the mutex so that the relay cannot miss the wake between testing the
            // condition and going to sleep. Reports still queued are dropped.
            m_RelayStop = true;
        }
        m_RelayWake.notify_all();
        if (m_Relay.joinable()) m_Relay.join();
        Socket.reset();
        Processor.reset();
        Service.reset();
    }

    // A scripted client, connected and logged in as the seeded administrator.
    std::unique_ptr<kvtest::TScriptedClient> LoggedInClient() {
        auto c = std::make_unique<kvtest::TScriptedClient>();
        if (!c->Connect(Service->Port()) || !c->Login("admin", "admin")) return nullptr;
        return c;
    }
    // A monitor on the real listener whose first record makes bed's document.
    // The rig keeps the connection until it goes.
    kvmon::TMonitorConnection* Monitor(std::uint8_t bed, std::uint8_t type = kvmon::kFetalDeviceType) {
        auto m = std::make_unique<kvmon::TMonitorConnection>();
        if (!m->Connect("127.0.0.1", MonitorPort)) return nullptr;
        for (int i = 0; i < 8; ++i)
            m->Send(kvmlt::RealTimePacket(bed, Index(bed), {kvmon::FhrItem({140})}, type));
        // Waits up to 3 seconds for the listener's side to create the document and mark it on
        // line. On a timeout the connection closes with m and the caller gets null.
        if (!kvmlt::WaitUntil([&] { return Doc(bed) && Doc(bed)->OnLine(); }, 3000)) return nullptr;
        m_Monitors.push_back(std::move(m));
        return m_Monitors.back().get();
    }
    // Running packet number of a bed, wrapping from 255 to 0. Monitor uses 0 to 7 on a fresh bed,
    // so a feeder started next goes on with 8. Atomic because feeders and the test thread may both
    // draw numbers.
    std::uint8_t Index(std::uint8_t bed) { return m_Index[bed].fetch_add(1); }
    // Keeps the bed on line: one FHR record every 100 ms until the rig goes.
    void KeepFeeding(kvmon::TMonitorConnection* mon, std::uint8_t bed,
                     std::uint8_t type = kvmon::kFetalDeviceType) {
        // mon must stay alive until the feeder is joined, which holds for a pointer returned by
        // Monitor. The loop also ends by itself after 3000 rounds, about 300 seconds.
        m_Feeders.emplace_back([this, mon, bed, type] {
            for (int i = 0; i < 3000 && !m_FeedStop; ++i) {
                mon->Send(kvmlt::RealTimePacket(bed, Index(bed), {kvmon::FhrItem({140})}, type));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        MYSQL* c = Db->Connect();
        auto rows = kvtest::QueryRows(c, sql);
        mysql_close(c);
        return rows;
    }
    bool Exec(const std::string& sql, std::string* error = nullptr) {
        MYSQL* c = Db->Connect();
        const bool ok = kvtest::RunScript(c, sql, error);
        mysql_close(c);
        return ok;
    }
    // The server's own start or stop, as the message thread passes it.
    bool ServerCommand(std::uint8_t bed, std::uint8_t command, std::uint8_t flag) {
        // Bed, command and flag are bytes 3, 4 and 5. The packet and its node live on this stack
        // frame, so they are valid only during the call.
        std::uint8_t b[6] = {2, 3, 5, bed, command, flag};
        MemNode node{b, 6, 6, 1, nullptr};
        return Commands->DoDocumentStartOver(nullptr, &node);
    }
    // Counted after the command has returned, so a test that waits for this number knows the
    // command has run, whether or not it succeeded.
    int Relayed() const { return m_Relayed.load(); }

    // IMonitorLinkOwner
    IMonitorClientProcessor* GetClientProcessor() override { return this; }
    bool PostToWindow(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
        // The base class gets the message first, then Queue picks out the reports the relay needs.
        TMonitorLinkRig::PostToWindow(msg, w, l);
        Queue(msg, w, l);
        return true;
    }
    bool PostToMessageThread(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
        TMonitorLinkRig::PostToMessageThread(msg, w, l);
        Queue(msg, w, l);
        return true;
    }
    // IClientBroadcast
    void SendPacketToAllClient(const MemNode* message) override {
        if (Service && Service->Server) Service->Server->SendPacketToAllClient(message);
    }
    // IMonitorClientProcessor
    bool ProcessCTSConfigData(const MemNode* m, int position) override {
        return Units->ProcessCTSConfigData(m, position);
    }
    void DoMachineTimeRequest(const MemNode* m) override { Units->DoMachineTimeRequest(m); }
    void QueryAnalgesiaStatus(int bed) override { Units->QueryAnalgesiaStatus(bed); }
    void QueryCTSStatus(int bed) override { Units->QueryCTSStatus(bed); }
    void SendAnalgesiaCommand(int bed, std::uint8_t command, MemNode* block) override {
        Units->SendAnalgesiaCommand(bed, command, block);
    }

    std::unique_ptr<kvtest::ScratchDatabase> Db;
    std::unique_ptr<kvtest::TClientServiceRig> Service;
    TFakeFinalAnalysis Analysis;
    std::unique_ptr<TDocumentRequests> Requests;
    std::unique_ptr<TUnitCommands> Units;
    std::unique_ptr<TBedDocumentCreate> Create;
    std::unique_ptr<TBedCommands> Commands;
    std::array<int, 3> SavedEnergy{0, 0, 0};
    int MonitorPort = 0;

private:
    void Queue(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
        // Other messages are left to the base class; only recording reports start or stop a
        // document.
        if (msg != WM_BED_RECORD) return;
        std::lock_guard g(m_RelayMutex);
        m_Pending.push_back({static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(l)});
        m_RelayWake.notify_all();
    }
    void RelayLoop() {
        std::unique_lock l(m_RelayMutex);
        for (;;) {
            m_RelayWake.wait(l, [&] { return m_RelayStop || !m_Pending.empty(); });
            if (m_RelayStop) return;
            auto [bed, state] = m_Pending.front();
            m_Pending.pop_front();
            // The command runs without the mutex, so link threads can go on queueing reports, and
            // a post made by the command itself does not deadlock. A single relay thread keeps the
            // reports in their order of arrival.
            l.unlock();
            // The flag is 0 only for a stop the bed's automatic stop time called for.
            TBedDocument* doc = Doc(bed);
            // State 0 with an automatic stop posted gives 0; state 0 without one, or without a
            // document, gives 1, and so does state 1.
            const std::uint8_t flag = state == 0 && doc && doc->AutoStopPosted() ? 0 : 1;
            ServerCommand(bed, state, flag);
            ++m_Relayed;
            l.lock();
        }
    }

    // 202 entries let bed numbers up to 201 index directly, with entry 0 left over.
    std::array<std::atomic<std::uint8_t>, 202> m_Index{};
    std::atomic<bool> m_FeedStop{false};
    std::vector<std::thread> m_Feeders;
    std::vector<std::unique_ptr<kvmon::TMonitorConnection>> m_Monitors;
    std::mutex m_RelayMutex;
    std::condition_variable m_RelayWake;
    std::deque<std::pair<std::uint8_t, std::uint8_t>> m_Pending;
    // Guarded by m_RelayMutex, like m_Pending, and therefore a plain bool.
    bool m_RelayStop = false;
    std::atomic<int> m_Relayed{0};
    std::thread m_Relay;
};

}  // namespace kvbedtest
