#pragma once
// Document transfer from the monitors: a stretch of a bed's record that the
// live data missed is fetched from the monitor's own ".fetal" record in
// numbered blocks of chunks, copied into the bed document's channels, stored
// and relayed to every client (messages 117 and 116).
//
// Runs on the packet thread, one message at a time. The transfer state is
// the bed document's and changes only through its methods, each under the
// document's lock for that access alone. What lies above the link (the
// database, the record switch, the final analysis) comes through
// IDocumentTransferLinks, which the engine fills.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>

#include "uMonitorLinkOwner.h"

class TBedDocument;
class TMemPool;
class TMonitorLinkCommands;
struct MemNode;

class IDocumentTransferLinks {
public:
    virtual ~IDocumentTransferLinks() = default;
    // The happen_time of the document row; false when there is no row.
    // Throws when the database fails.
    virtual bool DocumentHappenTime(const QString& docId, QDateTime& happen) = 0;
    // Stores the points [start, start + count) as new document_data rows.
    virtual void SaveChunk(TBedDocument& doc, int start, int count) = 0;
    // Rewrites the stored rows under the count points just transferred at
    // the document's transfer offset.
    virtual void RewriteTransferred(TBedDocument& doc, int count) = 0;
    // Ends the bed's record as a stop does (rows, unsaved points, final
    // analysis), without an echo to the monitor.
    virtual void StopRecordForTransfer(int bed) = 0;
    // Starts a new record of the bed that began at the monitor's start.
    virtual void StartRecordForTransfer(int bed, const QDateTime& start) = 0;
};

class TDocumentTransfer {
public:
    static constexpr int kRecordSlackSeconds = 90;  // beyond: the monitor's record is a new one
    static constexpr std::uint8_t kTagFhr1 = 0x11;
    static constexpr std::uint8_t kTagToco = 0x14;
    static constexpr std::uint8_t kTagMarks = 0x15;

    TDocumentTransfer(IMonitorLinkOwner* owner, TMonitorLinkCommands& commands);

    void SetLinks(IDocumentTransferLinks* links) { m_Links.store(links); }

    void ProcessTransDocData(const MemNode* message);
    void ProcessTransDocDataV1(const MemNode* item, int bed);
    void ProcessTransDocInfo(const MemNode* item);
    void GetDocContentsCmdReq(const std::uint8_t* recordStart, const std::uint8_t* recordKey, int bed);
    void SendDocPosToClient(int bed, int start, int count, int newRecord, bool first);
    void ProcessTransFileInfo(const MemNode* item, int bed);
    void SendTransFileReq(const std::string& fileName, int bed, std::uint8_t a, std::uint8_t b);
    void ProcessTransFileHead(const MemNode* item, int bed);
    void ProcessTransBlockEnd(const MemNode* item, int bed);
    void SendTransBlockAck(const std::uint8_t* fileName, int bed, int blockNo, std::uint8_t status);
    void ProcessDataTransContent(const MemNode* item, int bed);
    void SaveTransBlock(int bed);
    void SendTransBlockToClient(int bed);

    static std::uint32_t ReadLittleEndian(const std::uint8_t* bytes, int n);

private:
    TBedDocument* Doc(int bed) const;
    void Broadcast(const MemNode* message);

    IMonitorLinkOwner* m_Owner;
    TMonitorLinkCommands& m_Commands;
    TMemPool* m_MemPool;
    TBedDocumentTable* m_BedDocuments;
    std::atomic<IDocumentTransferLinks*> m_Links{nullptr};
};
