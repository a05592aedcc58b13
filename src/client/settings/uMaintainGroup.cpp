/*
 * Edits the device groups through one dataset, while each client's own shown flags travel
 * separately in m_GroupShow. A load fills that map from the client settings and writes its flags
 * over the matching rows. A save goes the other way: it rebuilds the map from the rows, stores it
 * locally, then sends the table. Saving and a completed delete both end by posting a message to
 * the owner window.
 */
#include "uMaintainGroup.h"

#include <QTableView>
#include <QToolButton>
#include <exception>

#include "uChoiceDelegate.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uLog.h"
#include "uMessageNumbers.h"
#include "uWindowMessage.h"

TFrmMaintainGroup::TFrmMaintainGroup(QWidget* owner, QWidget* parent)
    : TSingleTableForm(owner, parent, ConfirmSavedTraits(ProtocolByte(TClientCommand::MaintainGroup)),
                       {kTableId, "CdsDeviceGroup", "DBGrid7", "RzToolbar4",
                        {{QStringLiteral("device_group_name"), QStringLiteral("分组名称"), true, 165},
                         {QStringLiteral("use_status"), QStringLiteral("显示")}}}) {
    setObjectName(QStringLiteral("FrmMaintainGroup"));
    setWindowTitle(QStringLiteral("分组管理"));
    AddButton("RzToolButtonRefresh", "刷新");
    RzToolButtonAdd = AddButton("RzToolButtonAdd", "增加");
    RzToolButtonDel = AddButton("RzToolButtonDel", "删除");
    AddButton("RzToolButtonSave", "保存");
    AddButton("RzToolButtonClose", "退出");
    connect(RzToolButtonAdd, &QToolButton::clicked, this, &TFrmMaintainGroup::RzToolButtonAddClick);
    connect(RzToolButtonDel, &QToolButton::clicked, this, &TFrmMaintainGroup::RzToolButtonDelClick);
    // A missing or null sys_id counts as 0 and is hidden. An id of 1000 is hidden too, while 1001
    // and -1 pass. The filter also limits the row walks in TableLoaded and RzToolButtonSaveClick,
    // so a hidden group never enters m_GroupShow through them.
    CdsDeviceGroup()->SetFilter([](TClientDataSet& ds) {
        TField* id = ds.FindField(QStringLiteral("sys_id"));
        const int v = id && !id->IsNull() ? id->AsInteger() : 0;
        return v > 1000 || v == -1;
    });
    CdsDeviceGroup()->SetFiltered(true);
    Model()->SetGetText(QStringLiteral("use_status"), [this](TField& f) { return UseStatusGetText(f); });
    // The stored values are "1" and "0", and the captions are the ones UseStatusGetText produces,
    // so a cell reads the same whether it is shown or edited. Change both places together.
    ComboBoxUse = new TChoiceDelegate(
        QStringLiteral("ComboBoxUse"),
        [this] {
            return std::vector<TChoiceDelegate::TChoice>{
                {GetText(QStringLiteral("Yes"), QStringLiteral("是")), QStringLiteral("1")},
                {GetText(QStringLiteral("No"), QStringLiteral("否")), QStringLiteral("0")}};
        },
        this);
    Grid()->setItemDelegateForColumn(Model()->ColumnOf(QStringLiteral("use_status")), ComboBoxUse);
    FinishCreate();
}

// Any non-zero flag reads as yes. An empty dataset gives no text, except during an insert: the
// first row of an empty table is not counted yet but must already show its flag.
QString TFrmMaintainGroup::UseStatusGetText(TField& field) {
    if (CdsDeviceGroup()->IsEmpty() && CdsDeviceGroup()->State() != dsInsert) return {};
    return field.AsInteger() != 0 ? GetText(QStringLiteral("Yes"), QStringLiteral("是"))
                                  : GetText(QStringLiteral("No"), QStringLiteral("否"));
}

void TFrmMaintainGroup::TableLoaded(int tableId) {
    if (tableId != kTableId) return;
    TClientDataSet* ds = CdsDeviceGroup();
    // Without client settings the map stays empty, so the loop below changes no row and the loaded
    // flags stand.
    m_GroupShow.clear();
    if (m_ClientConfig) m_ClientConfig->LoadGroupInfo(m_GroupShow);
    if (ds->Active()) {
        try {
            // The local choice is an ordinary edit: the next save sends it.
            for (ds->First(); !ds->Eof(); ds->Next()) {
                // Groups are matched by name, not by id. If the map holds "A" with "0" and row "A"
                // arrived with 1, the row becomes 0; a name not in the map keeps the flag it was
                // loaded with.
                const auto it = m_GroupShow.find(ds->FieldByName(QStringLiteral("device_group_name"))->AsString());
                if (it == m_GroupShow.end()) continue;
                ds->Edit();
                ds->FieldByName(QStringLiteral("use_status"))->SetAsInteger(it->second.toInt());
                ds->Post();
            }
            // The walk ends past the last row, so the cursor is brought back for the grid.
            ds->First();
        } catch (const std::exception& e) {
            KV_LOG_WARN("TFrmMaintainGroup", "[GroupInfo] not applied: %s", e.what());
        }
    }
    Model()->Reload();
    // With no visible row the grid is disabled; RzToolButtonAddClick enables it again before it
    // adds one.
    Grid()->setEnabled(ds->Active() && !ds->IsEmpty());
}

void TFrmMaintainGroup::RzToolButtonAddClick() {
    Grid()->setEnabled(true);
    AddRow(kTableId, [](TClientDataSet& ds) { ds.FieldByName(QStringLiteral("use_status"))->SetAsInteger(1); });
}

// Every visible name is checked before anything is stored or sent, so one blank name stops both
// the local and the table save.
void TFrmMaintainGroup::RzToolButtonSaveClick() {
    TClientDataSet* ds = CdsDeviceGroup();
    m_GroupShow.clear();
    bool unnamed = false;
    if (ds->Active()) {
        try {
            // Posts the row still being edited, so the walk below reads its latest values.
            if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Post();
            for (ds->First(); !ds->Eof(); ds->Next()) {
                const QString name = ds->FieldByName(QStringLiteral("device_group_name"))->AsString();
                if (name.isEmpty()) {
                    unnamed = true;
                    // Leaving the loop here keeps the cursor on the unnamed row.
                    break;
                }
                // Two rows with the same name share one entry and the later row wins: "A" with 1,
                // then "A" with 0, stores "0".
                m_GroupShow[name] = ds->FieldByName(QStringLiteral("use_status"))->AsString();
            }
        } catch (const std::exception& e) {
            KV_LOG_WARN("TFrmMaintainGroup", "groups not read: %s", e.what());
            return;
        }
    }
    if (unnamed) {
        ShowError(GetText(QStringLiteral("SaveFailure Name empty"), QStringLiteral("保存失败,分组名称不能为空!")));
        // Drops the names gathered before the blank one, so GroupShow() does not offer a partial
        // set.
        m_GroupShow.clear();
        return;
    }
    if (m_ClientConfig) m_ClientConfig->SaveGroupInfo(m_GroupShow);
    SaveTable(kTableId, ds);
    RefreshDeviceForms();
}

void TFrmMaintainGroup::RzToolButtonDelClick() {
    // The callback reads the group name from the dataset, so it relies on the cursor still being
    // on the row that is deleted.
    const bool deleted = DeleteCurrentRow(kTableId, "ConfirmDeleteGroup", "确定删除分组", [this](TClientDataSet& ds) {
        m_GroupShow.erase(ds.FieldByName(QStringLiteral("device_group_name"))->AsString());
        if (m_ClientConfig) m_ClientConfig->SaveGroupInfo(m_GroupShow);
    });
    if (deleted) RefreshDeviceForms();
}

// The message is posted rather than sent, so this returns before the owner handles it.
void TFrmMaintainGroup::RefreshDeviceForms() {
    // The owner is the main window, which outlives its forms.
    if (QWidget* main = Owner()) (void)PostMessage(main, WM_REFRESH_DEVICE_FORM);
}
