// Start, stop and change of bed of a bed's monitoring record. The clients
// hear of a start or stop only once the record's row says so: a failed start
// leaves the bed stopped, a stop whose row cannot be marked leaves it
// recording, so that the next request tries again.
#include <exception>
#include <string>

#include "uBedCommands.h"
#include "uBedDocument.h"
#include "uBedDocumentCreate.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDbDataSet.h"
#include "uDocumentStore.h"
#include "uLog.h"
#include "uServerDataModule.h"
#include "uUnitCommands.h"

namespace {

// Every log line in these methods carries this tag, stops and moves as well as starts.
constexpr const char* kStartOverTag = "TDataProcessorClient::DoDocumentStartOver";

}  // namespace

// Finds its row through the document's id, so NewDocumentSet must have set that first. One
// statement writes both status and happen_time, so a row never says it is recording while it keeps
// the time it was prepared. Without at, the time is now.
bool TBedCommands::MarkStarted(TBedDocument* doc, std::optional<TDateTime> at) {
    const std::string docId = doc->GetDocId().toStdString();
    const TDateTime now = at.value_or(NowDateTime());
    TDbStatus st = m_Module->DataBasePool().ExecSQL(
        "UPDATE document SET monitor_status = 1, happen_time = ? WHERE doc_id = ?",
        {DbValueFromDateTime(now), docId});
    if (!st) {
        KV_LOG_ERROR(kStartOverTag, "CS_DOCUMENT_START:%s", st.Describe().c_str());
        return false;
    }
    // The logged text is put together for reading only; the statement that ran had its values
    // bound.
    KV_LOG_INFO(kStartOverTag, "sSql=%s",
                ("update document set monitor_status = 1, happen_time = '" +
                 DateTimeToText(now).toStdString() + "' where doc_id = '" + docId + "'")
                    .c_str());
    return true;
}

// Leaves happen_time alone, unlike MarkStarted: the moved record's positions go on counting from
// its first start. The id is the one ChangeBedPro put into the document just before.
bool TBedCommands::MarkMoved(TBedDocument* doc, int bed) {
    const std::string docId = doc->GetDocId().toStdString();
    TDbStatus st = m_Module->DataBasePool().ExecSQL(
        "UPDATE document SET monitor_status = 1, bed_no = ? WHERE doc_id = ?", {bed, docId});
    if (!st) {
        KV_LOG_ERROR(kStartOverTag, "CS_DOCUMENT_START:record %s not marked on bed %d: %s", docId.c_str(),
                     bed, st.Describe().c_str());
        return false;
    }
    return true;
}

// True means the record started here. False also covers a start handed to the unit, whose report
// comes back later and starts the record then. A prepared set goes first, then a waiting move,
// then a new record.
bool TBedCommands::Start(TBedDocument* doc, int bed, int flag) {
    if (!doc->RecordStopped()) return false;  // records already, or never stopped
    const TUnitRoad road = RoadOf(doc, flag);
    if (road != TUnitRoad::Server) {
        SendStartStopRecord(bed, road, true);
        return false;  // the unit's report starts the record
    }
    try {
        // The prepared set becomes the running record.
        if (doc->RecordBegun()) return doc->ResumeRecord([&] { return MarkStarted(doc); });
        CHANGE_BED_INFO pending;
        bool move = false;
        {
            // Found and erased under one lock, so a waiting move is used by one start only. It is
            // copied out so that the database work below runs without the lock.
            std::lock_guard<std::mutex> lock(m_PendingLock);
            auto it = m_PendingChangeBed.find(bed);
            if (it != m_PendingChangeBed.end()) {
                pending = it->second;
                m_PendingChangeBed.erase(it);
                move = true;
            }
        }
        if (move) {
            // The unit has started: the move it waited for is made and marked now.
            return m_Create && m_Create->ChangeBedPro(doc, pending.SourceBed, pending.DocId,
                                                      [&] { return MarkMoved(doc, bed); });
        }
        // A start without its document row or its mark undoes itself.
        return doc->StartRecord([&] {
            // The row must exist before MarkStarted can mark it. False from either step makes
            // StartRecord undo the start.
            if (!m_Create || !m_Create->NewDocumentSet(bed, doc, true, false)) {
                KV_LOG_ERROR(kStartOverTag, "CS_DOCUMENT_START:%s", "no document row for the record");
                return false;
            }
            return MarkStarted(doc);
        });
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kStartOverTag, "CS_DOCUMENT_START:%s", e.what());
        return false;
    }
}

// True only when the record's row was marked stopped; an unknown bed gives false.
bool TBedCommands::StopForTransfer(int bed) {
    TBedDocument* doc = Bed(bed);
    return doc && Stop(doc, bed, 1);
}

// Unlike Start, this asks for no road and looks at no waiting move, as the monitor is already
// recording. The given start goes into both the new row and its mark, so the two agree. A bed that
// is neither prepared nor stopped gives false.
bool TBedCommands::StartForTransfer(int bed, TDateTime start) {
    TBedDocument* doc = Bed(bed);
    if (!doc || !m_Create) return false;
    try {
        bool started = false;
        if (doc->RecordBegun())
            started = doc->ResumeRecord([&] { return MarkStarted(doc, start); });
        else if (doc->RecordStopped())
            started = doc->StartRecord([&] {
                if (!m_Create->NewDocumentSet(bed, doc, true, false, start)) {
                    KV_LOG_ERROR(kStartOverTag, "bed %d: no document row for the monitor's record", bed);
                    return false;
                }
                return MarkStarted(doc, start);
            });
        // Positions count from the monitor's start.
        if (started) doc->SetStartTime(start);
        return started;
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kStartOverTag, "bed %d: the monitor's record not started: %s", bed, e.what());
        return false;
    }
}

// Two attempts share the flags marked and pointsSaved, so the second repeats only what the first
// did not finish. The result is marked alone: points that could not be stored do not hold up the
// stop, and Stop tries them once more afterwards.
bool TBedCommands::StopDatabase(TBedDocument* doc, int bed) {
    const std::string docId = doc->GetDocId().toStdString();
    TDataBasePool& pool = m_Module->DataBasePool();
    bool marked = false, pointsSaved = false;
    for (int attempt = 0; attempt < 2 && !(marked && pointsSaved); ++attempt) {
        TPooledConnection conn(pool);
        if (!conn) {
            KV_LOG_ERROR(kStartOverTag, "%s\n,trace:%s", conn.Why().Describe().c_str(), "");
            continue;
        }
        // The second try runs on a connection opened afresh.
        if (attempt > 0) conn.Reconnect();
        try {
            if (!marked) {
                // The first statement stops this record, the second any other row of the bed that
                // still says it records. Both must succeed for the mark to count, and running them
                // again does no harm.
                TDbStatus st = conn->Exec("UPDATE document SET monitor_status = 2 WHERE doc_id = ?", {docId});
                if (st)
                    st = conn->Exec(
                        "UPDATE document SET monitor_status = 2 WHERE bed_no = ? AND monitor_status = 1",
                        {bed});
                if (st)
                    marked = true;
                else
                    KV_LOG_ERROR(kStartOverTag, "%s\n,trace:%s", st.Describe().c_str(), "");
            }
            if (marked) {
                // The lock covers only the reading of both positions, so points can still come in
                // during the database write. Save position 4500 and write position 4650 give 150
                // points, two minutes.
                int from, count;
                {
                    KV_AUTOLOCK(doc->DataLock());
                    from = doc->DocSavePos();
                    count = doc->DocWritePos() - from;
                }
                pointsSaved =
                    count <= 0 || TDocumentStore::SaveBufferToCdsDirc(*doc, *conn.Get(), from, count);
                if (!pointsSaved)
                    KV_LOG_ERROR(kStartOverTag, "%s\n,trace:%s", "points of the record not stored", "");
            }
        } catch (const std::exception& e) {
            KV_LOG_ERROR(kStartOverTag, "%s\n,trace:%s", e.what(), "");
        }
    }
    if (!marked)
        KV_LOG_ERROR(kStartOverTag, "bed %d: record %s not marked stopped; the bed goes on recording", bed,
                     docId.c_str());
    return marked;
}

// A closed dataset has nothing to store and is skipped. A table that fails is logged and the
// others are still saved.
void TBedCommands::SaveAfterStop(TBedDocument* doc, int bed) {
    // Rows added since the saver's last round and the events of the final
    // analysis: the saver does not come back to a stopped record.
    KV_AUTOLOCK(doc->DataLock());
    for (TClientDataSet* ds :
         {doc->CdsDocumentWarn(), doc->CdsDocumentBPList(), doc->CdsDocumentAnalyseEvent()}) {
        if (!ds || !ds->Active()) continue;
        if (!m_Module->SaveClientDataSet(static_cast<std::uint8_t>(ds->Tag()), *ds, doc->DataLock()))
            KV_LOG_ERROR(kStartOverTag, "bed %d: rows of table %d not stored after the stop", bed, ds->Tag());
    }
}

// The order matters: mark the row, store the last points, run the analysis, then save the rows it
// added. A request for a bed that does not record is ignored, so a repeated stop changes nothing.
bool TBedCommands::Stop(TBedDocument* doc, int bed, int flag) {
    const TUnitRoad road = RoadOf(doc, flag);
    if (road != TUnitRoad::Server) {
        SendStartStopRecord(bed, road, false);
        return false;  // the unit's report stops the record
    }
    if (!doc->IsRecording() || doc->RecordStopped()) {
        KV_LOG_DEBUG(kStartOverTag, "bed %d does not record; stop ignored", bed);
        return false;
    }
    // Declared outside the try, so an exception after the mark still returns true: the record is
    // stopped in the database by then.
    bool marked = false;
    try {
        // A row that cannot be marked stopped leaves the bed recording.
        marked = doc->StopRecord([&] { return StopDatabase(doc, bed); });
        if (!marked) return false;
        // At 0.8 s a point, 4500 points give 60 minutes. Even the longest record of 216000 points
        // stays within int at the multiplication.
        const int minutes = doc->DocWritePos() * 800 / 1000 / 60;
        {
            // Points that came in while the row was marked.
            int from, count;
            {
                KV_AUTOLOCK(doc->DataLock());
                from = doc->DocSavePos();
                count = doc->DocWritePos() - from;
            }
            if (count > 0) {
                TPooledConnection conn(m_Module->DataBasePool());
                if (!conn || !TDocumentStore::SaveBufferToCdsDirc(*doc, *conn.Get(), from, count))
                    KV_LOG_ERROR(kStartOverTag, "bed %d: last %d points not stored", bed, count);
            }
        }
        // Runs after the last points are stored and before SaveAfterStop, which writes the events
        // it adds to the dataset. Without an analyser the step is left out.
        if (IFinalAnalysis* analysis = m_Analysis.load()) analysis->DoBedDocAnalyse(1, bed);
        SaveAfterStop(doc, bed);
        KV_LOG_INFO(kStartOverTag, "停止档案 bedNo=%d,监护时长:%d", bed, minutes);
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kStartOverTag, "CS_DOCUMENT_OVER:%s\n,trace:%s", e.what(), "");
    }
    return marked;
}

// True means the move was made at once and the request now reads as a start. False also covers a
// move that waits in m_PendingChangeBed until the unit reports its start and Start takes it up.
bool TBedCommands::ChangeBed(TBedDocument* doc, TBedCommandRequest& request) {
    if (!doc->RecordStopped() || request.SourceBed < 0) return false;
    const int bed = request.Bed, flag = request.Flag;
    CHANGE_BED_INFO info;
    info.SourceBed = request.SourceBed;
    info.DocId = request.DocId;
    {
        // Entered before the unit is told to start, so its report cannot arrive ahead of the
        // entry. A second request for the same bed replaces the first.
        std::lock_guard<std::mutex> lock(m_PendingLock);
        m_PendingChangeBed[bed] = info;
    }
    const TUnitRoad road = RoadOf(doc, flag);
    if (road != TUnitRoad::Server) {
        // The move waits for the unit's start report.
        SendStartStopRecord(bed, road, true);
        return false;
    }
    {
        // No unit report follows on this road. An entry left behind would turn the bed's next
        // ordinary start into a move.
        std::lock_guard<std::mutex> lock(m_PendingLock);
        m_PendingChangeBed.erase(bed);
    }
    try {
        if (!m_Create ||
            !m_Create->ChangeBedPro(doc, info.SourceBed, info.DocId, [&] { return MarkMoved(doc, bed); }))
            return false;
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kStartOverTag, "CS_DOCUMENT_START:%s", e.what());
        return false;
    }
    request.EchoAsStart();
    return true;
}
