#pragma once
// The multi-parameter record form: the patient part of one record and the
// alarm episodes of it. Loading and saving go through the two table
// operations its opener sets (a live bed's [2,11] or a stored record's
// [2,10]); only the new ids it asks for itself ([2,11,3]).
#include <QString>
#include <functional>
#include <vector>

#include "uClientBaseForm.h"
#include "uClientFormViews.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class TClientDataSet;
class TParamDocument;
class TDataSetTableModel;

class TFrmParamInfo : public TClientBaseForm, public IParamInfoForm {
    Q_OBJECT
public:
    static constexpr int kTableWaitMs = 1001 * 2;  // for table 101
    static constexpr int kIdWaitMs = 30 * 100;     // for the new ids
    static constexpr int kCheckEveryMs = 10;

    explicit TFrmParamInfo(QWidget* owner);
    ~TFrmParamInfo() override;

    // IParamInfoForm
    void SetTableCallbacks(TRecordTableCallbacks callbacks) override { m_Callbacks = std::move(callbacks); }
    void ShowDocument(TParamDocument* document, std::function<void()> shown) override;
    int DocumentBedNo() const override;

    void RequestTable(int tableId, std::int32_t key);
    [[nodiscard]] bool SaveTable(int tableId, TClientDataSet* dataSet);
    void RequestNewId(int kind);

    void btnNewClick();
    void btnModifyClick();
    void btnOkClick();
    void RzButton1Click();
    void Button4Click();

    QFrame* PanelTiltle;
    QLabel* Label6;
    QLabel* LabelInfo;
    QPushButton* RzButton1;
    QTabWidget* PageControlMain;
    QWidget* TabSheet1;
    QWidget* TabSheet3;
    QTabWidget* PageControlDocument;
    QWidget* Panel10;
    QWidget* Panel11;
    QLineEdit* DBEdit1;
    QLineEdit* DBEdit2;
    QLineEdit* DBEdit5;
    QLineEdit* DBEdit3;
    QLineEdit* edName;
    QLineEdit* edInpatient;
    QSpinBox* edBirthday;
    QLineEdit* edOutpatient;
    QLineEdit* edComment;
    QPushButton* btnNew;
    QPushButton* btnModify;
    QPushButton* btnOk;
    QPushButton* btnGet;
    QWidget* Panel9;
    QLineEdit* edBeginTime;
    QLineEdit* edEndTime;
    QPushButton* Button4;
    QTableView* DBGrid3;

    TParamDocument* Document() const { return m_Document; }
    // The alarm list shown (a clone of the document's).
    TClientDataSet* CdsWarn() const { return m_CdsWarn.get(); }

private:
    struct TBoundEdit {
        QLineEdit* Edit;
        QString Field;
    };
    void BuildComponents();
    void RegisterTexts();
    // The steps after the server answered: the record shown, the record saved.
    void FillDocument(TParamDocument* document);
    void SaveRecord();
    TClientDataSet* Records() const;
    bool HasRow() const;
    QString RowText(const QString& field) const;
    // The controls show the current row (data-aware controls).
    void FieldsToControls();
    void ControlToField(const QString& field, const QString& text);
    void CloneWarnList();

    TParamDocument* m_Document = nullptr;
    bool m_NewRecord = false;
    bool m_Loading = false;
    TRecordTableCallbacks m_Callbacks;
    std::vector<TBoundEdit> m_Bound;
    std::unique_ptr<TClientDataSet> m_CdsWarn;
    TDataSetTableModel* m_WarnModel = nullptr;
};
