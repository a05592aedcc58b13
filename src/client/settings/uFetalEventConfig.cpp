/*
 * Edits the event types and names in a single grid, where rows can also be added and deleted. An
 * added row exists locally first and asks the server for its id, so it cannot be saved until the
 * answer has replaced the placeholder.
 */
#include "uFetalEventConfig.h"

#include <QToolButton>

#include "uClientDataSet.h"
#include "uClientProtocol.h"

namespace {

// This form adds rows, so it has to accept new-id answers; otherwise an added row would keep
// sys_id -1 and block the save.
TConfigTableTraits EventTraits() {
    TConfigTableTraits t = ReloadQuietlyTraits(ProtocolByte(TClientCommand::FetalEventConfig));
    t.TakesNewIds = true;
    t.NewIdSetsOutId = true;  // the row stays in edit state: the next save posts it
    return t;
}

}  // namespace

TFrmFetalEventConfig::TFrmFetalEventConfig(QWidget* owner, QWidget* parent)
    : TSingleTableForm(owner, parent, EventTraits(),
                       {kTableId, "CdsDicEvent", "DBGrid2", "RzToolbar2",
                        {{QStringLiteral("event_type"), QStringLiteral("事件类型"), true, 73},
                         {QStringLiteral("event_name"), QStringLiteral("事件名称"), true, 195}}}) {
    setObjectName(QStringLiteral("FrmFetalEventConfig"));
    setWindowTitle(QStringLiteral("事件设置"));
    AddButton("RzToolButtonRefresh", "刷新");
    RzToolButtonAdd = AddButton("RzToolButtonAdd", "增加");
    RzToolButtonDel = AddButton("RzToolButtonDel", "删除");
    AddButton("RzToolButtonSave", "保存");
    AddButton("RzToolButtonClose", "退出");
    connect(RzToolButtonAdd, &QToolButton::clicked, this, &TFrmFetalEventConfig::RzToolButtonAddClick);
    connect(RzToolButtonDel, &QToolButton::clicked, this, &TFrmFetalEventConfig::RzToolButtonDelClick);
    FinishCreate();
}

// The new row starts with event_type 1, which the user can change in the grid.
void TFrmFetalEventConfig::RzToolButtonAddClick() {
    AddRow(kTableId, [](TClientDataSet& ds) { ds.FieldByName(QStringLiteral("event_type"))->SetAsInteger(1); });
}

void TFrmFetalEventConfig::RzToolButtonDelClick() {
    DeleteCurrentRow(kTableId, "ConfirmDeleteEvent", "确定删除事件");
}
