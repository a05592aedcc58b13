// The main window's commands: menus of the side panels, forms opened in
// pages through the form registry, the update folder, the log view, the
// bed search and the exit with its check for unfiled records.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <array>

#include "uActionList.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientFormRegistry.h"
#include "uDialogBaseForm.h"
#include "uFrmClientMain.h"
#include "uGroupBar.h"
#include "uLog.h"
#include "uLogView.h"
#include "uMessageBoxService.h"
#include "uMonitorPlacement.h"

namespace {

// Keeps a form opened in a page as large as the page; owned by the form.
class TFollowPageSize : public QObject {
public:
    // The form is the filter's parent, so the filter dies with the form, and Qt then drops it from
    // the page by itself.
    explicit TFollowPageSize(QWidget* form) : QObject(form), m_Form(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Comparing with the current parent makes the filter ignore a page the form has since been
        // moved away from.
        if (event->type() == QEvent::Resize && watched == m_Form->parentWidget())
            m_Form->setGeometry(m_Form->parentWidget()->rect());
        // The event is only watched, never consumed, so the page still handles its own resize.
        return false;
    }

private:
    QWidget* m_Form;
};

struct TMainAction {
    // Becomes the object name by which Action() finds the command. It has to be unique across both
    // action tables, since the first match wins.
    const char* Name;
    const char* Caption;
};

// The commands of the menu bars; the role's rights decide which show.
constexpr TMainAction kMainActions[] = {
    {"actSysConfig", "系统设置"},     {"actDocManager", "档案管理"},    {"actClose", "退出"},
    {"actUserManager", "用户管理"},   {"actSystemUpdate", "系统更新"},  {"actAlarmPause", "暂停报警音"},
    {"actAlarmMute", "报警静音"},     {"actAlarmTest", "报警测试"},     {"actReportManager", "报表设计"},
    {"actReportShow", "报表查看"},    {"actDisplayLog", "系统日志"},    {"actAbout", "关    于"},
    {"actDisplayConfig", "显示设置"}, {"actMonitorConfig", "胎监设置"}, {"actMaintain", "维护设置"},
    {"actFetalSetting", "胎监设置"},  {"actHighSet", "高级设置"},
};
// These go into ActionList2, which is created with 1 where ActionList gets 0. Action() searches
// both lists, so a command can be used without knowing its table.
constexpr TMainAction kAlwaysActions[] = {
    {"actCTGConfig", "CTG设置"},        {"actFetalAlarm", "报警设置"},     {"actFetalEvent", "事件设置"},
    {"actFetalMonitor", "监护设置"},    {"actMaintainLanguage", "语言设置"}, {"actMaintainAction", "功能管理"},
    {"actMaintainDevice", "设备管理"},  {"actMaintainGroup", "分组管理"},  {"actMaintainModule", "模块设置"},
    {"actAnalgesiaEnergy", "能量设置"}, {"actAnalgesiaMethod", "处方设置"}, {"actAnalgesiaTime", "镇痛时间"},
};

// Commands that open a form of another subsystem in a page.
struct TFormCommand {
    const char* Action;
    const char* ClassName;
    // True opens the form in TabSheetParamConfig, false in TabSheetConfig.
    bool ParamConfigPage;
};
// Each Action must also stand in one of the two tables above, because BindCommands connects the
// result of Action() without a null check.
constexpr TFormCommand kFormCommands[] = {
    {"actSysConfig", "TFrmSysConfig", false},           {"actUserManager", "TFrmUserManager", false},
    {"actReportManager", "TFrmReportManager", false},   {"actReportShow", "TFrmReportShow", false},
    {"actDisplayConfig", "TFrmDisplayConfig", true},    {"actCTGConfig", "TFrmCTGConfig", false},
    {"actFetalAlarm", "TFrmFetalAlarmConfig", false},   {"actFetalEvent", "TFrmFetalEventConfig", false},
    {"actFetalMonitor", "TFrmFetalMonitorConfig", false}, {"actMaintainLanguage", "TFrmLanguageConfig", false},
    {"actMaintainAction", "TFrmMaintainAction", false}, {"actMaintainDevice", "TFrmMaintainDevice", false},
    {"actMaintainGroup", "TFrmMaintainGroup", false},   {"actMaintainModule", "TFrmMaintainModule", false},
    {"actAnalgesiaEnergy", "TFrmEnergyConfig", false},
};

// The menu pictures (48 x 48, ImageListMenu) of the actions, in Images/.
struct TMenuPicture {
    const char* Action;
    const char* File;
};
// Several actions may share one file. An entry whose file is missing simply leaves its action
// without an icon.
constexpr TMenuPicture kMenuPictures[] = {
    {"actCTGConfig", "menu_ctg.png"},       {"actFetalAlarm", "menu_alarm.png"},
    {"actAlarmTest", "menu_alarm.png"},     {"actFetalEvent", "menu_event.png"},
    {"actFetalMonitor", "menu_monitor.png"}, {"actMonitorConfig", "menu_monitor.png"},
    {"actFetalSetting", "menu_monitor.png"}, {"actDisplayConfig", "menu_monitor.png"},
    {"actSysConfig", "menu_system.png"},    {"actMaintain", "menu_system.png"},
    {"actHighSet", "menu_system.png"},      {"actMaintainModule", "menu_system.png"},
    {"actUserManager", "menu_user.png"},    {"actAlarmMute", "menu_mute.png"},
    {"actAlarmPause", "menu_pause.png"},    {"actReportShow", "menu_report.png"},
    {"actReportManager", "menu_report.png"}, {"actAbout", "menu_about.png"},
    {"actClose", "menu_exit.png"},
};

// A menu entry with its own caption (the accelerator differs per bar) that
// runs the action and shows and hides with it.
QAction* AddEntry(QMenu* menu, QAction* action, const char* caption, bool hidden = false) {
    // The entry is a separate QAction, not the command itself, so one command can appear in
    // several menus with a different accelerator in each.
    auto* entry = menu->addAction(QString::fromUtf8(caption));
    // An entry without a command gets no name, icon or connection; only its visibility is set.
    if (!action) {
        entry->setVisible(!hidden);
        return entry;
    }
    // Named per bar: the language table keys on the name, and each bar has
    // accelerators of its own.
    QString bar;
    // Climbs from the menu through any parent menus to the bar. An entry in a nested submenu thus
    // gets its bar's name too, and SetEntryPicture can find it by bar and action.
    for (QObject* up = menu; up && bar.isEmpty(); up = up->parent())
        if (qobject_cast<QMenuBar*>(up)) bar = up->objectName();
    entry->setObjectName(TFrmClientMain::MenuEntryName(bar, action->objectName()));
    // The icon is copied once, so the actions must have theirs before the menus are built. Later
    // picture changes have to be made on the entries themselves, as SetEntryPicture does.
    entry->setIcon(action->icon());
    // The hidden flag wins over the action: such an entry stays hidden even when the role's rights
    // show the command. Captions are left out because each entry has its own.
    auto sync = [entry, action, hidden] {
        entry->setVisible(action->isVisible() && !hidden);
        entry->setEnabled(action->isEnabled());
    };
    sync();
    // Using the entry as the context object ends the connection when the entry is deleted, so sync
    // never runs on a dangling pointer.
    QObject::connect(action, &QAction::changed, entry, sync);
    QObject::connect(entry, &QAction::triggered, action, &QAction::trigger);
    return entry;
}

QString SearchPicturePath(const char* file) {
    return ClientFilePath(QStringLiteral("Images/") + QString::fromLatin1(file));
}

}  // namespace

// The one place where entry names are formed. AddEntry names entries with it and SetEntryPicture
// looks them up with it, so a changed format stays consistent.
QString TFrmClientMain::MenuEntryName(const QString& bar, const QString& action) {
    return bar + QStringLiteral("_") + action;
}

// Searches ActionList first, then ActionList2, with an exact, case-sensitive comparison, and
// returns null for an unknown name. Both lists must exist before the first call, as each is
// dereferenced.
QAction* TFrmClientMain::Action(const char* name) const {
    const QString wanted = QString::fromLatin1(name);
    for (TActionList* list : {ActionList, ActionList2})
        for (QAction* action : list->Actions())
            if (action->objectName() == wanted) return action;
    return nullptr;
}

// The order matters: both lists are filled before anything calls Action(), and the icons are set
// here so that the entries made later by BuildMenus can copy them.
void TFrmClientMain::BindCommands() {
    ActionList = new TActionList(QStringLiteral("ActionList"), 0, this);
    for (const TMainAction& action : kMainActions)
        ActionList->AddAction(QString::fromLatin1(action.Name), QString::fromUtf8(action.Caption));
    ActionList2 = new TActionList(QStringLiteral("ActionList2"), 1, this);
    for (const TMainAction& action : kAlwaysActions)
        ActionList2->AddAction(QString::fromLatin1(action.Name), QString::fromUtf8(action.Caption));
    for (const TMenuPicture& picture : kMenuPictures) {
        const QString path = ClientFilePath(QStringLiteral("Images/") + QString::fromLatin1(picture.File));
        if (QFileInfo::exists(path)) Action(picture.Action)->setIcon(QIcon(path));
    }
    for (const TFormCommand& command : kFormCommands) {
        QAction* action = Action(command.Action);
        const QString className = QString::fromLatin1(command.ClassName);
        const bool param = command.ParamConfigPage;
        // The class name and page choice are captured by value because the loop variables are gone
        // by the time of a click. The caption is read from the action at the click, so it follows
        // the current language.
        connect(action, &QAction::triggered, this, [this, action, className, param] {
            OpenFormInPage(className, param ? TabSheetParamConfig : TabSheetConfig, action->text());
        });
    }
    connect(Action("actDocManager"), &QAction::triggered, this, &TFrmClientMain::actDocManagerExecute);
    connect(Action("actClose"), &QAction::triggered, this, &TFrmClientMain::actCloseExecute);
    connect(Action("actSystemUpdate"), &QAction::triggered, this, [this] {
        const QUrl address(UpdateAddress());
        // A set m_UrlOpener takes over the opening completely; the warning belongs to the desktop
        // route alone.
        if (m_UrlOpener)
            m_UrlOpener(address);
        else if (!QDesktopServices::openUrl(address))
            KV_LOG_WARN("TFrmClientMain::actSystemUpdateExecute", "no program opens %s",
                        address.toString().toUtf8().constData());
        ShowInfo(GetText(QStringLiteral("AfterUpdatedClose"), QStringLiteral("更新完程序完成后，关闭文件夹才能生效！")));
    });
    connect(Action("actDisplayLog"), &QAction::triggered, this, &TFrmClientMain::actDisplayLogExecute);
    connect(Action("actAbout"), &QAction::triggered, this, [this] {
        // The form is created without a page and deleted here after the modal call returns. A form
        // that is not a TDialogBaseForm is deleted without having been shown.
        if (QWidget* about = TClientFormRegistry::Create(QStringLiteral("TTFrmAboutDialog"), this, nullptr)) {
            if (auto* dialog = qobject_cast<TDialogBaseForm*>(about))
                dialog->ShowModal();
            delete about;
        } else {
            FormNotAvailable(QStringLiteral("TTFrmAboutDialog"), Action("actAbout")->text());
        }
    });
    // Wires the search controls of one side: 0 for the first set, 1 for the second. Both sides end
    // up in the same SearchBed and share its list of hits.
    auto search = [this](int side) {
        QLineEdit* edit = side ? edtSearch1 : edtSearch;
        connect(edit, &QLineEdit::returnPressed, this, [this, side] { SearchBed(side); });
        QLabel* picture = side ? ImageSearch1 : ImageSearch;
        // A QLabel has no clicked signal, so the window filters the label's events itself.
        picture->installEventFilter(this);
        SetSearchPicture(side, "search.png", 0);
    };
    search(0);
    search(1);
    // The two boxes mirror each other without an endless loop, because setCurrentIndex emits
    // nothing when the index stays the same. Choosing 2 in ComboBox1 sets ComboBox2 to 2, whose
    // signal finds ComboBox1 already at 2. Both boxes need the same order of items.
    connect(ComboBox1, &QComboBox::currentIndexChanged, ComboBox2, &QComboBox::setCurrentIndex);
    connect(ComboBox2, &QComboBox::currentIndexChanged, ComboBox1, &QComboBox::setCurrentIndex);
}

void TFrmClientMain::BuildMenus() {
    // Builds the system menu that the first and third bars share. The 15 captions are taken by
    // position: c[0] to c[4] for the first entries, c[5] for the title of the maintenance submenu,
    // c[6] to c[12] for its entries, and the last two for about and exit. A new entry shifts the
    // positions in both lists below.
    auto systemMenu = [this](QMenuBar* bar, const std::array<const char*, 15>& c) {
        QMenu* menu = bar->addMenu(QStringLiteral("系统设置(&Y)"));
        AddEntry(menu, Action("actSysConfig"), c[0]);
        AddEntry(menu, Action("actUserManager"), c[1]);
        menu->addSeparator();
        AddEntry(menu, Action("actAlarmMute"), c[2]);
        AddEntry(menu, Action("actAlarmPause"), c[3]);
        AddEntry(menu, Action("actReportShow"), c[4]);
        menu->addSeparator();
        QMenu* maintain = menu->addMenu(QString::fromUtf8(c[5]));
        AddEntry(maintain, Action("actMaintainModule"), c[6]);
        AddEntry(maintain, Action("actMaintainAction"), c[7]);
        AddEntry(maintain, Action("actMaintainDevice"), c[8]);
        AddEntry(maintain, Action("actMaintainGroup"), c[9]);
        AddEntry(maintain, Action("actMaintainLanguage"), c[10]);
        AddEntry(maintain, Action("actReportManager"), c[11]);
        AddEntry(maintain, Action("actAlarmTest"), c[12]);
        // Created but kept hidden, whatever the rights say. Its caption is chosen by bar, because
        // the free accelerator letter differs between the two lists.
        AddEntry(maintain, Action("actDisplayLog"),
                 bar == ActionMainMenuBar3 ? "系统日志(&Z)" : "系统日志(&T)", true);
        AddEntry(maintain, nullptr, "恢复默认(&R)", true);
        AddEntry(menu, Action("actAbout"), c[13]);
        AddEntry(menu, Action("actClose"), c[14]);
    };
    QMenu* fetal = ActionMainMenuBar1->addMenu(QStringLiteral("功能设置(&X)"));
    AddEntry(fetal, Action("actCTGConfig"), "CTG设置(&C)");
    AddEntry(fetal, Action("actFetalAlarm"), "报警设置(&Z)");
    AddEntry(fetal, Action("actFetalEvent"), "事件设置(&Y)");
    AddEntry(fetal, Action("actFetalMonitor"), "监护设置(&X)");
    // Within one menu each accelerator letter is used once; the submenu has letters of its own, so
    // the same letter may appear in both. Keep this when changing a caption here or in the list
    // for the third bar.
    systemMenu(ActionMainMenuBar1, {"系统设置(&X)", "用户管理(&W)", "报警静音(&R)", "暂停报警音(&S)",
                                    "报表查看(&V)", "维护设置(&Z)", "模块设置(&Y)", "功能管理(&X)",
                                    "设备管理(&W)", "分组管理(&V)", "语言设置(&U)", "报表设计(&S)",
                                    "报警测试(&Z)", "关    于(&T)", "退出(&Q)"});
    QMenu* param = ActionMainMenuBar2->addMenu(QStringLiteral("功能设置(&X)"));
    AddEntry(param, Action("actMonitorConfig"), "胎监设置(&Z)");
    AddEntry(param, Action("actDisplayConfig"), "显示设置(&Y)");
    QMenu* paramSystem = ActionMainMenuBar2->addMenu(QStringLiteral("系统设置(&Y)"));
    // This shorter system menu has entries of its own rather than the shared layout, but they run
    // the same actions and follow their visibility and enabled state.
    AddEntry(paramSystem, Action("actMaintainModule"), "模块设置(&Z)");
    AddEntry(paramSystem, Action("actAbout"), "关    于(&X)");
    AddEntry(paramSystem, Action("actClose"), "退出(&Y)");
    QMenu* analgesia = ActionMainMenuBar3->addMenu(QStringLiteral("功能设置(&X)"));
    AddEntry(analgesia, Action("actAnalgesiaEnergy"), "能量设置(&W)");
    AddEntry(analgesia, Action("actAnalgesiaMethod"), "处方设置(&X)", true);
    QMenu* fetalSetting = analgesia->addMenu(QStringLiteral("胎监设置(&Y)"));
    AddEntry(fetalSetting, Action("actCTGConfig"), "CTG设置(&C)");
    AddEntry(fetalSetting, Action("actFetalAlarm"), "报警设置(&X)");
    AddEntry(fetalSetting, Action("actFetalEvent"), "事件设置(&Y)");
    AddEntry(fetalSetting, Action("actFetalMonitor"), "监护设置(&Z)");
    QMenu* high = analgesia->addMenu(QStringLiteral("高级设置(&Z)"));
    AddEntry(high, Action("actAnalgesiaTime"), "镇痛时间(&Z)", true);
    systemMenu(ActionMainMenuBar3, {"系统设置(&T)", "用户管理(&U)", "报警静音(&V)", "暂停报警音(&W)",
                                    "报表查看(&X)", "维护设置(&Z)", "模块设置(&S)", "功能管理(&T)",
                                    "设备管理(&U)", "分组管理(&V)", "语言设置(&W)", "报表设计(&X)",
                                    "报警测试(&Y)", "关    于(&Y)", "退出(&S)"});
}

// Brings an already open form of the class to the front and tells whether there was one. If
// several are open, only the first is used, which is also the one OpenFormInPage picks up
// afterwards.
bool TFrmClientMain::ShowChildForm(const QString& className) {
    const std::vector<QWidget*> forms = TClientFormRegistry::OpenForms(className, this);
    if (forms.empty()) return false;
    QWidget* form = forms.front();
    // show() alone would leave a minimized window minimized.
    if (form->isMinimized())
        form->showNormal();
    else
        form->show();
    form->raise();
    form->setFocus();
    return true;
}

// Reuses an open form of the class or creates one through the registry, then brings the page
// forward and fits the form to it. Returns null, after a notice to the user, when the class is not
// registered.
QWidget* TFrmClientMain::OpenFormInPage(const QString& className, QWidget* page, const QString& caption) {
    QWidget* form = nullptr;
    if (ShowChildForm(className)) {
        // An open form keeps the parent it has. If that is not this page, the tests below leave
        // its geometry alone.
        form = TClientFormRegistry::OpenForms(className, this).front();
    } else {
        form = TClientFormRegistry::Create(className, this, page);
        if (!form) {
            FormNotAvailable(className, caption);
            return nullptr;
        }
        // Done only when needed, since setParent hides a widget; the show() at the end makes it
        // visible again.
        if (form->parentWidget() != page) form->setParent(page);
    }
    // The tab may be hidden until something is opened in it, so it is made visible before it
    // becomes the current one.
    PageControlMain->setTabVisible(PageControlMain->indexOf(page), true);
    PageControlMain->setCurrentWidget(page);
    // A page gets its size only once it is the current one (before, a child's
    // default 100 x 30 would clip the form): the form follows the page's size.
    if (form->parentWidget() == page && !form->property("FollowsPage").toBool()) {
        // Marks the form so that opening it again does not install a second filter on the page.
        form->setProperty("FollowsPage", true);
        page->installEventFilter(new TFollowPageSize(form));
    }
    // The filter reacts only to later resizes, so the present size has to be applied by hand.
    if (form->parentWidget() == page) form->setGeometry(page->rect());
    form->show();
    return form;
}

// The log gets the class name, while the user sees the caption, or the class name if no caption
// was given.
void TFrmClientMain::FormNotAvailable(const QString& className, const QString& caption) {
    KV_LOG_WARN("TFrmClientMain", "no form is registered for %s", className.toUtf8().constData());
    NoticeNotAvailable(caption.isEmpty() ? className : caption);
}

void TFrmClientMain::NoticeNotAvailable(const QString& what) {
    QString text = GetText(QStringLiteral("FormNotAvailable"), QStringLiteral("此功能尚未提供：%s"));
    // The placeholder is replaced as plain text, not through a printf call, so a translated text
    // with other percent signs does no harm; one without %s just appears without the name.
    text.replace(QStringLiteral("%s"), what);
    StatusBar->showMessage(text, kNoticeMs);
}

void TFrmClientMain::actDisplayLogExecute() {
    // isHidden() looks at the memo's own state. isVisible() would also be false whenever another
    // page is in front, and the toggle would then show the log again instead of hiding it.
    const bool show = Memo1->isHidden();
    Memo1->setVisible(show);
    if (show) Memo1->raise();
    // The log view is attached only while the memo is shown. The page is brought forward in both
    // directions of the toggle.
    m_LogView->Attach(show);
    PageControlMain->setTabVisible(PageControlMain->indexOf(TabSheetConfig), true);
    PageControlMain->setCurrentWidget(TabSheetConfig);
}

// The update service is expected one port above the client's configured port: 8000 gives 8001. The
// configuration must be loaded, as it is not checked here.
QString TFrmClientMain::UpdateAddress() const {
    // The account's password is asked by the FTP program: none in the address.
    return QStringLiteral("ftp://korvan_up@%1:%2").arg(m_ClientConfig->host).arg(m_ClientConfig->port + 1);
}

void TFrmClientMain::TimerUpdateCTGTimer() {
    // The timer does its work only after a settings change has raised the flag; other ticks return
    // at once.
    if (!m_ClientConfig || !m_ClientConfig->ChartSettingsChanged) return;
    // A PaperSpeed of 3 gives "3cm/Min", the text put into each window's LabelPaperSpeed.
    const QString speed = QString::number(m_ClientConfig->PaperSpeed) + QStringLiteral("cm/Min");
    for (int index = 0; index < PageControlMain->count(); ++index) {
        if (!PageControlMain->isTabVisible(index)) continue;
        const QWidget* page = PageControlMain->widget(index);
        for (QWidget* child : PanelWindows(page, {"PanelMonitor", "PanelAnalges"})) {
            auto* window = dynamic_cast<IMonitorWindow*>(child);
            TBedDocument* live = window->Document();
            // New limits go to the live document only. A stopped copy keeps those it had, also
            // when the window holds the same document in both roles.
            if (live && live != window->StoppedDocument())
                live->SetFhrLimits(m_ClientConfig->fhr_high, m_ClientConfig->fhr_low);
            if (auto* placed = dynamic_cast<IPlacedWindow*>(child)) placed->ApplyChartSettings();
            if (auto* label = child->findChild<QLabel*>(QStringLiteral("LabelPaperSpeed")))
                label->setText(speed);
        }
    }
    // Cleared after all windows are done, so one change is applied once and not on every tick.
    m_ClientConfig->ChartSettingsChanged = false;
}

// The exit command first collects the documents that still have patient id "1000", the ones
// counted as unfiled here, and asks before closing. The list is a member and is rebuilt on each
// attempt, so a cancelled exit leaves nothing stale for the next one.
void TFrmClientMain::actCloseExecute() {
    m_UnfiledDocuments.clear();
    for (int no = 0; no < m_Placement->WindowCount(); ++no) {
        auto* window = dynamic_cast<IMonitorWindow*>(m_Placement->Window(no));
        if (!window) continue;
        if (m_UnfiledDocuments.size() >= static_cast<size_t>(kMaxUnfiled)) break;
        TBedDocument* live = window->Document();
        TBedDocument* stopped = window->StoppedDocument();
        // A live document counts only while it is recording. The comparison with the stopped one
        // keeps a document held in both roles from being listed twice.
        if (live && live != stopped && live->GetPId() == QStringLiteral("1000") && live->IsRecording())
            m_UnfiledDocuments.push_back(live);
        // A stopped copy is listed whether or not it still records.
        if (stopped && stopped->GetPId() == QStringLiteral("1000")) m_UnfiledDocuments.push_back(stopped);
    }
    if (!m_UnfiledDocuments.empty()) {
        const auto answer = ShowMessageBox(
            nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
            GetText(QStringLiteral("HaveNoDoc"), QStringLiteral("还有未建档的监护窗口，确定立刻退出程序吗？")),
            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // Cancel is also the default button, so pressing Enter without reading keeps the program
        // running.
        if (answer == QMessageBox::Cancel) return;
        // No does not stay in the program: it first shows the list of unfiled records, and the
        // exit goes on once that dialog is closed. Yes skips the list.
        if (answer == QMessageBox::No) {
            if (QWidget* list = TClientFormRegistry::Create(QStringLiteral("TFrmExitFindNoDoc"), this, nullptr)) {
                if (auto* dialog = qobject_cast<TDialogBaseForm*>(list)) dialog->ShowModal();
                delete list;
            } else {
                FormNotAvailable(QStringLiteral("TFrmExitFindNoDoc"));
            }
        }
    }
    close();
}

void TFrmClientMain::closeEvent(QCloseEvent* event) {
    // The flag makes the shutdown run once; a further close event is simply accepted.
    if (!m_Closing) {
        m_Closing = true;
        // The link, its heartbeat and the workers end before the process
        // does; the log is written out.
        TimerUpdateCTG->stop();
        ShutdownLink();
        TLog::GetInstance()->Flush();
        KV_LOG_INFO("TFrmClientMain::FormCloseQuery", "the client ends");
        // Ends the event loop explicitly. Another window still open, such as the parentless
        // offline alarm, could otherwise keep the process running.
        QCoreApplication::exit(0);
    }
    event->accept();
}

// ---- bed search ----

int TFrmClientMain::SearchPictureTag(int side) const {
    // Tag 0 means that the next search starts afresh, 1 that there are further hits to step
    // through.
    return (side ? ImageSearch1 : ImageSearch)->property("Tag").toInt();
}

void TFrmClientMain::SetSearchPicture(int side, const char* file, int tag) {
    const QString path = SearchPicturePath(file);
    QLabel* picture = side ? ImageSearch1 : ImageSearch;
    // Picture and Tag change together or not at all. Without next.png the Tag never becomes 1, and
    // each search then starts from the beginning.
    if (!QFileInfo::exists(path)) return;
    picture->setProperty("Picture", QString::fromLatin1(file));
    picture->setPixmap(QPixmap(path).scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setProperty("Tag", tag);
}

// Ends the stepping through hits: with the list emptied and the Tag at 0, the next SearchBed
// starts a new search. If search.png is missing, nothing is changed.
void TFrmClientMain::SearchPictureLeft(int side) {
    if (!QFileInfo::exists(SearchPicturePath("search.png"))) return;
    SetSearchPicture(side, "search.png", 0);
    m_SearchHits.clear();
    m_NextHit = 0;
}

// Either steps to the next hit of the previous search or starts a new one. With three hits, the
// first Enter shows hit 0 and sets m_NextHit to 1, the second shows hit 1, and the third shows hit
// 2 and puts the Tag back to 0. A fourth Enter searches again.
void TFrmClientMain::SearchBed(int side) {
    const QString text = (side ? edtSearch1 : edtSearch)->text().trimmed();
    if (text.isEmpty()) return;
    const int criterion = (side ? ComboBox2 : ComboBox1)->currentIndex();
    // Shows one hit: highlights its window, turns to its page if it has one, and selects the
    // document's slot. The window is remembered so that the next step can remove its highlight.
    auto show = [this](const THit& hit) {
        m_Placement->HighlightWindow(hit.Window, true);
        if (QWidget* page = m_Placement->PageOfWindow(hit.Window)) PageControlMain->setCurrentWidget(page);
        m_Placement->SetSelectedWindow(ViewState(hit.Document).WindowSlot());
        m_LastHitWindow = hit.Window;
    };
    // The index is tested as well as the Tag, so a Tag left at 1 without remaining hits leads to a
    // new search rather than past the end of the list.
    if (SearchPictureTag(side) == 1 && m_NextHit < static_cast<int>(m_SearchHits.size())) {
        m_Placement->HighlightWindow(m_LastHitWindow, false);
        show(m_SearchHits[m_NextHit]);
        if (++m_NextHit >= static_cast<int>(m_SearchHits.size())) SetSearchPicture(side, "search.png", 0);
        return;
    }
    // A missing or inactive data set and an unknown field all give an empty string. That can never
    // match, because an empty search text has already returned above.
    auto field = [](TClientDataSet* ds, const char* name) {
        if (!ds || !ds->Active()) return QString();
        TField* f = ds->FindField(QString::fromLatin1(name));
        return f ? f->AsString() : QString();
    };
    // Compares the whole text, without partial matches: "12" finds bed 12 but not 112, and "012"
    // finds neither. Any index other than 0 or 1, including -1 for no selection, searches the
    // hospital bed number.
    auto matches = [&](TBedDocument* doc) {
        switch (criterion) {
        case 0:
            return QString::number(doc->BedNo()) == text;
        case 1:
            return field(doc->CdsPatient(), "name") == text;
        default:
            return field(doc->CdsDocument(), "hospital_bed_no") == text;
        }
    };
    m_SearchHits.clear();
    m_NextHit = 0;
    for (int no = 0; no < m_Placement->WindowCount(); ++no) {
        auto* window = dynamic_cast<IMonitorWindow*>(m_Placement->Window(no));
        // Second-screen windows are passed over and give no hits of their own.
        if (!window || window->IsSecondScreen()) continue;
        TBedDocument* live = window->Document();
        TBedDocument* stopped = window->StoppedDocument();
        // Live and stopped documents are matched separately, so one window can give two hits; a
        // document in both roles gives one. The scan also removes the highlights left by an
        // earlier search.
        if (live && live != stopped) {
            m_Placement->HighlightWindow(no, false);
            if (matches(live)) m_SearchHits.push_back({no, live});
        }
        if (stopped) {
            m_Placement->HighlightWindow(no, false);
            if (matches(stopped)) m_SearchHits.push_back({no, stopped});
        }
    }
    if (!m_SearchHits.empty()) {
        show(m_SearchHits.front());
        // The "next" picture and Tag 1 are set only when there is something to step to; a single
        // hit leaves the search state as it is.
        if (m_SearchHits.size() > 1) {
            m_NextHit = 1;
            SetSearchPicture(side, "next.png", 1);
        }
        return;
    }
    if (criterion == 0) {
        // No window matches the number, but a tile may. Beds from 1 up with a tile kind of 0 or
        // more are run through, highlighting the one with this number and clearing the others. The
        // message still follows, since it speaks of windows and not of tiles.
        for (int bed = 1; bed < TMonitorPlacement::kWindowTableSize; ++bed)
            if (m_Placement->BedTileKind(bed) >= 0) m_Placement->HighlightTile(bed, QString::number(bed) == text);
        ShowInfo(GetText(QStringLiteral("SearchNoFailed"), QStringLiteral("未搜索到该编号子机窗口!")));
    } else if (criterion == 1) {
        ShowInfo(GetText(QStringLiteral("SearchNameFailed"), QStringLiteral("未搜索到该名字病人信息窗口!")));
    } else {
        ShowInfo(GetText(QStringLiteral("SearchBedFailed"), QStringLiteral("未搜索到该床位号信息窗口!")));
    }
}
