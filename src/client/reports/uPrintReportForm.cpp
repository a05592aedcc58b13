// The CTG report window: its controls, the template list of PrintReport.ini
// and the binding to a record with the report variables that follow from it.
#include "uPrintReportForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "uAnalyseAlgorithm.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDateTime.h"
#include "uDrawDocument.h"
#include "uFontTable.h"
#include "uIniFile.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uPrintDocument.h"
#include "uPrintFrxReport.h"
#include "uRecordDates.h"
#include "uReportNotice.h"
#include "uReportPages.h"
#include "uThreeClassTicks.h"

namespace {

const char* const kFormTag = "TFrmPrintReportForm";

// Any state in which the field cannot be read gives an empty text, so labels can be set from it
// without checks.
QString FieldText(TClientDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

// A dataset or field that cannot be read counts as null. The date helpers below rely on this to
// test one condition before they read a date.
bool FieldNull(TClientDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return true;
    TField* f = ds->FindField(QString::fromLatin1(name));
    return !f || f->IsNull();
}

// Whole years from birthday to the record's date (TBedDocument::SafeTrunc);
// -1 without both dates.
int AgeYears(TBedDocument& doc) {
    // -1 keeps an unknown age apart from an age of 0, which the window's label does show.
    if (FieldNull(doc.CdsPatient(), "birthday") || FieldNull(doc.CdsDocument(), "happen_time")) return -1;
    const double span =
        RecordDateOf(doc.CdsDocument(), "happen_time") - RecordDateOf(doc.CdsPatient(), "birthday");
    // Division by the mean year length: a span of 10000 days gives 27.4 and so 27 years.
    return TBedDocument::SafeTrunc(span / 365.25);
}

QString GestationText(TBedDocument& doc) {
    // Needs both dates; otherwise the text is empty, and SetReportVariables puts a blank in its
    // place.
    if (FieldNull(doc.CdsPatient(), "last_menses") || FieldNull(doc.CdsDocument(), "happen_time")) return {};
    return GestationalAgeText(RecordDateOf(doc.CdsDocument(), "happen_time"),
                              RecordDateOf(doc.CdsPatient(), "last_menses"));
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setText(hint);
    return b;
}

// Returns the widget with its own type, so that creating, naming and storing it in a typed member
// fit in one expression.
template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

// The page preview: shows the form's page image; dragging it scrolls the box.
class TFrmPrintReportForm::TPreviewImage : public QWidget {
public:
    TPreviewImage(TFrmPrintReportForm& form, QWidget* parent) : QWidget(parent), m_Form(form) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::white);
        // Source and target are the same rectangle, so the page is drawn unscaled and only where a
        // repaint is needed. The white fill shows wherever the widget is larger than the image.
        painter.drawImage(event->rect(), m_Form.m_Preview, event->rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_Form.m_Dragging = true;
        // Global coordinates are needed because the widget itself moves under the mouse as the box
        // scrolls; a local position would change with every step.
        m_Form.m_DragStart = e->globalPosition().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (m_Form.m_Dragging) Scroll(e->globalPosition().toPoint());
        // Focus goes to the scroll box whenever the mouse moves over the page, dragging or not, so
        // the keyboard scrolls the page.
        m_Form.ScrollBox1->setFocus();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        m_Form.m_Dragging = false;
        // Adds only the distance since the last move, because Scroll has already shifted the
        // starting point.
        Scroll(e->globalPosition().toPoint());
    }

private:
    // Moves the bars against the mouse so the page follows it: a drag from y 300 to 280 raises a
    // value of 200 to 220. The bars limit the result to their range.
    void Scroll(const QPoint& at) {
        m_Form.m_DragPos = at;
        QScrollBar* h = m_Form.ScrollBox1->horizontalScrollBar();
        QScrollBar* v = m_Form.ScrollBox1->verticalScrollBar();
        h->setValue(h->value() + m_Form.m_DragStart.x() - at.x());
        v->setValue(v->value() + m_Form.m_DragStart.y() - at.y());
        // Each step starts from the last position; with the first one kept, earlier distances
        // would be added again on every move.
        m_Form.m_DragStart = at;
    }
    TFrmPrintReportForm& m_Form;
};

TFrmPrintReportForm::TFrmPrintReportForm(QWidget* owner) : TClientBaseForm(owner, Qt::Window) {
    setObjectName(QStringLiteral("FrmPrintReportForm"));
    resize(1024, 700);
    // The controls must exist first, since FormCreate writes settings into them and adds template
    // buttons to one of the panels.
    BuildControls();
    ClientBaseFormCreate();
    (void)GetText(QStringLiteral("CantFoundPrinter"), QStringLiteral("检查是否安装了打印机"));
    FormCreate();
}

TFrmPrintReportForm::~TFrmPrintReportForm() {
    // The chart goes before the record view it draws.
    m_DrawDocument.reset();
}

// Creates the widgets, sets their ranges and start values, and connects the handlers last, so no
// handler runs while the window is half built. The widgets end up as children of the form or its
// panels, and Qt deletes them with it.
void TFrmPrintReportForm::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    KVImagePanel10 = Named(new QWidget(this), "KVImagePanel10");
    auto* header = new QHBoxLayout(KVImagePanel10);
    LabelName = Named(new QLabel(KVImagePanel10), "LabelName");
    LabelAge = Named(new QLabel(KVImagePanel10), "LabelAge");
    LabelYz = Named(new QLabel(KVImagePanel10), "LabelYz");
    LabelNo = Named(new QLabel(KVImagePanel10), "LabelNo");
    LabelTimes = Named(new QLabel(KVImagePanel10), "LabelTimes");
    header->addWidget(new QLabel(QStringLiteral("姓名:"), KVImagePanel10));
    header->addWidget(LabelName);
    header->addWidget(new QLabel(QStringLiteral("年龄:"), KVImagePanel10));
    header->addWidget(LabelAge);
    header->addWidget(new QLabel(QStringLiteral("孕周:"), KVImagePanel10));
    header->addWidget(LabelYz);
    header->addWidget(new QLabel(QStringLiteral("档案号:"), KVImagePanel10));
    header->addWidget(LabelNo);
    header->addWidget(new QLabel(QStringLiteral("次数:"), KVImagePanel10));
    header->addWidget(LabelTimes);
    header->addStretch(1);
    sbnFirst = SpeedButton(KVImagePanel10, "sbnFirst", QStringLiteral("第一页"));
    sbnPrior = SpeedButton(KVImagePanel10, "sbnPrior", QStringLiteral("前一页"));
    sbnNext = SpeedButton(KVImagePanel10, "sbnNext", QStringLiteral("后一页"));
    sbnLast = SpeedButton(KVImagePanel10, "sbnLast", QStringLiteral("最后一页"));
    lblPaper = Named(new QLabel(QStringLiteral("1/1"), KVImagePanel10), "lblPaper");
    sbnPrint = SpeedButton(KVImagePanel10, "sbnPrint", QStringLiteral("打印全部"));
    sbnPrintThis = SpeedButton(KVImagePanel10, "sbnPrintThis", QStringLiteral("打印当前页"));
    sbnClose = SpeedButton(KVImagePanel10, "sbnClose", QStringLiteral("退出"));
    for (QWidget* w : std::initializer_list<QWidget*>{sbnFirst, sbnPrior, lblPaper, sbnNext, sbnLast, sbnPrint,
                                                       sbnPrintThis, sbnClose})
        header->addWidget(w);
    root->addWidget(KVImagePanel10);

    auto* middle = new QHBoxLayout;
    KVImagePanel6 = Named(new QWidget(this), "KVImagePanel6");
    KVImagePanel6->setMinimumWidth(220);
    middle->addWidget(KVImagePanel6);
    ScrollBox1 = Named(new QScrollArea(this), "ScrollBox1");
    // The preview keeps the size it is given, so the box scrolls instead of squeezing the page
    // into the view.
    ScrollBox1->setWidgetResizable(false);
    ImagePreview = Named(new TPreviewImage(*this, nullptr), "ImagePreview");
    ImagePreview->resize(100, 100);
    // The preview was created without a parent; the scroll area takes ownership of it here.
    ScrollBox1->setWidget(ImagePreview);
    middle->addWidget(ScrollBox1, 1);

    KVImagePanel1 = Named(new QWidget(this), "KVImagePanel1");
    auto* settings = new QVBoxLayout(KVImagePanel1);
    RzRadioButton1 = Named(new QRadioButton(QStringLiteral("1厘米/分钟"), KVImagePanel1), "RzRadioButton1");
    RzRadioButton2 = Named(new QRadioButton(QStringLiteral("2厘米/分钟"), KVImagePanel1), "RzRadioButton2");
    RzRadioButton3 = Named(new QRadioButton(QStringLiteral("3厘米/分钟"), KVImagePanel1), "RzRadioButton3");
    // Radio buttons with the same parent exclude each other in Qt. The speed and scale groups get
    // separate boxes so that choosing a speed does not clear the chosen scale.
    auto* speedBox = new QWidget(KVImagePanel1);
    auto* speedLayout = new QVBoxLayout(speedBox);
    for (QRadioButton* b : {RzRadioButton1, RzRadioButton2, RzRadioButton3}) {
        b->setParent(speedBox);
        speedLayout->addWidget(b);
    }
    auto* scaleBox = new QWidget(KVImagePanel1);
    auto* scaleLayout = new QVBoxLayout(scaleBox);
    RzRadioButton5 = Named(new QRadioButton(QStringLiteral("国际标准(50~210bpm)"), scaleBox), "RzRadioButton5");
    RzRadioButton7 = Named(new QRadioButton(QStringLiteral("美国标准(30~240bpm)"), scaleBox), "RzRadioButton7");
    scaleLayout->addWidget(RzRadioButton5);
    scaleLayout->addWidget(RzRadioButton7);
    rzCheckBoxEasyMode = Named(new QCheckBox(QStringLiteral("打印简易模式 (90~180bpm)"), KVImagePanel1),
                               "rzCheckBoxEasyMode");
    cbbFhrChoose = Named(new QComboBox(KVImagePanel1), "cbbFhrChoose");
    RzSpinEdit1 = Named(new QSpinBox(KVImagePanel1), "RzSpinEdit1");
    // Wider than the accepted 1 to 15; the handler connected below pulls other values back into
    // that range.
    RzSpinEdit1->setRange(0, 1000);
    RzCheckBox1 = Named(new QCheckBox(QStringLiteral("选段范围"), KVImagePanel1), "RzCheckBox1");
    RzSpinEdit2 = Named(new QSpinBox(KVImagePanel1), "RzSpinEdit2");
    // Here the accepted values are 0 to 30, also enforced by the handler.
    RzSpinEdit2->setRange(-1000, 1000);
    CheckBox1 = Named(new QCheckBox(QStringLiteral("默认设置"), KVImagePanel1), "CheckBox1");
    // Stays disabled until the user picks a template, which ReportButtonClick answers by enabling
    // it.
    CheckBox1->setEnabled(false);
    Button2 = Named(new QPushButton(QStringLiteral("保存设置"), KVImagePanel1), "Button2");
    CheckBoxSelectOnly = Named(new QCheckBox(QStringLiteral("只打印所选波形"), KVImagePanel1), "CheckBoxSelectOnly");
    CheckBoxDivide = Named(new QCheckBox(QStringLiteral("多坐标显示"), KVImagePanel1), "CheckBoxDivide");
    LabelPrnText = Named(new QLabel(KVImagePanel1), "LabelPrnText");
    settings->addWidget(speedBox);
    settings->addWidget(scaleBox);
    for (QWidget* w : std::initializer_list<QWidget*>{rzCheckBoxEasyMode, cbbFhrChoose,
                                                       new QLabel(QStringLiteral("画线大小"), KVImagePanel1),
                                                       RzSpinEdit1, RzCheckBox1, RzSpinEdit2, CheckBox1, Button2,
                                                       CheckBoxSelectOnly, CheckBoxDivide, LabelPrnText})
        settings->addWidget(w);
    settings->addStretch(1);
    middle->addWidget(KVImagePanel1);
    root->addLayout(middle, 1);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    BitBtnSelLeft = Named(new QPushButton(QStringLiteral("选择左边"), bottom), "BitBtnSelLeft");
    BitBtnSelRight = Named(new QPushButton(QStringLiteral("选择右边"), bottom), "BitBtnSelRight");
    BitBtnSelAll = Named(new QPushButton(QStringLiteral("选择全部"), bottom), "BitBtnSelAll");
    BitBtnSelCancel = Named(new QPushButton(QStringLiteral("取消选择"), bottom), "BitBtnSelCancel");
    Label2 = Named(new QLabel(QStringLiteral("打印时长(分钟):"), bottom), "Label2");
    LabelPrnTime = Named(new QLabel(QStringLiteral("0"), bottom), "LabelPrnTime");
    LabelPrnPage = Named(new QLabel(QStringLiteral("1"), bottom), "LabelPrnPage");
    LabelPrnTime->setMinimumWidth(48);
    LabelPrnPage->setMinimumWidth(48);
    for (QWidget* w : std::initializer_list<QWidget*>{BitBtnSelLeft, BitBtnSelRight, BitBtnSelAll, BitBtnSelCancel,
                                                       Label2, LabelPrnTime, LabelPrnPage})
        bottomLayout->addWidget(w);
    bottomLayout->addStretch(1);
    root->addWidget(bottom);
    ImageCTG = Named(new TChartImage(this), "ImageCTG");
    ImageCTG->setMinimumHeight(220);
    // With tracking on, moves arrive without a pressed button too. They reach the form through the
    // event filter installed in the next line.
    ImageCTG->setMouseTracking(true);
    ImageCTG->installEventFilter(this);
    root->addWidget(ImageCTG);
    ScrollBar1 = Named(new QScrollBar(Qt::Horizontal, this), "ScrollBar1");
    root->addWidget(ScrollBar1);

    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(BitBtnSelAll, &QPushButton::clicked, this, [this] { BitBtnSelAllClick(); });
    connect(BitBtnSelLeft, &QPushButton::clicked, this, [this] { BitBtnSelLeftClick(); });
    connect(BitBtnSelRight, &QPushButton::clicked, this, [this] { BitBtnSelRightClick(); });
    connect(BitBtnSelCancel, &QPushButton::clicked, this, [this] { BitBtnSelCancelClick(); });
    connect(sbnFirst, &QToolButton::clicked, this, [this] { sbnFirstClick(); });
    connect(sbnPrior, &QToolButton::clicked, this, [this] { sbnPriorClick(); });
    connect(sbnNext, &QToolButton::clicked, this, [this] { sbnNextClick(); });
    connect(sbnLast, &QToolButton::clicked, this, [this] { sbnLastClick(); });
    connect(sbnPrint, &QToolButton::clicked, this, [this] { sbnPrintClick(); });
    connect(sbnPrintThis, &QToolButton::clicked, this, [this] { sbnPrintThisClick(); });
    connect(sbnClose, &QToolButton::clicked, this, [this] { close(); });
    // clicked comes only from the user, or from click() in code. Code that sets a button with
    // setChecked therefore does not start these handlers, which a connection to toggled would do.
    connect(RzRadioButton1, &QRadioButton::clicked, this, [this] { PaperSpeedClick(1); });
    connect(RzRadioButton2, &QRadioButton::clicked, this, [this] { PaperSpeedClick(2); });
    connect(RzRadioButton3, &QRadioButton::clicked, this, [this] { PaperSpeedClick(3); });
    // The arguments are the scale numbers of the ini file: 1 for 50 to 210 bpm and 0 for 30 to
    // 240, as in FollowItemButtons.
    connect(RzRadioButton5, &QRadioButton::clicked, this, [this] { ScaleClick(1); });
    connect(RzRadioButton7, &QRadioButton::clicked, this, [this] { ScaleClick(0); });
    connect(rzCheckBoxEasyMode, &QCheckBox::clicked, this, [this] { rzCheckBoxEasyModeClick(); });
    // activated is sent for a choice by the user, not when SetBedDocument refills the list or sets
    // its index.
    connect(cbbFhrChoose, &QComboBox::activated, this, [this](int i) { cbbFhrChooseChange(i); });
    // setValue calls this handler again: 20 is replaced by 15, and the second call finds 15 in
    // range and stops.
    connect(RzSpinEdit1, &QSpinBox::valueChanged, this, [this](int v) {
        if (v > 15 || v < 1) RzSpinEdit1->setValue(std::clamp(v, 1, 15));
    });
    // Also runs for values set by code. An entry of 40 becomes 30, and only the nested call with
    // 30 reopens the ini file.
    connect(RzSpinEdit2, &QSpinBox::valueChanged, this, [this](int v) {
        if (v > 30 || v < 0) RzSpinEdit2->setValue(std::clamp(v, 0, 30));
        else ReopenIni();
    });
    connect(RzCheckBox1, &QCheckBox::clicked, this, [this] { ReopenIni(); });
    connect(CheckBoxSelectOnly, &QCheckBox::clicked, this, [this] { DrawPreviewPage(); });
    connect(CheckBoxDivide, &QCheckBox::clicked, this, [this] { DrawPreviewPage(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

QString TFrmPrintReportForm::TemplatePath(const QString& name) {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/") + name);
}

QString TFrmPrintReportForm::ReportFolder() const {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3"));
}

// Order matters: the configuration is loaded before its values are shown. An exception skips the
// remaining steps, is logged and does not leave the constructor.
void TFrmPrintReportForm::FormCreate() {
    try {
        TClientConfig* config = m_ClientConfig ? m_ClientConfig : TClientConfig::GetInstance();
        m_ClientConfig = config;
        m_PrintFrxReport = std::make_unique<PrintFrxReport>(*config);
        KV_LOG_DEBUG(kFormTag, "TFrmPrintReportForm::FormCreate 1");
        config->LoadConfig();
        // The spin box's handler runs here too, so a stored line size outside 1 to 15 is shown as
        // the nearest limit.
        RzSpinEdit1->setValue(config->LineSize);
        CheckBox1->setChecked(config->DefaultSet);
        KV_LOG_DEBUG(kFormTag, "TFrmPrintReportForm::FormCreate 2");
        LoadReportList();
        m_SkipRadioClick = false;
        m_Algorithm = std::make_unique<TAnalyseAlgorithm>();
        cbbFhrChoose->setCurrentIndex(0);
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kFormTag, "TFrmPrintReportForm::FormCreate 异常: %s", e.what());
    }
}

// Replaces the ini object, which makes every reference to the old one invalid. If the file is
// missing, the object already open stays in use.
void TFrmPrintReportForm::ReopenIni() {
    const QString path = QDir(ReportFolder()).filePath(QStringLiteral("PrintReport.ini"));
    if (!QFileInfo::exists(path)) return;
    m_ReportIni = std::make_unique<TIniFile>(path.toStdString());
}

// Reads the sections Report1, Report2 and so on into m_ReportList, adds a button for each up to
// the limit and picks the current template. Without the ini file the list stays empty, and
// FormShow then disables both print buttons.
void TFrmPrintReportForm::LoadReportList() {
    const QString path = QDir(ReportFolder()).filePath(QStringLiteral("PrintReport.ini"));
    if (!QFileInfo::exists(path)) {
        KV_LOG_WARN(kFormTag, "no report templates: %s is missing", path.toUtf8().constData());
        return;
    }
    ReopenIni();
    TIniFile& ini = *m_ReportIni;
    auto read = [&ini](const std::string& section, const char* key, const char* def) {
        return QString::fromStdString(ini.ReadString(section, key, def));
    };
    for (int n = 1; n <= 49; ++n) {
        const std::string section = "Report" + std::to_string(n);
        const QString name = read(section, "ReportName", "*");
        // The asterisk is the default for a missing name, so the first gap ends the list: with
        // Report1, Report2 and Report4 present, Report4 is not read.
        if (name == QStringLiteral("*")) break;
        auto item = std::make_unique<TReportItem>();
        item->Index = n;
        item->ReportName = name;
        item->FileName = read(section, "FileName", "");
        item->PaperSpeed = ReportIniNumber(read(section, "PaperSpeed", "3.0"));
        item->Checked = ini.ReadBool(section, "Checked", false);
        item->CTGChartStandard = static_cast<float>(ReportIniNumber(read(section, "CTGChartStandard", "0")));
        if (item->Checked) m_CheckedIndex = n;
        // At exactly 2.0 these three templates are replaced by their _Two versions, for example
        // HorzCTG.fr3 by HorzCTG_Two.fr3. Other file names and other speeds, 1.8 included, keep
        // the name from the file.
        if (item->PaperSpeed == 2.0) {
            for (const char* base : {"HorzCTG", "SingleHorzCTG", "20bpm"})
                if (item->FileName == QString::fromLatin1(base) + QStringLiteral(".fr3"))
                    item->FileName = QString::fromLatin1(base) + QStringLiteral("_Two.fr3");
        }
        if (item->Checked) {
            // The conversion cuts decimals, so 2.7 would give 2 and 1.8 would give 1. The next two
            // lines set them to 3 and 2, the speeds that have buttons. If several sections are
            // checked, the last one wins.
            m_ItemSpeed = static_cast<int>(item->PaperSpeed);
            if (item->PaperSpeed == 2.7) m_ItemSpeed = 3;
            if (item->PaperSpeed == 1.8) m_ItemSpeed = 2;
            m_ItemStandard = static_cast<int>(item->CTGChartStandard);
        }
        // The item is moved into the list before its button is made, because AddReportButton may
        // keep its address. The items are allocated one by one, so that address stays valid while
        // the list grows.
        m_ReportList.push_back(std::move(item));
        AddReportButton(*m_ReportList.back());
    }
    // With no section checked the first template is current.
    if (!m_CurReport && !m_ReportList.empty()) {
        m_CurReport = m_ReportList.front().get();
        if (!m_ReportButtons.empty()) m_ReportButtons.front()->setChecked(true);
        UpdateDivideBox();
    }
    RzCheckBox1->setChecked(ini.ReadBool("Setting", "AutoPreview", false));
    // Has to remain the last use of ini. A changed value starts the spin box's handler, which
    // calls ReopenIni and destroys the object that ini refers to; the number has already been read
    // by then.
    RzSpinEdit2->setValue(ini.ReadInteger("Setting", "PreviewTime", 20));
}

// Beyond the limit an item stays in the list but gets no button and cannot become current here,
// even if it is checked.
void TFrmPrintReportForm::AddReportButton(TReportItem& item) {
    if (static_cast<int>(m_ReportButtons.size()) >= kMaxReportButtons) return;
    auto* button = new QRadioButton(item.ReportName, KVImagePanel6);
    button->setObjectName(QStringLiteral("ReportButton%1").arg(item.Index));
    // Carries the section number, by which ReportButtonClick finds the item again.
    button->setProperty("Tag", item.Index);
    // Buttons are placed by section number, 30 pixels apart: number 1 starts at 15, number 2 at
    // 45.
    button->setGeometry(5, item.Index * 30 - 15, 210, 50);
    QFont font(InstalledFontFamily(GetText(QStringLiteral("Font"), QStringLiteral("宋体"))));
    font.setPixelSize(19);
    button->setFont(font);
    button->setChecked(item.Checked);
    button->show();
    connect(button, &QRadioButton::clicked, this, [this, button] { ReportButtonClick(button); });
    if (item.Checked) {
        // A later checked item replaces an earlier one, matching the buttons, of which only the
        // last checked stays on.
        m_CurReport = &item;
        UpdateDivideBox();
    }
    m_ReportButtons.push_back(button);
}

// Has to follow every change of m_CurReport. It sets only whether the box can be used, not its
// tick, and leaves it enabled when there is no current template.
void TFrmPrintReportForm::UpdateDivideBox() {
    const bool bpm20 = m_CurReport && (m_CurReport->FileName == QStringLiteral("20bpm_Two.fr3") ||
                                       m_CurReport->FileName == QStringLiteral("20bpm.fr3"));
    CheckBoxDivide->setEnabled(!bpm20);
}

// Makes the clicked template current and clears the mark of all others, so one item at most stays
// checked. The preview is redrawn from page 1.
void TFrmPrintReportForm::ReportButtonClick(QRadioButton* sender) {
    const int tag = sender->property("Tag").toInt();
    for (auto& item : m_ReportList) {
        if (item->Index != tag) {
            item->Checked = false;
            continue;
        }
        m_CurReport = item.get();
        m_CurPage = 1;
        // Must precede the drawing below, or the preview would still use the scale of the previous
        // template.
        m_PrintFrxReport->Trace().SetCTGStandard(static_cast<int>(item->CTGChartStandard));
        DrawPreviewPage();
        item->Checked = true;
        FollowItemButtons();
    }
    UpdateDivideBox();
    // Picking a template makes the default box usable and unticks it, so the new choice does not
    // count as the default by itself.
    CheckBox1->setEnabled(true);
    CheckBox1->setChecked(false);
}

// The speed and scale buttons follow the current template, their handlers skipped.
void TFrmPrintReportForm::FollowItemButtons() {
    // A button already on is left alone. The flag is set just around the change, and a handler
    // that tests it can tell this change from a user's click.
    auto check = [this](QRadioButton* b) {
        if (b->isChecked()) return;
        m_SkipRadioClick = true;
        b->setChecked(true);
        m_SkipRadioClick = false;
    };
    // 1.8 and 2.7 belong to the 2 and 3 cm buttons. A speed outside this list, such as 2.5, leaves
    // the buttons as they were.
    const double v = m_CurReport->PaperSpeed;
    if (v == 1.0) check(RzRadioButton1);
    else if (v == 2.0 || v == 1.8) check(RzRadioButton2);
    else if (v == 3.0 || v == 2.7) check(RzRadioButton3);
    // 0 selects 30 to 240 bpm and 1 selects 50 to 210. Other values keep the scale button, and 4
    // turns on the simple mode, which every other value turns off.
    const int standard = static_cast<int>(m_CurReport->CTGChartStandard);
    if (standard == 0) check(RzRadioButton7);
    else if (standard == 1) check(RzRadioButton5);
    rzCheckBoxEasyMode->setChecked(standard == 4);
}

// The write position serves as the number of samples; it is 0 while no record is bound.
int TFrmPrintReportForm::SampleCount() const {
    return m_BedDocument ? m_BedDocument->DocWritePos() : 0;
}

// At least 1, even without a record or with a fetus count of 0.
int TFrmPrintReportForm::FhrChannels() const {
    return m_BedDocument ? std::max(1, m_BedDocument->FhrCount()) : 1;
}

// Binds the window to a record, or releases it when doc is null. It rebuilds the chart, fills the
// header, sets the speed and scale buttons from the checked template, then sets the variables and
// draws page 1. The document is not owned and must outlive the binding.
void TFrmPrintReportForm::SetBedDocument(TBedDocument* doc) {
    m_BedDocument = doc;
    // The chart holds a plain pointer to the record view, so it has to go before the next line
    // replaces that view.
    m_DrawDocument.reset();
    m_ChartDocument.reset(doc ? new TBedChartDocument(*doc) : nullptr);
    if (!doc) return;
    m_DrawDocument = std::make_unique<TDrawDocument2>(ChartSettingsSource(*m_ClientConfig), TLanguageTable::GetInstance(),
                                                      QStringLiteral("TFrmPrintReportForm"), nullptr, ImageCTG,
                                                      m_ChartDocument.get());
    m_DrawDocument->SetShowAnalyseEvents(false);
    m_DrawDocument->SetStartPos(0);
    int screenWidth = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenWidth = screen->geometry().width();
    {
        // Without the block, setting range and value would start ScrollBar1Change in the middle of
        // the binding.
        const QSignalBlocker block(ScrollBar1);
        // Leaves 150 positions after the last sample and covers at least the screen's width: on a
        // 1920-pixel screen 10000 samples give 10150, and 1000 samples give 1920.
        ScrollBar1->setRange(0, std::max(SampleCount() + 150, screenWidth));
        ScrollBar1->setValue(0);
    }
    // The datasets are the opener's, open already: no wait here.
    LabelNo->setText(FieldText(doc->CdsDocument(), "doc_id"));
    LabelTimes->setText(FieldText(doc->CdsDocument(), "times"));
    LabelName->setText(FieldText(doc->CdsPatient(), "name"));
    LabelAge->clear();
    LabelYz->clear();
    const int age = AgeYears(*doc);
    // Ages from 0 to 99 are shown. An unknown age (-1) or an implausible one leaves the label
    // empty.
    if (age >= 0 && age < 100) LabelAge->setText(QString::number(age));
    LabelYz->setText(GestationText(*doc));

    m_BindSpeed = true;
    {
        // The blockers last until the end of this block and keep all signals of these buttons from
        // their receivers. With an item speed other than 1, 2 or 3 the buttons stay unchanged.
        const QSignalBlocker b1(RzRadioButton1), b2(RzRadioButton2), b3(RzRadioButton3);
        if (m_ItemSpeed == 1) RzRadioButton1->setChecked(true);
        if (m_ItemSpeed == 2) RzRadioButton2->setChecked(true);
        if (m_ItemSpeed == 3) RzRadioButton3->setChecked(true);
    }
    // The chart gets a valid speed in any case: 0, for instance, becomes 1.
    m_DrawDocument->SetPaperSpeed(std::clamp(m_ItemSpeed, 1, 3));
    m_BindSpeed = m_BindScale = true;
    {
        const QSignalBlocker b5(RzRadioButton5), b7(RzRadioButton7), be(rzCheckBoxEasyMode);
        if (m_ItemStandard == 0) {
            RzRadioButton7->setChecked(true);
            rzCheckBoxEasyMode->setChecked(false);
        } else if (m_ItemStandard == 1 || m_ItemStandard == 3) {
            RzRadioButton5->setChecked(true);
            rzCheckBoxEasyMode->setChecked(false);
        } else if (m_ItemStandard == 4) {
            rzCheckBoxEasyMode->setChecked(true);
            if (m_DrawDocument->GetCTGStandard() == 0) RzRadioButton5->setChecked(true);
            else RzRadioButton7->setChecked(true);
        } else {
            RzRadioButton5->setChecked(true);
            rzCheckBoxEasyMode->setChecked(false);
            m_BindSpeed = m_BindScale = false;
        }
    }
    if (m_CurReport) m_PrintFrxReport->Trace().SetCTGStandard(static_cast<int>(m_CurReport->CTGChartStandard));
    m_CurPage = 1;
    // The variables come before the drawing, otherwise the page would carry the texts of the
    // previous record.
    SetReportVariables();
    DrawPreviewPage();
    m_LastScrollPos = 0;
    m_SelState = 0;

    cbbFhrChoose->clear();
    cbbFhrChoose->addItem(GetText(QStringLiteral("PrintFhrAll"), QStringLiteral("默认")));
    const int fetuses = doc->FhrCount();
    // The entry's index equals the number of the curve, with 0 for the default. One fetus gives
    // just the default, two give three entries and three give four.
    if (fetuses >= 2) {
        cbbFhrChoose->addItem(GetText(QStringLiteral("PrintFhr1Only"), QStringLiteral("只打印胎心1曲线")));
        cbbFhrChoose->addItem(GetText(QStringLiteral("PrintFhr2Only"), QStringLiteral("只打印胎心2曲线")));
    }
    if (fetuses >= 3) cbbFhrChoose->addItem(GetText(QStringLiteral("PrintFhr3Only"), QStringLiteral("只打印胎心3曲线")));
    cbbFhrChoose->setCurrentIndex(0);
}

// Sets the template variables that depend on the record and the hospital. It must run again for
// each new record, because the report object is kept from one to the next.
void TFrmPrintReportForm::SetReportVariables() {
    if (!m_BedDocument) return;
    PrintFrxReport& r = *m_PrintFrxReport;
    TBedDocument& doc = *m_BedDocument;
    r.SetVariable(QStringLiteral("[Yz]"), FieldNull(doc.CdsPatient(), "last_menses") ? QStringLiteral(" ")
                                                                                      : GestationText(doc));
    const int age = AgeYears(doc);
    // Narrower than the window's label: an age of 0 is shown there but printed as a blank here.
    r.SetVariable(QStringLiteral("[Age]"), age >= 1 && age <= 99 ? QString::number(age) : QStringLiteral(" "));
    const double happen = RecordDateOf(doc.CdsDocument(), "happen_time");
    // Without a record date the text is empty; converting 0 would print the zero day of the date
    // format.
    r.SetVariable(QStringLiteral("[Happen_Time]"),
                  happen == 0 ? QString() : DateTimeToQDateTime(happen).toString(QStringLiteral("yyyy-MM-dd")));
    r.SetVariable(QStringLiteral("[Address]"), m_ClientConfig->HospitalAddress);
    r.SetVariable(QStringLiteral("[Telephone]"), m_ClientConfig->HospitalTelephone);
    r.SetVariable(QStringLiteral("[HospitalName]"), m_ClientConfig->HospitalName);
    r.SetVariable(QStringLiteral("[Result]"), QStringLiteral(" "));
    r.SetLogo(m_ClientConfig->ReportLogoPath, m_ClientConfig->LogoSize, m_ClientConfig->LogoPosVer,
              m_ClientConfig->LogoPosHor);
    // Ticks from an earlier assessment would otherwise appear on the pages of the new record.
    for (const QString& name : ThreeClassVariables()) r.SetVariable(name, QStringLiteral("   "));
}

// Runs an event loop of its own until closeEvent ends it, and returns 0 however the window was
// closed.
int TFrmPrintReportForm::ShowModal() {
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // The form may be deleted while the loop runs. The guarded pointer turns null then, and the
    // member is not touched afterwards.
    QPointer<TFrmPrintReportForm> self(this);
    m_ModalLoop = &loop;
    show();
    // If the window was closed while being shown, quit() has already been called with no effect,
    // and a loop started now would not end.
    if (isVisible()) loop.exec();
    // The loop is a local variable, so the pointer must not outlast this call.
    if (self) m_ModalLoop = nullptr;
    return 0;
}

void TFrmPrintReportForm::showEvent(QShowEvent* event) {
    TClientBaseForm::showEvent(event);
    // Showing the window again, for example after hiding it, must not repeat the first setup and
    // resize it.
    if (!m_Shown) {
        m_Shown = true;
        FormShow();
    }
}

void TFrmPrintReportForm::FormShow() {
    m_LastPrintTick = 0;
    // Without templates there is nothing to print, so both print buttons stay off.
    sbnPrint->setEnabled(!m_ReportList.empty());
    sbnPrintThis->setEnabled(!m_ReportList.empty());
    // The available geometry leaves out areas reserved by the desktop, such as a task bar. The
    // change of size also passes through resizeEvent.
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    // Limits the name to the width of eleven letters A, so a long one cannot push the page buttons
    // out of the header.
    LabelName->setMaximumWidth(11 * LabelName->fontMetrics().horizontalAdvance(QLatin1Char('A')));
}

// Returns the chart to its first sample after a change of size. The check is needed because the
// window is resized before a record is bound.
void TFrmPrintReportForm::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    if (m_DrawDocument) m_DrawDocument->SetStartPos(0);
}

void TFrmPrintReportForm::closeEvent(QCloseEvent* event) {
    // A print pass still running keeps the window: its pages and upload need it.
    if (m_Printing) {
        event->ignore();
        return;
    }
    TClientBaseForm::closeEvent(event);
    // The base class may refuse to close, so the loop ends only for an accepted event; otherwise
    // ShowModal would return with the window still open.
    if (event->isAccepted() && m_ModalLoop) m_ModalLoop->quit();
}

// Sends the chart's mouse events to the form's selection handlers. Returning true ends their
// processing, so the chart widget does not see them; all other events go to the base class.
bool TFrmPrintReportForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ImageCTG) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                // The position is relative to the chart widget, and its fraction is cut: 120.7
                // becomes 120.
                ImageCTGMouseDown(e->button(), static_cast<int>(e->position().x()));
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                ImageCTGMouseUp(e->button(), static_cast<int>(e->position().x()));
                return true;
            }
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                ImageCTGMouseMove(static_cast<int>(e->position().x()));
                return true;
            }
            default: break;
        }
    }
    return TClientBaseForm::eventFilter(watched, event);
}
