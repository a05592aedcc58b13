#pragma once
// The listener on machine_port for the network controllers that relay the
// bedside monitors. It cuts each connection's byte stream into monitor
// network packets and hands every packet to the monitor data processor on
// the cell thread. Connections from addresses outside machine_allow are
// closed at once and logged.
//
// Threads: a join comes on the accept thread (under the cell's locks),
// messages and leaves on the cell thread, which is the monitor link's packet
// thread; the senders run on any thread. m_Lock guards the controller map and
// the allow list, and is never held while a packet is handed on; OnNetJoin
// holds it while the processor announces the address to the controllers.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TcpServer.h"
#include "uCritSec.h"
#include "uMachineAllowList.h"
#include "uMemPool.h"
#include "uMonitorLinkOwner.h"

class TDataProcessorMachine;
class TMemPool;
struct MemNode;

class TSocketServerMachine : public TcpServer {
public:
    static constexpr int kReceivePacketSize = 1048576;

    // Takes the processor and the packet allocator from the owner; the allow
    // list from the owner's ServerConfig.ini (machine_allow), else the default.
    explicit TSocketServerMachine(IMonitorLinkOwner* owner);
    ~TSocketServerMachine() override;

    // One receive packet per cell, then TcpServer::Start.
    void Start(int n);
    // The controllers are forgotten first (no send reaches a connection the
    // cells delete), then TcpServer::Close.
    void Close();
    void SetMachineAllow(const TMachineAllowList& allow);

    // Forwarding copy of every packet; null switches it off.
    void SetSocketTransData(IPacketForward* forward) { m_TransData.store(forward); }

    // Sends to the one controller of that connection id (what the processor was
    // handed with its packets), with byte 1 set to the last number of its
    // address. Nothing happens for a connection that has gone.
    void SendPacketToController(MemNode* packet, unsigned connection);
    // To every controller, unchanged.
    void BroadcastPacket(const MemNode* packet);
    void BroadcastData(const void* data, int length);

    int GetControllerCount();
    long long GetRefusedCount() const { return m_Refused.load(); }

    void OnNetJoin(CellClient* client) override;
    void OnNetLeave(CellClient* client) override;
    void OnNetMsg(CellClient* client, int cellIndex) override;

private:
    // A controller is known by an id of its own: the system hands a socket
    // number that was closed to the next connection, which must not receive
    // what was meant for the beds of the one before.
    struct TController {
        CellClient* client;
        std::string ip;
        unsigned id;
    };

    IMonitorLinkOwner* m_Owner;
    TDataProcessorMachine* m_Processor;
    std::atomic<IPacketForward*> m_TransData{nullptr};
    TMemPool* m_MemPool;
    std::vector<TMemNodeHandle> m_RecvPackets;
    std::map<unsigned, TController> m_Controllers;  // by socket
    unsigned m_LastConnectionId = 0;                // never reused in a run
    bool m_Closing = false;                         // no controller joins any more
    TCritSec m_Lock;
    TMachineAllowList m_Allow;
    std::atomic<long long> m_Refused{0};
};
