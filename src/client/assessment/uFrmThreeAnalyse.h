/*
 * Declares the form whose state the member functions in several sources share. The window
 * m_StartPos to m_EndPos, counted in samples, the chosen fetus and the checked buttons form the
 * common input. The report code reads these and the text of the edits directly, so a printed page
 * shows what stands in the controls at that moment, not a stored result. Preview and print do
 * nothing without a bed document and a drawing document, so both must be in place first. The
 * control handlers are public, which lets them be run without mouse or button events.
 */
#pragma once
// "分析曲线" by the three-category criteria: the chart of one bed's record,
// the analysis window placed by mouse, the NST, CST/OCT and FIGO pages
// filled from the engine and classified, the doctor's corrections and
// manual marks, the saved assessments and the report.
//
// Split by job: uFrmThreeAnalyse.cpp (building, window, choices, marks),
// uFrmThreeAnalyseSave.cpp (saving, listing, loading),
// uFrmThreeAnalyseReport.cpp (preview and print). The rules themselves are
// uThreeAnalyseRules.
#include <QPoint>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "uAnalysisMarks.h"
#include "uBedAnalyseDocument.h"
#include "uBedDocumentForm.h"
#include "uClientBaseForm.h"
#include "uSteadyClock.h"
#include "uThreeAnalyseRules.h"

class QButtonGroup;
class QEventLoop;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class IChartDocument;
class IPrintPreview;
class IReportPageRenderer;
class TAnalyseAlgorithm;
class TBedDocument;
class TChartImage;
class TMeasureRulers;
class TClientDataSet;
class TDrawDocument2;

class TFrmThreeAnalyse : public TClientBaseForm, public IBedDocumentForm {
    Q_OBJECT
public:
    explicit TFrmThreeAnalyse(QWidget* owner = nullptr);
    // Must stay out of line: the unique_ptr members hold types that are only forward declared
    // here, and deleting them needs the complete types.
    ~TFrmThreeAnalyse() override;

    // ---- IBedDocumentForm ----
    void SetOpenMode(int mode) override { m_OpenMode = mode; }
    // The form keeps a plain pointer and reads the patient and document data through it at every
    // report command, so the document has to stay alive while the form can still be used.
    void SetBedDocument(TBedDocument* doc) override;
    void SetSaveMode(int mode) override { m_SaveMode = mode; }
    int ShowModal() override;

    // The clock of the save guard and the drags (tests set their own).
    void SetClock(TSteadyClock clock) { m_Clock = std::move(clock); }
    // The pause between the passes of a wait for rows (tests shorten it).
    void SetWaitPassMs(int ms) { m_WaitPassMs = ms; }

    // The measured-value edits of one page.
    struct TPageEdits {
        QLineEdit* Times = nullptr;
        QLineEdit* Strong = nullptr;
        QLineEdit* Next = nullptr;
        // The meaning depends on the page. The NST and CST reports print Time as [Interval], while
        // the FIGO report takes the contraction duration from Time and the interval from Next.
        QLineEdit* Time = nullptr;
        QLineEdit* Shorttv = nullptr;
    };

    // ---- operations (the controls run them; tests too) ----
    void FormResize();
    void AutoAssess();
    void Classify();
    void BTClick();  // the pop-up's start at the x it opened at
    void ETClick();
    // The mark handlers differ only in the type number they pass on. The numbers are not
    // consecutive (8 follows 6 here), so a new handler cannot derive its number from its position.
    void EDClick() { AddFhrMark(4); }
    void LDClick() { AddFhrMark(5); }
    void VDClick() { AddFhrMark(6); }
    void PDClick() { AddFhrMark(8); }
    void ACCClick() { AddFhrMark(2); }
    void RadioButton1Click();
    void RadioButton4Click();
    void RadioButton6Click();
    void RadioButton20Click();
    void RzPageControl1Changing(int page);
    // The three change buttons take one path, OpenPageForChange, and differ only in the page they
    // name.
    void Button1Click() { OpenPageForChange(ThreeAnalyse::pNst); }
    void Button2Click() { OpenPageForChange(ThreeAnalyse::pCst); }
    void Button3Click() { OpenPageForChange(ThreeAnalyse::pFigo); }
    void ImageCTGMouseDown(QPoint global, int x);
    void ImageCTGMouseMove(QPoint global);
    void ImageCTGMouseUp(Qt::MouseButton button, QPoint global, QPoint local);
    // A click on the chart at x (pixels from the chart's left edge) and y.
    void ChartLeftClick(int x, int y);
    void ChartRightClick(int x, int y, QPoint global);
    // Where the pop-up menu opened: x from the chart's left edge.
    void SetClickX(int x);
    int FindExtremum(int channel, int sample, bool highest) const;
    void imgSaveClick();
    void imgRecordClick();
    void GetRecord(int flag);
    void LoadSelectedResult();
    void ImagePreviewClick();
    // Also run by the print button of the preview, so it checks everything again and builds its
    // own plan instead of relying on what the preview left behind.
    void ImagePrintClick();
    // Clears every report variable before filling, so values set by the caller, such as [Index]
    // and [Total], must be set after this call.
    void FillReportVariables();
    // index counts continuation pages from 0, and the first page is not among them: index 0 is
    // printed as page 2. offsetMinutes is measured from the start of the window, not from the
    // start of the record.
    void PrintContinuationPage(int index, int pageCount, int offsetMinutes);

    // ---- state the tests read ----
    int StartPos() const { return m_StartPos; }
    int EndPos() const { return m_EndPos; }
    int FhrNo() const { return m_FhrNo; }
    int OpenMode() const { return m_OpenMode; }
    int SaveMode() const { return m_SaveMode; }
    bool Over32Weeks() const { return m_Over32Weeks; }
    int ReportPaperSpeed() const { return m_ReportPaperSpeed; }
    bool NstChanged() const { return m_NstChanged; }
    bool CstChanged() const { return m_CstChanged; }
    ThreeAnalyse::TChoiceState Choices() const;
    void SetChoices(const ThreeAnalyse::TChoiceState& state);
    const ThreeAnalyse::TContractionStats& ContractionStats() const { return m_Stats; }
    TDrawDocument2* DrawDocument() const { return m_DrawDocument.get(); }
    // Null when there is no renderer. The form keeps ownership, so do not delete the pointer or
    // hold it longer than the form.
    IReportPageRenderer* Report() const { return m_Report.get(); }
    const TAnalysisMarks& Marks() const { return m_Marks; }
    TChartImage* ChartImage() const { return ImageCTG; }
    QScrollBar* ChartScrollBar() const { return ScrollBar1; }
    QMenu* ChartMenu() const { return PopupMenu1; }
    QTabWidget* Pages() const { return RzPageControl1; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The report helper reads the private buttons, pages and window directly, so renaming or
    // reordering those members affects it too.
    friend class TThreeAnalyseReport;
    void BuildControls();
    QWidget* BuildPage(ThreeAnalyse::TPage page, QWidget* parent);
    QWidget* BuildChoices(QWidget* parent);
    void RegisterTexts();
    void FreeOwned();
    // The FIGO report turns this into minutes at 0.8 seconds a sample and cuts off the fraction:
    // 1490 samples give 19.87, printed as 19min.
    int SampleCount() const;
    int ClickedSample() const;
    int AnalyseTimeSetting() const;
    int LengthFor(int analyseTime) const;
    void SetLengthLabels(const QString& text);
    void ShowWindowMinutes();
    void SetStartTimeLabels();
    void ShowWindow();
    void Redraw();
    // The report commands call it to say which choice is missing, and then return without
    // printing.
    void TimedBox(const QString& key, const QString& text);
    void ShowValues(const ThreeAnalyse::TMeasuredValues& values);
    void SetChoice(ThreeAnalyse::TGroup group, int choice);
    QRadioButton* ChoiceButton(ThreeAnalyse::TGroup group, int choice) const;
    bool Checked(ThreeAnalyse::TGroup group, int choice) const;
    void AddFhrMark(int type);
    void AddContraction(int sample);
    void SetContractionCounts(int count);
    void LowerFigoCount(int type);
    void OpenPageForChange(ThreeAnalyse::TPage page);
    bool CheckSaveMode(const char* key1, const char* text1, const char* key2, const char* text2);
    bool FigoShown() const;
    int FTOCOtimesCount() const;
    // Saving and loading.
    bool SendBytes(const QByteArray& bytes);
    void WaitForRows(int flag, std::function<void()> then);
    void WaitPass(int flag, int pass, std::function<void()> then);
    bool SaveResult(ThreeAnalyse::TPage page, double saveTime);
    void SaveResults();
    void ShowRecordList();
    void LoadPage(ThreeAnalyse::TPage page, TClientDataSet& ds);
    // The report.
    std::unique_ptr<IPrintPreview> MakePreview();
    // Not a plain query: when there is no renderer it also shows the user a message, so call it
    // only in answer to a command.
    bool ReportAvailable();

    // ---- controls ----
    QLabel* LabelInfo = nullptr;
    QLabel* LabelMethod = nullptr;
    QWidget* PanelCtg = nullptr;
    TChartImage* ImageCTG = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QWidget* Panel9 = nullptr;
    TMeasureRulers* Rulers = nullptr;  // its chart's rulers; a double-click enlarges the chart
    QTabWidget* RzPageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* FIGO = nullptr;
    QWidget* Panel7 = nullptr;
    // This array and those below with kPageCount entries are indexed by TPage, so widgets must be
    // stored in the order of that enum.
    std::array<QWidget*, ThreeAnalyse::kPageCount> m_CriteriaPanels{};  // Panel5, Panel11, Panel15
    std::array<QWidget*, ThreeAnalyse::kPageCount> m_ResultPanels{};    // Panel6, Panel12, Panel16
    std::array<QPushButton*, ThreeAnalyse::kPageCount> m_ChangeButtons{};  // Button1-3
    std::array<QLabel*, ThreeAnalyse::kPageCount> m_StartTimeLabels{};   // LabelStartTime1-3
    std::array<QLabel*, ThreeAnalyse::kPageCount> m_LengthLabels{};      // Label4, Label36, Label61
    std::array<QLabel*, ThreeAnalyse::kPageCount> m_StandardLabels{};    // Label1, Label9, Label60
    std::array<TPageEdits, ThreeAnalyse::kPageCount> m_Edits{};
    QLineEdit* FBL = nullptr;
    QLineEdit* FVar = nullptr;
    QLineEdit* FAcc = nullptr;
    QLineEdit* FTD = nullptr;
    QLineEdit* FED = nullptr;
    QLineEdit* FVD = nullptr;
    QLineEdit* FLD = nullptr;
    QLineEdit* FPD = nullptr;
    QLineEdit* FDECUC = nullptr;
    // Indexed by TGroup. The report numbers the criteria by walking the groups and then the
    // buttons of each vector, so reordering either one moves ticks to other template variables.
    std::array<std::vector<QRadioButton*>, ThreeAnalyse::kGroupCount> m_ChoiceButtons;
    std::array<QButtonGroup*, ThreeAnalyse::kGroupCount> m_ChoiceGroups{};
    // The position of a button within its page, plus one, is the number of its result variable in
    // the report.
    std::array<std::array<QRadioButton*, 3>, ThreeAnalyse::kPageCount> m_ResultButtons{};
    std::array<QRadioButton*, 3> m_ChannelButtons{};  // RadioButton1-3
    // RadioButton4 and RadioButton5 decide whether the NST or the CST page is reported, whichever
    // tab is in front.
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    // Index plus one is the paper speed in cm/min, so the order must stay 1, 2, 3.
    std::array<QRadioButton*, 3> m_SpeedButtons{};   // RadioButton6-8
    // The index is cast straight to TLengthChoice, so the order here and in that enum must agree.
    // The last button is the manual length.
    std::array<QRadioButton*, 4> m_LengthButtons{};  // RadioButton20, 28, 9, 10
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* ImagePrint = nullptr;
    QPushButton* ImagePreview = nullptr;
    QPushButton* imgSave = nullptr;
    QPushButton* imgRecord = nullptr;
    QPushButton* ImageBack = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* popAnalysisTools = nullptr;
    std::unique_ptr<TClientDataSet> CdsClone;

    // ---- members ----
    TBedDocument* m_BedDocument = nullptr;
    std::unique_ptr<IChartDocument> m_ChartDocument;
    std::unique_ptr<TDrawDocument2> m_DrawDocument;
    std::unique_ptr<TAnalyseAlgorithm> m_Algorithm;
    std::unique_ptr<IReportPageRenderer> m_Report;
    // Kept as a member because the preview stays in use after the click that made it. It is handed
    // a plain pointer to m_Report, and being declared later it is destroyed before the renderer.
    std::unique_ptr<IPrintPreview> m_PrintView;
    TBedAnalyseDocument m_AnalyseDocument;
    TAnalysisMarks m_Marks;
    TSteadyClock m_Clock;
    // Gives the average, minimum and maximum that the FIGO report adds to the figures in the
    // edits.
    ThreeAnalyse::TContractionStats m_Stats;
    int m_OpenMode = 0;
    int m_SaveMode = 0;
    // Start and end are sample positions in the record. Their difference is the window length from
    // which the pages are planned.
    int m_StartPos = 0;
    int m_EndPos = 0;
    // Counted from 1. It selects the trace to draw and is printed only when the record has two or
    // more fetuses.
    int m_FhrNo = 1;
    // Decides which of the two FIGO acceleration lines gets the value of FAcc; the other one
    // prints N/A.
    bool m_Over32Weeks = false;
    // May hold a value outside 1 to 3; the report then falls back on the checked speed button.
    int m_ReportPaperSpeed = 1;
    bool m_NstChanged = false;
    bool m_CstChanged = false;
    bool m_SavedBefore = false;
    std::int64_t m_LastSaveTick = 0;
    int m_ClickX = 0;
    std::int64_t m_DragTick = 0;
    QPoint m_DownCursor;
    QPoint m_UpCursor;
    // Last scale worked out: from the screen for a preview, from the printer for a print. Each
    // command sets it anew, so do not carry it from one to the other.
    int m_PixelsPerCmX = 0;
    int m_PixelsPerCmY = 0;
    int m_WaitPassMs = 2;
    bool m_Waiting = false;
    bool m_Shown = false;
    bool m_Loading = false;
    QEventLoop* m_ModalLoop = nullptr;
};
