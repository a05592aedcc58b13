/*
 * Surrounds a TDataProcessorMachine with an owner that a test can inspect. The rig implements
 * IMonitorLinkOwner, so what the processor asks of its owner is answered from the rig's members.
 * Packets go in through Feed, or over TCP after StartSocket; results come out as posts, as client
 * messages in Broadcast, as calls in Commands and as ring records through ReadRing. The recorders
 * lock because the listener's threads may write while the test reads. The packet helpers at the
 * end build input and the record expected from it.
 */
#pragma once
// The server as the monitor link sees it, for tests and benchmarks: a packet
// allocator, configuration, bed table, recording posts, recorded client
// broadcasts and commands, the processor and (on request) the real listener.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "uBedDocument.h"
#include "uBedDocumentOwner.h"
#include "uDataProcessorMachine.h"
#include "uLastRealData.h"
#include "uMemPool.h"
#include "uMonitorLinkOwner.h"
#include "uMonitorPackets.h"
#include "uServerConfig.h"
#include "uSocketServerClient.h"
#include "uSocketServerMachine.h"

namespace kvmlt {

using Bytes = std::vector<std::uint8_t>;

struct TPost {
    std::uint32_t Msg;
    std::uintptr_t WParam;
    std::intptr_t LParam;
    // Tells the two post calls apart: true from PostToMessageThread, false from PostToWindow.
    bool ToMessageThread;
};

class TRecordingBroadcast : public IClientBroadcast {
public:
    void SendPacketToAllClient(const MemNode* message) override {
        std::lock_guard g(m_Mutex);
        // The used bytes are copied out, so the recording does not depend on what the caller later
        // does with its node.
        m_Messages.emplace_back(message->buffer, message->buffer + message->use_size);
        m_Arrived.notify_all();
    }
    std::vector<Bytes> Take() {
        std::lock_guard g(m_Mutex);
        // Leaves an empty list behind, so the next Take returns what arrived since this one, and a
        // later WaitFor no longer sees the messages taken here.
        return std::exchange(m_Messages, {});
    }
    // Waits until a message that matches has been recorded (it stays recorded).
    bool WaitFor(const std::function<bool(const Bytes&)>& match, int timeoutMs) {
        std::unique_lock l(m_Mutex);
        // The list is checked before the first wait, so a message recorded earlier succeeds at
        // once. The match function runs with m_Mutex held: calling Take from it would deadlock.
        return m_Arrived.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
            for (const Bytes& m : m_Messages)
                if (match(m)) return true;
            return false;
        });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::vector<Bytes> m_Messages;
};

// Keeps the arguments of reprocess and document file requests in call order; the other commands
// are accepted and ignored. The lists are public, so a test that reads them while link threads run
// must hold m_Mutex itself.
class TRecordingCommands : public IMonitorLinkCommands {
public:
    void AddReProcess(int bed, int start, int count) override {
        std::lock_guard g(m_Mutex);
        ReProcess.push_back({bed, start, count});
    }
    void RequestDocumentFile(int bed) override {
        std::lock_guard g(m_Mutex);
        Requests.push_back(bed);
    }
    void ProcessTransDocData(const MemNode*) override {}
    void PorcessReqHISInfo(const MemNode*, int) override {}
    void SendHeartDataToMachine() override {}

    struct TReProcess {
        int Bed, Start, Count;
        bool operator==(const TReProcess&) const = default;
    };
    std::mutex m_Mutex;
    std::vector<TReProcess> ReProcess;
    std::vector<int> Requests;
};

class TRigDocOwner : public IBedDocumentOwner {
public:
    bool PostOwnerMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return true; }
    std::string GetText(const std::string&, const std::string&, const std::string& defaultText) override {
        return defaultText;
    }
    std::string FormName() const override { return "TfrmServerMain"; }
    bool IsServer() const override { return true; }
};

inline std::string RigTempFolder() {
    std::string pattern = std::string(KV_BUILD_DIR) + "/monlink-XXXXXX";
    if (!::mkdtemp(pattern.data())) return "/tmp";
    return pattern;
}

class TMonitorLinkRig : public IMonitorLinkOwner {
public:
    // The ini file has to exist before LoadConfig reads it, so WriteIni runs in the initializer of
    // m_Config. That works because m_Folder is declared ahead of m_Config and members are
    // initialized in declaration order. The processor is made in the body, when the pool, bed
    // table and recorders it can reach through the owner are already constructed.
    explicit TMonitorLinkRig(const TMonitorLinkTimings& timings = {}, const std::string& iniText = {})
        : m_Folder(RigTempFolder()), m_Config(WriteIni(m_Folder, iniText)) {
        m_Config.LoadConfig();
        Processor = std::make_unique<TDataProcessorMachine>(this, timings);
        Processor->SetCommands(&Commands);
    }
    ~TMonitorLinkRig() override {
        // The listener goes first because it feeds the processor, and the processor goes before
        // the bed documents it can reach through GetBedDocuments. The table holds plain pointers
        // that nothing else here frees, so each slot is emptied and its document deleted by hand.
        Socket.reset();
        Processor.reset();
        for (auto& entry : Beds) delete entry.exchange(nullptr);
        std::system(("rm -rf '" + m_Folder + "'").c_str());
    }

    // The real listener on a free loopback port.
    int StartSocket() {
        // Each step needs the one before it, and a failure throws instead of returning a port
        // nobody listens on. Binding to port 0 makes the kernel pick one, so the number is known
        // after Bind and is read back with GetPort.
        Socket = std::make_unique<TSocketServerMachine>(this);
        if (!Socket->InitSocket()) throw std::runtime_error("rig: no listening socket");
        if (!Socket->Bind("127.0.0.1", 0)) throw std::runtime_error("rig: no loopback port");
        if (!Socket->Listen(64)) throw std::runtime_error("rig: the port does not listen");
        Socket->Start(1);
        return Socket->GetPort();
    }

    // One packet straight into the processor, as the listener hands it over.
    void Feed(const Bytes& packet, int connectionId = 7) {
        // The node points at the packet's own bytes without copying them, so it is good for the
        // length of this call. The cast only removes const to fit the field type.
        MemNode node{const_cast<std::uint8_t*>(packet.data()), static_cast<int32_t>(packet.size()),
                     static_cast<int32_t>(packet.size()), 1, nullptr};
        Processor->DoMachineDataProcess(&node, connectionId);
    }
    void FeedAll(const std::vector<Bytes>& packets) {
        for (const Bytes& p : packets) Feed(p);
    }

    // The rig keeps ownership: its destructor deletes the document, so callers must not.
    TBedDocument* Doc(int bed) { return Beds[bed].load(); }

    std::vector<TPost> Posts() {
        // Returns a copy made under the lock, so the caller can walk it while other threads go on
        // posting.
        std::lock_guard g(m_PostMutex);
        return m_Posts;
    }
    int CountPosts(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
        int n = 0;
        // Counts over one snapshot and does not look at ToMessageThread, so equal posts to the
        // window and to the message thread are added together.
        for (const TPost& p : Posts())
            if (p.Msg == msg && p.WParam == w && p.LParam == l) ++n;
        return n;
    }

    // IMonitorLinkOwner
    TMemPool* GetMemPool() override { return &Pool; }
    TServerConfig* GetServerConfig() override { return &m_Config; }
    TBedDocumentTable* GetBedDocuments() override { return &Beds; }
    IBedDocumentOwner* GetBedDocumentOwner() override { return &DocOwner; }
    bool PostToWindow(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard g(m_PostMutex);
        m_Posts.push_back({msg, w, l, false});
        return true;
    }
    bool PostToMessageThread(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard g(m_PostMutex);
        m_Posts.push_back({msg, w, l, true});
        return true;
    }
    IClientBroadcast* GetClientSocketServer() override { return ClientServer; }
    TSocketServerMachine* GetSocketServerMachine() override { return Socket.get(); }
    TDataProcessorMachine* GetDataProcessorMachine() override { return Processor.get(); }
    IMonitorClientProcessor* GetClientProcessor() override { return nullptr; }
    IMonitorDataModule* GetDataModule() override { return DataModule.load(); }

    TServerConfig& Config() { return m_Config; }

private:
    static std::string WriteIni(const std::string& folder, const std::string& text) {
        const std::string path = folder + "/ServerConfig.ini";
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        return path;
    }

    // Must stay declared before m_Config, whose initializer writes the ini file into this folder.
    std::string m_Folder;
    TServerConfig m_Config;
    std::mutex m_PostMutex;
    std::vector<TPost> m_Posts;

public:
    TMemPool Pool;
    TBedDocumentTable Beds{};
    TRigDocOwner DocOwner;
    TRecordingBroadcast Broadcast;
    // Starts at the recorder. A test can point it elsewhere, for example at a
    // TClientServerBroadcast to reach real client sockets; the target is not owned here.
    IClientBroadcast* ClientServer = &Broadcast;
    // Set once while the link's threads may already run.
    std::atomic<IMonitorDataModule*> DataModule{nullptr};
    TRecordingCommands Commands;
    std::unique_ptr<TDataProcessorMachine> Processor;
    std::unique_ptr<TSocketServerMachine> Socket;
};

// A version-2 real-time message for one bed in one packet (one segment).
inline Bytes RealTimePacket(std::uint8_t bed, std::uint8_t index, const std::vector<Bytes>& subItems,
                            std::uint8_t type = kvmon::kFetalDeviceType) {
    kvmon::RealTimeRecord r;
    r.bed = bed;
    r.subItems = subItems;
    kvmon::PacketHead h;
    h.machineId = bed;
    h.packetIndex = index;
    h.typeByte = type;
    // Takes the first packet alone, so the sub-items must be small enough for the message to fit
    // in one.
    return kvmon::BuildPacketsV2(h, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(r)}))[0];
}

// The record the processor builds from that message's one item.
inline Bytes RealTimeRecordBytes(std::uint8_t bed, const std::vector<Bytes>& subItems,
                                 std::uint8_t type = kvmon::kFetalDeviceType) {
    kvmon::RealTimeRecord r;
    r.bed = bed;
    r.subItems = subItems;
    const Bytes item = kvmon::BuildRealTimeItem(r);
    // The header is bed, type and the item length, low byte first: an item of 300 bytes (0x012C)
    // gives 0x2C, 0x01. The type must be the one given to RealTimePacket for the two to match.
    Bytes out = {bed, type, static_cast<std::uint8_t>(item.size() & 0xFF),
                 static_cast<std::uint8_t>(item.size() >> 8)};
    out.reserve(out.size() + item.size());
    out.insert(out.end(), item.begin(), item.end());
    return out;
}

// Reads a bed's ring once as the 800 ms sender does: kind, repeat status, record.
inline Bytes ReadRing(TDataProcessorMachine& p, int bed) {
    TLastRealData* ring = p.GetLastRealData(bed);
    // A bed without a ring and a read that yields nothing both give an empty result, so a caller
    // cannot tell them apart.
    if (!ring) return {};
    std::vector<std::uint8_t> buf(4200);
    MemNode node{buf.data(), static_cast<int32_t>(buf.size()), 0, 1, nullptr};
    if (!ring->ReadData(&node, 0)) return {};
    // ReadData sets use_size to the length it filled in; the rest of the buffer is cut off.
    return Bytes(buf.begin(), buf.begin() + node.use_size);
}

// Polls every 5 ms against the steady clock, so a change of the system time does not stretch or
// shorten the wait. The last check after the deadline catches a condition that came true during
// the final sleep, and gives a timeout of 0 one check.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A client port that ignores what clients send, and the broadcast that relays through it.
class TNoClientHandler : public IClientMessageHandler {
public:
    void DoClientDataProcess(CellClient*, MemNode*) override {}
};

// Passes messages on to a real client server instead of recording them. The server is borrowed and
// must outlive this object.
class TClientServerBroadcast : public IClientBroadcast {
public:
    explicit TClientServerBroadcast(TSocketServerClient* server) : m_Server(server) {}
    void SendPacketToAllClient(const MemNode* message) override { m_Server->SendPacketToAllClient(message); }

private:
    TSocketServerClient* m_Server;
};

}  // namespace kvmlt
