#pragma once
// The device groups (dic_device_group, table 22, command 17). Only groups
// with ids over 1000 and rows waiting for their id are shown. Each client
// keeps its own shown flag per group name in [GroupInfo] of
// ClientConfig.ini: applied to the loaded table, written on every save and
// delete; after either, an open device form reloads.
#include "uClientConfig.h"
#include "uSingleTableForm.h"

class TChoiceDelegate;

class TFrmMaintainGroup : public TSingleTableForm {
    Q_OBJECT
public:
    static constexpr int kTableId = 22;
    explicit TFrmMaintainGroup(QWidget* owner, QWidget* parent = nullptr);

    TClientDataSet* CdsDeviceGroup() const { return DataSet(); }
    QTableView* DBGrid7() const { return Grid(); }
    TChoiceDelegate* ComboBoxUse = nullptr;
    QToolButton* RzToolButtonAdd = nullptr;
    QToolButton* RzToolButtonDel = nullptr;
    const TClientConfig::TGroupMap& GroupShow() const { return m_GroupShow; }

    void RzToolButtonAddClick();
    void RzToolButtonDelClick();
    void RzToolButtonSaveClick() override;

protected:
    void TableLoaded(int tableId) override;

private:
    QString UseStatusGetText(TField& field);
    void RefreshDeviceForms();

    TClientConfig::TGroupMap m_GroupShow;
};
