#pragma once
// The CTG report window of one record: the patient header, the report
// templates of fr3/PrintReport.ini (one radio button each), the record's
// CTG overview with a selectable range, the preview of one report page, the
// page navigation, the print commands with the HIS upload, and the cloud
// record's three-category pages. Opened by the monitoring window's print
// commands and by the archive, which also makes a cloud record's report
// unattended (AutoPrintAndUpload), page by page like print all. Main thread
// only.
#include <QImage>
#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

#include "uBedDocumentForm.h"
#include "uClientBaseForm.h"
#include "uSteadyClock.h"

class QCheckBox;
class QEventLoop;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;
class QSpinBox;
class QToolButton;
class TAnalyseAlgorithm;
class TBedChartDocument;
class TBedDocument;
class TChartImage;
class TDrawDocument2;
class TIniFile;
class PrintFrxReport;

struct TReportItem {
    int Index = 0;
    float CTGChartStandard = 0;
    double PaperSpeed = 3.0;
    QString ReportName;
    QString FileName;
    bool Checked = false;
};

class TFrmPrintReportForm : public TClientBaseForm, public IBedDocumentForm {
    Q_OBJECT
public:
    static constexpr int kMaxReportButtons = 50;
    static constexpr int kPrintRepeatMs = 1500;

    explicit TFrmPrintReportForm(QWidget* owner = nullptr);
    ~TFrmPrintReportForm() override;

    // ---- IBedDocumentForm ----
    void SetBedDocument(TBedDocument* doc) override;
    int ShowModal() override;
    void AutoPrintAndUpload(TEvent finished) override;

    // ---- range and pages ----
    void ImageCTGMouseDown(Qt::MouseButton button, int x);
    void ImageCTGMouseUp(Qt::MouseButton button, int x);
    void ImageCTGMouseMove(int x);
    void ScrollBar1Change();
    void BitBtnSelAllClick();
    void BitBtnSelLeftClick();
    void BitBtnSelRightClick();
    void BitBtnSelCancelClick() { ClearSelection(); }
    void ClearSelection();
    void SetChartSpeed(int speed);
    void SetChartSpeed(double speed);
    void DrawPreviewPage();
    void PrintPage(int page);
    void sbnFirstClick();
    void sbnPriorClick();
    void sbnNextClick();
    void sbnLastClick();

    // ---- output ----
    void sbnPrintClick();
    void sbnPrintThisClick();
    // A pass of print all or print this page is under way.
    bool Printing() const { return m_Printing; }
    // The clock of the repeat guard (tests set their own).
    void SetClock(TSteadyClock clock) { m_Clock = std::move(clock); }

    // ---- three-category pages ----
    void SetAssessmentTicks(int channel);
    void DrawAssessmentPage(const QString& templatePath);
    void PrintAssessmentPage(const QString& templatePath);

    // ---- settings ----
    void PaperSpeedClick(int speed);
    void ScaleClick(int standard);
    void rzCheckBoxEasyModeClick();
    void cbbFhrChooseChange(int index);
    void Button2Click();

    // What the tests and the benchmark read.
    int PageCount() const { return m_PageCount; }
    int CurPage() const { return m_CurPage; }
    int SelStartPos() const { return m_SelStartPos; }
    int SelEndPos() const { return m_SelEndPos; }
    int SelState() const { return m_SelState; }
    const TReportItem* CurReport() const { return m_CurReport; }
    const std::vector<std::unique_ptr<TReportItem>>& ReportList() const { return m_ReportList; }
    const std::vector<QRadioButton*>& ReportButtons() const { return m_ReportButtons; }
    PrintFrxReport& Renderer() { return *m_PrintFrxReport; }
    TDrawDocument2* DrawDocument() const { return m_DrawDocument.get(); }
    const QImage& PreviewImage() const { return m_Preview; }
    int FhrChannels() const;
    int SampleCount() const;
    // The path of fr3/<name> in the program folder.
    static QString TemplatePath(const QString& name);

    // Controls under the designed names.
    QWidget *KVImagePanel1 = nullptr, *KVImagePanel6 = nullptr, *KVImagePanel10 = nullptr;
    TChartImage* ImageCTG = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* ImagePreview = nullptr;
    QLabel *LabelNo = nullptr, *LabelTimes = nullptr, *LabelName = nullptr, *LabelAge = nullptr, *LabelYz = nullptr;
    QLabel *LabelPrnTime = nullptr, *Label2 = nullptr, *LabelPrnPage = nullptr, *lblPaper = nullptr,
           *LabelPrnText = nullptr;
    QToolButton *sbnFirst = nullptr, *sbnPrior = nullptr, *sbnNext = nullptr, *sbnLast = nullptr;
    QToolButton *sbnPrint = nullptr, *sbnPrintThis = nullptr, *sbnClose = nullptr;
    QPushButton *BitBtnSelAll = nullptr, *BitBtnSelLeft = nullptr, *BitBtnSelRight = nullptr,
                *BitBtnSelCancel = nullptr;
    QRadioButton *RzRadioButton1 = nullptr, *RzRadioButton2 = nullptr, *RzRadioButton3 = nullptr;
    QRadioButton *RzRadioButton5 = nullptr, *RzRadioButton7 = nullptr;
    QCheckBox *rzCheckBoxEasyMode = nullptr, *RzCheckBox1 = nullptr, *CheckBox1 = nullptr;
    QCheckBox *CheckBoxSelectOnly = nullptr, *CheckBoxDivide = nullptr;
    QComboBox* cbbFhrChoose = nullptr;
    QSpinBox *RzSpinEdit1 = nullptr, *RzSpinEdit2 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TPreviewImage;
    struct TRoad;

    void BuildControls();
    void FormCreate();
    void FormShow();
    void LoadReportList();
    void AddReportButton(TReportItem& item);
    void ReportButtonClick(QRadioButton* sender);
    void SetReportVariables();
    void FollowItemButtons();
    void UpdateDivideBox();
    void ShowPageLabels();
    void PlaceLabel2();
    void ReopenIni();
    QString ReportFolder() const;

    // The screen's and the preview's canvas.
    int ScreenPixelsPerCm() const;
    void SizePreview();
    QString SpeedText() const;
    void DrawAssessmentOf(int channel);
    bool IsCloud() const;
    bool IsHis() const;
    int PostStatus() const;
    QString DocId() const;

    // The report output road (uPrintReportOutput.cpp).
    enum class TCommand { All, ThisPage };
    bool PassRepeatGuard(QToolButton* button);
    void StartRoad(TCommand command);
    void RoadPages(std::shared_ptr<TRoad> road);
    void RoadPage(std::shared_ptr<TRoad> road);
    void RoadUpload(std::shared_ptr<TRoad> road);
    void RoadEnd(std::shared_ptr<TRoad> road);
    void RoadFailed(std::shared_ptr<TRoad> road, const char* what);
    void RoadOver(std::shared_ptr<TRoad> road);
    void SavePreviewBitmap(const QString& path, const char* tag, bool logged);
    QString BitmapPath(int page) const;

    std::vector<std::unique_ptr<TReportItem>> m_ReportList;
    TBedDocument* m_BedDocument = nullptr;
    std::unique_ptr<TBedChartDocument> m_ChartDocument;
    std::unique_ptr<TDrawDocument2> m_DrawDocument;
    std::unique_ptr<PrintFrxReport> m_PrintFrxReport;
    std::unique_ptr<TIniFile> m_ReportIni;
    TReportItem* m_CurReport = nullptr;
    std::unique_ptr<TAnalyseAlgorithm> m_Algorithm;
    std::vector<QRadioButton*> m_ReportButtons;
    QImage m_Preview;
    TSteadyClock m_Clock;

    QPoint m_DragStart, m_DragPos;
    bool m_Dragging = false;
    int m_PageCount = 1;
    int m_CurPage = 1;
    int m_MarkX = 0, m_LastScrollPos = 0, m_MarkDir = 1;
    int m_SelStartX = 0, m_SelEndX = 0, m_SelStartPos = 0, m_SelEndPos = 0;
    int m_SelState = 0;
    bool m_SkipRadioClick = false;
    int m_ItemSpeed = 3;
    int m_ItemStandard = 0;
    bool m_BindSpeed = false, m_BindScale = false;
    int m_CheckedIndex = 0;
    std::int64_t m_LastPrintTick = 0;
    bool m_Printing = false;
    bool m_Shown = false;
    QEventLoop* m_ModalLoop = nullptr;
};
