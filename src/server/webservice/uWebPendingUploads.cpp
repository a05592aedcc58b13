// Report requests for the cloud records that wait for their report, and the
// free-bed list of a change of bed.
#include <cstring>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"
#include "uWebExchange.h"

namespace {

// The head is two command bytes and four 32-bit block lengths, 2 + 4 * 4 = 18, so the first block
// starts at offset 18.
constexpr int kUploadHeadBytes = 18;
constexpr std::int64_t kBigRequestBytes = 1024 * 1024;

// Writes the lowest byte first whatever the host's byte order, so 258 becomes 02 01 00 00. Going
// byte by byte also spares the target any alignment: the lengths sit at offsets 2, 6, 10 and 14.
void WebPutU32(unsigned char* at, std::uint32_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

// Builds one request per queued record from four compressed query results and offers it to the
// link. Rows are only read here; ReportUpload deletes a record's row once its report has been
// accepted. A query that fails or a pool without a node ends the whole pass, leaving the remaining
// rows for a later one.
void TWebExchange::SendDocumentsToUpload() {
    static const char* const kTag = "TDataProcessorClient::SendDocumentsToUpload";
    IWebClientLink* link = m_Link.load();
    if (!m_Options.ClientCount || m_Options.ClientCount() <= 0 || !link || !m_Options.DataModule) return;
    TServerDataModule& dm = *m_Options.DataModule;
    TClientDataSet queue;
    if (!dm.CreateCdsBySql("SELECT * FROM document_not_uploaded", {}, queue)) return;
    for (queue.First(); !queue.Eof(); queue.Next()) {
        const std::string docId = queue.FieldByName("doc_id")->AsString().toStdString();
        const std::string pId = queue.FieldByName("p_id")->AsString().toStdString();
        TMemoryStream blocks[4];
        if (!dm.CreateCompressStreamBySql("SELECT * FROM document_data WHERE doc_id = ?", {docId},
                                          blocks[0]) ||
            !dm.CreateCompressStreamBySql("SELECT * FROM patient WHERE p_id = ?", {pId}, blocks[1]) ||
            !dm.CreateCompressStreamBySql("SELECT * FROM document WHERE doc_id = ?", {docId}, blocks[2]) ||
            !dm.CreateCompressStreamBySql("SELECT * FROM document_analyse_event WHERE doc_id = ?", {docId},
                                          blocks[3]))
            return;
        // Summed in 64 bits, so large blocks cannot wrap before the checks below.
        std::int64_t total = kUploadHeadBytes;
        for (const TMemoryStream& b : blocks) total += b.Size();
        if (total >= kBigRequestBytes) {
            // The client link refuses it; said loudly once a run, since it repeats every 10 s.
            if (!m_BigRecordWarned.exchange(true))
                KV_LOG_WARN(kTag, "report request of record %s has %lld bytes", docId.c_str(),
                            static_cast<long long>(total));
            else
                KV_LOG_DEBUG(kTag, "report request of record %s has %lld bytes", docId.c_str(),
                             static_cast<long long>(total));
        }
        // Node sizes and offsets are int, so a longer request is skipped and the loop goes on with
        // the next record. Past this line the narrowing casts below lose nothing.
        if (total > 0x7FFFFFFF) continue;
        TMemNodeHandle node = TakeMemNode(m_Options.Pool, static_cast<int>(total));
        if (!node.Get()) return;
        unsigned char* out = node.Get()->buffer;
        out[0] = ProtocolByte(TClientClass::Relayed);
        out[1] = ProtocolByte(TRelayedSub::ReportRequest);
        int at = kUploadHeadBytes;
        for (int b = 0; b < 4; ++b) {
            const auto n = static_cast<std::uint32_t>(blocks[b].Size());
            // Lengths stand in block order: data, patient, document, events. A reader finds block
            // 2 at 18 plus the lengths of blocks 0 and 1.
            WebPutU32(out + 2 + 4 * b, n);
            if (n) std::memcpy(out + at, blocks[b].Memory(), n);
            at += static_cast<int>(n);
        }
        node.Get()->use_size = at;
        // With no station logged in the record stays queued, and the next pass offers it again.
        (void)link->SendToFirstLoggedInClient(node.Get());
    }
}

// Answers with the request's first five bytes and then one byte a bed, which is why shorter
// requests are dropped.
void TWebExchange::DoFreeBedList(CellClient* client, MemNode* m) {
    IWebClientLink* link = m_Link.load();
    if (!m || m->use_size < 5 || !link || !m_Options.Pool) return;
    constexpr int kAnswerBytes = 5 + kLastBed;
    TMemNodeHandle node = TakeMemNode(m_Options.Pool, kAnswerBytes);
    if (!node.Get()) return;
    unsigned char* out = node.Get()->buffer;
    std::memcpy(out, m->buffer, 5);
    const int asking = m->buffer[3];
    for (int bed = 1; bed <= kLastBed; ++bed) {
        TBedDocument* doc = m_Options.Beds ? m_Options.Beds(bed) : nullptr;
        // Bed 1 lands at offset 5 and kLastBed at the last byte. 1 means free: the bed has a
        // document, is on line, does not record and is not the asking bed. Without a bed lookup
        // each byte is 0.
        out[4 + bed] = doc && !doc->IsRecording() && doc->OnLine() && bed != asking ? 1 : 0;
    }
    node.Get()->use_size = kAnswerBytes;
    link->SendToClient(client, node.Get());
}
