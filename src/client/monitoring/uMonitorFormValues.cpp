// The refresh on every data message: numbers, live drawing, the maternal and
// analgesia panels, and the maternal wave's timer.
#include <QLabel>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uColor.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMonitorForm.h"

namespace {

// OnRealData and CountMovements both cap DocWritePos at this number, so drawing and counting end
// at the same position. A DocWritePos of 216005 is taken as 216000, and index 215999 is the
// highest one drawn.
constexpr int kMonitorMaxPoints = 216000;
// The wait between a refresh that finds a changed program with all intensities at 0 and the second
// reading in ReReadIntensities.
constexpr int kMonitorIntensityReReadMs = 1500;

// Returns true when the colour had to change, which the caller uses to decide on a repaint. The
// comparison comes first because this runs on every data message, and setting a palette makes Qt
// update the widget.
bool MonitorValueColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == colour) return false;
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
    return true;
}

// Returns true only when the text was different. The same text again leaves the label untouched,
// so a steady value costs no layout or paint.
bool MonitorSetText(QLabel* label, const QString& text) {
    if (label->text() == text) return false;
    label->setText(text);
    // A label without the AutoSize property gives an invalid variant, which reads as false, so it
    // keeps its size.
    if (label->property("AutoSize").toBool()) label->adjustSize();
    return true;
}

// A page that is not in the tab widget gives index -1, which Qt ignores when the text is set.
void MonitorSetTabText(QTabWidget* tabs, QWidget* page, const QString& text) {
    const int index = tabs->indexOf(page);
    if (tabs->tabText(index) != text) tabs->setTabText(index, text);
}

void MonitorSetCaption(TKVImagePanel* panel, const QString& text) {
    if (panel->Caption() != text) panel->SetCaption(text);
}

}  // namespace

// Without a live document or a draw document the window stays as it is. ShowMaternalValues,
// ShowNibp and ReleaseFhr2, among others, use the live document without testing it and rely on
// this check. The order matters in two places: label visibility by channel count comes before
// ReleaseFhr2, which may hide the second label again, and CountMovements comes before LabelTD
// shows m_MovementCount.
void TfrmMonitorForm::OnRealData() {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !m_DrawDocument) return;
    ShowCurrentValues();
    const int count = std::min(doc->DocWritePos(), kMonitorMaxPoints);
    if (m_DrawDocument->m_LastDrawnPos < count) {
        // The counter moves only on messages that bring undrawn samples. Starting from 0, the
        // first 21 of them draw nothing and the 22nd draws all the samples held back until then.
        if (Chart->m_LiveDrawDelay++ > 20) {
            // Live drawing takes the chart over, so the scroll panel goes and scroll mode ends
            // before the first sample is drawn.
            if (Chart->PanelCTGScroll->isVisible()) {
                Chart->PanelCTGScroll->hide();
                Chart->m_ScrollMode = false;
            }
            // m_LastDrawnPos is the next index to draw: at 100 with a count of 104, samples 100 to
            // 103 are drawn. A negative position starts at 0.
            for (int i = std::max(0, m_DrawDocument->m_LastDrawnPos); i < count; ++i)
                m_DrawDocument->DrawSample(nullptr, i);
        }
    }
    ShowMaternalValues();
    if (doc->NibpPending()) ShowNibp();
    const int fhrCount = doc->FhrCount();
    Chart->LabelFHR1->setVisible(fhrCount > 0);
    Chart->LabelFHR2->setVisible(fhrCount > 1);
    Chart->LabelFHR3->setVisible(fhrCount > 2);
    Chart->LabelToco->setVisible(true);
    ReleaseFhr2();
    FollowDocumentPanels();
    PlaceTocoLabel();
    Header->Refresh();
    ShowGestationalAge();
    CountMovements();
    const QColor toco = ColorFromTColor(m_ClientConfig->ColorUCLine);
    for (QLabel* label : {Chart->LabelToco, LabelUC, LabelTD}) MonitorValueColour(label, toco);
    MonitorSetText(LabelTD, QString::number(m_MovementCount));
    // The fetal tab's number keeps values above 100; 255 is the monitor's no-value mark.
    MonitorSetText(LabelUC, doc->CurToco() == 255
                                ? kMonitorNoValue
                                : MonitorTocoText(doc->CurToco(), doc->OnLine(), QString::number(doc->CurToco())));
    MonitorSetText(Header->LabelPaperSpeed,
                   QString::number(m_ClientConfig->PaperSpeed) + QStringLiteral("cm/Min"));
    const QString fetal =
        doc->IsRecording() ? Text("FetalIsStart", "监护:监护中") : Text("FetalIsStop", "监护:已停止");
    MonitorSetTabText(RzPageControl1, TabSheetFetal, fetal);
    // An exception from the analgesia display is logged here and does not leave the handler. The
    // fetal and maternal values above have been shown by then.
    try {
        ShowAnalgesiaState();
    } catch (const std::exception& e) {
        KV_LOG_WARN_LIMITED("monitor window", "analgesia display", "TfrmMonitorForm::OnRealData",
                            "window %d, bed %d: analgesia state not shown: %s", m_MonitorNo,
                            Document() ? Document()->BedNo() : -1, e.what());
    }
}

// Fills the large chart labels and the small panel labels from the same text and colour, so the
// two cannot show different numbers for one channel. The FHR limits are read from the
// configuration on each call, so a changed scale counts from the next refresh.
void TfrmMonitorForm::ShowCurrentValues() {
    TBedDocument* doc = m_Record.Live();
    if (!doc) return;
    int bottom = 0, top = 0;
    MonitorFhrScale(*m_ClientConfig, bottom, top);
    const bool onLine = doc->OnLine();
    const int fhrCount = doc->FhrCount();
    // The label arrays hold three entries. With a count outside 1 to 3 the numbers and the two
    // panels keep their last state.
    if (fhrCount >= 1 && fhrCount <= 3) {
        QLabel* big[3] = {Chart->LabelFHR1, Chart->LabelFHR2, Chart->LabelFHR3};
        QLabel* small[3] = {FHR1Label, FHR2Label, FHR3Label};
        for (int c = 0; c < fhrCount; ++c) {
            const int value = doc->CurFhr(c);
            const QString text = MonitorFhrText(value, bottom, top, onLine);
            const QColor colour = MonitorFhrColour(*m_ClientConfig, c, value);
            for (QLabel* label : {big[c], small[c]}) {
                const bool changed = MonitorSetText(label, text);
                // A changed number shows at once, also while the chart redraws.
                if (MonitorValueColour(label, colour) || changed) label->repaint();
            }
        }
        Panel27->setVisible(fhrCount >= 2);
        Panel26->setVisible(fhrCount >= 3);
    }
    if (MonitorSetText(Chart->LabelToco, MonitorTocoText(doc->CurToco(), onLine))) Chart->LabelToco->repaint();
    MonitorSetText(Chart->m_Label_monitor_time, MonitorTimeText(doc->DocWritePos()));
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while a
    // parent is hidden, and this block would then run on every message.
    if (Chart->m_Panel_monitor_time->isHidden()) {
        Chart->m_Label_monitor_time->show();
        Chart->m_Panel_monitor_time->show();
        Chart->m_Panel_monitor_time->raise();
    }
}

// Two panels hold a pair of values joined by a slash, pulse rate before heart rate and the first
// temperature before the second. Each half is formatted on its own, so one can lack a value while
// the other shows its number.
void TfrmMonitorForm::ShowMaternalValues() {
    TBedDocument* doc = m_Record.Live();
    const bool onLine = doc->OnLine();
    auto text = [onLine](TMaternalValue which, int value) { return MonitorMaternalText(which, value, onLine); };
    MonitorSetCaption(PanelSPO2, text(TMaternalValue::SpO2, doc->CurSpO2()));
    MonitorSetCaption(PanelPRHR, text(TMaternalValue::PulseRate, doc->CurPR()) + QLatin1Char('/') +
                                     text(TMaternalValue::HeartRate, doc->CurHR()));
    MonitorSetCaption(PanelRR, text(TMaternalValue::Respiration, doc->CurResp()));
    MonitorSetCaption(PanelTemp, text(TMaternalValue::Temperature, doc->CurTemp1()) + QLatin1Char('/') +
                                     text(TMaternalValue::Temperature, doc->CurTemp2()));
}

// Moves the last reading to the second line and writes the new one to the first. LabelBP1 must be
// read before it is overwritten, as its text is the only copy of the earlier reading used here.
// Only the prefix is exchanged: "BP1:120 80 93 9:05" becomes "BP2:120 80 93 9:05", with its old
// time.
void TfrmMonitorForm::ShowNibp() {
    TBedDocument* doc = m_Record.Live();
    QString previous = LabelBP1->text();
    previous.replace(Text("BP1", "血压一"), Text("BP2", "血压二"), Qt::CaseInsensitive);
    MonitorSetText(LabelBP2, previous);
    // The time of arrival, not of measurement.
    MonitorSetText(LabelBP1, Text("BP1", "血压一") + QLatin1Char(':') + QString::number(doc->CurSbp()) +
                                 QLatin1Char(' ') + QString::number(doc->CurDbp()) + QLatin1Char(' ') +
                                 QString::number(doc->CurMbp()) + QLatin1Char(' ') +
                                 QTime::currentTime().toString(QStringLiteral("h:mm")));
}

// Keeps the second heart rate label hidden, for device kinds 0x20 and 0x40, until six refreshes in
// a row bring a value other than 0. Five values and then a 0 start the count again. Once
// confirmed, later zeros no longer hide the label for this record.
void TfrmMonitorForm::ReleaseFhr2() {
    // The release counts for one record: another doc_id starts it again.
    const QString docId = m_Record.Live()->GetDocId();
    if (docId != m_LastDocId) {
        m_LastDocId = docId;
        m_Fhr2Confirmed = false;
        m_Fhr2Count = 0;
    }
    // The high four bits of the device type select the kind, so 0x21 and 0x2F both count as 0x20.
    const std::uint8_t kind = m_Record.Live()->DeviceType() & 0xF0;
    if (m_Fhr2Confirmed || (kind != 0x20 && kind != 0x40)) return;
    if (m_Record.Live()->CurFhr(1) != 0) {
        m_Fhr2Count = std::min(m_Fhr2Count + 1, 6);
        if (m_Fhr2Count > 5) m_Fhr2Confirmed = true;
    }
    if (!m_Fhr2Confirmed) {
        Chart->LabelFHR2->hide();
        if (m_Record.Live()->CurFhr(1) == 0) m_Fhr2Count = 0;
    }
}

void TfrmMonitorForm::FollowDocumentPanels() {
    TBedDocument* doc = m_Record.Live();
    // Equal values mean a mismatch: the document has maternal data and the panel is hidden, or it
    // has none and the panel is shown. The chart is laid out again only on such a change, not on
    // every message.
    if (doc->HasMaternal() == PanelECG->isHidden()) {
        SetPanelECGVisible(doc->HasMaternal());
        LayoutChart();
    }
    if (doc->HasAnalgesia() == PanelAnalgesia->isHidden()) SetPanelAnalgesiaVisible(doc->HasAnalgesia());
}

void TfrmMonitorForm::PlaceTocoLabel() {
    QWidget* parent = parentWidget();
    // A parent of height 0 would cause a division by zero below.
    if (!Chart->LabelToco->isVisible() || !parent || parent->height() == 0) return;
    Chart->LabelToco->move(Chart->LabelToco->x(), Chart->ImageCTG->height() - Chart->LabelToco->height() -
                                                      110 * (Chart->ImageCTG->height() / parent->height()));
}

// The text starts empty and is written to the label on every path. A missing patient row, a
// missing date or an exception therefore clears the age of an earlier record. Without a
// happen_time field the start passed on is 0.
void TfrmMonitorForm::ShowGestationalAge() {
    TClientDataSet* patient = m_Record.Live()->CdsPatient();
    TClientDataSet* document = m_Record.Live()->CdsDocument();
    QString text;
    if (patient && patient->Active() && !patient->IsEmpty()) {
        TField* menses = patient->FindField(QStringLiteral("last_menses"));
        TField* happen = document && document->Active() && !document->IsEmpty()
                             ? document->FindField(QStringLiteral("happen_time"))
                             : nullptr;
        if (menses && !menses->AsString().isEmpty()) {
            try {
                const TDateTime start = happen ? happen->AsDateTime() : 0;
                // An unreadable date leaves the age empty; the rest of the refresh goes on.
                if (!MonitorGestationalAge(menses->AsString(), start, text))
                    KV_LOG_DEBUG("TfrmMonitorForm::OnRealData", "bed %d: last_menses unreadable",
                                 m_Record.Live()->BedNo());
            } catch (const std::exception&) {
                text.clear();
            }
        }
    }
    MonitorSetText(Header->DBTextGP, text);
}

void TfrmMonitorForm::CountMovements() {
    const int count = std::min(m_Record.Live()->DocWritePos(), kMonitorMaxPoints);
    // A position behind CountedTo means the counted samples no longer match the document, so the
    // count starts from nothing.
    if (count < m_Movements.CountedTo) m_Movements.Reset();
    m_Movements.CountTo(m_Record.Live()->Channels().ByteChannel(kChannelMarks), count);
    m_MovementCount = m_Movements.Count;
}

// Sets the start and stop buttons, the tab title and the channel values from the analgesia state:
// 1 is running, 2 is paused, and other values are treated as stopped. Stop is enabled only in
// state 2. Below a page width of 251 the tab carries the short title without the state.
void TfrmMonitorForm::ShowAnalgesiaState() {
    TBedDocument* doc = m_Record.Live();
    const bool narrow = TabSheetAnalgesia->width() < 251;
    QLabel* channels[3] = {Analgesia->LabelChannelC, Analgesia->LabelChannelA, Analgesia->LabelChannelB};
    switch (doc->AnalgesiaState()) {
        case 1:
            MonitorSetText(Toolbar->LabelStart, Text("StopAnalgesia", "暂停镇痛"));
            Toolbar->ImageStart->setToolTip(Toolbar->LabelStart->text());
            LoadPicture(Toolbar->ImageStart, QStringLiteral("PauseAnalgesia.png"));
            LoadPicture(Toolbar->ImageStop, QStringLiteral("StopMonitorN.png"));
            Toolbar->ImageStop->setEnabled(false);
            MonitorSetTabText(
                RzPageControl1, TabSheetAnalgesia,
                narrow ? Text("Analgesia", "镇痛") : Text("AnalgesiaIsStart", "镇痛：正在治疗"));
            ShowAnalgesiaTime();
            break;
        case 2:
            MonitorSetText(Toolbar->LabelStart, Text("StartAnalgesia", "开始镇痛"));
            Toolbar->ImageStart->setToolTip(Toolbar->LabelStart->text());
            LoadPicture(Toolbar->ImageStart, QStringLiteral("StartMonitor.png"));
            LoadPicture(Toolbar->ImageStop, QStringLiteral("StopMonitor.png"));
            Toolbar->ImageStop->setEnabled(true);
            MonitorSetTabText(
                RzPageControl1, TabSheetAnalgesia,
                narrow ? Text("Analgesia", "镇痛") : Text("AnalgesiaIsPause", "镇痛：暂停治疗"));
            // The loop values are indexed C, A, B: 0 belongs to channel C, 1 to A and 2 to B.
            // CurAnalgesia is read in the same order.
            MonitorSetText(Analgesia->LabelChannelA, QString::number(doc->AnalgesiaLoopValue(1)));
            MonitorSetText(Analgesia->LabelChannelB, QString::number(doc->AnalgesiaLoopValue(2)));
            MonitorSetText(Analgesia->LabelChannelC, QString::number(doc->AnalgesiaLoopValue(0)));
            break;
        default:
            MonitorSetText(Toolbar->LabelStart, Text("StartAnalgesia", "开始镇痛"));
            Toolbar->ImageStart->setToolTip(Toolbar->LabelStart->text());
            LoadPicture(Toolbar->ImageStart, QStringLiteral("StartMonitor.png"));
            LoadPicture(Toolbar->ImageStop, QStringLiteral("StopMonitorN.png"));
            Toolbar->ImageStop->setEnabled(false);
            MonitorSetTabText(RzPageControl1, TabSheetAnalgesia,
                              narrow ? Text("Analgesia", "镇痛") : Text("AnalgesiaIsStop", "镇痛：停止治疗"));
            // A pause not yet taken back: the channel values and the pause picture stay.
            if (doc->AnalgesiaPaused()) return;
            for (QLabel* channel : channels) MonitorSetText(channel, Text("---", "---"));
            break;
    }
    ShowAlarmPausePicture();
}

// Runs in state 1 only. While m_IntensityHold is set, neither the stored intensities nor the time
// and channel labels are touched.
void TfrmMonitorForm::ShowAnalgesiaTime() {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !m_LiveBound || Analgesia->m_IntensityHold) return;
    Analgesia->m_IntensityC = doc->CurAnalgesia(0);
    Analgesia->m_IntensityA = doc->CurAnalgesia(1);
    Analgesia->m_IntensityB = doc->CurAnalgesia(2);
    if (doc->AnalgesiaProgramChanged() && Analgesia->m_IntensityC == 0 && Analgesia->m_IntensityA == 0 &&
        Analgesia->m_IntensityB == 0 && !Analgesia->m_IntensityReReadPending) {
        // The unit sends the new program's intensities a moment later: read
        // them again then, without holding up the main thread meanwhile.
        Analgesia->m_IntensityReReadPending = true;
        // The pending mark keeps further refreshes from starting more timers during the wait. With
        // this window as the context object, Qt drops the call if the window is destroyed first.
        QPointer<TfrmMonitorForm> self(this);
        QTimer::singleShot(kMonitorIntensityReReadMs, this,
                           [this, self, doc] { ReReadIntensities(self, doc); });
    }
    // The sum is in steps of 0.8 seconds, 75 to a minute and 4500 to an hour. For 4600: 4600 /
    // 4500 gives 1 hour, 61 % 60 gives 1 minute, and 3680 % 60 gives 20 seconds.
    const int e = doc->AnalgesiaRunFrames() + doc->AnalgesiaDots();
    m_Label_analgesia_time->setText(QString::number(e / 4500) + Text("Hour", "时") +
                                    QString::number((e / 75) % 60) + Text("Minute", "分") +
                                    QString::number((e * 4 / 5) % 60) + Text("Second", "秒"));
    m_Label_analgesia_time->show();
    m_Panel_analgesia_time->show();
    m_Panel_analgesia_time->raise();
    MonitorSetText(Analgesia->LabelChannelC, QString::number(Analgesia->m_IntensityC));
    MonitorSetText(Analgesia->LabelChannelA, QString::number(Analgesia->m_IntensityA));
    MonitorSetText(Analgesia->LabelChannelB, QString::number(Analgesia->m_IntensityB));
}

// The second reading after a program change. The pending mark is cleared before the other checks,
// so a reading given up here can be scheduled again by a later refresh.
void TfrmMonitorForm::ReReadIntensities(QPointer<TfrmMonitorForm> self, TBedDocument* doc) {
    if (!self) return;
    Analgesia->m_IntensityReReadPending = false;
    // The window may have moved to another document during the wait, so doc is compared with the
    // live one before it is used.
    if (m_Record.Live() != doc || !doc || !m_LiveBound || Analgesia->m_IntensityHold) return;
    Analgesia->m_IntensityC = doc->CurAnalgesia(0);
    Analgesia->m_IntensityA = doc->CurAnalgesia(1);
    Analgesia->m_IntensityB = doc->CurAnalgesia(2);
    doc->SetAnalgesiaProgramChanged(false);
    // The intensities are stored in any state, but outside state 1 the labels belong to
    // ShowAnalgesiaState, which shows loop values or dashes there.
    if (doc->AnalgesiaState() != 1) return;
    MonitorSetText(Analgesia->LabelChannelC, QString::number(Analgesia->m_IntensityC));
    MonitorSetText(Analgesia->LabelChannelA, QString::number(Analgesia->m_IntensityA));
    MonitorSetText(Analgesia->LabelChannelB, QString::number(Analgesia->m_IntensityB));
}

void TfrmMonitorForm::ShowAlarmPausePicture() {
    // The unit's alarm-pause state is the second status byte of its alarm message.
    if (m_Record.Live()->DeviceStatus2() == 0) {
        LoadPicture(Alarms->ImageWarn, QStringLiteral("WarnPause2.png"));
    } else {
        Alarms->ImageWarn->clear();
        Alarms->ImageWarn->setProperty("Picture", QString());
    }
}

// The tests run from left to right, so the record is known to exist before it is asked whether it
// is recording. A hidden maternal panel gets no wave updates.
void TfrmMonitorForm::TimerDrawWaveTimer() {
    if (m_Record.Live() && m_Record.Live()->IsRecording() && m_DrawDocument && !PanelECG->isHidden())
        m_DrawDocument->UpdateWave();
}
