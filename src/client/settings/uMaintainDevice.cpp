/*
 * Edits the device table in a grid, with a second table of device groups loaded beside it. The
 * device rows hold only a group's id, so the groups serve both to show a name in the cell and to
 * offer choices when it is edited. The two tables may arrive in either order: TableLoaded
 * refreshes the grid when the groups come and asks for them again when the devices come first.
 */
#include "uMaintainDevice.h"

#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <exception>

#include "uChoiceDelegate.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uDeviceGroup.h"
#include "uLog.h"

TFrmMaintainDevice::TFrmMaintainDevice(QWidget* owner, QWidget* parent)
    : TSingleTableForm(owner, parent, ConfirmSavedTraits(ProtocolByte(TClientCommand::MaintainDevice)),
                       {kDeviceTableId, "CdsDevice", "DBGrid6", "RzToolbar4",
                        {{QStringLiteral("bed_no"), QStringLiteral("设备编号"), true, 84, true},
                         {QStringLiteral("name"), QStringLiteral("设备名称"), true, 84},
                         {QStringLiteral("fhr_num"), QStringLiteral("胎心数"), true, 57},
                         {QStringLiteral("stop_minutes"), QStringLiteral("停止监护时间"), true, 117},
                         {QStringLiteral("hospital_bed_no"), QStringLiteral("医院床号"), true, 105},
                         {QStringLiteral("group_sysid"), QStringLiteral("设备组"), true, 137},
                         {QStringLiteral("deleted"), QStringLiteral("可用状态"), false, -1, true}}}),
      m_Groups(std::make_unique<TClientDataSet>()) {
    setObjectName(QStringLiteral("FrmMaintainDevice"));
    setWindowTitle(QStringLiteral("设备管理"));
    m_Groups->SetName(QStringLiteral("CdsDeviceGroup"));
    // The form owns the group data set through m_Groups and hands the base class a plain pointer
    // to it.
    AddTable(kGroupTableId, m_Groups.get());
    AddButton("RzToolButtonRefresh", "刷新");
    RzToolButtonAdd = AddButton("RzToolButtonAdd", "分组");
    AddButton("RzToolButtonSave", "保存");
    AddButton("RzToolButtonClose", "退出");
    connect(RzToolButtonAdd, &QToolButton::clicked, this, &TFrmMaintainDevice::RzToolButtonAddClick);
    Model()->SetGetText(QStringLiteral("group_sysid"), [this](TField& f) { return GroupGetText(f); });
    ComboBoxGroup = new TChoiceDelegate(
        QStringLiteral("ComboBoxGroup"),
        [this] {
            // The list is built from the two vectors at the time of the call, so it follows the
            // last load of the groups. They run in parallel: name i belongs to id i.
            std::vector<TChoiceDelegate::TChoice> choices;
            for (size_t i = 0; i < m_GroupIds.size(); ++i)
                choices.push_back({m_GroupNames[i], QString::number(m_GroupIds[i])});
            return choices;
        },
        this);
    Grid()->setItemDelegateForColumn(Model()->ColumnOf(QStringLiteral("group_sysid")), ComboBoxGroup);
    FinishCreate();
}

TFrmMaintainDevice::~TFrmMaintainDevice() = default;

QString TFrmMaintainDevice::DefaultGroupName() {
    return GetText(QStringLiteral("DefaultGroup"), QStringLiteral("默认"));
}

// Turns the group id in a device row into the group's name. A null id, an id without a group, or
// groups not yet loaded give an empty text.
QString TFrmMaintainDevice::GroupGetText(TField& field) {
    if (CdsDevice()->IsEmpty() || field.IsNull() || !m_Groups->Active()) return {};
    const std::int32_t id = field.AsInteger();
    TClientDataSet walker;
    // The search moves a cloned cursor, so the current row of m_Groups stays where it is while the
    // grid paints.
    walker.CloneCursor(m_Groups.get(), true);
    if (!walker.Locate(QStringLiteral("sys_id"), id)) return {};
    return walker.FieldByName(QStringLiteral("device_group_name"))->AsString();
}

void TFrmMaintainDevice::TableLoaded(int tableId) {
    if (tableId == kGroupTableId) {
        // Both vectors are emptied and refilled together, so they keep equal length and a reload
        // leaves no old groups behind.
        m_GroupIds.clear();
        m_GroupNames.clear();
        if (m_Groups->Active()) {
            const QString defaultName = DefaultGroupName();
            TClientDataSet walker;
            walker.CloneCursor(m_Groups.get(), true);
            for (walker.First(); !walker.Eof(); walker.Next()) {
                const QString name = walker.FieldByName(QStringLiteral("device_group_name"))->AsString();
                // The default group is not offered as a choice, but a device already in it still
                // shows its name, since GroupGetText searches the full table.
                if (name == defaultName) continue;
                m_GroupIds.push_back(walker.FieldByName(QStringLiteral("sys_id"))->AsInteger());
                m_GroupNames.push_back(name);
            }
        }
        Model()->Reload();  // the group names show
        return;
    }
    if (tableId == kDeviceTableId && !m_Groups->Active()) {
        // Devices without their groups: the groups are asked for again.
        for (int ms : {1000, 2000})
            QTimer::singleShot(ms, this, [this] {
                // Both timers are started at once, so the one at 2000 ms checks again and sends
                // nothing if the first request has brought the groups. With the form as context,
                // neither fires after it is destroyed.
                if (!m_Groups->Active()) RequestTable(kGroupTableId);
            });
    }
}

void TFrmMaintainDevice::RzToolButtonAddClick() {
    // The dialog opens only when at least one device is loaded.
    if (!CdsDevice()->Active() || CdsDevice()->IsEmpty()) return;
    TFrmDeviceGroup dialog(this);
    dialog.ShowModal();
    // The dialog's result is not looked at; the grid is reloaded however it was closed.
    Model()->Reload();
}
