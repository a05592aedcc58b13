/*
 * Builds and runs the window that analyses a stretch of a fetal heart rate and contraction record
 * and sorts it into one of three results on each of the NST, CST and FIGO pages. SetBedDocument
 * attaches a record and builds its renderer; the first show then places the window (m_StartPos to
 * m_EndPos) through FormResize. From there AutoAssess runs the algorithm, fills marks, values and
 * radio choices, and Classify turns the choices into results. Mouse clicks on the chart and the
 * popup menu move the window or add and remove marks, adjusting the same counts and choices.
 * Positions are sample indexes of 0.8 seconds each, and most steps do nothing until m_DrawDocument
 * exists.
 */
#include "uFrmThreeAnalyse.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "uAnalyseAlgorithm.h"
#include "uAssessmentHelpers.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uDateTime.h"
#include "uDrawDocument.h"
#include "uMeasureRulers.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uRecordDates.h"

using namespace ThreeAnalyse;

namespace {

// Matches the reach of FindExtremum, which looks from 20 samples before the click to 19 after it.
// A click at least 20 samples inside the window therefore finds its peak or low inside the window
// too.
constexpr int kMarkEdge = 20;          // manual marks keep this far from the window's ends
// One sample lasts 0.8 seconds, so 750 samples are 600 seconds. Both limits are distances from
// m_StartPos, checked in ETClick for a window chosen by hand.
constexpr int kManualMin = 750;        // 10 minutes
constexpr int kManualMax = 4500;       // 60 minutes
constexpr int kTimedBoxMs = 1000;
// Indexed by the AnalyseTime setting 0 to 2, in step with kLengthTexts: 1500 samples * 0.8 s =
// 1200 s = 20 minutes. Setting 3 means a window chosen by hand and has no entry, so test for it
// before indexing.
const int kWindowLengths[] = {1500, 2250, 4500};
const char* const kLengthTexts[] = {"20min", "30min", "60min"};

// Starts as "N/A" and disabled. The text matters beyond display: AddContraction and AddFhrMark
// refuse to count while their edit still reads "N/A".
QLineEdit* ValueEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(QStringLiteral("N/A"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEnabled(false);
    edit->setMaximumWidth(80);
    return edit;
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The value edits that take digits only (not the short-term variation, not FDECUC).
class TDigitsOnly : public QObject {
public:
    using QObject::QObject;
    // Returning true swallows the key and false lets the edit handle it. The text is compared with
    // '0' to '9' directly, so digits of other scripts are dropped as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) return false;
        // Moving the cursor is no typing; every other key, Backspace included, is dropped.
        switch (key->key()) {
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            return true;
        }
    }
};

}  // namespace

// The order matters: BuildControls creates the widgets that the other methods use without null
// checks. The marks are bound to the report alone, since there is no renderer until SetBedDocument
// makes one. The report may be null, hence the test before it is used.
TFrmThreeAnalyse::TFrmThreeAnalyse(QWidget* owner) : TClientBaseForm(owner, Qt::Window) {
    setObjectName(QStringLiteral("FrmThreeAnalyse"));
    setWindowTitle(QStringLiteral("分析曲线"));
    ClientBaseFormCreate();
    m_Algorithm = std::make_unique<TAnalyseAlgorithm>();
    m_Report = TReportRenderers::Create(QStringLiteral("PrintFrxReport"));
    if (m_Report) m_Report->SetPrintMarks(true);
    CdsClone = std::make_unique<TClientDataSet>();
    BuildControls();
    RegisterTexts();
    m_Marks.Bind(nullptr, m_Report.get());
}

TFrmThreeAnalyse::~TFrmThreeAnalyse() {
    FreeOwned();
}

// Frees from the user to the used: the marks let go of the renderer and report first, then the
// renderer goes before the chart document it was built on. Reversing this would leave pointers to
// freed objects. An exception is logged and stopped here because the destructor calls this method.
void TFrmThreeAnalyse::FreeOwned() {
    try {
        m_Marks.Bind(nullptr, nullptr);
        m_DrawDocument.reset();
        m_ChartDocument.reset();
        m_PrintView.reset();
        m_Report.reset();
        m_Algorithm.reset();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmThreeAnalyse::FreeOwned", "freeing ended early: %s", e.what());
    }
}

void TFrmThreeAnalyse::RegisterTexts() {
    const std::pair<const char*, const char*> rows[] = {
        {"Name:", "姓名:"}, {"DocumentID:", "档案编号:"}, {"Time:", "时间:"}, {"PleaseChoose", "请选择结束时间"},
        {"Tips", "信息提示"}, {"TimeLen", "分析时长范围:10min~60min."}, {"ChosseTime", "请选择分析区间"},
        {"OutOfTime", "系统超时，请重新操作！"}, {"results not changed", "分析结果没有修改，不需要保存！"},
        {"SaveFailed", "保存失败"}, {"CantFoundPrinter", "检查是否安装了打印机"},
        {"MonitorReport", "电脑胎儿监护分析报告单"}, {"No", "(第"}, {"Fetal", "胎)"}, {"Compress", "压缩比例:"},
        {"TrueOrFalse", "√"},
    };
    // The returned text is dropped; the call is made to pass each key with its default text to
    // GetText.
    for (const auto& [key, text] : rows) GetText(QString::fromUtf8(key), QString::fromUtf8(text));
}

void TFrmThreeAnalyse::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("PanelTitleBar"));
    auto* title = new QHBoxLayout(titleBar);
    title->setContentsMargins(0, 0, 0, 0);
    title->addWidget(NamedLabel(titleBar, "LabelTitle", QStringLiteral("分析曲线")));
    LabelInfo = NamedLabel(titleBar, "LabelInfo", QString());
    title->addWidget(LabelInfo, 1);
    root->addWidget(titleBar);

    PanelCtg = new QWidget(this);
    PanelCtg->setObjectName(QStringLiteral("PanelCtg"));
    auto* ctg = new QVBoxLayout(PanelCtg);
    ctg->setContentsMargins(0, 0, 0, 0);
    ctg->setSpacing(0);
    ImageCTG = new TChartImage(PanelCtg);
    ImageCTG->setObjectName(QStringLiteral("ImageCTG"));
    ImageCTG->setMinimumHeight(200);
    ImageCTG->installEventFilter(this);
    ctg->addWidget(ImageCTG, 1);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, PanelCtg);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ctg->addWidget(ScrollBar1);
    root->addWidget(PanelCtg, 3);
    // Scrolling, whether by hand, by dragging the chart or by setValue, reaches the renderer
    // through this one handler. ShowWindow blocks it and calls SetStartPos itself.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] {
        if (m_DrawDocument) m_DrawDocument->SetStartPos(ScrollBar1->value());
    });

    Panel9 = new QWidget(this);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    auto* lower = new QHBoxLayout(Panel9);
    lower->setContentsMargins(0, 0, 0, 0);
    RzPageControl1 = new QTabWidget(Panel9);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TabSheet1 = BuildPage(pNst, RzPageControl1);
    TabSheet2 = BuildPage(pCst, RzPageControl1);
    FIGO = BuildPage(pFigo, RzPageControl1);
    RzPageControl1->addTab(TabSheet1, QStringLiteral("NST"));
    RzPageControl1->addTab(TabSheet2, QStringLiteral("CST/OCT"));
    RzPageControl1->addTab(FIGO, QStringLiteral("CST/OCT"));
    // Connected after the tabs are added, because adding the first tab emits currentChanged and
    // the handler uses RadioButton4 and RadioButton5, which BuildChoices creates further down.
    // Tabs 1 and 2 are both reported as 1, since they are two forms of the same contraction test.
    connect(RzPageControl1, &QTabWidget::currentChanged, this,
            [this](int index) { RzPageControl1Changing(index == 0 ? 0 : 1); });
    lower->addWidget(RzPageControl1, 4);
    lower->addWidget(BuildChoices(Panel9), 1);
    root->addWidget(Panel9, 3);

    auto* bar = new QHBoxLayout;
    LabelMethod = NamedLabel(this, "LabelMethod", QStringLiteral("当前评分法：三类评分法"));
    bar->addWidget(LabelMethod);
    bar->addStretch(1);
    ImagePrint = Button(this, "ImagePrint", QStringLiteral("打印报告"));
    ImagePreview = Button(this, "ImagePreview", QStringLiteral("打印预览"));
    imgSave = Button(this, "imgSave", QStringLiteral("保存分析"));
    imgRecord = Button(this, "imgRecord", QStringLiteral("分析记录"));
    ImageBack = Button(this, "ImageBack", QStringLiteral("返　回"));
    for (QPushButton* b : {ImagePrint, ImagePreview, imgSave, imgRecord, ImageBack}) bar->addWidget(b);
    root->addLayout(bar);
    connect(ImagePrint, &QPushButton::clicked, this, [this] { ImagePrintClick(); });
    connect(ImagePreview, &QPushButton::clicked, this, [this] { ImagePreviewClick(); });
    connect(imgSave, &QPushButton::clicked, this, [this] { imgSaveClick(); });
    connect(imgRecord, &QPushButton::clicked, this, [this] { imgRecordClick(); });
    connect(ImageBack, &QPushButton::clicked, this, [this] { close(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const std::pair<const char*, const char*> items[] = {{"BT", "开始时间"}, {"ET", "结束时间"}, {"ED", "ED"},
                                                         {"LD", "LD"},       {"VD", "VD"},       {"PD", "PD"},
                                                         {"ACC", "ACC "}};
    for (const auto& [name, text] : items) {
        QAction* action = PopupMenu1->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromLatin1(name));
        // Copied into the lambda by value, as the action fires long after this loop has ended.
        const QString which = QString::fromLatin1(name);
        connect(action, &QAction::triggered, this, [this, which] {
            if (which == QLatin1String("BT")) BTClick();
            else if (which == QLatin1String("ET")) ETClick();
            else if (which == QLatin1String("ED")) EDClick();
            else if (which == QLatin1String("LD")) LDClick();
            else if (which == QLatin1String("VD")) VDClick();
            else if (which == QLatin1String("PD")) PDClick();
            else ACCClick();
        });
    }
    popAnalysisTools = PopupMenu1->addMenu(QStringLiteral("辅助分析工具"));
    popAnalysisTools->setObjectName(QStringLiteral("popAnalysisTools"));
    // The rulers get a function rather than a pointer because SetBedDocument replaces
    // m_DrawDocument; asking each time yields the current renderer, or null.
    Rulers = TMeasureRulers::ForAnalysisForm(this, ImageCTG, Panel9, ScrollBar1, popAnalysisTools,
                                             [this] { return m_DrawDocument.get(); });
}

// Builds one page from tables indexed by TPage, so the entries of each table must stay in the
// order NST, CST, FIGO. The edits common to the pages take a prefix in their object names, for
// example "N" + "TOCOtimes" on the first page.
QWidget* TFrmThreeAnalyse::BuildPage(TPage page, QWidget* parent) {
    static const char* const kPageNames[] = {"TabSheet1", "TabSheet2", "FIGO"};
    static const char* const kCriteria[] = {"Panel5", "Panel11", "Panel15"};
    static const char* const kResults[] = {"Panel6", "Panel12", "Panel16"};
    static const char* const kButtons[] = {"Button1", "Button2", "Button3"};
    static const char* const kStarts[] = {"LabelStartTime1", "LabelStartTime2", "LabelStartTime3"};
    static const char* const kLengths[] = {"Label4", "Label36", "Label61"};
    static const char* const kStandardNames[] = {"Label1", "Label9", "Label60"};
    static const char* const kStandards[] = {"SOGC指南2007", "2009ACOG/2015中国胎监共识", "2015  FIGO指南"};
    static const char* const kEditPrefix[] = {"N", "CO", "F"};

    auto* sheet = new QWidget(parent);
    sheet->setObjectName(QString::fromLatin1(kPageNames[page]));
    auto* box = new QVBoxLayout(sheet);
    auto* head = new QHBoxLayout;
    m_StandardLabels[page] = NamedLabel(sheet, kStandardNames[page], QString::fromUtf8(kStandards[page]));
    head->addWidget(m_StandardLabels[page]);
    head->addStretch(1);
    head->addWidget(new QLabel(QStringLiteral("开始时间:"), sheet));
    m_StartTimeLabels[page] = NamedLabel(sheet, kStarts[page], QString());
    head->addWidget(m_StartTimeLabels[page]);
    head->addWidget(new QLabel(QStringLiteral("分析时长:"), sheet));
    m_LengthLabels[page] = NamedLabel(sheet, kLengths[page], QString());
    head->addWidget(m_LengthLabels[page]);
    box->addLayout(head);

    auto* criteria = new QWidget(sheet);
    criteria->setObjectName(QString::fromLatin1(kCriteria[page]));
    // Disabling the panel blocks the user but not the code: AutoAssess can still check buttons in
    // it. OpenPageForChange enables it and leaving the page disables it again.
    criteria->setEnabled(false);
    m_CriteriaPanels[page] = criteria;
    auto* grid = new QGridLayout(criteria);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(1);
    int row = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        const TGroupInfo& info = Group(static_cast<TGroup>(g));
        if (info.Page != page) continue;
        grid->addWidget(new QLabel(QString::fromUtf8(info.Title), criteria), row, 0);
        // Each row needs its own group, because the buttons of all rows share one parent and would
        // otherwise exclude one another across rows.
        auto* group = new QButtonGroup(this);
        m_ChoiceGroups[static_cast<size_t>(g)] = group;
        int column = 1;
        for (size_t c = 0; c < info.Choices.size(); ++c) {
            const TChoice& choice = info.Choices[c];
            QRadioButton* b = Radio(criteria, choice.Name, QString::fromUtf8(choice.Caption));
            group->addButton(b);
            // The position in this list is the choice number that Choices, SetChoice and the
            // classification use, so it must follow the order of info.Choices.
            m_ChoiceButtons[static_cast<size_t>(g)].push_back(b);
            // Acts on the button that turns on, so a change within a group classifies once and not
            // twice. Clearing a group turns nothing on and does not come through here.
            connect(b, &QRadioButton::toggled, this, [this](bool on) {
                if (on) Classify();
            });
            // The NST accelerations: the two gestational rows of three.
            if (g == gNstAcceleration && c == 3) {
                // Choice 3 starts the second row at column 1, so choices 0 to 2 sit above choices
                // 3 to 5.
                ++row;
                column = 1;
            }
            grid->addWidget(b, row, column++);
        }
        if (g == gNstAcceleration) {
            // After the wrap, row is the second of the two rows and column the first free one
            // behind the buttons, so row - 1 puts this caption beside the upper three.
            grid->addWidget(new QLabel(QStringLiteral("(≥32周) 加速≥15bpm,时间≥15s"), criteria), row - 1, column);
            grid->addWidget(new QLabel(QStringLiteral("(<32周) 加速≥10bpm,时间≥10s"), criteria), row, column);
        }
        ++row;
    }
    grid->setColumnStretch(8, 1);
    box->addWidget(criteria, 1);

    auto* lowerRow = new QHBoxLayout;
    auto* results = new QWidget(sheet);
    results->setObjectName(QString::fromLatin1(kResults[page]));
    // Starts disabled because the result follows from the criteria: Classify checks the button.
    results->setEnabled(false);
    m_ResultPanels[page] = results;
    auto* resultLine = new QHBoxLayout(results);
    resultLine->setContentsMargins(0, 0, 0, 0);
    resultLine->addWidget(new QLabel(QStringLiteral("结果:"), results));
    for (int i = 0; i < 3; ++i) {
        const TChoice& choice = Results(page)[static_cast<size_t>(i)];
        // These need no QButtonGroup: radio buttons under the same parent exclude each other, so
        // checking one in Classify clears the former result.
        m_ResultButtons[page][static_cast<size_t>(i)] = Radio(results, choice.Name, QString::fromUtf8(choice.Caption));
        resultLine->addWidget(m_ResultButtons[page][static_cast<size_t>(i)]);
    }
    lowerRow->addWidget(results);
    lowerRow->addStretch(1);
    m_ChangeButtons[page] = Button(sheet, kButtons[page], QStringLiteral("修改分析"));
    lowerRow->addWidget(m_ChangeButtons[page]);
    connect(m_ChangeButtons[page], &QPushButton::clicked, this, [this, page] { OpenPageForChange(page); });
    box->addLayout(lowerRow);

    auto* values = new QGridLayout;
    // Returns a temporary whose constData lives until the end of the calling statement. That is
    // long enough, as ValueEdit copies the name into a QString.
    auto name = [&](const char* suffix) {
        return QByteArray(kEditPrefix[page]) + suffix;
    };
    TPageEdits& e = m_Edits[page];
    e.Times = ValueEdit(sheet, name("TOCOtimes").constData());
    e.Strong = ValueEdit(sheet, name("TOCOstrong").constData());
    e.Next = ValueEdit(sheet, name("TOCOnext").constData());
    e.Time = ValueEdit(sheet, name("TOCOtime").constData());
    e.Shorttv = ValueEdit(sheet, name("Shorttv").constData());
    std::vector<std::pair<const char*, QLineEdit*>> cells = {
        {"宫缩次数", e.Times}, {"宫缩强度(%)", e.Strong}, {"间隔时间(分)", e.Next},
        {"持续时间(秒)", e.Time}, {"短变异(毫秒)", e.Shorttv}};
    if (page == pFigo) {
        FBL = ValueEdit(sheet, "FBL");
        FVar = ValueEdit(sheet, "FVar");
        FAcc = ValueEdit(sheet, "FAcc");
        FTD = ValueEdit(sheet, "FTD");
        FED = ValueEdit(sheet, "FED");
        FVD = ValueEdit(sheet, "FVD");
        FLD = ValueEdit(sheet, "FLD");
        FPD = ValueEdit(sheet, "FPD");
        FDECUC = ValueEdit(sheet, "FDECUC");
        cells.insert(cells.end(), {{"基线(bpm)", FBL}, {"变异(bpm)", FVar}, {"加速", FAcc}, {"胎动", FTD},
                                   {"早减(ED)", FED}, {"变异减速(VD)", FVD}, {"晚减(LD)", FLD},
                                   {"延长减速(PD)", FPD}, {"减速/宫缩", FDECUC}});
    }
    auto* digits = new TDigitsOnly(this);
    int n = 0;
    for (const auto& [text, edit] : cells) {
        // Five label and edit pairs to a row. Cell n = 7 lands in row 1, with its label in column
        // 4 and its edit in column 5.
        values->addWidget(new QLabel(QString::fromUtf8(text), sheet), n / 5, (n % 5) * 2);
        values->addWidget(edit, n / 5, (n % 5) * 2 + 1);
        if (edit != e.Shorttv && edit != FDECUC) edit->installEventFilter(digits);
        ++n;
    }
    box->addLayout(values);
    return sheet;
}

QWidget* TFrmThreeAnalyse::BuildChoices(QWidget* parent) {
    Panel7 = new QWidget(parent);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    auto* box = new QVBoxLayout(Panel7);
    box->setContentsMargins(0, 0, 0, 0);
    // Adds a caption and a row of buttons with a group of their own. Without the group, choosing a
    // paper speed would clear the chosen channel, since the buttons share Panel7 as parent.
    auto section = [&](const char* caption, const std::vector<QRadioButton*>& buttons) {
        box->addWidget(new QLabel(QString::fromUtf8(caption), Panel7));
        auto* line = new QHBoxLayout;
        auto* group = new QButtonGroup(this);
        for (QRadioButton* b : buttons) {
            group->addButton(b);
            line->addWidget(b);
        }
        line->addStretch(1);
        box->addLayout(line);
    };
    m_ChannelButtons = {Radio(Panel7, "RadioButton1", QStringLiteral("第一胎心率")),
                        Radio(Panel7, "RadioButton2", QStringLiteral("第二胎心率")),
                        Radio(Panel7, "RadioButton3", QStringLiteral("第三胎心率"))};
    section("选择胎心率", {m_ChannelButtons.begin(), m_ChannelButtons.end()});
    // SetBedDocument shows these again when the record has two or three heart rate channels.
    m_ChannelButtons[1]->hide();
    m_ChannelButtons[2]->hide();
    RadioButton4 = Radio(Panel7, "RadioButton4", QStringLiteral("NST"));
    RadioButton5 = Radio(Panel7, "RadioButton5", QStringLiteral("CST/OCT"));
    section("选择类型", {RadioButton4, RadioButton5});
    m_SpeedButtons = {Radio(Panel7, "RadioButton6", QStringLiteral("1cm/min")),
                      Radio(Panel7, "RadioButton7", QStringLiteral("2cm/min")),
                      Radio(Panel7, "RadioButton8", QStringLiteral("3cm/min"))};
    section("选择走纸速度", {m_SpeedButtons.begin(), m_SpeedButtons.end()});
    m_LengthButtons = {Radio(Panel7, "RadioButton20", QStringLiteral("20分钟")),
                       Radio(Panel7, "RadioButton28", QStringLiteral("30分钟")),
                       Radio(Panel7, "RadioButton9", QStringLiteral("60分钟")),
                       Radio(Panel7, "RadioButton10", QStringLiteral("手动选择"))};
    section("选择分析时长", {m_LengthButtons.begin(), m_LengthButtons.end()});
    // The handlers hang on toggled and not on clicked, so setChecked from code runs them too;
    // SetBedDocument relies on that to apply the stored settings. Checking a button that is
    // already checked emits nothing.
    for (QRadioButton* b : m_ChannelButtons)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) RadioButton1Click();
        });
    for (QRadioButton* b : {RadioButton4, RadioButton5})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) RadioButton4Click();
        });
    for (QRadioButton* b : m_SpeedButtons)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) RadioButton6Click();
        });
    for (QRadioButton* b : m_LengthButtons)
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) RadioButton20Click();
        });

    box->addWidget(NamedLabel(Panel7, "LabelDiagnose", QStringLiteral("诊断")));
    box->addWidget(NamedLabel(Panel7, "LabelDiagnoseHint",
                              QStringLiteral("电脑分析的结果只供医生参考 在此输入医生的临床诊断结果")));
    Memo1 = new QPlainTextEdit(Panel7);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = Memo1->toPlainText();
        // Cuts the diagnosis to 140 characters. setPlainText emits textChanged again, but the
        // second pass finds 140 characters and stops there.
        if (text.size() > 140) Memo1->setPlainText(text.left(140));
    });
    box->addWidget(Memo1, 1);
    return Panel7;
}

// ---------------------------------------------------------------- record

int TFrmThreeAnalyse::SampleCount() const {
    // The number of samples written so far, 0 without a record; the last valid index is one less.
    // It is asked for anew each time instead of being stored.
    return m_BedDocument ? m_BedDocument->DocWritePos() : 0;
}

// Attaches a record and applies the stored settings by checking the matching buttons, whose
// handlers do the rest. Before the first show nothing is assessed here; showEvent does that once
// the window has its size. A null document is ignored and the former record stays attached.
void TFrmThreeAnalyse::SetBedDocument(TBedDocument* doc) {
    if (!doc) return;
    m_BedDocument = doc;
    // Takes the marks off the old renderer before it is destroyed in the next line. The renderer
    // in turn goes before the chart document it draws from, and the marks are bound again once the
    // new one exists.
    m_Marks.Bind(nullptr, m_Report.get());
    m_DrawDocument.reset();
    m_ChartDocument = std::make_unique<TBedChartDocument>(*doc);
    m_DrawDocument = Assessment::MakeRecordRenderer(*m_ClientConfig, QStringLiteral("TFrmThreeAnalyse"), ImageCTG,
                                                    m_ChartDocument.get());
    m_Marks.Bind(m_DrawDocument.get(), m_Report.get());
    Assessment::SetRecordScrollRange(ScrollBar1, SampleCount());
    const QString info = Assessment::RecordInfoText(*this, *doc);
    TClientDataSet* patient = doc->CdsPatient();
    TClientDataSet* document = doc->CdsDocument();
    if (document && document->Active() && !document->IsEmpty()) {
        TField* time = document->FindField(QStringLiteral("happen_time"));
        const QString happen = time ? time->AsString() : QString();
        // Shows the start of the whole record for now; SetStartTimeLabels replaces it when a
        // window start is picked with BTClick.
        for (QLabel* label : m_StartTimeLabels) label->setText(happen);
    }
    LabelInfo->setText(info);

    // Stays false when the last menses date is missing or blank, so such a record is judged by the
    // criteria for under 32 weeks.
    m_Over32Weeks = false;
    if (patient && patient->Active() && !patient->IsEmpty()) {
        TField* menses = patient->FindField(QStringLiteral("last_menses"));
        if (menses && !menses->IsNull() && !menses->AsString().trimmed().isEmpty()) {
            // Dates are counted in days and both divisions drop the fraction: 224 days / 7 = 32
            // sets the flag, while 223 days give 31 and do not.
            const int days = static_cast<int>(RecordDateOf(document, "happen_time") - RecordDateOf(patient, "last_menses"));
            m_Over32Weeks = days / 7 >= 32;
        }
    }
    // Leaves just the accelerations that fit the gestational age open to the user: those below
    // kNstAccUnder32 from 32 weeks on, otherwise the rest.
    const auto& acc = m_ChoiceButtons[gNstAcceleration];
    for (int c = 0; c < 6; ++c)
        acc[static_cast<size_t>(c)]->setEnabled(m_Over32Weeks ? c < kNstAccUnder32 : c >= kNstAccUnder32);

    const int channels = doc->FhrCount();
    m_ChannelButtons[1]->setVisible(channels >= 2);
    m_ChannelButtons[2]->setVisible(channels >= 3);
    // When the first channel is already checked, setChecked would emit no signal, so the handler
    // is called directly to set up the new renderer.
    if (m_ChannelButtons[0]->isChecked())
        RadioButton1Click();
    else
        m_ChannelButtons[0]->setChecked(true);

    const int speed = m_ClientConfig ? m_ClientConfig->ThreeAnalysePaperSpeed : 1;
    if (speed >= 1 && speed <= 3) m_SpeedButtons[static_cast<size_t>(speed - 1)]->setChecked(true);
    // Must follow the speed button above, whose handler RadioButton6Click writes the same field.
    // With ThreeAnalysePaperSpeed 1 and PaperSpeed 3, the field passes through 1 and ends at 3.
    m_ReportPaperSpeed = m_ClientConfig ? m_ClientConfig->PaperSpeed : 3;
    const int length = AnalyseTimeSetting();
    if (length >= 0 && length <= 3) m_LengthButtons[static_cast<size_t>(length)]->setChecked(true);
    const int type = m_ClientConfig ? m_ClientConfig->ThreeAnalyseType : 0;
    // Checking the button runs RadioButton4Click, which also brings the matching page to the
    // front. Other values leave the buttons as they are.
    if (type == 1) {
        RadioButton5->setChecked(true);
    } else if (type == 0) {
        RadioButton4->setChecked(true);
    }
}

// Shows the form and waits in a local event loop until it is closed or destroyed. The result is 0
// in every case and tells the caller nothing. The modality is set before show because Qt does not
// apply a change to a window already visible.
int TFrmThreeAnalyse::ShowModal() {
    setWindowModality(Qt::ApplicationModal);
    show();
    // The form may be deleted while the loop runs, so members may be touched afterwards only if
    // this pointer still holds. The destroyed signal ends the loop in that case.
    QPointer<TFrmThreeAnalyse> self(this);
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_ModalLoop = &loop;
    // If the form was closed while being shown, nothing would quit the loop any more, so it is not
    // entered.
    if (isVisible()) loop.exec();
    if (self) m_ModalLoop = nullptr;
    return 0;
}

void TFrmThreeAnalyse::closeEvent(QCloseEvent* event) {
    // The base class goes first because it may refuse the close; the loop must keep running if the
    // event is not accepted. Without ShowModal, m_ModalLoop is null and there is nothing to quit.
    TClientBaseForm::closeEvent(event);
    if (event->isAccepted() && m_ModalLoop) m_ModalLoop->quit();
}

void TFrmThreeAnalyse::showEvent(QShowEvent* event) {
    TClientBaseForm::showEvent(event);
    // Later shows, such as after minimising, must not move the window or assess again. The flag
    // also holds back resize events and channel changes that arrive before the first show.
    if (m_Shown) return;
    m_Shown = true;
    FormResize();
}

void TFrmThreeAnalyse::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    if (m_Shown) FormResize();
}

int TFrmThreeAnalyse::AnalyseTimeSetting() const {
    return m_ClientConfig ? m_ClientConfig->AnalyseTime : 0;
}

// Settings outside 0 to 2 give the 60 minute length, and that includes 3. FormResize therefore
// treats the manual setting itself and starts it with 20 minutes.
int TFrmThreeAnalyse::LengthFor(int analyseTime) const {
    return analyseTime >= 0 && analyseTime <= 2 ? kWindowLengths[analyseTime] : kWindowLengths[2];
}

void TFrmThreeAnalyse::SetLengthLabels(const QString& text) {
    for (QLabel* label : m_LengthLabels) label->setText(text);
}

void TFrmThreeAnalyse::ShowWindowMinutes() {
    // Whole minutes, rounded down: a window of 1600 samples lasts 1280 seconds and is shown as
    // 21min.
    SetLengthLabels(QString::number(static_cast<int>((m_EndPos - m_StartPos) * 0.8 / 60)) + QStringLiteral("min"));
}

void TFrmThreeAnalyse::SetStartTimeLabels() {
    // A date of 0 means the record has no start time; the labels then keep their text.
    const double happen = RecordDateOf(m_BedDocument ? m_BedDocument->CdsDocument() : nullptr, "happen_time");
    if (happen == 0) return;
    // Moves the record's start on by the window's offset: sample 1500 * 0.8 s is 1200 seconds, so
    // the label reads 20 minutes after happen_time.
    const QDateTime start = DateTimeToQDateTime(happen).addSecs(static_cast<qint64>(m_StartPos * 0.8));
    const QString text = DateTimeToText(DateTimeFromQDateTime(start));
    for (QLabel* label : m_StartTimeLabels) label->setText(text);
}

// Decides which of the two contraction test pages is in use. Without a configuration it is the CST
// page.
bool TFrmThreeAnalyse::FigoShown() const {
    return m_ClientConfig && m_ClientConfig->CSTNo == 1;
}

void TFrmThreeAnalyse::ShowWindow() {
    if (!m_DrawDocument) return;
    m_DrawDocument->SetAnalyseRange(m_StartPos, m_EndPos);
    {
        // The bar's handler would call SetStartPos as well, and with the value the bar had limited
        // to its range. Blocking it leaves the single call below, which passes the exact start.
        const QSignalBlocker block(ScrollBar1);
        ScrollBar1->setValue(m_StartPos);
    }
    m_DrawDocument->SetStartPos(m_StartPos);
}

void TFrmThreeAnalyse::Redraw() {
    // Setting the position the chart already has is how this form asks the renderer to draw again,
    // for example after marks have changed.
    if (m_DrawDocument) m_DrawDocument->SetStartPos(ScrollBar1->value());
}

// Places the window at the end of the record and assesses it, on the first show and on every later
// resize. A start picked by hand and the marks on the chart are replaced, as AutoAssess clears the
// marks before setting its own.
void TFrmThreeAnalyse::FormResize() {
    if (!m_DrawDocument) return;
    m_EndPos = SampleCount() - 1;
    m_DrawDocument->SetShowAnalyseStart(true);
    m_DrawDocument->SetShowAnalyseEnd(true);
    const int time = AnalyseTimeSetting();
    m_StartPos = m_EndPos - (time == 3 ? kWindowLengths[0] : LengthFor(time));
    if (time != 3) SetLengthLabels(QString::fromLatin1(kLengthTexts[time >= 0 && time <= 2 ? time : 2]));
    // A record shorter than the window is taken from sample 1: with 1000 samples the end is 999
    // and 999 - 1500 is raised to 1. An empty record gives end -1 and start 1, a negative length
    // that AutoAssess does not send to the algorithm.
    if (m_StartPos < 1) m_StartPos = 1;
    ShowWindow();
    // Computed after the start has been limited, so the label gives the length really used.
    if (time == 3) ShowWindowMinutes();
    // Only the page the configuration uses is offered.
    RzPageControl1->setTabVisible(RzPageControl1->indexOf(FIGO), FigoShown());
    RzPageControl1->setTabVisible(RzPageControl1->indexOf(TabSheet2), !FigoShown());
    AutoAssess();
    Redraw();
    // Needed although checking a button classifies too: those calls happen while SetChoices is
    // halfway through the groups, and a cleared group triggers none.
    Classify();
}

// ---------------------------------------------------------------- window

void TFrmThreeAnalyse::SetClickX(int x) {
    m_ClickX = x - (m_DrawDocument ? m_DrawDocument->GetLeftMargin() : 0);
}

int TFrmThreeAnalyse::ClickedSample() const {
    const int speed = m_ClientConfig && m_ClientConfig->PaperSpeed > 0 ? m_ClientConfig->PaperSpeed : 3;
    // At speed 3 one pixel is one sample, at speed 1 it is three: an offset of 100 with the bar at
    // 500 gives 100 * 3 / 1 + 500 = 800. Multiplying first keeps the integer division from losing
    // more than the last fraction. The speed is PaperSpeed, not the ThreeAnalysePaperSpeed that
    // the buttons set.
    return m_ClickX * 3 / speed + ScrollBar1->value();
}

void TFrmThreeAnalyse::TimedBox(const QString& key, const QString& text) {
    ShowMessageBox(this, GetText(QStringLiteral("Tips"), QStringLiteral("信息提示")), GetText(key, text),
                   QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, kTimedBoxMs);
}

// Moves the window's start to the clicked sample. With a fixed length the end follows and the
// window is assessed at once; with the manual setting the end mark is hidden and the assessment
// waits for ETClick.
void TFrmThreeAnalyse::BTClick() {
    if (!m_DrawDocument) return;
    const int time = AnalyseTimeSetting();
    const int start = ClickedSample();
    // With setting 0, a click at 400 gives 400 + 1500 = 1900, so the record needs at least 1900
    // samples. The manual setting keeps the old end for now.
    const int end = time >= 0 && time <= 2 ? start + kWindowLengths[time] : m_EndPos;
    // A window that does not fit the record leaves everything as it was.
    if (SampleCount() < end) return;
    if (time == 3) {
        m_DrawDocument->SetShowAnalyseEnd(false);
        TimedBox(QStringLiteral("PleaseChoose"), QStringLiteral("请选择结束时间"));
        SetLengthLabels(QString());
    } else if (time >= 0 && time <= 2) {
        SetLengthLabels(QString::fromLatin1(kLengthTexts[time]));
    }
    m_StartPos = start;
    m_EndPos = end;
    SetStartTimeLabels();
    // In manual mode the end still belongs to the former window, so values computed now would be
    // for a stretch the user did not choose.
    if (time != 3) {
        AutoAssess();
        Classify();
    }
    m_DrawDocument->SetAnalyseRange(m_StartPos, m_EndPos);
    Redraw();
}

// Moves the window's end to the clicked sample, and with a fixed length the start moves back with
// it. All checks come before the fields are written, so a refused click keeps the former window.
void TFrmThreeAnalyse::ETClick() {
    if (!m_DrawDocument) return;
    const int end = ClickedSample();
    if (end > SampleCount()) return;
    const int time = AnalyseTimeSetting();
    if (time == 3) {
        // With a start at 1000, ends from 1750 to 5500 are accepted. A refused click leaves the
        // end mark hidden, so the user can choose again.
        if (end < m_StartPos + kManualMin || end > m_StartPos + kManualMax) {
            TimedBox(QStringLiteral("TimeLen"), QStringLiteral("分析时长范围:10min~60min."));
            return;
        }
        // Has to come before AutoAssess, which returns at once while the end mark is hidden.
        m_DrawDocument->SetShowAnalyseEnd(true);
    }
    // With setting 0, an end at 2000 gives start 500, while an end at 1400 gives -100 and is
    // refused below.
    const int start = time >= 0 && time <= 2 ? end - kWindowLengths[time] : m_StartPos;
    // A window that would start before the record leaves everything as it was.
    if (start < 1) return;
    m_EndPos = end;
    m_StartPos = start;
    ShowWindowMinutes();
    AutoAssess();
    Classify();
    m_DrawDocument->SetAnalyseRange(m_StartPos, m_EndPos);
    Redraw();
}

// ---------------------------------------------------------------- choices

QRadioButton* TFrmThreeAnalyse::ChoiceButton(TGroup group, int choice) const {
    const auto& buttons = m_ChoiceButtons[group];
    return choice >= 0 && choice < static_cast<int>(buttons.size()) ? buttons[static_cast<size_t>(choice)] : nullptr;
}

bool TFrmThreeAnalyse::Checked(TGroup group, int choice) const {
    QRadioButton* b = ChoiceButton(group, choice);
    return b && b->isChecked();
}

void TFrmThreeAnalyse::SetChoice(TGroup group, int choice) {
    if (QRadioButton* b = ChoiceButton(group, choice)) {
        b->setChecked(true);
        return;
    }
    QButtonGroup* buttons = m_ChoiceGroups[group];
    if (!buttons || !buttons->checkedButton()) return;
    // An exclusive group does not let its checked button be unchecked, so exclusiveness is lifted
    // for that one step and restored at once.
    buttons->setExclusive(false);
    buttons->checkedButton()->setChecked(false);
    buttons->setExclusive(true);
}

// Takes a snapshot of the checked button in each group. A group with none checked keeps the
// default of TChoiceState.
TChoiceState TFrmThreeAnalyse::Choices() const {
    TChoiceState state;
    for (int g = 0; g < kGroupCount; ++g) {
        const auto& buttons = m_ChoiceButtons[static_cast<size_t>(g)];
        for (size_t c = 0; c < buttons.size(); ++c)
            if (buttons[c]->isChecked()) state.Checked[static_cast<size_t>(g)] = static_cast<int>(c);
    }
    return state;
}

// Applies the groups one after another, and each newly checked button calls Classify on a mixture
// of old and new choices. Callers run Classify once more at the end to settle the results.
void TFrmThreeAnalyse::SetChoices(const TChoiceState& state) {
    for (int g = 0; g < kGroupCount; ++g) SetChoice(static_cast<TGroup>(g), state.Checked[static_cast<size_t>(g)]);
}

// Computes the results of all pages from the current choices, the hidden page included. Each
// result is the index of the button to check, so it must lie in 0 to 2.
void TFrmThreeAnalyse::Classify() {
    const std::array<int, kPageCount> results = ThreeAnalyse::Classify(Choices());
    for (int p = 0; p < kPageCount; ++p) m_ResultButtons[p][static_cast<size_t>(results[p])]->setChecked(true);
}

// The five contraction and variation values go to every page, the others exist on the FIGO page
// alone. Text typed by the user in these edits is overwritten.
void TFrmThreeAnalyse::ShowValues(const TMeasuredValues& v) {
    for (TPageEdits& e : m_Edits) {
        e.Times->setText(v.Contractions);
        e.Strong->setText(v.Strength);
        e.Next->setText(v.Interval);
        e.Time->setText(v.Duration);
        e.Shorttv->setText(v.ShortTermVariation);
    }
    FBL->setText(v.Baseline);
    FVar->setText(v.Variability);
    FAcc->setText(v.Accelerations);
    FTD->setText(v.Movements);
    FED->setText(v.Early);
    FLD->setText(v.Late);
    FVD->setText(v.Variable);
    FPD->setText(v.Prolonged);
    FDECUC->setText(v.DecelerationsPerContraction);
}

// Analyses the present window and replaces marks, statistics, values and choices with the outcome.
// It does nothing while the end mark is hidden, that is, while a manual window is half chosen. The
// results are not settled here: the callers follow up with Classify.
void TFrmThreeAnalyse::AutoAssess() {
    if (!m_DrawDocument || !m_BedDocument || !m_Algorithm || !m_DrawDocument->GetShowAnalyseEnd()) return;
    const int L = m_EndPos - m_StartPos;
    // The record may have grown since the last run, so the algorithm's view of it is brought up to
    // date first.
    m_AnalyseDocument.Refresh(*m_BedDocument);
    const TAnalyseDocument& document = m_AnalyseDocument.Document();
    TFillInput input;
    input.Length = L;
    input.Over32Weeks = m_Over32Weeks;
    ansisRESULTNew window;
    if (L > 0 && m_Algorithm->Analyse(document, m_FhrNo, m_StartPos, L) == 1) {
        // Copied because the two half-window runs below use the same algorithm object.
        // input.Result points to this local copy, which lives until Fill has finished.
        window = *m_Algorithm->GetResult();
        input.Result = &window;
    }
    // The baselines of both halves are measured separately and handed to Fill. With start 1001 and
    // length 1500, the runs cover 750 samples from 1001 and 750 from 1750. A failed run gives 0.
    const int half = L / 2;
    if (half > 0) {
        input.FirstHalfBaseline =
            m_Algorithm->Analyse(document, m_FhrNo, m_StartPos, half) == 1 ? m_Algorithm->GetResult()->fhrBaseline : 0;
        input.SecondHalfBaseline = m_Algorithm->Analyse(document, m_FhrNo, m_StartPos + half - 1, half) == 1
                                       ? m_Algorithm->GetResult()->fhrBaseline
                                       : 0;
    }
    // Fill begins with the choices now checked and changes this state in place; SetChoices then
    // carries it back to the buttons.
    TChoiceState state = Choices();
    const TFillOutput out = Fill(state, input);
    m_Marks.Clear();
    // Mark offsets count from the window's start: offset 120 in a window starting at 1000 becomes
    // sample 1120.
    for (const TMark& mark : out.Marks) m_Marks.Add(m_FhrNo, m_StartPos + mark.Offset, mark.Type);
    m_Stats = out.Stats;
    ShowValues(out.Values);
    SetChoices(state);
}

// Makes the checked channel the one that is drawn, marked and analysed. Channels count from 1 and
// the buttons from 0. The marks are cleared because they were placed on the former channel's
// curve.
void TFrmThreeAnalyse::RadioButton1Click() {
    for (int c = 0; c < 3; ++c)
        if (m_ChannelButtons[static_cast<size_t>(c)]->isChecked()) m_FhrNo = c + 1;
    if (!m_DrawDocument) return;
    for (int c = 1; c <= 3; ++c) m_DrawDocument->SetFhrVisible(c, c == m_FhrNo);
    m_Marks.Clear();
    if (!m_Shown) return;  // the first placement of the window assesses it
    AutoAssess();
    Classify();
    Redraw();
}

void TFrmThreeAnalyse::RadioButton4Click() {
    const int type = RadioButton5->isChecked() ? 1 : 0;
    QWidget* page = type == 0 ? TabSheet1 : (FigoShown() ? FIGO : TabSheet2);
    // Changing the tab calls RzPageControl1Changing, which checks the radio button in turn. It is
    // already checked and emits nothing, so the two handlers do not chase each other.
    RzPageControl1->setCurrentWidget(page);
    if (m_ClientConfig && m_ClientConfig->ThreeAnalyseType != type) {
        m_ClientConfig->ThreeAnalyseType = type;
        m_ClientConfig->SaveConfig();
    }
}

void TFrmThreeAnalyse::RadioButton6Click() {
    for (int i = 0; i < 3; ++i)
        if (m_SpeedButtons[static_cast<size_t>(i)]->isChecked()) {
            m_ReportPaperSpeed = i + 1;
            if (m_ClientConfig) m_ClientConfig->ThreeAnalysePaperSpeed = i + 1;
        }
    if (m_ClientConfig) m_ClientConfig->SaveConfig();
}

// Stores the new length and nothing more. The window on screen keeps its size until BTClick,
// ETClick or FormResize reads the setting again.
void TFrmThreeAnalyse::RadioButton20Click() {
    for (int i = 0; i < 4; ++i)
        if (m_LengthButtons[static_cast<size_t>(i)]->isChecked() && m_ClientConfig &&
            m_ClientConfig->AnalyseTime != i) {
            m_ClientConfig->AnalyseTime = i;
            m_ClientConfig->SaveConfig();
        }
}

// Keeps the type buttons in step with the tab and locks the page being left, so its criteria must
// be opened again with the change button. The argument is 0 for NST and 1 for either contraction
// test page; it is not a TPage.
void TFrmThreeAnalyse::RzPageControl1Changing(int page) {
    if (page == 0) {
        RadioButton4->setChecked(true);
        const TPage other = FigoShown() ? pFigo : pCst;
        m_ChangeButtons[other]->setEnabled(true);
        m_CriteriaPanels[other]->setEnabled(false);
        // Locks again exactly what OpenPageForChange enables. A new edit opened there has to be
        // added here as well.
        for (QLineEdit* e : {m_Edits[other].Times, m_Edits[other].Shorttv}) e->setEnabled(false);
        if (other == pFigo) FDECUC->setEnabled(false);
    } else {
        RadioButton5->setChecked(true);
        m_ChangeButtons[pNst]->setEnabled(true);
        m_CriteriaPanels[pNst]->setEnabled(false);
        for (QLineEdit* e : {m_Edits[pNst].Times, m_Edits[pNst].Shorttv}) e->setEnabled(false);
    }
}

bool TFrmThreeAnalyse::CheckSaveMode(const char* key1, const char* text1, const char* key2, const char* text2) {
    return Assessment::AllowedBySaveMode(*this, m_SaveMode, key1, text1, key2, text2);
}

// Opens one page's criteria and a few of its values for manual change, provided the save mode
// allows it. The check comes first, so a refusal leaves the page locked and its changed flag
// untouched.
void TFrmThreeAnalyse::OpenPageForChange(TPage page) {
    if (!CheckSaveMode("CantModifayAnalyseResult", "已经停止监护的档案请从档案管理中进行分析结果修改",
                       "CantModifayAnalyseResult2", "正在监护的档案请从监护窗口中进行分析结果修改"))
        return;
    m_CriteriaPanels[page]->setEnabled(true);
    m_Edits[page].Times->setEnabled(true);
    m_Edits[page].Shorttv->setEnabled(true);
    if (page == pFigo) FDECUC->setEnabled(true);
    m_ChangeButtons[page]->setEnabled(false);
    if (page == pNst)
        m_NstChanged = true;
    else
        m_CstChanged = true;
}

// ---------------------------------------------------------------- chart mouse and marks

bool TFrmThreeAnalyse::eventFilter(QObject* watched, QEvent* event) {
    // Left, middle and right button events on the chart end here, as returning true keeps them
    // from the widget. Global positions measure the drag, local ones find what was clicked.
    if (watched == ImageCTG) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            ImageCTGMouseDown(e->globalPosition().toPoint(), e->position().toPoint().x());
            return true;
        }
        case QEvent::MouseMove:
            ImageCTGMouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            ImageCTGMouseUp(e->button(), e->globalPosition().toPoint(), e->position().toPoint());
            return true;
        }
        default:
            break;
        }
    }
    return TClientBaseForm::eventFilter(watched, event);
}

void TFrmThreeAnalyse::ImageCTGMouseDown(QPoint global, int x) {
    m_DownCursor = global;
    m_DragTick = ClockNow(m_Clock);
    // A tick of 0 stands for "no button down", so a clock that happens to read 0 is stored as 1.
    if (m_DragTick == 0) m_DragTick = 1;
    SetClickX(x);
}

void TFrmThreeAnalyse::ImageCTGMouseMove(QPoint global) {
    if (m_DragTick == 0) return;
    const std::int64_t now = ClockNow(m_Clock);
    m_UpCursor = global;
    // Both a pause of more than 100 ticks and more than 10 pixels are needed for a step, which
    // keeps a shaky click from scrolling. Moving from x 300 to 280 adds 20 to the bar, and the
    // origin then moves along so the next step counts from there.
    if (now - m_DragTick > 100 && std::abs(global.x() - m_DownCursor.x()) > 10) {
        ScrollBar1->setValue(ScrollBar1->value() + m_DownCursor.x() - global.x());
        m_DownCursor = global;
        m_DragTick = now;
    }
}

void TFrmThreeAnalyse::ImageCTGMouseUp(Qt::MouseButton button, QPoint global, QPoint local) {
    if (m_DragTick == 0) return;
    m_DragTick = 0;
    m_UpCursor = global;
    const int moved = m_DownCursor.x() - m_UpCursor.x();
    // Any sideways movement left since the last step means this was no click. With 15 pixels the
    // chart scrolls the rest; with 5 it neither scrolls nor sets or removes a mark.
    if (moved != 0) {
        if (std::abs(moved) > 10) ScrollBar1->setValue(ScrollBar1->value() + moved);
        return;
    }
    if (button == Qt::LeftButton) ChartLeftClick(local.x(), local.y());
    if (button == Qt::RightButton) ChartRightClick(local.x(), local.y(), global);
}

// Writes the count to all pages, so contractions marked by hand show the same number whichever
// page is in front.
void TFrmThreeAnalyse::SetContractionCounts(int count) {
    for (TPageEdits& e : m_Edits) e.Times->setText(QString::number(count));
}

// Follows the removal of a heart rate mark: the count drops by one but not below 0. When it goes
// from 1 to 0, the criterion changes to its "none" choice, or to nothing checked for
// accelerations. A type that is not in the table changes nothing.
void TFrmThreeAnalyse::LowerFigoCount(int type) {
    struct TCount {
        int Type;
        QLineEdit* Edit;
        TGroup Group;
        int NoneChoice;  // checked when the last one goes (kNoChoice: unchecked)
    };
    const TCount counts[] = {{2, FAcc, gFigoAcceleration, kNoChoice}, {4, FED, gFigoEarly, 1},
                             {5, FLD, gFigoLate, 1},                  {6, FVD, gFigoVariable, 1},
                             {8, FPD, gFigoProlonged, 1}};
    for (const TCount& c : counts) {
        if (c.Type != type) continue;
        const int was = c.Edit->text().toInt();
        c.Edit->setText(QString::number(std::max(was - 1, 0)));
        if (was == 1) SetChoice(c.Group, c.NoneChoice);
    }
}

// Removes the mark under the pointer and takes it off the matching count. A click that hits no
// mark just redraws.
void TFrmThreeAnalyse::ChartLeftClick(int x, int y) {
    if (!m_DrawDocument) return;
    SetClickX(x);
    const int sample = ClickedSample();
    const int margin = m_DrawDocument->GetLeftMargin();
    // The contraction band: y grows downwards, so the line for 100 lies above the baseline and has
    // the smaller value.
    const bool inToco = y >= m_DrawDocument->GetToco100Y() && y <= m_DrawDocument->GetTocoBaseY();
    const int removed = m_Marks.RemoveAt(m_FhrNo, sample, margin, y);
    if (removed != 0) {
        // The last digit of the returned number is the mark's type, and 0 means nothing was
        // removed. Type 7 is a contraction and is counted only for clicks in the contraction band.
        const int type = removed % 10;
        if (inToco && type == 7)
            SetContractionCounts(std::max(FTOCOtimesCount() - 1, 0));
        else if (!inToco)
            LowerFigoCount(type);
    }
    Redraw();
}

void TFrmThreeAnalyse::ChartRightClick(int x, int y, QPoint global) {
    if (!m_DrawDocument) return;
    // Stored before the menu opens, since its actions work out their sample from this click. In
    // the contraction band there is no menu and the mark is set at once.
    SetClickX(x);
    const bool inToco = y >= m_DrawDocument->GetToco100Y() && y <= m_DrawDocument->GetTocoBaseY();
    if (!inToco) {
        PopupMenu1->popup(global);
        return;
    }
    AddContraction(ClickedSample());
    Redraw();
}

int TFrmThreeAnalyse::FTOCOtimesCount() const {
    // Text that is no number, such as "N/A", counts as 0.
    return m_Edits[pFigo].Times->text().toInt();
}

// Moves a click to the highest or lowest sample nearby, 32 seconds in all. Channel 0 is the
// contraction curve, 1 to 3 are heart rates. If there is no data or the sample lies outside the
// record, it comes back unchanged.
int TFrmThreeAnalyse::FindExtremum(int channel, int sample, bool highest) const {
    if (!m_BedDocument) return sample;
    const std::uint8_t* values = channel == 0 ? m_AnalyseDocument.Document().toco
                                              : m_AnalyseDocument.Document().fhr[std::clamp(channel, 1, 3) - 1];
    const int count = m_AnalyseDocument.SampleCount();
    if (!values || sample < 0 || sample >= count) return sample;
    int found = sample;
    for (int s = sample - 20; s < sample + 20; ++s) {
        if (s < 0 || s >= count) continue;
        // The comparison is strict, so on a flat curve the clicked sample itself is kept, and
        // among equal peaks away from it the earliest wins.
        if (highest ? values[s] > values[found] : values[s] < values[found]) found = s;
    }
    return found;
}

// Adds a contraction mark at the peak near the click and raises the count on all pages. Nothing
// happens before an assessment has put a count in the edit, too near the window's ends, or where a
// mark already stands.
void TFrmThreeAnalyse::AddContraction(int sample) {
    if (!m_DrawDocument || m_Edits[pFigo].Times->text() == QLatin1String("N/A")) return;
    if (sample < m_StartPos + kMarkEdge || sample > m_EndPos - kMarkEdge) return;
    m_AnalyseDocument.Refresh(*m_BedDocument);
    const int peak = FindExtremum(0, sample, true);
    if (m_DrawDocument->HasTocoMarkAt(m_FhrNo, sample, m_DrawDocument->GetLeftMargin())) return;
    m_Marks.Add(m_FhrNo, peak, 7);
    SetContractionCounts(FTOCOtimesCount() + 1);
}

// Adds a heart rate mark at the clicked place, raises its count and adjusts the FIGO criterion.
// Types are 2 for accelerations, 4 early, 5 late, 6 variable and 8 prolonged decelerations, the
// same numbers that LowerFigoCount uses.
void TFrmThreeAnalyse::AddFhrMark(int type) {
    if (!m_DrawDocument || !m_BedDocument) return;
    QLineEdit* count = type == 2 ? FAcc : type == 4 ? FED : type == 5 ? FLD : type == 6 ? FVD : FPD;
    if (count->text() == QLatin1String("N/A")) return;
    const int sample = ClickedSample();
    if (sample < m_StartPos + kMarkEdge || sample > m_EndPos - kMarkEdge) return;
    m_AnalyseDocument.Refresh(*m_BedDocument);
    // An acceleration is set on the highest value nearby, a deceleration on the lowest.
    const int at = FindExtremum(m_FhrNo, sample, type == 2);
    m_Marks.Add(m_FhrNo, at, type);
    const int n = count->text().toInt() + 1;
    count->setText(QString::number(n));
    const int contractions = FTOCOtimesCount();
    // The same rule as the automatic fill: recurrent from half the contractions.
    const int recurrentOrPresent = Recurrent(n, contractions) ? 2 : 0;
    // Checking a new choice also runs Classify through its toggled signal, so the result follows
    // the mark without a call here. For decelerations choice 1 is "none", which is why a new mark
    // selects 0 or 2.
    switch (type) {
    case 2: SetChoice(gFigoAcceleration, m_Over32Weeks ? 0 : 1); break;
    case 4: SetChoice(gFigoEarly, 0); break;
    case 5: SetChoice(gFigoLate, recurrentOrPresent); break;
    case 6: SetChoice(gFigoVariable, recurrentOrPresent); break;
    case 8: SetChoice(gFigoProlonged, 0); break;
    default: break;
    }
    Redraw();
}
