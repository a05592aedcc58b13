/*
 * Lets the user scroll through a recorded wave file, pick a start and stop sample, and print or
 * preview that range through a page form made by the row. BuildControls creates and wires the
 * widgets, then Init measures the paper, loads the ini settings, opens the file and draws the
 * first preview, in that order. After that the range, gain, speed and scroll handlers store their
 * value and call RefreshSelection, which redraws the trace and recomputes seconds, page count and
 * button states. BitBtnPrintClick packs this state into TVitalPageArgs. PrintSettings() and
 * PrintJob() are shared with code outside the dialog, so changes there take effect before the ini
 * is written at closing.
 */
#include "uVitalSelect.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "uImageView.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uPageForm.h"
#include "uPdfDocument.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

// Limits in mm for both margins. The spin boxes take them as their range, and FormCreate clamps
// stored values to them.
constexpr int kMarginLow = 8, kMarginHigh = 50;
// Pixels kept above the preview panel for the controls. The lowest row of buttons ends at 158 + 28
// = 186, so a new row of controls needs a larger value. BuildControls and resizeEvent both lay out
// from it.
constexpr int kTopAreaHeight = 200;

// Hands the control back as its own type, so creation, naming and placing fit in one expression.
// Ownership stays with the Qt parent given to the control's constructor.
template <class T>
T* Placed(T* control, const char* name, int x, int y, int w, int h) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, w, h);
    return control;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name, int x, int y, int w) {
    auto* edit = Placed(new QLineEdit(parent), name, x, y, w, 24);
    edit->setReadOnly(true);
    return edit;
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
    return Placed(new QLabel(text, parent), name, x, y, w, 24);
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
    return Placed(new QPushButton(text, parent), name, x, y, w, 28);
}

// Shows the message and returns; stopping the print request is left to the caller.
void Refuse(QWidget* owner, const QString& text) {
    ShowMessageBox(owner, QStringLiteral("提示"), text, QMessageBox::Information);
}

}  // namespace

void RefuseNoPrinter(QWidget* owner) {
    Refuse(owner, QStringLiteral("没有发现任何打印机，请检查是否安装打印机!"));
}

void RefusePaper(QWidget* owner) {
    Refuse(owner, QStringLiteral("打印纸设置错误，请设置为 257mm X 182mm(B5纸) 纸或者 297mm X 210mm(A4) "
                                 "纸。然后重启计算机！"));
}

// The read-only edit shows the margin and the narrow spin box beside it changes it. A new value
// travels from the spin box to the edit's text, and the dialog listens to that text, so the edit
// is the link between the two.
TMarginControls BuildMarginControls(QGroupBox* box) {
    TMarginControls m{};
    m.Label38 = Caption(box, "Label38", QStringLiteral("左边距"), 10, 25, 50);
    m.EditPrintLeftSide = ReadOnlyEdit(box, "EditPrintLeftSide", 60, 25, 45);
    m.UpDownLeft = Placed(new QSpinBox(box), "UpDownLeft", 105, 25, 20, 24);
    m.Label42 = Caption(box, "Label42", QStringLiteral("mm"), 130, 25, 30);
    m.Label42->setToolTip(QStringLiteral("一般 A4 纸比 B5 纸右移 14mm"));
    m.Label39 = Caption(box, "Label39", QStringLiteral("上边距"), 190, 25, 50);
    m.EditPrintTopSide = ReadOnlyEdit(box, "EditPrintTopSide", 240, 25, 45);
    m.UpDownTop = Placed(new QSpinBox(box), "UpDownTop", 285, 25, 20, 24);
    m.Label43 = Caption(box, "Label43", QStringLiteral("mm"), 310, 25, 30);
    m.Label43->setToolTip(QStringLiteral("一般 A4 纸比 B5 纸下移 19mm"));
    for (QSpinBox* upDown : {m.UpDownLeft, m.UpDownTop}) {
        upDown->setRange(kMarginLow, kMarginHigh);
        upDown->setValue(kMarginLow);
    }
    // The start texts are set by hand because the connections below are made after setValue and so
    // miss its signal.
    m.EditPrintLeftSide->setText(QString::number(m.UpDownLeft->value()));
    m.EditPrintTopSide->setText(QString::number(m.UpDownTop->value()));
    for (auto [upDown, edit] : {std::pair{m.UpDownLeft, m.EditPrintLeftSide}, std::pair{m.UpDownTop, m.EditPrintTopSide}})
        QObject::connect(upDown, &QSpinBox::valueChanged, edit, [edit](int v) { edit->setText(QString::number(v)); });
    return m;
}

// Fills the shared print settings from the ini. The default hint text steps in when hints are on
// and no text is stored; with hints off an empty text stays empty.
void ReadVitalOutputOptions(TIniFile& ini) {
    TPrintSettings& s = PrintSettings();
    s.PrintSpace = ini.ReadBool("PrintPage", "PrintSpace", false);
    s.PrintHint = ini.ReadBool("PrintPage", "PrintHint", false);
    s.PrintType = ini.ReadBool("PrintPage", "PrintType", false);
    s.PrintHintText = ini.ReadString("PrintPage", "PrintHintText", "");
    if (s.PrintHint && s.PrintHintText.empty()) {
        s.PrintHintText = kDefaultPrintHintText;
        // A failed write back is logged and dropped: the default is already in the shared
        // settings, so this session still prints it.
        try {
            ini.WriteString("PrintPage", "PrintHintText", s.PrintHintText);
        } catch (const EIniFileException& e) {
            KV_LOG_WARN("print", "the default hint text was not written back: %s", e.what());
        }
    }
}

// Saves the three switches. The hint text is left out, since the dialog has no control that
// changes it.
void WriteVitalOutputOptions(TIniFile& ini) {
    const TPrintSettings& s = PrintSettings();
    ini.WriteBool("PrintPage", "PrintSpace", s.PrintSpace);
    ini.WriteBool("PrintPage", "PrintType", s.PrintType);
    ini.WriteBool("PrintPage", "PrintHint", s.PrintHint);
}

// Virtual calls made while a base constructor runs stop at the base. This constructor therefore
// suits a pair that overrides nothing; one with its own OpenWaveFile, ReadSpeed or DrawPreview
// takes the deferred constructor and calls Init from its own body.
TVitalSelectDialog::TVitalSelectDialog(const TVitalSelectRow& row, bool fixedFile)
    : TVitalSelectDialog(row, kDeferred) {
    Init(fixedFile);
}

TVitalSelectDialog::TVitalSelectDialog(const TVitalSelectRow& row, TDeferred) : m_Row(row) {
    setWindowTitle(row.caption);
    // The size must be set before BuildControls, which lays out the preview from width() and
    // height(). Qt holds back a hidden widget's resize event until it is shown, so resizeEvent
    // finds PanelBottom already built.
    resize(1000, 600);
    BuildControls();
}

void TVitalSelectDialog::Init(bool fixedFile) {
    // The buffer comes first because FormCreate already triggers a redraw through GainClick. It
    // holds one picture width of samples plus 20 spare bytes: 1000 pixels at 1 byte a pixel give
    // 1020.
    m_PreviewBuffer.assign(static_cast<std::size_t>(width() * m_Row.previewBytesPerPixel + 20), 0);
    MeasurePaper();
    FormCreate();
    OpenWaveFile(fixedFile);
    CentreOnScreen();
    m_LastPosition = 0;
    // Drawn explicitly, because RefreshSelection may see no change here: position, gain and speed
    // can all equal their last values by now. The redraw started in FormCreate ran before the file
    // path was known and left the picture black.
    DrawPreview();
    RefreshSelection();
    CentreOnScreen();
}

// Covers a dialog destroyed without having been closed. The derived part is gone at this point, so
// virtual calls made from here end at this class's versions, WriteSpeed included.
TVitalSelectDialog::~TVitalSelectDialog() {
    if (!m_Closed) FormClose();
}

void TVitalSelectDialog::BuildControls() {
    Label1 = Caption(this, "Label1", QStringLiteral("开始点"), 10, 10, 50);
    EditStart = ReadOnlyEdit(this, "EditStart", 60, 10, 90);
    Label2 = Caption(this, "Label2", QStringLiteral("结束点"), 160, 10, 50);
    EditStop = ReadOnlyEdit(this, "EditStop", 210, 10, 90);
    Label3 = Caption(this, "Label3", QStringLiteral("当前点"), 310, 10, 50);
    EditCurr = ReadOnlyEdit(this, "EditCurr", 360, 10, 90);
    Label4 = Caption(this, "Label4", QStringLiteral("打印页数"), 470, 10, 60);
    EditPrnPage = ReadOnlyEdit(this, "EditPrnPage", 530, 10, 60);
    Label7 = Caption(this, "Label7", QStringLiteral("页"), 595, 10, 20);
    Label5 = Caption(this, "Label5", QStringLiteral("打印长度"), 630, 10, 60);
    EditPrnTime = ReadOnlyEdit(this, "EditPrnTime", 690, 10, 70);
    Label6 = Caption(this, "Label6", QStringLiteral("秒"), 765, 10, 20);

    ButtonStart = Button(this, "ButtonStart", QStringLiteral("选择开始"), 10, 45, 90);
    ButtonStop = Button(this, "ButtonStop", QStringLiteral("选择结束"), 110, 45, 90);
    ButtonReSel = Button(this, "ButtonReSel", QStringLiteral("重新选择"), 210, 45, 90);
    BitBtnSelLeft = Button(this, "BitBtnSelLeft", QStringLiteral("选择左边"), 330, 45, 90);
    BitBtnSelRight = Button(this, "BitBtnSelRight", QStringLiteral("选择右边"), 430, 45, 90);
    BitBtnSelAll = Button(this, "BitBtnSelAll", QStringLiteral("选择全部"), 530, 45, 90);
    PSOnlyChkBox =
        Placed(new QCheckBox(QStringLiteral("只打印所选波形"), this), "PSOnlyChkBox", 640, 47, 150, 24);

    // Radio buttons exclude each other within one parent, so the group box as parent keeps the
    // gain choice independent of the speed choice.
    GroupBox1 = Placed(new QGroupBox(m_Row.gainCaption, this), "GroupBox1", 10, 85, 290, 60);
    RadioButtonGain5 =
        Placed(new QRadioButton(QStringLiteral("x0.5"), GroupBox1), "RadioButtonGain5", 10, 25, 65, 24);
    RadioButtonGain1 =
        Placed(new QRadioButton(QStringLiteral("x 1"), GroupBox1), "RadioButtonGain1", 80, 25, 65, 24);
    RadioButtonGain2 =
        Placed(new QRadioButton(QStringLiteral("x 2"), GroupBox1), "RadioButtonGain2", 150, 25, 65, 24);
    RadioButtonGain4 =
        Placed(new QRadioButton(QStringLiteral("x 4"), GroupBox1), "RadioButtonGain4", 220, 25, 65, 24);
    // Without a group caption the three speedRadios stay null. SpeedClick allows for that, but
    // OpenWaveFile uses the radios unchecked when speedRead is set, so a row with speedRead needs
    // a caption too.
    if (!m_Row.speedGroupCaption.isEmpty()) {
        GroupBoxSpeed =
            Placed(new QGroupBox(m_Row.speedGroupCaption, this), m_Row.speedGroupName, 310, 85, 300, 60);
        for (int i = 0; i < 3; ++i) {
            speedRadios[i] = Placed(new QRadioButton(m_Row.speedRadioCaption[i], GroupBoxSpeed),
                                    m_Row.speedRadioName[i], 10 + 95 * i, 25, 90, 24);
            connect(speedRadios[i], &QRadioButton::clicked, this, [this, i] { SpeedClick(i); });
        }
    }
    GroupBoxSet = Placed(new QGroupBox(QStringLiteral("打印设置"), this), "GroupBoxSet", 620, 85, 370, 60);
    const TMarginControls m = BuildMarginControls(GroupBoxSet);
    Label38 = m.Label38, Label39 = m.Label39, Label42 = m.Label42, Label43 = m.Label43;
    EditPrintLeftSide = m.EditPrintLeftSide, EditPrintTopSide = m.EditPrintTopSide;
    UpDownLeft = m.UpDownLeft, UpDownTop = m.UpDownTop;

    CheckBoxPrnSpace =
        Placed(new QCheckBox(QStringLiteral("打印空白字段"), this), "CheckBoxPrnSpace", 10, 160, 120, 24);
    CheckBoxPrnHint =
        Placed(new QCheckBox(QStringLiteral("打印提示文字"), this), "CheckBoxPrnHint", 140, 160, 120, 24);
    CheckBoxPrnPDF =
        Placed(new QCheckBox(QStringLiteral("输出PDF文件"), this), "CheckBoxPrnPDF", 270, 160, 120, 24);
    BitBtnPrint = Button(this, "BitBtnPrint", QStringLiteral("打印"), 670, 158, 100);
    // Tag 0 marks Print and 1 marks Preview on the button that is passed along as the sender of
    // the request.
    BitBtnPrint->setProperty("Tag", 0);
    BitBtnPreview = Button(this, "BitBtnPreview", QStringLiteral("预览"), 780, 158, 100);
    BitBtnPreview->setProperty("Tag", 1);
    BitBtnExit = Button(this, "BitBtnExit", QStringLiteral("退出"), 890, 158, 100);

    PanelBottom =
        Placed(new QWidget(this), "PanelBottom", 0, kTopAreaHeight, width(), height() - kTopAreaHeight);
    ScrollBarECG = Placed(new QScrollBar(Qt::Horizontal, PanelBottom), "ScrollBarECG", 0, 0, width(), 18);
    Img_ECG = Placed(new TImageView(PanelBottom), "Img_ECG", 0, 18, width(), height() - kTopAreaHeight - 18);

    connect(ScrollBarECG, &QScrollBar::valueChanged, this, &TVitalSelectDialog::ScrollBarECGChange);
    connect(ButtonStart, &QPushButton::clicked, this, &TVitalSelectDialog::ButtonStartClick);
    connect(ButtonStop, &QPushButton::clicked, this, &TVitalSelectDialog::ButtonStopClick);
    connect(ButtonReSel, &QPushButton::clicked, this, &TVitalSelectDialog::ButtonReSelClick);
    connect(BitBtnSelLeft, &QPushButton::clicked, this, &TVitalSelectDialog::BitBtnSelLeftClick);
    connect(BitBtnSelRight, &QPushButton::clicked, this, &TVitalSelectDialog::BitBtnSelRightClick);
    connect(BitBtnSelAll, &QPushButton::clicked, this, &TVitalSelectDialog::BitBtnSelAllClick);
    connect(PSOnlyChkBox, &QCheckBox::toggled, this, &TVitalSelectDialog::PSOnlyChkBoxClick);
    // The gain travels as ten times the factor on the radio: x0.5 is 5 and x 4 is 40. The clicked
    // signal comes from the user and not from setChecked, so GainClick can check its radio without
    // calling itself again.
    connect(RadioButtonGain5, &QRadioButton::clicked, this, [this] { GainClick(5); });
    connect(RadioButtonGain1, &QRadioButton::clicked, this, [this] { GainClick(10); });
    connect(RadioButtonGain2, &QRadioButton::clicked, this, [this] { GainClick(20); });
    connect(RadioButtonGain4, &QRadioButton::clicked, this, [this] { GainClick(40); });
    // The three output options go straight into the shared settings. They use toggled, which
    // setChecked also emits, so FormCreate runs these handlers too, with the values it has just
    // read.
    connect(CheckBoxPrnSpace, &QCheckBox::toggled, this, [](bool on) { PrintSettings().PrintSpace = on; });
    connect(CheckBoxPrnHint, &QCheckBox::toggled, this, [](bool on) { PrintSettings().PrintHint = on; });
    connect(CheckBoxPrnPDF, &QCheckBox::toggled, this, [](bool on) { PrintSettings().PrintType = on; });
    connect(EditPrintLeftSide, &QLineEdit::textChanged, this, &TVitalSelectDialog::EditPrintLeftSideChange);
    connect(EditPrintTopSide, &QLineEdit::textChanged, this, &TVitalSelectDialog::EditPrintTopSideChange);
    connect(BitBtnPrint, &QPushButton::clicked, this, [this] { BitBtnPrintClick(BitBtnPrint); });
    connect(BitBtnPreview, &QPushButton::clicked, this, [this] { BitBtnPrintClick(BitBtnPreview); });
    connect(BitBtnExit, &QPushButton::clicked, this, &TVitalSelectDialog::BitBtnExitClick);
}

// Finds the paper size in cm and decides between the A4 and B5 samples per page. PDF output counts
// as A4 and asks no printer.
void TVitalSelectDialog::MeasurePaper() {
    TPrintSettings& s = PrintSettings();
    if (s.PrintType) {
        s.paperIsA4 = true;
        m_PaperWidthCm = 21.0;
        m_PaperHeightCm = 29.7;
        return;
    }
    // The size stays 0 here; A4 is assumed so that page counts can still be shown.
    if (!m_Printer.HasPrinter()) {
        s.paperIsA4 = true;
        return;
    }
    if (const auto f = m_Printer.PortraitFigures(true)) {
        // Dots per cm are cut to whole numbers before dividing. At 300 dpi, 118.11 becomes 118,
        // and a page of 2480 by 3508 dots measures about 21.02 by 29.73 cm. A resolution below 1
        // dot a cm would divide by zero, so the size is then left as it was.
        const int unitsX = Trunc(f->dotsPerCmX), unitsY = Trunc(f->dotsPerCmY);
        if (unitsX > 0 && unitsY > 0) {
            m_PaperWidthCm = static_cast<double>(f->pageWidthDots) / unitsX;
            m_PaperHeightCm = static_cast<double>(f->pageHeightDots) / unitsY;
        }
    }
    // The limits lie between B5 (18.2 by 25.7 cm) and A4 (21 by 29.7 cm). A size left at 0 counts
    // as not A4, and BitBtnPrintClick refuses it when printing to paper.
    s.paperIsA4 = m_PaperWidthCm > 19.5 && m_PaperHeightCm > 28.5;
}

void TVitalSelectDialog::FormCreate() {
    PreparePDFFolder();
    EnsurePdfDocument();
    ReadSettings();
    UpDownLeft->setValue(std::clamp(m_LeftMarginMm, kMarginLow, kMarginHigh));
    UpDownTop->setValue(std::clamp(m_TopMarginMm, kMarginLow, kMarginHigh));
    // Called by hand because a spin box that already holds the value sends no signal. A stored
    // margin of 3 is clamped to 8, the box is at 8 already, and without this call m_LeftMarginMm
    // would stay 3.
    EditPrintLeftSideChange();
    EditPrintTopSideChange();
    const TPrintSettings& s = PrintSettings();
    PSOnlyChkBox->setChecked(m_OnlySelected);
    CheckBoxPrnSpace->setChecked(s.PrintSpace);
    CheckBoxPrnHint->setChecked(s.PrintHint);
    CheckBoxPrnPDF->setChecked(s.PrintType);
    // Checking a radio runs its handler: a stored gain of another value becomes 5.
    QRadioButton* gainRadio = m_Gain == 10   ? RadioButtonGain1
                              : m_Gain == 20 ? RadioButtonGain2
                              : m_Gain == 40 ? RadioButtonGain4
                                             : RadioButtonGain5;
    // GainClick stores the number it gets, so an unlisted gain is mapped first: a stored 7 becomes
    // 5, matching the x0.5 radio.
    const int gain = m_Gain == 10 || m_Gain == 20 || m_Gain == 40 ? m_Gain : 5;
    if (!gainRadio->isChecked()) {
        gainRadio->setChecked(true);
        // setChecked emits no clicked signal, so the handler has to be called here to store the
        // gain.
        GainClick(gain);
    }
}

void TVitalSelectDialog::ReadSettings() {
    TIniFile ini(CtgConfigPath());
    m_LeftMarginMm = ini.ReadInteger("PrintPage", "CTGLeftSize", 13);
    m_TopMarginMm = ini.ReadInteger("PrintPage", "CTGTopSize", 9);
    m_Gain = ini.ReadInteger(m_Row.section, m_Row.gainKey, 5);
    ReadSpeed(ini);
    m_OnlySelected = ini.ReadBool(m_Row.section, "PrnOnlySel", false);
    ReadVitalOutputOptions(ini);
}

// A missing speed, or one outside 0 to 2, becomes 2, which keeps the index valid for the
// three-entry tables and the radios. A row without speedRead leaves m_SpeedIndex alone.
void TVitalSelectDialog::ReadSpeed(TIniFile& ini) {
    if (!m_Row.speedRead) return;
    const int speed = ini.ReadInteger(m_Row.section, m_Row.speedKey, 2);
    m_SpeedIndex = speed >= 0 && speed <= 2 ? speed : 2;
}

void TVitalSelectDialog::WriteSpeed(TIniFile& ini) {
    if (!m_Row.speedKey.empty())
        ini.WriteInteger(m_Row.section, m_Row.speedKey, m_Row.speedRead ? m_SpeedIndex : 0);
}

// Sets the path, the sample count and the scroll range, and settles the speed index. An override
// must also set the scroll bar's maximum, because BitBtnPrintClick takes the sample count from
// there.
void TVitalSelectDialog::OpenWaveFile(bool fixedFile) {
    const std::string name =
        fixedFile ? std::string("00000000") : RecordingFileStem(PrintJob().Header(), true);
    m_FilePath = DataFilePath(name + m_Row.extension);
    m_SampleCount = 0;
    if (std::FILE* f = std::fopen(m_FilePath.c_str(), "rb")) {
        // One byte is one sample, so the count is the file size less the head: 9016 bytes with a
        // head of 16 give 9000. A file shorter than its head, a failed ftell or a missing file
        // gives 0.
        if (std::fseek(f, 0, SEEK_END) == 0) m_SampleCount = std::max(0L, std::ftell(f) - m_Row.headBytes);
        std::fclose(f);
    }
    // The scroll position is a sample index. The maximum is the count itself, so a range may stop
    // just behind the last sample.
    ScrollBarECG->setMaximum(m_SampleCount);
    ScrollBarECG->setPageStep(m_Row.largeChange);
    if (m_Row.speedRead) {
        // Published even when the radio is already checked, since SpeedClick, which also publishes
        // it, is then skipped.
        PrintJob().respSpeedIndex = m_SpeedIndex;
        if (!speedRadios[m_SpeedIndex]->isChecked()) {
            speedRadios[m_SpeedIndex]->setChecked(true);
            SpeedClick(m_SpeedIndex);
        }
    } else {
        // A pair with no stored speed works with entry 0 of the speed tables.
        m_SpeedIndex = 0;
    }
    m_LastSpeedIndex = m_SpeedIndex;
}

void TVitalSelectDialog::CentreOnScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move((r.width() - width()) / 2, (r.height() - height()) / 2);
    }
}

void TVitalSelectDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The minimum of 40 leaves the image at least 22 pixels under the 18 pixel scroll bar, however
    // low the window gets.
    PanelBottom->setGeometry(0, kTopAreaHeight, width(), std::max(40, height() - kTopAreaHeight));
    ScrollBarECG->setGeometry(0, 0, width(), 18);
    Img_ECG->setGeometry(0, 18, width(), PanelBottom->height() - 18);
    // The buffer follows the width, since DrawPreview reads as many bytes as it holds. Widening to
    // 1200 pixels at 1 byte a pixel makes it 1220.
    m_PreviewBuffer.assign(static_cast<std::size_t>(width() * m_Row.previewBytesPerPixel + 20), 0);
    if (!m_FilePath.empty()) DrawPreview();
}

// Turns a signed sample into a picture row. The two middle rules draw positive samples downwards
// from half height, the bottom rule draws them upwards from 10 pixels above the edge. With h 382
// and gain 10, a sample of 30 lands on 191 + 20 = 211 by the first rule, 191 + 30 = 221 by the
// second and 372 - 30 = 342 by the last.
int TVitalSelectDialog::PreviewY(int sample, int h) const {
    switch (m_Row.previewRule) {
        case TVitalSelectRow::kAboutMiddleBy15:
            return Trunc(h / 2 + sample * m_Gain / 15.0);
        case TVitalSelectRow::kAboutMiddleBy10:
            return sample * m_Gain / 10 + h / 2;
        case TVitalSelectRow::kAboveBottom:
            break;
    }
    return h - 10 - sample * m_Gain / 10;
}

// The picture is matched to the control before it is filled, so the black covers the current size.
// update() merely schedules the repaint, so what the caller draws into the returned picture
// afterwards still appears. The picture belongs to Img_ECG.
QImage& TVitalSelectDialog::BeginPreview(int position) {
    ++m_PreviewCount;
    EditCurr->setText(QString::number(position));
    Img_ECG->MatchPictureToControl();
    QImage& picture = Img_ECG->Picture();
    picture.fill(Qt::black);
    Img_ECG->update();
    return picture;
}

// Reads the visible stretch from disk on every call, so no more than one buffer of samples is held
// in memory. A file that can't be opened leaves the picture black.
void TVitalSelectDialog::DrawPreview() {
    const int position = ScrollBarECG->value();
    QImage& picture = BeginPreview(position);
    std::FILE* f = std::fopen(m_FilePath.c_str(), "rb");
    if (!f) return;
    std::fill(m_PreviewBuffer.begin(), m_PreviewBuffer.end(), 0);
    std::size_t n = 0;
    if (std::fseek(f, static_cast<long>(position) + m_Row.headBytes, SEEK_SET) == 0)
        n = std::fread(m_PreviewBuffer.data(), 1, m_PreviewBuffer.size(), f);
    std::fclose(f);
    const int step = m_Row.previewStep[std::clamp(m_SpeedIndex, 0, 2)];
    const int w = picture.width(), h = picture.height();
    QPainter p(&picture);
    p.setPen(m_Row.previewColour);
    const signed char* s = m_PreviewBuffer.data();
    // Each line needs both its samples among the bytes read, so the trace ends early near the end
    // of the file. The buffer limits it too: with 1020 bytes and a step of 4 the last line ends at
    // pixel 254, so previewBytesPerPixel should be no less than the largest step.
    for (int x = 0; x < w && static_cast<std::size_t>((x + 1) * step) < n; ++x) {
        p.drawLine(x, PreviewY(s[x * step], h), x + 1, PreviewY(s[(x + 1) * step], h));
    }
}

// Depends on paperIsA4 as MeasurePaper left it. With the row's defaults, 9000 samples at 125 a
// second make 72 seconds on an A4 page and 6000 make 48 on B5. An override must not return 0, as
// RefreshSelection divides by it.
int TVitalSelectDialog::SamplesPerPage() const {
    const int i = std::clamp(m_SpeedIndex, 0, 2);
    return PrintSettings().paperIsA4 ? m_Row.samplesPerPageA4[i] : m_Row.samplesPerPageB5[i];
}

void TVitalSelectDialog::RefreshSelection() {
    if (m_SpeedIndex != m_LastSpeedIndex || ScrollBarECG->value() != m_LastPosition || m_Gain != m_LastGain)
        DrawPreview();
    m_LastSpeedIndex = m_SpeedIndex;
    m_LastGain = m_Gain;
    EditStart->setText(m_RangeStart == -1 ? QString() : QString::number(m_RangeStart));
    EditStop->setText(m_RangeStop == -1 ? QString() : QString::number(m_RangeStop));
    // An end of -1 is not chosen yet. Until both are, there is no length to show and nothing to
    // print, and m_PageCount keeps its former value.
    if (m_RangeStart == -1 || m_RangeStop == -1) {
        EditPrnTime->clear();
        EditPrnPage->clear();
        BitBtnPrint->setEnabled(false);
        BitBtnPreview->setEnabled(false);
        return;
    }
    // Equal ends make an empty range, as when everything is selected in an empty file.
    const bool usable = m_RangeStart != m_RangeStop;
    BitBtnPrint->setEnabled(usable);
    BitBtnPreview->setEnabled(usable);
    // The ends may have been chosen in either order, so the length is taken without its sign.
    // BitBtnPrintClick puts them in order later.
    const int n = std::abs(m_RangeStop - m_RangeStart);
    const int perPage = SamplesPerPage();
    EditPrnTime->setText(QString::number(n / SamplesPerSecondShown()));
    // A rest of fewer than 6 samples gets no page of its own. At 9000 a page, 18005 samples make 2
    // pages and 18006 make 3; a range shorter than that still makes 1.
    m_PageCount = std::max(1, n / perPage + (n % perPage >= 6 ? 1 : 0));
    EditPrnPage->setText(QString::number(m_PageCount));
}

// Stores the ends as given, with -1 for unset. Nothing is checked against the sample count; the
// buttons pass scroll positions, 0 or the count.
void TVitalSelectDialog::SetRange(int start, int stop) {
    m_RangeStart = start;
    m_RangeStop = stop;
    RefreshSelection();
}

void TVitalSelectDialog::ScrollBarECGChange() {
    RefreshSelection();
}
void TVitalSelectDialog::ButtonStartClick() {
    SetRange(ScrollBarECG->value(), m_RangeStop);
}
void TVitalSelectDialog::ButtonStopClick() {
    SetRange(m_RangeStart, ScrollBarECG->value());
}
void TVitalSelectDialog::ButtonReSelClick() {
    SetRange(-1, -1);
}
void TVitalSelectDialog::BitBtnSelLeftClick() {
    SetRange(0, m_RangeStop);
}
void TVitalSelectDialog::BitBtnSelRightClick() {
    // The stop lies one behind the last sample, so stop minus start is the number of samples.
    SetRange(m_RangeStart, m_SampleCount);
}
void TVitalSelectDialog::BitBtnSelAllClick() {
    SetRange(0, m_SampleCount);
}
void TVitalSelectDialog::PSOnlyChkBoxClick() {
    m_OnlySelected = PSOnlyChkBox->isChecked();
}

// Also called from FormCreate, which is why it checks the radio itself. A gain other than 10, 20
// or 40 lights x0.5 but is stored unchanged, so callers pass 5, 10, 20 or 40.
void TVitalSelectDialog::GainClick(int gain) {
    QRadioButton* radio = gain == 10   ? RadioButtonGain1
                          : gain == 20 ? RadioButtonGain2
                          : gain == 40 ? RadioButtonGain4
                                       : RadioButtonGain5;
    radio->setChecked(true);
    m_Gain = gain;
    RefreshSelection();
}

// The index must be 0 to 2. It goes into the print job as well as the dialog, so code outside the
// dialog sees the new speed at once.
void TVitalSelectDialog::SpeedClick(int index) {
    if (speedRadios[index]) speedRadios[index]->setChecked(true);
    m_SpeedIndex = index;
    PrintJob().respSpeedIndex = index;
    RefreshSelection();
}

void TVitalSelectDialog::EditPrintLeftSideChange() {
    // The text comes from the spin box, so it is a number from 8 to 50; toInt would give 0 for
    // anything else.
    m_LeftMarginMm = EditPrintLeftSide->text().toInt();
}
void TVitalSelectDialog::EditPrintTopSideChange() {
    m_TopMarginMm = EditPrintTopSide->text().toInt();
}

void TVitalSelectDialog::BitBtnPrintClick(QAbstractButton* sender) {
    const TPrintSettings& s = PrintSettings();
    const bool preview = BeginPrintRequest(sender);
    // PDF output needs neither a printer nor a known paper size, so both refusals are skipped for
    // it.
    if (!s.PrintType) {
        if (!m_Printer.HasPrinter()) {
            RefuseNoPrinter(this);
            BitBtnPrint->setEnabled(true);
            BitBtnPreview->setEnabled(true);
            return;
        }
        // The limits take in B5 and A4 with some room on each side. A size that could not be
        // measured is still 0 and is refused here as well.
        if (m_PaperWidthCm < 16.9 || m_PaperHeightCm < 22 || m_PaperWidthCm > 22 || m_PaperHeightCm > 31) {
            RefusePaper(this);
            EndPrintRequest(sender);
            return;
        }
    }
    // The page form gets the lower end first. m_PageCount stays right, because it came from the
    // unsigned length.
    if (m_RangeStart > m_RangeStop) std::swap(m_RangeStart, m_RangeStop);
    TVitalPageArgs a;
    a.filePath = m_FilePath;
    a.rangeStart = m_RangeStart;
    a.rangeStop = m_RangeStop;
    a.sampleCount = ScrollBarECG->maximum();
    // A PDF page is A4 whatever printer there is (or none), and so is its preview.
    a.paperWidthMm = s.PrintType ? 210 : Trunc(m_PaperWidthCm * 10);
    // The measured size is cut to whole mm: 29.73 cm becomes 297.
    a.paperHeightMm = s.PrintType ? 297 : Trunc(m_PaperHeightCm * 10);
    a.leftMarginMm = UpDownLeft->value();
    a.topMarginMm = UpDownTop->value();
    a.pageCount = m_PageCount;
    a.gain = m_Gain;
    a.onlySelected = PSOnlyChkBox->isChecked();
    // Kept before anything is shown or printed, so it holds the request whatever becomes of the
    // page.
    lastPageArgs = a;
    // The lambda borrows the local arguments and the dialog's printer, so it may be called only
    // while this method is running.
    ShowOrPrint([&] { return m_Row.makePage(a, &m_Printer); }, preview);
    EndPrintRequest(sender);
}

void TVitalSelectDialog::BitBtnExitClick() {
    close();
}

void TVitalSelectDialog::FormClose() {
    TVitalDialogFrame::FormClose();
    // With the buffer empty, a later DrawPreview reads no bytes and draws just the black
    // background.
    m_PreviewBuffer.clear();
}

// Reached through closing, and so possibly from the destructor, where an escaping exception would
// end the program. Ini failures are therefore caught and logged here, including one from opening
// the file.
void TVitalSelectDialog::WriteSettings() {
    try {
        TIniFile ini(CtgConfigPath());
        ini.BeginUpdate();
        ini.WriteInteger("PrintPage", "CTGLeftSize", m_LeftMarginMm);
        ini.WriteInteger("PrintPage", "CTGTopSize", m_TopMarginMm);
        ini.WriteInteger(m_Row.section, m_Row.gainKey, m_Gain);
        WriteSpeed(ini);
        ini.WriteBool(m_Row.section, "PrnOnlySel", m_OnlySelected);
        WriteVitalOutputOptions(ini);
        ini.EndUpdate();
    } catch (const EIniFileException& e) {
        KV_LOG_ERROR("print", "the print settings were not written: %s", e.what());
    }
}
