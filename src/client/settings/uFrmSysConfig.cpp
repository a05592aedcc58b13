/*
 * Builds a scrolling page of grouped controls and moves their values to and from the client's
 * settings object. BuildControls makes the controls and their bindings, FillLists gives the
 * translated lists their entries, and only then can a refresh select stored values. The save
 * checks host and port, copies a newly chosen language table, and after that takes the bindings
 * and writes the settings. The font size lies outside the bindings: its change handler puts it
 * into the settings object directly.
 */
#include "uFrmSysConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "uActionList.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uLog.h"
#include "uOpenFileChooser.h"
#include "uSettingsPage.h"
#include "uSpeechSink.h"
#include "uTavrinTTS.h"

namespace {

using B = TSettingBinding;
using C = TClientConfig;

// Each name is both an entry of the language list and the base name of a table file:
// "language_english" leads to language_english.xml in LanguageFolder().
const char* const kLanguages[] = {"language_chinese", "language_english"};

// The voice the speech thread picks: Mandarin, else the first.
QString MandarinVoice(const TTavrinTTS& voices) {
    // Only the part of the id after its last slash is compared, so an id ending in "/cmn" matches;
    // an id without a slash is compared whole. The first match wins.
    for (const TTavrinTokenItem& v : voices.Voices())
        if (v.id.section(QLatin1Char('/'), -1) == QLatin1String("cmn")) return v.description;
    // The check for an empty list comes first because front() must not be called on one; without
    // voices the result is an empty string.
    return voices.Voices().empty() ? QString() : voices.Voices().front().description;
}

}  // namespace

// The speech object gets a null sink, as this form uses it only for its list of voices. It is made
// in the initializer list because BuildControls already reads that list.
TFrmSysConfig::TFrmSysConfig(QWidget* owner, QWidget* parent)
    : TSettingsTabForm(owner, parent), m_Voices(std::make_unique<TTavrinTTS>(std::make_shared<TNullSpeechSink>())) {
    setObjectName(QStringLiteral("FrmSysConfig"));
    setWindowTitle(QStringLiteral("系统设置"));
    for (const auto& [key, text] : {std::pair{"Off", "关"}, {"On", "开"}, {"Edit2", "请输入测试文字"},
                                    {"HostEmpty", "服务器地址不能为空."}, {"PortEmpty", "服务器端口不能为空."},
                                    {"SaveSuccess", "设置成功,重启后生效"}})
        GetText(QString::fromLatin1(key), QString::fromUtf8(text));

    // Opened only through the main window's governed action: no rights here.
    ActionList1 = new TActionList(QStringLiteral("ActionList1"), 1, this);
    actStyleRefersh = ActionList1->AddAction(QStringLiteral("actStyleRefersh"), QStringLiteral("刷新"));
    actStyleSave = ActionList1->AddAction(QStringLiteral("actStyleSave"), QStringLiteral("保存"));
    actClose = ActionList1->AddAction(QStringLiteral("actClose"), QStringLiteral("退出"));
    connect(actStyleRefersh, &QAction::triggered, this, &TFrmSysConfig::actStyleRefershExecute);
    connect(actStyleSave, &QAction::triggered, this, &TFrmSysConfig::actStyleSaveExecute);
    connect(actClose, &QAction::triggered, this, &TFrmSysConfig::CloseSettingsForm);

    m_Toolbar = new QWidget(this);
    m_Toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    RzToolButtonRefresh = AddToolButton(m_Toolbar, "RzToolButtonRefresh", "刷新");
    RzToolButton1 = AddToolButton(m_Toolbar, "RzToolButton1", "恢复默认值");
    RzToolButtonSave = AddToolButton(m_Toolbar, "RzToolButtonSave", "保存");
    RzToolButtonClose = AddToolButton(m_Toolbar, "RzToolButtonClose", "退出");
    connect(RzToolButtonRefresh, &QToolButton::clicked, actStyleRefersh, &QAction::trigger);
    connect(RzToolButton1, &QToolButton::clicked, this, &TFrmSysConfig::RzToolButton1Click);
    connect(RzToolButtonSave, &QToolButton::clicked, this, &TFrmSysConfig::actStyleSaveExecute);
    connect(RzToolButtonClose, &QToolButton::clicked, actClose, &QAction::trigger);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox1"));
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    new QVBoxLayout(body);
    BuildControls(body);
    // The cast relies on the QVBoxLayout given to body above. The stretch goes in after the
    // groups, so spare height collects below them instead of between them.
    static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
    scroll->setWidget(body);
    m_Body = scroll;

    ClientBaseFormCreate();
    // Lists must have their entries before the refresh: a combo box that is still empty cannot
    // select a stored index.
    FillLists();
    actStyleRefershExecute();
    // The font box has no binding, so its text is set here once. The signal is connected
    // afterwards, which keeps this first text from running the change handler.
    if (m_ClientConfig) cbbMonitorFont->setEditText(QString::number(m_ClientConfig->MonitorFontSize));
    connect(cbbMonitorFont, &QComboBox::editTextChanged, this, &TFrmSysConfig::cbbMonitorFontChange);
    LayOut();
}

// Defined here, where TTavrinTTS is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TFrmSysConfig::~TFrmSysConfig() = default;

// Creates the groups in the order they stand on the page, and pairs most controls with a field of
// TClientConfig. A control added here without a binding is left out of refresh and save unless it
// is handled by hand, as ComboBoxNST, cbbMonitorFont and Edit2 are.
void TFrmSysConfig::BuildControls(QWidget* body) {
    TSettingsPage net(body, "GroupBox1", "联网设置");
    edtHost = net.Edit("edtHost", "服务器IP地址:");
    m_Bindings.Add(edtHost, B::kEdit, SettingField(&C::host), QStringLiteral("127.0.0.1"));
    edtPort = net.Edit("edtPort", "服务器端口:");
    // Taken by the save after it is checked.
    m_Bindings.Add(edtPort, B::kEdit, SettingField(&C::port), QStringLiteral("65321")).TakenOnSave = false;
    CheckBoxCloud = net.Check("CheckBoxCloud", "上传云服务器");
    CheckBoxCloud->hide();
    m_Bindings.Add(CheckBoxCloud, B::kCheck, SettingField(&C::TelActive), 1);

    TSettingsPage timed(body, "GroupBox2", "定时设置：");
    CheckBoxClose = timed.Check("CheckBoxClose", "定时关闭(Min)");
    m_Bindings.Add(CheckBoxClose, B::kCheck, SettingField(&C::UseTimeClose), 1);
    ComboBoxClose = timed.List("ComboBoxClose", "(窗口已建档、已停止且已打印)");
    // The list gets the numbers 1 to 5 in FillLists, so number and index differ by one, which the
    // offset bridges: index 0 shows 1, index 4 shows 5.
    m_Bindings.Add(ComboBoxClose, B::kIndex, SettingField(&C::TimeClose), 1).Offset = 1;

    TSettingsPage display(body, "GroupBox3", "显示设置：");
    const QStringList counts = {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("9"),
                                QStringLiteral("16")};
    cbb1 = display.List("cbb1", "主屏窗口数量:", counts);
    // Bound by the number shown, not by its place in the list: the 4 given here is the entry "4",
    // which stands at index 1.
    m_Bindings.Add(cbb1, B::kNumberText, SettingField(&C::MonitorCount), 4);
    cbb6 = display.List("cbb6", "扩展屏窗口数量:", counts);
    m_Bindings.Add(cbb6, B::kNumberText, SettingField(&C::MonitorCount2), 9);
    cbb5 = display.List("cbb5", "预览窗高度比:",
                        {QStringLiteral("1/2"), QStringLiteral("1/3"), QStringLiteral("1/4"), QStringLiteral("1/5")});
    // The entries read "1/2" to "1/5" while the field holds a plain number, so the prefix joins
    // the two: 4 belongs to "1/4".
    m_Bindings.Add(cbb5, B::kNumberText, SettingField(&C::BottomMonitorHeight), 4).Prefix = QStringLiteral("1/");
    cbb7 = display.List("cbb7", "预览窗自动隐藏时间:", QStringList{QStringLiteral("0")} + TSettingsPage::Numbers(10, 60, 5));
    m_Bindings.Add(cbb7, B::kNumberText, SettingField(&C::BottomMonitorTime), 10);
    cbb10 = display.List("cbb10", "报警音状态:");
    m_Bindings.Add(cbb10, B::kIndex, SettingField(&C::AlarmVoiceStatus));
    cbb11 = display.List("cbb11", "系统语言：:", {QString::fromLatin1(kLanguages[0]), QString::fromLatin1(kLanguages[1])});
    // Taken by the save with the copy of its table.
    m_Bindings.Add(cbb11, B::kEntryText, SettingField(&C::SystemLanguage)).TakenOnSave = false;
    // These four are hidden but keep their bindings, so a refresh still fills them. The save also
    // still reads cbb11, whose current entry decides the language.
    for (QComboBox* hidden : {cbb5, cbb7, cbb10, cbb11}) HideWithCaption(hidden);

    TSettingsPage his(body, "GroupBox4", "医院系统连接设置：");
    CheckBoxHis = his.Check("CheckBoxHis", "中央站连接医院信息系统");
    m_Bindings.Add(CheckBoxHis, B::kCheck, SettingField(&C::CheckIDActive));
    EditHisName = his.Edit("EditHisName", "医院系统名称");
    m_Bindings.Add(EditHisName, B::kEdit, SettingField(&C::HisName));
    EditHis = his.Edit("EditHis", "医院信息系统编辑框标签内容修改为");
    HideWithCaption(EditHis);
    m_Bindings.Add(EditHis, B::kEdit, SettingField(&C::CheckName));
    cbbHISInfoMatch = his.List("cbbHISInfoMatch", "医院系统信息匹配方式");
    m_Bindings.Add(cbbHISInfoMatch, B::kIndex, SettingField(&C::HISInfoMatch));
    cbSocialIDUSB = his.Check("cbSocialIDUSB", "识别身份证读卡器");
    m_Bindings.Add(cbSocialIDUSB, B::kCheck, SettingField(&C::SocialIDUSB));
    cbUploadReportAgain = his.Check("cbUploadReportAgain", "报告是否进行多次上传至医院信息系统");
    m_Bindings.Add(cbUploadReportAgain, B::kCheck, SettingField(&C::UploadReportAgain));
    cbReportResultEditor = his.Check("cbReportResultEditor", "上传报告是否编辑检查结果");
    m_Bindings.Add(cbReportResultEditor, B::kCheck, SettingField(&C::ReportResult));

    TSettingsPage scoring(body, "GroupBox5", "分类评分默认设置：");
    // No binding follows for this list; FillLists gives it a single entry and the refresh selects
    // it.
    ComboBoxNST = scoring.List("ComboBoxNST", "NST:");
    ComboBoxCST = scoring.List("ComboBoxCST", "CST:");
    m_Bindings.Add(ComboBoxCST, B::kIndex, SettingField(&C::CSTNo));

    TSettingsPage beds(body, "GroupBox6", "胎儿监护床位栏设置：");
    cbbBedPnlShowInfo = beds.List("cbbBedPnlShowInfo", "床位栏显示信息：");
    m_Bindings.Add(cbbBedPnlShowInfo, B::kIndex, SettingField(&C::BedPnlInfoChoose));
    cbbBedPosType = beds.List("cbbBedPosType", "床位排序方式：");
    m_Bindings.Add(cbbBedPosType, B::kIndex, SettingField(&C::BedPnlPosType));
    spBedStartNum = beds.Spin("spBedStartNum", "固定排序起始子机编号：", 1, 200);
    m_Bindings.Add(spBedStartNum, B::kSpin, SettingField(&C::BedPnlStartNum));
    cbbFixedMF = beds.List("cbbFixedMF", "是否启用扩展屏窗口固定功能:");
    m_Bindings.Add(cbbFixedMF, B::kIndex, SettingField(&C::SecScreenFixedMF));
    cbbShowFhrAlways = beds.Check("cbbShowFhrAlways", "床位栏总显示胎心数值");
    m_Bindings.Add(cbbShowFhrAlways, B::kCheck, SettingField(&C::BedPnlFixedFHR));

    TSettingsPage logo(body, "GroupBox7", "报告Logo设置：");
    EditLogoPath = logo.Edit("EditLogoPath", "");
    m_Bindings.Add(EditLogoPath, B::kEdit, SettingField(&C::ReportLogoPath));
    btnChoosePath = new QPushButton(QStringLiteral("选择图片"));
    btnChoosePath->setObjectName(QStringLiteral("btnChoosePath"));
    logo.Place(btnChoosePath, true);
    connect(btnChoosePath, &QPushButton::clicked, this, &TFrmSysConfig::btnChoosePathClick);
    spLogoSize = logo.Spin("spLogoSize", "尺寸大小:", -15, 15, 5);
    m_Bindings.Add(spLogoSize, B::kSpin, SettingField(&C::LogoSize));
    spLogoVer = logo.Spin("spLogoVer", "垂直移动:", -100, 100, 5);
    m_Bindings.Add(spLogoVer, B::kSpin, SettingField(&C::LogoPosVer));
    spLogoHor = logo.Spin("spLogoHor", "水平移动:", -200, 200, 5);
    m_Bindings.Add(spLogoHor, B::kSpin, SettingField(&C::LogoPosHor));
    logo.Place(new QLabel(QStringLiteral("(水平移动仅作用于部分报告，0为默认值)")), true);

    TSettingsPage patient(body, "GroupBox8", "编辑信息设置");
    cbbSetBirthdayInfo = patient.List("cbbSetBirthdayInfo", "编辑信息显示出年龄或出生日期:");
    m_Bindings.Add(cbbSetBirthdayInfo, B::kIndex, SettingField(&C::SetBirthdayInfo));

    TSettingsPage font(body, "GroupBox9", "窗口字体设置");
    // Typed text is allowed here beside the listed sizes, so cbbMonitorFontChange has to cope with
    // empty and non-numeric input.
    cbbMonitorFont = font.TypedList("cbbMonitorFont", "监控窗口字体大小：", TSettingsPage::Numbers(20, 34));

    TSettingsPage speech(body, "GroupBox10", "语音设置");
    // Only the group is hidden. The voice, rate and volume below are still bound and go through
    // refresh and save like the visible settings.
    speech.Group()->hide();
    cbb12 = speech.List("cbb12", "语音库:");
    for (const TTavrinTokenItem& v : m_Voices->Voices()) cbb12->addItem(v.description);
    // The list holds descriptions and the binding works on the entry's text, so MandarinVoice
    // returns a description too, not an id. It picks from the same voices, so its result is one of
    // the entries, or empty when there are none.
    m_Bindings.Add(cbb12, B::kEntryText, SettingField(&C::TokenID), MandarinVoice(*m_Voices));
    se3 = speech.Spin("se3", "语速:", -10, 10);
    m_Bindings.Add(se3, B::kSpin, SettingField(&C::SpeakRate), 0);
    se4 = speech.Spin("se4", "音量:", 0, 100);
    m_Bindings.Add(se4, B::kSpin, SettingField(&C::SpeakVolume), 99);
    Edit2 = speech.Edit("Edit2", "");
}

// Fills the lists whose entries are looked up by key, with the Chinese text handed over as the
// second argument. Most of them are bound by index, so the order of entries is part of the stored
// setting: index 2 of cbbHISInfoMatch is PatientCardID. Inserting or reordering entries would give
// saved values another meaning.
void TFrmSysConfig::FillLists() {
    const auto fill = [this](QComboBox* list, std::initializer_list<std::pair<const char*, const char*>> keys) {
        // Clearing first lets the method run again without doubling the entries.
        list->clear();
        for (const auto& [key, text] : keys) list->addItem(GetText(QString::fromLatin1(key), QString::fromUtf8(text)));
    };
    fill(cbb10, {{"Off", "关"}, {"On", "开"}});
    fill(ComboBoxNST, {{"NST1", "SOGC 指南2007"}});
    fill(ComboBoxCST, {{"CST1", "2009ACOG/2015中国胎监共识"}, {"CST2", "2015FIGO评分法"}});
    fill(cbbSetBirthdayInfo,
         {{"Age", "年龄"}, {"Birthday", "出生日期"}, {"Age(*)", "年龄(必填)"}, {"Birthday(*)", "出生日期(必填)"}});
    fill(cbbHISInfoMatch, {{"SocialID & Phone", "身份证及电话"},
                           {"OutPaitentID & InPatientID", "门诊号及住院号"},
                           {"PatientCardID", "诊疗卡号"}});
    fill(cbbFixedMF, {{"No", "否"}, {"Yes", "是"}});
    fill(cbbBedPnlShowInfo, {{"SerialNumber", "子机编号"},
                             {"BedNumber", "床位号"},
                             {"Name", "姓名"},
                             {"SerialNumber,BedNumber,Name", "编号,姓名,床号"},
                             {"SingleColumnDisplaysAll", "单列显示全部"}});
    fill(cbbBedPosType, {{"AutomaticSorting", "自动排序"}, {"FixedTheSorting", "固定排序"}});
    ComboBoxClose->clear();
    // These entries must stay consecutive and start at 1 to agree with the offset of 1 in the
    // binding of ComboBoxClose.
    ComboBoxClose->addItems(TSettingsPage::Numbers(1, 5));
}

QString TFrmSysConfig::LanguageFolder() { return ClientFilePath(QStringLiteral("Language")); }

// Puts the stored values back into the bound controls, dropping edits not yet saved. The font box
// is not among them and keeps its text. Without a settings object the controls stay as they are.
void TFrmSysConfig::actStyleRefershExecute() {
    if (!m_ClientConfig) return;
    m_Bindings.Refresh(*m_ClientConfig);
    ComboBoxNST->setCurrentIndex(0);
    Edit2->clear();
}

// Works on the controls alone: no settings object is passed and nothing is saved here, so the user
// still has to press save. The font box, having no binding, is not touched.
void TFrmSysConfig::RzToolButton1Click() { m_Bindings.RestoreControls(); }

// Accepts a decimal number from 1 to 65535 and writes to port only on success. "70000" converts
// but is out of range, "80a" does not convert; both end in the same error box, and the caller must
// stop.
bool TFrmSysConfig::ReadPort(int* port) {
    const QString text = edtPort->text();
    bool ok = false;
    // Blanks around the number are dropped for the conversion only; the error box quotes the text
    // as typed. The fixed base 10 reads "0080" as 80 and refuses "0x50".
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 1 || value > 65535) {
        ShowError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return false;
    }
    *port = value;
    return true;
}

// Reads the whole source table into memory, then writes it out as LanguageData.xml. Both failure
// paths only fill error, so logging and the error box sit in one place below.
bool TFrmSysConfig::CopyLanguage(const QString& name) {
    const QString source = LanguageFolder() + QLatin1Char('/') + name + QStringLiteral(".xml");
    QFile in(source);
    QString error;
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file \"%1\". %2").arg(source, in.errorString());
    } else {
        const QByteArray bytes = in.readAll();
        const QString target = ClientFilePath(QStringLiteral("LanguageData.xml"));
        // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed
        // open or a short write leaves the old table in place.
        QSaveFile out(target);
        if (in.error() != QFile::NoError || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
            !out.commit())
            error = QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.errorString());
    }
    if (error.isEmpty()) return true;
    KV_LOG_ERROR("TFrmSysConfig", "language table not copied: %s", error.toUtf8().constData());
    ShowError(error);
    return false;
}

// The order matters: the returns before Take leave the settings object as it was, so a refused
// port or a failed copy does not store half a page. The language table is copied last among these
// steps, because it already changes a file on disk.
void TFrmSysConfig::actStyleSaveExecute() {
    if (m_SaveBoxOpen || !m_ClientConfig) return;
    TClientConfig& config = *m_ClientConfig;
    if (edtHost->text().trimmed().isEmpty()) {
        ShowInfo(GetText(QStringLiteral("HostEmpty"), QStringLiteral("服务器地址不能为空.")));
        return;
    }
    if (edtPort->text().trimmed().isEmpty()) {
        ShowInfo(GetText(QStringLiteral("PortEmpty"), QStringLiteral("服务器端口不能为空.")));
        return;
    }
    // Every value is checked before any is taken.
    int port = 0;
    if (!ReadPort(&port)) return;
    // The language: only one of the list's entries, and its table copied
    // before the name is kept.
    const bool languageChosen = cbb11->currentIndex() >= 0;
    const QString language = cbb11->currentText();
    // The copy runs only when the language differs from the stored one. Copying on each save would
    // overwrite LanguageData.xml, and with it rows changed there since.
    if (languageChosen && language != config.SystemLanguage && !CopyLanguage(language)) return;

    m_Bindings.Take(config);
    // Port and language are set by hand because their bindings have TakenOnSave switched off, so
    // Take passes over them. Both must be in place before SaveConfig.
    config.port = port;
    if (languageChosen) config.SystemLanguage = language;
    config.SaveConfig();
    // Set only around the message box, whose event loop could deliver another save; that one
    // returns at the top.
    m_SaveBoxOpen = true;
    ShowInfo(GetText(QStringLiteral("SaveSuccess"), QStringLiteral("设置成功,重启后生效")));
    m_SaveBoxOpen = false;
}

void TFrmSysConfig::btnChoosePathClick() {
    const QString file = ChooseOpenFile(
        this, QStringLiteral("请选择文件"),
        QStringLiteral("jpg files (*.jpg)|*.jpg|jpeg files (*.jpeg)|*.jpeg|bmp files (*.bmp)|*.bmp|png files "
                       "(*.png)|*.png"));
    // An empty name means no file was chosen, and the old path stays. The new path is only in the
    // edit box until the save takes it through its binding.
    if (!file.isEmpty()) EditLogoPath->setText(file);
}

// Runs on each change of the text, not when typing is finished: entering "24" into the emptied box
// passes "2" and then "24". Empty or non-numeric text brings a message and leaves the last size in
// place.
void TFrmSysConfig::cbbMonitorFontChange(const QString& text) {
    if (text.isEmpty()) {
        ShowInfo(GetText(QStringLiteral("FontEmpty"), QStringLiteral("字体大小不能为空!")));
        return;
    }
    bool ok = false;
    const int size = text.toInt(&ok, 10);
    if (!ok) {
        ShowInfo(GetText(QStringLiteral("IllegalFontSize"), QStringLiteral("字体大小数值不合法!")));
        return;
    }
    // Changes the settings object in memory only; the file is written by SaveConfig in the save.
    // The refresh does not undo this value.
    if (m_ClientConfig) m_ClientConfig->MonitorFontSize = size;
}

void TFrmSysConfig::LayOut() {
    m_Toolbar->setGeometry(0, 0, width(), 40);
    // The body takes what is left under the bar of 40: at height 600 it gets 560, and below 40 it
    // gets 0 rather than a negative height.
    m_Body->setGeometry(0, 40, width(), std::max(0, height() - 40));
}
