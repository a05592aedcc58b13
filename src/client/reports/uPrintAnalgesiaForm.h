#pragma once
// The labour-analgesia record of one stored record: its three channels as a
// scrollable chart (TDrawAnalgesia) on which two clicks choose the stretch
// to print, and the current page of "fr3/Analgesia.fr3" with the traces in
// its Tag-3 boxes (TPrintAnalgesia, 3 cm a minute). Pages print one job
// each on the client's printer. Opened modally by the archive. Main thread
// only.
#include <QImage>
#include <QPoint>
#include <memory>

#include "uBedDocumentForm.h"
#include "uClientBaseForm.h"

class QCheckBox;
class QEventLoop;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QToolButton;
class TBedDocument;
class TChartImage;
class TDrawAnalgesia;
class TPrintAnalgesia;
class PrintFrxReport;

class TFrmPrintAnalgesiaForm : public TClientBaseForm, public IBedDocumentForm {
    Q_OBJECT
public:
    explicit TFrmPrintAnalgesiaForm(QWidget* owner = nullptr);
    ~TFrmPrintAnalgesiaForm() override;

    // ---- IBedDocumentForm ----
    void SetBedDocument(TBedDocument* doc) override;
    int ShowModal() override;

    // ---- stretch and pages ----
    void ImageCTGMouseUp(Qt::MouseButton button, int x);
    void ImageCTGMouseMove(int x);
    void ScrollBar1Change();
    void BitBtnSelLeftClick();
    void BitBtnSelRightClick();
    void BitBtnSelAllClick();
    void BitBtnSelCancelClick() { ClearSelection(); }
    void ClearSelection();
    void DrawPreviewPage();
    void PrintPage(int page);
    void sbnFirstClick();
    void sbnPriorClick();
    void sbnNextClick();
    void sbnLastClick();
    void sbnPrintClick();
    void sbnPrintThisClick();

    // Page arithmetic of the chosen stretch (points a, b) in analgesia boxes
    // of width centimetres: whole minutes, pages, first point of a page.
    static int PrintMinutes(int a, int b);
    static int PageCount(int a, int b, int width);
    static int PageStart(int a, int b, int width, int page);
    // The path of fr3/Analgesia.fr3 in the program folder.
    static QString TemplatePath();

    // What the tests and the benchmark read.
    int PageCountShown() const { return m_PageCount; }
    int CurPage() const { return m_CurPage; }
    int SelStartPos() const { return m_SelStartPos; }
    int SelEndPos() const { return m_SelEndPos; }
    int SelState() const { return m_SelState; }
    const QImage& PreviewImage() const { return m_Preview; }
    PrintFrxReport& Renderer() { return *m_PrintFrxReport; }
    TPrintAnalgesia& PagePainter();
    TDrawAnalgesia* Chart() const { return m_DrawAnalgesia.get(); }

    // Controls under the designed names.
    QWidget *PanelTitleBar = nullptr, *KVImagePanel11 = nullptr, *KVImagePanel10 = nullptr;
    QLabel *Label15 = nullptr, *Label8 = nullptr, *LabelNo = nullptr, *Label11 = nullptr, *LabelTimes = nullptr;
    QLabel *Label13 = nullptr, *LabelName = nullptr, *Label16 = nullptr, *LabelAge = nullptr, *Label18 = nullptr,
           *LabelYz = nullptr;
    QToolButton *sbnFirst = nullptr, *sbnPrior = nullptr, *sbnNext = nullptr, *sbnLast = nullptr;
    QToolButton *sbnPrint = nullptr, *sbnPrintThis = nullptr, *sbnClose = nullptr;
    QLabel* lblPaper = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* ImagePreview = nullptr;
    QLabel *Label2 = nullptr, *LabelPrnTime = nullptr, *Label5 = nullptr, *Label3 = nullptr, *LabelPrnPage = nullptr,
           *Label6 = nullptr, *Label4 = nullptr, *Label25 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    TChartImage* ImageCTG = nullptr;
    QPushButton *BitBtnSelLeft = nullptr, *BitBtnSelRight = nullptr, *BitBtnSelAll = nullptr,
                *BitBtnSelCancel = nullptr;
    QCheckBox* CheckBoxSelectOnly = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TPreviewImage;

    void BuildControls();
    void FormCreate();
    void FormShow();
    void SetReportVariables();
    void ShowPageLabels();
    void PlaceLabel2();
    void SizePreview();
    int AnalgesiaWidth() const;
    int SampleCount() const;

    TBedDocument* m_BedDocument = nullptr;
    std::unique_ptr<TDrawAnalgesia> m_DrawAnalgesia;
    std::unique_ptr<PrintFrxReport> m_PrintFrxReport;
    QImage m_Preview;
    QPoint m_DragFrom, m_DragTo;
    bool m_Dragging = false;
    bool m_ClickArmed = false;
    int m_PageCount = 1;
    int m_CurPage = 1;
    int m_CmPerMinute = 3;
    int m_MarkX = 0;
    int m_LastScrollPos = 0;
    int m_MarkDir = 0;
    int m_SelStartX = 0, m_SelEndX = 0;
    int m_SelStartPos = 0, m_SelEndPos = 0;
    int m_SelState = 0;
    bool m_Shown = false;
    QEventLoop* m_ModalLoop = nullptr;
};
