// The analysis worker, the windows of a periodic and of a final analysis,
// the signal test and the run of the engine over the FHR channels.
#include "uDocumentAnalyse.h"

#include <algorithm>
#include <exception>

#include "uBedDocument.h"
#include "uCircleThread.h"
#include "uClientDataSet.h"
#include "uDocumentServer.h"
#include "uLanguageTable.h"
#include "uLog.h"

namespace {

constexpr int kAnalyseMinPoints = 150;    // two minutes
constexpr int kAnalyseWorkPoints = 4500;  // the engine's 60 minutes
constexpr int kAnalyseMaxMinutes = 60;
constexpr int kAnalyseLostLimit = 5000;  // per 10000 points of the window

struct TAnalyseTextDef {
    const char* Key;
    const char* Default;
};

// In the order of TDocumentAnalyse's text table.
constexpr TAnalyseTextDef kAnalyseTexts[] = {
    {"FHRFast", "加速"},      {"FHRSlow", "减速"},       {"FHRTD", "胎动"},
    {"FHREarlySlow", "早减"}, {"FHRLateSlow", "晚减"},   {"FHRVarSlow", "变异减"},
    {"Hour", "时"},           {"Minute", "分"},          {"Second", "秒"},
    {"FHRProSlow", "延长减"}, {"FHRSelfSlow", "自发减"},
};

}  // namespace

TDocumentAnalyse::TDocumentAnalyse(IDocumentServer& server, int periodMs, int stepMs)
    : m_Server(server),
      m_Log(TLog::GetInstance()),
      m_Engine(std::make_unique<TAnalyseAlgorithm>()),
      m_Window(std::make_unique<TDocumentAnalyseWindow>()) {
    m_Engine->State().AllocAnalyseBuffers();
    LoadTexts();
    // Made last: the callback works with the engine's buffers and the texts, which must be ready
    // before the thread can call it.
    m_Thread = std::make_unique<TMyThread>(0, periodMs, stepMs);
    m_Thread->SetOnExecute([this] { AnalyseAllBeds(); });
    m_Thread->SetName("DocumentAnalyse");
}

TDocumentAnalyse::~TDocumentAnalyse() {
    // m_Thread is declared before the lock, the engine and the window, so the default order of
    // destruction would free those while the worker could still be inside AnalyseAllBeds.
    m_Thread.reset();
}

void TDocumentAnalyse::LoadTexts() {
    // Only the length is checked. A new text must have the same position in the enum and in the
    // table, or events get the wrong name.
    static_assert(std::size(kAnalyseTexts) == txCount);
    TLanguageTable* table = TLanguageTable::GetInstance();
    for (int i = 0; i < txCount; ++i) {
        const TAnalyseTextDef& t = kAnalyseTexts[i];
        m_Texts[i] = table->GetLanguageText(QStringLiteral("TDocumentAnalyse"), QString::fromLatin1(t.Key),
                                            QString::fromUtf8(t.Default));
    }
}

void TDocumentAnalyse::AnalyseAllBeds() {
    for (int bed = kDocumentFirstBed; bed <= kDocumentLastBed; ++bed) {
        TBedDocument* doc = m_Server.GetBedDocument(bed);
        if (doc && doc->IsRecording()) DoBedDocAnalyse(false, bed);
    }
}

void TDocumentAnalyse::DoBedDocAnalyse(bool final, int bed) {
    if (bed < kDocumentFirstBed || bed > kDocumentLastBed) return;
    // Taken before the document's DataLock, which Fill, AddAnalyseEvent and SendAnalyseEvents take
    // inside it. A caller that already held DataLock would reverse that order and could deadlock.
    KV_AUTOLOCK(&m_AnalyseLock);
    try {
        m_CurBed = bed;
        m_CurDoc = m_Server.GetBedDocument(bed);
        if (m_CurDoc) {
            m_FhrLossRate.fill(0);
            m_AnalyseLen = m_AnalyseStart = m_AnalyseEnd = 0;
            m_DocPoints = m_CurDoc->DocWritePos();
            const bool window = final ? GetLastAnalyseLen() : GetAnalyseLen();
            if (window && m_Window->Fill(*m_CurDoc, m_AnalyseStart, m_AnalyseEnd) && CheckFhrData()) {
                m_EventAdded = 0;
                RunAnalyse();
                SendAnalyseEvents();
                // The next record on this bed counts from 0 again; an end of 8999 left here could
                // keep GetAnalyseLen waiting for a count of 9149.
                if (final) m_LastAnalyseEnd[bed] = 0;
            }
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDocumentAnalyse::DoBedDocAnalyse", "bed %d: %s", bed, e.what());
    } catch (...) {
        KV_LOG_ERROR("TDocumentAnalyse::DoBedDocAnalyse", "bed %d: 抛出异常", bed);
    }
    m_CurDoc = nullptr;
}

// The periodic window ends on a whole minute and reaches back up to an hour. With m_DocPoints
// 5000, n is 5001, the end 66 * 75 - 1 = 4949, the start 449 and the length 4501, which
// SetWindow's integer division still takes as 60 minutes.
bool TDocumentAnalyse::GetAnalyseLen() {
    // n counts the point N as well, so the window may end on it.
    const int n = m_DocPoints + 1;
    if (n < kAnalyseMinPoints) return false;
    if (m_DocPoints == kAnalyseMinPoints - 1) m_LastAnalyseEnd[m_CurBed] = 0;  // a new record
    if (m_LastAnalyseEnd[m_CurBed] + kAnalyseMinPoints > n) return false;
    m_AnalyseEnd = n / 75 * 75 - 1;
    // For n from 4500 to 4574 the end is 4499 and the subtraction gives -1, which Fill would
    // refuse; max turns it into 0.
    m_AnalyseStart = n < kAnalyseWorkPoints ? 0 : std::max(0, m_AnalyseEnd - kAnalyseWorkPoints);
    m_AnalyseLen = m_AnalyseEnd - m_AnalyseStart + 1;
    // Stored before the window is copied and checked, so a window refused later is used up too:
    // the next try waits until n is 150 above this end.
    m_LastAnalyseEnd[m_CurBed] = m_AnalyseEnd;
    return SetWindow();
}

// The final window asks for no new points since the last run. It keeps its whole-minute length and
// slides by n % 75: with m_DocPoints 200, 0..149 moves by 51 to 51..200, so the first 51 points of
// this short record stay out.
bool TDocumentAnalyse::GetLastAnalyseLen() {
    const int n = m_DocPoints + 1;
    if (n < kAnalyseMinPoints) return false;
    m_AnalyseEnd = n / 75 * 75 - 1;
    m_AnalyseStart = n < kAnalyseWorkPoints ? 0 : std::max(0, m_AnalyseEnd - kAnalyseWorkPoints);
    // The window of whole minutes, moved to end at the last point.
    const int shift = m_DocPoints - m_AnalyseEnd;
    m_AnalyseEnd = m_DocPoints;
    m_AnalyseStart += shift;
    m_AnalyseLen = m_AnalyseEnd - m_AnalyseStart + 1;
    m_LastAnalyseEnd[m_CurBed] = m_AnalyseEnd;
    return SetWindow();
}

bool TDocumentAnalyse::SetWindow() {
    // The engine takes start minute 0 and the window's whole minutes from its length.
    return m_AnalyseLen / 75 <= kAnalyseMaxMinutes;
}

bool TDocumentAnalyse::CheckFhrData() {
    const int count = m_Window->FhrCount();
    CalcFhrLossRate(1);
    if (count > 1) CalcFhrLossRate(2);
    if (count > 2) CalcFhrLossRate(3);
    // Only a record whose three channels are all poor is left alone.
    return !(count > 2 && m_FhrLossRate[0] > kAnalyseLostLimit && m_FhrLossRate[1] > kAnalyseLostLimit &&
             m_FhrLossRate[2] > kAnalyseLostLimit);
}

// Values outside 30..240, the 255 of unwritten points among them, count as lost. In a window of
// 4501 points, 2251 lost give 5001, just over the limit, and 2250 give 4998.
void TDocumentAnalyse::CalcFhrLossRate(int channel) {
    if (channel < 1 || channel > 3 || m_AnalyseLen <= 0) return;
    const int n = std::min(m_Window->Length(), kDocMaxPoints - m_AnalyseStart);
    int lost = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t v = m_Window->Fhr(channel, i);
        if (v < 30 || v > 240) ++lost;
    }
    m_FhrLossRate[channel - 1] = static_cast<std::uint16_t>(lost * 10000 / m_AnalyseLen);
}

bool TDocumentAnalyse::FillAnalyseData(int channel) {
    // The engine clears its work array and deceleration kinds and loads the
    // first 4500 points of the window itself.
    return channel >= 1 && channel <= 3 && m_Window->FhrCount() >= channel;
}

// Each channel's events are taken out before the next AnalyseWindow call, which clears the shared
// work array. A standard exception ends the loop but not the analysis: rows already added are
// still sent by the caller.
void TDocumentAnalyse::RunAnalyse() {
    try {
        for (int channel = 1; channel <= 3; ++channel) {
            if (!FillAnalyseData(channel)) break;
            if (!m_Engine->AnalyseWindow(m_Window->Channel(channel))) {
                KV_LOG_WARN("TDocumentAnalyse::RunAnalyse", "bed %d channel %d: the analysis did not run",
                            m_CurBed, channel);
                break;
            }
            AddAnalyseEvent(channel, 1);
            AddAnalyseEvent(channel, 2);
            AddAnalyseEvent(channel, 3);
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDocumentAnalyse::RunAnalyse", "bed %d: %s", m_CurBed, e.what());
    }
}

// Runs once per analysis, after the channels are done, and sends only when AddAnalyseEvent has
// posted a row.
void TDocumentAnalyse::SendAnalyseEvents() {
    if (m_EventAdded != 1 || !m_CurDoc) return;
    KV_AUTOLOCK(m_CurDoc->DataLock());
    if (m_CurDoc->CdsDocumentAnalyseEvent() && m_CurDoc->CdsDocumentAnalyseEvent()->Active())
        m_Server.SendCdsToAllClient(m_CurBed, *m_CurDoc->CdsDocumentAnalyseEvent());
}
