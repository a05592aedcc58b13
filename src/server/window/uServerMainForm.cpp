/*
 * Builds the server's main window and keeps it in step with the engine. The constructor creates
 * the pages and the tray icon, fills them with the engine's current state and only then registers
 * the window as the engine's view. From then on changes arrive through OnEngineMessage, while a
 * page switch or a refresh button pulls the state again. Closing runs through closeEvent, which
 * asks, saves and shuts the engine down; the enabled state of tbClose carries the user's answer
 * between those steps.
 */
#include "uServerMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uFramBedStatus.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMessageBoxService.h"
#include "uMessageNumbers.h"
#include "uWebStatus.h"

namespace {

// Returns the widget with its own type, so a new expression can be named and assigned in one step.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The object name is what RzPageControl1Change and Button1Click know a page by; renaming a page
// here cuts it off from its refresh.
QWidget* ServerPage(QTabWidget* pages, const char* name, const char* caption) {
    auto* page = Named(new QWidget(pages), name);
    pages->addTab(page, QString::fromUtf8(caption));
    return page;
}

QToolButton* ServerToolButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = Named(new QToolButton(parent), name);
    button->setText(QString::fromUtf8(caption));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// The tray and the window share one icon; the program carries no icon file.
QIcon ServerTrayIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x48, 0xB7, 0x91));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 30, 30);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("S"));
    return QIcon(pixmap);
}

}  // namespace

TfrmServerMain::TfrmServerMain(TServerEngine& engine, bool noTray)
    : TCommonBaseForm(nullptr), m_Engine(engine), m_NoTray(noTray) {
    setWindowTitle(QStringLiteral("产科中央站服务"));
    setWindowIcon(ServerTrayIcon());
    // These are prefixes: a number or an address is appended each time a label or list line is
    // written.
    m_BedTotal = GetText(QStringLiteral("BedTotal"), QStringLiteral("总床位数："));
    m_BedNo = GetText(QStringLiteral("BedNo"), QStringLiteral("床位号："));
    m_IPAdress = GetText(QStringLiteral("IPAdress"), QStringLiteral("   IP地址："));
    m_HostName = GetText(QStringLiteral("HostName"), QStringLiteral("  主机名："));
    m_ClinetCount = GetText(QStringLiteral("ClinetCount"), QStringLiteral("客户端连接数："));
    m_ControlCount = GetText(QStringLiteral("ControlCount"), QStringLiteral("网络控制器连接数："));
    m_CloseText = GetText(
        QStringLiteral("Close"),
        QStringLiteral("确定要关闭中央站服务？(注意：关闭后将停止采集数据，这会导致中央站客户端停止工作！)"));

    m_Pages = Named(new QTabWidget(this), "RzPageControl1");
    m_Pages->setTabPosition(QTabWidget::West);
    m_Pages->setStyleSheet(QStringLiteral("QTabBar::tab { width: 120px; height: 70px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_Pages);
    // The call order is the tab order, and FormCreate selects the first one, the status page.
    BuildStatusPage();
    BuildBedListPage();
    BuildClientListPage();
    BuildLogPage();
    BuildEngineeringPage();
    BuildSqlPage();
    BuildBackupPage();
    BuildRestartPage();
    BuildOtherSettingsPage();
    // Needs the window icon set above and has to come before FormCreate, which shows the tray icon
    // if there is one.
    BuildTray();
    resize(820, 560);

    CommonBaseFormCreate();
    FormCreate();
    // Connected after FormCreate, so selecting the first page there does not start a refresh.
    connect(m_Pages, &QTabWidget::currentChanged, this, &TfrmServerMain::RzPageControl1Change);
    // Last on purpose: an engine message may touch the labels and the frame column, which all
    // exist by now.
    m_Engine.SetView(this);
}

TfrmServerMain::~TfrmServerMain() {
    // Detached first, so the engine holds no pointer to a window whose widgets are about to be
    // destroyed.
    m_Engine.SetView(nullptr);
    if (m_Tray) m_Tray->hide();
}

void TfrmServerMain::BuildStatusPage() {
    QWidget* page = ServerPage(m_Pages, "RzTabSheet5", "服务状态");
    auto* v = new QVBoxLayout(page);
    auto* bar = Named(new QToolBar(page), "ToolBar1");
    tbStart = ServerToolButton(bar, "tbStart", "开启服务");
    tbClose = ServerToolButton(bar, "tbClose", "停止服务");
    bar->addWidget(tbStart);
    bar->addWidget(tbClose);
    // The bar is hidden, but its buttons are still needed: FormCloseQuery reads whether tbClose is
    // enabled.
    bar->setVisible(false);
    connect(tbStart, &QToolButton::clicked, this, &TfrmServerMain::tbStartClick);
    connect(tbClose, &QToolButton::clicked, this, &TfrmServerMain::tbCloseClick);
    v->addWidget(bar);
    Label2 = Named(new QLabel(m_BedTotal + QLatin1Char('0'), page), "Label2");
    Label3 = Named(new QLabel(m_ClinetCount + QLatin1Char('0'), page), "Label3");
    Label1 = Named(new QLabel(m_ControlCount + QLatin1Char('0'), page), "Label1");
    // Its design caption is the prefix the language table keeps under the same key.
    MQState = Named(new QLabel(QStringLiteral("MQ连接状态: "), page), "MQState");
    webState = Named(new QLabel(page), "webState");
    remoteDocCount = Named(new QLabel(page), "remoteDocCount");
    for (QLabel* label : {Label2, Label3, Label1, MQState, webState, remoteDocCount}) {
        QFont f = label->font();
        f.setPointSize(12);
        label->setFont(f);
        v->addWidget(label);
    }
    v->addStretch(1);
    LabelVersion = Named(new QLabel(page), "LabelVersion");
    LabelVersion->setAlignment(Qt::AlignRight);
    v->addWidget(LabelVersion);
}

void TfrmServerMain::BuildBedListPage() {
    QWidget* page = ServerPage(m_Pages, "RzTabSheet1", "床位列表");
    auto* v = new QVBoxLayout(page);
    auto* refresh = ServerToolButton(page, "RzToolButton4", "刷新列表");
    connect(refresh, &QToolButton::clicked, this, &TfrmServerMain::RzToolButton4Click);
    v->addWidget(refresh, 0, Qt::AlignLeft);
    BedStatusBox = Named(new QScrollArea(page), "BedStatusBox");
    BedStatusBox->setWidgetResizable(true);
    auto* column = new QWidget(BedStatusBox);
    column->setObjectName(QStringLiteral("BedStatusColumn"));
    m_FrameColumn = new QVBoxLayout(column);
    m_FrameColumn->setContentsMargins(2, 2, 2, 2);
    m_FrameColumn->setSpacing(1);
    // The stretch stays the last item and pushes the frames to the top; AddBedFrame inserts ahead
    // of it.
    m_FrameColumn->addStretch(1);
    BedStatusBox->setWidget(column);
    v->addWidget(BedStatusBox, 1);
}

void TfrmServerMain::BuildClientListPage() {
    QWidget* page = ServerPage(m_Pages, "RzTabSheet2", "客户端列表");
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    auto* refresh = ServerToolButton(page, "RzToolButton1", "刷新列表");
    // Shown by no one: forcing a client off was never offered.
    auto* drop = ServerToolButton(page, "RzToolButton2", "强制下线");
    drop->setVisible(false);
    connect(refresh, &QToolButton::clicked, this, &TfrmServerMain::RzToolButton1Click);
    connect(drop, &QToolButton::clicked, this, &TfrmServerMain::RzToolButton1Click);
    row->addWidget(refresh);
    row->addWidget(drop);
    row->addStretch(1);
    v->addLayout(row);
    ClientList = Named(new QListWidget(page), "ClientList");
    v->addWidget(ClientList, 1);
}

void TfrmServerMain::BuildLogPage() {
    QWidget* page = ServerPage(m_Pages, "RzTabSheet3", "日志记录");
    auto* v = new QVBoxLayout(page);
    auto* refresh = ServerToolButton(page, "RzToolButton3", "刷新日志");
    connect(refresh, &QToolButton::clicked, this, &TfrmServerMain::RzToolButton3Click);
    v->addWidget(refresh, 0, Qt::AlignLeft);
    LogMemo = Named(new QPlainTextEdit(page), "LogMemo");
    LogMemo->setReadOnly(true);
    v->addWidget(LogMemo, 1);
}

// The menu is made in either case, but the icon only where a tray exists and is wanted. Otherwise
// m_Tray stays null, which the other methods take as the sign that the window must not be hidden.
void TfrmServerMain::BuildTray() {
    popupMenu = Named(new QMenu(this), "popupMenu");
    QAction* show = popupMenu->addAction(QStringLiteral("显示窗体"));
    show->setObjectName(QStringLiteral("PopShow"));
    QAction* exit = popupMenu->addAction(QStringLiteral("退出"));
    exit->setObjectName(QStringLiteral("PopExit"));
    connect(show, &QAction::triggered, this, &TfrmServerMain::PopShow);
    // Goes through close, so leaving from the tray asks the same question as closing the window.
    connect(exit, &QAction::triggered, this, [this] { close(); });
    if (m_NoTray || !QSystemTrayIcon::isSystemTrayAvailable()) {
        m_NoTray = true;
        return;
    }
    m_Tray = new QSystemTrayIcon(windowIcon(), this);
    m_Tray->setObjectName(QStringLiteral("TrayIcon"));
    m_Tray->setContextMenu(popupMenu);
    connect(m_Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger) PopShow();
    });
}

// Steps of the window's creation after the engine's assembly.
void TfrmServerMain::FormCreate() {
    const QString version =
        QStringLiteral("Version: ") + QString::fromStdString(TServerEngine::GetVersionText());
    LabelVersion->setText(version);
    m_Pages->setCurrentIndex(0);
    // The pair stands for a running service: start disabled, stop enabled. tbCloseClick swaps them
    // once the user agrees to stop.
    tbStart->setEnabled(false);
    tbClose->setEnabled(true);
    m_SqlUnlocked = false;
    ClientList->clear();
    if (m_Tray) {
        m_Tray->setToolTip(windowTitle());
        m_Tray->show();
    }
    // Counts reached before this window became the engine's view are fetched here; later changes
    // come as WM_CONNECTION_COUNT.
    Label1->setText(m_ControlCount + QString::number(m_Engine.ControllerCount()));
    Label3->setText(m_ClinetCount + QString::number(m_Engine.ClientCount()));
    LoadSettingsPages();
    if (TWebStatus* status = m_Engine.WebStatus()) OnWebStatusChanged(*status);
}

// A hidden or minimised window has to be shown first, since raising and activating do not bring it
// back by themselves.
void TfrmServerMain::PopShow() {
    if (isMinimized() || !isVisible()) showNormal();
    raise();
    activateWindow();
}

void TfrmServerMain::changeEvent(QEvent* event) {
    TCommonBaseForm::changeEvent(event);
    // Minimised, the window lives in the tray only; without a tray it stays reachable.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_Tray)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Runs from the event loop after the state change is finished. The state is tested
                // again because the window may have been restored in between.
                if (isMinimized()) hide();
            },
            Qt::QueuedConnection);
}

// WParam is the bed number for the two bed messages and the kind of connection for the count. A
// failure while adding a frame is logged here, so it does not travel back into the engine.
void TfrmServerMain::OnEngineMessage(const TMessage& message) {
    switch (message.Msg) {
        case WM_BED_ONLINE:
            MyOnOffLine(message);
            break;
        case WM_BED_ADD_FRAME:
            try {
                AddBedFrame(static_cast<int>(message.WParam));
            } catch (const std::exception& e) {
                KV_LOG_ERROR("TfrmServerMain::OnAddBedFrame", "%s", e.what());
            }
            break;
        case WM_CONNECTION_COUNT:
            OnConnectionCount(message);
            break;
        default:
            break;
    }
}

TFramBedStatus* TfrmServerMain::BedFrame(int bed) const {
    auto it = m_Frames.find(bed);
    return it == m_Frames.end() ? nullptr : it->second;
}

// Ignores numbers outside the bed range and beds that already have a frame, so a repeated message
// does no harm. The range check also comes before the cast to one byte.
void TfrmServerMain::AddBedFrame(int bed) {
    if (bed < TServerEngine::kFirstBed || bed > TServerEngine::kLastBed || m_Frames.count(bed)) return;
    auto* frame = new TFramBedStatus(static_cast<std::uint8_t>(bed), BedStatusBox->widget());
    frame->setObjectName(QStringLiteral("fram_") + QString::number(bed));
    // The distance from the map's start is the layout position: with beds 2 and 5 shown, bed 3
    // gets position 1 and lands between them.
    const auto at = m_Frames.emplace(bed, frame).first;
    // Top to bottom by bed number: the new frame goes where the map puts it.
    m_FrameColumn->insertWidget(static_cast<int>(std::distance(m_Frames.begin(), at)), frame);
    Label2->setText(m_BedTotal + QString::number(m_Frames.size()));
}

// A bed without a frame is passed over; its state is picked up by the next refresh of the bed
// list.
void TfrmServerMain::MyOnOffLine(const TMessage& message) {
    // The engine has already sent the time and counted the bed.
    if (TFramBedStatus* frame = BedFrame(static_cast<int>(message.WParam)))
        frame->SetOnline(message.LParam != 0);
}

void TfrmServerMain::OnConnectionCount(const TMessage& message) {
    // 1 stands for controllers and 2 for clients; other values change no label.
    if (message.WParam == 1) Label1->setText(m_ControlCount + QString::number(message.LParam));
    if (message.WParam == 2) Label3->setText(m_ClinetCount + QString::number(message.LParam));
}

// Refreshes the page just opened, so it does not show what was current at the last visit. Pages
// are told apart by object name, which holds even if tabs are reordered; names not listed need no
// refresh here.
void TfrmServerMain::RzPageControl1Change(int index) {
    QWidget* page = m_Pages->widget(index);
    if (!page) return;
    const QString name = page->objectName();
    if (name == QLatin1String("RzTabSheet1")) {
        RzToolButton4Click();
    } else if (name == QLatin1String("RzTabSheet2") || name == QLatin1String("RzTabSheet5")) {
        // The status page uses the client list's refresh because that also rewrites the client
        // count on Label3.
        RzToolButton1Click();
    } else if (name == QLatin1String("RzTabSheet3")) {
        RzToolButton3Click();
    } else if (name == QLatin1String("rztbshtSettingRzTabSheet")) {
        ShowRestartSettings();
    }
}

void TfrmServerMain::RzToolButton4Click() {
    for (auto& [bed, frame] : m_Frames) {
        TBedDocument* doc = m_Engine.GetBedDocument(bed);
        // Without a document the frame keeps what it showed before.
        if (!doc) continue;
        frame->SetMonitor(doc->IsRecording());
        frame->SetOnline(doc->OnLine());
    }
}

// List and count come from the same address vector, so they agree. If fetching fails, the list
// stays empty and the label keeps its old number.
void TfrmServerMain::RzToolButton1Click() {
    try {
        ClientList->clear();
        const std::vector<std::string> addresses = m_Engine.ClientAddresses();
        for (const std::string& ip : addresses) ClientList->addItem(m_IPAdress + QString::fromStdString(ip));
        Label3->setText(m_ClinetCount + QString::number(addresses.size()));
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmServerMain::RzToolButton1Click", "%s", e.what());
    }
}

// Moves the cursor to the end, which scrolls the newest lines into view and drops any selection.
// It loads no text itself.
void TfrmServerMain::RzToolButton3Click() {
    QTextCursor cursor = LogMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    LogMemo->setTextCursor(cursor);
}

void TfrmServerMain::Button1Click() {
    if (TMemPool* pool = m_Engine.GetMemPool()) pool->PrintMemInfo();
    for (int i = 0; i < m_Pages->count(); ++i)
        if (m_Pages->widget(i)->objectName() == QLatin1String("RzTabSheet3")) m_Pages->setCurrentIndex(i);
    // Called directly as well, since the page change signal does not come when the log page is
    // already the current one.
    RzToolButton3Click();
}

void TfrmServerMain::tbStartClick() {
    tbStart->setEnabled(false);
    tbClose->setEnabled(true);
}

// No is the default button, so a stray Enter does not stop the service. After Yes the unsaved
// samples are written before the buttons change; the engine itself goes on until closeEvent shuts
// it down.
void TfrmServerMain::tbCloseClick() {
    const auto answer =
        ShowMessageBox(this, GetText(QStringLiteral("Confirm"), QStringLiteral("确认")), m_CloseText,
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    m_Engine.SaveUnsavedSamples();
    tbStart->setEnabled(true);
    tbClose->setEnabled(false);
}

// tbCloseClick returns nothing, so the answer is read from the button: still enabled means the
// user said no.
bool TfrmServerMain::FormCloseQuery() {
    tbCloseClick();
    return !tbClose->isEnabled();
}

// Closing takes two routes. With the engine no longer assembled, or a close already under way, the
// event is accepted at once; otherwise the user is asked, and No leaves window and engine as they
// were.
void TfrmServerMain::closeEvent(QCloseEvent* event) {
    // A stop signal has already stopped the engine: the application's quit
    // closes the window, with nothing left to ask.
    if (m_Closing || !m_Engine.Assembled()) {
        m_Closing = true;
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Set before the shutdown and the quit, so a further close event caused by either takes the
    // short route above and does not ask again.
    m_Closing = true;
    if (m_Tray) m_Tray->hide();
    // The same orderly stop as SIGTERM; the program then leaves its event loop.
    m_Engine.Shutdown();
    event->accept();
    // Ends the event loop explicitly, so leaving does not depend on Qt noticing that its last
    // visible window has closed; the window may be hidden in the tray at this point.
    QCoreApplication::quit();
}
