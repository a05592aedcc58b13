/*
 * Builds the preview window and manages the one picture it shows, m_Image, together with the
 * painter that fills it. SetPaperSize makes the picture, GetReportCanvas opens a painter on it,
 * and PageImage closes that painter before the pixels are read for the screen or a file. Once
 * SetReportSource has supplied a renderer, the page buttons go through ShowPageNumber, which picks
 * template and strip, to ShowPage, which loads, sizes, draws and closes the page. Without a
 * renderer they do nothing and the picture stays as the owner drew it. Pages count from 1.
 */
#include "uPrintViewBase.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "uClientConfig.h"
#include "uClientProgramFolder.h"
#include "uFontTable.h"
#include "uLog.h"
#include "uPrintDocument.h"

// The page image: shows the preview's picture and focuses the scroll box
// when the mouse comes over it, so that the wheel scrolls the page.
class TFrmPrintViewBase::TPageImage : public QWidget {
public:
    // Without mouse tracking, move events would arrive only while a button is held, and passing
    // over the page would not set the focus.
    TPageImage(TFrmPrintViewBase& view, QWidget* parent) : QWidget(parent), m_View(view) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // PageImage ends an open canvas, so a repaint invalidates the painter an owner got from
        // GetReportCanvas. The owner has to finish drawing before control returns to the event
        // loop.
        const QImage& image = m_View.PageImage();
        QPainter painter(this);
        painter.drawImage(event->rect(), image, event->rect());
    }
    void mouseMoveEvent(QMouseEvent*) override { m_View.ScrollBoxRpt->setFocus(); }

private:
    TFrmPrintViewBase& m_View;
};

namespace {

// Buttons start hidden; showEvent reveals the ones that are to be seen.
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setText(hint);
    button->setFixedSize(65, 55);
    button->setVisible(false);
    return button;
}

QLabel* PageLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(InstalledFontFamily(QStringLiteral("宋体")));
    font.setPixelSize(29);
    label->setFont(font);
    label->setVisible(false);
    return label;
}

}  // namespace

TFrmPrintViewBase::TFrmPrintViewBase(QWidget* owner) : TClientBaseForm(owner, Qt::Dialog) {
    setObjectName(QStringLiteral("FrmPrintViewBase"));
    setWindowFlag(Qt::WindowSystemMenuHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    resize(794, 397);
    BuildControls();
    ClientBaseFormCreate();
    m_Config = TClientConfig::GetInstance();
    if (QScreen* screen = QGuiApplication::primaryScreen()) resize(screen->availableGeometry().width(), height());
    // The scroll area does not resize its widget, so the panel is widened to the window by hand.
    PanelSimple->resize(width(), PanelSimple->height());
    m_CloseAfterUpload = false;
}

TFrmPrintViewBase::~TFrmPrintViewBase() {
    EndCanvas();
}

void TFrmPrintViewBase::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PanelToolbar = new QWidget(this);
    PanelToolbar->setObjectName(QStringLiteral("PanelToolbar"));
    PanelToolbar->setFixedHeight(57);
    PanelToolbar->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(PanelToolbar);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(0);
    sbnFit = ToolButton(PanelToolbar, "sbnFit", QString());
    sbnAll = ToolButton(PanelToolbar, "sbnAll", QString());
    sbnWidth = ToolButton(PanelToolbar, "sbnWidth", QString());
    btnPrev = ToolButton(PanelToolbar, "btnPrev", QStringLiteral("前一页"));
    btnNext = ToolButton(PanelToolbar, "btnNext", QStringLiteral("后一页"));
    LabelCur = PageLabel(PanelToolbar, "LabelCur", QStringLiteral("1"));
    Label1 = PageLabel(PanelToolbar, "Label1", QStringLiteral("/"));
    LabelTol = PageLabel(PanelToolbar, "LabelTol", QStringLiteral("2"));
    sbnPrint = ToolButton(PanelToolbar, "sbnPrint", QStringLiteral("开始打印"));
    sbnClose = ToolButton(PanelToolbar, "sbnClose", QStringLiteral("退出"));
    for (QWidget* w : std::initializer_list<QWidget*>{sbnFit, sbnAll, sbnWidth, btnPrev, btnNext, LabelCur, Label1,
                                                      LabelTol, sbnPrint, sbnClose})
        bar->addWidget(w);
    bar->addStretch(1);
    layout->addWidget(PanelToolbar);

    ScrollBoxRpt = new QScrollArea(this);
    ScrollBoxRpt->setObjectName(QStringLiteral("ScrollBoxRpt"));
    ScrollBoxRpt->setFrameShape(QFrame::NoFrame);
    ScrollBoxRpt->setWidgetResizable(false);
    ScrollBoxRpt->setFocusPolicy(Qt::StrongFocus);
    // Created without a parent, because setWidget below hands it over to the scroll area.
    PanelSimple = new QWidget;
    PanelSimple->setObjectName(QStringLiteral("PanelSimple"));
    PanelSimple->setAutoFillBackground(true);
    QPalette palette = PanelSimple->palette();
    palette.setColor(QPalette::Window, QColor(0x80, 0x90, 0xA8));
    PanelSimple->setPalette(palette);
    ImageReport = new TPageImage(*this, PanelSimple);
    ImageReport->setObjectName(QStringLiteral("ImageReport"));
    ScrollBoxRpt->setWidget(PanelSimple);
    layout->addWidget(ScrollBoxRpt, 1);

    connect(btnPrev, &QToolButton::clicked, this, [this] { btnPrevClick(); });
    connect(btnNext, &QToolButton::clicked, this, [this] { btnNextClick(); });
    connect(sbnPrint, &QToolButton::clicked, this, [this] { sbnPrintClick(); });
    connect(sbnClose, &QToolButton::clicked, this, [this] { sbnCloseClick(); });
}

// On page 1 the FIGO report ignores twins, and only the other reports look at kind; later pages
// ignore kind. Page 1 with twins and kind 0 gives NSTAnalyse_Two.fr3, while page 3 of a FIGO
// report without twins in language 0 gives FIGOLine_portu.fr3. A language other than 0 means
// English.
QString TFrmPrintViewBase::PageTemplate(int page, bool figo, bool twins, int figoLanguage, int kind) {
    const bool english = figoLanguage != 0;
    if (page <= 1) {
        if (figo) return english ? QStringLiteral("FIGO_eng.fr3") : QStringLiteral("FIGO_portu.fr3");
        const QString base = kind == 0 ? QStringLiteral("NSTAnalyse") : QStringLiteral("CSTOCTAnalyse");
        return base + (twins ? QStringLiteral("_Two.fr3") : QStringLiteral(".fr3"));
    }
    if (!figo) return twins ? QStringLiteral("AnalyseLine_Two.fr3") : QStringLiteral("AnalyseLine.fr3");
    if (twins) return english ? QStringLiteral("FIGOLine_Two.fr3") : QStringLiteral("FIGOLine_Two_portu.fr3");
    return english ? QStringLiteral("FIGOLine.fr3") : QStringLiteral("FIGOLine_portu.fr3");
}

// A FIGO report advances one strip per page from page 2 on: pages 2, 3 and 4 start at strips 0, 1
// and 2. In the others page 1 takes strip 0 and later pages advance by two: 1, 3 and 5.
int TFrmPrintViewBase::StripIndex(int page, bool figo) {
    if (page <= 1) return 0;
    return figo ? page - 2 : 2 * page - 3;
}

int TFrmPrintViewBase::ScreenDpi() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}

// A name not listed here leaves the present size unchanged.
void TFrmPrintViewBase::SetPaperName(const QString& name) {
    if (name == QStringLiteral("A3")) SetPaperSize(297, 420);
    else if (name == QStringLiteral("A4")) SetPaperSize(210, 297);
    else if (name == QStringLiteral("A5")) SetPaperSize(148, 210);
    else if (name == QStringLiteral("A6")) SetPaperSize(105, 148);
}

void TFrmPrintViewBase::SetPaperSize(double widthMm, double heightMm) {
    // The painter has to be ended before m_Image is replaced, because a paint device must outlive
    // the painter working on it.
    EndCanvas();
    const int dpi = ScreenDpi();
    // The millimetres are cut to whole numbers first, then converted by way of inches: A4 at 96
    // dots per inch gives 793 by 1122 pixels.
    const int w = static_cast<int>(static_cast<int>(widthMm) * dpi * 0.0393700787);
    const int h = static_cast<int>(static_cast<int>(heightMm) * dpi * 0.0393700787);
    if (m_Image.width() != w || m_Image.height() != h) {
        m_Image = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
        m_Image.fill(Qt::white);
    }
    // Cut to whole dots per centimetre before multiplying: 96 dots per inch become 37 and then
    // 3700 per metre. ShowPage scales the renderer by the same 37, so picture and drawing agree.
    const int dotsPerMetre = static_cast<int>(dpi * 0.3937007874) * 100;
    m_Image.setDotsPerMeterX(dotsPerMetre);
    m_Image.setDotsPerMeterY(dotsPerMetre);
    ImageReport->resize(w, h);
    // Leaves 20 pixels above and below the page. It is centred in the window, at x 563 for a page
    // of 793 in a window of 1920, and starts at 0 if the window is narrower.
    m_ScrollRange = QSize(w + 40, h + 40);
    PanelSimple->resize(std::max(width(), m_ScrollRange.width()), m_ScrollRange.height());
    ImageReport->move((width() - w) / 2 < 0 ? 0 : (width() - w) / 2, 20);
    ImageReport->update();
}

// The painter stays the property of this form and is valid until the next EndCanvas, which
// PageImage, SetPaperSize and another call of this method all run. Callers must not delete it. A4
// is used if no size was set.
QPainter* TFrmPrintViewBase::GetReportCanvas() {
    EndCanvas();
    if (m_Image.isNull()) SetPaperName(QStringLiteral("A4"));
    m_Canvas = std::make_unique<QPainter>(&m_Image);
    ImageReport->update();
    return m_Canvas.get();
}

void TFrmPrintViewBase::EndCanvas() {
    if (m_Canvas) m_Canvas->end();
    m_Canvas.reset();
}

const QImage& TFrmPrintViewBase::PageImage() {
    EndCanvas();
    return m_Image;
}

// A null document is ignored and the earlier one stays.
void TFrmPrintViewBase::SetBedDocument(TBedDocument* document) {
    if (document) m_BedDocument = document;
}

// Document and renderer are kept as plain pointers and are not owned, so both have to live as long
// as this form may page or export.
void TFrmPrintViewBase::SetReportSource(TBedDocument* document, IReportPageRenderer* renderer, bool twins,
                                        int tracePages, bool figo, int pageMinutes, int rangeStart, int rangeEnd,
                                        int kind) {
    if (!document || !renderer) return;
    m_BedDocument = document;
    m_Report = renderer;
    m_IsTwins = twins;
    m_PageCount = tracePages + 1;
    m_IsFIGO = figo;
    m_PageMinutes = pageMinutes;
    m_RangeStart = rangeStart;
    m_RangeEnd = rangeEnd;
    m_AnalyseKind = kind;
}

void TFrmPrintViewBase::showEvent(QShowEvent* event) {
    // Fits the window to its owner, 20 pixels lower than it and centred on it.
    if (QWidget* owner = Owner(); owner && owner->isWindow()) {
        resize(width(), owner->height() - 20);
        QRect frame = geometry();
        frame.moveCenter(owner->geometry().center());
        move(frame.topLeft());
    }
    for (QWidget* w : std::initializer_list<QWidget*>{btnPrev, btnNext, LabelCur, Label1, LabelTol})
        w->setVisible(m_ShowPageNavigation);
    sbnPrint->setVisible(true);
    sbnClose->setVisible(true);
    // Only the number is reset and no page is drawn, so the picture has to hold page 1 already
    // when the window is shown.
    m_CurPage = 1;
    UpdatePageLabels();
    TClientBaseForm::showEvent(event);
}

void TFrmPrintViewBase::ShowFront() {
    show();
    raise();
    activateWindow();
}

void TFrmPrintViewBase::ShowPage(const QString& templatePath, int strip) {
    if (!m_Report) return;
    const int cm = static_cast<int>(ScreenDpi() * 0.3937007874);
    m_Report->LoadTemplate(templatePath);
    m_Report->SetVariable(QStringLiteral("[Index]"), QString::number(m_CurPage));
    m_Report->SetVariable(QStringLiteral("[Total]"), QString::number(m_PageCount));
    TPrintDocument& trace = m_Report->Trace();
    // Strips are counted in samples from the start of the range, at 75 samples a minute: strip 3
    // with 10 minutes a page and a range start of 500 begins at 3 * 10 * 75 + 500 = 2750.
    trace.SetStartPos(strip * m_PageMinutes * 75 + m_RangeStart);
    trace.SetRangeStart(m_RangeStart);
    trace.SetRangeEnd(m_RangeEnd);
    m_Report->SetScale(cm, cm);
    const QSizeF paper = m_Report->PaperSizeMm();
    // Before the canvas is opened, because SetPaperSize ends an open painter and may replace the
    // picture.
    SetPaperSize(static_cast<int>(paper.width()), static_cast<int>(paper.height()));
    QPainter* canvas = GetReportCanvas();
    try {
        m_Report->DrawPage(*canvas, m_BedDocument);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmPrintViewBase", "page %d of the preview cannot be drawn: %s", m_CurPage, e.what());
    }
    EndCanvas();
}

void TFrmPrintViewBase::ShowPageNumber(int page) {
    // Set before ShowPage, which writes it into the template's [Index]. The page is not checked
    // here; the two button handlers keep it between 1 and m_PageCount.
    m_CurPage = page;
    const int language = m_Config ? m_Config->FIGOLanguage : 0;
    const QString name = PageTemplate(page, m_IsFIGO, m_IsTwins, language, m_AnalyseKind);
    ShowPage(QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/") + name), StripIndex(page, m_IsFIGO));
    UpdatePageLabels();
}

void TFrmPrintViewBase::btnPrevClick() {
    if (!m_Report || m_CurPage <= 1) return;
    ShowPageNumber(m_CurPage - 1);
}

void TFrmPrintViewBase::btnNextClick() {
    if (!m_Report || m_CurPage >= m_PageCount) return;
    ShowPageNumber(m_CurPage + 1);
}

void TFrmPrintViewBase::UpdatePageLabels() {
    LabelCur->setText(QString::number(m_CurPage));
    LabelTol->setText(QString::number(m_PageCount));
}

// The owner's print routine runs first, then the export, and the FIGO PDF follows as the export's
// continuation. Without OnPrint only the FIGO part is left. A click during an export is ignored,
// since both would use the same picture and page number.
void TFrmPrintViewBase::sbnPrintClick() {
    if (m_Exporting) return;
    auto figo = [this] {
        if (m_IsFIGO) FigoExport();
    };
    if (!OnPrint) {
        figo();
        return;
    }
    OnPrint();
    ExportAndUpload(figo);
}
