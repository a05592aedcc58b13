#pragma once
// "产程图": the partogram of the record a monitoring window shows. The chart
// of dilatation, descent and birth with the alert and action lines (points
// entered by a right click), the hourly observation table with its entry
// panel, the pelvic measurements, due date and start of labour; saved
// through the opener's save event, printed and previewed from
// "BirthProcessGraph.fr3".
//
// Split by job: uPartogram.cpp (building, binding, entry, saving),
// uPartogramChart.cpp (the chart), uPartogramPrint.cpp (print and preview).
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "uBedDocumentForm.h"
#include "uClientBaseForm.h"
#include "uPartogramModel.h"

class QComboBox;
class QEventLoop;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimeEdit;
class QToolButton;
class IPrintPreview;
class IReportPageRenderer;
class TBedDocument;
class TClientDataSet;
class TDataSetTableModel;

// The chart image: a widget owning its picture, the pointer's events go
// to the partogram window; it carries a popup menu only while one is set.
class TPartogramImage : public QWidget {
    Q_OBJECT
public:
    explicit TPartogramImage(QWidget* parent);
    QImage& Picture() { return m_Picture; }
    void SetPopupMenu(QMenu* menu) { m_Popup = menu; }
    QMenu* PopupMenu() const { return m_Popup; }
    std::function<void(Qt::MouseButton, QPoint)> OnMouseDown;
    std::function<void(QPoint)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_Picture;
    QMenu* m_Popup = nullptr;
};

class TFrmPartogram : public TClientBaseForm, public IBedDocumentForm {
    Q_OBJECT
public:
    using TSaveDataSetEvent = std::function<bool(std::uint8_t table, TClientDataSet* dataset)>;

    explicit TFrmPartogram(QWidget* owner = nullptr);
    ~TFrmPartogram() override;

    // ---- IBedDocumentForm ----
    void SetBedDocument(TBedDocument* doc) override;
    void SetDatasetSaveEvent(TDatasetSaveEvent event) override;
    int ShowModal() override;

    TSaveDataSetEvent OnSaveDataSet;

    // ---- the chart (uPartogramChart.cpp) ----
    void FilterPoints(int type);
    void PixelToChart(int x, int y, float& pointX, float& pointY) const;
    void ChartToPixel(float pointX, float pointY, int& x, int& y) const;
    void DrawGrid();
    void RedrawChart();
    void Image1MouseMove(QPoint pos);
    Partogram::TScreenGeometry Geometry() const;

    // ---- handlers (the controls run them; tests too) ----
    void Image1MouseDown(Qt::MouseButton button, QPoint pos);
    void PopupMenu1Popup();
    void MenuItem1Click() { AddPoint(Partogram::ptDilatation); }
    void MenuItem2Click() { AddPoint(Partogram::ptDescent); }
    void MenuItem3Click() { AddPoint(Partogram::ptBirth); }
    void MenuItem5Click() { UndoPoint(Partogram::ptDilatation); }
    void MenuItem6Click() { UndoPoint(Partogram::ptDescent); }
    void MenuItem7Click() { UndoPoint(Partogram::ptBirth); }
    void DBGrid1CellClick(int column);
    void DBGrid1MouseMove(int x) { m_ClickX = x; }
    void SpeedButtonConfirmClick();
    void SpeedButtonCancelClick();
    void SpeedButtonClearClick();
    void ComboBox2Change(int index);
    void ListBox1DblClick();
    void ButtonSaveClick();
    void ButtonReturnClick();
    // ---- print and preview (uPartogramPrint.cpp) ----
    void SetReportVariables();
    void ButtonPrintClick();
    void ButtonPrintViewClick();

    IReportPageRenderer* Report() const { return m_Report.get(); }
    IPrintPreview* PrintView() const { return m_PrintView.get(); }
    TDataSetTableModel* TimeModel() const { return m_TimeModel; }
    bool DoSaveDataSet(std::uint8_t table, TClientDataSet* dataset);

    // ---- controls, under their design names ----
    QWidget *Panel5 = nullptr, *Panel3 = nullptr, *Panel4 = nullptr, *Panel2 = nullptr, *Panel1 = nullptr;
    QLabel *Label9 = nullptr, *Label51 = nullptr, *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QTimeEdit* DateTimePicker2 = nullptr;
    QLineEdit *Edit14 = nullptr, *Edit16 = nullptr, *Edit17 = nullptr, *Edit18 = nullptr;
    TPartogramImage* Image1 = nullptr;
    std::vector<QLabel*> RightLabels;  // Label33 ... Label50
    QTableView* DBGrid1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton *ButtonSave = nullptr, *ButtonPrintView = nullptr, *ButtonPrint = nullptr, *ButtonReturn = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit15 = nullptr;
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QToolButton *SpeedButtonConfirm = nullptr, *SpeedButtonCancel = nullptr, *SpeedButtonClear = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *MenuItem1 = nullptr, *MenuItem2 = nullptr, *MenuItem3 = nullptr, *MenuItem5 = nullptr,
            *MenuItem6 = nullptr, *MenuItem7 = nullptr, *MenuItem9 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void BuildControls();
    void BuildHeader();
    void BuildChart();
    void BuildTable();
    void BuildEntryPanel();
    void RegisterTexts();
    bool PrepareDatasets();
    void ShowDocumentInfo();
    void AddPoint(int type);
    void UndoPoint(int type);
    QString Text(const char* key, const char* defaultText);
    QString PointText(int type);
    bool EnsurePreview();
    void Forget();

    TBedDocument* m_BedDocument = nullptr;
    TClientDataSet* m_Partogram = nullptr;
    TClientDataSet* m_Time = nullptr;
    TClientDataSet* m_Points = nullptr;
    TDataSetTableModel* m_TimeModel = nullptr;
    std::unique_ptr<IReportPageRenderer> m_Report;
    std::unique_ptr<IPrintPreview> m_PrintView;
    int m_ClickX = 0, m_ClickY = 0;
    int m_LastX = 0, m_LastY = 0;
    float m_PointX = 0, m_PointY = 0;
    int m_ModalResult = 0;
    QEventLoop* m_Loop = nullptr;
};
