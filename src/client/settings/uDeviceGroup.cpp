/*
 * Lets the user move devices in and out of one group at a time and writes the result into the
 * device dataset held by the owning form. LoadGroups fills the group list and shows the first
 * entry; from then on the two device lists hold the pending assignment as text items until
 * ApplyAssignment turns them into group_sysid values. Choosing another group writes the shown one
 * to the dataset without saving, while the OK button writes and saves. m_ShownGroupIndex ties the
 * lists to their group, so lstGroupClick changes it only after they have been written and
 * refilled.
 */
#include "uDeviceGroup.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <exception>

#include "KVImagePanel.h"
#include "uDialogTitleBar.h"
#include "uClientDataSet.h"
#include "uListItemMoves.h"
#include "uLog.h"
#include "uMaintainDevice.h"

namespace {

// The label spans 40 to 60, below the 32 pixel title bar, and the list ends at 286, above the
// bottom buttons at 300.
QListWidget* MakeList(QWidget* parent, const char* name, const char* title, int left) {
    auto* label = new QLabel(QString::fromUtf8(title), parent);
    label->setGeometry(left, 40, 150, 20);
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(left, 62, 150, 224);
    return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, 26);
    return button;
}

// The right button on a device list moves its selection, as a double click does.
class TRightClickMove : public QObject {
public:
    // The source list is also the parent, so the filter is destroyed with the list it watches.
    TRightClickMove(QListWidget* from, QListWidget* to) : QObject(from), m_From(from), m_To(to) {}
    // The filter sees the press before the list does, so it works on the selection as it stood
    // before the click. Returning false lets the list handle the press as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            TFrmDeviceGroup::MoveItems(m_From, m_To, false);
        return false;
    }

private:
    QListWidget* m_From;
    QListWidget* m_To;
};

}  // namespace

TFrmDeviceGroup::TFrmDeviceGroup(TFrmMaintainDevice* owner)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_Form(owner) {
    setObjectName(QStringLiteral("FrmDeviceGroup"));
    setWindowTitle(QStringLiteral("设备分组"));
    setFixedSize(578, 342);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(rect());
    img1 = MakeDialogTitleBar(panel, 578, QStringLiteral("设备分组"));
    lstGroup = MakeList(panel, "lstGroup", "设备组", 12);
    lstUnSelectDevice = MakeList(panel, "lstUnSelectDevice", "未选设备", 178);
    lstSelectDevice = MakeList(panel, "lstSelectDevice", "已选设备", 414);
    for (QListWidget* list : {lstUnSelectDevice, lstSelectDevice})
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Button1 = MakeButton(panel, "Button1", "<", 340, 100, 64);
    Button2 = MakeButton(panel, "Button2", ">", 340, 134, 64);
    Button3 = MakeButton(panel, "Button3", "<<", 340, 168, 64);
    Button4 = MakeButton(panel, "Button4", ">>", 340, 202, 64);
    Button5 = MakeButton(panel, "Button5", "确定", 386, 300, 80);
    ButtonCancel = MakeButton(panel, "ButtonCancel", "取消", 480, 300, 80);
    connect(Button2, &QPushButton::clicked, this, [this] { MoveItems(lstUnSelectDevice, lstSelectDevice, false); });
    connect(Button1, &QPushButton::clicked, this, [this] { MoveItems(lstSelectDevice, lstUnSelectDevice, false); });
    connect(Button4, &QPushButton::clicked, this, [this] { MoveItems(lstUnSelectDevice, lstSelectDevice, true); });
    connect(Button3, &QPushButton::clicked, this, [this] { MoveItems(lstSelectDevice, lstUnSelectDevice, true); });
    connect(lstUnSelectDevice, &QListWidget::itemDoubleClicked, this,
            [this] { MoveItems(lstUnSelectDevice, lstSelectDevice, false); });
    connect(lstSelectDevice, &QListWidget::itemDoubleClicked, this,
            [this] { MoveItems(lstSelectDevice, lstUnSelectDevice, false); });
    // Mouse presses in a list widget arrive at its viewport; a filter on the list itself would
    // miss them.
    lstUnSelectDevice->viewport()->installEventFilter(new TRightClickMove(lstUnSelectDevice, lstSelectDevice));
    lstSelectDevice->viewport()->installEventFilter(new TRightClickMove(lstSelectDevice, lstUnSelectDevice));
    connect(lstUnSelectDevice, &QListWidget::itemClicked, this, [this] { lstSelectDevice->clearSelection(); });
    connect(lstSelectDevice, &QListWidget::itemClicked, this, [this] { lstUnSelectDevice->clearSelection(); });
    // A click on no entry does nothing.
    connect(lstGroup, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { lstGroupClick(lstGroup->row(item)); });
    connect(Button5, &QPushButton::clicked, this, &TFrmDeviceGroup::Button5Click);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { CloseModal(2); });
    if (QWidget* main = owner ? owner->window() : nullptr)
        move(main->geometry().center() - rect().center());
    DialogBaseFormCreate();
    LoadGroups();
}

void TFrmDeviceGroup::LoadGroups() {
    lstGroup->clear();
    m_GroupIdByName.clear();
    const QString defaultName = GetText(QStringLiteral("DefaultGroup"), QStringLiteral("默认"));
    TClientDataSet* groups = m_Form->CdsDeviceGroup();
    if (groups->Active()) {
        TClientDataSet walker;
        walker.CloneCursor(groups, true);
        for (walker.First(); !walker.Eof(); walker.Next()) {
            const QString name = walker.FieldByName(QStringLiteral("device_group_name"))->AsString();
            if (name == defaultName) continue;
            lstGroup->addItem(name);
            // The list item carries only the name, so this map is the way back to the sys_id.
            m_GroupIdByName[name] = walker.FieldByName(QStringLiteral("sys_id"))->AsInteger();
        }
    }
    m_ShownGroupIndex = 0;
    if (lstGroup->count() > 0) {
        // Setting the row in code does not raise itemClicked, hence the direct call that fills the
        // device lists.
        lstGroup->setCurrentRow(0);
        ShowGroupDevices(0);
    }
}

// Refills both device lists from the dataset, so moves not yet written by ApplyAssignment are
// lost. With gid 3, a device of group 3 goes to the selected list and one of group 5 or 0 to the
// unselected list. An index without an item leaves the lists as they are.
void TFrmDeviceGroup::ShowGroupDevices(int index) {
    QListWidgetItem* item = lstGroup->item(index);
    if (!item) return;
    const int gid = m_GroupIdByName[item->text()];
    lstSelectDevice->clear();
    lstUnSelectDevice->clear();
    TClientDataSet walker;
    walker.CloneCursor(m_Form->CdsDevice(), true);
    for (walker.First(); !walker.Eof(); walker.Next()) {
        TField* group = walker.FieldByName(QStringLiteral("group_sysid"));
        if (group->IsNull()) continue;  // a device without a group is in neither list
        const QString id = walker.FieldByName(QStringLiteral("sys_id"))->AsString();
        (group->AsInteger() == gid ? lstSelectDevice : lstUnSelectDevice)->addItem(id);
    }
}

// Static because TRightClickMove calls it without a form. Only list items move here; the dataset
// stays unchanged until ApplyAssignment.
void TFrmDeviceGroup::MoveItems(QListWidget* from, QListWidget* to, bool all) { MoveListItems(from, to, all); }

// Works in two passes: the first sets every row of the group to 0, the second gives the group to
// the listed devices. If group 3 holds devices 7 and 8 and the list now shows 8 and 9, all of
// group 3 becomes 0 first, then 8 and 9 get 3, and 7 stays at 0. Zero is not null, so 7 still
// appears among the unselected devices.
bool TFrmDeviceGroup::ApplyAssignment(bool save) {
    TClientDataSet* devices = m_Form->CdsDevice();
    if (!devices->Active() || devices->IsEmpty()) return false;
    QListWidgetItem* shown = lstGroup->item(m_ShownGroupIndex);
    if (!shown) return false;
    const int gid = m_GroupIdByName[shown->text()];
    try {
        if (devices->State() == dsEdit || devices->State() == dsInsert) devices->Post();
        // With a nonzero gid, a posted row no longer matches, so searching again finds the next
        // one until none is left.
        while (devices->Locate(QStringLiteral("group_sysid"), gid)) {
            devices->Edit();
            devices->FieldByName(QStringLiteral("group_sysid"))->SetAsInteger(0);
            devices->Post();
        }
        for (int i = 0; i < lstSelectDevice->count(); ++i) {
            if (!devices->Locate(QStringLiteral("sys_id"), lstSelectDevice->item(i)->text().toInt())) continue;
            devices->Edit();
            devices->FieldByName(QStringLiteral("group_sysid"))->SetAsInteger(gid);
            devices->Post();
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmDeviceGroup::ApplyAssignment", "assignment not written: %s", e.what());
        return false;
    }
    return save ? m_Form->SaveTable(TFrmMaintainDevice::kDeviceTableId, devices) : true;
}

// The order matters: ApplyAssignment reads the old index and the old lists. Going from group 0 to
// 2, it writes group 0, then the lists are refilled for 2, and only then does the index become 2.
// Set earlier, the index would give group 2 the devices of group 0.
void TFrmDeviceGroup::lstGroupClick(int index) {
    if (index < 0 || index >= lstGroup->count()) return;
    ApplyAssignment(false);
    ShowGroupDevices(index);
    m_ShownGroupIndex = index;
}

// The dialog stays open when the assignment could not be written or the save returned false.
void TFrmDeviceGroup::Button5Click() {
    if (ApplyAssignment(true)) CloseModal(1);
}
