/*
 * Sets up a two-column grid over the settings table, with the description read-only and the value
 * open to editing, and leaves loading, saving and closing to TSingleTableForm.
 */
#include "uFetalMonitorConfig.h"

#include "uClientProtocol.h"

TFrmFetalMonitorConfig::TFrmFetalMonitorConfig(QWidget* owner, QWidget* parent)
    : TSingleTableForm(owner, parent, ReloadQuietlyTraits(ProtocolByte(TClientCommand::FetalMonitorConfig)),
                       {kTableId, "CdsSysConfig", "DBGrid1", "RzToolbar3",
                        {{QStringLiteral("description"), QStringLiteral("参数说明"), true, 286, true},
                         {QStringLiteral("value"), QStringLiteral("参数值"), true, 130}}}) {
    setObjectName(QStringLiteral("FrmFetalMonitorConfig"));
    setWindowTitle(QStringLiteral("监护设置"));
    AddButton("RzToolButtonRefresh", "刷新");
    AddButton("RzToolButtonSave", "保存");
    AddButton("RzToolButtonClose", "退出");
    // Comes last, once the three buttons have been added.
    FinishCreate();
}
