// The archive window's record: loading it table by table when the user
// stops on a row, the chart with its scroll bars, replay at three speeds,
// dragging, paper speed and FHR scale, and the value line.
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
#include "uChartDrag.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uDocManager.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uMemoryStream.h"
#include "uMessageNumbers.h"
#include "uSampleChannels.h"
#include "uWindowMessage.h"

namespace {

// The end of the list's scroll range: the last page left out once the record is longer.
int ScrollMaximum(int points, int tail) {
    return points > tail ? points - tail : points;
}

}  // namespace

void TFrmDocManager::SetClock(TSteadyClock clock) {
    m_Clock = std::move(clock);
    m_Drag = std::make_unique<TChartDrag>(m_Clock);
}

// ------------------------------------------------------------------ scheduling

void TFrmDocManager::AdoSearchDocumentAfterScroll() {
    // Not while the patient-document form is being opened.
    if (!Image4->isEnabled()) return;
    // The quiet time counts from this move, also while the last list was still polled.
    Timer1->stop();
    Timer2->start();
    m_LastScrollTick = ClockNow(m_Clock);
}

void TFrmDocManager::Timer2Timer() {
    if (ClockNow(m_Clock) - m_LastScrollTick < kScrollQuietMs) return;
    Timer2->stop();
    Timer1->start();
}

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
    if (!numeric) pId = QStringLiteral("-1");
    ClearChart();
    m_Document->SetDocId(docId);
    m_Document->SetPId(pId);
    TField* bed = m_CdsSearchDocument->FindField(QStringLiteral("bed_no"));
    if (bed && !bed->IsNull()) {
        m_Document->SetBedNo(static_cast<std::uint8_t>(bed->AsInteger()));
        if (m_ClientConfig) m_Document->SetBedName(m_ClientConfig->GetBedName(bed->AsInteger()));
    }
    m_Document->CdsDocument()->Close();
    m_Document->CdsPatient()->Close();
    m_Document->CdsDocumentData()->Close();
    if (TField* start = m_CdsSearchDocument->FindField(QStringLiteral("happen_time")); start && !start->IsNull())
        m_Document->SetStartTime(start->AsDateTime());
    const auto key = static_cast<std::int32_t>(docId.toLongLong());
    for (int table : {15, 17, 18, 14, 12, 11}) (void)RequestTable(table, key);  // logged when not sent
    (void)RequestTable(10, static_cast<std::int32_t>(pId.toLongLong()));
    m_DataWaitDots = RecordText("monitor_dots").toInt();
    Timer1->stop();
    BeginDataWait(key);
}

// The data blocks are waited for without blocking: six rounds of 1000
// turns, the request again after each, then one turn more.
void TFrmDocManager::BeginDataWait(std::int32_t docId) {
    m_DataWait = ++m_DataWaitCount;
    m_DataWaitDocId = docId;
    m_DataResends = 0;
    m_LoadedWhileWaiting = false;
    AwaitDataRound(m_DataWait);
}

void TFrmDocManager::AwaitDataRound(std::uint64_t wait) {
    const int rounds = kDataWaitTurns / kDataResendTurns;
    const int turns = m_DataResends < rounds ? kDataResendTurns : kDataWaitTurns - rounds * kDataResendTurns;
    AwaitServer(
        {2, 4, 3, 12}, turns * m_DataWaitTurnMs, 0,
        [this] { return m_Document->CdsDocumentData()->Active(); },
        [this, wait](bool answered) {
            if (wait != m_DataWait) return;  // a newer load took over
            if (answered || m_DataResends >= kDataWaitTurns / kDataResendTurns) {
                EndDataWait(wait);
                return;
            }
            ++m_DataResends;
            (void)RequestTable(12, m_DataWaitDocId);  // logged when not sent
            AwaitDataRound(wait);
        });
}

void TFrmDocManager::EndDataWait(std::uint64_t wait) {
    if (wait != m_DataWait) return;
    m_DataWait = 0;
    const int width = m_DrawDocument->GetChartWidth();
    const int maximum = m_DataWaitDots > width + 150 ? m_DataWaitDots - width : m_DataWaitDots;
    {
        const QSignalBlocker quiet1(ScrollBar1);
        const QSignalBlocker quiet2(ScrollBar2);
        ScrollBar1->setRange(0, std::max(0, maximum));
        ScrollBar2->setRange(0, std::max(0, maximum));
        ScrollBar1->setValue(0);
        ScrollBar2->setValue(0);
    }
    m_Button_Play->setEnabled(true);
    Button_replay->setEnabled(false);
    Timer1->stop();
    if (m_LoadedWhileWaiting) {
        m_LoadedWhileWaiting = false;
        DocumentDataLoaded();
    }
}

// ------------------------------------------------------------------ table replies

void TFrmDocManager::ReceiveTable(const unsigned char* data, int length) {
    const int table = data[3];
    TClientDataSet* target = nullptr;
    switch (table) {
        case 10: target = m_Document->CdsPatient(); break;
        case 11: target = m_Document->CdsDocument(); break;
        case 12: target = m_Document->CdsDocumentData(); break;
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
    TClientDataSet loaded;
    TMemoryStream stream;
    if (length > 4) stream.Write(data + 4, length - 4);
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
                m_Document->LoadDataFromDataset();
                (void)PostMessage(this, WM_DOCUMENT_DATA_LOADED);  // to itself: it is alive
            }
            break;
        }
        case 13: {
            TField* name = target->IsEmpty() ? nullptr : target->FindField(QStringLiteral("table_name"));
            TField* maxId = target->IsEmpty() ? nullptr : target->FindField(QStringLiteral("max_id"));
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
            RzPageControl1->setCurrentWidget(TabSheetBed);
            RzPageControl1->setTabVisible(analgesia, false);
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmDocManager::DocumentDataLoaded", "record %s: %s",
                     m_Document->GetDocId().toUtf8().constData(), e.what());
    }
}

// ------------------------------------------------------------------ chart

void TFrmDocManager::ClearChart() {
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
    (void)position;
    if (!HasRecords() || m_AnalgesiaNoted) return;
    // The analgesia trace has no renderer in this window yet: the page stays blank.
    m_AnalgesiaNoted = true;
    KV_LOG_INFO("TFrmDocManager", "the analgesia trace is not drawn: no analgesia renderer");
}

void TFrmDocManager::SetPaperSpeed(int speed) {
    if (!HasRecords()) return;
    m_DrawDocument->SetPaperSpeed(speed);
    DrawChart(0);
    RefreshChartInfo();
    HideAnalysisTools();
}

void TFrmDocManager::SetCTGStandard(int standard) {
    if (!HasRecords()) return;
    m_DrawDocument->SetCTGStandard(standard);
    DrawChart(0);
    HideAnalysisTools();
}

// ------------------------------------------------------------------ replay

void TFrmDocManager::m_Button_PlayClick() {
    m_PlayState = m_PlayState == 1 ? 0 : 1;
    if (m_PlayState == 1) {
        m_Button_Play->setText(Text("Pause", "暂停"));
        Button_replay->setEnabled(false);
        CTGTimer->start();
    } else {
        m_Button_Play->setText(Text("Play", "播放"));
        Button_replay->setEnabled(true);
        CTGTimer->stop();
    }
}

void TFrmDocManager::Button_replayClick() {
    m_ReplayState = m_ReplayState == 1 ? 0 : 1;
    if (m_ReplayState == 1) {
        Button_replay->setText(Text("Pause", "暂停"));
        m_Button_Play->setEnabled(false);
        CTGTimer->start();
    } else {
        Button_replay->setText(Text("Replay", "回放"));
        m_Button_Play->setEnabled(true);
        CTGTimer->stop();
    }
}

void TFrmDocManager::m_Button_PlaySpeedClick() {
    m_SpeedIndex = (m_SpeedIndex + 1) % 3;
    switch (m_SpeedIndex) {
        case 0:
            m_Button_PlaySpeed->setText(Text("SpeedUp", "加速播放"));
            m_ReplayStep = 5;
            break;
        case 1:
            m_Button_PlaySpeed->setText(Text("Speed*2", "2速速度"));
            m_ReplayStep = 10;
            break;
        default:
            m_Button_PlaySpeed->setText(Text("Speed*3", "3速速度"));
            m_ReplayStep = 30;
            break;
    }
}

void TFrmDocManager::SetReplayStopped() {
    CTGTimer->stop();
}

void TFrmDocManager::CTGTimerTimer() {
    const int position = ScrollBar1->value();
    if (m_PlayState == 1 && m_ReplayState == 0 && position < ScrollBar1->maximum())
        ScrollBar1->setValue(position + m_ReplayStep);
    else if (m_ReplayState == 1 && m_PlayState == 0 && position > 0)
        ScrollBar1->setValue(position - m_ReplayStep);
    if (ScrollBar1->value() <= 0) {
        Button_replay->setEnabled(false);
        Button_replay->setText(Text("Replay", "回放"));
        m_ReplayState = 0;
        m_Button_Play->setEnabled(true);
        m_Button_Play->setText(Text("Play", "播放"));
        m_PlayState = 0;
        SetReplayStopped();
    }
    if (ScrollBar1->value() >= ScrollBar1->maximum()) {
        m_Button_Play->setEnabled(false);
        m_Button_Play->setText(Text("Play", "播放"));
        m_PlayState = 0;
        Button_replay->setEnabled(true);
        Button_replay->setText(Text("Replay", "回放"));
        m_ReplayState = 0;
        SetReplayStopped();
    }
}

// ------------------------------------------------------------------ mouse

bool TFrmDocManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isWindow()) {
        setGeometry(parentWidget()->rect());
    } else if (watched == ImageCTG) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                ImageCTGMouseDown(static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseMove:
                ImageCTGMouseMove(static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonRelease:
                ImageCTGMouseUp(static_cast<QMouseEvent*>(event));
                break;
            default:
                break;
        }
    } else if (watched == pnlPosLine) {
        if (event->type() == QEvent::MouseButtonRelease) {
            pnlPosLineClick();
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            pnlPosLineDblClick();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_ValueLineTracking) {
            TrackValueLine(pnlPosLine->x() + static_cast<QMouseEvent*>(event)->position().toPoint().x() -
                           ImageCTG->x());
            return true;
        }
    }
    return TClientBaseForm::eventFilter(watched, event);
}

void TFrmDocManager::ImageCTGMouseDown(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    m_Drag->MouseDown(event->button(), at, event->globalPosition().toPoint().x());
    if (event->button() == Qt::RightButton) {
        m_Document->SetNewEventPos(at.x());
        PopupMenu3->popup(event->globalPosition().toPoint());
    }
}

void TFrmDocManager::ImageCTGMouseMove(QMouseEvent* event) {
    if (m_Drag->Dragging()) {
        const TChartDrag::TStep step = m_Drag->MouseMove(event->globalPosition().toPoint().x(), 0, 0, true);
        if (step.Scroll) ScrollBar1->setValue(ScrollBar1->value() + step.Delta);
        return;
    }
    if (m_ValueLineTracking) TrackValueLine(event->position().toPoint().x());
}

void TFrmDocManager::ImageCTGMouseUp(QMouseEvent* event) {
    const int delta = m_Drag->MouseUpDelta(event->button(), event->globalPosition().toPoint().x());
    if (delta != 0) ScrollBar1->setValue(ScrollBar1->value() + delta);
}

// ------------------------------------------------------------------ value line

void TFrmDocManager::popShowFhrUcNumClick() {
    int margin = ImageCTG->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 5;
    margin += ((ImageCTG->width() - 2 * margin) % 25) / 2;
    m_ValueLineMargin = margin;
    lbImageCTGPos->move(ImageCTG->x() + margin + 2, ImageCTG->y() + 3);
    pnlPosLine->setGeometry(ImageCTG->x() + margin, ImageCTG->y(), 2, ImageCTG->height());
    TrackValueLine(margin);
    pnlPosLine->show();
    pnlPosLine->raise();
    lbImageCTGPos->show();
    lbImageCTGPos->raise();
    m_ValueLineTracking = true;
}

void TFrmDocManager::TrackValueLine(int x) {
    const int margin = m_ValueLineMargin;
    const int left = std::clamp(x, margin, std::max(margin, ImageCTG->width() - margin));
    pnlPosLine->move(ImageCTG->x() + left, ImageCTG->y());
    const int speed = std::max(1, m_DrawDocument->GetPaperSpeed());
    const int sample = (left - margin + 1) / speed * 3 + ScrollBar1->value();
    lbImageCTGPos->setText(ValueLineText(sample));
    lbImageCTGPos->adjustSize();
}

QString TFrmDocManager::ValueLineText(int sample) const {
    static const QString kNone = QStringLiteral("Fhr1:----，Fhr2:----，Fhr3:----，UC:----");
    TClientDataSet* document = m_Document->CdsDocument();
    TField* dots = document && document->Active() && !document->IsEmpty()
                       ? document->FindField(QStringLiteral("monitor_dots"))
                       : nullptr;
    if (!dots || dots->AsInteger() < sample) return kNone;
    // Only points the channels hold: never past the loaded record or 48 hours.
    const int points = std::min(m_Document->DocWritePos(), kDocMaxPoints);
    if (sample < 0 || sample >= points) return kNone;
    const TSampleChannels& channels = m_Document->Channels();
    auto fhr = [&](int channel) {
        const int value = channels.Point(channel, sample);
        return value > 240 ? QStringLiteral("----") : QString::number(value);
    };
    const int toco = channels.Point(kChannelToco, sample);
    return QStringLiteral("Fhr1:") + fhr(kChannelFhr1) + QStringLiteral("，Fhr2:") + fhr(kChannelFhr1 + 1) +
           QStringLiteral("，Fhr3:") + fhr(kChannelFhr1 + 2) + QStringLiteral("，UC:") +
           (toco > 100 ? QStringLiteral("----") : QString::number(toco));
}

void TFrmDocManager::pnlPosLineClick() {
    m_ValueLineTracking = !m_ValueLineTracking;
    lbImageCTGPos->setVisible(m_ValueLineTracking);
}

void TFrmDocManager::pnlPosLineDblClick() {
    pnlPosLine->hide();
    lbImageCTGPos->hide();
    m_ValueLineTracking = false;
}
