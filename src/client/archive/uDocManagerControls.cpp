// The archive window's controls under their design names, the list grids
// with their display texts and row colours, the delete right and the layout.
#include "uDocManager.h"
#include "uDrawAnalgesia.h"
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <exception>
#include "uActionList.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChartDrag.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uColor.h"
#include "uCommonFun.h"
#include "uDataProcessorUser.h"
#include "uDataSetStream.h"
#include "uDataSetTableModel.h"
#include "uDocSearch.h"
#include "uDrawDocument.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMeasureRulers.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uSocketClient.h"

namespace {

// Creates the window's widgets in code, wires their signals to handlers and positions them by
// hand, with no Qt layouts. BuildComponents runs the build steps in an order where later ones use
// widgets made by earlier ones, then calls FormResize, which touches nearly all of them. The two
// table models turn dataset fields into display text through small callbacks, and their row
// changes reach the scroll handlers while the matching attached flag is set. m_FullScreen decides
// whether the upper list panel takes part in the layout. Resizing also redraws the charts, so
// geometry, scroll position and drawing stay in step.
constexpr int kOddRowColor = 15461355;  // light grey
// The number is in TColor order, blue in the high byte: 16768443 is hex FFDDBB, so blue 255, green
// 221, red 187. Read as RGB it would be a light orange, hence the conversion through
// ColorFromTColor.
constexpr int kSelectedRowColor = 16768443;  // light blue
constexpr const char* kPlaceholderPatient = "1000";

// Looks up p_id in the dataset the field belongs to, so a callback for one column can judge the
// whole row. A field without a dataset, or a dataset without p_id, counts as an ordinary row.
bool IsPlaceholderRow(TField& field) {
    TField* pid = field.DataSet() ? field.DataSet()->FindField(QStringLiteral("p_id")) : nullptr;
    return pid && pid->AsString() == QLatin1String(kPlaceholderPatient);
}

// The row's other field as a date-time; false when it is missing or null.
bool RowDateTime(TField& field, const char* name, TDateTime& value) {
    TField* other = field.DataSet() ? field.DataSet()->FindField(QString::fromLatin1(name)) : nullptr;
    // The value is left untouched on failure, so callers must test the result before using it.
    if (!other || other->IsNull()) return false;
    value = other->AsDateTime();
    return true;
}

void StyleGrid(QTableView* grid, TDataSetTableModel* model) {
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own striping is switched off because the row colours come from the model's callback
    // below.
    grid->setAlternatingRowColors(false);
    QPalette palette = grid->palette();
    // Both colour groups are set so that the selected row keeps its colour when the window loses
    // activation; Qt would otherwise take the Inactive group from the default palette.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, ColorFromTColor(kSelectedRowColor));
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    grid->setPalette(palette);
    grid->setGridStyle(Qt::SolidLine);
    grid->verticalHeader()->setDefaultSectionSize(22);
    model->SetReadOnly(true);
    model->SetRowBackground([](int row) {
        // Rows count from 0, so row 0 gives 1 % 2 == 1 and is grey, row 1 gives 2 % 2 == 0 and is
        // white. The first row is thus the odd one in the user's count.
        return (row + 1) % 2 == 1 ? ColorFromTColor(kOddRowColor) : QColor(Qt::white);
    });
    model->BindView(grid);
}

}  // namespace

// ------------------------------------------------------------------ controls

void TFrmDocManager::BuildComponents() {
    // Qt holds back the resize event of a window that is not yet visible, so this can come before
    // the child widgets exist. FormResize would dereference them.
    resize(1280, 900);
    // Must exist before BuildLists and BuildToolBar, which use it as the parent of their widgets.
    Panel8 = new QWidget(this);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    BuildLists();
    BuildToolBar();
    // Has to run before BuildPopupMenu, which hands the ImageCTG pointer on to the measuring
    // rulers.
    BuildChartPage();
    BuildGlass();
    BuildPopupMenu();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The three timers get their interval and handler here but are not started.
    Timer1->setInterval(kTimer1Ms);
    connect(Timer1, &QTimer::timeout, this, &TFrmDocManager::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTimer2Ms);
    connect(Timer2, &QTimer::timeout, this, &TFrmDocManager::Timer2Timer);
    CTGTimer = new QTimer(this);
    CTGTimer->setObjectName(QStringLiteral("CTGTimer"));
    CTGTimer->setInterval(kCTGTimerMs);
    connect(CTGTimer, &QTimer::timeout, this, &TFrmDocManager::CTGTimerTimer);
    // Called directly because the resize above brings no event until the window is shown. It stays
    // last, since it positions widgets from all the earlier steps.
    FormResize();
}

void TFrmDocManager::BuildLists() {
    lbPatientInfo = new QLabel(QStringLiteral("孕妇信息"), Panel8);
    lbPatientInfo->setObjectName(QStringLiteral("lbPatientInfo"));
    using C = TDataSetTableModel::TColumn;
    // Each column gives the field name, the heading, a flag and, where the flag is true, a width.
    // The last one names no field and serves as an empty filler.
    m_PatientModel = new TDataSetTableModel({C{QStringLiteral("name"), QStringLiteral("姓名"), true, 80},
                                             C{QStringLiteral("birthday"), QStringLiteral("年龄"), true, 94},
                                             C{QStringLiteral("phone"), QStringLiteral("电话"), true, 128},
                                             C{QStringLiteral("last_time"), QStringLiteral("上次检查时间"), true, 160},
                                             C{QStringLiteral("max_times"), QStringLiteral("监护总次数"), true, 156},
                                             C{QStringLiteral("outpatient_id"), QStringLiteral("门诊号"), true, 96},
                                             C{QStringLiteral("inpatient_id"), QStringLiteral("住院号"), true, 96},
                                             C{QStringLiteral("create_time"), QStringLiteral("建档时间"), true, 160},
                                             C{QString(), QString(), true, kFillerWidth}},
                                            this);
    // The patient list: age now; the placeholder's dates and numbers blank.
    m_PatientModel->SetGetText(QStringLiteral("birthday"), [](TField& field) {
        // A missing birthday shows as an empty cell, so AgeText is not asked to work from a null
        // date.
        if (field.IsNull()) return QString();
        return AgeText(field.AsDateTime(), NowDateTime());
    });
    // One callback is registered per field name. The name column is not in the list, so the
    // placeholder patient still shows its name while these cells stay empty.
    for (const char* name : {"last_time", "max_times", "outpatient_id", "inpatient_id", "create_time"})
        m_PatientModel->SetGetText(QString::fromLatin1(name), [](TField& field) {
            return IsPlaceholderRow(field) ? QString() : field.AsString();
        });
    dbGridPatient = MakeDataSetGrid(Panel8, "dbGridPatient", m_PatientModel);
    StyleGrid(dbGridPatient, m_PatientModel);
    connect(m_PatientModel, &TDataSetTableModel::CurrentRowChanged, this, [this] {
        // The flag is read at each row change, not at connect time. While it is false the current
        // row can move without running the scroll handler.
        if (m_PatientScrollAttached) m_CdsSearchPatientAfterScroll();
    });
    // Not tied to the scroll flag, so clicking the row that is already current still runs the cell
    // handler.
    connect(dbGridPatient, &QTableView::clicked, this, [this] { GrdSearchCellClick(); });

    // The columns marked false carry no width. One of them, birthday, still has a text callback
    // further down.
    m_DocumentModel = new TDataSetTableModel(
        {C{QStringLiteral("doc_id"), QStringLiteral("档案号"), true, 80},
         C{QStringLiteral("inpatient_id"), QStringLiteral("住院号"), false},
         C{QStringLiteral("name"), QStringLiteral("姓名"), false},
         C{QStringLiteral("birthday"), QStringLiteral("年龄"), false},
         C{QStringLiteral("gp"), QStringLiteral("孕/产"), true, 94},
         C{QStringLiteral("last_menses"), QStringLiteral("孕周"), true, 128},
         C{QStringLiteral("happen_time"), QStringLiteral("开始时间"), true, 160},
         C{QStringLiteral("monitor_dots"), QStringLiteral("监护时长"), true, 156},
         C{QStringLiteral("times"), QStringLiteral("次数"), true, 96},
         C{QStringLiteral("phone"), QStringLiteral("电话"), false},
         C{QStringLiteral("bed_no"), QStringLiteral("编号"), true, 96},
         C{QStringLiteral("outpatient_id"), QStringLiteral("门诊号"), false},
         C{QStringLiteral("p_id"), QStringLiteral("孕妇号"), false},
         C{QStringLiteral("IsCloud"), QStringLiteral("云端档案"), true, 80},
         C{QStringLiteral("post_status"), QStringLiteral("上传状态"), true, 80},
         C{QStringLiteral("comment"), QStringLiteral("            备注"), true, kFillerWidth},
         C{QString(), QString(), true, kFillerWidth}},
        this);
    m_DocumentModel->SetGetText(QStringLiteral("monitor_dots"), [this](TField& field) {
        if (field.IsNull()) return QString();
        // The callback reads m_Words through this on each call, so texts changed later appear the
        // next time the cell is asked for its text, without rebuilding the model.
        return MonitorDotsText(field.AsInteger(), m_Words.Duration);
    });
    m_DocumentModel->SetGetText(QStringLiteral("last_menses"), [](TField& field) {
        TDateTime at = 0;
        // Without a start time no gestation can be worked out, so the field's plain text is shown
        // instead.
        if (field.IsNull() || !RowDateTime(field, "happen_time", at)) return field.AsString();
        // Counted up to the start of the recording, not up to today, so an old record keeps the
        // gestation it had when it was made.
        return GestationListText(field.AsDateTime(), at);
    });
    m_DocumentModel->SetGetText(QStringLiteral("birthday"), [](TField& field) {
        TDateTime at = 0;
        if (field.IsNull() || !RowDateTime(field, "happen_time", at)) return QString();
        // Age at the time of the recording. The patient list uses the current time instead, so the
        // same person can show a higher age there than on an old record.
        return AgeText(field.AsDateTime(), at);
    });
    m_DocumentModel->SetGetText(QStringLiteral("IsCloud"), [this](TField& field) {
        return field.AsInteger() != 0 ? m_Words.Remote : m_Words.Local;
    });
    m_DocumentModel->SetGetText(QStringLiteral("post_status"), [this](TField& field) {
        // Status 1 and 2 have their own words; 0 and any other number fall through to the
        // not-uploaded text, so an unknown status never leaves the cell empty.
        switch (field.AsInteger()) {
            case 1:
                return m_Words.Upload;
            case 2:
                return m_Words.UnFTP;
            default:
                return m_Words.Unupload;
        }
    });
    DBGrid3 = MakeDataSetGrid(Panel8, "DBGrid3", m_DocumentModel);
    StyleGrid(DBGrid3, m_DocumentModel);
    connect(m_DocumentModel, &TDataSetTableModel::CurrentRowChanged, this, [this] {
        if (m_DocumentScrollAttached) AdoSearchDocumentAfterScroll();
    });
    connect(DBGrid3, &QTableView::clicked, this, [this] { DBGrid3CellClick(); });
    // Runs the same handler as the full-screen button. Qt reports the first press of a double
    // click as an ordinary click, so DBGrid3CellClick has already run by then.
    connect(DBGrid3, &QTableView::doubleClicked, this, [this] { btnAllClientClick(); });
    lblRecordCount = new QLabel(QStringLiteral("( 未建档 共 0 条记录 )"), Panel8);
    lblRecordCount->setObjectName(QStringLiteral("lblRecordCount"));
    lbDocInfo = new QLabel(QStringLiteral("档案记录"), Panel8);
    lbDocInfo->setObjectName(QStringLiteral("lbDocInfo"));
}

void TFrmDocManager::BuildToolBar() {
    PanelTools = new QWidget(Panel8);
    PanelTools->setObjectName(QStringLiteral("PanelTools"));
    int left = 8;
    // Builds one tool, a button with its caption below, and moves left on for the next. The order
    // of the calls is therefore the order on screen. labelOut may be null when the caller has no
    // use for the label.
    auto add = [this, &left](const char* name, const char* caption, const char* picture, QLabel** labelOut) {
        auto* button = new QToolButton(PanelTools);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(QString::fromUtf8(caption));
        // The 48 pixel button is centred over its 64 pixel label, which leaves 8 pixels on each
        // side. The first button stands at 16 over a label at 8, the second at 88 over a label at
        // 80.
        button->setGeometry(left + 8, 2, 48, 48);
        const QString file = ClientFilePath(QStringLiteral("Images/") + QString::fromLatin1(picture));
        if (QFileInfo::exists(file)) {
            button->setIcon(QIcon(file));
            button->setIconSize(QSize(40, 40));
        } else {
            // If the picture file is missing, the first two characters of the caption stand in, so
            // the button stays recognisable.
            button->setText(QString::fromUtf8(caption).left(2));
        }
        auto* label = new QLabel(QString::fromUtf8(caption), PanelTools);
        label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(left, 52, 64, 18);
        if (labelOut) *labelOut = label;
        left += 72;
        return button;
    };
    BitBtn5 = add("BitBtn5", "查找档案", "SearchDocument.png", nullptr);
    // Replaces the tooltip that add has just set from the caption, so it must come after that
    // call.
    BitBtn5->setToolTip(QStringLiteral("进行查询操作"));
    BitBtn3 = add("BitBtn3", "基本分析", "BaseAnalyse.png", nullptr);
    Image1 = add("Image1", "高级分析", "HighAnalyse.png", nullptr);
    Image6 = add("Image6", "三类评分", "ThreeAnalyse.png", nullptr);
    Image2 = add("Image2", "打印档案", "PrintDocument.png", nullptr);
    img1 = add("img1", "事件操作", "EventOperate.png", nullptr);
    img2 = add("img2", "报警记录", "AlarmRecord.png", nullptr);
    Image4 = add("Image4", "编辑档案", "EditDocument.png", nullptr);
    // The one tool whose label is kept, because ApplyDeleteRight shows and hides button and label
    // together.
    Image3 = add("Image3", "删除档案", "DeleteDocument.png", &Label1);
    // Replaces the name Image3Label that add has formed from the button's name.
    Label1->setObjectName(QStringLiteral("Label1"));
    bitbtnRefershRecord = add("bitbtnRefershRecord", "刷新档案", "RefreshDocument.png", nullptr);
    connect(BitBtn5, &QToolButton::clicked, this, &TFrmDocManager::BitBtn5Click);
    connect(bitbtnRefershRecord, &QToolButton::clicked, this, &TFrmDocManager::SearchRecentRecords);
    connect(BitBtn3, &QToolButton::clicked, this, &TFrmDocManager::BitBtn3Click);
    connect(Image1, &QToolButton::clicked, this, &TFrmDocManager::Image1Click);
    connect(Image6, &QToolButton::clicked, this, &TFrmDocManager::Image6Click);
    connect(Image2, &QToolButton::clicked, this, &TFrmDocManager::Image2Click);
    connect(img1, &QToolButton::clicked, this, &TFrmDocManager::img1Click);
    connect(img2, &QToolButton::clicked, this, &TFrmDocManager::img2Click);
    connect(Image4, &QToolButton::clicked, this, &TFrmDocManager::Image4Click);
    connect(Image3, &QToolButton::clicked, this, &TFrmDocManager::Image3Click);
    // The delete command stands under the user's rights.
    ActionList1 = new TActionList(QStringLiteral("ActionList1"), 0, this);
    QAction* remove = ActionList1->AddAction(QStringLiteral("actDocumentDelete"), QStringLiteral("删除档案"));
    // The action starts hidden and disabled, so deleting is withheld until something grants it.
    remove->setVisible(false);
    remove->setEnabled(false);
}

// Copies the action's visibility to the button once and does not follow later changes. Call it
// again whenever the rights on ActionList1 have been applied anew.
void TFrmDocManager::ApplyDeleteRight() {
    // Starting from false keeps the button hidden if the list holds no action of that name.
    bool shown = false;
    for (QAction* action : ActionList1->Actions())
        if (action->objectName() == QLatin1String("actDocumentDelete")) shown = action->isVisible();
    Image3->setVisible(shown);
    // isVisibleTo asks whether the button would show if PanelTools did. isVisible would be false
    // while the window itself is still hidden, and the label would then vanish for a user who has
    // the right.
    Label1->setVisible(Image3->isVisibleTo(PanelTools));
}

void TFrmDocManager::BuildChartPage() {
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TabSheetBed = new QWidget(RzPageControl1);
    TabSheetBed->setObjectName(QStringLiteral("TabSheetBed"));
    RzPageControl1->addTab(TabSheetBed, QStringLiteral("胎监"));
    ImageCTG = new TChartImage(TabSheetBed);
    ImageCTG->setObjectName(QStringLiteral("ImageCTG"));
    // Delivers mouse moves without a pressed button, which the window then sees through its event
    // filter.
    ImageCTG->setMouseTracking(true);
    ImageCTG->installEventFilter(this);
    // With this policy Qt sends right-button presses to the widget as ordinary mouse events, so
    // they reach the event filter as well.
    ImageCTG->setContextMenuPolicy(Qt::PreventContextMenu);

    Panel10 = new QWidget(TabSheetBed);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    auto label = [](QWidget* parent, const char* name, const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    lbFullDocId = label(Panel10, "lbFullDocId", QStringLiteral("档案号："));
    lbFullName = label(Panel10, "lbFullName", QStringLiteral("姓名："));
    lbFullHappenTime = label(Panel10, "lbFullHappenTime", QStringLiteral("监护开始时间："));
    // This caption never changes, so no pointer is kept. Its value is lbLastMenses, placed just to
    // its right at 688.
    label(Panel10, "lbGestation", QStringLiteral("孕周："))->setGeometry(640, 4, 44, 20);
    lbLastMenses = label(Panel10, "lbLastMenses", QString());
    lbPaperSpeed = label(Panel10, "lbPaperSpeed", QString());
    lbFullDocId->setGeometry(8, 4, 180, 20);
    lbFullName->setGeometry(196, 4, 180, 20);
    lbFullHappenTime->setGeometry(384, 4, 250, 20);
    lbLastMenses->setGeometry(688, 4, 60, 20);
    lbPaperSpeed->setGeometry(756, 4, 80, 20);
    // Starts hidden. FormResize reserves the 28 pixels for this strip in full screen alone.
    Panel10->hide();

    Panel5 = new QWidget(TabSheetBed);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    lbDocId = label(Panel5, "lbDocId", QString());
    lbTimes = label(Panel5, "lbTimes", QString());
    lbName = label(Panel5, "lbName", QString());
    lbHappenTime = label(Panel5, "lbHappenTime", QString());
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, Panel5);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    m_Button_Play = button("m_Button_Play", QStringLiteral("播放"));
    Button_replay = button("Button_replay", QStringLiteral("回放"));
    Button_replay->setEnabled(false);
    m_Button_PlaySpeed = button("m_Button_PlaySpeed", QStringLiteral("播放速度"));
    btnAllClient = button("btnAllClient", QStringLiteral("全屏显示"));
    btnExitAllClient = button("btnExitAllClient", QStringLiteral("退出全屏"));
    btnExitAllClient->setEnabled(false);
    connect(m_Button_Play, &QPushButton::clicked, this, &TFrmDocManager::m_Button_PlayClick);
    connect(Button_replay, &QPushButton::clicked, this, &TFrmDocManager::Button_replayClick);
    connect(m_Button_PlaySpeed, &QPushButton::clicked, this, &TFrmDocManager::m_Button_PlaySpeedClick);
    connect(btnAllClient, &QPushButton::clicked, this, &TFrmDocManager::btnAllClientClick);
    connect(btnExitAllClient, &QPushButton::clicked, this, &TFrmDocManager::btnExitAllClientClick);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, Panel5);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setSingleStep(40);
    ScrollBar1->setPageStep(40);
    // An empty range pins the value at 0, so the bar cannot move until a wider range is set.
    ScrollBar1->setRange(0, 0);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TFrmDocManager::ScrollBar1Change);

    // Created after ImageCTG under the same parent, so it and the position line stack above the
    // chart.
    lbImageCTGPos = new QLabel(TabSheetBed);
    lbImageCTGPos->setObjectName(QStringLiteral("lbImageCTGPos"));
    // Mouse events pass through to what lies beneath, so the label does not interrupt tracking
    // when the pointer runs over it.
    lbImageCTGPos->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbImageCTGPos->hide();
    pnlPosLine = new QFrame(TabSheetBed);
    pnlPosLine->setObjectName(QStringLiteral("pnlPosLine"));
    // A plain child widget does not paint its own Window colour. Without this the red palette set
    // below would not show.
    pnlPosLine->setAutoFillBackground(true);
    QPalette red = pnlPosLine->palette();
    red.setColor(QPalette::Window, Qt::red);
    pnlPosLine->setPalette(red);
    // Unlike the label, the line does take mouse events, so it needs the filter itself for the
    // window to see those that land on it.
    pnlPosLine->installEventFilter(this);
    pnlPosLine->hide();

    TabSheetAnalgesia = new QWidget(RzPageControl1);
    TabSheetAnalgesia->setObjectName(QStringLiteral("TabSheetAnalgesia"));
    RzPageControl1->addTab(TabSheetAnalgesia, QStringLiteral("镇痛"));
    ImageAnalgesia = new TChartSurface(TabSheetAnalgesia);
    ImageAnalgesia->setObjectName(QStringLiteral("ImageAnalgesia"));
    ImageAnalgesia->installEventFilter(this);
    ScrollBar2 = new QScrollBar(Qt::Horizontal, TabSheetAnalgesia);
    ScrollBar2->setObjectName(QStringLiteral("ScrollBar2"));
    ScrollBar2->setSingleStep(40);
    ScrollBar2->setPageStep(40);
    ScrollBar2->setRange(0, 0);
    connect(ScrollBar2, &QScrollBar::valueChanged, this, &TFrmDocManager::ScrollBar2Change);
}

void TFrmDocManager::BuildPopupMenu() {
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    QMenu* speed = PopupMenu3->addMenu(QStringLiteral("走纸速度"));
    const std::pair<int, const char*> speeds[] = {{1, "1厘米/分钟"}, {2, "2厘米/分钟"}, {3, "3厘米/分钟"}};
    for (const auto& [tag, caption] : speeds) {
        QAction* item = speed->addAction(QString::fromUtf8(caption));
        item->setObjectName(QStringLiteral("popPaperSpeed") + QString::number(tag));
        // The init capture copies tag into the lambda; C++17 does not allow a structured binding
        // to be captured directly.
        connect(item, &QAction::triggered, this, [this, tag = tag] { SetPaperSpeed(tag); });
    }
    QMenu* standard = PopupMenu3->addMenu(QStringLiteral("心率曲线标准"));
    // The tag, not the menu position, is what SetCTGStandard receives: the first entry passes 1
    // and the second 0.
    const std::pair<int, const char*> standards[] = {{1, "国际标准"}, {0, "美国标准"}};
    for (const auto& [tag, caption] : standards) {
        QAction* item = standard->addAction(QString::fromUtf8(caption));
        item->setObjectName(QStringLiteral("popStandard") + QString::number(tag));
        connect(item, &QAction::triggered, this, [this, tag = tag] { SetCTGStandard(tag); });
    }
    popAnalysisTool = PopupMenu3->addMenu(QStringLiteral("辅助分析工具"));
    popAnalysisTool->setObjectName(QStringLiteral("popAnalysisTool"));
    TMeasureRulers::TSetup rulers;
    rulers.Form = this;
    rulers.Chart = ImageCTG;
    // Passed as a function so that the rulers get the current drawer each time they ask, even
    // after it has been replaced. The raw pointer may be null and stays owned by m_DrawDocument.
    rulers.Drawer = [this] { return m_DrawDocument.get(); };
    rulers.Enlarged = [this] { return m_FullScreen; };
    rulers.Tools = popAnalysisTool;
    rulers.Alpha = TMeasureRulers::kArchiveAlpha;
    Rulers = new TMeasureRulers(std::move(rulers), this);
    popMagnifyingGlassTool = PopupMenu3->addAction(QStringLiteral("放大镜工具"));
    popMagnifyingGlassTool->setObjectName(QStringLiteral("popMagnifyingGlassTool"));
    connect(popMagnifyingGlassTool, &QAction::triggered, this, &TFrmDocManager::popMagnifyingGlassToolClick);
    QAction* addEvent = PopupMenu3->addAction(QStringLiteral("增加事件"));
    addEvent->setObjectName(QStringLiteral("N1"));
    connect(addEvent, &QAction::triggered, this, &TFrmDocManager::AddEventClick);
    popShowFhrUcNum = PopupMenu3->addAction(QStringLiteral("显示曲线数据"));
    popShowFhrUcNum->setObjectName(QStringLiteral("popShowFhrUcNum"));
    connect(popShowFhrUcNum, &QAction::triggered, this, &TFrmDocManager::popShowFhrUcNumClick);
}

void TFrmDocManager::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    FormResize();
}

// Places everything from the current width and height, then redraws. It dereferences the widgets
// without checks, so BuildComponents must have finished first.
void TFrmDocManager::FormResize() {
    const int w = width(), h = height();
    int top = 0;
    // In full screen top stays 0 and the tab widget takes the whole window, while Panel8 keeps its
    // last geometry.
    if (!m_FullScreen) {
        // The lists get 45 percent of the height, held between 300 and 460. A height of 900 gives
        // 405, 600 gives 270 and is raised to 300, 1200 gives 540 and is cut to 460.
        const int panel = std::clamp(h * 45 / 100, 300, 460);
        Panel8->setGeometry(0, 0, w, panel);
        // Takes off two 22 pixel caption rows and the 74 pixel tool bar and halves the rest. For a
        // panel of 405 that is 287 / 2 = 143: the lower grid runs from 187 to 330 and the tools
        // start at 331.
        const int grid = (panel - 22 - 22 - 74) / 2;
        lbPatientInfo->setGeometry(6, 2, 200, 20);
        dbGridPatient->setGeometry(0, 22, w, grid);
        lbDocInfo->setGeometry(6, 24 + grid, 120, 20);
        lblRecordCount->setGeometry(130, 24 + grid, 400, 20);
        DBGrid3->setGeometry(0, 44 + grid, w, grid);
        PanelTools->setGeometry(0, panel - 74, w, 74);
        top = panel;
    }
    RzPageControl1->setGeometry(0, top, w, std::max(0, h - top));
    // The page size is derived from the tab widget because Qt resizes just the page in front; the
    // other one would still report its old size. The bounds at 0 keep a tiny window from giving
    // negative sizes.
    const int pageW = std::max(0, RzPageControl1->width() - 4);
    const int pageH = std::max(0, RzPageControl1->height() - RzPageControl1->tabBar()->height() - 4);
    const int info = m_FullScreen ? 28 : 0;
    // The bottom bar: the scroll bar across, the record's texts and the buttons under it.
    constexpr int kBar = 56;
    Panel10->setGeometry(0, 0, pageW, 28);
    Panel5->setGeometry(0, std::max(0, pageH - kBar), pageW, kBar);
    // The chart fills what the info strip and the bottom bar leave. With a page height of 460 it
    // is 404 high normally, and 376 high starting at 28 in full screen.
    ImageCTG->setGeometry(0, info, pageW, std::max(0, pageH - kBar - info));
    ScrollBar1->setGeometry(0, 2, pageW, 18);
    const int labels[] = {100, 40, 120, 170};
    int x = 6;
    QLabel* fields[] = {lbDocId, lbTimes, lbName, lbHappenTime};
    for (int i = 0; i < 4; ++i) {
        fields[i]->setGeometry(x, 27, labels[i], 22);
        x += labels[i] + 6;
    }
    // Five buttons at a step of 86 are set against the right edge, but never closer than 10 pixels
    // to the texts, which end at 460. A page 1276 wide starts them at 846; below 900 they stay at
    // 470 and run past the edge.
    x = std::max(x + 10, pageW - 5 * 86);
    for (QPushButton* b : {m_Button_Play, Button_replay, m_Button_PlaySpeed, btnAllClient, btnExitAllClient}) {
        b->setGeometry(x, 24, 82, 28);
        x += 86;
    }
    ImageAnalgesia->setGeometry(0, 0, pageW, std::max(0, pageH - 22));
    ScrollBar2->setGeometry(0, std::max(0, pageH - 20), pageW, 18);
    // Keeps the line at its horizontal place and fits it to the chart's new top and height.
    if (pnlPosLine->isVisible()) pnlPosLine->setGeometry(pnlPosLine->x(), ImageCTG->y(), 2, ImageCTG->height());
    // Drawn after the geometry is set, so that the chart uses its new size, and at the current
    // scroll position, so that the view does not jump.
    if (m_DrawDocument && HasRecords()) DrawChart(ScrollBar1->value());
    // Called directly because an unchanged scroll value sends no signal. HasRecords is tested
    // before m_Document is dereferenced.
    if (m_DrawAnalgesia && HasRecords() && m_Document->HasAnalgesia()) ScrollBar2Change(ScrollBar2->value());
}

void TFrmDocManager::showEvent(QShowEvent* event) {
    TClientBaseForm::showEvent(event);
    // When embedded in a host page the window fills it; as a window of its own it keeps its size.
    // A changed size leads through resizeEvent to FormResize.
    if (QWidget* page = parentWidget(); page && !isWindow()) setGeometry(page->rect());
    // FormResize skips drawing when there are no records, so the empty chart is drawn here.
    if (m_DrawDocument && !HasRecords()) DrawChart(0);
}

void TFrmDocManager::closeEvent(QCloseEvent* event) {
    // The host page goes to the back; the window goes with everything it owns.
    if (QWidget* page = parentWidget()) page->lower();
    // Qt looks at this attribute after the close event has been handled, so setting it here is
    // early enough. Once the close is accepted the window is deleted, and pointers to it held
    // elsewhere must not be used again.
    setAttribute(Qt::WA_DeleteOnClose);
    TClientBaseForm::closeEvent(event);
}

