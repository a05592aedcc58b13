#pragma once
// The bedside devices (sys_device, table 7, command 16), with the device
// groups (table 22) loaded beside them for the group names and the group
// editor. "分组" opens the group assignment dialog over the loaded devices.
#include <memory>
#include <vector>

#include "uSingleTableForm.h"

class TChoiceDelegate;

class TFrmMaintainDevice : public TSingleTableForm {
    Q_OBJECT
public:
    static constexpr int kDeviceTableId = 7;
    static constexpr int kGroupTableId = 22;
    explicit TFrmMaintainDevice(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmMaintainDevice() override;

    TClientDataSet* CdsDevice() const { return DataSet(); }
    TClientDataSet* CdsDeviceGroup() const { return m_Groups.get(); }
    QTableView* DBGrid6() const { return Grid(); }
    TChoiceDelegate* ComboBoxGroup = nullptr;
    QToolButton* RzToolButtonAdd = nullptr;
    // The groups the editor offers (all but the default group), in table order.
    const std::vector<std::int32_t>& GroupIds() const { return m_GroupIds; }
    QString DefaultGroupName();

    void RzToolButtonAddClick();
    // The group name of a device's group_sysid; empty while the groups are
    // not loaded (their arrival shows the names).
    QString GroupGetText(TField& field);

protected:
    void TableLoaded(int tableId) override;

private:
    std::unique_ptr<TClientDataSet> m_Groups;
    std::vector<std::int32_t> m_GroupIds;
    std::vector<QString> m_GroupNames;
};
