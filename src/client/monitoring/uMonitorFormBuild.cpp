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
#include "uMonitorForm.h"

namespace {

constexpr int kMonitorBevelColour = 7755322;

TKVImagePanel* MonitorPanel(QWidget* parent, const char* name, int x, int y, int w, int h,
                            const QColor& colour = Qt::white, int tag = 0) {
    auto* panel = new TKVImagePanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setGeometry(x, y, w, h);
    panel->SetColor(colour);
    TMonitorBaseForm::SetTag(panel, tag);
    TMonitorBaseForm::SetFontHeight(panel, -12);
    return panel;
}

QLabel* MonitorLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int fontHeight,
                     int tag = 0, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    TMonitorBaseForm::SetFontHeight(label, fontHeight);
    TMonitorBaseForm::SetTag(label, tag);
    label->setProperty("AutoSize", true);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// A label of fixed size (no automatic size), for pictures and docked texts.
QLabel* MonitorBox(QWidget* parent, const char* name, int x, int y, int w, int h, int tag = 0) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, w, h);
    TMonitorBaseForm::SetTag(label, tag);
    TMonitorBaseForm::SetFontHeight(label, -12);
    label->setScaledContents(true);
    return label;
}

void MonitorSetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QFont MonitorArialBold(QFont font) {
    font.setFamily(QStringLiteral("Arial"));
    font.setBold(true);
    // Large numbers are drawn on every data message: no hinting program runs for them.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QTimer* MonitorTimer(QObject* owner, const char* name, int interval, bool enabled) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(interval);
    if (enabled) timer->start();
    return timer;
}

}  // namespace

TfrmMonitorForm::TfrmMonitorForm(QWidget* owner, QWidget* parent) : TMonitorBaseForm(owner) {
    if (parent) setParent(parent, windowFlags() & ~Qt::Window);
    setObjectName(QStringLiteral("frmMonitorForm"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    BuildComponents();
    BuildTimers();
    RegisterTexts();
    m_SecondScreen = false;
    m_ConfirmOnClose = true;
    m_LiveDrawDelay = 21;
    m_ScrollMode = false;
    m_Fhr2Confirmed = false;
    m_Fhr2Count = 0;
    BindChangeBed();
    FormCreate();
    ConnectCommands();
}

TfrmMonitorForm::~TfrmMonitorForm() {
    LeaveChangeBedTable();
    if (!m_Closed) {
        delete m_DrawDocument;
        m_DrawDocument = nullptr;
    }
}

QString TfrmMonitorForm::Text(const char* key, const char* defaultText) {
    // Looked up once: the refresh asks for its texts on every data message.
    const QString name = QString::fromUtf8(key);
    auto found = m_Texts.constFind(name);
    if (found != m_Texts.constEnd()) return *found;
    return *m_Texts.insert(name, GetText(name, QString::fromUtf8(defaultText)));
}

void TfrmMonitorForm::RegisterTexts() {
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

void TfrmMonitorForm::BuildComponents() {
    resize(kDesignWidth, kDesignHeight);
    PanelBevel = MonitorPanel(this, "PanelBevel", 0, 0, kDesignWidth, kDesignHeight,
                              ColorFromTColor(kMonitorBevelColour));
    PanelBackground = MonitorPanel(PanelBevel, "PanelBackground", 2, 2, kDesignWidth - 4, kDesignHeight - 4);
    BuildInfoLines();
    BuildChart();
    BuildMaternal();
    BuildTabs();
    BuildToolbars();

    ActionList1 = new TActionList(QStringLiteral("ActionList1"), 0, this);
    actMonitorStart = ActionList1->AddAction(QStringLiteral("actMonitorStart"), QStringLiteral("开始监护"));
    actMonitorPrint = ActionList1->AddAction(QStringLiteral("actMonitorPrint"), QStringLiteral("打印报告"));
    actMonitorMachineControl =
        ActionList1->AddAction(QStringLiteral("actMonitorMachineControl"), QStringLiteral("子机控制"));
    actMonitorAnalyse =
        ActionList1->AddAction(QStringLiteral("actMonitorAnalyse"), QStringLiteral("曲线分析"));
    actMonitorSet = ActionList1->AddAction(QStringLiteral("actMonitorSet"), QStringLiteral("监护设置"));
    actMonitorPartogram =
        ActionList1->AddAction(QStringLiteral("actMonitorPartogram"), QStringLiteral("产程图"));
    ClientDataSetTemp = std::make_unique<TClientDataSet>();
    ClientDataSetTemp->SetName(QStringLiteral("ClientDataSetTemp"));
}

void TfrmMonitorForm::BuildInfoLines() {
    // The upper info line; LayoutHeader places its labels.
    Panel1 = MonitorPanel(PanelBackground, "Panel1", 0, 0, 796, 40);
    KVImagePanel1 = MonitorPanel(Panel1, "KVImagePanel1", 0, 0, 796, 40, QColor(0xEE, 0xF3, 0xFA));
    KVImagePanel1->SetBorderWidth(1);
    KVImagePanel1->SetBorderDraw(TKVImagePanel::DownSide, true);
    KVImagePanel1->SetBorderColor(TKVImagePanel::DownSide, ColorFromTColor(kMonitorBevelColour));
    LabelBed = MonitorLabel(KVImagePanel1, "LabelBed", QStringLiteral("床号:"), 5, 8, -20);
    DBTextHospitalBedNo = MonitorLabel(KVImagePanel1, "DBTextHospitalBedNo", QString(), 60, 8, -20);
    DBTextHospitalBedNo->setProperty("DataField", QStringLiteral("hospital_bed_no"));
    Label12 = MonitorLabel(KVImagePanel1, "Label12", QStringLiteral("姓名:"), 150, 4, -26);
    DBTextName = MonitorLabel(KVImagePanel1, "DBTextName", QString(), 220, 4, -26);
    DBTextName->setProperty("DataField", QStringLiteral("name"));
    Label20 = MonitorLabel(KVImagePanel1, "Label20", QStringLiteral("孕周:"), 380, 8, -20);
    DBTextGP = MonitorLabel(KVImagePanel1, "DBTextGP", QString(), 440, 8, -20);
    Label25 = MonitorLabel(KVImagePanel1, "Label25", QStringLiteral("编号:"), 520, 8, -20);
    DBTextBedNo = MonitorLabel(KVImagePanel1, "DBTextBedNo", QStringLiteral("-"), 580, 8, -20);
    Label13 = MonitorLabel(KVImagePanel1, "Label13", QStringLiteral("住院号:"), 480, 4, -26);
    DBTextInID = MonitorLabel(KVImagePanel1, "DBTextInID", QString(), 560, 4, -26);
    DBTextInID->setProperty("DataField", QStringLiteral("inpatient_id"));
    Label13->hide();
    DBTextInID->hide();
    imgClose = MonitorBox(KVImagePanel1, "imgClose", 757, 0, 39, 24, -1);
    imgClose->setToolTip(QStringLiteral("关闭"));
}

void TfrmMonitorForm::BuildChart() {
    // With the analgesia panel shown, as designed: FormCreate hides it.
    PanelLeft = MonitorPanel(PanelBackground, "PanelLeft", 0, 40, 596, 446);
    PanelCTG = MonitorPanel(PanelLeft, "PanelCTG", 0, 0, 596, 446);
    ImageCTG = new TChartImage(PanelCTG);
    ImageCTG->setObjectName(QStringLiteral("ImageCTG"));
    ImageCTG->setGeometry(0, 0, 596, 422);
    ImageCTG->setContextMenuPolicy(Qt::CustomContextMenu);
    ImagePopupMenu = new QMenu(this);
    ImagePopupMenu->setObjectName(QStringLiteral("ImagePopupMenu"));

    KVImagePanel2 = MonitorPanel(PanelCTG, "KVImagePanel2", 0, 422, 596, 24, QColor(0xEE, 0xF3, 0xFA));
    Label14 = MonitorLabel(KVImagePanel2, "Label14", QStringLiteral("档案号："), 0, 3, -16);
    DBTextDocID = MonitorLabel(KVImagePanel2, "DBTextDocID", QString(), 60, 3, -16);
    DBTextDocID->setProperty("DataField", QStringLiteral("doc_id"));
    LabelPaperSpeed = MonitorLabel(KVImagePanel2, "LabelPaperSpeed", QStringLiteral("3cm/Min"), 180, 3, -16);
    LabelTime = MonitorLabel(KVImagePanel2, "LabelTime", QStringLiteral("监护开始时间："), 286, 3, -16);
    DBTextHappenTime = MonitorLabel(KVImagePanel2, "DBTextHappenTime", QString(), 390, 3, -16);
    DBTextHappenTime->setProperty("DataField", QStringLiteral("happen_time"));
    ImageWarn = MonitorBox(KVImagePanel2, "ImageWarn", 520, 0, 26, 25, 100);

    const QString fhrHints[3] = {QStringLiteral("胎心一胎心率"), QStringLiteral("胎心二胎心率"),
                                 QStringLiteral("胎心三胎心率")};
    QLabel** fhr[3] = {&LabelFHR1, &LabelFHR2, &LabelFHR3};
    static const char* const kFhrNames[3] = {"LabelFHR1", "LabelFHR2", "LabelFHR3"};
    for (int i = 0; i < 3; ++i) {
        *fhr[i] = MonitorLabel(PanelCTG, kFhrNames[i], QStringLiteral("00"), 30 + i * 130, 34, -67, 2, true);
        (*fhr[i])->setFont(MonitorArialBold((*fhr[i])->font()));
        (*fhr[i])->setToolTip(fhrHints[i]);
        (*fhr[i])->hide();
    }
    LabelToco = MonitorLabel(PanelCTG, "LabelToco", QStringLiteral("00"), 30, 330, -47, 2, true);
    LabelToco->setFont(MonitorArialBold(LabelToco->font()));
    LabelToco->setToolTip(QStringLiteral("TOCO"));
    LabelToco->hide();
    LabelStopInfo = MonitorLabel(PanelCTG, "LabelStopInfo", QStringLiteral("停止监护"), 160, 160, -93);
    MonitorSetTextColour(LabelStopInfo, QColor(0xC0, 0xC0, 0xC0));
    LabelStopInfo->hide();
    ImgAcceleration = MonitorBox(PanelCTG, "ImgAcceleration", 100, 60, 60, 40);
    ImgDeceleration = MonitorBox(PanelCTG, "ImgDeceleration", 170, 60, 60, 40);
    ImgVariability = MonitorBox(PanelCTG, "ImgVariability", 240, 60, 60, 40);
    PanelGlass = MonitorPanel(PanelCTG, "PanelGlass", 300, 60, 160, 120);
    for (QWidget* tool : {static_cast<QWidget*>(ImgAcceleration), static_cast<QWidget*>(ImgDeceleration),
                          static_cast<QWidget*>(ImgVariability), static_cast<QWidget*>(PanelGlass)})
        tool->hide();

    // The alarm panels over the chart: the middle half, red then yellow.
    WarnPanelHigh = MonitorPanel(PanelCTG, "WarnPanelHigh", 149, 2, 149, 26, Qt::red, 98);
    WarnLabelHigh = MonitorBox(WarnPanelHigh, "WarnLabelHigh", 0, 0, 149, 26, 1);
    WarnLabelHigh->setText(QStringLiteral("高级报警"));
    WarnPanelLow = MonitorPanel(PanelCTG, "WarnPanelLow", 298, 2, 149, 26, Qt::yellow, 98);
    WarnLabelLow = MonitorBox(WarnPanelLow, "WarnLabelLow", 0, 0, 149, 26, 1);
    WarnLabelLow->setText(QStringLiteral("低级报警"));
    for (QLabel* label : {WarnLabelHigh, WarnLabelLow}) {
        label->setScaledContents(false);
        label->setAlignment(Qt::AlignCenter);
        SetFontHeight(label, -19);
    }
    WarnPanelHigh->hide();
    WarnPanelLow->hide();

    PanelCTGScroll = MonitorPanel(PanelBackground, "PanelCTGScroll", 0, 481, 596, 15);
    scrlbrFHR = new QScrollBar(Qt::Horizontal, PanelCTGScroll);
    scrlbrFHR->setObjectName(QStringLiteral("scrlbrFHR"));
    scrlbrFHR->setGeometry(0, 0, 596, 15);
    scrlbrFHR->setRange(1, 1);
    scrlbrFHR->setPageStep(1);
    SetTag(scrlbrFHR, 0);
    scrlbrFHR->hide();
    PanelCTGScroll->hide();

    m_Panel_monitor_time =
        MonitorPanel(PanelBackground, "m_Panel_monitor_time", 30, 42, 110, 24, QColor(0x2E, 0x7D, 0x32), -1);
    m_Label_monitor_time = MonitorBox(m_Panel_monitor_time, "m_Label_monitor_time", 0, 0, 110, 24, -1);
    m_Panel_analgesia_time = MonitorPanel(PanelBackground, "m_Panel_analgesia_time", 150, 42, 150, 24,
                                          QColor(0x6A, 0x1B, 0x9A), -1);
    m_Label_analgesia_time = MonitorBox(m_Panel_analgesia_time, "m_Label_analgesia_time", 0, 0, 150, 24, -1);
    for (QLabel* badge : {m_Label_monitor_time, m_Label_analgesia_time}) {
        badge->setScaledContents(false);
        badge->setAlignment(Qt::AlignCenter);
        badge->setProperty("Align", QStringLiteral("Client"));
        MonitorSetTextColour(badge, Qt::white);
        badge->setFont(MonitorArialBold(badge->font()));
    }
}

void TfrmMonitorForm::BuildMaternal() {
    // The maternal panel keeps its height; its parts dock inside it.
    PanelECG = MonitorPanel(PanelLeft, "PanelECG", 0, 366, 596, 80, QColor(0x10, 0x10, 0x10), -1);
    PanelECG->setProperty("Align", QStringLiteral("Bottom"));
    PanelECG->hide();
    PanelMaternal = MonitorPanel(PanelECG, "PanelMaternal", 196, 0, 400, 80, QColor(0x10, 0x10, 0x10), -1);
    PanelMaternal->setProperty("Align", QStringLiteral("Right"));
    const char* const captionNames[4] = {"LabelSPO2Caption", "LabelPRHRCaption", "LabelRRCaption",
                                         "LabelTempCaption"};
    const QString captions[4] = {QStringLiteral("血氧"), QStringLiteral("脉率/心率"),
                                 QStringLiteral("呼吸率"), QStringLiteral("体温")};
    QLabel** captionLabels[4] = {&LabelSPO2Caption, &LabelPRHRCaption, &LabelRRCaption, &LabelTempCaption};
    const char* const valueNames[4] = {"PanelSPO2", "PanelPRHR", "PanelRR", "PanelTemp"};
    TKVImagePanel** values[4] = {&PanelSPO2, &PanelPRHR, &PanelRR, &PanelTemp};
    const int lefts[4] = {0, 50, 130, 180};
    const int widths[4] = {50, 80, 50, 80};
    const QColor valueColours[4] = {QColor(0x4F, 0xC3, 0xF7), QColor(0x66, 0xFF, 0x66),
                                    QColor(0xFF, 0xEB, 0x3B), QColor(0xFF, 0xFF, 0xFF)};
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
    LabelBP1 =
        MonitorLabel(panelBPLable, "LabelBP1", QStringLiteral("血压一：--- --- --- --：--"), 2, 14, -12, -1);
    LabelBP2 =
        MonitorLabel(panelBPLable, "LabelBP2", QStringLiteral("血压一：--- --- --- --：--"), 2, 46, -12, -1);
    MonitorSetTextColour(LabelBP1, QColor(0xFF, 0x8A, 0x80));
    MonitorSetTextColour(LabelBP2, QColor(0xB0, 0xBE, 0xC5));
    Panel10 = MonitorPanel(PanelECG, "Panel10", 0, 0, 196, 80, Qt::white, -1);
    Panel10->setProperty("Align", QStringLiteral("Client"));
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
    for (QAction* speed : {N25mms1, N50mms1, N100mms1}) speed->setCheckable(true);
    pmPrintECG = PopupMenuWave->addAction(QStringLiteral("打印心电图"));
    pmPrintECG->setObjectName(QStringLiteral("pmPrintECG"));
    pmPrintPleth = PopupMenuWave->addAction(QStringLiteral("打印血容积波"));
    pmPrintPleth->setObjectName(QStringLiteral("pmPrintPleth"));
    pmPrintResp = PopupMenuWave->addAction(QStringLiteral("打印呼吸波"));
    pmPrintResp->setObjectName(QStringLiteral("pmPrintResp"));
}

void TfrmMonitorForm::BuildTabs() {
    PanelAnalgesia = MonitorPanel(PanelBackground, "PanelAnalgesia", 596, 40, 200, 456);
    RzPageControl1 = new QTabWidget(PanelAnalgesia);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    RzPageControl1->setGeometry(0, 0, 200, 456);
    SetTag(RzPageControl1, 0);
    TabSheetAnalgesia = new QWidget;
    TabSheetAnalgesia->setObjectName(QStringLiteral("TabSheetAnalgesia"));
    TabSheetFetal = new QWidget;
    TabSheetFetal->setObjectName(QStringLiteral("TabSheetFetal"));
    RzPageControl1->addTab(TabSheetAnalgesia, QStringLiteral("镇痛"));
    RzPageControl1->addTab(TabSheetFetal, QStringLiteral("监护"));
    SetTag(TabSheetAnalgesia, -1);
    SetTag(TabSheetFetal, -1);

    // Analgesia rows: channel, its intensity and the up and down buttons.
    const char* const rowNames[3] = {"PanelC", "PanelA", "PanelB"};
    const char* const valueNames[3] = {"LabelChannelC", "LabelChannelA", "LabelChannelB"};
    const char* const channelNames[3] = {"C", "A", "B"};
    TKVImagePanel** rows[3] = {&PanelC, &PanelA, &PanelB};
    QLabel** values[3] = {&LabelChannelC, &LabelChannelA, &LabelChannelB};
    for (int i = 0; i < 3; ++i) {
        *rows[i] = MonitorPanel(TabSheetAnalgesia, rowNames[i], 0, i * 140, 194, 140, Qt::white, -1);
        (*rows[i])->setProperty("Align", QStringLiteral("Top"));
        (*rows[i])->SetBorderWidth(1);
        (*rows[i])->SetBorderDraw(TKVImagePanel::DownSide, true);
        (*rows[i])->SetBorderColor(TKVImagePanel::DownSide, QColor(0xCF, 0xD8, 0xDC));
        auto* name = MonitorLabel(
            *rows[i],
            QStringLiteral("LabelName%1").arg(QLatin1String(channelNames[i])).toLatin1().constData(),
            QString::fromLatin1(channelNames[i]), 6, 6, -28, -1, true);
        MonitorSetTextColour(name, QColor(0x6A, 0x1B, 0x9A));
        *values[i] = MonitorLabel(*rows[i], valueNames[i], QStringLiteral("---"), 120, 40, -30, -1, true);
        ImageUp[i] = MonitorBox(
            *rows[i], QStringLiteral("ImageUp%1").arg(QLatin1String(channelNames[i])).toLatin1().constData(),
            6, 50, 32, 32, -1);
        ImageDown[i] = MonitorBox(
            *rows[i],
            QStringLiteral("ImageDown%1").arg(QLatin1String(channelNames[i])).toLatin1().constData(), 6, 90,
            32, 32, -1);
        LabelStrength[i] = MonitorLabel(
            *rows[i],
            QStringLiteral("LabelStrength%1").arg(QLatin1String(channelNames[i])).toLatin1().constData(),
            QStringLiteral("强度"), 44, 58, -12, -1);
    }

    // Fetal rows: volume, TOCO, movements, FHR1, FHR2, FHR3.
    Panel18 = MonitorPanel(TabSheetFetal, "Panel18", 0, 0, 194, 70, Qt::white, -1);
    Panel23 = MonitorPanel(TabSheetFetal, "Panel23", 0, 70, 194, 70, Qt::white, -1);
    Panel25 = MonitorPanel(TabSheetFetal, "Panel25", 0, 140, 194, 70, Qt::white, -1);
    Panel28 = MonitorPanel(TabSheetFetal, "Panel28", 0, 210, 194, 70, Qt::white, -1);
    Panel27 = MonitorPanel(TabSheetFetal, "Panel27", 0, 280, 194, 70, Qt::white, -1);
    Panel26 = MonitorPanel(TabSheetFetal, "Panel26", 0, 350, 194, 70, Qt::white, -1);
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
    PanelVoice = MonitorPanel(Panel18, "PanelVoice", 150, 16, 40, 40, Qt::white, -1);
    SetFontHeight(PanelVoice, 20);
    PanelVoice->SetCaption(QStringLiteral("0"));
    LabelUCCaption = MonitorLabel(Panel23, "LabelUCCaption", QStringLiteral("宫缩(%)"), 6, 4, -13, -1);
    LabelUC = MonitorLabel(Panel23, "LabelUC", QStringLiteral("0"), 70, 22, -36, -1, true);
    LabelTDCaption = MonitorLabel(Panel25, "LabelTDCaption", QStringLiteral("胎动（次）"), 6, 4, -13, -1);
    LabelTD = MonitorLabel(Panel25, "LabelTD", QStringLiteral("0"), 70, 22, -36, -1, true);
    const char* const fhrNames[3] = {"FHR1Label", "FHR2Label", "FHR3Label"};
    TKVImagePanel* fhrRows[3] = {Panel28, Panel27, Panel26};
    QLabel** fhrLabels[3] = {&FHR1Label, &FHR2Label, &FHR3Label};
    const QString fhrCaptions[3] = {QStringLiteral("胎心一"), QStringLiteral("胎心二"),
                                    QStringLiteral("胎心三")};
    for (int i = 0; i < 3; ++i) {
        MonitorLabel(fhrRows[i], QStringLiteral("LabelFhrCaption%1").arg(i + 1).toLatin1().constData(),
                     fhrCaptions[i], 6, 4, -13, -1);
        *fhrLabels[i] = MonitorLabel(fhrRows[i], fhrNames[i], QStringLiteral("00"), 70, 22, -36, -1, true);
    }
    for (QLabel* value : {LabelUC, LabelTD, FHR1Label, FHR2Label, FHR3Label})
        value->setFont(MonitorArialBold(value->font()));
}

QLabel* TfrmMonitorForm::ToolButton(TKVImagePanel* bar, const QString& image, const QString& caption,
                                    int index, const QString& captionName) {
    auto* plate = MonitorPanel(bar, QStringLiteral("Panel%1").arg(image).toLatin1().constData(),
                               4 + index * 64, 2, 60, 60, QColor(0xEC, 0xEF, 0xF1), 99);
    auto* picture = MonitorBox(plate, image.toLatin1().constData(), 14, 2, 32, 32, 100);
    const QString name = captionName.isEmpty() ? QStringLiteral("Label%1").arg(image) : captionName;
    auto* label = MonitorBox(plate, name.toLatin1().constData(), 0, 38, 60, 18);
    label->setText(caption);
    label->setScaledContents(false);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("ToolCaption", true);
    picture->setToolTip(caption);
    return picture;
}

void TfrmMonitorForm::BuildToolbars() {
    const QColor bar(0xCF, 0xD8, 0xDC);
    PanelToolbar = MonitorPanel(PanelBackground, "PanelToolbar", 0, 430, 796, 64, bar);
    Image3 = ToolButton(PanelToolbar, QStringLiteral("Image3"), QStringLiteral("打印报告"), 0);
    Image4 = ToolButton(PanelToolbar, QStringLiteral("Image4"), QStringLiteral("开始监护"), 1,
                        QStringLiteral("Label4"));
    Label4 = findChild<QLabel*>(QStringLiteral("Label4"));
    Image2 = ToolButton(PanelToolbar, QStringLiteral("Image2"), QStringLiteral("编辑档案"), 2);
    Image5 = ToolButton(PanelToolbar, QStringLiteral("Image5"), QStringLiteral("事件操作"), 3);
    Image7 = ToolButton(PanelToolbar, QStringLiteral("Image7"), QStringLiteral("报警记录"), 4);
    Image8 = ToolButton(PanelToolbar, QStringLiteral("Image8"), QStringLiteral("曲线分析"), 5);
    Image1 = ToolButton(PanelToolbar, QStringLiteral("Image1"), QStringLiteral("监护设置"), 6);
    Image10 = ToolButton(PanelToolbar, QStringLiteral("Image10"), QStringLiteral("产程图"), 7);
    Image6 = ToolButton(PanelToolbar, QStringLiteral("Image6"), QStringLiteral("子机控制"), 8);
    Image11 = ToolButton(PanelToolbar, QStringLiteral("Image11"), QStringLiteral("医生设置"), 9);
    imgChangeBed = ToolButton(PanelToolbar, QStringLiteral("imgChangeBed"), QStringLiteral("转床监护"), 10);
    cbMoveSecScreen = new QCheckBox(QStringLiteral("副屏"), PanelToolbar);
    cbMoveSecScreen->setObjectName(QStringLiteral("cbMoveSecScreen"));
    cbMoveSecScreen->setGeometry(4 + 11 * 64, 20, 60, 24);
    PanelToolbar2 = MonitorPanel(PanelBackground, "PanelToolbar2", 0, 366, 264, 64, bar);
    Image15 = ToolButton(PanelToolbar2, QStringLiteral("Image15"), QStringLiteral("宫缩调零"), 0);
    Image18 = ToolButton(PanelToolbar2, QStringLiteral("Image18"), QStringLiteral("报警静音"), 1);
    Image19 = ToolButton(PanelToolbar2, QStringLiteral("Image19"), QStringLiteral("报警复位"), 2);
    Image20 = ToolButton(PanelToolbar2, QStringLiteral("Image20"), QStringLiteral("退    出"), 3);
    PanelToolbar3 = MonitorPanel(PanelBackground, "PanelToolbar3", 0, 366, 200, 64, bar);
    Image12 = ToolButton(PanelToolbar3, QStringLiteral("Image12"), QStringLiteral("基本分析"), 0);
    Image16 = ToolButton(PanelToolbar3, QStringLiteral("Image16"), QStringLiteral("高级分析"), 1);
    ImageThree = ToolButton(PanelToolbar3, QStringLiteral("ImageThree"), QStringLiteral("三类评分"), 2);
    PanelToolbarAnalgesia = MonitorPanel(PanelBackground, "PanelToolbarAnalgesia", 0, 402, 330, 64, bar);
    ImageStart = ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageStart"), QStringLiteral("开始镇痛"),
                            0, QStringLiteral("LabelStart"));
    LabelStart = findChild<QLabel*>(QStringLiteral("LabelStart"));
    ImageEditDoc =
        ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageEditDoc"), QStringLiteral("编辑档案"), 1);
    ImageStop = ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageStop"), QStringLiteral("停止镇痛"), 2);
    ImageDiagnosis =
        ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageDiagnosis"), QStringLiteral("处方选择"), 3);
    ImageEnergy =
        ToolButton(PanelToolbarAnalgesia, QStringLiteral("ImageEnergy"), QStringLiteral("能量设置"), 4);
    PanelDisplayBedButton = MonitorPanel(PanelBackground, "PanelDisplayBedButton", 366, 216, 64, 64, bar);
    for (TKVImagePanel* toolbar :
         {PanelToolbar, PanelToolbar2, PanelToolbar3, PanelToolbarAnalgesia, PanelDisplayBedButton})
        toolbar->hide();
    LoadToolbarPictures();
}

void TfrmMonitorForm::BuildTimers() {
    TimerDrawWave = MonitorTimer(this, "TimerDrawWave", 50, true);
    TimerCheckWarnColor = MonitorTimer(this, "TimerCheckWarnColor", 500, true);
    TimerSendData = MonitorTimer(this, "TimerSendData", 5000, true);
    TimerSaveYz = MonitorTimer(this, "TimerSaveYz", 1000, true);
    TimerDisplayToolBar = MonitorTimer(this, "TimerDisplayToolBar", 20000, false);
    TimerDisplayBedButton = MonitorTimer(this, "TimerDisplayBedButton", 5000, false);
    TimerPageControl = MonitorTimer(this, "TimerPageControl", 3000, false);
    TimerFhrVolume = MonitorTimer(this, "TimerFhrVolume", 300, false);
    TimerA = MonitorTimer(this, "TimerA", 300, false);
    TimerB = MonitorTimer(this, "TimerB", 300, false);
    TimerC = MonitorTimer(this, "TimerC", 300, false);
    TimerCheckEnergy = MonitorTimer(this, "TimerCheckEnergy", 300, false);
    TimerCheckSave = MonitorTimer(this, "TimerCheckSave", 1000, false);
    TimerClose = MonitorTimer(this, "TimerClose", 300000, false);
    TimerReduce = MonitorTimer(this, "TimerReduce", 300000, false);
    TimerLoopValueA = MonitorTimer(this, "TimerLoopValueA", 1000, false);
    TimerLoopValueB = MonitorTimer(this, "TimerLoopValueB", 1000, false);
    TimerLoopValueC = MonitorTimer(this, "TimerLoopValueC", 1000, false);
    connect(TimerDrawWave, &QTimer::timeout, this, &TfrmMonitorForm::TimerDrawWaveTimer);
    connect(TimerCheckWarnColor, &QTimer::timeout, this, &TfrmMonitorForm::TimerCheckWarnColorTimer);
}

void TfrmMonitorForm::FormCreate() {
    MonitorBaseFormCreate();
    DisableButtonsWithoutRight();
    // Step 1's date format: the conversions here read "yyyy-mm-dd" (TextToDateTime).
    m_Events = {};
    m_BedDocument = nullptr;
    m_StoppedDocument.reset();
    m_AlarmActive = false;
    m_CloseAfterStop = false;
    m_StopConfirmed = false;
    m_LastAlarmState = -1;
    // A TimeClose of 0 never closes the window (a timer of interval 0 never fires there).
    TimerClose->setInterval(
        TMonitorTimers::Interval("TimerClose", std::max(0, m_ClientConfig->TimeClose) * 60000));
    OnAfterRelayout = [this] { LayoutHeader(); };
    m_DocumentSource = {};
    m_PatientSource = {};
    PanelToolbar->move(PanelToolbar->x(), PanelBackground->height() - PanelToolbar->height());
    PanelToolbarAnalgesia->move(PanelToolbarAnalgesia->x(),
                                PanelBackground->height() - PanelToolbarAnalgesia->height() - 28);
    const QColor fhrColours[3] = {ColorFromTColor(m_ClientConfig->ColorFhrLine1),
                                  ColorFromTColor(m_ClientConfig->ColorFhrLine2),
                                  ColorFromTColor(m_ClientConfig->ColorFhrLine3)};
    QLabel* big[3] = {LabelFHR1, LabelFHR2, LabelFHR3};
    QLabel* small[3] = {FHR1Label, FHR2Label, FHR3Label};
    for (int i = 0; i < 3; ++i) {
        MonitorSetTextColour(big[i], fhrColours[i]);
        MonitorSetTextColour(small[i], fhrColours[i]);
    }
    for (QLabel* toco : {LabelToco, LabelUC, LabelTD})
        MonitorSetTextColour(toco, ColorFromTColor(m_ClientConfig->ColorUCLine));
    Panel26->show();
    Panel27->show();
    Panel28->show();
    // Point sizes of a full-screen window; the design is 0.7 of that (96 dpi).
    auto designPixels = [](int points) { return -RoundHalf(points * 96.0 / 72.0 * 0.7); };
    const int nameFont = m_ClientConfig->MonitorFontSize > 0 ? m_ClientConfig->MonitorFontSize : 33;
    for (QLabel* label : {LabelBed, DBTextHospitalBedNo, Label20, DBTextGP, Label25, DBTextBedNo}) {
        SetFontHeight(label, designPixels(20));
        label->adjustSize();
    }
    for (QLabel* label : {Label12, DBTextName, Label13, DBTextInID}) {
        SetFontHeight(label, designPixels(nameFont));
        label->adjustSize();
    }
    const int panelHeight = KVImagePanel1->height();
    const int groupTop = (panelHeight - LabelBed->height()) / 2;
    for (QLabel* label : {LabelBed, DBTextHospitalBedNo, Label20, DBTextGP, Label25, DBTextBedNo})
        label->move(label->x(), groupTop);
    const int nameTop = (panelHeight - Label12->height()) / 2;
    for (QLabel* label : {Label12, DBTextName, Label13, DBTextInID}) label->move(label->x(), nameTop);
    LabelPaperSpeed->setText(QString::number(m_ClientConfig->PaperSpeed) + QStringLiteral("cm/Min"));
    LabelPaperSpeed->adjustSize();
    RzPageControl1->setCurrentWidget(TabSheetFetal);
    m_ECGAllowed = true;
    for (QLabel* badge : {m_Label_monitor_time, m_Label_analgesia_time}) badge->clear();
    m_Panel_monitor_time->hide();
    m_Panel_analgesia_time->hide();
    // The design geometry at the design client size (a window not yet shown has no other).
    resize(kDesignWidth, kDesignHeight);
    RememberLayout();
    SetPanelECGVisible(false);
    SetPanelAnalgesiaVisible(false);
    NewDrawDocument(nullptr, true);
    RefreshStatePictures();
    ImageCTG->installEventFilter(this);
}
