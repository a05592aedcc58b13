// The start-up recovery: every bed whose newest record was still being
// recorded when the server stopped, and stopped recently enough, goes on
// recording in the same document at the elapsed position.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDbDataSet.h"
#include "uDocumentSaveFile.h"
#include "uDocumentServer.h"
#include "uLog.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"

namespace {

constexpr int kRecoveryMonitoring = 1;  // monitor_status while a record runs
constexpr double kRecoveryBedListDays = 2;
constexpr double kRecoveryDocumentDays = 3;

// Points of 0.8 s in a span of days: whole seconds (milliseconds dropped),
// 75 points a minute, truncated toward zero.
int RecoveryElapsedPoints(double days) {
    const long long ms = std::llround(days * 86400000.0);
    const long long seconds = ms / 1000;
    const long long points = seconds * 75 / 60;
    return static_cast<int>(std::clamp<long long>(points, -kDocMaxPoints, 4LL * kDocMaxPoints));
}

}  // namespace

void TDocumentSaveFile::RecorveryDoc() {
    static const char* const kTag = "TDocumentSaveFile::RecorveryDoc";
    try {
        const int intervalPoints = m_ServerConfig.GetRecoveryInterval() * 75;
        const TDateTime now = NowDateTime();
        TClientDataSet beds;
        TDbStatus st = m_DataModule.CreateCdsBySql(
            "SELECT bed_no FROM document WHERE monitor_status = ? AND happen_time > ? GROUP BY bed_no",
            {kRecoveryMonitoring, DbValueFromDateTime(now - kRecoveryBedListDays)}, beds);
        if (st && beds.Active()) {
            TField* bedField = beds.FieldByName(QStringLiteral("bed_no"));
            for (beds.First(); !beds.Eof(); beds.Next()) {
                if (bedField->IsNull()) continue;
                const std::int64_t bed = bedField->AsLargeInt();
                if (bed < kDocumentFirstBed || bed > kDocumentLastBed) {
                    KV_LOG_WARN(kTag, "bed_no %lld of a monitoring record lies outside 1..201; skipped",
                                static_cast<long long>(bed));
                    continue;
                }
                // One bed's failure is logged; the other beds are still reloaded.
                try {
                    (void)RecoverBed(static_cast<int>(bed),
                                     intervalPoints);  // a bed not reloaded is logged there
                } catch (const std::exception& e) {
                    KV_LOG_ERROR(kTag, "bed %d: %s", static_cast<int>(bed), e.what());
                }
            }
        } else {
            KV_LOG_ERROR(kTag, "monitoring records not readable: %s", st.Describe().c_str());
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
    }
    KV_LOG_INFO(kTag, "档案加载完成");
}

bool TDocumentSaveFile::RecoverBed(int bed, int intervalPoints) {
    static const char* const kTag = "TDocumentSaveFile::RecorveryDoc";
    TBedDocument* doc = m_Server.GetBedDocument(bed);
    if (!doc) {
        doc = m_Server.CreateBedDocument(bed);
        if (!doc) {
            KV_LOG_ERROR(kTag, "bed %d: no bed document could be made", bed);
            return false;
        }
        doc->SetBedNo(static_cast<std::uint8_t>(bed));
    }
    if (doc->IsRecording()) {
        KV_LOG_WARN(kTag, "bed %d records already; its stored record is not reloaded", bed);
        return false;
    }

    {
        KV_AUTOLOCK(doc->DataLock());
        doc->SetDocSavePos(0);
        doc->SetDocSaveNo(0);
    }

    const TDateTime now = NowDateTime();
    TClientDataSet found;
    TDbStatus st = m_DataModule.CreateCdsBySql(
        "SELECT * FROM document WHERE bed_no = ? AND monitor_status = ? AND happen_time > ? "
        "ORDER BY happen_time DESC",
        {bed, kRecoveryMonitoring, DbValueFromDateTime(now - kRecoveryDocumentDays)}, found);
    if (!st || !found.Active() || found.IsEmpty()) return false;
    found.First();
    const TDateTime happen = found.FieldByName(QStringLiteral("happen_time"))->AsDateTime();
    const int stored = found.FieldByName(QStringLiteral("monitor_dots"))->AsInteger();
    int elapsed = RecoveryElapsedPoints(now - happen);
    const QString docId = found.FieldByName(QStringLiteral("doc_id"))->AsString();
    const QString pId = found.FieldByName(QStringLiteral("p_id"))->AsString();
    if (elapsed - stored > intervalPoints) {
        KV_LOG_INFO(kTag, "bed %d: record %s lags %d points behind the clock; not reloaded", bed,
                    docId.toStdString().c_str(), elapsed - stored);
        return false;
    }

    // The record goes on from its own start, so event times stay right.
    if (!doc->StartRecordAt(happen, 0)) return false;
    // After the start: the record lock comes before the dataset lock, here too.
    KV_AUTOLOCK(doc->DataLock());
    doc->SetDocId(docId);
    doc->SetPId(pId);
    // Where the monitor's numbering stood at the record's start: the gap
    // request after the restart asks for the right points, and the monitor's
    // next point goes where it belongs, not where the clock guesses.
    if (TField* startIndex = found.FindField(QStringLiteral("start_index"));
        startIndex && !startIndex->IsNull() && startIndex->AsInteger() >= 0) {
        doc->SetStartIndex(startIndex->AsInteger());
        doc->AlignToIndex();
    }

    const std::string id = docId.toStdString();
    struct TReload {
        const char* Sql;
        TClientDataSet* Target;
        bool ByPatient;
    };
    const TReload reloads[] = {
        {"SELECT * FROM document WHERE doc_id = ?", doc->CdsDocument(), false},
        {"SELECT * FROM patient WHERE p_id = ?", doc->CdsPatient(), true},
        {"SELECT * FROM document_data WHERE doc_id = ? ORDER BY order_no ASC", doc->CdsDocumentData(), false},
        {"SELECT * FROM document_event WHERE doc_id = ?", doc->CdsDocumentEvent(), false},
        {"SELECT * FROM document_analyse_event WHERE doc_id = ?", doc->CdsDocumentAnalyseEvent(), false},
        {"SELECT * FROM document_warn WHERE doc_id = ?", doc->CdsDocumentWarn(), false},
        {"SELECT * FROM document_bp_list WHERE doc_id = ?", doc->CdsDocumentBPList(), false},
        {"SELECT * FROM document_base_analyse WHERE doc_id = ?", doc->CdsDocumentBaseAnalyse(), false},
    };
    for (const TReload& r : reloads) {
        if (!r.Target) continue;
        if (TDbStatus s =
                m_DataModule.CreateCdsBySql(r.Sql, {r.ByPatient ? pId.toStdString() : id}, *r.Target);
            !s)
            KV_LOG_ERROR(kTag, "bed %d: %s: %s", bed, r.Sql, s.Describe().c_str());
    }

    const std::string stopMinutes = m_DataModule.GetFieldValueBySql(
        "SELECT * FROM sys_device WHERE bed_no = ?", {std::to_string(bed)}, "stop_minutes");
    bool number = false;
    const int minutes = QString::fromStdString(stopMinutes).trimmed().toInt(&number);
    doc->SetAutoStopCycles(number ? minutes * 75 : 0);

    // Every stored data type goes back into its channel; the chunk counter
    // continues after the highest stored order_no.
    doc->LoadDataFromDataset();
    const int loaded = doc->DocWritePos();
    elapsed = std::min(elapsed, kDocMaxPoints);
    if (elapsed > loaded) {
        doc->Channels().Fill(kChannelToco, loaded, elapsed - loaded, 255);
        doc->SetDocWritePos(elapsed);
    }
    // The points between the last stored one and now were lost with the stop of the server.
    KV_LOG_INFO(kTag,
                "bed %d: record %s reloaded, %d points stored, %d points without values, going on at %d", bed,
                id.c_str(), loaded, doc->DocWritePos() - loaded, doc->DocWritePos());

    m_Server.BedDocumentRecovered(bed);
    return true;
}
