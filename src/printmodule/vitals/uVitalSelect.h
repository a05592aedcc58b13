#pragma once

// The selection dialog of every waveform printout: the recorded wave in a
// scrolled preview, a range chosen with the range buttons, gain, paper
// speed (where the pair has one), margins and output options kept in
// 730Config.ini, and Print or Preview through the pair's page form. A pair
// is one row of data (TVitalSelectRow).

#include <QColor>
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uJobPrinter.h"
#include "uVitalDialogFrame.h"
#include "uVitalPage.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class TImageView;
class TIniFile;
class TPageForm;

struct TVitalSelectRow {
    QString caption, gainCaption;
    std::string section;     // PrintResp, PrintPleth
    std::string gainKey;     // RespGain, PlethGain
    std::string speedKey;    // empty: none written
    bool speedRead = false;  // the speed key is read back (else written as 0)
    std::string extension;   // ".ire"
    int headBytes = 0;       // skipped at the file's start
    int samplesPerSecond = 125;
    int largeChange = 125;
    int samplesPerPageA4[3] = {9000, 9000, 9000};
    int samplesPerPageB5[3] = {6000, 6000, 6000};
    // The paper-speed radios (none when speedGroupCaption is empty).
    QString speedGroupCaption;
    const char* speedGroupName = "GroupBoxECG250";
    const char* speedRadioName[3] = {};
    QString speedRadioCaption[3];
    // Preview: bytes a pixel for the buffer, samples a pixel by speed, and
    // where the trace stands.
    enum TPreviewRule { kAboutMiddleBy15, kAboutMiddleBy10, kAboveBottom };
    int previewBytesPerPixel = 1;
    int previewStep[3] = {1, 1, 1};
    QColor previewColour = Qt::red;
    TPreviewRule previewRule = kAboveBottom;
    std::function<std::unique_ptr<TPageForm>(const TVitalPageArgs&, TJobPrinter*)> makePage;
};

// What every vital-sign dialog shares: the output options of [PrintPage]
// in 730Config.ini (read with the hint-text rule; written PrintSpace,
// PrintType, PrintHint), the margin controls of its group box 打印设置
// (8 to 50 mm) and its two refusals.
void ReadVitalOutputOptions(TIniFile& ini);
void WriteVitalOutputOptions(TIniFile& ini);
struct TMarginControls {
    QLabel *Label38, *Label39, *Label42, *Label43;
    QLineEdit *EditPrintLeftSide, *EditPrintTopSide;
    QSpinBox *UpDownLeft, *UpDownTop;
};
TMarginControls BuildMarginControls(QGroupBox* box);
void RefuseNoPrinter(QWidget* owner);
void RefusePaper(QWidget* owner);

class TVitalSelectDialog : public TVitalDialogFrame {
    Q_OBJECT
public:
    // fixedFile: the host asked for the fixed file "00000000" of the pair.
    TVitalSelectDialog(const TVitalSelectRow& row, bool fixedFile);
    ~TVitalSelectDialog() override;

    // Handlers, by the controls they serve.
    void ScrollBarECGChange();
    void ButtonStartClick();
    void ButtonStopClick();
    void ButtonReSelClick();
    void BitBtnSelLeftClick();
    void BitBtnSelRightClick();
    void BitBtnSelAllClick();
    void PSOnlyChkBoxClick();
    void GainClick(int gain);
    void SpeedClick(int index);
    void EditPrintLeftSideChange();
    void EditPrintTopSideChange();
    void BitBtnPrintClick(QAbstractButton* sender);
    void BitBtnExitClick();

    // State, for the page forms and tests.
    const std::string& FilePath() const { return m_FilePath; }
    int SampleCount() const { return m_SampleCount; }
    int RangeStart() const { return m_RangeStart; }
    int RangeStop() const { return m_RangeStop; }
    void SetRange(int start, int stop);
    int PageCount() const { return m_PageCount; }
    int Gain() const { return m_Gain; }
    int SpeedIndex() const { return m_SpeedIndex; }
    bool OnlySelected() const { return m_OnlySelected; }
    int LeftMarginMm() const { return m_LeftMarginMm; }
    int TopMarginMm() const { return m_TopMarginMm; }
    double PaperWidthCm() const { return m_PaperWidthCm; }
    double PaperHeightCm() const { return m_PaperHeightCm; }
    virtual int SamplesPerPage() const;
    int PreviewCount() const { return m_PreviewCount; }
    // What the last print request passed its page form.
    TVitalPageArgs lastPageArgs;

    virtual void DrawPreview();
    virtual void RefreshSelection();

protected:
    // A pair with its own file, speeds or preview builds on this: it
    // constructs the base with kDeferred, adds its controls, then Init.
    enum TDeferred { kDeferred };
    TVitalSelectDialog(const TVitalSelectRow& row, TDeferred);
    void Init(bool fixedFile);

    void resizeEvent(QResizeEvent* event) override;
    // The pair's steps: the wave file and its sample count, the paper speed
    // kept in the settings, samples a page and a second.
    virtual void OpenWaveFile(bool fixedFile);
    virtual void ReadSpeed(TIniFile& ini);
    virtual void WriteSpeed(TIniFile& ini);
    virtual int SamplesPerSecondShown() const { return m_Row.samplesPerSecond; }
    // The preview image cleared to black, EditCurr showing position.
    QImage& BeginPreview(int position);
    void CentreOnScreen();
    // Saves the settings once and frees the preview buffer.
    void FormClose() override;

    TVitalSelectRow m_Row;
    std::string m_FilePath;
    int m_Gain = 5;
    int m_SampleCount = 0;
    int m_SpeedIndex = 0, m_LastSpeedIndex = 0, m_LastPosition = 0;
    int m_PreviewCount = 0;

private:
    void BuildControls();
    void MeasurePaper();
    void FormCreate();
    void ReadSettings();
    void WriteSettings() override;
    int PreviewY(int sample, int height) const;

    int m_LeftMarginMm = 13, m_TopMarginMm = 9;
    int m_LastGain = 0;
    int m_RangeStart = -1, m_RangeStop = -1;
    int m_PageCount = 1;
    double m_PaperHeightCm = 0, m_PaperWidthCm = 0;
    bool m_OnlySelected = false;
    std::vector<signed char> m_PreviewBuffer;

public:
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
           *Label6 = nullptr, *Label7 = nullptr;
    QLineEdit *EditStart = nullptr, *EditStop = nullptr, *EditCurr = nullptr, *EditPrnPage = nullptr,
              *EditPrnTime = nullptr;
    QPushButton *ButtonStart = nullptr, *ButtonStop = nullptr, *ButtonReSel = nullptr;
    QGroupBox* GroupBoxSet = nullptr;
    QLabel *Label38 = nullptr, *Label39 = nullptr, *Label42 = nullptr, *Label43 = nullptr;
    QLineEdit *EditPrintLeftSide = nullptr, *EditPrintTopSide = nullptr;
    QSpinBox *UpDownLeft = nullptr, *UpDownTop = nullptr;
    QCheckBox* PSOnlyChkBox = nullptr;
    QPushButton *BitBtnSelLeft = nullptr, *BitBtnSelRight = nullptr, *BitBtnSelAll = nullptr;
    QPushButton *BitBtnPrint = nullptr, *BitBtnPreview = nullptr, *BitBtnExit = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton *RadioButtonGain5 = nullptr, *RadioButtonGain1 = nullptr, *RadioButtonGain2 = nullptr,
                 *RadioButtonGain4 = nullptr;
    QGroupBox* GroupBoxSpeed = nullptr;
    QRadioButton* speedRadios[3]{};
    QCheckBox *CheckBoxPrnSpace = nullptr, *CheckBoxPrnHint = nullptr, *CheckBoxPrnPDF = nullptr;
    QWidget* PanelBottom = nullptr;
    QScrollBar* ScrollBarECG = nullptr;
    TImageView* Img_ECG = nullptr;
};
