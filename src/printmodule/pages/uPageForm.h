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
#include <memory>
#include <string>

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
};

// A page form's own data.
struct TPageFormRow {
    QString caption;
    int geometryRow = 6;
    bool halveLength = true;    // two strips a page
    bool landscape = false;     // the sheet turned sideways
    int wrapWidth = 450;        // the comment's two lines
    QString printHint = QStringLiteral("打印全部");
    QString printerTitle = QStringLiteral("电脑胎儿监护图");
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
    const QImage& PreviewImage() const { return m_Preview; }
    int RenderCount() const { return m_RenderCount; }
    // Renders page currentPage into image (white first) at its resolution,
    // the page's origin from the margins: as the preview does, at any size.
    void RenderInto(QImage& image, double dotsPerCm);

protected:
    // Draws page currentPage.
    virtual void DrawPage(TPageCanvas& canvas, bool forPreview) = 0;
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

    TPageFormRow m_Row;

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

    TJobPrinter* m_Printer;
    std::unique_ptr<QPainter> m_PrinterPainter;
    bool m_ToPdf = false;
    QImage m_Preview;
    int m_RenderCount = 0;
};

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
