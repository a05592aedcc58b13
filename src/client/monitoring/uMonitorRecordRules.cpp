/*
 * Decides from a bed's datasets and a unit's state bytes what a command may do or send, and writes
 * the TOCO-zero event row. Apart from that row the functions keep no state and answer from their
 * arguments. An empty payload or None means there is nothing to send.
 */
#include "uMonitorRecordRules.h"

#include <QVariant>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uLog.h"

bool IsRecordFiled(TBedDocument* doc) {
    if (!doc) return false;
    TClientDataSet* patient = doc->CdsPatient();
    if (!patient || !patient->Active() || patient->IsEmpty()) return false;
    // Without a p_id field the record counts as not filed; the comparison is on text.
    TField* f = patient->FindField(QStringLiteral("p_id"));
    return f && f->AsString() != QStringLiteral("1000");
}

TTocoZeroWay TocoZeroWayFor(std::uint8_t deviceType) {
    // Only the high nibble decides: 0x63 is masked to 0x60 and gives UnitControl.
    switch (deviceType & 0xF0) {
        case 0x20:
        case 0x60:
        case 0x70:
            return TTocoZeroWay::UnitControl;
        case 0x40:
        case 0x50:
        case 0x90:
            return TTocoZeroWay::UnitItem;
        default:
            return TTocoZeroWay::None;
    }
}

std::vector<std::uint8_t> AlarmSoundPayload(std::uint8_t soundState) {
    switch (soundState) {
        case 1:
            return {0x04, 0x00};
        case 0:
            return {0x02, 0x00};
        default:
            return {};
    }
}

std::vector<std::uint8_t> AlarmPausePayload(std::uint8_t soundState, std::uint8_t pauseState) {
    // Tested first, so volume 0 wins over either pause state.
    if (soundState == 2) return {};
    switch (pauseState) {
        case 0:
            return {0x02};
        case 1:
            return {0x04};
        default:
            return {};
    }
}

// One point is 0.8 s, so 4500 points make an hour. Point 4600 gives 1 hour, 61 % 60 = 1 minute and
// 25 * 4 / 5 = 20 seconds; fractions are cut and nothing is zero-padded.
QString TocoZeroLocalTime(int pos, const TTocoZeroTexts& texts) {
    return QString::number(pos / 4500) + texts.Hour + QString::number(pos / 75 % 60) + texts.Minute +
           QString::number(pos % 75 * 4 / 5) + texts.Second;
}

bool AddTocoZeroEventRow(TBedDocument& doc, const TTocoZeroTexts& texts) {
    // Held to the end, so the position, the duplicate check and the new row belong together for
    // code that takes the same lock.
    KV_AUTOLOCK(doc.DataLock());
    TClientDataSet* events = doc.CdsDocumentEvent();
    TClientDataSet* document = doc.CdsDocument();
    if (!events || !events->Active() || !document || !document->Active()) return false;
    const int pos = doc.DocWritePos();
    const QString docId = doc.GetDocId();
    if (events->Locate(QStringLiteral("doc_id;doc_pos"), QVariantList{docId, pos})) return false;
    // Stays 0 when the document has no row or no happen_time; the event is added all the same.
    TDateTime start = 0;
    if (!document->IsEmpty()) {
        document->First();
        if (TField* f = document->FindField(QStringLiteral("happen_time")); f && !f->IsNull())
            start = f->AsDateTime();
    }
    events->MergeChangeLog();
    try {
        events->Append();
        events->FieldByName(QStringLiteral("doc_id"))->SetAsString(docId);
        events->FieldByName(QStringLiteral("doc_pos"))->SetAsInteger(pos);
        events->FieldByName(QStringLiteral("event_type"))->SetAsString(QStringLiteral("1"));
        events->FieldByName(QStringLiteral("event_sysid"))->SetAsString(QStringLiteral("1"));
        events->FieldByName(QStringLiteral("fhr_no"))->SetAsInteger(0);
        events->FieldByName(QStringLiteral("event_name"))->SetAsString(texts.EventName);
        events->FieldByName(QStringLiteral("local_time"))->SetAsString(TocoZeroLocalTime(pos, texts));
        // A TDateTime counts days: 4500 points * 0.8 s = 3600 s, which adds 1/24.
        events->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(start + pos * 4 * 0.2 / 86400.0);
        events->Post();
    } catch (const std::exception& e) {
        // Drops the half-filled row, so the dataset does not stay in insert mode.
        events->Cancel();
        KV_LOG_WARN("TfrmMonitorForm::AddTocoZeroEvent", "bed %d: %s", doc.BedNo(), e.what());
        return false;
    }
    return true;
}
