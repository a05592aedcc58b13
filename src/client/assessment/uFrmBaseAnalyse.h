#pragma once
// "基本分析": the classic scoring of one bed's record. The chart of the
// record above its scroll bar; the analysis window follows the scroll
// position, the scoring engine grades it by the chosen method (Krebs, NST,
// Fischer, CST), the type engine proposes the trace type over the chart's
// width; the doctor corrects values and marks, saves, lists and reloads
// results and previews and prints the report.
//
// Split by job: uFrmBaseAnalyse.cpp (building, choices, the chart),
// uFrmBaseAnalyseScoring.cpp (analysis, scores, manual changes, marks),
// uFrmBaseAnalyseSave.cpp (saved results), uFrmBaseAnalyseReport.cpp (report).
#include <QPoint>
#include <cstdint>
#include <memory>
#include <vector>

#include "uAnalysisMarks.h"
#include "uBaseAnalyseScoring.h"
#include "uBedAnalyseDocument.h"
#include "uBedDocumentForm.h"
#include "uClientBaseForm.h"
#include "uSteadyClock.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QTableView;
class IChartDocument;
class IPrintPreview;
class IReportPageRenderer;
class TAnalyseAlgorithm;
class TBedDocument;
class TChartImage;
class TMeasureRulers;
class TClientDataSet;
class TDataSetTableModel;
class TDrawDocument2;

class TFrmBaseAnalyse : public TClientBaseForm, public IBedDocumentForm {
    Q_OBJECT
public:
    explicit TFrmBaseAnalyse(QWidget* owner = nullptr);
    ~TFrmBaseAnalyse() override;

    // ---- IBedDocumentForm ----
    void SetBedDocument(TBedDocument* doc) override;
    void SetSaveMode(int mode) override { m_SaveMode = mode; }
    void SetReloadEvent(TEvent event) override { OnQuery = std::move(event); }
    void SetSaveEvent(TSaveEvent event) override { OnSave = std::move(event); }
    int ShowModal() override;

    // The clock of clicks, drags and the save guard (tests set their own).
    void SetClock(TSteadyClock clock) { m_Clock = std::move(clock); }

    // ---- operations (the controls run them; tests too) ----
    void AnalyseWindow();
    void ShowScores();
    void RunTypeAssessment();
    void RadioButton9Click(int tag);   // method
    void RadioButton13Click(int tag);  // FHR channel
    void RadioButton3Click(int tag);   // verdict
    void RadioButton18Click(int tag);  // wave
    void RadioButton16Click(int tag);  // signal-quality prompt
    void ComboBoxTypeChange();
    void ScrollBar1Change();
    void Button1Click();  // "修改评分"
    void Button2Click();  // "重新分析"
    void Button3Click();  // "√"
    void Button4Click();  // "×"
    void DBGrid2CellClick(int row, int column);
    void ChartLeftClick(int x, int y);
    void ChartRightClick(int x, int y);
    void AddDecelerationMark(int type);  // ED, LD, VD of PopupMenu1
    void ImageSaveClick();
    void ImageRecordClick();
    void ImagePreviewClick();
    void ImagePrintClick();
    void LoadSavedResult();
    void PrintReport();
    void FillReportVariables();

    // ---- state the tests read ----
    int StartPos() const { return m_StartPos; }
    int DataLen() const { return m_DataLen; }
    int FhrNo() const { return m_FhrNo; }
    int MethodTag() const { return m_MethodTag; }
    int VerdictTag() const { return m_VerdictTag; }
    int WaveTag() const { return m_WaveTag; }
    int SignalTag() const { return m_SignalTag; }
    int Total() const { return m_Total; }
    int TypeLen() const { return m_TypeLen; }
    bool EditMode() const { return m_EditMode; }
    bool Modified() const { return m_Modified; }
    bool FromSaved() const { return m_FromSaved; }
    const BaseAnalyse::TScoreInputs& Inputs() const { return m_Inputs; }
    TClientDataSet* ScoringTable() const { return QueryMethod.get(); }
    TDataSetTableModel* Model() const { return m_GridModel; }
    TDrawDocument2* DrawDocument() const { return m_DrawDocument.get(); }
    IReportPageRenderer* Report() const { return m_Report.get(); }
    const TAnalysisMarks& Marks() const { return m_Marks; }
    // What the rulers and the enlargement of the archive's tools need.
    TChartImage* ChartImage() const { return ImageCTG; }
    QWidget* ResultPanel() const { return Panel9; }
    QScrollBar* ChartScrollBar() const { return ScrollBar1; }
    QMenu* ChartMenu() const { return popImgCTG; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildResultArea(QWidget* parent);
    QWidget* BuildChoices(QWidget* parent);
    void RegisterTexts();
    void FormShow();
    void FormResize();
    void FreeOwned();
    void CheckMethodButton(int tag);
    void CheckVerdictButton(int verdict);
    void RedrawAtScroll();
    void RedrawFromStart();
    void ReanalyseIfFromSaved();
    // The rest of a save once the saved results are open: the form's result appended and sent.
    void SaveResultRow(TClientDataSet* ds);
    bool CheckSaveMode(const char* key1, const char* text1, const char* key2, const char* text2);
    void ShowWarningBox(const QString& key, const QString& text);
    int TypeWindowLength() const;
    int SampleCount() const;
    QString LanguageText(const QString& key, const QString& text);
    void ChartMouseDown(QPoint global);
    void ChartMouseMove(QPoint global);
    void ChartMouseUp(Qt::MouseButton button, QPoint global, QPoint local);
    void LoadScoringTable(const QString& path);
    void ShowResultTexts();
    QString VerdictText();
    QString ComputerResultText() const;
    std::unique_ptr<IPrintPreview> MakePreview();
    void PreparePreview(IPrintPreview& preview);
    bool ReportAvailable();

    // ---- controls ----
    QLabel* LabelInfo = nullptr;
    QWidget* PanelCtg = nullptr;
    TChartImage* ImageCTG = nullptr;
    QMenu* popImgCTG = nullptr;
    QMenu* MenuItem4 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QWidget* Panel9 = nullptr;
    TMeasureRulers* Rulers = nullptr;  // its chart's rulers; a double-click enlarges the chart
    QPushButton* ImageRecord = nullptr;
    QPushButton* ImageSave = nullptr;
    QPushButton* ImagePrint = nullptr;
    QPushButton* ImagePreview = nullptr;
    QPushButton* ImageBack = nullptr;
    QLabel* LabelMethod = nullptr;
    QTableView* DBGrid2 = nullptr;
    QLabel* LCTG = nullptr;
    QLabel* LDCTG = nullptr;
    QLineEdit* etED = nullptr;
    QLineEdit* etLD = nullptr;
    QLineEdit* etVD = nullptr;
    QLineEdit* GStimes = nullptr;
    QLineEdit* GSstrong = nullptr;
    QLineEdit* GSnext = nullptr;
    QLineEdit* GStime = nullptr;
    QLineEdit* Shorttv = nullptr;
    QLabel* LabelPostion = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QFrame* Panel11 = nullptr;
    QLabel* Label16 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label28 = nullptr;
    QLabel* Label27 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label8 = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* RzCheckBoxFhrBaseLine = nullptr;
    std::vector<QRadioButton*> m_MethodButtons;   // tags 1..4
    std::vector<QRadioButton*> m_ChannelButtons;  // tags 1..3
    std::vector<QRadioButton*> m_VerdictButtons;  // numbers 1..13
    std::vector<QRadioButton*> m_WaveButtons;     // tags 1..5
    std::vector<QRadioButton*> m_SignalButtons;   // tags 1, 2
    QButtonGroup* m_MethodGroup = nullptr;
    QButtonGroup* m_VerdictGroup = nullptr;
    TDataSetTableModel* m_GridModel = nullptr;

    // ---- members ----
    TBedDocument* m_BedDocument = nullptr;
    std::unique_ptr<IChartDocument> m_ChartDocument;
    std::unique_ptr<TDrawDocument2> m_DrawDocument;
    std::unique_ptr<TAnalyseAlgorithm> m_Algorithm;
    std::unique_ptr<TAnalyseAlgorithm> m_TypeAlgorithm;
    std::unique_ptr<IReportPageRenderer> m_Report;
    std::unique_ptr<IPrintPreview> m_PrintView;
    std::unique_ptr<TClientDataSet> QueryMethod;
    TBedAnalyseDocument m_AnalyseDocument;
    TAnalysisMarks m_Marks;
    TEvent OnQuery;
    TSaveEvent OnSave;
    TSteadyClock m_Clock;

    BaseAnalyse::TScoreInputs m_Inputs;
    BaseAnalyse::TContractionValues m_Contractions;
    int m_Total = 0;
    int m_FhrNo = 0;
    int m_StartPos = 0;
    int m_DataLen = 0;
    int m_TypeLen = 0;
    int m_EvaluateNo = 0;
    int m_SaveMode = 0;
    int m_MethodTag = 0;
    int m_VerdictTag = 0;
    int m_WaveTag = 0;
    int m_SignalTag = 0;
    bool m_EditMode = false;
    bool m_Modified = false;
    bool m_FromSaved = false;
    bool m_Shown = false;
    bool m_ShowingModal = false;
    int m_ModalResult = 0;
    // chart mouse
    bool m_Pressed = false;
    QPoint m_DownCursor;
    QPoint m_UpCursor;
    std::int64_t m_DragTick = 0;
    QPoint m_MenuPoint;  // where PopupMenu1 opened, in the image
    // save guard
    bool m_SavedBefore = false;
    std::int64_t m_LastSaveTick = 0;
};
