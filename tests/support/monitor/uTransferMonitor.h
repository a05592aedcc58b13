#pragma once
// The monitor side of a document transfer: answers the server's requests
// (types 1, 3, 6 and 9) from a synthetic ".fetal" record of FHR, TOCO and
// movement bytes, in blocks of chunks. It can drop a chunk of a block once,
// repeat a block end or stay silent.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "uMonitorPackets.h"

namespace kvmon {

struct TTransferRecord {
    std::uint8_t bed = 5;
    std::uint8_t start[6] = {26, 12, 1, 8, 0, 0};   // year - 2000, month, day, hour, minute, second
    std::vector<std::uint8_t> fhr, toco, movement;  // one byte per point each, by the monitor's point index
    int blockPoints = 20;
    int chunkPoints = 10;
};

struct TTransferFaults {
    int dropChunkOfBlock = -1;  // that block's last chunk is missing the first time
    bool repeatBlockEnd = false;
    bool silent = false;
};

class TTransferMonitor {
public:
    // send: one whole version-2 message to the server (the caller frames it).
    TTransferMonitor(TTransferRecord record, TTransferFaults faults, std::function<void(const Bytes&)> send);

    // Feeds bytes the server sent; answers every complete transfer request.
    void OnServerBytes(const Bytes& bytes);
    // The record grows while the monitor records: later requests are answered from this one.
    void SetRecord(TTransferRecord record);

    // Requests seen by type, and the acknowledgement statuses in order.
    int Requests(std::uint8_t type);
    std::vector<int> AckStatuses();
    bool Finished();

private:
    void OnRequest(const std::uint8_t* payload, int n);
    void SendBlock(int block);
    void Send(std::uint8_t type, const Bytes& fields);

    TTransferRecord m_Record;
    TTransferFaults m_Faults;
    std::function<void(const Bytes&)> m_Send;
    std::mutex m_Mutex;
    Bytes m_Pending;
    int m_Requests[16] = {};
    std::vector<int> m_Acks;
    int m_Start = 0, m_Count = 0;
    bool m_Dropped = false;
    bool m_Finished = false;
};

}  // namespace kvmon
