#pragma once
// Patient and document fields exchanged with a bed's unit: the unit (or a
// client, [2,115]) sends a document information record (0x73) that is applied
// to the bed document and stored; after a save the server sends the record
// back in two layouts (0x73 and the bed status record 0x13); events marked on
// either side travel as 0x74 records.
//
// Threads: the monitor link's packet thread hands over the units' records,
// the client request workers the clients' [2,115] and the sends after a
// client's save. The bed document's datasets are edited under its lock, and
// so are a record's queries and saves (on the packet thread for a unit's
// record); the lock is never held across a send. The packet index is atomic.
//
// Texts of the unit are in the ANSI code page, event names to the unit in
// UTF-16LE. Every value reaches the database bound.
#include <atomic>
#include <cstdint>

#include "uBedServiceLinks.h"

class QString;
class TClientDataSet;
class TDocumentRequests;
class TMemPool;
class TServerDataModule;
class TSocketServerClient;
struct MemNode;

struct TDocumentInfoOptions {
    TMemPool* Pool = nullptr;
    TBedLookup Beds;
    TServerDataModule* DataModule = nullptr;
    TDocumentRequests* Requests = nullptr;  // broadcasts after a save
    TControllerSend SendToController;
};

class TDocumentInfoExchange {
public:
    explicit TDocumentInfoExchange(const TDocumentInfoOptions& options);

    void SetSocketServerClient(TSocketServerClient* server) { m_Server = server; }
    // Registers [2,115] with the data module and the senders with the document requests.
    void Register();

    // A 0x73 record: from a unit (bytes 0..) or a client's [2,115] message.
    void ReceiveDocumentInfoFromMachine(const MemNode* message);
    void ReceiveDocumentEventFromMachine(const MemNode* message);
    void DoSendDoucmentInfoToMachine(int bed);
    void DoSendDoucmentInfoTo615Q(int bed);
    void SendDocumentEventToMachine(int bed, const TClientDataSet& changeSet);
    // table "patient" or "document"; true when the field changed. Call under the document's lock.
    [[nodiscard]] bool UpdateBedDocField(int bed, const char* table, const char* field, const QString& value);

private:
    TBedDocument* RecordingBed(int bed) const;
    // Header + record in one pool buffer to the bed's controller.
    void SendRecord(TBedDocument* doc, const std::uint8_t* record, int length, std::uint8_t packetIndex);
    std::uint8_t NextPacketIndex();

    TMemPool* m_Pool;
    TBedLookup m_Beds;
    TServerDataModule* m_Module;
    TDocumentRequests* m_Requests;
    TControllerSend m_SendToController;
    TSocketServerClient* m_Server = nullptr;
    // Shared by the 0x73 and 0x13 senders; wraps to 0 after 255.
    std::atomic<unsigned> m_PacketIndex{0};
};
