// The monitoring window's change of bed of its stopped record and its
// second-screen pin box.
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include "uBedDocument.h"
#include "uChangeBed.h"
#include "uClientSecondForm.h"
#include "uClientSession.h"
#include "uDataProcessorUser.h"
#include "uLog.h"
#include "uMonitorForm.h"

namespace {

// Connects the monitoring window to a TChangeBedOrder and passes the toolbar's and other callers'
// requests on to it. BindChangeBed hands over callbacks, so the order sees the stopped record and
// the socket client as they are when it asks, not as they were at binding. Before that binding the
// forwarding methods do nothing and CanChangeBed answers false. The table is found through the
// session's dispatcher, which is null without a session. The second-screen box works apart from
// the order.
TDataProcessorUser* ChangeBedDispatcher(const TClientBaseForm& form) {
    TClientSession* session = form.Session();
    return session ? session->Dispatcher() : nullptr;
}

// Clicks on a picture button: a release inside it.
class TChangeBedClicks : public QObject {
public:
    TChangeBedClicks(QObject* parent, std::function<void()> click)
        : QObject(parent), m_Click(std::move(click)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_Click();
            // The release is consumed here: the picture's own handler does not get it. Other
            // buttons and events take the normal path below.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_Click;
};

}  // namespace

void TfrmMonitorForm::BindChangeBed() {
    TChangeBedOrder::TLinks links;
    links.Window = this;
    links.Mover = this;
    links.StoppedCopy = [this] { return m_Record.Stopped(); };
    links.Link = [this] { return m_SocketClient; };
    links.CloseStoppedWindow = [this] { CloseStoppedWindow(); };
    links.Table = TChangeBedTable::Of(ChangeBedDispatcher(*this));
    // The links are moved into the order, so they must be complete by now.
    m_ChangeBed = std::make_unique<TChangeBedOrder>(std::move(links));
    // installEventFilter takes no ownership; the window as parent deletes the filter, which keeps
    // the captured window pointer valid for the filter's life.
    Toolbar->imgChangeBed->installEventFilter(new TChangeBedClicks(this, [this] { imgChangeBedClick(); }));
    connect(Toolbar->cbMoveSecScreen, &QCheckBox::clicked, this, [this] { cbMoveSecScreenClick(); });
}

void TfrmMonitorForm::LeaveChangeBedTable() {
    if (TDataProcessorUser* dispatcher = ChangeBedDispatcher(*this)) dispatcher->ForgetChangeBedWindow(this);
    m_PreChangeBedNo = 0;
}

void TfrmMonitorForm::imgChangeBedClick() {
    if (m_ChangeBed) m_ChangeBed->ChangeBedClick();
}

void TfrmMonitorForm::RequestFreeBeds() {
    if (m_ChangeBed) m_ChangeBed->RequestFreeBeds();
}

bool TfrmMonitorForm::CanChangeBed() {
    return m_ChangeBed && m_ChangeBed->CanChangeBed();
}

void TfrmMonitorForm::SendChangeBed(const QString& docId, int targetBed) {
    if (m_ChangeBed) m_ChangeBed->SendChangeBed(docId, targetBed);
}

QString TfrmMonitorForm::DocIdText() const {
    return Header->DBTextDocID->text();
}

QString TfrmMonitorForm::BedNoText() const {
    return Header->DBTextBedNo->text();
}

void TfrmMonitorForm::SetStopInfoText(const QString& text) {
    Chart->LabelStopInfo->setText(text);
}

void TfrmMonitorForm::cbMoveSecScreenClick() {
    TFrmClientSecond* second = nullptr;
    if (QWidget* owner = Owner())
        second = owner->findChild<TFrmClientSecond*>(QString(), Qt::FindDirectChildrenOnly);
    const bool pinned = TFrmClientSecond::MonitorWindowPinClick(
        second, m_Record.Live(), m_Record.Stopped() != nullptr, Toolbar->cbMoveSecScreen->isChecked());
    // The box shows the outcome, which may differ from what was clicked. setChecked does not emit
    // clicked, so this handler is not entered again.
    Toolbar->cbMoveSecScreen->setChecked(pinned);
}
