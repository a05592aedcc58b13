#pragma once
// "高级分析曲线": the expert analysis of one bed's record. The chart of the
// record above its scroll bar; "分析" analyses up to 60 minutes of one FHR
// channel from the scroll position and shows the whole window's findings,
// the findings of every growing sub-window of 10, 12, ... minutes and the
// seven expert criteria; the one-page report of that run is drawn by the
// form itself and printed or previewed.
//
// Split by job: uFrmAdvancedAnalyse.cpp (building, channel choice, the
// analysis and its grids, the chart drag), uFrmAdvancedAnalyseReport.cpp
// (the report page, printing and preview).
#include <QImage>
#include <QPageLayout>
#include <QPoint>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "uAnalyseResult.h"
#include "uBedAnalyseDocument.h"
#include "uBedDocumentForm.h"
#include "uClientBaseForm.h"
#include "uSteadyClock.h"

class QAction;
class QEventLoop;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QTableWidget;
class IChartDocument;
class IPrintPreview;
class TAnalyseAlgorithm;
class TBedDocument;
class TChartImage;
class TMeasureRulers;
class TDrawDocument2;

// What one accepted analysis run leaves: the window, its result record and
// series, and what the report's chart draws of it. The grids and the report
// both show this copy, so a refused run later changes neither.
struct TAdvancedAnalyseRun {
    bool Valid = false;
    int FhrNo = 0;
    int StartPos = 0;
    int AnalyseLen = 0;
    int ReportWindow = 2250;
    ansisRESULTNew Result;
    TAnalyseSeries SignalLoss{}, Contractions{}, Movements{}, Baseline{}, Accelerations{}, Decelerations{},
        HighVariation{};
    TAnalyseStvSeries Stv{};
    std::vector<std::uint8_t> HighVariationFlags, LowVariationFlags;
    std::array<std::int32_t, 60> MinuteBaselines{}, MinuteTocoBaselines{};

    // Sub-windows of 10, 12, ... minutes in a window of that many samples.
    static int SubWindowCount(int analyseLen);
};

class TFrmAdvancedAnalyse : public TClientBaseForm, public IBedDocumentForm {
    Q_OBJECT
public:
    explicit TFrmAdvancedAnalyse(QWidget* owner = nullptr);
    ~TFrmAdvancedAnalyse() override;

    // ---- IBedDocumentForm ----
    void SetBedDocument(TBedDocument* doc) override;
    int ShowModal() override;

    // The clock of drags (tests set their own).
    void SetClock(TSteadyClock clock) { m_Clock = std::move(clock); }

    // ---- operations (the controls run them; tests too) ----
    void RadioButton1Click(int tag);  // FHR channel, all three buttons
    void SpeedButtonExpertClick();
    void RunAnalysis();
    void FillResultGrids();
    void ScrollBar1Change();
    void ImagePrintClick();
    void ImagePreviewClick();
    void ImageBackClick();

    // ---- the report page ----
    // Pixels per centimetre of the output that DrawReportPage paints next.
    void SetReportScale(int pixelsPerCmX, int pixelsPerCmY);
    // The whole page on canvas at the report scale; the chart first on
    // ImageReportCTG.
    void DrawReportPage(QPainter& canvas);
    void DrawReportGrid(QPainter& canvas, int L, int T, int R, int B, int W, int H);
    void DrawVariationStrips(QPainter& canvas, int L, int T, int R, int B, int W);
    void DrawVariationMarks(QPainter& canvas, int L, int T, int R, int B, int W);
    void DrawReportTraces(QPainter& canvas, int L, int T, int R, int B, int W, int H);

    // ---- state the tests read ----
    int FhrNo() const { return m_FhrNo; }
    int StartPos() const { return m_StartPos; }
    int AnalyseLen() const { return m_AnalyseLen; }
    int ReportWindow() const { return m_ReportWindow; }
    const TAdvancedAnalyseRun& LastRun() const { return m_Run; }
    const QImage& ReportChart() const { return ImageReportCTG; }
    TDrawDocument2* DrawDocument() const { return m_DrawDocument.get(); }
    IPrintPreview* PrintView() const { return m_PrintView.get(); }
    // What the rulers and the enlargement of the archive's tools need.
    TChartImage* ChartImage() const { return ImageCTG; }
    QWidget* ResultPanel() const { return Panel1; }
    QScrollBar* ChartScrollBar() const { return ScrollBar1; }
    QMenu* ChartMenu() const { return ctgPopupMenu; }

    static constexpr int kReportChartWidth = 549;
    static constexpr int kReportChartHeight = 284;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RegisterTexts();
    void BuildControls();
    QWidget* BuildLeftColumn(QWidget* parent);
    QWidget* BuildPages(QWidget* parent);
    void FormShow();
    void FormResize();
    void FillCriteriaGrid();
    void KeepRun();
    int SampleCount() const;
    void ImageCTGMouseDown(QPoint global);
    void ImageCTGMouseMove(QPoint global);
    void ImageCTGMouseUp(QPoint global);
    void ScrollBy(int pixels);
    // The report's pieces.
    void DrawPageHeader(QPainter& canvas, int x0, int y1);
    void DrawPageComment(QPainter& canvas, int x0, int y1, int pageWidth);
    void DrawChartLegends(QPainter& canvas, int x0, int yc);
    void DrawResultTable(QPainter& canvas, int x0, int yt);
    void DrawVerdict(QPainter& canvas, int x0, int ys);
    void DrawReportChart();
    int Cm(double cm, bool across) const;
    bool MakePreview();

    // ---- controls ----
    QWidget* PanelTitleBar = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* LabelInfo = nullptr;
    QWidget* PanelCtg = nullptr;
    TChartImage* ImageCTG = nullptr;
    QMenu* ctgPopupMenu = nullptr;
    QMenu* popAnalysisTool = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QWidget* Panel1 = nullptr;
    TMeasureRulers* Rulers = nullptr;  // its chart's rulers; a double-click enlarges the chart
    QWidget* Panel2 = nullptr;
    std::vector<QRadioButton*> m_ChannelButtons;  // RadioButton1..3, tags 1..3
    QPushButton* SpeedButtonExpert = nullptr;
    QLabel* LabelPostion = nullptr;
    QTabWidget* PageControlMain = nullptr;
    QWidget* TabSheetDocManage = nullptr;
    QWidget* TabSheetDocumentInfo = nullptr;
    QTableWidget* StringGridExpert = nullptr;
    QTableWidget* StringGridResult = nullptr;
    QTableWidget* StringGridResultpm = nullptr;
    QPushButton* ImagePrint = nullptr;
    QPushButton* ImagePreview = nullptr;
    QPushButton* ImageBack = nullptr;
    QImage ImageReportCTG;

    // ---- members ----
    TBedDocument* m_BedDocument = nullptr;
    std::unique_ptr<IChartDocument> m_ChartDocument;
    std::unique_ptr<TDrawDocument2> m_DrawDocument;
    std::unique_ptr<TAnalyseAlgorithm> m_Algorithm;
    std::unique_ptr<IPrintPreview> m_PrintView;
    TBedAnalyseDocument m_AnalyseDocument;
    TAdvancedAnalyseRun m_Run;
    TSteadyClock m_Clock;
    int m_FhrNo = 0;
    int m_StartPos = 0;
    int m_AnalyseLen = 0;
    int m_ReportWindow = 2250;
    std::int64_t m_DragTick = 0;
    QPoint m_DownCursor;
    QPoint m_UpCursor;
    QPageLayout::Orientation m_PrinterOrientation = QPageLayout::Portrait;
    int m_PixelsPerCmX = 37;
    int m_PixelsPerCmY = 37;
    bool m_Shown = false;
    QEventLoop* m_ModalLoop = nullptr;  // the loop of ShowModal while it runs
};
