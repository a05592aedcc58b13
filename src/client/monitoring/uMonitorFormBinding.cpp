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
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uMonitorForm.h"
#include "uMonitoringForms.h"
#include "uSocketClient.h"

namespace {

constexpr int kMonitorAnalyseEventTable = 18;

bool MonitorDataSetOpen(TClientDataSet* ds) {
    return ds && ds->Active();
}

}  // namespace

TBedDocument* TfrmMonitorForm::Document() const {
    return m_BedDocument;
}

bool TfrmMonitorForm::IsShownNow() const {
    // A second-screen window counts as shown while the second screen has bound it.
    return m_SecondScreen ? m_SecondScreenBound : isVisible();
}

void TfrmMonitorForm::PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    PostMessage(this, msg, wParam, lParam);
}

QString TfrmMonitorForm::PicturePath(const QString& file) {
    return ClientFilePath(QStringLiteral("Images/") + file);
}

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

void TfrmMonitorForm::Dispatch(TMessage& message) {
    switch (message.Msg) {
        case WM_BED_NEW_DATA:
            try {
                OnRealData();
            } catch (const std::exception& e) {
                KV_LOG_DEBUG("TfrmMonitorForm::WMRealData", "window %d: %s", m_MonitorNo, e.what());
            }
            return;
        case WM_BED_BLINK_PHASE:
            ShowAlarmColours();
            return;
        case WM_BED_ALARM_STATE:
            SetAlarmState(message.WParam != 0);
            return;
        case WM_BED_LOST_POINTS:
            if (m_DrawDocument) m_DrawDocument->SkipLostSamples(static_cast<int>(message.WParam));
            return;
        case WM_SYSCOMMAND:
            WMSysCommand(message.WParam);
            return;
        default:
            TMonitorBaseForm::Dispatch(message);
    }
}

bool TfrmMonitorForm::event(QEvent* event) {
    // The placement stores the window's kind as its "Kind" property.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "Kind")
        m_AnalgesiaWindow = property("Kind").toInt() == 1 ? 1 : 0;
    return TMonitorBaseForm::event(event);
}

void TfrmMonitorForm::SetWindowEvents(TWindowEvents events) {
    m_Events = std::move(events);
}

void TfrmMonitorForm::NewDrawDocument(TBedDocument* doc, bool wave) {
    delete m_DrawDocument;
    m_DrawDocument = nullptr;
    m_ChartDocument.reset(doc ? new TBedChartDocument(*doc) : nullptr);
    m_DrawDocument = new TDrawDocument2(ChartSettingsSource(*m_ClientConfig), TLanguageTable::GetInstance(),
                                        FormClassName(), wave ? WavePaintBox : nullptr, ImageCTG,
                                        m_ChartDocument.get(), nullptr);
}

void TfrmMonitorForm::BindSources(TBedDocument* doc) {
    m_DocumentSource.DataSet = doc ? doc->CdsDocument() : nullptr;
    m_PatientSource.DataSet = doc ? doc->CdsPatient() : nullptr;
    for (QLabel* text : {DBTextDocID, DBTextHospitalBedNo, DBTextGP, DBTextHappenTime})
        text->setProperty("DataSource", QStringLiteral("Document"));
    for (QLabel* text : {DBTextName, DBTextInID}) text->setProperty("DataSource", QStringLiteral("Patient"));
    RefreshDataTexts();
}

void TfrmMonitorForm::ClearSources() {
    m_DocumentSource = {};
    m_PatientSource = {};
    for (QLabel* text :
         {DBTextDocID, DBTextName, DBTextHospitalBedNo, DBTextInID, DBTextGP, DBTextHappenTime}) {
        text->setProperty("DataSource", QVariant());
        text->clear();
    }
}

void TfrmMonitorForm::RefreshDataTexts() {
    for (QLabel* text : {DBTextDocID, DBTextName, DBTextHospitalBedNo, DBTextInID, DBTextHappenTime}) {
        const QString source = text->property("DataSource").toString();
        if (source.isEmpty()) continue;
        TClientDataSet* ds =
            source == QLatin1String("Patient") ? m_PatientSource.DataSet : m_DocumentSource.DataSet;
        QString value;
        if (MonitorDataSetOpen(ds) && !ds->IsEmpty()) {
            if (TField* field = ds->FindField(text->property("DataField").toString())) {
                try {
                    value = field->AsString();
                } catch (const std::exception&) {
                }
            }
        }
        if (text->text() != value) {
            text->setText(value);
            text->adjustSize();
        }
    }
}

void TfrmMonitorForm::HideValueLabels() {
    for (QLabel* label : {LabelFHR1, LabelFHR2, LabelFHR3, LabelToco, LabelStopInfo}) label->hide();
}

void TfrmMonitorForm::DisableBedActions() {
    for (QAction* action : {actMonitorStart, actMonitorSet, actMonitorMachineControl})
        action->setEnabled(false);
}

void TfrmMonitorForm::MonitorBed(TBedDocument* doc) {
    if (!doc) return;
    imgClose->setVisible(!m_SecondScreen);
    try {
        LabelBP1->setText(Text("LabelBP1", "血压一：--- --- --- --：--"));
        LabelBP2->setText(Text("LabelBP2", "血压一：--- --- --- --：--"));
        DBTextBedNo->clear();
        DBTextHappenTime->clear();
        // The movements are counted again for what is bound now.
        m_MovementCount = 0;
        m_Movements.Reset();
        m_BedDocument = doc;
        BindSources(doc);
        m_LiveBound = true;
        SetPanelECGVisible(false);
        if (m_AnalgesiaWindow == 1 && !doc->HasAnalgesia()) doc->SetHasAnalgesia(true);
        SetPanelAnalgesiaVisible(doc->HasAnalgesia());
        NewDrawDocument(doc, true);
        WarnLabelHigh->clear();
        WarnLabelLow->clear();
        WarnPanelHigh->hide();
        WarnPanelLow->hide();
        PanelToolbar->raise();
        TimerDisplayToolBar->stop();
        TimerDisplayToolBar->start();
        TimerCheckWarnColor->stop();
        TimerCheckWarnColor->start();
        if (!m_SecondScreen) QueryUnitBed();
        if (!doc->IsRecording()) ToggleToolbars();
        DBTextBedNo->setText(QString::number(doc->BedNo()));
        DBTextBedNo->adjustSize();
        RefreshStatePictures();
        HideValueLabels();
        LayoutChart();
        LayoutHeader();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::MonitorBed", "window %d: %s", m_MonitorNo, e.what());
    }
}

void TfrmMonitorForm::KeepStoppedCopy(std::function<void()> then) {
    // The record stopped: no ramp goes on raising its unit's output, also not
    // during the wait below.
    StopAnalgesiaLoopTimers();
    TBedDocument* live = m_BedDocument;
    if (!live) {
        if (!m_Closed) then();
        return;
    }
    if (m_SocketClient) {
        if (MemNode* request = live->MakeDocumentRequest(kMonitorAnalyseEventTable, 0)) {
            try {
                m_SocketClient->Send(request);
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
        [this, live] { return m_BedDocument != live || MonitorDataSetOpen(live->CdsDocumentAnalyseEvent()); },
        [this, live, then = std::move(then)](bool) {
            if (m_Closed) return;
            if (m_BedDocument == live) KeepCopyOf(live);
            then();
        });
}

void TfrmMonitorForm::KeepCopyOf(TBedDocument* live) {
    auto* owner = dynamic_cast<IDataProcessorOwner*>(Owner());
    auto copy = std::make_unique<TBedDocument>(owner ? owner->OwnerDocumentOwner() : nullptr,
                                               m_ClientConfig->WarnTable(), live->MemPool());
    copy->CopyFrom(live);
    copy->SetStoppedCopy(true);
    copy->SetWindowSlot(m_MonitorNo);
    live->SetWindowSlot(0);
    live->SetDataMsgCount(0);
    m_BedDocument = nullptr;
    m_StoppedDocument = std::move(copy);
    m_DocumentSource.DataSet = m_StoppedDocument->CdsDocument();
    m_PatientSource.DataSet = m_StoppedDocument->CdsPatient();
    RefreshDataTexts();
    m_LiveBound = false;
}

void TfrmMonitorForm::ShowMonitorStopped() {
    SendAnalgesiaState(0);
    KeepStoppedCopy([this] { ShowStoppedState(); });
}

void TfrmMonitorForm::ShowStoppedState() {
    QPointer<TfrmMonitorForm> self(this);
    // A stopped window is no live view: nothing would ever end its alarms.
    SetAlarmState(false);
    HideValueLabels();
    QPalette palette = LabelStopInfo->palette();
    palette.setColor(QPalette::WindowText, ColorFromTColor(m_ClientConfig->CTGStopFontColor));
    LabelStopInfo->setPalette(palette);
    LabelStopInfo->adjustSize();
    LabelStopInfo->move((PanelCTG->width() - LabelStopInfo->width()) / 2,
                        (ImageCTG->height() - LabelStopInfo->height()) / 2);
    LabelStopInfo->show();
    LabelStopInfo->raise();
    DisableBedActions();
    SetPanelECGVisible(false);
    SetPanelAnalgesiaVisible(false);
    m_Panel_analgesia_time->hide();
    NewDrawDocument(m_StoppedDocument.get(), false);
    RefreshStatePictures();
    ToggleToolbars();
    if (m_CloseAfterStop) {
        close();
        if (!self) return;
    }
    if (Image4->isEnabled()) {
        TBedDocument* copy = m_StoppedDocument.get();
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

void TfrmMonitorForm::SetAlarmState(bool on) {
    WarnPanelHigh->SetCaption(QString());
    WarnPanelLow->SetCaption(QString());
    m_AlarmActive = on;
    if (!on) {
        WarnPanelHigh->hide();
        WarnPanelLow->hide();
    }
}

void TfrmMonitorForm::UnbindBed() {
    m_BedDocument = nullptr;
    m_SecondScreenBound = false;
    ClearSources();
    m_LiveBound = false;
    DBTextBedNo->clear();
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
    if (Image4->isEnabled()) {
        m_ChartOnlyResize = true;
        FormResize();
    }
}

void TfrmMonitorForm::RefreshStatePictures() {
    try {
        const bool recording = m_BedDocument && m_BedDocument->IsRecording();
        const char* key = recording ? "StopMonitor" : "StartMonitor";
        Label4->setText(recording ? Text("StopMonitor", "停止监护") : Text("StartMonitor", "开始监护"));
        const QString base = QString::fromLatin1(key);
        if (!LoadPicture(Image4, base + (actMonitorStart->isEnabled() ? QStringLiteral(".png")
                                                                      : QStringLiteral("N.png"))))
            return;
        Image4->setToolTip(Label4->text());
        // In turn; the first missing file ends the refresh.
        if (!LoadPicture(Image1, actMonitorSet->isEnabled() ? QStringLiteral("MonitorSet1.png")
                                                            : QStringLiteral("MonitorSet2.png")))
            return;
        if (!LoadPicture(Image6, actMonitorMachineControl->isEnabled() ? QStringLiteral("Machine1.png")
                                                                       : QStringLiteral("Machine2.png")))
            return;
        LoadPicture(Image8, actMonitorAnalyse->isEnabled() ? QStringLiteral("Analyse1.png")
                                                           : QStringLiteral("Analyse2.png"));
    } catch (const std::exception& e) {
        KV_LOG_DEBUG("TfrmMonitorForm::RefreshStatePictures", "%s", e.what());
    }
}

void TfrmMonitorForm::BedCommandIgnored() {}

void TfrmMonitorForm::ShowNewestPoint(bool historyReply) {
    if (historyReply) ++m_HistoryReplies;
    // Earlier points may have changed: the movements are counted again.
    m_Movements.Reset();
    if (m_DrawDocument) m_DrawDocument->ScrollToNewest();
}

void TfrmMonitorForm::CloseWithoutQuestion() {
    m_ConfirmOnClose = false;
    close();
}

void TfrmMonitorForm::FormClose() {
    if (m_Closed) return;
    m_Closed = true;
    // The page this window leaves: the placement parks it when it was the page's last window.
    QPointer<QWidget> sheet = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    QPointer<QTabWidget> tabs = sheet && sheet->parentWidget()
                                    ? qobject_cast<QTabWidget*>(sheet->parentWidget()->parentWidget())
                                    : nullptr;
    const bool onPage = tabs && tabs->indexOf(sheet) >= 0;
    LeaveChangeBedTable();
    if (m_ClosedCallback) m_ClosedCallback();
    const bool pageParked = onPage && tabs && (!sheet || tabs->indexOf(sheet) < 0);
    if (m_BedDocument) {
        m_BedDocument->SetWindowSlot(0);
        m_BedDocument->SetDataMsgCount(0);
    }
    try {
        FreeLayout();
        ClearSources();
        delete m_DrawDocument;
        m_DrawDocument = nullptr;
        m_ChartDocument.reset();
        m_StoppedDocument.reset();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::FormClose", "window %d: %s", m_MonitorNo, e.what());
    }
    m_BedDocument = nullptr;
    for (QTimer* timer : findChildren<QTimer*>()) timer->stop();
    if (QWidget* owner = Owner(); owner && owner->inherits("TFrmClientMain")) {
        PostMessage(owner, WM_MONITOR_RELEASE, 0, RELEASE_MONITOR_WINDOW);
        if (pageParked) PostMessage(owner, WM_MONITOR_RELEASE, 0, RELEASE_TAB_PAGE);
    }
}

void RegisterMonitoringForms() {
    TClientFormRegistry::Register(
        QString::fromLatin1(kPlacedMonitorFormClass),
        [](QWidget* owner, QWidget* parent) { return new TfrmMonitorForm(owner, parent); });
}
