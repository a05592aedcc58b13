/*
 * Builds the window for a record's patient data, events, alarms, blood pressures and monitoring
 * settings, and prepares it for use. The constructor sets the order: datasets first, then the
 * widgets, then the connections and texts, and FormCreate last, because it reads and fills widgets
 * made before. Grids show their data through table models that MakeGrid creates along with them.
 * Tables are fetched through a callback given by the window's user, and ShowModal holds the window
 * back until its data is loaded.
 */
#include "uDocumentInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "uAlarmPlayer.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfoFields.h"
#include "uLoadingPicture.h"
#include "uLog.h"
#include "uSysUser.h"

namespace {

// A maxLength of 0 leaves Qt's own limit in place; a positive one also cuts texts that code sets,
// not just typed ones.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength = 0) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0) edit->setMaxLength(maxLength);
    return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    return spin;
}

// Tabs appear in the order of the calls. The page comes without a layout, so the caller has to
// install one.
QWidget* MakePage(QTabWidget* pages, const char* name, const QString& caption) {
    auto* page = new QWidget(pages);
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, caption);
    return page;
}

using TColumns = std::vector<TDataSetTableModel::TColumn>;

// Returns the grid and hands its model back through the reference parameter. The model is a child
// of the grid and is deleted with it, so the stored model pointer must not be used after the grid
// is gone.
QTableView* MakeGrid(QWidget* parent, const char* name, TDataSetTableModel*& model, TColumns columns = {}) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells cannot be edited in place; a click selects the whole row.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new TDataSetTableModel(std::move(columns), grid);
    grid->setModel(model);
    model->BindView(grid);
    model->ApplyColumns(grid);
    // The columns are applied again after each reset, because the view rebuilds its headers then.
    // This connection is made after setModel, so it runs after the view's own reset handling. The
    // lambda copies the model pointer and does not hold on to the caller's reference.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid, model] { model->ApplyColumns(grid); });
    return grid;
}

QDateTimeEdit* MakePicker(QWidget* parent, const char* name, const char* format) {
    auto* picker = new QDateTimeEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QString::fromLatin1(format));
    return picker;
}

}  // namespace

// The order of the calls below matters: the Connect functions and FormCreate work on widgets that
// exist only after BuildComponents, and the datasets must exist before FormCreate asks whether
// m_CdsDicEvent is active.
TFrmDocumentInfo::TFrmDocumentInfo(QWidget* owner) : TClientBaseForm(owner, Qt::Window) {
    setObjectName(QStringLiteral("FrmDocInfo"));
    setWindowTitle(QStringLiteral("档案资料"));
    // The loop runs over the addresses of the members, so each one is filled in place. A dataset
    // added to the class has to be added to this list, or it stays null.
    for (auto* set : {&m_CdsDicEvent, &m_CdsUser, &m_CdsDoctor, &m_CdsSearchPatient, &m_CdsWarn, &m_CdsHis,
                      &m_CdsDocTemp, &m_CdsPatTemp})
        *set = std::make_unique<TClientDataSet>();
    m_CdsDicEvent->SetName(QStringLiteral("m_CdsDicEvent"));
    m_CdsUser->SetName(QStringLiteral("m_CdsUser"));
    m_CdsDoctor->SetName(QStringLiteral("m_CdsDoctor"));
    m_CdsSearchPatient->SetName(QStringLiteral("m_CdsSearchPatient"));
    m_CdsWarn->SetName(QStringLiteral("CdsWarn"));
    BuildComponents();
    ConnectInputHelpers();
    ConnectPatientButtons();
    ConnectRecordPages();
    BuildHisControls();
    ClientBaseFormCreate();
    RegisterTexts();
    m_Saving = false;
    m_PreName.clear();
    // The age box holds 0 to 99, so -1 can never equal an age entered there.
    m_PreAge = -1;
    m_CanAlterPatient = true;
    FormCreate();
}

// Members are destroyed right after this body, but the child widgets only later, in the QWidget
// destructor. A field losing focus in between could still call its exit handler, so the flag has
// to be set here.
TFrmDocumentInfo::~TFrmDocumentInfo() {
    m_ExitHandling = true;  // the fields' exits as the window goes find its datasets gone
}

// Creates the title row and the outer pages, then the three inner pages of TabSheet1, and only
// then calls the two functions that fill them. The pages must exist by that time, because they
// serve as parents and carry the layouts.
void TFrmDocumentInfo::BuildComponents() {
    resize(760, 560);
    auto* top = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    LabelInfo = MakeLabel(this, "LabelInfo", QString());
    LabelStopMonitor = MakeLabel(this, "LabelStopMonitor", QStringLiteral("剩余时间:"));
    SpeedButton1 = MakeButton(this, "SpeedButton1", QStringLiteral("关闭"));
    ImageLoad = new TLoadingPicture(this);
    ImageLoad->setObjectName(QStringLiteral("ImageLoad"));
    ImageLoad->hide();  // shown while a HIS query runs
    // The stretch of 1 gives LabelInfo the spare width and keeps the other title widgets at the
    // right edge.
    titleRow->addWidget(LabelInfo, 1);
    titleRow->addWidget(LabelStopMonitor);
    titleRow->addWidget(ImageLoad);
    titleRow->addWidget(SpeedButton1);
    top->addLayout(titleRow);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrmDocumentInfo::SpeedButton1Click);

    PageControlMain = new QTabWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    top->addWidget(PageControlMain, 1);
    // The tab index follows the order of these calls and not the numbers in the names: TabSheet88
    // has index 3 and TabSheet6 index 5. Use indexOf, as below, and not a fixed number.
    TabSheet1 = MakePage(PageControlMain, "TabSheet1", QStringLiteral("档案资料"));
    TabSheet2 = MakePage(PageControlMain, "TabSheet2", QStringLiteral("事件操作"));
    TabSheet3 = MakePage(PageControlMain, "TabSheet3", QStringLiteral("报警记录"));
    TabSheet88 = MakePage(PageControlMain, "TabSheet88", QStringLiteral("血压列表"));
    TabSheet66 = MakePage(PageControlMain, "TabSheet66", QStringLiteral("监护设置"));
    TabSheet6 = MakePage(PageControlMain, "TabSheet6", QStringLiteral("医生设置"));
    TabSheet7 = MakePage(PageControlMain, "TabSheet7", QStringLiteral("处方设置"));
    TabSheet8 = MakePage(PageControlMain, "TabSheet8", QStringLiteral("能量设置"));
    // The doctor page is reached by its own button, never by a tab.
    PageControlMain->setTabVisible(PageControlMain->indexOf(TabSheet6), false);

    auto* sheet1 = new QVBoxLayout(TabSheet1);
    sheet1->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(TabSheet1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // With the tab bar hidden the user cannot switch these pages directly; code has to select
    // editing, patient search or the HIS list.
    PageControl1->tabBar()->hide();
    sheet1->addWidget(PageControl1);
    TabSheet4 = MakePage(PageControl1, "TabSheet4", QStringLiteral("编辑档案"));
    TabSheet5 = MakePage(PageControl1, "TabSheet5", QStringLiteral("调入档案"));
    TabSheet9 = MakePage(PageControl1, "TabSheet9", QStringLiteral("HIS信息名单"));
    BuildDocumentPage();
    BuildOtherPages();
}

// Stacks the HIS row, the field grid and the button row on TabSheet4, then fills the two sibling
// pages, TabSheet5 through BuildSearchPage and TabSheet9 with the HIS grid.
void TFrmDocumentInfo::BuildDocumentPage() {
    auto* page = new QVBoxLayout(TabSheet4);
    Panel15 = new QWidget(TabSheet4);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    auto* his = new QHBoxLayout(Panel15);
    CheckBoxHis = new QCheckBox(Panel15);
    CheckBoxHis->setObjectName(QStringLiteral("CheckBoxHis"));
    LabelHis = MakeLabel(Panel15, "LabelHis", QStringLiteral("从HIS获取孕妇信息"));
    CheckBoxAdd = new QCheckBox(Panel15);
    CheckBoxAdd->setObjectName(QStringLiteral("CheckBoxAdd"));
    LabelAdd = MakeLabel(Panel15, "LabelAdd", QStringLiteral("手动录入"));
    cbBoxHIS = new QComboBox(Panel15);
    cbBoxHIS->setObjectName(QStringLiteral("cbBoxHIS"));
    ButtonHis = MakeButton(Panel15, "ButtonHis", QStringLiteral("获取"));
    btnLocalInfoHIS = MakeButton(Panel15, "btnLocalInfoHIS", QStringLiteral("本地名单"));
    Splitter1 = new QSplitter(Panel15);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // The list type is spelled out because the pointers have different widget types, and the
    // compiler cannot deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBoxHis, LabelHis, CheckBoxAdd, LabelAdd, Splitter1,
                                                       cbBoxHIS, ButtonHis, btnLocalInfoHIS})
        his->addWidget(w);
    page->addWidget(Panel15);

    Panel10 = new QWidget(TabSheet4);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    auto* grid = new QGridLayout(Panel10);
    int row = 0;
    // Each row holds two caption and field pairs. Column 0 uses grid cells 0 and 1, column 1 uses
    // cells 2 and 3 and then moves to the next row. Calls must therefore alternate 0 and 1; two
    // calls in a row with 0 would put both fields in the same cells.
    auto add = [&](const QString& caption, QWidget* field, int column = 0) {
        grid->addWidget(new QLabel(caption, Panel10), row, column * 2);
        grid->addWidget(field, row, column * 2 + 1);
        if (column == 1) ++row;
    };
    edName = MakeEdit(Panel10, "edName", 50);
    add(QStringLiteral("姓名"), edName, 0);
    // Holds both forms of the age entry, a number in pnlAge and year, month and day in
    // pnlBirthdate. FormCreate shows one of them according to the configuration.
    pnlBirthday = new QWidget(Panel10);
    pnlBirthday->setObjectName(QStringLiteral("pnlBirthday"));
    auto* birthday = new QHBoxLayout(pnlBirthday);
    birthday->setContentsMargins(0, 0, 0, 0);
    pnlAge = new QWidget(pnlBirthday);
    pnlAge->setObjectName(QStringLiteral("pnlAge"));
    auto* age = new QHBoxLayout(pnlAge);
    age->setContentsMargins(0, 0, 0, 0);
    // Despite its name this box holds an age in years.
    edBirthday = MakeSpin(pnlAge, "edBirthday", 0, 99);
    // At the minimum, 0, the box shows a blank, so an age that was not given does not read as 0.
    edBirthday->setSpecialValueText(QStringLiteral(" "));
    age->addWidget(edBirthday);
    pnlBirthdate = new QWidget(pnlBirthday);
    pnlBirthdate->setObjectName(QStringLiteral("pnlBirthdate"));
    auto* date = new QHBoxLayout(pnlBirthdate);
    date->setContentsMargins(0, 0, 0, 0);
    edBirthY = MakeEdit(pnlBirthdate, "edBirthY", 20);
    edBirthM = MakeEdit(pnlBirthdate, "edBirthM", 20);
    edBirthD = MakeEdit(pnlBirthdate, "edBirthD", 20);
    for (QLineEdit* e : {edBirthY, edBirthM, edBirthD}) date->addWidget(e);
    lbMark1 = MakeLabel(pnlBirthday, "lbMark1", QStringLiteral("*"));
    birthday->addWidget(pnlAge);
    birthday->addWidget(pnlBirthdate);
    birthday->addWidget(lbMark1);
    add(QStringLiteral("年龄"), pnlBirthday, 1);

    auto* gestation = new QWidget(Panel10);
    auto* gestationRow = new QHBoxLayout(gestation);
    gestationRow->setContentsMargins(0, 0, 0, 0);
    // Whole weeks of pregnancy; 0 is shown as a blank here too. The extra days are chosen in
    // ComboBox3.
    SpinEdit1 = MakeSpin(gestation, "SpinEdit1", 0, 50);
    SpinEdit1->setSpecialValueText(QStringLiteral(" "));
    ComboBox3 = new QComboBox(gestation);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    // The index of an entry equals its number of days: index 3 is "+3". Keep the order if the
    // captions change.
    ComboBox3->addItems({QStringLiteral("0"), QStringLiteral("+1"), QStringLiteral("+2"), QStringLiteral("+3"),
                         QStringLiteral("+4"), QStringLiteral("+5"), QStringLiteral("+6")});
    gestationRow->addWidget(SpinEdit1);
    gestationRow->addWidget(ComboBox3);
    add(QStringLiteral("孕周"), gestation, 0);
    auto* gp = new QWidget(Panel10);
    auto* gpRow = new QHBoxLayout(gp);
    gpRow->setContentsMargins(0, 0, 0, 0);
    // Two characters typed; a stored gp is shown whole.
    EditG = MakeEdit(gp, "EditG");
    EditP = MakeEdit(gp, "EditP");
    // A validator limits typing only, while setMaxLength would also cut what setText puts in. So a
    // third typed character is refused, but a longer stored value still appears in full.
    for (QLineEdit* half : {EditG, EditP})
        half->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,2}")), half));
    gpRow->addWidget(EditG);
    gpRow->addWidget(new QLabel(QStringLiteral("/"), gp));
    gpRow->addWidget(EditP);
    add(QStringLiteral("孕/产"), gp, 1);
    DBEdit1 = MakeEdit(Panel10, "DBEdit1");
    DBEdit1->setReadOnly(true);
    add(QStringLiteral("档案号"), DBEdit1, 0);
    DBEdit2 = MakeEdit(Panel10, "DBEdit2");
    DBEdit2->setReadOnly(true);
    add(QStringLiteral("次数"), DBEdit2, 1);
    EditBedName = MakeEdit(Panel10, "EditBedName");
    EditBedName->setReadOnly(true);
    add(QStringLiteral("监护床号"), EditBedName, 0);
    DBEdit5 = MakeEdit(Panel10, "DBEdit5", 20);
    add(QStringLiteral("病床号"), DBEdit5, 1);
    edInpatient = MakeEdit(Panel10, "edInpatient", 20);
    add(QStringLiteral("住院号"), edInpatient, 0);
    edOutpatient = MakeEdit(Panel10, "edOutpatient", 20);
    add(QStringLiteral("门诊号"), edOutpatient, 1);
    Label1 = MakeLabel(Panel10, "Label1", QStringLiteral("手机号"));
    DBEdit3 = MakeEdit(Panel10, "DBEdit3", 20);
    // Label1 is a member with an object name, so this pair is placed by hand and not through add.
    // It fills the left half of the row; the next add with column 1 fills the right half and moves
    // on.
    grid->addWidget(Label1, row, 0);
    grid->addWidget(DBEdit3, row, 1);
    ComboBox5 = new QComboBox(Panel10);
    ComboBox5->setObjectName(QStringLiteral("ComboBox5"));
    add(QStringLiteral("操作员"), ComboBox5, 1);
    edComment = MakeEdit(Panel10, "edComment", 100);
    add(QStringLiteral("备注"), edComment, 0);
    // The HIS key, on the HIS panel.
    EditCheckID = MakeEdit(Panel15, "EditCheckID");
    // EditCheckID is created after the HIS row was filled, so it is inserted at the position of
    // ButtonHis and ends up just before it.
    his->insertWidget(his->indexOf(ButtonHis), EditCheckID);
    // The comment field was added with column 0, so row still points at its line, row 6. The
    // stretch goes to the empty row 7 below, which takes the spare height and keeps the fields
    // together at the top.
    grid->setRowStretch(row + 1, 1);
    page->addWidget(Panel10, 1);

    Panel11 = new QWidget(TabSheet4);
    Panel11->setObjectName(QStringLiteral("Panel11"));
    auto* buttons = new QHBoxLayout(Panel11);
    btnNew = MakeButton(Panel11, "btnNew", QStringLiteral("新建"));
    btnModify = MakeButton(Panel11, "btnModify", QStringLiteral("修改"));
    btnOk = MakeButton(Panel11, "btnOk", QStringLiteral("保存"));
    btnGet = MakeButton(Panel11, "btnGet", QStringLiteral("调入"));
    btnInputLinfo = MakeButton(Panel11, "btnInputLinfo", QStringLiteral("名单录入"));
    for (QPushButton* b : {btnNew, btnModify, btnOk, btnGet, btnInputLinfo}) buttons->addWidget(b);
    page->addWidget(Panel11);

    BuildSearchPage();
    auto* hisList = new QVBoxLayout(TabSheet9);
    // No columns are given here, unlike for the patient search grid.
    GrdHisList = MakeGrid(TabSheet9, "GrdHisList", DsHis);
    hisList->addWidget(GrdHisList);
}

// TabSheet5: the radio buttons and boxes of the patient search, its grid,
// and the buttons that search, clear, take a patient in and go back.
void TFrmDocumentInfo::BuildSearchPage() {
    auto* search = new QVBoxLayout(TabSheet5);
    pnlSearch = new QWidget(TabSheet5);
    pnlSearch->setObjectName(QStringLiteral("pnlSearch"));
    auto* boxes = new QGridLayout(pnlSearch);
    // The buttons share the parent pnlSearch, and Qt keeps radio buttons of one parent exclusive
    // by itself, so no button group is needed. Moving one to another parent would break that.
    auto radio = [this](const char* name, const QString& caption) {
        auto* button = new QRadioButton(caption, pnlSearch);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    rdDate = radio("rdDate", QStringLiteral("检查日期"));
    dtBegin = new QDateTimeEdit(pnlSearch);
    dtBegin->setObjectName(QStringLiteral("dtBegin"));
    dtBegin->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtEnd = new QDateTimeEdit(pnlSearch);
    dtEnd->setObjectName(QStringLiteral("dtEnd"));
    dtEnd->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    rdName = radio("rdName", QStringLiteral("姓名"));
    rdName->setChecked(true);
    edSearchName = MakeEdit(pnlSearch, "edSearchName");
    rdOutPID = radio("rdOutPID", QStringLiteral("门诊号"));
    edSearchOutPID = MakeEdit(pnlSearch, "edSearchOutPID");
    rdInPID = radio("rdInPID", QStringLiteral("住院号"));
    edSearchInPID = MakeEdit(pnlSearch, "edSearchInPID");
    rdPhone = radio("rdPhone", QStringLiteral("手机号"));
    edSearchPhone = MakeEdit(pnlSearch, "edSearchPhone");
    boxes->addWidget(rdDate, 0, 0);
    boxes->addWidget(dtBegin, 0, 1);
    boxes->addWidget(dtEnd, 0, 2);
    boxes->addWidget(rdName, 1, 0);
    boxes->addWidget(edSearchName, 1, 1);
    boxes->addWidget(rdPhone, 1, 2);
    boxes->addWidget(edSearchPhone, 1, 3);
    boxes->addWidget(rdOutPID, 2, 0);
    boxes->addWidget(edSearchOutPID, 2, 1);
    boxes->addWidget(rdInPID, 2, 2);
    boxes->addWidget(edSearchInPID, 2, 3);
    btnSearch = MakeButton(pnlSearch, "btnSearch", QStringLiteral("查询"));
    Button1 = MakeButton(pnlSearch, "Button1", QStringLiteral("清除"));
    boxes->addWidget(btnSearch, 0, 4);
    boxes->addWidget(Button1, 1, 4);
    search->addWidget(pnlSearch);

    // The caption of the birthday field is 年龄, age, in line with the edit page, where edBirthday
    // takes an age.
    GrdSearch = MakeGrid(TabSheet5, "GrdSearch", dsSearch,
                         {{QStringLiteral("p_id"), QStringLiteral("孕妇号"), true, 96},
                          {QStringLiteral("name"), QStringLiteral("姓名"), true, 65},
                          {QStringLiteral("max_times"), QStringLiteral("次数"), true, 60},
                          {QStringLiteral("last_time"), QStringLiteral("上次检查时间"), true, 155},
                          {QStringLiteral("birthday"), QStringLiteral("年龄"), true, 80},
                          {QStringLiteral("outpatient_id"), QStringLiteral("门诊号"), true, 65},
                          {QStringLiteral("inpatient_id"), QStringLiteral("住院号"), true, 94},
                          {QStringLiteral("create_time"), QStringLiteral("建档时间"), false},
                          {QStringLiteral("social_id"), QStringLiteral("身份证"), true, 192}});
    // Narrows the table view's default, which allows several rows, so that at most one patient is
    // selected when a record is taken in.
    GrdSearch->setSelectionMode(QAbstractItemView::SingleSelection);
    search->addWidget(GrdSearch, 1);
    auto* take = new QHBoxLayout;
    Button2 = MakeButton(TabSheet5, "Button2", QStringLiteral("调入档案"));
    Button3 = MakeButton(TabSheet5, "Button3", QStringLiteral("取消调档"));
    take->addStretch(1);
    take->addWidget(Button2);
    take->addWidget(Button3);
    search->addLayout(take);
}

// Fills the remaining outer pages one after another: events, alarms, blood pressures, monitoring
// time, doctor, prescription and energy. The blocks do not depend on each other, apart from the
// column counter used twice on the alarm page.
void TFrmDocumentInfo::BuildOtherPages() {
    auto* events = new QGridLayout(TabSheet2);
    DBGrid1 = MakeGrid(TabSheet2, "DBGrid1", DsDicEvent, {{QStringLiteral("event_name"), QStringLiteral("事件名称"), true, 280}});
    PopupMenuEventDic = new QMenu(DBGrid1);
    PopupMenuEventDic->setObjectName(QStringLiteral("PopupMenuEventDic"));
    N1 = PopupMenuEventDic->addAction(QStringLiteral("增加事件字典"));
    N1->setObjectName(QStringLiteral("N1"));
    // With this policy the grid does not open a menu itself but emits customContextMenuRequested;
    // a handler of that signal has to pop up PopupMenuEventDic.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGrid2 = MakeGrid(TabSheet2, "DBGrid2", DsDocumentEvent,
                       {{QStringLiteral("happen_time"), QStringLiteral("绝对时间"), true, 192},
                        {QStringLiteral("local_time"), QStringLiteral("相对时间"), true, 100, false, Qt::AlignCenter},
                        {QStringLiteral("event_name"), QStringLiteral("事件"), true, 250}});
    EditEventName = MakeEdit(TabSheet2, "EditEventName");
    DateTimePicker1 = MakePicker(TabSheet2, "DateTimePicker1", "yyyy-MM-dd HH:mm:ss");
    // The range is 0 to 0, and a spin box clamps what it is given, so the range must be widened
    // before a position is set, or the value stays 0.
    EditPosition = MakeSpin(TabSheet2, "EditPosition", 0, 0);
    EditPosition->hide();
    LabelLocalTime = MakeLabel(TabSheet2, "LabelLocalTime", QStringLiteral("相对开始时间"));
    btnAdd = MakeButton(TabSheet2, "btnAdd", QStringLiteral("增 加 事 件 —>"));
    btnAdd->setDefault(true);
    auto* eventInput = new QVBoxLayout;
    eventInput->addWidget(EditEventName);
    eventInput->addWidget(DateTimePicker1);
    eventInput->addWidget(LabelLocalTime);
    eventInput->addWidget(EditPosition);
    eventInput->addWidget(btnAdd);
    eventInput->addStretch(1);
    events->addWidget(DBGrid1, 0, 0);
    events->addLayout(eventInput, 0, 1);
    events->addWidget(DBGrid2, 0, 2);
    // Gives the spare width to the list of recorded events on the right.
    events->setColumnStretch(2, 1);

    auto* alarms = new QGridLayout(TabSheet3);
    Label20 = MakeLabel(TabSheet3, "Label20", QStringLiteral("开始时间"));
    DateTimePickerBegin = MakePicker(TabSheet3, "DateTimePickerBegin", "yyyy-MM-dd");
    // Eight characters fit a time such as 01:51:19, the form named in the TimeFormatError text.
    // The date comes from the picker beside it, which shows no time.
    EditBeginTime = MakeEdit(TabSheet3, "EditBeginTime", 8);
    Label21 = MakeLabel(TabSheet3, "Label21", QStringLiteral("结束时间"));
    DateTimePickerEnd = MakePicker(TabSheet3, "DateTimePickerEnd", "yyyy-MM-dd");
    EditEndTime = MakeEdit(TabSheet3, "EditEndTime", 8);
    Label23 = MakeLabel(TabSheet3, "Label23", QStringLiteral("事件类型"));
    ComboBox1 = new QComboBox(TabSheet3);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Label22 = MakeLabel(TabSheet3, "Label22", QStringLiteral("事件参数"));
    ComboBox2 = new QComboBox(TabSheet3);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    Button4 = MakeButton(TabSheet3, "Button4", QStringLiteral("刷新全部"));
    DBGrid3 = MakeGrid(TabSheet3, "DBGrid3", DsWarn,
                       {{QStringLiteral("begin_time"), QStringLiteral("开始时间"), true, 200},
                        {QStringLiteral("warn_type"), QStringLiteral("报警事件"), true, 165},
                        {QStringLiteral("warn_info"), QStringLiteral("事件参数"), true, 235},
                        {QStringLiteral("span_time"), QStringLiteral("持续时间"), true, 211},
                        {QStringLiteral("doc_id"), QString(), false},
                        {QStringLiteral("doc_pos_begin"), QString(), false},
                        {QStringLiteral("doc_pos_end"), QString(), false},
                        {QStringLiteral("warn_level"), QString(), false},
                        {QStringLiteral("warn_sysid"), QString(), false}});
    int column = 0;
    // The first row fills columns 0 to 5 and the second, after the counter is reset, columns 0 to
    // 4.
    for (QWidget* w : std::initializer_list<QWidget*>{Label20, DateTimePickerBegin, EditBeginTime, Label21,
                                                       DateTimePickerEnd, EditEndTime})
        alarms->addWidget(w, 0, column++);
    column = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Label23, ComboBox1, Label22, ComboBox2, Button4})
        alarms->addWidget(w, 1, column++);
    for (QLineEdit* edit : {EditBeginTime, EditEndTime}) edit->setMaximumWidth(90);
    // The grid spans columns 0 to 6. Column 6 holds no widget in the rows above, so its stretch
    // takes the spare width and the input fields stay close together.
    alarms->addWidget(DBGrid3, 2, 0, 1, 7);
    alarms->setColumnStretch(6, 1);

    auto* pressures = new QVBoxLayout(TabSheet88);
    DBGrid4 = MakeGrid(TabSheet88, "DBGrid4", DsDocBPList,
                       {{QStringLiteral("sbp"), QStringLiteral("收缩压"), true, 100},
                        {QStringLiteral("dbp"), QStringLiteral("舒张压"), true, 100},
                        {QStringLiteral("mbp"), QStringLiteral("平均压"), true, 100},
                        {QStringLiteral("local_time"), QStringLiteral("产生时间"), true, 300}});
    DsDocBPList->SetAlignment(Qt::AlignCenter);
    pressures->addWidget(DBGrid4);

    auto* settings = new QGridLayout(TabSheet66);
    Label25 = MakeLabel(TabSheet66, "Label25", QStringLiteral("监护时长(分钟)："));
    // In minutes. The ZeroMonitor text tells the user that 0 means monitoring without a time
    // limit, so the minimum has to stay 0.
    AutoStopMinutes = MakeSpin(TabSheet66, "AutoStopMinutes", 0, 1000);
    BtnAlterAutoStopMinutes = MakeButton(TabSheet66, "BtnAlterAutoStopMinutes", QStringLiteral("修改"));
    Label24 = MakeLabel(TabSheet66, "Label24", QString());
    settings->addWidget(Label25, 0, 0);
    settings->addWidget(AutoStopMinutes, 0, 1);
    settings->addWidget(BtnAlterAutoStopMinutes, 0, 2);
    settings->addWidget(Label24, 1, 0, 1, 3);
    settings->setRowStretch(2, 1);
    settings->setColumnStretch(3, 1);

    auto* doctor = new QHBoxLayout(TabSheet6);
    // This page has its tab hidden in BuildComponents but is built like the others, so its widgets
    // exist whether or not it is ever opened.
    ComboBoxDoctor = new QComboBox(TabSheet6);
    ComboBoxDoctor->setObjectName(QStringLiteral("ComboBoxDoctor"));
    doctor->addWidget(ComboBoxDoctor);
    Button5 = MakeButton(TabSheet6, "Button5", QStringLiteral("修改"));
    doctor->addWidget(Button5);

    auto* prescription = new QGridLayout(TabSheet7);
    Label35 = MakeLabel(TabSheet7, "Label35", QStringLiteral("处方号:"));
    DiagnosisEdit = MakeEdit(TabSheet7, "DiagnosisEdit");
    CheckDiagnosisOne = new QCheckBox(QStringLiteral("选择处方:"), TabSheet7);
    CheckDiagnosisOne->setObjectName(QStringLiteral("CheckDiagnosisOne"));
    ComboBox4 = new QComboBox(TabSheet7);
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    CheckAuto = new QCheckBox(QStringLiteral("自动调节"), TabSheet7);
    CheckAuto->setObjectName(QStringLiteral("CheckAuto"));
    Button6 = MakeButton(TabSheet7, "Button6", QStringLiteral("保存"));
    ExportButton = MakeButton(TabSheet7, "ExportButton", QStringLiteral("导出处方"));
    LoadButton = MakeButton(TabSheet7, "LoadButton", QStringLiteral("导入处方"));
    prescription->addWidget(Label35, 0, 0);
    prescription->addWidget(DiagnosisEdit, 0, 1);
    prescription->addWidget(CheckDiagnosisOne, 1, 0);
    prescription->addWidget(ComboBox4, 1, 1);
    prescription->addWidget(CheckAuto, 2, 0);
    prescription->addWidget(Button6, 3, 0);
    prescription->addWidget(ExportButton, 3, 1);
    prescription->addWidget(LoadButton, 3, 2);
    prescription->setRowStretch(4, 1);
    prescription->setColumnStretch(3, 1);

    auto* energy = new QGridLayout(TabSheet8);
    Label33 = MakeLabel(TabSheet8, "Label33", QStringLiteral("能量上升延时时间(秒)："));
    // In seconds, as its label says, from 1 to 5.
    EnergyTime = MakeSpin(TabSheet8, "EnergyTime", 1, 5);
    Label34 = MakeLabel(TabSheet8, "Label34", QStringLiteral("能量上升幅度："));
    EnergyRaise = MakeSpin(TabSheet8, "EnergyRaise", 1, 10);
    Label30 = MakeLabel(TabSheet8, "Label30", QStringLiteral("初始能量值："));
    // Up to 30; a larger typed value stands until it is sent, then shows 30.
    EnergyLimit = MakeSpin(TabSheet8, "EnergyLimit", 0, 255);
    Button7 = MakeButton(TabSheet8, "Button7", QStringLiteral("保存"));
    energy->addWidget(Label33, 0, 0);
    energy->addWidget(EnergyTime, 0, 1);
    energy->addWidget(Label34, 1, 0);
    energy->addWidget(EnergyRaise, 1, 1);
    energy->addWidget(Label30, 2, 0);
    energy->addWidget(EnergyLimit, 2, 1);
    energy->addWidget(Button7, 3, 1);
    energy->setRowStretch(4, 1);
    energy->setColumnStretch(2, 1);

    // These two models have no grid to own them, so the window is their parent and deletes them.
    // They start without columns.
    dsPatient = new TDataSetTableModel({}, this);
    dsDocument = new TDataSetTableModel({}, this);
}

// Passes each key with its default Chinese text to GetText once while the window is being created.
// The returned texts are dropped here; the calls are made only for what GetText does with the
// pair.
void TFrmDocumentInfo::RegisterTexts() {
    static const char* const kTexts[][2] = {
        {"OutOfTime", "系统超时，请重新操作！"},
        {"ErrorInfo", "信息错误，请重新打开!"},
        {"Monitor", "监护"},
        {"MinuteStop", "分钟停止"},
        {"ZeroMonitor", "设为0则监护时间无限长"},
        {"Diagnosis", "处方"},
        {"BirthDayError", "生日输入日期小于1950年！"},
        {"TelphoneError", "手机号未填写！"},
        {"GestationalError", "孕周填写不正确！"},
        {"PatientNameError", "姓名填写不正确！"},
        {"PatientIDError", "孕妇号不正确！"},
        {"PatientIDError1000", "孕妇号不正确,请从档案管理界面修改"},
        {"SaveFailureCreateNo", "保存失败，无法生成编号"},
        {"SaveOK", "保存成功"},
        {"SaveFailure", "保存失败"},
        {"SureToImport", "是否确定调入档案："},
        {"DocumentExists", "档案已经存在"},
        {"TimesA", "第"},
        {"TimesB", "次"},
        {"Hour", "时"},
        {"Minute", "分"},
        {"Second", "秒"},
        {"LabelLocalTime", ""},
        {"PleaseCreateDocument", "请先建立档案."},
        {"EventRepeate", "此处已有事件记录，请选择其他时间点！"},
        {"InputEventName", "请输入事件名称！"},
        {"All", "--全部--"},
        {"BeginTimeError", "开始时间不能迟于结束时间，请重新输入！"},
        {"TimeFormatError", "时间格式不正确！正确格式为：01:51:19"},
        {"AddEventTitle", "增加事件字典"},
        {"InputEventName", "请输入事件名称："},
        {"CreateFileFailed", "创建文件夹失败."},
        {"ExportSuccess", "处方导出成功."},
        {"ExportFailed", "处方导出失败."},
        {"LoadFileFailed", "导入文件夹名称应为Diagnosis."},
        {"LoadSuccess", "处方导入成功."},
        {"LoadFailed", "处方导入失败."},
        {"Bed", "编号:"},
        {"Name", "姓名:"},
        {"DocumentID", "  档案号:"},
        {"Time", "  时间："},
        {"EdComment", "备注只能输入100个字符！"},
    };
    // The keys are plain ASCII but the texts are UTF-8, so they need different conversions;
    // fromLatin1 would garble the Chinese.
    for (const auto& text : kTexts) (void)GetText(QString::fromLatin1(text[0]), QString::fromUtf8(text[1]));
}

// Sets the starting state of the finished window: the search start date, the prescription file
// path, the event dictionary request, the edit buttons, the form of the age entry and the HIS key
// list. A missing configuration or user is allowed for: editing is then off and the age is entered
// as a plain number.
void TFrmDocumentInfo::FormCreate() {
    dtBegin->setDateTime(QDateTime::currentDateTime().addDays(-3));
    m_DiagnosisConfigFile = ClientFilePath(QStringLiteral("Diagnosis/DiagnosisConfig.ini"));
    // The dictionary is asked for only while its dataset is not active, so one already open is not
    // fetched again.
    if (!m_CdsDicEvent->Active()) (void)RequestDocInfoTable(16);  // logged when not sent

    // Editing needs the right "actDocumentEdit".
    bool mayEdit = false;
    TClientDataSet* actions = m_ClientConfig ? m_ClientConfig->ActionsTable() : nullptr;
    TClientDataSet* rights = m_SysUser ? m_SysUser->Rights() : nullptr;
    // The right is found in two steps: the action's name gives its sys_id, and that id is then
    // looked for in the user's rights. If the action has sys_id 12, a rights row with action_sysid
    // 12 allows editing. A missing or closed table, a missing field or an unknown action leaves
    // mayEdit false.
    if (actions && actions->Active() && rights && rights->Active()) {
        QString sysId;
        TField* name = actions->FindField(QStringLiteral("name"));
        TField* id = actions->FindField(QStringLiteral("sys_id"));
        // Locate moves the table to the matching row, so the id field may be read only after it
        // has succeeded.
        if (name && id && actions->Locate(QStringLiteral("name"), QStringLiteral("actDocumentEdit")))
            sysId = id->AsString();
        // An empty id is not searched for, and the column is checked first because Locate needs
        // it.
        if (!sysId.isEmpty() && rights->FindField(QStringLiteral("action_sysid")))
            mayEdit = rights->Locate(QStringLiteral("action_sysid"), sysId);
    }
    // Hides the whole button row, so without the right the user can neither create, change and
    // save a record nor take one in from here.
    Panel11->setVisible(mayEdit);

    // LabelInfo grows no further than SpeedButton1: the title row's layout keeps it there.
    m_StopLabelPrefix = LabelStopMonitor->text();

    const int birthdayInfo = m_ClientConfig ? m_ClientConfig->SetBirthdayInfo : 0;
    // The setting combines two choices: 1 and 3 ask for a birth date instead of an age, 2 and 3
    // show the asterisk. With 2, for example, the age box appears with the mark; with 0 it appears
    // without.
    const bool byDate = birthdayInfo == 1 || birthdayInfo == 3;
    pnlAge->setVisible(!byDate);
    pnlBirthdate->setVisible(byDate);
    lbMark1->setVisible(birthdayInfo == 2 || birthdayInfo == 3);

    // Cleared first so that a repeated call does not double the entries. They get the indexes 0 to
    // 4 in the order listed.
    cbBoxHIS->clear();
    cbBoxHIS->addItems({GetText(QStringLiteral("PatientSocailID"), QStringLiteral("身份证号")),
                        GetText(QStringLiteral("OutPatientID"), QStringLiteral("门诊检查单号")),
                        GetText(QStringLiteral("InPatientID"), QStringLiteral("患者住院号")),
                        GetText(QStringLiteral("QueQueList"), QStringLiteral("队列名单")),
                        GetText(QStringLiteral("CardID"), QStringLiteral("诊疗卡号"))});
}

// Replaces both callbacks at once; one left empty in the argument also clears the one set before.
void TFrmDocumentInfo::SetTableCallbacks(TRecordTableCallbacks callbacks) {
    OnGetDocumentTable = std::move(callbacks.Load);
    OnSaveDataSet = std::move(callbacks.Save);
}

// Returns false, after a message to the user, when no load callback has been set; otherwise the
// result is the callback's own.
bool TFrmDocumentInfo::RequestTable(int kind, std::int32_t id) {
    if (!OnGetDocumentTable) {
        ShowInfo(QStringLiteral("can not found GetDocumentTable.！"));
        return false;
    }
    return OnGetDocumentTable(kind, id);
}

// Unlike QDialog::exec this returns at once and gives no result, so a caller must not expect the
// user to be done when it comes back.
void TFrmDocumentInfo::ShowModal() {
    // Set before the check, so that the wish to be shown is remembered when the data is not there
    // yet.
    m_ShowWhenLoaded = true;
    if (!m_Loaded) return;  // shown once loaded
    // The modality has to be set before show, because Qt does not apply a change to a window that
    // is already visible.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
}
