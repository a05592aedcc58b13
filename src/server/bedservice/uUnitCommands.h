#pragma once
// The client processor's side of the bedside units: it builds every packet
// the client service sends to a unit (analgesia commands and status query,
// bed status query, time record, start and stop records, records that a
// client composed), walks the bed status records the units send back, and
// answers the beds-on-line request.
//
// Threads: the client link's cell thread, the monitor link's packet thread
// and the server's message thread. The packet index counters are atomic; the
// energy settings and output setting bytes are single bytes and words read
// and written without a lock.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "uBedServiceLinks.h"
#include "uClientProtocol.h"
#include "uDelayedTasks.h"

class CellClient;
class TClientCommandTable;
class TClientSessions;
class TMemPool;
class TSocketServerClient;
struct MemNode;

// The 10-byte monitor network packet header in front of every unit record
// the server sends: length, sender 0x84, the bed's machine and device type.
constexpr int kUnitPacketHead = 10;
void WriteUnitPacketHeader(std::uint8_t* packet, int total, std::uint8_t machine, std::uint8_t packetIndex,
                           std::uint8_t deviceType);

struct TUnitCommandsOptions {
    TMemPool* Pool = nullptr;
    TBedLookup Beds;
    TClientSessions* Sessions = nullptr;  // names the user of a refused request
    TControllerSend SendToController;
    int EnergyTime = 1, EnergyRaise = 1, EnergyLimit = 20;
    // Stores the three energy settings in the server configuration (time, raise, limit).
    std::function<void(int time, int raise, int limit)> SaveEnergyConfig;
};

class TUnitCommands {
public:
    explicit TUnitCommands(const TUnitCommandsOptions& options);

    void SetSocketServerClient(TSocketServerClient* server) { m_Server = server; }
    // Commands 1/3, 18/1 and 18/2 of the client processor.
    void Register(TClientCommandTable& processorCommands);

    // Wraps one unit record in the 10-byte packet header and sends it to the
    // bed's controller.
    void SendCommandToMachine(int bed, const std::uint8_t* bytes, int length);

    // DocumentCommand 2: [2,3,5,bed,2, unit record]. The record is checked first.
    void DoDocumentMachineData(CellClient* client, MemNode* message);
    void DoAfterMachineData(const MemNode* message);

    // [2,18,1,bed,command]: command 5 ends, 6 starts, 7 pauses the analgesia.
    void DoAnalgesiaCommand(CellClient* client, MemNode* message);
    // The same for a station's request and for the server's own (a unit's
    // status report); other commands change nothing.
    void AnalgesiaStartOver(int bed, TBedCommand command);
    // [2,18,2,item,value,...]
    void SetEnergyConfig(CellClient* client, MemNode* message);
    // [2,1,3]
    void DoOnlineBedList(CellClient* client);

    // Fills block (15 or 17 bytes, by its use_size) with the analgesia command record and sends it.
    void SendAnalgesiaCommand(int bed, std::uint8_t command, MemNode* block);
    void SendAnalgesiaState(int bed, std::uint8_t state);
    // Sends the analgesia status query 100 ms from now (the unit answers only
    // some time after a command); queries go out in the order asked for.
    void QueryAnalgesiaStatus(int bed);
    // Runs task ms from now (or after the bed's earlier delayed work) on the
    // commands' timer thread; meanwhile every record for that bed's unit waits
    // behind it, so the unit gets them in the order they were asked for. The
    // timer stops before this object goes: tasks touch nothing shorter-lived.
    void LaterForBed(int bed, int ms, std::function<void()> task);
    void QueryCTSStatus(int bed);

    // A bed status record (kind 0x13) from a unit; position 2 names the bed byte.
    bool ProcessCTSConfigData(const MemNode* record, int position);
    bool UpdataCTSConfig(int bed, const MemNode* record, int position);
    // A time request record (kind 0x43) from a unit.
    void DoMachineTimeRequest(const MemNode* record);
    void SendTimeToMachine(int bed);

    // The three output setting bytes (sent by unit commands 16, 14 and 15).
    void ClearOutputSettings();

    int EnergyTime() const { return m_EnergyTime.load(); }
    int EnergyRaise() const { return m_EnergyRaise.load(); }
    int EnergyLimit() const { return m_EnergyLimit.load(); }
    long long RefusedRequests() const { return m_Refused.load(); }
    // Waits of the analgesia commands; tests may shorten them.
    void SetAnalgesiaWaitMs(int ms) { m_WaitMs = ms; }
    int AnalgesiaWaitMs() const { return m_WaitMs; }

private:
    TBedDocument* Bed(int bed) const;
    void RefuseRequest(CellClient* client, const char* what, const char* reason, int bed);
    // Sends the message as it stands to every client.
    void SendToAllClients(const std::uint8_t* bytes, int length);

    TMemPool* m_Pool;
    TBedLookup m_Beds;
    TClientSessions* m_Sessions;
    TControllerSend m_SendToController;
    std::function<void(int, int, int)> m_SaveEnergyConfig;
    TSocketServerClient* m_Server = nullptr;
    std::array<std::atomic<std::uint8_t>, 202> m_PacketIndex{};
    std::atomic<int> m_EnergyTime, m_EnergyRaise, m_EnergyLimit;
    std::atomic<std::uint8_t> m_OutputSetting[3] = {0, 0, 0};
    std::atomic<std::uint8_t> m_AnalgesiaState{0};
    std::atomic<long long> m_Refused{0};
    int m_WaitMs = 100;
    void SendNowToMachine(int bed, const std::uint8_t* bytes, int length);
    std::mutex m_ChainLock;  // never re-entered
    // When the last delayed work of each bed is due.
    std::array<std::chrono::steady_clock::time_point, 202> m_ChainDue{};
    TDelayedTasks m_Later;  // last: stopped before the members its tasks use go
};
