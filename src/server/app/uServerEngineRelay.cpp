// The relays of the bedside units' own reports into bed commands, the
// placeholder document row and the writing of the unsaved samples.
#include "uBedDocument.h"
#include "uDataBasePool.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uServerDataModule.h"
#include "uServerEngine.h"

namespace {

// Both ends of the range count as beds. The number comes from a message byte, so a value outside
// can arrive and must stop before GetBedDocument.
bool EngineValidBed(int bed) {
    return bed >= TServerEngine::kFirstBed && bed <= TServerEngine::kLastBed;
}

}  // namespace

void TServerEngine::UpdateBedDocumentStatus(std::uint8_t bed, std::uint8_t state) {
    if (!EngineValidBed(bed)) return;
    if (state == 0) AutoCreateDocument(bed);
    TBedDocument* doc = GetBedDocument(bed);
    std::uint8_t flag = 1;
    // Flag 0 goes out only for state 0 on a bed with m_AutoStopPosted set, and its m_BedStatus is
    // then kept. Otherwise the flag is 1 and the status of an existing document becomes -1; a bed
    // with no document still reaches the relay.
    if (state == 0 && doc && doc->m_AutoStopPosted) {
        flag = 0;
    } else if (doc) {
        doc->m_BedStatus = -1;
    }
    RelayDocumentCommand(bed, state, flag);
}

void TServerEngine::MessageBedRecord(const TMessage& message) {
    try {
        UpdateBedDocumentStatus(static_cast<std::uint8_t>(message.WParam & 0xFF),
                                static_cast<std::uint8_t>(message.LParam & 0xFF));
    } catch (...) {
    }
}

void TServerEngine::MessageAnalgesiaUpdate(const TMessage& message) {
    try {
        const auto bed = static_cast<std::uint8_t>(message.WParam & 0xFF);
        // The whole LParam is compared here, not its low byte: 1 gives 6, 2 gives 7, and every
        // other value, 0 included, gives 5.
        const std::uint8_t command = message.LParam == 1 ? 6 : message.LParam == 2 ? 7 : 5;
        RelayDocumentCommand(bed, command, 1);
    } catch (...) {
    }
}

void TServerEngine::MessageAnalgesiaStatus(const TMessage& message) {
    // The analgesia unit commands attach here.
}

void TServerEngine::RelayDocumentCommand(std::uint8_t bed, std::uint8_t command, std::uint8_t flag) {
    if (!m_MemPool) return;
    MemNode* node = m_MemPool->GetMemNode(6);
    if (!node) return;
    // The same layout as TBedCommandRequest reads: bed 4, command 6 and flag 1 give 2, 3, 5, 4, 6,
    // 1.
    const std::uint8_t bytes[6] = {2, 3, 5, bed, command, flag};
    std::copy(bytes, bytes + 6, node->buffer);
    node->use_size = 6;
    // The bed commands attach here.
    m_MemPool->FreeMemNode(node);
}

void TServerEngine::AutoCreateDocumentByDataTime(std::uint8_t bed, TDateTime time) {
    // The bed document creation attaches here.
}

void TServerEngine::AutoCreateDocument(std::uint8_t bed) {
    AutoCreateDocumentByDataTime(bed, NowDateTime());
}

void TServerEngine::SetBedDocumentID(std::uint8_t bed, const QString& docId, const QString& pId) {
    TBedDocument* doc = GetBedDocument(bed);
    if (!doc) return;
    doc->SetPId(pId);
    doc->SetDocId(docId);
}

void TServerEngine::SaveUnsavedSamples() {
    static const char* const kTag = "TfrmServerMain::SaveUnsavedSamples";
    if (!m_DataModule) return;
    TPooledConnection conn(m_DataModule->DataBasePool());
    if (!conn) {
        KV_LOG_ERROR(kTag, "no database connection: the samples not yet stored are lost (error %u)",
                     conn.Why().Code());
        return;
    }
    int beds = 0, points = 0;
    for (int bed = kFirstBed; bed <= kLastBed; ++bed) {
        TBedDocument* doc = GetBedDocument(bed);
        if (!doc || !doc->m_Start.load()) continue;
        // Taken before the saved position is read and held through the save, so that position and
        // count belong together.
        KV_AUTOLOCK(doc->DataLock());
        const int saved = doc->m_DocSavePos;
        // With 100 saved and a write position of 160, points 100 to 159 are stored. The acquire
        // load keeps the later sample reads from moving ahead of it.
        const int count = doc->m_DocWritePos.load(std::memory_order_acquire) - saved;
        if (count <= 0) continue;
        if (doc->SaveBufferToCdsDirc(*conn.Get(), saved, count)) {
            ++beds;
            points += count;
        } else {
            // One bed's failure does not stop the others, and its points stay out of the totals.
            KV_LOG_ERROR(kTag, "bed %d: points %d..%d could not be stored", bed, saved, saved + count - 1);
        }
    }
    KV_LOG_INFO(kTag, "%d points of %d beds stored", points, beds);
}
