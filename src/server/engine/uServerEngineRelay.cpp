// The relays of the bedside units' own reports into bed commands, the
// placeholder document row and the writing of the unsaved samples.
#include "uBedCommands.h"
#include "uBedDocument.h"
#include "uBedDocumentCreate.h"
#include "uDataBasePool.h"
#include "uDocumentStore.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uServerDataModule.h"
#include "uServerEngine.h"
#include "uUnitCommands.h"

namespace {

// Turns the reports of the bedside units into bed or unit commands and stores samples that are not
// yet in the database. A record report runs from MessageBedRecord through UpdateBedDocumentStatus
// and RelayDocumentCommand to the bed commands, while the analgesia reports go straight to the bed
// commands or the unit commands. The message handlers log standard exceptions themselves, so these
// do not escape into the Qt event loop.
bool EngineValidBed(int bed) {
    return bed >= TServerEngine::kFirstBed && bed <= TServerEngine::kLastBed;
}

}  // namespace

void TServerEngine::UpdateBedDocumentStatus(std::uint8_t bed, std::uint8_t state) {
    if (!EngineValidBed(bed)) return;
    // Runs before the stop is relayed, so the placeholder row can be in place when the record
    // ends.
    if (state == 0) AutoCreateDocument(bed);
    TBedDocument* doc = GetBedDocument(bed);
    std::uint8_t flag = 1;
    // With state 0 and an automatic stop already posted, flag becomes 0 and the bed status stays
    // as it is. A stop without one, or a start, sets the status to -1 and keeps flag 1. Without a
    // document flag is 1 as well.
    if (state == 0 && doc && doc->AutoStopPosted()) {
        flag = 0;
    } else if (doc) {
        doc->SetBedStatus(-1);
    }
    RelayDocumentCommand(bed, state, flag);
}

void TServerEngine::MessageBedRecord(const TMessage& message) {
    // Only the low byte counts; the highest bed, 201, fits in it.
    const auto bed = static_cast<std::uint8_t>(message.WParam & 0xFF);
    const auto state = static_cast<std::uint8_t>(message.LParam & 0xFF);
    try {
        // RelayDocumentCommand catches its own exceptions, so this block is for the steps before
        // it, such as creating the placeholder row.
        UpdateBedDocumentStatus(bed, state);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmServerMainBaseForm::UpdateBedDocumentStatus", "bed %d, record %s: %s", bed,
                     state ? "start" : "stop", e.what());
    }
}

void TServerEngine::MessageAnalgesiaUpdate(const TMessage& message) {
    const auto bed = static_cast<std::uint8_t>(message.WParam & 0xFF);
    // 1 starts, 2 pauses and any other value, 0 included, ends.
    const TBedCommand command = message.LParam == 1   ? TBedCommand::AnalgesiaStart
                                : message.LParam == 2 ? TBedCommand::AnalgesiaPause
                                                      : TBedCommand::AnalgesiaEnd;
    try {
        if (m_BedCommands) m_BedCommands->Analgesia(bed, command, TCommandOrigin::Unit(), 1);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmServerMainBaseForm::MessageAnalgesiaUpdate", "bed %d, command %d: %s", bed,
                     ProtocolByte(command), e.what());
    }
}

void TServerEngine::MessageAnalgesiaStatus(const TMessage& message) {
    const auto bed = static_cast<std::uint8_t>(message.WParam & 0xFF);
    if (!m_Units) return;
    TBedCommand command = TBedCommand::AnalgesiaEnd;
    try {
        // The numbers differ from those in MessageAnalgesiaUpdate: here 0 means start, 2 means
        // pause and the rest, 1 included, means end.
        if (message.LParam == 0) {
            TBedDocument* doc = GetBedDocument(bed);
            // A start is passed on only for a bed that is recording; otherwise the unit is sent
            // state 6 and AnalgesiaStartOver is not called.
            if (!doc || !doc->IsRecording()) {
                m_Units->SendAnalgesiaState(bed, 6);
                return;
            }
            command = TBedCommand::AnalgesiaStart;
        } else if (message.LParam == 2) {
            command = TBedCommand::AnalgesiaPause;
        }
        m_Units->AnalgesiaStartOver(bed, command);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmServerMainBaseForm::MessageAnalgesiaStatus", "bed %d, command %d: %s", bed,
                     ProtocolByte(command), e.what());
    }
}

void TServerEngine::RelayDocumentCommand(std::uint8_t bed, std::uint8_t state, std::uint8_t flag) {
    if (!m_BedCommands) return;
    try {
        // False is also "nothing to do": the bed already records, or has stopped. A
        // start or stop that fails is logged where it fails.
        if (state == ProtocolByte(TBedCommand::Start))
            (void)m_BedCommands->StartRecord(bed, TCommandOrigin::Unit(), flag);
        else
            (void)m_BedCommands->StopRecord(bed, TCommandOrigin::Unit(), flag);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmServerMainBaseForm::UpdateBedDocumentStatus", "bed %d, record %s: %s", bed,
                     state ? "start" : "stop", e.what());
    }
}

void TServerEngine::AutoCreateDocumentByDataTime(std::uint8_t bed, TDateTime time) {
    // A bed outside 1 to 201, or a call before m_Create is built, is ignored without a log entry.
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
    // One connection serves all beds and goes back to the pool when the function returns.
    TPooledConnection conn(m_DataModule->DataBasePool());
    if (!conn) {
        KV_LOG_ERROR(kTag, "no database connection: the samples not yet stored are lost (error %u)",
                     conn.Why().Code());
        return;
    }
    int beds = 0, points = 0;
    for (int bed = kFirstBed; bed <= kLastBed; ++bed) {
        TBedDocument* doc = GetBedDocument(bed);
        if (!doc || !doc->IsRecording()) continue;
        // Held to the end of this pass of the loop, so both positions and the points being stored
        // are read under one lock.
        KV_AUTOLOCK(doc->DataLock());
        const int saved = doc->DocSavePos();
        // The write position is one past the last point: saved 120 and write position 150 give 30
        // points, 120 to 149.
        const int count = doc->DocWritePos() - saved;
        if (count <= 0) continue;
        if (TDocumentStore::SaveBufferToCdsDirc(*doc, *conn.Get(), saved, count)) {
            ++beds;
            points += count;
        } else {
            // A failed bed is logged and left out of the totals, and the loop goes on with the
            // next bed.
            KV_LOG_ERROR(kTag, "bed %d: points %d..%d could not be stored", bed, saved, saved + count - 1);
        }
    }
    KV_LOG_INFO(kTag, "%d points of %d beds stored", points, beds);
}
