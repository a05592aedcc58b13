/*
 * Builds and runs the window in which a recorded trace is scored, with the curve above and the
 * score grid, measured values and choices below. SetBedDocument ties it to one record, creates the
 * objects that draw it and picks the first channel. Choosing a channel or a scoring method starts
 * AnalyseWindow and redraws at the scroll bar's position, and the two handlers share m_FhrNo and
 * m_MethodTag, so whichever comes second works with the other's choice. Mouse events on the curve
 * pass through eventFilter and become scrolling or clicks. The controls must exist before a record
 * is set.
 */
#include "uFrmBaseAnalyse.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "uAnalyseAlgorithm.h"
#include "uAssessmentChart.h"
#include "uAssessmentHelpers.h"
#include "uMeasureRulers.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uClientReports.h"
#include "uDataSetTableModel.h"
#include "uDrawDocument.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uModalLoop.h"

using namespace BaseAnalyse;

namespace {


QLineEdit* ValueEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setMaximumWidth(70);
    return edit;
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The Tag property carries the button's number to its click handler. The handlers go by this
// number, not by the object name or the place in a row.
QRadioButton* Radio(QWidget* parent, const char* name, const QString& text, int tag) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("Tag", tag);
    return button;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

// Leaves the form usable without a record: the algorithms, data set and report exist before the
// controls whose handlers use them, and the marks are bound to the report with no drawing yet.
TFrmBaseAnalyse::TFrmBaseAnalyse(QWidget* owner) : TClientBaseForm(owner, Qt::Window) {
    setObjectName(QStringLiteral("FrmBaseAnalyse"));
    setWindowTitle(QStringLiteral("基本分析"));
    ClientBaseFormCreate();
    m_Algorithm = std::make_unique<TAnalyseAlgorithm>();
    m_TypeAlgorithm = std::make_unique<TAnalyseAlgorithm>();
    QueryMethod = std::make_unique<TClientDataSet>();
    // The report can be absent, which is why it is tested here. The marks are then bound to a null
    // report.
    m_Report = TReportRenderers::Create(QStringLiteral("PrintFrxReport"));
    if (m_Report) m_Report->SetPrintMarks(true);
    BuildControls();
    RegisterTexts();
    m_Marks.Bind(nullptr, m_Report.get());
}

TFrmBaseAnalyse::~TFrmBaseAnalyse() {
    FreeOwned();
}

QString TFrmBaseAnalyse::LanguageText(const QString& key, const QString& text) {
    return GetText(key, text);
}

// Goes through the texts with their standard wording and drops what the calls return. The first
// group is looked up under the class name given explicitly, the second through the form's own
// GetText.
void TFrmBaseAnalyse::RegisterTexts() {
    const QString cls = QStringLiteral("TFrmBaseAnalyse");
    const std::pair<const char*, const char*> classRows[] = {
        {"FHRFast", "加速"}, {"FHRSlow", "减速"},        {"FHRTD", "胎动"}, {"FHREarlySlow", "早减"},
        {"FHRLateSlow", "晚减"}, {"FHRVarSlow", "变异减"}, {"Hour", "时"}, {"Minute", "分"},
        {"Second", "秒"},
    };
    for (const auto& [key, text] : classRows) GetLanguageText(cls, QString::fromUtf8(key), QString::fromUtf8(text));
    const std::pair<const char*, const char*> rows[] = {
        {"Name:", "姓名:"},
        {"DocumentID:", "档案编号:"},
        {"Time:", "时间:"},
        {"CurrMethod:", "当前评分法："},
        {"CantFoundFile", "没有找到文件！"},
        {"Waring", "警告"},
        {"LackOfTimeCantAnalyse", "档案时间不足10分钟，不能分析."},
        {"LabelPostion", ""},
        {"Minute", "分"},
        {"Second", "秒"},
        {"CantOpenData", "无法打开数据"},
        {"SaveAgain?", "已经保存过，是否覆盖上次保存？"},
        {"CantSaveOtherData", "不能修改非自己保存的数据"},
        {"CantLocateData", "无法找到数据:Locate失败."},
        {"CantFoundData", "无法找到数据:IsEmpty."},
        {"CantFoundPrinter", "检查是否安装了打印机"},
        {"MonitorReport", "电脑胎儿监护分析报告单"},
        {"Reaction", "有反应"},
        {"UnReaction", "无反应"},
        {"Sinusoidal", "正弦型"},
        {"Dissatisfied", "不满意"},
        {"Feminine", "阴性"},
        {"Masculine", "阳性"},
        {"Suspicious", "可疑"},
        {"WaveSmooth", "平滑"},
        {"WaveSmall", "小波浪"},
        {"WaveMid", "中波浪"},
        {"WaveBig", "大波浪"},
        {"WaveSin", "正弦型"},
        {"The", "第"},
        {"Fetal", "胎"},
        {"SaveFailed", "保存失败"},
    };
    for (const auto& [key, text] : rows) GetText(QString::fromUtf8(key), QString::fromUtf8(text));
}

// Lays out the window from top to bottom: title, curve, lower panel, buttons. The order matters
// for the rulers, which are handed the curve, the panel, the scroll bar and the tools menu and so
// come after them.
void TFrmBaseAnalyse::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto* title = new QHBoxLayout;
    title->addWidget(NamedLabel(this, "LabelTitle", QStringLiteral("分析曲线")));
    LabelInfo = NamedLabel(this, "LabelInfo", QString());
    title->addWidget(LabelInfo, 1);
    root->addLayout(title);

    const TAssessmentChart chart = BuildAssessmentChart(this, this, "popImgCTG", "MenuItem4");
    PanelCtg = chart.Panel;
    ImageCTG = chart.Image;
    ScrollBar1 = chart.ScrollBar;
    popImgCTG = chart.Menu;
    MenuItem4 = chart.Tools;
    root->addWidget(PanelCtg, 3);

    Panel9 = new QWidget(this);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    auto* lower = new QHBoxLayout(Panel9);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->addWidget(BuildResultArea(Panel9), 3);
    lower->addWidget(BuildChoices(Panel9), 2);
    root->addWidget(Panel9, 2);
    static const char* const kRulerItems[6] = {"MenuItem5", "MenuItem6", "MenuItem7",
                                               "MenuItem8", "MenuItem9", "MenuItem10"};
    // The rulers get a function, not a pointer, because SetBedDocument replaces the drawing
    // object. A stored pointer would be left dangling after the first change of record.
    Rulers = TMeasureRulers::ForAnalysisForm(this, ImageCTG, Panel9, ScrollBar1, MenuItem4,
                                             [this] { return m_DrawDocument.get(); }, kRulerItems);

    auto* bar = new QHBoxLayout;
    ImageRecord = Button(this, "ImageRecord", QStringLiteral("分析记录"));
    ImageSave = Button(this, "ImageSave", QStringLiteral("保存分析"));
    ImagePrint = Button(this, "ImagePrint", QStringLiteral("打印报告"));
    ImagePreview = Button(this, "ImagePreview", QStringLiteral("打印预览"));
    ImageBack = Button(this, "ImageBack", QStringLiteral("返　回"));
    bar->addStretch(1);
    for (QPushButton* b : {ImageRecord, ImageSave, ImagePrint, ImagePreview, ImageBack}) bar->addWidget(b);
    root->addLayout(bar);
    connect(ImageRecord, &QPushButton::clicked, this, [this] { ImageRecordClick(); });
    connect(ImageSave, &QPushButton::clicked, this, [this] { ImageSaveClick(); });
    connect(ImagePrint, &QPushButton::clicked, this, [this] { ImagePrintClick(); });
    connect(ImagePreview, &QPushButton::clicked, this, [this] { ImagePreviewClick(); });
    connect(ImageBack, &QPushButton::clicked, this, [this] { close(); });
    // The signal comes from the user's hand on the bar and from setValue in the mouse code alike,
    // so dragging the curve redraws through the same handler.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
}

QWidget* TFrmBaseAnalyse::BuildResultArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    auto* grid = new QVBoxLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    LabelMethod = NamedLabel(area, "LabelMethod", QStringLiteral("当前评分法："));
    grid->addWidget(LabelMethod);
    m_GridModel = new TDataSetTableModel(
        {{QStringLiteral("Item"), QStringLiteral("项目")},
         {QStringLiteral("0"), QStringLiteral("0分")},
         {QStringLiteral("1"), QStringLiteral("1分")},
         {QStringLiteral("2"), QStringLiteral("2分")},
         {QStringLiteral("Conclusion"), QStringLiteral("本例结果")},
         {QStringLiteral("Score"), QStringLiteral("得分")},
         {QStringLiteral("Index"), QStringLiteral("Index"), false}},
        this);
    // Read-only, so a score is not typed into the grid. A click on a cell is passed on as row and
    // column instead.
    m_GridModel->SetReadOnly(true);
    DBGrid2 = MakeDataSetGrid(area, "DBGrid2", m_GridModel);
    m_GridModel->ApplyColumns(DBGrid2);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    connect(DBGrid2, &QTableView::clicked, this,
            [this](const QModelIndex& index) { DBGrid2CellClick(index.row(), index.column()); });
    grid->addWidget(DBGrid2, 1);

    auto* total = new QHBoxLayout;
    LCTG = NamedLabel(area, "LCTG", QStringLiteral("电脑评分   CTG = "));
    LDCTG = NamedLabel(area, "LDCTG", QStringLiteral("0"));
    total->addWidget(LCTG);
    total->addWidget(LDCTG);
    total->addStretch(1);
    LabelPostion = NamedLabel(area, "LabelPostion", QString());
    total->addWidget(LabelPostion);
    Button2 = Button(area, "Button2", QStringLiteral("重新分析"));
    Button1 = Button(area, "Button1", QStringLiteral("修改评分"));
    total->addWidget(Button2);
    total->addWidget(Button1);
    grid->addLayout(total);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    auto* values = new QGridLayout;
    etED = ValueEdit(area, "etED");
    etLD = ValueEdit(area, "etLD");
    etVD = ValueEdit(area, "etVD");
    // Disabled on top of being read-only, so these three cannot take the focus.
    for (QLineEdit* e : {etED, etLD, etVD}) e->setEnabled(false);
    GStimes = ValueEdit(area, "GStimes");
    GSstrong = ValueEdit(area, "GSstrong");
    GSnext = ValueEdit(area, "GSnext");
    GStime = ValueEdit(area, "GStime");
    Shorttv = ValueEdit(area, "Shorttv");
    const std::pair<const char*, QLineEdit*> cells[] = {
        {"早减(ED):", etED},        {"晚减(LD):", etLD},         {"变异减速(VD):", etVD},
        {"宫缩次数(次)", GStimes},  {"宫缩强度(%)", GSstrong},   {"间隔时间(分)", GSnext},
        {"持续时间(秒)", GStime},   {"短变异（毫秒）", Shorttv},
    };
    int n = 0;
    for (const auto& [text, edit] : cells) {
        // Puts three label and value pairs in a row, each pair taking two columns. Pair 4, counted
        // from 0, goes to row 1 with its label in column 2 and its value in column 3.
        values->addWidget(new QLabel(QString::fromUtf8(text), area), n / 3, (n % 3) * 2);
        values->addWidget(edit, n / 3, (n % 3) * 2 + 1);
        ++n;
    }
    grid->addLayout(values);

    Panel11 = new QFrame(area);
    Panel11->setObjectName(QStringLiteral("Panel11"));
    Panel11->setFrameShape(QFrame::Box);
    auto* editor = new QHBoxLayout(Panel11);
    Label16 = NamedLabel(Panel11, "Label16", QString());
    SpinEdit1 = new QSpinBox(Panel11);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(0, 200);
    // Typing is shut off, so the number changes by stepping and stays within 0 to 200.
    if (auto* line = SpinEdit1->findChild<QLineEdit*>()) line->setReadOnly(true);
    Button3 = Button(Panel11, "Button3", QStringLiteral("√"));
    Button4 = Button(Panel11, "Button4", QStringLiteral("×"));
    for (QWidget* w : std::initializer_list<QWidget*>{Label16, SpinEdit1, Button3, Button4}) editor->addWidget(w);
    // The small editor is created hidden and takes no room in the layout until it is shown.
    Panel11->hide();
    grid->addWidget(Panel11);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const std::pair<const char*, int> decels[] = {{"ED", 4}, {"LD", 5}, {"VD", 6}};
    for (const auto& [name, type] : decels) {
        QAction* action = PopupMenu1->addAction(QString::fromLatin1(name));
        action->setObjectName(QString::fromLatin1(name));
        // A plain copy for the lambda, since a name from a structured binding cannot be captured
        // before C++20.
        const int markType = type;
        connect(action, &QAction::triggered, this, [this, markType] { AddDecelerationMark(markType); });
    }
    return area;
}

QWidget* TFrmBaseAnalyse::BuildChoices(QWidget* parent) {
    auto* area = new QWidget(parent);
    auto* box = new QVBoxLayout(area);
    box->setContentsMargins(0, 0, 0, 0);
    auto row = [&](QLabel* label, const std::vector<QRadioButton*>& buttons) {
        auto* line = new QHBoxLayout;
        line->addWidget(label);
        for (QRadioButton* b : buttons) line->addWidget(b);
        line->addStretch(1);
        box->addLayout(line);
    };

    Label3 = NamedLabel(area, "Label3", QStringLiteral("选择评分法"));
    // All radio buttons here share one parent, and Qt would then let just one of them be checked
    // in the whole area. A group of its own for each kind keeps method, channel, verdict, wave and
    // signal choices independent.
    m_MethodGroup = new QButtonGroup(this);
    // The last argument is the method number that MethodInfo looks up and the configuration
    // stores. It does not follow the object names: RadioButton11 is method 2 and RadioButton10 is
    // method 3.
    m_MethodButtons = {Radio(area, "RadioButton9", QStringLiteral("KREBS评分法"), 1),
                       Radio(area, "RadioButton11", QStringLiteral("NST评分法"), 2),
                       Radio(area, "RadioButton10", QStringLiteral("FISCHER评分法"), 3),
                       Radio(area, "RadioButton12", QStringLiteral("CST评分法"), 4)};
    for (QRadioButton* b : m_MethodButtons) {
        m_MethodGroup->addButton(b);
        // The handler hangs on clicked, which setChecked does not emit. Code that selects a button
        // therefore calls the handler itself, as CheckMethodButton and SetBedDocument do.
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButton9Click(b->property("Tag").toInt()); });
    }
    row(Label3, m_MethodButtons);

    Label28 = NamedLabel(area, "Label28", QStringLiteral("选择胎心率"));
    auto* channels = new QButtonGroup(this);
    m_ChannelButtons = {Radio(area, "RadioButton13", QStringLiteral("第一胎心率"), 1),
                        Radio(area, "RadioButton14", QStringLiteral("第二胎心率"), 2),
                        Radio(area, "RadioButton15", QStringLiteral("第三胎心率"), 3)};
    for (QRadioButton* b : m_ChannelButtons) {
        channels->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButton13Click(b->property("Tag").toInt()); });
    }
    row(Label28, m_ChannelButtons);

    Label27 = NamedLabel(area, "Label27", QStringLiteral("类型"));
    ComboBoxType = new QComboBox(area);
    ComboBoxType->setObjectName(QStringLiteral("ComboBoxType"));
    ComboBoxType->addItems({QStringLiteral("NST"), QStringLiteral("CST"), QStringLiteral("OCT")});
    // Filling an empty combo box selects its first entry, so the choice is cleared again. This is
    // done before the signal is connected, so ComboBoxTypeChange does not run while the controls
    // are being built.
    ComboBoxType->setCurrentIndex(-1);
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { ComboBoxTypeChange(); });
    m_VerdictGroup = new QButtonGroup(this);
    const std::pair<const char*, const char*> verdicts[] = {
        {"RadioButton3", "有反应"},  {"RadioButton4", "无反应"},  {"RadioButton5", "正弦型"},
        {"RadioButton6", "不满意"},  {"RadioButton7", "阴性"},    {"RadioButton8", "阳性"},
        {"RadioButton1", "可疑"},    {"RadioButton2", "不满意"},  {"RadioButton27", "可疑"},
        {"RadioButton23", "阴性"},   {"RadioButton24", "阳性"},   {"RadioButton25", "可疑"},
        {"RadioButton26", "不满意"},
    };
    int number = 0;
    for (const auto& [name, text] : verdicts) {
        // Numbers follow the order of this table, not the names: RadioButton3 gets 1 and
        // RadioButton27 gets 9. A button's place in m_VerdictButtons is its number less one, so
        // inserting a row in the middle would shift the later ones.
        QRadioButton* b = Radio(area, name, QString::fromUtf8(text), ++number);
        m_VerdictButtons.push_back(b);
        m_VerdictGroup->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButton3Click(b->property("Tag").toInt()); });
        // Of the thirteen verdicts the first four and vSuspicious start visible. The others exist
        // from the start but are hidden.
        const bool shown = number <= 4 || number == vSuspicious;
        b->setVisible(shown);
    }
    // Replaces the standard captions of the visible buttons with the texts of the chosen language.
    m_VerdictButtons[0]->setText(GetText(QStringLiteral("Reaction"), QStringLiteral("有反应")));
    m_VerdictButtons[1]->setText(GetText(QStringLiteral("UnReaction"), QStringLiteral("无反应")));
    m_VerdictButtons[8]->setText(GetText(QStringLiteral("Suspicious"), QStringLiteral("可疑")));
    m_VerdictButtons[2]->setText(GetText(QStringLiteral("Sinusoidal"), QStringLiteral("正弦型")));
    m_VerdictButtons[3]->setText(GetText(QStringLiteral("Dissatisfied"), QStringLiteral("不满意")));
    {
        auto* line = new QHBoxLayout;
        line->addWidget(Label27);
        line->addWidget(ComboBoxType);
        for (int i : {0, 1, 2, 3, 8}) line->addWidget(m_VerdictButtons[static_cast<size_t>(i)]);
        line->addStretch(1);
        box->addLayout(line);
        auto* hidden = new QHBoxLayout;
        // The hidden buttons get a row of their own, so that showing one later needs no change of
        // layout.
        for (int i : {4, 5, 6, 7, 9, 10, 11, 12}) hidden->addWidget(m_VerdictButtons[static_cast<size_t>(i)]);
        box->addLayout(hidden);
    }

    Label1 = NamedLabel(area, "Label1", QStringLiteral("波型："));
    auto* waves = new QButtonGroup(this);
    m_WaveButtons = {Radio(area, "RadioButton18", QStringLiteral("平滑"), 1),
                     Radio(area, "RadioButton19", QStringLiteral("小波浪"), 2),
                     Radio(area, "RadioButton20", QStringLiteral("中波浪"), 3),
                     Radio(area, "RadioButton21", QStringLiteral("大波浪"), 4),
                     Radio(area, "RadioButton22", QStringLiteral("正弦型"), 5)};
    for (QRadioButton* b : m_WaveButtons) {
        waves->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButton18Click(b->property("Tag").toInt()); });
    }
    row(Label1, m_WaveButtons);

    Label8 = NamedLabel(area, "Label8", QStringLiteral("信号质量提示"));
    auto* signal = new QButtonGroup(this);
    m_SignalButtons = {Radio(area, "RadioButton16", QStringLiteral("提示"), 1),
                       Radio(area, "RadioButton17", QStringLiteral("不提示"), 2)};
    for (QRadioButton* b : m_SignalButtons) {
        signal->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButton16Click(b->property("Tag").toInt()); });
    }
    // Selects the second choice as the starting state. Its handler does not run, because this is
    // not a click.
    m_SignalButtons[1]->setChecked(true);
    row(Label8, m_SignalButtons);

    box->addWidget(NamedLabel(area, "Label9", QStringLiteral("诊断")));
    box->addWidget(NamedLabel(area, "Label10",
                              QStringLiteral("电脑分析的结果只供医生参考 在此输入医生的临床诊断结果 (不超过30字)")));
    Memo1 = new QPlainTextEdit(area);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setMaximumHeight(60);
    // Cuts the text to 140 characters. Setting it raises textChanged again, but that second pass
    // finds 140, does nothing and so ends the recursion.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = Memo1->toPlainText();
        if (text.size() > 140) Memo1->setPlainText(text.left(140));
    });
    box->addWidget(Memo1);
    RzCheckBoxFhrBaseLine = new QCheckBox(QStringLiteral("基线"), area);
    RzCheckBoxFhrBaseLine->setObjectName(QStringLiteral("RzCheckBoxFhrBaseLine"));
    // Not placed in a layout and not shown, yet its state is still read in RadioButton13Click to
    // decide whether the baseline curve is drawn.
    RzCheckBoxFhrBaseLine->hide();
    box->addStretch(1);
    return area;
}

// ---------------------------------------------------------------- record

int TFrmBaseAnalyse::SampleCount() const {
    // The record's write position serves as its number of samples, and no record counts as 0.
    return m_BedDocument ? m_BedDocument->DocWritePos() : 0;
}

// Attaches a record, or detaches the present one when given null. With a record, m_ClientConfig
// must already be set, as it is dereferenced below.
void TFrmBaseAnalyse::SetBedDocument(TBedDocument* doc) {
    m_BedDocument = doc;
    // The marks let go of the drawing object before it is destroyed on the next line, and that
    // object goes before the chart document it was created with. Turning this order round would
    // leave pointers to freed objects.
    m_Marks.Bind(nullptr, m_Report.get());
    m_DrawDocument.reset();
    m_ChartDocument.reset(doc ? new TBedChartDocument(*doc) : nullptr);
    if (!doc) return;
    // Brings the analysis copy up to date before the channel is chosen at the end, because that
    // choice can start an analysis.
    m_AnalyseDocument.Refresh(*doc);
    m_DrawDocument =
        Assessment::MakeRecordRenderer(*m_ClientConfig, QStringLiteral("TFrmBaseAnalyse"), ImageCTG, m_ChartDocument.get());
    // The marks are bound again now that the new drawing object exists.
    m_Marks.Bind(m_DrawDocument.get(), m_Report.get());
    Assessment::SetRecordScrollRange(ScrollBar1, SampleCount());
    const QString info = Assessment::RecordInfoText(*this, *doc);
    LabelInfo->setText(info);

    const int channels = doc->FhrCount();
    QRadioButton* first = nullptr;
    // Shows as many channel buttons as the record has channels and remembers the first of them.
    // With two channels, buttons 1 and 2 are visible and 1 is chosen; with none, nothing is
    // selected and no analysis starts from here.
    for (int i = 0; i < 3; ++i) {
        m_ChannelButtons[static_cast<size_t>(i)]->setVisible(channels >= i + 1);
        if (!first && channels >= i + 1) first = m_ChannelButtons[static_cast<size_t>(i)];
    }
    if (first) {
        first->setChecked(true);
        RadioButton13Click(first->property("Tag").toInt());
    }
}

// Runs the form until it is closed and returns the result set in the meantime. When RunModal
// reports false, no member is touched any more and the caller gets 0.
int TFrmBaseAnalyse::ShowModal() {
    m_ModalResult = 0;
    m_ShowingModal = true;
    if (!RunModal(this)) return 0;
    m_ShowingModal = false;
    return m_ModalResult;
}

void TFrmBaseAnalyse::showEvent(QShowEvent* event) {
    TClientBaseForm::showEvent(event);
    // Qt sends this event at each showing, also after hiding, but the start-up work in FormShow is
    // meant for the first one.
    if (m_Shown) return;
    m_Shown = true;
    FormShow();
}

void TFrmBaseAnalyse::FormShow() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    // The stored method is taken over first, so that RadioButton9Click finds it unchanged and does
    // not write it back. Without a configuration the number is 0, which matches none of the tags 1
    // to 4, and no method is selected.
    m_EvaluateNo = m_ClientConfig ? m_ClientConfig->GetEvaluateNo() : 0;
    CheckMethodButton(m_EvaluateNo);
}

// Checks the button and runs its handler directly, which loads the scoring table. An unknown
// number leaves the buttons and the grid as they are.
void TFrmBaseAnalyse::CheckMethodButton(int tag) {
    for (QRadioButton* b : m_MethodButtons)
        if (b->property("Tag").toInt() == tag) {
            b->setChecked(true);
            RadioButton9Click(tag);
        }
}

void TFrmBaseAnalyse::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    FormResize();
}

void TFrmBaseAnalyse::FormResize() {
    // Resize events also arrive before the window is shown or a record is set, when there is
    // nothing to draw.
    if (!m_DrawDocument || !isVisible()) return;
    RedrawFromStart();
    // Zero means the type has not been assessed, so this is done once, at the first resize that
    // has a visible window and a record. An empty record leaves the length at 0 and the next
    // resize tries again.
    if (m_TypeLen == 0) {
        // Takes the shorter of the labelled minutes and the record. At 75 samples a minute, 20
        // labelled minutes are 1500 samples, but a record of 1200 gives 1200.
        m_TypeLen = std::min(m_DrawDocument->m_LabelledMinutes * kSamplesPerMinute, SampleCount());
        RunTypeAssessment();
        RedrawAtScroll();
    }
}

void TFrmBaseAnalyse::RedrawFromStart() {
    if (m_DrawDocument) m_DrawDocument->SetStartPos(0);
}

void TFrmBaseAnalyse::RedrawAtScroll() {
    if (m_DrawDocument) m_DrawDocument->SetStartPos(ScrollBar1->value());
}

// Switches the curve to one channel. The others are hidden and the marks cleared first, because
// those marks were placed on the channel shown before.
void TFrmBaseAnalyse::RadioButton13Click(int tag) {
    Label28->setProperty("Tag", tag);
    const int old = m_FhrNo;
    if (m_DrawDocument) {
        for (int c = 1; c <= 3; ++c) m_DrawDocument->SetFhrVisible(c, false);
        m_FhrNo = tag;
        m_DrawDocument->SetFhrVisible(m_FhrNo, true);
        m_Marks.Clear();
        RedrawFromStart();
    } else {
        m_FhrNo = tag;
    }
    // Picking the channel already in use redraws the curve but does not start the analysis again.
    if (m_FhrNo != old) {
        AnalyseWindow();
        RedrawAtScroll();
    }
    if (m_DrawDocument) {
        // Comes after the analysis, so that the curve handed over is the algorithm's latest one,
        // and needs the redraw that follows to become visible.
        m_DrawDocument->SetBaselineCurve(RzCheckBoxFhrBaseLine->isChecked(), m_Algorithm->GetBaselineCurve());
        RedrawAtScroll();
    }
}

// Switches the scoring method: takes over the number, loads that method's table, analyses and then
// shows the scores. The steps depend on one another in this order.
void TFrmBaseAnalyse::RadioButton9Click(int tag) {
    const TMethodInfo* method = MethodInfo(tag);
    const QString caption = method ? QString::fromUtf8(method->Caption) : QString();
    LabelMethod->setText(GetText(QStringLiteral("CurrMethod:"), QStringLiteral("当前评分法：")) + caption);
    m_MethodTag = tag;
    LabelMethod->setProperty("Tag", tag);
    Label3->setProperty("Tag", tag);
    // Writes to the configuration when the number really changes. FormShow reads it back, so the
    // next form opens with the same method.
    if (tag != m_EvaluateNo && m_ClientConfig) {
        m_ClientConfig->SetEvaluateNo(tag);
        m_EvaluateNo = tag;
    }
    // The old table is emptied before anything can fail. An unknown method or a missing file then
    // leaves an empty grid, not the rows of the previous method under the new caption.
    QueryMethod->Close();
    m_GridModel->Load(nullptr);
    if (!method) return;
    const QString path = QDir(ClientProgramFolder()).filePath(QString::fromUtf8(method->TableFile));
    if (!QFileInfo::exists(path)) {
        ShowWarningBox(QStringLiteral("CantFoundFile"), QStringLiteral("没有找到文件！"));
        return;
    }
    LoadScoringTable(path);
    // Zero means no channel has been chosen yet. The table is then loaded without an analysis, and
    // the first choice of a channel starts one.
    if (m_FhrNo != 0) {
        AnalyseWindow();
        RedrawAtScroll();
    }
    ShowScores();
}

void TFrmBaseAnalyse::ShowWarningBox(const QString& key, const QString& text) {
    ShowMessageBox(this, GetText(QStringLiteral("Waring"), QStringLiteral("警告")), GetText(key, text),
                   QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
}

// ---------------------------------------------------------------- chart mouse

bool TFrmBaseAnalyse::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps these three mouse events from the curve widget itself. Other events,
    // and those of other widgets, go on to the base class.
    if (watched == ImageCTG) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            ChartMouseDown(e->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            ChartMouseMove(e->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Dragging is measured in screen coordinates, while a click also needs the position
            // within the curve, so the release passes both.
            ChartMouseUp(e->button(), e->globalPosition().toPoint(), e->position().toPoint());
            return true;
        }
        default:
            break;
        }
    }
    return TClientBaseForm::eventFilter(watched, event);
}

void TFrmBaseAnalyse::ChartMouseDown(QPoint global) {
    m_Pressed = true;
    m_DownCursor = global;
    m_DragTick = ClockNow(m_Clock);
}

// Scrolls while the button is held, but at most one step per 100 clock ticks and just for moves of
// more than 10 pixels, which limits the redraws. Pulling from 500 to 470 adds 30 to the scroll
// position, so the curve follows the pointer.
void TFrmBaseAnalyse::ChartMouseMove(QPoint global) {
    if (!m_Pressed) return;
    const std::int64_t now = ClockNow(m_Clock);
    if (now - m_DragTick > 100 && std::abs(global.x() - m_DownCursor.x()) > 10) {
        ScrollBar1->setValue(ScrollBar1->value() + m_DownCursor.x() - global.x());
        // The next step is measured from here, otherwise the same distance would be scrolled
        // again.
        m_DownCursor = global;
        m_DragTick = now;
    }
}

void TFrmBaseAnalyse::ChartMouseUp(Qt::MouseButton button, QPoint global, QPoint local) {
    // A release whose press did not land on the curve is ignored.
    if (!m_Pressed) return;
    m_Pressed = false;
    m_UpCursor = global;
    // Horizontal rest makes it a click, and vertical movement does not count.
    if (m_UpCursor.x() == m_DownCursor.x()) {
        if (button == Qt::LeftButton) ChartLeftClick(local.x(), local.y());
        if (button == Qt::RightButton) ChartRightClick(local.x(), local.y());
    }
    // Scrolls the rest of a drag that the time limit in ChartMouseMove held back. Released at 485
    // after 500 it adds 15, while a release at 495 neither scrolls nor clicks.
    if (std::abs(m_UpCursor.x() - m_DownCursor.x()) > 10)
        ScrollBar1->setValue(ScrollBar1->value() + m_DownCursor.x() - m_UpCursor.x());
    m_DragTick = 0;
}

// ---------------------------------------------------------------- closing

void TFrmBaseAnalyse::FreeOwned() {
    try {
        // Users go before what they use: the marks drop their pointers to the drawing and the
        // report, then the drawing goes before the chart document it was created with. Resetting
        // an empty pointer does nothing, so a second call is harmless.
        m_Marks.Bind(nullptr, nullptr);
        m_DrawDocument.reset();
        m_ChartDocument.reset();
        m_PrintView.reset();
        m_Report.reset();
        m_Algorithm.reset();
        m_TypeAlgorithm.reset();
    } catch (const std::exception& e) {
        // A failure while freeing ends the freeing; what is left goes with the form.
        KV_LOG_WARN("TFrmBaseAnalyse::FreeOwned", "freeing ended early: %s", e.what());
    }
}
