// Binding a live bed document, the stopped state with the window's own copy,
// unbinding, the state pictures, the window messages and the closing.
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <exception>

#include "KVImagePanel.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientFormRegistry.h"
#include "uColor.h"
#include "uDataProcessorUser.h"
#include "uDrawDocument.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uMonitorForm.h"
#include "uMonitoringForms.h"
#include "uSocketClient.h"

namespace {

// Table number of the request in KeepStoppedCopy, whose reply is awaited in the document's analyse
// event data set.
constexpr int kMonitorAnalyseEventTable = 18;

// Open does not mean filled: a caller that reads a row has to check IsEmpty as well. A null data
// set counts as closed.
bool MonitorDataSetOpen(TClientDataSet* ds) {
    return ds && ds->Active();
}

}  // namespace

// Gives the live document only, not the stopped copy. It is null while none is bound, which is why
// the log lines here fall back to bed -1.
TBedDocument* TfrmMonitorForm::Document() const {
    return m_Record.Live();
}

bool TfrmMonitorForm::IsShownNow() const {
    // A second-screen window counts as shown while the second screen has bound it.
    return m_SecondScreen ? m_SecondScreenBound : isVisible();
}

void TfrmMonitorForm::PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)PostMessage(this, msg, wParam, lParam);  // to itself: it cannot be gone
}

// One redraw may stand for several records. With 5 records the delay grows by 4 and OnRealData
// runs once; with 1, as from Dispatch, the delay stays as it is.
void TfrmMonitorForm::RedrawNewData(int records) {
    // The live drawing starts after the first 21 records, however they were redrawn.
    if (records > 1) Chart->m_LiveDrawDelay += records - 1;
    try {
        OnRealData();
    } catch (const std::exception& e) {
        // Every new point comes here: one line a minute, the rest counted.
        KV_LOG_WARN_LIMITED("monitor window", "new data", "TfrmMonitorForm::WMRealData",
                            "window %d, bed %d: new data not shown: %s", m_MonitorNo,
                            Document() ? Document()->BedNo() : -1, e.what());
    }
}

QString TfrmMonitorForm::PicturePath(const QString& file) {
    return ClientFilePath(QStringLiteral("Images/") + file);
}

// False means the label keeps its old picture, because the file is missing or cannot be read, or
// there is no label. The "Picture" property is written only after a successful load, so a failed
// file is tried again at the next refresh.
bool TfrmMonitorForm::LoadPicture(QLabel* image, const QString& file) {
    if (!image) return false;
    // The refresh asks for the same picture on every message: it is read once.
    if (image->property("Picture").toString() == file && !image->pixmap().isNull()) return true;
    const QString path = PicturePath(file);
    if (!QFileInfo::exists(path)) return false;
    QPixmap picture(path);
    if (picture.isNull()) return false;
    image->setPixmap(picture);
    image->setProperty("Picture", file);
    return true;
}

// Handles the bed messages and the system command here and passes the others to the base form. New
// data arrives as one message for each record, so it counts as one.
void TfrmMonitorForm::Dispatch(TMessage& message) {
    switch (message.Msg) {
        case WM_BED_NEW_DATA:
            RedrawNewData(1);
            return;
        case WM_BED_BLINK_PHASE:
            ShowAlarmColours();
            return;
        case WM_BED_ALARM_STATE:
            Alarms->SetState(message.WParam != 0);
            return;
        case WM_BED_LOST_POINTS:
            // There is no draw document after FormClose, and a message may still arrive then.
            if (m_DrawDocument) m_DrawDocument->SkipLostSamples(static_cast<int>(message.WParam));
            return;
        case WM_SYSCOMMAND:
            WMSysCommand(message.WParam);
            return;
        default:
            TMonitorBaseForm::Dispatch(message);
    }
}

// Only a Kind of 1 makes this an analgesia window; any other value clears the mark. MonitorBed
// reads the mark, so Kind has to be set before a bed is bound. The event still goes on to the base
// form.
bool TfrmMonitorForm::event(QEvent* event) {
    // The placement stores the window's kind as its "Kind" property.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "Kind")
        m_AnalgesiaWindow = property("Kind").toInt() == 1 ? 1 : 0;
    return TMonitorBaseForm::event(event);
}

// Replaces the whole set of callbacks. FormCreate empties it during construction, so the events
// are to be set on the finished window.
void TfrmMonitorForm::SetWindowEvents(TWindowEvents events) {
    m_Events = std::move(events);
}

// Replaces the drawing for another document. The old drawing goes first, because it was given a
// pointer to the chart document that is replaced next. A null document leaves a chart with no data
// behind it, and without wave the drawing gets no wave box.
void TfrmMonitorForm::NewDrawDocument(TBedDocument* doc, bool wave) {
    delete m_DrawDocument;
    m_DrawDocument = nullptr;
    m_ChartDocument.reset(doc ? new TBedChartDocument(*doc) : nullptr);
    m_DrawDocument = new TDrawDocument2(ChartSettingsSource(*m_ClientConfig), TLanguageTable::GetInstance(),
                                        FormClassName(), wave ? WavePaintBox : nullptr, Chart->ImageCTG,
                                        m_ChartDocument.get(), nullptr);
}

// Hides the stop text too, so ShowStoppedState has to call this before it shows that label.
void TfrmMonitorForm::HideValueLabels() {
    for (QLabel* label :
         {Chart->LabelFHR1, Chart->LabelFHR2, Chart->LabelFHR3, Chart->LabelToco, Chart->LabelStopInfo})
        label->hide();
}

// Leaves the analyse action alone. The pictures do not follow by themselves: RefreshStatePictures
// has to run afterwards, as it does in both callers.
void TfrmMonitorForm::DisableBedActions() {
    for (QAction* action :
         {Toolbar->actMonitorStart, Toolbar->actMonitorSet, Toolbar->actMonitorMachineControl})
        action->setEnabled(false);
}

// Binds a live document and brings the window into its first state. A null document changes
// nothing and keeps the present binding. An exception is logged and ends the binding where it
// stands, so the steps before it remain done.
void TfrmMonitorForm::MonitorBed(TBedDocument* doc) {
    if (!doc) return;
    Header->imgClose->setVisible(!m_SecondScreen);
    try {
        LabelBP1->setText(Text("LabelBP1", "血压一：--- --- --- --：--"));
        LabelBP2->setText(Text("LabelBP2", "血压一：--- --- --- --：--"));
        Header->DBTextBedNo->clear();
        Header->DBTextHappenTime->clear();
        // The movements are counted again for what is bound now.
        m_MovementCount = 0;
        m_Movements.Reset();
        m_Record.BindLive(doc);
        Header->Bind(doc);
        m_LiveBound = true;
        SetPanelECGVisible(false);
        // Has to come before the next line, which shows the panel by the document's own mark: a
        // window of kind 1 gets the panel even for a bed that did not have analgesia.
        if (m_AnalgesiaWindow == 1 && !doc->HasAnalgesia()) doc->SetHasAnalgesia(true);
        SetPanelAnalgesiaVisible(doc->HasAnalgesia());
        NewDrawDocument(doc, true);
        Alarms->ClearTexts();
        Toolbar->PanelToolbar->raise();
        Toolbar->TimerDisplayToolBar->stop();
        Toolbar->TimerDisplayToolBar->start();
        Alarms->RestartFlash();
        if (!m_SecondScreen) QueryUnitBed();
        if (!doc->IsRecording()) ToggleToolbars();
        Header->DBTextBedNo->setText(QString::number(doc->BedNo()));
        Header->DBTextBedNo->adjustSize();
        RefreshStatePictures();
        HideValueLabels();
        // Layout comes last, when the visible panels and the width of the bed number are settled.
        LayoutChart();
        LayoutHeader();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::MonitorBed", "window %d: %s", m_MonitorNo, e.what());
    }
}

// Keeps a copy of the stopped document and then runs the continuation. With no live bed the
// continuation runs at once and there may be no copy, so it has to cope with that. Otherwise the
// analyse events are requested first and the copy waits for them.
void TfrmMonitorForm::KeepStoppedCopy(std::function<void()> then) {
    // The record stopped: no ramp goes on raising its unit's output, also not
    // during the wait below.
    StopAnalgesiaLoopTimers();
    TBedDocument* live = m_Record.Live();
    if (!live) {
        if (!m_Closed) then();
        return;
    }
    if (m_SocketClient) {
        // No request may come back, in which case the wait still runs and the copy is made without
        // new events. The node is freed here after Send, also when Send threw, because the
        // exception is caught before that.
        if (MemNode* request = live->MakeDocumentRequest(kMonitorAnalyseEventTable, 0)) {
            try {
                (void)m_SocketClient->Send(request);  // a request not sent is logged by the link
            } catch (const std::exception& e) {
                KV_LOG_WARN("TfrmMonitorForm::KeepStoppedCopy", "request not sent: %s", e.what());
            }
            live->MemPool()->FreeMemNode(request);
        }
    }
    // The window goes on meanwhile (2.02 s at most): it may be unbound,
    // rebound or closed; without the events the copy lacks them.
    AwaitServer(
        {}, kStoppedEventsWaitMs, kDatasetCheckMs,
        [this, live] { return m_Record.Live() != live || MonitorDataSetOpen(live->CdsDocumentAnalyseEvent()); },
        [this, live, then = std::move(then)](bool) {
            // A closed window neither copies nor continues. One that was rebound skips the copy,
            // since its live document is another, but the continuation still runs.
            if (m_Closed) return;
            if (m_Record.Live() == live) KeepCopyOf(live);
            then();
        });
}

// Makes the window the owner of a copy and moves its slot from the live document to that copy. The
// copy uses the live document's memory pool. The view state is copied before the stopped mark and
// the slot are set, so that copying cannot overwrite them.
void TfrmMonitorForm::KeepCopyOf(TBedDocument* live) {
    auto* owner = dynamic_cast<IDataProcessorOwner*>(Owner());
    auto copy = std::make_unique<TBedDocument>(owner ? owner->OwnerDocumentOwner() : nullptr,
                                               m_ClientConfig->WarnTable(), live->MemPool());
    copy->CopyFrom(live);
    CopyViewState(*live, *copy);
    ViewState(*copy).SetStoppedCopy(true);
    ViewState(*copy).SetWindowSlot(m_MonitorNo);
    ViewState(live).SetWindowSlot(0);
    ViewState(live).SetDataMsgCount(0);
    // Ownership passes to the record here and the local pointer is empty afterwards, so the header
    // takes its data sets from Stopped().
    m_Record.KeepStopped(std::move(copy));
    Header->SetSources(m_Record.Stopped()->CdsDocument(), m_Record.Stopped()->CdsPatient());
    Header->Refresh();
    m_LiveBound = false;
}

// The state goes to the unit first, while the live bed is still bound; after the wait in
// KeepStoppedCopy it may be gone.
void TfrmMonitorForm::ShowMonitorStopped() {
    SendAnalgesiaState(0);
    KeepStoppedCopy([this] { ShowStoppedState(); });
}

void TfrmMonitorForm::ShowStoppedState() {
    // close() below may destroy the window, so it is asked before any further member is used.
    QPointer<TfrmMonitorForm> self(this);
    // A stopped window is no live view: nothing would ever end its alarms.
    Alarms->SetState(false);
    HideValueLabels();
    QPalette palette = Chart->LabelStopInfo->palette();
    palette.setColor(QPalette::WindowText, ColorFromTColor(m_ClientConfig->CTGStopFontColor));
    Chart->LabelStopInfo->setPalette(palette);
    // The label takes its final size before it is centred: in a panel 596 wide, a label 96 wide
    // goes to (596 - 96) / 2 = 250.
    Chart->LabelStopInfo->adjustSize();
    Chart->LabelStopInfo->move((Chart->PanelCTG->width() - Chart->LabelStopInfo->width()) / 2,
                               (Chart->ImageCTG->height() - Chart->LabelStopInfo->height()) / 2);
    Chart->LabelStopInfo->show();
    Chart->LabelStopInfo->raise();
    DisableBedActions();
    SetPanelECGVisible(false);
    SetPanelAnalgesiaVisible(false);
    m_Panel_analgesia_time->hide();
    // Draws from the copy and without waves. If no copy was kept, the pointer is null and the
    // chart is empty.
    NewDrawDocument(m_Record.Stopped(), false);
    RefreshStatePictures();
    ToggleToolbars();
    if (m_CloseAfterStop) {
        close();
        if (!self) return;
    }
    if (Toolbar->Image4->isEnabled()) {
        TBedDocument* copy = m_Record.Stopped();
        // Stays false when the data set is closed or empty or has no such field, so a window whose
        // printing is not recorded does not close by itself.
        bool printed = false;
        if (copy && MonitorDataSetOpen(copy->CdsDocument()) && !copy->CdsDocument()->IsEmpty())
            if (TField* status = copy->CdsDocument()->FindField(QStringLiteral("print_status")))
                printed = status->AsInteger() != 0;
        if (!m_SecondScreen && m_ClientConfig->UseTimeClose && copy &&
            copy->GetPId() != QStringLiteral("1000") && printed && TimerClose->interval() > 0)
            TimerClose->start();
        m_ChartOnlyResize = true;
        FormResize();
    }
}

// Leaves the window empty but usable for another bed. Clearing the second-screen mark makes
// IsShownNow false for a second-screen window. The stopped copy is not touched here.
void TfrmMonitorForm::UnbindBed() {
    m_Record.DropLive();
    m_SecondScreenBound = false;
    Header->Clear();
    m_LiveBound = false;
    Header->DBTextBedNo->clear();
    HideValueLabels();
    DisableBedActions();
    SetPanelECGVisible(false);
    SetPanelAnalgesiaVisible(false);
    NewDrawDocument(nullptr, false);
    RefreshStatePictures();
    QPointer<TfrmMonitorForm> self(this);
    if (m_CloseAfterStop) {
        close();
        if (!self) return;
    }
    if (Toolbar->Image4->isEnabled()) {
        m_ChartOnlyResize = true;
        FormResize();
    }
}

// Button text and pictures follow the recording state and the enabled actions. The first file name
// is the text key plus an ending: StopMonitor.png while recording with the action enabled,
// StartMonitorN.png when idle with it disabled. The text is set before the file is looked for, so
// it is right even when the picture is missing.
void TfrmMonitorForm::RefreshStatePictures() {
    try {
        const bool recording = m_Record.Live() && m_Record.Live()->IsRecording();
        const char* key = recording ? "StopMonitor" : "StartMonitor";
        Toolbar->Label4->setText(recording ? Text("StopMonitor", "停止监护")
                                           : Text("StartMonitor", "开始监护"));
        const QString base = QString::fromLatin1(key);
        if (!LoadPicture(Toolbar->Image4,
                         base + (Toolbar->actMonitorStart->isEnabled() ? QStringLiteral(".png")
                                                                       : QStringLiteral("N.png"))))
            return;
        Toolbar->Image4->setToolTip(Toolbar->Label4->text());
        // In turn; the first missing file ends the refresh.
        if (!LoadPicture(Toolbar->Image1, Toolbar->actMonitorSet->isEnabled()
                                              ? QStringLiteral("MonitorSet1.png")
                                              : QStringLiteral("MonitorSet2.png")))
            return;
        if (!LoadPicture(Toolbar->Image6, Toolbar->actMonitorMachineControl->isEnabled()
                                              ? QStringLiteral("Machine1.png")
                                              : QStringLiteral("Machine2.png")))
            return;
        LoadPicture(Toolbar->Image8, Toolbar->actMonitorAnalyse->isEnabled()
                                         ? QStringLiteral("Analyse1.png")
                                         : QStringLiteral("Analyse2.png"));
    } catch (const std::exception& e) {
        KV_LOG_WARN_LIMITED("monitor window", "state pictures", "TfrmMonitorForm::RefreshStatePictures",
                            "window %d, bed %d: state pictures not refreshed: %s", m_MonitorNo,
                            Document() ? Document()->BedNo() : -1, e.what());
    }
}

void TfrmMonitorForm::BedCommandIgnored() {}

void TfrmMonitorForm::ShowNewestPoint(bool historyReply) {
    if (historyReply) ++Chart->m_HistoryReplies;
    // Earlier points may have changed: the movements are counted again.
    m_Movements.Reset();
    if (m_DrawDocument) m_DrawDocument->ScrollToNewest();
}

// The mark is cleared before close(), which runs the close event within the call.
void TfrmMonitorForm::CloseWithoutQuestion() {
    m_ConfirmOnClose = false;
    close();
}

// Takes the window apart once. m_Closed is set first, so a callback that closes the window again
// returns at once and a pending stop wait does nothing more.
void TfrmMonitorForm::FormClose() {
    if (m_Closed) return;
    m_Closed = true;
    // The page this window leaves: the placement parks it when it was the page's last window.
    QPointer<QWidget> sheet = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    // A tab widget keeps its pages in an inner stacked widget, so it is two parents above the
    // page.
    QPointer<QTabWidget> tabs = sheet && sheet->parentWidget()
                                    ? qobject_cast<QTabWidget*>(sheet->parentWidget()->parentWidget())
                                    : nullptr;
    const bool onPage = tabs && tabs->indexOf(sheet) >= 0;
    LeaveChangeBedTable();
    if (m_ClosedCallback) m_ClosedCallback();
    // The callback above may take the page out of the tabs or destroy it, hence the guarded
    // pointers. Parked means that the page was in the tabs before and is not now, while the tab
    // widget still exists.
    const bool pageParked = onPage && tabs && (!sheet || tabs->indexOf(sheet) < 0);
    // The slot is given back while the live pointer is still at hand; DropLive below ends that.
    if (m_Record.Live()) {
        ViewState(m_Record.Live()).SetWindowSlot(0);
        ViewState(m_Record.Live()).SetDataMsgCount(0);
    }
    try {
        FreeLayout();
        Header->Clear();
        // Freed from the user down to the used: the drawing, the chart document it reads, then the
        // stopped copy.
        delete m_DrawDocument;
        m_DrawDocument = nullptr;
        m_ChartDocument.reset();
        m_Record.DropStopped();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::FormClose", "window %d: %s", m_MonitorNo, e.what());
    }
    // Stands outside the try block, so the live bed is released even when the clean-up above
    // failed.
    m_Record.DropLive();
    // Closing does not delete the window, so its timers would go on ticking.
    for (QTimer* timer : findChildren<QTimer*>()) timer->stop();
    // Called last: nothing of the window is used after it.
    if (m_Events.Released) m_Events.Released(pageParked);
}

// Lets the registry create the window by its class name, so it has to run before such a window is
// asked for.
void RegisterMonitoringForms() {
    TClientFormRegistry::Register(
        QString::fromLatin1(kPlacedMonitorFormClass),
        [](QWidget* owner, QWidget* parent) { return new TfrmMonitorForm(owner, parent); });
}
