// The archive window's record: loading it table by table when the user
// stops on a row, and the chart with its scroll bars, paper speed and FHR scale.
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uChartDrag.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uDocManager.h"
#include "uDrawAnalgesia.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uMemoryStream.h"
#include "uMessageNumbers.h"
#include "uSampleChannels.h"
#include "uWindowMessage.h"

namespace {

// The end of the list's scroll range: the last page left out once the record is longer.
int ScrollMaximum(int points, int tail) {
    // With a tail of 150, a record of 1000 points scrolls to 850, while one of 120 points keeps
    // 120 as its maximum.
    return points > tail ? points - tail : points;
}

}  // namespace

void TFrmDocManager::SetClock(TSteadyClock clock) {
    // The drag helper is built with the clock, so a new clock needs a new helper. A drag under way
    // at that moment is dropped.
    m_Clock = std::move(clock);
    m_Drag = std::make_unique<TChartDrag>(m_Clock);
}

// ------------------------------------------------------------------ scheduling

void TFrmDocManager::AdoSearchDocumentAfterScroll() {
    // Not while the patient-document form is being opened.
    if (!Image4->isEnabled()) return;
    // The quiet time counts from this move, also while the last list was still polled.
    Timer1->stop();
    // Loading takes two timers. Timer2 waits until the selection has rested for kScrollQuietMs,
    // then Timer1 loads the row, so running through the list requests nothing for the rows in
    // between.
    Timer2->start();
    m_LastScrollTick = ClockNow(m_Clock);
}

void TFrmDocManager::Timer2Timer() {
    if (ClockNow(m_Clock) - m_LastScrollTick < kScrollQuietMs) return;
    Timer2->stop();
    Timer1->start();
}

// Loads the selected row. Without rows, or with an empty doc_id, it returns and leaves Timer1
// unstopped; a row already held in m_Document stops the timer without loading it again.
void TFrmDocManager::Timer1Timer() {
    if (!HasRecords()) return;
    const QString docId = RecordText("doc_id");
    if (docId == m_Document->GetDocId()) {
        Timer1->stop();
        return;
    }
    if (docId.isEmpty()) return;
    QString pId = RecordText("p_id");
    bool numeric = false;
    (void)pId.toLongLong(&numeric);
    // An unusable p_id becomes -1 because toLongLong gives 0 for text it cannot read, and the
    // patient request below would then ask for key 0.
    if (!numeric) pId = QStringLiteral("-1");
    ClearChart();
    // Set before the requests go out, so that a later tick on the same row sees the record as
    // taken and does not ask again.
    m_Document->SetDocId(docId);
    m_Document->SetPId(pId);
    TField* bed = m_CdsSearchDocument->FindField(QStringLiteral("bed_no"));
    if (bed && !bed->IsNull()) {
        m_Document->SetBedNo(static_cast<std::uint8_t>(bed->AsInteger()));
        if (m_ClientConfig) ViewState(*m_Document).SetBedName(m_ClientConfig->GetBedName(bed->AsInteger()));
    }
    // The wait for the data ends as soon as CdsDocumentData is active. Left open, the previous
    // record's dataset would end it at once, before a reply had come.
    m_Document->CdsDocument()->Close();
    m_Document->CdsPatient()->Close();
    m_Document->CdsDocumentData()->Close();
    if (TField* start = m_CdsSearchDocument->FindField(QStringLiteral("happen_time")); start && !start->IsNull())
        m_Document->SetStartTime(start->AsDateTime());
    const auto key = static_cast<std::int32_t>(docId.toLongLong());
    // These are the numbers ReceiveTable switches on. Table 12, the sample data, goes last of the
    // six, and it is the one the wait repeats. The patient, table 10, is asked for by p_id instead
    // of doc_id.
    for (int table : {15, 17, 18, 14, 12, 11}) (void)RequestTable(table, key);  // logged when not sent
    (void)RequestTable(10, static_cast<std::int32_t>(pId.toLongLong()));
    // The list's own count gives EndDataWait a scroll range even when no data arrives. Text that
    // is not a number counts as 0.
    m_DataWaitDots = RecordText("monitor_dots").toInt();
    Timer1->stop();
    BeginDataWait(key);
}

// The data blocks are waited for without blocking: six rounds of 1000
// turns, the request again after each, then one turn more.
void TFrmDocManager::BeginDataWait(std::int32_t docId) {
    // Each wait gets a new number, and callbacks compare theirs with it to notice that another
    // load has replaced them. A value other than zero also tells DocumentDataLoaded that a wait is
    // running.
    m_DataWait = ++m_DataWaitCount;
    m_DataWaitDocId = docId;
    m_DataResends = 0;
    m_LoadedWhileWaiting = false;
    AwaitDataRound(m_DataWait);
}

void TFrmDocManager::AwaitDataRound(std::uint64_t wait) {
    const int rounds = kDataWaitTurns / kDataResendTurns;
    // Rounds 0 to 5 last kDataResendTurns each. Once six requests have been repeated, the
    // remainder is used: 6001 - 6 * 1000 = 1 turn.
    const int turns = m_DataResends < rounds ? kDataResendTurns : kDataWaitTurns - rounds * kDataResendTurns;
    AwaitServer(
        {2, 4, 3, 12}, turns * m_DataWaitTurnMs, 0,
        [this] { return m_Document->CdsDocumentData()->Active(); },
        [this, wait](bool answered) {
            if (wait != m_DataWait) return;  // a newer load took over
            // After the last round the wait ends even without an answer, so the range and the
            // buttons are set in either case.
            if (answered || m_DataResends >= kDataWaitTurns / kDataResendTurns) {
                EndDataWait(wait);
                return;
            }
            // Counted before the next round starts, because AwaitDataRound picks the length of the
            // round from it.
            ++m_DataResends;
            (void)RequestTable(12, m_DataWaitDocId);  // logged when not sent
            AwaitDataRound(wait);
        });
}

void TFrmDocManager::EndDataWait(std::uint64_t wait) {
    if (wait != m_DataWait) return;
    // Cleared before DocumentDataLoaded is called below, which would otherwise take the wait as
    // still running and only set its flag again.
    m_DataWait = 0;
    const int width = m_DrawDocument->GetChartWidth();
    // For a chart 1000 wide, a count of 5000 gives a maximum of 4000, while 1100 is not above 1150
    // and stays 1100.
    const int maximum = m_DataWaitDots > width + 150 ? m_DataWaitDots - width : m_DataWaitDots;
    {
        // Blocked so that setting range and value does not run the change handlers and draw before
        // the data is in place.
        const QSignalBlocker quiet1(ScrollBar1);
        const QSignalBlocker quiet2(ScrollBar2);
        ScrollBar1->setRange(0, std::max(0, maximum));
        ScrollBar2->setRange(0, std::max(0, maximum));
        ScrollBar1->setValue(0);
        ScrollBar2->setValue(0);
    }
    // The bar stands at 0, so there is only a way forwards.
    m_Button_Play->setEnabled(true);
    Button_replay->setEnabled(false);
    Timer1->stop();
    // A load message that came during the wait was held back. Running it now replaces the range
    // from the list's count with one from the samples received.
    if (m_LoadedWhileWaiting) {
        m_LoadedWhileWaiting = false;
        DocumentDataLoaded();
    }
}

// ------------------------------------------------------------------ table replies

void TFrmDocManager::ReceiveTable(const unsigned char* data, int length) {
    // Byte 3 holds the table number and the packed dataset starts at byte 4. The caller must pass
    // at least four bytes, as this one is read before the length is looked at.
    const int table = data[3];
    TClientDataSet* target = nullptr;
    switch (table) {
        case 10: target = m_Document->CdsPatient(); break;
        case 11: target = m_Document->CdsDocument(); break;
        case 12: target = m_Document->CdsDocumentData(); break;
        // Table 13 carries the highest ids per table and not part of the record, so it goes into a
        // scratch dataset and is evaluated below.
        case 13: target = m_ClientDataSetTemp.get(); break;
        case 14: target = m_Document->CdsDocumentWarn(); break;
        case 15: target = m_Document->CdsDocumentBPList(); break;
        case 17: target = m_Document->CdsDocumentEvent(); break;
        case 18: target = m_Document->CdsDocumentAnalyseEvent(); break;
        case 19: target = m_Document->CdsDocumentBaseAnalyse(); break;
        case 38: target = m_Document->CdsDispatch(); break;
        case 39: target = m_Document->CdsThreeAnalyseRecord(); break;
        default: return;
    }
    // Unpacked into a local dataset first, so the target keeps its old content if reading the
    // stream throws.
    TClientDataSet loaded;
    TMemoryStream stream;
    if (length > 4) stream.Write(data + 4, length - 4);
    // Writing left the position at the end, where a reader would find nothing.
    stream.SetPosition(0);
    LoadFromPackedStream(loaded, stream);
    target->SetData(loaded.Data());
    target->First();
    switch (table) {
        case 10:
            ShowInfoLine();
            break;
        case 11: {
            TField* start = target->IsEmpty() ? nullptr : target->FindField(QStringLiteral("happen_time"));
            // Replaces the start time that Timer1Timer took from the list row.
            if (start && !start->IsNull()) m_Document->SetStartTime(start->AsDateTime());
            ShowInfoLine();
            break;
        }
        case 12: {
            TField* docId = target->IsEmpty() ? nullptr : target->FindField(QStringLiteral("doc_id"));
            const QString first = docId ? docId->AsString() : QString();
            // A reply for a record the user has moved away from fills the
            // dataset and leaves the channels alone.
            if (first.isEmpty() || first == RecordText("doc_id")) {
                // The channels are filled before the message is posted, because DocumentDataLoaded
                // takes its range from them. Posting instead of calling lets this reply finish
                // before the drawing starts. A reply without rows counts as the current record's.
                m_Document->LoadDataFromDataset();
                (void)PostMessage(this, WM_DOCUMENT_DATA_LOADED);  // to itself: it is alive
            }
            break;
        }
        case 13: {
            TField* name = target->IsEmpty() ? nullptr : target->FindField(QStringLiteral("table_name"));
            TField* maxId = target->IsEmpty() ? nullptr : target->FindField(QStringLiteral("max_id"));
            // Only a row for the patient table is used. The id goes both into the open patient
            // row, if there is one, and into the document, so that the two agree.
            if (name && maxId && name->AsString() == QLatin1String("patient")) {
                TClientDataSet* patient = m_Document->CdsPatient();
                if (TField* pid = patient->Active() && !patient->IsEmpty()
                                      ? patient->FindField(QStringLiteral("p_id"))
                                      : nullptr) {
                    patient->Edit();
                    pid->SetAsString(maxId->AsString());
                    patient->Post();
                }
                m_Document->SetPId(maxId->AsString());
            }
            break;
        }
        default:
            break;
    }
}

bool TFrmDocManager::event(QEvent* event) {
    if (TMessage* message = WindowMessageOf(event)) {
        if (message->Msg == WM_DOCUMENT_DATA_LOADED) {
            DocumentDataLoaded();
            return true;
        }
    }
    return TClientBaseForm::event(event);
}

void TFrmDocManager::DocumentDataLoaded() {
    // Handled after the wait's own end, which sets the range from the list.
    if (m_DataWait != 0) {
        m_LoadedWhileWaiting = true;
        return;
    }
    try {
        const int points = m_Document->DocWritePos();
        {
            // With the signals blocked the bars draw nothing, which is why DrawChart and
            // ScrollBar2Change are called directly below.
            const QSignalBlocker quiet1(ScrollBar1);
            const QSignalBlocker quiet2(ScrollBar2);
            ScrollBar1->setRange(0, ScrollMaximum(points, 150));
            ScrollBar2->setRange(0, ScrollMaximum(points, 150));
            ScrollBar1->setValue(0);
            ScrollBar2->setValue(0);
        }
        DrawChart(0);
        const int analgesia = RzPageControl1->indexOf(TabSheetAnalgesia);
        if (m_Document->HasAnalgesia()) {
            RzPageControl1->setTabVisible(analgesia, true);
            ScrollBar2Change(0);
        } else {
            // Moves to the chart page before the tab is hidden, so the user ends up there and not
            // on a page that Qt picks.
            RzPageControl1->setCurrentWidget(TabSheetBed);
            RzPageControl1->setTabVisible(analgesia, false);
        }
    } catch (const std::exception& e) {
        // Qt does not support exceptions leaving an event handler, and this runs inside event(). A
        // failure is therefore logged and the window goes on.
        KV_LOG_ERROR("TFrmDocManager::DocumentDataLoaded", "record %s: %s",
                     m_Document->GetDocId().toUtf8().constData(), e.what());
    }
}

// ------------------------------------------------------------------ chart

void TFrmDocManager::ClearChart() {
    // Wipes the previous record's chart, so it is not taken for the new one while the data is on
    // its way.
    ImageCTG->Canvas().fill(ImageCTG->palette().color(QPalette::Window));
    ImageCTG->update();
}

void TFrmDocManager::DrawChart(int position) {
    // A chart not laid out yet has nothing to draw on.
    if (!m_DrawDocument || ImageCTG->width() <= 0 || ImageCTG->height() <= 0) return;
    m_DrawDocument->SetStartPos(position);
}

void TFrmDocManager::ScrollBar1Change(int position) {
    if (HasRecords()) DrawChart(position);
}

void TFrmDocManager::ScrollBar2Change(int position) {
    // The analgesia drawing may not exist, unlike the chart, whose null check is in DrawChart.
    if (!HasRecords() || !m_DrawAnalgesia) return;
    m_DrawAnalgesia->SetStartPos(position);
}

void TFrmDocManager::SetPaperSpeed(int speed) {
    if (!HasRecords()) return;
    m_DrawDocument->SetPaperSpeed(speed);
    DrawChart(0);
    RefreshChartInfo();
    // Rulers are laid out for one paper speed and would measure wrongly at another.
    HideAnalysisTools();
}

// Works like SetPaperSpeed: the change is applied, the chart is drawn from the start and the tools
// are put away.
void TFrmDocManager::SetCTGStandard(int standard) {
    if (!HasRecords()) return;
    m_DrawDocument->SetCTGStandard(standard);
    DrawChart(0);
    HideAnalysisTools();
}
