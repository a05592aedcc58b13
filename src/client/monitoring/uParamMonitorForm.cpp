/*
 * Shows one bed's live values, waves and alarms and sends the user's start and stop requests for
 * it. MonitorBed binds a document, builds a drawer for it and asks for the history; from then on
 * posted messages reach Dispatch, which refreshes the value labels or steps through the alarms,
 * while a timer draws the waves. The document is the shared state: handlers read it afresh and
 * test it for null, since the window also exists without a bed. LayoutWindow recomputes the
 * geometry after a resize, a show, a settings change or a switch to full size, and needs the
 * configuration form to exist.
 */
#include "uParamMonitorForm.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "KVImagePanel.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uColor.h"
#include "uDateTime.h"
#include "uDrawParam.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uMessageNumbers.h"
#include "uMonitorConfig.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uSocketClient.h"
#include "uWindowMessage.h"

namespace {

// Heights in pixels. Header and alarm row together put the wave area at y = 48; the toolbar takes
// no space of its own but covers the bottom 60 pixels of that area.
constexpr int kParamFormHeaderHeight = 24;
constexpr int kParamFormAlarmHeight = 24;
constexpr int kParamFormToolbarHeight = 60;

// A plain child widget does not paint its palette's window colour by itself, so autoFillBackground
// is needed for the colour to show. The parent owns the panel.
QWidget* ParamFormPanel(QWidget* parent, const char* name, const QColor& color) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    return panel;
}

// The text is read as UTF-8, the name as Latin-1. A null colour sets no style sheet, so the label
// keeps the inherited text colour.
QLabel* ParamFormLabel(QWidget* parent, const char* name, const char* text, const char* colour, int tag) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    // Designed in the language table's face, so the first window made shows
    // its texts and values as every later one does.
    label->setFont(TBaseForm::TranslatedFont(label->font()));
    if (colour) label->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(colour)));
    TMonitorBaseForm::SetTag(label, tag);
    return label;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QString& ParamFormBPDefault() {
    static const QString text = QStringLiteral("血压一：--- --- --- --：--");
    return text;
}

}  // namespace

// The order matters: the drawer and ClearDisplay use the widgets made by BuildComponents, and
// LayoutWindow dereferences m_MonitorConfig without a test, so that form must exist before the
// first resize or show event arrives.
TfrmParamMonitorForm::TfrmParamMonitorForm(QWidget* owner, QWidget* parent) : TMonitorBaseForm(owner) {
    // Passing the flags without Qt::Window embeds the form in the parent as a child widget;
    // without a parent it remains a window of its own.
    if (parent) setParent(parent, windowFlags() & ~Qt::Window);
    setObjectName(QStringLiteral("frmParamMonitorForm"));
    BuildComponents();
    RegisterTexts();
    // FormCreate
    MonitorBaseFormCreate();
    m_MonitorConfig = new TFrmMonitorConfig(this);
    // The dialog flag makes the settings form a separate window instead of a widget drawn inside
    // this one.
    m_MonitorConfig->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    RememberLayout();
    NewDrawer();
    ClearDisplay();
    UpdateStartButton();
}

TfrmParamMonitorForm::~TfrmParamMonitorForm() = default;

void TfrmParamMonitorForm::BuildComponents() {
    resize(480, 320);
    RzPanel1 = ParamFormPanel(this, "RzPanel1", Qt::white);
    Panel1 = ParamFormPanel(RzPanel1, "Panel1", Qt::white);
    Label12 = ParamFormLabel(Panel1, "Label12", "姓名：", nullptr, 0);
    DBTextName = ParamFormLabel(Panel1, "DBTextName", "", nullptr, -1);
    LabelTime = ParamFormLabel(Panel1, "LabelTime", "监护开始时间：", nullptr, 0);
    DBTextHappenTime = ParamFormLabel(Panel1, "DBTextHappenTime", "", nullptr, -1);
    LabelNetID = ParamFormLabel(Panel1, "LabelNetID", "编号:", nullptr, 0);
    DBTextBedNo = ParamFormLabel(Panel1, "DBTextBedNo", "---", nullptr, -1);

    PanelParameter = ParamFormPanel(RzPanel1, "PanelParameter", Qt::black);
    // Creates one value tile and hands the three widgets back through reference parameters, which
    // are members of the form. Caption and value share a colour, and the value reads "---" until
    // data comes.
    auto valuePanel = [this](const char* panel, QWidget*& out, const char* caption, const char* captionName,
                             QLabel*& captionLabel, const char* valueName, QLabel*& value,
                             const char* colour) {
        out = ParamFormPanel(PanelParameter, panel, Qt::black);
        captionLabel = ParamFormLabel(out, captionName, caption, colour, -1);
        value = ParamFormLabel(out, valueName, "---", colour, -1);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    valuePanel("PanelHR", PanelHR, "心率", "LabelHR", LabelHR, "LabelHRValue", LabelHRValue, "lime");
    valuePanel("PanelSPO2", PanelSPO2, "血氧", "LabelSPO2", LabelSPO2, "LabelSPO2Value", LabelSPO2Value,
               "aqua");
    valuePanel("PanelRR", PanelRR, "呼吸率", "LabelRR", LabelRR, "LabelRRValue", LabelRRValue, "yellow");
    valuePanel("PanelTEMP", PanelTEMP, "体温", "LabelTEMP", LabelTEMP, "LabelTempValue", LabelTempValue,
               "white");
    PanelBP = ParamFormPanel(PanelParameter, "PanelBP", Qt::black);
    LabelBP1 = ParamFormLabel(PanelBP, "LabelBP1", "血压一：--- --- --- --：--", "fuchsia", -1);
    LabelBP2 = ParamFormLabel(PanelBP, "LabelBP2", "血压一：--- --- --- --：--", "fuchsia", -1);
    // These two lines keep a fixed size of 14 pixels; ApplyFontSizes scales the other four tiles
    // only.
    for (QLabel* bp : {LabelBP1, LabelBP2}) {
        QFont font = bp->font();
        font.setPixelSize(14);
        bp->setFont(font);
    }

    m_AlarmRow = ParamFormPanel(RzPanel1, "PanelAlarm", Qt::black);
    WarnPanelHigh = ParamFormPanel(m_AlarmRow, "WarnPanelHigh", Qt::red);
    WarnLabelHigh = ParamFormLabel(WarnPanelHigh, "WarnLabelHigh", "高级报警", "black", 1);
    WarnPanelLow = ParamFormPanel(m_AlarmRow, "WarnPanelLow", Qt::yellow);
    WarnLabelLow = ParamFormLabel(WarnPanelLow, "WarnLabelLow", "低级报警", "black", 1);
    // Both panels stay hidden until WMAlarmState or ShowDisconnected has an alarm to show.
    for (QWidget* panel : {WarnPanelHigh, WarnPanelLow}) {
        SetTag(panel, 98);
        panel->hide();
    }
    for (QLabel* label : {WarnLabelHigh, WarnLabelLow}) {
        QFont font = label->font();
        font.setPixelSize(19);
        label->setFont(font);
    }

    PanelWave = ParamFormPanel(RzPanel1, "PanelWave", Qt::black);
    // The panel is watched as well as its boxes, so clicks still work where no box lies, for
    // example when all waves are switched off.
    PanelWave->installEventFilter(this);
    for (int n = 0; n < 5; ++n) {
        auto* box = new TWaveBox(PanelWave);
        box->setObjectName(QStringLiteral("PaintBoxWave") + QString::number(n + 1));
        box->SetBackground(Qt::black);
        // Without tracking, Qt reports mouse moves only while a button is held, and eventFilter
        // would miss the plain moves that end the highlight.
        box->setMouseTracking(true);
        box->installEventFilter(this);
        box->hide();
        PaintBoxWave[static_cast<size_t>(n)] = box;
    }
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("窗口设置"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, &TfrmParamMonitorForm::N1Click);
    PanelWave->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PanelWave, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(PanelWave->mapToGlobal(at)); });
    // The box is captured by value because each handler must map the position from its own box;
    // the position given is relative to that widget, while popup needs screen coordinates.
    for (TWaveBox* box : PaintBoxWave) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, box](const QPoint& at) { PopupMenu1->popup(box->mapToGlobal(at)); });
    }

    PanelDisplayBedButton = new TKVImagePanel(RzPanel1);
    PanelDisplayBedButton->setObjectName(QStringLiteral("PanelDisplayBedButton"));
    PanelDisplayBedButton->setGeometry(4, kParamFormHeaderHeight, 64, 64);
    SetTag(PanelDisplayBedButton, -1);
    PanelDisplayBedButton->hide();

    PanelToolbar = new TKVImagePanel(RzPanel1);
    PanelToolbar->setObjectName(QStringLiteral("PanelToolbar"));
    PanelToolbar->SetColor(ColorFromTColor(7755322));
    PanelToolbar->hide();
    // Builds a holder 72 pixels wide with a button above its label. The button of 32 is centred by
    // the offset (72 - 32) / 2 = 20, and the left positions 4, 80 and 156 leave gaps of 4 pixels.
    auto tool = [this](const char* panel, const char* image, const char* hint, const char* labelName,
                       const char* caption, int left, QLabel*& label) {
        QWidget* holder = ParamFormPanel(PanelToolbar, panel, ColorFromTColor(7755322));
        SetTag(holder, 99);
        holder->setGeometry(left, 2, 72, kParamFormToolbarHeight - 4);
        auto* button = new QToolButton(holder);
        button->setObjectName(QString::fromLatin1(image));
        button->setToolTip(QString::fromUtf8(hint));
        button->setGeometry(20, 0, 32, 32);
        button->setIconSize(QSize(30, 30));
        label = ParamFormLabel(holder, labelName, caption, "white", 0);
        label->setGeometry(0, 34, 72, 18);
        label->setAlignment(Qt::AlignCenter);
        return button;
    };
    Image4 = tool("Panel4", "Image4", "开始监护", "Label4", "开始监护", 4, Label4);
    Image2 = tool("Panel2", "Image2", "编辑档案", "Label2", "编辑档案", 80, Label2);
    Image1 = tool("Panel7", "Image1", "报警记录", "Label7", "报警记录", 156, Label7);
    // Image4 is absent here because its picture depends on the monitoring state and is set by
    // UpdateStartButton. A missing file leaves the button without an icon, but its tooltip and
    // label still name it.
    for (auto [button, file] : {std::pair{Image2, "EditDocument.png"}, std::pair{Image1, "AlarmRecord.png"}}) {
        const QString picture = ClientFilePath(QStringLiteral("Images/") + QString::fromLatin1(file));
        if (QFileInfo::exists(picture)) button->setIcon(QIcon(picture));
    }
    connect(Image4, &QToolButton::clicked, this, &TfrmParamMonitorForm::Image4Click);
    connect(Image2, &QToolButton::clicked, this, &TfrmParamMonitorForm::Image2Click);
    connect(Image1, &QToolButton::clicked, this, &TfrmParamMonitorForm::Image1Click);

    TimerWave = new QTimer(this);
    TimerWave->setObjectName(QStringLiteral("TimerWave"));
    TimerWave->setInterval(kWaveStepMs);
    // The timer may run while the bed is bound but not yet monitored, so each tick checks the
    // state before drawing.
    connect(TimerWave, &QTimer::timeout, this, [this] {
        if (m_Document && m_Document->Monitoring() && m_Drawer) m_Drawer->DrawWaves();
    });
    TimerDisplayBedButton = new QTimer(this);
    TimerDisplayBedButton->setObjectName(QStringLiteral("TimerDisplayBedButton"));
    TimerDisplayBedButton->setInterval(kToolbarMs);
    connect(TimerDisplayBedButton, &QTimer::timeout, this, [this] { PanelDisplayBedButton->hide(); });
    TimerDisplayToolBar = new QTimer(this);
    TimerDisplayToolBar->setObjectName(QStringLiteral("TimerDisplayToolBar"));
    TimerDisplayToolBar->setInterval(kToolbarMs);
    // A QTimer repeats by default; stopping it here makes each showing of the toolbar end once.
    connect(TimerDisplayToolBar, &QTimer::timeout, this, [this] {
        PanelToolbar->hide();
        TimerDisplayToolBar->stop();
    });
}

// The keys are the ones looked up again by ClearDisplay, CheckBound, Ask and UpdateStartButton. A
// key changed in one place must be changed in the other.
void TfrmParamMonitorForm::RegisterTexts() {
    static const char* const keys[][2] = {
        {"LabelBP1", "血压一：--- --- --- --：--"},
        {"LabelBP2", "血压一：--- --- --- --：--"},
        {"PleaseBindDocument", "请先绑定床位."},
        {"PleaseStartDocument", "请先开始监护."},
        {"NoCreateDeleteSave", "您还没有建立档案，系统将删除当前数据，是否建档保存？"},
        {"Prompt", "提示"},
        {"StopDelete", "停止监护并删除当前数据"},
        {"StopMonitor", "停止监护"},
        {"StartMonitor", "开始监护"}};
    for (const auto& key : keys) GetText(QString::fromLatin1(key[0]), QString::fromUtf8(key[1]));
}

// The new drawer is built before the old one is released, and it knows no wave box until all five
// are handed over again. The document may be null, as it is during construction.
void TfrmParamMonitorForm::NewDrawer() {
    m_Drawer = std::make_unique<TDrawParam>(m_Document);
    for (int n = 0; n < 5; ++n) m_Drawer->SetWaveBox(PaintBoxWave[static_cast<size_t>(n)], n);
}

// Posting leaves the work to a later turn of the event loop, so the state may have changed by the
// time Dispatch handles the message.
void TfrmParamMonitorForm::PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)PostMessage(this, msg, wParam, lParam);  // to itself: it cannot be gone
}

// Only the new-data message uses a parameter: WParam carries the kind of data. Messages not listed
// go on to the base form.
void TfrmParamMonitorForm::Dispatch(TMessage& message) {
    switch (message.Msg) {
        case WM_BED_NEW_DATA:
            OnRealData(static_cast<int>(message.WParam));
            break;
        case WM_BED_BLINK_PHASE:
            ShowAlarmColours();
            break;
        case WM_BED_ALARM_STATE:
            WMAlarmState();
            break;
        default:
            TMonitorBaseForm::Dispatch(message);
    }
}

// A missing document, a closed or empty table and an absent field all end as empty text, so
// calling this before the record has arrived is harmless; OnRealData tries again while the name is
// empty.
void TfrmParamMonitorForm::ShowHeader() {
    TClientDataSet* records = m_Document ? m_Document->CdsParamDocument() : nullptr;
    const bool row = records && records->Active() && !records->IsEmpty();
    TField* name = row ? records->FindField(QStringLiteral("name")) : nullptr;
    TField* start = row ? records->FindField(QStringLiteral("start_time")) : nullptr;
    DBTextName->setText(name ? name->AsString() : QString());
    DBTextHappenTime->setText(start ? start->AsString() : QString());
}

// The document is stored first because the steps after it read m_Document. The layout follows
// NewDrawer since it also passes the wave speeds to the new drawer. A null document is ignored and
// leaves the present binding as it was.
void TfrmParamMonitorForm::MonitorBed(TParamDocument* document) {
    if (!document) return;
    m_Document = document;
    ShowHeader();
    DBTextBedNo->setText(QString::number(document->BedNo()));
    NewDrawer();
    RequestHistory();
    LayoutWindow();
    TimerWave->start();
    UpdateStartButton();
}

// The buffer must hold at least three bytes, because a failed send logs data[2] as the request
// number. A missing client counts as a failure just like a refused send.
bool TfrmParamMonitorForm::SendBytes(const unsigned char* data, int length) {
    if (m_SocketClient && m_SocketClient->Send(data, length)) return true;
    KV_LOG_WARN("TfrmParamMonitorForm", "request 2/11/%d of bed %d not sent (no link)", data[2],
                m_Document ? m_Document->BedNo() : 0);
    return false;
}

// The kind is cut to one byte for the document's request builder. Nothing is sent without a
// document, a built request or a client, and the caller is not told.
void TfrmParamMonitorForm::SendRequest(int kind, std::uint32_t value) {
    if (!m_Document) return;
    TMemNodeHandle request = m_Document->BuildRequest(static_cast<std::uint8_t>(kind), value);
    if (request && m_SocketClient) (void)m_SocketClient->Send(request.Get());  // logged by the link
}

// A document that already has its history sends nothing, so binding it again does not load it
// twice. The bed number travels in one byte, so only 0 to 255 arrive unchanged.
void TfrmParamMonitorForm::RequestHistory() {
    if (!m_Document || m_Document->HistoryLoaded()) return;
    SendRequest(TParamDocument::kTableWarn, 0);
    const unsigned char history[4] = {2, 11, 4, static_cast<unsigned char>(m_Document->BedNo())};
    (void)SendBytes(history, 4);  // a request not sent is logged there
}

// The document pointer and the bed number on screen are kept, so Image4Click can still ask for the
// same bed to start again. Wave drawing is halted before the canvases are blackened.
void TfrmParamMonitorForm::UnbindBed() {
    DBTextName->clear();
    DBTextHappenTime->clear();
    NewDrawer();
    TimerWave->stop();
    ClearDisplay();
    UpdateStartButton();
}

// An unbound window counts as offline.
QString TfrmParamMonitorForm::ParamValueText(TMaternalValue which, int value) const {
    return MonitorMaternalText(which, value, m_Document && m_Document->Online(), QStringLiteral("---"));
}

// Kind selects which labels to refresh. The drawer takes the notice first, even when no document
// is bound; the labels need the document.
void TfrmParamMonitorForm::OnRealData(int kind) {
    // A notice posted before the bed stopped and handled after it is stale:
    // the stop has cleared the values and the waves.
    if (m_Document && !m_Document->Monitoring()) return;
    if (m_Drawer) m_Drawer->TakeRealData(kind);
    if (!m_Document) return;
    switch (kind) {
        // One notice of this kind refreshes two labels, heart rate and respiration.
        case TParamDocument::kKindEcg:
            LabelHRValue->setText(ParamValueText(TMaternalValue::HeartRate, m_Document->HR()));
            LabelRRValue->setText(ParamValueText(TMaternalValue::Respiration, m_Document->RR()));
            // The header follows the record once its table came.
            if (DBTextName->text().isEmpty()) ShowHeader();
            break;
        case TParamDocument::kKindSpO2:
            LabelSPO2Value->setText(ParamValueText(TMaternalValue::SpO2, m_Document->SpO2()));
            break;
        case TParamDocument::kKindNibp:
            // Without new pressure data the lines must not move, or a repeated notice would push
            // the same reading into both of them.
            if (!m_Document->NewNIBP()) break;
            // The old first line has to be copied down before it is overwritten below. Only its
            // prefix changes: "血压一:120 80 93 9:05" becomes "血压二:120 80 93 9:05". On the first
            // reading it is the placeholder that moves down.
            LabelBP2->setText(
                QString(LabelBP1->text())
                    .replace(QStringLiteral("血压一"), QStringLiteral("血压二"), Qt::CaseInsensitive));
            LabelBP1->setText(
                QStringLiteral("血压一:%1 %2 %3 %4")
                    .arg(m_Document->SBP())
                    .arg(m_Document->DBP())
                    .arg(m_Document->MBP())
                    .arg(DateTimeToQDateTime(m_Document->NIBPTime()).toString(QStringLiteral("H:mm"))));
            // Cleared only after both lines are written, so the next notice leaves them alone
            // until another measurement arrives.
            m_Document->ClearNewNIBP();
            break;
        case TParamDocument::kKindTemp:
            // Values above 0 and up to 50 are shown with one decimal, so 50 gives "50.0", while 0,
            // 50.5 or an offline bed gives "---".
            LabelTempValue->setText(
                m_Document->Online() && m_Document->Temp() > 0.0f && m_Document->Temp() <= 50.0f
                    ? QString::number(static_cast<double>(m_Document->Temp()), 'f', 1)
                    : QStringLiteral("---"));
            break;
        default:
            break;
    }
}

// Each call moves the display on by one alarm, so several alarms of a level take turns. The last
// key is remembered instead of an iterator because the maps can change between two calls; a key
// that has vanished restarts at the first entry.
void TfrmParamMonitorForm::WMAlarmState() {
    if (!m_Document) return;
    // The entry after key in map, the first when key is the last or unknown.
    using TMap = TParamDocument::TWarnMap;
    // The map must not be empty: the result is dereferenced by the callers, which test for that
    // first.
    auto next = [](const TMap& map, const QString& key) {
        auto at = map.find(key);
        if (at == map.end()) return map.begin();
        ++at;
        return at == map.end() ? map.begin() : at;
    };
    const TMap& high = m_Document->HighWarns();
    // With alarms A and B, successive calls show A, B, A. Once the map is empty the key is reset,
    // so the next alarm starts from the front.
    if (!high.empty()) {
        const auto entry = next(high, m_HighKey);
        WarnLabelHigh->setText(entry->second.WarnInfo);
        m_HighKey = entry->first;
    } else {
        WarnLabelHigh->clear();
        m_HighKey.clear();
    }
    WarnPanelHigh->setVisible(!high.empty());
    const TMap& low = m_Document->LowWarns();
    const TMap& mid = m_Document->MidWarns();
    const TParamDocument::WarnParam* chosen = nullptr;
    QString chosenKey;
    // This choice stands only if there is no level-2 alarm; otherwise the block below replaces it.
    // Both levels share m_LowKey.
    if (!low.empty()) {
        const auto entry = next(low, m_LowKey);
        chosen = &entry->second;
        chosenKey = entry->first;
    }
    // With level-2 alarms M1 and M2 and level-1 alarms L1 and L2, the calls show M1, M2, L1 and
    // then M1 again, since L1 is not found in this map. L2 waits until the level-2 alarms are
    // gone. Here at equals end() only if low has entries, so low.begin() is valid further down.
    if (!mid.empty()) {
        auto at = mid.find(m_LowKey);
        if (at == mid.end()) {
            at = mid.begin();
        } else if (++at == mid.end()) {
            // After the last level-2 episode the first level-1 shows once.
            at = low.empty() ? mid.begin() : mid.end();
        }
        if (at != mid.end()) {
            chosen = &at->second;
            chosenKey = at->first;
        } else {
            chosen = &low.begin()->second;
            chosenKey = low.begin()->first;
        }
    }
    WarnPanelLow->setVisible(!low.empty() || !mid.empty());
    WarnLabelLow->setText(chosen ? chosen->WarnInfo : QString());
    // Stored even when nothing was chosen, which resets the rotation.
    m_LowKey = chosenKey;
}

// palette() gives a copy to edit, so the changed palette must be set on the panel again to take
// effect.
void TfrmParamMonitorForm::ShowAlarmColours() {
    if (!m_Document) return;
    for (auto [panel, colour] :
         {std::pair{WarnPanelHigh, QColor(Qt::red)}, std::pair{WarnPanelLow, QColor(Qt::yellow)}}) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, colour);
        panel->setPalette(palette);
        panel->setAutoFillBackground(true);
    }
}

// Both panels are hidden before the document is tested, so an unbound window loses its alarms too.
// The notice appears in the low panel whichever level holds it.
void TfrmParamMonitorForm::ShowDisconnected() {
    WarnPanelHigh->hide();
    WarnPanelLow->hide();
    if (!m_Document) return;
    const QString key = QStringLiteral("machine_disconnected");
    QString info;
    bool found = false;
    // The search does not stop at the first hit: if several maps hold the key, the text of the
    // last one wins, with low after mid after high.
    for (const TParamDocument::TWarnMap* map :
         {&m_Document->HighWarns(), &m_Document->MidWarns(), &m_Document->LowWarns()}) {
        auto at = map->find(key);
        if (at == map->end()) continue;
        info = at->second.WarnInfo;
        found = true;
    }
    if (!found) return;
    WarnLabelLow->setText(info);
    WarnPanelLow->show();
}

// Filling a canvas changes only the stored picture; update() asks for the repaint that brings it
// to the screen. The pressure lines return to their placeholders through GetText, so they follow
// the language table.
void TfrmParamMonitorForm::ClearDisplay() {
    for (TWaveBox* box : PaintBoxWave) {
        box->Canvas().fill(Qt::black);
        box->update();
    }
    for (QLabel* value : {LabelHRValue, LabelSPO2Value, LabelRRValue, LabelTempValue})
        value->setText(QStringLiteral("---"));
    WarnLabelHigh->clear();
    WarnLabelLow->clear();
    WarnPanelHigh->hide();
    WarnPanelLow->hide();
    LabelBP1->setText(GetText(QStringLiteral("LabelBP1"), ParamFormBPDefault()));
    LabelBP2->setText(GetText(QStringLiteral("LabelBP2"), ParamFormBPDefault()));
}

// The BorderWidth property is the actual state: IsHighlighted reads it, and LayoutWindow uses that
// to keep the same inset. The style is bound to the object name so child widgets get no border.
// The inset of 3 keeps the content off the frame: 480 x 320 leaves 474 x 314.
void TfrmParamMonitorForm::Highlight() {
    setStyleSheet(QStringLiteral("#frmParamMonitorForm { border: 3px solid maroon; }"));
    setProperty("BorderWidth", 3);
    RzPanel1->setGeometry(rect().adjusted(3, 3, -3, -3));
}

void TfrmParamMonitorForm::Unhighlight() {
    setStyleSheet(QString());
    setProperty("BorderWidth", 0);
    RzPanel1->setGeometry(rect());
}

bool TfrmParamMonitorForm::IsHighlighted() const {
    return property("BorderWidth").toInt() > 0;
}

// True guarantees a document that is being monitored, so callers may use m_Document without a
// further test. Otherwise the user is told which step is lacking, starting or binding.
bool TfrmParamMonitorForm::CheckBound() {
    if (m_Document && m_Document->Monitoring()) return true;
    if (m_Document)
        ShowInfo(GetText(QStringLiteral("PleaseStartDocument"), QStringLiteral("请先开始监护.")));
    else
        ShowInfo(GetText(QStringLiteral("PleaseBindDocument"), QStringLiteral("请先绑定床位.")));
    return false;
}

// The button is disabled while the callback runs, so a second click cannot open the document again
// if that callback processes events.
void TfrmParamMonitorForm::Image2Click() {
    Image2->setEnabled(false);
    if (CheckBound()) {
        // The tag must be set before the callback, which receives nothing but the document: 0 is
        // set here, 1 by the alarm record button.
        m_Document->SetTag(0);
        if (OnOpenDocument) OnOpenDocument(m_Document);
    }
    Image2->setEnabled(true);
}

void TfrmParamMonitorForm::Image1Click() {
    Image1->setEnabled(false);
    if (CheckBound()) {
        m_Document->SetTag(1);
        if (OnOpenDocument) OnOpenDocument(m_Document);
    }
    Image1->setEnabled(true);
}

// Anything but an explicit Yes counts as No, and No is also the default button.
bool TfrmParamMonitorForm::Ask(const QString& key, const QString& text) {
    // Without an owner the question is application-modal and stays on top.
    return ShowMessageBox(nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                          GetText(key, text), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) == QMessageBox::Yes;
}

// Only asks the server for the change; the button and the display are not touched here.
void TfrmParamMonitorForm::Image4Click() {
    if (!m_Document) return;
    // This is the state wanted, not the present one: 0 stops a monitored bed, 1 starts one.
    const unsigned char state = m_Document->Monitoring() ? 0 : 1;
    TClientDataSet* records = m_Document->CdsParamDocument();
    // Only a stop without a stored record needs the questions. Yes to the first opens the record
    // and sends no stop; No leads to the second, and a No there leaves everything running.
    if (state == 0 && (!records->Active() || records->IsEmpty())) {
        if (Ask(QStringLiteral("NoCreateDeleteSave"),
                QStringLiteral("您还没有建立档案，系统将删除当前数据，是否建档保存？"))) {
            Image2Click();
            return;
        }
        if (!Ask(QStringLiteral("StopDelete"), QStringLiteral("停止监护并删除当前数据"))) return;
    }
    // For bed 7 under monitoring this sends 2, 11, 5, 7, 0, 0.
    const unsigned char request[6] = {2, 11, 5, static_cast<unsigned char>(m_Document->BedNo()), state, 0};
    (void)SendBytes(request, 6);  // a request not sent is logged there
}

// The key serves twice, as the text's key and as the picture's file name, for example
// StopMonitor.png. If the picture is missing an empty icon is set, so the one for the opposite
// state does not remain.
void TfrmParamMonitorForm::UpdateStartButton() {
    const bool monitoring = m_Document && m_Document->Monitoring();
    const QString key = monitoring ? QStringLiteral("StopMonitor") : QStringLiteral("StartMonitor");
    const QString picture = ClientFilePath(QStringLiteral("Images/") + key + QStringLiteral(".png"));
    Image4->setIcon(QFileInfo::exists(picture) ? QIcon(picture) : QIcon());
    Label4->setText(GetText(key, monitoring ? QStringLiteral("停止监护") : QStringLiteral("开始监护")));
}

// A click toggles the toolbar. It is raised because it overlaps the waves, and starting the timer
// gives it a full interval before it hides again. The callback learns which window opened its
// toolbar.
void TfrmParamMonitorForm::PaintBoxWaveClick() {
    if (PanelToolbar->isVisible()) {
        PanelToolbar->hide();
        TimerDisplayToolBar->stop();
        return;
    }
    PanelToolbar->show();
    PanelToolbar->raise();
    TimerDisplayToolBar->start();
    if (OnToolbarsShown) OnToolbarsShown(this);
}

// The flag is set before the geometry because a size change can run resizeEvent, and LayoutWindow
// reads the flag there. The size to return to is kept in a property, so filling twice in a row
// would overwrite it with the filled size. Without a stored size the geometry stays as it is.
void TfrmParamMonitorForm::SetFillsParent(bool fills) {
    m_FillsParent = fills;
    if (fills && parentWidget()) {
        setProperty("NormalGeometry", geometry());
        setGeometry(parentWidget()->rect());
    } else if (!fills && property("NormalGeometry").isValid()) {
        setGeometry(property("NormalGeometry").toRect());
    }
    raise();
    LayoutWindow();
}

// The release of the first click has already toggled the toolbar, so it is hidden before the size
// changes.
void TfrmParamMonitorForm::PaintBoxWaveDblClick() {
    PanelToolbar->hide();
    SetFillsParent(!m_FillsParent);
}

void TfrmParamMonitorForm::N1Click() {
    // Subtracting the form's own centre from the screen's gives the top left corner: a 400 x 300
    // form on a 1920 x 1080 screen at the origin goes to 760, 390. Without a screen it goes to 0,
    // 0.
    m_MonitorConfig->move(screen() ? screen()->geometry().center() - m_MonitorConfig->rect().center()
                                   : QPoint());
    m_MonitorConfig->ShowModal();
    // ShowModal returns after the dialog is done, so the layout picks up the chosen waves, values
    // and speeds.
    LayoutWindow();
}

// Only the double click is consumed; the other events are acted on and then passed to the base
// form. An object that is no widget casts to null and matches no box.
bool TfrmParamMonitorForm::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool wave = watched == PanelWave ||
                      std::find(PaintBoxWave.begin(), PaintBoxWave.end(), widget) != PaintBoxWave.end();
    if (wave) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) PaintBoxWaveClick();
                break;
            case QEvent::MouseButtonDblClick:
                PaintBoxWaveDblClick();
                return true;
            case QEvent::Enter:
            case QEvent::MouseMove:
                // Reaching the wave area with the mouse is enough to end the highlight; no click
                // is needed.
                if (IsHighlighted()) Unhighlight();
                break;
            default:
                break;
        }
    }
    return TMonitorBaseForm::eventFilter(watched, event);
}

// The toolbar is hidden because its place depends on the height, which has just changed.
void TfrmParamMonitorForm::resizeEvent(QResizeEvent* event) {
    TMonitorBaseForm::resizeEvent(event);
    PanelToolbar->hide();
    LayoutWindow();
}

void TfrmParamMonitorForm::showEvent(QShowEvent* event) {
    TMonitorBaseForm::showEvent(event);
    LayoutWindow();
}

void TfrmParamMonitorForm::closeEvent(QCloseEvent* event) {
    TimerWave->stop();
    // The callback runs while the document still has its window slot; the slot is reset to 0 only
    // afterwards, and only if a callback is set.
    if (OnClosed) {
        OnClosed(m_WindowIndex);
        if (m_Document) m_Document->SetWindowSlot(0);
    }
    TMonitorBaseForm::closeEvent(event);
}

// Splits the area into waves on the left and a value column of fixed width on the right.
// Differences are held at 0 so a window smaller than its fixed parts gives no negative sizes.
void TfrmParamMonitorForm::LayoutBars() {
    const QRect area = RzPanel1->rect();
    Panel1->setGeometry(0, 0, area.width(), kParamFormHeaderHeight);
    const int waveWidth = std::max(0, area.width() - kParameterWidth);
    m_AlarmRow->setGeometry(0, kParamFormHeaderHeight, waveWidth, kParamFormAlarmHeight);
    WarnPanelHigh->setGeometry(0, 0, waveWidth / 2, kParamFormAlarmHeight);
    // The second half takes the remainder, so an odd width leaves no gap: 361 is split into 180
    // and 181.
    WarnPanelLow->setGeometry(waveWidth / 2, 0, waveWidth - waveWidth / 2, kParamFormAlarmHeight);
    WarnLabelHigh->setGeometry(4, 0, WarnPanelHigh->width() - 8, kParamFormAlarmHeight);
    WarnLabelLow->setGeometry(4, 0, WarnPanelLow->width() - 8, kParamFormAlarmHeight);
    const int top = kParamFormHeaderHeight + kParamFormAlarmHeight;
    PanelWave->setGeometry(0, top, waveWidth, std::max(0, area.height() - top));
    PanelParameter->setGeometry(waveWidth, kParamFormHeaderHeight, kParameterWidth,
                                std::max(0, area.height() - kParamFormHeaderHeight));
    PanelToolbar->setGeometry(0, area.height() - kParamFormToolbarHeight, waveWidth, kParamFormToolbarHeight);
    // Header: name, start time, bed number.
    Label12->setGeometry(4, 2, 48, 20);
    DBTextName->setGeometry(52, 2, 90, 20);
    LabelTime->setGeometry(146, 2, 100, 20);
    // The bed number sticks to the right edge but never moves left of 250. At width 480 it starts
    // at 390 and the start time gets 390 - 146 - 100 - 5 = 139 pixels; at width 300 the time would
    // get -1 and is held at 0.
    LabelNetID->setGeometry(std::max(250, area.width() - 90), 2, 40, 20);
    DBTextBedNo->setGeometry(LabelNetID->x() + 40, 2, 46, 20);
    DBTextHappenTime->setGeometry(LabelTime->x() + LabelTime->width(), 2,
                                  std::max(0, LabelNetID->x() - LabelTime->x() - LabelTime->width() - 5), 20);
}

// The bars are placed first because the row heights below are taken from the new panel sizes.
// Fonts and speeds follow at the end, as the font step reads the finished tile heights.
void TfrmParamMonitorForm::LayoutWindow() {
    RzPanel1->setGeometry(IsHighlighted() ? rect().adjusted(3, 3, -3, -3) : rect());
    LayoutBars();
    const TFrmMonitorConfig& config = *m_MonitorConfig;
    std::array<bool, 5> waves{}, params{};
    int waveRows = 0, paramRows = 0;
    // At full size everything is shown, whatever the configuration says. The value rows number 4,
    // not 5, because the pressure panel is sized separately.
    if (m_FillsParent) {
        waves.fill(true);
        params.fill(true);
        waveRows = 5;
        paramRows = 4;
    } else {
        waves = config.m_WaveShown;
        params = config.m_ParamShown;
        waveRows = config.m_WaveCount;
        paramRows = config.m_ParamCount;
    }
    N1->setVisible(!m_FillsParent);
    // A count of 0 keeps the row heights of the last layout.
    const int rowHeight = waveRows > 0 ? PanelWave->height() / waveRows : PaintBoxWave[0]->height();
    // Shown waves are stacked without gaps for the hidden ones. Division drops the remainder: a
    // height of 272 with five waves gives rows of 54 and leaves 2 pixels at the bottom.
    int y = 0;
    for (int n = 0; n < 5; ++n) {
        TWaveBox* box = PaintBoxWave[static_cast<size_t>(n)];
        box->setVisible(waves[static_cast<size_t>(n)]);
        // Asks whether the box would be seen if its panel were. isVisible() would be false for
        // every box while the window is still hidden, and the first layout would place none.
        if (!box->isVisibleTo(PanelWave)) continue;
        box->setGeometry(0, y, PanelWave->width(), rowHeight);
        y += rowHeight;
    }
    QWidget* valuePanels[4] = {PanelHR, PanelSPO2, PanelRR, PanelTEMP};
    const bool bp = params[TFrmMonitorConfig::kBP];
    // Reserves room for four text lines of at least 18 pixels, thus 72 or more, before the other
    // tiles share the rest. With a column of 296 and four tiles each gets (296 - 72) / 4 = 56.
    const int bpHeight = 4 * std::max(LabelBP1->sizeHint().height(), 18);
    const int paramHeight =
        paramRows > 0 ? (PanelParameter->height() - (bp ? bpHeight : 0)) / paramRows : PanelHR->height();
    int py = 0;
    for (int p = 0; p < 4; ++p) {
        valuePanels[p]->setVisible(params[static_cast<size_t>(p)]);
        if (!valuePanels[p]->isVisibleTo(PanelParameter)) continue;
        valuePanels[p]->setGeometry(0, py, kParameterWidth, paramHeight);
        py += paramHeight;
    }
    PanelBP->setVisible(bp);
    // The pressure panel takes what the tiles leave, including pixels lost in the division.
    PanelBP->setGeometry(0, py, kParameterWidth, std::max(0, PanelParameter->height() - py));
    LabelBP1->setGeometry(4, 4, kParameterWidth - 8, 20);
    LabelBP2->setGeometry(4, 28, kParameterWidth - 8, 20);
    ApplyFontSizes();
    ApplyWaveSpeeds();
}

// Text shrinks as more windows share the screen: a count of 4 gives 20 - 4 = 16 points, also used
// when no configuration is set. Counts above 16 are held at 4 points, because a font size must be
// positive.
void TfrmParamMonitorForm::ApplyFontSizes() {
    const int count = m_ParamConfig ? m_ParamConfig->MonitorCount : 4;
    const int size = m_FillsParent ? 22 : 20 - count;
    QWidget* panels[4] = {PanelHR, PanelSPO2, PanelRR, PanelTEMP};
    QLabel* captions[4] = {LabelHR, LabelSPO2, LabelRR, LabelTEMP};
    QLabel* values[4] = {LabelHRValue, LabelSPO2Value, LabelRRValue, LabelTempValue};
    for (int p = 0; p < 4; ++p) {
        for (QLabel* label : {captions[p], values[p]}) {
            QFont font = label->font();
            font.setPointSize(std::max(size, 4));
            label->setFont(font);
        }
        // The caption takes the top third and the value the rest, each at least 16 high. A tile of
        // 56 gives a caption of 18 and a value of 56 - 18 - 2 = 36.
        const int h = panels[p]->height();
        captions[p]->setGeometry(m_FillsParent && p == 2 ? 3 : 6, 2, kParameterWidth - 12,
                                 std::max(h / 3, 16));
        values[p]->setGeometry(6, std::max(h / 3, 16), kParameterWidth - 12, std::max(h - h / 3 - 2, 16));
    }
}

// The speeds live in the drawer, so one made by NewDrawer has none of these settings until this
// runs. Full size uses the drawer's full scale instead of the configured speed of each channel.
void TfrmParamMonitorForm::ApplyWaveSpeeds() {
    if (!m_Drawer) return;
    if (m_FillsParent) {
        m_Drawer->SetFullScale();
        return;
    }
    for (int n = 0; n < 5; ++n)
        m_Drawer->SetChannelSpeed(n, m_MonitorConfig->m_WaveSpeed[static_cast<size_t>(n)]);
}
