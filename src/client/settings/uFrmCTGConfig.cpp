/*
 * Builds a four-tab settings form and ties most of its controls to fields of the client settings
 * object through m_Bindings. Refresh copies the fields into the controls; save takes them back,
 * sends the changed alarm limits and writes the configuration. The four alarm limits have no
 * binding: they come from the alarm table, and m_SentLimits holds the values the next save
 * compares them with. A picked colour goes into the settings object at once, without waiting for
 * save. The tabs must exist before the limits are read, and the lists must be filled before the
 * first refresh.
 */
#include "uFrmCTGConfig.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uColor.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uSettingsPage.h"
#include "uSocketClient.h"

namespace {

using B = TSettingBinding;
using C = TClientConfig;

// The rows of dic_warn behind the four alarm edits, in the order they are sent.
const char* const kLimitRows[4] = {"fhr_high", "fhr_low", "fhr_high_times", "fhr_low_times"};

// Scheme index: the bounds it puts into the two editable spin edits.
struct TColourScheme {
    // Goes into spHigherFhrNum1, whose valueChanged passes it on to the read-only spHigherFhrNum2.
    int Higher;
    int Lower;
};
// The order matches the items of cbbChangeCTGBackColor, so FIGO 2015 (index 1) gives 240 and 100.
// 240 is also the top of the spin edits' range; a larger bound would be clamped by setValue.
constexpr TColourScheme kSchemes[3] = {{180, 100}, {240, 100}, {240, 90}};

// The layout is installed here because EndTab casts the tab's layout to QVBoxLayout without a
// check.
QWidget* NewTab(QTabWidget* pages, const char* caption) {
    auto* tab = new QWidget(pages);
    new QVBoxLayout(tab);
    pages->addTab(tab, QString::fromUtf8(caption));
    return tab;
}

// Call it after the last group box: the stretch takes up the spare height below, so the groups
// stay at the top of the tab.
void EndTab(QWidget* tab) { static_cast<QVBoxLayout*>(tab->layout())->addStretch(1); }

// The spin edit's line edit takes at most n characters.
void LimitTyping(QSpinBox* spin, int n) {
    // The line edit is an inner child of the spin box, so it is found by type. With n = 3 nothing
    // above 999 can be typed, although the seconds edits have a range up to 65535.
    if (auto* edit = spin->findChild<QLineEdit*>()) edit->setMaxLength(n);
}

}  // namespace

// The order of the steps matters: the Build methods create the widgets that ReadAlarmLimits,
// FillLists and the refresh write to, and the refresh comes after FillLists because a combo box
// without items cannot hold an index.
TFrmCTGConfig::TFrmCTGConfig(QWidget* owner, QWidget* parent) : TSettingsTabForm(owner, parent) {
    setObjectName(QStringLiteral("FrmCTGConfig"));
    setWindowTitle(QStringLiteral("CTG设置"));
    // The returned texts are dropped here. FillLists and the save message ask for the same keys
    // again later, so a key changed in one place must be changed in the other.
    for (const auto& [key, text] :
         {std::pair{"PaperSpeed1", "1CM/分钟"}, {"PaperSpeed2", "2CM/分钟"}, {"PaperSpeed3", "3CM/分钟"},
          {"MonitorType1", "19寸(1440x900)"}, {"MonitorType2", "21寸(1920x1080)"}, {"CTGStand1", "美国标准"},
          {"CTGStand2", "国际标准"}, {"SaveOk", "设置成功."}})
        GetText(QString::fromLatin1(key), QString::fromUtf8(text));

    m_Toolbar = new QWidget(this);
    m_Toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    RzToolButtonRefresh = AddToolButton(m_Toolbar, "RzToolButtonRefresh", "刷新");
    RzToolButtonSave = AddToolButton(m_Toolbar, "RzToolButtonSave", "保存");
    RzToolButtonClose = AddToolButton(m_Toolbar, "RzToolButtonClose", "退出");
    connect(RzToolButtonRefresh, &QToolButton::clicked, this, &TFrmCTGConfig::RzToolButtonRefreshClick);
    connect(RzToolButtonSave, &QToolButton::clicked, this, &TFrmCTGConfig::RzToolButtonSaveClick);
    connect(RzToolButtonClose, &QToolButton::clicked, this, &TFrmCTGConfig::CloseSettingsForm);

    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    BuildChartTab();
    BuildAlarmTab();
    BuildEcgTab();
    BuildPrintTab();

    // One dialog serves all the colour panels; m_ColourTarget tells the handler below which panel
    // it was opened for.
    dlgColor = new QColorDialog(this);
    dlgColor->setObjectName(QStringLiteral("dlgColor"));
    dlgColor->setOption(QColorDialog::DontUseNativeDialog);
    // Qt emits colorSelected only when the dialog is accepted. After a cancel the target stays
    // set, which does no harm because ChooseColour overwrites it before the next opening.
    connect(dlgColor, &QColorDialog::colorSelected, this, [this](const QColor& colour) {
        if (!m_ColourTarget || !m_ClientConfig) return;
        if (const TSettingBinding* b = m_Bindings.Find(m_ColourTarget)) {
            const int value = TColorFromColor(colour);
            // The field changes now, but this form writes it to the configuration only through
            // SaveConfig in the save handler.
            b->Field(*m_ClientConfig).Set(value);
            TSettingBindings::Show(*b, value);
        }
        m_ColourTarget = nullptr;
    });

    ReadAlarmLimits();
    ClientBaseFormCreate();
    FillLists();
    RzToolButtonRefreshClick();
    LayOut();
}

TFrmCTGConfig::~TFrmCTGConfig() = default;

// Makes two groups: the general chart settings with the colour panels, and the FHR bands with
// their background colours. The last argument of most Add calls is the value that Button1Click
// restores.
void TFrmCTGConfig::BuildChartTab() {
    QWidget* tab = NewTab(RzPageControl1, "CTG图片设置");
    tab->setObjectName(QStringLiteral("TabSheet1"));
    TSettingsPage chart(tab, "GroupBox1", "CTG图设置");
    cbb3 = chart.List("cbb3", "CTG 图标准:", {QStringLiteral("美国标准"), QStringLiteral("国际标准")});
    m_Bindings.Add(cbb3, B::kIndex, SettingField(&C::CTGStandard), 0);
    cbb4 = chart.List("cbb4", "CTG图走纸速度:");
    // The setting counts from 1 and the combo box from 0, hence the offset: the restore value 3
    // stands for index 2, the 3CM item.
    m_Bindings.Add(cbb4, B::kIndex, SettingField(&C::PaperSpeed), 3).Offset = 1;
    cbb2 = chart.List("cbb2", "CTG图字体大小:", TSettingsPage::Numbers(4, 13));
    // Bound by the number shown, not by position: restoring 9 means font size 9, not the item at
    // index 9.
    m_Bindings.Add(cbb2, B::kNumberText, SettingField(&C::FontSize), 9);
    se1 = chart.Spin("se1", "第二胎心率的Y轴偏移行数:", -30, 30);
    // The restore values 20 here and -20 for the third fetus move the two curves in opposite
    // directions.
    m_Bindings.Add(se1, B::kSpin, SettingField(&C::Double_FHR_Y_SUB), 20);
    se2 = chart.Spin("se2", "第三胎心率的Y轴偏移行数:", -30, 30);
    m_Bindings.Add(se2, B::kSpin, SettingField(&C::Triple_FHR_Y_SUB), -20);
    spCTGLineWidth = chart.Spin("spCTGLineWidth", "CTG图走线宽度:", 1, 2);
    m_Bindings.Add(spCTGLineWidth, B::kSpin, SettingField(&C::CTGLineWidthNum), 1);
    // Pointers to members let one loop bind fields of the same type. The cast on 0x80000001 is
    // required, since the value does not fit in an int and braces forbid the narrowing.
    const struct {
        const char* Name;
        const char* Caption;
        int C::*Member;
        int Restore;
        bool Hidden;
    } colours[] = {
        {"Panel3", "CTG图第一胎心曲线颜色", &C::ColorFhrLine1, 0xFF0000, false},
        {"Panel4", "CTG图第二胎心曲线颜色", &C::ColorFhrLine2, 0x800080, false},
        {"Panel5", "CTG图第三胎心曲线颜色", &C::ColorFhrLine3, 0xFF00FF, false},
        {"Panel8", "CTG图宫缩曲线颜色", &C::ColorUCLine, 0x098F00, false},
        {"Panel6", "CTG图字体颜色", &C::FontColor, static_cast<int>(0x80000001u), false},
        {"Panel9", "CTG图背景颜色", &C::BackColor, 0xFFFFFF, false},
        {"pnlChartSoildColor", "CTG图网格实线颜色", &C::CTGChartSolidColor, 0xB49F90, false},
        {"pnlChartDotColor", "CTG图网格虚线颜色", &C::CTGChartDotColor, 0xB49F90, false},
        {"pnlCTGStopFontColor", "停止监护字体颜色", &C::CTGStopFontColor, 0xC0C0C0, false},
        {"pnlHRLineColor", "孕妇心率曲线颜色", &C::ColorHRLine, 0x000073, true},
        {"pnlPRLineColor", "孕妇脉率曲线颜色", &C::ColorPRLine, 0x808040, true},
        {"pnlTocoBGColor", "CTG图宫缩背景颜色", &C::TOCOChartBackColor, 0xFFFFFF, false},
    };
    int placed = 0;
    for (const auto& c : colours) {
        // Starts a column at positions 0 and 6, so the twelve entries make two columns of six.
        // Hidden entries count too: the two hidden panels are at positions 9 and 10, which leaves
        // four visible ones in the second column.
        if (placed++ % 6 == 0) chart.NewColumn();
        QLabel* panel = chart.Colour(c.Name, c.Caption, this);
        TSettingBinding& b = m_Bindings.Add(panel, B::kColour, SettingField(c.Member), c.Restore);
        if (c.Hidden) {
            // Not clickable and left alone by the refresh: only the restore changes them.
            HideWithCaption(panel);
            b.Refreshed = false;
        }
    }

    TSettingsPage bands(tab, "GroupBox2", "CTG图颜色范围设置：");
    // These two have no binding. The refresh fills them from fhr_low and fhr_high, and being
    // read-only stops typing but not setValue.
    spNormalFhrMin = bands.Spin("spNormalFhrMin", "正常范围", 0, 240);
    // A spin edit made with a null caption is put into its row by a separate Place call, here
    // beside the previous one.
    spNormalFhrMax = bands.Spin("spNormalFhrMax", nullptr, 0, 240);
    bands.Place(spNormalFhrMax, true);
    bands.Place(new QLabel(QStringLiteral("(报警设置中设置该数值)")), true);
    for (QSpinBox* s : {spNormalFhrMin, spNormalFhrMax}) s->setReadOnly(true);
    QLabel* panel10 = bands.Colour("Panel10", "", this);
    m_Bindings.Add(panel10, B::kColour, SettingField(&C::RegularColor), 0xFEE7DE);

    // The low warning band is one row of two ranges, from the lower bound to the normal minimum
    // and from the normal maximum to the higher bound. With the restore values it reads 100 ~
    // minimum and maximum ~ 180. The order of the Place calls below, not the order of creation,
    // sets the order on screen.
    spLowerFhrNum1 = bands.Spin("spLowerFhrNum1", "", 0, 240, 10);
    m_Bindings.Add(spLowerFhrNum1, B::kSpin, SettingField(&C::FhrLowerNum), 100);
    spNormalFhrMin2 = bands.Spin("spNormalFhrMin2", nullptr, 0, 240);
    spNormalFhrMax2 = bands.Spin("spNormalFhrMax2", nullptr, 0, 240);
    spHigherFhrNum1 = bands.Spin("spHigherFhrNum1", nullptr, 0, 240, 10);
    m_Bindings.Add(spHigherFhrNum1, B::kSpin, SettingField(&C::FhrHigherNum), 180);
    bands.Place(new QLabel(QStringLiteral("~")), true);
    bands.Place(spNormalFhrMin2, true);
    bands.Place(new QLabel(QStringLiteral("以及")), true);
    bands.Place(spNormalFhrMax2, true);
    bands.Place(new QLabel(QStringLiteral("~")), true);
    bands.Place(spHigherFhrNum1, true);
    QLabel* low = bands.Colour("pnlLowWarnColor", "", this);
    m_Bindings.Add(low, B::kColour, SettingField(&C::CTGChartLowWarnColor), 0xFFFFFF);

    // The high warning band lies outside the previous one: below 100 and above 180 with the
    // restore values. Both numbers are copies and cannot be edited here.
    spLowerFhrNum2 = bands.Spin("spLowerFhrNum2", "小于", 0, 240);
    spHigherFhrNum2 = bands.Spin("spHigherFhrNum2", nullptr, 0, 240);
    bands.Place(new QLabel(QStringLiteral("以及 大于")), true);
    bands.Place(spHigherFhrNum2, true);
    QLabel* high = bands.Colour("pnlHighWarnColor", "", this);
    m_Bindings.Add(high, B::kColour, SettingField(&C::CTGChartHighWarnColor), 0xFFFFFF);
    for (QSpinBox* s : {spNormalFhrMin2, spNormalFhrMax2, spLowerFhrNum2, spHigherFhrNum2}) s->setReadOnly(true);
    // The read-only copies follow their partners.
    const std::pair<QSpinBox*, QSpinBox*> copies[] = {{spHigherFhrNum1, spHigherFhrNum2},
                                                      {spLowerFhrNum1, spLowerFhrNum2},
                                                      {spNormalFhrMin, spNormalFhrMin2},
                                                      {spNormalFhrMax, spNormalFhrMax2}};
    // Connected while both sides still hold their initial 0, so the pairs start equal and each
    // later change is passed on. The ranges are the same, 0 to 240, so a copy is never clamped to
    // another value.
    for (const auto& [from, to] : copies) connect(from, &QSpinBox::valueChanged, to, &QSpinBox::setValue);

    cbbChangeCTGBackColor = bands.List("cbbChangeCTGBackColor", "CTG背景配色标准：",
                                       {QStringLiteral("NICE 2007/FIGO 1992"), QStringLiteral("FIGO 2015"),
                                        QStringLiteral("SFOG 2017")});
    // Choosing an item does not change the setting by itself: btnChangeCTGBackColorClick stores
    // the index together with the colours and bounds it applies. The restore value -1 means no
    // item is selected.
    m_Bindings.Add(cbbChangeCTGBackColor, B::kIndex, SettingField(&C::ChooseCTGBackColor), -1).TakenOnSave =
        false;
    btnChangeCTGBackColor = new QPushButton(QStringLiteral("修改配色"));
    btnChangeCTGBackColor->setObjectName(QStringLiteral("btnChangeCTGBackColor"));
    bands.Place(btnChangeCTGBackColor, true);
    Button1 = new QPushButton(QStringLiteral("恢复默认设置"));
    Button1->setObjectName(QStringLiteral("Button1"));
    bands.Place(Button1);
    connect(btnChangeCTGBackColor, &QPushButton::clicked, this, &TFrmCTGConfig::btnChangeCTGBackColorClick);
    connect(Button1, &QPushButton::clicked, this, &TFrmCTGConfig::Button1Click);
    EndTab(tab);
}

// The four limit edits get no binding because their values belong to the server's table;
// ReadAlarmLimits fills them and the save handler sends them. The number ranges and their two
// colours are ordinary bound settings.
void TFrmCTGConfig::BuildAlarmTab() {
    QWidget* tab = NewTab(RzPageControl1, "胎心率报警设置");
    tab->setObjectName(QStringLiteral("TabSheet2"));
    TSettingsPage alarms(tab, "GroupBox3", "胎心率报警设置（重启生效）");
    seFhrHigh = alarms.Spin("seFhrHigh", "胎心率报警上限(bpm):", 0, 210);
    seFhrLow = alarms.Spin("seFhrLow", "胎心率报警下限(bpm):", 0, 210);
    seFhrHighTimes = alarms.Spin("seFhrHighTimes", "胎心率持续超过上限", 0, 65535);
    alarms.Place(new QLabel(QStringLiteral("秒后开始报警")), true);
    seFhrLowTimes = alarms.Spin("seFhrLowTimes", "胎心率持续低于下限", 0, 65535);
    alarms.Place(new QLabel(QStringLiteral("秒后开始报警")), true);
    LimitTyping(seFhrHighTimes, 3);
    LimitTyping(seFhrLowTimes, 3);

    // Two rows of FHR number colours: spFhrWarnNum3~4 and 5~6, then 1~2 and 7~8.
    constexpr int kRestore[8] = {0, 99, 100, 109, 160, 179, 180, 240};
    static const char* const kNames[8] = {"spFhrWarnNum1", "spFhrWarnNum2", "spFhrWarnNum3", "spFhrWarnNum4",
                                          "spFhrWarnNum5", "spFhrWarnNum6", "spFhrWarnNum7", "spFhrWarnNum8"};
    // Only creates and binds the edits. They are placed later, since their order on screen differs
    // from their numbering. FhrWarnNumField takes the number from 1 to 8, so index 0 is bound to
    // field 1.
    for (int i = 0; i < 8; ++i) {
        spFhrWarnNum[i] = alarms.Spin(kNames[i], nullptr, 0, 240);
        m_Bindings.Add(spFhrWarnNum[i], B::kSpin, FhrWarnNumField(i + 1), kRestore[i]);
    }
    // First holds indices into spFhrWarnNum, which count from 0. With the restore values the first
    // row reads 100 ~ 109 and 160 ~ 179, the second 0 ~ 99 and 180 ~ 240.
    const struct {
        int First[4];
        const char* Panel;
        int C::*Member;
        int Colour;
    } rows[] = {{{2, 3, 4, 5}, "pnlFhrWarnColor1", &C::CTGFhrWarnColor1, 0x0080FF},
                {{0, 1, 6, 7}, "pnlFhrWarnColor2", &C::CTGFhrWarnColor2, 0x0000FF}};
    for (const auto& row : rows) {
        alarms.Place(spFhrWarnNum[row.First[0]]);
        alarms.Place(new QLabel(QStringLiteral("~")), true);
        alarms.Place(spFhrWarnNum[row.First[1]], true);
        alarms.Place(new QLabel(QStringLiteral("与")), true);
        alarms.Place(spFhrWarnNum[row.First[2]], true);
        alarms.Place(new QLabel(QStringLiteral("~")), true);
        alarms.Place(spFhrWarnNum[row.First[3]], true);
        QLabel* panel = alarms.Colour(row.Panel, "范围内，胎心率显示颜色", this);
        m_Bindings.Add(panel, B::kColour, SettingField(row.Member), row.Colour);
    }
    EndTab(tab);
}

// cbb8 gets its items from FillLists, while the speeds of cbb9 are fixed here. Neither binding
// names a restore value.
void TFrmCTGConfig::BuildEcgTab() {
    QWidget* tab = NewTab(RzPageControl1, "ECG显示设置");
    tab->setObjectName(QStringLiteral("TabSheet3"));
    TSettingsPage ecg(tab, "GroupBox4", "ECG显示设置");
    cbb8 = ecg.List("cbb8", "显示器类型:");
    m_Bindings.Add(cbb8, B::kIndex, SettingField(&C::Monitor));
    cbb9 = ecg.List("cbb9", "ECG走纸速度:",
                    {QStringLiteral("25mm/s"), QStringLiteral("50mm/s"), QStringLiteral("100mm/s")});
    m_Bindings.Add(cbb9, B::kIndex, SettingField(&C::Speed));
    EndTab(tab);
}

// The six combo boxes are created empty and filled by FillLists. Each stores its index, and the
// check boxes are bound to the marks printed on reports.
void TFrmCTGConfig::BuildPrintTab() {
    QWidget* tab = NewTab(RzPageControl1, "打印设置");
    tab->setObjectName(QStringLiteral("TabSheet4"));
    TSettingsPage print(tab, "GroupBox5", "打印设置");
    print.Note("走纸速度:");
    ComboBox1cm = print.List("ComboBox1cm", "1cm/min");
    ComboBox2cm = print.List("ComboBox2cm", "2cm/min");
    ComboBox3cm = print.List("ComboBox3cm", "3cm/min");
    m_Bindings.Add(ComboBox1cm, B::kIndex, SettingField(&C::Grid1CM));
    m_Bindings.Add(ComboBox2cm, B::kIndex, SettingField(&C::Grid2CM));
    m_Bindings.Add(ComboBox3cm, B::kIndex, SettingField(&C::Grid3CM));
    print.Note("报告打印标记:");
    cbFhrAccDec = print.Check("cbFhrAccDec", "胎心\"+、-\"");
    cbFhrELVP = print.Check("cbFhrELVP", "胎心\"E、L、V、P\"");
    cbTocoMark = print.Check("cbTocoMark", "胎动\"+\"");
    m_Bindings.Add(cbFhrAccDec, B::kCheck, SettingField(&C::ReportAccDecMark));
    m_Bindings.Add(cbFhrELVP, B::kCheck, SettingField(&C::ReportELVPmark));
    m_Bindings.Add(cbTocoMark, B::kCheck, SettingField(&C::PrintTocoAcc));
    cbbThreeReportStander = print.List("cbbThreeReportStander", "三类报告评价标准:");
    cbbThreeReportResult = print.List("cbbThreeReportResult", "三类报告评价结果:");
    cbbBaseReportResult = print.List("cbbBaseReportResult", "基本分析报告评价结果:");
    m_Bindings.Add(cbbThreeReportStander, B::kIndex, SettingField(&C::ThreeReportStander));
    m_Bindings.Add(cbbThreeReportResult, B::kIndex, SettingField(&C::ThreeReportResult));
    m_Bindings.Add(cbbBaseReportResult, B::kIndex, SettingField(&C::BaseReportResult));
    EndTab(tab);
}

// Leaves an edit at its initial 0 when the table is missing or closed, or when its row is not
// found. An exception is logged and does not stop the form from opening.
void TFrmCTGConfig::ReadAlarmLimits() {
    // The alarm table the settings object loaded at start, through a cursor
    // of the form's own, released before the constructor returns.
    TClientDataSet* warn = TClientConfig::GetInstance()->WarnTable();
    // Same order as kLimitRows, because the index links an edit to its row. The save handler
    // repeats this order.
    QSpinBox* edits[4] = {seFhrHigh, seFhrLow, seFhrHighTimes, seFhrLowTimes};
    if (warn && warn->Active()) {
        try {
            // Locate moves the current row, so it runs on a clone and leaves the position of the
            // shared table alone.
            TClientDataSet cursor;
            cursor.CloneCursor(warn, true);
            for (int i = 0; i < 4; ++i)
                if (cursor.Locate(QStringLiteral("sys_id"), QString::fromLatin1(kLimitRows[i])))
                    edits[i]->setValue(cursor.FieldByName(QStringLiteral("warn_value"))->AsInteger());
        } catch (const std::exception& e) {
            KV_LOG_WARN("TFrmCTGConfig", "alarm limits not read: %s", e.what());
        }
    }
    // Read back from the edits, not from the table, so clamping does not count as a change: a
    // stored 230 becomes 210 in seFhrHigh, and 210 is also what the save compares with.
    for (int i = 0; i < 4; ++i) m_SentLimits[i] = edits[i]->value();
}

// The position of an item is the value stored in the settings, for instance index 2 for the
// 20-second grid, so the order must stay as it is. clear() keeps cbb3, which was created with two
// items, from listing them twice; it also drops the selection, which the refresh sets afterwards.
void TFrmCTGConfig::FillLists() {
    const auto fill = [this](QComboBox* list, std::initializer_list<std::pair<const char*, const char*>> keys) {
        list->clear();
        for (const auto& [key, text] : keys) list->addItem(GetText(QString::fromLatin1(key), QString::fromUtf8(text)));
    };
    fill(cbb4, {{"PaperSpeed1", "1CM/分钟"}, {"PaperSpeed2", "2CM/分钟"}, {"PaperSpeed3", "3CM/分钟"}});
    fill(cbb8, {{"MonitorType1", "19寸(1440x900)"}, {"MonitorType2", "21寸(1920x1080)"}});
    fill(cbb3, {{"CTGStand1", "美国标准"}, {"CTGStand2", "国际标准"}});
    for (QComboBox* grid : {ComboBox1cm, ComboBox2cm, ComboBox3cm})
        fill(grid, {{"10sGrid", "10秒/格"}, {"15sGrid", "15秒/格"}, {"20sGrid", "20秒/格"}, {"30sGrid", "30秒/格"}});
    for (QComboBox* report : {cbbThreeReportStander, cbbThreeReportResult, cbbBaseReportResult})
        fill(report, {{"AutoOutput", "自动"}, {"HandWriting", "手写"}});
}

// Finds a panel by its object name, or gives null. btnChangeCTGBackColorClick relies on these
// names, so renaming a panel in BuildChartTab needs the same change there.
QLabel* TFrmCTGConfig::ColourPanel(const QString& name) const { return findChild<QLabel*>(name); }

// Sets the bound controls first, then the two normal limits, which have no binding; setting those
// also updates their copies in the warning row. The four alarm edits are not read again.
void TFrmCTGConfig::RzToolButtonRefreshClick() {
    if (!m_ClientConfig) return;
    m_Bindings.Refresh(*m_ClientConfig);
    spNormalFhrMin->setValue(m_ClientConfig->fhr_low);
    spNormalFhrMax->setValue(m_ClientConfig->fhr_high);
}

// The controls are taken into the settings object before SaveConfig, or the old values would be
// written.
void TFrmCTGConfig::RzToolButtonSaveClick() {
    if (m_SaveBoxOpen || !m_ClientConfig) return;
    TClientConfig& config = *m_ClientConfig;
    // Chart, ECG, print settings and the FHR number ranges.
    m_Bindings.Take(config);
    // The alarm limits changed here since the form opened, in the rows' order.
    QSpinBox* edits[4] = {seFhrHigh, seFhrLow, seFhrHighTimes, seFhrLowTimes};
    for (int i = 0; i < 4; ++i) {
        const int value = edits[i]->value();
        // An unchanged limit sends nothing. Setting the upper limit to 170 sends: update dic_warn
        // set warn_value = 170 where sys_id = 'fhr_high'. Only an integer and a fixed row name go
        // into the text.
        if (value == m_SentLimits[i]) continue;
        SendSqlCommand(QStringLiteral("update dic_warn set warn_value = ") + QString::number(value) +
                       QStringLiteral(" where sys_id = '") + QString::fromLatin1(kLimitRows[i]) +
                       QStringLiteral("'"));
        m_SentLimits[i] = value;
    }
    config.SaveConfig();
    // Raised after the new values are in the object, so code that reacts to the flag finds them
    // there.
    config.ChartSettingsChanged = true;
    // Set only while the message is shown, so that another save click arriving meanwhile returns
    // at once instead of saving again.
    m_SaveBoxOpen = true;
    ShowInfo(GetText(QStringLiteral("SaveOk"), QStringLiteral("设置成功.")));
    m_SaveBoxOpen = false;
}

// Also gives false when no buffer is available, when there is no socket client, or when sending
// throws.
bool TFrmCTGConfig::SendSqlCommand(const QString& text) {
    // Four header bytes and two for each UTF-16 unit: a text of 10 units takes 24 bytes. A
    // character outside the basic plane counts as two units.
    const int length = 4 + static_cast<int>(text.size()) * 2;
    TMemNodeHandle node = TakeMemNode(m_MemPool, length);
    if (!node || !m_SocketClient) return false;
    unsigned char* p = node.Get()->buffer;
    p[0] = 2;
    p[1] = 4;
    p[2] = 1;
    p[3] = 1;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Low byte first, whatever the byte order of the machine: the letter u (0x0075) becomes 75
        // 00.
        p[4 + 2 * i] = static_cast<unsigned char>(c & 0xFF);
        p[5 + 2 * i] = static_cast<unsigned char>(c >> 8);
    }
    node.Get()->use_size = length;
    try {
        return m_SocketClient->Send(node.Get());
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmCTGConfig::SendSqlCommand", "statement not sent: %s", e.what());
        return false;
    }
}

// Works on bound settings only, so the four alarm limits keep their values. Nothing is saved here.
void TFrmCTGConfig::Button1Click() {
    if (!m_ClientConfig) return;
    m_Bindings.RestoreFields(*m_ClientConfig);
}

// The two bounds go only into the spin edits and reach the settings with the next save, while the
// colours and the scheme index are stored at once. Index 2 sets 240 and 90. With no item selected
// the index is -1 and nothing happens.
void TFrmCTGConfig::btnChangeCTGBackColorClick() {
    const int index = cbbChangeCTGBackColor->currentIndex();
    if (index < 0 || index > 2 || !m_ClientConfig) return;
    spHigherFhrNum1->setValue(kSchemes[index].Higher);
    spLowerFhrNum1->setValue(kSchemes[index].Lower);
    TClientConfig& c = *m_ClientConfig;
    // The colours are the same for all three schemes; only the bounds differ.
    const std::pair<const char*, int> colours[] = {
        {"Panel10", 0xD9FFD9},           {"pnlLowWarnColor", 0xB9FFFF},   {"pnlHighWarnColor", 0xEEEEFF},
        {"pnlChartSoildColor", 0x808080}, {"pnlChartDotColor", 0x808080}, {"pnlTocoBGColor", 0xFFF0E1}};
    for (const auto& [name, value] : colours)
        if (const TSettingBinding* b = m_Bindings.Find(ColourPanel(QString::fromLatin1(name)))) {
            b->Field(c).Set(value);
            TSettingBindings::Show(*b, value);
        }
    c.ChooseCTGBackColor = index;
}

// open() returns at once and the choice arrives later in the colorSelected handler, so the panel
// is remembered in m_ColourTarget before the dialog opens.
void TFrmCTGConfig::ChooseColour(QLabel* panel) {
    m_ColourTarget = panel;
    dlgColor->setCurrentColor(panel->palette().color(QPalette::Window));
    dlgColor->open();
}

// Makes the colour labels act as buttons. A label without a binding is ignored, as are other mouse
// buttons; those events go on to the base class. Returning true ends the handling of a click that
// opened the dialog.
bool TFrmCTGConfig::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* panel = qobject_cast<QLabel*>(watched);
        if (panel && m_Bindings.Find(panel) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            ChooseColour(panel);
            return true;
        }
    }
    return TSettingsTabForm::eventFilter(watched, event);
}

void TFrmCTGConfig::LayOut() {
    m_Toolbar->setGeometry(0, 0, width(), 40);
    // The tabs get what is left below the 40-pixel toolbar; max keeps the height from going
    // negative in a very low window.
    RzPageControl1->setGeometry(0, 40, width(), std::max(0, height() - 40));
}
