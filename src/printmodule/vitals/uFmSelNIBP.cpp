/*
 * Lets the user pick a range of blood-pressure results and print or preview it. Construction
 * builds the controls, loads the stored margins and unit, fills the grid and clears the range. The
 * choice buttons then set m_RangeStart and m_RangeStop, which count from 1 and hold -1 while
 * unchosen, and RefreshSelection enables Print and Preview once both are set. A print request
 * settles the paper size, orders the range and hands a TNibpPageArgs to the page form. Margins and
 * unit go back to the ini file when the dialog closes.
 */
#include "uFmSelNIBP.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <algorithm>

#include "uIniFile.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uNibpData.h"
#include "uNibpResultModel.h"
#include "uPdfDocument.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"
#include "uVitalSelect.h"

namespace {

constexpr int kMarginLow = 8, kMarginHigh = 50;
constexpr int kBottomHeight = 170;

// Returns the control it was given, so creating, naming and placing fit in one expression; the Qt
// parent passed to the control's constructor keeps the ownership.
template <class T>
T* Placed(T* control, const char* name, int x, int y, int w, int h) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, w, h);
    return control;
}

}  // namespace

TfrmSelNIBP::TfrmSelNIBP() {
    setWindowTitle(QStringLiteral("选择打印血压列表"));
    resize(860, 620);
    BuildControls();
    FormCreate();
}

// Must run here and not in the base destructor: FormClose calls the virtual WriteSettings, and by
// then this class's override would be gone and only the pure virtual left. m_Closed skips it when
// done() has already closed the dialog.
TfrmSelNIBP::~TfrmSelNIBP() {
    if (!m_Closed) FormClose();
}

void TfrmSelNIBP::BuildControls() {
    StringGrid1 = Placed(new QTableView(this), "StringGrid1", 0, 0, width(), height() - kBottomHeight);
    m_Model = new TNibpResultModel(this);
    StringGrid1->setModel(m_Model);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setShowGrid(true);
    // Works before the first Fill because the model reports its ten columns from the start;
    // setModel has to come first, or there are no columns to size.
    for (int c = 0; c < TNibpResultModel::kColumns; ++c)
        StringGrid1->setColumnWidth(c, TNibpResultModel::kColumnWidths[c]);

    PanelBottom = Placed(new QWidget(this), "PanelBottom", 0, height() - kBottomHeight, width(), kBottomHeight);
    QWidget* p = PanelBottom;
    Label1 = Placed(new QLabel(QStringLiteral("开始点"), p), "Label1", 10, 10, 50, 24);
    EditStart = Placed(new QLineEdit(p), "EditStart", 60, 10, 70, 24);
    Label2 = Placed(new QLabel(QStringLiteral("结束点"), p), "Label2", 140, 10, 50, 24);
    EditStop = Placed(new QLineEdit(p), "EditStop", 190, 10, 70, 24);
    for (QLineEdit* e : {EditStart, EditStop}) e->setReadOnly(true);
    ButtonStart = Placed(new QPushButton(QStringLiteral("选择开始"), p), "ButtonStart", 280, 8, 90, 28);
    ButtonStop = Placed(new QPushButton(QStringLiteral("选择结束"), p), "ButtonStop", 380, 8, 90, 28);
    ButtonAll = Placed(new QPushButton(QStringLiteral("选择全部"), p), "ButtonAll", 480, 8, 90, 28);
    ButtonReSel = Placed(new QPushButton(QStringLiteral("重新选择"), p), "ButtonReSel", 580, 8, 90, 28);
    Label3 = Placed(new QLabel(QStringLiteral("血压单位"), p), "Label3", 10, 48, 60, 24);
    ComboBoxUnit = Placed(new QComboBox(p), "ComboBoxUnit", 75, 48, 90, 24);
    ComboBoxUnit->addItems({QStringLiteral("mmHg"), QStringLiteral("kPa")});
    LabelTotal = Placed(new QLabel(p), "LabelTotal", 190, 48, 250, 24);
    CheckBoxPrnSpace = Placed(new QCheckBox(QStringLiteral("打印空白字段"), p), "CheckBoxPrnSpace", 10, 84, 120, 24);
    CheckBoxPrnHint = Placed(new QCheckBox(QStringLiteral("打印提示文字"), p), "CheckBoxPrnHint", 140, 84, 120, 24);
    CheckBoxPrnPDF = Placed(new QCheckBox(QStringLiteral("输出PDF文件"), p), "CheckBoxPrnPDF", 270, 84, 120, 24);
    GroupBoxSet = Placed(new QGroupBox(QStringLiteral("打印设置"), p), "GroupBoxSet", 450, 44, 370, 60);
    const TMarginControls m = BuildMarginControls(GroupBoxSet);
    Label38 = m.Label38, Label39 = m.Label39, Label42 = m.Label42, Label43 = m.Label43;
    EditPrintLeftSide = m.EditPrintLeftSide, EditPrintTopSide = m.EditPrintTopSide;
    UpDownLeft = m.UpDownLeft, UpDownTop = m.UpDownTop;
    ButtonPrint = Placed(new QPushButton(QStringLiteral("打印"), p), "ButtonPrint", 500, 120, 100, 28);
    // BeginPrintRequest tells the two buttons apart by this property: 1 means preview, any other
    // value prints.
    ButtonPrint->setProperty("Tag", 0);
    ButtonPreview = Placed(new QPushButton(QStringLiteral("预览"), p), "ButtonPreview", 610, 120, 100, 28);
    ButtonPreview->setProperty("Tag", 1);
    ButtonExit = Placed(new QPushButton(QStringLiteral("退出"), p), "ButtonExit", 720, 120, 100, 28);

    connect(ButtonStart, &QPushButton::clicked, this, &TfrmSelNIBP::ButtonStartClick);
    connect(ButtonStop, &QPushButton::clicked, this, &TfrmSelNIBP::ButtonStopClick);
    connect(ButtonAll, &QPushButton::clicked, this, &TfrmSelNIBP::ButtonAllClick);
    connect(ButtonReSel, &QPushButton::clicked, this, &TfrmSelNIBP::ButtonReSelClick);
    // The three output boxes write straight into the shared settings, which is where
    // ButtonPrintClick looks for the PDF choice.
    connect(CheckBoxPrnSpace, &QCheckBox::toggled, this, [](bool on) { PrintSettings().PrintSpace = on; });
    connect(CheckBoxPrnHint, &QCheckBox::toggled, this, [](bool on) { PrintSettings().PrintHint = on; });
    connect(CheckBoxPrnPDF, &QCheckBox::toggled, this, [](bool on) { PrintSettings().PrintType = on; });
    connect(EditPrintLeftSide, &QLineEdit::textChanged, this, &TfrmSelNIBP::EditPrintLeftSideChange);
    connect(EditPrintTopSide, &QLineEdit::textChanged, this, &TfrmSelNIBP::EditPrintTopSideChange);
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(ButtonPrint); });
    connect(ButtonPreview, &QPushButton::clicked, this, [this] { ButtonPrintClick(ButtonPreview); });
    connect(ButtonExit, &QPushButton::clicked, this, &TfrmSelNIBP::ButtonExitClick);
}

// Qt holds back the resize event of a hidden widget until it is shown, so the controls exist
// although the constructor resizes before building them. At a height of 620 the grid gets 450 and
// the panel starts at 450; below 210 the grid stays 40 high.
void TfrmSelNIBP::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    StringGrid1->setGeometry(0, 0, width(), std::max(40, height() - kBottomHeight));
    PanelBottom->setGeometry(0, height() - kBottomHeight, width(), kBottomHeight);
}

void TfrmSelNIBP::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSelNIBP::FormCreate() {
    PreparePDFFolder();
    EnsurePdfDocument();
    {
        TIniFile ini(CtgConfigPath());
        m_LeftMarginMm = ini.ReadInteger("PrintPage", "CTGLeftSize", 13);
        m_TopMarginMm = ini.ReadInteger("PrintPage", "CTGTopSize", 9);
        ReadVitalOutputOptions(ini);
        m_UnitFlag = ini.ReadInteger("SystemConfig", "BPUnit", 0);
    }
    // Stored margins outside 8 to 50 mm are pulled in before the spin boxes get them: 3 becomes 8,
    // 60 becomes 50.
    UpDownLeft->setValue(std::clamp(m_LeftMarginMm, kMarginLow, kMarginHigh));
    UpDownTop->setValue(std::clamp(m_TopMarginMm, kMarginLow, kMarginHigh));
    // Called directly, since setting a control to the value it already has raises no change
    // signal.
    EditPrintLeftSideChange();
    EditPrintTopSideChange();
    const TPrintSettings& s = PrintSettings();
    CheckBoxPrnSpace->setChecked(s.PrintSpace);
    CheckBoxPrnHint->setChecked(s.PrintHint);
    CheckBoxPrnPDF->setChecked(s.PrintType);
    // Any non-zero stored unit shows as kPa, but m_UnitFlag keeps the number it read: a stored 2
    // is written back as 2 unless the user changes the unit.
    ComboBoxUnit->setCurrentIndex(m_UnitFlag != 0 ? 1 : 0);
    // Only the user's change of the unit counts: the stored value stays otherwise.
    connect(ComboBoxUnit, &QComboBox::currentIndexChanged, this, &TfrmSelNIBP::ComboBoxUnitChange);
    // Needs m_UnitFlag from the ini file, as the pressure texts are made in that unit.
    FillGrid();
    ButtonReSelClick();
}

void TfrmSelNIBP::FillGrid() {
    const TNibpState& nibp = NibpState();
    // The count is held to the table's capacity, so the model can't be sent past the end of
    // results.
    const int n = std::clamp(nibp.Count(), 0, kNibpMaxResults);
    const TPrintPatientInfo& p = PrintJob().Header();
    TDateTime start = 0;
    const bool known = ParseRecordingStart(KV_FIELD_BYTES(p, startDate), KV_FIELD_BYTES(p, startTime), start);
    m_Model->Fill(nibp.results, n, known, start, m_UnitFlag != 0);
    // Set after Fill because a model reset drops the current index. Row 0 exists even without
    // results, as the model then holds one empty row.
    StringGrid1->setCurrentIndex(m_Model->index(0, 0));
    LabelTotal->setText(QStringLiteral("共有") + QString::number(n) + QStringLiteral("次血压结果列表"));
    // An unreadable start costs only the time column, so the list is still shown; with no results
    // there are no times to miss and no message. The box can appear before the dialog itself, as
    // this runs in the constructor.
    if (!known && n > 0) {
        const QString text = QStringLiteral("监护开始时间无法识别（%1 %2），血压结果的时间不显示。")
                                 .arg(KV_FIELD_TEXT(p, startDate), KV_FIELD_TEXT(p, startTime));
        KV_LOG_WARN("print", "blood pressure list: unreadable monitoring start");
        ShowMessageBox(this, QStringLiteral("错误"), text, QMessageBox::Warning);
    }
}

// Centres on the primary screen at every show: at 1920 by 1080 a dialog of 860 by 620 goes to 530,
// 230.
void TfrmSelNIBP::FormShow() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move((r.width() - width()) / 2, (r.height() - height()) / 2);
    }
}

// Rewrites only the pressure texts without a model reset, so the current row and the chosen range
// survive a change of unit.
void TfrmSelNIBP::ComboBoxUnitChange() {
    m_UnitFlag = ComboBoxUnit->currentIndex() != 0 ? 1 : 0;
    m_Model->FillPressureColumns(m_UnitFlag != 0);
}

// Takes the current cell, not the highlighted rows, so dragging over several rows sets one end
// only. Index row 2 gives 3; with no current cell row() is -1, which ends as 1.
int TfrmSelNIBP::CurrentGridRow() const {
    return std::max(0, StringGrid1->currentIndex().row()) + 1;
}

void TfrmSelNIBP::ButtonStartClick() {
    m_RangeStart = CurrentGridRow();
    RefreshSelection();
}
void TfrmSelNIBP::ButtonStopClick() {
    m_RangeStop = CurrentGridRow();
    RefreshSelection();
}
void TfrmSelNIBP::ButtonAllClick() {
    m_RangeStart = 1;
    m_RangeStop = m_Model->rowCount();
    RefreshSelection();
}
void TfrmSelNIBP::ButtonReSelClick() {
    m_RangeStart = m_RangeStop = -1;
    RefreshSelection();
}

// Start may still lie after stop here; the two are put in order only when printing.
void TfrmSelNIBP::RefreshSelection() {
    EditStart->setText(m_RangeStart == -1 ? QString() : QString::number(m_RangeStart));
    EditStop->setText(m_RangeStop == -1 ? QString() : QString::number(m_RangeStop));
    const bool chosen = m_RangeStart != -1 && m_RangeStop != -1;
    ButtonPreview->setEnabled(chosen);
    ButtonPrint->setEnabled(chosen);
}

// Empty or non-numeric text gives 0. That reaches only the ini file, where the clamp in FormCreate
// lifts it to 8 at the next opening; printing takes the spin box value.
void TfrmSelNIBP::EditPrintLeftSideChange() {
    m_LeftMarginMm = EditPrintLeftSide->text().toInt();
}
void TfrmSelNIBP::EditPrintTopSideChange() {
    m_TopMarginMm = EditPrintTopSide->text().toInt();
}

// Zeroing first makes a printer without usable figures fail the range test below. 21.0 by 29.7 cm
// passes; 29.7 by 42.0 is too large on both sides.
bool TfrmSelNIBP::MeasurePaper() {
    m_PaperWidthCm = m_PaperHeightCm = 0;
    if (const auto f = m_Printer.PortraitFigures(true); f && f->dotsPerCmX > 0 && f->dotsPerCmY > 0) {
        m_PaperWidthCm = f->WidthCm();
        m_PaperHeightCm = f->HeightCm();
    }
    return m_PaperWidthCm >= 16.9 && m_PaperWidthCm <= 22 && m_PaperHeightCm >= 22 && m_PaperHeightCm <= 31;
}

// Paper comes first, because the page form lays itself out by paperIsA4 and the size in the
// arguments. PDF output needs no printer and takes fixed A4 figures.
void TfrmSelNIBP::ButtonPrintClick(QAbstractButton* sender) {
    TPrintSettings& s = PrintSettings();
    const bool preview = BeginPrintRequest(sender);
    if (!s.PrintType) {
        m_Printer.Renew();
        if (!m_Printer.HasPrinter()) {
            RefuseNoPrinter(this);
            ButtonPrint->setEnabled(true);
            ButtonPreview->setEnabled(true);
            return;
        }
        if (!MeasurePaper()) {
            RefusePaper(this);
            EndPrintRequest(sender);
            return;
        }
        // Accepted paper that misses either limit gets the smaller layout: 21.6 by 27.9 cm is wide
        // enough but not over 29 high.
        s.paperIsA4 = m_PaperWidthCm > 20.5 && m_PaperHeightCm > 29;
    } else {
        s.paperIsA4 = true;
        m_PaperWidthCm = 21.0;
        m_PaperHeightCm = 29.7;
    }
    // The ends may be picked in either order: start 9 and stop 4 print as 4 to 9.
    if (m_RangeStop < m_RangeStart) std::swap(m_RangeStart, m_RangeStop);
    const int n = m_Model->ResultCount();
    if (m_RangeStop >= n) m_RangeStop = n;
    TNibpPageArgs a;
    a.rangeStart = m_RangeStart;
    a.rangeStop = m_RangeStop;
    // Whole millimetres, with the fraction cut off: 20.99 cm becomes 209.
    a.paperWidthMm = Trunc(m_PaperWidthCm * 10);
    a.paperHeightMm = Trunc(m_PaperHeightCm * 10);
    a.leftMarginMm = UpDownLeft->value();
    a.topMarginMm = UpDownTop->value();
    a.unitIndex = ComboBoxUnit->currentIndex();
    lastPageArgs = a;
    // Capturing the arguments by reference works because ShowOrPrint calls the maker before it
    // returns.
    ShowOrPrint([&] { return std::make_unique<TfrmPrnNIBP>(a, &m_Printer); }, preview,
                [this](TPageForm& form) { lastPageCount = form.PageCount(); });
    // Reached after a preview is closed, since its exec blocks, and also after a failed form,
    // since ShowOrPrint catches standard exceptions.
    EndPrintRequest(sender);
}

void TfrmSelNIBP::ButtonExitClick() {
    close();
}

// Can run from the destructor, where an escaping exception would end the program, so a failed
// write is logged and the dialog still closes.
void TfrmSelNIBP::WriteSettings() {
    try {
        TIniFile ini(CtgConfigPath());
        ini.BeginUpdate();
        ini.WriteInteger("PrintPage", "CTGLeftSize", m_LeftMarginMm);
        ini.WriteInteger("PrintPage", "CTGTopSize", m_TopMarginMm);
        ini.WriteInteger("SystemConfig", "BPUnit", m_UnitFlag);
        WriteVitalOutputOptions(ini);
        ini.EndUpdate();
    } catch (const EIniFileException& e) {
        KV_LOG_ERROR("print", "the print settings were not written: %s", e.what());
    }
}
