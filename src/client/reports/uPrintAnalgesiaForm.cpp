/*
 * Window that previews and prints the analgesia report of one record. SetBedDocument fills the
 * labels, the chart and the first preview; clicks on the chart or the selection buttons then
 * choose a range of samples, from which DrawPreviewPage derives the page count and the start of
 * the current page. Preview and printing share one PrintFrxReport and its page painter, so each
 * page sets the start anew before it is drawn. A selection is kept twice, as chart pixels for the
 * inverted band and as sample positions for the pages, and both have to change together.
 */
#include "uPrintAnalgesiaForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientReports.h"
#include "uDrawAnalgesia.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uPrintAnalgesia.h"
#include "uPrintFrxReport.h"
#include "uRecordDates.h"
#include "uReportPages.h"
#include "uReportPrintJob.h"
#include "uSelectionBand.h"

namespace {

const char* const kAnalgesiaFormTag = "TFrmPrintAnalgesiaForm";

// Hands back the same pointer with its own type, so that a widget can be created, named and
// assigned in one expression.
template <class T>
T* AnalgesiaNamed(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* AnalgesiaCaption(QWidget* parent, const char* name, const char* text) {
    return AnalgesiaNamed(new QLabel(QString::fromUtf8(text), parent), name);
}

QToolButton* AnalgesiaPageButton(QWidget* parent, const char* name, const char* hint) {
    auto* b = AnalgesiaNamed(new QToolButton(parent), name);
    b->setToolTip(QString::fromUtf8(hint));
    b->setText(QString::fromUtf8(hint));
    return b;
}

// A missing, closed or empty data set, an unknown field and a null value all give an empty text,
// so the labels need no checks of their own.
QString AnalgesiaFieldText(TClientDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

int AnalgesiaScreenDpi() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen 96 dots an inch are assumed, which still gives the preview a usable size.
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}

int AnalgesiaScreenWidth() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}

// Whole years of 365.25 days from birthday to the record's start; -1 without both.
int AnalgesiaAgeOf(TBedDocument& doc) {
    const double birthday = RecordDateOf(doc.CdsPatient(), "birthday");
    const double happen = RecordDateOf(doc.CdsDocument(), "happen_time");
    // A date of 0 counts as missing. Otherwise the difference is in days: 10000 / 365.25 = 27.4
    // gives 27 years.
    if (birthday == 0 || happen == 0) return -1;
    return static_cast<int>(std::trunc((happen - birthday) / 365.25));
}

// Weeks, with "+days" when there are any; empty without both dates.
QString AnalgesiaWeeksOf(TBedDocument& doc) {
    const double menses = RecordDateOf(doc.CdsPatient(), "last_menses");
    const double happen = RecordDateOf(doc.CdsDocument(), "happen_time");
    if (menses == 0 || happen == 0) return {};
    const int days = static_cast<int>(std::trunc(happen - menses));
    // 200 days are 28 weeks and 4 days, shown as "28+4"; 196 days are shown as "28".
    const int weeks = days / 7, extra = days % 7;
    return extra > 0 ? QStringLiteral("%1+%2").arg(weeks).arg(extra) : QString::number(weeks);
}

}  // namespace

// The page preview: shows the form's page image; dragging it scrolls the box.
class TFrmPrintAnalgesiaForm::TPreviewImage : public QWidget {
public:
    TPreviewImage(TFrmPrintAnalgesiaForm& form, QWidget* parent) : QWidget(parent), m_Form(form) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::white);
        // Copies the exposed part one to one, which works because SizePreview gives this widget
        // the size of m_Preview.
        painter.drawImage(event->rect(), m_Form.m_Preview, event->rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_Form.m_Dragging = true;
        // Screen coordinates are used because the widget itself moves while it is scrolled; its
        // own coordinates would shift under a resting pointer.
        m_Form.m_DragFrom = e->globalPosition().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (m_Form.m_Dragging) Scroll(e->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Scroll(e->globalPosition().toPoint());
        m_Form.m_Dragging = false;
    }

private:
    void Scroll(const QPoint& at) {
        m_Form.m_DragTo = at;
        QScrollBar* h = m_Form.ScrollBox1->horizontalScrollBar();
        QScrollBar* v = m_Form.ScrollBox1->verticalScrollBar();
        // The page follows the pointer: a move of 10 pixels to the left raises the scroll value by
        // 10.
        h->setValue(h->value() + m_Form.m_DragFrom.x() - at.x());
        v->setValue(v->value() + m_Form.m_DragFrom.y() - at.y());
        // The next event measures from here, so each one adds only its own distance.
        m_Form.m_DragFrom = at;
    }
    TFrmPrintAnalgesiaForm& m_Form;
};

TFrmPrintAnalgesiaForm::TFrmPrintAnalgesiaForm(QWidget* owner) : TClientBaseForm(owner, Qt::Window) {
    setObjectName(QStringLiteral("FrmPrintAnalgesiaForm"));
    setWindowTitle(QStringLiteral("打印报告"));
    resize(1024, 700);
    // The controls must exist before the steps below, and FormCreate must run before a document is
    // set, as the preview uses the report object without a check.
    BuildControls();
    ClientBaseFormCreate();
    (void)GetText(QStringLiteral("CantFoundPrinter"), QStringLiteral("检查是否安装了打印机"));
    FormCreate();
}

TFrmPrintAnalgesiaForm::~TFrmPrintAnalgesiaForm() = default;

void TFrmPrintAnalgesiaForm::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    PanelTitleBar = AnalgesiaNamed(new QWidget(this), "PanelTitleBar");
    auto* title = new QHBoxLayout(PanelTitleBar);
    Label15 = AnalgesiaCaption(PanelTitleBar, "Label15", "打印报告");
    Label8 = AnalgesiaCaption(PanelTitleBar, "Label8", "编号");
    LabelNo = AnalgesiaCaption(PanelTitleBar, "LabelNo", "");
    Label11 = AnalgesiaCaption(PanelTitleBar, "Label11", "检查次数");
    LabelTimes = AnalgesiaCaption(PanelTitleBar, "LabelTimes", "");
    Label13 = AnalgesiaCaption(PanelTitleBar, "Label13", "姓名");
    LabelName = AnalgesiaCaption(PanelTitleBar, "LabelName", "");
    Label16 = AnalgesiaCaption(PanelTitleBar, "Label16", "年龄");
    LabelAge = AnalgesiaCaption(PanelTitleBar, "LabelAge", "");
    Label18 = AnalgesiaCaption(PanelTitleBar, "Label18", "孕周");
    LabelYz = AnalgesiaCaption(PanelTitleBar, "LabelYz", "");
    title->addWidget(Label15);
    title->addSpacing(24);
    for (QLabel* l : {Label8, LabelNo, Label11, LabelTimes, Label13, LabelName, Label16, LabelAge, Label18, LabelYz})
        title->addWidget(l);
    title->addStretch(1);
    root->addWidget(PanelTitleBar);

    KVImagePanel11 = AnalgesiaNamed(new QWidget(this), "KVImagePanel11");
    auto* pageArea = new QVBoxLayout(KVImagePanel11);
    auto* tools = new QHBoxLayout;
    sbnFirst = AnalgesiaPageButton(KVImagePanel11, "sbnFirst", "第一页");
    sbnPrior = AnalgesiaPageButton(KVImagePanel11, "sbnPrior", "前一页");
    sbnNext = AnalgesiaPageButton(KVImagePanel11, "sbnNext", "后一页");
    sbnLast = AnalgesiaPageButton(KVImagePanel11, "sbnLast", "最后一页");
    lblPaper = AnalgesiaCaption(KVImagePanel11, "lblPaper", "1/1");
    sbnPrint = AnalgesiaPageButton(KVImagePanel11, "sbnPrint", "打印全部");
    sbnPrintThis = AnalgesiaPageButton(KVImagePanel11, "sbnPrintThis", "打印当前页");
    sbnClose = AnalgesiaPageButton(KVImagePanel11, "sbnClose", "退出");
    for (QWidget* w : std::initializer_list<QWidget*>{sbnFirst, sbnPrior, lblPaper, sbnNext, sbnLast, sbnPrint,
                                                       sbnPrintThis, sbnClose})
        tools->addWidget(w);
    tools->addStretch(1);
    pageArea->addLayout(tools);
    ScrollBox1 = AnalgesiaNamed(new QScrollArea(KVImagePanel11), "ScrollBox1");
    // The preview keeps its own size, so a page larger than the view gets scroll bars and can be
    // dragged.
    ScrollBox1->setWidgetResizable(false);
    // Created without a parent because setWidget hands it over to the scroll area, which then owns
    // it.
    ImagePreview = AnalgesiaNamed(new TPreviewImage(*this, nullptr), "ImagePreview");
    ImagePreview->resize(100, 100);
    ScrollBox1->setWidget(ImagePreview);
    pageArea->addWidget(ScrollBox1, 1);
    root->addWidget(KVImagePanel11, 1);

    KVImagePanel10 = AnalgesiaNamed(new QWidget(this), "KVImagePanel10");
    auto* range = new QVBoxLayout(KVImagePanel10);
    auto* counts = new QHBoxLayout;
    Label4 = AnalgesiaCaption(KVImagePanel10, "Label4", "选取打印范围");
    Label25 = AnalgesiaCaption(KVImagePanel10, "Label25", "(点击开始,再次点击结束)");
    BitBtnSelLeft = AnalgesiaNamed(new QPushButton(QStringLiteral("选择左边"), KVImagePanel10), "BitBtnSelLeft");
    BitBtnSelRight = AnalgesiaNamed(new QPushButton(QStringLiteral("选择右边"), KVImagePanel10), "BitBtnSelRight");
    BitBtnSelAll = AnalgesiaNamed(new QPushButton(QStringLiteral("选择全部"), KVImagePanel10), "BitBtnSelAll");
    BitBtnSelCancel = AnalgesiaNamed(new QPushButton(QStringLiteral("取消选择"), KVImagePanel10), "BitBtnSelCancel");
    for (QPushButton* b : {BitBtnSelLeft, BitBtnSelRight, BitBtnSelAll, BitBtnSelCancel})
        b->setToolTip(QStringLiteral("返回CTG图视区"));
    CheckBoxSelectOnly = AnalgesiaNamed(new QCheckBox(QStringLiteral("只打印所选波形"), KVImagePanel10), "CheckBoxSelectOnly");
    Label2 = AnalgesiaCaption(KVImagePanel10, "Label2", "打印长度");
    LabelPrnTime = AnalgesiaCaption(KVImagePanel10, "LabelPrnTime", "0");
    Label5 = AnalgesiaCaption(KVImagePanel10, "Label5", "分钟");
    Label3 = AnalgesiaCaption(KVImagePanel10, "Label3", "打印页数");
    LabelPrnPage = AnalgesiaCaption(KVImagePanel10, "LabelPrnPage", "1");
    Label6 = AnalgesiaCaption(KVImagePanel10, "Label6", "页");
    LabelPrnTime->setMinimumWidth(48);
    LabelPrnPage->setMinimumWidth(48);
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Label25, BitBtnSelLeft, BitBtnSelRight, BitBtnSelAll,
                                                       BitBtnSelCancel, CheckBoxSelectOnly})
        counts->addWidget(w);
    counts->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, LabelPrnTime, Label5, Label3, LabelPrnPage, Label6})
        counts->addWidget(w);
    range->addLayout(counts);
    ImageCTG = AnalgesiaNamed(new TChartImage(KVImagePanel10), "ImageCTG");
    ImageCTG->setMinimumHeight(200);
    // A range is chosen with two clicks and no button held in between, so moves have to arrive
    // without a pressed button.
    ImageCTG->setMouseTracking(true);
    // Brings the mouse events of the chart to eventFilter, which turns them into the selection.
    ImageCTG->installEventFilter(this);
    range->addWidget(ImageCTG, 1);
    ScrollBar1 = AnalgesiaNamed(new QScrollBar(Qt::Horizontal, KVImagePanel10), "ScrollBar1");
    range->addWidget(ScrollBar1);
    root->addWidget(KVImagePanel10);

    // Connected after the controls are built, so that setting them up triggers none of these
    // handlers.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(BitBtnSelLeft, &QPushButton::clicked, this, [this] { BitBtnSelLeftClick(); });
    connect(BitBtnSelRight, &QPushButton::clicked, this, [this] { BitBtnSelRightClick(); });
    connect(BitBtnSelAll, &QPushButton::clicked, this, [this] { BitBtnSelAllClick(); });
    connect(BitBtnSelCancel, &QPushButton::clicked, this, [this] { BitBtnSelCancelClick(); });
    // The box only changes where the trace ends, so the preview is redrawn and the selection
    // stays.
    connect(CheckBoxSelectOnly, &QCheckBox::clicked, this, [this] { DrawPreviewPage(); });
    connect(sbnFirst, &QToolButton::clicked, this, [this] { sbnFirstClick(); });
    connect(sbnPrior, &QToolButton::clicked, this, [this] { sbnPriorClick(); });
    connect(sbnNext, &QToolButton::clicked, this, [this] { sbnNextClick(); });
    connect(sbnLast, &QToolButton::clicked, this, [this] { sbnLastClick(); });
    connect(sbnPrint, &QToolButton::clicked, this, [this] { sbnPrintClick(); });
    connect(sbnPrintThis, &QToolButton::clicked, this, [this] { sbnPrintThisClick(); });
    connect(sbnClose, &QToolButton::clicked, this, [this] { close(); });
}

void TFrmPrintAnalgesiaForm::FormCreate() {
    if (!m_ClientConfig) m_ClientConfig = TClientConfig::GetInstance();
    m_PrintFrxReport = std::make_unique<PrintFrxReport>(*m_ClientConfig);
    m_CmPerMinute = 3;
    // Makes ImageCTGMouseUp swallow the first release it gets.
    m_ClickArmed = false;
}

TPrintAnalgesia& TFrmPrintAnalgesiaForm::PagePainter() {
    return m_PrintFrxReport->Analgesia();
}

QString TFrmPrintAnalgesiaForm::TemplatePath() {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/Analgesia.fr3"));
}

int TFrmPrintAnalgesiaForm::PrintMinutes(int a, int b) {
    // Whole minutes between two positions in either order. The division comes first, so a started
    // minute is dropped.
    return std::abs((a - b) / kReportSamplesPerMinute);
}

// Width is in centimetres at 3 a minute. Ten minutes on boxes of 24 give 30 / 24 = 1, plus 1 for
// the rest, so 2 pages.
int TFrmPrintAnalgesiaForm::PageCount(int a, int b, int width) {
    // A template without analgesia boxes has one page and no trace.
    if (width <= 0) return 1;
    return PrintMinutes(a, b) * 3 / width + 1;
}

// Pages start whole minutes after the earlier end of the range. Multiplying before the division
// keeps the rounding from adding up: with width 25, page 2 starts at minute 25 / 3 = 8 and page 3
// at 50 / 3 = 16. A width below 0 counts as 0, which puts each page at the start.
int TFrmPrintAnalgesiaForm::PageStart(int a, int b, int width, int page) {
    return std::min(a, b) + (std::max(width, 0) * (page - 1) / 3) * kReportSamplesPerMinute;
}

int TFrmPrintAnalgesiaForm::SampleCount() const {
    return m_BedDocument ? m_BedDocument->DocWritePos() : 0;
}

// Comes from the loaded template, so LoadTemplate has to run first; 0 or less means that there is
// no analgesia box.
int TFrmPrintAnalgesiaForm::AnalgesiaWidth() const {
    return m_PrintFrxReport->GetAnalgesiaWidth();
}

void TFrmPrintAnalgesiaForm::SetBedDocument(TBedDocument* doc) {
    m_BedDocument = doc;
    // The drawer was made for the previous document, so it goes first. With a null document the
    // work ends here and the chart handlers find no drawer.
    m_DrawAnalgesia.reset();
    if (!doc) return;
    m_DrawAnalgesia = std::make_unique<TDrawAnalgesia>(m_ClientConfig, TLanguageTable::GetInstance(), ImageCTG, doc);
    m_DrawAnalgesia->SetStartPos(0);
    {
        // Setting range and value would otherwise call ScrollBar1Change, which works with the
        // selection and scroll position of the previous record.
        const QSignalBlocker block(ScrollBar1);
        const int sum = SampleCount() + 150;
        const int screen = AnalgesiaScreenWidth();
        // One scroll step is one sample: 6000 samples and a screen of 1920 pixels give 0 .. 6150 -
        // 1920 = 4230, the 150 being room after the last sample.
        ScrollBar1->setRange(0, screen < sum ? sum - screen : sum);
        ScrollBar1->setValue(0);
    }
    LabelNo->setText(AnalgesiaFieldText(doc->CdsDocument(), "doc_id"));
    LabelTimes->setText(AnalgesiaFieldText(doc->CdsDocument(), "times"));
    LabelName->setText(AnalgesiaFieldText(doc->CdsPatient(), "name"));
    LabelAge->clear();
    const int age = AnalgesiaAgeOf(*doc);
    // The title bar shows ages from 0 to 69 only, while the report variable accepts up to 99. The
    // -1 for a missing date leaves the label empty.
    if (age >= 0 && age < 70) LabelAge->setText(QString::number(age));
    LabelYz->setText(AnalgesiaWeeksOf(*doc));
    m_CurPage = 1;
    // Has to come before the preview, which is drawn with these variables.
    SetReportVariables();
    DrawPreviewPage();
    // Matches the scroll bar set to 0 above; ScrollBar1Change measures its next shift from this
    // value.
    m_LastScrollPos = 0;
    m_SelState = 0;
}

// Sets what stays the same for the whole record. [Page] and [PageTotal] change with the page and
// are set where a page is drawn.
void TFrmPrintAnalgesiaForm::SetReportVariables() {
    if (!m_BedDocument) return;
    PrintFrxReport& r = *m_PrintFrxReport;
    const QString weeks = AnalgesiaWeeksOf(*m_BedDocument);
    r.SetVariable(QStringLiteral("[Yz]"), weeks);
    const int age = AnalgesiaAgeOf(*m_BedDocument);
    // An age outside 0 .. 99 prints as a single blank.
    r.SetVariable(QStringLiteral("[Age]"), age >= 0 && age < 100 ? QString::number(age) : QStringLiteral(" "));
    r.SetVariable(QStringLiteral("[Address]"), m_ClientConfig->HospitalAddress);
    r.SetVariable(QStringLiteral("[Telephone]"), m_ClientConfig->HospitalTelephone);
    r.SetVariable(QStringLiteral("[HospitalName]"), m_ClientConfig->HospitalName);
}

int TFrmPrintAnalgesiaForm::ShowModal() {
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // The form may be deleted while the loop runs. The pointer then turns null, and the member is
    // not touched after the loop.
    QPointer<TFrmPrintAnalgesiaForm> self(this);
    m_ModalLoop = &loop;
    show();
    // If the form was closed again while showing, quit came before exec and could not end the
    // loop, so it is not entered.
    if (isVisible()) loop.exec();
    if (self) m_ModalLoop = nullptr;
    return 0;
}

void TFrmPrintAnalgesiaForm::showEvent(QShowEvent* event) {
    TClientBaseForm::showEvent(event);
    // Size and limits are set at the first showing only, so hiding and showing again keeps what
    // the user changed.
    if (!m_Shown) {
        m_Shown = true;
        FormShow();
    }
}

void TFrmPrintAnalgesiaForm::FormShow() {
    KVImagePanel10->setMinimumHeight(KVImagePanel10->sizeHint().height() + 200);
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    // Limits the name to the width of eleven letters A, so that a long one does not push the other
    // labels away.
    LabelName->setMaximumWidth(11 * LabelName->fontMetrics().horizontalAdvance(QLatin1Char('A')));
}

void TFrmPrintAnalgesiaForm::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    // Resize events also arrive before a document is set, when there is no drawer yet.
    if (m_DrawAnalgesia) m_DrawAnalgesia->SetStartPos(0);
}

void TFrmPrintAnalgesiaForm::closeEvent(QCloseEvent* event) {
    TClientBaseForm::closeEvent(event);
    // A refused close leaves the window open, so the modal loop has to go on as well.
    if (event->isAccepted() && m_ModalLoop) m_ModalLoop->quit();
}

// Releases and moves on the chart end here and do not reach the chart widget; its other events,
// painting among them, pass through.
bool TFrmPrintAnalgesiaForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ImageCTG) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            ImageCTGMouseUp(e->button(), static_cast<int>(e->position().x()));
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            ImageCTGMouseMove(static_cast<int>(static_cast<QMouseEvent*>(event)->position().x()));
            return true;
        }
    }
    return TClientBaseForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- stretch

void TFrmPrintAnalgesiaForm::PlaceLabel2() {
    LabelPrnTime->setText(QString::number(PrintMinutes(m_SelStartPos, m_SelEndPos)));
    // Keeps the caption 5 pixels left of the number.
    Label2->move(LabelPrnTime->x() - Label2->width() - 5, Label2->y());
}

// Drives the selection through m_SelState: 0 is none, 1 a band that follows the pointer, 2 a
// finished one. A left click in 0 or 2 starts a new band, in 1 it ends the band and redraws the
// preview. A right click drops it.
void TFrmPrintAnalgesiaForm::ImageCTGMouseUp(Qt::MouseButton button, int x) {
    // The click that opened the window ends here: it chooses nothing.
    if (!m_ClickArmed) {
        m_ClickArmed = true;
        return;
    }
    if (!m_DrawAnalgesia) return;
    if (button == Qt::RightButton) {
        ClearSelection();
        return;
    }
    if (button != Qt::LeftButton) return;
    if (m_SelState == 0 || m_SelState == 2) {
        // Runs before the new start is stored: it redraws the chart without the old band and
        // returns to page 1.
        ClearSelection();
        m_SelStartX = m_SelEndX = m_MarkX = x;
        m_SelStartPos = m_DrawAnalgesia->PosAtX(x);
        ImageCTG->setCursor(Qt::SizeHorCursor);
        m_SelState = 1;
        return;
    }
    m_SelEndX = x;
    m_SelEndPos = m_DrawAnalgesia->PosAtX(x);
    ImageCTG->unsetCursor();
    DrawPreviewPage();
    m_SelState = 2;
}

void TFrmPrintAnalgesiaForm::ImageCTGMouseMove(int x) {
    if (!m_DrawAnalgesia || m_SelState != 1) return;
    // The band grows and shrinks with the pointer one column at a time:
    // inverting a column a second time gives it back.
    const int direction = x > m_MarkX ? 1 : -1;
    if (direction != m_MarkDir) {
        InvertColumns(*ImageCTG, m_MarkX, m_MarkX);
        m_MarkDir = direction;
    }
    if (m_MarkX != x) {
        InvertColumns(*ImageCTG, m_MarkX + direction, x);
        m_MarkX = x;
    }
    m_SelEndX = x;
    m_SelEndPos = m_DrawAnalgesia->PosAtX(x);
    // Only the length follows the pointer; the preview waits for the second click.
    PlaceLabel2();
}

// Also called directly, without a scroll, to redraw the chart and put the band back on it.
void TFrmPrintAnalgesiaForm::ScrollBar1Change() {
    if (!m_DrawAnalgesia) return;
    const int position = ScrollBar1->value();
    m_DrawAnalgesia->SetStartPos(position);
    if (m_SelState == 1 || m_SelState == 2) {
        // The ends are chart pixels and move against the scroll: from position 0 to 50 an end at
        // 100 goes to 50. Without a scroll the difference is 0 and they stay.
        m_SelStartX -= position - m_LastScrollPos;
        m_SelEndX -= position - m_LastScrollPos;
        const int low = std::min(m_SelStartX, m_SelEndX);
        const int high = std::max(m_SelStartX, m_SelEndX);
        m_MarkX = low;
        if (high > low) InvertColumns(*ImageCTG, low + 1, high);
    }
    // Has to follow the shift above, which still needs the old position.
    m_LastScrollPos = position;
}

void TFrmPrintAnalgesiaForm::ClearSelection() {
    m_CurPage = 1;
    // Cleared before the call below, which would otherwise put the band back on the redrawn chart.
    m_SelState = 0;
    ScrollBar1Change();
}

// Extends the left end to the first sample. The end with the smaller x is the left one, whichever
// was clicked first; when both are equal it is the start.
void TFrmPrintAnalgesiaForm::BitBtnSelLeftClick() {
    m_CurPage = 1;
    if (m_SelEndX < m_SelStartX) {
        // Sample 0 lies as far left of the view as the chart is scrolled: at position 300 its x is
        // -300.
        m_SelEndX = -ScrollBar1->value();
        m_SelEndPos = 0;
    } else {
        m_SelStartX = -ScrollBar1->value();
        m_SelStartPos = 0;
    }
    ScrollBar1Change();
    DrawPreviewPage();
}

void TFrmPrintAnalgesiaForm::BitBtnSelRightClick() {
    m_CurPage = 1;
    // Screen width plus the scroll distance still left, enough to carry the right end past the
    // visible chart. The pages use the exact sample count instead.
    const int grow = AnalgesiaScreenWidth() + ScrollBar1->maximum() - ScrollBar1->value();
    if (m_SelEndX < m_SelStartX) {
        m_SelStartX += grow;
        m_SelStartPos = SampleCount();
    } else {
        m_SelEndX += grow;
        m_SelEndPos = SampleCount();
    }
    // Comes after both ends are set, as it inverts the band from them.
    ScrollBar1Change();
    DrawPreviewPage();
}

void TFrmPrintAnalgesiaForm::BitBtnSelAllClick() {
    m_CurPage = 1;
    // Both ends from the chart shown now: nothing of an older band stays inverted.
    if (m_SelState != 0) ClearSelection();
    // With equal ends the left button moves the start and the right button the end, so together
    // they span the whole record.
    m_SelStartX = m_SelEndX = 0;
    // The band is drawn only in state 1 or 2, so the state is set before the two calls. The 2 at
    // the end lets the next click start a new range.
    m_SelState = 1;
    BitBtnSelLeftClick();
    BitBtnSelRightClick();
    m_SelState = 2;
}

// ------------------------------------------------------------------ pages

void TFrmPrintAnalgesiaForm::SizePreview() {
    const int dpi = AnalgesiaScreenDpi();
    const QSizeF paper = m_PrintFrxReport->PaperSizeMm();
    // The factor is inches per millimetre, 1 / 25.4. At 96 dots an inch a page of 210 by 297 mm
    // becomes 793 by 1122 pixels.
    const int height = static_cast<int>(dpi * paper.height() * 0.0393700787);
    const int width = static_cast<int>(dpi * paper.width() * 0.0393700787);
    // At least one pixel each way, because a painter cannot start on an empty image.
    const QSize size(std::max(width, 1), std::max(height, 1));
    if (m_Preview.size() != size) m_Preview = QImage(size, QImage::Format_RGB32);
    // The image is reused while its size stays the same, so the previous page has to be wiped.
    m_Preview.fill(Qt::white);
    ImagePreview->resize(size);
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
}

// DrawPreviewPage itself writes page 1 into this label, so the page buttons call this after it.
void TFrmPrintAnalgesiaForm::ShowPageLabels() {
    lblPaper->setText(QStringLiteral("%1/%2").arg(m_CurPage).arg(m_PageCount));
}

// Loads the template first, since paper size, box width and with them the page count come from it.
// Then it places the current page in the selected range and draws it into m_Preview.
void TFrmPrintAnalgesiaForm::DrawPreviewPage() {
    if (!m_BedDocument) return;
    const int cm = ReportPixelsPerCm(AnalgesiaScreenDpi());
    PrintFrxReport& r = *m_PrintFrxReport;
    r.LoadTemplate(TemplatePath());
    SizePreview();
    PlaceLabel2();
    const int width = AnalgesiaWidth();
    m_PageCount = PageCount(m_SelStartPos, m_SelEndPos, width);
    // A shorter range may have fewer pages than the one shown before, so the current page is
    // pulled back into 1 .. m_PageCount.
    m_CurPage = std::clamp(m_CurPage, 1, m_PageCount);
    LabelPrnPage->setText(QString::number(m_PageCount));
    lblPaper->setText(QStringLiteral("1/%1").arg(m_PageCount));
    r.SetVariable(QStringLiteral("[Page]"), QString::number(m_CurPage));
    r.SetVariable(QStringLiteral("[PageTotal]"), QString::number(m_PageCount));
    TPrintAnalgesia& page = PagePainter();
    // Needed before each drawing, because painting a box moves the start on.
    page.SetStartPos(PageStart(m_SelStartPos, m_SelEndPos, width, m_CurPage));
    // With the box ticked the trace stops at the later end of the range; 0 means no limit, and the
    // last page is filled with what follows.
    page.SetEndPos(CheckBoxSelectOnly->isChecked() ? std::max(m_SelStartPos, m_SelEndPos) : 0);
    // Uses the same screen resolution as SizePreview, so that the template fits the image.
    r.SetScale(cm, cm);
    try {
        QPainter painter(&m_Preview);
        r.DrawPage(painter, m_BedDocument);
    } catch (const std::exception& e) {
        // What was drawn before the exception is still shown, and the window stays usable.
        KV_LOG_ERROR(kAnalgesiaFormTag, "the preview page is not drawn: %s", e.what());
    }
    ImagePreview->update();
}

// Prints one page as a job of its own. The end limit and the page total are those of the last
// DrawPreviewPage, as only the start and the page variables are set here.
void TFrmPrintAnalgesiaForm::PrintPage(int page) {
    if (!m_BedDocument) return;
    IReportPrinter& printer = ReportPrinter();
    if (!printer.Present()) {
        ShowInfo(GetText(QStringLiteral("CantFoundPrinter"), QStringLiteral("检查是否安装了打印机")));
        return;
    }
    PrintFrxReport& r = *m_PrintFrxReport;
    TReportPageJob job;
    // Loads the template before the start is worked out, because AnalgesiaWidth depends on it. The
    // page number is captured by value, so the job keeps its own.
    job.Prepare = [this, &r, page] {
        r.LoadTemplate(TemplatePath());
        PagePainter().SetStartPos(PageStart(m_SelStartPos, m_SelEndPos, AnalgesiaWidth(), page));
        r.SetVariable(QStringLiteral("[Page]"), QString::number(page));
        r.SetVariable(QStringLiteral("[PageTotal]"), QString::number(m_PageCount));
    };
    job.Title = GetText(QStringLiteral("AnalgesiaReport"), QStringLiteral("镇痛记录"));
    job.Tag = kAnalgesiaFormTag;
    job.Document = m_BedDocument;
    PrintReportPageJob(printer, r, job);
}

void TFrmPrintAnalgesiaForm::sbnFirstClick() {
    if (m_CurPage != 1) {
        // Set before drawing, as DrawPreviewPage reads the current page. The page is redrawn only
        // on a change, the label is written in any case.
        m_CurPage = 1;
        DrawPreviewPage();
    }
    ShowPageLabels();
}

void TFrmPrintAnalgesiaForm::sbnPriorClick() {
    if (m_CurPage > 1) {
        --m_CurPage;
        DrawPreviewPage();
    }
    ShowPageLabels();
}

void TFrmPrintAnalgesiaForm::sbnNextClick() {
    // m_PageCount is that of the last preview, so the buttons stay within the range shown.
    if (m_CurPage < m_PageCount) {
        ++m_CurPage;
        DrawPreviewPage();
    }
    ShowPageLabels();
}

void TFrmPrintAnalgesiaForm::sbnLastClick() {
    if (m_CurPage != m_PageCount) {
        m_CurPage = m_PageCount;
        DrawPreviewPage();
    }
    ShowPageLabels();
}

void TFrmPrintAnalgesiaForm::sbnPrintClick() {
    // One job per page in ascending order. The shown page and m_CurPage do not change.
    for (int page = 1; page <= m_PageCount; ++page) PrintPage(page);
}

void TFrmPrintAnalgesiaForm::sbnPrintThisClick() {
    PrintPage(m_CurPage);
}
