/*
 * Keeps the state of a modal print dialog in one object: settings, sample range, selection, view
 * position, printer and strip file. Recording data enters through LoadRecording, button, mouse and
 * scroll input through private handlers, and the const getters let other code read the result. The
 * ECG strip is a side path: OpenECGStrip opens and classifies a file, then has DrawECGStrip paint
 * it into Img_ECG, so that control must exist first. QDialog's accept and reject both go through
 * done, which makes that override their common way out.
 */
#pragma once

#include "uPageForm.h"

// The CTG print dialog: the whole recording as an overview, a print range
// marked with the mouse, the sheets it takes, the maternal ECG strip and
// the print settings of 730Config.ini.

#include <QDialog>
#include <QRect>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "uJobPrinter.h"
#include "uPrintModuleApi.h"
#include "uPrintSettings.h"

// This header uses these types only through pointers, references and a unique_ptr, so declarations
// are enough; a source file that calls into one needs its full header.
class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QWidget;
class TImageView;
class TKVImagePanel;
class TPdfDocument;
class QAbstractButton;

class TfrmSelCTG : public QDialog {
    Q_OBJECT
public:
    TfrmSelCTG(QWidget* owner, const TPrintPatientInfo& patientInfo, const TPrintOptions& options,
               uint8_t fhrScale50, uint8_t singleFhrArea, uint8_t analysisAllowed, uint8_t shadeFhrBand,
               uint8_t fetusMode);
    // Has to be defined where TPdfDocument is a complete type, because destroying m_OwnPdf deletes
    // one.
    ~TfrmSelCTG() override;

    // The arrays come as bare pointers without lengths, so the signature alone does not tell a
    // caller how many entries each must hold.
    void LoadRecording(const TPrintSample* samples, const uint8_t* fhr2, const uint8_t* fhr3,
                       const TPrintEvent* events, const TPrintMaternal* maternal);

    // The dialog's state as the page forms and tests read it.
    int leftMarginMm() const { return m_Settings.leftMarginMm; }
    int topMarginMm() const { return m_Settings.topMarginMm; }
    int printMode() const { return m_Settings.printMode; }
    int paperSpeed() const { return m_Settings.paperSpeed; }
    int gridStyle() const { return m_Settings.gridStyle; }
    int evalSheet() const { return m_Settings.evalSheet; }
    int timeStyle() const { return m_Settings.timeStyle; }
    int sampleCount() const { return m_SampleCount; }
    int rangeStart() const { return m_RangeStart; }
    int rangeEnd() const { return m_RangeEnd; }
    int pageCount() const { return m_PageCount; }
    int selStart() const { return m_SelStart; }
    int selEnd() const { return m_SelEnd; }
    int selectState() const { return m_SelectState; }
    int viewStart() const { return m_ViewStart; }
    double samplesPerPixel() const { return m_SamplesPerPixel; }
    uint8_t singleFhrArea() const { return m_SingleFhrArea; }
    uint8_t fetusMode() const { return m_FetusMode; }
    float paperWidthCm() const { return m_PaperWidthCm; }
    float paperHeightCm() const { return m_PaperHeightCm; }
    int ecgDataKind() const { return m_EcgDataKind; }
    // The strip file while the dialog is up (null when there is none).
    std::FILE* ecgFile() const { return m_EcgFile; }
    // Hands out the member itself, so a caller can change the printer's state and must not keep
    // the reference longer than the dialog lives.
    TJobPrinter& jobPrinter() { return m_JobPrinter; }
    // The sample shown at an overview column.
    int SampleAtColumn(int x) const;

    void DrawOverview();
    void UpdatePrintStatus();
    void UpdateScrollRange();
    void EraseSelection();
    // Measures the paper again (a margin, the PDF box, Print).
    void CheckPaperSize(bool refresh = false);
    // Print (Tag 0) or preview (Tag 1) of the chosen layout over the range.
    void BitBtnPrintClick(QAbstractButton* sender);
    // The range of a quick print: minutes from startSample, one page.
    void SetQuickRange(int startSample, int minutes);
    // What the last print or preview passed its page form.
    TPageFormArgs lastPageForm;
    // Ends the modal loop; the settings go back to the file first.
    void done(int result) override;

protected:
    // Qt sends this each time the dialog is shown, so the work started here must bear repeating;
    // OpenECGStrip does, as it closes a file it still holds before opening one.
    void showEvent(QShowEvent* event) override;
    // Qt can deliver this before the first show event, so it cannot count on anything that
    // showEvent prepares.
    void resizeEvent(QResizeEvent* event) override;

private:
    enum TScaleKind { kScaleOnly, kScaleAndFont, kScaleSpinner };
    // Holds a rectangle apart from the control's current geometry, so a new size can be worked out
    // without building on earlier rounding. The control pointer does not own its widget.
    struct TPlaced {
        QWidget* control;
        QRect design;
        int fontPx;
        TScaleKind kind;
    };

    void BuildControls();
    template <class T>
    T* Place(T* control, const char* name, int x, int y, int w, int h, TScaleKind kind);
    // The tag is given at creation so that a handler shared by several buttons can tell its
    // senders apart.
    QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, int tag, int x, int y, int w);
    QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, int tag, int x, int y, int w);
    QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int tag, int x, int y, int w);
    QLabel* Text(QWidget* parent, const char* name, const QString& caption, int x, int y, int w);
    QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h);
    void ConnectHandlers();
    void SetInitialStates();
    void FormShow();
    void FormResize();
    void FormClose();
    void ScaleControls();
    void OpenECGStrip();
    // Reads from the file it is given but interprets it with m_EcgDataKind, PrintSettings() and
    // ecgHeader(), so a file of another kind than the one last classified would be decoded
    // wrongly.
    void DrawECGStrip(TImageView* image, int startSample, std::FILE* file);
    void SetOverviewCursor(Qt::CursorShape shape);

    // Overview drawing.
    int FhrY(int v, int area) const;
    int TocoY(int t) const;
    int BottomY(int v) const;  // the maternal and event rows
    void DrawOverviewEvents(QPainter& p);
    void DrawOverviewMaternal(QPainter& p);
    void InvertColumns(QPainter& p, int from, int to);
    void InvertColumn(QPainter& p, int x);

    // Handlers.
    void RadioButtonModeClick(QAbstractButton* sender);
    void RadioButtonSpeedClick(QAbstractButton* sender);
    void EditPrintLeftSideChange();
    void EditPrintTopSideChange();
    void CheckBoxMPRClick(QAbstractButton* sender);
    void RadioButtonECGSpeedClick(QAbstractButton* sender);
    void SelectionButtonClick(int which);
    void BitBtnSelCancelClick();
    void BitBtnExitClick();
    void ScrollBar1Change(int position);
    void RadioButtonView1Click(QAbstractButton* sender);
    // The mouse handlers receive just the column, so a selection cannot depend on the row of the
    // pointer.
    void ImageSelCTGMouseUp(Qt::MouseButton button, int x);
    void ImageSelCTGMouseMove(int x);

    // Separate from PrintSettings(), where the strip code reads fixedECGFile and ECGSpeed; a
    // change made here alone does not reach the strip.
    TCtgDialogSettings m_Settings;
    // Bottom is the smaller number although Qt's pixel rows grow downward. Keep Top the larger, or
    // their difference, 210 at the start, changes sign.
    int m_OverviewFhrBottom = 30, m_OverviewFhrTop = 240;
    uint8_t m_FhrScale50 = 0, m_SingleFhrArea = 0, m_AnalysisAllowed = 0, m_ShadeFhrBand = 0, m_FetusMode = 0;
    int m_SelectState = 0;
    int m_DragDirection = 0;
    // Starts as A4 portrait in centimetres, 21.0 wide and 29.7 high.
    float m_PaperHeightCm = 29.7f, m_PaperWidthCm = 21.0f;
    int m_ViewStart = 0;
    int m_SampleCount = 0;
    // Sample 0 is a valid position, so an unset end is -1; test for a negative value, not for
    // zero.
    int m_RangeStart = -1, m_RangeEnd = -1;
    int m_PageCount = 0;
    // Starting at 1.0 rather than 0 keeps a division by either factor defined before the first
    // layout.
    double m_SamplesPerPixel = 1.0, m_OverviewScale = 1.0;
    int m_SelStart = -1, m_SelEnd = -1;
    int m_DragMark = -1;

    TJobPrinter m_JobPrinter;
    // Declared after m_JobPrinter and therefore destroyed before it, so the printer's destructor
    // must not need this document.
    std::unique_ptr<TPdfDocument> m_OwnPdf;
    // Owned by the dialog and closed by hand. OpenECGStrip may replace it, so a pointer obtained
    // from ecgFile() must not be kept across that call.
    std::FILE* m_EcgFile = nullptr;
    // Has meaning only while m_EcgFile is set: OpenECGStrip leaves the old value in place when no
    // file opens.
    int m_EcgDataKind = 0;
    std::vector<QString> m_EventTexts;
    std::vector<TPlaced> m_Placed;

public:
    // Controls by their names.
    QWidget* PanelTitle = nullptr;
    QPushButton *BitBtnPrint = nullptr, *BitBtnPreview = nullptr, *BitBtnExit = nullptr;
    QLabel *LabelNo = nullptr, *LabelTimes = nullptr, *LabelName = nullptr, *LabelAge = nullptr, *LabelYz = nullptr;
    QWidget* PanelSelCTG = nullptr;
    TImageView *ImageSelCTG = nullptr, *Img_ECG = nullptr;
    QLabel* Label1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QLabel *LabelPrnText = nullptr, *LabelPrnTime = nullptr, *LabelPrnPage = nullptr;
    QGroupBox* GroupBoxMode = nullptr;
    QRadioButton *RadioButtonLandscape = nullptr, *RadioButtonLandAnaly = nullptr, *RadioButtonNonReport = nullptr,
                 *RadioButtonReport = nullptr, *RadioButtonSimple = nullptr, *RadioButtonSimAnaly = nullptr,
                 *RadioButtonPortrait = nullptr, *RadioButtonSimple2 = nullptr, *RadioButtonSimple3 = nullptr,
                 *RadioButtonSimple4 = nullptr;
    // The size follows kPrintModes while the named pointers above are listed by hand, so the two
    // must be kept in step. Slots nobody fills stay null.
    QRadioButton* modeRadios[kPrintModes]{};
    QGroupBox* GroupBoxSpeed = nullptr;
    QRadioButton *RadioButton01 = nullptr, *RadioButton02 = nullptr, *RadioButton03 = nullptr,
                 *RadioButton20 = nullptr, *RadioButton30 = nullptr;
    QRadioButton* speedRadios[kPaperSpeeds]{};
    QSpinBox *EditPrintLeftSide = nullptr, *EditPrintTopSide = nullptr, *EditPenWidth = nullptr;
    QGroupBox* GroupBoxMaternal = nullptr;
    QCheckBox *CheckBoxMPR = nullptr, *CheckBoxSPO2 = nullptr, *CheckBoxMHR = nullptr;
    QGroupBox* GroupBoxLine = nullptr;
    QRadioButton *RadioButtonPolyline = nullptr, *RadioButtonDiagonal = nullptr;
    QGroupBox* GroupBoxCompress = nullptr;
    QRadioButton *RadioButtonCompress = nullptr, *RadioButtonNotCompress = nullptr;
    QGroupBox* GroupBoxGridTime = nullptr;
    QRadioButton *RadioButtonLength = nullptr, *RadioButtonTime = nullptr, *RadioButtonScale = nullptr;
    QGroupBox* GroupBoxECG = nullptr;
    // The numbers 100, 50 and 25 halve each time, matching the steps of 1, 2 and 4 samples per
    // column in DrawECGStrip; a negative ECGSpeed draws no curve.
    QRadioButton *RadioButton100mm = nullptr, *RadioButton50mm = nullptr, *RadioButton25mm = nullptr,
                 *RadioButton0mm = nullptr;
    QGroupBox* GroupBoxTime = nullptr;
    QRadioButton *RadioButtonPlus = nullptr, *RadioButtonComplete = nullptr, *RadioButtonSimpleTime = nullptr;
    QGroupBox* GroupBoxEval = nullptr;
    QRadioButton *suiRadioButton1 = nullptr, *suiRadioButton3 = nullptr, *suiRadioButton2 = nullptr;
    QGroupBox* GroupBoxView = nullptr;
    QRadioButton *RadioButtonView1 = nullptr, *RadioButtonView2 = nullptr, *RadioButtonView3 = nullptr,
                 *RadioButtonView4 = nullptr;
    QCheckBox *CheckBoxAFM = nullptr, *CheckBoxPrnHint = nullptr, *CheckBoxPrnSpace = nullptr,
              *CheckBoxSeparateCTG = nullptr, *CheckBoxPrnPDF = nullptr, *PSOnlyChkBox = nullptr;
    QLabel* LabelOutPdf = nullptr;
    QGroupBox* GroupBoxRange = nullptr;
    QPushButton *BitBtnSelLeft = nullptr, *BitBtnSelRight = nullptr, *BitBtnSelAll = nullptr,
                *BitBtnSelCancel = nullptr;
    QWidget* PanelSamples = nullptr;
    // There are seven panels but ten mode buttons, so code pairing them cannot assume one panel
    // per mode.
    TKVImagePanel *PanelLandscape = nullptr, *PanelAnalyLand = nullptr, *PanelReport = nullptr,
                  *PanelAnalyReport = nullptr, *PanelSimple = nullptr, *PanelAnalySimple = nullptr,
                  *PanelPortrait = nullptr;
};
