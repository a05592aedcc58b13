/*
 * Builds the main window and carries it from login to the running monitor display. The constructor
 * makes pages, side panels, commands and timers and then the placement, which lays out the
 * monitoring windows. LoginAndLoad runs the login dialog and asks for the start tables; the first
 * show after a login runs FormShow, which lays out the windows, sends the first requests and picks
 * the start page. From then on tab changes, filtered mouse and resize events and posted window
 * messages drive the window, and SwitchSidePanel keeps the side panel in step with the page.
 */
#include "uFrmClientMain.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "uActionList.h"
#include "uAlarmPlayer.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientFormRegistry.h"
#include "uClientFormViews.h"
#include "uClientProtocol.h"
#include "uFrmLoginDialog.h"
#include "uFrmOffLineAlarm.h"
#include "uFrmSettingServerIpAndPort.h"
#include "uGroupBar.h"
#include "uLog.h"
#include "uLogView.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uMonitorPlacement.h"
#include "uSpeakThread.h"
#include "uSysUser.h"

namespace {

constexpr int kMainSidePanelWidth = 260;
// Only named in the warnings of LoadDeviceGroups; the table itself comes from the client
// configuration.
constexpr int kMainGroupTable = 22;

QWidget* MakePage(QTabWidget* control, const char* name, const char* caption) {
    auto* page = new QWidget(control);
    page->setObjectName(QString::fromLatin1(name));
    control->addTab(page, QString::fromUtf8(caption));
    return page;
}

QWidget* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

}  // namespace

TFrmClientMain::TFrmClientMain(QWidget* owner) : TMainBaseForm(owner) {
    setObjectName(QStringLiteral("FrmClientMain"));
    setWindowTitle(QStringLiteral("中央胎儿监护系统"));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1, 1);
    layout->addWidget(StatusBar);
    // The order of the build steps matters: BuildPages makes Memo1 for the log view and gives
    // Panel1 the layout into which BuildSidePanels inserts its panels.
    BuildPages();
    m_LogView = std::make_unique<TLogView>(Memo1);
    BuildSidePanels();
    BindCommands();
    BuildMenus();
    auto timer = [this](const char* name, int ms, bool enabled) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
        if (enabled) t->start();
        return t;
    };
    // Interval 0 is a placeholder: LoadAfterTables sets the configured time once the tables are
    // in.
    TimerDisplayBottomMonitor = timer("TimerDisplayBottomMonitor", 0, false);
    TimerUpdateCTG = timer("TimerUpdateCTG", 1000, true);
    TimerAddBedToMonitor = timer("TimerAddBedToMonitor", 3000, false);
    TimerAutoClose = timer("TimerAutoClose", 10000, false);
    BuildAlarmControls();
    connect(TimerDisplayBottomMonitor, &QTimer::timeout, this, &TFrmClientMain::TimerDisplayBottomMonitorTimer);
    connect(TimerUpdateCTG, &QTimer::timeout, this, &TFrmClientMain::TimerUpdateCTGTimer);
    // Connected only after the pages and side panels exist. QTabWidget already reports a change
    // when its first tab is added, and the handler would then use panels that are not made yet.
    connect(PageControlMain, &QTabWidget::currentChanged, this, &TFrmClientMain::PageControlMainChange);
    RegisterTexts();
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    FormCreate();
    for (QComboBox* combo : {ComboBox1, ComboBox2}) {
        combo->addItems({GetText(QStringLiteral("MachineNo"), QStringLiteral("编号")),
                         GetText(QStringLiteral("Name"), QStringLiteral("名字")),
                         GetText(QStringLiteral("BedNo"), QStringLiteral("床号"))});
        combo->setCurrentIndex(0);
    }
    // These are plain widgets without a click or resize signal, so eventFilter watches them. The
    // filters are active before m_Placement is made, which is why eventFilter tests it for null.
    PM4->installEventFilter(this);
    PanelMonitorForm0->installEventFilter(this);
    Panel2->installEventFilter(this);

    TMonitorPlacement::TSetup setup;
    setup.Owner = this;
    setup.PageControl = PageControlMain;
    // Pages, panels, bars and tab names are parallel lists: place 0 is the fetal area, place 1 the
    // analgesia area. RefreshPageWindows and the bars' Tag values use the same numbering, so a
    // change of order here must be made there too.
    setup.BasePages = {TabSheetMain, TabSheetAnalgesia};
    setup.BasePanels = {PanelMonitorForm0, PanelAnalgesiaForm0};
    setup.Bars = {RzGroupBar1, RzGroupBarAnalgesia};
    setup.TabNames = {PageControlMain->tabText(PageControlMain->indexOf(TabSheetMain)),
                      PageControlMain->tabText(PageControlMain->indexOf(TabSheetAnalgesia))};
    setup.Dispatcher = Dispatcher();
    setup.Config = m_ClientConfig;
    setup.Missing = [this](const QString& className) { NoticeNotAvailable(className); };
    // Freed from the event queue, after the window's close handler returned.
    setup.Release = [](QWidget* parked) { parked->deleteLater(); };
    // Every monitoring window opens the patient-document form through this window.
    setup.WindowEvents.OpenDocument = [this](TBedDocument* document) { OpenDocInfo(document); };
    setup.WindowEvents.ReopenDocInfo = [this](TBedDocument* document) { return ReopenDocInfo(document); };
    setup.WindowEvents.ShowDocInfo = [this] { ShowDocInfo(); };
    setup.WindowEvents.MarkDocInfoForm = [this] { MarkDocInfoForm(); };
    setup.WindowEvents.ClearBedPanel = [this](int bed) { ClearBedPanel(bed); };
    // A closed window and its emptied page are freed from the event queue,
    // after the window's close handler has returned.
    setup.WindowEvents.Released = [this](bool pageParked) {
        // To itself: it cannot be gone.
        (void)PostMessage(this, WM_MONITOR_RELEASE, 0, RELEASE_MONITOR_WINDOW);
        if (pageParked) (void)PostMessage(this, WM_MONITOR_RELEASE, 0, RELEASE_TAB_PAGE);
    };
    m_Placement = std::make_unique<TMonitorPlacement>(std::move(setup));
    // The placement makes the tiles and windows the dispatcher's beds ask for.
    if (TDataProcessorUser* dispatcher = Dispatcher()) ConnectPlacement(*dispatcher->Notices(), *m_Placement);
}

TFrmClientMain::~TFrmClientMain() {
    ShutdownLink();
    // The speech thread ends and is joined before the window's parts go.
    m_SpeakThread.reset();
}

IMonitorPlacement* TFrmClientMain::OwnerPlacement() {
    return m_Placement.get();
}

void TFrmClientMain::BuildPages() {
    Panel2 = MakePanel(Panel1, "Panel2");
    auto* frame = new QHBoxLayout(Panel1);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    PageControlMain = new QTabWidget(Panel2);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    auto* pages = new QVBoxLayout(Panel2);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->addWidget(PageControlMain);
    // SwitchSidePanel chooses the side panel by comparing tab positions, so the order of these
    // calls is a rule: the fetal page first, then analgesia, then the archive page, then the three
    // parameter pages.
    TabSheetConfig = MakePage(PageControlMain, "TabSheetConfig", "设置");
    TabSheetMain = MakePage(PageControlMain, "TabSheetMain", "胎儿监护区");
    TabSheetSecond = MakePage(PageControlMain, "TabSheetSecond", "扩展屏监护");
    TabSheetDocumentInfo = MakePage(PageControlMain, "TabSheetDocumentInfo", "档案信息");
    TabSheetAnalgesia = MakePage(PageControlMain, "TabSheetAnalgesia", "镇痛监护区");
    TabSheetAnalgesia->setProperty("Tag", 5);
    TabSheetDocManage = MakePage(PageControlMain, "TabSheetDocManage", "档案管理");
    TabSheetParamMonitor = MakePage(PageControlMain, "TabSheetParamMonitor", "多参监护区");
    TabSheetParamManager = MakePage(PageControlMain, "TabSheetParamManager", "多参档案");
    TabSheetParamConfig = MakePage(PageControlMain, "TabSheetParamConfig", "多参设置");
    PageControlMain->setTabVisible(PageControlMain->indexOf(TabSheetSecond), false);
    Memo1 = new QPlainTextEdit(TabSheetConfig);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->hide();
    PanelMonitorForm0 = MakePanel(TabSheetMain, "PanelMonitorForm0");
    PM4 = MakePanel(TabSheetMain, "PM4");
    auto* mainPage = new QVBoxLayout(TabSheetMain);
    mainPage->setContentsMargins(0, 0, 0, 0);
    mainPage->setSpacing(0);
    mainPage->addWidget(PanelMonitorForm0, 1);
    mainPage->addWidget(PM4);
    PanelMonitorSecond = MakePanel(TabSheetSecond, "PanelMonitorSecond");
    PanelAnalgesiaForm0 = MakePanel(TabSheetAnalgesia, "PanelAnalgesiaForm0");
    PanelParamMonitor0 = MakePanel(TabSheetParamMonitor, "PanelParamMonitor0");
    // Gives the pages that have no layout yet one that stretches their direct children over the
    // whole page. It has to run after the panels are made, since a child added later would not be
    // in the layout. TabSheetMain is not listed because its own layout stacks the monitor panel
    // over PM4.
    for (QWidget* page : {TabSheetConfig, TabSheetSecond, TabSheetAnalgesia, TabSheetParamMonitor}) {
        if (page->layout()) continue;
        auto* fill = new QVBoxLayout(page);
        fill->setContentsMargins(0, 0, 0, 0);
        for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            fill->addWidget(child);
    }
    frame->addWidget(Panel2, 1);
}

void TFrmClientMain::BuildSidePanels() {
    auto side = [this](const char* name, const char* barName, TGroupBar*& bar, QMenuBar*& menu,
                       const char* menuName, const char* menuPanel) {
        QWidget* panel = MakePanel(Panel1, name);
        panel->setFixedWidth(kMainSidePanelWidth);
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        QWidget* menuHolder = MakePanel(panel, menuPanel);
        auto* menuLayout = new QVBoxLayout(menuHolder);
        menuLayout->setContentsMargins(0, 0, 0, 0);
        menu = new QMenuBar(menuHolder);
        menu->setObjectName(QString::fromLatin1(menuName));
        // Keeps the menu bar inside the side panel on desktops that would otherwise move it to a
        // global menu bar.
        menu->setNativeMenuBar(false);
        menuLayout->addWidget(menu);
        column->addWidget(menuHolder);
        bar = new TGroupBar(QString::fromLatin1(barName), panel);
        column->addWidget(bar, 1);
        // Place 0 puts the side panel to the left of Panel2, which BuildPages has already added.
        // The cast holds because BuildPages gave Panel1 a QHBoxLayout.
        static_cast<QHBoxLayout*>(Panel1->layout())->insertWidget(0, panel);
        return panel;
    };
    PanelBed = side("PanelBed", "RzGroupBar1", RzGroupBar1, ActionMainMenuBar1, "ActionMainMenuBar1", "Panel4");
    PanelAnalgesia = side("PanelAnalgesia", "RzGroupBarAnalgesia", RzGroupBarAnalgesia, ActionMainMenuBar3,
                          "ActionMainMenuBar3", "Panel7");
    PanelParam = side("PanelParam", "RzGroupBarParam", RzGroupBarParam, ActionMainMenuBar2, "ActionMainMenuBar2",
                      "Panel3");
    TBarGroup* paramGroup = RzGroupBarParam->AddGroup(GetText(QStringLiteral("ParamGroup"), QStringLiteral("多参组")));
    paramGroup->setObjectName(QStringLiteral("RzGroup2"));
    auto search = [](QWidget* panel, const char* barName, QLabel*& picture, const char* pictureName,
                     QLineEdit*& edit, const char* editName, QComboBox*& combo, const char* comboName) {
        QWidget* bar = MakePanel(panel, barName);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(2, 2, 2, 2);
        combo = new QComboBox(bar);
        combo->setObjectName(QString::fromLatin1(comboName));
        edit = new QLineEdit(bar);
        edit->setObjectName(QString::fromLatin1(editName));
        picture = new QLabel(bar);
        picture->setObjectName(QString::fromLatin1(pictureName));
        picture->setToolTip(QStringLiteral("查询在线子机窗口"));
        picture->setProperty("Tag", 0);
        picture->setFixedSize(24, 24);
        row->addWidget(combo);
        row->addWidget(edit, 1);
        row->addWidget(picture);
        // Place 1 lies between the menu holder at 0 and the group bar, so the search row sits
        // right above the tiles it searches.
        static_cast<QVBoxLayout*>(panel->layout())->insertWidget(1, bar);
    };
    search(PanelBed, "RzPanel1", ImageSearch, "ImageSearch", edtSearch, "edtSearch", ComboBox1, "ComboBox1");
    search(PanelAnalgesia, "RzPanel2", ImageSearch1, "ImageSearch1", edtSearch1, "edtSearch1", ComboBox2,
           "ComboBox2");
    PanelAnalgesia->hide();
    PanelParam->hide();
}

void TFrmClientMain::RegisterTexts() {
    static const char* const kTexts[][2] = {
        {"ChangeVolumeTo20", "音量太小，修改音量为20%"},
        {"HaveNoDoc", "还有未建档的监护窗口，确定立刻退出程序吗？"},
        {"ConfirmExit", "确定退出程序并停止监护(未建档数据将被删除)?"},
        {"AfterUpdatedClose", "更新完程序完成后，关闭文件夹才能生效！"},
        {"CloseVoice", "报警音(关)"},
        {"CanelPause", "取消暂停"},
        {"120s", "120秒"},
        {"NeedOpenVoice", "报警开启"},
        {"NeedCloseVoice", "报警静音"},
        {"Second", "秒"},
        {"WarnPause", "暂停报警音"},
        {"DefaultGroup", "默认"},
        {"ChangeVolumeTo20", "修改系统声音为20%"},
        {"SearchFailed", "找不到该子机，请再次搜索."},
        {"FormNotAvailable", "此功能尚未提供：%s"},
        {"AlarmSoundUnavailable", "报警声音不可用："},
        {"AlarmSoundNoOutput", "无音频输出设备"},
    };
    for (const auto& text : kTexts) GetText(QString::fromLatin1(text[0]), QString::fromUtf8(text[1]));
}

void TFrmClientMain::FormCreate() {
    MainBaseFormCreate();
    AlarmVolumeFloor();
    CheckAlarmSoundsAtStart();
    WatchOfflineAlarm();
}

// Calls loaded(false) before it returns when nobody logged in; RunClient relies on this and reads
// its flag right after the call. After a login the answer comes through the callback of
// RequestStartupTables, once LoadAfterTables is done. The inner block destroys both dialogs before
// any table is requested.
void TFrmClientMain::LoginAndLoad(std::function<void(bool loaded)> loaded) {
    {
        TFrmSettingServerIpAndPort settings(this, m_SocketClient);
        TFrmLoginDialog login(this, &settings);
        login.edtUserName->setText(m_ClientConfig->UserName);
        // The dialog logs in this very user object, so the test after ShowModal sees the result.
        login.SetSysUser(m_SysUser);
        login.ShowModal();
    }
    if (!m_SysUser->LoggedIn()) {
        KV_LOG_INFO("TFrmClientMain::FormCreate", "nobody logged in: the client ends");
        loaded(false);
        return;
    }
    m_ClientConfig->SaveUserName(m_SysUser->GetUserName());
    // The callback is moved into the lambda because the parameter may be gone by the time the
    // tables arrive.
    RequestStartupTables([this, loaded = std::move(loaded)] {
        LoadAfterTables();
        loaded(true);
    });
}

void TFrmClientMain::LoadAfterTables() {
    ApplyUserRights();
    // The alarm test stays whatever the role.
    if (QAction* test = Action("actAlarmTest")) {
        test->setEnabled(true);
        test->setVisible(true);
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    // The configured time is in seconds and a negative one counts as 0: 8 gives 8000 ms, -3 gives
    // 0. At 0 the bottom monitor is hidden again as soon as the event loop is idle.
    TimerDisplayBottomMonitor->setInterval(std::max(m_ClientConfig->BottomMonitorTime, 0) * 1000);
    PlayStartSound();
}

void TFrmClientMain::showEvent(QShowEvent* event) {
    TMainBaseForm::showEvent(event);
    // FormShow runs once, at the first show with a user logged in. A show before the login leaves
    // m_Shown false, so the later one still counts.
    if (m_Shown || !m_SysUser || !m_SysUser->LoggedIn()) return;
    m_Shown = true;
    FormShow();
}

// Sends a bare request of three bytes: the request class, the command and the sub-command, so
// SendRequest(1, 3) asks for [1,3] with no data behind it. False means that the link, the pool or
// a free node was lacking, or that the send itself failed.
bool TFrmClientMain::SendRequest(unsigned char command, unsigned char sub) {
    if (!m_SocketClient || !m_MemPool) return false;
    TMemNodeHandle guard = TakeMemNode(m_MemPool, 3);
    MemNode* node = guard.Get();
    if (!node) return false;
    node->buffer[0] = ProtocolByte(TClientClass::Request);
    node->buffer[1] = command;
    node->buffer[2] = sub;
    return m_SocketClient->Send(node);
}

void TFrmClientMain::FormShow() {
    for (int index : {PageControlMain->indexOf(TabSheetSecond), PageControlMain->indexOf(TabSheetConfig),
                      PageControlMain->indexOf(TabSheetParamConfig), PageControlMain->indexOf(TabSheetDocumentInfo)})
        PageControlMain->setTabVisible(index, false);
    PageControlMain->setCurrentWidget(TabSheetMain);
    RzGroupBar1->Tag = 0;
    RzGroupBarAnalgesia->Tag = 1;
    // BottomMonitorHeight is a divisor, not a number of pixels: with a Panel1 900 high and the
    // value 3, PM4 becomes 300 high. The test also keeps a zero from being divided by. eventFilter
    // repeats the same formula when the window is resized.
    if (m_ClientConfig->BottomMonitorHeight > 0)
        PM4->setFixedHeight(Panel1->height() / m_ClientConfig->BottomMonitorHeight);
    // Window 0, the single window of PM4; no bed document ever names it.
    m_Placement->LayoutMonitorWindows(PM4, 1);
    MakeSecondScreen();
    // The beds on line, then the analgesia units.
    // Requests not sent are logged by the link.
    (void)SendRequest(1, 3);
    (void)SendRequest(1, 5);
    LoadDeviceGroups();
    // Called directly instead of waiting for the timer: the bottom monitor starts hidden.
    TimerDisplayBottomMonitorTimer();
    ApplyShowFilters();
    // Needed besides the tab change handler, because QTabWidget sends no signal when the chosen
    // page is already the current one.
    SwitchSidePanel();
}

void TFrmClientMain::MakeSecondScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) return;
    QWidget* form = TClientFormRegistry::Create(QStringLiteral("TFrmClientSecond"), this, nullptr);
    if (!form) {
        FormNotAvailable(QStringLiteral("TFrmClientSecond"));
        return;
    }
    m_SecondScreenForm = form;
    form->show();
    form->setGeometry(screens[1]->availableGeometry());
    // Tag 0 marks the tab's windows as not laid out yet; PageControlMainChange lays them out on
    // the first visit and sets it to 1.
    TabSheetSecond->setProperty("Tag", 0);
    m_Placement->LayoutMonitorWindows(form->findChild<QWidget*>(QStringLiteral("PanelMonitor")),
                                      m_ClientConfig->MonitorCount2);
}

// Makes one tile group per device group in both side bars. The two field objects follow the
// dataset's current record, so the loops only move the record and read the fields again. A table
// that is absent or lacks a field ends in a warning and leaves the bars without groups.
void TFrmClientMain::LoadDeviceGroups() {
    TClientDataSet* groups = m_ClientConfig ? m_ClientConfig->DeviceGroupsTable() : nullptr;
    if (!groups) {
        KV_LOG_WARN("TFrmClientMain::LoadDeviceGroups", "table %d not received: no tile groups",
                    kMainGroupTable);
        return;
    }
    TField* id = groups->FindField(QStringLiteral("sys_id"));
    TField* name = groups->FindField(QStringLiteral("device_group_name"));
    if (!id || !name) {
        KV_LOG_WARN("TFrmClientMain::LoadDeviceGroups", "table %d lacks sys_id or device_group_name: no tile groups",
                    kMainGroupTable);
        return;
    }
    // An empty table gets one record with the id 0 and the default name, so each bar has at least
    // one group. The record is only posted to the dataset in memory; nothing here sends it to the
    // server.
    if (groups->RecordCount() == 0) {
        groups->Append();
        id->SetAsString(QStringLiteral("0"));
        name->SetAsString(GetText(QStringLiteral("DefaultGroup"), QStringLiteral("默认")));
        groups->Post();
    }
    for (TGroupBar* bar : {RzGroupBar1, RzGroupBarAnalgesia}) {
        // Back to the first record for each bar, since the pass for the bar before it ended at
        // Eof.
        groups->First();
        while (!groups->Eof()) {
            TBarGroup* group = bar->AddGroup(name->AsString());
            group->SysId = id->AsString();
            group->setVisible(false);
            groups->Next();
        }
    }
}

// Hides and disables the areas switched off in the configuration and picks the start page. Each
// area that is on makes itself current, so the last one wins: beds before analgesia before
// parameters. With ShowParameter and ShowAnalgesia on and ShowBed off, the window starts on the
// analgesia page.
void TFrmClientMain::ApplyShowFilters() {
    auto hide = [this](QWidget* page) {
        PageControlMain->setTabVisible(PageControlMain->indexOf(page), false);
        page->setEnabled(false);
    };
    if (m_ClientConfig->ShowParameter)
        PageControlMain->setCurrentWidget(TabSheetParamMonitor);
    else
        for (QWidget* page : {TabSheetParamMonitor, TabSheetParamManager, TabSheetParamConfig}) hide(page);
    if (m_ClientConfig->ShowAnalgesia)
        PageControlMain->setCurrentWidget(TabSheetAnalgesia);
    else
        hide(TabSheetAnalgesia);
    if (m_ClientConfig->ShowBed)
        PageControlMain->setCurrentWidget(TabSheetMain);
    else
        hide(TabSheetMain);
    // The archive page belongs to the bed and analgesia areas together, so it goes only when both
    // are off.
    if (!m_ClientConfig->ShowBed && !m_ClientConfig->ShowAnalgesia) hide(TabSheetDocManage);
}

void TFrmClientMain::PageControlMainChange() {
    // The archive form is made on the first visit; a page that already has a child widget keeps
    // it.
    if (PageControlMain->currentWidget() == TabSheetDocManage &&
        TabSheetDocManage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
        actDocManagerExecute();
    if (PageControlMain->currentWidget() == TabSheetSecond && TabSheetSecond->property("Tag").toInt() == 0) {
        m_Placement->LayoutMonitorWindows(PanelMonitorSecond, m_ClientConfig->MonitorCount2);
        TabSheetSecond->setProperty("Tag", 1);
    }
    if (PageControlMain->currentWidget() == TabSheetParamManager) {
        // Asked before OpenFormInPage, so that a form made by this visit can be told from one that
        // was open before. Only a new form gets the record callback; the list itself is refreshed
        // on every visit.
        const bool open = ShowChildForm(QStringLiteral("TFrmParamManager"));
        QWidget* form = OpenFormInPage(QStringLiteral("TFrmParamManager"), TabSheetParamManager,
                                       QStringLiteral("多参档案"));
        auto* manager = dynamic_cast<IParamManagerForm*>(form);
        if (form && !open) {
            m_ParamManager = form;
            if (manager)
                manager->SetOpenRecordCallback([this](TParamDocument* document) { OpenParamInfo(document); });
        }
        if (manager) manager->Refresh();
    }
    SwitchSidePanel();
}

void TFrmClientMain::SwitchSidePanel() {
    // Positions are looked up anew on each call, as pages added or removed shift them. In the
    // order of BuildPages the fetal page is 1, analgesia 4, archive 5 and the parameter monitor 6,
    // so positions 1 to 3 show the bed panel and 6 to 8 the parameter panel. A page inserted
    // within a range gets that range's panel. Position 0 matches no case and leaves the panels as
    // they are.
    const int index = PageControlMain->currentIndex();
    const int main = PageControlMain->indexOf(TabSheetMain);
    const int analgesia = PageControlMain->indexOf(TabSheetAnalgesia);
    const int docManage = PageControlMain->indexOf(TabSheetDocManage);
    const int param = PageControlMain->indexOf(TabSheetParamMonitor);
    auto only = [this](QWidget* shown) {
        for (QWidget* panel : {PanelBed, PanelAnalgesia, PanelParam}) panel->setVisible(panel == shown);
    };
    if (index == docManage) {
        PanelBed->setVisible(m_ClientConfig->ShowBed);
        PanelAnalgesia->setVisible(!PanelBed->isVisible());
        PanelParam->setVisible(false);
    } else if (index >= main && index < analgesia) {
        only(PanelBed);
        RefreshPageWindows(0);
    } else if (index >= analgesia && index < docManage) {
        only(PanelAnalgesia);
        RefreshPageWindows(1);
    } else if (index >= param) {
        only(PanelParam);
    }
}

// Collects the monitoring windows two levels below the page: first its direct child panels whose
// name starts with one of the prefixes, then their direct children that implement IMonitorWindow.
// On the fetal page PanelMonitorForm0 matches the prefix PanelMonitorForm while PM4 does not, so
// the bottom window is left out. A null page gives an empty list.
std::vector<QWidget*> TFrmClientMain::PanelWindows(const QWidget* page,
                                                   std::initializer_list<const char*> prefixes) {
    std::vector<QWidget*> windows;
    if (!page) return windows;
    for (QWidget* panel : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = panel->objectName();
        if (std::none_of(prefixes.begin(), prefixes.end(),
                         [&name](const char* prefix) { return name.startsWith(QLatin1String(prefix)); }))
            continue;
        for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (dynamic_cast<IMonitorWindow*>(child)) windows.push_back(child);
    }
    return windows;
}

void TFrmClientMain::RefreshPageWindows(int kind) {
    // The page's own panel, found on the page: added pages keep names never
    // reused, so no name is rebuilt from the page's place.
    QWidget* page = PageControlMain->currentWidget();
    // The cast below cannot give null, because PanelWindows returns only widgets that passed the
    // same cast.
    for (QWidget* window : PanelWindows(page, {kind ? "PanelAnalgesiaForm" : "PanelMonitorForm"}))
        dynamic_cast<IMonitorWindow*>(window)->LayoutChart();
}

// Second half of the closing of a monitoring window: the placement's Released event posts the
// message, Dispatch brings it here, and the placement frees what it had parked. An exception is
// logged and stops here, so it does not leave the message handler.
void TFrmClientMain::MonitorRelease(int which) {
    if (!Dispatcher() || !m_Placement) return;
    try {
        m_Placement->ReleaseParked(which);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmClientMain::MonitorRelease", "%d: %s", which, e.what());
    }
}

// Shows the bottom monitor and starts its time from the beginning, so each click prolongs the
// display. isHidden looks at the widget's own flag and, unlike isVisible, does not depend on
// whether the page is shown.
void TFrmClientMain::PM4Click() {
    if (PM4->isHidden()) PM4->setVisible(true);
    TimerDisplayBottomMonitor->stop();
    if (!PM4->isHidden()) TimerDisplayBottomMonitor->start();
}

void TFrmClientMain::TimerDisplayBottomMonitorTimer() {
    if (!PM4->isHidden()) PM4->setVisible(false);
    // QTimer repeats by default; stopping it makes this a single run until the next PM4Click.
    TimerDisplayBottomMonitor->stop();
}

bool TFrmClientMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The fetal panel changes size with the window and also when PM4 appears or goes, as both
        // share one layout. Window 0 is then fitted to PM4 again, but only once FormShow has made
        // it.
        if (watched == PanelMonitorForm0 && m_Placement && m_Placement->Window(0))
            m_Placement->LayoutMonitorWindows(PM4, 1);
        if (watched == Panel2 && m_ClientConfig && m_ClientConfig->BottomMonitorHeight > 0)
            PM4->setFixedHeight(Panel1->height() / m_ClientConfig->BottomMonitorHeight);
    }
    // 0 is the bed panel's search picture, 1 the analgesia panel's, and -1 any other watched
    // object.
    const int side = watched == ImageSearch ? 0 : watched == ImageSearch1 ? 1 : -1;
    if (event->type() == QEvent::MouseButtonRelease) {
        if (side >= 0) SearchBed(side);
        if (watched == PM4) PM4Click();
    } else if (event->type() == QEvent::Leave && side >= 0) {
        SearchPictureLeft(side);
    }
    // The filter only looks on: the event goes on to the base form, whose answer decides whether
    // the widget still gets it.
    return TMainBaseForm::eventFilter(watched, event);
}

// The main window's own messages; the rest go to the base form.
void TFrmClientMain::Dispatch(TMessage& message) {
    switch (message.Msg) {
        case WM_MONITOR_RELEASE:
            // LParam tells what to free, RELEASE_MONITOR_WINDOW or RELEASE_TAB_PAGE, while the
            // alarm sound message below carries its value in WParam.
            MonitorRelease(static_cast<int>(message.LParam));
            return;
        case WM_REFRESH_DEVICE_FORM:
            RefreshDeviceForm();
            return;
        case WM_RELOAD_EVENT_DICTIONARY:
            ReloadEventDictionary();
            return;
        case WM_VOLUME_CHANGED:
            CheckVolume();
            return;
        case WM_ALARM_SOUND:
            PlayAlarmSound(static_cast<int>(message.WParam));
            return;
        default:
            TMainBaseForm::Dispatch(message);
    }
}
