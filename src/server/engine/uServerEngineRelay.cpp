// The relays of the bedside units' own reports into bed commands, the
// placeholder document row and the writing of the unsaved samples.
#include "uBedCommands.h"
#include "uBedDocument.h"
#include "uBedDocumentCreate.h"
#include "uDataBasePool.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uServerDataModule.h"
#include "uServerEngine.h"
#include "uUnitCommands.h"

namespace {

bool EngineValidBed(int bed) {
    return bed >= TServerEngine::kFirstBed && bed <= TServerEngine::kLastBed;
}

}  // namespace

void TServerEngine::UpdateBedDocumentStatus(std::uint8_t bed, std::uint8_t state) {
    if (!EngineValidBed(bed)) return;
    if (state == 0) AutoCreateDocument(bed);
    TBedDocument* doc = GetBedDocument(bed);
    std::uint8_t flag = 1;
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
        const std::uint8_t command = message.LParam == 1 ? 6 : message.LParam == 2 ? 7 : 5;
        RelayDocumentCommand(bed, command, 1);
    } catch (...) {
    }
}

void TServerEngine::MessageAnalgesiaStatus(const TMessage& message) {
    try {
        const auto bed = static_cast<std::uint8_t>(message.WParam & 0xFF);
        if (!m_Units || !m_MemPool) return;
        std::uint8_t command = 5;
        if (message.LParam == 0) {
            TBedDocument* doc = GetBedDocument(bed);
            if (!doc || !doc->m_Start.load()) {
                m_Units->SendAnalgesiaState(bed, 6);
                return;
            }
            command = 6;
        } else if (message.LParam == 2) {
            command = 7;
        }
        MemNode* node = m_MemPool->GetMemNode(5);
        if (!node) return;
        const std::uint8_t bytes[5] = {2, 18, 1, bed, command};
        std::copy(bytes, bytes + 5, node->buffer);
        node->use_size = 5;
        try {
            m_Units->DoAnalgesiaStartOver(nullptr, node);
        } catch (...) {
        }
        m_MemPool->FreeMemNode(node);
    } catch (...) {
    }
}

void TServerEngine::RelayDocumentCommand(std::uint8_t bed, std::uint8_t command, std::uint8_t flag) {
    if (!m_MemPool) return;
    MemNode* node = m_MemPool->GetMemNode(6);
    if (!node) return;
    const std::uint8_t bytes[6] = {2, 3, 5, bed, command, flag};
    std::copy(bytes, bytes + 6, node->buffer);
    node->use_size = 6;
    try {
        if (m_BedCommands) m_BedCommands->DoDocumentStartOver(nullptr, node);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmServerMainBaseForm::UpdateBedDocumentStatus", "bed %d: %s", bed, e.what());
    }
    m_MemPool->FreeMemNode(node);
}

void TServerEngine::AutoCreateDocumentByDataTime(std::uint8_t bed, TDateTime time) {
    if (!EngineValidBed(bed) || !m_Create) return;
    m_Create->AutoCreateDocumentByDataTime(bed, time);
}

void TServerEngine::AutoCreateDocument(std::uint8_t bed) {
    AutoCreateDocumentByDataTime(bed, NowDateTime());
}

void TServerEngine::SetBedDocumentID(std::uint8_t bed, const QString& docId, const QString& pId) {
    if (m_Create) m_Create->SetBedDocumentID(bed, docId, pId);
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
        KV_AUTOLOCK(doc->DataLock());
        const int saved = doc->m_DocSavePos;
        const int count = doc->m_DocWritePos.load(std::memory_order_acquire) - saved;
        if (count <= 0) continue;
        if (doc->SaveBufferToCdsDirc(*conn.Get(), saved, count)) {
            ++beds;
            points += count;
        } else {
            KV_LOG_ERROR(kTag, "bed %d: points %d..%d could not be stored", bed, saved, saved + count - 1);
        }
    }
    KV_LOG_INFO(kTag, "%d points of %d beds stored", points, beds);
}
