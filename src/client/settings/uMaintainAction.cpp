/*
 * Configures the shared single-table form for one table with three columns and keeps its grid
 * locked except while rows are being added. Add unlocks the model and appends a row; save sends
 * the table and locks it again.
 */
#include "uMaintainAction.h"

#include <QToolButton>

#include "uClientProtocol.h"

TFrmMaintainAction::TFrmMaintainAction(QWidget* owner, QWidget* parent)
    : TSingleTableForm(owner, parent, ConfirmSavedTraits(ProtocolByte(TClientCommand::MaintainAction)),
                       {kTableId, "CdsAction", "DBGrid3", "RzToolbar4",
                        {{QStringLiteral("name"), QStringLiteral("功能名称"), true, 150},
                         {QStringLiteral("description"), QStringLiteral("功能描叙"), true, 165},
                         {QStringLiteral("type"), QStringLiteral("类型"), true, 176}}}) {
    setObjectName(QStringLiteral("FrmMaintainAction"));
    setWindowTitle(QStringLiteral("功能管理"));
    AddButton("RzToolButtonRefresh", "刷新");
    RzToolButtonAdd = AddButton("RzToolButtonAdd", "增加");
    AddButton("RzToolButtonSave", "保存");
    AddButton("RzToolButtonClose", "退出");
    connect(RzToolButtonAdd, &QToolButton::clicked, this, &TFrmMaintainAction::RzToolButtonAddClick);
    // The form opens locked, so existing rows cannot be changed by accident.
    Model()->SetReadOnly(true);
    FinishCreate();
}

void TFrmMaintainAction::RzToolButtonAddClick() {
    Model()->SetReadOnly(false);
    AddRow(kTableId, {});
}

void TFrmMaintainAction::RzToolButtonSaveClick() {
    SaveTable(kTableId, CdsAction());
    // Runs whatever came of SaveTable, so typing again after a save needs the add button first.
    Model()->SetReadOnly(true);
}
