/*
 * Shares the monitoring windows on PanelMonitor between pinned beds and a rotation through the
 * other recording beds. Pinning only edits the bed list and sets m_FixedChanged; the windows
 * follow at the next run of TimerAutoChangTimer. That run rebinds the pinned windows if the list
 * changed, then refills the rest from m_NextBed, which keeps the rotation's place between runs.
 * Separately, a resize starts a delayed check of the form's position that may close it.
 */
#include "uClientSecondForm.h"

#include <QPalette>
#include <QTimer>
#include <algorithm>

#include "uBedDocument.h"
#include "uClientSession.h"
#include "uClientViews.h"
#include "uColor.h"
#include "uDataProcessorUser.h"
#include "uLog.h"

namespace {

constexpr int kSecondFormColor = 0xB19C86;
constexpr int kSecondPanelColor = 0x76563A;

QWidget* SecondFormPanel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, ColorFromTColor(kSecondPanelColor));
    panel->setPalette(palette);
    return panel;
}

}  // namespace

TFrmClientSecond::TFrmClientSecond(QWidget* owner)
    : TClientBaseForm(owner, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmClientSecond"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorFromTColor(kSecondFormColor));
    setPalette(palette);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    Panel1 = SecondFormPanel(this, "Panel1");
    PanelMonitor = SecondFormPanel(Panel1, "PanelMonitor");
    TimerAutoChang = new QTimer(this);
    TimerAutoChang->setObjectName(QStringLiteral("TimerAutoChang"));
    TimerAutoClose = new QTimer(this);
    TimerAutoClose->setObjectName(QStringLiteral("TimerAutoClose"));
    TimerAutoClose->setInterval(kCloseCheckMs);
    connect(TimerAutoChang, &QTimer::timeout, this, &TFrmClientSecond::TimerAutoChangTimer);
    connect(TimerAutoClose, &QTimer::timeout, this, &TFrmClientSecond::TimerAutoCloseTimer);
    // Session and dispatcher are looked up at every call, so the form can exist before either
    // does; a missing one gives null, which counts as a bed not monitored.
    m_Documents = [this](int bed) {
        TClientSession* session = Session();
        TDataProcessorUser* dispatcher = session ? session->Dispatcher() : nullptr;
        return dispatcher ? dispatcher->BedDocument(bed) : nullptr;
    };
    ArrangePanels();
    // Comes last because it starts and stops the timers and runs a rotation pass, which needs
    // PanelMonitor and the document source.
    FormCreate();
}

void TFrmClientSecond::FormCreate() {
    ClientBaseFormCreate();
    m_NextBed = 0;
    // No window exists yet: this run changes nothing.
    TimerAutoChangTimer();
    TimerAutoChang->setInterval(kRotationMs);
    TimerAutoChang->start();
    TimerAutoClose->stop();
    m_FixedChanged = false;
}

void TFrmClientSecond::ArrangePanels() {
    // A form of 800 by 600 gives Panel1 790 by 590 and PanelMonitor 780 by 560; the clamp keeps a
    // tiny form from asking for negative sizes.
    Panel1->setGeometry(5, 5, std::max(0, width() - 10), std::max(0, height() - 10));
    PanelMonitor->setGeometry(5, 25, std::max(0, Panel1->width() - 10), std::max(0, Panel1->height() - 30));
}

void TFrmClientSecond::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    ArrangePanels();
    FormConstrainedResize();
}

void TFrmClientSecond::FormConstrainedResize() {
    // Starting a running timer restarts it, so during a series of resizes the check waits until
    // kCloseCheckMs after the last one.
    TimerAutoClose->start();
}

void TFrmClientSecond::TimerAutoCloseTimer() {
    // Moved onto the first monitor: the second one went away.
    if (geometry().left() < 100) {
        KV_LOG_INFO("TFrmClientSecond", "the second screen moved to the first monitor: it closes");
        close();
    }
    // The timer repeats by nature; stopping it makes this one check per resize.
    TimerAutoClose->stop();
}

TBedDocument* TFrmClientSecond::Document(int bed) const {
    return m_Documents && bed >= 0 && bed <= kLastBed ? m_Documents(bed) : nullptr;
}

bool TFrmClientSecond::IsMonitored(int bed) const {
    TBedDocument* doc = Document(bed);
    return doc && doc->IsRecording();
}

void TFrmClientSecond::AddFixedBed(int bed) {
    m_FixedBeds.push_back(bed);
    m_FixedChanged = true;
}

void TFrmClientSecond::RemoveFixedBed(int bed) {
    // Takes out every entry of the bed. The list is marked changed even if none was found, which
    // just costs a rebind of the pinned windows.
    m_FixedBeds.erase(std::remove(m_FixedBeds.begin(), m_FixedBeds.end(), bed), m_FixedBeds.end());
    m_FixedChanged = true;
}

bool TFrmClientSecond::IsFixedListFull() {
    // One window per pinned bed is the limit, so with no windows at all even an empty list counts
    // as full.
    if (m_FixedBeds.size() < Windows().size()) return false;
    QString text = GetText(QStringLiteral("SecondScreenFixedMonitorFormCountMax"),
                           QStringLiteral("副屏固定监护窗口已达上限，无法固定监护窗口到副屏")) +
                   QStringLiteral("\n") +
                   GetText(QStringLiteral("FixedMonitorList:"), QStringLiteral("已固定监护窗口子机号:"));
    for (int bed : m_FixedBeds) text += QString::number(bed) + QStringLiteral(", ");
    ShowInfo(text);
    return true;
}

bool TFrmClientSecond::MonitorWindowPinClick(TFrmClientSecond* form, TBedDocument* live, bool stoppedShown,
                                             bool ticked) {
    const bool pinnable = live && live->IsRecording() && !stoppedShown;
    if (ticked) {
        if (pinnable && form && !form->IsFixedListFull()) {
            form->AddFixedBed(live->BedNo());
            return true;
        }
        // A refused tick carries on as a cleared one, so the removal below runs for it as well.
        ticked = false;
    }
    if (pinnable && form) form->RemoveFixedBed(live->BedNo());
    return false;
}

bool TFrmClientSecond::IsNotPinned(int bed) const {
    return std::find(m_FixedBeds.begin(), m_FixedBeds.end(), bed) == m_FixedBeds.end();
}

int TFrmClientSecond::CountMonitoredBeds() const {
    int count = 0;
    for (int bed = 0; bed <= kLastBed; ++bed) count += IsMonitored(bed) ? 1 : 0;
    return count;
}

int TFrmClientSecond::FindNextBed() {
    // Tries all 202 numbers once from m_NextBed, wrapping after kLastBed: from 200, with beds 3
    // and 201 recording, it finds 201. m_NextBed stays on the bed found, so the caller must step
    // past it. If nothing qualifies, m_NextBed is back where it began and the result is 0.
    for (int tries = 0; tries <= kLastBed; ++tries) {
        if (IsMonitored(m_NextBed) && IsNotPinned(m_NextBed)) return m_NextBed;
        m_NextBed = m_NextBed >= kLastBed ? 0 : m_NextBed + 1;
    }
    return 0;
}

std::vector<IMonitorWindow*> TFrmClientSecond::Windows() const {
    // The panel's child order decides which windows hold pinned beds, since these take the first
    // places.
    std::vector<IMonitorWindow*> windows;
    for (QWidget* child : PanelMonitor->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* window = dynamic_cast<IMonitorWindow*>(child)) windows.push_back(window);
    return windows;
}

void TFrmClientSecond::Bind(IMonitorWindow* window, TBedDocument* doc) {
    window->SetSecondScreen(true);
    window->MonitorBed(doc);
    window->SetSecondScreenBound(true);
}

void TFrmClientSecond::TimerAutoChangTimer() {
    const std::vector<IMonitorWindow*> windows = Windows();
    const size_t count = windows.size();
    int assigned = static_cast<int>(m_FixedBeds.size());
    const int monitored = CountMonitoredBeds();
    // With an unchanged list the pinned windows are skipped, so they are not rebound at every
    // rotation.
    size_t w = m_FixedBeds.size();
    if (m_FixedChanged) {
        // Adding or removing a pin can shift the places of the others, so binding restarts at the
        // first window.
        w = 0;
        for (size_t i = 0; i < m_FixedBeds.size() && w < count; ++i, ++w)
            if (IsMonitored(m_FixedBeds[i])) Bind(windows[w], Document(m_FixedBeds[i]));
        m_FixedChanged = false;
    }
    for (; w < count; ++w) {
        windows[w]->UnbindBed();
        // Pinned beds count as assigned. Without this stop the search would wrap round and show a
        // bed twice: with 3 recording beds, 1 of them pinned, and 4 windows, two windows rotate
        // and the last stays unbound.
        if (assigned >= monitored) continue;
        const int bed = FindNextBed();
        if (bed <= 0) continue;
        Bind(windows[w], Document(bed));
        // Stepping on makes the next window, or the next run, continue from here: 3 windows and
        // beds 1 to 5 show 1, 2, 3 and then 4, 5, 1.
        m_NextBed = m_NextBed >= kLastBed ? 0 : m_NextBed + 1;
        ++assigned;
    }
}
