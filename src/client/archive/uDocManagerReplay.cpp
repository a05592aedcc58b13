// The archive window's loaded record played forwards and backwards at three
// speeds, dragged with the mouse, and read under the value line.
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

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uChartDrag.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uDocManager.h"
#include "uMeasureRulers.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uMemoryStream.h"
#include "uMessageNumbers.h"
#include "uSampleChannels.h"
#include "uWindowMessage.h"

// ------------------------------------------------------------------ replay

void TFrmDocManager::m_Button_PlayClick() {
    // Playing switches the replay button off and pausing switches it on again. Together with the
    // mirrored code in Button_replayClick this keeps both states from being 1 at once, which
    // CTGTimerTimer relies on to know its direction.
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
        // Both directions share this timer. The state flags alone decide which way a tick moves.
        CTGTimer->start();
    } else {
        Button_replay->setText(Text("Replay", "回放"));
        m_Button_Play->setEnabled(true);
        CTGTimer->stop();
    }
}

void TFrmDocManager::m_Button_PlaySpeedClick() {
    // Goes round 0, 1, 2 and back to 0, with steps of 5, 10 and 30 positions per tick. The tick
    // reads m_ReplayStep afresh, so a change takes effect during playback.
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

// Stops the timer only. The states and captions are left to the caller, as both ends in
// CTGTimerTimer do.
void TFrmDocManager::SetReplayStopped() {
    CTGTimer->stop();
}

void TFrmDocManager::CTGTimerTimer() {
    // Moves the bar first and tests the ends afterwards. Played from 0, the bar already stands at
    // 5 when the start is tested; the other way round, playback would stop on its first tick. The
    // scroll bar limits the value itself, so 97 plus 5 with a maximum of 100 lands on 100 and
    // counts as the end.
    const int position = ScrollBar1->value();
    if (m_PlayState == 1 && m_ReplayState == 0 && position < ScrollBar1->maximum())
        ScrollBar1->setValue(position + m_ReplayStep);
    else if (m_ReplayState == 1 && m_PlayState == 0 && position > 0)
        ScrollBar1->setValue(position - m_ReplayStep);
    // Back at the start, both states are cleared and only playing forwards is offered.
    if (ScrollBar1->value() <= 0) {
        Button_replay->setEnabled(false);
        Button_replay->setText(Text("Replay", "回放"));
        m_ReplayState = 0;
        m_Button_Play->setEnabled(true);
        m_Button_Play->setText(Text("Play", "播放"));
        m_PlayState = 0;
        SetReplayStopped();
    }
    // The mirror case: at the end only the way back is offered.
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
    // The glass comes first. What it uses up never reaches the chart handlers below.
    if (GlassEvent(watched, event)) return true;
    // Embedded in a parent, the window fills it and follows its size. As a window of its own it
    // keeps its geometry.
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isWindow()) {
        setGeometry(parentWidget()->rect());
    } else if (watched == ImageCTG) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // The chart's mouse events are handled and still passed on to the base class,
                // unlike those of the value line, which end here.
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
    } else if (watched == ImageAnalgesia && event->type() == QEvent::MouseButtonDblClick) {
        ImageAnalgesiaDblClick();
        return true;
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
            // The line lies under the mouse and gets the moves itself, so the position is turned
            // into chart coordinates: a line at 130 with the mouse 1 pixel inside it, over a chart
            // starting at 30, gives 101.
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
    // Kept for later use: popMagnifyingGlassToolClick opens the glass around this point.
    Rulers->SetPressPoint(at);
    if (event->button() == Qt::RightButton) {
        // Stored before the menu opens, since the mouse will have moved away by the time an item
        // is chosen.
        ViewState(*m_Document).SetNewEventPos(at.x());
        PopupMenu3->popup(event->globalPosition().toPoint());
    }
}

void TFrmDocManager::ImageCTGMouseMove(QMouseEvent* event) {
    if (m_Drag->Dragging()) {
        const TChartDrag::TStep step = m_Drag->MouseMove(event->globalPosition().toPoint().x(), 0, 0, true);
        if (step.Scroll) {
            ScrollBar1->setValue(ScrollBar1->value() + step.Delta);
            // The glass holds a copy of the canvas, so after a scroll it needs a new one, and with
            // it a new reading.
            if (PanelGlass->isVisible()) {
                RefreshGlass();
                RefreshGlassValue();
            }
        }
        // While the chart is dragged the value line stays where it is.
        return;
    }
    if (m_ValueLineTracking) TrackValueLine(event->position().toPoint().x());
}

void TFrmDocManager::ImageCTGMouseUp(QMouseEvent* event) {
    const int delta = m_Drag->MouseUpDelta(event->button(), event->globalPosition().toPoint().x());
    // Releasing the button can still yield a last distance to scroll; zero means the chart stays
    // put.
    if (delta != 0) ScrollBar1->setValue(ScrollBar1->value() + delta);
}

// ------------------------------------------------------------------ value line

void TFrmDocManager::popShowFhrUcNumClick() {
    int margin = ImageCTG->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 5;
    // Splits what is left over from the 25-pixel steps between both sides. With a chart 1000 wide
    // and a margin of 30, 940 % 25 is 15, half of it is 7, and the margin becomes 37.
    margin += ((ImageCTG->width() - 2 * margin) % 25) / 2;
    m_ValueLineMargin = margin;
    lbImageCTGPos->move(ImageCTG->x() + margin + 2, ImageCTG->y() + 3);
    pnlPosLine->setGeometry(ImageCTG->x() + margin, ImageCTG->y(), 2, ImageCTG->height());
    // Needs m_ValueLineMargin from above and runs before the widgets are shown, so they appear
    // with the right text.
    TrackValueLine(margin);
    pnlPosLine->show();
    pnlPosLine->raise();
    lbImageCTGPos->show();
    lbImageCTGPos->raise();
    m_ValueLineTracking = true;
}

void TFrmDocManager::TrackValueLine(int x) {
    const int margin = m_ValueLineMargin;
    // std::clamp requires the upper bound not to be below the lower one. The inner max keeps that
    // true on a chart narrower than two margins, where the line stays at the margin.
    const int left = std::clamp(x, margin, std::max(margin, ImageCTG->width() - margin));
    pnlPosLine->move(ImageCTG->x() + left, ImageCTG->y());
    // A paper speed of 0 would otherwise divide by zero below.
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
    // Without an open document row, or past the count it records, there are only dashes to show.
    if (!dots || dots->AsInteger() < sample) return kNone;
    // Only points the channels hold: never past the loaded record or 48 hours.
    const int points = std::min(m_Document->DocWritePos(), kDocMaxPoints);
    if (sample < 0 || sample >= points) return kNone;
    const TSampleChannels& channels = m_Document->Channels();
    auto fhr = [&](int channel) {
        const int value = channels.Point(channel, sample);
        // A rate of 240 is still printed and 241 becomes dashes. The contraction value below is
        // treated the same way with 100 as its limit.
        return value > 240 ? QStringLiteral("----") : QString::number(value);
    };
    const int toco = channels.Point(kChannelToco, sample);
    return QStringLiteral("Fhr1:") + fhr(kChannelFhr1) + QStringLiteral("，Fhr2:") + fhr(kChannelFhr1 + 1) +
           QStringLiteral("，Fhr3:") + fhr(kChannelFhr1 + 2) + QStringLiteral("，UC:") +
           (toco > 100 ? QStringLiteral("----") : QString::number(toco));
}

// A click freezes the line where it stands and hides the text; the next one lets it follow the
// mouse again.
void TFrmDocManager::pnlPosLineClick() {
    m_ValueLineTracking = !m_ValueLineTracking;
    lbImageCTGPos->setVisible(m_ValueLineTracking);
}

void TFrmDocManager::pnlPosLineDblClick() {
    pnlPosLine->hide();
    lbImageCTGPos->hide();
    // Without this, moves over the chart would go on updating the hidden line.
    // popShowFhrUcNumClick turns the tracking on again.
    m_ValueLineTracking = false;
}
