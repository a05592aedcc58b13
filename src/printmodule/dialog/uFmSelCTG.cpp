/*
 * Runs the print dialog: it takes over a recording, shows it as an overview, lets the user choose
 * a range and print options, and saves the options on closing. The constructor builds the
 * controls, loads the settings, sets the initial states and only then connects the handlers;
 * LoadRecording afterwards fills the shared print buffers. Handlers write either to m_Settings,
 * which FormClose saves, or to the shared PrintSettings(), and then refresh the overview or the
 * print status as needed. Control positions are kept in design units, scaled to the screen when
 * the dialog is shown, and the picture area is then fitted inside its panel.
 */
#include "uFmSelCTG.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cstring>

#include "KVImagePanel.h"
#include "uAfmCurve.h"
#include "uColor.h"
#include "uImageView.h"
#include "uMessageBoxService.h"
#include "uPdfDocument.h"
#include "uPrintJob.h"

namespace {

// Positions in BuildControls are in units of this design size, and ScaleControls multiplies by
// screen size over design size. Changing either number rescales the whole form.
constexpr int kDesignWidth = 1200;
constexpr int kDesignHeight = 750;
constexpr int kDesignFontPx = 12;
constexpr int kRowHeight = 22;
constexpr int kScrollBarHeight = 16;
const char* const kNoCurvesHint = "该模式不打印心率、血氧值等曲线";
const char* const kBackHint = "返回CTG图视区";

// A control without a Tag property reads as 0, which is also a valid tag, so a control whose
// handler uses the tag must have been given one.
int TagOf(const QObject* control) { return control->property("Tag").toInt(); }

}  // namespace

// The order of the steps matters: controls must exist before states are set, settings must be read
// before the states are taken from them, and handlers come last so that filling in values does not
// run them.
TfrmSelCTG::TfrmSelCTG(QWidget* owner, const TPrintPatientInfo& patientInfo, const TPrintOptions& options,
                       uint8_t fhrScale50, uint8_t singleFhrArea, uint8_t analysisAllowed, uint8_t shadeFhrBand,
                       uint8_t fetusMode)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSelCTG"));
    setWindowTitle(QStringLiteral("打印"));
    BuildControls();

    // The buffers are shared and outlive the dialog, so they are cleared to keep an earlier
    // recording from showing through. sizeof covers the full storage only as long as these members
    // are arrays.
    TPrintBuffers& b = PrintBuffers();
    std::memset(b.samples, 0, sizeof b.samples);
    std::memset(b.fhr2, 0, sizeof b.fhr2);
    std::memset(b.fhr3, 0, sizeof b.fhr3);
    std::memset(b.maternal, 0, sizeof b.maternal);
    std::memset(b.events, 0, sizeof b.events);

    PreparePDFFolder();
    // A document is created only when none is registered. m_OwnPdf then marks it as this dialog's,
    // and a document registered by someone else is never cleared here.
    if (!pdfDocument()) {
        m_OwnPdf = std::make_unique<TPdfDocument>();
        pdfDocument() = m_OwnPdf.get();
    }

    m_SelectState = 0;
    // -1 means that no position is set; 0 is a real position, the first sample.
    m_SelEnd = m_SelStart = m_RangeEnd = m_RangeStart = -1;
    // The clipped count is the copy length in LoadRecording, so it must be set before that call.
    m_SampleCount = ClipSampleCount(options.sampleCount);
    // These five come from the constructor arguments. Where options holds a field of the same
    // name, the argument is the one that counts.
    m_FhrScale50 = fhrScale50;
    m_SingleFhrArea = singleFhrArea;
    m_AnalysisAllowed = analysisAllowed;
    m_ShadeFhrBand = shadeFhrBand;
    m_FetusMode = fetusMode;

    TakeJobRecords(options, patientInfo);
    TPrintSettings& s = PrintSettings();
    s.ecgStripShown = options.ecgStripShown != 0;
    // Has to follow the assignment of m_SingleFhrArea above, because it overrides the caller's
    // choice.
    if (s.ecgStripShown) m_SingleFhrArea = 1;
    s.fixedECGFile = options.fixedECGFile != 0;
    // All three bytes are equal in each grey, so the order of the colour channels makes no
    // difference.
    s.overviewColourDark = 0x919191;
    s.overviewColourLight = 0xCFCFCF;

    ReadCtgPrintSettings(CtgConfigPath(), m_Settings);
    CheckPaperSize(true);
    // Uses paperIsA4 as it stands after CheckPaperSize, so the two calls must keep this order.
    FillPageTables(s.paperIsA4);

    SetInitialStates();
    ConnectHandlers();

    const TPrintPatientInfo& h = PrintJob().Header();
    LabelNo->setText(KV_FIELD_TEXT(h, docNo));
    LabelTimes->setText(QString::number(h.checkNo));
    LabelName->setText(KV_FIELD_TEXT(h, name));
    LabelAge->setText(KV_FIELD_TEXT(h, age));
    LabelYz->setText(KV_FIELD_TEXT(h, weeks));

    // The buffers are still zeroed at this point; LoadRecording draws again once the samples are
    // in.
    DrawOverview();
    UpdatePrintStatus();
}

// Covers a dialog destroyed without passing through done(). After FormClose m_OwnPdf is empty and
// the second test does nothing, while the ECG file may still be open, since only the exit button
// closes it earlier.
TfrmSelCTG::~TfrmSelCTG() {
    if (m_EcgFile) std::fclose(m_EcgFile);
    if (m_OwnPdf && pdfDocument() == m_OwnPdf.get()) pdfDocument() = nullptr;
}

// Registers the control with its design rectangle in m_Placed. Only registered controls are
// rescaled by ScaleControls and have their signals blocked in SetInitialStates, so a control made
// without Place needs its own layout code.
template <class T>
T* TfrmSelCTG::Place(T* control, const char* name, int x, int y, int w, int h, TScaleKind kind) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, w, h);
    QFont f = control->font();
    f.setPixelSize(kDesignFontPx);
    control->setFont(f);
    m_Placed.push_back({control, QRect(x, y, w, h), kDesignFontPx, kind});
    return control;
}

// The tag is the value that a click handler stores or switches on. Qt makes radio buttons with the
// same parent exclusive, so each set of choices needs its own group box.
QRadioButton* TfrmSelCTG::Radio(QWidget* parent, const char* name, const QString& caption, int tag, int x, int y,
                                int w) {
    auto* r = Place(new QRadioButton(caption, parent), name, x, y, w, kRowHeight, kScaleAndFont);
    r->setProperty("Tag", tag);
    return r;
}

QCheckBox* TfrmSelCTG::Check(QWidget* parent, const char* name, const QString& caption, int tag, int x, int y,
                             int w) {
    auto* c = Place(new QCheckBox(caption, parent), name, x, y, w, kRowHeight, kScaleAndFont);
    c->setProperty("Tag", tag);
    return c;
}

QPushButton* TfrmSelCTG::Button(QWidget* parent, const char* name, const QString& caption, int tag, int x, int y,
                                int w) {
    auto* b = Place(new QPushButton(caption, parent), name, x, y, w, 28, kScaleAndFont);
    b->setProperty("Tag", tag);
    b->setToolTip(QString::fromUtf8(kBackHint));
    return b;
}

QLabel* TfrmSelCTG::Text(QWidget* parent, const char* name, const QString& caption, int x, int y, int w) {
    return Place(new QLabel(caption, parent), name, x, y, w, kRowHeight, kScaleAndFont);
}

QGroupBox* TfrmSelCTG::Group(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                             int h) {
    return Place(new QGroupBox(caption, parent), name, x, y, w, h, kScaleAndFont);
}

// Only creates and places controls; values and handlers follow in later steps. The Qt parent owns
// each control, so the member pointers are not to be deleted. Coordinates of a child are relative
// to its parent, not to the form.
void TfrmSelCTG::BuildControls() {
    // Laid out on the 1200 x 750 design and scaled to the screen on showing.
    PanelTitle = Place(new QWidget(this), "PanelTitle", 0, 0, 1200, 40, kScaleOnly);
    PanelTitle->setAutoFillBackground(true);
    Text(PanelTitle, "LabelTitle", QStringLiteral("打印报告"), 10, 9, 200);
    BitBtnPrint = Button(PanelTitle, "BitBtnPrint", QStringLiteral("打 印"), 0, 860, 6, 100);
    BitBtnPreview = Button(PanelTitle, "BitBtnPreview", QStringLiteral("预 览"), 1, 970, 6, 100);
    BitBtnExit = Button(PanelTitle, "BitBtnExit", QStringLiteral("返 回"), 2, 1080, 6, 100);
    BitBtnPrint->setEnabled(false);
    BitBtnPreview->setEnabled(false);

    Text(this, "LabelNoCaption", QStringLiteral("编号"), 10, 44, 40);
    LabelNo = Text(this, "LabelNo", QString(), 50, 44, 150);
    Text(this, "LabelTimesCaption", QStringLiteral("检查次数"), 210, 44, 70);
    LabelTimes = Text(this, "LabelTimes", QString(), 280, 44, 60);
    Text(this, "LabelNameCaption", QStringLiteral("姓名"), 350, 44, 40);
    LabelName = Text(this, "LabelName", QString(), 390, 44, 150);
    Text(this, "LabelAgeCaption", QStringLiteral("年龄"), 550, 44, 40);
    LabelAge = Text(this, "LabelAge", QString(), 590, 44, 60);
    Text(this, "LabelYzCaption", QStringLiteral("孕周"), 660, 44, 40);
    LabelYz = Text(this, "LabelYz", QString(), 700, 44, 100);

    PanelSelCTG = Place(new QWidget(this), "PanelSelCTG", 5, 68, 1190, 350, kScaleOnly);
    PanelSelCTG->setAutoFillBackground(true);
    // The two pictures, the ECG label and the scroll bar bypass Place: FormResize fits them to
    // whatever size PanelSelCTG has after scaling.
    ImageSelCTG = new TImageView(PanelSelCTG);
    ImageSelCTG->setObjectName(QStringLiteral("ImageSelCTG"));
    Img_ECG = new TImageView(PanelSelCTG);
    Img_ECG->setObjectName(QStringLiteral("Img_ECG"));
    // Must agree with the strip height in FormResize, because a fixed height wins over the one
    // given to setGeometry.
    Img_ECG->setFixedHeight(80);
    Label1 = new QLabel(QStringLiteral("ECG"), PanelSelCTG);
    Label1->setObjectName(QStringLiteral("Label1"));
    ScrollBar1 = new QScrollBar(Qt::Horizontal, PanelSelCTG);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));

    LabelPrnText = Text(this, "LabelPrnText", QString(), 5, 421, 700);
    Text(this, "LabelPrnTimeCaption", QStringLiteral("打印长度"), 720, 421, 60);
    LabelPrnTime = Text(this, "LabelPrnTime", QString(), 780, 421, 50);
    Text(this, "LabelPrnTimeUnit", QStringLiteral("分钟"), 830, 421, 35);
    Text(this, "LabelPrnPageCaption", QStringLiteral("打印页数"), 870, 421, 60);
    LabelPrnPage = Text(this, "LabelPrnPage", QString(), 930, 421, 40);
    Text(this, "LabelPrnPageUnit", QStringLiteral("页"), 970, 421, 30);

    GroupBoxMode = Group(this, "GroupBoxMode", QStringLiteral("打印模式"), 5, 445, 250, 150);
    // The tags 0 to 9 are the stored printMode values. A new layout needs the next free tag and
    // the matching place in the modes array below.
    RadioButtonLandscape = Radio(GroupBoxMode, "RadioButtonLandscape", QStringLiteral("横向CTG图"), 0, 10, 18, 115);
    RadioButtonLandAnaly = Radio(GroupBoxMode, "RadioButtonLandAnaly", QStringLiteral("横向分析报告单"), 1, 10, 43, 115);
    RadioButtonNonReport = Radio(GroupBoxMode, "RadioButtonNonReport", QStringLiteral("报告单"), 2, 10, 68, 115);
    RadioButtonReport = Radio(GroupBoxMode, "RadioButtonReport", QStringLiteral("分析报告单"), 3, 10, 93, 115);
    RadioButtonSimple = Radio(GroupBoxMode, "RadioButtonSimple", QStringLiteral("精简CTG图"), 4, 130, 18, 115);
    RadioButtonSimAnaly = Radio(GroupBoxMode, "RadioButtonSimAnaly", QStringLiteral("精简分析报告单"), 5, 130, 43, 115);
    RadioButtonPortrait = Radio(GroupBoxMode, "RadioButtonPortrait", QStringLiteral("纵向CTG图"), 6, 10, 118, 115);
    RadioButtonSimple2 = Radio(GroupBoxMode, "RadioButtonSimple2", QStringLiteral("精简CTG图二"), 7, 130, 68, 115);
    RadioButtonSimple3 = Radio(GroupBoxMode, "RadioButtonSimple3", QStringLiteral("精简CTG图三"), 8, 130, 93, 115);
    RadioButtonSimple4 = Radio(GroupBoxMode, "RadioButtonSimple4", QStringLiteral("精简CTG图四"), 9, 130, 118, 115);
    // Hidden, but still created and kept in the array, so that indexes 8 and 9 have a button
    // behind them.
    RadioButtonSimple3->setVisible(false);
    RadioButtonSimple4->setVisible(false);
    // Position must equal tag: SetInitialStates finds the button by using printMode as index,
    // while a click stores the tag. If the two differed, the dialog would reopen with another mode
    // selected.
    QRadioButton* modes[kPrintModes] = {RadioButtonLandscape, RadioButtonLandAnaly, RadioButtonNonReport,
                                        RadioButtonReport,    RadioButtonSimple,    RadioButtonSimAnaly,
                                        RadioButtonPortrait,  RadioButtonSimple2,   RadioButtonSimple3,
                                        RadioButtonSimple4};
    std::copy(modes, modes + kPrintModes, modeRadios);

    GroupBoxSpeed = Group(this, "GroupBoxSpeed", QStringLiteral("打印速度"), 5, 600, 250, 100);
    RadioButton01 = Radio(GroupBoxSpeed, "RadioButton01", QStringLiteral("1厘米/分钟"), 0, 10, 18, 115);
    RadioButton02 = Radio(GroupBoxSpeed, "RadioButton02", QStringLiteral("2厘米/分钟"), 1, 10, 43, 115);
    RadioButton03 = Radio(GroupBoxSpeed, "RadioButton03", QStringLiteral("3厘米/分钟"), 2, 10, 68, 115);
    RadioButton20 = Radio(GroupBoxSpeed, "RadioButton20", QStringLiteral("20分钟/纸"), 3, 130, 18, 115);
    RadioButton30 = Radio(GroupBoxSpeed, "RadioButton30", QStringLiteral("30分钟/纸"), 4, 130, 43, 115);
    // Same rule as for the modes: index and tag are both the paperSpeed value, so 3 is 20 minutes
    // a sheet.
    QRadioButton* speeds[kPaperSpeeds] = {RadioButton01, RadioButton02, RadioButton03, RadioButton20, RadioButton30};
    std::copy(speeds, speeds + kPaperSpeeds, speedRadios);

    QGroupBox* margins = Group(this, "GroupBoxMargins", QStringLiteral("打印设置"), 260, 445, 170, 100);
    // Builds a caption and its spin box in one row. The joined caption name is a temporary that
    // lives until the call ends, which is enough because Place copies the name into a QString.
    auto spinner = [&](const char* name, const char* caption, int y, int lo, int hi) {
        Text(margins, (std::string(name) + "Caption").c_str(), QString::fromUtf8(caption), 10, y, 80);
        auto* s = Place(new QSpinBox(margins), name, 95, y, 65, kRowHeight, kScaleSpinner);
        s->setRange(lo, hi);
        return s;
    };
    EditPrintLeftSide = spinner("EditPrintLeftSide", "左边距(mm)", 18, 8, 50);
    EditPrintTopSide = spinner("EditPrintTopSide", "上边距(mm)", 45, 8, 50);
    EditPenWidth = spinner("EditPenWidth", "画线宽度", 72, 1, 20);

    GroupBoxMaternal = Group(this, "GroupBoxMaternal", QStringLiteral("母亲参数打印"), 260, 550, 170, 95);
    // CheckBoxMPRClick serves all three boxes and tells them apart by these tags.
    CheckBoxMPR = Check(GroupBoxMaternal, "CheckBoxMPR", QStringLiteral("脉率曲线"), 0, 10, 18, 150);
    CheckBoxSPO2 = Check(GroupBoxMaternal, "CheckBoxSPO2", QStringLiteral("血氧值曲线"), 1, 10, 43, 150);
    CheckBoxMHR = Check(GroupBoxMaternal, "CheckBoxMHR", QStringLiteral("心率曲线"), 2, 10, 68, 150);

    GroupBoxLine = Group(this, "GroupBoxLine", QStringLiteral("画线模式"), 260, 648, 170, 48);
    // In this group and the compression group, tag 1 stands for true and 0 for false in the
    // boolean that the handler sets.
    RadioButtonPolyline = Radio(GroupBoxLine, "RadioButtonPolyline", QStringLiteral("折线型"), 1, 10, 20, 75);
    RadioButtonDiagonal = Radio(GroupBoxLine, "RadioButtonDiagonal", QStringLiteral("斜线型"), 0, 88, 20, 75);

    GroupBoxCompress = Group(this, "GroupBoxCompress", QStringLiteral("压缩曲线"), 260, 699, 170, 48);
    RadioButtonCompress = Radio(GroupBoxCompress, "RadioButtonCompress", QStringLiteral("压缩"), 1, 10, 20, 75);
    RadioButtonNotCompress =
        Radio(GroupBoxCompress, "RadioButtonNotCompress", QStringLiteral("不压缩"), 0, 88, 20, 75);

    GroupBoxGridTime = Group(this, "GroupBoxGridTime", QStringLiteral("网格显示"), 435, 445, 150, 95);
    RadioButtonLength = Radio(GroupBoxGridTime, "RadioButtonLength", QStringLiteral("1厘米/格"), 0, 10, 18, 130);
    RadioButtonTime = Radio(GroupBoxGridTime, "RadioButtonTime", QStringLiteral("20秒/格"), 1, 10, 43, 130);
    RadioButtonScale = Radio(GroupBoxGridTime, "RadioButtonScale", QStringLiteral("比例压缩"), 2, 10, 68, 130);

    GroupBoxECG = Group(this, "GroupBoxECG", QStringLiteral("心电速度"), 435, 545, 150, 120);
    // Tags 0 to 2 select a speed from fastest to slowest. The 0mm/s choice has -1, so that a
    // simple test for >= 0 decides whether the strip is shown.
    RadioButton100mm = Radio(GroupBoxECG, "RadioButton100mm", QStringLiteral("100mm/s"), 0, 10, 18, 130);
    RadioButton50mm = Radio(GroupBoxECG, "RadioButton50mm", QStringLiteral("50mm/s"), 1, 10, 43, 130);
    RadioButton25mm = Radio(GroupBoxECG, "RadioButton25mm", QStringLiteral("25mm/s"), 2, 10, 68, 130);
    RadioButton0mm = Radio(GroupBoxECG, "RadioButton0mm", QStringLiteral("0mm/s"), -1, 10, 93, 130);

    GroupBoxTime = Group(this, "GroupBoxTime", QStringLiteral("时间方式"), 590, 445, 170, 95);
    RadioButtonPlus = Radio(GroupBoxTime, "RadioButtonPlus", QStringLiteral("完整时间+相对时间"), 0, 10, 18, 155);
    RadioButtonComplete = Radio(GroupBoxTime, "RadioButtonComplete", QStringLiteral("完整时间"), 1, 10, 43, 155);
    RadioButtonSimpleTime = Radio(GroupBoxTime, "RadioButtonSimpleTime", QStringLiteral("精简时间"), 2, 10, 68, 155);

    GroupBoxEval = Group(this, "GroupBoxEval", QStringLiteral("评估报告"), 590, 545, 170, 95);
    // The numbers in the names do not follow the tags: suiRadioButton3 carries 1 (NST) and
    // suiRadioButton2 carries 2 (CST/OCT). evalSheet stores the tag.
    suiRadioButton1 = Radio(GroupBoxEval, "suiRadioButton1", QStringLiteral("无"), 0, 10, 18, 150);
    suiRadioButton3 = Radio(GroupBoxEval, "suiRadioButton3", QStringLiteral("NST"), 1, 10, 43, 150);
    suiRadioButton2 = Radio(GroupBoxEval, "suiRadioButton2", QStringLiteral("CST/OCT"), 2, 10, 68, 150);

    GroupBoxView = Group(this, "GroupBoxView", QStringLiteral("预览速度"), 765, 445, 150, 120);
    // These tags start at 0, while ViewSpeed counts from 1 to 4.
    RadioButtonView1 = Radio(GroupBoxView, "RadioButtonView1", QStringLiteral("1厘米/分钟"), 0, 10, 18, 130);
    RadioButtonView2 = Radio(GroupBoxView, "RadioButtonView2", QStringLiteral("2厘米/分钟"), 1, 10, 43, 130);
    RadioButtonView3 = Radio(GroupBoxView, "RadioButtonView3", QStringLiteral("3厘米/分钟"), 2, 10, 68, 130);
    RadioButtonView4 = Radio(GroupBoxView, "RadioButtonView4", QStringLiteral("压缩显示"), 3, 10, 93, 130);

    // The tag of these boxes stays 0 because their handlers take the new state from the clicked
    // signal or read the box itself.
    CheckBoxAFM = Check(this, "CheckBoxAFM", QStringLiteral("打印胎儿活动图"), 0, 770, 570, 145);
    CheckBoxPrnHint = Check(this, "CheckBoxPrnHint", QStringLiteral("打印提示文字"), 0, 770, 594, 145);
    CheckBoxPrnSpace = Check(this, "CheckBoxPrnSpace", QStringLiteral("打印空白字段"), 0, 770, 618, 145);
    CheckBoxSeparateCTG = Check(this, "CheckBoxSeparateCTG", QStringLiteral("胎心率分离"), 0, 770, 642, 145);
    CheckBoxPrnPDF = Check(this, "CheckBoxPrnPDF", QStringLiteral("输出为PDF文件"), 0, 770, 666, 145);
    LabelOutPdf = Text(this, "LabelOutPdf", QStringLiteral("(选中后，打印机无反应)"), 788, 688, 140);
    PSOnlyChkBox = Check(this, "PSOnlyChkBox", QStringLiteral("只打印所选波形"), 0, 770, 712, 145);

    GroupBoxRange = Group(this, "GroupBoxRange", QStringLiteral("选取打印范围"), 920, 445, 275, 110);
    Text(GroupBoxRange, "LabelRangeHint", QStringLiteral("(点击开始,再次点击结束)"), 10, 18, 250);
    // The tags play no part here either; ConnectHandlers binds a number to each selection button.
    BitBtnSelLeft = Button(GroupBoxRange, "BitBtnSelLeft", QStringLiteral("选择左边"), 0, 10, 44, 120);
    BitBtnSelRight = Button(GroupBoxRange, "BitBtnSelRight", QStringLiteral("选择右边"), 0, 140, 44, 120);
    BitBtnSelAll = Button(GroupBoxRange, "BitBtnSelAll", QStringLiteral("选择全部"), 0, 10, 76, 120);
    BitBtnSelCancel = Button(GroupBoxRange, "BitBtnSelCancel", QStringLiteral("取消选择"), 0, 140, 76, 120);

    // One sample picture per layout, beside the options: the pictures fill
    // their holder, which moves and sizes with the screen.
    PanelSamples = Place(new QWidget(this), "PanelSamples", 920, 560, 275, 185, kScaleOnly);
    // The picture panels start hidden and stacked on each other. The geometry is only a starting
    // value: FormResize finds them by type among the direct children of PanelSamples and stretches
    // them over it.
    auto sample = [&](const char* name, const char* caption) {
        auto* p = new TKVImagePanel(PanelSamples);
        p->setObjectName(QString::fromLatin1(name));
        p->setGeometry(0, 0, 275, 185);
        p->SetFillPanelMode(TKVImagePanel::GradientMode);
        p->SetGradientStartColor(Qt::white);
        p->SetGradientEndColor(ColorFromTColor(15984088));
        p->SetGradientType(1);
        p->SetBorderWidth(1);
        p->SetAllBorders(true);
        p->SetCaption(QString::fromUtf8(caption));
        p->setVisible(false);
        return p;
    };
    PanelLandscape = sample("PanelLandscape", "横向CTG图");
    PanelAnalyLand = sample("PanelAnalyLand", "横向分析报告单");
    PanelReport = sample("PanelReport", "报告单");
    PanelAnalyReport = sample("PanelAnalyReport", "分析报告单");
    PanelSimple = sample("PanelSimple", "精简CTG图");
    PanelAnalySimple = sample("PanelAnalySimple", "精简分析报告单");
    PanelPortrait = sample("PanelPortrait", "纵向CTG图");

    for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonSimple, RadioButtonSimAnaly, RadioButtonLandAnaly,
                                                       RadioButtonSimple2, RadioButtonSimple3, RadioButtonSimple4,
                                                       RadioButton03, RadioButtonScale, RadioButton25mm,
                                                       RadioButtonSimpleTime, suiRadioButton1})
        w->setToolTip(QString::fromUtf8(kNoCurvesHint));
}

// Shows the loaded settings in the controls and at the same time repairs values that would not
// fit, so code that runs later can rely on printMode and paperSpeed being valid indexes.
void TfrmSelCTG::SetInitialStates() {
    // Set without running the handlers: none is connected yet, and the
    // blockers keep it so should that order ever change.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    // The blockers live until the method returns and then let the signals through again.
    for (const TPlaced& p : m_Placed) blockers.push_back(std::make_unique<QSignalBlocker>(p.control));
    TPrintSettings& s = PrintSettings();
    TCtgDialogSettings& d = m_Settings;

    // Without this check a damaged setting would index past modeRadios. A stored 10 or -1 becomes
    // 2, the plain report, and the corrected value is what gets saved on closing.
    if (d.printMode < 0 || d.printMode >= kPrintModes) d.printMode = 2;
    modeRadios[d.printMode]->setChecked(true);
    RadioButtonReport->setEnabled(m_AnalysisAllowed != 0);
    // Falls back to index 2, 3 cm a minute.
    if (d.paperSpeed < 0 || d.paperSpeed >= kPaperSpeeds) d.paperSpeed = 2;
    speedRadios[d.paperSpeed]->setChecked(true);
    QRadioButton* views[4] = {RadioButtonView1, RadioButtonView2, RadioButtonView3, RadioButtonView4};
    // The clamp keeps the index within the four buttons: 0 gives 1 and then index 0, 7 gives 4 and
    // then index 3. ViewSpeed itself is left as it was.
    views[std::clamp(s.ViewSpeed, 1, 4) - 1]->setChecked(true);
    (d.timeStyle == 1 ? RadioButtonComplete : d.timeStyle == 2 ? RadioButtonSimpleTime : RadioButtonPlus)
        ->setChecked(true);
    (d.evalSheet == 1 ? suiRadioButton3 : d.evalSheet == 2 ? suiRadioButton2 : suiRadioButton1)->setChecked(true);
    // Values above 2 have no button and are turned into -1, strip off. Other negative values end
    // at the 0mm/s button through the chain below.
    if (s.ECGSpeed > 2) s.ECGSpeed = -1;
    (s.ECGSpeed == 0   ? RadioButton100mm
     : s.ECGSpeed == 1 ? RadioButton50mm
     : s.ECGSpeed == 2 ? RadioButton25mm
                       : RadioButton0mm)
        ->setChecked(true);
    (s.DrawFHRStyle ? RadioButtonPolyline : RadioButtonDiagonal)->setChecked(true);
    (s.DrawCompress ? RadioButtonCompress : RadioButtonNotCompress)->setChecked(true);
    (d.gridStyle == 1 ? RadioButtonTime : d.gridStyle == 2 ? RadioButtonScale : RadioButtonLength)->setChecked(true);
    // The spin box clips to its range, so a stored margin of 5 is shown as 8.
    EditPrintLeftSide->setValue(d.leftMarginMm);
    EditPrintTopSide->setValue(d.topMarginMm);
    EditPenWidth->setValue(s.CurvePenWidth);
    PSOnlyChkBox->setChecked(d.printOnlySelection);
    CheckBoxMPR->setChecked(s.PrintMPR);
    CheckBoxSPO2->setChecked(s.PrintSPO2);
    CheckBoxMHR->setChecked(s.PrintMHR);
    CheckBoxPrnPDF->setChecked(s.PrintType);
    CheckBoxPrnSpace->setChecked(s.PrintSpace);
    CheckBoxPrnHint->setChecked(s.PrintHint);
    CheckBoxSeparateCTG->setChecked(s.SeparateCTG);
    CheckBoxAFM->setChecked(s.PrintAFM);
}

// Uses clicked rather than toggled for the buttons: setChecked does not emit it, and a radio
// button that loses its mark to a neighbour stays silent, so a choice runs one handler once.
void TfrmSelCTG::ConnectHandlers() {
    // The lambdas capture s by reference and keep using it after this method returns. That works
    // because s is itself a reference to the shared settings, not a local copy.
    TPrintSettings& s = PrintSettings();
    // Binds a member function that wants to know its sender; the button and the member pointer are
    // copied into the lambda.
    auto onClick = [this](QAbstractButton* b, auto handler) {
        connect(b, &QAbstractButton::clicked, this, [this, b, handler] { (this->*handler)(b); });
    };
    for (QRadioButton* r : modeRadios) onClick(r, &TfrmSelCTG::RadioButtonModeClick);
    for (QRadioButton* r : speedRadios) onClick(r, &TfrmSelCTG::RadioButtonSpeedClick);
    // Unlike clicked, valueChanged also fires when code sets a value, so these connections must
    // come after the initial values are in place.
    connect(EditPrintLeftSide, &QSpinBox::valueChanged, this, &TfrmSelCTG::EditPrintLeftSideChange);
    connect(EditPrintTopSide, &QSpinBox::valueChanged, this, &TfrmSelCTG::EditPrintTopSideChange);
    connect(EditPenWidth, &QSpinBox::valueChanged, this, [&s](int v) { s.CurvePenWidth = v; });
    for (QCheckBox* c : {CheckBoxMPR, CheckBoxSPO2, CheckBoxMHR}) onClick(c, &TfrmSelCTG::CheckBoxMPRClick);
    for (QRadioButton* r : {RadioButtonPolyline, RadioButtonDiagonal})
        connect(r, &QAbstractButton::clicked, this, [&s, r] { s.DrawFHRStyle = TagOf(r) == 1; });
    for (QRadioButton* r : {RadioButtonCompress, RadioButtonNotCompress})
        connect(r, &QAbstractButton::clicked, this, [&s, r] { s.DrawCompress = TagOf(r) == 1; });
    // Grid, time style and evaluation sheet are only stored; neither the overview nor the print
    // status is refreshed for them.
    for (QRadioButton* r : {RadioButtonLength, RadioButtonTime, RadioButtonScale})
        connect(r, &QAbstractButton::clicked, this, [this, r] { m_Settings.gridStyle = TagOf(r); });
    for (QRadioButton* r : {RadioButton100mm, RadioButton50mm, RadioButton25mm, RadioButton0mm})
        onClick(r, &TfrmSelCTG::RadioButtonECGSpeedClick);
    for (QRadioButton* r : {RadioButtonPlus, RadioButtonComplete, RadioButtonSimpleTime})
        connect(r, &QAbstractButton::clicked, this, [this, r] { m_Settings.timeStyle = TagOf(r); });
    for (QRadioButton* r : {suiRadioButton1, suiRadioButton3, suiRadioButton2})
        connect(r, &QAbstractButton::clicked, this, [this, r] { m_Settings.evalSheet = TagOf(r); });
    for (QRadioButton* r : {RadioButtonView1, RadioButtonView2, RadioButtonView3, RadioButtonView4})
        onClick(r, &TfrmSelCTG::RadioButtonView1Click);
    connect(CheckBoxPrnSpace, &QAbstractButton::clicked, this, [&s](bool on) { s.PrintSpace = on; });
    connect(CheckBoxPrnHint, &QAbstractButton::clicked, this, [&s](bool on) { s.PrintHint = on; });
    connect(CheckBoxAFM, &QAbstractButton::clicked, this, [this, &s](bool on) {
        s.PrintAFM = on;
        DrawOverview();
    });
    connect(CheckBoxSeparateCTG, &QAbstractButton::clicked, this, [this, &s](bool on) {
        s.SeparateCTG = on;
        DrawOverview();
    });
    // Switching between printer and PDF checks the paper again before the status is refreshed, in
    // the same order as the margin handlers.
    connect(CheckBoxPrnPDF, &QAbstractButton::clicked, this, [this, &s](bool on) {
        s.PrintType = on;
        CheckPaperSize(true);
        UpdatePrintStatus();
    });
    // Only refreshes the status; the box is read into m_Settings when the dialog closes.
    connect(PSOnlyChkBox, &QAbstractButton::clicked, this, [this] { UpdatePrintStatus(); });
    // 0 selects everything, 1 moves the start to the left edge and 2 moves the end to the right
    // edge.
    connect(BitBtnSelAll, &QAbstractButton::clicked, this, [this] { SelectionButtonClick(0); });
    connect(BitBtnSelLeft, &QAbstractButton::clicked, this, [this] { SelectionButtonClick(1); });
    connect(BitBtnSelRight, &QAbstractButton::clicked, this, [this] { SelectionButtonClick(2); });
    connect(BitBtnSelCancel, &QAbstractButton::clicked, this, &TfrmSelCTG::BitBtnSelCancelClick);
    connect(BitBtnExit, &QAbstractButton::clicked, this, &TfrmSelCTG::BitBtnExitClick);
    connect(BitBtnPrint, &QAbstractButton::clicked, this, [this] { BitBtnPrintClick(BitBtnPrint); });
    connect(BitBtnPreview, &QAbstractButton::clicked, this, [this] { BitBtnPrintClick(BitBtnPreview); });
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TfrmSelCTG::ScrollBar1Change);
    connect(ImageSelCTG, &TImageView::MouseUp, this,
            [this](Qt::MouseButton button, int x, int) { ImageSelCTGMouseUp(button, x); });
    connect(ImageSelCTG, &TImageView::MouseMove, this, [this](int x, int) { ImageSelCTGMouseMove(x); });
}

// Copies the host's arrays into the shared buffers, so the host may release them afterwards. Each
// per-sample array given must hold at least m_SampleCount entries. A missing optional array is
// replaced by zeros, so nothing of an earlier recording is left in its place.
void TfrmSelCTG::LoadRecording(const TPrintSample* samples, const uint8_t* fhr2, const uint8_t* fhr3,
                               const TPrintEvent* events, const TPrintMaternal* maternal) {
    TPrintBuffers& b = PrintBuffers();
    TPrintSettings& s = PrintSettings();
    const std::size_t n = static_cast<std::size_t>(m_SampleCount);
    if (samples) std::memcpy(b.samples, samples, n * sizeof(TPrintSample));
    // Mode 0 takes neither extra channel, any other value takes fhr2, and only mode 2 takes fhr3
    // as well. With mode 1 and both arrays given, fhr3 is therefore zeroed.
    if (m_FetusMode != 0 && fhr2)
        std::memcpy(b.fhr2, fhr2, n);
    else
        std::memset(b.fhr2, 0, n);
    if (m_FetusMode == 2 && fhr3)
        std::memcpy(b.fhr3, fhr3, n);
    else
        std::memset(b.fhr3, 0, n);
    // Remembers whether data came at all, since a zeroed maternal buffer alone could not tell that
    // apart from zero readings.
    s.maternalGiven = maternal != nullptr;
    if (maternal)
        std::memcpy(b.maternal, maternal, n * sizeof(TPrintMaternal));
    else
        std::memset(b.maternal, 0, sizeof b.maternal);
    // The count comes from the job records taken in the constructor, not from a parameter, so
    // events must hold that many entries.
    const int eventCount = PrintJob().eventCount;
    if (events && eventCount > 0)
        std::memcpy(b.events, events, static_cast<std::size_t>(eventCount) * sizeof(TPrintEvent));
    else
        std::memset(b.events, 0, sizeof b.events);
    m_EventTexts.clear();
    // Entry i belongs to b.events[i]. The list gets eventCount entries even when events is null;
    // they are then read from the zeroed buffer.
    for (int i = 0; i < eventCount; ++i) m_EventTexts.push_back(KV_FIELD_TEXT(b.events[i], text));
    // Must run after the samples are copied, as it works on the buffer. It returns false for fewer
    // than 100 samples, which greys out the box; without AllowAFM nothing is computed and FormShow
    // hides the box.
    if (s.AllowAFM)
        CheckBoxAFM->setEnabled(ComputeAFM(b.afmCurve, &b.afmSummary, b.afmTable, b.samples, m_SampleCount, 1));
    DrawOverview();
    UpdatePrintStatus();
}

// A spontaneous event comes from the window system, for instance when a minimised window is
// restored. Skipping it keeps the ECG strip from being opened again.
void TfrmSelCTG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

// Scaling has to come before the layout, because FormResize reads the sizes of PanelSelCTG and
// PanelSamples that ScaleControls sets.
void TfrmSelCTG::FormShow() {
    const TPrintSettings& s = PrintSettings();
    CheckBoxAFM->setVisible(s.AllowAFM);
    QPalette pal = PanelSelCTG->palette();
    pal.setColor(QPalette::Window, Qt::black);
    PanelSelCTG->setPalette(pal);
    if (s.ecgStripShown) {
        // Opening the strip does not depend on this flag, since a later click on another speed can
        // make it visible.
        const bool on = !RadioButton0mm->isChecked();
        Img_ECG->setVisible(on);
        Label1->setVisible(on);
        OpenECGStrip();
    } else {
        Img_ECG->setVisible(false);
        Label1->setVisible(false);
    }
    ScaleControls();
    FormResize();
}

void TfrmSelCTG::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

// Shares out PanelSelCTG between overview, ECG strip and scroll bar. With a panel of 1190 x 350
// and the strip on, the scroll bar starts at 334, the overview is 334 - 120 = 214 high, the strip
// covers 214 to 293 and the label sits at 264. Without the strip the overview gets all 334.
void TfrmSelCTG::FormResize() {
    for (QWidget* sample : PanelSamples->findChildren<TKVImagePanel*>(Qt::FindDirectChildrenOnly))
        sample->setGeometry(PanelSamples->rect());
    const int w = PanelSelCTG->width();
    // Never negative, even when the panel is lower than the scroll bar.
    const int h = std::max(0, PanelSelCTG->height() - kScrollBarHeight);
    ScrollBar1->setGeometry(0, h, w, kScrollBarHeight);
    if (PrintSettings().ecgStripShown) {
        ImageSelCTG->setGeometry(0, 0, w, std::max(0, h - 120));
        // bottom() is the last row inside the overview, so + 1 gives the first free row.
        Img_ECG->setGeometry(0, ImageSelCTG->geometry().bottom() + 1, w, 80);
        Label1->move(4, ImageSelCTG->geometry().bottom() + 1 + 50);
        // Needs the new geometry, and the strip is drawn only after it, so these three steps keep
        // their order.
        Img_ECG->MatchPictureToControl();
        DrawECGStrip(Img_ECG, 0, m_EcgFile);
    } else {
        ImageSelCTG->setGeometry(0, 0, w, h);
    }
    // The visible width may have changed, so the range is renewed before the overview is drawn.
    UpdateScrollRange();
    DrawOverview();
}

// Starts from the stored design rectangle each time, so repeated calls do not add up rounding
// losses. On a 1920 x 1080 screen x = 860 becomes 1376 and y = 445 becomes 640; a 12-pixel font
// becomes 17, or 19 in a spin box.
void TfrmSelCTG::ScaleControls() {
    // Without any screen the design size is used, which means a scale of one.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize sz = screen ? screen->geometry().size() : QSize(kDesignWidth, kDesignHeight);
    const int sw = sz.width(), sh = sz.height();
    for (const TPlaced& p : m_Placed) {
        const QRect& r = p.design;
        p.control->setGeometry(r.left() * sw / kDesignWidth, r.top() * sh / kDesignHeight,
                               r.width() * sw / kDesignWidth, r.height() * sh / kDesignHeight);
        if (p.kind == kScaleOnly) continue;
        // The font size is kept at 1 or more, because Qt rejects a pixel size of 0 and the integer
        // division could give one on a tiny screen.
        QFont f = p.control->font();
        // Labels, radios, boxes and buttons follow the height; spinners the width.
        f.setPixelSize(std::max(1, p.kind == kScaleSpinner ? p.fontPx * sw / kDesignWidth
                                                           : p.fontPx * sh / kDesignHeight));
        p.control->setFont(f);
    }
}

// QDialog sends accept, reject and closing the window through done, so the cleanup and the saving
// in FormClose need no other call.
void TfrmSelCTG::done(int result) {
    FormClose();
    QDialog::done(result);
}

// The shared pointer is cleared before the document is destroyed, so it never points at a deleted
// object. A failed save only shows a warning; the dialog closes all the same.
void TfrmSelCTG::FormClose() {
    if (m_OwnPdf && pdfDocument() == m_OwnPdf.get()) pdfDocument() = nullptr;
    m_OwnPdf.reset();
    m_Settings.printOnlySelection = PSOnlyChkBox->isChecked();
    if (!WriteCtgPrintSettings(CtgConfigPath(), m_Settings))
        ShowMessageBox(this, windowTitle(), QStringLiteral("无法保存打印设置: ") + QString::fromStdString(CtgConfigPath()),
                       QMessageBox::Warning);
}

void TfrmSelCTG::BitBtnExitClick() {
    if (m_EcgFile) {
        const int rc = std::fclose(m_EcgFile);
        // Cleared whatever fclose returned, because the stream may not be used again even after a
        // failure. It also keeps the destructor from closing it a second time.
        m_EcgFile = nullptr;
        if (rc != 0) ShowMessageBox(this, windowTitle(), QStringLiteral("文件关闭失败!"), QMessageBox::Warning);
    }
    // Ends in done(), which saves the settings.
    reject();
}

void TfrmSelCTG::RadioButtonModeClick(QAbstractButton* sender) {
    m_Settings.printMode = TagOf(sender);
    UpdatePrintStatus();
    DrawOverview();
}

// No overview redraw here, unlike a change of mode: the paper speed affects only the print status.
void TfrmSelCTG::RadioButtonSpeedClick(QAbstractButton* sender) {
    m_Settings.paperSpeed = TagOf(sender);
    UpdatePrintStatus();
}

// The paper check and the status use the stored margin, so it is updated first. The top margin
// follows the same path.
void TfrmSelCTG::EditPrintLeftSideChange() {
    m_Settings.leftMarginMm = EditPrintLeftSide->value();
    CheckPaperSize(true);
    UpdatePrintStatus();
}

void TfrmSelCTG::EditPrintTopSideChange() {
    m_Settings.topMarginMm = EditPrintTopSide->value();
    CheckPaperSize(true);
    UpdatePrintStatus();
}

void TfrmSelCTG::CheckBoxMPRClick(QAbstractButton* sender) {
    TPrintSettings& s = PrintSettings();
    const bool on = sender->isChecked();
    // The tags given in BuildControls decide: 0 is MPR, 1 is SPO2 and the remaining box, 2, is
    // MHR.
    switch (TagOf(sender)) {
        case 0: s.PrintMPR = on; break;
        case 1: s.PrintSPO2 = on; break;
        default: s.PrintMHR = on; break;
    }
    DrawOverview();
}

void TfrmSelCTG::RadioButtonECGSpeedClick(QAbstractButton* sender) {
    TPrintSettings& s = PrintSettings();
    s.ECGSpeed = TagOf(sender);
    DrawECGStrip(Img_ECG, 0, m_EcgFile);
    // Both conditions count: a speed of -1 hides the strip, and without a strip in the job no
    // speed can show it.
    const bool on = s.ECGSpeed >= 0 && s.ecgStripShown;
    Img_ECG->setVisible(on);
    Label1->setVisible(on);
    DrawOverview();
}

// With 3000 samples, 0 sets the range to 0..3000, 1 sets only the start to 0 and 2 sets only the
// end to 3000. Left followed by right therefore equals all. The end is one past the last sample
// index.
void TfrmSelCTG::SelectionButtonClick(int which) {
    if (which != 2) m_SelStart = 0;
    if (which != 1) m_SelEnd = m_SampleCount;
    DrawOverview();
    // Goes straight to state 2 and drops any drag direction, so a selection begun with the mouse
    // is not continued.
    m_SelectState = 2;
    m_DragDirection = 0;
    SetOverviewCursor(Qt::ArrowCursor);
    UpdatePrintStatus();
}

// Takes the selection back to state 0, the one the constructor starts with, and forgets the drag
// mark along with the direction.
void TfrmSelCTG::BitBtnSelCancelClick() {
    EraseSelection();
    m_DragMark = -1;
    m_SelectState = 0;
    m_DragDirection = 0;
    SetOverviewCursor(Qt::ArrowCursor);
    UpdatePrintStatus();
}

// Sets the cursor on the overview picture alone; the rest of the dialog keeps its own.
void TfrmSelCTG::SetOverviewCursor(Qt::CursorShape shape) { ImageSelCTG->setCursor(shape); }
