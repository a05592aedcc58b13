// What only the client does with a bed document: its dataset requests, the
// history block of a running record, the dataset, save and new-id replies,
// the automatic stop, and the copy a monitoring window keeps of a stopped
// record. All on the client's main thread.
#include <QVariant>
#include <chrono>
#include <cmath>
#include <exception>

#include "uBedDocument.h"
#include "uBedDocumentInternal.h"
#include "uBedDocumentOwner.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uCritSec.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"

namespace {

// Four bytes, low byte first, so 2C 01 00 00 gives 300 and FF FF FF FF gives -1. The parts are
// joined as unsigned because the top byte may reach the sign bit. No length is passed, so the
// caller has to know that four bytes are there.
std::int32_t BedDocClientInt32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// A packed stream (size prefix, zlib) unpacked into a memory stream.
void BedDocClientUnpack(const std::uint8_t* data, int length, TMemoryStream& stream) {
    stream.Clear();
    if (length > 0) stream.Write(data, length);
    // Writing leaves the position behind the data, so it goes back to the start before unpacking.
    stream.SetPosition(0);
    DecompressStream(&stream);
}

}  // namespace

// Cuts toward zero, but a fraction above 0.99 counts as a value that fell just short of the next
// whole number: 2.995 gives 3, 2.98 gives 2. For negative x the difference is never positive, so
// -2.995 gives -2. x must fit an int.
int TBedDocument::SafeTrunc(double x) {
    const int a = static_cast<int>(x);
    return x - a > 0.99 ? a + 1 : a;
}

// Builds a nine-byte request: a fixed head of three bytes, the bed, the kind and the key. Gives
// null without a pool or a free node. The document keeps no pointer to the node, so it is the
// caller's from here on.
MemNode* TBedDocument::MakeDocumentRequest(std::uint8_t kind, std::int32_t key) {
    MemNode* node = m_MemPool ? m_MemPool->GetMemNode(9) : nullptr;
    if (!node) return nullptr;
    std::uint8_t* b = node->buffer;
    b[0] = 2;
    b[1] = 3;
    b[2] = 1;
    b[3] = BedNo();
    b[4] = kind;
    // The key goes out low byte first, the order BedDocClientInt32 reads: 300 becomes 2C 01 00 00.
    // The unsigned cast keeps the shifts plain for a negative key.
    for (int i = 0; i < 4; ++i)
        b[5 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(key) >> (8 * i));
    node->use_size = 9;
    return node;
}

// Skips the four-byte message head, unpacks the rest and copies it into a pool node, because
// LoadHistoryBlock works on a node. True only when that method accepted the block.
bool TBedDocument::ReceiveHistoryBlock(const MemNode* message) {
    if (!message || message->use_size <= 4 || !m_MemPool) return false;
    try {
        TMemoryStream stream;
        BedDocClientUnpack(message->buffer + 4, message->use_size - 4, stream);
        TMemNodeHandle node = TakeMemNode(m_MemPool, static_cast<std::int32_t>(stream.Size()));
        if (!node) return false;
        stream.SetPosition(0);
        stream.Read(node->buffer, static_cast<int>(stream.Size()));
        node->use_size = static_cast<std::int32_t>(stream.Size());
        // Switched off first; LoadHistoryBlock sets the flag anew from the block's first byte once
        // the block has passed its checks.
        m_Life.SetRecording(false);
        return LoadHistoryBlock(node.Get(), 0);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TBedDocument::ReceiveHistoryBlock", "bed %d: %s", BedNo(), e.what());
        return false;
    }
}

// The counterpart of MakeAutoStopTimePacket: minutes come in, points are kept. One point is 0.8 s,
// so 75 make a minute and 20 minutes become 1500. A message that is too short leaves the old limit
// in force.
void TBedDocument::ReceiveAutoStopTime(const MemNode* message) {
    if (!message || message->use_size < 9) return;
    m_AutoStopCycles = BedDocClientInt32(message->buffer + 5) * 75;
}

namespace {

// The steady clock does not jump when the system time is set, so a waiting step neither expires
// early nor lingers.
std::int64_t BedDocClientNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The reply of the patient's dataset request may still be on its way: the
// step waits for it (about 2 s) and is dropped when it does not come.
void TBedDocument::WhenPatientOpen(std::function<void()> step) {
    // With the dataset open the step runs before this call returns, still under whatever locks the
    // caller holds.
    if (CdsPatient() && CdsPatient()->Active()) {
        step();
        return;
    }
    const std::int64_t now = BedDocClientNowMs();
    // No timer clears the list: steps past their time go when the next one is queued, or in
    // RunPatientSteps.
    std::erase_if(m_PatientSteps, [now](const TPatientStep& s) { return s.UntilMs < now; });
    m_PatientSteps.push_back({now + kPatientWaitMs, std::move(step)});
}

void TBedDocument::RunPatientSteps() {
    if (!CdsPatient() || !CdsPatient()->Active()) return;
    // The list is emptied before the first step runs, so a step that queues another one does not
    // disturb the loop. Steps run in the order they were queued.
    std::vector<TPatientStep> steps;
    steps.swap(m_PatientSteps);
    const std::int64_t now = BedDocClientNowMs();
    // An expired step has already left the list with the swap, so passing it over here drops it
    // for good.
    for (TPatientStep& step : steps)
        if (step.UntilMs >= now) step.Run();
}

// Swapping under the lock hands out each notice once and lets the caller show its boxes without
// holding the document.
std::vector<TBedDocument::TNotice> TBedDocument::TakeNotices() {
    KV_AUTOLOCK(m_DataLock.get());
    std::vector<TNotice> notices;
    notices.swap(m_Notices);
    return notices;
}

// False means the message is too short for its kind; a reply that does not concern this document
// still gives true. Byte 2 is the kind of reply (1 dataset contents, 2 result of a save, 3 new id)
// and byte 4 the table, which for kind 1 is matched against the dataset tags.
bool TBedDocument::ReceiveDatasetReply(const MemNode* message) {
    if (!message || message->use_size < 3) return false;
    KV_AUTOLOCK(m_DataLock.get());
    const std::uint8_t* m = message->buffer;
    const int size = message->use_size;
    if (m[0] != 2) return true;
    // Shown by the caller after the lock is let go (TakeNotices).
    auto box = [this](const QString& text, bool topmost) {
        KV_LOG_INFO("TBedDocument::ReceiveDatasetReply", "bed %d: %s", BedNo(), text.toUtf8().constData());
        m_Notices.push_back({m_TextPrompt, text, topmost});
    };
    switch (m[2]) {
        case 1: {
            if (size < 5) return false;
            const int table = m[4];
            TClientDataSet* ds = nullptr;
            switch (table) {
                case 10:
                case 11:
                case 14:
                case 15:
                case 17:
                case 18:
                case 19:
                case 27:
                case 28:
                case 29:
                case 38:
                case 39:
                    // The search does not stop at the first hit: if two datasets carried the same
                    // tag, the later one would be filled.
                    for (TClientDataSet* each : DataSets())
                        if (each && each->Tag() == table) ds = each;
                    break;
                default:
                    return true;
            }
            if (!ds) return true;
            TMemoryStream stream;
            BedDocClientUnpack(m + 5, size - 5, stream);
            ds->LoadFromStream(stream);
            // Only a document whose id is still "0" takes it from the first row; an id already set
            // is not overwritten by a later reply. The dots value is read under the same
            // condition.
            if (table == 11 && m_DocId == QStringLiteral("0") && ds->Active() && !ds->IsEmpty()) {
                ds->First();
                if (TField* f = ds->FindField(QStringLiteral("doc_id"))) m_DocId = f->AsString();
                if (TField* f = ds->FindField(QStringLiteral("monitor_analgesia_dots")))
                    m_AnalgesiaDots = f->AsInteger();
            } else if (table == 10 && m_PId == QStringLiteral("0")) {
                if (CdsPatient() && CdsPatient()->Active() && !CdsPatient()->IsEmpty()) {
                    CdsPatient()->First();
                    if (TField* f = CdsPatient()->FindField(QStringLiteral("p_id"))) m_PId = f->AsString();
                }
            } else if (table == 14) {
                // Set even when the reply held no rows, so an empty alarm list counts as loaded
                // too.
                m_AlarmsLoaded = true;
            }
            // Last, after the rows are in and m_PId is settled, since the waiting steps read both.
            if (table == 10) RunPatientSteps();
            return true;
        }
        case 2: {
            if (size < 6) return false;
            const int table = m[4];
            // Counted down on failure as well as on success: the save has been answered either
            // way.
            --m_PendingSaves;
            if (m[5] == 1) {
                m_SaveSucceeded = true;
                if (table == 10)
                    WhenPatientOpen([this] {
                        // The patient dataset may be open but without rows, and then there is no
                        // p_id to take over. SetPId is called only when the row's id differs from
                        // the document's.
                        if (CdsPatient()->IsEmpty()) return;
                        if (TField* f = CdsPatient()->FindField(QStringLiteral("p_id")); f && f->AsString() != m_PId)
                            SetPId(f->AsString());
                    });
                // A success that answers no counted save would leave the count at -1, so it is
                // brought back to 0.
                if (m_PendingSaves < 1) m_PendingSaves = 0;
                if (table == 39) {
                    const std::uint32_t now = BedDocTickCount();
                    // The tick moves with every such reply, shown or not, so a run of saves less
                    // than a second apart gives one box: of replies at 5000, 5600 and 6400 only
                    // the first is shown. The unsigned difference stays right when the tick count
                    // wraps.
                    if (now - m_LastSaveNoticeTick > 1000) box(m_TextSaveOk, true);
                    m_LastSaveNoticeTick = now;
                }
            } else {
                m_SaveSucceeded = false;
                box(m_TextSaveFalse, false);
            }
            return true;
        }
        case 3: {
            if (size < 9) return false;
            const int table = m[4];
            const QString id = QString::number(BedDocClientInt32(m + 5));
            if (table == 10) {
                // The id is captured by value because the step may run after this message is gone.
                // Only the last row is looked at, and only if its p_id is still "0", so a row that
                // has its id keeps it.
                WhenPatientOpen([this, id] {
                    TClientDataSet* ds = CdsPatient();
                    if (ds->IsEmpty()) return;
                    ds->Last();
                    TField* f = ds->FindField(QStringLiteral("p_id"));
                    if (f && f->AsString() == QStringLiteral("0")) {
                        ds->Edit();
                        f->SetAsString(id);
                        ds->Post();
                    }
                });
                // The document takes the id at once, even while the row is still waiting for its
                // dataset.
                SetPId(id);
            } else if (table == 11) {
                SetDocId(id);
            }
            return true;
        }
        default:
            return true;
    }
}

void TBedDocument::CopyFrom(TBedDocument* other) {
    if (!other || other == this) return;
    try {
        // Only these channels are carried over, in their stored form; respiration, SpO2,
        // temperatures and analgesia are not copied.
        for (int type : {kChannelFhr1, kChannelFhr1 + 1, kChannelFhr1 + 2, kChannelToco, kChannelMarks,
                         kChannelHR, kChannelPR}) {
            const std::string points = other->Channels().Stored(type, 0, kDocMaxPoints);
            m_Channels.WriteStored(type, 0, reinterpret_cast<const std::uint8_t*>(points.data()),
                                   static_cast<int>(points.size()));
        }
        // The other document's rows are taken under its lock, written under ours.
        QByteArray packets[4];
        QString docId, pId;
        {
            // The inner block lets go of the other document's lock before ours is taken. Holding
            // both could deadlock two documents that copy from each other.
            KV_AUTOLOCK(other->DataLock());
            TClientDataSet* from[4] = {other->CdsPatient(), other->CdsDocument(), other->CdsDocumentBPList(),
                                       other->CdsDocumentAnalyseEvent()};
            for (int i = 0; i < 4; ++i)
                if (from[i] && from[i]->Active()) packets[i] = from[i]->Data();
            docId = other->GetDocId();
            pId = other->GetPId();
        }
        KV_AUTOLOCK(m_DataLock.get());
        TClientDataSet* to[4] = {CdsPatient(), CdsDocument(), CdsDocumentBPList(), CdsDocumentAnalyseEvent()};
        // A dataset that was not open in the source has an empty packet and leaves ours as it was.
        for (int i = 0; i < 4; ++i)
            if (to[i] && !packets[i].isEmpty()) to[i]->SetData(packets[i]);
        SetBedNo(other->BedNo());
        m_DocId = docId;
        m_PId = pId;
        // The position comes after the points and rows, so a reader does not reach points that
        // have yet to be copied.
        m_Channels.Publish(other->DocWritePos());
        m_Life.SetStartTime(other->StartTime());
        m_FhrCount = other->FhrCount();
    } catch (const std::exception& e) {
        // What was copied stays.
        KV_LOG_WARN("TBedDocument::CopyFrom", "bed %d: %s", BedNo(), e.what());
    }
}
