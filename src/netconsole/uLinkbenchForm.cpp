// Construction of the window, settings, texts, fonts, the CSV files and close.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "uAdapterPage.h"
#include "uCommon.h"
#include "uConsoleLog.h"
#include "uConsoleTexts.h"
#include "uIniFile.h"
#include "uLinkbench.h"
#include "uSqQueue.h"
#include "uStatGridModel.h"

namespace {

// The position of an entry is the index that CB_MchRange1 reports, so the order matters. The entry
// for all departments must stay last, because FormCreate selects count() - 1 to reach it.
const char* const kLinkbenchRanges[] = {
    "生产部（10~50）",   "质检部（51~90, 1, 200）", "中试部（2~5, 91~110）",     "硬件部（111~130）",
    "软件部（131~150）", "保留号（151~190）",       "公用      (6~9, 191~199）", "所有部门",
};

// A width of 0 leaves the size to the layout; a positive one fixes it.
QLineEdit* LinkbenchEdit(const QString& name, const QString& text, QWidget* parent, int width = 0) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    if (width > 0) e->setFixedWidth(width);
    return e;
}

// The label starts empty. ApplyCaptions later finds its text under the object name given here, so
// a changed name also needs a changed key in the text files.
QLabel* LinkbenchLabel(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

QPixmap LinkbenchAlarmPicture(const QColor& colour) {
    QPixmap p(32, 32);
    p.fill(colour);
    return p;
}

}  // namespace

// The order counts: the log comes first because later steps report to m_Log, and the widgets must
// exist before FormCreate fills them with settings and texts.
TfrmLinkbench::TfrmLinkbench(const QString& programFolder, TFileOpener opener,
                             const TLinkbenchTimings& timings, QWidget* parent)
    : QMainWindow(parent), m_ProgramFolder(programFolder), m_Opener(std::move(opener)), m_Timings(timings) {
    // File names are appended directly to the folder, so "/opt/bench" has to become "/opt/bench/"
    // for "Options.ini" to land inside it.
    if (!m_ProgramFolder.endsWith('/')) m_ProgramFolder += '/';
    setObjectName("frmLinkbench");
    m_Log = std::make_unique<TConsoleLog>(m_ProgramFolder.toStdString());
    TConsoleLog::Install(m_Log.get());
    // One element more than kSubMonitorCount lets a sub-monitor's number, which starts at 1, index
    // these arrays directly.
    m_Reassembly = std::make_unique<ReassemblyState[]>(kSubMonitorCount + 1);
    m_Signal = std::make_unique<SignalRing[]>(kSubMonitorCount + 1);
    m_Arrival = std::make_unique<ArrivalRing[]>(kSubMonitorCount + 1);
    for (int n = 0; n <= kSubMonitorCount; ++n) m_Panel[n] = TPanelColour::Grey;
    BuildWindow();
    FormCreate();
}

TfrmLinkbench::~TfrmLinkbench() {
    // Covers a window that is destroyed without having been closed. After a normal close m_Closed
    // makes this call return at once.
    FormClose();
    // Cuts the sockets' signals to this window, so that a socket torn down later cannot call a
    // slot of an object whose members are already gone.
    for (TCollectorLink& link : m_Links) link.socket->disconnect(this);
    // The installed log is removed only when its path is that of this window's log. Without the
    // removal the global pointer would outlive m_Log; without the test, a log installed by someone
    // else would be dropped.
    if (TConsoleLog::Current().RunLogPath() == m_Log->RunLogPath()) TConsoleLog::Install(nullptr);
}

QString TfrmLinkbench::VersionTextOf(const QString& programFile) {
    unsigned a = 0, b = 0, c = 0;
    if (!ReadFileVersion(programFile.toLocal8Bit().constData(), a, b, c)) return "No version info";
    // The three numbers come from programFile, but the date is the day this source was compiled.
    // Numbers 2, 1 and 7 give "V2.1.7." followed by that date.
    return QString::asprintf("V%u.%u.%u.%s", a, b, c, BuildDateText(__DATE__).c_str());
}

int TfrmLinkbench::ListenPort() const {
    // Reports the port the server is really bound to, not the text in Edit_Port, and 0 while it is
    // not listening.
    return ServerSocketIO->isListening() ? ServerSocketIO->serverPort() : 0;
}

// ---- layout ----

void TfrmLinkbench::BuildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName("PanelMain");
    auto* v = new QVBoxLayout(central);
    v->addWidget(BuildTopPanel());

    auto* middle = new QSplitter(Qt::Horizontal, central);
    TreeView_NetWork = new QTreeWidget(middle);
    TreeView_NetWork->setObjectName("TreeView_NetWork");
    TreeView_NetWork->setHeaderHidden(true);
    TreeView_NetWork->setMinimumWidth(180);
    PageControl1 = new QTabWidget(middle);
    PageControl1->setObjectName("PageControl1");
    // BuildRowsPage parents its sheets to PageControl1 and is the place where the m_Row arrays are
    // filled. The three ranges must therefore join without a gap, or a number would be left
    // without its widgets.
    PageControl1->addTab(BuildRowsPage(1, 64, 0), "1～64");
    PageControl1->addTab(BuildRowsPage(65, 128, 1), "65～128");
    PageControl1->addTab(BuildRowsPage(129, 200, 2), "129～200");
    // Tabs added with an empty title get it in ApplyCaptions, which uses the object name of the
    // page as the key.
    PageControl1->addTab(BuildTestPage(), QString());
    TabSheetStat = new QWidget(PageControl1);
    TabSheetStat->setObjectName("TabSheetStat");
    auto* statLayout = new QVBoxLayout(TabSheetStat);
    StringGrid1 = new QTableView(TabSheetStat);
    StringGrid1->setObjectName("StringGrid1");
    m_GridModel = new TStatGridModel(StringGrid1);
    // Two rows and one column are also what both reports leave behind when no sub-monitor
    // qualifies.
    m_GridModel->Reset(2, 1);
    StringGrid1->setModel(m_GridModel);
    // The reports write their titles into row 0 of the model as ordinary cells, so the view's own
    // headers would only repeat positions.
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(64);
    statLayout->addWidget(StringGrid1);
    PageControl1->addTab(TabSheetStat, QString());
    TabSheetUpdateCOM = new QWidget(PageControl1);
    TabSheetUpdateCOM->setObjectName("TabSheetUpdateCOM");
    // The layout stays empty until SetAdapterPage fetches it through layout() and adds its page;
    // without it that call would dereference null.
    new QVBoxLayout(TabSheetUpdateCOM);
    PageControl1->addTab(TabSheetUpdateCOM, QString());
    middle->addWidget(TreeView_NetWork);
    middle->addWidget(PageControl1);
    middle->setStretchFactor(1, 1);
    v->addWidget(middle, 1);
    v->addWidget(BuildBottomPanel());
    setCentralWidget(central);

    for (int i = 0; i < 2; ++i) {
        StatusPanel[i] = LinkbenchLabel(QString("StatusBar1Panel%1").arg(i), this);
        StatusPanel[i]->setMinimumWidth(i == 0 ? 280 : 50);
        // The index doubles as the stretch factor: panel 0 keeps its width and panel 1 takes the
        // rest of the bar.
        statusBar()->addWidget(StatusPanel[i], i);
    }
    statusBar()->setObjectName("StatusBar1");

    // Sets the interval but does not start the timer. Timer_GetSignal, for instance, waits for
    // CB_SignalClick and Timer_TestRefresh for the first test packet.
    auto makeTimer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(ms);
        return t;
    };
    TimerDetectNetwork = makeTimer("TimerDetectNetwork", m_Timings.silenceMs);
    Timer_GetSignal = makeTimer("Timer_GetSignal", m_Timings.signalMs);
    Timer_TestRefresh = makeTimer("Timer_TestRefresh", m_Timings.testRefreshMs);
    TimerAglimmer = makeTimer("TimerAglimmer", m_Timings.blinkMs);
    connect(TimerDetectNetwork, &QTimer::timeout, this, &TfrmLinkbench::TimerDetectNetworkTimer);
    connect(Timer_GetSignal, &QTimer::timeout, this, &TfrmLinkbench::Timer_GetSignalTimer);
    connect(Timer_TestRefresh, &QTimer::timeout, this, &TfrmLinkbench::Timer_TestRefreshTimer);
    connect(TimerAglimmer, &QTimer::timeout, this, &TfrmLinkbench::TimerAglimmerTimer);

    ServerSocketIO = new QTcpServer(this);
    ServerSocketIO->setObjectName("ServerSocketIO");
    connect(ServerSocketIO, &QTcpServer::newConnection, this, &TfrmLinkbench::OnNewConnection);
    resize(1200, 860);
}

QWidget* TfrmLinkbench::BuildTopPanel() {
    auto* top = new QWidget(this);
    top->setObjectName("PanelTop");
    auto* h = new QHBoxLayout(top);
    Label1Port = LinkbenchLabel("Label1Port", top);
    // Stays empty until FormCreate writes the configured port into it. FormClose reads it back, so
    // an edit made by the user becomes the port of the next run.
    Edit_Port = LinkbenchEdit("Edit_Port", QString(), top, 70);
    h->addWidget(Label1Port);
    h->addWidget(Edit_Port);
    // Buttons appear from left to right in the order of these calls, since each call appends to
    // the row.
    auto button = [&](const char* name) {
        auto* b = new QPushButton(top);
        b->setObjectName(name);
        h->addWidget(b);
        return b;
    };
    BitBtn_Start = button("BitBtn_Start");
    BitBtn_Stop = button("BitBtn_Stop");
    BitBtn_Refresh = button("BitBtn_Refresh");
    BitBtn_Statistics = button("BitBtn_Statistics");
    BitBtn_Time = button("BitBtn_Time");
    BitBtn_Exit = button("BitBtn_Exit");
    connect(BitBtn_Start, &QPushButton::clicked, this, &TfrmLinkbench::BitBtn_StartClick);
    connect(BitBtn_Stop, &QPushButton::clicked, this, &TfrmLinkbench::BitBtn_StopClick);
    connect(BitBtn_Refresh, &QPushButton::clicked, this, &TfrmLinkbench::BitBtn_RefreshClick);
    connect(BitBtn_Statistics, &QPushButton::clicked, this, &TfrmLinkbench::BitBtn_StatisticsClick);
    connect(BitBtn_Time, &QPushButton::clicked, this, &TfrmLinkbench::BitBtn_TimeClick);
    connect(BitBtn_Exit, &QPushButton::clicked, this, &TfrmLinkbench::BitBtn_ExitClick);
    LabelTime = LinkbenchLabel("LabelTime", top);
    EditTime = LinkbenchEdit("EditTime", QString(), top, 150);
    EditTime->setReadOnly(true);
    h->addWidget(LabelTime);
    h->addWidget(EditTime);

    auto check = [&](const char* name, bool checked) {
        auto* c = new QCheckBox(top);
        c->setObjectName(name);
        c->setChecked(checked);
        h->addWidget(c);
        return c;
    };
    // The boxes start in a matching state: "all" is ticked, so the three single types are ticked
    // too and locked.
    CB_SubTypeAll = check("CB_SubTypeAll", true);
    for (int i = 1; i <= 3; ++i) {
        // The temporary byte array lives until the end of this statement, long enough for check to
        // copy the name. Keeping the pointer in a variable would leave it dangling.
        CB_SubType[i] = check(QString("CB_SubType%1").arg(i).toLatin1().constData(), true);
        CB_SubType[i]->setEnabled(false);
        // The clicked signal answers only to the user, so code that calls setChecked does not run
        // the handler. Index 0 of CB_SubType is not filled; the types count from 1.
        connect(CB_SubType[i], &QCheckBox::clicked, this, [this, i] { CB_SubTypeClick(i); });
    }
    connect(CB_SubTypeAll, &QCheckBox::clicked, this, &TfrmLinkbench::CB_SubTypeAllClick);
    CB_Signal = check("CB_Signal", false);
    connect(CB_Signal, &QCheckBox::clicked, this, &TfrmLinkbench::CB_SignalClick);
    CB_ShowAll = check("CB_ShowAll", true);
    connect(CB_ShowAll, &QCheckBox::clicked, this, &TfrmLinkbench::CB_ShowAllClick);

    PanelDep = LinkbenchLabel("PanelDep", top);
    h->addWidget(PanelDep);
    CB_MchRange1 = new QComboBox(top);
    CB_MchRange1->setObjectName("CB_MchRange1");
    for (const char* r : kLinkbenchRanges) CB_MchRange1->addItem(QString::fromUtf8(r));
    // Connected after the list is filled: the first addItem changes the current index from -1 to
    // 0, and the handler would otherwise run before the pages and their rows exist.
    connect(CB_MchRange1, &QComboBox::currentIndexChanged, this, &TfrmLinkbench::CB_MchRange1Change);
    h->addWidget(CB_MchRange1);
    for (int i = 0; i < 3; ++i) {
        GBTesting[i] = new QGroupBox(top);
        GBTesting[i]->setObjectName(QString("GBTesting%1").arg(i + 1));
        auto* l = new QVBoxLayout(GBTesting[i]);
        MemoNotice[i] = new QPlainTextEdit(GBTesting[i]);
        MemoNotice[i]->setObjectName(QString("MemoNotice%1").arg(i + 1));
        MemoNotice[i]->setPlainText(QString::fromUtf8("正在测试，\n请勿关闭！"));
        MemoNotice[i]->setFixedSize(90, 48);
        l->addWidget(MemoNotice[i]);
        // Connected after setPlainText, so the initial notice does not count as a change.
        connect(MemoNotice[i], &QPlainTextEdit::textChanged, this, [this, i] { MemoNotice1Change(i); });
        h->addWidget(GBTesting[i]);
    }
    h->addStretch(1);
    return top;
}

// Lays out the numbers first to last in four blocks side by side. Each block takes five grid
// columns: number panel, data, errors, power and signal. The widgets are stored in the m_Row
// arrays under the sub-monitor's number, which is how the packet handlers reach them.
QWidget* TfrmLinkbench::BuildRowsPage(int first, int last, int page) {
    auto* sheet = new QWidget(PageControl1);
    sheet->setObjectName(QString("TabSheet%1").arg(page + 1));
    auto* outer = new QVBoxLayout(sheet);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* grid = new QGridLayout(body);
    grid->setSpacing(2);
    constexpr int kColumns = 4;
    // Rounds the count up to a multiple of four blocks: 1 to 64 gives (63 + 4) / 4 = 16 rows, 129
    // to 200 gives (71 + 4) / 4 = 18.
    const int perColumn = (last - first + kColumns) / kColumns;
    for (int c = 0; c < kColumns; ++c) {
        // Only the first title of a page is kept in LabelChildTitle. The others need names with
        // the same prefix, because ApplyCaptions gives them their text by it.
        auto* title = LinkbenchLabel(c == 0 ? QString("LabelChildTitle%1").arg(page + 1)
                                            : QString("LabelChildTitle%1_%2").arg(page + 1).arg(c),
                                     body);
        if (c == 0) LabelChildTitle[page] = title;
        grid->addWidget(title, 0, c * 5, 1, 5);
    }
    for (int n = first; n <= last; ++n) {
        const int c = (n - first) / perColumn;
        // Blocks fill downwards, and the 1 skips the title row. On the page from 65 with 16 rows,
        // number 85 has offset 20 and so lands in block 1, row 5.
        const int r = (n - first) % perColumn + 1;
        auto* panel = LinkbenchLabel(QString("PanelNo%1").arg(n), body);
        panel->setText(QString::number(n));
        panel->setAlignment(Qt::AlignCenter);
        panel->setFixedWidth(32);
        // A label does not paint its background by default; without this a colour set in its
        // palette would not show.
        panel->setAutoFillBackground(true);
        panel->setFrameShape(QFrame::Panel);
        // A QLabel has no click signal, so the window watches the panel's events through its event
        // filter.
        panel->installEventFilter(this);
        m_RowPanel[n] = panel;
        m_RowData[n] = LinkbenchEdit(QString("EditData%1").arg(n), QString(), body, 70);
        m_RowError[n] = LinkbenchEdit(QString("EditError%1").arg(n), "0", body, 34);
        m_RowPower[n] = LinkbenchEdit(QString("EditPower%1").arg(n), "0", body, 30);
        m_RowSignal[n] = LinkbenchEdit(QString("EditSignal%1").arg(n), "0", body, 34);
        grid->addWidget(panel, r, c * 5);
        grid->addWidget(m_RowData[n], r, c * 5 + 1);
        grid->addWidget(m_RowError[n], r, c * 5 + 2);
        grid->addWidget(m_RowPower[n], r, c * 5 + 3);
        grid->addWidget(m_RowSignal[n], r, c * 5 + 4);
    }
    // The row below the last one and the column right of the last block take all spare space,
    // which keeps the fields packed at the top left.
    grid->setRowStretch(perColumn + 1, 1);
    grid->setColumnStretch(kColumns * 5, 1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return sheet;
}

QWidget* TfrmLinkbench::BuildTestPage() {
    TabSheetPro = new QWidget(PageControl1);
    TabSheetPro->setObjectName("TabSheetPro");
    auto* grid = new QGridLayout(TabSheetPro);
    LabelTestNo = LinkbenchLabel("LabelTestNo", TabSheetPro);
    Edit_EngineerTest = LinkbenchEdit("Edit_EngineerTest", QString(), TabSheetPro, 120);
    grid->addWidget(LabelTestNo, 0, 0);
    grid->addWidget(Edit_EngineerTest, 0, 1);
    // The three arrays run in parallel: entry i is the label's name, the field's name and the
    // member that receives the field. A change of order in one must be made in the others.
    const char* labels[7] = {"LabelPackNum",   "LabelByteNum",  "LabelErrorPack", "LabelLostPack",
                             "LabelErrorRate", "LabelLostRate", "LabelSpeed"};
    const char* edits[7] = {"Edit_Packets",   "Edit_Bytes",    "Edit_Errors", "Edit_Losts",
                            "Edit_ErrorRate", "Edit_LostRate", "Edit_Speed"};
    QLineEdit** targets[7] = {&Edit_Packets,   &Edit_Bytes,    &Edit_Errors, &Edit_Losts,
                              &Edit_ErrorRate, &Edit_LostRate, &Edit_Speed};
    for (int i = 0; i < 7; ++i) {
        m_TestLabels[i] = LinkbenchLabel(labels[i], TabSheetPro);
        *targets[i] = LinkbenchEdit(edits[i], "0", TabSheetPro, 120);
        grid->addWidget(m_TestLabels[i], i + 1, 0);
        grid->addWidget(*targets[i], i + 1, 1);
    }
    Memo_Note = new QPlainTextEdit(TabSheetPro);
    Memo_Note->setObjectName("Memo_Note");
    Memo_Note->setReadOnly(true);
    grid->addWidget(Memo_Note, 0, 2, 9, 1);
    grid->setColumnStretch(2, 1);
    return TabSheetPro;
}

QWidget* TfrmLinkbench::BuildBottomPanel() {
    auto* bottom = new QWidget(this);
    bottom->setObjectName("PanelBottom");
    auto* h = new QHBoxLayout(bottom);
    GBWarning = new QGroupBox(bottom);
    GBWarning->setObjectName("GBWarning");
    auto* wl = new QVBoxLayout(GBWarning);
    MemoRecv = new QPlainTextEdit(GBWarning);
    MemoRecv->setObjectName("MemoRecv");
    MemoRecv->setReadOnly(true);
    // Once the limit is reached, each new line pushes out the oldest, so a window left running
    // does not grow without bound.
    MemoRecv->setMaximumBlockCount(kMemoLines);
    MemoRecv->setFixedHeight(150);
    // Mouse events over a scrolling text widget go to its viewport; a filter on MemoRecv itself
    // would miss them.
    MemoRecv->viewport()->installEventFilter(this);
    wl->addWidget(MemoRecv);
    GBAlarm = new QGroupBox(bottom);
    GBAlarm->setObjectName("GBAlarm");
    GBAlarm->installEventFilter(this);
    auto* al = new QHBoxLayout(GBAlarm);
    ImageMachine = LinkbenchLabel("ImageMachine", GBAlarm);
    ImageMachine->setPixmap(LinkbenchAlarmPicture(Qt::red));
    ImageBed = LinkbenchLabel("ImageBed", GBAlarm);
    ImageBed->setPixmap(LinkbenchAlarmPicture(QColor(255, 140, 0)));
    // Both pictures exist from the start and are merely shown or hidden, so the alarm code need
    // not create anything.
    ImageMachine->setVisible(false);
    ImageBed->setVisible(false);
    al->addWidget(ImageMachine);
    al->addWidget(ImageBed);
    GBAlarm->setMinimumWidth(160);
    h->addWidget(GBWarning, 1);
    h->addWidget(GBAlarm);
    return bottom;
}

void TfrmLinkbench::SetAdapterPage(TfrmAdapterPage* page) {
    // The first page given is kept; null and later calls are ignored.
    if (!page || m_AdapterPage) return;
    m_AdapterPage = page;
    // From here the page belongs to the widget tree and is deleted with the tab.
    page->setParent(TabSheetUpdateCOM);
    TabSheetUpdateCOM->layout()->addWidget(page);
    // Hands over a plain pointer: m_Texts remains the owner. It is set by then, because the
    // constructor has already run FormCreate.
    page->Attach(m_Texts.get());
}

// ---- creation ----

void TfrmLinkbench::FormCreate() {
    // Must be known before ApplyCaptions, which appends it to the window title.
    m_VersionText = VersionTextOf(QCoreApplication::applicationFilePath());
    TIniFile options((m_ProgramFolder + "Options.ini").toStdString());
    // Language and SocketPort are the two values FormClose writes back, so key names and section
    // must agree in both places.
    m_Language = options.ReadInteger("System", "Language", 1033);
    m_Port = options.ReadInteger("System", "SocketPort", 24680);
    m_Allow = TMachineAllowList::FromIni(options.FileName(), "System");

    const bool chinese = IsChinese();
    const int adapterTab = PageControl1->indexOf(TabSheetUpdateCOM);
    PageControl1->setTabVisible(adapterTab, chinese);
    for (QGroupBox* g : GBTesting) g->setVisible(chinese);
    PanelDep->setVisible(chinese);
    CB_MchRange1->setVisible(chinese);
    // With the selector hidden the user could not change it, so it is moved to the entry for all
    // departments. The move fires CB_MchRange1Change while m_Texts is still null, so that handler
    // cannot count on the texts.
    if (!chinese) CB_MchRange1->setCurrentIndex(CB_MchRange1->count() - 1);
    // Needed by ApplyCaptions just below and for the headings that OpenCsvFiles writes.
    m_Texts = std::make_unique<TConsoleTexts>(m_ProgramFolder + (chinese ? "Chs.ini" : "Eng.ini"));
    ApplyFonts(chinese ? QString::fromUtf8("宋体") : QString("Arial"));
    ApplyCaptions();
    if (chinese) FillMemoNote();

    // This folder sits beside the program, whereas OpenCsvFiles uses the log folder under the
    // current directory. The two differ when the program is started from elsewhere.
    QDir().mkpath(m_ProgramFolder + "log");
    ResetSubMonitorRecords();
    for (int n = 1; n <= kSubMonitorCount; ++n) {
        // A count of 0 is enough to empty a ring: the reports read slots by the count, so old
        // samples need not be wiped.
        m_Signal[n].count = 0;
        m_Arrival[n].count = 0;
        m_Reassembly[n].length = 0;
        m_Reassembly[n].nextSegment = 0;
        m_Seq[n].first = true;
        m_Watched[n] = 0;
    }
    Edit_Port->setText(QString::number(m_Port));
    EditTime->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
    // Starts the server as if the button had been pressed. m_NetLog and m_PacketData are still
    // null at this point, so whatever runs from here must allow for that.
    BitBtn_StartClick();
    OpenCsvFiles();
}

void TfrmLinkbench::ApplyFonts(const QString& family) {
    const QList<QWidget*> all = findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Only widgets that carry captions or notices change. Line edits and combo boxes are left
        // out and keep their fonts.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w) ||
            qobject_cast<QGroupBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            w->objectName().startsWith("TabSheet")) {
            QFont f = w->font();
            // Replacing the family alone preserves the size and weight each widget had.
            f.setFamily(family);
            w->setFont(f);
        }
    }
    // Runs after the loop, which has just given these labels the general family. A fixed-pitch
    // font lets the spaces in a title line up with the fields below it.
    if (!IsChinese())
        for (QLabel* title : LabelChildTitle) {
            QFont f = title->font();
            f.setFamily("Courier New");
            title->setFont(f);
        }
    // The tab bar is none of the classes tested above, so it needs its own step.
    QFont tabs = PageControl1->tabBar()->font();
    tabs.setFamily(family);
    PageControl1->tabBar()->setFont(tabs);
}

void TfrmLinkbench::ApplyCaptions() {
    const TConsoleTexts& t = *m_Texts;
    setWindowTitle(t.Main("Caption") + " : " + m_VersionText);
    // A control's caption is the text under its own name; the three column
    // titles share the first one's.
    for (QWidget* w : findChildren<QWidget*>()) {
        QString key = w->objectName();
        if (key.startsWith("LabelChildTitle")) key = "LabelChildTitle1";
        // A widget whose name has no text is left as it is, which keeps the numbers on the row
        // panels from being blanked.
        if (!t.HasMain(key)) continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(t.Main(key));
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(t.Main(key));
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            group->setTitle(t.Main(key));
    }
    // A tab's title belongs to the tab widget and not to the page, so the loop above cannot reach
    // it.
    for (QWidget* page : {TabSheetPro, TabSheetStat, TabSheetUpdateCOM})
        PageControl1->setTabText(PageControl1->indexOf(page), t.Main(page->objectName()));
    GBWarning->setToolTip(t.Main("GBWarningHint"));
    GBAlarm->setToolTip(t.Main("GBAlarmHint"));
}

void TfrmLinkbench::OpenCsvFiles() {
    // The files live in the current folder's log folder; it is made when missing.
    const QString folder = QDir::currentPath() + "/log/";
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTime();
    // The names are fixed at opening. On 5 March 2024 at 14:20 they are nslog202403.csv, one per
    // month, and 24030514.csv, one per hour.
    m_NetLogPath = folder + "nslog" + now.toString("yyyyMM") + ".csv";
    m_PacketDataPath = folder + now.toString("yyMMddhh") + ".csv";
    m_NetLog = std::make_unique<QFile>(m_NetLogPath);
    m_PacketData = std::make_unique<QFile>(m_PacketDataPath);
    // Appending keeps earlier records of the same month. The heading is written at every
    // successful opening, so a file can hold several heading lines, and a reader has to skip them.
    if (m_NetLog->open(QIODevice::WriteOnly | QIODevice::Append))
        m_NetLog->write((m_Texts->Out("m_LogFileTitle00") + "\n").toUtf8());
    else
        m_Log->WriteErrorLog("network log " + m_NetLogPath.toStdString() + " cannot be opened", 1040);
    if (m_PacketData->open(QIODevice::WriteOnly | QIODevice::Append))
        m_PacketData->write((m_Texts->Out("m_LogFileTitle01") + "\n").toUtf8());
    else
        m_Log->WriteErrorLog("packet data file " + m_PacketDataPath.toStdString() + " cannot be opened",
                             1041);
    // Pushes the headings out at once, so another program can read them while this one runs.
    m_NetLog->flush();
    m_PacketData->flush();
}

// ---- close ----

void TfrmLinkbench::closeEvent(QCloseEvent* event) {
    // Comes before the base class handles the event, while the widgets and files are still there
    // to use.
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmLinkbench::FormClose() {
    // Both closeEvent and the destructor come here; the flag keeps the closing message and the
    // settings from being written twice.
    if (m_Closed) return;
    m_Closed = true;
    if (m_AdapterPage) m_AdapterPage->StopJob(1000);  // a running job ends with the window
    if (ServerSocketIO->isListening()) ServerSocketIO->close();
    // Posted while both CSV files are still open, so the message about closing can still be
    // recorded.
    PostWarning("0", QString(), m_Texts->Out("m_LogTextState10"), QString());
    if (m_NetLog) m_NetLog->close();
    if (m_PacketData) m_PacketData->close();
    int port = m_Port;
    bool ok = false;
    // Surrounding blanks are accepted: " 8000 " gives 8000, while "80a" or an empty field leaves
    // ok false and m_Port in force.
    const int edited = Edit_Port->text().trimmed().toInt(&ok);
    if (ok) port = edited;  // a text that is no number keeps the port read at start
    // The destructor also runs this method, and an exception leaving a destructor would end the
    // program. A failed write is therefore logged and dropped.
    try {
        TIniFile options((m_ProgramFolder + "Options.ini").toStdString());
        options.BeginUpdate();
        options.WriteInteger("System", "Language", m_Language);
        options.WriteInteger("System", "SocketPort", port);
        options.EndUpdate();
    } catch (const std::exception& e) {
        m_Log->WriteErrorLog(std::string("Options.ini not written: ") + e.what(), 1042);
    }
}
