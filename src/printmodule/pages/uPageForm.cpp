/*
 * Carries a page from its arguments to the screen, the printer or a PDF through one drawing
 * routine. The constructor copies the arguments and the shared print settings into fields;
 * RenderPreview and PrintPages then set the dots per centimetre, derive the origin from them and
 * call the virtual DrawPage, so the same code serves every resolution. A derived page must set
 * fhrHeightPx, the scale, fhrTopY and pageStartSample before DrawStripLayers, because the grid and
 * strip records are filled from those fields at that moment. Preview and printing share
 * currentPage, which printing puts back afterwards.
 */
#include "uPageForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

#include "KVImagePanel.h"
#include "uAnalysisFile.h"
#include "uColor.h"
#include "uCtgTraces.h"
#include "uFontTable.h"
#include "uJobPrinter.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uPageCanvas.h"
#include "uPageLayers.h"
#include "uPatientHeader.h"
#include "uPictureFile.h"
#include "uPdfDocument.h"
#include "uPageText.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

constexpr double kInchesPerMm = 0.03937007874;
// Turns dots per inch into dots per centimetre by multiplication: 96 gives about 37.8, and a 600
// dpi printer about 236.2.
constexpr double kCmPerInch = 0.3937007874;

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(glyph));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Nothing is drawn here: DrawPage is virtual and the derived object isn't built yet, so the first
// preview waits for a show or resize event. BuildControls comes before the steps that set hints
// and hide buttons, since those use its widgets.
TPageForm::TPageForm(const TPageFormArgs& a, const TPageFormRow& row, TJobPrinter* printer, QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint), m_Row(row), m_Printer(printer) {
    timeStyle = a.timeStyle;
    rangeStart = a.rangeStart;
    rangeEnd = a.rangeEnd;
    paperWidthMm = a.paperWidthMm;
    paperHeightMm = a.paperHeightMm;
    leftMarginMm = a.leftMarginMm;
    topMarginMm = a.topMarginMm;
    sampleCount = a.sampleCount;
    paperSpeed = a.paperSpeed;
    fhrScale50 = a.fhrScale50;
    singleFhrArea = a.singleFhrArea;
    shadeFhrBand = a.shadeFhrBand;
    printOnlySelection = a.printOnlySelection;
    pageCount = row.reportSheet ? 1 : a.pageCount;  // the report is one sheet
    fetusMode = a.fetusMode;
    analysisReport = row.analysisRead == TPageFormRow::kNoAnalysis ? 0 : a.analysisReport;
    gridStyle = a.gridStyle;
    m_EcgFile = a.ecgFile;
    m_EcgDataKind = a.ecgDataKind;
    currentPage = 0;
    const TPrintSettings& s = PrintSettings();
    for (int i = 0; i < kPaperSpeeds; ++i) {
        speedCmPerMin[i] = s.speedTable[row.geometryRow][i];
        const int length = s.traceLengthTable[row.geometryRow][i];
        // Integer division drops the odd half: a 25 cm entry gives 12 cm.
        traceLengthCm[i] = row.halveLength ? length / 2 : length;
    }
    const bool a4 = s.paperIsA4;
    const double upright[3] = {0, a4 ? 6.0 : 4.5, a4 ? 12.0 : 9.0};
    const double turned[4] = {0, a4 ? 7.0 : 5.0, a4 ? 14.0 : 10.0, a4 ? 21.0 : 15.0};
    // An upright page has three header columns, so its fourth position is set to 0; the i < 3 test
    // also keeps the read inside upright.
    for (int i = 0; i < 4; ++i) headerColumnCm[i] = row.landscape ? turned[i] : (i < 3 ? upright[i] : 0);
    if (row.defaultFhrTop != 0) {
        PrintJob().DefaultFhrTop = row.defaultFhrTop;
        PrintJob().DefaultFhrBottom = row.defaultFhrBottom;
    }
    if (row.fixedLeftMarginMm >= 0) leftMarginMm = row.fixedLeftMarginMm;

    setWindowTitle(row.caption);
    setAttribute(Qt::WA_DeleteOnClose);
    BuildControls();
    // ReadAnalysis can clear analysisReport, so it has to run before the flag chooses the hint and
    // the hidden buttons.
    if (row.analysisRead == TPageFormRow::kAnalysisOnConstruction) ReadAnalysis();
    const bool analysis = analysisReport != 0;
    sbnPrint->setToolTip(analysis && !row.analysisPrintHint.isEmpty() ? row.analysisPrintHint : row.printHint);
    if (row.hidesNavigationWithAnalysis) {
        // BuildControls makes these buttons only when the form isn't a report sheet, so a row must
        // not combine reportSheet with hidesNavigationWithAnalysis.
        for (QWidget* w : std::initializer_list<QWidget*>{sbnFirst, sbnPrior, sbnNext, sbnLast, lblPaper, sbnPrintThis})
            w->setHidden(analysis);
    }
    FormCreate();
}

// Turns the request for analysis into a fact: the flag stays set only if the file was read, and
// the score calculator runs only then.
void TPageForm::ReadAnalysis() {
    if (!analysisReport) return;
    // A missing or unreadable file prints the plain variant.
    analysisReport = ReadAnalysisFile(AnalysisFilePath(PrintJob().Header())) ? 1 : 0;
    if (analysisReport) RunScoreCalculator();
}

void TPageForm::FormCreate() {
    if (m_Row.sizesPageOnCreate) {
        // Turning the sheet swaps the margins along with the sides. The sizes below, at 3 pixels a
        // millimetre, hold until RenderPreview sets the real geometry: a 210 by 297 mm sheet
        // turned gives 891 by 630.
        const int horizontal = m_Row.landscape ? topMarginMm : leftMarginMm;
        const int vertical = m_Row.landscape ? leftMarginMm : topMarginMm;
        PanelDisplay->resize(3 * PageWidthMm(), 3 * PageHeightMm());
        ImageDisplay->resize(3 * (PageWidthMm() - horizontal - 10), 3 * (PageHeightMm() - vertical - 18));
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    // The comment's two header lines.
    const std::string comment = KV_FIELD_BYTES(PrintJob().Header(), comment);
    std::string line1, line2;
    if (m_Row.noWrapOnA4 && PrintSettings().paperIsA4) {
        line1 = comment;
    } else {
        WrapTextTwoLines(comment, analysisReport ? m_Row.wrapWidthWithAnalysis : m_Row.wrapWidth, line1, line2);
    }
    PrintJob().commentLine1 = line1;
    PrintJob().commentLine2 = line2;
    if (m_Row.analysisRead == TPageFormRow::kAnalysisOnCreate) {
        ReadAnalysis();
        if (analysisReport) {
            WrapTextTwoLines(FieldBytes(analysisResult().conclusion, sizeof analysisResult().conclusion), 500,
                             conclusionLine1, conclusionLine2);
        }
    }
}

TPageForm::~TPageForm() = default;

void TPageForm::BuildControls() {
    Panel0 = new TKVImagePanel(this);
    Panel0->setObjectName(QStringLiteral("Panel0"));
    Panel0->SetFillPanelMode(TKVImagePanel::GradientMode);
    Panel0->SetGradientStartColor(Qt::white);
    Panel0->SetGradientEndColor(ColorFromTColor(15984088));
    Panel0->SetGradientType(1);
    for (auto side : {TKVImagePanel::UpSide, TKVImagePanel::LeftSide, TKVImagePanel::RightSide})
        Panel0->SetBorderColor(side, Qt::white);
    Panel0->SetBorderColor(TKVImagePanel::DownSide, QColor(0xC0, 0xC0, 0xC0));
    Panel0->SetBorderWidth(1);
    Panel0->SetColor(ColorFromTColor(16446437));
    Panel0->resize(width(), 57);
    ScrollBoxClient = new QScrollArea(this);
    ScrollBoxClient->setObjectName(QStringLiteral("ScrollBoxClient"));
    ScrollBoxClient->setBackgroundRole(QPalette::Window);
    ScrollBoxClient->setPalette(QPalette(ColorFromTColor(15395302)));
    // Made without a parent because setWidget hands it to the scroll area, which then owns it.
    // Automatic resizing stays off so that the size RenderPreview computes is kept and scroll bars
    // can appear.
    PanelSimple = new TKVImagePanel;
    PanelSimple->setObjectName(QStringLiteral("PanelSimple"));
    PanelSimple->SetFillPanelMode(TKVImagePanel::GradientMode);
    PanelSimple->SetGradientStartColor(ColorFromTColor(15718341));
    PanelSimple->SetGradientEndColor(ColorFromTColor(12624519));
    PanelSimple->SetGradientType(1);
    PanelSimple->SetBorderWidth(0);
    ScrollBoxClient->setWidget(PanelSimple);
    ScrollBoxClient->setWidgetResizable(false);
    PanelDisplay = new QWidget(PanelSimple);
    PanelDisplay->setObjectName(m_Row.reportSheet ? QStringLiteral("PanelReport") : QStringLiteral("PanelDisplay"));
    PanelDisplay->setAutoFillBackground(true);
    PanelDisplay->setPalette(QPalette(Qt::white));
    ImageDisplay = new QLabel(PanelDisplay);
    ImageDisplay->setObjectName(m_Row.reportSheet ? QStringLiteral("ImageReport") : QStringLiteral("ImageDisplay"));
    if (!m_Row.reportSheet) {
        sbnFirst = ToolButton(Panel0, "sbnFirst", QStringLiteral("第一页"), QStyle::SP_MediaSkipBackward);
        sbnPrior = ToolButton(Panel0, "sbnPrior", QStringLiteral("前一页"), QStyle::SP_MediaSeekBackward);
        sbnNext = ToolButton(Panel0, "sbnNext", QStringLiteral("后一页"), QStyle::SP_MediaSeekForward);
        sbnLast = ToolButton(Panel0, "sbnLast", QStringLiteral("最后一页"), QStyle::SP_MediaSkipForward);
        lblPaper = new QLabel(Panel0);
        lblPaper->setObjectName(QStringLiteral("lblPaper"));
        lblPaper->setFont(QFont(InstalledFontFamily(QStringLiteral("宋体"))));
        lblPaper->setAttribute(Qt::WA_TranslucentBackground);
        connect(sbnFirst, &QToolButton::clicked, this, &TPageForm::sbnFirstClick);
        connect(sbnPrior, &QToolButton::clicked, this, &TPageForm::sbnPriorClick);
        connect(sbnNext, &QToolButton::clicked, this, &TPageForm::sbnNextClick);
        connect(sbnLast, &QToolButton::clicked, this, &TPageForm::sbnLastClick);
    }
    sbnPrint = ToolButton(Panel0, "sbnPrint", m_Row.printHint, QStyle::SP_DialogSaveButton);
    connect(sbnPrint, &QToolButton::clicked, this, &TPageForm::sbnPrintClick);
    if (!m_Row.reportSheet) {
        sbnPrintThis = ToolButton(Panel0, "sbnPrintThis", QStringLiteral("打印当前页"), QStyle::SP_FileIcon);
        connect(sbnPrintThis, &QToolButton::clicked, this, &TPageForm::sbnPrintThisClick);
    }
    sbnClose = ToolButton(Panel0, "sbnClose", QStringLiteral("退出"), QStyle::SP_DialogCloseButton);
    connect(sbnClose, &QToolButton::clicked, this, &TPageForm::sbnCloseClick);
}

// The paper sides are held as for an upright sheet, so a turned page swaps them: 210 by 297 mm
// becomes 297 wide and 210 high.
int TPageForm::PageWidthMm() const { return m_Row.landscape ? paperHeightMm : paperWidthMm; }
int TPageForm::PageHeightMm() const { return m_Row.landscape ? paperWidthMm : paperHeightMm; }

void TPageForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    RenderPreview();
}

void TPageForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RenderPreview();
}

// The sizes follow from the window height: at 1080 the bar is 90 high, the gap 9 and each button
// 72 square. Widgets are placed left to right by advancing x, so the order of the calls is the
// order on screen.
void TPageForm::LayOutToolBar() {
    const int h = height() / 12, g = h / 10;
    Panel0->setGeometry(0, 0, width(), h);
    ScrollBoxClient->setGeometry(0, h, width(), height() - h);
    int x = g;
    const int size = h - 2 * g;
    auto place = [&](QWidget* w) {
        // isVisibleTo asks whether the widget would show once the form does, so the layout also
        // works before the form is on screen. A hidden button leaves no gap unless the row has
        // placeHidden.
        if (!w || (!w->isVisibleTo(this) && !m_Row.placeHidden)) return;
        w->setGeometry(x, g, size, size);
        x += size + g;
    };
    place(sbnFirst), place(sbnPrior), place(sbnNext), place(sbnLast);
    if (lblPaper && (lblPaper->isVisibleTo(this) || m_Row.placeHidden)) {
        QFont font(lblPaper->font());
        font.setPixelSize(std::max(1, size));
        lblPaper->setFont(font);
        // The label's width depends on its font and text, so both are set before adjustSize and
        // before x moves past it.
        lblPaper->setText(QString::number(currentPage + 1) + QStringLiteral("/") + QString::number(pageCount));
        lblPaper->adjustSize();
        lblPaper->move(x, g);
        x += lblPaper->width() + g;
    }
    place(sbnPrint), place(sbnPrintThis), place(sbnClose);
}

// Needs dotsPerCmX and dotsPerCmY to be set for the current target first. The factor 0.1 turns
// millimetres into centimetres: a 13 mm margin at 37.8 dots a centimetre gives 49.
void TPageForm::SetOrigin() {
    const int horizontal = m_Row.landscape ? topMarginMm : leftMarginMm;
    const int vertical = m_Row.landscape ? leftMarginMm : topMarginMm;
    originX = Trunc(horizontal * dotsPerCmX * 0.1);
    originY = Trunc(vertical * dotsPerCmY * 0.1);
}

// Overwrites the form's resolution and origin, so a print run has to set its own again. The
// painter ends with this function, before the caller turns the image into a pixmap.
void TPageForm::RenderInto(QImage& image, double dotsPerCm, bool forPreview) {
    dotsPerCmX = dotsPerCmY = dotsPerCm;
    SetOrigin();
    image.fill(Qt::white);
    QPainter painter(&image);
    TPageCanvas canvas(painter, dotsPerCmX, dotsPerCmY, false);
    DrawPage(canvas, forPreview);
}

void TPageForm::RenderPreview() {
    ++m_RenderCount;
    LayOutToolBar();
    ScrollBoxClient->horizontalScrollBar()->setValue(0);
    ScrollBoxClient->verticalScrollBar()->setValue(0);
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const double ppi = screen ? screen->logicalDotsPerInch() : 96.0;
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1920, 1080);
    const int w = Trunc(ppi * PageWidthMm() * kInchesPerMm), h = Trunc(ppi * PageHeightMm() * kInchesPerMm);
    // Centring goes by the screen, not the window. A page too large for it starts at 0, so its top
    // left corner can still be reached by scrolling.
    const int left = w < screenSize.width() ? (screenSize.width() - w) / 2 : 0;
    const int room = screenSize.height() - Panel0->height();
    const int top = h < room ? (room - h) / 2 : 0;
    // Never smaller than the viewport, so the gradient fills the area around a small page.
    PanelSimple->resize(std::max(w + left, ScrollBoxClient->viewport()->width()),
                        std::max(h + top, ScrollBoxClient->viewport()->height()));
    PanelDisplay->setGeometry(left, top, w, h);
    ImageDisplay->setGeometry(0, 0, w, h);
    m_Preview = QImage(w, h, QImage::Format_RGB32);
    RenderInto(m_Preview, ppi * kCmPerInch);
    ImageDisplay->setPixmap(QPixmap::fromImage(m_Preview));
}

void TPageForm::sbnFirstClick() {
    if (currentPage <= 0) return;
    currentPage = 0;
    RenderPreview();
}

void TPageForm::sbnPriorClick() {
    if (currentPage <= 0) return;
    --currentPage;
    RenderPreview();
}

void TPageForm::sbnNextClick() {
    if (currentPage >= pageCount - 1) return;
    ++currentPage;
    RenderPreview();
}

void TPageForm::sbnLastClick() {
    // A pageCount of 0 also stops here, which keeps currentPage from becoming -1.
    if (currentPage >= pageCount - 1) return;
    currentPage = pageCount - 1;
    RenderPreview();
}

void TPageForm::BeginPrintDocument() {
    // Taken once for the whole document, so that ending or aborting follows the branch that was
    // begun even if the setting changes.
    m_ToPdf = PrintSettings().PrintType;
    const QPageLayout::Orientation orientation = m_Row.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (m_ToPdf) {
        dotsPerCmX = dotsPerCmY = TPdfDocument::kDotsPerCm;
        TPdfDocument* pdf = pdfDocument();
        PreparePDFFolder();
        const std::string name = PdfFileNameFor(PrintJob().Header(), m_Row.pdfSuffix);
        if (!pdf || !pdf->BeginDoc(name, m_Row.landscape)) {
            throw std::runtime_error("无法创建PDF文件: " + name);
        }
    } else {
        if (!m_Printer || !m_Printer->HasPrinter()) throw std::runtime_error("没有安装打印机");
        // Kept before the change so that EndPrintDocument or AbortPrintDocument can put it back.
        // The new orientation is set ahead of BeginDoc so that it applies from the first page.
        savedOrientation = m_Printer->Orientation();
        m_Printer->SetOrientation(orientation);
        dotsPerCmX = m_Printer->Printer()->resolution() * kCmPerInch;
        dotsPerCmY = m_Printer->Printer()->resolution() * kCmPerInch;
        m_Printer->SetTitle(analysisReport ? m_Row.analysisPrinterTitle : m_Row.printerTitle);
        m_PrinterPainter = std::make_unique<QPainter>();
        if (!m_Printer->BeginDoc(*m_PrinterPainter)) throw std::runtime_error("打印机无法开始打印");
    }
    // Comes after both branches because the margins in dots depend on the resolution each has
    // chosen.
    SetOrigin();
}

void TPageForm::EndPrintDocument() {
    if (m_ToPdf) {
        // Ending the document announces the file to the host.
        if (!pdfDocument()->EndDoc()) throw std::runtime_error("PDF文件写入失败: " + PrintJob().lastPdfFileName);
    } else {
        // The result is held back until the painter is released and the orientation restored;
        // throwing sooner would leave both to the abort.
        const bool ok = m_Printer->EndDoc(*m_PrinterPainter);
        m_PrinterPainter.reset();
        m_Printer->SetOrientation(savedOrientation);
        if (!ok) throw std::runtime_error("打印失败");
    }
}

// Must cope with a document that was only partly begun: the PDF object, the printer or the painter
// may be absent. Without a printer this run never stored savedOrientation, so nothing is restored.
void TPageForm::AbortPrintDocument() {
    if (m_ToPdf) {
        if (pdfDocument()) pdfDocument()->Abort();
    } else if (m_Printer && m_Printer->HasPrinter()) {
        if (m_PrinterPainter) m_Printer->Abort(*m_PrinterPainter);
        m_PrinterPainter.reset();
        m_Printer->SetOrientation(savedOrientation);
    }
}

void TPageForm::PrintPages(bool all) {
    // The notice isn't deleted here: its own timer closes it and WA_DeleteOnClose then frees it.
    auto* wait = new TfrmWait;
    wait->show();
    // DrawPage reads currentPage, so the loop has to move it; the preview's page comes back on
    // success and after a caught failure alike.
    const int remembered = currentPage;
    try {
        BeginPrintDocument();
        const int first = all ? 0 : currentPage;
        // The loop tests for the end after drawing. With pageCount 3 it draws pages 0, 1 and 2 and
        // breaks before NewPage, so no blank sheet follows; one page is drawn even if pageCount is
        // 0.
        for (int i = first;; ++i) {
            currentPage = i;
            QPainter* painter = m_ToPdf ? pdfDocument()->Canvas() : m_PrinterPainter.get();
            if (!painter) throw std::runtime_error("打印画布无效");
            TPageCanvas canvas(*painter, dotsPerCmX, dotsPerCmY, !m_ToPdf);
            DrawPage(canvas, false);
            // A page may learn the page count while it draws: read it anew.
            if (!all || i >= pageCount - 1) break;
            const bool ok = m_ToPdf ? pdfDocument()->NewPage(m_Row.landscape) : m_Printer->NewPage();
            if (!ok) throw std::runtime_error("无法开始新的一页");
        }
        EndPrintDocument();
    } catch (const std::exception& e) {
        KV_LOG_ERROR("print", "printing failed: %s", e.what());
        // The document is given up before the message appears, so it doesn't stay open while the
        // user reads.
        AbortPrintDocument();
        ShowMessageBox(this, QStringLiteral("错误"), QString::fromUtf8(e.what()), QMessageBox::Critical);
    }
    currentPage = remembered;
}

void TPageForm::sbnPrintClick() { PrintPages(true); }

void TPageForm::sbnPrintThisClick() { PrintPages(false); }

void TPageForm::sbnCloseClick() { close(); }

// A form that doesn't override this shows and prints a blank page.
void TPageForm::DrawPage(TPageCanvas&, bool) {}

TCtgStrip TPageForm::Strip(bool forPreview) const {
    TCtgStrip t;
    t.sampleCount = sampleCount;
    t.traceLengthCm = traceLengthCm[paperSpeed];
    t.rangeStart = rangeStart;
    t.rangeEnd = rangeEnd;
    t.stripStartSample = pageStartSample;
    t.fhrTopBpm = fhrTopBpm;
    t.fhrBottomBpm = fhrBottomBpm;
    t.originX = originX;
    t.fhrTopY = fhrTopY;
    t.fhrHeightPx = fhrHeightPx;
    t.dotsPerCmX = dotsPerCmX;
    t.dotsPerCmY = dotsPerCmY;
    t.timeStyle = timeStyle;
    t.sharedGrid = m_Row.simpleTraces || singleFhrArea != 0;
    t.printOnlySelection = printOnlySelection != 0;
    t.fetusMode = fetusMode;
    t.cmPerMinute = speedCmPerMin[paperSpeed];
    t.fhrScale = fhrScale;
    t.preview = forPreview;
    t.simpleLayout = m_Row.simpleTraces;
    t.gridStyle = m_Row.tracesUseGridStyle ? gridStyle : 0;
    return t;
}

TCtgGrid TPageForm::Grid() const {
    const TPrintSettings& s = PrintSettings();
    const bool simple = m_Row.gridMember == TGridMember::Simple;
    TCtgGrid g;
    g.originX = originX;
    g.fhrTopY = fhrTopY;
    g.fhrHeightPx = fhrHeightPx;
    g.fhrScale = fhrScale;
    g.dotsPerCmX = dotsPerCmX;
    g.dotsPerCmY = dotsPerCmY;
    g.fhrTopBpm = fhrTopBpm;
    g.fhrBottomBpm = fhrBottomBpm;
    g.zeroBased = !simple && s.ecgStripShown;
    // An ECG strip rules out the second area even when singleFhrArea is 0. SetFhrScale makes the
    // same choice when it picks its units, and the two must agree for the curves to fit the
    // height.
    g.twoAreas = !simple && !singleFhrArea && !s.ecgStripShown;
    g.tocoGap = !simple;
    g.traceLengthCm = traceLengthCm[paperSpeed];
    if (simple) {
        SetSimpleFhrSets(g);
    } else {
        SetStandardFhrSets(g);
    }
    SetGridMember(g, m_Row.gridMember, paperSpeed, m_Row.gridMember == TGridMember::Upright ? 0 : gridStyle);
    g.shadeBand = shadeFhrBand != 0;
    g.bandHigh = PrintJob().jobOptions.fhrBandHigh;
    g.bandLow = PrintJob().jobOptions.fhrBandLow;
    g.printAfm = s.PrintAFM;
    g.afmTocoBaseline = PrintBuffers().afmSummary.TocoBaseline;
    return g;
}

// The leading :: reaches the free function; inside the class the plain name finds this method,
// which hides it.
void TPageForm::DrawGridAndScales(TPageCanvas& canvas) { ::DrawGridAndScales(canvas, Grid()); }

void TPageForm::DrawEventMarks(TPageCanvas& canvas) {
    ::DrawEventMarks(canvas, Strip(false), m_Row.eventRightMarginColumns);
}

// Only the curves get the preview flag; event marks and maternal curves are drawn from a strip
// with preview false.
void TPageForm::DrawTraces(TPageCanvas& canvas, bool forPreview) { DrawCTGCurves(canvas, Strip(forPreview)); }

void TPageForm::DrawMaternalCurves(TPageCanvas& canvas) { ::DrawMaternalCurves(canvas, Strip(false)); }

// The order is the stacking: what is drawn later lies over what came before, so the grid goes
// first and the curves stay visible on it.
void TPageForm::DrawStripLayers(TPageCanvas& canvas, bool forPreview) {
    const TPrintSettings& s = PrintSettings();
    DrawGridAndScales(canvas);
    DrawEventMarks(canvas);
    DrawTraces(canvas, forPreview);
    if (m_Row.maternalLayers && (s.PrintMPR || s.PrintSPO2 || s.PrintMHR)) DrawMaternalCurves(canvas);
}

void TPageForm::DrawMaternalEcgStrip(TPageCanvas& canvas, int top, int left, int right) {
    TEcgStrip e;
    e.top = top, e.left = left, e.right = right;
    e.dotsPerCmX = dotsPerCmX, e.dotsPerCmY = dotsPerCmY;
    e.page = m_Row.ecgCountsPages ? currentPage : 0;
    e.sampleCount = sampleCount;
    e.file = m_EcgFile;
    e.dataKind = m_EcgDataKind;
    ::DrawMaternalEcgStrip(canvas, e);
}

void TPageForm::DrawLogo(TPageCanvas& canvas, int left, int top, int right, int bottom) {
    const TPrintJobState& job = PrintJob();
    if (!job.printLogo) return;
    DrawPictureFile(canvas, left, top, right, bottom, job.exeDir + "/Korvan.BMP");
}

int TPageForm::DrawTitleBlock(TPageCanvas& c, const TTitleBlock& b, const QString& subtitle) {
    const int paper = PrintSettings().paperIsA4 ? 0 : 1;
    c.SetFontName(QStringLiteral("宋体"));
    c.SetPenColor(Qt::black);
    c.SetBold(b.bold);
    c.SetBrushClear(true);
    const TCentredTitle title = CentreTitle(KV_FIELD_BYTES(PrintJob().Header(), hospitalTitle));
    // One flag decides both size and place: a large title takes 18 and shortTitleX, any other 12
    // and longTitleX. The caller gets the chosen size back.
    const int size = title.large ? 18 : 12;
    c.SetFontSize(size);
    c.TextOut(X(title.large ? b.shortTitleX[paper] : b.longTitleX[paper]), Y(0), GbkText(title.bytes));
    c.SetFontSize(b.subtitleSize);
    c.TextOut(X(b.subtitleX[paper]), Y(b.subtitleY), subtitle);
    DrawLogo(c, X(0), Y(0.1), X(2), Y(1.1));
    // Bold is switched off again because the canvas keeps its font state for the text drawn next.
    c.SetBold(false);
    return size;
}

// Empty when fetusMode is 0 or singleFhrArea is false, so a caller can join the result to a line
// without testing it.
QString FhrSeparationText(int fetusMode, bool singleFhrArea, bool separate) {
    if (fetusMode == 0 || !singleFhrArea) return {};
    return separate ? QStringLiteral("(胎心率分离)") : QStringLiteral("(胎心率不分离)");
}

// The offset is added before truncation. X follows any temporary change of originX, so a page that
// shifts its strip must put the origin back before placing other text.
int TPageForm::X(double cm) const { return Trunc(originX + dotsPerCmX * cm); }
int TPageForm::Y(double cm) const { return Trunc(originY + dotsPerCmY * cm); }

// fhrHeightPx must be set first. The units cover the full height, including what lies outside the
// heart-rate range: 980 pixels over 490 units give 2 pixels a beat, so the 160 between 50 and 210
// take 320. The ECG case is tested before singleFhrArea and wins over it.
void TPageForm::SetFhrScale() {
    fhrTopBpm = fhrScale50 ? 210 : 240;
    fhrBottomBpm = fhrScale50 ? 50 : 30;
    const int units = PrintSettings().ecgStripShown ? (fhrScale50 ? 350 : 380)
                      : singleFhrArea               ? (fhrScale50 ? 300 : 350)
                                                    : (fhrScale50 ? 490 : 590);
    fhrScale = fhrHeightPx * 1.0 / units;
}

// The patient fields hold GBK bytes and the hint is UTF-8, so each needs its own conversion;
// mixing them up would garble the line.
QString TPageForm::AddressFooter() const {
    const TPrintSettings& s = PrintSettings();
    const TPrintPatientInfo& p = PrintJob().Header();
    const QString address = GbkText(KV_FIELD_BYTES(p, address)), phone = GbkText(KV_FIELD_BYTES(p, telephone));
    return s.PrintHint ? QStringLiteral("地址:") + address + QStringLiteral("  电话:") + phone + QStringLiteral("  ") +
                             QString::fromStdString(s.PrintHintText)
                       : QStringLiteral("地址:") + address + QStringLiteral("    电话:") + phone;
}

TAnalysisBlockPage TPageForm::AnalysisBlockPage() const {
    TAnalysisBlockPage p;
    p.originX = originX, p.originY = originY;
    p.dotsPerCmX = dotsPerCmX, p.dotsPerCmY = dotsPerCmY;
    std::copy(std::begin(headerColumnCm), std::end(headerColumnCm), p.headerColumnCm);
    p.sampleCount = sampleCount, p.paperSpeed = paperSpeed, p.gridStyle = gridStyle;
    std::copy(std::begin(speedCmPerMin), std::end(speedCmPerMin), p.speedCmPerMin);
    std::copy(std::begin(traceLengthCm), std::end(traceLengthCm), p.traceLengthCm);
    p.fhrScale50 = fhrScale50 != 0, p.singleFhrArea = singleFhrArea != 0;
    p.currentPage = currentPage, p.pageCount = pageCount;
    p.separation = SeparationText();
    p.fhrHeightPx = fhrHeightPx, p.fhrTopBpm = fhrTopBpm, p.fhrBottomBpm = fhrBottomBpm, p.fhrScale = fhrScale;
    return p;
}

// Without this step the strip would be drawn with the top, height and scale from before the block
// was laid out.
void TPageForm::TakeAnalysisBlockPage(const TAnalysisBlockPage& p) {
    headerLineCount = p.headerLineCount;
    fhrTopY = p.fhrTopY;
    fhrHeightPx = p.fhrHeightPx, fhrTopBpm = p.fhrTopBpm, fhrBottomBpm = p.fhrBottomBpm, fhrScale = p.fhrScale;
}

QString TPageForm::SeparationText() const {
    return FhrSeparationText(fetusMode, singleFhrArea != 0, PrintSettings().SeparateCTG);
}

// Has no parent and deletes itself on close, so a caller must not keep the pointer. The timer
// starts here, not when the window is shown.
TfrmWait::TfrmWait() : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("操作提示"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(414, 195);
    setAutoFillBackground(true);
    setPalette(QPalette(ColorFromTColor(15395302)));
    Label1 = new QLabel(QStringLiteral(" 正在打印，请稍后..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont font(InstalledFontFamily(QStringLiteral("宋体")));
    font.setPixelSize(25);
    font.setBold(true);
    Label1->setFont(font);
    Label1->setGeometry(20, 70, 380, 40);
    btnExit = new QToolButton(this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setText(QStringLiteral("取 消"));
    btnExit->hide();
    connect(btnExit, &QToolButton::clicked, this, [this] {
        Timer1->stop();
        close();
    });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TfrmWait::Timer1Timer);
    Timer1->start();
}

void TfrmWait::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move((r.width() - width()) / 2, (r.height() - height()) / 2);
    }
}

void TfrmWait::Timer1Timer() {
    // Four ticks of 500 ms close the notice after about 2 seconds. Ticks need a running event
    // loop, so a print run that blocks it keeps the notice up longer.
    if (++tickCount == 4) {
        Timer1->stop();
        close();
    }
}
