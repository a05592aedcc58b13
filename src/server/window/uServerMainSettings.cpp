// The settings pages of the server window: engineering (forwarding, server
// settings, log level, recovery interval), restart schedule, other settings,
// and the web and message-queue labels of the status page.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "uLog.h"
#include "uServerConfig.h"
#include "uServerMainForm.h"
#include "uWebStatus.h"

namespace {

// Hands the same pointer back in its concrete type, so a widget can be created, named and stored
// in one expression. The name is not just decoration: LoadSettingsPages finds the restart labels
// by it through findChild, so renaming one there or here breaks the lookup. Names go through
// fromLatin1 and should stay plain ASCII.
template <typename W>
W* SetName(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The caption is read as UTF-8, unlike the object name, because the callers pass Chinese text as
// narrow literals. The parent owns the label, so no caller has to delete it.
QLabel* SettingsLabel(QWidget* parent, const char* name, const char* text) {
    return SetName(new QLabel(QString::fromUtf8(text), parent), name);
}

QPushButton* SettingsButton(QWidget* parent, const char* name, const char* text) {
    return SetName(new QPushButton(QString::fromUtf8(text), parent), name);
}

QGroupBox* SettingsGroup(QWidget* parent, const char* name, const char* caption) {
    return SetName(new QGroupBox(QString::fromUtf8(caption), parent), name);
}

QCheckBox* SettingsCheck(QWidget* parent, const char* name, const char* caption) {
    return SetName(new QCheckBox(QString::fromUtf8(caption), parent), name);
}

// A digits-only edit of the restart page.
QLineEdit* RestartEdit(QWidget* parent, const char* name) {
    auto* edit = SetName(new QLineEdit(parent), name);
    // The pattern also accepts an empty text, so the user can clear the field before typing a new
    // number. The validator limits what is typed or pasted, not what setText puts in; the numeric
    // range is kept by ClampRestartEdit, connected in BuildRestartPage. The edit is the
    // validator's parent and deletes it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaximumWidth(80);
    return edit;
}

// Shows seconds so that the picker displays the whole "HH:mm:ss" value that btnSaveClick writes.
QTimeEdit* RestartTimePicker(QWidget* parent, const char* name) {
    auto* picker = SetName(new QTimeEdit(parent), name);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

// One row of a restart group: caption, edit, unit, range hint.
void RestartRow(QGridLayout* grid, int row, QLabel* caption, QWidget* edit, QLabel* unit, QLabel* hint) {
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    // A null unit or hint leaves its cell empty but keeps the column numbers, so the hints still
    // line up in column 3 when a row has no unit.
    if (unit) grid->addWidget(unit, row, 2);
    if (hint) grid->addWidget(hint, row, 3);
    // Column 4 holds no widget. It takes the spare width, which keeps the four used columns packed
    // to the left when the window grows.
    grid->setColumnStretch(4, 1);
}

// "HH:mm:ss", perhaps after a date and a blank.
QTime RestartTimeOf(const std::string& text) {
    QString t = QString::fromStdString(text).trimmed();
    // Without a blank lastIndexOf gives -1, so mid(0) keeps the whole text. With "2024-01-05 8:30"
    // the blank is at 10 and mid(11) leaves "8:30"; the first format fails for want of seconds and
    // the second reads 08:30:00.
    t = t.mid(t.lastIndexOf(QLatin1Char(' ')) + 1);
    QTime time = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!time.isValid()) time = QTime::fromString(t, QStringLiteral("H:mm"));
    // Empty or unreadable text becomes midnight, so the picker always gets a valid time.
    return time.isValid() ? time : QTime(0, 0);
}

}  // namespace

// Creates the widgets only. The stored server settings, log level and recovery interval are filled
// in later by LoadSettingsPages, so this has to run first. The two combo boxes are deliberately
// left unconnected here; LoadSettingsPages connects them once their starting values are set.
void TfrmServerMain::BuildEngineeringPage() {
    auto* page = SetName(new QWidget(m_Pages), "RzTabSheet4");
    m_Pages->addTab(page, QStringLiteral("工程测试"));
    auto* v = new QVBoxLayout(page);
    auto* memory = SettingsButton(page, "Button1", "查看内存池状态");
    connect(memory, &QPushButton::clicked, this, &TfrmServerMain::Button1Click);
    v->addWidget(memory, 0, Qt::AlignLeft);

    QGroupBox* trans = SettingsGroup(page, "GroupBox1", "数据转发");
    auto* th = new QHBoxLayout(trans);
    EditAddress = SetName(new QLineEdit(QStringLiteral("127.0.0.1"), trans), "EditAddress");
    EditPort = SetName(new QLineEdit(QStringLiteral("24688"), trans), "EditPort");
    EditPort->setMaximumWidth(90);
    BtnTransData = SettingsButton(trans, "BtnTransData", "转发数据");
    connect(BtnTransData, &QPushButton::clicked, this, &TfrmServerMain::BtnTransDataClick);
    th->addWidget(EditAddress);
    th->addWidget(EditPort);
    th->addWidget(BtnTransData);
    v->addWidget(trans);

    QGroupBox* server = SettingsGroup(page, "GroupBox2", "服务器设置");
    auto* form = new QFormLayout(server);
    EditServerNo = SetName(new QLineEdit(server), "EditServerNo");
    EditWebIP = SetName(new QLineEdit(server), "EditWebIP");
    EditWebPort = SetName(new QLineEdit(server), "EditWebPort");
    form->addRow(SettingsLabel(server, "Label5", "服务器编号："), EditServerNo);
    form->addRow(SettingsLabel(server, "Label6", "webService地址："), EditWebIP);
    form->addRow(SettingsLabel(server, "Label7", "webService端口："), EditWebPort);
    auto* save = SettingsButton(server, "ButtonSave", "保存");
    connect(save, &QPushButton::clicked, this, &TfrmServerMain::ButtonSaveClick);
    form->addRow(QString(), save);
    v->addWidget(server);

    QGroupBox* log = SettingsGroup(page, "GroupBox3", "日志设置");
    auto* lh = new QHBoxLayout(log);
    cbbLogLevel = SetName(new QComboBox(log), "cbbLogLevel");
    // The position of an item is its log level: LoadSettingsPages selects by level and
    // cbbLogLevelChange passes the index on as the level. Inserting or reordering entries would
    // change what each choice sets.
    cbbLogLevel->addItems({QStringLiteral("0-TRACE"), QStringLiteral("1-DEBUG"), QStringLiteral("2-INFO"),
                           QStringLiteral("3-WARN"), QStringLiteral("4-ERROR"), QStringLiteral("5-FATAL"),
                           QStringLiteral("6-CLOSE")});
    lh->addWidget(SettingsLabel(log, "Label8", "日志等级:"));
    lh->addWidget(cbbLogLevel);
    lh->addStretch(1);
    v->addWidget(log);

    QGroupBox* recovery = SettingsGroup(page, "GroupBox4", "重启恢复间隔");
    auto* rh = new QHBoxLayout(recovery);
    cbbRecovery = SetName(new QComboBox(recovery), "cbbRecovery");
    // The listed intervals are only suggestions; another number may be typed, which is why
    // cbbRecoveryChange parses the text instead of using the index.
    cbbRecovery->setEditable(true);
    cbbRecovery->addItems({QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"),
                           QStringLiteral("30"), QStringLiteral("40")});
    rh->addWidget(SettingsLabel(recovery, "Label9", "重启恢复间隔："));
    rh->addWidget(cbbRecovery);
    rh->addWidget(SettingsLabel(recovery, "Label10", "（分钟）"));
    rh->addStretch(1);
    v->addWidget(recovery);
    v->addStretch(1);
}

void TfrmServerMain::BuildBackupPage() {
    // Kept for the page order; the server has no backup function.
    auto* page = SetName(new QWidget(m_Pages), "BackupTabSheet");
    const int index = m_Pages->addTab(page, QStringLiteral("备份设置"));
    // Hiding the tab, unlike removing it, leaves the page counted in the tab widget, so the pages
    // added after it keep their indexes.
    m_Pages->setTabVisible(index, false);
}

// Builds four checkboxes, each with a group of its own below it. The first two choose how the
// service restarts and exclude each other through their click handlers; the last two concern the
// system restart, can be ticked together and are saved as separate bits. The captions txt1 to
// txt10 are set again in LoadSettingsPages, while txt11 to txt19 keep the texts given here.
void TfrmServerMain::BuildRestartPage() {
    auto* page = SetName(new QWidget(m_Pages), "rztbshtSettingRzTabSheet");
    m_Pages->addTab(page, QStringLiteral("重启设置"));
    auto* v = new QVBoxLayout(page);

    chkCondition = SettingsCheck(page, "chkCondition", "条件重启服务方式");
    rzgrpbxCondition = SettingsGroup(page, "rzgrpbxCondition", "");
    auto* g1 = new QGridLayout(rzgrpbxCondition);
    edtInterval = RestartEdit(rzgrpbxCondition, "edtInterval");
    // Three digits are enough for the upper limit of 365. A larger three-digit entry such as 999
    // still gets in and is then brought down to 365 by ClampRestartEdit.
    edtInterval->setMaxLength(3);
    edtcondition = RestartEdit(rzgrpbxCondition, "edtcondition");
    RestartRow(g1, 0, SettingsLabel(rzgrpbxCondition, "txt1", "重启间隔："), edtInterval,
               SettingsLabel(rzgrpbxCondition, "txt2", "天"),
               SettingsLabel(rzgrpbxCondition, "txt3", "(检测重启条件的时间间隔,取值[1~365])"));
    RestartRow(g1, 1, SettingsLabel(rzgrpbxCondition, "txt4", "重启条件:"), edtcondition,
               SettingsLabel(rzgrpbxCondition, "txt5", "台"),
               SettingsLabel(rzgrpbxCondition, "txt6", "(当在线子机数量少于设置时重启服务端，取值[0~200])"));

    chkCircle = SettingsCheck(page, "chkCircle", "周期重启服务方式");
    rzgrpbxCircle = SettingsGroup(page, "rzgrpbxCircle", "");
    auto* g2 = new QGridLayout(rzgrpbxCircle);
    edtCircle = RestartEdit(rzgrpbxCircle, "edtCircle");
    rzdtmpckr1 = RestartTimePicker(rzgrpbxCircle, "rzdtmpckr1");
    RestartRow(g2, 0, SettingsLabel(rzgrpbxCircle, "txt7", "重启周期:"), edtCircle,
               SettingsLabel(rzgrpbxCircle, "txt8", "天"),
               SettingsLabel(rzgrpbxCircle, "txt9", "(定时重启周期,取值[1~365])"));
    RestartRow(g2, 1, SettingsLabel(rzgrpbxCircle, "txt10", "重启时间:"), rzdtmpckr1, nullptr, nullptr);

    chkConReStartSys = SettingsCheck(page, "chkConReStartSys", "条件重启系统方式");
    auto* con = SettingsGroup(page, "rzgrpbxCon", "");
    auto* g3 = new QGridLayout(con);
    edtIntvalRestartSys = RestartEdit(con, "edtIntvalRestartSys");
    edtReStartSysCon = RestartEdit(con, "edtReStartSysCon");
    RestartRow(g3, 0, SettingsLabel(con, "txt11", "重启间隔："), edtIntvalRestartSys,
               SettingsLabel(con, "txt12", "天"),
               SettingsLabel(con, "txt13", "(检测重启系统条件的时间间隔,取值[1~30])"));
    RestartRow(g3, 1, SettingsLabel(con, "txt14", "重启条件："), edtReStartSysCon,
               SettingsLabel(con, "txt15", "台"),
               SettingsLabel(con, "txt16", "(当在线子机数量少于设置时重启系统，取值[0~200])"));

    chkRestartSysCir = SettingsCheck(page, "chkRestartSysCir", "周期重启系统方式");
    auto* cir = SettingsGroup(page, "rzgrpbxCir", "");
    auto* g4 = new QGridLayout(cir);
    edtRestartSysCir = RestartEdit(cir, "edtRestartSysCir");
    RzDateTimePicker1 = RestartTimePicker(cir, "RzDateTimePicker1");
    RestartRow(g4, 0, SettingsLabel(cir, "txt17", "启动周期："), edtRestartSysCir, nullptr,
               SettingsLabel(cir, "txt18", "(定时重启周期,取值[1~30])"));
    RestartRow(g4, 1, SettingsLabel(cir, "txt19", "启动时间："), RzDateTimePicker1, nullptr, nullptr);

    // The element type is spelled out because the list mixes checkboxes and group boxes, from
    // which no common type can be deduced. A checkbox is held at its own width on the left; a
    // group box gets an empty alignment and fills the width of the page.
    for (QWidget* w :
         std::initializer_list<QWidget*>{chkCondition, rzgrpbxCondition, chkCircle, rzgrpbxCircle,
                                         chkConReStartSys, con, chkRestartSysCir, cir})
        v->addWidget(w, 0, qobject_cast<QCheckBox*>(w) ? Qt::AlignLeft : Qt::Alignment());
    auto* save = SettingsButton(page, "btnSave", "保存");
    connect(save, &QPushButton::clicked, this, &TfrmServerMain::btnSaveClick);
    v->addWidget(save, 0, Qt::AlignLeft);
    v->addStretch(1);

    // The signal is clicked and not toggled because clicked is not emitted by setChecked. Each
    // handler can therefore untick the other box without setting off the other handler.
    connect(chkCondition, &QCheckBox::clicked, this, &TfrmServerMain::chkConditionClick);
    connect(chkCircle, &QCheckBox::clicked, this, &TfrmServerMain::chkCircleClick);
    // These limits repeat the ranges shown in the hint texts, so a change to one needs the same
    // change in the other, including the hints in LoadSettingsPages.
    const struct {
        QLineEdit* edit;
        int low, high;
    } ranges[] = {{edtInterval, 1, 365},        {edtcondition, 0, 200},     {edtCircle, 1, 365},
                  {edtIntvalRestartSys, 1, 30}, {edtReStartSysCon, 0, 200}, {edtRestartSysCir, 1, 30}};
    for (const auto& r : ranges) {
        // The lambda outlives this method, while r refers to an array that ends with it. The
        // pointer and limits are copied into locals so that they can be captured by value.
        QLineEdit* edit = r.edit;
        const int low = r.low, high = r.high;
        // textChanged also fires for setText, unlike textEdited, so values loaded by
        // ShowRestartSettings are brought into range as well as typed ones.
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit, low, high] { ClampRestartEdit(edit, low, high); });
    }
}

// The boxes have no change handlers: a tick reaches the configuration only through the save button
// and btnSaveHISSetClick. Unticking the first box does not grey out the other three, which are
// saved as they stand.
void TfrmServerMain::BuildOtherSettingsPage() {
    auto* page = SetName(new QWidget(m_Pages), "RzTabOtherSet");
    m_Pages->addTab(page, QStringLiteral("其他设置"));
    auto* v = new QVBoxLayout(page);
    QGroupBox* group = SettingsGroup(page, "GroupBox5", "医院信息系统及Nuvia连接设置");
    auto* gv = new QVBoxLayout(group);
    cbQNVHISAutoRequestData = SettingsCheck(group, "cbQNVHISAutoRequestData",
                                            "启用自动获取Nuvia及信息队列功能（若此功能关闭，以下设置无效）");
    cbQNVAutoRequestData = SettingsCheck(group, "cbQNVAutoRequestData", "接收Nuvia信息数据");
    cbQNVHISReportPost = SettingsCheck(group, "cbQNVHISReportPost", "Nuvia接收报告后自动上传到医院信息系统");
    cbHISListAutoRequestData =
        SettingsCheck(group, "cbHISListAutoRequestData", "启用自动查询医院信息队列功能");
    for (QCheckBox* box :
         {cbQNVHISAutoRequestData, cbQNVAutoRequestData, cbQNVHISReportPost, cbHISListAutoRequestData})
        gv->addWidget(box, 0, Qt::AlignLeft);
    auto* save = SettingsButton(group, "btnSaveHISSet", "保存");
    connect(save, &QPushButton::clicked, this, &TfrmServerMain::btnSaveHISSetClick);
    gv->addWidget(save, 0, Qt::AlignLeft);
    v->addWidget(group);
    v->addStretch(1);
}

// The settings as the window shows them at creation.
void TfrmServerMain::LoadSettingsPages() {
    // Pairs a label's object name with its text key and the Chinese text passed along with it.
    // Keys may repeat: txt2 and txt8 both use the one for days.
    static const struct {
        const char* label;
        const char* key;
        const char* text;
    } kRestartCaptions[] = {
        {"txt1", "ReBootIntv", "重启间隔"},
        {"txt2", "ReBootDay", "天"},
        {"txt3", "ReBootCheck", "(监测重启条件的时间间隔，取值[1~365])"},
        {"txt4", "ReBootCon", "重启条件"},
        {"txt5", "ReBootBed", "台"},
        {"txt6", "ReBootServer", "(当在线子机数量少于设置时重启服务端，取值[0~200])"},
        {"txt7", "ReBootCycle", "重启周期"},
        {"txt8", "ReBootDay", "天"},
        {"txt9", "ReBootSetCycle", "(定时重启周期，取值[1~365])"},
        {"txt10", "ReBootTime", "重启时间"},
    };
    for (const auto& c : kRestartCaptions)
        if (auto* label = findChild<QLabel*>(QString::fromLatin1(c.label)))
            label->setText(GetText(QString::fromLatin1(c.key), QString::fromUtf8(c.text)));

    // From here on the edits and boxes are used without a null check, so the engineering and other
    // settings pages must have been built before this runs.
    TServerConfig& config = m_Engine.Config();
    EditWebIP->setText(QString::fromStdString(config.WebIP.Get()));
    EditWebPort->setText(QString::fromStdString(config.WebPort.Get()));
    EditServerNo->setText(QString::fromStdString(config.ServerNo.Get()));
    cbQNVHISAutoRequestData->setChecked(config.QNVHISAutoRequestData.load());
    cbQNVAutoRequestData->setChecked(config.QNVAutoRequestData.load());
    cbQNVHISReportPost->setChecked(config.QNVHISReportPost.load());
    cbHISListAutoRequestData->setChecked(config.HISListAutoRequestData.load());

    const int level = config.GetLogLevel();
    TLog::GetInstance()->SetLevel(level);
    // The list has seven entries, so levels 0 to 6 select their item and anything else, such as 7,
    // selects nothing. The logger has already been given the level as it was stored.
    cbbLogLevel->setCurrentIndex(level >= 0 && level < cbbLogLevel->count() ? level : -1);
    // Connected only after the index is set; otherwise showing the stored level would call
    // cbbLogLevelChange and write it straight back to the configuration. The recovery box below
    // follows the same order for the same reason.
    connect(cbbLogLevel, &QComboBox::currentIndexChanged, this, &TfrmServerMain::cbbLogLevelChange);
    cbbRecovery->setCurrentText(QString::number(config.GetRecoveryInterval()));
    connect(cbbRecovery, &QComboBox::currentTextChanged, this, &TfrmServerMain::cbbRecoveryChange);
    // Has the engine load the restart schedule at creation. The restart page's fields are not
    // filled here but in ShowRestartSettings, which loads it again.
    m_Engine.LoadRestartSettings();
}

// The configuration object takes the new values before SaveConfig runs. If saving throws, the user
// sees the error, but the values remain changed in memory. Success is not reported.
void TfrmServerMain::ButtonSaveClick() {
    TServerConfig& config = m_Engine.Config();
    config.WebIP = EditWebIP->text().toStdString();
    config.WebPort = EditWebPort->text().toStdString();
    config.ServerNo = EditServerNo->text().toStdString();
    try {
        config.SaveConfig();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

// Copies all four ticks and then saves, in the same order as ButtonSaveClick: a failed save shows
// the error and leaves the new switches in the configuration object.
void TfrmServerMain::btnSaveHISSetClick() {
    TServerConfig& config = m_Engine.Config();
    config.QNVHISAutoRequestData = cbQNVHISAutoRequestData->isChecked();
    config.QNVAutoRequestData = cbQNVAutoRequestData->isChecked();
    config.QNVHISReportPost = cbQNVHISReportPost->isChecked();
    config.HISListAutoRequestData = cbHISListAutoRequestData->isChecked();
    try {
        config.SaveConfig();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TfrmServerMain::cbbLogLevelChange(int index) {
    // The combo box reports -1 when no item is selected, which is not a level and must not reach
    // the configuration or the logger.
    if (index < 0) return;
    // The choice applies at once, without a save button. Configuration and logger are set together
    // so that the two do not drift apart.
    m_Engine.Config().SetLogLevel(index);
    TLog::GetInstance()->SetLevel(index);
}

void TfrmServerMain::cbbRecoveryChange() {
    bool ok = false;
    const int minutes = cbbRecovery->currentText().trimmed().toInt(&ok);
    // Runs on each change of the text, so it also sees half-typed entries. Text that is no whole
    // number, including an emptied field, counts as 10 minutes.
    m_Engine.Config().SetRecoveryInterval(ok ? minutes : 10);
}

// Runs on each text change of a restart edit and rewrites the text when it is out of range or not
// in plain form. With limits 1 to 365, "0" becomes "1", "400" becomes "365" and "007" becomes "7".
void TfrmServerMain::ClampRestartEdit(QLineEdit* edit, int low, int high) {
    const QString text = edit->text();
    // An empty field is left alone so that the user can delete the old number first. It can
    // therefore also be saved empty by btnSaveClick.
    if (text.isEmpty()) return;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Digits only reach here: a number too long to read is above any range.
    const qlonglong clamped = !ok ? high : std::clamp<qlonglong>(value, low, high);
    const QString corrected = QString::number(clamped);
    // setText fires textChanged and enters this method again. The second pass finds the corrected
    // text equal to its own result and stops, so the comparison is what ends the recursion.
    if (corrected != text) edit->setText(corrected);
}

// Ticking this box unticks chkCircle and disables its group, so a click leaves at most one service
// restart mode chosen. Unticking it, with the other box also clear, enables both groups again so
// that either can be filled in.
void TfrmServerMain::chkConditionClick() {
    if (chkCondition->isChecked()) {
        rzgrpbxCircle->setEnabled(false);
        rzgrpbxCondition->setEnabled(true);
        chkCircle->setChecked(false);
    } else if (!chkCircle->isChecked()) {
        rzgrpbxCondition->setEnabled(true);
        rzgrpbxCircle->setEnabled(true);
    }
}

// Mirror image of chkConditionClick; a change to the exclusion rule has to be made in both.
void TfrmServerMain::chkCircleClick() {
    if (chkCircle->isChecked()) {
        rzgrpbxCondition->setEnabled(false);
        rzgrpbxCircle->setEnabled(true);
        chkCondition->setChecked(false);
    } else if (!chkCondition->isChecked()) {
        rzgrpbxCondition->setEnabled(true);
        rzgrpbxCircle->setEnabled(true);
    }
}

void TfrmServerMain::ShowRestartSettings() {
    // Loads the schedule afresh before showing it, so unsaved edits on the page are replaced.
    m_Engine.LoadRestartSettings();
    const TRestartSettings s = m_Engine.RestartSettings();
    // Each setText passes through ClampRestartEdit, so a stored number outside its range appears
    // corrected. The stored value itself changes only when the user saves.
    edtInterval->setText(QString::fromStdString(s.Interval));
    edtcondition->setText(QString::fromStdString(s.condition));
    edtCircle->setText(QString::fromStdString(s.Circle));
    edtIntvalRestartSys->setText(QString::fromStdString(s.IntervalSys));
    edtReStartSysCon->setText(QString::fromStdString(s.conditionSys));
    edtRestartSysCir->setText(QString::fromStdString(s.CircleSys));
    rzdtmpckr1->setTime(RestartTimeOf(s.restartTime));
    RzDateTimePicker1->setTime(RestartTimeOf(s.restartSysTime));
    // Text that is no number reads as 0. Only 1 and 2 tick a box, so 0 and any other value leave
    // both clear.
    const int mode = QString::fromStdString(s.restartMode).trimmed().toInt();
    chkCondition->setChecked(mode == 1);
    chkCircle->setChecked(mode == 2);
    const int sysMode = QString::fromStdString(s.restartSysMode).trimmed().toInt();
    // The mode is stored as decimal text but tested as bits: "16" ticks the conditional box, "1"
    // the periodic one and "17" both. A stored "10" means ten, has neither bit set and ticks
    // nothing.
    chkConReStartSys->setChecked((sysMode & 0x10) != 0);
    chkRestartSysCir->setChecked((sysMode & 0x01) != 0);
}

void TfrmServerMain::btnSaveClick() {
    // Starts from the engine's current settings rather than an empty record, so any field this
    // page does not edit keeps its value.
    TRestartSettings s = m_Engine.RestartSettings();
    s.Interval = edtInterval->text().toStdString();
    s.condition = edtcondition->text().toStdString();
    s.Circle = edtCircle->text().toStdString();
    s.restartTime = rzdtmpckr1->time().toString(QStringLiteral("HH:mm:ss")).toStdString();
    s.IntervalSys = edtIntvalRestartSys->text().toStdString();
    s.conditionSys = edtReStartSysCon->text().toStdString();
    s.CircleSys = edtRestartSysCir->text().toStdString();
    s.restartSysTime = RzDateTimePicker1->time().toString(QStringLiteral("HH:mm:ss")).toStdString();
    // One value holds the service mode, so the conditional box wins if both were ticked; "0"
    // stands for neither.
    s.restartMode = chkCondition->isChecked() ? "1" : chkCircle->isChecked() ? "2" : "0";
    const int sysMode =
        (chkConReStartSys->isChecked() ? 0x10 : 0) | (chkRestartSysCir->isChecked() ? 0x01 : 0);
    // Written in decimal to match the reading in ShowRestartSettings: both boxes give 0x10 | 0x01,
    // stored as "17".
    s.restartSysMode = std::to_string(sysMode);
    // Told as it is: a row that could not be written is no success.
    if (m_Engine.SaveRestartSettings(s))
        ShowInfo(GetText(QStringLiteral("SaveOk"), QStringLiteral("保存成功")));
    else
        ShowError(GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败")));
}

void TfrmServerMain::OnWebStatusChanged(const TWebStatus& status) {
    // The connection labels are read from the engine's own status object, while the document count
    // below comes from the status passed in.
    RefreshWebLabels();
    const QString count = GetText(QStringLiteral("RemoteDocCount"), QStringLiteral("接收远程档案数量: ")) +
                          QString::number(status.GetRemoteDocCount());
    if (remoteDocCount->text() != count) remoteDocCount->setText(count);
}

void TfrmServerMain::RefreshWebLabels() {
    TWebStatus* status = m_Engine.WebStatus();
    // Without a status object the labels keep their last text instead of showing a state that is
    // not known.
    if (!status) return;
    const QString connected = GetText(QStringLiteral("Connected"), QStringLiteral("已连接"));
    const QString unconnected = GetText(QStringLiteral("UnConnected"), QStringLiteral("未连接"));
    QString mq;
    switch (status->GetMQState()) {
        case 1:
            mq = connected;
            break;
        case 0:
            mq = unconnected;
            break;
        case -1:
            mq = GetText(QStringLiteral("UserNameOrPasswordError"), QStringLiteral("用户名或密码错误"));
            break;
        case -2:
            mq = GetText(QStringLiteral("AddressError"), QStringLiteral("连接地址错误"));
            break;
        default:
            break;  // another value leaves the label as it is
    }
    // An empty text marks a state the switch does not know, so the label is not touched in that
    // case.
    if (!mq.isEmpty())
        MQState->setText(GetText(QStringLiteral("MQState"), QStringLiteral("MQ连接状态: ")) + mq);
    // Only 1 counts as connected here; any other value shows as not connected, whereas the
    // message-queue label tells its error states apart.
    webState->setText(GetText(QStringLiteral("WebState"), QStringLiteral("Web连接状态: ")) +
                      (status->GetWebState() == 1 ? connected : unconnected));
}
