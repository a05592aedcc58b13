#pragma once
// What the monitor link needs of the server that owns it. The headless server
// engine implements it (the main window is only a view on the engine); tests
// use a small fake. Every getter may answer null while that part of the
// server is absent, and the link then skips the step that needs it.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class IBedDocumentOwner;
class TBedDocument;
class TClientDataSet;
class TDataProcessorMachine;
class TMemPool;
class TServerConfig;
class TSocketServerMachine;
struct MemNode;

constexpr int kBedTableSize = 202;  // bed numbers 1..201, entry 0 stays empty

// The server's bed documents by bed number. Entries are filled once by the
// monitor link's packet thread and read by every other thread, hence atomic.
using TBedDocumentTable = std::array<std::atomic<TBedDocument*>, kBedTableSize>;

// The client link's broadcast (the client socket server).
class IClientBroadcast {
public:
    virtual ~IClientBroadcast() = default;
    // Frames one client link message and queues it to every connected client;
    // the buffer stays the caller's.
    virtual void SendPacketToAllClient(const MemNode* message) = 0;
};

// The client processor's operations towards bedside units.
class IMonitorClientProcessor {
public:
    virtual ~IMonitorClientProcessor() = default;
    virtual bool ProcessCTSConfigData(const MemNode* message, int position) = 0;
    virtual void DoMachineTimeRequest(const MemNode* message) = 0;
    // May wait (the analgesia query waits 100 ms before it sends).
    virtual void QueryAnalgesiaStatus(int bed) = 0;
    virtual void QueryCTSStatus(int bed) = 0;
    virtual void SendAnalgesiaCommand(int bed, std::uint8_t unitCommand, MemNode* buffer) = 0;
};

// The data module's operations used by the monitor link.
class IMonitorDataModule {
public:
    virtual ~IMonitorDataModule() = default;
    // Opens the dataset empty with the alarm table's columns as they were read
    // before the monitor listener opened: called on the packet thread under a
    // bed document's lock, it never waits for the database. False (the
    // dataset as it was) when the columns could not be read.
    [[nodiscard]] virtual bool OpenEmptyAlarmDataSet(TClientDataSet* dataSet) = 0;
    virtual void ReceiveDocumentInfoFromMachine(const MemNode* message) = 0;
    virtual void ReceiveDocumentEventFromMachine(const MemNode* message) = 0;
};

// Commands towards the monitors, document transfer and HIS requests: built
// on top of the main road. The processor forwards to it when one is set.
class IMonitorLinkCommands {
public:
    virtual ~IMonitorLinkCommands() = default;
    // Queue a re-request of the points [start, start + count) of the bed.
    virtual void AddReProcess(int bed, int start, int count) = 0;
    virtual void RequestDocumentFile(int bed) = 0;
    virtual void ProcessTransDocData(const MemNode* message) = 0;
    virtual void PorcessReqHISInfo(const MemNode* message, int connectionId) = 0;
    // One pass of the heartbeat to the controllers.
    virtual void SendHeartDataToMachine() = 0;
};

// A copy of every controller packet to another host.
class IPacketForward {
public:
    virtual ~IPacketForward() = default;
    virtual void SendData(const std::uint8_t* data, int length) = 0;
};

class IMonitorLinkOwner {
public:
    virtual ~IMonitorLinkOwner() = default;

    virtual TMemPool* GetMemPool() = 0;
    virtual TServerConfig* GetServerConfig() = 0;
    virtual TBedDocumentTable* GetBedDocuments() = 0;
    // The owner handed to every bed document the link creates.
    virtual IBedDocumentOwner* GetBedDocumentOwner() = 0;

    // Queue a window message to the server (engine) / to its message thread,
    // which handles the stop requests. Never waits.
    [[nodiscard]] virtual bool PostToWindow(std::uint32_t msg, std::uintptr_t wParam,
                                            std::intptr_t lParam) = 0;
    [[nodiscard]] virtual bool PostToMessageThread(std::uint32_t msg, std::uintptr_t wParam,
                                                   std::intptr_t lParam) = 0;

    virtual IClientBroadcast* GetClientSocketServer() = 0;
    virtual TSocketServerMachine* GetSocketServerMachine() = 0;
    virtual TDataProcessorMachine* GetDataProcessorMachine() = 0;
    virtual IMonitorClientProcessor* GetClientProcessor() = 0;
    virtual IMonitorDataModule* GetDataModule() = 0;
};
