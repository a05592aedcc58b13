/*
 * Fetches points a bed has missed from its monitor and merges them into the bed document, the
 * stored record and the clients' view. ProcessTransDocData cuts a message into items, and an
 * item's type picks the step. Document information settles which record the points belong to, a
 * file announcement is answered with a file request, a file head sets the file type, chunks gather
 * in the bed document, and a block end saves, relays and acknowledges them. Later steps rely on
 * the offset, parameters and file type left there by earlier ones, so the order matters. The range
 * being fetched is the front entry of the bed's reprocess list.
 */
#include "uDocumentTransfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "uBedDocument.h"
#include "uClientProtocol.h"
#include "uDataProcessorMachine.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMonitorLinkCommands.h"
#include "uSampleChannels.h"

namespace {

constexpr int kItemHead = 4;  // bed, version, 0xAA, L
// Must match the number ProcessTransFileHead gives to ".fetal".
constexpr int kFetalFileType = 1;
const std::string kFetalSuffix = ".fetal";

void TransferLog(const std::string& text) {
    TLog::GetInstance()->WriteLog(7, text);
}

// Text of a zero-padded field, up to its first zero byte.
std::string TransferFieldText(const std::uint8_t* p, int n) {
    // The field need not hold a zero: if all n bytes are used, the text is n long.
    int len = 0;
    while (len < n && p[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Lowest byte first, the order ReadLittleEndian expects. Negative values are passed in as their
// unsigned bit pattern.
void PutLittleEndian(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The transfer item frame of a request: group byte, command, bed, version, 0xAA, L, type.
void TransferRequestHead(std::uint8_t* p, int bed, int size, std::uint8_t type) {
    // The length byte counts from the type to the byte before the end mark: a request of 28 bytes
    // has 21 there, for bytes 6 to 26. The caller fills the bytes between the type and the end
    // mark.
    p[0] = 0x81;
    p[1] = 0x2D;
    p[2] = static_cast<std::uint8_t>(bed);
    p[3] = 0x01;
    p[4] = 0xAA;
    p[5] = static_cast<std::uint8_t>(size - 7);
    p[6] = type;
    p[size - 1] = 0x55;
}

}  // namespace

// A null owner is allowed: pool and document table stay null, and Doc then finds no bed.
TDocumentTransfer::TDocumentTransfer(IMonitorLinkOwner* owner, TMonitorLinkCommands& commands)
    : m_Owner(owner),
      m_Commands(commands),
      m_MemPool(owner ? owner->GetMemPool() : nullptr),
      m_BedDocuments(owner ? owner->GetBedDocuments() : nullptr) {}

// Returns null for an invalid bed or one without a document, which the callers test. The acquire
// load pairs with the release store in EnsureBedDocument, so a document found here is fully built.
TBedDocument* TDocumentTransfer::Doc(int bed) const {
    if (!m_BedDocuments || !TDataProcessorMachine::ValidBed(bed)) return nullptr;
    return (*m_BedDocuments)[bed].load(std::memory_order_acquire);
}

void TDocumentTransfer::Broadcast(const MemNode* message) {
    if (IClientBroadcast* clients = m_Owner ? m_Owner->GetClientSocketServer() : nullptr)
        clients->SendPacketToAllClient(message);
}

// Takes n up to 4; a fifth byte would shift past the 32 bits. Callers that need a signed number
// convert the result.
std::uint32_t TDocumentTransfer::ReadLittleEndian(const std::uint8_t* bytes, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return v;
}

// ---- the item walk ----

void TDocumentTransfer::ProcessTransDocData(const MemNode* message) {
    // Items start behind two message bytes. Each has bed, version, 0xAA, a length, that many
    // content bytes and the end mark 0x55, so it takes len + 5 bytes.
    if (!message || !message->buffer || message->use_size < 5) return;
    const std::uint8_t* b = message->buffer;
    const int m = message->use_size;
    int pos = 2;
    // Keeps the four head bytes inside the message: pos + 3 is at most the last index.
    while (pos < m - 3) {
        const int bed = b[pos];
        const int head = b[pos + 2];
        const int len = b[pos + 3];
        const std::string where = "bedNo=" + std::to_string(bed) + " head = " + std::to_string(head) +
                                  " len=" + std::to_string(len);
        // An item that would reach past the message is logged and ends the walk. At pos 2 with len
        // 21 the message must have at least 28 bytes.
        if (pos + len + 5 > m) {
            TransferLog(where);
            return;
        }
        if (head == 0xAA || b[pos + len + 4] == 0x55) {
            // The handlers get a copy that starts at the bed, so the item type is at offset 4 and
            // their offsets do not depend on where the item stood.
            const int size = len + kItemHead;  // without the end mark
            TMemNodeHandle item(m_MemPool, m_MemPool ? m_MemPool->GetMemNode(size) : nullptr);
            if (!item) return;
            std::memcpy(item->buffer, b + pos, size);
            item->use_size = size;
            // Items of other versions are stepped over whole, and the walk goes on behind them.
            if (b[pos + 1] == 1) ProcessTransDocDataV1(item.Get(), bed);
            pos += len + 5;
        } else {
            TransferLog(where + " offset=" + std::to_string(pos));
            // Moves on by a single byte to find the start of the next item.
            ++pos;
        }
    }
}

// An answer takes its request off the resend queue: type 2 answers request 1, and type 4 answers
// request 3.
void TDocumentTransfer::ProcessTransDocDataV1(const MemNode* item, int bed) {
    if (item->use_size < 5) return;
    TBedDocument* doc = Doc(bed);
    if (!doc) return;
    switch (item->buffer[4]) {
        case 2:
            ProcessTransDocInfo(item);
            m_Commands.EraseReSendMQ(bed, 1);
            // Marked after the information is handled, because SendDocPosToClient does nothing
            // once step 2 is done. The other way round, clients would never get the record
            // position.
            doc->MarkTransferDone(2);
            break;
        case 4:
            if (doc->TransferDone(4)) break;
            m_Commands.EraseReSendMQ(bed, 3);
            doc->MarkTransferDone(4);
            break;
        case 5:
            ProcessTransFileInfo(item, bed);
            break;
        case 7:
            ProcessTransFileHead(item, bed);
            break;
        case 8:
            ProcessTransBlockEnd(item, bed);
            break;
        case 10:
            ProcessDataTransContent(item, bed);
            break;
        default:
            break;
    }
}

// ---- document information and the record decision ----

void TDocumentTransfer::ProcessTransDocInfo(const MemNode* item) {
    const std::uint8_t* p = item->buffer;
    // The information is used only with a 0 in byte 11. The six-byte record key starts at byte 5
    // and the six-byte start time at byte 16, hence the 22 bytes asked for below.
    if (item->use_size < 12 || p[11] != 0) return;
    if (item->use_size < 22) return;  // no record start
    GetDocContentsCmdReq(p + 16, p + 5, p[0]);
}

// Decides whether the monitor's record is the one the bed already has, by comparing start times,
// then asks the monitor for the points. Without links or a document nothing is requested.
void TDocumentTransfer::GetDocContentsCmdReq(const std::uint8_t* recordStart, const std::uint8_t* recordKey,
                                             int bed) {
    IDocumentTransferLinks* links = m_Links.load();
    TBedDocument* doc = Doc(bed);
    if (!links || !doc) return;
    try {
        QDateTime happen;
        const bool hasRow = links->DocumentHappenTime(doc->GetDocId(), happen);
        // A copy of the range now being fetched; changes to it take effect through
        // UpdateReProcessFront.
        REPROCESS_LIST_INFO entry = m_Commands.GetReProcessFront(bed);
        TransferLog("docWritePos = " + std::to_string(entry.startPos) +
                    "m_BedDocuments[BedNo]->m_DocWritePos = " + std::to_string(doc->DocWritePos()) +
                    "m_BedDocuments[BedNo]->m_PointCount" + std::to_string(doc->PointCount()));
        // The year byte counts from 2000, so 23 5 17 8 30 0 is 2023-05-17 08:30:00.
        const QDateTime monitorTime(QDate(2000 + recordStart[0], recordStart[1], recordStart[2]),
                                    QTime(recordStart[3], recordStart[4], recordStart[5]));
        // Bytes that form no valid date end the method before any record is stopped or started.
        if (!monitorTime.isValid()) {
            KV_LOG_WARN("TDataProcessorMachine::GetDocContentsCmdReq",
                        "bed %d: record start is no date and time", bed);
            return;
        }
        const bool known = hasRow && happen.isValid();
        // The -1 is just a filler for an unknown start; the branch below tests known first, so it
        // is never taken for a small difference.
        const long long diff = known ? std::llabs(happen.secsTo(monitorTime)) : -1;
        // Expected length at 75 points a minute, so 600 seconds give 750. It is used in the log
        // line and nowhere else.
        const long long docLen = known ? happen.secsTo(QDateTime::currentDateTime()) * 75 / 60 : 0;
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        TransferLog("mineTime:" + (known ? happen.toString(format) : QStringLiteral("0")).toStdString() +
                    " theirTime:" + monitorTime.toString(format).toStdString() +
                    " DocLen:" + std::to_string(docLen) +
                    "m_BedDocuments[BedNo]->m_PointCount:" + std::to_string(doc->PointCount()));
        // start and count are the monitor's point indexes; the record's positions
        // lie the record's start index below them.
        int start = 0;
        int count = 0;
        if (!known || diff > kRecordSlackSeconds) {
            // The monitor's record is a new record of the bed: it begins where the monitor's numbering does.
            count = doc->ReqEndIndex();
            // The running record is closed before the new one is opened with the monitor's start
            // time.
            if (doc->IsRecording()) links->StopRecordForTransfer(bed);
            links->StartRecordForTransfer(bed, monitorTime);
            // With a start index of 0, positions in the new record equal the monitor's indexes.
            // The request therefore runs from 0 with ReqEndIndex as its count.
            doc->SetStartIndex(0);
            doc->AlignToIndex();
            SendDocPosToClient(bed, 0, count, 1, entry.first);
        } else {
            start = entry.startPos;
            count = entry.count;
            // Points from before the record's start have no place in it.
            const int first = doc->IndexOfPosition(0);
            // Cuts off the part before the record's start. With first at 100, a range from 80 with
            // 50 points becomes one from 100 with 30; with only 10 points the count would be -10
            // and is raised to 0 below.
            if (start < first) {
                count -= first - start;
                start = first;
            }
            count = std::max(count, 0);
            // The bed's current record records again from its own start.
            if (doc->ContinueRecord(DateTimeFromQDateTime(happen))) doc->SetBedStatus(2);
            // Clients are told the position within the record, while the request to the monitor
            // further down keeps the monitor's index.
            SendDocPosToClient(bed, doc->PositionOfIndex(start), count, 0, entry.first);
            doc->SetTransIdle(true);
        }
        // Written back so that a later request for the same range no longer tells clients it is
        // the first.
        entry.first = false;
        m_Commands.UpdateReProcessFront(bed, entry);

        // Behind the head come the start time at 7, the record key at 13, the first index at 19,
        // the count at 23 and the end mark at 27.
        std::uint8_t payload[28] = {};
        TransferRequestHead(payload, bed, 28, 3);
        std::memcpy(payload + 7, recordStart, 6);
        std::memcpy(payload + 13, recordKey, 6);
        PutLittleEndian(payload + 19, static_cast<std::uint32_t>(start));
        PutLittleEndian(payload + 23, static_cast<std::uint32_t>(count));
        // Sent as request 3, which stays on the resend queue until an item of type 4 arrives.
        m_Commands.SendCommandToMachine(bed, payload, 28, true, 3);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorMachine::GetDocContentsCmdReq", "bed %d: %s", bed, e.what());
    }
}

// Announces to clients where the fetched points will go, then moves the document's write position
// past that range and saves up to it. It does nothing once step 2 of the transfer is marked done.
void TDocumentTransfer::SendDocPosToClient(int bed, int start, int count, int newRecord, bool first) {
    TBedDocument* doc = Doc(bed);
    if (!doc || doc->TransferDone(2)) return;
    // The monitor's numbers stay inside the channels.
    start = std::clamp(start, 0, kDocMaxPoints);
    // Limits the count by what is left behind start, so start + count never exceeds kDocMaxPoints.
    count = std::clamp(count, 0, kDocMaxPoints - start);
    std::uint8_t msg[14] = {ProtocolByte(TClientClass::Relayed),
                            ProtocolByte(TRelayedSub::RecordPosition),
                            static_cast<std::uint8_t>(bed),
                            static_cast<std::uint8_t>(newRecord),
                            doc->DeviceType(),
                            static_cast<std::uint8_t>(first ? 1 : 0)};
    PutLittleEndian(msg + 6, static_cast<std::uint32_t>(start));
    PutLittleEndian(msg + 10, static_cast<std::uint32_t>(count));
    // The node points into this method's stack and belongs to no pool, so it must not be used
    // after the method returns.
    MemNode node{msg, sizeof msg, sizeof msg, 1, nullptr};
    Broadcast(&node);
    // Live points received since the gap stay where they are.
    if (start + count > doc->DocWritePos()) doc->SetDocWritePos(start + count);
    const int savePos = doc->DocSavePos();
    // Everything between the save and the write position is saved now: with 1000 and 1600 that is
    // 600 points, including those still to be fetched.
    const int pending = doc->DocWritePos() - savePos;
    if (pending > 0)
        if (IDocumentTransferLinks* links = m_Links.load()) links->SaveChunk(*doc, savePos, pending);
}

// ---- files and blocks ----

void TDocumentTransfer::ProcessTransFileInfo(const MemNode* item, int bed) {
    // Byte 25 tells the two cases apart: 1 announces a file, which is then requested, and other
    // values say that the range has no more files.
    TBedDocument* doc = Doc(bed);
    const std::uint8_t* p = item->buffer;
    const int n = item->use_size;
    if (!doc || n < 26) return;
    const std::string name = TransferFieldText(p + 5, 6);
    const std::string suffix = TransferFieldText(p + 11, 6);
    // The monitor numbers the file's points as its live points: the record's position lies below.
    const int index = static_cast<std::int32_t>(ReadLittleEndian(p + 17, 4));
    // With the record starting at index 100, a file offset of 500 is position 400. The 64-bit
    // difference cannot overflow on odd input, and the range test below can refuse it.
    const long long position = static_cast<long long>(index) - doc->IndexOfPosition(0);
    const int fileLength = static_cast<std::int32_t>(ReadLittleEndian(p + 21, 4));
    if (p[25] == 1) {
        if (index < 0 || position < 0 || position >= kDocMaxPoints) {
            KV_LOG_WARN("TDataProcessorMachine::ProcessTransFileInfo",
                        "bed %d: file offset %d (position %lld) refused", bed, index, position);
            return;
        }
        const int offset = static_cast<int>(position);
        // Has to come before SendTransFileReq, which reads offset and length back from the
        // document.
        doc->SetTransferFile(offset, fileLength);
        if (!doc->TransferDone(5)) {
            PARAM_INFO params;
            // Byte 28 counts pairs of code and value from byte 29 on. The loop also stops at the
            // item's end: with a count of 3 but 33 bytes, only the pairs at 29 and 31 are read.
            const int count = n > 28 ? p[28] : 0;
            for (int i = 0; i < count && 29 + 2 * i + 1 < n; ++i)
                params.emplace(p[29 + 2 * i], p[30 + 2 * i]);
            if (!doc->AddTransferFile(suffix, params))
                KV_LOG_WARN("TDocumentTransfer::ProcessTransFileInfo",
                            "bed %d: transfer file %s announced again: the first one's settings stay",
                            doc->BedNo(), suffix.c_str());
            for (const auto& [s, info] : doc->TransferFiles()) {
                TransferLog("it->first:" + s);
                for (const auto& [code, value] : info)
                    TransferLog("PARAM_INFO:infoIt->first:" + std::to_string(code) +
                                "infoIt->second:" + std::to_string(value));
            }
        }
        SendTransFileReq(name + suffix, bed, 1, 1);
    } else {
        // No more files: the range is done.
        doc->EndTransferFiles();
        // The last block's acknowledgement, kept as request 9, no longer has to be repeated.
        m_Commands.EraseReSendMQ(bed, 9);
        // Drops the finished range, so the next one in the list becomes the front.
        m_Commands.PopReProcessFront(bed);
    }
}

void TDocumentTransfer::SendTransFileReq(const std::string& fileName, int bed, std::uint8_t a,
                                         std::uint8_t b) {
    TBedDocument* doc = Doc(bed);
    if (!doc) return;
    std::uint8_t payload[30] = {};
    TransferRequestHead(payload, bed, 30, 6);
    // At most 12 bytes of the name fit its field; a shorter name leaves the rest zero, as the
    // payload starts cleared.
    std::memcpy(payload + 7, fileName.data(), std::min<size_t>(fileName.size(), 12));
    // The document keeps the offset as a record position, and the monitor counts in its own
    // indexes, so it is converted back here.
    PutLittleEndian(payload + 19, static_cast<std::uint32_t>(doc->IndexOfPosition(doc->CurOffset())));
    PutLittleEndian(payload + 23, static_cast<std::uint32_t>(doc->TransferFileLength()));
    payload[27] = a;
    payload[28] = b;
    m_Commands.SendCommandToMachine(bed, payload, 30, true, 6);
}

// Translates the file's suffix into the type number that ProcessDataTransContent tests. Unknown
// suffixes get 5, and the chunks of every type but 1 are dropped there.
void TDocumentTransfer::ProcessTransFileHead(const MemNode* item, int bed) {
    TBedDocument* doc = Doc(bed);
    if (!doc || item->use_size < 18 || item->buffer[17] != 1) return;
    const std::string suffix = TransferFieldText(item->buffer + 11, 6);
    int type = 5;
    if (suffix == ".fetal")
        type = 1;
    else if (suffix == ".adpcm")
        type = 2;
    else if (suffix == ".warn")
        type = 3;
    else if (suffix == ".tens")
        type = 4;
    doc->SetCurFileType(type);
    // A file head proves that the file request arrived, and that the monitor went on after the
    // last block's acknowledgement, so neither is sent again.
    m_Commands.EraseReSendMQ(bed, 6);
    m_Commands.EraseReSendMQ(bed, 9);
}

// Splits one chunk of mixed samples into separate channel arrays and leaves it with the document
// until the block end arrives. Which channels it holds is known only from the parameters of the
// ".fetal" announcement.
void TDocumentTransfer::ProcessDataTransContent(const MemNode* item, int bed) {
    TBedDocument* doc = Doc(bed);
    const std::uint8_t* p = item->buffer;
    const int n = item->use_size;
    if (!doc || n < 13) return;
    const int dataNo = static_cast<std::int32_t>(ReadLittleEndian(p + 5, 4));
    const int dataLen = static_cast<std::int32_t>(ReadLittleEndian(p + 9, 4));
    TransferLog("dataNo = " + std::to_string(dataNo) + " dataLen = " + std::to_string(dataLen));
    const int fileType = doc->CurFileType();
    if (fileType != kFetalFileType) {
        TransferLog("未知m_curFileType:" + std::to_string(fileType));
        return;
    }
    PARAM_INFO params;
    if (!doc->TransferParams(kFetalSuffix, params)) {
        TransferLog("TDataProcessorMachine::ProcessDataTransContent can't find FILE_SUFFIX_FATAL");
        return;
    }
    const auto fhr = params.find(1);
    // The value of code 1 tells how many of the first three channels are present, while codes 2, 3
    // and 4 count by being there at all. Code 1 with value 2 plus code 2 gives fhr1, fhr2 and
    // toco, so three channels.
    const bool present[6] = {fhr != params.end(),
                             fhr != params.end() && fhr->second >= 2,
                             fhr != params.end() && fhr->second >= 3,
                             params.count(2) != 0,
                             params.count(3) != 0,
                             params.count(4) != 0};
    const int channels = static_cast<int>(std::count(std::begin(present), std::end(present), true));
    // The samples must fit behind the 13 head bytes: 75 samples of 3 channels need 225 bytes, so
    // an item of at least 238. The product is taken in 64 bits, as the length comes from the
    // monitor and could overflow an int.
    if (dataLen <= 0 || static_cast<long long>(dataLen) * channels > n - 13) {
        KV_LOG_WARN("TDataProcessorMachine::ProcessDataTransContent",
                    "bed %d: chunk %d of %d samples x %d channels does not fit its %d bytes; dropped", bed,
                    dataNo, dataLen, channels, n - 13);
        return;
    }
    DATA_FATAL_INFO chunk;
    chunk.dataLen = dataLen;
    std::vector<std::uint8_t>* arrays[6] = {&chunk.fhr1, &chunk.fhr2, &chunk.fhr3,
                                            &chunk.toco, &chunk.td,   &chunk.afm};
    for (int c = 0; c < 6; ++c)
        if (present[c]) arrays[c]->resize(dataLen);
    const std::uint8_t* s = p + 13;
    // The samples are interleaved: one byte for each present channel in the order of the arrays,
    // then the next sample. Skipping an absent channel must not advance the input.
    for (int i = 0; i < dataLen; ++i)
        for (int c = 0; c < 6; ++c) {
            if (!present[c]) continue;
            std::uint8_t v = *s++;
            if (c == 4) v = v > 0 ? 0x90 : 0;  // the movement mark of the channels
            (*arrays[c])[i] = v;
        }
    // The chunk is moved into the document and may not be used after this.
    doc->PutTransferChunk(dataNo, std::move(chunk));
}

// Compares the gathered chunks with the count the monitor states and answers with status 0 when
// the block is stored or 2 when the count differs. Blocks must follow one another: a number that
// is neither the current block nor the next gets no answer.
void TDocumentTransfer::ProcessTransBlockEnd(const MemNode* item, int bed) {
    TBedDocument* doc = Doc(bed);
    const std::uint8_t* p = item->buffer;
    if (!doc || item->use_size < 29) return;
    const int blockNo = static_cast<std::int32_t>(ReadLittleEndian(p + 17, 4));
    const int dataCount = static_cast<std::int32_t>(ReadLittleEndian(p + 25, 4));
    const auto chunks = doc->TransferChunks();
    for (const auto& [no, len] : chunks)
        TransferLog("it->dataNo = " + std::to_string(no) + ",it->dataLen=" + std::to_string(len));
    const int curBlock = doc->CurBlockNo();
    TransferLog("m_curBlockNo=" + std::to_string(curBlock) + " curBlockNo=" + std::to_string(blockNo) +
                " size=" + std::to_string(chunks.size()) + " dataCount=" + std::to_string(dataCount));
    try {
        if (blockNo == curBlock + 1) {
            if (static_cast<int>(chunks.size()) == dataCount) {
                // Saving comes before sending because SendTransBlockToClient moves the current
                // offset that SaveTransBlock reads. The acknowledgement and the new block number
                // come last, so an exception while saving leaves the block unacknowledged and
                // still the next one expected.
                SaveTransBlock(bed);
                SendTransBlockToClient(bed);
                SendTransBlockAck(p + 5, bed, blockNo, 0);
                doc->SetCurBlockNo(blockNo);
            } else {
                // The block number stays as it is, so the same block is accepted when it comes
                // again.
                SendTransBlockAck(p + 5, bed, blockNo, 2);
            }
        } else if (blockNo == curBlock) {
            SendTransBlockAck(p + 5, bed, blockNo, 0);  // stored already
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorMachine::ProcessTransBlockEnd", "bed %d block %d: %s", bed, blockNo,
                     e.what());
    }
    // Done in every case, even after an exception: chunks left over would be counted with those of
    // the next or repeated block.
    doc->ClearTransferChunks();
}

// Copies 12 bytes from fileName, so the caller must have checked that they are there;
// ProcessTransBlockEnd does so with its 29-byte minimum. The block number goes to byte 19 and the
// status to byte 23.
void TDocumentTransfer::SendTransBlockAck(const std::uint8_t* fileName, int bed, int blockNo,
                                          std::uint8_t status) {
    std::uint8_t payload[25] = {};
    TransferRequestHead(payload, bed, 25, 9);
    std::memcpy(payload + 7, fileName, 12);
    PutLittleEndian(payload + 19, static_cast<std::uint32_t>(blockNo));
    payload[23] = status;
    m_Commands.SendCommandToMachine(bed, payload, 25, true, 9);
}

void TDocumentTransfer::SaveTransBlock(int bed) {
    TBedDocument* doc = Doc(bed);
    IDocumentTransferLinks* links = m_Links.load();
    if (!doc) return;
    // Merges the gathered chunks first; the offset, length and save position used below are read
    // after that.
    const int saveLen = doc->SaveDataToBedDocument();
    const int offset = doc->CurOffset();
    const int sent = doc->SendToClientLen();
    const int savePos = doc->DocSavePos();
    TransferLog("m_DocSavePos = " + std::to_string(savePos) + "saveLen = " + std::to_string(saveLen) +
                "m_BedDocuments[BedNo]->m_curOffset = " + std::to_string(offset) +
                "m_BedDocuments[BedNo]->m_sendToClientLen = " + std::to_string(sent));
    if (!links) return;
    // A save position beyond the offset means that points at this place were saved before, so they
    // are rewritten. The front range shrinks by what arrived: from 100 with 600 points, a block of
    // 150 leaves 250 with 450.
    if (savePos > offset) {
        links->RewriteTransferred(*doc, sent);
        REPROCESS_LIST_INFO entry = m_Commands.GetReProcessFront(bed);
        entry.startPos += sent;
        entry.count -= sent;
        m_Commands.UpdateReProcessFront(bed, entry);
    } else if (saveLen > 0) {
        // Otherwise the points are new and are appended from the save position on.
        links->SaveChunk(*doc, savePos, saveLen);
    }
}

// Sends clients the block just stored, one run of samples per channel, and moves the current
// offset behind it.
void TDocumentTransfer::SendTransBlockToClient(int bed) {
    TBedDocument* doc = Doc(bed);
    if (!doc || !m_MemPool) return;
    PARAM_INFO params;
    doc->TransferParams(kFetalSuffix, params);
    auto value = [&](std::uint8_t code) {
        auto it = params.find(code);
        return it == params.end() ? 0 : static_cast<int>(it->second);
    };
    // With no channel announced nothing is sent, and the current offset stays where it is.
    if (value(1) + value(2) + value(3) + value(4) == 0) return;
    struct TBlock {
        std::uint8_t tag;
        int channel;
    };
    std::vector<TBlock> blocks;
    for (int i = 0; i < 3; ++i)
        if (value(1) >= i + 1) blocks.push_back({static_cast<std::uint8_t>(kTagFhr1 + i), kChannelFhr1 + i});
    if (value(2) >= 1) blocks.push_back({kTagToco, kChannelToco});
    if (value(3) >= 1) blocks.push_back({kTagMarks, kChannelMarks});
    const int offset = doc->CurOffset();
    // Cuts the block at the end of the channels, and to 0 if the offset already lies beyond it.
    const int len = std::clamp(doc->SendToClientLen(), 0, std::max(0, kDocMaxPoints - offset));
    // Twelve head bytes, a tag and len samples per channel, and two closing zeros: three channels
    // of 150 points take 14 + 3 * 151 = 467 bytes.
    const int size = 14 + static_cast<int>(blocks.size()) * (1 + len);
    TMemNodeHandle msg(m_MemPool, m_MemPool->GetMemNode(size));
    if (!msg) return;
    std::uint8_t* m = msg->buffer;
    m[0] = ProtocolByte(TClientClass::Relayed);
    m[1] = ProtocolByte(TRelayedSub::HistoryBlock);
    m[2] = static_cast<std::uint8_t>(bed);
    m[3] = static_cast<std::uint8_t>(blocks.size());
    PutLittleEndian(m + 4, static_cast<std::uint32_t>(offset));
    PutLittleEndian(m + 8, static_cast<std::uint32_t>(len));
    int at = 12;
    for (const TBlock& b : blocks) {
        m[at++] = b.tag;
        // Reads from the document's channels instead of the chunks, so clients get what was
        // stored.
        if (len > 0 && offset >= 0) doc->Channels().ReadStored(b.channel, offset, len, m + at);
        at += len;
    }
    m[at++] = 0;
    m[at++] = 0;
    msg->use_size = at;
    Broadcast(msg.Get());
    // The next block of the file continues here. An early return above leaves the offset unmoved.
    doc->AdvanceCurOffset(len);
}
