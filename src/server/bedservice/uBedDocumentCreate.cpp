/*
 * Builds the rows and in-memory datasets that a bed's document works on, either for a new record
 * or for one carried over from another bed. NewDocumentSet empties the eight datasets, has
 * AutoCreateDocumentByDataTime insert a document row with a placeholder patient and load it back,
 * then saves it and tells the clients. ChangeBedPro checks a stored record against the clock and
 * hands StartRecordAt a callback that loads the stored rows instead of empty ones. Both fill the
 * datasets under the document's DataLock and leave marking the row as recording to their caller.
 */
#include "uBedDocumentCreate.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDbDataSet.h"
#include "uDocumentRequests.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uServerDataModule.h"

namespace {

// The record's datasets in the order a new document set re-opens them.
const char* const kEmptySetStatements[] = {
    "select * from patient where 1=2",
    "select * from document where 1=2",
    "select * from document_data where 1=2",
    "select * from document_event where 1=2",
    "select * from document_warn where 1=2",
    "select * from document_bp_list where 1=2",
    "select * from document_analyse_event where 1=2",
    "select * from document_base_analyse where 1=2",
};

// Paired by index with kEmptySetStatements: getter i is opened with statement i. A dataset added
// here needs its statement at the same place there, because the loop in NewDocumentSet runs to the
// size of this table.
TClientDataSet* (TBedDocument::*const kNewSetDataSets[])() const = {
    &TBedDocument::CdsPatient,
    &TBedDocument::CdsDocument,
    &TBedDocument::CdsDocumentData,
    &TBedDocument::CdsDocumentEvent,
    &TBedDocument::CdsDocumentWarn,
    &TBedDocument::CdsDocumentBPList,
    &TBedDocument::CdsDocumentAnalyseEvent,
    &TBedDocument::CdsDocumentBaseAnalyse,
};

// A date-time to the second, as the DATETIME columns hold it.
TDbValue CreateDbSecond(TDateTime t) {
    const TDateTimeParts p = DecodeDateTime(t);
    TDbDateTime d;
    d.Year = p.Year;
    d.Month = p.Month;
    d.Day = p.Day;
    d.Hour = p.Hour;
    d.Minute = p.Minute;
    d.Second = p.Second;
    return TDbValue(d);
}

// Empty text stands for a missing dataset, a closed one, one without rows or an unknown field, so
// the log lines built from it need no checks of their own.
QString CreateFieldText(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

}  // namespace

// Module and requests are kept as plain pointers and must outlive this object. A null m_Requests
// only drops the messages to the clients.
TBedDocumentCreate::TBedDocumentCreate(TServerDataModule* module, TDocumentRequests* requests,
                                       TBedLookup beds)
    : m_Module(module), m_Requests(requests), m_Beds(std::move(beds)) {}

// Null comes back for a number outside 1..201, for an empty lookup and for whatever bed the lookup
// itself has no document, so callers test the result once.
TBedDocument* TBedDocumentCreate::Bed(int bed) const {
    if (bed < 1 || bed > 201 || !m_Beds) return nullptr;
    return m_Beds(bed);
}

// A day fraction times 24 * 60 * 75 gives points, 75 to the minute at 0.8 s each: ten minutes give
// 750, two hours 9000. A start that lies after now gives a negative position, which ChangeBedPro
// refuses.
int TBedDocumentCreate::ChangeBedPosition(TDateTime start, TDateTime now) {
    // A hair above the exact product keeps whole minutes from falling one point short.
    const double points = (now - start) * 24.0 * 60.0 * 75.0;
    // Converting a double beyond int's range is undefined, so far-off times are clamped first. A
    // null happen_time read as 0 can end here; the clamped value is far above kChangeBedLastPoint
    // and is refused.
    if (points > 1e9 || points < -1e9) return points > 0 ? 1000000000 : -1000000000;
    return static_cast<int>(std::floor(points + 1e-6));
}

// Both settings come from the bed's sys_device row as text. Text that is no whole number falls
// back to one FHR channel and to 0 stop cycles. Minutes become cycles of 0.8 s, so 30 minutes are
// stored as 2250.
void TBedDocumentCreate::ReadBedSettings(TBedDocument* doc, int bed) {
    static const char* const kSql = "SELECT * FROM sys_device WHERE bed_no = ?";
    const std::string bedText = std::to_string(bed);
    bool ok = false;
    const int fhr =
        QString::fromStdString(m_Module->GetFieldValueBySql(kSql, {bedText}, "fhr_num")).toInt(&ok);
    doc->SetFhrCount(ok ? fhr : 1);
    const int minutes =
        QString::fromStdString(m_Module->GetFieldValueBySql(kSql, {bedText}, "stop_minutes")).toInt(&ok);
    doc->SetAutoStopCycles(ok ? minutes * 75 : 0);
}

// Takes no lock itself; ChangeBedPro calls it with the DataLock held. An unknown bed is ignored.
void TBedDocumentCreate::SetBedDocumentID(int bed, const QString& docId, const QString& pId) {
    TBedDocument* doc = Bed(bed);
    if (!doc) return;
    doc->SetPId(pId);
    doc->SetDocId(docId);
}

// NewDocumentSet calls this with the DataLock already held, so the lock is entered twice on one
// thread and has to allow that. The row is inserted by SQL and then read back, so the dataset
// holds it as the database stored it.
bool TBedDocumentCreate::AutoCreateDocumentByDataTime(int bed, TDateTime when) {
    static const char* const kTag = "TfrmServerMainBaseForm::AutoCreateDocumentByDataTime";
    TBedDocument* doc = Bed(bed);
    if (!doc) return false;
    try {
        KV_AUTOLOCK(doc->DataLock());
        if (!doc->CdsPatient() || !doc->CdsDocument()) return false;
        // A patient row already present means the bed has its record data, and nothing is made.
        // NewDocumentSet gets past this because it has just reopened the patient dataset with a
        // condition no row meets.
        if (doc->CdsPatient()->Active() && !doc->CdsPatient()->IsEmpty()) return false;
        std::int64_t id = 0;
        if (TDbStatus st = m_Module->DataBasePool().TakeNewId("document", id); !st || id <= 0) {
            KV_LOG_ERROR(kTag, "no new doc_id for bed %d: %s", bed, st.Describe().c_str());
            return false;
        }
        const std::string docId = std::to_string(id);
        (void)m_Module->CreateCdsBySql("SELECT * FROM patient WHERE p_id = ?", {"1000"}, *doc->CdsPatient());
        // Patient 1000 is the shared placeholder. ReceiveDocumentInfoFromMachine recognises this
        // number and makes a patient of its own before it writes a name or other details.
        doc->SetPId(QStringLiteral("1000"));
        const std::string hospitalBed = m_Module->GetFieldValueBySql(
            "SELECT * FROM sys_device WHERE bed_no = ?", {std::to_string(bed)}, "hospital_bed_no");
        // monitor_status 2: the row stands for a record that is not being recorded yet.
        TDbStatus st = m_Module->DataBasePool().ExecSQL(
            "INSERT INTO document (doc_id, p_id, times, bed_no, hospital_bed_no, happen_time, gp, "
            "monitor_status, "
            "monitor_minutes, monitor_dots, operator_id, hosptial_id, `comment`, deleted, src, print_status, "
            "controller, check_id, p_HIS_id, IsCloud, IsHis, post_status, alter_times) "
            "VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, NULL, NULL, NULL, ?, NULL, NULL, NULL, NULL, NULL, "
            "NULL, "
            "NULL, NULL, ?)",
            {docId, "1000", 1, bed, hospitalBed, CreateDbSecond(when), 2, 0, 0, 0, 0});
        if (!st) {
            KV_LOG_ERROR(kTag, "document row of bed %d not made: %s", bed, st.Describe().c_str());
            return false;
        }
        if (!m_Module->CreateCdsBySql("SELECT * FROM document WHERE doc_id = ?", {docId},
                                      *doc->CdsDocument()))
            return false;
        // The document takes the new id only once its row is loaded; MarkStarted later finds the
        // row through this id.
        doc->SetDocId(QString::fromStdString(docId));
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
        return false;
    }
}

// doc must not be null and must be the document the lookup gives for bed, because the row is made
// through the bed number and not through doc.
bool TBedDocumentCreate::NewDocumentSet(int bed, TBedDocument* doc, bool withStartLine, bool prepare,
                                        std::optional<TDateTime> happen) {
    // Held to the end, so no other holder of the lock sees the datasets half emptied or the new
    // row without its settings.
    KV_AUTOLOCK(doc->DataLock());
    for (size_t i = 0; i < std::size(kNewSetDataSets); ++i)
        if (TClientDataSet* ds = (doc->*kNewSetDataSets[i])())
            (void)m_Module->CreateCdsBySql(kEmptySetStatements[i], {}, *ds);
    ReadBedSettings(doc, bed);
    if (!AutoCreateDocumentByDataTime(bed, happen.value_or(NowDateTime()))) return false;
    // The result is tested only after the start line is logged, so that line appears for a failed
    // save too.
    const bool saved = m_Module->SaveClientDataSet(11, *doc->CdsDocument(), doc->DataLock());
    if (withStartLine)
        KV_LOG_INFO("TDataProcessorClient::DoDocumentStartOver", "创建档案 bedNo=%d doc_id=%s happen_time=%s",
                    bed, CreateFieldText(doc->CdsDocument(), "doc_id").toStdString().c_str(),
                    CreateFieldText(doc->CdsDocument(), "happen_time").toStdString().c_str());
    if (!saved) return false;
    if (m_Requests) {
        m_Requests->DoAfterDocumentSave(bed, 10, false);
        m_Requests->DoAfterDocumentSave(bed, 11, false);
    }
    // Comes last, after every step that can return false, so a set that failed halfway is not
    // marked as prepared.
    if (prepare) doc->MarkRecordBegun();
    return true;
}

// Reads the bed from byte 3 of the message, which the length check makes present. The result of
// NewDocumentSet is not passed on; a failure simply leaves the set without its prepared mark.
void TBedDocumentCreate::DoDocumentInit(CellClient*, MemNode* m) {
    if (m->use_size < 5) return;
    const int bed = m->buffer[3];
    TBedDocument* doc = Bed(bed);
    // Only a stopped record with points is followed by a prepared set.
    if (!doc || !doc->RecordStopped() || doc->DocWritePos() == 0) return;
    try {
        doc->NewDocument();
        NewDocumentSet(bed, doc, false, true);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::DoDocumentInit", "%s", e.what());
    }
}

// The refusals all come before StartRecordAt, so a record that is unknown, unreadable or out of
// range leaves the bed's datasets as they were. From then on the outcome is that of the load
// callback and of confirm.
bool TBedDocumentCreate::ChangeBedPro(TBedDocument* doc, int sourceBed, const QString& docId,
                                      const TRecordLife::TConfirm& confirm) {
    static const char* const kTag = "TDataProcessorClient::ChangeBedPro";
    if (!doc || !m_Module) return false;
    try {
        // The prepared set becomes the running record; the named record stays stopped.
        if (doc->RecordBegun()) return doc->ResumeRecord(confirm);
        const std::string t = docId.toStdString();
        TClientDataSet row;
        if (!m_Module->CreateCdsBySql("SELECT * FROM document WHERE doc_id = ?", {t}, row) || row.IsEmpty()) {
            KV_LOG_WARN(kTag, "bed %d: record %s unknown, no change of bed", doc->BedNo(), t.c_str());
            return false;
        }
        row.First();
        const QString pid = row.FieldByName(QStringLiteral("p_id"))->AsString();
        TField* happen = row.FieldByName(QStringLiteral("happen_time"));
        const TDateTime start = happen->IsNull() ? 0 : happen->AsDateTime();
        const TDateTime now = NowDateTime();
        const int position = ChangeBedPosition(start, now);

        // The lengths of the data_type 1 chunks add up to the stored points, one byte a point.
        // COALESCE turns a record without chunks into 0 and 0 rather than nulls.
        TDbRows stored;
        if (TDbStatus st = m_Module->CreateADODataBySql(
                "SELECT COALESCE(MAX(order_no), 0) AS max_order, "
                "COALESCE(SUM(CASE WHEN data_type = 1 THEN OCTET_LENGTH(doc_data) ELSE 0 END), 0) AS points "
                "FROM document_data WHERE doc_id = ?",
                {t}, stored);
            !st || stored.RowCount() != 1) {
            KV_LOG_ERROR(kTag, "bed %d: stored points of %s not read", doc->BedNo(), t.c_str());
            return false;
        }
        const int lastChunk = static_cast<int>(stored.Value(0, "max_order").AsInteger());
        // With 8900 points stored, a position of 9000 goes on after a gap of 100 points, 8900
        // itself is accepted, and 8899 is refused because new points would fall on stored ones.
        const long long points = stored.Value(0, "points").AsInteger();
        // The channels must hold what is stored and the position that goes on from it.
        if (position < points || position > kChangeBedLastPoint) {
            KV_LOG_WARN(kTag, "bed %d: record %s at position %d (stored %lld points) refused", doc->BedNo(),
                        t.c_str(), position, points);
            return false;
        }
        // The move stands once the record is loaded, its row saved and the move confirmed;
        // otherwise the start undoes itself.
        auto load = [&]() -> bool {
            TLog* log = TLog::GetInstance();
            const int bed = doc->BedNo();
            bool saved = false;
            {
                KV_AUTOLOCK(doc->DataLock());
                // The time since the record's start as clock text: 5400 seconds give 01:30:00.
                const long long seconds = static_cast<long long>(std::llround((now - start) * 86400.0));
                char elapsed[16];
                std::snprintf(elapsed, sizeof elapsed, "%02lld:%02lld:%02lld", (seconds / 3600) % 24,
                              (seconds / 60) % 60, seconds % 60);
                const std::string name =
                    "【" + std::to_string(sourceBed) + "】-->【" + std::to_string(bed) + "】";
                // The event is inserted before document_event is loaded below, so the bed's
                // dataset contains it. A failed insert is logged and does not stop the move.
                if (TDbStatus st = m_Module->DataBasePool().ExecSQL(
                        "INSERT INTO document_event (doc_id, doc_pos, event_type, event_sysid, fhr_no, "
                        "event_name, "
                        "local_time, happen_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {t, position, "7", "7", 0, name, std::string(elapsed), CreateDbSecond(now)});
                    !st)
                    KV_LOG_ERROR(kTag, "change-of-bed event of %s not written: %s", t.c_str(),
                                 st.Describe().c_str());
                (void)m_Module->CreateCdsBySql("SELECT * FROM patient WHERE p_id = ?", {pid.toStdString()},
                                               *doc->CdsPatient());
                (void)m_Module->CreateCdsBySql("SELECT * FROM document WHERE doc_id = ?", {t},
                                               *doc->CdsDocument());
                (void)m_Module->CreateCdsBySql("SELECT * FROM document_data WHERE doc_id = ?", {t},
                                               *doc->CdsDocumentData());
                // Everything loaded is stored already; the time off the monitor stays a gap.
                doc->LoadDataFromDataset();
                // The save position must be taken before the write position moves. With 8900
                // points loaded and position 9000 it stays at 8900, so the next save starts at the
                // gap and includes it.
                doc->SetDocSavePos(doc->DocWritePos());
                doc->SetDocWritePos(position);
                doc->SetPointCount(position);
                (void)m_Module->CreateCdsBySql(
                    "SELECT * FROM document_event WHERE doc_id = ? ORDER BY doc_pos DESC", {t},
                    *doc->CdsDocumentEvent());
                (void)m_Module->CreateCdsBySql("SELECT * FROM document_warn WHERE doc_id = ?", {t},
                                               *doc->CdsDocumentWarn());
                (void)m_Module->CreateCdsBySql("SELECT * FROM document_bp_list WHERE doc_id = ?", {t},
                                               *doc->CdsDocumentBPList());
                (void)m_Module->CreateCdsBySql("SELECT * FROM document_analyse_event WHERE doc_id = ?", {t},
                                               *doc->CdsDocumentAnalyseEvent());
                (void)m_Module->CreateCdsBySql("SELECT * FROM document_base_analyse WHERE doc_id = ?", {t},
                                               *doc->CdsDocumentBaseAnalyse());
                // These are the settings of the bed the record moves to, not of the one it left.
                ReadBedSettings(doc, bed);
                // Has to come before confirm, since MarkMoved finds the row to mark through the
                // document's id.
                SetBedDocumentID(bed, docId, pid);
                saved = m_Module->SaveClientDataSet(11, *doc->CdsDocument(), doc->DataLock());
                log->WriteLog(
                    LOG_CAT_TRACE_T,
                    "TDataProcessorClient::DoDocumentStartOver:创建档案 bedNo=" + std::to_string(bed) +
                        " doc_id=" + CreateFieldText(doc->CdsDocument(), "doc_id").toStdString() +
                        " happen_time=" + CreateFieldText(doc->CdsDocument(), "happen_time").toStdString());
                if (saved && m_Requests) {
                    m_Requests->DoAfterDocumentSave(bed, 10, false);
                    m_Requests->DoAfterDocumentSave(bed, 11, false);
                }
            }
            // The DataLock is released by now, so the caller's mark runs without it. An empty
            // confirm counts as success, and a failed save skips it.
            return saved && (!confirm || confirm());
        };
        return doc->StartRecordAt(start, lastChunk, load);
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
        return false;
    }
}
