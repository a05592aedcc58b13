#pragma once

// The blood-pressure list dialog (SetNIBPData with the dialog asked for):
// the handed-over results in a grid, the pressure unit, a range of rows,
// margins and output options, and Print or Preview through the list's
// page form. The paper is measured by every print request.

#include <memory>

#include "uFmPrnNIBP.h"
#include "uJobPrinter.h"
#include "uVitalDialogFrame.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class TNibpResultModel;

class TfrmSelNIBP : public TVitalDialogFrame {
    Q_OBJECT
public:
    TfrmSelNIBP();
    ~TfrmSelNIBP() override;

    void FormShow();
    void ComboBoxUnitChange();
    void ButtonStartClick();
    void ButtonStopClick();
    void ButtonAllClick();
    void ButtonReSelClick();
    void EditPrintLeftSideChange();
    void EditPrintTopSideChange();
    void ButtonPrintClick(QAbstractButton* sender);
    void ButtonExitClick();

    int UnitFlag() const { return m_UnitFlag; }
    int RangeStart() const { return m_RangeStart; }
    int RangeStop() const { return m_RangeStop; }
    double PaperWidthCm() const { return m_PaperWidthCm; }
    double PaperHeightCm() const { return m_PaperHeightCm; }
    TNibpResultModel& Model() { return *m_Model; }
    // What the last print request passed its page form, and the page count
    // that form ended with.
    TNibpPageArgs lastPageArgs;
    int lastPageCount = 0;

    QTableView* StringGrid1 = nullptr;
    QWidget* PanelBottom = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *LabelTotal = nullptr;
    QLineEdit *EditStart = nullptr, *EditStop = nullptr;
    QPushButton *ButtonStart = nullptr, *ButtonStop = nullptr, *ButtonAll = nullptr, *ButtonReSel = nullptr;
    QComboBox* ComboBoxUnit = nullptr;
    QCheckBox *CheckBoxPrnSpace = nullptr, *CheckBoxPrnHint = nullptr, *CheckBoxPrnPDF = nullptr;
    QGroupBox* GroupBoxSet = nullptr;
    QLabel *Label38 = nullptr, *Label39 = nullptr, *Label42 = nullptr, *Label43 = nullptr;
    QLineEdit *EditPrintLeftSide = nullptr, *EditPrintTopSide = nullptr;
    QSpinBox *UpDownLeft = nullptr, *UpDownTop = nullptr;
    QPushButton *ButtonPrint = nullptr, *ButtonPreview = nullptr, *ButtonExit = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    void WriteSettings() override;
    void FillGrid();
    void RefreshSelection();
    int CurrentGridRow() const;
    bool MeasurePaper();

    TNibpResultModel* m_Model = nullptr;
    int m_UnitFlag = 0;
    int m_RangeStart = -1, m_RangeStop = -1;
    int m_LeftMarginMm = 13, m_TopMarginMm = 9;
    double m_PaperWidthCm = 0, m_PaperHeightCm = 0;
};
