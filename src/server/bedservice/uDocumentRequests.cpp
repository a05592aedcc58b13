/*
 * Answers clients' requests about a bed's documents (gets of one table, saves of a change set, new
 * ids) and passes saved patient and document rows on to the connected clients and the bed's unit.
 * Requests come in through the handlers that Register puts in the command table; a handler finds
 * the bed document, works on its datasets under the document's lock and hands a short header plus
 * the packed dataset to SendStream. Byte 3 of a request or reply holds the bed and byte 4 the
 * table id. A get finishes in a second, deferred step, while a save replies first and broadcasts
 * afterwards. Nothing goes out until a client server is set.
 */
#include "uDocumentRequests.h"

#include <array>
#include <cstring>
#include <exception>
#include <memory>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientRequestPool.h"
#include "uCritSec.h"
#include "uDbDataSet.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"

namespace {

// How long a document table's reply waits: the client expects it a little later.
constexpr int kDocumentReplyDelayMs = 100;

// A document get: the bed document's dataset of a table id and, for the
// tables reloaded before the reply, the select of its rows by the key.
struct TDocGetTable {
    // Matched against byte 4 of the request and sent back at the same place in the reply.
    std::uint8_t TableId;
    // A pointer to the getter, not to a dataset, so one static table serves every bed; the getter
    // is called on the bed's own document and may return null.
    TClientDataSet* (TBedDocument::*DataSet)() const;
    const char* Reload;  // null: sent as held in memory
};

// The reload for id 10 is keyed by the patient id, the other reloads by the document id.
// DoDocumentGet picks its default key by the same split, so a new row keyed by anything but the
// document id needs a change there too.
const TDocGetTable kDocGetTables[] = {
    {10, &TBedDocument::CdsPatient, "SELECT * FROM patient WHERE p_id = ?"},
    {11, &TBedDocument::CdsDocument, "SELECT * FROM document WHERE doc_id = ?"},
    {14, &TBedDocument::CdsDocumentWarn, nullptr},
    {15, &TBedDocument::CdsDocumentBPList, nullptr},
    {17, &TBedDocument::CdsDocumentEvent, nullptr},
    {18, &TBedDocument::CdsDocumentAnalyseEvent, nullptr},
    {19, &TBedDocument::CdsDocumentBaseAnalyse, nullptr},
    {27, &TBedDocument::CdsGraphPartogram, "SELECT * FROM graph_partogram WHERE doc_id = ?"},
    {28, &TBedDocument::CdsGraphPartogramTime,
     "SELECT * FROM graph_partogram_time WHERE doc_id = ? ORDER BY item_id"},
    {29, &TBedDocument::CdsGraphPartogramPoint,
     "SELECT * FROM graph_partogram_point WHERE doc_id = ? ORDER BY order_id"},
    {38, &TBedDocument::CdsDispatch, "SELECT * FROM dispatch WHERE doc_id = ?"},
};

// Null for an id outside the table; the get is then dropped without a reply.
const TDocGetTable* DocGetTableOf(std::uint8_t tableId) {
    for (const TDocGetTable& t : kDocGetTables)
        if (t.TableId == tableId) return &t;
    return nullptr;
}

// Reads four bytes, lowest first, whatever the host's byte order: 39 30 00 00 (hex) gives 12345
// and FF FF FF FF gives -1. Widening to unsigned before the shifts keeps a high top byte from
// overflowing a signed int. The caller makes sure that four bytes are there.
std::int32_t DocRequestInt32(const unsigned char* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// Accepts null because the document's getters may return it. An open set without rows still counts
// as open.
bool DocDataSetOpen(const TClientDataSet* ds) {
    return ds && ds->Active();
}

// The text of a field of the dataset's current row; empty when there is none.
QString DocCurrentText(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

}  // namespace

TDocumentRequests::TDocumentRequests(TServerDataModule* module, TBedLookup beds)
    : m_Module(module), m_Beds(std::move(beds)) {}

// The bed number comes straight from a message byte, so 0 and 202 to 255 can arrive and are turned
// away here before the lookup sees them. The result may still be null for a number in range, and
// callers have to check it.
TBedDocument* TDocumentRequests::Bed(int bed) const {
    if (bed < 1 || bed > 201 || !m_Beds) return nullptr;
    return m_Beds(bed);
}

// The handlers keep a plain pointer to this object, so it has to outlive their use by the command
// table.
void TDocumentRequests::Register() {
    TClientCommandTable& t = m_Module->Commands();
    using C = TClientCommand;
    t.Register(C::Document, TDocumentSub::Get, [this](CellClient* c, MemNode* m) { DoDocumentGet(c, m); });
    t.Register(C::Document, TDocumentSub::Save, [this](CellClient* c, MemNode* m) { DoDocumentSave(c, m); });
    t.Register(C::Document, TDocumentSub::NewId,
               [this](CellClient* c, MemNode* m) { DoDocumentNewID(c, m); });
    t.Register(C::MonitorData, TMonitorDataSub::Get,
               [this](CellClient* c, MemNode* m) { DoMonitorDataGet(c, m); });
    t.Register(C::MonitorData, TMonitorDataSub::Save,
               [this](CellClient* c, MemNode* m) { DoMonitorDataSave(c, m); });
}

// Joins header and stream in one pool buffer, so the receiver gets them as a single packet. With
// toAll set the client argument is not used, which is why broadcasts pass null. Returns false,
// after logging, when no buffer is free or no server is set; true means handed to the server, not
// received by a client.
bool TDocumentRequests::SendStream(CellClient* client, const unsigned char* header, int headerLength,
                                   const void* stream, int streamLength, bool toAll) {
    TMemNodeHandle node = TakeMemNode(m_Module->MemPool(), headerLength + streamLength);
    if (!node || !m_Server) {
        KV_LOG_WARN("TDocumentRequests::SendStream", "reply %d/%d of %d bytes not sent: %s", header[0],
                    headerLength > 1 ? header[1] : 0, headerLength + streamLength,
                    m_Server ? "no buffer free" : "no client server");
        return false;
    }
    std::memcpy(node->buffer, header, static_cast<size_t>(headerLength));
    // The save and new id replies pass a null stream with length 0, and memcpy must not be given a
    // null pointer even for zero bytes.
    if (streamLength > 0) std::memcpy(node->buffer + headerLength, stream, static_cast<size_t>(streamLength));
    if (toAll)
        m_Server->SendPacketToAllClient(node.Get());
    else
        m_Server->SendPacketToClient(client, node.Get());
    return true;
}

// Handles a get in two steps: the request is checked and decoded at once, the dataset is read and
// sent in the deferred step. A message that is too short, an unknown bed or an unknown table ends
// it without a reply.
void TDocumentRequests::DoDocumentGet(CellClient* client, MemNode* m) {
    // Five header bytes plus the four bytes of the key.
    if (m->use_size < 9) return;
    const int bed = m->buffer[3];
    TBedDocument* doc = Bed(bed);
    if (!doc) return;
    const std::uint8_t tableId = m->buffer[4];
    const TDocGetTable* table = DocGetTableOf(tableId);
    if (!table) return;
    const std::int32_t key = DocRequestInt32(m->buffer + 5);
    std::string keyText = std::to_string(key);
    // Key 0 asks for what the bed holds now: its patient id for table 10, its document id for the
    // others. The id is fixed here, when the request arrives, and not when the deferred step runs.
    // Any other key is used as it is, so key 12345 selects with "12345".
    if (key == 0) keyText = (tableId == 10 ? doc->GetPId() : doc->GetDocId()).toStdString();

    const std::array<unsigned char, 5> header = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3],
                                                 tableId};
    // The client expects the reply a little later. No thread waits for it:
    // the connection's next request waits behind the rest of this one.
    auto rest = [this, client, bed, tableId, table, key, keyText, header] {
        // Looked up again rather than captured, because the step may run later; the outer pointer
        // is not relied on across the delay.
        TBedDocument* doc = Bed(bed);
        if (!doc) return;
        TMemoryStream stream;
        try {
            KV_AUTOLOCK(doc->DataLock());
            TClientDataSet* ds = (doc->*(table->DataSet))();
            if (!ds) return;
            // The reload's result is not checked here; the test for an open set further down
            // decides whether there is something to send.
            if (table->Reload) (void)m_Module->CreateCdsBySql(table->Reload, {keyText}, *ds);
            // Has to follow the reload, since it reads p_id from the document row just fetched. A
            // patient packet it sends goes out ahead of the document reply, which is sent at the
            // end of this step.
            if (tableId == 11 && key == 0) DoDocumentPatientGet(client, bed);
            if (!DocDataSetOpen(ds)) return;
            // A set that cannot be packed is logged there and goes out empty.
            (void)m_Module->CreateCdsCompressStreamByCds(*ds, stream);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TServerDataModule::DoDocumentGet", "%s", e.what());
            return;
        }
        (void)SendStream(client, header.data(), 5, stream.Memory(), static_cast<int>(stream.Size()),
                         false);  // a reply not sent is logged there
    };
    // When the rest cannot be deferred it runs at once on this thread, so the client still gets
    // its reply, only without the delay.
    if (!TClientRequestPool::DeferCurrent(kDocumentReplyDelayMs, rest)) rest();
}

// Replaces the bed's patient id 1000 by the one in the document row and sends that patient to the
// client unasked. With 1000 held and p_id 5321 in the row, the bed takes 5321, the patient row is
// selected by it and the packet starts 2, 3, 1, bed, 10.
void TDocumentRequests::DoDocumentPatientGet(CellClient* client, int bed) {
    TBedDocument* doc = Bed(bed);
    if (!doc) return;
    TMemoryStream stream;
    {
        KV_AUTOLOCK(doc->DataLock());
        const QString pid = DocCurrentText(doc->CdsDocument(), "p_id");
        // Both tests are needed: a row that itself says 1000 brings nothing new, and a bed that
        // already has another id must keep it.
        if (pid == QStringLiteral("1000") || doc->GetPId() != QStringLiteral("1000")) return;
        doc->SetPId(pid);
        if (!doc->CdsPatient()) return;
        (void)m_Module->CreateCdsBySql("SELECT * FROM patient WHERE p_id = ?", {pid.toStdString()},
                                       *doc->CdsPatient());
        if (!DocDataSetOpen(doc->CdsPatient())) return;
        // A set that cannot be packed is logged there and goes out empty.
        (void)m_Module->CreateCdsCompressStreamByCds(*doc->CdsPatient(), stream);
    }
    // There is no request for this packet whose bytes could be echoed, so the header is built here
    // in the layout of a get reply for table 10.
    const unsigned char header[5] = {2, 3, 1, static_cast<unsigned char>(bed), 10};
    (void)SendStream(client, header, 5, stream.Memory(), static_cast<int>(stream.Size()),
                     false);  // a reply not sent is logged there
}

// Stores a client's change set, refreshes the bed's datasets from the database, then sends the
// result, and only after that the broadcast. Once the bed is found a reply goes out even if an
// exception cuts the work short.
void TDocumentRequests::DoDocumentSave(CellClient* client, MemNode* m) {
    if (m->use_size < 5) return;
    const int bed = m->buffer[3];
    TBedDocument* doc = Bed(bed);
    if (!doc) return;
    const std::uint8_t tableId = m->buffer[4];
    unsigned char result = 0;
    std::unique_ptr<TClientDataSet> eventChangeSet;
    try {
        {
            // Taken before the save because case 10 below writes the start time into the patient
            // row. A missing, null or empty happen_time leaves the current start time alone.
            KV_AUTOLOCK(doc->DataLock());
            if (DocDataSetOpen(doc->CdsDocument()) && !doc->CdsDocument()->IsEmpty()) {
                TField* f = doc->CdsDocument()->FindField(QStringLiteral("happen_time"));
                if (f && !f->IsNull() && !f->AsString().isEmpty()) doc->SetStartTime(f->AsDateTime());
            }
        }
        TMemoryStream stream;
        if (m_Module->ReadCompressedStream(stream, m->buffer + 5, m->use_size - 5) &&
            m_Module->UpdateClientTableData(client, tableId, stream)) {
            // Set as soon as the update has succeeded: an exception in the refresh below is
            // logged, but the client is still told 1, as its data is stored.
            result = 1;
            KV_AUTOLOCK(doc->DataLock());
            const std::string docId = doc->GetDocId().toStdString();
            switch (tableId) {
                case 10: {
                    // The id is settled first, because both the UPDATE and the SELECT below are
                    // keyed by it.
                    if (doc->GetPId() == QStringLiteral("1000")) {
                        const QString pid = DocCurrentText(doc->CdsDocument(), "p_id");
                        if (!pid.isEmpty()) doc->SetPId(pid);
                    }
                    const std::string pid = doc->GetPId().toStdString();
                    if (TDbStatus st = m_Module->DataBasePool().ExecSQL(
                            "UPDATE patient SET last_time = ?, create_time = ? WHERE p_id = ?",
                            {DbValueFromDateTime(doc->StartTime()), DbValueFromDateTime(NowDateTime()), pid});
                        !st)
                        KV_LOG_ERROR("TServerDataModule::DoDocumentSave", "patient times not written: %s",
                                     st.Describe().c_str());
                    if (doc->CdsPatient())
                        (void)m_Module->CreateCdsBySql("SELECT * FROM patient WHERE p_id = ?", {pid},
                                                       *doc->CdsPatient());
                    break;
                }
                case 11:
                    if (doc->CdsDocument())
                        (void)m_Module->CreateCdsBySql("SELECT * FROM document WHERE doc_id = ?", {docId},
                                                       *doc->CdsDocument());
                    if (doc->GetPId() == QStringLiteral("0")) {
                        // Read after the reload above, so it is the p_id just stored, not the one
                        // held before the save.
                        const QString pid = DocCurrentText(doc->CdsDocument(), "p_id");
                        if (!pid.isEmpty()) doc->SetPId(pid);
                    }
                    break;
                case 17:
                    // Events held in memory are saved before the table is read again, because the
                    // SELECT refills the same dataset.
                    if (TClientDataSet* ev = doc->CdsDocumentEvent()) {
                        if (!m_Module->SaveClientDataSet(static_cast<std::uint8_t>(ev->Tag()), *ev,
                                                         doc->DataLock()))
                            KV_LOG_WARN("TDocumentRequests::DoDocumentSave",
                                        "bed %d: events not saved before they are read again", bed);
                        (void)m_Module->CreateCdsBySql(
                            "SELECT * FROM document_event WHERE doc_id = ? ORDER BY doc_pos DESC", {docId},
                            *ev);
                    }
                    if (m_EventToUnit) {
                        // Sent after the document's lock is let go.
                        eventChangeSet = std::make_unique<TClientDataSet>();
                        eventChangeSet->LoadFromStream(stream);
                    }
                    break;
                case 19:
                    if (doc->CdsDocumentBaseAnalyse())
                        (void)m_Module->CreateCdsBySql("SELECT * FROM document_base_analyse WHERE doc_id = ?",
                                                       {docId}, *doc->CdsDocumentBaseAnalyse());
                    break;
                default:
                    break;
            }
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoDocumentSave", "%s", e.what());
    }
    // Has its own try block so that a failure in the sender cannot keep the reply below from going
    // out.
    if (eventChangeSet) {
        try {
            m_EventToUnit(bed, *eventChangeSet);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TServerDataModule::DoDocumentSave", "%s", e.what());
        }
    }
    const unsigned char reply[6] = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3], tableId, result};
    (void)SendStream(client, reply, 6, nullptr, 0, false);  // a reply not sent is logged there
    // Comes after the reply, so the saving client's result is handed over before the broadcast,
    // which reaches that client as well.
    if (result == 1) DoAfterDocumentSave(bed, tableId, true);
}

// Broadcasts the bed's patient (10) or document (11) set as it stands in memory, so the caller
// must have refreshed it; other table ids are ignored. With toUnit false the two unit senders are
// left out.
void TDocumentRequests::DoAfterDocumentSave(int bed, int tableId, bool toUnit) {
    TBedDocument* doc = Bed(bed);
    if (!doc || (tableId != 10 && tableId != 11)) return;
    TMemoryStream stream;
    unsigned char bedNo;
    {
        KV_AUTOLOCK(doc->DataLock());
        TClientDataSet* ds = tableId == 10 ? doc->CdsPatient() : doc->CdsDocument();
        if (!ds) return;
        // A set that cannot be packed is logged there and goes out empty.
        (void)m_Module->CreateCdsCompressStreamByCds(*ds, stream);
        // Copied under the lock, like the packed stream, so that the sends below need nothing more
        // from the document.
        bedNo = doc->BedNo();
    }
    const unsigned char header[5] = {2, 3, 1, bedNo, static_cast<unsigned char>(tableId)};
    (void)SendStream(nullptr, header, 5, stream.Memory(), static_cast<int>(stream.Size()),
                     true);  // a reply not sent is logged there
    if (!toUnit) return;
    // Either sender may be unset. Both run after the lock's scope has closed, since the lock is
    // not to be held across a send.
    if (m_InfoToMachine) m_InfoToMachine(bed);
    if (m_InfoTo615Q) m_InfoTo615Q(bed);
}

void TDocumentRequests::DoDocumentNewID(CellClient* client, MemNode* m) {
    if (m->use_size < 5) return;
    const std::uint8_t tableId = m->buffer[4];
    // The counter moves before the bed is looked at, as the clients expect.
    const std::int64_t id = m_Module->GetTableMaxID(tableId);
    const int bed = m->buffer[3];
    TBedDocument* doc = Bed(bed);
    // No reply is sent in either case; an id already drawn for an unknown bed stays unused.
    if (id <= 0 || !doc) return;
    const QString idText = QString::number(id);
    if (tableId == 11) doc->SetDocId(idText);
    if (tableId == 10) doc->SetPId(idText);
    unsigned char reply[9] = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3], tableId};
    // The reply carries the low 32 bits, lowest byte first: id 70000 goes out as 70 11 01 00
    // (hex).
    const auto v = static_cast<std::uint32_t>(id);
    for (int i = 0; i < 4; ++i) reply[5 + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    (void)SendStream(client, reply, 9, nullptr, 0, false);  // a reply not sent is logged there
    // Only a new document id on a bed that is not recording goes on to store the held datasets.
    // The reply has been handed over by then, so the client does not wait for these saves.
    if (tableId != 11 || doc->IsRecording()) return;
    KV_AUTOLOCK(doc->DataLock());
    // One failed table does not stop the loop; the remaining sets are still tried.
    for (TClientDataSet* ds : doc->DataSets())
        if (ds && !m_Module->SaveClientDataSet(static_cast<std::uint8_t>(ds->Tag()), *ds, doc->DataLock()))
            KV_LOG_WARN("TDocumentRequests::DoDocumentNewID",
                        "bed %d: table %d not saved; its changes stay for the next save", bed, ds->Tag());
}

// Pushes one dataset to the connected clients in the layout of a get reply, with the dataset's Tag
// as table id. The dataset should belong to this bed's document, because that document's lock is
// the one taken while it is packed.
void TDocumentRequests::SendCdsToAllClient(int bed, TClientDataSet* dataSet) {
    TBedDocument* doc = Bed(bed);
    if (!doc || !dataSet) return;
    TMemoryStream stream;
    unsigned char tag;
    {
        KV_AUTOLOCK(doc->DataLock());
        // Checked inside the lock, as another thread may close or refill the set up to that
        // moment.
        if (!DocDataSetOpen(dataSet)) return;
        // A set that cannot be packed is logged there and goes out empty.
        (void)m_Module->CreateCdsCompressStreamByCds(*dataSet, stream);
        tag = static_cast<unsigned char>(dataSet->Tag());
    }
    const unsigned char header[5] = {2, 3, 1, static_cast<unsigned char>(bed), tag};
    (void)SendStream(nullptr, header, 5, stream.Memory(), static_cast<int>(stream.Size()),
                     true);  // a reply not sent is logged there
}
