#pragma once
// The group assignment dialog "设备分组": for the group chosen on the left,
// the devices in it and those not in it; moving devices between the lists
// and confirming writes group_sysid into the device form's dataset and
// saves it through the form.
#include <QString>
#include <map>

#include "uDialogBaseForm.h"

class QListWidget;
class QPushButton;
class TFrmMaintainDevice;
class TKVImagePanel;

class TFrmDeviceGroup : public TDialogBaseForm {
    Q_OBJECT
public:
    explicit TFrmDeviceGroup(TFrmMaintainDevice* owner);

    TKVImagePanel* img1;
    QListWidget* lstGroup;
    QListWidget* lstUnSelectDevice;
    QListWidget* lstSelectDevice;
    QPushButton* Button1;  // <
    QPushButton* Button2;  // >
    QPushButton* Button3;  // <<
    QPushButton* Button4;  // >>
    QPushButton* Button5;  // 确定
    QPushButton* ButtonCancel;

    void LoadGroups();
    void ShowGroupDevices(int index);
    static void MoveItems(QListWidget* from, QListWidget* to, bool all);
    // Writes the shown group's assignment into the device dataset; with save
    // the result of the form's save, else true. False without devices.
    bool ApplyAssignment(bool save);
    int ShownGroupIndex() const { return m_ShownGroupIndex; }

    void lstGroupClick(int index);
    void Button5Click();

private:
    TFrmMaintainDevice* m_Form;
    std::map<QString, int> m_GroupIdByName;
    int m_ShownGroupIndex = 0;
};
