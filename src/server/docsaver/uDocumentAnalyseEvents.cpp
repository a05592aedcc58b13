// Turning the engine's marks into analysis-event rows of the document. Each
// run starts 22 points after the last stored event of the same channel and
// type, so an event found again by the next run is not stored twice.
#include <algorithm>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDocumentAnalyse.h"
#include "uLog.h"

namespace {

constexpr int kEventGap = 22;  // points (17.6 s) after the last stored event

// The last stored doc_pos of a channel and event type; -1 when there is none.
int EventLastPosition(TClientDataSet* events, int channel, int eventType) {
    // The search has a cursor of its own, so it does not move the current row of events.
    TClientDataSet cursor;
    cursor.CloneCursor(events, false);
    TField* fhr = cursor.FindField(QStringLiteral("fhr_no"));
    TField* type = cursor.FindField(QStringLiteral("event_type"));
    TField* pos = cursor.FindField(QStringLiteral("doc_pos"));
    if (!fhr || !type || !pos) return -1;
    int last = -1;
    // Rows need not be in doc_pos order, so the scan goes to the end and keeps the greatest.
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        if (fhr->AsInteger() == channel && type->AsInteger() == eventType)
            last = std::max(last, pos->AsInteger());
    return last;
}

}  // namespace

// Reads the marks of the AnalyseWindow run just made, so RunAnalyse calls it for each event type
// (1 movement, 2 acceleration, 3 deceleration) before it goes on to the next channel. True means
// the pass ended without an error, even with no event found; m_EventAdded tells whether a row was
// posted.
bool TDocumentAnalyse::AddAnalyseEvent(int channel, int eventType) {
    TBedDocument* doc = m_CurDoc;
    if (!doc || eventType < 1 || eventType > 3) return false;
    KV_AUTOLOCK(doc->DataLock());
    TClientDataSet* ds = doc->CdsDocumentAnalyseEvent();
    if (!ds || !ds->Active() || !doc->CdsDocument() || !doc->CdsDocument()->Active()) return false;
    try {
        // Finishes an edit left open on the dataset, so that the rows below are appended from
        // browse state.
        if (ds->State() != dsBrowse) ds->Post();
        const int last = EventLastPosition(ds, channel, eventType);
        // Stored positions count from the record's start, i from the window's. With m_AnalyseStart
        // 449, a last event at 460 gives 33, which is position 482; a last event at 300 lies far
        // enough back and gives 0.
        const int first =
            last >= 0 && last + kEventGap > m_AnalyseStart ? last + kEventGap - m_AnalyseStart : 0;

        std::uint16_t bit = TAnalyseModule::kMarkMovementCounted;
        int textIndex = txMovement;
        int sysId = 1;
        if (eventType == 2) {
            bit = TAnalyseModule::kMarkAcceleration;
            textIndex = txFast;
            sysId = 2;
        } else if (eventType == 3) {
            bit = TAnalyseModule::kMarkDeceleration;
        }
        const TAnalyseSample* work = m_Engine->GetWorkArray();
        const int32_t* kinds = m_Engine->GetDecelKinds();
        // m_AnalyseLen can be 4501, and the work array must not be read past kWorkLength.
        const int end = std::min(m_AnalyseLen, TAnalyseModule::kWorkLength);
        for (int i = first; i < end; ++i) {
            if (!(work[i].marks & bit)) continue;
            if (eventType == 3) {
                switch (kinds[i]) {
                    case 1:
                        sysId = 4, textIndex = txEarly;
                        break;
                    case 2:
                        sysId = 5, textIndex = txLate;
                        break;
                    case 3:
                        sysId = 6, textIndex = txVariable;
                        break;
                    case 4:
                        sysId = 8, textIndex = txProlonged;
                        break;
                    case 5:
                        sysId = 9, textIndex = txSpontaneous;
                        break;
                    // sysId and textIndex outlive one turn of the loop; without this branch a mark
                    // of another kind would keep the values of the deceleration before it.
                    default:
                        sysId = 3, textIndex = txSlow;
                        break;
                }
            }
            const int pos = m_AnalyseStart + i;
            // A point lasts 0.8 s. Position 4949 gives 3959 s, written as 1, 5 and 59 with the
            // unit texts and no leading zeros: time since the record's start, not clock time.
            const int seconds = pos * 800 / 1000;
            const QString localTime = QString::number(seconds / 3600) + m_Texts[txHour] +
                                      QString::number(seconds / 60 % 60) + m_Texts[txMinute] +
                                      QString::number(seconds % 60) + m_Texts[txSecond];
            ds->Append();
            // The id was copied together with the points by Fill, so a row names the record its
            // data came from.
            ds->FieldByName(QStringLiteral("doc_id"))->SetAsString(m_Window->DocId());
            ds->FieldByName(QStringLiteral("doc_pos"))->SetAsInteger(pos);
            ds->FieldByName(QStringLiteral("fhr_no"))->SetAsInteger(channel);
            ds->FieldByName(QStringLiteral("event_type"))->SetAsString(QString::number(eventType));
            ds->FieldByName(QStringLiteral("event_sysid"))->SetAsString(QString::number(sysId));
            ds->FieldByName(QStringLiteral("event_name"))->SetAsString(m_Texts[textIndex]);
            if (eventType != 1) {
                ds->FieldByName(QStringLiteral("keep_time"))->SetAsInteger(work[i].episodeDuration);
                ds->FieldByName(QStringLiteral("peak"))->SetAsInteger(work[i].episodeAmplitude);
            }
            ds->FieldByName(QStringLiteral("local_time"))->SetAsString(localTime);
            // Dates count in days, so the offset in seconds is divided by 86400; without a start
            // time the field stays unset.
            if (m_Window->HappenTime() != 0)
                ds->FieldByName(QStringLiteral("happen_time"))
                    ->SetAsDateTime(m_Window->HappenTime() + pos * 0.8 / 86400.0);
            ds->Post();
            m_EventAdded = 1;
        }
    } catch (const std::exception& e) {
        // Drops only the unfinished row. Rows posted before it stay, and m_EventAdded still gets
        // them sent.
        if (ds->State() != dsBrowse) ds->Cancel();
        KV_LOG_ERROR("TDocumentAnalyse::AddAnalyseEvent", "bed %d: %s", m_CurBed, e.what());
        return false;
    }
    return true;
}
