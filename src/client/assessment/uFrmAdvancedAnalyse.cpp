/*
 * Builds the analysis form and runs one analysis at a time on the record it is given.
 * SetBedDocument has to come first: it sets up the chart and the scroll range and picks a channel,
 * which on a new form starts the first analysis. RunAnalysis takes its window from the scroll bar,
 * refreshes m_AnalyseDocument and lets m_Algorithm work on it; KeepRun copies the findings to
 * m_Run, which both grid fillers read. Mouse drags only move the scroll bar, and its change signal
 * moves the chart.
 */
#include "uFrmAdvancedAnalyse.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "uAnalyseAlgorithm.h"
#include "uAssessmentChart.h"
#include "uAssessmentHelpers.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uDrawDocument.h"
#include "uMeasureRulers.h"
#include "uLanguageTable.h"

namespace {

// 75 samples a minute make one sample 0.8 seconds long; the sample counts below and the 4 / 5 in
// RunAnalysis rest on this rate.
constexpr int kExpertSamplesPerMinute = 75;
constexpr int kExpertMinSamples = 750;      // 10 minutes
constexpr int kExpertMinWindow = 1500;      // a window short of it starts 1499 samples before the end
constexpr int kExpertMaxWindow = 4500;      // 60 minutes
constexpr int kExpertLongReport = 2250;     // from 30 minutes on the report's chart spans 60
constexpr int kExpertDragPixels = 10;
constexpr int kExpertDragStepMs = 100;

// The result rows: label key and default text, in the grids' order.
const std::pair<const char*, const char*> kExpertResultRows[] = {
    {"AnalyseResult", " 分析标准"},       {"DataLose(%)", " 数据丢失(%)"}, {"UCCount", " 宫缩(次)"},
    {"TDCount", " 胎动(次)"},             {"FHRBaseLine", " FHR基线(bpm)"}, {"AccCount", " 加速(次)"},
    {"DecCount", " 减速(次)"},            {"HVMinutes", " 高变异时间(分钟)"},
    {"SVMinutes", " 短变异(毫秒)"},
};

// Row 0 is the heading and rows 1 to 7 are the criteria, in the order of the flags in
// FillCriteriaGrid. The last entry is no criterion but the heading of the answer column.
const std::pair<const char*, const char*> kExpertCriteriaRows[] = {
    {"AnalyseStandard", "                                         Korvan专家系统分析标准"},
    {"AnalyseStandard1", "1.每次记录必须至少出现一段高变异；"},
    {"AnalyseStandard2", "2.如记录时间短于30分钟，则不能有超过20个心跳减速；如记录时间长于30分钟，则不能有超过100个心跳减速；"},
    {"AnalyseStandard3", "3.如监护时间短于30分钟，胎心率基线在110～160bpm范围内；"},
    {"AnalyseStandard4", "4.每次记录必须出现1次胎动，或出现至少3次大于10bpm的加速；"},
    {"AnalyseStandard5", "5.短变异值必须大于3.0毫秒，如果短变异值小于4.5ms，则必须至少出现一段高变异；"},
    {"AnalyseStandard6", "6.记录末期无减速出现；"},
    {"AnalyseStandard7", "7.记录末期无信号丢失或错误出现；"},
    {"AnalyseStandard8", "符合情况"},
};

// The record line's texts; with the result rows, the criteria rows and the
// rest below, every text of the form and its report in registration order.
const std::pair<const char*, const char*> kExpertRecordTexts[] = {
    {"Name:", "姓名:"},
    {"DocumentID:", "  档案号："},
    {"Time:", "  时间："},
};

const std::pair<const char*, const char*> kExpertTexts[] = {
    {"LabelPostion", ""},
    {"LackOfTimeCantAnalyse", "档案时间不足10分钟，不能分析."},
    {"AnslyseFailure", "分析失败"},
    {"Minute", "分"},
    {"Second", "秒"},
    {"PrintTitle", "电脑胎儿监护高级分析报告单"},
    {"Embryo1", "(第一胎)"},
    {"Embryo2", "(第二胎)"},
    {"Embryo3", "(第三胎)"},
    {"CheckCount:", "检查次数:"},
    {"PrintDate:", "监护日期:"},
    {"  Age  :", "年    龄:"},
    {"OutPID:", "门 诊 号:"},
    {"InPID:", "住院编号:"},
    {"  BedNO  :", "床    号:"},
    {"GesWeek:", "孕    周:"},
    {"HappenDate:", "监护日期:"},
    {"Comment:", "备      注:"},
    {"HighVariation", "高变异"},
    {"LowVariation", "低变异"},
    {"DataLoss", "数据丢失"},
    {"AnalysisResult", "分析结果:"},
    {"Project", "     项    目"},
    {"FHR(bpm)", "胎心率基线(bpm)"},
    {"ACCCount", "加速次数"},
    {"DECCount", "减速次数"},
    {"HighVariation(min)", "高变异时间(min)"},
    {"ShortVariation(ms)", "短变异(ms)"},
    {"ContractionsCount", "宫缩次数"},
    {"ContractionsIntensity", "宫缩强度"},
    {"ContractionsLastTime", "宫缩持续时间(sec)"},
    {"FetalCount", "胎动次数"},
    {"DataLoss(%)", "数据丢失(％)"},
    {"ComputerSpecialistAnalysisResult", "电脑专家分析结果:"},
    {"SignatureAndDate", "签名:                   日期:"},
    {"Conformity", "该胎儿的参数指标符合专家标准。"},
    {"Inconformity", "该胎儿的参数指标不符合专家标准。"},
    {"Address:", "地址："},
    {"Tel.:", "  电话："},
    {"Note!", "注意：电脑分析数据和结果仅供参考，报告必须有签名才有效。"},
    {"PS", "      检查结果仅仅反映胎儿当时的情况。"},
    {"CantFoundPrinter", "检查是否安装了打印机"},
    {"MonitorReport", "电脑胎儿监护分析报告单"},
};

QTableWidget* ExpertGrid(QWidget* parent, const char* name, int rows, int columns) {
    auto* grid = new QTableWidget(rows, columns, parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->verticalHeader()->setDefaultSectionSize(22);
    return grid;
}

// A table cell has no item until one is set, so item() gives null on the first fill. The grid owns
// the item it takes, and later fills only change its text.
void ExpertSetCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

QString ExpertValue(int value) {
    return QStringLiteral(" ") + QString::number(value);
}

// The general format with 3 significant digits: 4.567 shows as 4.57.
QString ExpertValue(double value) {
    return QStringLiteral(" ") + QString::number(value, 'g', 3);
}

}  // namespace

// Counts whole minutes, then one window of 10 minutes plus one for every 2 further minutes. 1500
// samples are 20 minutes: (20 - 10) / 2 + 1 = 6 windows, of 10, 12, 14, 16, 18 and 20 minutes. The
// longest window, 4500 samples, gives 26; the shortest accepted, 750, gives 1. An odd minute adds
// nothing: 21 minutes also give 6.
int TAdvancedAnalyseRun::SubWindowCount(int analyseLen) {
    return (analyseLen / kExpertSamplesPerMinute - 10) / 2 + 1;
}

TFrmAdvancedAnalyse::TFrmAdvancedAnalyse(QWidget* owner)
    : TClientBaseForm(owner, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmAdvancedAnalyse"));
    setWindowTitle(QStringLiteral("高级分析曲线"));
    ClientBaseFormCreate();
    // Runs before BuildControls, because BuildPages asks for some of the same keys; this way the
    // tables set the order in which their keys are first requested.
    RegisterTexts();
    m_Algorithm = std::make_unique<TAnalyseAlgorithm>();
    ImageReportCTG = QImage(kReportChartWidth, kReportChartHeight, QImage::Format_RGB888);
    ImageReportCTG.fill(Qt::white);
    BuildControls();
    // Opens on the page with the analysis parameters, where the result grids stand, not on the
    // criteria page at index 0.
    PageControlMain->setCurrentIndex(1);
}

TFrmAdvancedAnalyse::~TFrmAdvancedAnalyse() {
    m_PrintView.reset();
    // The drawing document was built on a raw pointer to the chart document, so it has to go
    // first.
    m_DrawDocument.reset();
    m_ChartDocument.reset();
}

void TFrmAdvancedAnalyse::RegisterTexts() {
    auto add = [this](const auto& rows) {
        // The returned texts are dropped; the calls matter for the keys and defaults they pass on.
        // Changing the order of the tables or their rows changes the registration order.
        for (const auto& [key, text] : rows) GetText(QString::fromUtf8(key), QString::fromUtf8(text));
    };
    add(kExpertRecordTexts);
    add(kExpertResultRows);
    add(kExpertCriteriaRows);
    add(kExpertTexts);
}

void TFrmAdvancedAnalyse::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);

    PanelTitleBar = new QWidget(this);
    PanelTitleBar->setObjectName(QStringLiteral("PanelTitleBar"));
    auto* title = new QHBoxLayout(PanelTitleBar);
    title->setContentsMargins(0, 0, 0, 0);
    Label15 = new QLabel(QStringLiteral("高级分析曲线"), PanelTitleBar);
    Label15->setObjectName(QStringLiteral("Label15"));
    LabelInfo = new QLabel(PanelTitleBar);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    title->addWidget(Label15);
    title->addWidget(LabelInfo, 1);
    root->addWidget(PanelTitleBar);

    const TAssessmentChart chart = BuildAssessmentChart(this, this, "ctgPopupMenu", "popAnalysisTool");
    PanelCtg = chart.Panel;
    ImageCTG = chart.Image;
    ScrollBar1 = chart.ScrollBar;
    ctgPopupMenu = chart.Menu;
    popAnalysisTool = chart.Tools;
    root->addWidget(PanelCtg, 3);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* lower = new QHBoxLayout(Panel1);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->addWidget(BuildLeftColumn(Panel1));
    lower->addWidget(BuildPages(Panel1), 1);
    root->addWidget(Panel1, 2);
    // The rulers get a function instead of a pointer, because SetBedDocument replaces
    // m_DrawDocument with each record. Before the first record it returns null.
    Rulers = TMeasureRulers::ForAnalysisForm(this, ImageCTG, Panel1, ScrollBar1, popAnalysisTool,
                                             [this] { return m_DrawDocument.get(); });

    auto* bar = new QHBoxLayout;
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    ImagePrint = button("ImagePrint", "打印报告");
    ImagePreview = button("ImagePreview", "打印预览");
    ImageBack = button("ImageBack", "返　回");
    bar->addStretch(1);
    for (QPushButton* b : {ImagePrint, ImagePreview, ImageBack}) bar->addWidget(b);
    root->addLayout(bar);
    connect(ImagePrint, &QPushButton::clicked, this, [this] { ImagePrintClick(); });
    connect(ImagePreview, &QPushButton::clicked, this, [this] { ImagePreviewClick(); });
    connect(ImageBack, &QPushButton::clicked, this, [this] { ImageBackClick(); });
    // The single link from the bar to the chart: a drag in the chart also goes through the bar's
    // value and arrives here.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
}

QWidget* TFrmAdvancedAnalyse::BuildLeftColumn(QWidget* parent) {
    Panel2 = new QWidget(parent);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setMinimumWidth(220);
    auto* box = new QVBoxLayout(Panel2);
    const char* const names[] = {"RadioButton1", "RadioButton2", "RadioButton3"};
    const char* const texts[] = {"第一胎心率", "第二胎心率", "第三胎心率"};
    const char* const hints[] = {"分析第一胎心率", "分析第二胎心率", "分析第三胎心率"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(texts[i]), Panel2);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setToolTip(QString::fromUtf8(hints[i]));
        // The tag is the FHR number from 1 to 3, not the button's index. SetBedDocument reads the
        // same property when it picks a channel by itself.
        b->setProperty("Tag", i + 1);
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButton1Click(b->property("Tag").toInt()); });
        m_ChannelButtons.push_back(b);
        box->addWidget(b);
    }
    SpeedButtonExpert = new QPushButton(QStringLiteral("分析"), Panel2);
    SpeedButtonExpert->setObjectName(QStringLiteral("SpeedButtonExpert"));
    connect(SpeedButtonExpert, &QPushButton::clicked, this, [this] { SpeedButtonExpertClick(); });
    box->addWidget(SpeedButtonExpert);
    LabelPostion = new QLabel(QStringLiteral("当前分析开始位置为：--"), Panel2);
    LabelPostion->setObjectName(QStringLiteral("LabelPostion"));
    LabelPostion->setWordWrap(true);
    box->addWidget(LabelPostion);
    box->addStretch(1);
    return Panel2;
}

QWidget* TFrmAdvancedAnalyse::BuildPages(QWidget* parent) {
    PageControlMain = new QTabWidget(parent);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));

    TabSheetDocManage = new QWidget(PageControlMain);
    TabSheetDocManage->setObjectName(QStringLiteral("TabSheetDocManage"));
    auto* criteria = new QVBoxLayout(TabSheetDocManage);
    StringGridExpert = ExpertGrid(TabSheetDocManage, "StringGridExpert", 8, 2);
    StringGridExpert->horizontalHeader()->setStretchLastSection(false);
    StringGridExpert->setColumnWidth(0, 900);
    StringGridExpert->setColumnWidth(1, 120);
    criteria->addWidget(StringGridExpert);
    PageControlMain->addTab(TabSheetDocManage, QStringLiteral("分析标准"));

    TabSheetDocumentInfo = new QWidget(PageControlMain);
    TabSheetDocumentInfo->setObjectName(QStringLiteral("TabSheetDocumentInfo"));
    auto* results = new QHBoxLayout(TabSheetDocumentInfo);
    // Nine rows take a title and a value in FillResultGrids; the tenth stays empty. The
    // neighbouring grid has the same number of rows and the same row height, so each title stands
    // beside its sub-window values.
    StringGridResult = ExpertGrid(TabSheetDocumentInfo, "StringGridResult", 10, 2);
    StringGridResult->setColumnWidth(0, 150);
    StringGridResult->setColumnWidth(1, 70);
    StringGridResult->setFixedWidth(226);
    StringGridResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Starts without columns, since their number depends on the length of the analysed window;
    // FillResultGrids sets it for each run.
    StringGridResultpm = ExpertGrid(TabSheetDocumentInfo, "StringGridResultpm", 10, 0);
    StringGridResultpm->horizontalHeader()->setDefaultSectionSize(48);
    StringGridResultpm->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results->addWidget(StringGridResult);
    results->addWidget(StringGridResultpm, 1);
    PageControlMain->addTab(TabSheetDocumentInfo, QStringLiteral("分析参数"));

    // The titles stand in the grids from the start.
    for (int r = 0; r < 9; ++r) {
        ExpertSetCell(StringGridExpert, r, r == 8 ? 1 : 0,
                GetText(QString::fromUtf8(kExpertCriteriaRows[r].first), QString::fromUtf8(kExpertCriteriaRows[r].second)));
        ExpertSetCell(StringGridResult, r, 0,
                GetText(QString::fromUtf8(kExpertResultRows[r].first), QString::fromUtf8(kExpertResultRows[r].second)));
    }
    return PageControlMain;
}

// ---------------------------------------------------------------- record

int TFrmAdvancedAnalyse::SampleCount() const {
    // Asks the document each time and keeps no copy, so an analysis started later sees the samples
    // a live record has gained. Without a record the count is 0, which RunAnalysis would refuse as
    // too short.
    return m_BedDocument ? m_BedDocument->DocWritePos() : 0;
}

// Switches the form to another record; null is ignored and the present record stays. The form
// keeps the bare pointer and never deletes it, so the document must live as long as the form may
// analyse or draw it.
void TFrmAdvancedAnalyse::SetBedDocument(TBedDocument* doc) {
    if (!doc) return;
    m_BedDocument = doc;
    // Dropped before m_ChartDocument is replaced, because that assignment destroys the chart
    // document the old drawing document was built on.
    m_DrawDocument.reset();
    m_ChartDocument = std::make_unique<TBedChartDocument>(*doc);
    m_DrawDocument = std::make_unique<TDrawDocument2>(ChartSettingsSource(*m_ClientConfig), TLanguageTable::GetInstance(),
                                                      QStringLiteral("TFrmAdvancedAnalyse"), nullptr, ImageCTG,
                                                      m_ChartDocument.get());
    Assessment::SetRecordScrollRange(ScrollBar1, SampleCount());

    QString info;
    TClientDataSet* patient = doc->CdsPatient();
    // A closed or empty data set leaves its part of the line out, while a missing field shows as
    // empty text after its label. The document's part below follows the same rule.
    if (patient && patient->Active() && !patient->IsEmpty()) {
        TField* name = patient->FindField(QStringLiteral("name"));
        info = GetText(QStringLiteral("Name:"), QStringLiteral("姓名:")) + QStringLiteral("  ") +
               (name ? name->AsString() : QString());
    }
    TClientDataSet* document = doc->CdsDocument();
    if (document && document->Active() && !document->IsEmpty()) {
        TField* id = document->FindField(QStringLiteral("doc_id"));
        TField* time = document->FindField(QStringLiteral("happen_time"));
        info += QStringLiteral("  ") + GetText(QStringLiteral("DocumentID:"), QStringLiteral("  档案号：")) +
                (id ? id->AsString() : QString()) + GetText(QStringLiteral("Time:"), QStringLiteral("  时间：")) +
                (time ? time->AsString() : QString());
    }
    LabelInfo->setText(info);

    const int channels = doc->FhrCount();
    QRadioButton* first = nullptr;
    // Shows as many buttons as the record has FHR channels and remembers the first one shown. With
    // 2 channels the third button is hidden; with none, first stays null and no channel is picked.
    for (int i = 0; i < 3; ++i) {
        m_ChannelButtons[static_cast<size_t>(i)]->setVisible(channels > i);
        if (!first && channels > i) first = m_ChannelButtons[static_cast<size_t>(i)];
    }
    if (first && !first->isChecked()) {
        first->setChecked(true);
        // setChecked does not emit clicked, so the handler has to be called by hand. On a new form
        // m_FhrNo is still 0, so the change to 1 starts the first analysis.
        RadioButton1Click(first->property("Tag").toInt());
    }
}

// Shows one FHR trace at a time: all three are hidden before the chosen one is shown. Without a
// chart only the number is kept.
void TFrmAdvancedAnalyse::RadioButton1Click(int tag) {
    const int old = m_FhrNo;
    if (m_DrawDocument) {
        for (int c = 1; c <= 3; ++c) m_DrawDocument->SetFhrVisible(c, false);
        m_FhrNo = tag;
        m_DrawDocument->SetFhrVisible(m_FhrNo, true);
        m_DrawDocument->SetStartPos(0);
    } else {
        m_FhrNo = tag;
    }
    // Choosing the channel that is already active starts no new analysis; the button behind
    // SpeedButtonExpertClick repeats one on the same channel.
    if (m_FhrNo != old) RunAnalysis();
}

void TFrmAdvancedAnalyse::SpeedButtonExpertClick() {
    RunAnalysis();
}

// Fixes the window, runs the engine and, only if that succeeds, replaces m_Run and refills the
// grids. The length and the position label are reset first, so a refused run leaves AnalyseLen at
// 0 and no position shown, while the findings of the last accepted run stay in m_Run.
void TFrmAdvancedAnalyse::RunAnalysis() {
    const QString position = GetText(QStringLiteral("LabelPostion"), QString());
    LabelPostion->setText(position);
    m_AnalyseLen = 0;
    if (!m_BedDocument) return;
    const int n = SampleCount();
    if (n < kExpertMinSamples) {
        ShowInfo(GetText(QStringLiteral("LackOfTimeCantAnalyse"), QStringLiteral("档案时间不足10分钟，不能分析.")));
        return;
    }
    m_StartPos = ScrollBar1->value();
    // Near the end of the record the start moves back to leave a useful length. With n = 2000 and
    // the bar at 1000, 1000 + 1500 exceeds 2000, so the start becomes 2000 - 1499 = 501 and the
    // length 1499.
    if (n < m_StartPos + kExpertMinWindow) m_StartPos = n - (kExpertMinWindow - 1);
    // A record shorter than 1499 samples gives a negative start above: n = 1000 gives -499. It is
    // then analysed from 0 over its whole length of 1000.
    if (m_StartPos < 0) m_StartPos = 0;
    // At most 60 minutes are taken: with n = 10000 and a start of 2000, 8000 samples remain and
    // 4500 are used.
    m_AnalyseLen = std::min(n - m_StartPos, kExpertMaxWindow);
    // Chooses the time span of the report's chart, not the length analysed: 2249 samples get a
    // chart of 2250, while 2250 samples get one of 4500.
    m_ReportWindow = m_AnalyseLen >= kExpertLongReport ? kExpertMaxWindow : kExpertLongReport;
    // Must come before Analyse, which reads these copies and not the bed document itself. Waiting
    // until the length check has passed saves copying the channels for a record that is refused.
    m_AnalyseDocument.Refresh(*m_BedDocument);
    // The channel number is tested first, so the engine is not called with a number outside 1 to
    // 3. A result of 0 counts as failure and leaves the earlier run in place.
    if (m_FhrNo < 1 || m_FhrNo > 3 ||
        m_Algorithm->Analyse(m_AnalyseDocument.Document(), m_FhrNo, m_StartPos, m_AnalyseLen) == 0) {
        ShowInfo(GetText(QStringLiteral("AnslyseFailure"), QStringLiteral("分析失败")));
        return;
    }
    // Has to precede the two fillers, since they read m_Run and not the engine.
    KeepRun();
    FillResultGrids();
    FillCriteriaGrid();
    // Turns the start sample into minutes and seconds. For 501: 501 / 75 = 6 minutes, the rest is
    // 51 samples, and 51 * 4 / 5 = 40 seconds, the fraction being cut off. Multiplying before
    // dividing matters, because 4 / 5 alone is 0 in integers.
    LabelPostion->setText(position + QString::number(m_StartPos / kExpertSamplesPerMinute) +
                          GetText(QStringLiteral("Minute"), QStringLiteral("分")) +
                          QString::number((m_StartPos % kExpertSamplesPerMinute) * 4 / 5) +
                          GetText(QStringLiteral("Second"), QStringLiteral("秒")));
}

// Copies the engine's result by value into m_Run. The getters return pointers, so the copy frees
// the grids and the report from whatever the engine does in its next run.
void TFrmAdvancedAnalyse::KeepRun() {
    const TAnalyseAlgorithm& a = *m_Algorithm;
    TAdvancedAnalyseRun& run = m_Run;
    run.Valid = true;
    run.FhrNo = m_FhrNo;
    run.StartPos = m_StartPos;
    run.AnalyseLen = m_AnalyseLen;
    run.ReportWindow = m_ReportWindow;
    run.Result = *a.GetResult();
    // The size of the target array sets how many values are read, so each series of the engine
    // must hold at least that many.
    auto series = [](TAnalyseSeries& to, const std::int32_t* from) { std::copy_n(from, to.size(), to.begin()); };
    series(run.SignalLoss, a.GetSignalLossSeries());
    series(run.Contractions, a.GetContractionSeries());
    series(run.Movements, a.GetMovementSeries());
    series(run.Baseline, a.GetBaselineSeries());
    series(run.Accelerations, a.GetAccSeries());
    series(run.Decelerations, a.GetDecelSeries());
    series(run.HighVariation, a.GetHighVariationSeries());
    std::copy_n(a.GetStvSeries(), run.Stv.size(), run.Stv.begin());
    // The flags come one per sample of the window, so these two vectors take the window's length,
    // unlike the arrays of fixed size around them. m_AnalyseLen must still be the length just
    // passed to Analyse, or the copy would read the wrong range.
    const auto len = static_cast<size_t>(m_AnalyseLen);
    run.HighVariationFlags.assign(a.GetHighVariationFlags(), a.GetHighVariationFlags() + len);
    run.LowVariationFlags.assign(a.GetLowVariationFlags(), a.GetLowVariationFlags() + len);
    // The array has 60 places, one for each minute of the longest window: 4500 / 75 = 60.
    std::copy_n(a.GetMinuteBaselines(), run.MinuteBaselines.size(), run.MinuteBaselines.begin());
    std::copy_n(a.GetMinuteTocoBaselines(), run.MinuteTocoBaselines.size(), run.MinuteTocoBaselines.begin());
}

// Writes the titles in any case and the values only once a run has been accepted. The left grid
// gets the findings of the whole window, the right one a column for each sub-window.
void TFrmAdvancedAnalyse::FillResultGrids() {
    for (int r = 0; r < 9; ++r)
        ExpertSetCell(StringGridResult, r, 0,
                GetText(QString::fromUtf8(kExpertResultRows[r].first), QString::fromUtf8(kExpertResultRows[r].second)));
    if (!m_Run.Valid) return;
    const TAdvancedAnalyseRun& run = m_Run;
    // The upper bound keeps k inside the series arrays, whatever length the run has.
    const int columns = std::clamp(TAdvancedAnalyseRun::SubWindowCount(run.AnalyseLen), 0, kAnalyseSeriesLength);
    // Fewer columns than before remove the cells of a longer earlier run; added columns start
    // without items, which ExpertSetCell then creates.
    StringGridResultpm->setColumnCount(columns);
    for (int k = 0; k < columns; ++k) {
        const auto i = static_cast<size_t>(k);
        // The head of the column is the sub-window's length in minutes: k = 0 gives 10, k = 5
        // gives 20.
        ExpertSetCell(StringGridResultpm, 0, k, ExpertValue(10 + 2 * k));
        ExpertSetCell(StringGridResultpm, 1, k, ExpertValue(run.SignalLoss[i]));
        ExpertSetCell(StringGridResultpm, 2, k, ExpertValue(run.Contractions[i]));
        ExpertSetCell(StringGridResultpm, 3, k, ExpertValue(run.Movements[i]));
        ExpertSetCell(StringGridResultpm, 4, k, ExpertValue(run.Baseline[i]));
        ExpertSetCell(StringGridResultpm, 5, k, ExpertValue(run.Accelerations[i]));
        ExpertSetCell(StringGridResultpm, 6, k, ExpertValue(run.Decelerations[i]));
        ExpertSetCell(StringGridResultpm, 7, k, ExpertValue(run.HighVariation[i]));
        ExpertSetCell(StringGridResultpm, 8, k, ExpertValue(run.Stv[i]));
    }
    const ansisRESULTNew& r = run.Result;
    // The order must match the first eight entries of kExpertResultRows, because a value is tied
    // to its title only by the row number.
    const int values[] = {r.analysedMinutes, r.signalLossPercent, r.contractionCount, r.movementCount,
                          r.fhrBaseline,     r.acceleration.count, r.decelCount,      r.highVariationMinutes};
    for (int row = 0; row < 8; ++row) ExpertSetCell(StringGridResult, row, 1, ExpertValue(values[row]));
    // Written apart from the others because it is the one value with decimals; the cast picks the
    // overload that shows 3 significant digits.
    ExpertSetCell(StringGridResult, 8, 1, ExpertValue(static_cast<double>(r.stv)));
}

// Shows the verdict on each of the seven criteria of m_Run. It does not test Valid, so it has to
// follow a successful KeepRun, as it does in RunAnalysis.
void TFrmAdvancedAnalyse::FillCriteriaGrid() {
    for (int r = 0; r < 8; ++r)
        ExpertSetCell(StringGridExpert, r, 0,
                GetText(QString::fromUtf8(kExpertCriteriaRows[r].first), QString::fromUtf8(kExpertCriteriaRows[r].second)));
    ExpertSetCell(StringGridExpert, 0, 1, GetText(QStringLiteral("AnalyseStandard8"), QStringLiteral("符合情况")));
    const ansisRESULTNew& r = m_Run.Result;
    // Listed in the order of criteria rows 1 to 7. Flag i belongs to row i + 1, because row 0
    // holds the headings; a flag moved here would answer another criterion's text.
    const std::uint8_t flags[] = {r.criterionHighVariation, r.criterionLostBeats, r.criterionBaselineRange,
                                  r.criterionMovements,     r.criterionStv,       r.criterionNoEndDecel,
                                  r.criterionEndSignal};
    const QString yes = GetText(QStringLiteral("Yes"), QStringLiteral("        √"));
    const QString no = GetText(QStringLiteral("No"), QStringLiteral("         X"));
    for (int i = 0; i < 7; ++i) ExpertSetCell(StringGridExpert, i + 1, 1, flags[i] != 0 ? yes : no);
}

// ---------------------------------------------------------------- window

int TFrmAdvancedAnalyse::ShowModal() {
    setWindowModality(Qt::ApplicationModal);
    show();
    // The form may be deleted while the loop runs. The guarded pointer then turns null, and
    // m_ModalLoop is no longer touched, as it would be memory already freed.
    QPointer<TFrmAdvancedAnalyse> self(this);
    QEventLoop loop;
    // Without this link, deleting the form without a close event would leave the loop running for
    // good.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // closeEvent ends the loop; a form closed before it ran ends at once.
    if (isVisible()) {
        m_ModalLoop = &loop;
        loop.exec();
        // The loop is a local object, so the pointer must be cleared before it goes out of scope;
        // a later closeEvent would otherwise call a dead loop.
        if (self) m_ModalLoop = nullptr;
    }
    return 0;
}

void TFrmAdvancedAnalyse::closeEvent(QCloseEvent* event) {
    // The base class goes first because it may refuse the close; the loop ends only if the event
    // is still accepted afterwards.
    TClientBaseForm::closeEvent(event);
    if (event->isAccepted() && m_ModalLoop) m_ModalLoop->quit();
}

void TFrmAdvancedAnalyse::ImageBackClick() {
    close();
}

void TFrmAdvancedAnalyse::showEvent(QShowEvent* event) {
    TClientBaseForm::showEvent(event);
    // The form is fitted to the screen at its first showing only; when it is hidden and shown
    // again, it keeps the size and place it has by then.
    if (m_Shown) return;
    m_Shown = true;
    FormShow();
}

void TFrmAdvancedAnalyse::FormShow() {
    // Takes the area that the desktop leaves free for windows on the primary screen. Without a
    // screen the geometry stays as it is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
}

void TFrmAdvancedAnalyse::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    FormResize();
}

void TFrmAdvancedAnalyse::FormResize() {
    // The chart image takes its new size itself; the chart redraws from the start.
    if (m_DrawDocument && isVisible()) m_DrawDocument->SetStartPos(0);
}

void TFrmAdvancedAnalyse::ScrollBar1Change() {
    if (m_DrawDocument) m_DrawDocument->SetStartPos(ScrollBar1->value());
}

// ---------------------------------------------------------------- chart drag

bool TFrmAdvancedAnalyse::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the event here. Left presses, left releases and all moves over the chart
    // are used up; other buttons and event types, such as a double-click, go on to the base class.
    if (watched == ImageCTG) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Global positions are used for the press, the moves and the release alike, so
                // their differences give the distance the mouse has really travelled.
                ImageCTGMouseDown(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                return true;
            }
            break;
        case QEvent::MouseMove:
            ImageCTGMouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                ImageCTGMouseUp(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                return true;
            }
            break;
        case QEvent::ContextMenu:
            ctgPopupMenu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        default:
            break;
        }
    }
    return TClientBaseForm::eventFilter(watched, event);
}

void TFrmAdvancedAnalyse::ScrollBy(int pixels) {
    // setValue keeps to the bar's range, so a drag beyond either end stops there. One pixel of
    // drag moves the bar by one unit, and its valueChanged signal moves the chart.
    ScrollBar1->setValue(ScrollBar1->value() + pixels);
}

void TFrmAdvancedAnalyse::ImageCTGMouseDown(QPoint global) {
    m_DownCursor = global;
    m_DragTick = ClockNow(m_Clock);
    // Tick 0 stands for "not pressed".
    if (m_DragTick == 0) m_DragTick = 1;
}

// Scrolls in steps while the button is held. A step needs more than 100 ms since the last one and
// more than 10 pixels sideways, which limits how often the chart is redrawn.
void TFrmAdvancedAnalyse::ImageCTGMouseMove(QPoint global) {
    if (m_DragTick == 0) return;
    m_UpCursor = global;
    const std::int64_t now = ClockNow(m_Clock);
    if (now - m_DragTick > kExpertDragStepMs && std::abs(m_UpCursor.x() - m_DownCursor.x()) > kExpertDragPixels) {
        // Dragging left moves forward in the record: pressed at x = 400 and now at 380, the bar
        // goes up by 20.
        ScrollBy(m_DownCursor.x() - m_UpCursor.x());
        m_DragTick = now;
        // The next step is measured from here, so that the distance already scrolled is not
        // counted twice. Only x matters; the height of the cursor plays no part.
        m_DownCursor.setX(m_UpCursor.x());
    }
}

// Ends the drag and scrolls what the moves left over, this time without the time limit. A quick
// pull from x = 400 to 340 within 50 ms made no step before, so the release scrolls all 60. A rest
// of 10 pixels or less is dropped, which lets a plain click leave the chart where it is.
void TFrmAdvancedAnalyse::ImageCTGMouseUp(QPoint global) {
    if (m_DragTick == 0) return;
    m_UpCursor = global;
    if (std::abs(m_UpCursor.x() - m_DownCursor.x()) > kExpertDragPixels) ScrollBy(m_DownCursor.x() - m_UpCursor.x());
    // Back to the value for "not pressed"; otherwise mere movement over the chart would go on
    // scrolling it.
    m_DragTick = 0;
}
