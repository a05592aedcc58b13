// The saver's worker: the walk over the beds and the save of one document.
#include "uDocumentSaveFile.h"

#include <exception>
#include <filesystem>

#include "uBedDocument.h"
#include "uCircleThread.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDataBasePool.h"
#include "uDocumentServer.h"
#include "uDocumentStore.h"
#include "uLog.h"
#include "uServerDataModule.h"

namespace {

constexpr std::uint8_t kSaverDocumentTable = 11;
constexpr std::uint8_t kSaverWarnTable = 14;
constexpr std::uint8_t kSaverBPListTable = 15;
constexpr std::uint8_t kSaverAnalyseEventTable = 18;
// The round counter runs 0, 1, 2, 3 and back to 0, so a full save falls on every fourth walk; with
// the default period of 10000 ms that is about every 40 seconds.
constexpr std::uint8_t kSaverFullRound = 3;

// A missing or closed dataset counts as nothing to save, not as a failed save, so it brings
// neither a warning nor a rebuild.
bool SaverDataSetOpen(TClientDataSet* ds) {
    return ds && ds->Active();
}

}  // namespace

TDocumentSaveFile::TDocumentSaveFile(IDocumentServer& server, TServerDataModule& dataModule,
                                     TServerConfig& config, int periodMs, int stepMs,
                                     const std::string& baseFolder)
    : m_Server(server), m_ServerConfig(config), m_DataModule(dataModule), m_Log(TLog::GetInstance()) {
    namespace fs = std::filesystem;
    // The error_code forms keep a folder problem from throwing out of the constructor: it is
    // logged and the saver still starts.
    std::error_code ec;
    const fs::path base = baseFolder.empty() ? fs::current_path(ec) : fs::path(baseFolder);
    m_DataFolder = (base / "Data").string() + "/";
    fs::create_directories(base / "Data", ec);
    if (ec)
        KV_LOG_WARN("TDocumentSaveFile::TDocumentSaveFile", "folder %s not created: %s", m_DataFolder.c_str(),
                    ec.message().c_str());
    // Before the worker exists: nothing else touches the documents yet.
    RecorveryDoc();
    m_Thread = std::make_unique<TMyThread>(0, periodMs, stepMs);
    m_Thread->SetOnExecute([this] { SaveDocument(); });
    m_Thread->SetName("DocumentSaveFile");
}

TDocumentSaveFile::~TDocumentSaveFile() {
    // The worker's function captures this, so the thread has to end while the members it uses
    // still exist.
    m_Thread.reset();
}

void TDocumentSaveFile::SaveDocument() {
    try {
        for (int bed = kDocumentFirstBed; bed <= kDocumentLastBed; ++bed) {
            TBedDocument* doc = m_Server.GetBedDocument(bed);
            // Only beds that are recording at this moment are saved; a bed that has stopped
            // recording gets nothing from this walk.
            if (!doc || !doc->IsRecording()) continue;
            // One bed's failure must not cost the other beds their save.
            try {
                SaveDataToDatabase(doc);
            } catch (const std::exception& e) {
                KV_LOG_ERROR("TDocumentSaveFile::SaveDocument", "bed %d: %s", bed, e.what());
            } catch (...) {
                KV_LOG_ERROR("TDocumentSaveFile::SaveDocument", "bed %d: 抛出异常", bed);
            }
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDocumentSaveFile::SaveDocument", "%s", e.what());
    }
    // The counter moves only after the last bed, so all beds of one walk are judged by the same
    // round. It also moves when the walk was cut short by an exception.
    std::uint8_t round = m_SaveRound.load();
    m_SaveRound.store(round >= kSaverFullRound ? 0 : static_cast<std::uint8_t>(round + 1));
    ++m_WalkCount;
}

void TDocumentSaveFile::SaveDataToDatabase(TBedDocument* doc) {
    static const char* const kTag = "TDocumentSaveFile::SaveDataToDatabase";
    if (!doc) return;
    KV_LOG_DEBUG(kTag, "enter TDocumentSaveFile::SaveDataToDatabase");
    // This comes before the round test, so a new document id reaches the datasets in every round.
    // A changed id also makes the save due now; if that save fails, the data normally waits for
    // the next full round.
    const bool changed = PropagateDocId(doc);
    if (!changed && m_SaveRound.load() != kSaverFullRound) return;
    const QString docId = doc->GetDocId();
    // Under the id "0" nothing is written to the database; the samples and changes stay in memory.
    if (docId != QStringLiteral("0")) {
        TCritSec* lock = doc->DataLock();
        try {
            // Held from the first dataset to the last, so the steps see one state of the document.
            // SaveBufferToCdsDirc and RebuildWarnDataSet take the same lock again on this thread,
            // so it has to allow nested locking.
            KV_AUTOLOCK(lock);
            // The record row goes first because the chunk writer sets the length with an UPDATE on
            // document, and an UPDATE that matches no row reports no error. A failure here does
            // not hold back the samples or the other datasets.
            if (SaverDataSetOpen(doc->CdsDocument()) &&
                !SaveDataSet(kSaverDocumentTable, *doc->CdsDocument(), lock))
                KV_LOG_WARN(kTag, "bed %d: record row not saved; its changes stay for the next save",
                            doc->BedNo());

            // The range is half open: with savePos 1000 and writePos 1075, the 75 points
            // 1000..1074 are due. When both are equal, no connection is taken from the pool.
            const int savePos = doc->DocSavePos();
            const int writePos = doc->DocWritePos();
            if (writePos - savePos > 0) {
                // Taken here, on the thread that uses it, and given back at once.
                TPooledConnection conn(m_DataModule.DataBasePool());
                // A connection left over from before a database restart fails once; open it again first.
                if (conn && !conn->Ping()) (void)conn->Reconnect();
                if (!conn)
                    KV_LOG_ERROR(kTag, "bed %d: no database connection, points %d..%d stay for the next save",
                                 doc->BedNo(), savePos, writePos - 1);
                else if (!TDocumentStore::SaveBufferToCdsDirc(*doc, *conn.Get(), savePos, writePos - savePos))
                    KV_LOG_WARN(kTag, "bed %d: points %d..%d stay for the next save", doc->BedNo(), savePos,
                                writePos - 1);
            }

            // Unlike the other datasets, the alarms are rebuilt after a failed save. The rows put
            // back are pending changes again, so they are written by a later save and not by this
            // one.
            if (SaverDataSetOpen(doc->CdsDocumentWarn()) &&
                !SaveDataSet(kSaverWarnTable, *doc->CdsDocumentWarn(), lock))
                (void)RebuildWarnDataSet(doc);  // a rebuild that fails is logged there
            if (SaverDataSetOpen(doc->CdsDocumentBPList()) &&
                !SaveDataSet(kSaverBPListTable, *doc->CdsDocumentBPList(), lock))
                KV_LOG_WARN(kTag, "bed %d: blood pressure rows not saved; they stay for the next save",
                            doc->BedNo());
            if (SaverDataSetOpen(doc->CdsDocumentAnalyseEvent()) &&
                !SaveDataSet(kSaverAnalyseEventTable, *doc->CdsDocumentAnalyseEvent(), lock))
                KV_LOG_WARN(kTag, "bed %d: analysis events not saved; they stay for the next save",
                            doc->BedNo());
        } catch (const std::exception& e) {
            KV_LOG_ERROR(kTag, "Err148,SaveDbErr:%s", e.what());
        }
    }
    KV_LOG_DEBUG(kTag, "Leave TDocumentSaveFile::SaveDataToDatabase");
}

// At most two tries are made, and only the first one's outcome is looked at: a failure that is not
// passing is returned at once.
bool TDocumentSaveFile::SaveDataSet(std::uint8_t tableId, TClientDataSet& ds, TCritSec* lock) {
    TChangeSetOutcome outcome;
    if (m_DataModule.SaveClientDataSet(tableId, ds, lock, &outcome)) return true;
    // Once more for a passing failure: the data module has opened a lost connection again.
    if (!outcome.Passing) return false;
    return m_DataModule.SaveClientDataSet(tableId, ds, lock);
}

bool TDocumentSaveFile::PropagateDocId(TBedDocument* doc) {
    KV_AUTOLOCK(doc->DataLock());
    if (!doc->TakeDocIdChanged()) return false;
    const QString id = doc->GetDocId();
    const QString field = QStringLiteral("doc_id");
    // All eight datasets get the new id, also the four that this class does not save itself, so
    // that rows of one document never carry different ids.
    for (TClientDataSet* ds : {doc->CdsDocument(), doc->CdsPatient(), doc->CdsDocumentData(),
                               doc->CdsDocumentEvent(), doc->CdsDocumentWarn(), doc->CdsDocumentBPList(),
                               doc->CdsDocumentAnalyseEvent(), doc->CdsGraphPartogram()})
        SetFieldInAllRows(ds, field, id);
    return true;
}

void TDocumentSaveFile::SetFieldInAllRows(TClientDataSet* dataSet, const QString& fieldName,
                                          const QString& value) {
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return;
    TField* field = dataSet->FindField(fieldName);
    if (!field) return;
    // A row still being edited or inserted is posted before the cursor moves, so its values are
    // kept.
    if (dataSet->State() != dsBrowse) dataSet->Post();
    // The walk leaves the cursor behind the last row; a caller that needs its former row has to
    // find it again.
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        // Rows that hold the value already are not edited, so they add no entry to the change log
        // and cause no needless database update.
        if (field->AsString() == value) continue;
        dataSet->Edit();
        field->SetAsString(value);
        dataSet->Post();
    }
}
