// The monitoring window's components, language texts, timers and creation.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include "KVImagePanel.h"
#include "uActionList.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChangeBed.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uColor.h"
#include "uDrawDocument.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMonitorBuilders.h"
#include "uMonitorForm.h"

namespace {

// A TColor, whose lowest byte is red: 7755322 is 0x76563A, so red 0x3A, green 0x56 and blue 0x76.
// It has to pass through ColorFromTColor before Qt uses it.
constexpr int kMonitorBevelColour = 7755322;

}  // namespace

// The order matters. Components and timers come first, because FormCreate writes to them without
// checking. The commands are connected last, so changes made during creation do not reach handlers
// connected there.
TfrmMonitorForm::TfrmMonitorForm(QWidget* owner, QWidget* parent) : TMonitorBaseForm(owner) {
    // With the window flag removed the form is embedded in its parent; with it, Qt would keep it
    // as a window of its own.
    if (parent) setParent(parent, windowFlags() & ~Qt::Window);
    setObjectName(QStringLiteral("frmMonitorForm"));
    // Closing leaves the object alive. FormClose does the clean-up, and m_Closed tells the
    // destructor and late callbacks that it has run.
    setAttribute(Qt::WA_DeleteOnClose, false);
    BuildComponents();
    BuildTimers();
    RegisterTexts();
    m_SecondScreen = false;
    m_ConfirmOnClose = true;
    // The number of records before live drawing starts; RedrawNewData raises it when one redraw
    // covers several.
    Chart->m_LiveDrawDelay = 21;
    Chart->m_ScrollMode = false;
    m_Fhr2Confirmed = false;
    m_Fhr2Count = 0;
    BindChangeBed();
    FormCreate();
    ConnectCommands();
}

// A window destroyed without closing still has its drawing, which goes here in the body, before
// the members it points to are destroyed. LeaveChangeBedTable also runs in FormClose, so it can be
// called twice for one window.
TfrmMonitorForm::~TfrmMonitorForm() {
    LeaveChangeBedTable();
    if (!m_Closed) {
        delete m_DrawDocument;
        m_DrawDocument = nullptr;
    }
}

// The first lookup of a key fixes its text for the life of the window. A later call with another
// default still gets the first result, and a language change after that does not show here. Key
// and default are read as UTF-8.
QString TfrmMonitorForm::Text(const char* key, const char* defaultText) {
    // Looked up once: the refresh asks for its texts on every data message.
    const QString name = QString::fromUtf8(key);
    auto found = m_Texts.constFind(name);
    if (found != m_Texts.constEnd()) return *found;
    return *m_Texts.insert(name, GetText(name, QString::fromUtf8(defaultText)));
}

// Fills the cache during construction. These defaults therefore win over the ones given at the
// later calls, so a default changed only at a call has no effect for a key in this table.
void TfrmMonitorForm::RegisterTexts() {
    // Keys differ by exact spelling: "time_out" and "TimeOut" are two entries with their own
    // texts.
    static const char* const kTexts[][2] = {
        {"LabelBP1", "血压一：--- --- --- --：--"},
        {"LabelBP2", "血压一：--- --- --- --：--"},
        {"StopMonitor", "停止监护"},
        {"StartMonitor", "开始监护"},
        {"StopAnalgesia", "暂停镇痛"},
        {"StartAnalgesia", "开始镇痛"},
        {"WarnPause1", "报警复位"},
        {"WarnPause0", "恢复正常"},
        {"WarnVoice1", "报警发声"},
        {"WarnVoice0", "报警静音"},
        {"BP1", "血压一"},
        {"BP2", "血压二"},
        {"AnalgesiaIsStart", "镇痛：正在治疗"},
        {"AnalgesiaIsStop", "镇痛：停止治疗"},
        {"AnalgesiaIsPause", "镇痛：暂停治疗"},
        {"Analgesia", "镇痛"},
        {"---", "---"},
        {"PleaseBindDocument", "请先绑定床位."},
        {"PleaseStartDocument", "请先开始监护."},
        {"PleaseCreateDocument", "请先建立档案."},
        {"LackOfTime", "档案时间不足10分钟，不能分析."},
        {"time_out", "获取数据超时!"},
        {"MachineVoiceZero", "子机音量为0，请先设置子机音量."},
        {"NoCreateDeleteSave", "您还没有建立档案，系统将删除当前数据，是否建档保存？"},
        {"Prompt", "提示"},
        {"StopDelete", "停止监护并删除当前数据"},
        {"OutOfTime", "系统超时，请重新操作"},
        {"NoDocument", "无法获取档案，请从档案管理界面进行操作"},
        {"TimeOut", "获取数据超时！"},
        {"ConfirmStopMonitor", "确定停止监护"},
        {"ConfirmCloseForm", "确定关闭窗口"},
        {"SaveOk", "保存成功"},
        {"SaveFailure", "保存失败"},
        {"PleaseStartAnalgesia", "请先开启镇痛."},
        {"AdjustEnergyFailed", "能量调节失败"},
    };
    for (const auto& text : kTexts) Text(text[0], text[1]);
}

// Creates the parts from the back to the front. The chart, header and alarm objects have to exist
// before BuildChart, which fills all three; BuildMaternal needs the chart's left panel. The
// toolbar comes after the other panels, since Qt stacks later children above earlier ones.
void TfrmMonitorForm::BuildComponents() {
    resize(kDesignWidth, kDesignHeight);
    PanelBevel = MonitorPanel(this, "PanelBevel", 0, 0, kDesignWidth, kDesignHeight,
                              ColorFromTColor(kMonitorBevelColour));
    // Two pixels in from each side, so the bevel colour shows as a thin frame; hence the 4 taken
    // from width and height.
    PanelBackground = MonitorPanel(PanelBevel, "PanelBackground", 2, 2, kDesignWidth - 4, kDesignHeight - 4);
    Chart = new TMonitorChartPane(this);
    Header = new TMonitorPatientHeader(PanelBackground, this);
    Alarms = new TMonitorAlarmStrip(this);
    BuildChart();
    BuildMaternal();
    BuildTabs();
    Toolbar = new TMonitorToolbar(PanelBackground, this);
    // Held by the form's own pointer and not by a Qt parent, so it goes with the members of the
    // form.
    ClientDataSetTemp = std::make_unique<TClientDataSet>();
    ClientDataSetTemp->SetName(QStringLiteral("ClientDataSetTemp"));
}

// Builds the chart area, with the parts that lie over the curves created after the chart image so
// that they stack above it. The value labels, tools and scroll bar start hidden and appear only
// when there is something for them to show.
void TfrmMonitorForm::BuildChart() {
    // With the analgesia panel shown, as designed: FormCreate hides it.
    Chart->PanelLeft = MonitorPanel(PanelBackground, "PanelLeft", 0, 40, 596, 446);
    Chart->PanelCTG = MonitorPanel(Chart->PanelLeft, "PanelCTG", 0, 0, 596, 446);
    Chart->ImageCTG = new TChartImage(Chart->PanelCTG);
    Chart->ImageCTG->setObjectName(QStringLiteral("ImageCTG"));
    // The image takes 422 of the panel's 446 pixels and leaves 24 below it. ShowStoppedState
    // centres the stop text on this height, not on the panel's.
    Chart->ImageCTG->setGeometry(0, 0, 596, 422);
    // With this policy Qt only sends a signal on a right click. The menu created below does not
    // open by itself; a handler has to show it.
    Chart->ImageCTG->setContextMenuPolicy(Qt::CustomContextMenu);
    Chart->ImagePopupMenu = new QMenu(this);
    Chart->ImagePopupMenu->setObjectName(QStringLiteral("ImagePopupMenu"));

    Header->BuildDocumentLine(Chart->PanelCTG);
    Alarms->BuildPausePicture(Header->KVImagePanel2);

    const QString fhrHints[3] = {QStringLiteral("胎心一胎心率"), QStringLiteral("胎心二胎心率"),
                                 QStringLiteral("胎心三胎心率")};
    // Addresses of the members, so that the loop can both create the labels and store them.
    QLabel** fhr[3] = {&Chart->LabelFHR1, &Chart->LabelFHR2, &Chart->LabelFHR3};
    static const char* const kFhrNames[3] = {"LabelFHR1", "LabelFHR2", "LabelFHR3"};
    // The step of 130 puts the three labels at 30, 160 and 290 from the left. They stay hidden
    // until there are values; HideValueLabels hides them again when a bed is bound, stopped or
    // unbound.
    for (int i = 0; i < 3; ++i) {
        *fhr[i] =
            MonitorLabel(Chart->PanelCTG, kFhrNames[i], QStringLiteral("00"), 30 + i * 130, 34, -67, 2, true);
        (*fhr[i])->setFont(MonitorArialBold((*fhr[i])->font()));
        (*fhr[i])->setToolTip(fhrHints[i]);
        (*fhr[i])->hide();
    }
    Chart->LabelToco =
        MonitorLabel(Chart->PanelCTG, "LabelToco", QStringLiteral("00"), 30, 330, -47, 2, true);
    Chart->LabelToco->setFont(MonitorArialBold(Chart->LabelToco->font()));
    Chart->LabelToco->setToolTip(QStringLiteral("TOCO"));
    Chart->LabelToco->hide();
    // Position and colour are provisional: ShowStoppedState sets the configured colour and centres
    // the label each time before it shows it.
    Chart->LabelStopInfo =
        MonitorLabel(Chart->PanelCTG, "LabelStopInfo", QStringLiteral("停止监护"), 160, 160, -93);
    MonitorSetTextColour(Chart->LabelStopInfo, QColor(0xC0, 0xC0, 0xC0));
    Chart->LabelStopInfo->hide();
    Chart->ImgAcceleration = MonitorBox(Chart->PanelCTG, "ImgAcceleration", 100, 60, 60, 40);
    Chart->ImgDeceleration = MonitorBox(Chart->PanelCTG, "ImgDeceleration", 170, 60, 60, 40);
    Chart->ImgVariability = MonitorBox(Chart->PanelCTG, "ImgVariability", 240, 60, 60, 40);
    Chart->PanelGlass = MonitorPanel(Chart->PanelCTG, "PanelGlass", 300, 60, 160, 120);
    // The list mixes label and panel pointers, so each is cast to QWidget; without the casts the
    // loop's list would have no common type.
    for (QWidget* tool :
         {static_cast<QWidget*>(Chart->ImgAcceleration), static_cast<QWidget*>(Chart->ImgDeceleration),
          static_cast<QWidget*>(Chart->ImgVariability), static_cast<QWidget*>(Chart->PanelGlass)})
        tool->hide();

    Alarms->BuildPanels(Chart->PanelCTG);

    // The scroll strip is a child of the background, not of the chart panel, and ends at 481 + 15
    // = 496, level with the analgesia panel at 40 + 456.
    Chart->PanelCTGScroll = MonitorPanel(PanelBackground, "PanelCTGScroll", 0, 481, 596, 15);
    Chart->scrlbrFHR = new QScrollBar(Qt::Horizontal, Chart->PanelCTGScroll);
    Chart->scrlbrFHR->setObjectName(QStringLiteral("scrlbrFHR"));
    Chart->scrlbrFHR->setGeometry(0, 0, 596, 15);
    // A range of one position: there is nothing to scroll before a document is shown.
    Chart->scrlbrFHR->setRange(1, 1);
    Chart->scrlbrFHR->setPageStep(1);
    SetTag(Chart->scrlbrFHR, 0);
    Chart->scrlbrFHR->hide();
    Chart->PanelCTGScroll->hide();

    // The two time badges lie over the chart's upper edge: they are created after PanelLeft on the
    // same parent. The first ends at 30 + 110 = 140 and the second starts at 150, which leaves a
    // gap of 10.
    Chart->m_Panel_monitor_time =
        MonitorPanel(PanelBackground, "m_Panel_monitor_time", 30, 42, 110, 24, QColor(0x2E, 0x7D, 0x32), -1);
    Chart->m_Label_monitor_time =
        MonitorBox(Chart->m_Panel_monitor_time, "m_Label_monitor_time", 0, 0, 110, 24, -1);
    m_Panel_analgesia_time = MonitorPanel(PanelBackground, "m_Panel_analgesia_time", 150, 42, 150, 24,
                                          QColor(0x6A, 0x1B, 0x9A), -1);
    m_Label_analgesia_time = MonitorBox(m_Panel_analgesia_time, "m_Label_analgesia_time", 0, 0, 150, 24, -1);
    // The badges show centred text, not scaled pictures. FormCreate clears and hides both, so they
    // start without a text.
    for (QLabel* badge : {Chart->m_Label_monitor_time, m_Label_analgesia_time}) {
        badge->setScaledContents(false);
        badge->setAlignment(Qt::AlignCenter);
        badge->setProperty("Align", QStringLiteral("Client"));
        MonitorSetTextColour(badge, Qt::white);
        badge->setFont(MonitorArialBold(badge->font()));
    }
}

// Builds the strip for the mother's values and waves at the foot of the left panel: 366 + 80 =
// 446, the full height of that panel. It starts hidden, and SetPanelECGVisible decides later.
void TfrmMonitorForm::BuildMaternal() {
    // The maternal panel keeps its height; its parts dock inside it.
    PanelECG = MonitorPanel(Chart->PanelLeft, "PanelECG", 0, 366, 596, 80, QColor(0x10, 0x10, 0x10), -1);
    PanelECG->setProperty("Align", QStringLiteral("Bottom"));
    PanelECG->hide();
    // The values take the right 400 pixels and Panel10 with the waves the left 196, together the
    // 596 of the strip. The "Align" properties keep that division: Right has a fixed width and
    // Client takes the rest.
    PanelMaternal = MonitorPanel(PanelECG, "PanelMaternal", 196, 0, 400, 80, QColor(0x10, 0x10, 0x10), -1);
    PanelMaternal->setProperty("Align", QStringLiteral("Right"));
    const char* const captionNames[4] = {"LabelSPO2Caption", "LabelPRHRCaption", "LabelRRCaption",
                                         "LabelTempCaption"};
    const QString captions[4] = {QStringLiteral("血氧"), QStringLiteral("脉率/心率"),
                                 QStringLiteral("呼吸率"), QStringLiteral("体温")};
    QLabel** captionLabels[4] = {&LabelSPO2Caption, &LabelPRHRCaption, &LabelRRCaption, &LabelTempCaption};
    const char* const valueNames[4] = {"PanelSPO2", "PanelPRHR", "PanelRR", "PanelTemp"};
    TKVImagePanel** values[4] = {&PanelSPO2, &PanelPRHR, &PanelRR, &PanelTemp};
    // The columns follow each other without a gap: 0 to 50, 50 to 130, 130 to 180 and 180 to 260.
    // The blood pressure panel starts at 262 and ends at 400, the panel's edge. A wider column has
    // to move the ones after it.
    const int lefts[4] = {0, 50, 130, 180};
    const int widths[4] = {50, 80, 50, 80};
    const QColor valueColours[4] = {QColor(0x4F, 0xC3, 0xF7), QColor(0x66, 0xFF, 0x66),
                                    QColor(0xFF, 0xEB, 0x3B), QColor(0xFF, 0xFF, 0xFF)};
    // One index runs through names, captions, lefts, widths, colours and member addresses, so a
    // further value needs an entry in each of these arrays.
    for (int i = 0; i < 4; ++i) {
        *captionLabels[i] =
            MonitorLabel(PanelMaternal, captionNames[i], captions[i], lefts[i] + 2, 4, -12, -1);
        MonitorSetTextColour(*captionLabels[i], QColor(0xB0, 0xBE, 0xC5));
        *values[i] = MonitorPanel(PanelMaternal, valueNames[i], lefts[i], 24, widths[i], 52,
                                  QColor(0x10, 0x10, 0x10), -1);
        (*values[i])->setFont(MonitorArialBold((*values[i])->font()));
        SetFontHeight(*values[i], -22);
        MonitorSetTextColour(*values[i], valueColours[i]);
        (*values[i])->SetCaption(QStringLiteral("--"));
    }
    panelBPLable = MonitorPanel(PanelMaternal, "panelBPLable", 262, 0, 138, 80, QColor(0x10, 0x10, 0x10), -1);
    // Placeholder texts for an unbound window; MonitorBed writes the translated ones at each
    // binding.
    LabelBP1 =
        MonitorLabel(panelBPLable, "LabelBP1", QStringLiteral("血压一：--- --- --- --：--"), 2, 14, -12, -1);
    LabelBP2 =
        MonitorLabel(panelBPLable, "LabelBP2", QStringLiteral("血压一：--- --- --- --：--"), 2, 46, -12, -1);
    MonitorSetTextColour(LabelBP1, QColor(0xFF, 0x8A, 0x80));
    MonitorSetTextColour(LabelBP2, QColor(0xB0, 0xBE, 0xC5));
    Panel10 = MonitorPanel(PanelECG, "Panel10", 0, 0, 196, 80, Qt::white, -1);
    Panel10->setProperty("Align", QStringLiteral("Client"));
    // The wave box is handed to the drawing only when NewDrawDocument is asked for waves, so a
    // stopped or unbound window leaves it undrawn by the draw document.
    WavePaintBox = new TWaveBox(Panel10);
    WavePaintBox->setObjectName(QStringLiteral("WavePaintBox"));
    WavePaintBox->setGeometry(0, 0, 196, 80);
    SetTag(WavePaintBox, -1);
    WavePaintBox->setProperty("Align", QStringLiteral("Client"));
    WavePaintBox->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenuWave = new QMenu(this);
    PopupMenuWave->setObjectName(QStringLiteral("PopupMenuWave"));
    N30 = PopupMenuWave->addAction(QStringLiteral("隐藏"));
    N30->setObjectName(QStringLiteral("N30"));
    MenuItemSpeed = PopupMenuWave->addMenu(QStringLiteral("心电走纸速度"));
    MenuItemSpeed->setObjectName(QStringLiteral("MenuItemSpeed"));
    N25mms1 = MenuItemSpeed->addAction(QStringLiteral("25mm/s"));
    N25mms1->setObjectName(QStringLiteral("N25mms1"));
    N50mms1 = MenuItemSpeed->addAction(QStringLiteral("50mm/s"));
    N50mms1->setObjectName(QStringLiteral("N50mms1"));
    N100mms1 = MenuItemSpeed->addAction(QStringLiteral("100mm/s"));
    N100mms1->setObjectName(QStringLiteral("N100mms1"));
    // The three speeds are checkable but not put into an action group here, so Qt does not clear
    // the others when one is ticked; the code that sets a speed has to set all three marks.
    for (QAction* speed : {N25mms1, N50mms1, N100mms1}) speed->setCheckable(true);
    pmPrintECG = PopupMenuWave->addAction(QStringLiteral("打印心电图"));
    pmPrintECG->setObjectName(QStringLiteral("pmPrintECG"));
    pmPrintPleth = PopupMenuWave->addAction(QStringLiteral("打印血容积波"));
    pmPrintPleth->setObjectName(QStringLiteral("pmPrintPleth"));
    pmPrintResp = PopupMenuWave->addAction(QStringLiteral("打印呼吸波"));
    pmPrintResp->setObjectName(QStringLiteral("pmPrintResp"));
}

// Builds the right-hand panel with its two pages. The panel starts at 596, where the chart ends,
// and it is this width that the chart can gain when the panel is hidden.
void TfrmMonitorForm::BuildTabs() {
    PanelAnalgesia = MonitorPanel(PanelBackground, "PanelAnalgesia", 596, 40, 200, 456);
    RzPageControl1 = new QTabWidget(PanelAnalgesia);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    RzPageControl1->setGeometry(0, 0, 200, 456);
    SetTag(RzPageControl1, 0);
    // Created without a parent: addTab below hands both pages to the tab widget, which owns them
    // from then on.
    TabSheetAnalgesia = new QWidget;
    TabSheetAnalgesia->setObjectName(QStringLiteral("TabSheetAnalgesia"));
    TabSheetFetal = new QWidget;
    TabSheetFetal->setObjectName(QStringLiteral("TabSheetFetal"));
    RzPageControl1->addTab(TabSheetAnalgesia, QStringLiteral("镇痛"));
    RzPageControl1->addTab(TabSheetFetal, QStringLiteral("监护"));
    SetTag(TabSheetAnalgesia, -1);
    SetTag(TabSheetFetal, -1);

    // The analgesia rows need their page as parent, so this follows the creation of the tabs. The
    // panel object itself belongs to the form.
    Analgesia = new TMonitorAnalgesiaPanel(this);
    Analgesia->BuildRows(TabSheetAnalgesia);

    // Fetal rows: volume, TOCO, movements, FHR1, FHR2, FHR3.
    Panel18 = MonitorPanel(TabSheetFetal, "Panel18", 0, 0, 194, 70, Qt::white, -1);
    Panel23 = MonitorPanel(TabSheetFetal, "Panel23", 0, 70, 194, 70, Qt::white, -1);
    Panel25 = MonitorPanel(TabSheetFetal, "Panel25", 0, 140, 194, 70, Qt::white, -1);
    Panel28 = MonitorPanel(TabSheetFetal, "Panel28", 0, 210, 194, 70, Qt::white, -1);
    Panel27 = MonitorPanel(TabSheetFetal, "Panel27", 0, 280, 194, 70, Qt::white, -1);
    Panel26 = MonitorPanel(TabSheetFetal, "Panel26", 0, 350, 194, 70, Qt::white, -1);
    // The six rows are 70 high with tops from 0 to 350, so they end at 420 within the 456 of the
    // tab widget. The lower border is the line between one row and the next.
    for (TKVImagePanel* row : {Panel18, Panel23, Panel25, Panel28, Panel27, Panel26}) {
        row->setProperty("Align", QStringLiteral("Top"));
        row->SetBorderWidth(1);
        row->SetBorderDraw(TKVImagePanel::DownSide, true);
        row->SetBorderColor(TKVImagePanel::DownSide, QColor(0xCF, 0xD8, 0xDC));
    }
    TrackBarFhrVolume = new QSlider(Qt::Horizontal, Panel18);
    TrackBarFhrVolume->setObjectName(QStringLiteral("TrackBarFhrVolume"));
    TrackBarFhrVolume->setRange(0, 16);
    TrackBarFhrVolume->setGeometry(4, 20, 140, 30);
    SetTag(TrackBarFhrVolume, -1);
    // Shows the slider's value as a number and starts at 0, the lower end of the slider's range.
    PanelVoice = MonitorPanel(Panel18, "PanelVoice", 150, 16, 40, 40, Qt::white, -1);
    SetFontHeight(PanelVoice, 20);
    PanelVoice->SetCaption(QStringLiteral("0"));
    LabelUCCaption = MonitorLabel(Panel23, "LabelUCCaption", QStringLiteral("宫缩(%)"), 6, 4, -13, -1);
    LabelUC = MonitorLabel(Panel23, "LabelUC", QStringLiteral("0"), 70, 22, -36, -1, true);
    LabelTDCaption = MonitorLabel(Panel25, "LabelTDCaption", QStringLiteral("胎动（次）"), 6, 4, -13, -1);
    LabelTD = MonitorLabel(Panel25, "LabelTD", QStringLiteral("0"), 70, 22, -36, -1, true);
    const char* const fhrNames[3] = {"FHR1Label", "FHR2Label", "FHR3Label"};
    // The panel numbers run against the heart rates: the first is in Panel28, the second in
    // Panel27 and the third in Panel26. The order here has to match the label array below.
    TKVImagePanel* fhrRows[3] = {Panel28, Panel27, Panel26};
    QLabel** fhrLabels[3] = {&FHR1Label, &FHR2Label, &FHR3Label};
    const QString fhrCaptions[3] = {QStringLiteral("胎心一"), QStringLiteral("胎心二"),
                                    QStringLiteral("胎心三")};
    for (int i = 0; i < 3; ++i) {
        // The caption labels are not kept in members. They are named LabelFhrCaption1 to
        // LabelFhrCaption3 and can be reached only through their parent or by that name.
        MonitorLabel(fhrRows[i], QStringLiteral("LabelFhrCaption%1").arg(i + 1).toLatin1().constData(),
                     fhrCaptions[i], 6, 4, -13, -1);
        *fhrLabels[i] = MonitorLabel(fhrRows[i], fhrNames[i], QStringLiteral("00"), 70, 22, -36, -1, true);
    }
    for (QLabel* value : {LabelUC, LabelTD, FHR1Label, FHR2Label, FHR3Label})
        value->setFont(MonitorArialBold(value->font()));
}

// Creates the timers the later steps rely on; only the wave timer is connected to its handler
// here. The intervals are in milliseconds, so 300000 is five minutes.
void TfrmMonitorForm::BuildTimers() {
    TimerDrawWave = MonitorTimer(this, "TimerDrawWave", 50, true);
    TimerSendData = MonitorTimer(this, "TimerSendData", 5000, true);
    TimerSaveYz = MonitorTimer(this, "TimerSaveYz", 1000, true);
    TimerPageControl = MonitorTimer(this, "TimerPageControl", 3000, false);
    TimerFhrVolume = MonitorTimer(this, "TimerFhrVolume", 300, false);
    // Only a first value: FormCreate asks for the configured minutes times 60000, where 5 gives
    // the same 300000 and a negative setting counts as 0. ShowStoppedState starts this timer only
    // if its interval is above 0.
    TimerClose = MonitorTimer(this, "TimerClose", 300000, false);
    Chart->TimerReduce = MonitorTimer(this, "TimerReduce", 300000, false);
    connect(TimerDrawWave, &QTimer::timeout, this, &TfrmMonitorForm::TimerDrawWaveTimer);
}

// Brings the built window into its unbound state: no documents, configured colours and fonts,
// hidden side panels and an empty chart. It uses the components and timers without checking them,
// so it can run only after both have been built.
void TfrmMonitorForm::FormCreate() {
    MonitorBaseFormCreate();
    Toolbar->DisableButtonsWithoutRight();
    // Step 1's date format: the conversions here read "yyyy-mm-dd" (TextToDateTime).
    m_Events = {};
    // Both documents go before the header sources are cleared, so the window starts with neither a
    // live bed nor a stopped copy.
    m_Record.DropLive();
    m_Record.DropStopped();
    m_CloseAfterStop = false;
    m_StopConfirmed = false;
    m_LastAlarmState = -1;
    // A TimeClose of 0 never closes the window (a timer of interval 0 never fires there).
    TimerClose->setInterval(
        TMonitorTimers::Interval("TimerClose", std::max(0, m_ClientConfig->TimeClose) * 60000));
    // The header's positions depend on the widths of its texts, so LayoutHeader has to run again
    // after the general layout has moved things.
    OnAfterRelayout = [this] { LayoutHeader(); };
    Header->SetSources(nullptr, nullptr);
    // Both toolbars are placed from the bottom edge, the analgesia bar 28 pixels higher. With a
    // background 500 high and bars 40 high, the tops are 460 and 432.
    Toolbar->PanelToolbar->move(Toolbar->PanelToolbar->x(),
                                PanelBackground->height() - Toolbar->PanelToolbar->height());
    Toolbar->PanelToolbarAnalgesia->move(
        Toolbar->PanelToolbarAnalgesia->x(),
        PanelBackground->height() - Toolbar->PanelToolbarAnalgesia->height() - 28);
    const QColor fhrColours[3] = {ColorFromTColor(m_ClientConfig->ColorFhrLine1),
                                  ColorFromTColor(m_ClientConfig->ColorFhrLine2),
                                  ColorFromTColor(m_ClientConfig->ColorFhrLine3)};
    // The large label on the chart and the small one on the tab share the colour of their curve,
    // so both arrays have to keep the same order as the colours.
    QLabel* big[3] = {Chart->LabelFHR1, Chart->LabelFHR2, Chart->LabelFHR3};
    QLabel* small[3] = {FHR1Label, FHR2Label, FHR3Label};
    for (int i = 0; i < 3; ++i) {
        MonitorSetTextColour(big[i], fhrColours[i]);
        MonitorSetTextColour(small[i], fhrColours[i]);
    }
    for (QLabel* toco : {Chart->LabelToco, LabelUC, LabelTD})
        MonitorSetTextColour(toco, ColorFromTColor(m_ClientConfig->ColorUCLine));
    Panel26->show();
    Panel27->show();
    Panel28->show();
    // Point sizes of a full-screen window; the design is 0.7 of that (96 dpi).
    auto designPixels = [](int points) { return -RoundHalf(points * 96.0 / 72.0 * 0.7); };
    // A setting of 0 or less means 33 points. By the conversion above, 33 points are 44 pixels at
    // full size and 30.8 at the design's 0.7, so the font height is -31; the fixed 20 points of
    // the bed group give -19.
    const int nameFont = m_ClientConfig->MonitorFontSize > 0 ? m_ClientConfig->MonitorFontSize : 33;
    for (QLabel* label : {Header->LabelBed, Header->DBTextHospitalBedNo, Header->Label20, Header->DBTextGP,
                          Header->Label25, Header->DBTextBedNo}) {
        SetFontHeight(label, designPixels(20));
        // The label takes its new size now, because the centring below reads its height.
        label->adjustSize();
    }
    for (QLabel* label : {Header->Label12, Header->DBTextName, Header->Label13, Header->DBTextInID}) {
        SetFontHeight(label, designPixels(nameFont));
        label->adjustSize();
    }
    const int panelHeight = Header->KVImagePanel1->height();
    // One label's height sets the top for the whole group, so its captions and values stand on one
    // line: a panel 40 high and a label 22 high give a top of 9.
    const int groupTop = (panelHeight - Header->LabelBed->height()) / 2;
    for (QLabel* label : {Header->LabelBed, Header->DBTextHospitalBedNo, Header->Label20, Header->DBTextGP,
                          Header->Label25, Header->DBTextBedNo})
        label->move(label->x(), groupTop);
    // Computed apart from the bed group, because the name labels use the configured font size and
    // can be of another height.
    const int nameTop = (panelHeight - Header->Label12->height()) / 2;
    for (QLabel* label : {Header->Label12, Header->DBTextName, Header->Label13, Header->DBTextInID})
        label->move(label->x(), nameTop);
    Header->LabelPaperSpeed->setText(QString::number(m_ClientConfig->PaperSpeed) + QStringLiteral("cm/Min"));
    Header->LabelPaperSpeed->adjustSize();
    // Chosen by widget and not by index, so the order of the pages can change without changing the
    // page shown first.
    RzPageControl1->setCurrentWidget(TabSheetFetal);
    m_ECGAllowed = true;
    for (QLabel* badge : {Chart->m_Label_monitor_time, m_Label_analgesia_time}) badge->clear();
    Chart->m_Panel_monitor_time->hide();
    m_Panel_analgesia_time->hide();
    // The design geometry at the design client size (a window not yet shown has no other).
    resize(kDesignWidth, kDesignHeight);
    // Taken after all fonts and positions are set and before the side panels are hidden, so the
    // remembered design is the complete one. A geometry change made after this line is not part of
    // it.
    RememberLayout();
    SetPanelECGVisible(false);
    SetPanelAnalgesiaVisible(false);
    // The chart needs a drawing even without a bed. It gets the wave box too, and MonitorBed
    // replaces the whole drawing when a document is bound.
    NewDrawDocument(nullptr, true);
    LoadToolbarPictures();
    RefreshStatePictures();
    // The form sees the chart's events before the chart does. Installed last, the filter does not
    // see the events that the steps above send to the image directly.
    Chart->ImageCTG->installEventFilter(this);
}
