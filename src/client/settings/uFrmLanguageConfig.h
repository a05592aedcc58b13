#pragma once
// The interface-language table editor: its own copy of LanguageData.xml in
// a grid, filtered by a search text, with rows deleted and the whole table
// written back. The maintenance code (its digest is a setting) reveals the
// two delete buttons.
#include <memory>

#include "uSettingsTabForm.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;
class TClientDataSet;
class TDataSetTableModel;

class TFrmLanguageConfig : public TSettingsTabForm {
    Q_OBJECT
public:
    explicit TFrmLanguageConfig(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmLanguageConfig() override;

    void RzToolButtonRefreshClick();
    void ButtonSearchClick();
    void Button2Click();
    void Button5Click();
    void RzToolButtonSaveClick();

    // A "like" pattern: "%" any run of characters, "_" any one; the rest as it stands.
    static bool Like(const QString& value, const QString& pattern);

    TClientDataSet* CdsLanguage() const { return m_CdsLanguage.get(); }
    TDataSetTableModel* Model() const { return m_Model; }

    QToolButton *RzToolButtonRefresh = nullptr, *RzToolButtonSave = nullptr, *RzToolButtonClose = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr,
                 *RadioButton4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton *ButtonSearch = nullptr, *Button2 = nullptr, *Button5 = nullptr;
    QTableView* DBGrid1 = nullptr;

protected:
    void LayOut() override;

private:
    QString FileName() const;
    void ShowTable();

    std::unique_ptr<TClientDataSet> m_CdsLanguage;
    TDataSetTableModel* m_Model = nullptr;
    QWidget* m_Toolbar = nullptr;
    QWidget* m_SearchBar = nullptr;
};
