#pragma once

// The page form every CTG printout shares: the job's range, paper and
// options, the preview tool bar with page navigation, the preview image at
// screen resolution, printing all pages or the current one to the printer
// or to PDF, and the failure path. A page form is a frameless maximised
// dialog; what a page looks like is its DrawPage. Each form is one row of
// data (TPageFormRow) over this class.

#include <QDialog>
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "uAnalysisBlock.h"
#include "uCtgGrid.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QTimer;
class TKVImagePanel;
class TJobPrinter;
class TPageCanvas;
class QPainter;

// What the dialog passes a page form.
struct TPageFormArgs {
    int rangeStart = 0, rangeEnd = 0, sampleCount = 0, paperSpeed = 0;
    uint8_t fhrScale50 = 0, singleFhrArea = 0, shadeFhrBand = 0, printOnlySelection = 0;
    int paperWidthMm = 210, paperHeightMm = 297, leftMarginMm = 13, topMarginMm = 9;
    int pageCount = 1;
    uint8_t fetusMode = 0, analysisReport = 0;
    int timeStyle = 0, gridStyle = 0;
    // The dialog's maternal ECG strip file (null when there is none).
    std::FILE* ecgFile = nullptr;
    int ecgDataKind = 0;
};

struct TCtgStrip;

// A page form's own data: its row of the page geometry tables, its sheet,
// its tool bar, its analysis variant and how its layers differ.
struct TPageFormRow {
    QString caption;
    int geometryRow = 6;
    bool halveLength = true;  // two strips a page
    bool landscape = false;   // the sheet turned sideways
    // The comment's two lines: the wrap width, and the width when the
    // analysis variant was asked for. noWrapOnA4: the whole comment is the
    // first line on A4-size paper.
    int wrapWidth = 450, wrapWidthWithAnalysis = 450;
    bool noWrapOnA4 = false;
    // Tool bar: the print button's hint with and without analysis; the
    // landscape family hides navigation and 打印当前页 with analysis;
    // placeHidden lays out hidden controls too; reportSheet has only the
    // print and close buttons, one sheet and its own panel names.
    QString printHint = QStringLiteral("打印全部");
    QString analysisPrintHint;
    bool hidesNavigationWithAnalysis = false;
    bool placeHidden = false;
    bool reportSheet = false;
    // The analysis file: read by the constructor (the landscape family) or
    // by the create step (the report sheet), never (the portrait page).
    enum TAnalysisRead { kNoAnalysis, kAnalysisOnConstruction, kAnalysisOnCreate } analysisRead = kNoAnalysis;
    // The printer job's title with and without analysis.
    QString printerTitle = QStringLiteral("电脑胎儿监护图");
    QString analysisPrinterTitle = QStringLiteral("电脑胎儿监护分析报告");
    int fixedLeftMarginMm = -1;              // -1: the dialog's
    int defaultFhrTop = 0, defaultFhrBottom = 0;  // 0: not set by this form
    bool sizesPageOnCreate = false;
    // Layers: the chart paper family, the event texts' right margin, the
    // simple pages' traces (one FHR grid, time labels below TOCO), whether
    // the traces follow the grid style, the maternal layers, and whether the
    // ECG strip counts pages.
    TGridMember gridMember = TGridMember::Upright;
    int eventRightMarginColumns = 15;
    bool simpleTraces = false;
    bool tracesUseGridStyle = false;
    bool maternalLayers = true;
    bool ecgCountsPages = true;
    std::string pdfSuffix;      // after docNo and checkNo: "_Resp"
};

class TPageForm : public QDialog {
    Q_OBJECT
public:
    TPageForm(const TPageFormArgs& args, const TPageFormRow& row, TJobPrinter* printer, QWidget* owner = nullptr);
    ~TPageForm() override;

    // Handlers of the tool bar.
    void sbnFirstClick();
    void sbnPriorClick();
    void sbnNextClick();
    void sbnLastClick();
    void sbnPrintClick();
    void sbnPrintThisClick();
    void sbnCloseClick();

    int CurrentPage() const { return currentPage; }
    int PageCount() const { return pageCount; }
    bool AnalysisReport() const { return analysisReport != 0; }
    int LeftMarginMm() const { return leftMarginMm; }
    int OriginX() const { return originX; }
    int OriginY() const { return originY; }
    double DotsPerCmX() const { return dotsPerCmX; }
    // Set by the dialog after construction on the simple pages.
    void SetEvalSheet(int sheet) { evalSheet = sheet; }
    void SetPrintMode(int mode) { printMode = mode; }
    int EvalSheet() const { return evalSheet; }
    int PrintMode() const { return printMode; }
    const QImage& PreviewImage() const { return m_Preview; }
    int RenderCount() const { return m_RenderCount; }
    // Renders page currentPage into image (white first) at its resolution,
    // the page's origin from the margins: as the preview does, at any size,
    // or as paper gets it.
    void RenderInto(QImage& image, double dotsPerCm, bool forPreview = true);

protected:
    // Draws page currentPage; a form whose page is not composed leaves it
    // white (the layout table does not offer it).
    virtual void DrawPage(TPageCanvas& canvas, bool forPreview);
    // Page width and height in mm in the form's own sense.
    int PageWidthMm() const;
    int PageHeightMm() const;

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    void RenderPreview();
    // False with the error when the document cannot begin.
    void BeginPrintDocument();
    void EndPrintDocument();
    void AbortPrintDocument();
    void SetOrigin();
    void PrintPages(bool all);

    // The layers of one strip at pageStartSample with the geometry fields
    // as the composition set them, as this form's row draws them.
    TCtgStrip Strip(bool forPreview) const;
    TCtgGrid Grid() const;
    void DrawGridAndScales(TPageCanvas& canvas);
    void DrawEventMarks(TPageCanvas& canvas);
    void DrawTraces(TPageCanvas& canvas, bool forPreview);
    void DrawMaternalCurves(TPageCanvas& canvas);
    // Grid, event marks, traces and, when one is chosen, the maternal curves.
    void DrawStripLayers(TPageCanvas& canvas, bool forPreview);
    void DrawMaternalEcgStrip(TPageCanvas& canvas, int top, int left, int right);
    // The logo file in the header's top-left corner, when the job prints it.
    void DrawLogo(TPageCanvas& canvas, int left, int top, int right, int bottom);
    // The title block of the turned pages and the report sheet: "宋体" in
    // black on a clear brush, the record's title centred in its field (the
    // short-name field in 18 points, the long one in 12) at the field's x,
    // the subtitle, and the logo from (0, 0.1) to (2, 1.1) cm; bold when
    // asked, regular afterwards. x values: A4-size paper, smaller paper.
    struct TTitleBlock {
        double shortTitleX[2], longTitleX[2];
        int subtitleSize;
        double subtitleX[2], subtitleY;
        bool bold;
    };
    // Returns the title's font size.
    int DrawTitleBlock(TPageCanvas& canvas, const TTitleBlock& block, const QString& subtitle);
    // The turned pages' block: titles at 7.4 and 7.1 cm (5.4, 5.1), the
    // subtitle in 14 points at 9.9 cm (7.9), 0.7 cm down.
    static TTitleBlock TurnedTitleBlock(bool bold) { return {{7.4, 5.4}, {7.1, 5.1}, 14, {9.9, 7.9}, 0.7, bold}; }
    // The paper-speed line's twin text: "(胎心率分离)", "(胎心率不分离)" or empty.
    QString SeparationText() const;
    // Centimetres from the page origin to device units, truncated once.
    int X(double cm) const;
    int Y(double cm) const;
    // The FHR scale's top and bottom and the units per bpm for a chart of
    // fhrHeightPx: 50..210 or 30..240, one or two FHR areas, or the
    // zero-based chart beside a maternal ECG strip.
    void SetFhrScale();
    // The upright pages' footer: "地址:…    电话:…", or with the hint
    // "地址:…  电话:…  " and the hint text.
    QString AddressFooter() const;
    // The analysis band's view of this page and what it wrote back.
    TAnalysisBlockPage AnalysisBlockPage() const;
    void TakeAnalysisBlockPage(const TAnalysisBlockPage& page);

    // The fields every page form keeps.
    int headerLineCount = 0;
    int timeStyle = 0;
    int rangeStart = 0, rangeEnd = 0, pageStartSample = 0;
    int paperWidthMm = 0, paperHeightMm = 0, leftMarginMm = 0, topMarginMm = 0;
    int sampleCount = 0, paperSpeed = 0;
    uint8_t fhrScale50 = 0, singleFhrArea = 0, shadeFhrBand = 0, printOnlySelection = 0;
    double speedCmPerMin[5]{};
    double headerColumnCm[4]{};
    int traceLengthCm[5]{};
    double fhrScale = 1;
    int fhrTopBpm = 210, fhrBottomBpm = 50;
    int currentPage = 0, pageCount = 1;
    int fhrTopY = 0, originX = 0, originY = 0;
    double dotsPerCmX = 1, dotsPerCmY = 1;
    uint8_t fetusMode = 0;
    QPageLayout::Orientation savedOrientation = QPageLayout::Portrait;
    int fhrHeightPx = 0;
    uint8_t analysisReport = 0;
    int gridStyle = 0;
    // The simple pages: the evaluation sheet (0 none, 1 NST, 2 CST/OCT),
    // the dialog's print mode, and whether the page drawn is the sheet.
    int evalSheet = 0;
    int printMode = 0;
    uint8_t isEvalPage = 0;
    // The report sheet: the analysis conclusion in two lines (GBK), empty
    // without analysis.
    std::string conclusionLine1, conclusionLine2;

    TPageFormRow m_Row;
    std::FILE* m_EcgFile = nullptr;
    int m_EcgDataKind = 0;

    TKVImagePanel* Panel0 = nullptr;
    QScrollArea* ScrollBoxClient = nullptr;
    TKVImagePanel* PanelSimple = nullptr;
    QWidget* PanelDisplay = nullptr;
    QLabel* ImageDisplay = nullptr;
    QToolButton *sbnFirst = nullptr, *sbnPrior = nullptr, *sbnNext = nullptr, *sbnLast = nullptr;
    QLabel* lblPaper = nullptr;
    QToolButton *sbnPrint = nullptr, *sbnPrintThis = nullptr, *sbnClose = nullptr;

private:
    void BuildControls();
    void LayOutToolBar();
    void ReadAnalysis();
    void FormCreate();

    TJobPrinter* m_Printer;
    std::unique_ptr<QPainter> m_PrinterPainter;
    bool m_ToPdf = false;
    QImage m_Preview;
    int m_RenderCount = 0;
};

// The paper-speed line's twin text of a job: "(胎心率分离)" or
// "(胎心率不分离)" for twins or triplets in one FHR area, else empty.
QString FhrSeparationText(int fetusMode, bool singleFhrArea, bool separate);

// The modeless notice of every print: stays on top, closes itself on the
// fourth tick of its 500 ms timer and is deleted then.
class TfrmWait : public QDialog {
    Q_OBJECT
public:
    TfrmWait();
    int TickCount() const { return tickCount; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Timer1Timer();
    QLabel* Label1 = nullptr;
    QTimer* Timer1 = nullptr;
    QToolButton* btnExit = nullptr;
    int tickCount = 0;
};
